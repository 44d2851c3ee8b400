// The operations on script objects, methods and error classes that the value
// conversions, stack traces and error throws of the core need. The object
// model defines them (they stand for virtual operations of ScriptObject and
// MethodInfo); the core library carries weak defaults for a VM in which no
// script object exists yet.
#pragma once
#include <cstddef>

#include "ovmplus/Atom.h"

namespace ovmplus {

class OvmCore;
class String;
class ScriptObject;
class MethodInfo;
class ClassClosure;
class Toplevel;
class VTable;

namespace ObjectModel {
// The object's default value; hint 0 number, 1 string (virtual operations 26, 27).
Atom defaultValue(ScriptObject* object, int hint);
// The object's message form (virtual operation 35).
String* format(OvmCore* core, ScriptObject* object);
// "xml", "function" or "object".
String* typeofName(OvmCore* core, ScriptObject* object);
// The method's name as it formats itself in traces.
String* methodName(OvmCore* core, MethodInfo* info);
// A new instance of an error class made with (message, id); undefined when none.
Atom constructError(OvmCore* core, ClassClosure* errorClass, String* message, int id);
// The stack trace stored in an instance of the core's Error type, or null
// when the atom is no such instance.
class StackTrace* errorStackTrace(OvmCore* core, Atom atom);
// The core's default global object for a vtable, and its native size.
Toplevel* createToplevel(OvmCore* core, VTable* vtable);
size_t toplevelNativeSize(OvmCore* core);
} // namespace ObjectModel

} // namespace ovmplus
