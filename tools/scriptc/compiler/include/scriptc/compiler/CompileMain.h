#pragma once
// Entry of the `scriptc compile` verb.

namespace scriptc::compiler {}

// Runs `scriptc compile ARGS...`; argv[0] is the verb. Returns the exit code.
int scriptcCompileMain(int argc, char** argv);
