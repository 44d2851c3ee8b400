/*
 * Compiles a parsed program into a bytecode Block for the VM. ProgramGen runs scope analysis and
 * constant folding, then gives every package-level definition a namespace and builds the script's
 * traits and the classes. It hands each function body to a MethodGen, which emits code through an
 * Emitter: a prologue (scope stack, activation object, typed-local defaults, hoisted functions,
 * and class creation in the script initialiser), then statements and expressions. Assignable
 * places go through Ref, in the fixed order reference, loadBase, then getRef or setRef. A stack of
 * Control entries routes break, continue and return through enclosing finally blocks. methodFor
 * caches method indices, and class indices are fixed in classOrder_ (or manifest) order before any
 * class is compiled.
 */
#include "scriptc/compiler/CodeGen.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <ovmplus/BuiltinNamespaces.h>

#include "Emitter.h"
#include "scriptc/Builder.h"
#include "scriptc/compiler/ConstFold.h"
#include "scriptc/compiler/Parser.h"
#include "scriptc/compiler/Scope.h"

namespace scriptc::compiler {

using namespace ovmplus;
using Label = Emitter::Label;

namespace {

// Definitions the block's code may name without declaring them: the VM's
// built-in classes and functions live in the public namespace "".
struct ProgramDefs : DefinitionLookup {
  // Qualified names of the program's own package-level definitions, extended by
  // addImportedDefinitions with those of imported blocks; searched linearly by has().
  std::vector<QName> own;
  bool has(const QName& q) const override {
    for (auto& d : own)
      if (d == q) return true;
    // Any name in the top-level package counts as defined even when it is not listed, so the VM's
    // built-in classes and functions resolve without a declaration in the program.
    return q.package.empty();
  }
};

// Declared ahead because MethodGen, defined first, holds a reference to ProgramGen and calls into
// it.
class ProgramGen;

// Where one scope object of a method's local scope stack lives, so that
// handlers can rebuild the stack.
struct ScopeEntry {
  // What pushed the scope object. rebuildScopes only reads reg, so the kind records where each
  // entry came from.
  enum Kind { This, Activation, Catch, SelfName } kind;
  // Register 0 holds the receiver in methods and the global object in the script initialiser, so
  // This entries always use it.
  uint32_t reg;  // register holding the object (0 for `this`)
};

// One enclosing statement that break, continue or return may leave.
struct Control {
  // Loop takes break and continue; Switch and Labeled take only break; Finally is never a jump
  // target but a level that routeThroughFinally must pass through.
  enum Kind { Loop, Switch, Labeled, Finally } kind;
  std::vector<std::string> labels;
  // Labels come from Emitter::newLabel; 0 stays in the slots a kind does not use, such as
  // continueLabel of a Switch.
  Label breakLabel = 0, continueLabel = 0;
  // Taken from e_.scope() when the statement starts; a jump to its labels first pops the scope
  // stack back to this depth.
  int scopeDepth = 0;  // local scope depth of the statement
  // Finally: register of the continuation number and the continuations.
  uint32_t retReg = 0;
  Label finallyLabel = 0;
  // Closures pushed by routeThroughFinally, each emitting the rest of one jump or return; they run
  // after the finally body is emitted, once this entry is off the stack.
  std::vector<std::function<void()>> continuations;
};

// Emits the body of one FunctionNode; methodFor creates one per function, so its registers, scopes
// and handler lists never mix two methods.
class MethodGen {
 public:
  // Registers below fn.localCount belong to parameters and variables as scope analysis numbered
  // them; temporaries start right above.
  MethodGen(ProgramGen& pg, FunctionNode& fn) : pg_(pg), fn_(fn) { nextTemp_ = fn.localCount; }

  MethodBody generate();

 private:
  void createClasses();
  // --- registers and scopes ----------------------------------------------
  uint32_t temp() {
    // Temporaries are never given back, so each call adds a register for the whole method and
    // nextTemp_ ends as the body's localCount.
    uint32_t r = nextTemp_++;
    return r;
  }
  void pushScopeFrom(uint32_t reg, ScopeEntry::Kind kind) {
    // The object is read from its register before the push, so the same register can later serve
    // rebuildScopes.
    getLocal(reg);
    e_.op(OP_pushscope);
    scopes_.push_back({kind, reg});
  }
  void getLocal(uint32_t r) {
    // Registers 0 to 3 have one-byte opcodes; for r = 2 this emits OP_getlocal0 + 2, while r = 7
    // takes the general form with an operand.
    if (r <= 3) e_.op(uint8_t(OP_getlocal0 + r));
    else e_.op(OP_getlocal, r);
  }
  void setLocal(uint32_t r) {
    // Same split as getLocal: the short forms for registers 0 to 3, the operand form above them.
    if (r <= 3) e_.op(uint8_t(OP_setlocal0 + r));
    else e_.op(OP_setlocal, r);
  }
  void coerceTo(const TypeRef& t);
  void storeLocal(uint32_t r, const TypeRef& t) {
    // Coercing first makes the register hold a value of the declared type, for example an int
    // register never receives a Number.
    coerceTo(t);
    setLocal(r);
  }
  void popScopesTo(int depth) {
    // Emits one popscope per level above depth, counting down from the emitter's current depth; at
    // depth 3 with target 1 it emits two.
    for (int d = e_.scope(); d > depth; --d) e_.op(OP_popscope);
  }
  void rebuildScopes(size_t count) {
    // Pushes the first `count` recorded scope objects again, innermost last, because a handler's
    // code starts without the scopes the try block had.
    for (size_t i = 0; i < count; ++i) {
      getLocal(scopes_[i].reg);
      e_.op(OP_pushscope);
    }
  }

  // --- statements ---------------------------------------------------------
  void stmts(StmtList& l) {
    // Each statement is emitted in source order; stmt() updates e_.loc so positions follow the
    // statement being emitted.
    for (auto& s : l) stmt(*s);
  }
  void stmt(Stmt& s);
  void varStmt(Stmt& s);
  void ifStmt(Stmt& s);
  void loop(Stmt& s);
  void forIn(Stmt& s);
  void switchStmt(Stmt& s);
  void tryStmt(Stmt& s);
  // Emits break (isContinue false) or continue to controls_[targetIndex], passing through any
  // finally blocks inside it.
  void jumpOut(size_t targetIndex, bool isContinue);
  void returnStmt(Stmt& s);
  // Emits a transfer out of the finally blocks at positions from fromIndex up, ending with
  // `action`.
  void routeThroughFinally(size_t fromIndex, std::function<void()> action);

  // --- expressions --------------------------------------------------------
  void expr(Expr& e);
  void exprDiscard(Expr& e);
  void number(double d);
  void invoke(Expr& e, bool construct);
  void assign(Expr& e, bool valueNeeded);
  void incDec(Expr& e, bool valueNeeded);
  void deleteExpr(Expr& e);
  void functionExpr(Expr& e);
  void logical(Expr& e);
  void conditional(Expr& e);

  // A reference: base parts pushed by loadBase(), then get or set.
  struct Ref {
    // Local needs no base; Slot uses a scope object and a slot id; Lexical finds its holder by
    // name; Property uses an evaluated object; the Runtime kinds add names computed at run time;
    // Super and RuntimeSuper work on `this` through the base class.
    enum Kind { Local, Slot, Lexical, RuntimeLexical, Property, RuntimeProperty, Super, RuntimeSuper } kind;
    uint32_t reg = 0;        // Local register; Slot: register of the scope object
    TypeRef type;            // Local: declared type
    uint32_t slot = 0;       // Slot id
    uint32_t mn = 0;         // multiname
    // For o[k] this is 2 (the object and the key); for a plain o.x or a lexical name it is 1, and
    // for a local register 0.
    int baseParts = 0;       // values loadBase() leaves on the stack
    // Run-time parts of the multiname (namespace and/or name) passed as the operand count of get,
    // set, delete and call instructions.
    int extraPops = 0;       // runtime multiname parts
  };
  Ref reference(Expr& e);
  void loadBase(Ref& r, Expr& e);
  void getRef(const Ref& r);
  void setRef(const Ref& r);  // base parts and value on the stack
  void dupBase(Ref& r);       // duplicates the base parts (saving a runtime name in a register)
  // Register dupBase saved a run-time name into when the base has two parts; assign and incDec
  // read it right after dupBase, before anything else allocates a temporary.
  uint32_t savedName_ = 0;

  // Multiname of an unqualified name as seen from the context the name was resolved in.
  uint32_t lexicalName(const Expr& e);
  std::optional<uint32_t> packageQualified(const Expr& e);
  bool runtimeQualifier(const PropName& p) const;
  int runtimeParts(const PropName& p);
  // `runtime` asks for a late-bound name whose string is on the stack, as for brackets and [expr]
  // names.
  uint32_t propertyName(const PropName& p, const NameContext* ctx, bool runtime);

  // The program generator that owns the pools, caches and class tables this method's code refers
  // to.
  ProgramGen& pg_;
  FunctionNode& fn_;
  Emitter e_;
  uint32_t nextTemp_ = 1;
  std::vector<ScopeEntry> scopes_;
  // Register of the activation object; 0 when the function has none, since register 0 always holds
  // the receiver.
  uint32_t activationReg_ = 0;
  std::vector<Control> controls_;
  // Slot traits of the captured variables; moved into the body as the activation object's traits.
  std::vector<Trait> activationTraits_;
  std::vector<ExceptionInfo> handlers_;
  // An exception handler kept as labels, since code offsets are known only after e_.finish();
  // generate() converts them.
  struct PendingHandler {
    Label from, to, target;
    // type 0 makes the handler catch everything, as the finally handler does; varName 0 gives it
    // no variable name.
    uint32_t type, varName;
  };
  std::vector<PendingHandler> pending_;
  // The position in scopes_ of each captured catch variable's scope object, set while its catch
  // body is being emitted.
  std::map<const CatchClause*, size_t> catchScopeIndex_;  // scope position of captured catch variables
  // Name context for names that carry none of their own; generate() sets it from the function or
  // the file.
  const NameContext* ctx_ = nullptr;
};

class ProgramGen {
 public:
  // The order matters: publicNs first, the program's own definitions before imported ones, then
  // namespace URIs, so later lookups see all of them.
  ProgramGen(Program& p, const CompileOptions& options)
      : manifest_(options.classOrder), fileNames_(options.fileNames), prog_(p) {
    publicNs = b.ns(kNsPackage, "");
    defs_.own = collectDefinitions(p);
    for (const Block* imported : options.imports) addImportedDefinitions(*imported);
    // Names of the VM's own namespaces are known without a definition.
    nsUris["OD3"] = ovmplus::kOD3NamespaceUri;
    // Throws CompileError when a namespace is defined by a non-string value or a file names two
    // different private namespaces.
    collectNamespaces(p.body, "");
  }

  // The package-level names an imported block defines: the qualified names
  // of its scripts' traits in package namespaces. Its namespace constants
  // become known by name, and its classes by qualified name.
  void addImportedDefinitions(const Block& blk) {
    // Yields an empty string for an index missing from the block's string pool, so malformed
    // entries produce empty names rather than failing.
    auto text = [&](uint32_t i) {
      const std::string* t = poolEntry(blk.strings, i);
      return t ? *t : std::string();
    };
    // Only traits named by a QName in a package namespace are package-level definitions; other
    // traits of the scripts are skipped.
    for (const ScriptInfo& si : blk.scripts) {
      for (const Trait& t : si.traits) {
        const MultinameEntry* m = poolEntry(blk.multinames, t.name);
        if (!m || m->kind != kMnQName) continue;
        const NamespaceEntry* ns = poolEntry(blk.namespaces, m->ns);
        if (!ns || !poolEntry(blk.strings, m->name) || ns->kind != kNsPackage) continue;
        // The definition joins defs_ under its package URI and name, so resolveDefinitionName can
        // find it like one of the program's own.
        defs_.own.push_back({text(ns->name), text(m->name)});
        // A constant with a namespace value is a namespace definition; its URI is recorded under
        // the bare name, so `use namespace N` and `N::x` work across blocks.
        if (t.kind == kTraitConst && t.value.index && t.value.kind == kNsNamespace) {
          const NamespaceEntry* v = poolEntry(blk.namespaces, t.value.index);
          if (v) nsUris[text(m->name)] = text(v->name);
        }
      }
    }
    // Classes in package namespaces are recorded with their base and protected namespace, which
    // base walks and static-protected lookups use.
    for (const InstanceInfo& ii : blk.instances) {
      const MultinameEntry* m = poolEntry(blk.multinames, ii.name);
      const NamespaceEntry* ns = m ? poolEntry(blk.namespaces, m->ns) : nullptr;
      if (!ns || ns->kind != kNsPackage) continue;
      ImportedClass ic;
      ic.block = &blk;
      // The instance's index is its position in the block's instance table, found by pointer
      // arithmetic on the element reference.
      ic.index = uint32_t(&ii - blk.instances.data());
      // The protected namespace counts only when the class's flags say it has one.
      if (const NamespaceEntry* p = poolEntry(blk.namespaces, ii.protectedNs); p && (ii.flags & kClassProtectedNs))
        ic.protectedUri = text(p->name), ic.hasProtected = true;
      // The base is recorded only when it is a QName in a package namespace; otherwise hasBase
      // stays false and base walks end at this class.
      if (const MultinameEntry* sm = poolEntry(blk.multinames, ii.super)) {
        const NamespaceEntry* sns = poolEntry(blk.namespaces, sm->ns);
        if (sns && sns->kind == kNsPackage) ic.base = QName{text(sns->name), text(sm->name)}, ic.hasBase = true;
      }
      // std::map::emplace keeps an existing entry, so when two imports define the same class the
      // first one recorded stays.
      importedClasses_.emplace(std::make_pair(text(ns->name), text(m->name)), ic);
    }
  }

