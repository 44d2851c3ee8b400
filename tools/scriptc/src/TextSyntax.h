// Keyword tables of the assembler text, shared by the assembler and the
// dumper so both spell every kind the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <ovmplus/Opcodes.h>

#include "scriptc/Block.h"

namespace scriptc {

// Pairs a keyword of the assembler text with the byte value it is written as.
struct Keyword {
  const char* name;
  uint8_t value;
};

inline constexpr Keyword kNsKinds[] = {
    {"private", kNsPrivate},     {"namespace", kNsNamespace}, {"package", kNsPackage},
    {"internal", kNsPackageInternal}, {"protected", kNsProtected}, {"explicit", kNsExplicit},
    {"staticprotected", kNsStaticProtected},
};

inline constexpr Keyword kMnKinds[] = {
    {"qname", kMnQName},         {"qnamea", kMnQNameA},         {"multiname", kMnMultiname},
    {"multinamea", kMnMultinameA}, {"rtqname", kMnRTQName},     {"rtqnamea", kMnRTQNameA},
    {"rtqnamel", kMnRTQNameL},   {"rtqnamela", kMnRTQNameLA},   {"multinamel", kMnMultinameL},
    {"multinamela", kMnMultinameLA},
};

inline constexpr Keyword kTraitKinds[] = {
    {"slot", kTraitSlot},   {"method", kTraitMethod},     {"getter", kTraitGetter}, {"setter", kTraitSetter},
    {"class", kTraitClass}, {"function", kTraitFunction}, {"const", kTraitConst},
};

inline constexpr Keyword kMethodFlags[] = {
    {"need_arguments", kNeedArguments}, {"need_activation", kNeedActivation}, {"need_rest", kNeedRest},
    {"has_optional", kHasOptional},     {"ignore_rest", kIgnoreRest},         {"native", kNative},
    {"set_dxns", kSetDxns},             {"has_paramnames", kHasParamNames},
};

inline constexpr Keyword kClassFlags[] = {
    {"sealed", kClassSealed},
    {"final", kClassFinal},
    {"interface", kClassInterface},
    {"protectedns", kClassProtectedNs},
};

// Searches the table in order by exact, case-sensitive spelling; a word that is not in the table
// gives nullopt.
template <size_t N>
std::optional<uint8_t> keywordValue(const Keyword (&table)[N], std::string_view name) {
  for (const Keyword& k : table)
    if (name == k.name) return k.value;
  return std::nullopt;
}

// Looks up the spelling for a value; a value that is not in the table gives nullptr, and when two
// entries share a value the first one listed wins.
template <size_t N>
const char* keywordName(const Keyword (&table)[N], uint8_t value) {
  for (const Keyword& k : table)
    if (k.value == value) return k.name;
  return nullptr;
}

// Typed shortcuts over keywordValue for the namespace, multiname and trait kind tables.
inline std::optional<uint8_t> nsKindByName(std::string_view n) { return keywordValue(kNsKinds, n); }
inline std::optional<uint8_t> mnKindByName(std::string_view n) { return keywordValue(kMnKinds, n); }
inline std::optional<uint8_t> traitKindByName(std::string_view n) { return keywordValue(kTraitKinds, n); }

// Opcodes by name; only those allowed in byte code.
inline std::optional<uint8_t> opcodeByName(std::string_view n) {
  // Tries every byte value, skips those without a name, and returns the first whose name matches;
  // an unknown name gives nullopt after all 256 lookups.
  for (int v = 0; v < 256; ++v) {
    const ovmplus::OpcodeInfo& info = ovmplus::opcodeInfo(static_cast<uint8_t>(v));
    if (info.named && n == info.name) return static_cast<uint8_t>(v);
  }
  return std::nullopt;
}

}  // namespace scriptc
