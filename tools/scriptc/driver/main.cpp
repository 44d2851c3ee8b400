// scriptc: the byte-code toolchain's command-line driver.
//
//   scriptc asm SOURCE -o BLOCK
//   scriptc dump BLOCK [--listing] [-o TEXT]
//   scriptc natives BLOCK [--manifest FILE] --header FILE --source FILE [--header-include PATH]
//   scriptc compile ...            (when the compiler is built in)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scriptc/Assembler.h"
#include "scriptc/Dumper.h"
#include "scriptc/Natives.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"

#ifdef SCRIPTC_HAS_COMPILER
#include "scriptc/compiler/CompileMain.h"
#endif

namespace {

// Prints the synopsis to stderr and returns 2, so each caller can return its result directly as
// the exit status for a bad command line; the compile line appears only when the compiler is built
// in.
int usage() {
  std::fputs(
      "usage: scriptc asm SOURCE -o BLOCK\n"
      "       scriptc dump BLOCK [--listing] [-o TEXT]\n"
      "       scriptc natives BLOCK [--manifest FILE] --header FILE --source FILE [--header-include PATH]\n"
#ifdef SCRIPTC_HAS_COMPILER
      "       scriptc compile ...\n"
#endif
      ,
      stderr);
  return 2;
}

// Reads the whole file as raw bytes, with no newline translation. On an open failure it prints a
// message and returns false, leaving out as it was.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scriptc: cannot open %s\n", path.c_str());
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& data) {
  // Any existing file is truncated. The stream state is checked only after the write, so a failed
  // open and a failed write give the same message.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "scriptc: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Holds the options shared by all verbs. ok turns false when an option is unknown or lacks its
// value; main then prints the usage.
struct Args {
  std::vector<std::string> positional;
  std::string output, manifest, header, source, headerInclude;
  bool listing = false;
  bool ok = true;
};

Args parseArgs(int argc, char** argv) {
  Args a;
  // Starts at 2 because argv[1] is the verb. A repeated option keeps the last value given.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value. When the option is the last argument, the
    // field stays unchanged and ok is cleared.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "scriptc: %s needs a value\n", arg.c_str());
        a.ok = false;
      } else {
        into = argv[++i];
      }
    };
    if (arg == "-o") value(a.output);
    else if (arg == "--manifest") value(a.manifest);
    else if (arg == "--header") value(a.header);
    else if (arg == "--source") value(a.source);
    else if (arg == "--header-include") value(a.headerInclude);
    else if (arg == "--listing") a.listing = true;
    else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "scriptc: unknown option %s\n", arg.c_str());
      a.ok = false;
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

// Keeps the raw bytes alongside the parsed block, because emitNativeTables needs both.
bool loadBlock(const std::string& path, std::vector<uint8_t>& bytes, scriptc::Block& block) {
  std::string data;
  if (!readFile(path, data)) return false;
  bytes.assign(data.begin(), data.end());
  scriptc::ReadError error;
  if (!scriptc::readBlock(bytes, block, &error)) {
    std::fprintf(stderr, "%s: error %d at byte %zu: %s\n", path.c_str(), error.id, error.offset, error.message.c_str());
    return false;
  }
  return true;
}

int runAsm(const Args& a) {
  // asm needs exactly one source file and an -o target.
  if (a.positional.size() != 1 || a.output.empty()) return usage();
  std::string text;
  if (!readFile(a.positional[0], text)) return 1;
  scriptc::Block block;
  std::vector<scriptc::AsmError> errors;
  // The assembler reports every error, and each is printed as SOURCE:LINE: message.
  if (!scriptc::assemble(text, block, &errors)) {
    for (const auto& e : errors) std::fprintf(stderr, "%s:%d: %s\n", a.positional[0].c_str(), e.line, e.message.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = scriptc::writeBlock(block);
  return writeFile(a.output, std::string(bytes.begin(), bytes.end())) ? 0 : 1;
}

int runDump(const Args& a) {
  if (a.positional.size() != 1) return usage();
  std::vector<uint8_t> bytes;
  scriptc::Block block;
  if (!loadBlock(a.positional[0], bytes, block)) return 1;
  std::string text = a.listing ? scriptc::listBlock(block) : scriptc::dumpBlock(block);
  // Without -o the text goes to stdout, and the exit status is 0 whatever fwrite returns.
  if (a.output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  return writeFile(a.output, text) ? 0 : 1;
}

int runNatives(const Args& a) {
  if (a.positional.size() != 1 || a.header.empty() || a.source.empty()) return usage();
  std::vector<uint8_t> bytes;
  scriptc::Block block;
  if (!loadBlock(a.positional[0], bytes, block)) return 1;
  scriptc::NativeManifest manifest;
  std::string error;
  if (!a.manifest.empty()) {
    std::string text;
    if (!readFile(a.manifest, text)) return 1;
    if (!scriptc::parseManifest(text, manifest, &error)) {
      std::fprintf(stderr, "%s: %s\n", a.manifest.c_str(), error.c_str());
      return 1;
    }
  } else {
    // Without a manifest the library takes its name from the header file.
    std::string base = a.header.substr(a.header.find_last_of('/') + 1);
    // For example, "gen/Foo.natives.h" gives the base "Foo.natives.h" and the library "Foo". With
    // no '/', npos + 1 is 0, so the whole path is the base.
    manifest.library = base.substr(0, base.find('.'));
  }
  std::string include = a.headerInclude;
  // By default the generated source includes the header by its base name, e.g. "gen/Foo.h" becomes
  // "Foo.h".
  if (include.empty()) include = a.header.substr(a.header.find_last_of('/') + 1);
  scriptc::GeneratedTables out;
  if (!scriptc::emitNativeTables(block, bytes, manifest, include, out, &error)) {
    std::fprintf(stderr, "%s: %s\n", a.positional[0].c_str(), error.c_str());
    return 1;
  }
  // && short-circuits, so the source is not written when writing the header fails.
  return writeFile(a.header, out.header) && writeFile(a.source, out.source) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string verb = argv[1];
#ifdef SCRIPTC_HAS_COMPILER
  // This runs before parseArgs, so the compiler's own options never reach this driver's parser.
  if (verb == "compile") return scriptcCompileMain(argc - 1, argv + 1);  // argv[0] becomes the verb
#endif
  Args a = parseArgs(argc, argv);
  if (!a.ok) return usage();
  if (verb == "asm") return runAsm(a);
  if (verb == "dump") return runDump(a);
  if (verb == "natives") return runNatives(a);
  // An unknown verb also ends with the usage text and status 2.
  return usage();
}