  // Namespaces by name: the program's `namespace N = "uri"` (without a
  // value: the VM's URI for one of its own names, else "package:N"), and
  // those of imported blocks.
  std::map<std::string, std::string> nsUris;
  // Walks package bodies with their package name and class bodies with the enclosing package,
  // collecting every namespace definition and each file's private namespace.
  void collectNamespaces(const StmtList& l, const std::string& pkg) {
    for (auto& s : l) {
      if (s->kind == StmtKind::Package) collectNamespaces(s->stmts, s->name);
      if ((s->kind == StmtKind::Class || s->kind == StmtKind::Interface)) collectNamespaces(s->cls->members, pkg);
      if (s->kind == StmtKind::PrivateNamespace) {
        // One entry per file: a second private-namespace statement in the same file is accepted
        // only when it names the same string.
        auto [it, fresh] = filePrivateUris_.emplace(s->loc.file, s->nsValue->text);
        if (!fresh && it->second != s->nsValue->text)
          throw CompileError(s->loc, "the file's private namespace is already set");
      }
      if (s->kind != StmtKind::Namespace) continue;
      // Only a string literal can give a namespace its URI; other values are rejected here.
      if (s->nsValue && s->nsValue->kind != ExprKind::String)
        throw CompileError(s->loc, "a namespace is defined by a string");
      // Without a value the URI is the bare name at top level and "PKG:N" inside a package:
      // `namespace N` in package a.b gets "a.b:N".
      if (s->nsValue) nsUris[s->name] = s->nsValue->text;
      else if (s->name == "OD3") nsUris[s->name] = ovmplus::kOD3NamespaceUri;
      else nsUris[s->name] = pkg.empty() ? s->name : pkg + ":" + s->name;
    }
  }

  // The private namespace of a source file: the one it names, else one of
  // its own called after the file.
  uint32_t filePrivateNs(uint32_t file) {
    // Cached per file index, so every private definition and every name lookup in one file uses
    // the same namespace entry.
    auto it = filePrivate_.find(file);
    if (it != filePrivate_.end()) return it->second;
    uint32_t ns;
    // A file's own private-namespace statement takes precedence; otherwise the namespace is named
    // after the file.
    auto named = filePrivateUris_.find(file);
    if (named != filePrivateUris_.end()) {
      ns = explicitPrivateNs(named->second);
    } else {
      // The name is the file's base name plus "$" and its index: file 2 named "src/Foo.as" gives
      // "Foo.as$2", and a file with no name gives "script$2".
      std::string base = file < fileNames_.size() ? fileNames_[file] : std::string();
      size_t slash = base.find_last_of('/');
      if (slash != std::string::npos) base.erase(0, slash + 1);
      ns = b.appendNamespace({kNsPrivate, b.string((base.empty() ? "script" : base) + "$" + std::to_string(file))});
    }
    filePrivate_[file] = ns;
    return ns;
  }
  // Private namespaces named by the source: one entry per name, so every
  // definition naming it shares it.
  uint32_t explicitPrivateNs(const std::string& uri) {
    // Cached by URI, so classes and files that name the same private namespace share one entry.
    auto it = explicitPrivate_.find(uri);
    if (it != explicitPrivate_.end()) return it->second;
    uint32_t ns = b.appendNamespace({kNsPrivate, b.string(uri)});
    explicitPrivate_[uri] = ns;
    return ns;
  }
  // The namespace of a package-level definition.
  uint32_t definitionNs(const Attributes& a, const std::string& pkg, bool inPackage, SourceLoc loc) {
    // Only the first namespace attribute is used. Without one: public goes to the package, private
    // to the file, internal or anything in a package to the package's internal namespace.
    if (!a.namespaces.empty()) return userNs(a.namespaces[0], loc);
    if (a.isPublic) return b.ns(kNsPackage, pkg);
    if (a.isPrivate) return filePrivateNs(loc.file);
    if (a.isInternal || inPackage) return b.ns(kNsPackageInternal, pkg);
    // `function f` at top level is public in the "" package, whereas inside `package a` it becomes
    // internal to a.
    return b.ns(kNsPackage, pkg);  // plain scripts: top-level names are global
  }
  uint32_t userNs(const std::string& name, SourceLoc loc) {
    auto it = nsUris.find(name);
    // A name missing from nsUris throws, so every namespace attribute must name one defined in the
    // program or an imported block.
    if (it == nsUris.end()) throw CompileError(loc, "namespace '" + name + "' is not defined");
    return b.ns(kNsNamespace, it->second);
  }
  Trait namespaceTrait(const Stmt& s, uint32_t name) {
    Trait t;
    t.kind = kTraitConst;
    t.name = name;
    t.index = b.publicName("Namespace");
    // collectNamespaces has entered every namespace statement of the program into nsUris, so at()
    // finds this one.
    t.value = b.nsValue(kNsNamespace, nsUris.at(s.name));
    return t;
  }

  Block run();

  uint32_t methodFor(FunctionNode& f);
  // Writes the metadata of a definition into the block, listed on its trait.
  void addMetadata(Trait& t, const Attributes& a) {
    // Each metadata tag becomes a block entry listed on the trait; an item without a key gets
    // string index 0, and the trait is flagged as carrying metadata.
    for (auto& md : a.metadata) {
      MetadataInfo mi;
      mi.name = b.string(md.name);
      for (auto& item : md.items) mi.items.push_back({item.key.empty() ? 0 : b.string(item.key), b.string(item.value)});
      t.metadata.push_back(b.addMetadata(std::move(mi)));
      t.attrs |= kAttrMetadata;
    }
  }
  uint32_t typeName(const TypeRef& t, const NameContext* ctx);
  uint32_t definitionName(const QName& q);
  uint32_t nsset(const NameContext* ctx);
  ValueRef defaultValue(const Expr& e, SourceLoc loc);

  // The builder that owns every pool, method, body, class and script written while compiling.
  BlockBuilder b;
  uint32_t publicNs = 0;
  // The program's first name context, used for nodes that have none.
  const NameContext* fileCtx = nullptr;
  // Filled by scriptTraits for plain package-level functions; the script initialiser's prologue
  // stores each hoisted function under this trait name.
  std::map<const FunctionNode*, uint32_t> scriptFunctionNames;  // trait names of package-level functions
  // Native method declarations collected by methodFor, handed to the caller by compileProgram.
  std::vector<NativeDecl> natives;

  // The namespaces and names of a class being compiled.
  struct ClassNames {
    std::string package;
    // Multiname of the class's own name, in the namespace definitionNs gave it.
    uint32_t name = 0;  // qualified name multiname
    uint32_t privateNs = 0, protectedNs = 0, staticProtectedNs = 0;
    // Position in classOrder_, which becomes the class's index in the block; applyManifest can
    // change it before any class is compiled.
    uint32_t index = 0;  // class index
  };
  // Filled by declareClass; later code reaches a class's namespaces through classes.at, which
  // throws for a class that was never declared.
  std::map<const ClassNode*, ClassNames> classes;
  // The namespaces in which the static protected members of the base
  // classes of `c` (in this program or imported) are named.
  std::vector<uint32_t> baseStaticProtected(const ClassNode& c);
  bool isRootObject(const ClassNode& c) const {
    // The one class built with no superclass: a top-level class called Object with no extends
    // clause. The others without one extend Object.
    return c.name == "Object" && !c.base.present() && !c.isInterface && classes.at(&c).package.empty();
  }
  uint32_t memberName(const ClassNode& c, const Attributes& a, const std::string& name, SourceLoc loc);
  // The names open directly in package `pkg` (the file's own for "").

 private:
  void scriptTraits(StmtList& l, const std::string& pkg, bool inPackage, ScriptInfo& si);
  void nestedScriptVars(Stmt* s, const std::string& pkg, bool inPackage, ScriptInfo& si);
  void scriptVarTraits(Stmt& s, const std::string& pkg, bool inPackage, ScriptInfo& si);
  void declareClass(ClassNode& c, const std::string& pkg, bool inPackage, ScriptInfo& si);
  void compileClass(ClassNode& c);
  // Classes in declaration order, then in manifest order when a manifest is given; a class's
  // position is its index.
  std::vector<ClassNode*> classOrder_;
  // Class names from the options, written "pkg.Name" or "Name", one per class.
  std::vector<std::string> manifest_;
  std::vector<std::string> fileNames_;
  // File index to the URI of that file's private-namespace statement.
  std::map<uint32_t, std::string> filePrivateUris_;
  std::map<uint32_t, uint32_t> filePrivate_;
  std::map<std::string, uint32_t> explicitPrivate_;
  // Filled in run(); nsset opens a file's private namespace only for files that have private
  // definitions or name one.
  std::set<uint32_t> filesWithPrivate_;  // files with private package-level definitions
  // The namespace of each package-level definition of the program.
  std::map<std::pair<std::string, std::string>, uint32_t> defNs_;
  struct ImportedClass {
    // hasBase is false for a class whose base is not a package QName; hasProtected is false
    // without a usable protected namespace.
    bool hasProtected = false, hasBase = false;
    std::string protectedUri;
    QName base;
    const Block* block = nullptr;
    // Index into the block's instance and class tables.
    uint32_t index = 0;
  };
  // An instance member as override checks compare them: its trait kind, a
  // key of its namespace ("public", "protected", "internal:PKG", "ns:URI")
  // and its name.
  struct Member {
    // A trait kind, with constants folded into slots by the code that fills it.
    uint8_t kind;
    std::string ns, name;
    // Slots are always treated as final, since a variable cannot be overridden.
    bool isFinal;
  };
  // Keys name namespaces the same way for program and imported classes: a `mx` attribute whose URI
  // is "u" gives "ns:u", an unknown name falls back to the name itself.
  std::string memberNsKey(const Attributes& a, const std::string& pkg, bool inInterface) const {
    if (!a.namespaces.empty()) {
      auto it = nsUris.find(a.namespaces[0]);
      return "ns:" + (it != nsUris.end() ? it->second : a.namespaces[0]);
    }
    if (a.isPublic || inInterface) return "public";
    if (a.isProtected) return "protected";
    // Private members get an empty key, which checkOverrides skips, so they never override or
    // clash.
    if (a.isPrivate) return "";
    return "internal:" + pkg;
  }
  // The instance members of the base classes of `c`; false when some base
  // is not known (then nothing can be checked).
  bool inheritedMembers(const ClassNode& c, std::vector<Member>& out);
 public:
  // The names of the bases of an imported class, nearest first.
  std::vector<uint32_t> importedBases(const QName& q) {
    // Follows recorded bases through importedClasses_: for C extends B and B extends A this yields
    // B, then A, and so on while each class is imported and has a base.
    std::vector<uint32_t> out;
    for (auto it = importedClasses_.find({q.package, q.name}); it != importedClasses_.end() && it->second.hasBase;
         it = importedClasses_.find({it->second.base.package, it->second.base.name})) {
      out.push_back(b.qname(b.ns(kNsPackage, it->second.base.package), it->second.base.name));
      // More steps than there are imported classes can only come from a cycle, so the walk stops
      // there.
      if (out.size() > importedClasses_.size()) break;
    }
    return out;
  }

 private:
  bool walkBases(const ClassNode& c, const std::function<void(const ClassNode&)>& own,
                 const std::function<void(const ImportedClass&)>& imported);
  static uint8_t traitKindOf(const FunctionNode& f) {
    // Getters and setters keep their own trait kinds; any other function, including constructors,
    // is a method.
    return f.kind == FunctionNode::Getter ? kTraitGetter : f.kind == FunctionNode::Setter ? kTraitSetter : kTraitMethod;
  }
  void checkOverrides(const ClassNode& c);
  // Keyed by package and class name, as written by addImportedDefinitions.
  std::map<std::pair<std::string, std::string>, ImportedClass> importedClasses_;
  void applyManifest(ScriptInfo& si);

 public:
  // Set by compileClass only around methodFor of the constructor, so generate() knows to emit
  // member initialisers and the implicit super call.
  const ClassNode* ctorClass_ = nullptr;   // class whose instance initialiser is being compiled
  // Set only around methodFor of the static initialiser, so generate() emits the static member
  // initialisers.
  const ClassNode* cinitClass_ = nullptr;  // class whose class initialiser is being compiled
  // The instance or static variable initialisers of a class, run by its initialisers.
  std::vector<std::pair<uint32_t, Expr*>> memberInits(const ClassNode& c, bool statics) {
    // Only initialisers that are not constant literals run in code; constant ones become the
    // trait's default value in compileClass.
    std::vector<std::pair<uint32_t, Expr*>> out;
    for (auto& m : c.members) {
      if (m->kind != StmtKind::Var || m->attrs.isStatic != statics) continue;
      for (auto& d : m->decls)
        if (d.init && !isConstantLiteral(*d.init)) out.push_back({memberName(c, m->attrs, d.name, d.loc), d.init.get()});
    }
    return out;
  }
  std::vector<ClassNode*>& classOrder() { return classOrder_; }

