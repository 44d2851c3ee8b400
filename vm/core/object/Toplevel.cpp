// The global object of a script environment: its built-in class table and
// the operators on atoms that the object model calls.
#include "ovmplus/Toplevel.h"

#include <cstring>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace ObjectModel {
ClassClosure* builtinErrorClass(Toplevel* toplevel, int classId)
{
    return toplevel ? toplevel->getBuiltinClass(classId) : nullptr;
}

Toplevel* createToplevel(OvmCore* core, VTable* vtable)
{
    (void)core;
    return Toplevel::create(vtable);
}

size_t toplevelNativeSize(OvmCore* core)
{
    (void)core;
    return Toplevel::nativeSize();
}
} // namespace ObjectModel

uint32_t Toplevel::nativeSize()
{
    return sizeof(Toplevel);
}

Toplevel* Toplevel::create(VTable* vtable)
{
    Traits* t = vtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(Toplevel))
        size = sizeof(Toplevel);
    auto* top = new (t->core()->gc(), size - sizeof(Toplevel)) Toplevel(vtable);
    if (top && top->m_builtinCount && !top->m_builtinClasses)
        return nullptr;
    return top;
}

Toplevel::Toplevel(VTable* vtable) : ScriptObject(vtable, nullptr, 8)
{
    OvmCore* c = core();
    uint32_t n = c->builtinPool ? c->builtinPool->classCount : 0;
    if (n) {
        void* table = c->gc()->allocArray(n, sizeof(ClassClosure*));
        if (table) {
            c->gc()->writeBarrier(this, &m_builtinClasses, table);
            m_builtinCount = n;
        }
    }
}

Toplevel::~Toplevel()
{
    m_builtinClasses = nullptr;
    m_builtinCount = 0;
    KVgc::RCPtr<ClassClosure>* refs[] = {&stringClass, &objectClass, &uintClass, &intClass, &numberClass,
                                         &namespaceClass, &methodClosureClass, &functionClass, &classClass,
                                         &booleanClass, &arrayClass};
    KVgc::GC* gc = KVgc::GC::getGC(this);
    for (auto* r : refs) {
        // During a collection only referents that live on are released.
        if (!gc->isCollecting() || (r->get() && KVgc::GC::isMarked(r->get())))
            r->clear();
    }
}

ScriptObject* Toplevel::objectPrototype() const
{
    return objectClass ? objectClass->prototype() : nullptr;
}

// ---- built-in classes ----

ClassClosure* Toplevel::getBuiltinClass(int classId)
{
    if (classId < 0 || uint32_t(classId) >= m_builtinCount)
        return nullptr;
    if (ClassClosure* c = m_builtinClasses[classId])
        return c;
    return resolveBuiltinClass(classId);
}

ClassClosure* Toplevel::resolveBuiltinClass(int classId)
{
    OvmCore* c = core();
    ObcPool* pool = c->builtinPool;
    if (!pool || classId < 0 || uint32_t(classId) >= pool->classCount || uint32_t(classId) >= m_builtinCount)
        return nullptr;
    MethodInfo* cinit = pool->getClass(uint32_t(classId));
    Traits* itraits = cinit && cinit->declaringTraits() ? cinit->declaringTraits()->itraits() : nullptr;
    ObcContext* obc = vtable()->obcEnv();
    if (!itraits || !obc)
        return nullptr;
    MethodEnv* env = obc->findScriptEnv(itraits->name(), itraits->ns());
    if (!env || env == kAmbiguousEnv)
        return nullptr;
    ScriptObject* global = env->initScriptGlobal();
    Binding b = global->traits()->findBinding(itraits->name(), itraits->ns());
    if (bindingKind(b) != BKIND_CONST && bindingKind(b) != BKIND_VAR)
        return nullptr;
    Atom a = global->getSlotAtom(bindingId(b));
    if (!isObjectAtom(a))
        return nullptr;
    auto* cls = static_cast<ClassClosure*>(atomObject(a));
    c->gc()->writeBarrier(m_builtinClasses, &m_builtinClasses[classId], cls);
    return cls;
}

// ---- type views ----

namespace {
[[noreturn]] void throwNullOrUndefined(Toplevel* top, Atom a)
{
    throwBuiltinError(top->core(), top, kTypeErrorClass, a == undefinedAtom ? 1010 : 1009);
}
} // namespace

Traits* Toplevel::toTraits(Atom a)
{
    if (isNullOrUndefined(a)) {
        if (!getBuiltinClass(kTypeErrorClass))
            throwVerifyError(core(), this, 1107);
        throwNullOrUndefined(this, a);
    }
    const CoreTypes& types = CoreTypes::of(core());
    switch (atomKind(a)) {
    case kObjectType:
        return atomObject(a)->traits();
    case kStringType:
        return types.string;
    case kNamespaceType:
        return types.namespaceType;
    case kBooleanType:
        return types.boolean;
    default:
        return types.number;
    }
}

