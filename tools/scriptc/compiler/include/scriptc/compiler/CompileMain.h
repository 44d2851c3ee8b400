#pragma once
// Entry of the `scriptc compile` verb:
//   scriptc compile SOURCE... -o BLOCK [--classes MANIFEST] [--natives ENTRIES] [--import BLOCK]...
// compiles the source files, in the order given, into one byte-code block
// with one script, with the classes in
// the order of the manifest when one is given, and writes the `native`
// lines of the native-table manifest to ENTRIES when asked. The definitions
// of every imported block (read with the tool's reader) may be imported and
// extended by the sources. Errors are printed as
// "SOURCE:line:col: message" and give exit code 1; bad arguments give 2.

// argv[0] is the verb itself. Returns the process exit code.
int scriptcCompileMain(int argc, char** argv);