  Program& prog_;
  // The program's definitions plus imported ones, used by every name resolution.
  ProgramDefs defs_;
  // One namespace set per name context, built once by nsset.
  std::map<const NameContext*, uint32_t> nssets_;
  // Method index of every function compiled so far, so each FunctionNode yields one method.
  std::map<const FunctionNode*, uint32_t> methods_;
};

// ---------------------------------------------------------------------------
// ProgramGen

uint32_t ProgramGen::nsset(const NameContext* ctx) {
  // Namespace sets are cached by context pointer, so all names written in one scope share one set.
  auto it = nssets_.find(ctx);
  if (it != nssets_.end()) return it->second;
  // The public namespace always comes first; `add` keeps the first position of any namespace seen
  // twice.
  std::vector<uint32_t> list{publicNs};
  auto add = [&](uint32_t n) {
    for (uint32_t x : list)
      if (x == n) return;
    list.push_back(n);
  };
  // The file's private names, when it has any.
  if (ctx && (filePrivateUris_.count(ctx->file) || filesWithPrivate_.count(ctx->file))) add(filePrivateNs(ctx->file));
  for (const NameContext* c = ctx; c; c = c->parent) {
    // Inside a class its private, protected and static protected namespaces are open, plus the
    // static protected namespaces of its bases.
    if (c->cls) {
      auto it = classes.find(c->cls);
      if (it != classes.end()) {
        add(it->second.privateNs);
        add(it->second.protectedNs);
        add(it->second.staticProtectedNs);
        for (uint32_t n : baseStaticProtected(*c->cls)) add(n);
      }
    }
    // A package opens its public and internal namespaces; the top level opens only the internal
    // one of "".
    if (!c->package.empty()) {
      add(b.ns(kNsPackage, c->package));
      add(b.ns(kNsPackageInternal, c->package));
    } else {
      add(b.ns(kNsPackageInternal, ""));
    }
    // `use namespace N` opens the user namespace; an unknown N throws without a location.
    for (auto& n : c->openNamespaces) add(userNs(n, {}));
    for (auto& imp : c->imports) {
      // An import such as "a.b.C" opens package "a.b"; an import with no dot adds nothing.
      size_t d = imp.rfind('.');
      if (d != std::string::npos) add(b.ns(kNsPackage, imp.substr(0, d)));
    }
  }
  uint32_t r = b.nsset(list);
  nssets_[ctx] = r;
  return r;
}

uint32_t ProgramGen::typeName(const TypeRef& t, const NameContext* ctx) {
  // Untyped and void references give 0, the multiname index meaning any type.
  if (t.kind != TypeRef::Named) return 0;
  // Throws when the name is ambiguous; a name that resolves to nothing is reported here with its
  // own location.
  auto q = resolveDefinitionName(t.name, ctx, defs_, t.loc);
  if (!q) throw CompileError(t.loc, "type '" + t.name + "' is not defined");
  return definitionName(*q);
}

// The qualified name of a package-level definition: in the namespace the
// program gave it, else (imported and built-in ones) in its package.
uint32_t ProgramGen::definitionName(const QName& q) {
  // Program definitions use the namespace recorded in defNs_, so a private or internal class is
  // named in that namespace and not in its package.
  auto it = defNs_.find({q.package, q.name});
  return b.qname(it != defNs_.end() ? it->second : b.ns(kNsPackage, q.package), q.name);
}

// The base classes of `c`, nearest first, through `own` (classes of the
// program) and `imported` (classes of imported blocks). False when the chain
// reaches a class known to neither (other than an implicit Object).
bool ProgramGen::walkBases(const ClassNode& c, const std::function<void(const ClassNode&)>& own,
                           const std::function<void(const ImportedClass&)>& imported) {
  // A class without extends inherits Object from the top-level package.
  auto baseOf = [&](const ClassNode& k) -> std::optional<QName> {
    if (!k.base.present()) return QName{"", "Object"};
    return resolveDefinitionName(k.base.name, k.ctx, defs_, k.base.loc);
  };
  // Interfaces and the root Object have no base classes to walk.
  if (c.isInterface || isRootObject(c)) return true;
  std::optional<QName> next = baseOf(c);
  // The bound stops a cycle of program classes from looping forever; after it the walk reports
  // success.
  for (size_t guard = 0; guard < 1000; ++guard) {
    if (!next) return false;  // not defined: reported where the name is written
    const ClassNode* local = nullptr;
    for (auto& [node, names] : classes)
      if (names.package == next->package && node->name == next->name) local = node;
    if (local) {
      own(*local);
      if (local->isInterface || isRootObject(*local)) return true;
      next = baseOf(*local);
      continue;
    }
    auto imp = importedClasses_.find({next->package, next->name});
    // A base known to neither side is acceptable only when it is the implicit top-level Object.
    if (imp == importedClasses_.end()) return next->package.empty() && next->name == "Object";
    imported(imp->second);
    // An imported class without a recorded base ends the chain as a known one.
    if (!imp->second.hasBase) return true;
    next = imp->second.base;
  }
  return true;
}

std::vector<uint32_t> ProgramGen::baseStaticProtected(const ClassNode& c) {
  // Program bases give their own static protected namespace; imported ones rebuild it from their
  // protected URI, and those without one add nothing.
  std::vector<uint32_t> out;
  walkBases(
      c, [&](const ClassNode& k) { out.push_back(classes.at(&k).staticProtectedNs); },
      [&](const ImportedClass& k) {
        if (k.hasProtected) out.push_back(b.ns(kNsStaticProtected, k.protectedUri));
      });
  return out;
}

ValueRef ProgramGen::defaultValue(const Expr& e, SourceLoc loc) {
  switch (e.kind) {
    case ExprKind::Number: {
      double d = e.number;
      // Integers within int32 become int constants, except -0, which must stay a double to keep
      // its sign: 3 gives int 3, while 2.5, 3e9 and -0 give doubles.
      if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d)))
        return b.intValue(int32_t(d));
      return b.doubleValue(d);
    }
    case ExprKind::String: return b.stringValue(e.text);
    case ExprKind::True: return BlockBuilder::trueValue();
    case ExprKind::False: return BlockBuilder::falseValue();
    case ExprKind::Null: return BlockBuilder::nullValue();
    // Undefined has no pool entry: its kind constant also serves as its index.
    case ExprKind::Undefined: return {kValUndefined, kValUndefined};
    // Parameter defaults and constant member initialisers must be literals; anything else is
    // rejected here.
    default: throw CompileError(loc, "a default value must be a constant");
  }
}

uint32_t ProgramGen::methodFor(FunctionNode& f) {
  // A function already compiled, or being compiled, returns its recorded index at once.
  auto it = methods_.find(&f);
  if (it != methods_.end()) return it->second;
  const NameContext* ctx = f.ctx ? f.ctx : fileCtx;
  MethodInfo mi;
  for (auto& p : f.params) {
    // Every parameter gets a type entry; only those with a default add an optional value.
    mi.paramTypes.push_back(typeName(p.type, ctx));
    if (p.init) mi.optionals.push_back(defaultValue(*p.init, p.loc));
  }
  // A void return type is written as the public name "void"; other types go through typeName,
  // where untyped gives 0.
  mi.returnType = f.returnType.kind == TypeRef::Void ? b.publicName("void") : typeName(f.returnType, ctx);
  mi.name = b.string(f.name);
  if (!mi.optionals.empty()) mi.flags |= kHasOptional;
  // A rest parameter takes precedence: arguments is requested only for functions without one.
  if (f.hasRest) mi.flags |= kNeedRest;
  else if (f.usesArguments) mi.flags |= kNeedArguments;
  if (f.needsActivation) mi.flags |= kNeedActivation;
  // The native flag needs both the attribute and a missing body.
  if (!f.hasBody && f.attrs.isNative) mi.flags |= kNative;
  uint32_t index = b.addMethod(std::move(mi));
  // The index is recorded before the body is generated, so a nested function that refers back to
  // this one gets the same index.
  methods_[&f] = index;
  if (f.attrs.isNative) {
    NativeDecl d;
    d.method = index;
    d.loc = f.loc;
    for (auto& md : f.attrs.metadata)
      if (md.name == "native") d.meta = md;
    natives.push_back(std::move(d));
  }
  // Bodiless functions (interface methods, natives) get a method entry but no body.
  if (!f.hasBody) return index;
  MethodGen g(*this, f);
  MethodBody body = g.generate();
  body.method = index;
  b.addBody(std::move(body));
  return index;
}

void ProgramGen::scriptTraits(StmtList& l, const std::string& pkg, bool inPackage, ScriptInfo& si) {
  for (auto& s : l) {
    // Each statement's own location picks the file-private namespace for private definitions.
    auto nsFor = [&](const Attributes& a) { return definitionNs(a, pkg, inPackage, s->loc); };
    if (s->kind == StmtKind::Var) {
      scriptVarTraits(*s, pkg, inPackage, si);
    } else if (s->kind == StmtKind::Function && (s->fn->attrs.isNative || s->fn->kind != FunctionNode::Plain)) {
      // Native global functions and package-level accessors are methods of the script.
      Trait t;
      // These functions become method-like traits of the script; plain functions, in the next
      // branch, become slots that the script initialiser fills.
      t.kind = traitKindOf(*s->fn);
      t.name = b.qname(nsFor(s->fn->attrs), s->fn->name);
      t.index = methodFor(*s->fn);
      addMetadata(t, s->fn->attrs);
      si.traits.push_back(t);
    } else if (s->kind == StmtKind::Function) {
      Trait t;
      t.kind = kTraitSlot;
      t.name = b.qname(nsFor(s->fn->attrs), s->fn->name);
      scriptFunctionNames[s->fn.get()] = t.name;
      bool dup = false;
      // A name declared twice keeps a single slot, so repeated function declarations share one
      // trait.
      for (auto& x : si.traits) dup |= x.name == t.name;
      if (!dup) si.traits.push_back(t);
    } else if (s->kind == StmtKind::Class || s->kind == StmtKind::Interface) {
      declareClass(*s->cls, pkg, inPackage, si);
    } else if (s->kind == StmtKind::Namespace) {
      si.traits.push_back(namespaceTrait(*s, b.qname(nsFor(s->attrs), s->name)));
    } else {
      // Variables declared inside statements of the script (a `for (var i …)`,
      // a block, a try or switch body) are script variables too.
      nestedScriptVars(s.get(), pkg, inPackage, si);
    }
  }
}

void ProgramGen::scriptVarTraits(Stmt& s, const std::string& pkg, bool inPackage, ScriptInfo& si) {
  for (auto& d : s.decls) {
    Trait t;
    t.kind = s.isConst ? kTraitConst : kTraitSlot;
    // The variable's type is resolved in the context its declaration was resolved in, falling back
    // to the file's.
    t.name = b.qname(definitionNs(s.attrs, pkg, inPackage, s.loc), d.name);
    const NameContext* ctx = d.target && d.target->res.ctx ? d.target->res.ctx : fileCtx;
    t.index = typeName(d.type, ctx);
    addMetadata(t, s.attrs);
    bool dup = false;
    // `var x` repeated in the script gives one trait.
    for (auto& x : si.traits) dup |= x.name == t.name;
    if (!dup) si.traits.push_back(t);
  }
}

void ProgramGen::nestedScriptVars(Stmt* s, const std::string& pkg, bool inPackage, ScriptInfo& si) {
  // Recurses through statement bodies; definitions that are not variables stop the walk.
  if (!s) return;
  switch (s->kind) {
    case StmtKind::Var:
      scriptVarTraits(*s, pkg, inPackage, si);
      return;
    case StmtKind::Function:
    case StmtKind::Class:
    case StmtKind::Interface:
    case StmtKind::Package:
    case StmtKind::Namespace:
      // Variables inside functions, classes and packages are not script variables: those get their
      // own traits elsewhere.
      return;
    default:
      break;
  }
  // A for statement's init holds its `var`, so loop variables declared at top level also become
  // script traits.
  nestedScriptVars(s->init.get(), pkg, inPackage, si);
  nestedScriptVars(s->body.get(), pkg, inPackage, si);
  nestedScriptVars(s->alt.get(), pkg, inPackage, si);
  for (auto& x : s->stmts) nestedScriptVars(x.get(), pkg, inPackage, si);
  for (auto& c : s->catches)
    for (auto& x : c.body) nestedScriptVars(x.get(), pkg, inPackage, si);
  for (auto& x : s->finallyBody) nestedScriptVars(x.get(), pkg, inPackage, si);
  for (auto& c : s->cases)
    for (auto& x : c.body) nestedScriptVars(x.get(), pkg, inPackage, si);
}

void ProgramGen::declareClass(ClassNode& c, const std::string& pkg, bool inPackage, ScriptInfo& si) {
  ClassNames n;
  n.package = pkg;
  // The qualified string "pkg:Name" names the class's protected and static protected namespaces
  // and, when nothing else is given, its private one.
  std::string qualified = pkg.empty() ? c.name : pkg + ":" + c.name;
  n.name = b.qname(definitionNs(c.attrs, pkg, inPackage, c.loc), c.name);
  // The private namespace the class or its file names, else one of the class's own.
  if (!c.privateNamespace.empty()) n.privateNs = explicitPrivateNs(c.privateNamespace);
  else if (filePrivateUris_.count(c.loc.file)) n.privateNs = filePrivateNs(c.loc.file);
  else n.privateNs = b.appendNamespace({kNsPrivate, b.string(qualified)});
  n.protectedNs = b.ns(kNsProtected, qualified);
  n.staticProtectedNs = b.ns(kNsStaticProtected, qualified);
  // The index is the class's position among declared classes; applyManifest may reassign it.
  n.index = uint32_t(classOrder_.size());
  classes[&c] = n;
  classOrder_.push_back(&c);
  Trait t;
  t.kind = kTraitClass;
  t.name = n.name;
  t.index = n.index;
  addMetadata(t, c.attrs);
  // The class trait makes the class a property of the script; createClasses stores the created
  // class under this name.
  si.traits.push_back(t);
}

uint32_t ProgramGen::memberName(const ClassNode& c, const Attributes& a, const std::string& name, SourceLoc loc) {
  // Precedence: a namespace attribute, then public or any interface member, then private, then
  // protected (static or instance), else internal to the class's package.
  const ClassNames& n = classes.at(&c);
  uint32_t ns;
  if (!a.namespaces.empty()) ns = userNs(a.namespaces[0], loc);
  else if (a.isPublic || c.isInterface) ns = publicNs;
  else if (a.isPrivate) ns = n.privateNs;
  else if (a.isProtected) ns = a.isStatic ? n.staticProtectedNs : n.protectedNs;
  else ns = b.ns(kNsPackageInternal, n.package);
  return b.qname(ns, name);
}

bool ProgramGen::inheritedMembers(const ClassNode& c, std::vector<Member>& out) {
  // Non-static variables and functions of program bases, keyed by memberNsKey with the base's own
  // package.
  auto own = [&](const ClassNode& k) {
    const std::string& pkg = classes.at(&k).package;
    for (auto& m : k.members) {
      if (m->attrs.isStatic) continue;
      if (m->kind == StmtKind::Var) {
        // Variables are recorded as final slots, so any method of the same name clashes with them.
        for (auto& d : m->decls) out.push_back({kTraitSlot, memberNsKey(m->attrs, pkg, false), d.name, true});
      } else if (m->kind == StmtKind::Function) {
        const FunctionNode& f = *m->fn;
        out.push_back({traitKindOf(f), memberNsKey(f.attrs, pkg, false), f.name, f.attrs.isFinal});
      }
    }
  };
  // Reads the instance traits of an imported class from its block's pools.
  auto imported = [&](const ImportedClass& k) {
    const Block& blk = *k.block;
    auto text = [&](uint32_t i) {
      const std::string* t = poolEntry(blk.strings, i);
      return t ? *t : std::string();
    };
    for (const Trait& t : blk.instances[k.index].traits) {
      const MultinameEntry* m = poolEntry(blk.multinames, t.name);
      const NamespaceEntry* ns = m ? poolEntry(blk.namespaces, m->ns) : nullptr;
      if (!ns) continue;
      std::string key;
      // Namespace kinds map to the same keys memberNsKey gives; private and other kinds are
      // skipped, since they cannot be overridden from outside.
      if (ns->kind == kNsPackage) key = "public";
      else if (ns->kind == kNsProtected) key = "protected";
      else if (ns->kind == kNsPackageInternal) key = "internal:" + text(ns->name);
      else if (ns->kind == kNsNamespace) key = "ns:" + text(ns->name);
      else continue;
      // Constants count as slots, like variables, for the clash rules.
      uint8_t kind = t.kind == kTraitConst ? uint8_t(kTraitSlot) : t.kind;
      out.push_back({kind, key, text(m->name), bool(t.attrs & kAttrFinal) || kind == kTraitSlot});
    }
  };
  // When some base is unknown the collected list is partial, and false tells checkOverrides to
  // check nothing.
  return walkBases(c, own, imported);
}

