// The Error class and its subclasses: error objects that carry the call
// stack of their creation, the raising of errors by id, and the object
// model's operations that turn the core's errors into error objects.
#include "ovmplus/ErrorClass.h"

#include "VmBuiltins.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/Exception.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// ---- ErrorObject ----

ErrorObject::ErrorObject(VTable* ivtable, ScriptObject* prototype) : ScriptObject(ivtable, prototype, 8)
{
    m_trace = core()->newStackTrace();
}

ErrorObject::~ErrorObject()
{
    m_trace = nullptr;
}

String* ErrorObject::getStackTrace()
{
    OvmCore* c = core();
    String* s = c->concatStrings(c->string(toAtom()), c->newString("\n"));
    return m_trace ? c->concatStrings(s, m_trace->format(c)) : s;
}

// ---- ErrorClass ----

ClassClosure* ErrorClass::createClass(VTable* cvtable)
{
    return newClassObject<ErrorClass>(cvtable);
}

ErrorClass::ErrorClass(VTable* cvtable) : ClassClosure(cvtable)
{
    // Error.prototype is an error object itself, with the stack of this moment.
    Toplevel* top = toplevel();
    setPrototype(createInstance(ivtable(), top->objectPrototype()));
}

Atom ErrorClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

ScriptObject* ErrorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    uint32_t size = ivtable->traits()->totalSize();
    if (size < sizeof(ErrorObject))
        size = sizeof(ErrorObject);
    auto* e = new (core()->gc(), size - sizeof(ErrorObject)) ErrorObject(ivtable, prototype);
    if (!e)
        core()->throwErrorV(nullptr, 1000);
    return e;
}

void ErrorClass::throwError(int id, String* a1, String* a2, String* a3, String* a4, String* a5, String* a6)
{
    core()->throwErrorV(this, id, a1, a2, a3, a4, a5, a6);
}

// ---- the subclasses ----

ClassClosure* NativeErrorClass::createClass(VTable* cvtable)
{
    return newClassObject<NativeErrorClass>(cvtable);
}

NativeErrorClass::NativeErrorClass(VTable* cvtable) : ClassClosure(cvtable) {}

Atom NativeErrorClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

// ---- the object model's error operations ----

namespace ObjectModel {

Atom constructError(OvmCore* core, ClassClosure* errorClass, String* message, int id)
{
    Atom argv[3] = {errorClass->toAtom(), message ? makeAtom(message, kStringType) : nullStringAtom,
                    core->intToAtom(id)};
    return errorClass->construct(2, argv);
}

StackTrace* errorStackTrace(OvmCore* core, Atom atom)
{
    Traits* errorType = CoreTypes::of(core).error;
    if (!isObjectAtom(atom) || !errorType || !atomObject(atom)->traits()->isSubtypeOf(errorType))
        return nullptr;
    return static_cast<ErrorObject*>(atomObject(atom))->stackTrace();
}

} // namespace ObjectModel

} // namespace ovmplus
