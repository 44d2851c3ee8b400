/*
 * Checks the parser by dumping what it builds as compact prefix-notation strings and comparing
 * them with expected trees, or by expecting CompileError for rejected input. The three helpers
 * choose what is parsed: a lone expression, a whole program, or the body of the first top-level
 * function. Most tests loop over a table of source and expected dump. Others read AST fields the
 * dump does not show, such as loop labels, parameter defaults, attributes and metadata.
 */
#include <gtest/gtest.h>

#include "AstDump.h"
#include "scriptc/compiler/Parser.h"

namespace scriptc::compiler {
namespace {

using testing::dump;
using testing::dumpStmts;

// The returned node and the Parser are temporaries that live until the end of this full
// expression, so dump reads the tree before either is destroyed.
std::string expr(const char* src) { return dump(Parser(src).parseExpressionOnly().get()); }
// A whole program is parsed, so statement-level rules apply here, such as semicolon insertion and
// the choice between regexp and division.
std::string prog(const char* src) { return dumpStmts(parse(src).body); }
std::string fnBody(const char* src) {
  // The source must start with a function declaration, since only that statement's fn body is
  // dumped; at(0) throws on an empty program.
  Program p = parse(src);
  return dumpStmts(p.body.at(0)->fn->body);
}

// Binary operators group left, as in "a - b - c", while assignment and ?: group right. Prefix
// operators bind tighter than instanceof, and postfix ++ binds tighter than unary minus. Signs
// separated by a space are read as two unary operators, so "- - 1" is a double negation rather
// than a decrement.
TEST(Parser, OperatorPrecedenceAndAssociativity) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"a + b * c", "(+ a (* b c))"},
      {"a - b - c", "(- (- a b) c)"},
      {"a || b && c | d ^ e & f", "(|| a (&& b (| c (^ d (& e f)))))"},
      {"a == b < c << d + e", "(== a (< b (<< c (+ d e))))"},
      {"a = b += c", "(= a (+= b c))"},
      {"a ? b : c ? d : e", "(? a b (? c d e))"},
      {"a ? b = 1 : c", "(? a (= b 1) c)"},
      {"!a instanceof B", "(instanceof (! a) B)"},
      {"x is T && y as U", "(&& (is x T) (as y U))"},
      {"'k' in o", "(in \"k\" o)"},
      {"-x++", "(neg (post++ x))"},
      {"typeof void delete a.b", "(typeof (void (delete (. a b))))"},
      {"a, b = 2, c", "(, a (= b 2) c)"},
      {"- - 1", "(neg (neg 1))"},
      {"a+ +b", "(+ a (plus b))"},
  };
  // The source is streamed into the failure message, so a mismatch names its own case and the loop
  // still runs the rest.
  for (auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// A new takes the first argument list after its member chain. So "new f()()" constructs f and then
// calls the result, while in "new new X()()" the inner new takes the first list and the outer new
// the second. Words such as default and class are accepted after a dot and as object keys.
// Consecutive commas make holes, but one trailing comma adds no element.
TEST(Parser, NewCallAndMemberChains) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"new a.b.C(1).d", "(. (new (. (. a b) C) 1) d)"},
      {"new X", "(new X)"},
      {"new new X()()", "(new (new X))"},
      {"new f()()", "(call (new f))"},
      {"new (f())", "(new (call f))"},
      {"new a[0](1)", "(new ([] a 0) 1)"},
      {"f(1)(2)[3].x", "(. ([] (call (call f 1) 2) 3) x)"},
      {"a.default.class", "(. (. a default) class)"},
      {"super.f(1)", "(call (super. f) 1)"},
      {"[1,,2,]", "[ 1 <hole> 2 ]"},
      {"[,]", "[ <hole> ]"},
      {"{a: 1, 'b c': 2, 3: x, default: 4}", "{ a:1 b c:2 3:x default:4 }"},
      {"function (x) { return x }", "(function )"},
  };
  for (auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// Covers E4X attribute (@), descendant (..) and wildcard (*) access, and names qualified with ::,
// both after a dot and on their own. A bracketed part after @ or :: keeps its inner expression.
TEST(Parser, E4XAndQualifiedNames) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"x.@a", "(. x @a)"},
      {"x.@[n]", "(. x @[n])"},
      {"x.@*", "(. x @*)"},
      {"x..y", "(.. x y)"},
      {"x..@id", "(.. x @id)"},
      {"x.*", "(. x *)"},
      {"x.ns::n", "(. x ns::n)"},
      {"x.ns::[e]", "(. x ns::[e])"},
      {"ns::n", "ns::n"},
      {"ns::[k]", "ns::[k]"},
      {"*::n", "*::n"},
      {"public::x", "public::x"},
      {"x.*::n", "(. x *::n)"},
      {"x[i].@a", "(. ([] x i) @a)"},
      {"@a", "@a"},
  };
  for (auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// Whether '/' opens a regular expression depends on what the parser expects.
TEST(Parser, RegExpOrDivision) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"x = a / b / c;", "(= x (/ (/ a b) c));"},
      {"x = /ab+c/g.test(s);", "(= x (call (. /ab+c/g test) s));"},
      {"x = a\n/re/g.exec(c);", "(= x (/ (/ a re) (call (. g exec) c)));"},
      {"if (x) /re/.test(y);", "if x (call (. /re/ test) y);"},
      {"x = (a) / 2;", "(= x (/ a 2));"},
      {"x = [1] / 2;", "(= x (/ [ 1 ] 2));"},
      {"x = i++ / 2;", "(= x (/ (post++ i) 2));"},
      {"x = typeof /x/;", "(= x (typeof /x/));"},
      {"a = b /= c;", "(= a (/= b c));"},
      {"x = /=/.source;", "(= x (. /=/ source));"},
      {"x = /[/]/;", "(= x /[/]/);"},
      {"x = this / 2;", "(= x (/ this 2));"},
      {"x = a[/]/.source];", "(= x ([] a (. /]/ source)));"},
      {"f(/a/, /b/i);", "(call f /a/ /b/i);"},
      {"x = 1 / /2/.lastIndex;", "(= x (/ 1 (. /2/ lastIndex)));"},
  };
  // Whole statements are parsed, because the choice depends on the token before the slash. After
  // an operator, typeof, an opening bracket, a comma or a closing ')' of an if header, '/' starts
  // a literal. After a name, this, ')' of a parenthesised expression, ']' or postfix ++, it
  // divides. In "x = a\n/re/g.exec(c)" the line break does not end the statement, so both slashes
  // are division.
  for (auto& c : cases) EXPECT_EQ(prog(c.src), c.tree) << c.src;
}