// The instance methods and accessors of a class against those it inherits:
// `override` exactly where a base member of that name, namespace and kind
// exists, never over a final one, and no clash of a method with a variable
// or an accessor.
void ProgramGen::checkOverrides(const ClassNode& c) {
  std::vector<Member> base;
  // Interfaces and classes with an unknown base are not checked.
  if (c.isInterface || !inheritedMembers(c, base)) return;
  const std::string& pkg = classes.at(&c).package;
  for (auto& m : c.members) {
    if (m->kind != StmtKind::Function || m->fn->attrs.isStatic) continue;
    const FunctionNode& f = *m->fn;
    // The key uses the class's own package, so an internal method matches only an internal base
    // member of the same package.
    std::string ns = memberNsKey(f.attrs, pkg, false);
    uint8_t kind = traitKindOf(f);
    const Member* same = nullptr;
    bool clash = false;
    for (const Member& b : base) {
      // Private members (empty key) and members of another namespace or name are ignored.
      if (ns.empty() || b.ns != ns || b.name != f.name) continue;
      // The first base member of the same kind is the one overridden; others of that kind do not
      // change the result.
      if (b.kind == kind) same = same ? same : &b;
      else if (b.kind == kTraitSlot || kind == kTraitMethod || b.kind == kTraitMethod) clash = true;
    }
    // The checks run in this order: clash, final, missing override, then override of nothing.
    if (clash) throw CompileError(f.loc, "'" + f.name + "' conflicts with an inherited definition in " + c.name);
    if (same && same->isFinal) throw CompileError(f.loc, "'" + f.name + "' overrides a final method in " + c.name);
    if (same && !f.attrs.isOverride) throw CompileError(f.loc, "'" + f.name + "' needs override in " + c.name);
    if (!same && f.attrs.isOverride) throw CompileError(f.loc, "'" + f.name + "' overrides nothing in " + c.name);
  }
}

void ProgramGen::compileClass(ClassNode& c) {
  // Override rules are checked before anything of the class is written.
  checkOverrides(c);
  const ClassNames& n = classes.at(&c);
  InstanceInfo ii;
  ClassInfo ci;
  ii.name = n.name;
  if (c.isInterface) {
    // Interfaces have no base class and no protected namespace.
    ii.flags = kClassInterface | kClassSealed;
  } else {
    // An explicit base is resolved by name, the root Object has none (0), and every other class
    // extends the public Object.
    ii.super = c.base.present() ? typeName(c.base, c.ctx) : isRootObject(c) ? 0 : b.publicName("Object");
    // Classes are sealed unless dynamic, and always carry a protected namespace.
    ii.flags = uint8_t((c.attrs.isDynamic ? 0 : kClassSealed) | (c.attrs.isFinal ? kClassFinal : 0) | kClassProtectedNs);
    ii.protectedNs = n.protectedNs;
  }
  // Implemented interfaces are resolved in the class's context; an unknown one throws.
  for (auto& t : c.interfaces) ii.interfaces.push_back(typeName(t, c.ctx));
  // Members: slots, constants, methods and accessors.
  for (auto& m : c.members) {
    if (m->kind == StmtKind::Var) {
      for (auto& d : m->decls) {
        Trait t;
        t.kind = m->isConst ? kTraitConst : kTraitSlot;
        t.name = memberName(c, m->attrs, d.name, d.loc);
        t.index = typeName(d.type, c.ctx);
        // A constant literal becomes the slot's default value; other initialisers run in the
        // instance or class initialiser through memberInits.
        if (d.init && isConstantLiteral(*d.init)) t.value = defaultValue(*d.init, d.loc);
        addMetadata(t, m->attrs);
        (m->attrs.isStatic ? ci.traits : ii.traits).push_back(t);
      }
    } else if (m->kind == StmtKind::Function) {
      FunctionNode& f = *m->fn;
      Trait t;
      t.kind = traitKindOf(f);
      t.name = memberName(c, f.attrs, f.name, f.loc);
      // override and final attributes pass to the trait, where the VM sees them too.
      t.attrs = uint8_t((f.attrs.isOverride ? kAttrOverride : 0) | (f.attrs.isFinal ? kAttrFinal : 0));
      t.index = methodFor(f);
      addMetadata(t, f.attrs);
      (f.attrs.isStatic ? ci.traits : ii.traits).push_back(t);
    } else if (m->kind == StmtKind::Namespace) {
      // Namespace members become constants of the class object, never of instances.
      ci.traits.push_back(namespaceTrait(*m, memberName(c, m->attrs, m->name, m->loc)));
    }
  }
  // The instance initialiser: the written constructor or an empty one.
  if (!c.ctor) {
    // A class without a written constructor gets an empty one; an interface's has no body.
    c.ctor = std::make_shared<FunctionNode>();
    c.ctor->name = c.name;
    c.ctor->loc = c.loc;
    c.ctor->isConstructor = c.ctor->isMethod = true;
    c.ctor->hasBody = !c.isInterface;
    // The one local of an empty constructor is register 0, the receiver.
    c.ctor->localCount = 1;
    c.ctor->ctx = c.ctx;
  }
  c.ctor->isConstructor = true;
  // The marker is set only around the constructor's compilation, so generate() emits member
  // initialisers and the implicit super call for this class alone.
  ctorClass_ = &c;
  ii.iinit = methodFor(*c.ctor);
  ctorClass_ = nullptr;
  cinitClass_ = &c;
  // Every class has a static initialiser node; it runs the static member initialisers and the
  // class's static statements.
  ci.cinit = methodFor(*c.staticInit);
  cinitClass_ = nullptr;
  uint32_t index = b.addClass(std::move(ii), std::move(ci));
  // The class trait and newclass already use n.index, so addClass must return that same position.
  if (index != n.index) throw CompileError(c.loc, "internal error: class index");
}

// Puts the classes in the order of the manifest, which gives their indices.
void ProgramGen::applyManifest(ScriptInfo& si) {
  // Keys are written as in the manifest: "pkg.Name", or just "Name" at top level.
  std::map<std::string, ClassNode*> byName;
  for (ClassNode* c : classOrder_) {
    const std::string& pkg = classes.at(c).package;
    byName[pkg.empty() ? c->name : pkg + "." + c->name] = c;
  }
  std::vector<ClassNode*> order;
  for (const std::string& n : manifest_) {
    auto it = byName.find(n);
    if (it == byName.end()) throw CompileError({}, "class '" + n + "' of the manifest is not defined");
    if (!it->second) throw CompileError({}, "class '" + n + "' is listed twice in the manifest");
    order.push_back(it->second);
    // Cleared entries mark names already placed, so a second occurrence is detected and leftovers
    // are classes missing from the manifest.
    it->second = nullptr;
  }
  for (auto& [n, c] : byName)
    if (c) throw CompileError(c->loc, "class '" + n + "' is missing from the manifest");
  // Indices follow manifest order: a manifest of "b.B" then "A" gives B index 0 and A index 1, and
  // each class trait is patched to match.
  for (size_t i = 0; i < order.size(); ++i) {
    ClassNames& names = classes.at(order[i]);
    names.index = uint32_t(i);
    for (Trait& t : si.traits)
      if (t.kind == kTraitClass && t.name == names.name) t.index = uint32_t(i);
  }
  classOrder_ = std::move(order);
}

Block ProgramGen::run() {
  // Scope analysis must run first: code generation reads every Resolution, register and capture
  // flag it writes.
  analyzeScopes(prog_);
  // Folding is given a test that selects names resolved lexically.
  foldProgram(prog_, [](const Expr& e) { return e.res.kind == Resolution::Lexical; });
  fileCtx = prog_.contexts.empty() ? nullptr : prog_.contexts.front().get();
  // The namespace of every package-level definition, known before any name
  // is written.
  auto recordNs = [&](const StmtList& l, const std::string& pkg, bool inPackage) {
    for (auto& s : l) {
      auto put = [&](const Attributes& a, const std::string& name) {
        // A file with a private definition gets its private namespace opened in every namespace
        // set of that file.
        if (a.isPrivate) filesWithPrivate_.insert(s->loc.file);
        defNs_.emplace(std::make_pair(pkg, name), definitionNs(a, pkg, inPackage, s->loc));
      };
      if (s->kind == StmtKind::Class || s->kind == StmtKind::Interface) put(s->cls->attrs, s->cls->name);
      else if (s->kind == StmtKind::Function) put(s->fn->attrs, s->fn->name);
      else if (s->kind == StmtKind::Namespace) put(s->attrs, s->name);
      else if (s->kind == StmtKind::Var)
        for (auto& d : s->decls) put(s->attrs, d.name);
    }
  };
  recordNs(prog_.body, "", false);
  for (auto& s : prog_.body)
    if (s->kind == StmtKind::Package) recordNs(s->stmts, s->name, true);
  // Top-level statements come first, then each package's statements, so trait order follows that.
  ScriptInfo si;
  scriptTraits(prog_.body, "", false, si);
  for (auto& s : prog_.body)
    if (s->kind == StmtKind::Package) scriptTraits(s->stmts, s->name, true, si);
  uint32_t nextSlot = 1;
  for (Trait& t : si.traits) {
    bool method = t.kind == kTraitMethod || t.kind == kTraitGetter || t.kind == kTraitSetter;
    // Methods and accessors get id 0; every other trait gets the next slot: var a, get g, class C
    // gives a slot 1, g 0, C slot 2.
    t.id = method ? 0 : nextSlot++;
  }
  // The manifest must fix class indices before any class or the script initialiser is compiled,
  // since both emit them.
  if (!manifest_.empty()) applyManifest(si);
  // Classes are compiled in index order, which addClass relies on for matching indices.
  for (ClassNode* c : classOrder_) compileClass(*c);
  // The script's initialiser runs the program's top-level statements.
  prog_.scriptInit->body.swap(prog_.body);
  si.init = methodFor(*prog_.scriptInit);
  prog_.scriptInit->body.swap(prog_.body);
  b.addScript(std::move(si));
  return b.take();
}

// ---------------------------------------------------------------------------
// MethodGen: prologue

void MethodGen::coerceTo(const TypeRef& t) {
  // Untyped targets coerce to any; the primitive types have their own opcodes and every other name
  // coerces to its resolved class.
  if (t.kind != TypeRef::Named) {
    e_.op(OP_coerce_a);
    return;
  }
  const std::string& n = t.name;
  if (n == "int") e_.op(OP_coerce_i);
  else if (n == "uint") e_.op(OP_coerce_u);
  else if (n == "Number") e_.op(OP_coerce_d);
  else if (n == "Boolean") e_.op(OP_coerce_b);
  else if (n == "String") e_.op(OP_coerce_s);
  else e_.op(OP_coerce, pg_.typeName(t, ctx_));
}

// Collects the function declarations of a body (not those of nested functions).
void collectFunctionDecls(Stmt* s, std::vector<FunctionNode*>& out) {
  // Function declarations are collected without entering their bodies; classes are skipped because
  // their members are compiled with them.
  if (!s) return;
  if (s->kind == StmtKind::Function) {
    out.push_back(s->fn.get());
    return;
  }
  if (s->kind == StmtKind::Class || s->kind == StmtKind::Interface) return;
  for (auto& x : s->stmts) collectFunctionDecls(x.get(), out);
  for (auto& x : s->finallyBody) collectFunctionDecls(x.get(), out);
  for (auto& c : s->catches)
    for (auto& x : c.body) collectFunctionDecls(x.get(), out);
  for (auto& c : s->cases)
    for (auto& x : c.body) collectFunctionDecls(x.get(), out);
  collectFunctionDecls(s->body.get(), out);
  collectFunctionDecls(s->alt.get(), out);
}

