// Namespaces of definitions and members, programs of several files, and
// programs built on imported blocks.

#include <gtest/gtest.h>

#include <ovmplus/BuiltinNamespaces.h>

#include "CompileCheck.h"

namespace scriptc::compiler {
namespace {

using namespace testing;

// The trait named `name` among `traits`.
const Trait& traitNamed(const Block& b, const std::vector<Trait>& traits, const std::string& name) {
  for (auto& t : traits)
    if (localName(b, t.name) == name) return t;
  static Trait none;
  ADD_FAILURE() << "no trait " << name;
  return none;
}

uint32_t classIndex(const Block& b, const std::string& name) {
  for (uint32_t i = 0; i < b.instances.size(); ++i)
    if (localName(b, b.instances[i].name) == name) return i;
  ADD_FAILURE() << "no class " << name;
  return 0;
}

// The namespace sets of every multiname that looks up `name`.
std::vector<std::vector<uint32_t>> lookupSets(const Block& b, const std::string& name) {
  std::vector<std::vector<uint32_t>> out;
  for (auto& m : b.multinames)
    if (m.kind == kMnMultiname && str(b, m.name) == name) out.push_back(*poolEntry(b.nssets, m.nsset));
  return out;
}

bool setHas(const Block& b, const std::vector<uint32_t>& set, uint8_t kind, const std::string& uri) {
  for (uint32_t n : set) {
    const NamespaceEntry& e = *poolEntry(b.namespaces, n);
    if (e.kind == kind && str(b, e.name) == uri) return true;
  }
  return false;
}

TEST(Program, FileAndClassPrivateNamespacesNamedBySource) {
  const char* src = R"(
package {
  namespace private = "builtin.od$0";
  public class Function {}
  private final class MethodClosure extends Function {
    private function get length():int { return 0; }
    public function probe():int { return private::length + length; }
  }
  public class Other { private var secret:int; }
  private var hidden:int = 1;
  public function reveal():int { return hidden; }
}
)";
  Block b = compileChecked(src);
  // One private namespace entry named by the source, shared by the private
  // class, the private members of every class of the file and file-private variables.
  uint32_t named = 0;
  int privates = 0;
  for (uint32_t i = 1; i <= b.namespaces.size(); ++i) {
    const NamespaceEntry& n = *poolEntry(b.namespaces, i);
    if (n.kind != kNsPrivate) continue;
    ++privates;
    if (str(b, n.name) == "builtin.od$0") named = i;
  }
  ASSERT_NE(named, 0u);
  EXPECT_EQ(privates, 1);
  const InstanceInfo& mc = b.instances[classIndex(b, "MethodClosure")];
  EXPECT_EQ(poolEntry(b.multinames, mc.name)->ns, named);
  EXPECT_EQ(poolEntry(b.multinames, traitNamed(b, mc.traits, "length").name)->ns, named);
  const InstanceInfo& other = b.instances[classIndex(b, "Other")];
  EXPECT_EQ(poolEntry(b.multinames, traitNamed(b, other.traits, "secret").name)->ns, named);
  EXPECT_EQ(poolEntry(b.multinames, traitNamed(b, b.scripts[0].traits, "hidden").name)->ns, named);
  // The base class is named in the public namespace; the class of the script
  // trait in the private one.
  EXPECT_EQ(nsOfName(b, mc.super).kind, kNsPackage);
  EXPECT_EQ(poolEntry(b.multinames, traitNamed(b, b.scripts[0].traits, "MethodClosure").name)->ns, named);

  // A class body may name its own; without any, each class has one of its own.
  Block c = compileChecked(R"(
class A { namespace private = "a.priv"; private var x:int; }
class B { private var y:int; }
class C { private var z:int; }
)");
  EXPECT_EQ(str(c, nsOfName(c, c.instances[0].traits[0].name).name), "a.priv");
  EXPECT_NE(poolEntry(c.multinames, c.instances[1].traits[0].name)->ns,
            poolEntry(c.multinames, c.instances[2].traits[0].name)->ns);

