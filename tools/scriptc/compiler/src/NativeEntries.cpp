#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <ovmplus/BuiltinNamespaces.h>

#include "scriptc/Natives.h"
#include "scriptc/compiler/CodeGen.h"

namespace scriptc::compiler {

namespace {

// A number written in metadata: decimal or 0x hexadecimal.
uint32_t metadataNumber(const std::string& text, SourceLoc loc) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end) throw CompileError(loc, "'" + text + "' is not a number");
  return uint32_t(v);
}

// The extra value of a native is a signed 32-bit number (setters tell UTC
// from local time by its sign).
int32_t metadataSignedNumber(const std::string& text, SourceLoc loc) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    throw CompileError(loc, "'" + text + "' is not a signed 32-bit number");
  return int32_t(v);
}

// The default handler name of a native: its key with the VM's namespace
// written "OD3:" and private namespaces "private:", every character other
// than a letter or digit then made '_' (Function/OD3:call -> Function_OD3_call).
std::string defaultHandler(const Block& block, const std::string& key) {
  std::string k = key;
  auto replace = [&](const std::string& uri, const std::string& by) {
    const std::string from = "/" + uri + "::";
    for (size_t at = k.find(from); at != std::string::npos; at = k.find(from, at + 1)) k.replace(at + 1, from.size() - 1, by);
  };
  replace(ovmplus::kOD3NamespaceUri, "OD3:");
  for (const NamespaceEntry& n : block.namespaces) {
    const std::string* uri = poolEntry(block.strings, n.name);
    if (n.kind == kNsPrivate && uri && !uri->empty()) replace(*uri, "private:");
  }
  std::string handler;
  for (char c : k) handler += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return handler;
}

}  // namespace

std::string nativeManifestEntries(const Block& block, const std::vector<NativeDecl>& natives) {
  std::map<uint32_t, const NativeDecl*> byMethod;
  for (auto& d : natives) byMethod[d.method] = &d;
  std::string out;
  for (auto& [method, key] : nativeMethodKeys(block)) {
    std::string handler = defaultHandler(block, key);
    uint32_t kind = 1;
    std::string extra, flags;
    auto it = byMethod.find(method);
    SourceLoc loc = it != byMethod.end() ? it->second->loc : SourceLoc{};
    if (it != byMethod.end()) {
      for (auto& item : it->second->meta.items) {
        if (item.key == "kind") kind = metadataNumber(item.value, loc);
        else if (item.key == "extra") extra = std::to_string(metadataSignedNumber(item.value, loc));
        else if (item.key == "flags") flags = std::to_string(metadataNumber(item.value, loc));
        else if (item.key == "handler") handler = item.value;
        else throw CompileError(loc, "unknown native metadata key '" + item.key + "'");
      }
    }
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5)
      throw CompileError(loc, "native kind " + std::to_string(kind) + " of " + key + " is not 1, 2, 4 or 5");
    if (!extra.empty() && kind != 2 && kind != 5)
      throw CompileError(loc, "native kind " + std::to_string(kind) + " of " + key + " takes no extra value");
    out += "native " + key + " kind " + std::to_string(kind) + " handler " + handler;
    if (!extra.empty()) out += " extra " + extra;
    if (!flags.empty()) out += " flags " + flags;
    out += "\n";
  }
  return out;
}

}  // namespace scriptc::compiler