MethodBody MethodGen::generate() {
  // Names written in this function resolve in its own context, or the file's when it has none.
  ctx_ = fn_.ctx ? fn_.ctx : pg_.fileCtx;
  e_.loc = fn_.loc;
  bool isScript = fn_.isScriptInit;
  // The script pushes its global object; methods push their receiver.
  if (isScript || fn_.isMethod || fn_.isConstructor || fn_.isStaticInit) pushScopeFrom(0, ScopeEntry::This);
  if (fn_.needsActivation) {
    // The activation object is created, kept in a register for rebuildScopes and slot stores, and
    // pushed as a scope.
    activationReg_ = temp();
    e_.op(OP_newactivation);
    e_.op(OP_dup);
    setLocal(activationReg_);
    e_.op(OP_pushscope);
    scopes_.push_back({ScopeEntry::Activation, activationReg_});
    // Its position in scopes_ equals its position on the scope stack, since each push in this
    // prologue is recorded.
    uint32_t scopeIndex = uint32_t(scopes_.size() - 1);
    for (auto& v : fn_.vars) {
      if (!v.captured) continue;
      Trait t;
      t.kind = kTraitSlot;
      t.name = pg_.b.qname(pg_.publicNs, v.name);
      t.id = v.slot;
      t.index = pg_.typeName(v.type, ctx_);
      activationTraits_.push_back(t);
      // Parameters and `arguments` arrive in registers, so captured ones are copied into their
      // activation slots here; other captured variables start as the slot's default.
      bool arrives = v.isParam || (v.name == "arguments" && fn_.usesArguments);
      if (arrives) {
        e_.op(OP_getscopeobject, scopeIndex);
        getLocal(v.reg);
        e_.op(OP_setslot, v.slot);
      }
    }
  }
  // Typed locals start at their type's default value.
  for (auto& v : fn_.vars) {
    // Parameters, captured variables and untyped locals are skipped; only typed registers get a
    // default.
    if (v.isParam || v.captured || v.type.kind != TypeRef::Named) continue;
    if (v.name == "arguments" && fn_.usesArguments) continue;
    const std::string& n = v.type.name;
    // int and uint start at 0, Number at NaN, Boolean at false, every other type at null.
    if (n == "int" || n == "uint") e_.op(OP_pushbyte, 0);
    else if (n == "Number") e_.op(OP_pushnan);
    else if (n == "Boolean") e_.op(OP_pushfalse);
    else e_.op(OP_pushnull);
    storeLocal(v.reg, v.type);
  }
  // Hoisted function declarations.
  std::vector<FunctionNode*> decls;
  for (auto& s : fn_.body) collectFunctionDecls(s.get(), decls);
  for (FunctionNode* f : decls) {
    // Native global functions and package-level accessors are methods of the script.
    if (isScript && !pg_.scriptFunctionNames.count(f)) continue;
    uint32_t m = pg_.methodFor(*f);
    if (isScript) {
      // Script functions are stored as properties of the global object in register 0, under the
      // slot trait name scriptTraits gave them.
      e_.op(OP_getlocal0);
      e_.op(OP_newfunction, m);
      e_.op(OP_setproperty, pg_.scriptFunctionNames.at(f));
      continue;
    }
    e_.op(OP_newfunction, m);
    // Scope analysis declares every hoisted function as a variable of its enclosing function, so
    // findVar finds it.
    const VarInfo* v = fn_.findVar(f->name);
    if (v->captured) {
      // setslot needs the activation below the value, so the new function waits in a temporary
      // while the activation is pushed.
      uint32_t t = temp();
      setLocal(t);
      getLocal(activationReg_);
      getLocal(t);
      e_.op(OP_setslot, v->slot);
    } else {
      storeLocal(v->reg, v->type);
    }
  }
  // Classes are created after hoisted functions and before any top-level statement, so script code
  // can use every class.
  if (isScript) createClasses();
  if (pg_.ctorClass_ && fn_.isConstructor) {
    // Member initialisers run before the constructor body and before the base initialiser.
    for (auto& [name, init] : pg_.memberInits(*pg_.ctorClass_, false)) {
      e_.op(OP_getlocal0);
      expr(*init);
      e_.op(OP_initproperty, name);
    }
    // Without an explicit super() the base initialiser runs first; the
    // root class has no base to run.
    bool explicitSuper = false;
    // Only top-level expression statements of the body count as an explicit super() call.
    for (auto& st : fn_.body)
      explicitSuper |= st->kind == StmtKind::Expr && st->expr->kind == ExprKind::SuperCall;
    if (!explicitSuper && !pg_.isRootObject(*pg_.ctorClass_)) {
      e_.op(OP_getlocal0);
      e_.op(OP_constructsuper, 0);
    }
  }
  if (pg_.cinitClass_ && fn_.isStaticInit) {
    for (auto& [name, init] : pg_.memberInits(*pg_.cinitClass_, true)) {
      e_.op(OP_getlocal0);
      expr(*init);
      e_.op(OP_initproperty, name);
    }
  }
  stmts(fn_.body);
  // Code that can fall off the end returns nothing.
  if (e_.reachable()) e_.op(OP_returnvoid);

  MethodBody body;
  body.code = e_.finish();
  body.maxStack = uint32_t(e_.maxStack());
  body.localCount = nextTemp_;
  // Every body starts with an empty scope stack; the prologue builds its own.
  body.initScopeDepth = 0;
  body.maxScopeDepth = uint32_t(e_.maxScope());
  // Handler labels become code offsets now that finish() has fixed the layout.
  for (auto& h : pending_) {
    ExceptionInfo x;
    x.from = e_.offsetOf(h.from);
    x.to = e_.offsetOf(h.to);
    x.target = e_.offsetOf(h.target);
    x.type = h.type;
    x.varName = h.varName;
    body.exceptions.push_back(x);
  }
  // The activation object's traits travel with the body, since newactivation creates its object
  // from them.
  body.traits = std::move(activationTraits_);
  return body;
}

// Creates the program's classes in order, each with its base class on the
// stack and, above the global object, the scopes of its base chain.
void MethodGen::createClasses() {
  // Classes are created in index order; a base must come first because getlex must find it already
  // stored.
  auto& order = pg_.classOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    ClassNode& c = *order[i];
    const auto& names = pg_.classes.at(&c);
    // The global object is the target of initproperty below; it stays under everything pushed for
    // this class.
    e_.op(OP_getscopeobject, 0);
    // Interfaces and the root Object are created with a null base and no scopes.
    if (c.isInterface || pg_.isRootObject(c)) {
      e_.op(OP_pushnull);
      e_.op(OP_newclass, names.index);
      e_.op(OP_initproperty, names.name);
      continue;
    }
    // The base chain, outermost (Object) first.
    std::vector<uint32_t> chain;
    const ClassNode* cur = &c;
    for (;;) {
      // A class without extends has the public Object as its base name.
      uint32_t baseName = cur->base.present() ? pg_.typeName(cur->base, cur->ctx) : pg_.b.publicName("Object");
      const ClassNode* base = nullptr;
      for (size_t j = 0; j < order.size(); ++j)
        if (pg_.classes.at(order[j]).name == baseName) base = order[j];
      // A class's own direct base must have a lower index than the class, and no class may be its
      // own base.
      if (base == &c || (base && pg_.classes.at(base).index >= pg_.classes.at(&c).index && cur == &c))
        throw CompileError(c.loc, "the base class of " + c.name + " must be defined before it");
      chain.insert(chain.begin(), baseName);
      // Imported bases add their own chain as far as importedBases records it.
      if (!base && cur->base.present()) {
        // A base from an imported block: its own bases as far as the imports tell.
        if (auto q = resolveDefinitionName(cur->base.name, cur->ctx, pg_.defs_, cur->base.loc))
          for (uint32_t n : pg_.importedBases(*q)) chain.insert(chain.begin(), n);
      }
      // The chain stops at an imported or unknown base, an interface, or the root Object.
      if (!base || base->isInterface || pg_.isRootObject(*base)) break;
      cur = base;
      // A chain longer than the number of classes plus one can only come from a cycle.
      if (chain.size() > order.size() + 1) throw CompileError(c.loc, "circular inheritance of " + c.name);
    }
    // Object is the root of every chain, known or not.
    if (chain.front() != pg_.b.publicName("Object")) chain.insert(chain.begin(), pg_.b.publicName("Object"));
    // Each base is pushed as a scope, Object outermost: for C extends B this pushes Object then B,
    // then creates C with B as base.
    for (uint32_t n : chain) {
      e_.op(OP_getlex, n);
      e_.op(OP_pushscope);
    }
    e_.op(OP_getlex, chain.back());
    e_.op(OP_newclass, names.index);
    // The scopes were needed only while newclass ran; they are popped before the class is stored.
    for (size_t k = 0; k < chain.size(); ++k) e_.op(OP_popscope);
    e_.op(OP_initproperty, names.name);
  }
}

// ---------------------------------------------------------------------------
// Statements

void MethodGen::stmt(Stmt& s) {
  // Later instructions take this statement's location.
  e_.loc = s.loc;
  switch (s.kind) {
    case StmtKind::Empty:
    // Function declarations were hoisted in the prologue, so nothing is emitted where they stand.
    case StmtKind::Function:  // hoisted
    case StmtKind::Import:
    case StmtKind::UseNamespace:
      return;
    case StmtKind::Block:
      stmts(s.stmts);
      return;
    case StmtKind::Package:
      stmts(s.stmts);
      return;
    case StmtKind::Expr:
      exprDiscard(*s.expr);
      return;
    case StmtKind::Var:
      varStmt(s);
      return;
    case StmtKind::If:
      ifStmt(s);
      return;
    case StmtKind::While:
    case StmtKind::DoWhile:
    case StmtKind::For:
      loop(s);
      return;
    case StmtKind::ForIn:
      forIn(s);
      return;
    case StmtKind::Switch:
      switchStmt(s);
      return;
    case StmtKind::Try:
      tryStmt(s);
      return;
    case StmtKind::Throw:
      expr(*s.expr);
      e_.op(OP_throw);
      return;
    case StmtKind::Return:
      returnStmt(s);
      return;
    case StmtKind::Labeled: {
      // A labelled statement is a break target only; its end label is bound after the body.
      Control c;
      c.kind = Control::Labeled;
      c.labels.push_back(s.label);
      c.breakLabel = e_.newLabel();
      c.scopeDepth = e_.scope();
      controls_.push_back(std::move(c));
      stmt(*s.body);
      // The label is read from the stack entry, since the body may have grown controls_ and moved
      // its elements.
      Label end = controls_.back().breakLabel;
      controls_.pop_back();
      e_.bind(end);
      return;
    }
    case StmtKind::Break:
    case StmtKind::Continue: {
      bool isContinue = s.kind == StmtKind::Continue;
      // Targets are searched from the innermost enclosing statement outward.
      for (size_t i = controls_.size(); i-- > 0;) {
        Control& c = controls_[i];
        bool match;
        if (s.label.empty()) {
          // Without a label, continue matches only loops and break matches loops and switches,
          // never a plain labelled statement.
          match = isContinue ? c.kind == Control::Loop : (c.kind == Control::Loop || c.kind == Control::Switch);
        } else {
          match = false;
          for (auto& l : c.labels) match |= l == s.label;
          // A labelled loop is named both by its Labeled wrapper and itself; continue needs the loop.
          if (match && isContinue && c.kind != Control::Loop) match = false;
        }
        if (match) {
          jumpOut(i, isContinue);
          return;
        }
      }
      // A break or continue with no matching enclosing statement is rejected.
      throw CompileError(s.loc, "jump target not found");
    }
    case StmtKind::Class:
    case StmtKind::Interface:
      return;  // created when the script starts
    case StmtKind::Namespace:
      return;  // a constant of the script or class
    case StmtKind::PrivateNamespace:
      return;
  }
}

void MethodGen::varStmt(Stmt& s) {
  for (auto& d : s.decls) {
    // Declarations without an initialiser emit nothing; the prologue has already given typed
    // locals their defaults.
    if (!d.init) continue;
    // The declared name is stored through the same Ref path as an assignment, so locals, slots and
    // script variables all work.
    Ref r = reference(*d.target);
    loadBase(r, *d.target);
    expr(*d.init);
    // A constant of the script is written once, by its declaration.
    if (s.isConst && r.kind == Ref::Lexical) e_.op(OP_initproperty, r.mn);
    else setRef(r);
  }
}

void MethodGen::ifStmt(Stmt& s) {
  Label elseL = e_.newLabel(), end = e_.newLabel();
  expr(*s.expr);
  // Without an else branch elseL and end fall on the same spot.
  e_.branch(OP_iffalse, elseL);
  stmt(*s.body);
  if (s.alt) {
    e_.branch(OP_jump, end);
    e_.bind(elseL);
    stmt(*s.alt);
  } else {
    e_.bind(elseL);
  }
  e_.bind(end);
}

// Loops test at the bottom, so the only backward branch goes to the `label`
// at the head of the body, and continue is a forward jump.
void MethodGen::loop(Stmt& s) {
  // The init part runs once before the loop and outside its Control entry.
  if (s.kind == StmtKind::For && s.init) {
    if (s.init->kind == StmtKind::Var) varStmt(*s.init);
    else exprDiscard(*s.init->expr);
  }
  Control c;
  c.kind = Control::Loop;
  c.labels = s.labels;
  c.breakLabel = e_.newLabel();
  c.continueLabel = e_.newLabel();
  c.scopeDepth = e_.scope();
  Label head = e_.newLabel(), test = e_.newLabel();
  // While and for start at the test; do-while enters the body first.
  if (s.kind != StmtKind::DoWhile) e_.branch(OP_jump, test);
  // The Control entry is pushed after the initial jump, so break and continue in the body find it.
  controls_.push_back(c);
  e_.bindLoopHead(head);
  stmt(*s.body);
  Label cont = controls_.back().continueLabel, brk = controls_.back().breakLabel;
  controls_.pop_back();
  e_.bind(cont);
  // continue lands here, so a for loop's update runs before the next test.
  if (s.kind == StmtKind::For && s.update) exprDiscard(*s.update);
  e_.bind(test);
  if (s.expr) {
    expr(*s.expr);
    e_.branch(OP_iftrue, head);
  } else {
    // A loop without a condition, as in for(;;), always branches back.
    e_.branch(OP_jump, head);
  }
  e_.bind(brk);
}

void MethodGen::forIn(Stmt& s) {
  // The object and the position of the enumeration live in registers that hasnext2 updates on each
  // step.
  uint32_t objReg = temp(), idxReg = temp();
  // A `var` with an initialiser assigns it first.
  Expr* target;
  if (s.init->kind == StmtKind::Var) {
    varStmt(*s.init);
    // The first declaration's name is the loop target.
    target = s.init->decls[0].target.get();
  } else {
    target = s.init->expr.get();
  }
  expr(*s.expr);
  // The object is stored as any-typed because hasnext2 may replace it in its register as it moves
  // along the prototype chain.
  e_.op(OP_coerce_a);
  setLocal(objReg);
  e_.op(OP_pushbyte, 0);
  setLocal(idxReg);
  Control c;
  c.kind = Control::Loop;
  c.labels = s.labels;
  c.breakLabel = e_.newLabel();
  c.continueLabel = e_.newLabel();
  c.scopeDepth = e_.scope();
  Label head = e_.newLabel();
  // The first hasnext2 runs before the body, so an empty object never enters it.
  e_.branch(OP_jump, c.continueLabel);
  controls_.push_back(c);
  e_.bindLoopHead(head);
  Ref r = reference(*target);
  loadBase(r, *target);
  getLocal(objReg);
  getLocal(idxReg);
  // The key (for-in) or the value (for each) at the current position is stored into the target
  // before the body.
  e_.op(s.forEach ? OP_nextvalue : OP_nextname);
  setRef(r);
  stmt(*s.body);
  Label cont = controls_.back().continueLabel, brk = controls_.back().breakLabel;
  controls_.pop_back();
  e_.bind(cont);
  e_.op2(OP_hasnext2, objReg, idxReg);
  e_.branch(OP_iftrue, head);
  e_.bind(brk);
  // The registers are cleared once the loop ends, so the enumerated object is not kept alive by
  // them.
  e_.op(OP_kill, objReg);
  e_.op(OP_kill, idxReg);
}