  EXPECT_THROW(compileSource("namespace private = \"a\"; namespace private = \"b\";"), CompileError);
  EXPECT_THROW(compileSource("function f() { namespace private = \"a\"; }"), CompileError);
  EXPECT_THROW(compileSource("namespace private = \"\";"), CompileError);
}

TEST(Program, DefinitionNamespaces) {
  const char* src = R"(
package p {
  public class Pub {}
  class Inner {}
  internal function helper():Inner { return new Inner(); }
  public var v:Inner;
}
var top = 1;
internal var quiet = 2;
)";
  Block b = compileChecked(src);
  struct Case {
    const char* name;
    uint8_t kind;
    const char* uri;
  } cases[] = {
      {"Pub", kNsPackage, "p"}, {"Inner", kNsPackageInternal, "p"}, {"helper", kNsPackageInternal, "p"},
      {"v", kNsPackage, "p"},   {"top", kNsPackage, ""},            {"quiet", kNsPackageInternal, ""},
  };
  for (auto& c : cases) {
    const NamespaceEntry& n = nsOfName(b, traitNamed(b, b.scripts[0].traits, c.name).name);
    EXPECT_EQ(n.kind, c.kind) << c.name;
    EXPECT_EQ(str(b, n.name), c.uri) << c.name;
  }
  // A type that is an internal class is named in its own namespace.
  const Trait& v = traitNamed(b, b.scripts[0].traits, "v");
  EXPECT_EQ(nsOfName(b, v.index).kind, kNsPackageInternal);
}

TEST(Program, ProtectedMembersAcrossBlocks) {
  Block lib = compileChecked(R"(
package lib {
  public namespace ext = "urn:ext";
  public class Base {
    protected var state:int;
    protected function step():int { return 1; }
    protected static function helper():int { return 2; }
    ext function tagged():int { return 3; }
  }
}
)");
  CompileOptions options;
  options.imports.push_back(&lib);
  Block app = compileChecked(R"(
package app {
  import lib.Base;
  import lib.ext;
  public class Derived extends Base {
    override protected function step():int { return state + helper(); }
    override ext function tagged():int { return ext::tagged(); }
  }
  public class Deeper extends Derived {
    use namespace ext;
    public function run():int { return helper() + tagged(); }
  }
}
)", options);
  const InstanceInfo& d = app.instances[classIndex(app, "Derived")];
  const Trait& step = traitNamed(app, d.traits, "step");
  EXPECT_TRUE(step.attrs & kAttrOverride);
  // The override is named in the subclass's own protected namespace: the VM
  // enters the base's protected members under it.
  EXPECT_EQ(poolEntry(app.multinames, step.name)->ns, d.protectedNs);
  const Trait& tagged = traitNamed(app, d.traits, "tagged");
  EXPECT_EQ(nsOfName(app, tagged.name).kind, kNsNamespace);
  EXPECT_EQ(str(app, nsOfName(app, tagged.name).name), "urn:ext");
  // Unqualified names inside the subclasses see the static protected
  // members of every base, the imported one included.
  auto sets = lookupSets(app, "helper");
  ASSERT_FALSE(sets.empty());
  for (auto& set : sets) {
    EXPECT_TRUE(setHas(app, set, kNsStaticProtected, "lib:Base"));
  }
  bool deeperSeesDerived = false;
  for (auto& set : sets) deeperSeesDerived |= setHas(app, set, kNsStaticProtected, "app:Derived");
  EXPECT_TRUE(deeperSeesDerived);
}

TEST(Program, ClassesAreCreatedOnTheirWholeBaseChain) {
  Block lib = compileChecked("package lib { public class Base {} public class Mid extends Base {} }");
  CompileOptions options;
  options.imports.push_back(&lib);
  Block app = compileChecked("package app { import lib.Mid; public class Leaf extends Mid {} }", options);
  const MethodBody* init = nullptr;
  for (auto& body : app.bodies)
    if (body.method == app.scripts[0].init) init = &body;
  ASSERT_TRUE(init);
  // Object first, then every base down to the direct one, which is also
  // the value newclass takes.
  std::vector<std::string> read;
  for (size_t pc = 0; pc < init->code.size();) {
    Instruction insn;
    ASSERT_TRUE(decodeInstruction(init->code.data(), init->code.size(), pc, insn));
    pc += insn.size;
    if (insn.op == OP_getlex) read.push_back(localName(app, insn.operands[0]));
    if (insn.op == OP_newclass) break;
  }
  EXPECT_EQ(read, (std::vector<std::string>{"Object", "Base", "Mid", "Mid"}));
}

