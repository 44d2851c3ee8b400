#pragma once
// Byte-code back end: turns an analysed program into a block model.
//
// Every method body carries its own exact max stack, local count and scope
// depths, computed while the code is emitted: the emitter checks at every
// join (label) that all incoming paths agree on stack and scope depth.

#include <string>
#include <string_view>
#include <vector>

#include "scriptc/Block.h"
#include "scriptc/compiler/Ast.h"

namespace scriptc::compiler {

struct CompileOptions {
  // Compiled blocks whose package-level definitions (classes, functions,
  // variables, namespaces) the program may import and extend.
  std::vector<const scriptc::Block*> imports;
  // When not empty: the qualified names of the program's classes and
  // interfaces in class-index order ("Name" at the top level, "a.b.Name" in
  // package a.b). Every class must be listed once and every entry defined.
  std::vector<std::string> classOrder;
};

// Reads a class manifest: one qualified class name per line; blank lines
// and lines starting with '#' are skipped. Throws CompileError (line numbers
// in the location) on a malformed line.
std::vector<std::string> parseClassManifest(std::string_view text);

// Compiles a parsed program (scope analysis and folding run here).
scriptc::Block compileProgram(Program& program, const CompileOptions& options = {});

// Parses and compiles source text into one block with one script.
scriptc::Block compileSource(std::string_view source, const CompileOptions& options = {});

}  // namespace scriptc::compiler