// A line break before ++ or -- ends the statement, so "a\n++b" becomes a; ++b rather than a++; b.
// A line break after break or continue ends that statement, so a following label name becomes an
// expression statement of its own. A do-while gets its semicolon after ')' even without a line
// break.
TEST(Parser, AutomaticSemicolonInsertion) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"a\n++b", "a; (++pre b);"},
      {"i\n++\nj", "i; (++pre j);"},
      {"x = 1\ny = 2", "(= x 1); (= y 2);"},
      {"{ a } b", "{a;} b;"},
      {"a = b\n(c)", "(= a (call b c));"},  // no insertion: a call continues the line
      {"do x++; while (x < 3) y()", "do (post++ x); while (< x 3) (call y);"},
      {"var a = 1, b\nvar c", "var a=1 b; var c;"},
      {"lab: while (1) { break\nlab; continue\n}", "lab: while 1 {break; lab; continue;}"},
      {"x\n;", "x;"},
      {"if (a) b\nelse c", "if a b; else c;"},
  };
  for (auto& c : cases) EXPECT_EQ(prog(c.src), c.tree) << c.src;

  // `return` followed by a line break returns nothing.
  EXPECT_EQ(fnBody("function f() { return\n42 }"), "return; 42;");
  // With the value on the same line, it belongs to the return.
  EXPECT_EQ(fnBody("function f() { return 42 }"), "return 42;");

  const char* bad[] = {
      "a b",               // two expressions on one line
      "throw\nx",          // a line break after throw is an error, not a return-like insertion
      "for (a\nb;;) {}",   // never inserted inside a for header
      "{ 1 2 }",
      "if (a) else b",
  };
  for (const char* src : bad) EXPECT_THROW(parse(src), CompileError) << src;
}

TEST(Parser, Statements) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"for (var i = 0, n = a.length; i < n; i++) ;", "for(var i=0 n=(. a length);(< i n);(post++ i)) ;"},
      {"for (;;) {}", "for(<none><null>;<null>) {}"},
      {"for (k in o) f(k);", "forin(k; in o) (call f k);"},
      {"for (var k:String in o) {}", "forin(var k:String; in o) {}"},
      {"for each (var v in o) {}", "foreach(var v; in o) {}"},
      {"for (var x = ('a' in o); x;) {}", "for(var x=(in \"a\" o);x;<null>) {}"},
      {"switch (x) { case 1: a(); case 2: default: b(); break; }",
       "switch x { case 1:(call a); case 2: default:(call b); break; }"},
      {"try { a() } catch (e:TypeError) { b() } catch (e) {} finally { c() }",
       "try{(call a);} catch(e:TypeError){(call b);} catch(e){} finally{(call c);}"},
      {"outer: inner: for (;;) break outer;", "outer: inner: for(<none><null>;<null>) break outer;"},
      {"const K:int = 3;", "const K:int=3;"},
      {"var each = 1, get = 2, set = 3, namespace = 4;", "var each=1 get=2 set=3 namespace=4;"},
      {"if (a) if (b) c; else d;", "if a if b c; else d;"},
  };
  for (auto& c : cases) EXPECT_EQ(prog(c.src), c.tree) << c.src;
}