TEST(Program, BuiltinNamespaceNames) {
  // OD3 is known without a definition; a definition without a value takes
  // the VM's URI; an explicit value wins.
  const char* sources[] = {
      "class S { OD3 function f():int { return 1; } }",
      "namespace OD3; class S { OD3 function f():int { return 1; } }",
      "class S { use namespace OD3; OD3 function f():int { return g() + OD3::g(); } OD3 function g():int { return 0; } }",
  };
  for (const char* src : sources) {
    Block b = compileChecked(src);
    const NamespaceEntry& n = nsOfName(b, traitNamed(b, b.instances[0].traits, "f").name);
    EXPECT_EQ(n.kind, kNsNamespace) << src;
    EXPECT_EQ(str(b, n.name), ovmplus::kOD3NamespaceUri) << src;
  }
  Block own = compileChecked("namespace OD3 = 'urn:mine'; class S { OD3 function f():int { return 1; } }");
  EXPECT_EQ(str(own, nsOfName(own, own.instances[0].traits[0].name).name), "urn:mine");
}

TEST(Program, SeveralFilesMakeOneBlock) {
  std::vector<SourceFile> files = {
      {"dir/first.es", "package { public namespace N1 = 'urn:one'; public class A { public function a():int { return 1; } } }"},
      {"second.es", "package { use namespace N1; public class B extends A { N1 function n():int { return a(); } } }\n"
                    "private var mine:int = 2;"},
      {"third.es", "package { public class C extends B {} } var plain = mine;"},
  };
  CompileOptions options;
  options.classOrder = {"A", "B", "C"};
  Block b = checkBlock(compileSources(files, options), "files");
  ASSERT_EQ(b.scripts.size(), 1u);
  ASSERT_EQ(b.instances.size(), 3u);
  EXPECT_EQ(localName(b, b.instances[2].name), "C");
  // File-private names are named after their file.
  EXPECT_EQ(str(b, nsOfName(b, traitNamed(b, b.scripts[0].traits, "mine").name).name), "second.es$1");
  EXPECT_EQ(writeBlock(compileSources(files, options)), writeBlock(b));

  // `use namespace` stays in its file: a third file that uses N1's member
  // without opening it looks it up without N1.
  bool withN1 = false, withoutN1 = false;
  for (auto& set : lookupSets(b, "a")) (setHas(b, set, kNsNamespace, "urn:one") ? withN1 : withoutN1) = true;
  EXPECT_TRUE(withN1);
  auto plainSets = lookupSets(b, "mine");
  ASSERT_FALSE(plainSets.empty());
  for (auto& set : plainSets) EXPECT_FALSE(setHas(b, set, kNsNamespace, "urn:one"));

  // Errors name the file they are in.
  std::vector<SourceFile> bad = {{"ok.es", "var x = 1;"}, {"bad.es", "\n var = ;"}};
  try {
    compileSources(bad);
    ADD_FAILURE() << "no error";
  } catch (const CompileError& e) {
    EXPECT_EQ(e.loc().file, 1u);
    EXPECT_EQ(e.loc().line, 2u);
  }
}

