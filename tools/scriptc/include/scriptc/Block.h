// In-memory model of one byte-code block, index for index as the file holds
// it. The model does not validate anything: the writer writes exactly what it
// holds, so tests can build malformed blocks through it, and the reader fills
// it from a file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scriptc {

// Namespace kinds (namespace constants and namespace default values).
enum NsKind : uint8_t {
  kNsPrivate = 0x05,
  kNsNamespace = 0x08,
  kNsPackage = 0x16,
  kNsPackageInternal = 0x17,
  kNsProtected = 0x18,
  kNsExplicit = 0x19,
  kNsStaticProtected = 0x1A,
};

// Multiname kinds.
enum MnKind : uint8_t {
  kMnQName = 0x07,
  kMnQNameA = 0x0D,
  kMnMultiname = 0x09,
  kMnMultinameA = 0x0E,
  kMnRTQName = 0x0F,
  kMnRTQNameA = 0x10,
  kMnRTQNameL = 0x11,
  kMnRTQNameLA = 0x12,
  kMnMultinameL = 0x1B,
  kMnMultinameLA = 0x1C,
};

// Kinds of default values (slot values and optional parameters). The
// namespace kinds above are value kinds too.
enum ValueKind : uint8_t {
  kValUndefined = 0x00,
  kValUtf8 = 0x01,
  kValInt = 0x03,
  kValUInt = 0x04,
  kValDouble = 0x06,
  kValFalse = 0x0A,
  kValTrue = 0x0B,
  kValNull = 0x0C,
};

// Method flags.
enum MethodFlag : uint8_t {
  kNeedArguments = 0x01,
  kNeedActivation = 0x02,
  kNeedRest = 0x04,
  kHasOptional = 0x08,
  kIgnoreRest = 0x10,
  kNative = 0x20,
  kSetDxns = 0x40,
  kHasParamNames = 0x80,
};

// Instance flags.
enum ClassFlag : uint8_t {
  kClassSealed = 0x01,
  kClassFinal = 0x02,
  kClassInterface = 0x04,
  kClassProtectedNs = 0x08,
};

// Trait kinds (low 4 bits of the kind byte) and attributes (high 4 bits).
enum TraitKind : uint8_t {
  kTraitSlot = 0,
  kTraitMethod = 1,
  kTraitGetter = 2,
  kTraitSetter = 3,
  kTraitClass = 4,
  kTraitFunction = 5,
  kTraitConst = 6,
};
enum TraitAttr : uint8_t {
  kAttrFinal = 0x1,
  kAttrOverride = 0x2,
  kAttrMetadata = 0x4,
};

inline constexpr uint16_t kMinorVersion = 16;
inline constexpr uint16_t kMajorVersion = 46;

struct NamespaceEntry {
  uint8_t kind = kNsPackage;
  uint32_t name = 0;  // string index, 0 = none
  bool operator==(const NamespaceEntry&) const = default;
};

struct MultinameEntry {
  uint8_t kind = kMnQName;
  uint32_t ns = 0;     // namespace index (qualified names)
  uint32_t name = 0;   // string index
  uint32_t nsset = 0;  // namespace-set index (multinames)
  bool operator==(const MultinameEntry&) const = default;
};

// A default value: index into the table its kind selects (0 = no value).
struct ValueRef {
  uint32_t index = 0;
  uint8_t kind = 0;
  bool operator==(const ValueRef&) const = default;
};

struct Trait {
  uint32_t name = 0;        // multiname index (a qualified name)
  uint8_t kind = kTraitSlot;  // TraitKind
  uint8_t attrs = 0;          // TraitAttr bits
  // Slot, const, class, function: the slot id. Method, getter, setter: the
  // dispatch id.
  uint32_t id = 0;
  // Slot, const: type name (multiname index, 0 = any). Class: class index.
  // Method, getter, setter, function: method index.
  uint32_t index = 0;
  // Slot, const: default value; its kind byte is written only when the
  // index is not 0.
  ValueRef value;
  std::vector<uint32_t> metadata;  // written when attrs has kAttrMetadata
};

struct MethodInfo {
  uint32_t returnType = 0;              // multiname index, 0 = any
  std::vector<uint32_t> paramTypes;     // multiname indices
  uint32_t name = 0;                    // string index
  uint8_t flags = 0;                    // MethodFlag bits; they decide the layout
  std::vector<ValueRef> optionals;      // written when flags has kHasOptional
  std::vector<uint32_t> paramNames;     // written when flags has kHasParamNames
                                        // (one per parameter)
};

struct MetadataInfo {
  uint32_t name = 0;                                 // string index
  std::vector<std::pair<uint32_t, uint32_t>> items;  // key, value string indices
};

struct InstanceInfo {
  uint32_t name = 0;       // multiname index
  uint32_t super = 0;      // multiname index, 0 = no base
  uint8_t flags = 0;       // ClassFlag bits
  uint32_t protectedNs = 0;  // written when flags has kClassProtectedNs
  std::vector<uint32_t> interfaces;  // multiname indices
  uint32_t iinit = 0;      // method index
  std::vector<Trait> traits;
};

struct ClassInfo {
  uint32_t cinit = 0;      // method index
  std::vector<Trait> traits;
};

struct ScriptInfo {
  uint32_t init = 0;       // method index
  std::vector<Trait> traits;
};

struct ExceptionInfo {
  uint32_t from = 0, to = 0, target = 0;
  uint32_t type = 0;     // multiname index, 0 = any
  uint32_t varName = 0;  // multiname index, 0 = none
};

struct MethodBody {
  uint32_t method = 0;
  uint32_t maxStack = 0;
  uint32_t localCount = 0;
  uint32_t initScopeDepth = 0;
  uint32_t maxScopeDepth = 0;
  std::vector<uint8_t> code;
  std::vector<ExceptionInfo> exceptions;
  std::vector<Trait> traits;  // activation traits
};

// Constant tables hold their entries from index 1 on: entry i of a table is
// element i - 1 of its vector, and the count written is size + 1 (0 when the
// table is empty).
struct Block {
  uint16_t minor = kMinorVersion;
  uint16_t major = kMajorVersion;
  std::vector<int32_t> ints;
  std::vector<uint32_t> uints;
  std::vector<double> doubles;
  std::vector<std::string> strings;  // bytes as they stand (UTF-8)
  std::vector<NamespaceEntry> namespaces;
  std::vector<std::vector<uint32_t>> nssets;  // namespace indices
  std::vector<MultinameEntry> multinames;
  std::vector<MethodInfo> methods;
  std::vector<MetadataInfo> metadata;
  std::vector<InstanceInfo> instances;  // one per class, same order as classes
  std::vector<ClassInfo> classes;
  std::vector<ScriptInfo> scripts;
  std::vector<MethodBody> bodies;
};

// Pool-index helpers: index i (from 1) of a table stored from index 1 on.
template <class T>
inline const T* poolEntry(const std::vector<T>& table, uint32_t index) {
  return index >= 1 && index <= table.size() ? &table[index - 1] : nullptr;
}
template <class T>
inline uint32_t poolCount(const std::vector<T>& table) {
  return table.empty() ? 0 : static_cast<uint32_t>(table.size() + 1);
}

}  // namespace scriptc