TEST(Parser, LoopsRecordTheirLabels) {
  Program p = parse("a: b: while (x) {}");
  const Stmt* s = p.body[0].get();
  ASSERT_EQ(s->kind, StmtKind::Labeled);
  // The Labeled statement for a wraps the one for b, so the loop is two body links down.
  const Stmt* loop = s->body->body.get();
  ASSERT_EQ(loop->kind, StmtKind::While);
  // Besides the nesting, each label ahead of the loop is copied onto the loop itself, outermost
  // first.
  EXPECT_EQ(loop->labels, (std::vector<std::string>{"a", "b"}));
}

TEST(Parser, FunctionsAndParameters) {
  Program p = parse("function f(a:int, b:String = 'x', c = 1 << 3, ...rest):void {}");
  const FunctionNode& f = *p.body[0]->fn;
  // The rest parameter is kept out of params: three declared parameters plus ...rest gives a size
  // of 3.
  ASSERT_EQ(f.params.size(), 3u);
  EXPECT_EQ(f.params[0].type.name, "int");
  EXPECT_FALSE(f.params[0].init);
  EXPECT_EQ(dump(f.params[1].init.get()), "\"x\"");
  // Defaults are kept as unevaluated expression trees, so 1 << 3 stays a shift node and is not
  // folded to 8.
  EXPECT_EQ(dump(f.params[2].init.get()), "(<< 1 3)");
  EXPECT_TRUE(f.hasRest);
  EXPECT_EQ(f.restName, "rest");
  EXPECT_EQ(f.returnType.kind, TypeRef::Void);

  // get and set followed directly by '(' name plain functions rather than starting an accessor.
  Program g = parse("function get() {} function set(v) {}");
  EXPECT_EQ(g.body[0]->fn->name, "get");
  EXPECT_EQ(g.body[0]->fn->kind, FunctionNode::Plain);
  EXPECT_EQ(g.body[1]->fn->name, "set");

  const char* bad[] = {
      "function f(a = 1, b) {}",      // a required parameter after an optional one
      "function f(...r, a) {}",       // rest must come last
      "function f(...r:int) {}",      // rest is an Array
      "function (a) {}",              // declarations need a name
      "function f(a) { return }\nreturn 1",
      "function f() {",
  };
  for (const char* src : bad) EXPECT_THROW(parse(src), CompileError) << src;
}