void MethodGen::switchStmt(Stmt& s) {
  uint32_t val = temp();
  expr(*s.expr);
  // The value is stored as any-typed so every case comparison sees the same value.
  e_.op(OP_coerce_a);
  setLocal(val);
  Control c;
  c.kind = Control::Switch;
  c.labels = s.labels;
  c.breakLabel = e_.newLabel();
  c.scopeDepth = e_.scope();
  std::vector<Label> bodies;
  // Without a default clause, values that match no case leave the switch.
  Label def = c.breakLabel;
  for (size_t i = 0; i < s.cases.size(); ++i) bodies.push_back(e_.newLabel());

  // Dense integer cases dispatch through lookupswitch; strict equality
  // means only an int-valued discriminant may take a case.
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  size_t intCases = 0;
  bool allInt = true;
  for (auto& k : s.cases) {
    if (!k.test) continue;
    // Only integral number literals within ±1e6 and not -0 keep the switch eligible for a jump
    // table.
    if (k.test->kind != ExprKind::Number || k.test->number != std::floor(k.test->number) ||
        std::fabs(k.test->number) > 1e6 || (k.test->number == 0 && std::signbit(k.test->number))) {
      allInt = false;
      break;
    }
    lo = std::min<int64_t>(lo, int64_t(k.test->number));
    hi = std::max<int64_t>(hi, int64_t(k.test->number));
    ++intCases;
  }
  for (size_t i = 0; i < s.cases.size(); ++i)
    if (!s.cases[i].test) def = bodies[i];
  // At least three integer cases whose span is at most twice their count: 1, 2, 4 (span 4, limit
  // 6) is dense, while 1, 50, 100 (span 100) tests sequentially.
  bool dense = allInt && intCases >= 3 && (hi - lo + 1) <= int64_t(intCases) * 2;
  if (dense) {
    getLocal(val);
    // Non-int values go to default, since strict equality lets no Number or String equal an int
    // case.
    e_.op(OP_istype, pg_.b.publicName("int"));
    e_.branch(OP_iffalse, def);
    std::vector<Label> table(size_t(hi - lo + 1), def);
    // The first case with a value wins, as in the sequential tests.
    for (size_t i = s.cases.size(); i-- > 0;)
      if (s.cases[i].test) table[size_t(int64_t(s.cases[i].test->number) - lo)] = bodies[i];
    getLocal(val);
    // The index is the value minus the lowest case: with lo = 5, a value of 7 takes table entry 2.
    e_.op(OP_convert_i);
    if (lo != 0) {
      number(double(lo));
      e_.op(OP_subtract_i);
    }
    e_.lookupswitch(def, table);
  } else {
    // Cases are tested in source order with strict equality; the first match wins.
    for (size_t i = 0; i < s.cases.size(); ++i) {
      if (!s.cases[i].test) continue;
      getLocal(val);
      expr(*s.cases[i].test);
      e_.branch(OP_ifstricteq, bodies[i]);
    }
    e_.branch(OP_jump, def);
  }
  controls_.push_back(c);
  // Bodies are bound in source order with no jumps between them, so control falls through from one
  // case into the next.
  for (size_t i = 0; i < s.cases.size(); ++i) {
    e_.bind(bodies[i]);
    stmts(s.cases[i].body);
  }
  Label brk = controls_.back().breakLabel;
  controls_.pop_back();
  e_.bind(brk);
  // The discriminant register is cleared after the switch.
  e_.op(OP_kill, val);
}

// Leaves through every finally between here and controls_[fromIndex]
// (exclusive), then runs `action` with the scopes of that level.
void MethodGen::routeThroughFinally(size_t fromIndex, std::function<void()> action) {
  // Looks for the innermost finally at fromIndex or above; only that one is handled now.
  for (size_t i = controls_.size(); i-- > fromIndex;) {
    if (controls_[i].kind != Control::Finally) continue;
    Control& f = controls_[i];
    // The finally body expects the scope depth the try started at.
    popScopesTo(f.scopeDepth);
    // Numbers 0 and 1 are taken by every finally, so the first jump through it gets 2.
    uint32_t k = uint32_t(f.continuations.size());
    // The continuation runs after the finally body, outside this try.
    f.continuations.push_back([this, fromIndex, action]() { routeThroughFinally(fromIndex, action); });
    number(double(k));
    setLocal(f.retReg);
    e_.branch(OP_jump, f.finallyLabel);
    return;
  }
  // With no finally in the way the jump or return is emitted directly.
  action();
}

void MethodGen::jumpOut(size_t targetIndex, bool isContinue) {
  Control& t = controls_[targetIndex];
  Label dest = isContinue ? t.continueLabel : t.breakLabel;
  int depth = t.scopeDepth;
  // Finally blocks inside the target (above targetIndex) are passed; the target itself is not a
  // finally.
  routeThroughFinally(targetIndex + 1, [this, dest, depth]() {
    // The scopes pushed inside the target statement are popped before jumping to its label.
    popScopesTo(depth);
    e_.branch(OP_jump, dest);
  });
}

void MethodGen::returnStmt(Stmt& s) {
  bool hasFinally = false;
  // Any finally anywhere in the enclosing statements forces the value through a register.
  for (auto& c : controls_) hasFinally |= c.kind == Control::Finally;
  if (!hasFinally) {
    if (s.expr) {
      expr(*s.expr);
      e_.op(OP_returnvalue);
    } else {
      e_.op(OP_returnvoid);
    }
    return;
  }
  if (s.expr) {
    // The value waits in a register while the finally bodies run; coerce_a gives it one type on
    // every path.
    uint32_t r = temp();
    expr(*s.expr);
    e_.op(OP_coerce_a);
    setLocal(r);
    // Route from index 0: a return leaves every enclosing finally.
    routeThroughFinally(0, [this, r]() {
      getLocal(r);
      e_.op(OP_returnvalue);
    });
  } else {
    routeThroughFinally(0, [this]() { e_.op(OP_returnvoid); });
  }
}

void MethodGen::tryStmt(Stmt& s) {
  // The scope stack at try entry: handlers rebuild it, and the finally level pops back to it.
  int baseScope = e_.scope();
  size_t baseScopes = scopes_.size();
  Control fin;
  bool hasFinally = s.hasFinally;
  if (hasFinally) {
    fin.kind = Control::Finally;
    fin.retReg = temp();
    fin.finallyLabel = e_.newLabel();
    fin.scopeDepth = baseScope;
    // Continuation 0 falls out of the statement, 1 rethrows; jumps out of
    // the try body take the numbers after them.
    fin.continuations.resize(2);
    controls_.push_back(std::move(fin));
  }
  // Used only when the try has a finally, whose Control entry is then at this index.
  size_t finIndex = controls_.size() - 1;
  Label regionStart = e_.newLabel(), tryEnd = e_.newLabel(), after = e_.newLabel();
  e_.bind(regionStart);
  stmts(s.stmts);
  e_.bind(tryEnd);
  // The instruction at the end of a handler's range is inside it: it must not throw.
  if (e_.reachable()) e_.branch(OP_jump, after);
  for (auto& c : s.catches) {
    Label target = e_.newLabel();
    // The type the catch clause accepts; an untyped clause gives 0 and catches everything.
    uint32_t typeMn = pg_.typeName(c.type, ctx_);
    uint32_t varMn = pg_.b.qname(pg_.publicNs, c.name);
    size_t handlerIndex = pending_.size();
    // Every catch covers the try block only, not earlier catch bodies.
    pending_.push_back({regionStart, tryEnd, target, typeMn, varMn});
    e_.bindHandler(target);
    rebuildScopes(baseScopes);
    if (c.captured) {
      uint32_t scopeReg = temp();
      // A captured catch variable lives in a catch scope object. From the exception on the stack:
      // newcatch, dup, store gives exc cs; dup, pushscope gives exc cs; swap gives cs exc; setslot
      // 1 stores the exception.
      e_.op(OP_newcatch, uint32_t(handlerIndex));
      e_.op(OP_dup);
      setLocal(scopeReg);
      e_.op(OP_dup);
      e_.op(OP_pushscope);
      scopes_.push_back({ScopeEntry::Catch, scopeReg});
      catchScopeIndex_[&c] = scopes_.size() - 1;
      e_.op(OP_swap);
      e_.op(OP_setslot, 1);
    } else {
      e_.op(OP_coerce_a);
      // An uncaptured catch variable is a plain register assigned by scope analysis.
      setLocal(c.reg);
    }
    stmts(c.body);
    if (c.captured) {
      // The catch scope is popped only when code flows on; scopes_ always drops the entry.
      if (e_.reachable()) e_.op(OP_popscope);
      scopes_.pop_back();
    }
    if (e_.reachable()) e_.branch(OP_jump, after);
  }
  if (!hasFinally) {
    e_.bind(after);
    return;
  }
  // Everything from the start of the try block to here runs the finally
  // block when it throws: the handler saves the exception and takes
  // continuation 1. The range ends at the non-throwing `pushbyte` below.
  Label regionEnd = e_.newLabel();
  e_.bind(after);
  e_.bind(regionEnd);
  // The pointer is taken only now because nested statements may have grown controls_ and moved its
  // elements.
  Control* f = &controls_[finIndex];
  uint32_t retReg = f->retReg;
  Label finallyLabel = f->finallyLabel;
  if (e_.reachable()) {
    // Falling out of the try or a catch takes continuation 0.
    number(0);
    setLocal(retReg);
    e_.branch(OP_jump, finallyLabel);
  }
  uint32_t exc = temp();
  Label handler = e_.newLabel();
  // The catch-all handler covers the try block and every catch body, so an exception from a catch
  // still runs the finally.
  pending_.push_back({regionStart, regionEnd, handler, 0, 0});
  e_.bindHandler(handler);
  rebuildScopes(baseScopes);
  e_.op(OP_coerce_a);
  setLocal(exc);
  number(1);
  setLocal(retReg);
  e_.branch(OP_jump, finallyLabel);

  // Continuations are moved out and the entry popped before the finally body, so jumps inside it
  // do not route through this same finally.
  std::vector<std::function<void()>> continuations = std::move(f->continuations);
  controls_.pop_back();
  e_.bind(finallyLabel);
  stmts(s.finallyBody);
  // A finally body that cannot complete, for example one ending in return, needs no dispatch.
  if (!e_.reachable()) return;
  std::vector<Label> cases;
  for (size_t i = 0; i < continuations.size(); ++i) cases.push_back(e_.newLabel());
  Label end = e_.newLabel();
  getLocal(retReg);
  // Numbers out of range go to continuation 0, falling out of the statement.
  e_.lookupswitch(cases[0], cases);
  e_.bind(cases[0]);
  e_.branch(OP_jump, end);
  e_.bind(cases[1]);
  getLocal(exc);
  e_.op(OP_throw);
  for (size_t i = 2; i < continuations.size(); ++i) {
    e_.bind(cases[i]);
    continuations[i]();
  }
  e_.bind(end);
}

// ---------------------------------------------------------------------------
// Expressions

void MethodGen::number(double d) {
  // Integers in int32 range, except -0, use the smallest push: -5 gives pushbyte 0xFB, 200 gives
  // pushshort, 100000 goes through the int pool.
  if (d == std::floor(d) && std::fabs(d) <= 2147483647.0 && !(d == 0 && std::signbit(d))) {
    int32_t i = int32_t(d);
    if (i >= -128 && i <= 127) e_.op(OP_pushbyte, uint32_t(i) & 0xFF);
    else if (i >= -32768 && i <= 32767) e_.op(OP_pushshort, uint32_t(i) & 0xFFFF);
    else e_.op(OP_pushint, pg_.b.intConst(i));
    return;
  }
  // NaN has its own opcode; other non-integers and large values go to the double pool.
  if (std::isnan(d)) {
    e_.op(OP_pushnan);
    return;
  }
  e_.op(OP_pushdouble, pg_.b.doubleConst(d));
}

uint32_t MethodGen::lexicalName(const Expr& e) {
  // The name's own resolution context wins, so a name keeps the meaning it had where it was
  // written.
  const NameContext* ctx = e.res.ctx ? e.res.ctx : ctx_;
  return propertyName(e.prop, ctx, false);
}

// A fully qualified definition name written as a member chain (a.b.C, where
// a is no variable and package a.b defines C): its qualified name.
std::optional<uint32_t> MethodGen::packageQualified(const Expr& e) {
  // A plain link has no qualifier, no computed name, no @ and is not "*".
  auto plain = [](const Expr& x) {
    return !x.prop.hasQualifier() && !x.prop.runtimeName && !x.prop.attribute && x.prop.name != "*";
  };
  if (e.kind != ExprKind::Member || e.access != Expr::Dot || !plain(e)) return std::nullopt;
  std::string prefix;
  const Expr* x = e.a.get();
  for (; x->kind == ExprKind::Member; x = x->a.get()) {
    if (x->access != Expr::Dot || !plain(*x)) return std::nullopt;
    // The prefix grows from the innermost member outward: for a.b.C the walk adds ".b", then the
    // base name a gives package "a.b".
    prefix = "." + x->prop.name + prefix;
  }
  if (x->kind != ExprKind::Name || x->res.kind != Resolution::Lexical || !plain(*x)) return std::nullopt;
  QName q{x->prop.name + prefix, e.prop.name};
  // Only a chain that names a known definition is treated this way; otherwise it is ordinary
  // member access.
  if (!pg_.defs_.has(q)) return std::nullopt;
  return pg_.definitionName(q);
}

// The multiname of a property name: a qualified name for ns::x with a
// known namespace, a multiname over the open namespaces otherwise; runtime
// names ([expr]) give the late-bound forms.
// Whether the qualifier of ns::name is a value known only at run time
// (anything but public, private, protected, internal and a namespace the
// program defines).
bool MethodGen::runtimeQualifier(const PropName& p) const {
  if (!p.qualifier) return false;
  const Expr& q = *p.qualifier;
  const std::string& n = q.prop.name;
  // A qualifier that is not a plain name is an expression, known only at run time.
  if (q.kind != ExprKind::Name || q.prop.hasQualifier() || q.prop.runtimeName) return true;
  if (n == "public" || n == "private" || n == "protected" || n == "internal") return false;
  // A namespace name counts as known only when it resolves lexically to a definition, not to a
  // variable that happens to share its name.
  return q.res.kind != Resolution::Lexical || !pg_.nsUris.count(n);
}

