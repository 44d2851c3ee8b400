/*
 * Tests code generation from source text to a compiled Block. Most tests compile through
 * compileChecked, locate a method body with bodyOf, and then inspect pool entries, traits, method
 * flags or bytecode decoded one instruction at a time with decodeInstruction. compileSource is
 * used where a CompileError is expected, or where CompileOptions or a list of native declarations
 * must be passed. Several tests also round-trip a block through writeBlock and readBlock, or feed
 * native declarations through nativeManifestEntries, parseManifest and emitNativeTables to check
 * the manifest lines and the generated C++ prototypes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CompileCheck.h"

#include <ovmplus/BuiltinNamespaces.h>
#include <ovmplus/Opcodes.h>

#include "scriptc/Code.h"
#include "scriptc/Dumper.h"
#include "scriptc/Natives.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

namespace scriptc::compiler {
namespace {

using namespace ovmplus;
using namespace testing;

// Each entry only has to compile and pass compileChecked. No output is compared, so the list is a
// broad smoke corpus over statements, operators, typed parameters, getters and setters, XML access
// and run-time qualified names.
TEST(CodeGen, CorpusPassesTheReaderAndTheAccounting) {
  const char* corpus[] = {
      "var x = 1 + 2; var y = x * 3; trace(y); const K = [x, y];",
      "function f(a, b) { return a < b ? a : b; } f(1, 2);",
      "var o = {a: 1, 'b': [1, 2, , 3]}; o.a += 2; o['b'][0]++; delete o.a; typeof zz;",
      "var s = ''; for (var k in {a: 1, b: 2}) s += k; for each (var v in [1, 2]) s += v;",
      "var i = 0; while (i < 10) { if (i == 5) break; i++; } do { i--; } while (i > 0);",
      "outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer; if (i == 2) break outer; } }",
      "function g(x) { switch (x) { case 1: return 'a'; case 'b': return 2; default: return null; } }",
      "function d(x) { switch (x) { case 0: case 1: return 1; case 2: return 2; case 3: case 4: return 3; } return 0; }",
      "var r = /a+b/gi; var q = r.test('aab') && !r.global || x === void 0;",
      "function t() { try { throw new Error('x'); } catch (e:TypeError) { return 1; } catch (e) { return e; } }",
      "function u(a:int, b:Number = 1.5, c:String = 'x', ...rest):int { var n:int = a; n += b; return n + rest.length; }",
      "function ar() { return arguments.length; }",
      "package pk { var store:int; public function get level():int { return store; } public function set level(v:int):void { store = v; } }",
      "var fact = function fac(n) { return n < 2 ? 1 : n * fac(n - 1); };",
      "var xml = null; var a = xml.@id; var b = xml..item; var c = xml.@[a]; var d = xml.*; var e = xml[0];",
      "var a = 5; a <<= 2; a >>>= 1; a %= 3; var b = a++ + --a; var c = -a + +b - ~a;",
      "var v = new Date(); var w = new v.constructor(); var z = new (f())(1);",
      "x = 'k' in o; y = o instanceof Object; z = o is String; w = o as String;",
      // run-time namespaces and names
      "function rt(x, ns, k) { x.ns::a = x.ns::[k]; var v = ns::b; ns::[k] = 1; x..ns::c; x.ns::f(1); ns::g(); x.@ns::id; return delete x.ns::a; }",
      "namespace od = 'urn:od'; function kn(x, k) { return x.od::[k] + od::[k] + x..od::n; }",
  };
  for (const char* src : corpus) compileChecked(src);
}

// Each shape sends a return, break, continue or throw out through at least one finally, or has an
// empty try, catch or finally.
TEST(CodeGen, TryFinallyRoutes) {
  const char* shapes[] = {
      // return through two finally blocks
      "function f() { try { try { return 1; } finally { a(); } } finally { b(); } }",
      // break and continue out of a finally-protected loop body
      "function f() { for (var i = 0; i < 3; i++) { try { if (i) continue; else break; } finally { c(); } } }",
      // a return inside catch with a captured catch variable goes through finally
      "function f() { try { g(); } catch (e) { h(function () { return e; }); return e; } finally { k(); } }",
      // break out of a switch inside try/finally inside a loop
      "function f(x) { while (x) { try { switch (x) { case 1: break; case 2: continue; default: return 3; } } finally { x--; } } }",
      // return in finally overrides
      "function f() { try { return 1; } finally { return 2; } }",
      // try/finally at script level
      "try { a(); } finally { b(); }",
      "function f() { try { } catch (e) { } finally { } }",
  };
  for (const char* src : shapes) compileChecked(src);
}

// The closure captures i, so f must hold i on an activation rather than in a register. The test
// checks the method flag, a single slot trait named i, and that f's code creates the activation.
TEST(CodeGen, ClosuresInLoopsUseTheActivation) {
  Block b = compileChecked(
      "function f() { var fs = []; for (var i = 0; i < 3; i++) fs.push(function () { return i; }); return fs; }");
  const MethodBody& body = bodyOf(b, "f");
  const MethodInfo& m = b.methods.at(body.method);
  EXPECT_TRUE(m.flags & kNeedActivation);
  ASSERT_EQ(body.traits.size(), 1u);  // i
  EXPECT_EQ(body.traits[0].kind, kTraitSlot);
  // A trait name is a multiname index, and the multiname's name field is in turn an index into the
  // string pool.
  EXPECT_EQ(*poolEntry(b.strings, poolEntry(b.multinames, body.traits[0].name)->name), "i");
  // The closure reaches i by name, its function keeps no activation.
  bool sawNewActivation = false;
  // Decoding walks from pc 0 by each instruction's size, so a decode failure stops the test at
  // once instead of looping.
  for (size_t pc = 0; pc < body.code.size();) {
    Instruction insn;
    ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), pc, insn));
    sawNewActivation |= insn.op == OP_newactivation;
    pc += insn.size;
  }
  EXPECT_TRUE(sawNewActivation);
}

TEST(CodeGen, MethodFlagsAndDefaults) {
  // Parameter a has no default and rest is not a declared parameter type, so there are four
  // paramTypes and three optionals. The defaults 1.5, 'x' and -1 give the value kinds double, utf8
  // and int, and untyped d has type index 0.
  Block b = compileChecked("function u(a:int, b:Number = 1.5, c:String = 'x', d = -1, ...rest):void {}");
  const MethodInfo& m = b.methods.at(bodyOf(b, "u").method);
  EXPECT_TRUE(m.flags & kNeedRest);
  EXPECT_TRUE(m.flags & kHasOptional);
  EXPECT_FALSE(m.flags & kNeedActivation);
  ASSERT_EQ(m.paramTypes.size(), 4u);
  EXPECT_EQ(*poolEntry(b.strings, poolEntry(b.multinames, m.paramTypes[0])->name), "int");
  EXPECT_EQ(m.paramTypes[3], 0u);
  ASSERT_EQ(m.optionals.size(), 3u);
  EXPECT_EQ(m.optionals[0].kind, kValDouble);
  EXPECT_EQ(m.optionals[1].kind, kValUtf8);
  EXPECT_EQ(m.optionals[2].kind, kValInt);
  EXPECT_EQ(*poolEntry(b.ints, m.optionals[2].index), -1);

  Block a = compileChecked("function ar(x) { return arguments[0]; }");
  EXPECT_TRUE(a.methods.at(bodyOf(a, "ar").method).flags & kNeedArguments);

  // A default that is a call rather than a constant is rejected at compile time.
  EXPECT_THROW(compileSource("function f(a = g()) {}"), CompileError);
}

TEST(CodeGen, HandlersRebuildTheScopes) {
  // The closure captures x, so f needs an activation, and the catch handler must push it back onto
  // the scope stack before anything else. The maximum scope depth stays 1 because the catch
  // variable is not captured.
  Block b = compileChecked("function f() { var x = 1; var g = function () { return x; }; try { h(); } catch (e) { x = e; } }");
  const MethodBody& body = bodyOf(b, "f");
  ASSERT_EQ(body.exceptions.size(), 1u);
  // The handler pushes the activation again before anything else.
  uint32_t target = body.exceptions[0].target;
  Instruction first, second;
  ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), target, first));
  ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), target + first.size, second));
  // The register number decides between the short getlocal0–3 forms and the general getlocal, so
  // either is accepted.
  EXPECT_TRUE(first.op == OP_getlocal || (first.op >= OP_getlocal0 && first.op <= OP_getlocal3));
  EXPECT_EQ(second.op, OP_pushscope);
  EXPECT_EQ(body.maxScopeDepth, 1u);
}

TEST(CodeGen, DenseSwitchUsesLookupswitch) {
  // The count stops at the first instruction that fails to decode instead of failing the test.
  auto count = [](const MethodBody& body, uint8_t op) {
    int n = 0;
    for (size_t pc = 0; pc < body.code.size();) {
      Instruction insn;
      if (!decodeInstruction(body.code.data(), body.code.size(), pc, insn)) break;
      n += insn.op == op;
      pc += insn.size;
    }
    return n;
  };
  // Cases 1, 2, 3 and 5 are close integers and give one lookupswitch. Cases 1, 100 and a string
  // case give none.
  Block dense = compileChecked("function f(x) { switch (x) { case 1: return 'a'; case 2: return 'b'; case 3: return 'c'; case 5: return 'e'; } return 'z'; }");
  EXPECT_EQ(count(bodyOf(dense, "f"), OP_lookupswitch), 1);
  Block sparse = compileChecked("function f(x) { switch (x) { case 1: return 'a'; case 100: return 'b'; case 'c': return 'c'; } return 'z'; }");
  EXPECT_EQ(count(bodyOf(sparse, "f"), OP_lookupswitch), 0);
}

TEST(CodeGen, ClassesAndInterfaces) {
  const char* src = R"(
package p {
  public interface I { function m():int; }
  public class A implements I {
    public static const K:int = 1 << 4;
    public static var list:Array = [K];
    private var v:Number = 1.5;
    protected var w = {};
    public function A(x:int = 0) { v = x; }
    public function m():int { return int(v); }
    public function get value():Number { return v; }
    public function set value(n:Number):void { v = n; }
    native public function nat(a:*):Boolean;
  }
  public class B extends A {
    public function B() { super(2); w = null; }
    override public function m():int { return super.m() + 1; }
    public function get twice():Number { return super.value * 2; }
  }
}
)";
  Block b = compileChecked(src);
  // Instances and classes are indexed I=0, A=1, B=2, following declaration order in the source.
  ASSERT_EQ(b.instances.size(), 3u);
  ASSERT_EQ(b.classes.size(), 3u);
  EXPECT_TRUE(b.instances[0].flags & kClassInterface);
  EXPECT_EQ(b.instances[1].interfaces.size(), 1u);
  EXPECT_TRUE(b.instances[1].flags & kClassSealed);
  // A: slots v, w; methods m, value (get, set), nat.
  std::vector<uint8_t> kinds;
  for (auto& t : b.instances[1].traits) kinds.push_back(t.kind);
  // The constructor is not a trait. Slots and methods keep declaration order, and the value
  // accessor appears as a separate getter and setter.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kTraitSlot, kTraitSlot, kTraitMethod, kTraitGetter, kTraitSetter, kTraitMethod}));
  // The constant default is folded into the trait; the array runs in the class initialiser.
  ASSERT_EQ(b.classes[1].traits.size(), 2u);
  EXPECT_EQ(b.classes[1].traits[0].kind, kTraitConst);
  EXPECT_EQ(b.classes[1].traits[0].value.kind, kValInt);
  EXPECT_EQ(*poolEntry(b.ints, b.classes[1].traits[0].value.index), 16);
  // Index 5 is nat, following the order checked above.
  EXPECT_TRUE(b.methods[b.instances[1].traits[5].index].flags & kNative);
  // B's first instance trait is its overriding m.
  EXPECT_TRUE(b.instances[2].traits[0].attrs & kAttrOverride);
  // The script creates the classes: three class traits.
  int classTraits = 0;
  for (auto& t : b.scripts[0].traits) classTraits += t.kind == kTraitClass;
  EXPECT_EQ(classTraits, 3);
  // B is created with Object and A on the scope stack: depth 1 (global) + 2.
  const MethodBody& init = bodyOf(b, "");
  EXPECT_GE(init.maxScopeDepth, 3u);

  // A base class defined after its subclass does not resolve.
  EXPECT_THROW(compileSource("class B extends A {} class A {}"), CompileError);
}

TEST(CodeGen, Namespaces) {
  const char* src = R"(
package q {
  public namespace od = "urn:od";
  public class C {
    od var hidden:int = 3;
    od function f():int { return hidden; }
    private var p:int;
    public function g(o:C):int { use namespace od; return f() + o.od::hidden + o.private::p + this.public::g.length; }
  }
}
)";
  Block b = compileChecked(src);
  // nsOf returns a copy of the namespace entry of a multiname. uri then reads that namespace's
  // name string.
  auto nsOf = [&](uint32_t mn) { return *poolEntry(b.namespaces, poolEntry(b.multinames, mn)->ns); };
  auto uri = [&](const NamespaceEntry& n) { return *poolEntry(b.strings, n.name); };
  // The namespace is a script constant with its URI as value.
  bool sawConst = false;
  for (auto& t : b.scripts[0].traits) {
    if (t.kind != kTraitConst) continue;
    sawConst = true;
    EXPECT_EQ(t.value.kind, kNsNamespace);
    EXPECT_EQ(uri(*poolEntry(b.namespaces, t.value.index)), "urn:od");
  }
  EXPECT_TRUE(sawConst);
  // Members with the namespace attribute are named in it.
  const NamespaceEntry hidden = nsOf(b.instances[0].traits[0].name);
  EXPECT_EQ(hidden.kind, kNsNamespace);
  EXPECT_EQ(uri(hidden), "urn:od");
  EXPECT_EQ(nsOf(b.instances[0].traits[1].name).kind, kNsNamespace);
  EXPECT_EQ(nsOf(b.instances[0].traits[2].name).kind, kNsPrivate);

  // A member attribute that names no known namespace is a compile error.
  EXPECT_THROW(compileSource("class C { nope var x; }"), CompileError);
}

TEST(CodeGen, VariablesInsideScriptStatementsAreScriptVariables) {
  // Declarations nested in loops, blocks, try and switch at script level are
  // slots of the script, once each, like the top-level ones.
  const char* src = R"(
var s:String = "";
for (var i:int = 0; i < 3; i++) s += i;
for (var k:String in {}) {}
if (s) { var inIf:int = 1; } else { var inElse:int; }
try { var inTry:int; } catch (e:*) { var inCatch:int; } finally { var inFinally:int; }
switch (s) { case "": var inCase:int; }
for (var i:int = 0; i < 1; i++) {}
function f():void { var local:int; }
)";
  // Slot names are sorted so the comparison ignores trait order. i is declared twice but expected
  // once, and f's own local is not a script slot, while f itself is.
  Block b = compileChecked(src);
  std::vector<std::string> slots;
  for (auto& t : b.scripts[0].traits)
    if (t.kind == kTraitSlot) slots.push_back(*poolEntry(b.strings, poolEntry(b.multinames, t.name)->name));
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<std::string>{"f", "i", "inCase", "inCatch", "inElse", "inFinally", "inIf", "inTry",
                                             "k", "s"}));
}

TEST(CodeGen, TypedLocalsAreCoercedOnEveryStore) {
  // Register 0 is this and register 1 is o, so the typed locals n, s and k land in registers 2, 3
  // and 4. n needs coerce_i, and s and k need coerce_s.
  Block b = compileChecked("function f(o) { var n:int; var s:String = o; n = o; n += 1; for (var k:String in o) s = k; return n; }");
  const MethodBody& body = bodyOf(b, "f");
  // Every setlocal of a typed register follows a coercion to its type.
  uint8_t prev = 0;
  int stores = 0;
  for (size_t pc = 0; pc < body.code.size();) {
    Instruction insn;
    ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), pc, insn));
    bool set = insn.op == OP_setlocal || (insn.op >= OP_setlocal0 && insn.op <= OP_setlocal3);
    // reg is computed for every instruction but only read when set is true.
    uint32_t reg = insn.op == OP_setlocal ? insn.operands[0] : insn.op - OP_setlocal0;
    if (set && (reg == 2 || reg == 3 || reg == 4)) {
      ++stores;
      EXPECT_EQ(prev, reg == 2 ? uint8_t(OP_coerce_i) : uint8_t(OP_coerce_s)) << "pc " << pc;
    }
    prev = insn.op;
    pc += insn.size;
  }
  // The stores include s = o, n = o, n += 1, the loop's store to k and s = k. The bound is a
  // minimum so that any extra stores still pass.
  EXPECT_GE(stores, 6);
}

TEST(CodeGen, ClassesExtendImportedBlocks) {
  Block lib = compileChecked("package lib { public class Base { public function m():int { return 1; } } }");
  CompileOptions options;
  options.imports.push_back(&lib);
  const char* src = "package app { import lib.Base; public class D extends Base { override public function m():int { return 2; } } }";
  // The imported block lets the compiler resolve lib.Base, and D's super multiname must name Base
  // in the lib namespace.
  Block app = compileSource(src, options);
  ASSERT_EQ(app.instances.size(), 1u);
  const MultinameEntry* super = poolEntry(app.multinames, app.instances[0].super);
  ASSERT_TRUE(super);
  EXPECT_EQ(*poolEntry(app.strings, poolEntry(app.namespaces, super->ns)->name), "lib");
  EXPECT_EQ(*poolEntry(app.strings, super->name), "Base");
  // Without the import, the explicit package name does not resolve.
  EXPECT_THROW(compileSource("package app { public class D extends lib.Base {} }"), CompileError);
  EXPECT_NO_THROW(compileSource("package app { public class D extends lib.Base {} }", options));
}

TEST(CodeGen, ClassManifestGivesTheIndices) {
  const char* src = "package p { public class A {} public class B extends A {} } class T {}";
  CompileOptions options;
  // The parser skips '#' comment lines and blank lines, and trims surrounding spaces and the CR of
  // a CRLF line, as the expected list shows.
  options.classOrder = parseClassManifest("# classes in index order\n\nT\r\n  p.A\np.B\n");
  ASSERT_EQ(options.classOrder, (std::vector<std::string>{"T", "p.A", "p.B"}));
  Block b = compileSource(src, options);
  ASSERT_EQ(b.instances.size(), 3u);
  auto nameOf = [&](uint32_t mn) { return *poolEntry(b.strings, poolEntry(b.multinames, mn)->name); };
  EXPECT_EQ(nameOf(b.instances[0].name), "T");
  EXPECT_EQ(nameOf(b.instances[1].name), "A");
  EXPECT_EQ(nameOf(b.instances[2].name), "B");
  // Each class trait's index must select the instance of the same name, so indices follow the
  // manifest order rather than source order.
  for (auto& t : b.scripts[0].traits) {
    if (t.kind == kTraitClass) {
      EXPECT_EQ(nameOf(b.instances[t.index].name), nameOf(t.name));
    }
  }
  // The reordered block must still be readable after it is serialised.
  std::vector<uint8_t> bytes = writeBlock(b);
  Block read;
  EXPECT_TRUE(readBlock(bytes, read));

  // Each order must be refused: one omits a class, one names an undefined class, one repeats a
  // class, and one puts a base after its subclass.
  const std::vector<std::vector<std::string>> bad = {
      {"p.A", "p.B"},              // T missing
      {"T", "p.A", "p.B", "p.C"},  // C not defined
      {"T", "p.A", "p.A", "p.B"},  // listed twice
      {"T", "p.B", "p.A"},         // a base after its subclass
  };
  for (auto& order : bad) {
    options.classOrder = order;
    EXPECT_THROW(compileSource(src, options), CompileError) << order.size();
  }
  // A manifest line holding two words is rejected.
  EXPECT_THROW(parseClassManifest("a b\n"), CompileError);
}

TEST(CodeGen, NativeDeclarationsBecomeManifestEntries) {
  const char* src = R"(
package {
  public class S {
    native public function f(a:int):int;
    [native(kind="2", extra="3", handler="S_shared")] native public function get g():String;
    [native(flags="0x4")] native public static function h(...rest):void;
  }
  [native(handler="toplevel_isNaN")] public native function isNaN(n:Number):Boolean;
  public function plain():Boolean { return isNaN(1); }
}
)";
  std::vector<NativeDecl> natives;
  // The third argument collects the native declarations f, g, h and isNaN. plain is not native.
  Block b = compileSource(src, {}, &natives);
  EXPECT_EQ(natives.size(), 4u);
  std::vector<uint8_t> bytes = writeBlock(b);
  Block read;
  ReadError err;
  EXPECT_TRUE(readBlock(bytes, read, &err)) << err.message;
  std::string lines = nativeManifestEntries(b, natives);
  // Without metadata the kind is 1 and the handler is Class_member. A static member is filed under
  // "S$" with handler "S__h", and flags "0x4" is written as 4.
  EXPECT_NE(lines.find("native S/f kind 1 handler S_f\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("native S/g/get kind 2 handler S_shared extra 3\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("native S$/h kind 1 handler S__h flags 4\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("native global/isNaN kind 1 handler toplevel_isNaN\n"), std::string::npos) << lines;
  // The table emitter's manifest reader takes the lines as they are.
  NativeManifest manifest;
  std::string why;
  EXPECT_TRUE(parseManifest("library L\n" + lines, manifest, &why)) << why;
  EXPECT_EQ(manifest.natives.size(), 4u);

  // Default names write the VM's namespace and private namespaces short.
  std::vector<NativeDecl> named;
  // Names in the VM's own namespace keep the URI in the entry path and add OD3 to the handler
  // name. A private getter's handler gets "private" and a "_get" suffix.
  Block n = compileSource("class F { native OD3 function call():*; native private function get hid():int; }", {}, &named);
  std::string defaults = nativeManifestEntries(n, named);
  EXPECT_NE(defaults.find("native F/" + std::string(ovmplus::kOD3NamespaceUri) + "::call kind 1 handler F_OD3_call\n"),
            std::string::npos)
      << defaults;
  EXPECT_NE(defaults.find("handler F_private_hid_get\n"), std::string::npos) << defaults;

  std::vector<NativeDecl> bad;
  // Kind 3 is refused, and so is extra when the kind is left at its default.
  Block c = compileSource("class T { [native(kind=\"3\")] native function f():void; }", {}, &bad);
  EXPECT_THROW(nativeManifestEntries(c, bad), CompileError);
  Block e = compileSource("class T { [native(extra=\"1\")] native function f():void; }", {}, &bad);
  EXPECT_THROW(nativeManifestEntries(e, bad), CompileError);
}

TEST(CodeGen, ArrayElisionsDefineNoElement) {
  // The literal [1, , 3, , ] has elements 1, a hole, 3 and a hole, so its length is 4. Each of the
  // two holes gets one deleteproperty. The initial -1 marks that no newarray was seen.
  Block b = compileChecked("function f() { return [1, , 3, , ]; }");
  const MethodBody& body = bodyOf(b, "f");
  int newarrayCount = -1, deletes = 0;
  for (size_t pc = 0; pc < body.code.size();) {
    Instruction insn;
    ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), pc, insn));
    if (insn.op == OP_newarray) newarrayCount = int(insn.operands[0]);
    deletes += insn.op == OP_deleteproperty;
    pc += insn.size;
  }
  EXPECT_EQ(newarrayCount, 4);  // the length counts the elisions, not the trailing comma
  EXPECT_EQ(deletes, 2);
}

// Two separate compilations of the same source must serialise to identical bytes.
TEST(CodeGen, DeterministicOutput) {
  const char* src = "function f(a) { var g = function () { return a; }; for (var k in a) g(k); return g; } f({});";
  EXPECT_EQ(writeBlock(compileSource(src)), writeBlock(compileSource(src)));
}

}  // namespace
}  // namespace scriptc::compiler

namespace scriptc::compiler {
namespace {

using namespace testing;

// The generated header declares each handler with the prototype its record
// kind and the method's declared types give.
TEST(CodeGen, HandlerPrototypesFollowTheDeclaredTypes) {
  // The declared types map onto C++ parameter types as shown in expected below. Vec resolves to
  // geo::VecObject* through the manifest's type line, and Date, having no type line, becomes
  // ovmplus::ScriptObject*. A rest parameter adds an Atom pointer and a count. Kind 2 adds an
  // int32_t extra, kind 4 adds args and argc, and kind 5 adds both and returns an Atom. A final
  // Number's self is an Atom.
  const char* src = R"(
package {
  public class Vec {
    [native(handler="Vec_scale")] native public function scale(k:Number, n:int, u:uint, b:Boolean, s:String, ns:Namespace, o:Object, a:*, v:Vec, d:Date):Boolean;
    [native(handler="Vec_push")] native public function push(first:int, ...rest):uint;
    [native(kind="2", extra="1", handler="Vec_field")] native public function get x():Number;
    [native(kind="2", extra="2", handler="Vec_field")] native public function get y():Number;
    [native(kind="4", handler="Vec_atoms")] native public static function atoms(a:int):Number;
    [native(kind="5", extra="9", handler="Vec_atomsExtra")] native public function atomsExtra():String;
    [native(handler="Vec_nothing")] native public function set z(v:int):void;
  }
  public final class Date {}
  public final class Number {
    [native(handler="Number_fixed")] native public function fixed(digits:int):String;
  }
  [native(handler="global_isNaN")] public native function isNaN(n:Number = 0):Boolean;
}
)";
  std::vector<NativeDecl> natives;
  Block b = compileSource(src, {}, &natives);
  NativeManifest manifest;
  std::string why;
  // The manifest gives the library, the C++ types for Vec and its class object Vec$, the generated
  // native entries, the two class records and the script record.
  ASSERT_TRUE(parseManifest("library L\ntype Vec geo::VecObject\ntype Vec$ geo::VecClass\n" +
                                nativeManifestEntries(b, natives) + "class Vec create f size 4 instance 4\n"
                                "class Number create f size 4 instance 8\nscript 0 create g size 4\n",
                            manifest, &why))
      << why;
  GeneratedTables out;
  ASSERT_TRUE(emitNativeTables(b, writeBlock(b), manifest, "L.h", out, &why)) << why;
  const char* expected[] = {
      "static uint8_t Vec_scale(geo::VecObject* self, double, int32_t, uint32_t, uint8_t, ovmplus::String*, "
      "ovmplus::Namespace*, ovmplus::Atom, ovmplus::Atom, geo::VecObject*, ovmplus::ScriptObject*);",
      "static uint32_t Vec_push(geo::VecObject* self, int32_t, const ovmplus::Atom* rest, uint32_t restCount);",
      "static double Vec_field(geo::VecObject* self, int32_t extra);",
      "static double Vec_atoms(geo::VecClass* self, const ovmplus::Atom* args, int32_t argc);",
      "static ovmplus::Atom Vec_atomsExtra(geo::VecObject* self, int32_t extra, const ovmplus::Atom* args, int32_t argc);",
      "static void Vec_nothing(geo::VecObject* self, int32_t);",
      "static ovmplus::String* Number_fixed(ovmplus::Atom self, int32_t);",
      "static uint8_t global_isNaN(ovmplus::ScriptObject* self, double);",
      "namespace geo { class VecObject; }",
      "namespace geo { class VecClass; }",
      "  // Vec/x/get, Vec/y/get\n",
  };
  for (const char* e : expected) EXPECT_NE(out.header.find(e), std::string::npos) << e << "\n" << out.header;
  // The y getter shares handler Vec_field with x and differs only by its extra value 2.
  EXPECT_NE(out.source.find("reinterpret_cast<ovmplus::NativeHandler>(&Natives::Vec_field), 2, 0x0},  // Vec/y/get"),
            std::string::npos)
      << out.source;

  // A handler shared by methods of different prototypes, and a handler name
  // that is no identifier, are refused.
  const std::pair<const char*, const char*> bad[] = {
      {"class T { [native(kind=\"2\", extra=\"1\", handler=\"h\")] native function get a():int;"
       " [native(kind=\"2\", extra=\"2\", handler=\"h\")] native function get b():Number; }",
       "handler h serves"},
      {"class T { [native(handler=\"ns::h\")] native function a():int; }", "is not an identifier"},
  };
  // Each bad source compiles and its manifest parses, but emitting the tables fails with the given
  // message fragment.
  for (auto& [text, fragment] : bad) {
    std::vector<NativeDecl> d;
    Block t = compileSource(text, {}, &d);
    NativeManifest m;
    ASSERT_TRUE(parseManifest("library L\nclass T create f size 4 instance 4\n" + nativeManifestEntries(t, d), m, &why))
        << why;
    EXPECT_FALSE(emitNativeTables(t, writeBlock(t), m, "L.h", out, &why)) << text;
    EXPECT_NE(why.find(fragment), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace scriptc::compiler
