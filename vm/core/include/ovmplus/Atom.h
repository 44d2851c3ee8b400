// The VM's tagged value word: the low three bits say what an atom is.
#pragma once
#include <cstdint>

#include "ovmplus/Types.h"

namespace ovmplus {

class String;
class Namespace;
class ScriptObject;

enum AtomTag {
    kUnusedAtomTag = 0,  // a plain value that is not an atom
    kObjectType = 1,
    kStringType = 2,
    kNamespaceType = 3,
    kSpecialType = 4,    // undefined
    kBooleanType = 5,    // value in bit 3
    kIntegerType = 6,    // signed 29-bit value in bits 3..31
    kDoubleType = 7      // address of a boxed double
};

constexpr Atom nullObjectAtom = 1;
constexpr Atom nullStringAtom = 2;
constexpr Atom nullNsAtom = 3;
constexpr Atom undefinedAtom = 4;
constexpr Atom falseAtom = 5;
constexpr Atom trueAtom = 13;
constexpr Atom zeroIntAtom = 6;

// Range of the integer tag.
constexpr int32_t kAtomMinInt = -268435456;
constexpr int32_t kAtomMaxInt = 268435455;

inline int atomKind(Atom a) { return int(a & 7); }
inline void* atomPtr(Atom a) { return reinterpret_cast<void*>(a & ~Atom(7)); }
// Every value below 4 is a null; every value up to 4 is null or undefined.
inline bool isNull(Atom a) { return uintptr_t(a) < 4; }
inline bool isNullOrUndefined(Atom a) { return uintptr_t(a) <= 4; }
inline bool isObjectAtom(Atom a) { return atomKind(a) == kObjectType && !isNull(a); }
inline bool isStringAtom(Atom a) { return atomKind(a) == kStringType && !isNull(a); }
inline bool isNamespaceAtom(Atom a) { return atomKind(a) == kNamespaceType && !isNull(a); }
inline bool isIntAtom(Atom a) { return atomKind(a) == kIntegerType; }
inline bool isDoubleAtom(Atom a) { return atomKind(a) == kDoubleType; }
inline bool isNumberAtom(Atom a) { return atomKind(a) >= kIntegerType; }
inline int32_t atomInt(Atom a) { return int32_t(a) >> 3; }
inline double atomDouble(Atom a) { return *reinterpret_cast<const double*>(atomPtr(a)); }
inline String* atomString(Atom a) { return reinterpret_cast<String*>(atomPtr(a)); }
inline Namespace* atomNamespace(Atom a) { return reinterpret_cast<Namespace*>(atomPtr(a)); }
inline ScriptObject* atomObject(Atom a) { return reinterpret_cast<ScriptObject*>(atomPtr(a)); }
inline Atom makeAtom(const void* p, AtomTag tag) { return Atom(reinterpret_cast<uintptr_t>(p) | uintptr_t(tag)); }

} // namespace ovmplus