TEST(Program, OverrideChecks) {
  Block lib = compileChecked(R"(
package lib {
  public namespace ext = "urn:ext";
  public class Base {
    public function m():void {}
    public final function fixed():void {}
    protected function p():void {}
    ext function e():void {}
    public function get g():int { return 0; }
    public var v:int;
  }
}
)");
  const char* head = "package app { import lib.*; public class D extends Base { ";
  const char* tail = " } }";
  struct Case {
    const char* members;
    bool ok;
  } cases[] = {
      {"override public function m():void {}", true},
      {"public function m():void {}", false},                 // needs override
      {"override public function n():void {}", false},       // overrides nothing
      {"override public function fixed():void {}", false},    // final
      {"override protected function p():void {}", true},      // the base's protected member
      {"protected function p():void {}", false},
      {"override public function p():void {}", false},        // another namespace
      {"override ext function e():void {}", true},
      {"override public function get g():int { return 1; }", true},
      {"public function set g(x:int):void {}", true},          // the other half is new
      {"public function g():int { return 1; }", false},       // method over an accessor
      {"public function v():void {}", false},                 // method over a variable
      {"private function m():void {}", true},                 // private names are the class's own
      {"internal function m():void {}", true},
  };
  CompileOptions options;
  options.imports.push_back(&lib);
  for (const Case& c : cases) {
    std::string src = std::string(head) + c.members + tail;
    if (c.ok) {
      EXPECT_NO_THROW(compileSource(src, options)) << c.members;
    } else {
      EXPECT_THROW(compileSource(src, options), CompileError) << c.members;
    }
  }
  // The same rules within one program, through a chain of two bases.
  EXPECT_NO_THROW(compileSource("class A { function f():void {} } class B extends A {} class C extends B { override function f():void {} }"));
  EXPECT_THROW(compileSource("class A { function f():void {} } class B extends A {} class C extends B { function f():void {} }"),
               CompileError);
  // A built-in base whose block is not imported cannot be checked.
  EXPECT_NO_THROW(compileSource("class E extends Error { override public function anything():void {} }"));
}

TEST(Program, PackageQualifiedNames) {
  const char* src = R"(
package a.b { public class C { public static function make():C { return new C(); } } }
package {
  var x = new a.b.C();
  var y = a.b.C.make();
  var z = a.b.C;
  function local(a) { return a.b.C; }
}
)";
  Block b = compileChecked(src);
  // a.b.C reads as the qualified name of C, except where `a` is a variable.
  int qualifiedUses = 0;
  for (const MethodBody& body : b.bodies) {
    for (size_t pc = 0; pc < body.code.size();) {
      Instruction insn;
      ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), pc, insn));
      pc += insn.size;
      if (insn.op != OP_findpropstrict && insn.op != OP_getlex && insn.op != OP_constructprop &&
          insn.op != OP_getproperty)
        continue;
      const MultinameEntry& m = *poolEntry(b.multinames, insn.operands[0]);
      if (str(b, m.name) == "a" && insn.op == OP_getlex) ADD_FAILURE() << "a.b.C read through a property named a";
      if (m.kind == kMnQName && str(b, m.name) == "C" && str(b, poolEntry(b.namespaces, m.ns)->name) == "a.b")
        ++qualifiedUses;
    }
  }
  EXPECT_GE(qualifiedUses, 4);
  const MethodBody& local = bodyOf(b, "local");
  EXPECT_EQ(local.code[0], uint8_t(OP_getlocal1));
}

TEST(Program, MetadataIsKeptOnEveryKindOfDefinition) {
  Block b = compileChecked(R"(
package {
  [Event(name="change", type="Object")] public class C {
    [Bindable] public var v:int;
    [Inspect(kind="x")] public function m():void {}
  }
  [Version("2")] public var top:int;
  [native(handler="global_f")] public native function f():void;
}
)");
  auto names = [&](const Trait& t) {
    std::string out;
    for (uint32_t m : t.metadata) {
      const MetadataInfo& mi = b.metadata.at(m);
      out += str(b, mi.name);
      for (auto& [k, v] : mi.items) out += " " + (k ? str(b, k) : std::string()) + "=" + str(b, v);
      out += ";";
    }
    EXPECT_EQ(bool(t.attrs & kAttrMetadata), !t.metadata.empty());
    return out;
  };
  const auto& script = b.scripts[0].traits;
  EXPECT_EQ(names(traitNamed(b, script, "C")), "Event name=change type=Object;");
  EXPECT_EQ(names(traitNamed(b, script, "top")), "Version =2;");
  EXPECT_EQ(names(traitNamed(b, script, "f")), "native handler=global_f;");
  EXPECT_EQ(names(traitNamed(b, b.instances[0].traits, "v")), "Bindable;");
  EXPECT_EQ(names(traitNamed(b, b.instances[0].traits, "m")), "Inspect kind=x;");
}

TEST(Program, RootObjectClassHasNoBase) {
  Block b = compileChecked("package { public dynamic class Object {} public class Thing {} }");
  EXPECT_EQ(b.instances[0].super, 0u);
  EXPECT_EQ(localName(b, b.instances[1].super), "Object");
}

}  // namespace
}  // namespace scriptc::compiler
