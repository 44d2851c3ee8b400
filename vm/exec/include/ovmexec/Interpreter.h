// The interpreter and its typed entry thunks. A verified method that runs in
// the interpreter has one of the thunks as its code entry; the thunk runs
// `interpret` and converts the resulting atom to the native form of the
// method's declared return type.
#pragma once
#include <cstdint>

#include "ovmplus/Atom.h"

namespace ovmplus {

class MethodEnv;
class Multiname;

// Runs a verified method on a frame of atoms; returns its result as an atom
// already coerced to the declared return type. The arguments are the native
// argument area of a code entry (receiver first); they are boxed to atoms
// in place. A frame that does not fit in the rest of the machine stack
// raises the stack-overflow error (1023) instead of being allocated.
Atom interpret(MethodEnv* env, int32_t argc, uint32_t* ap);
// The same with the receiver and arguments as atoms already coerced to the
// parameter types (MethodEnv::coerceArgs), for methods without a rest or
// arguments array.
Atom interpretAtoms(MethodEnv* env, int32_t argc, Atom* args);

// Code entry of interpreted methods whose return type is not Number: the
// atom itself (no type, Object, void), the integer (int, uint), 0 or 1
// (Boolean), or the untagged pointer (other types).
uintptr_t interpEnter32(MethodEnv* env, int32_t argc, uint32_t* ap);
// Code entry of interpreted methods whose return type is Number.
double interpEnterDouble(MethodEnv* env, int32_t argc, uint32_t* ap);
// Atom entry of interpreted methods (MethodInfo::atomEntry): the result that
// calling the code entry and boxing its result by the return type gives.
Atom interpEnterAtoms(MethodEnv* env, int32_t argc, Atom* args);

// Completes a multiname's runtime parts from the operand stack: `sp` is the
// topmost entry; the runtime name (topmost) and then the runtime namespace
// are popped. With `isDelete`, XML and XMLList names are refused (1119).
// Returns the new topmost entry.
Atom* initMultinameFromStack(MethodEnv* env, Multiname& name, Atom* sp, bool isDelete);

// The lowest machine-stack address that interpreted frames may use on the
// calling thread (a reserve for the native code they call is kept below).
uintptr_t interpreterStackLimit();

} // namespace ovmplus
