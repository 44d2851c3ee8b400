/*
 * Renders expression and statement trees as compact parenthesised text, so a test can compare a
 * whole parse against one string. Expressions become prefix forms with the operator name from
 * opName. Members carry an access tag, and lists put one leading space before each element.
 * Statements go through dumpStmt, which recurses into dump for their expressions and into
 * dumpStmts for nested statement lists. The forward declarations let dumpProp, dump, dumpList and
 * dumpStmt call one another whatever order they are defined in.
 */
#pragma once
// Compact S-expression form of syntax trees, so tests can state expected
// shapes in one line.

#include <string>

#include "scriptc/compiler/Ast.h"
#include "scriptc/compiler/ConstFold.h"

namespace scriptc::compiler::testing {

// dumpProp and dump call each other through qualifiers and runtime names, so both must be declared
// before either body.
inline std::string dumpProp(const PropName& p);
inline std::string dump(const Expr* e);

// Every element gets a leading space, so an empty list adds nothing and "(call f)" has no trailing
// blank. A null entry is an elision, so [1, , 3] gives " 1 <hole> 3".
inline std::string dumpList(const std::vector<ExprPtr>& l) {
  std::string s;
  for (auto& x : l) s += " " + (x ? dump(x.get()) : std::string("<hole>"));
  return s;
}

// Parts are appended in a fixed order: "@", then "*::", then the qualifier and "::", then either
// the bracketed runtime name or the plain name. For example, an attribute with qualifier ns and
// runtime name k prints as "@ns::[k]".
inline std::string dumpProp(const PropName& p) {
  std::string s = p.attribute ? "@" : "";
  if (p.anyNamespace) s += "*::";
  if (p.qualifier) s += dump(p.qualifier.get()) + "::";
  if (p.runtimeName) s += "[" + dump(p.runtimeName.get()) + "]";
  else s += p.name;
  return s;
}

inline std::string dump(const Expr* e) {
  if (!e) return "<null>";
  switch (e->kind) {
    case ExprKind::Number: return numberToString(e->number);
    case ExprKind::String: return "\"" + e->text + "\"";
    case ExprKind::RegExp: return "/" + e->text + "/" + e->flags;
    case ExprKind::Null: return "null";
    case ExprKind::Undefined: return "undefined";
    case ExprKind::True: return "true";
    case ExprKind::False: return "false";
    case ExprKind::This: return "this";
    case ExprKind::Name: return dumpProp(e->prop);
    case ExprKind::Member: {
      const char* acc = e->access == Expr::Dot ? "." : e->access == Expr::Descendants ? ".." : "[]";
      // Bracket access prints the runtime name expression bare, because the "[]" tag already marks
      // it, so o[k] becomes "([] o k)".
      std::string name = e->access == Expr::Bracket ? dump(e->prop.runtimeName.get()) : dumpProp(e->prop);
      return std::string("(") + acc + " " + dump(e->a.get()) + " " + name + ")";
    }
    case ExprKind::Call: return "(call " + dump(e->a.get()) + dumpList(e->list) + ")";
    case ExprKind::New: return "(new " + dump(e->a.get()) + dumpList(e->list) + ")";
    case ExprKind::SuperCall: return "(super" + dumpList(e->list) + ")";
    case ExprKind::SuperMember: return "(super. " + dumpProp(e->prop) + ")";
    case ExprKind::Unary: return std::string("(") + opName(e->op) + " " + dump(e->a.get()) + ")";
    case ExprKind::Binary:
    case ExprKind::Logical:
      return std::string("(") + opName(e->op) + " " + dump(e->a.get()) + " " + dump(e->b.get()) + ")";
    case ExprKind::Conditional:
      return "(? " + dump(e->a.get()) + " " + dump(e->b.get()) + " " + dump(e->c.get()) + ")";
    case ExprKind::Assign:
      // Plain assignment has Op::None and prints as "(= a b)". A compound one puts the operator's
      // name in front of the "=".
      return std::string("(") + (e->op == Op::None ? "" : opName(e->op)) + "= " + dump(e->a.get()) + " " +
             dump(e->b.get()) + ")";
    case ExprKind::Comma: return "(," + dumpList(e->list) + ")";
    case ExprKind::ArrayLit: return "[" + dumpList(e->list) + " ]";
    case ExprKind::ObjectLit: {
      std::string s = "{";
      // Keys are printed raw without quotes, so {a: 1} and {'a': 1} dump alike.
      for (auto& p : e->props) s += " " + p.key + ":" + dump(p.value.get());
      return s + " }";
    }
    // Only the function's name is shown, never its body.
    case ExprKind::Function: return "(function " + e->fn->name + ")";
  }
  // Reached only when the kind matches none of the cases above.
  return "?";
}

// One line per statement of a list: the statement kind and its main parts.
inline std::string dumpStmt(const Stmt* s);
inline std::string dumpStmts(const StmtList& l) {
  std::string r;
  // A space is added only between statements, never before the first.
  for (auto& s : l) r += (r.empty() ? "" : " ") + dumpStmt(s.get());
  return r;
}
inline std::string dumpStmt(const Stmt* s) {
  if (!s) return "<none>";
  switch (s->kind) {
    case StmtKind::Empty: return ";";
    case StmtKind::Block: return "{" + dumpStmts(s->stmts) + "}";
    case StmtKind::Expr: return dump(s->expr.get()) + ";";
    case StmtKind::Var: {
      std::string r = s->isConst ? "const" : "var";
      // The type is written as ":*" for the Any kind and as its name otherwise, followed by
      // "=init" when there is an initialiser. For example, var n:int = 1 prints as "var n:int=1;".
      for (auto& d : s->decls) r += " " + d.name + (d.type.present() ? ":" + (d.type.kind == TypeRef::Any ? std::string("*") : d.type.name) : "") + (d.init ? "=" + dump(d.init.get()) : "");
      return r + ";";
    }
    case StmtKind::If: return "if " + dump(s->expr.get()) + " " + dumpStmt(s->body.get()) + (s->alt ? " else " + dumpStmt(s->alt.get()) : "");
    case StmtKind::While: return "while " + dump(s->expr.get()) + " " + dumpStmt(s->body.get());
    case StmtKind::DoWhile: return "do " + dumpStmt(s->body.get()) + " while " + dump(s->expr.get());
    case StmtKind::For: return "for(" + dumpStmt(s->init.get()) + dump(s->expr.get()) + ";" + dump(s->update.get()) + ") " + dumpStmt(s->body.get());
    case StmtKind::ForIn: return std::string(s->forEach ? "foreach(" : "forin(") + dumpStmt(s->init.get()) + " in " + dump(s->expr.get()) + ") " + dumpStmt(s->body.get());
    case StmtKind::Continue: return "continue" + (s->label.empty() ? "" : " " + s->label) + ";";
    case StmtKind::Break: return "break" + (s->label.empty() ? "" : " " + s->label) + ";";
    case StmtKind::Return: return "return" + (s->expr ? " " + dump(s->expr.get()) : "") + ";";
    case StmtKind::Throw: return "throw " + dump(s->expr.get()) + ";";
    case StmtKind::Try: {
      std::string r = "try{" + dumpStmts(s->stmts) + "}";
      for (auto& c : s->catches) r += " catch(" + c.name + (c.type.present() ? ":" + c.type.name : "") + "){" + dumpStmts(c.body) + "}";
      if (s->hasFinally) r += " finally{" + dumpStmts(s->finallyBody) + "}";
      return r;
    }
    case StmtKind::Switch: {
      std::string r = "switch " + dump(s->expr.get()) + " {";
      // A case without a test is the default. Its statements follow the colon, already
      // space-separated by dumpStmts.
      for (auto& c : s->cases) r += (c.test ? " case " + dump(c.test.get()) : std::string(" default")) + ":" + dumpStmts(c.body);
      return r + " }";
    }
    case StmtKind::Labeled: return s->label + ": " + dumpStmt(s->body.get());
    case StmtKind::Function: return "function " + s->fn->name + "{" + dumpStmts(s->fn->body) + "}";
    case StmtKind::Class: return "class " + s->cls->name;
    case StmtKind::Interface: return "interface " + s->cls->name;
    case StmtKind::Namespace: return "namespace " + s->name;
    case StmtKind::UseNamespace: return "use namespace " + s->name + ";";
    case StmtKind::Import: return "import " + s->name + ";";
    case StmtKind::Package: return "package " + s->name + " {" + dumpStmts(s->stmts) + "}";
    case StmtKind::PrivateNamespace: return "namespace private = " + s->nsValue->text + ";";
  }
  return "?";
}

}  // namespace scriptc::compiler::testing
