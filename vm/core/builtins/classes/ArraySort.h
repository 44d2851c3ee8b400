// The sort engine behind Array's sort and sortOn, and the generic element
// access that the Array natives share.
#pragma once
#include <cstdint>

#include "ovmplus/Atom.h"

namespace ovmplus {

class ArrayClass;
class ArrayObject;
class OvmCore;
class ScriptObject;
class Toplevel;

namespace ArrayOps {

// Options of sort and sortOn.
enum : int32_t {
    kCaseInsensitive = 1,
    kDescending = 2,
    kUniqueSort = 4,
    kReturnIndexedArray = 8,
    kNumeric = 16,
};

// The built-in class id of RangeError.
constexpr int kRangeErrorClass = 15;

// The atom is an instance of the Array class's instance type.
bool isArray(Toplevel* toplevel, Atom a);
// ToUint32 of the object's public `length`, read and written through the
// toplevel's property operations.
uint32_t getLength(Toplevel* toplevel, ScriptObject* object);
void setLength(Toplevel* toplevel, ScriptObject* object, uint32_t length);
// The environment's Array class object.
ArrayClass* arrayClass(Toplevel* toplevel);

// sort (arguments: compare function and/or options) and sortOn.
Atom sort(Toplevel* toplevel, Atom object, ArrayObject* args);
Atom sortOn(Toplevel* toplevel, Atom object, Atom names, Atom options);

} // namespace ArrayOps

} // namespace ovmplus
