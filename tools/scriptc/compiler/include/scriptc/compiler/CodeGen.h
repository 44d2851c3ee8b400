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
  // Names of the source files by file index (SourceLoc::file): they name
  // the files' private namespaces when the sources name none.
  std::vector<std::string> fileNames;
};

// One source file of a multi-file compile.
struct SourceFile {
  std::string name;
  std::string text;
};

// Reads a class manifest: one qualified class name per line; blank lines
// and lines starting with '#' are skipped. Throws CompileError (line numbers
// in the location) on a malformed line.
std::vector<std::string> parseClassManifest(std::string_view text);

// A method declared `native`, with its `[native(...)]` metadata (empty
// when none was written): kind, extra, flags and handler select the record
// the native tables give it.
struct NativeDecl {
  uint32_t method = 0;
  Metadata meta;
  SourceLoc loc;
};

// Compiles a parsed program (scope analysis and folding run here); the
// native methods are listed in `natives` when given.
scriptc::Block compileProgram(Program& program, const CompileOptions& options = {},
                              std::vector<NativeDecl>* natives = nullptr);

// Parses and compiles source text into one block with one script.
scriptc::Block compileSource(std::string_view source, const CompileOptions& options = {},
                             std::vector<NativeDecl>* natives = nullptr);

// Compiles several source files into one block with one script, as if they
// were one program read in the given order; each file keeps its own imports,
// `use namespace` directives and private namespace. Errors carry the file
// index in their location. The file names replace options.fileNames.
scriptc::Block compileSources(const std::vector<SourceFile>& files, const CompileOptions& options = {},
                              std::vector<NativeDecl>* natives = nullptr);

// The `native` lines of a native-table manifest for the block's native
// methods: "native KEY kind K handler FN [extra N] [flags N]". The kind is
// 1 unless the metadata says otherwise; the handler is named after the key
// unless given: the VM's namespace written "OD3:", a private one "private:",
// then every character other than a letter or digit made '_'
// (Function/OD3:call gives Function_OD3_call).
// Throws CompileError for a kind other than 1, 2, 4 or 5, or an extra value
// on a kind that takes none.
std::string nativeManifestEntries(const scriptc::Block& block, const std::vector<NativeDecl>& natives);

}  // namespace scriptc::compiler
