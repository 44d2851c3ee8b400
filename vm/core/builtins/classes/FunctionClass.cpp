// The Function class object and the natives of function objects, which
// method closures share.
#include "ovmplus/FunctionClass.h"

#include <alloca.h>

#include "VmBuiltins.h"
#include "ovmplus/AtomHashtable.h"
#include "ovmplus/BindingTable.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/MethodClosure.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

ClassClosure* FunctionClass::createClass(VTable* cvtable)
{
    FunctionClass* cls = newClassObject<FunctionClass>(cvtable);
    if (!cls)
        return nullptr;
    // Function.prototype is itself a function; with it the root objects get
    // their delegates: the Object class object is a class like any other and
    // the global object an object like any other.
    Toplevel* top = cls->toplevel();
    ClassClosure* proto = cls->createEmptyFunction();
    ScriptObject* objectPrototype = top->objectPrototype();
    proto->setDelegate(objectPrototype);
    cls->setPrototype(proto);
    if (top->objectClass && top->classClass)
        top->objectClass->setDelegate(top->classClass->prototype());
    top->setDelegate(objectPrototype);
    // The functions that Object's initialiser stored on Object.prototype
    // were made before Function.prototype existed; they get it as delegate
    // now, so that call and apply reach them like every other function.
    if (objectPrototype && objectPrototype->isDynamic()) {
        Traits* functionType = CoreTypes::of(cls->core()).function;
        AtomHashtable* table = objectPrototype->getTable();
        for (uint32_t i = 1; i <= table->numPairs(); ++i) {
            Atom v = table->valueAt(i);
            if (!isObjectAtom(v))
                continue;
            ScriptObject* f = atomObject(v);
            if (f->getDelegate() == objectPrototype && functionType && f->traits()->isSubtypeOf(functionType))
                f->setDelegate(proto);
        }
    }
    return cls;
}

FunctionClass::FunctionClass(VTable* cvtable) : ClassClosure(cvtable)
{
    toplevel()->functionClass = this;
}

ClassClosure* FunctionClass::createEmptyFunction()
{
    // The class's private static emptyCtor returns a new function that does nothing.
    OvmCore* c = core();
    Namespace* ns = nullptr;
    Binding b = traits()->bindings()->getName(c->internCString("emptyCtor"), &ns);
    MethodEnv* env = bindingKind(b) == BKIND_METHOD ? vtable()->methodEnv(bindingId(b)) : nullptr;
    if (!env || !ns || ns->getKind() != Namespace::NS_Private)
        throwVerifyError(c, toplevel(), 1107);
    Atom receiver = toAtom();
    Atom f = env->invokeChecked(0, &receiver);
    if (!isObjectAtom(f))
        throwVerifyError(c, toplevel(), 1107);
    return static_cast<ClassClosure*>(atomObject(f));
}

Atom FunctionClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom FunctionClass::construct(int argc, Atom* argv)
{
    if (argc > 0)
        throwBuiltinError(core(), toplevel(), VmBuiltins::kClass_EvalError, 1066);
    return createEmptyFunction()->toAtom();
}

Atom callFunction(ScriptObject* function, Atom receiver, const Atom* args, uint32_t argc)
{
    auto* argv = static_cast<Atom*>(alloca(sizeof(Atom) * (argc + 1)));
    argv[0] = receiver;
    for (uint32_t i = 0; i < argc; ++i)
        argv[i + 1] = args[i];
    return function->call(int32_t(argc), argv);
}

Atom applyFunction(ScriptObject* function, Atom receiver, Atom array)
{
    if (isNullOrUndefined(array))
        return callFunction(function, receiver, nullptr, 0);
    OvmCore* c = function->core();
    Traits* arrayType = CoreTypes::of(c).array;
    if (!isObjectAtom(array) || !arrayType || !atomObject(array)->traits()->isSubtypeOf(arrayType))
        throwBuiltinError(c, function->toplevel(), kTypeErrorClass, 1116);
    ScriptObject* a = atomObject(array);
    uint32_t length = c->toUInt32(a->getStringProperty(c->klength));
    // Long argument lists go to collector memory rather than the stack.
    constexpr uint32_t kStackArgs = 256;
    Atom* argv = length < kStackArgs ? static_cast<Atom*>(alloca(sizeof(Atom) * (length + 1)))
                                     : static_cast<Atom*>(c->gc()->allocArray(size_t(length) + 1, sizeof(Atom)));
    if (!argv)
        c->throwErrorV(nullptr, 1000);
    argv[0] = receiver;
    for (uint32_t i = 0; i < length; ++i)
        argv[i + 1] = a->getUintProperty(i);
    return function->call(int32_t(length), argv);
}

} // namespace ovmplus
