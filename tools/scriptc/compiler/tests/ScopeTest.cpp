/*
 * Runs scope analysis on parsed programs and checks where each variable is stored and how each
 * name reference resolves. Visitor walks every expression under a statement list. It hands nested
 * functions, constructors and class static initialisers to a callback instead of entering them, so
 * each caller decides whether to recurse. Analyzed parses and analyses in its constructor. It then
 * finds functions by name and collects the resolutions of the unqualified references made directly
 * inside one function. The tests cover register numbering, capture into activations, depth
 * counting, arguments, catch scopes, jump targets, and resolving definition names through packages
 * and imports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "scriptc/compiler/Parser.h"
#include "scriptc/compiler/Scope.h"

namespace scriptc::compiler {
namespace {

// Visits every expression under a statement list; nested functions are
// handed to `onFn` instead of being entered.
struct Visitor {
  std::function<void(Expr*)> onExpr;
  std::function<void(FunctionNode&)> onFn;

  void expr(Expr* e) {
    if (!e) return;
    // Each expression is reported before its children are visited. For a function expression, the
    // node itself is still reported, but its body is left to onFn.
    onExpr(e);
    if (e->kind == ExprKind::Function) {
      onFn(*e->fn);
      return;
    }
    // Every child slot is tried; empty ones stop at the null guard.
    expr(e->a.get()); expr(e->b.get()); expr(e->c.get());
    for (auto& x : e->list) expr(x.get());
    for (auto& p : e->props) expr(p.value.get());
  }
  void stmts(StmtList& l) {
    for (auto& s : l) stmt(s.get());
  }
  void stmt(Stmt* s) {
    if (!s) return;
    expr(s->expr.get()); expr(s->update.get());
    stmt(s->init.get()); stmt(s->body.get()); stmt(s->alt.get());
    stmts(s->stmts);
    for (auto& d : s->decls) {
      expr(d.target.get());
      expr(d.init.get());
    }
    for (auto& c : s->catches) stmts(c.body);
    stmts(s->finallyBody);
    for (auto& c : s->cases) {
      expr(c.test.get());
      stmts(c.body);
    }
    if (s->fn) onFn(*s->fn);
    if (s->cls) {
      // Member functions reach onFn through their own statement's fn when members are walked. The
      // constructor and static initialiser are kept outside members, so they are handed over here.
      if (s->cls->ctor) onFn(*s->cls->ctor);
      stmts(s->cls->members);
      onFn(*s->cls->staticInit);
    }
  }
};

struct Analyzed {
  Program prog;
  // Analysis runs in the constructor, so a CompileError from either parsing or analysis escapes
  // construction; the error tests rely on this in EXPECT_THROW(Analyzed ...).
  explicit Analyzed(const char* src) : prog(parse(src)) { analyzeScopes(prog); }

  // A function of the program by name (function expressions by their name too).
  FunctionNode* fn(const std::string& name) {
    FunctionNode* found = nullptr;
    Visitor v;
    v.onExpr = [](Expr*) {};
    // onFn recurses into each body, so functions at any depth are found. A later function with the
    // same name overwrites an earlier one, so each test program keeps its names unique.
    v.onFn = [&](FunctionNode& f) {
      if (f.name == name) found = &f;
      v.stmts(f.body);
    };
    v.stmts(prog.body);
    EXPECT_TRUE(found) << name;
    return found;
  }

  // The resolutions of every reference to `name` directly inside function `in`, in source order.
  std::vector<Resolution> refs(const std::string& in, const std::string& name) {
    std::vector<Resolution> out;
    Visitor v;
    v.onExpr = [&](Expr* e) {
      // Only unqualified Name nodes count. Because onFn does nothing, references inside nested
      // functions are left out.
      if (e->kind == ExprKind::Name && e->prop.name == name && !e->prop.hasQualifier()) out.push_back(e->res);
    };
    v.onFn = [](FunctionNode&) {};
    v.stmts(fn(in)->body);
    return out;
  }

  const VarInfo& var(const std::string& f, const std::string& v) {
    // Looks up only variables that findVar reports for function f, such as its parameters, its var
    // declarations and arguments.
    const VarInfo* info = fn(f)->findVar(v);
    EXPECT_TRUE(info) << f << "." << v;
    return *info;
  }
};

TEST(Scope, RegistersForUncapturedVariables) {
  Analyzed a("function f(p:int, q) { var x:String = 'a'; var y; for (var i = 0; i < 2; i++) y = i; return p; }");
  FunctionNode& f = *a.fn("f");
  EXPECT_FALSE(f.needsActivation);
  // Parameters start at register 1 in order, then vars follow in declaration order, the loop
  // variable included: p=1, q=2, x=3, y=4, i=5. localCount is one more than the highest register,
  // here 6.
  EXPECT_EQ(a.var("f", "p").reg, 1u);
  EXPECT_EQ(a.var("f", "q").reg, 2u);
  EXPECT_EQ(a.var("f", "x").reg, 3u);
  EXPECT_EQ(a.var("f", "x").type.name, "String");
  EXPECT_EQ(a.var("f", "y").reg, 4u);
  EXPECT_EQ(a.var("f", "i").reg, 5u);
  EXPECT_EQ(f.localCount, 6u);
  auto r = a.refs("f", "i");
  ASSERT_EQ(r.size(), 4u);  // declaration, test, update, use
  for (auto& x : r) {
    EXPECT_EQ(x.kind, Resolution::Local);
    EXPECT_EQ(x.index, 5u);
  }
}

TEST(Scope, CapturedVariablesMoveToTheActivation) {
  Analyzed a(R"(
function outer(a, b) {
  var c = 1, d = 2;
  function inner() { return a + c + inner2(); }
  var g = function inner2() { return d; };
  return b;
}
)");
  FunctionNode& o = *a.fn("outer");
  EXPECT_TRUE(o.needsActivation);
  EXPECT_TRUE(o.hasClosures);
  EXPECT_TRUE(a.var("outer", "a").captured);
  EXPECT_FALSE(a.var("outer", "b").captured);
  EXPECT_TRUE(a.var("outer", "c").captured);
  EXPECT_TRUE(a.var("outer", "d").captured);
  EXPECT_FALSE(a.var("outer", "g").captured);
  // Parameters keep their registers (they are copied into the activation).
  EXPECT_EQ(a.var("outer", "a").reg, 1u);
  EXPECT_EQ(a.var("outer", "b").reg, 2u);
  std::set<uint32_t> slots{a.var("outer", "a").slot, a.var("outer", "c").slot, a.var("outer", "d").slot};
  // The three captured variables take slots 1 to 3 in some order; the set comparison leaves that
  // order open.
  EXPECT_EQ(slots, (std::set<uint32_t>{1, 2, 3}));

  auto inA = a.refs("inner", "a");
  ASSERT_EQ(inA.size(), 1u);
  EXPECT_EQ(inA[0].kind, Resolution::Activation);
  // A depth of 1 means the owning activation is one function outward from the reference.
  EXPECT_EQ(inA[0].depth, 1u);
  EXPECT_EQ(inA[0].owner, &o);
  EXPECT_EQ(inA[0].index, a.var("outer", "a").slot);
  // Inside outer, the captured c is reached through its own activation.
  auto oc = a.refs("outer", "c");
  ASSERT_EQ(oc.size(), 1u);
  EXPECT_EQ(oc[0].kind, Resolution::Activation);
  EXPECT_EQ(oc[0].depth, 0u);
  // The name of a function expression is bound inside it only.
  EXPECT_EQ(a.refs("inner", "inner2")[0].kind, Resolution::Lexical);
  // inner2 never names itself, so its self binding is not needed.
  EXPECT_FALSE(a.fn("inner2")->selfNameUsed);
}

TEST(Scope, ClosuresInLoopsShareTheLoopVariable) {
  Analyzed a(R"(
function f() {
  var fs = [];
  for (var i = 0; i < 3; i++) fs.push(function () { return i; });
  return fs;
}
)");
  // All iterations share one i. Because the closure reads it, i is captured, and every reference
  // to it in f goes through the activation too.
  EXPECT_TRUE(a.var("f", "i").captured);
  EXPECT_FALSE(a.var("f", "fs").captured);
  for (auto& r : a.refs("f", "i")) EXPECT_EQ(r.kind, Resolution::Activation);
}

TEST(Scope, DeeplyNestedCaptureCountsFunctionsOutward) {
  Analyzed a("function a() { var x; function b() { var y; function c() { return x + y; } } }");
  auto x = a.refs("c", "x");
  auto y = a.refs("c", "y");
  ASSERT_EQ(x.size(), 1u);
  // Depth counts enclosing functions from c: y is in b, one step out, and x is in a, two steps
  // out. c captures nothing of its own, so it needs no activation.
  EXPECT_EQ(x[0].depth, 2u);
  EXPECT_EQ(y[0].depth, 1u);
  EXPECT_TRUE(a.fn("a")->needsActivation);
  EXPECT_TRUE(a.fn("b")->needsActivation);
  EXPECT_FALSE(a.fn("c")->needsActivation);
  EXPECT_EQ(a.fn("c")->parent, a.fn("b"));
}

TEST(Scope, ShadowingStopsCapture) {
  Analyzed a("function f() { var x = 1; function g(x) { return x; } function h() { var x; return x; } return x; }");
  // The parameter x of g and the local x of h shadow f's x, so no inner function reads it and it
  // stays in a register.
  EXPECT_FALSE(a.var("f", "x").captured);
  EXPECT_FALSE(a.fn("f")->needsActivation);
  EXPECT_EQ(a.refs("g", "x")[0].kind, Resolution::Local);
}

TEST(Scope, Arguments) {
  Analyzed a("function f(a, b) { var c; return arguments.length + c; } function g() { return function () { return arguments; }; }");
  FunctionNode& f = *a.fn("f");
  EXPECT_TRUE(f.usesArguments);
  // `arguments` takes the register after the parameters.
  EXPECT_EQ(a.var("f", "arguments").reg, 3u);
  EXPECT_EQ(a.var("f", "c").reg, 4u);
  // A nested function's `arguments` is its own.
  EXPECT_FALSE(a.fn("g")->usesArguments);

  Analyzed d("function f(arguments) { return arguments; }");
  // A parameter named arguments shadows the implicit object, so it is not treated as a use.
  EXPECT_FALSE(d.fn("f")->usesArguments);

  // A rest parameter and arguments may not be used together in one function.
  EXPECT_THROW(Analyzed("function f(...r) { return arguments; }"), CompileError);
}

TEST(Scope, CatchVariables) {
  Analyzed a(R"(
function f() {
  var e = 0;
  try { g(); } catch (e) { e = 1; var e = 2; }
  try { g(); } catch (err) { return function () { return err; }; }
  return e;
}
)");
  FunctionNode& f = *a.fn("f");
  // Inside the first catch, `e` (even the `var e` initialisation) is the catch variable.
  auto es = a.refs("f", "e");
  ASSERT_EQ(es.size(), 4u);  // var e (decl), e = 1, var e = 2 (decl), return e
  // The catch variable gets its own register, distinct from f's var e. The var e = 2 inside the
  // catch writes to the catch variable, while the final return e reads f's var again.
  uint32_t catchReg = es[1].index;
  EXPECT_EQ(es[1].kind, Resolution::Local);
  EXPECT_EQ(es[2].index, catchReg);
  EXPECT_NE(es[0].index, catchReg);
  EXPECT_EQ(es[3].index, es[0].index);
  // A captured catch variable lives in its catch scope.
  auto inner = a.fn("f")->body[2]->catches[0].body[0]->expr->fn;
  ASSERT_TRUE(inner);
  EXPECT_TRUE(f.body[2]->catches[0].captured);
  EXPECT_FALSE(f.needsActivation);
  // Capturing err marks only its catch clause, and f still needs no activation, although the catch
  // variable itself is numbered within f's registers.
  EXPECT_LT(catchReg, f.localCount);
}

TEST(Scope, SelfReferenceOfNamedFunctionExpression) {
  Analyzed a("var fact = function fac(n) { return n < 2 ? 1 : n * fac(n - 1); };");
  // fac calls itself, so its self-name binding is marked as used and resolves lexically.
  EXPECT_TRUE(a.fn("fac")->selfNameUsed);
  EXPECT_EQ(a.refs("fac", "fac")[0].kind, Resolution::Lexical);
}

TEST(Scope, ScriptLevelNamesAreLexical) {
  Analyzed a("var g = 1; for (var i = 0; i < 2; i++) g += i; function f() { return g; }");
  EXPECT_EQ(a.refs("f", "g")[0].kind, Resolution::Lexical);
  // Script-level variables, the loop variable included, are not given registers in scriptInit. So
  // g resolves lexically in f, and a top-level f has no parent function.
  EXPECT_EQ(a.prog.scriptInit->vars.size(), 0u);
  EXPECT_FALSE(a.fn("f")->parent);
}

TEST(Scope, LexicalNamesSeeTheirContext) {
  Analyzed a(R"(
package p.q {
  import a.B;
  public class C {
    use namespace ns1;
    public function m() { return B; }
  }
}
)");
  auto r = a.refs("m", "B");
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].kind, Resolution::Lexical);
  const NameContext* ctx = r[0].ctx;
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->package, "p.q");
  ASSERT_TRUE(ctx->cls);
  EXPECT_EQ(ctx->cls->name, "C");
  bool sawImport = false, sawNs = false;
  // Imports and open namespaces may sit at any level of the context chain, so the loop walks it up
  // to the root.
  for (auto* c = ctx; c; c = c->parent) {
    for (auto& i : c->imports) sawImport |= i == "a.B";
    for (auto& n : c->openNamespaces) sawNs |= n == "ns1";
  }
  EXPECT_TRUE(sawImport);
  EXPECT_TRUE(sawNs);
}

TEST(Scope, JumpTargets) {
  const char* good[] = {
      "lab: for (;;) { switch (x) { case 1: continue lab; case 2: break; } }",
      "for (;;) { switch (x) { default: continue; } }",
      "a: { break a; }",
      "a: b: while (1) { continue a; }",
      "a: while (1) { b: while (1) { break a; } }",
      "a: {} a: {}",
      "while (1) { function f() { a: for (;;) break a; } break; }",
  };
  // These show that continue inside a switch targets the enclosing loop, and that break may leave
  // a labelled block. Any one of a loop's stacked labels is a valid continue target. A label may
  // be reused once its statement has ended, and a function body starts a fresh set of targets.
  for (const char* src : good) EXPECT_NO_THROW(Analyzed a(src)) << src;
  const char* bad[] = {
      "break;",
      "continue;",
      "switch (x) { case 1: continue; }",
      "a: { continue a; }",
      "a: { x(); } break a;",
      "while (1) { break nowhere; }",
      "a: a: while (1) {}",
      "a: while (1) { a: for (;;) {} }",
      "while (1) { function f() { break; } }",
  };
  // These show that plain break or continue needs an enclosing loop or switch, and continue may
  // not target a block. A label is not visible after its statement ends. A label cannot repeat
  // while it is still active, and a nested function cannot jump out to its caller's loop.
  for (const char* src : bad) EXPECT_THROW(Analyzed a(src), CompileError) << src;
}

TEST(Scope, OtherErrors) {
  const char* bad[] = {
      "function f(a, a) {}",
      "function f() { var x:int; var x:String; }",
      "function f() { super.x(); }",
      "class A { function m() { super(); } }",
      "class A { static function m() { return super.x; } }",
      "class A { return; }",
  };
  for (const char* src : bad) EXPECT_THROW(Analyzed a(src), CompileError) << src;
  // super() is accepted in the constructor and super.m() in an instance method of a class with a
  // base. The failing cases place super outside a method, in a class without a base, or in a
  // static method.
  EXPECT_NO_THROW(Analyzed("class A extends B { function A() { super(); } override function m() { return super.m(); } }"));
}

// A DefinitionLookup over a fixed list: has() does a linear search and is true only for an exact
// package-and-name pair that was listed.
struct Defs : DefinitionLookup {
  std::vector<QName> names;
  bool has(const QName& q) const override {
    for (auto& n : names)
      if (n == q) return true;
    return false;
  }
};

TEST(Scope, DefinitionNames) {
  Defs defs;
  defs.names = {{"", "Object"}, {"p", "C"}, {"a", "X"}, {"b", "X"}, {"c", "Y"}, {"d", "Y"}, {"p", "Object"}};
  NameContext file;
  NameContext pkg;
  pkg.package = "p";
  pkg.parent = &file;
  pkg.imports = {"a.*", "b.*", "c.Y", "d.*"};
  SourceLoc loc;
  auto r = [&](const char* n) { return resolveDefinitionName(n, &pkg, defs, loc); };
  // Lookup order in the tested cases: the context's own package first, then a single-name import,
  // then wildcard imports. When two wildcard imports both supply a name, the lookup throws instead
  // of choosing one.
  EXPECT_EQ(r("C")->package, "p");
  EXPECT_EQ(r("Object")->package, "p");  // the own package comes first
  EXPECT_EQ(r("Y")->package, "c");       // a single-name import wins over a wildcard
  EXPECT_THROW(r("X"), CompileError);    // two wildcard imports give it
  EXPECT_FALSE(r("Nope"));
  // A dotted name is split into package and local name and checked directly, without going through
  // imports.
  EXPECT_EQ(r("b.X")->package, "b");
  EXPECT_FALSE(r("e.X"));
  // From the file context, which has no package or imports, Object resolves to the unnamed
  // package.
  EXPECT_EQ(resolveDefinitionName("Object", &file, defs, loc)->package, "");

  Program p = parse("package q { public class A {} function f() {} } var g; namespace ns = 'u';");
  auto all = collectDefinitions(p);
  ASSERT_EQ(all.size(), 4u);
  // Definitions outside packages, g and ns, come before the package's A, even though the package
  // is written first. The internal function f still counts toward the total of four.
  EXPECT_EQ(all[0].name, "g");
  EXPECT_EQ(all[1].name, "ns");
  EXPECT_EQ(all[2].package, "q");
  EXPECT_EQ(all[2].name, "A");
}

}  // namespace
}  // namespace scriptc::compiler
