// Class objects and function objects: calling, constructing, prototypes and
// the natives of Class and Function.
#include "ovmplus/ClassClosure.h"

#include <alloca.h>
#include <cstdio>

#include "ovmplus/MethodEnv.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// Sizes the allocation by the class traits' total size, never less than the C++ object, and passes
// the surplus to the collector's placement new as extra bytes. For example, a total 8 bytes above
// sizeof(ClassClosure) yields 8 extra bytes, and a smaller total yields none.
ClassClosure* ClassClosure::create(VTable* cvtable)
{
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(ClassClosure))
        size = sizeof(ClassClosure);
    return new (t->core()->gc(), size - sizeof(ClassClosure)) ClassClosure(cvtable);
}

ClassClosure::ClassClosure(VTable* cvtable) : ScriptObject(cvtable, nullptr, 8) {}

// Outside a collection the prototype reference is always cleared; during one, it is cleared only
// when the prototype is still marked.
ClassClosure::~ClassClosure()
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    if (!gc->isCollecting() || (m_prototype && KVgc::GC::isMarked(m_prototype)))
        m_prototype = nullptr;  // else the member's own destructor only forgets it
}

VTable* ClassClosure::ivtable() const { return vtable()->ivtable(); }
MethodEnv* ClassClosure::callEnv() const { return vtable()->callEnv(); }

// Builds a plain object from Object's vtable whose delegate is Object's prototype. A missing
// toplevel or vtable, or a failed allocation, ends in error 1000 instead of leaving m_prototype
// null.
void ClassClosure::createEmptyPrototype()
{
    Toplevel* top = toplevel();
    ScriptObject* p = nullptr;
    VTable* objectVTable = top ? top->objectVTable() : nullptr;
    if (objectVTable)
        p = core()->newObject(objectVTable, top->objectPrototype());
    if (!p)
        core()->throwErrorV(nullptr, 1000);
    m_prototype = p;
}

// argv[0] holds the receiver and argv[1..argc] the arguments. With a call environment the class
// runs as a function: a null or undefined receiver becomes the first scope value, else the
// toplevel's atom, else null, and is then coerced to the type of parameter 0. Without one, the
// class acts as a conversion to its instance type and takes exactly one argument; Foo(a, b) throws
// ArgumentError 1112 with the count 2.
Atom ClassClosure::call(int argc, Atom* argv)
{
    Toplevel* top = toplevel();
    if (MethodEnv* env = callEnv()) {
        if (isNullOrUndefined(argv[0])) {
            ScopeChain* scope = env->scope();
            argv[0] = scope && scope->size() ? scope->value(0) : (top ? top->toAtom() : nullObjectAtom);
        }
        if (top)
            argv[0] = top->coerce(argv[0], env->method()->paramType(0));
        return env->invokeChecked(argc, argv);
    }
    if (argc != 1)
        throwBuiltinError(core(), top, kArgumentErrorClass, 1112, core()->internInt(argc));
    VTable* iv = ivtable();
    return top->coerce(argv[1], iv ? iv->traits() : nullptr);
}

// Overwrites argv[0] with the new instance before any constructor code runs. An object or null
// returned by the call environment replaces the instance, while any other result, such as 5, is
// dropped and the instance is returned. Without a call environment, the instance initializer runs
// instead, if there is one.
Atom ClassClosure::construct(int argc, Atom* argv)
{
    Toplevel* top = toplevel();
    if (!m_prototype && top)
        m_prototype = top->objectPrototype();
    VTable* iv = ivtable();
    if (!iv)
        throwVerifyError(core(), top, 1107);  // a class object made without its instance vtable
    ScriptObject* instance = createInstance(iv, m_prototype);
    Atom a = instance->toAtom();
    argv[0] = a;
    if (MethodEnv* env = callEnv()) {
        Atom r = env->invokeChecked(argc, argv);
        return isObjectAtom(r) || isNull(r) ? r : a;
    }
    if (MethodEnv* init = iv->initEnv())
        init->invokeChecked(argc, argv);
    return a;
}

String* ClassClosure::format(OvmCore* c) const
{
    Traits* t = traits();
    if (t->name())
        return t->format();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", unsigned(toAtom()));
    return c->concatStrings(c->newString("CC{}@"), c->newString(buf));
}

// ---- natives of Class and Function ----

Atom ClassClosure::get_prototype() const
{
    return m_prototype ? m_prototype->toAtom() : undefinedAtom;
}

// Null and undefined clear the prototype, so the next construct falls back to Object's prototype
// and stores it. Any non-object value throws TypeError 1049.
void ClassClosure::set_prototype(Atom value)
{
    if (isNullOrUndefined(value)) {
        m_prototype = nullptr;
    } else if (isObjectAtom(value)) {
        m_prototype = atomObject(value);
    } else {
        throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1049);
    }
}

int32_t ClassClosure::get_length() const
{
    MethodEnv* env = callEnv();
    if (!env) {
        VTable* iv = ivtable();
        env = iv ? iv->initEnv() : nullptr;
    }
    return env ? int32_t(env->method()->paramCount) : 0;
}

Atom ClassClosure::call_this(Atom receiver, Atom* args, int32_t argc)
{
    auto* argv = static_cast<Atom*>(alloca(sizeof(Atom) * (uint32_t(argc) + 1)));
    argv[0] = receiver;
    for (int32_t i = 0; i < argc; ++i)
        argv[i + 1] = args[i];
    return call(argc, argv);
}

Atom ClassClosure::apply(Atom receiver, Atom array)
{
    if (isNullOrUndefined(array)) {
        Atom argv[1] = {receiver};
        return call(0, argv);
    }
    Traits* arrayType = CoreTypes::of(core()).array;
    if (!isObjectAtom(array) || !arrayType || !atomObject(array)->traits()->isSubtypeOf(arrayType))
        throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1116);
    ScriptObject* a = atomObject(array);
    uint32_t length = core()->toUInt32(a->getStringProperty(core()->klength));
    // Long argument lists go to collector memory rather than the stack.
    constexpr uint32_t kStackArgs = 256;
    // For example, a length of 300 takes 301 atoms from the collector, the extra slot holding the
    // receiver at argv[0].
    Atom* argv = length < kStackArgs ? static_cast<Atom*>(alloca(sizeof(Atom) * (length + 1)))
                                     : static_cast<Atom*>(core()->gc()->allocArray(size_t(length) + 1, sizeof(Atom)));
    if (!argv)
        core()->throwErrorV(nullptr, 1000);
    argv[0] = receiver;
    for (uint32_t i = 0; i < length; ++i)
        argv[i + 1] = a->getUintProperty(i);
    return call(int32_t(length), argv);
}

} // namespace ovmplus
