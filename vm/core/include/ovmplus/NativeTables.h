// Layouts of the native tables that a byte-code library carries next to its
// block: which methods are native and which handler runs each, which classes
// and scripts have native objects, and the descriptor that ties a library's
// block and tables together. Every record is a row of 32-bit words; a record
// whose first word is -1 ends a table.
#pragma once

#include <cstdint>

namespace ovmplus {

class VTable;
class ClassClosure;
class ScriptObject;

// A handler's real signature depends on the record kind; the table holds it
// as a plain code address.
using NativeHandler = void (*)();
using NativeClassCreator = ClassClosure* (*)(VTable* classVTable);
using NativeScriptCreator = ScriptObject* (*)(VTable* globalVTable);

enum NativeMethodKind : int32_t {
  kNativeTyped = 1,         // typed arguments through a native thunk
  kNativeTypedExtra = 2,    // as 1, with the record's extra value
  kNativeAtoms = 4,         // (receiver, argument atoms, count)
  kNativeAtomsExtra = 5,    // (receiver, extra value, argument atoms, count)
};

// Flag values that a record may carry.
enum : uint32_t {
  kNativeFlagNeedsRest = 0x4,
  kNativeFlagsCompilerContext = 0x00480000,
};

inline constexpr int32_t kNativeTableEnd = -1;

struct NativeMethodRecord {
  int32_t methodIndex;    // -1 ends the table
  int32_t kind;           // NativeMethodKind
  NativeHandler handler;
  int32_t extra;          // kinds 2 and 5; 0 otherwise
  uint32_t flags;
};

struct NativeClassRecord {
  int32_t classIndex;     // -1 ends the table
  NativeClassCreator create;
  const NativeMethodRecord* methods;
  uint32_t classObjectSize;
  uint32_t instanceSize;
};

struct NativeScriptRecord {
  int32_t scriptIndex;    // -1 ends the table
  NativeScriptCreator create;
  const NativeMethodRecord* methods;
  uint32_t globalObjectSize;
};

struct BuiltinByteCodeDescriptor {
  uint32_t blockLength;
  const uint8_t* block;
  uint32_t nativeMethodCount;   // highest native method index + 1
  uint32_t classCount;          // highest class index + 1
  uint32_t scriptCount;
  const NativeClassRecord* classes;
  const NativeScriptRecord* scripts;
};

static_assert(sizeof(void*) != 4 || sizeof(NativeMethodRecord) == 5 * 4, "5-word method record");
static_assert(sizeof(void*) != 4 || sizeof(NativeClassRecord) == 5 * 4, "5-word class record");
static_assert(sizeof(void*) != 4 || sizeof(NativeScriptRecord) == 4 * 4, "4-word script record");
static_assert(sizeof(void*) != 4 || sizeof(BuiltinByteCodeDescriptor) == 7 * 4, "7-word descriptor");

}  // namespace ovmplus
