#pragma once
// Scope analysis: variables of each function, which of them closures
// capture (those live in an activation object), how every plain name is
// reached, and the checks that need scopes (labels, break/continue targets,
// `super`, `arguments` with a rest parameter).

#include <optional>
#include <string>
#include <vector>

#include "scriptc/compiler/Ast.h"

namespace scriptc::compiler {

// Annotates `p` in place: FunctionNode::vars and friends, CatchClause
// capture flags and registers, Resolution of every unqualified Name, and a
// NameContext for every lexical name. Throws CompileError on a scope error.
void analyzeScopes(Program& p);

// A qualified definition name: package ("" for the top level) and name.
struct QName {
  std::string package;
  std::string name;
  bool operator==(const QName& o) const { return package == o.package && name == o.name; }
};

// Answers whether a package-level definition exists (in the program being
// compiled or in an imported block).
class DefinitionLookup {
 public:
  virtual ~DefinitionLookup() = default;
  virtual bool has(const QName& q) const = 0;
};

// The package-level definitions of a program (classes, interfaces,
// functions, variables, constants and namespaces), in source order.
std::vector<QName> collectDefinitions(const Program& p);

// Resolves a type or definition name as written ("C" or "a.b.C") at a point
// whose open names are `ctx`. Returns nothing when no definition matches;
// throws CompileError (at `loc`) when the name is ambiguous.
std::optional<QName> resolveDefinitionName(const std::string& written, const NameContext* ctx,
                                           const DefinitionLookup& defs, SourceLoc loc);

}  // namespace scriptc::compiler
