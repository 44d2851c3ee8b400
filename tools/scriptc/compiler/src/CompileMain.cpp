/*
 * Command-line driver that compiles script sources into one block file and can also write native
 * entries. It reads every source, an optional class manifest and any imported blocks in full
 * before compiling, and stops at the first read or parse failure. Compile errors are reported
 * against the manifest while the manifest is being parsed, and against a source file afterwards.
 * Exit status is 2 for a usage error, 1 for any other failure and 0 on success.
 */
#include "scriptc/compiler/CompileMain.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "scriptc/Reader.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

int scriptcCompileMain(int argc, char** argv) {
  std::vector<std::string> in, imports;
  std::string out, manifest, nativesOut;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--classes" && i + 1 < argc) manifest = argv[++i];
    else if (a == "--natives" && i + 1 < argc) nativesOut = argv[++i];
    else if (a == "--import" && i + 1 < argc) imports.push_back(argv[++i]);
    else if (!a.empty() && a[0] != '-') in.push_back(a);
    else in.clear(), out.clear(), i = argc;
  }
  if (in.empty() || out.empty()) {
    std::cerr << "usage: scriptc compile SOURCE... -o BLOCK [--classes MANIFEST] [--natives ENTRIES] [--import BLOCK]...\n";
    return 2;
  }
  auto readFile = [](const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::cerr << path << ": cannot read\n";
      return false;
    }
    // Reads the whole file as raw bytes, which suits both text sources and binary blocks.
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
  };
  std::vector<scriptc::compiler::SourceFile> files;
  for (const std::string& path : in) {
    // The entry is appended first and then filled in place, so the text is not copied after
    // reading.
    files.push_back({path, {}});
    if (!readFile(path, files.back().text)) return 1;
  }
  std::string manifestText;
  if (!manifest.empty() && !readFile(manifest, manifestText)) return 1;
  // Blocks whose definitions the sources import.
  std::vector<scriptc::Block> importedBlocks(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    std::string bytes;
    if (!readFile(imports[i], bytes)) return 1;
    scriptc::ReadError err;
    if (!scriptc::readBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), importedBlocks[i], &err)) {
      std::cerr << imports[i] << ": not a readable block: " << err.message << "\n";
      return 1;
    }
  }
  std::vector<uint8_t> bytes;
  std::string nativeLines;
  bool inManifest = true;
  try {
    scriptc::compiler::CompileOptions options;
    // The manifest is parsed inside the try block so that a malformed manifest is reported as a
    // compile error with the manifest's path.
    if (!manifest.empty()) options.classOrder = scriptc::compiler::parseClassManifest(manifestText);
    // These pointers refer to elements of importedBlocks, which is never resized after this point,
    // so they stay valid through compileSources.
    for (const scriptc::Block& b : importedBlocks) options.imports.push_back(&b);
    // Any CompileError thrown from here on is attributed to a source file rather than the
    // manifest.
    inManifest = false;
    std::vector<scriptc::compiler::NativeDecl> natives;
    scriptc::Block block = scriptc::compiler::compileSources(files, options, &natives);
    bytes = scriptc::writeBlock(block);
    nativeLines = scriptc::compiler::nativeManifestEntries(block, natives);
  } catch (const scriptc::compiler::CompileError& e) {
    // A file index outside the source list falls back to the first source, so the message always
    // names some input path.
    uint32_t file = e.loc().file < in.size() ? e.loc().file : 0;
    std::cerr << (inManifest ? manifest : in[file]) << ":" << e.what() << "\n";
    return 1;
  }
  auto writeFile = [](const std::string& path, const char* data, size_t size) {
    std::ofstream o(path, std::ios::binary);
    o.write(data, std::streamsize(size));
    // A failed open and a failed write both leave the stream in a failed state, so this one check
    // covers both.
    if (!o) std::cerr << path << ": cannot write\n";
    return bool(o);
  };
  if (!writeFile(out, reinterpret_cast<const char*>(bytes.data()), bytes.size())) return 1;
  if (!nativesOut.empty() && !writeFile(nativesOut, nativeLines.data(), nativeLines.size())) return 1;
  return 0;
}