// The class object of a primitive atom's type (null before it exists).
ClassClosure* Toplevel::primitiveClass(Atom a) const
{
    switch (atomKind(a)) {
    case kStringType:
        return stringClass;
    case kNamespaceType:
        return namespaceClass;
    case kBooleanType:
        return booleanClass;
    default:
        return numberClass;
    }
}

ScriptObject* Toplevel::toPrototype(Atom a)
{
    if (isNullOrUndefined(a))
        throwNullOrUndefined(this, a);
    if (atomKind(a) == kObjectType)
        return atomObject(a)->getDelegate();
    ClassClosure* cls = primitiveClass(a);
    return cls ? cls->prototype() : nullptr;
}

VTable* Toplevel::toVTable(Atom a)
{
    if (isNullOrUndefined(a))
        throwNullOrUndefined(this, a);
    if (atomKind(a) == kObjectType)
        return atomObject(a)->vtable();
    ClassClosure* cls = primitiveClass(a);
    return cls ? cls->ivtable() : nullptr;
}

// ---- operators ----

Binding Toplevel::getBinding(Traits* traits, const Multiname* name)
{
    if (!traits || !name->isBinding())
        return BIND_NONE;
    if (!name->isNsset())
        return traits->findBinding(name->getName(), name->getNamespace());
    Binding b = traits->findBinding(name->getName(), name->getNsset());
    if (b == BIND_AMBIGUOUS)
        throwBuiltinError(core(), this, kTypeErrorClass, 1008, name->format(core()));
    return b;
}

Atom Toplevel::callproperty(Atom base, const Multiname* name, int argc, Atom* argv, VTable* vtable)
{
    Binding b = getBinding(vtable ? vtable->traits() : nullptr, name);
    switch (bindingKind(b)) {
    case BKIND_METHOD: {
        MethodEnv* env = vtable->methodEnv(bindingId(b));
        argv[0] = base;
        return env->invokeChecked(argc, argv);
    }
    case BKIND_VAR:
    case BKIND_CONST:
        argv[0] = base;
        return op_call(atomObject(base)->getSlotAtom(bindingId(b)), argc, argv);
    case BKIND_ACCESSOR: {
        Binding getter = bindingAccessor(b)->getter;
        if (!getter)
            throwBuiltinError(core(), this, kReferenceErrorClass, 1077, name->format(core()),
                              vtable->traits()->format());
        Atom receiver = base;
        Atom f = vtable->methodEnv(bindingId(getter))->invokeChecked(0, &receiver);
        argv[0] = base;
        return op_call(f, argc, argv);
    }
    default:
        break;
    }
    if (isObjectAtom(base))
        return atomObject(base)->callProperty(name, argc, argv);
    ScriptObject* proto = toPrototype(base);
    if (!proto)
        throwBuiltinError(core(), this, kReferenceErrorClass, 1069, name->format(core()),
                          toTraits(base) ? toTraits(base)->format() : core()->kAsterisk);
    Atom f = proto->getMultinameProperty(name);
    argv[0] = base;
    return op_call(f, argc, argv);
}

Atom Toplevel::op_call(Atom function, int argc, Atom* argv)
{
    if (isObjectAtom(function))
        return atomObject(function)->call(argc, argv);
    throwBuiltinError(core(), this, kTypeErrorClass, 1006, core()->internCString("value"));
}

Atom Toplevel::op_construct(Atom constructor, int argc, Atom* argv)
{
    if (isObjectAtom(constructor))
        return atomObject(constructor)->construct(argc, argv);
    throwBuiltinError(core(), this, kTypeErrorClass, 1007);
}

Atom Toplevel::coerce(Atom a, Traits* type)
{
    if (!type)
        return a;
    OvmCore* c = core();
    const CoreTypes& types = CoreTypes::of(c);
    if (type == types.boolean)
        return c->booleanAtom(a);
    if (type == types.number)
        return c->numberAtom(a);
    if (type == types.intType)
        return c->intAtom(a);
    if (type == types.uintType)
        return c->uintAtom(a);
    if (type == types.string)
        return isNullOrUndefined(a) ? nullStringAtom : makeAtom(c->string(a), kStringType);
    if (type == types.object)
        return a == undefinedAtom ? nullObjectAtom : a;
    if (isNullOrUndefined(a))
        return type == types.voidType ? undefinedAtom : nullObjectAtom;
    Traits* own;
    switch (atomKind(a)) {
    case kObjectType:
        own = atomObject(a)->traits();
        break;
    case kStringType:
        own = types.string;
        break;
    case kNamespaceType:
        own = types.namespaceType;
        break;
    case kBooleanType:
        own = types.boolean;
        break;
    case kIntegerType:
        own = types.intType;
        break;
    default:
        own = types.number;
        break;
    }
    if (!own || !own->isSubtypeOf(type))
        throwBuiltinError(c, this, kTypeErrorClass, 1034, c->format(a), type->format());
    return a;
}

void Toplevel::coerceobj(ScriptObject* object, Traits* type)
{
    if (object && type && !object->traits()->isSubtypeOf(type))
        throwBuiltinError(core(), this, kTypeErrorClass, 1034, core()->format(object->toAtom()), type->format());
}

} // namespace ovmplus
