// The native-table emitter: from a block and a manifest of its natives,
// writes the C++ tables a library carries next to its block (method, class
// and script records and the descriptor), with the block's bytes and
// enumerations of its class indices and native method indices.
//
// Manifest, one entry a line ('#' starts a comment):
//   library NAME                   C++ name stem: NAME::kBlock, NAME::kDescriptor ...
//   namespace a::b                 C++ namespace of the generated code (optional)
//   include "file.h"               declarations of handlers and creators
//   class CLASS create FN size EXPR instance EXPR
//   script INDEX create FN size EXPR
//   native KEY kind K handler FN [extra N] [flags N]
// CLASS is a class's qualified name as the block gives it ("name" in the
// public namespace, else "uri::name"). KEY names a native method by where
// the block binds it: "CLASS/member" for an instance member, "CLASS$/member"
// for a static one, "global/member" for a script's, with "/get" or "/set"
// after an accessor and "uri::member" for a member outside the public
// namespace; "CLASS$iinit", "CLASS$cinit" and "global$init" for
// initialisers. Every native method of the block needs exactly one entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scriptc/Block.h"

namespace scriptc {

struct NativeManifest {
  struct ClassEntry {
    std::string name, create, classSize, instanceSize;
  };
  struct ScriptEntry {
    uint32_t index = 0;
    std::string create, size;
  };
  struct NativeEntry {
    std::string key;
    int32_t kind = 1;
    std::string handler;
    int32_t extra = 0;
    uint32_t flags = 0;
  };
  std::string library;
  std::string cppNamespace;
  std::vector<std::string> includes;
  std::vector<ClassEntry> classes;
  std::vector<ScriptEntry> scripts;
  std::vector<NativeEntry> natives;
};

bool parseManifest(std::string_view text, NativeManifest& out, std::string* error = nullptr);

// Every native method of the block with its key (see above), by method index.
std::vector<std::pair<uint32_t, std::string>> nativeMethodKeys(const Block& block);

// A class's qualified name as manifests and keys write it.
std::string className(const Block& block, uint32_t classIndex);

struct GeneratedTables {
  std::string header;
  std::string source;
};

// `bytes` is the block as written; `headerInclude` is how the source
// includes the generated header.
bool emitNativeTables(const Block& block, const std::vector<uint8_t>& bytes, const NativeManifest& manifest,
                      const std::string& headerInclude, GeneratedTables& out, std::string* error = nullptr);

}  // namespace scriptc