// Pushes the run-time parts of a name: the namespace (typed Namespace) and
// the name (typed String when qualified); returns how many.
int MethodGen::runtimeParts(const PropName& p) {
  int n = 0;
  bool rtq = runtimeQualifier(p);
  if (rtq) {
    // The namespace is pushed before the name, the order the run-time multiname forms read them.
    expr(*p.qualifier);
    e_.op(OP_coerce, pg_.b.publicName("Namespace"));
    ++n;
  }
  if (p.runtimeName) {
    expr(*p.runtimeName);
    // A name after a run-time namespace is converted to a string; the unqualified form is pushed
    // as evaluated.
    if (rtq) e_.op(OP_convert_s);
    ++n;
  }
  return n;
}

uint32_t MethodGen::propertyName(const PropName& p, const NameContext* ctx, bool runtime) {
  // A run-time qualifier leaves only the name (or none) in the multiname; the namespace comes from
  // the stack.
  if (runtimeQualifier(p)) {
    MultinameEntry m;
    if (p.runtimeName) {
      m.kind = p.attribute ? kMnRTQNameLA : kMnRTQNameL;
    } else {
      m.kind = p.attribute ? kMnRTQNameA : kMnRTQName;
      m.name = p.name == "*" ? 0 : pg_.b.string(p.name);
    }
    return pg_.b.multiname(m);
  }
  BlockBuilder& b = pg_.b;
  MultinameEntry m;
  bool attr = p.attribute;
  // "*" gives name index 0, which matches any name.
  uint32_t nameIndex = p.name == "*" ? 0 : b.string(p.name);
  if (p.anyNamespace || p.qualifier) {
    // With `*::x` and no qualifier the namespace stays 0, which matches any namespace.
    uint32_t ns = 0;  // any namespace
    if (p.qualifier) {
      const std::string& q = p.qualifier->prop.name;
      if (q == "public") {
        ns = pg_.publicNs;
      } else if (q == "private" || q == "protected") {
        const ClassNode* cls = nullptr;
        // private and protected refer to the innermost enclosing class; outside a class private
        // means the file's private namespace.
        for (const NameContext* c = ctx; c && !cls; c = c->parent) cls = c->cls;
        if (!cls && q == "private") {
          ns = pg_.filePrivateNs(ctx ? ctx->file : 0);
        } else {
          if (!cls) throw CompileError(p.qualifier->loc, q + " is only open inside a class");
          const auto& names = pg_.classes.at(cls);
          ns = q == "private" ? names.privateNs : names.protectedNs;
        }
      } else if (q == "internal") {
        std::string pkg;
        // internal refers to the innermost enclosing package, or "" at top level.
        for (const NameContext* c = ctx; c; c = c->parent)
          if (!c->package.empty()) {
            pkg = c->package;
            break;
          }
        ns = pg_.b.ns(kNsPackageInternal, pkg);
      } else {
        ns = pg_.userNs(q, p.qualifier->loc);
      }
    }
    if (runtime) {
      // A computed name in one known namespace: a late name over a set of one.
      if (!ns) throw CompileError(SourceLoc{}, "*::[name] is not supported");
      m.kind = attr ? kMnMultinameLA : kMnMultinameL;
      m.nsset = b.nsset({ns});
      return b.multiname(m);
    }
    m.kind = attr ? kMnQNameA : kMnQName;
    m.ns = ns;
    m.name = nameIndex;
    return b.multiname(m);
  }
  // An unqualified name is looked up in every namespace open at this point.
  m.nsset = pg_.nsset(ctx);
  if (runtime) {
    m.kind = attr ? kMnMultinameLA : kMnMultinameL;
    return b.multiname(m);
  }
  m.kind = attr ? kMnMultinameA : kMnMultiname;
  m.name = nameIndex;
  return b.multiname(m);
}

MethodGen::Ref MethodGen::reference(Expr& e) {
  Ref r;
  switch (e.kind) {
    case ExprKind::Name:
      // A name with a computed part or a run-time namespace is looked up by value, whatever scope
      // analysis resolved.
      if (e.prop.runtimeName || runtimeQualifier(e.prop)) {
        r.kind = Ref::RuntimeLexical;
        r.mn = propertyName(e.prop, e.res.ctx ? e.res.ctx : ctx_, e.prop.runtimeName != nullptr);
        r.extraPops = int(bool(e.prop.runtimeName)) + int(runtimeQualifier(e.prop));
        // The holder found by findpropstrict is one base part, each run-time part another.
        r.baseParts = 1 + r.extraPops;
        return r;
      }
      switch (e.res.kind) {
        case Resolution::Local: {
          r.kind = Ref::Local;
          r.reg = e.res.index;
          // The declared type of the variable (catch variables are untyped registers).
          for (auto& v : fn_.vars)
            if (!v.captured && v.reg == r.reg && v.name == e.prop.name) r.type = v.type;
          return r;
        }
        case Resolution::Activation:
          // Only this function's own activation (depth 0) is reached by slot; deeper captured
          // variables fall through to lookup by name.
          if (e.res.depth == 0) {
            r.kind = Ref::Slot;
            r.reg = activationReg_;
            r.slot = e.res.index;
            r.baseParts = 1;
            return r;
          }
          break;
        case Resolution::CatchScope:
          if (e.res.depth == 0) {
            r.kind = Ref::Slot;
            r.reg = scopes_[catchScopeIndex_.at(e.res.catchClause)].reg;
            // The caught value is in slot 1 of the catch scope, where tryStmt stored it.
            r.slot = 1;
            r.baseParts = 1;
            return r;
          }
          break;
        default:
          break;
      }
      // Captured variables of enclosing functions are found on the scope chain by name.
      r.kind = Ref::Lexical;
      r.mn = lexicalName(e);
      r.baseParts = 1;
      return r;
    case ExprKind::Member:
      // A.b.C naming a package definition is looked up like a lexical name, never as properties of
      // `a`.
      if (auto q = packageQualified(e)) {
        r.kind = Ref::Lexical;
        r.mn = *q;
        r.baseParts = 1;
        return r;
      }
      // Descendant access cannot be a target of assignment, deletion or call.
      if (e.access == Expr::Descendants) throw CompileError(e.loc, "cannot assign to descendants");
      if (e.access == Expr::Bracket || e.prop.runtimeName || runtimeQualifier(e.prop)) {
        r.kind = Ref::RuntimeProperty;
        r.mn = propertyName(e.prop, ctx_, e.access == Expr::Bracket || e.prop.runtimeName);
        r.extraPops = int(bool(e.prop.runtimeName)) + int(runtimeQualifier(e.prop));
        r.baseParts = 1 + r.extraPops;
      } else {
        r.kind = Ref::Property;
        r.mn = propertyName(e.prop, ctx_, false);
        r.baseParts = 1;
      }
      return r;
    case ExprKind::SuperMember:
      if (e.access == Expr::Bracket || e.prop.runtimeName) {
        r.kind = Ref::RuntimeSuper;
        r.mn = propertyName(e.prop, ctx_, true);
        // RuntimeSuper has `this` and the computed name as base parts, one of which is a run-time
        // part.
        r.baseParts = 2;
        r.extraPops = 1;
      } else {
        r.kind = Ref::Super;
        r.mn = propertyName(e.prop, ctx_, false);
        r.baseParts = 1;
      }
      return r;
    default:
      throw CompileError(e.loc, "not a reference");
  }
}

void MethodGen::loadBase(Ref& r, Expr& e) {
  switch (r.kind) {
    case Ref::Local:
      return;
    case Ref::Slot:
      getLocal(r.reg);
      return;
    case Ref::Lexical:
      // Strict lookup throws at run time when no scope object has the name.
      e_.op(OP_findpropstrict, r.mn);
      return;
    case Ref::Property:
      expr(*e.a);
      return;
    case Ref::RuntimeProperty:
      expr(*e.a);
      runtimeParts(e.prop);
      return;
    case Ref::RuntimeLexical: {
      // The parts are needed twice: to find the object and to access it.
      std::vector<uint32_t> saved;
      // The run-time parts are needed twice. With a namespace and a name: saved becomes t2, t1;
      // the stores pop the name into t1 and the namespace into t2; the loads push them back in
      // order, once for findpropstrict and once for the access.
      int n = runtimeParts(e.prop);
      for (int i = 0; i < n; ++i) saved.insert(saved.begin(), temp());
      for (size_t i = saved.size(); i-- > 0;) setLocal(saved[i]);
      for (uint32_t t : saved) getLocal(t);
      e_.op(OP_findpropstrict, r.mn, n);
      for (uint32_t t : saved) getLocal(t);
      return;
    }
    case Ref::Super:
      e_.op(OP_getlocal0);
      return;
    case Ref::RuntimeSuper:
      e_.op(OP_getlocal0);
      expr(*e.prop.runtimeName);
      return;
  }
}

void MethodGen::getRef(const Ref& r) {
  switch (r.kind) {
    case Ref::Local: getLocal(r.reg); return;
    // The scope object loaded by loadBase is below; the slot id selects the variable.
    case Ref::Slot: e_.op(OP_getslot, r.slot); return;
    case Ref::Lexical:
    case Ref::Property: e_.op(OP_getproperty, r.mn); return;
    case Ref::RuntimeProperty:
    case Ref::RuntimeLexical: e_.op(OP_getproperty, r.mn, r.extraPops); return;
    case Ref::Super:
    case Ref::RuntimeSuper: e_.op(OP_getsuper, r.mn, r.extraPops); return;
  }
}

void MethodGen::setRef(const Ref& r) {
  switch (r.kind) {
    // Local stores coerce to the declared type first.
    case Ref::Local: storeLocal(r.reg, r.type); return;
    case Ref::Slot: e_.op(OP_setslot, r.slot); return;
    case Ref::Lexical:
    case Ref::Property: e_.op(OP_setproperty, r.mn); return;
    case Ref::RuntimeProperty:
    case Ref::RuntimeLexical: e_.op(OP_setproperty, r.mn, r.extraPops); return;
    case Ref::Super:
    case Ref::RuntimeSuper: e_.op(OP_setsuper, r.mn, r.extraPops); return;
  }
}

// Duplicates the base parts so that a get can precede the set. A runtime
// name is kept in a register and pushed again after the get.
void MethodGen::dupBase(Ref& r) {
  // One base part is duplicated; a plain local has no base part and needs nothing.
  if (r.baseParts == 1) {
    e_.op(OP_dup);
  } else if (r.baseParts > 2) {
    throw CompileError(e_.loc, "compound assignment to a name with a run-time namespace and name is not supported");
  } else if (r.baseParts == 2) {
    // With object and name on the stack: the name goes to a register, the object is duplicated and
    // the name pushed again, giving obj obj name; getRef then leaves obj value.
    savedName_ = temp();
    setLocal(savedName_);
    e_.op(OP_dup);
    getLocal(savedName_);
  }
}

void MethodGen::exprDiscard(Expr& e) {
  // Assignments and increments in statement position skip producing a value instead of popping it.
  if (e.kind == ExprKind::Assign) {
    assign(e, false);
    return;
  }
  if (e.kind == ExprKind::SuperCall) {
    // super(...) constructs the base part of `this` with the arguments and leaves nothing.
    e_.op(OP_getlocal0);
    for (auto& a : e.list) expr(*a);
    e_.op(OP_constructsuper, uint32_t(e.list.size()));
    return;
  }
  if (e.kind == ExprKind::Unary && (e.op == Op::PreInc || e.op == Op::PreDec || e.op == Op::PostInc || e.op == Op::PostDec)) {
    incDec(e, false);
    return;
  }
  expr(e);
  e_.op(OP_pop);
}

// Stores the value on top of the stack through `r` (base parts below it),
// leaving a copy when valueNeeded.
void MethodGen::assign(Expr& e, bool valueNeeded) {
  // o.x += 1 emits: the object, dup, getproperty x, push 1, add, setproperty x.
  Ref r = reference(*e.a);
  loadBase(r, *e.a);
  if (e.op != Op::None) {
    // Compound assignment reads the target, so the base parts are duplicated first.
    dupBase(r);
    uint32_t nameReg = savedName_;
    getRef(r);
    if (r.baseParts == 2) {
      // Stack: obj value; the runtime name goes back between them below.
    }
    expr(*e.b);
    static const std::map<Op, uint8_t> ops = {
        {Op::Add, OP_add}, {Op::Sub, OP_subtract}, {Op::Mul, OP_multiply}, {Op::Div, OP_divide},
        {Op::Mod, OP_modulo}, {Op::Shl, OP_lshift}, {Op::Sar, OP_rshift}, {Op::Shr, OP_urshift},
        {Op::BitAnd, OP_bitand}, {Op::BitOr, OP_bitor}, {Op::BitXor, OP_bitxor}};
    e_.op(ops.at(e.op));
    // For a two-part base the stack is obj value; pushing the saved name and swapping gives obj
    // name value, as setRef needs.
    if (r.baseParts == 2) {
      getLocal(nameReg);
      e_.op(OP_swap);
    }
  } else {
    expr(*e.b);
  }
  uint32_t keep = 0;
  if (valueNeeded) {
    // For a local the stored value is the coerced one, so the expression's value equals what the
    // variable now holds.
    if (r.kind == Ref::Local) {
      coerceTo(r.type);
      e_.op(OP_dup);
      setLocal(r.reg);
      return;
    }
    // setproperty and setslot leave nothing, so a copy of the value is saved before the store and
    // pushed after.
    keep = temp();
    e_.op(OP_dup);
    setLocal(keep);
  }
  setRef(r);
  if (valueNeeded) getLocal(keep);
}

