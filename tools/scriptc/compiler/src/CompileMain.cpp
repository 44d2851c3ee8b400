#include "scriptc/compiler/CompileMain.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

int scriptcCompileMain(int argc, char** argv) {
  std::string in, out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (in.empty() && !a.empty() && a[0] != '-') in = a;
    else in.clear(), out.clear(), i = argc;
  }
  if (in.empty() || out.empty()) {
    std::cerr << "usage: scriptc compile SOURCE -o BLOCK\n";
    return 2;
  }
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::cerr << in << ": cannot read\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes;
  try {
    bytes = scriptc::writeBlock(scriptc::compiler::compileSource(text));
  } catch (const scriptc::compiler::CompileError& e) {
    std::cerr << in << ":" << e.what() << "\n";
    return 1;
  }
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!o) {
    std::cerr << out << ": cannot write\n";
    return 1;
  }
  return 0;
}
