// Defaults of the object-model operations for a VM that has no script
// objects yet; the object model's own definitions replace them at link time.
#include "ovmplus/ObjectModelHooks.h"

#include "ovmplus/OvmCore.h"

namespace ovmplus {

namespace ObjectModel {

__attribute__((weak)) Atom defaultValue(ScriptObject* object, int hint)
{
    (void)object;
    (void)hint;
    return undefinedAtom;
}

__attribute__((weak)) String* format(OvmCore* core, ScriptObject* object)
{
    (void)object;
    return core->kobject;
}

__attribute__((weak)) String* typeofName(OvmCore* core, ScriptObject* object)
{
    (void)object;
    return core->kobject;
}

__attribute__((weak)) String* methodName(OvmCore* core, MethodInfo* info)
{
    (void)info;
    return core->knull;
}

__attribute__((weak)) Atom constructError(OvmCore* core, ClassClosure* errorClass, String* message, int id)
{
    (void)core;
    (void)errorClass;
    (void)id;
    return message ? makeAtom(message, kStringType) : undefinedAtom;
}

__attribute__((weak)) StackTrace* errorStackTrace(OvmCore* core, Atom atom)
{
    (void)core;
    (void)atom;
    return nullptr;
}

__attribute__((weak)) Toplevel* createToplevel(OvmCore* core, VTable* vtable)
{
    (void)core;
    (void)vtable;
    return nullptr;
}

__attribute__((weak)) size_t toplevelNativeSize(OvmCore* core)
{
    (void)core;
    return 0;
}

} // namespace ObjectModel

} // namespace ovmplus