void MethodGen::incDec(Expr& e, bool valueNeeded) {
  bool inc = e.op == Op::PreInc || e.op == Op::PostInc;
  bool post = e.op == Op::PostInc || e.op == Op::PostDec;
  Ref r = reference(*e.a);
  loadBase(r, *e.a);
  dupBase(r);
  uint32_t nameReg = savedName_;
  getRef(r);
  // The old value becomes a number first, so x++ on a string yields a number.
  e_.op(OP_convert_d);
  uint32_t keep = 0;
  // Postfix saves the value before changing it, prefix after; with x = 5, x++ yields 5 and ++x
  // yields 6.
  if (valueNeeded && post) {
    keep = temp();
    e_.op(OP_dup);
    setLocal(keep);
  }
  e_.op(inc ? OP_increment : OP_decrement);
  if (valueNeeded && !post) {
    keep = temp();
    e_.op(OP_dup);
    setLocal(keep);
  }
  if (r.baseParts == 2) {
    getLocal(nameReg);
    e_.op(OP_swap);
  }
  setRef(r);
  if (valueNeeded) getLocal(keep);
}

void MethodGen::deleteExpr(Expr& e) {
  Expr& t = *e.a;
  // Names with run-time parts are deleted like properties of the holder found by name.
  bool runtimeName = t.kind == ExprKind::Name && (t.prop.runtimeName || runtimeQualifier(t.prop));
  if ((t.kind == ExprKind::Member && t.access != Expr::Descendants) || runtimeName) {
    Ref r = reference(t);
    loadBase(r, t);
    e_.op(OP_deleteproperty, r.mn, r.extraPops);
    return;
  }
  if (t.kind == ExprKind::Name && t.res.kind == Resolution::Lexical) {
    uint32_t mn = lexicalName(t);
    // The holder found by findproperty, or the global object when none has the name, is where the
    // property is deleted.
    e_.op(OP_findproperty, mn);
    e_.op(OP_deleteproperty, mn);
    return;
  }
  if (t.kind == ExprKind::Name) {
    // Locals, slots and catch variables cannot be removed, so deleting them yields false.
    e_.op(OP_pushfalse);  // declared variables cannot be deleted
    return;
  }
  // Any other operand is evaluated for its effects and the result is true.
  expr(t);
  e_.op(OP_pop);
  e_.op(OP_pushtrue);
}

void MethodGen::functionExpr(Expr& e) {
  FunctionNode& f = *e.fn;
  uint32_t m = pg_.methodFor(f);
  // Without a use of its own name inside, the function needs no extra scope.
  if (!f.selfNameUsed) {
    e_.op(OP_newfunction, m);
    return;
  }
  // The function's own name lives in a scope object of its own around it.
  // It is a with-scope: its one property is dynamic, and lookups find only
  // the fixed properties of other scope objects.
  e_.op(OP_newobject, 0);
  e_.op(OP_pushwith);
  // newfunction runs with the with-scope on the stack, so the function's scope chain includes it.
  e_.op(OP_newfunction, m);
  e_.op(OP_dup);
  // From fn fn, the with object is pushed and swapped to give fn obj fn; setproperty stores the
  // function under its name and leaves one copy as the result.
  e_.op(OP_getscopeobject, uint32_t(e_.scope() - 1));
  e_.op(OP_swap);
  e_.op(OP_setproperty, pg_.b.qname(pg_.publicNs, f.name));
  e_.op(OP_popscope);
}

void MethodGen::logical(Expr& e) {
  Label end = e_.newLabel();
  expr(*e.a);
  // The result is an operand, not a Boolean: a && b keeps a when a is falsy and gives b otherwise;
  // both paths end any-typed.
  e_.op(OP_coerce_a);
  e_.op(OP_dup);
  e_.branch(e.op == Op::And ? OP_iffalse : OP_iftrue, end);
  e_.op(OP_pop);
  expr(*e.b);
  e_.op(OP_coerce_a);
  e_.bind(end);
}

void MethodGen::conditional(Expr& e) {
  Label elseL = e_.newLabel(), end = e_.newLabel();
  expr(*e.a);
  e_.branch(OP_iffalse, elseL);
  expr(*e.b);
  // Both branches are coerced to any, so the stack has one type where they join.
  e_.op(OP_coerce_a);
  e_.branch(OP_jump, end);
  e_.bind(elseL);
  expr(*e.c);
  e_.op(OP_coerce_a);
  e_.bind(end);
}

// A call (or `new`): names and properties are called by name, so the
// receiver is the object holding them; anything else is called as a value
// with the global object as receiver.
void MethodGen::invoke(Expr& e, bool construct) {
  Expr& callee = *e.a;
  uint32_t argc = uint32_t(e.list.size());
  uint8_t byName = construct ? OP_constructprop : OP_callproperty;
  // Arguments are evaluated after the receiver, left to right.
  auto args = [&] {
    for (auto& a : e.list) expr(*a);
  };
  bool runtimeName = callee.kind == ExprKind::Name && (callee.prop.runtimeName || runtimeQualifier(callee.prop));
  // A lexical name's holder, found by findpropstrict, is the receiver of the call.
  if (callee.kind == ExprKind::Name && callee.res.kind == Resolution::Lexical && !runtimeName) {
    uint32_t mn = lexicalName(callee);
    e_.op(OP_findpropstrict, mn);
    args();
    e_.op2(byName, mn, argc);
    return;
  }
  if ((callee.kind == ExprKind::Member && callee.access != Expr::Descendants) || callee.kind == ExprKind::SuperMember ||
      runtimeName) {
    Ref r = reference(callee);
    loadBase(r, callee);
    args();
    bool isSuper = callee.kind == ExprKind::SuperMember;
    // super.f(...) calls through the base class; `new` through super is rejected.
    if (isSuper && construct) throw CompileError(e.loc, "cannot construct through super");
    // The receiver's run-time parts, if any, travel with the call as extra operands.
    e_.op2(isSuper ? uint8_t(OP_callsuper) : byName, r.mn, argc, r.extraPops);
    return;
  }
  expr(callee);
  // A value call needs an explicit receiver, the global object; construction takes none.
  if (!construct) e_.op(OP_getglobalscope);
  args();
  e_.op(construct ? OP_construct : OP_call, argc);
}

void MethodGen::expr(Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: number(e.number); return;
    case ExprKind::String: e_.op(OP_pushstring, pg_.b.string(e.text)); return;
    case ExprKind::Null: e_.op(OP_pushnull); return;
    case ExprKind::Undefined: e_.op(OP_pushundefined); return;
    case ExprKind::True: e_.op(OP_pushtrue); return;
    case ExprKind::False: e_.op(OP_pushfalse); return;
    case ExprKind::This: e_.op(OP_getlocal0); return;
    case ExprKind::RegExp: {
      // A regular expression literal constructs RegExp with its pattern and flags as two strings.
      uint32_t mn = pg_.b.publicName("RegExp");
      e_.op(OP_findpropstrict, mn);
      e_.op(OP_pushstring, pg_.b.string(e.text));
      e_.op(OP_pushstring, pg_.b.string(e.flags));
      e_.op2(OP_constructprop, mn, 2);
      return;
    }
    case ExprKind::Name: {
      Ref r = reference(e);
      // A lexical name is read with getlex, which finds and reads it in one instruction.
      if (r.kind == Ref::Lexical) {
        e_.op(OP_getlex, r.mn);
        return;
      }
      loadBase(r, e);
      getRef(r);
      return;
    }
    case ExprKind::Member: {
      if (e.access == Expr::Descendants) {
        expr(*e.a);
        uint32_t mn = propertyName(e.prop, ctx_, e.prop.runtimeName != nullptr);
        // Run-time parts go on the stack after the object; their count is the operand.
        int parts = runtimeParts(e.prop);
        e_.op(OP_getdescendants, mn, parts);
        return;
      }
      Ref r = reference(e);
      loadBase(r, e);
      getRef(r);
      return;
    }
    case ExprKind::Call: invoke(e, false); return;
    case ExprKind::New: invoke(e, true); return;
    case ExprKind::Assign: assign(e, true); return;
    case ExprKind::Comma:
      // All items but the last are evaluated for effect; the last one is the value.
      for (size_t i = 0; i + 1 < e.list.size(); ++i) exprDiscard(*e.list[i]);
      expr(*e.list.back());
      return;
    case ExprKind::Logical: logical(e); return;
    case ExprKind::Conditional: conditional(e); return;
    case ExprKind::Function: functionExpr(e); return;
    case ExprKind::ArrayLit: {
      for (auto& x : e.list) {
        // Elisions are pushed as undefined so newarray gets the full length.
        if (x) expr(*x);
        else e_.op(OP_pushundefined);
      }
      e_.op(OP_newarray, uint32_t(e.list.size()));
      // An elision counts in the length but defines no element.
      for (size_t i = 0; i < e.list.size(); ++i) {
        if (e.list[i]) continue;
        e_.op(OP_dup);
        number(double(i));
        // Each elided index is deleted from the new array with a late-bound name, so the length
        // stays while no element exists.
        e_.op(OP_deleteproperty, propertyName(PropName{}, ctx_, true), 1);
        e_.op(OP_pop);
      }
      return;
    }
    case ExprKind::ObjectLit:
      for (auto& p : e.props) {
        // Each property pushes its key string then its value, the pairs newobject expects.
        e_.op(OP_pushstring, pg_.b.string(p.key));
        expr(*p.value);
      }
      e_.op(OP_newobject, uint32_t(e.props.size()));
      return;
    case ExprKind::Unary:
      switch (e.op) {
        case Op::PreInc: case Op::PreDec: case Op::PostInc: case Op::PostDec: incDec(e, true); return;
        case Op::Delete: deleteExpr(e); return;
        case Op::TypeOf:
          if (e.a->kind == ExprKind::Name && e.a->res.kind == Resolution::Lexical && !e.a->prop.runtimeName &&
              !runtimeQualifier(e.a->prop)) {
            // typeof of an undeclared name is "undefined", not an error.
            uint32_t mn = lexicalName(*e.a);
            // findproperty yields the global object when no scope has the name, so getproperty
            // gives undefined instead of throwing.
            e_.op(OP_findproperty, mn);
            e_.op(OP_getproperty, mn);
          } else {
            expr(*e.a);
          }
          e_.op(OP_typeof);
          return;
        // void evaluates its operand for effect only.
        case Op::Void: exprDiscard(*e.a); e_.op(OP_pushundefined); return;
        case Op::Neg: expr(*e.a); e_.op(OP_negate); return;
        // Unary plus converts to a number.
        case Op::Plus: expr(*e.a); e_.op(OP_convert_d); return;
        case Op::Not: expr(*e.a); e_.op(OP_not); return;
        case Op::BitNot: expr(*e.a); e_.op(OP_bitnot); return;
        default: break;
      }
      break;
    case ExprKind::Binary: {
      expr(*e.a);
      expr(*e.b);
      switch (e.op) {
        case Op::Add: e_.op(OP_add); return;
        case Op::Sub: e_.op(OP_subtract); return;
        case Op::Mul: e_.op(OP_multiply); return;
        case Op::Div: e_.op(OP_divide); return;
        case Op::Mod: e_.op(OP_modulo); return;
        case Op::Shl: e_.op(OP_lshift); return;
        case Op::Sar: e_.op(OP_rshift); return;
        case Op::Shr: e_.op(OP_urshift); return;
        case Op::BitAnd: e_.op(OP_bitand); return;
        case Op::BitOr: e_.op(OP_bitor); return;
        case Op::BitXor: e_.op(OP_bitxor); return;
        case Op::Lt: e_.op(OP_lessthan); return;
        case Op::Gt: e_.op(OP_greaterthan); return;
        case Op::Le: e_.op(OP_lessequals); return;
        case Op::Ge: e_.op(OP_greaterequals); return;
        case Op::Eq: e_.op(OP_equals); return;
        // != and !== are the equality tests negated.
        case Op::Ne: e_.op(OP_equals); e_.op(OP_not); return;
        case Op::StrictEq: e_.op(OP_strictequals); return;
        case Op::StrictNe: e_.op(OP_strictequals); e_.op(OP_not); return;
        case Op::In: e_.op(OP_in); return;
        case Op::InstanceOf: e_.op(OP_instanceof); return;
        // is and as test against a type evaluated at run time.
        case Op::Is: e_.op(OP_istypelate); return;
        case Op::As: e_.op(OP_astypelate); return;
        default: break;
      }
      break;
    }
    case ExprKind::SuperCall:
      // super(...) used as a value constructs as a statement would, then yields undefined.
      exprDiscard(e);
      e_.op(OP_pushundefined);
      return;
    case ExprKind::SuperMember: {
      Ref r = reference(e);
      loadBase(r, e);
      getRef(r);
      return;
    }
  }
  // Any expression kind or operator not handled above is rejected.
  throw CompileError(e.loc, "expression not supported");
}

}  // namespace

Block compileProgram(Program& program, const CompileOptions& options, std::vector<NativeDecl>* natives) {
  // Each call builds a fresh generator, so pools and caches never carry over between compiles.
  ProgramGen g(program, options);
  Block b = g.run();
  // Native declarations are passed out only when the caller asks for them.
  if (natives) *natives = std::move(g.natives);
  return b;
}

std::vector<std::string> parseClassManifest(std::string_view text) {
  std::vector<std::string> out;
  uint32_t line = 0;
  size_t pos = 0;
  // `<=` also handles a last line without a newline; a trailing newline produces an empty final
  // line that is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // Blank lines and lines starting with # are skipped.
    if (l.empty() || l.front() == '#') continue;
    for (char ch : l)
      if (ch == ' ' || ch == '\t') throw CompileError({line, 1}, "one class name per line");
    out.emplace_back(l);
  }
  return out;
}

Block compileSource(std::string_view source, const CompileOptions& options, std::vector<NativeDecl>* natives) {
  // A single source is file 0; the options' file names are kept as given.
  Program p = parse(source);
  return compileProgram(p, options, natives);
}

Block compileSources(const std::vector<SourceFile>& files, const CompileOptions& options,
                     std::vector<NativeDecl>* natives) {
  Program all;
  CompileOptions o = options;
  o.fileNames.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    // Each file is parsed with its own index, so locations and file-private namespaces stay per
    // file, and the bodies are joined in file order.
    Program p = parse(files[i].text, uint32_t(i));
    for (auto& s : p.body) all.body.push_back(std::move(s));
    // File names replace those of the options, with each name at its file's index.
    o.fileNames.push_back(files[i].name);
  }
  return compileProgram(all, o, natives);
}

}  // namespace scriptc::compiler
