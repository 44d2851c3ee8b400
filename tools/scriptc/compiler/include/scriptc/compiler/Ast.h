#pragma once
// Syntax tree of the script language.
//
// Expressions and statements are small structs with a kind tag; children are
// owned through unique_ptr. The scope analysis annotates the tree in place
// (resolutions of names, per-function variable tables), so the back end reads
// one structure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scriptc/compiler/Diagnostics.h"

namespace scriptc::compiler {

struct Expr;
struct Stmt;
struct FunctionNode;
struct ClassNode;
struct CatchClause;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

// A type annotation: `*`, `void`, or a (possibly dotted) class name.
struct TypeRef {
  enum Kind : uint8_t { None, Any, Void, Named } kind = None;
  std::string name;  // for Named: as written, e.g. "int" or "a.b.C"
  SourceLoc loc;
  bool present() const { return kind != None; }
};

struct MetadataItem {
  std::string key;  // empty for an unkeyed value
  std::string value;
};
struct Metadata {
  std::string name;
  std::vector<MetadataItem> items;
};

// Attributes written before a definition.
struct Attributes {
  bool isPublic = false, isPrivate = false, isProtected = false, isInternal = false;
  bool isStatic = false, isFinal = false, isDynamic = false, isNative = false, isOverride = false;
  std::vector<std::string> namespaces;  // user-defined namespace attributes
  std::vector<Metadata> metadata;
  // How many of the access attributes (public, private, protected, internal, user namespaces) were given.
  int accessCount() const {
    return int(isPublic) + int(isPrivate) + int(isProtected) + int(isInternal) + int(namespaces.size());
  }
};

// What is visible to an unqualified name at some point of the program:
// the package, the class, imports and namespaces opened with `use namespace`.
// Regions nest (file, package, class, function); each sees its parents'.
struct NameContext {
  std::string package;              // package whose public/internal names are open
  const ClassNode* cls = nullptr;   // enclosing class (private/protected names open)
  std::vector<std::string> imports;         // "a.b.C" or "a.b.*", as written
  std::vector<std::string> openNamespaces;  // names given to `use namespace`
  const NameContext* parent = nullptr;
  uint32_t file = 0;                // source file the region lies in
};

// How a name reference was resolved by the scope analysis.
struct Resolution {
  enum Kind : uint8_t {
    Unresolved,  // not yet analysed
    Local,       // a register of the current function
    Activation,  // a slot of the activation of this or an enclosing function
    CatchScope,  // the variable of a catch clause captured by a closure (slot 1 of the catch scope)
    Lexical,     // a name looked up along the scope chain (members, package definitions, globals)
  } kind = Unresolved;
  uint32_t index = 0;   // register for Local, slot id (1-based) for Activation
  uint32_t depth = 0;   // Activation/CatchScope: how many functions outward the scope belongs to
  const FunctionNode* owner = nullptr;       // Activation: the function owning the slot
  const CatchClause* catchClause = nullptr;  // CatchScope
  const NameContext* ctx = nullptr;          // Lexical: the names open at the reference
};

enum class ExprKind : uint8_t {
  Number, String, RegExp, Null, Undefined, True, False, This,  // Undefined only comes from folding
  Name,         // identifier or qualified name, no base object
  Member,       // base.name, base[expr], base..name, base.@a, base.ns::n
  Call, New,
  Unary,        // - + ! ~ typeof void delete, and prefix/postfix ++ --
  Binary,       // arithmetic, comparison, bitwise, in, instanceof, is, as
  Logical,      // && ||
  Conditional,
  Assign,       // = and compound assignments
  Comma,
  ArrayLit, ObjectLit, Function,
  SuperCall,    // super(...) in a constructor
  SuperMember,  // super.name / super[expr]
};

enum class Op : uint8_t {
  None,
  // Unary
  Neg, Plus, Not, BitNot, TypeOf, Void, Delete, PreInc, PreDec, PostInc, PostDec,
  // Binary
  Add, Sub, Mul, Div, Mod, Shl, Sar, Shr, BitAnd, BitOr, BitXor,
  Lt, Gt, Le, Ge, Eq, Ne, StrictEq, StrictNe, In, InstanceOf, Is, As,
  // Logical
  And, Or,
};
const char* opName(Op op);

// The name part of a Name or Member expression.
struct PropName {
  std::string name;       // identifier text; "*" for the any-name wildcard
  bool attribute = false; // @name
  bool anyNamespace = false;  // *::name
  ExprPtr qualifier;      // ns::name with a namespace expression (usually a Name)
  ExprPtr runtimeName;    // [expr] (for Member with Bracket, or ns::[expr], @[expr])
  bool hasQualifier() const { return qualifier != nullptr || anyNamespace; }
};

struct Property {  // an object-literal entry
  std::string key;  // identifier, string or number key as text
  ExprPtr value;
};

struct Expr {
  ExprKind kind;
  SourceLoc loc;
  Op op = Op::None;

  double number = 0;          // Number literal
  std::string text;           // String literal value, RegExp body
  std::string flags;          // RegExp flags
  bool parenthesized = false; // written inside parentheses

  // Name / Member / SuperMember
  PropName prop;
  enum Access : uint8_t { Dot, Bracket, Descendants } access = Dot;
  Resolution res;             // for Name

  ExprPtr a, b, c;            // operands: Unary(a), Binary(a,b), Conditional(a,b,c), Member base(a), Call callee(a)
  std::vector<ExprPtr> list;  // Call/New/SuperCall arguments, ArrayLit elements (nullptr = hole), Comma operands
  std::vector<Property> props;  // ObjectLit
  std::shared_ptr<FunctionNode> fn;  // Function expression

