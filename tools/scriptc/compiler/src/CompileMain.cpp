#include "scriptc/compiler/CompileMain.h"

#include <cstdio>

int scriptcCompileMain(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "scriptc compile: not yet available\n");
  return 2;
}
