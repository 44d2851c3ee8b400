// The native methods of Object, Class, Function, Namespace, method closures
// and Error: what the byte code of those classes calls.
#include "VmBuiltins.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/ErrorClass.h"
#include "ovmplus/FunctionClass.h"
#include "ovmplus/MethodClosure.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

using Natives = VmBuiltins::Natives;

// ---- Object ----

namespace {

// A property name as the natives take it: interned, null as "null".
String* propertyName(OvmCore* core, String* name)
{
    // Interning matters because Object_propertyIsEnumerable compares the result with core->kuri
    // and core->kprefix by pointer.
    return name ? core->internString(name) : core->knull;
}

// True for a public binding of any kind in the traits. Null traits give false.
bool bindsPublic(OvmCore* core, Traits* traits, String* name)
{
    return traits && traits->findBinding(name, core->publicNamespace) != BIND_NONE;
}

} // namespace

// For an object, either a declared public binding or a dynamic string property counts. For a
// primitive other than null or undefined, only the bindings of its type's traits count, so a
// dynamic property on a prototype never does.
uint8_t Natives::Object_hasOwnProperty(ClassClosure* self, Atom o, String* V)
{
    OvmCore* core = self->core();
    String* name = propertyName(core, V);
    if (isObjectAtom(o)) {
        ScriptObject* obj = atomObject(o);
        return bindsPublic(core, obj->traits(), name) || obj->hasStringProperty(name);
    }
    if (isNullOrUndefined(o))
        return false;
    return bindsPublic(core, self->toplevel()->toTraits(o), name);
}

uint8_t Natives::Object_propertyIsEnumerable(ClassClosure* self, Atom o, String* V)
{
    OvmCore* core = self->core();
    String* name = propertyName(core, V);
    if (isObjectAtom(o))
        return atomObject(o)->getStringPropertyIsEnumerable(name);
    // A namespace value reports only the names uri and prefix as enumerable.
    if (isNamespaceAtom(o))
        return name == core->kuri || name == core->kprefix;
    return false;
}

void Natives::Object_setPropertyIsEnumerable(ClassClosure* self, Atom o, String* V, uint8_t enumerable)
{
    OvmCore* core = self->core();
    String* name = propertyName(core, V);
    if (isObjectAtom(o)) {
        atomObject(o)->setStringPropertyIsEnumerable(name, enumerable != 0);
        return;
    }
    // Only objects keep an enumerable flag. Any other value, null included, raises ReferenceError
    // 1056 with the name and the format of this class's traits.
    throwBuiltinError(core, self->toplevel(), kReferenceErrorClass, 1056, name, self->traits()->format());
}

// Walks the delegate chain from the prototype that toPrototype gives for V, comparing each link
// with o by atom identity. V itself is never compared with o.
uint8_t Natives::Object_isPrototypeOf(ClassClosure* self, Atom o, Atom V)
{
    if (isNullOrUndefined(V))
        return false;
    for (ScriptObject* p = self->toplevel()->toPrototype(V); p; p = p->getDelegate())
        if (p->toAtom() == o)
            return true;
    return false;
}

// Class objects print with the name of their instance traits: the class object of a type named Foo
// gives "[class Foo]". Every other value gives "[object Name]" from its own traits. A missing name
// reads as "null".
String* Natives::Object_toString(ClassClosure* self, Atom o)
{
    OvmCore* core = self->core();
    Toplevel* top = self->toplevel();
    Traits* classType = CoreTypes::of(core).klass;
    if (isObjectAtom(o) && classType && atomObject(o)->traits()->isSubtypeOf(classType)) {
        VTable* iv = static_cast<ClassClosure*>(atomObject(o))->ivtable();
        String* name = iv && iv->traits()->name() ? iv->traits()->name() : core->knull;
        return core->concatStrings(core->concatStrings(core->newString("[class "), name), core->newString("]"));
    }
    Traits* t = top->toTraits(o);
    String* name = t && t->name() ? t->name() : core->knull;
    return core->concatStrings(core->concatStrings(core->newString("[object "), name), core->newString("]"));
}

// ---- Class ----

Atom Natives::Class_prototype_get(ScriptObject* self)
{
    // Every instance of Class is a class object.
    return static_cast<ClassClosure*>(self)->get_prototype();
}

// ---- Function ----

// Instances of Function are function objects (class closures) or method
// closures, which override the prototype accessors in their byte code.
Atom Natives::Function_prototype_get(ScriptObject* self)
{
    return static_cast<ClassClosure*>(self)->get_prototype();
}

void Natives::Function_prototype_set(ScriptObject* self, Atom p)
{
    static_cast<ClassClosure*>(self)->set_prototype(p);
}

int32_t Natives::Function_length_get(ScriptObject* self)
{
    // Both kinds of Function instance reach this getter, so the cast is chosen by isMethodClosure.
    // A method closure reports its method's parameter count.
    return self->isMethodClosure() ? static_cast<MethodClosure*>(self)->get_length()
                                   : static_cast<ClassClosure*>(self)->get_length();
}

Atom Natives::Function_call(ScriptObject* self, Atom thisArg, const Atom* rest, uint32_t restCount)
{
    // Call passes the extra arguments as a list; apply passes them as one array atom. Both hand
    // off to the shared helpers.
    return callFunction(self, thisArg, rest, restCount);
}

Atom Natives::Function_apply(ScriptObject* self, Atom thisArg, Atom argArray)
{
    return applyFunction(self, thisArg, argArray);
}

// ---- Namespace ----

Atom Natives::Namespace_prefix_get(Namespace* self)
{
    return self->getPrefix();
}

String* Natives::Namespace_uri_get(Namespace* self)
{
    return self->getURI();
}

// ---- MethodClosure ----

int32_t Natives::MethodClosure_length_get(MethodClosure* self)
{
    return self->get_length();
}

// ---- Error ----

String* Natives::Error_getStackTrace(ErrorObject* self)
{
    return self->getStackTrace();
}

// Looks up the message text for an error number in the core, such as the 1000 that the class
// constructors raise when allocation fails.
String* Natives::Error_getErrorMessage(ClassClosure* self, int32_t index)
{
    return self->core()->getErrorMessage(index);
}

} // namespace ovmplus