  Expr(ExprKind k, SourceLoc l) : kind(k), loc(l) {}
};

struct VarDecl {
  std::string name;
  TypeRef type;
  ExprPtr init;
  SourceLoc loc;
  // The declared name as a Name expression, resolved where the declaration
  // stands (a `var x = 1` inside `catch (x)` stores to the catch variable).
  // Set by the scope analysis for declarations inside code.
  ExprPtr target;
};

struct CatchClause {
  std::string name;
  TypeRef type;
  StmtList body;
  SourceLoc loc;
  // Set by the scope analysis: whether a closure captures the variable (it
  // then lives in the catch scope object rather than in a register).
  bool captured = false;
  uint32_t reg = 0;  // register of the variable when not captured
};

struct SwitchCase {
  ExprPtr test;  // nullptr for default
  StmtList body;
  SourceLoc loc;
};

enum class StmtKind : uint8_t {
  Empty, Block, Expr, Var, If, While, DoWhile, For, ForIn, Continue, Break, Return, Throw,
  Try, Switch, Labeled,
  Function,       // function declaration (also methods, getters, setters in classes)
  Class, Interface,
  Namespace,      // namespace N = "uri"
  UseNamespace, Import, Package,
  PrivateNamespace,  // namespace private = "uri" (the file's private namespace)
};

struct Stmt {
  StmtKind kind;
  SourceLoc loc;
  Attributes attrs;

  ExprPtr expr;       // Expr, If/While/DoWhile test, Return/Throw value, For test, ForIn object, Switch discriminant
  ExprPtr update;     // For update
  StmtPtr init;       // For init (Var or Expr statement); ForIn: the Var or Expr target
  StmtPtr body;       // loops, Labeled, If then
  StmtPtr alt;        // If else
  StmtList stmts;     // Block, Try block, Package body
  bool isConst = false;     // Var: const
  bool forEach = false;     // ForIn: for each
  std::vector<VarDecl> decls;  // Var
  std::string label;        // Break/Continue target, Labeled label
  std::vector<std::string> labels;  // Labeled: this statement's own labels (for loops)
  std::vector<CatchClause> catches;
  bool hasFinally = false;
  StmtList finallyBody;
  std::vector<SwitchCase> cases;
  std::string name;         // Namespace name, Import name, Package name, UseNamespace name
  ExprPtr nsValue;          // Namespace: uri string (or another namespace's name)
  std::shared_ptr<FunctionNode> fn;
  std::shared_ptr<ClassNode> cls;

  Stmt(StmtKind k, SourceLoc l) : kind(k), loc(l) {}
};

struct Param {
  std::string name;
  TypeRef type;
  ExprPtr init;  // default value
  SourceLoc loc;
};

// Per-variable information that the scope analysis computes for a function.
struct VarInfo {
  std::string name;
  TypeRef type;
  bool captured = false;     // read or written by a nested function
  bool isParam = false;
  bool isFunction = false;   // a nested function declaration
  uint32_t reg = 0;          // register when not captured
  uint32_t slot = 0;         // activation slot id (1-based) when captured
};

struct FunctionNode {
  std::string name;  // empty for anonymous function expressions
  SourceLoc loc;
  Attributes attrs;
  enum Kind : uint8_t { Plain, Getter, Setter } kind = Plain;
  std::vector<Param> params;
  bool hasRest = false;
  std::string restName;
  TypeRef restType;
  TypeRef returnType;
  StmtList body;
  bool hasBody = true;        // false for native and interface methods
  bool isExpression = false;  // a function expression (its own name is bound inside)
  bool isMethod = false;      // declared directly in a class or interface
  bool isConstructor = false;
  bool isStaticInit = false;  // the statements of a class body
  bool isScriptInit = false;  // the top-level statements of a file
  bool selfNameUsed = false;  // a named function expression refers to itself by name

  // Filled in by the scope analysis.
  std::vector<VarInfo> vars;        // params first, then rest/arguments, then locals
  bool usesArguments = false;       // refers to `arguments`
  bool needsActivation = false;     // some variable is captured
  bool hasClosures = false;         // contains nested functions
  bool usesThis = false;
  uint32_t localCount = 0;          // registers used by variables (including `this` in 0)
  FunctionNode* parent = nullptr;   // enclosing function, if any
  const NameContext* ctx = nullptr; // names open inside the function
  const VarInfo* findVar(const std::string& n) const {
    for (auto it = vars.rbegin(); it != vars.rend(); ++it)
      if (it->name == n) return &*it;
    return nullptr;
  }
};

struct ClassNode {
  std::string name;
  SourceLoc loc;
  Attributes attrs;
  bool isInterface = false;
  TypeRef base;                     // extends (classes); empty means Object
  std::vector<TypeRef> interfaces;  // implements (classes) / extends (interfaces)
  std::shared_ptr<FunctionNode> ctor;  // the constructor, if written
  StmtList members;                 // var/const/function/namespace declarations
  // The other statements of the class body, which run when the class is
  // created, as the body of a function of its own.
  std::shared_ptr<FunctionNode> staticInit = std::make_shared<FunctionNode>();
  std::string packageName;          // filled by the parser
  // The URI of the class's private namespace when its body names one
  // (`namespace private = "uri"`); otherwise the file's, or one of its own.
  std::string privateNamespace;
  const NameContext* ctx = nullptr;  // names open in the class body (scope analysis)
};

// A whole source file.
struct Program {
  StmtList body;  // packages and top-level directives, in source order
  std::vector<std::unique_ptr<NameContext>> contexts;  // owned name contexts (scope analysis)
  // The script's own code (top-level and package-level statements) as a
  // function: its registers hold catch variables and temporaries; its
  // variables are the script's slots, reached by name.
  std::shared_ptr<FunctionNode> scriptInit = std::make_shared<FunctionNode>();
};

}  // namespace scriptc::compiler