TEST(Parser, ClassesInPackages) {
  const char* src = R"(
package a.b {
  import x.y.Z;
  import x.w.*;
  [Event(name="change", type="x.Ev")]
  public dynamic class C extends Base implements I, J {
    namespace ns = "urn:ns";
    use namespace ns;
    public static const K:int = 0x10;
    private var v:Number = NaN, w;
    [Inspectable]
    protected var p:*;
    ns var q:String;
    public function C(x:int) { super(x); }
    override public function toString():String { return "C"; }
    public function get value():int { return v; }
    public function set value(n:int):void { v = n; }
    native public function nat(a:*):Boolean;
    final static public function s(...args):void {}
    trace("class body");
  }
  internal interface I extends J, K { function m():void; function get g():int; }
  public function helper():void {}
  public var pv:int = 1;
}
)";
  // The package holds six statements: the two imports, the class, the interface, helper and pv.
  // That puts the class at index 2 and the interface at index 3.
  Program p = parse(src);
  ASSERT_EQ(p.body.size(), 1u);
  const Stmt& pkg = *p.body[0];
  EXPECT_EQ(pkg.name, "a.b");
  ASSERT_EQ(pkg.stmts.size(), 6u);
  const ClassNode& c = *pkg.stmts[2]->cls;
  EXPECT_EQ(c.packageName, "a.b");
  EXPECT_TRUE(c.attrs.isPublic && c.attrs.isDynamic);
  ASSERT_EQ(c.attrs.metadata.size(), 1u);
  EXPECT_EQ(c.attrs.metadata[0].name, "Event");
  ASSERT_EQ(c.attrs.metadata[0].items.size(), 2u);
  EXPECT_EQ(c.attrs.metadata[0].items[1].key, "type");
  EXPECT_EQ(c.attrs.metadata[0].items[1].value, "x.Ev");
  EXPECT_EQ(c.base.name, "Base");
  ASSERT_EQ(c.interfaces.size(), 2u);
  ASSERT_TRUE(c.ctor);
  EXPECT_TRUE(c.ctor->isConstructor);
  // The constructor is taken out of members into ctor, and its super(x) call dumps as a super
  // node.
  EXPECT_EQ(dumpStmts(c.ctor->body), "(super x);");
  // namespace, use namespace, K, v/w, p, q, toString, get, set, nat, s
  ASSERT_EQ(c.members.size(), 11u);
  EXPECT_EQ(c.members[0]->kind, StmtKind::Namespace);
  EXPECT_EQ(c.members[1]->kind, StmtKind::UseNamespace);
  EXPECT_TRUE(c.members[2]->isConst && c.members[2]->attrs.isStatic && c.members[2]->attrs.isPublic);
  EXPECT_EQ(c.members[3]->decls.size(), 2u);
  EXPECT_EQ(c.members[4]->attrs.metadata.at(0).name, "Inspectable");
  EXPECT_EQ(c.members[5]->attrs.namespaces, std::vector<std::string>{"ns"});
  EXPECT_TRUE(c.members[6]->fn->attrs.isOverride);
  EXPECT_EQ(c.members[7]->fn->kind, FunctionNode::Getter);
  EXPECT_EQ(c.members[7]->fn->name, "value");
  EXPECT_EQ(c.members[8]->fn->kind, FunctionNode::Setter);
  EXPECT_TRUE(c.members[9]->fn->attrs.isNative);
  EXPECT_FALSE(c.members[9]->fn->hasBody);
  EXPECT_TRUE(c.members[10]->fn->attrs.isFinal && c.members[10]->fn->hasRest);
  // Loose statements in a class body go into staticInit rather than members, which is why trace is
  // not counted among the 11 members.
  EXPECT_EQ(dumpStmts(c.staticInit->body), "(call trace \"class body\");");

  const ClassNode& i = *pkg.stmts[3]->cls;
  EXPECT_TRUE(i.isInterface);
  EXPECT_TRUE(i.attrs.isInternal);
  EXPECT_EQ(i.interfaces.size(), 2u);
  EXPECT_EQ(i.members.size(), 2u);
  // Interface methods are kept as functions without bodies, as native methods are.
  EXPECT_FALSE(i.members[0]->fn->hasBody);
}

TEST(Parser, MetadataOrArrayAtTopLevel) {
  // An array literal statement is not metadata.
  EXPECT_EQ(prog("[a, b];\n[c]"), "[ a b ]; [ c ];");
  Program p = parse("[Foo(1, k=v)] function f() {}");
  ASSERT_EQ(p.body.size(), 1u);
  ASSERT_EQ(p.body[0]->fn->attrs.metadata.size(), 1u);
  // The positional argument's value is kept as the text "1", and the keyed argument stores its key
  // separately.
  EXPECT_EQ(p.body[0]->fn->attrs.metadata[0].items[0].value, "1");
  EXPECT_EQ(p.body[0]->fn->attrs.metadata[0].items[1].key, "k");
}

TEST(Parser, AttributesOrStatements) {
  // A user namespace used as an attribute shares the line with the definition.
  Program p = parse("package { public class C { mx function f() {} } }");
  EXPECT_EQ(p.body[0]->stmts[0]->cls->members[0]->fn->attrs.namespaces, std::vector<std::string>{"mx"});
  // Otherwise a name on its own line is an expression statement.
  EXPECT_EQ(prog("foo\nvar x"), "foo; var x;");
  // Unlike a user namespace name, static on its own line still attaches to the next definition;
  // attributes do not show in the dump.
  EXPECT_EQ(prog("static\nvar x"), "var x;");
}

TEST(Parser, Errors) {
  const char* bad[] = {
      "x + 1 = 2",                 // invalid assignment target
      "f() = 1",
      "++f()",
      "with (o) {}",               // not supported
      "return 1",                  // outside a function
      "package { package { } }",
      "class A { function set x(a, b) {} }",
      "class A { function get x(a) {} }",
      "public x = 1",              // attributes need a definition
      "class A { public function A():int {} }",
      "interface I { function f() {} }",
      "class A { native function f() {} }",
      "function f() { public var x; }",
      "switch (x) { default: default: }",
      "try {}",
      "x.(y)",
      "super",
  };
  // Each case must fail inside parse itself, before any later compile stage runs.
  for (const char* src : bad) EXPECT_THROW(parse(src), CompileError) << src;
}

}  // namespace
}  // namespace scriptc::compiler
