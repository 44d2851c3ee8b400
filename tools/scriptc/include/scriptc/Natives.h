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
//   type NAME CPPTYPE              C++ class of a script type's objects
// CLASS is a class's qualified name as the block gives it ("name" in the
// public namespace, else "uri::name"). KEY names a native method by where
// the block binds it: "CLASS/member" for an instance member, "CLASS$/member"
// for a static one, "global/member" for a script's, with "/get" or "/set"
// after an accessor and "uri::member" for a member outside the public
// namespace; "CLASS$iinit", "CLASS$cinit" and "global$init" for
// initialisers. Every native method of the block needs exactly one entry.
//
// Handlers are declared by the generated header as static members of the
// library's `Natives` struct (NAME::Natives::FN), with the prototype that
// the record kind and the method's declared types give; a handler is defined
// against that declaration, so one whose signature differs does not compile
// and one that is missing does not link. Prototypes, receiver first:
//   kind 1: RET FN(RECEIVER self, P1 ..., Pn [, const Atom* rest, uint32_t restCount])
//   kind 2: RET FN(RECEIVER self, int32_t extra, P1 ..., Pn [, rest, restCount])
//   kind 4: RET4 FN(RECEIVER self, const Atom* args, int32_t argc)
//   kind 5: RET4 FN(RECEIVER self, int32_t extra, const Atom* args, int32_t argc)
// The rest range is there when the method takes rest arguments or the record
// flags say so. Declared types map to: `*` and Object: ovmplus::Atom; int:
// int32_t; uint: uint32_t; Number: double; Boolean: uint8_t (0 or 1); String:
// ovmplus::String*; Namespace: ovmplus::Namespace*; void (returns): void;
// another class: a pointer to the C++ class a `type` line gives it, else
// ovmplus::ScriptObject*. RET4 is double for a Number return, else Atom. The
// receiver of an instance member is typed as its class (Atom for Object,
// int, uint, Number and Boolean), of a static member as the class object
// ("type CLASS$ CPPTYPE", else ovmplus::ClassClosure*), of a script's member
// as the global object ("type global CPPTYPE", else ovmplus::ScriptObject*).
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
  std::vector<std::pair<std::string, std::string>> types;  // script type name, C++ class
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
