// The toplevel's generic operators on atoms: property reads, writes,
// constructs, tests and deletes by binding kind (bound accesses never touch
// the dynamic tables), instanceof and the plus operator.
#include "ovmplus/ClassClosure.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// Implements the toplevel's generic property operators. Each one gets the name's binding from the
// vtable's traits through getBinding and acts on its kind: methods, slots and accessors directly.
// Unbound names go to the object's own dynamic operations, or for primitives to their prototype
// chain. For XML and XMLList objects, a method name in the public namespace is sent to their
// dynamic operations instead. Method closures and arrays are made through hooks that start null,
// and using either one before it is set throws a verify error.
Toplevel::MethodClosureMaker Toplevel::methodClosureMaker = nullptr;

Atom Toplevel::methodClosure(MethodEnv* env, Atom receiver)
{
    if (!methodClosureMaker)
        throwVerifyError(core(), this, 1107);
    return methodClosureMaker(env, receiver);
}

Toplevel::ArrayMaker Toplevel::arrayMaker = nullptr;

Atom Toplevel::newArray(const Atom* values, uint32_t count)
{
    if (!arrayMaker)
        throwVerifyError(core(), this, 1107);
    return arrayMaker(this, values, count);
}

bool Toplevel::isXMLorXMLList(Atom a) const
{
    if (!isObjectAtom(a))
        return false;
    const CoreTypes& types = core()->coreTypes;
    Traits* t = atomObject(a)->traits();
    // Only the exact XML and XMLList traits match, not their subtypes.
    return t && (t == types.xml || t == types.xmlList);
}

namespace {
Traits* traitsOf(VTable* vtable) { return vtable ? vtable->traits() : nullptr; }

// True when the object or one of its delegates has the name in its dynamic
// table; the owner's value in `value`.
bool chainLookup(ScriptObject* o, Atom key, Atom* value)
{
    // The first object in the chain that owns the name wins, and the value is read from that
    // owner.
    for (; o; o = o->getDelegate()) {
        if (o->hasAtomProperty(key)) {
            *value = o->getAtomProperty(key);
            return true;
        }
    }
    return false;
}

bool isInstanceOfClassOrFunction(OvmCore* core, Atom a)
{
    if (!isObjectAtom(a))
        return false;
    const CoreTypes& types = core->coreTypes;
    Traits* t = atomObject(a)->traits();
    // The class and function core types may be null, in which case that test fails.
    return t && ((types.klass && t->isSubtypeOf(types.klass)) || (types.function && t->isSubtypeOf(types.function)));
}
} // namespace

Atom Toplevel::callGetter(Atom object, Binding accessor, const Multiname* name, VTable* vtable)
{
    Binding getter = bindingAccessor(accessor)->getter;
    // Reading a property that has only a setter throws a ReferenceError naming the property and
    // the type.
    if (!getter)
        throwBuiltinError(core(), this, kReferenceErrorClass, 1077, name->format(core()), vtable->traits()->format());
    Atom receiver = object;
    return vtable->methodEnv(bindingId(getter))->invokeChecked(0, &receiver);
}

void Toplevel::callSetter(Atom object, Binding accessor, Atom value, const Multiname* name, VTable* vtable)
{
    Binding setter = bindingAccessor(accessor)->setter;
    if (!setter)
        throwBuiltinError(core(), this, kReferenceErrorClass, 1074, name->format(core()), vtable->traits()->format());
    // args[0] is the receiver, followed by the single value argument.
    Atom args[2] = {object, value};
    vtable->methodEnv(bindingId(setter))->invokeChecked(1, args);
}

Atom Toplevel::getproperty(Atom object, const Multiname* name, VTable* vtable)
{
    OvmCore* c = core();
    // A null vtable gives no binding.
    Binding b = getBinding(traitsOf(vtable), name);
    switch (bindingKind(b)) {
    case BKIND_NONE: {
        if (isObjectAtom(object))
            return atomObject(object)->getMultinameProperty(name);
        // toPrototype throws for null and undefined. Other primitives search their prototype chain
        // by string name, but only for valid dynamic names that have a name; anything else is a
        // ReferenceError.
        ScriptObject* proto = toPrototype(object);
        Atom value;
        if (isValidDynamicName(name) && name->getName() &&
            chainLookup(proto, makeAtom(name->getName(), kStringType), &value))
            return value;
        throwBuiltinError(c, this, kReferenceErrorClass, 1069, name->format(c), toTraits(object)->format());
    }
    case BKIND_METHOD:
        // A public name on an XML value reads the XML property instead of the method.
        if (name->containsNamespace(c->publicNamespace) && isXMLorXMLList(object))
            return atomObject(object)->getMultinameProperty(name);
        // Reading a method gives a closure bound to the object.
        return methodClosure(vtable->methodEnv(bindingId(b)), object);
    case BKIND_VAR:
    case BKIND_CONST:
        // The slot is read from the atom as an object.
        return atomObject(object)->getSlotAtom(bindingId(b));
    case BKIND_ACCESSOR:
        return callGetter(object, b, name, vtable);
    default:
        return undefinedAtom;
    }
}

void Toplevel::setproperty(Atom object, const Multiname* name, Atom value, VTable* vtable)
{
    OvmCore* c = core();
    Binding b = getBinding(traitsOf(vtable), name);
    switch (bindingKind(b)) {
    case BKIND_NONE:
        // Objects handle unbound writes dynamically; primitives cannot take new properties and
        // throw.
        if (isObjectAtom(object))
            return atomObject(object)->setMultinameProperty(name, value);
        throwBuiltinError(c, this, kReferenceErrorClass, 1056, name->format(c), toTraits(object)->format());
    case BKIND_METHOD:
        if (name->containsNamespace(c->publicNamespace) && isXMLorXMLList(object))
            return atomObject(object)->setMultinameProperty(name, value);
        // Assigning to a method throws a ReferenceError, unless the XML case above applies.
        throwBuiltinError(c, this, kReferenceErrorClass, 1037, name->format(c), vtable->traits()->format());
    case BKIND_VAR: {
        ScriptObject* o = atomObject(object);
        // The value is coerced to the slot's declared type before it is stored; for example, a
        // slot declared int stores the int conversion.
        o->setSlotAtom(bindingId(b), coerce(value, vtable->traits()->slotType(bindingId(b))));
        return;
    }
    case BKIND_CONST:
        // Const slots are refused here, as are accessors with no setter in callSetter.
        throwBuiltinError(c, this, kReferenceErrorClass, 1074, name->format(c), vtable->traits()->format());
    case BKIND_ACCESSOR:
        return callSetter(object, b, value, name, vtable);
    default:
        return;
    }
}

Atom Toplevel::constructprop(const Multiname* name, int argc, Atom* argv, VTable* vtable)
{
    OvmCore* c = core();
    // argv[0] is the base, and it stays as the receiver slot when argv is passed on to the
    // constructor.
    Atom base = argv[0];
    Binding b = getBinding(traitsOf(vtable), name);
    switch (bindingKind(b)) {
    case BKIND_METHOD:
        // A method cannot be constructed, so this throws a TypeError naming the method.
        throwBuiltinError(c, this, kTypeErrorClass, 1064, vtable->methodEnv(bindingId(b))->method()->format(c));
    case BKIND_VAR:
    case BKIND_CONST: {
        Atom ctor = atomObject(base)->getSlotAtom(bindingId(b));
        // The slot must hold a class or a function, or a TypeError is thrown.
        if (!isInstanceOfClassOrFunction(c, ctor))
            throwBuiltinError(c, this, kTypeErrorClass, 1115, name->format(c));
        return op_construct(ctor, argc, argv);
    }
    case BKIND_ACCESSOR:
        // The getter's result is the value that gets constructed.
        return op_construct(callGetter(base, b, name, vtable), argc, argv);
    default:
        break;
    }
    if (isObjectAtom(base))
        return atomObject(base)->constructProperty(name, argc, argv);
    ScriptObject* proto = toPrototype(base);
    // A missing prototype gives undefined, which op_construct rejects with a TypeError.
    Atom ctor = proto ? proto->getMultinameProperty(name) : undefinedAtom;
    return op_construct(ctor, argc, argv);
}

bool Toplevel::hasproperty(Atom object, const Multiname* name, VTable* vtable)
{
    Binding b = getBinding(traitsOf(vtable), name);
    int kind = bindingKind(b);
    // Binding kinds numbered from METHOD through ACCESSOR count as present without looking at the
    // object.
    if (kind >= BKIND_METHOD && kind <= BKIND_ACCESSOR)
        return true;
    if (kind != BKIND_NONE || !isValidDynamicName(name))
        return false;
    // A primitive starts the search at its prototype.
    ScriptObject* o = isObjectAtom(object) ? atomObject(object) : toPrototype(object);
    for (; o; o = o->getDelegate())
        if (o->hasMultinameProperty(name))
            return true;
    return false;
}

bool Toplevel::canSetProperty(Atom object, const Multiname* name, VTable* vtable)
{
    Binding b = getBinding(traitsOf(vtable), name);
    switch (bindingKind(b)) {
    case BKIND_NONE:
        // Only dynamic objects can take a new unbound name.
        return isObjectAtom(object) && atomObject(object)->isDynamic() && isValidDynamicName(name);
    case BKIND_METHOD:
        return name->containsNamespace(core()->publicNamespace) && isXMLorXMLList(object);
    case BKIND_VAR:
        return true;
    case BKIND_ACCESSOR:
        // An accessor can be set only if it has a setter. Const falls to the default case and
        // cannot.
        return bindingAccessor(b)->setter != 0;
    default:
        return false;
    }
}

bool Toplevel::deleteproperty(Atom object, const Multiname* name, VTable* vtable)
{
    Binding b = getBinding(traitsOf(vtable), name);
    switch (bindingKind(b)) {
    case BKIND_NONE:
        if (isObjectAtom(object) && atomObject(object)->isDynamic() && isValidDynamicName(name))
            return atomObject(object)->deleteMultinameProperty(name);
        return false;
    case BKIND_METHOD:
        if (name->containsNamespace(core()->publicNamespace) && isXMLorXMLList(object))
            return atomObject(object)->deleteMultinameProperty(name);
        return false;
    default:
        // Vars, consts and accessors are fixed and can never be deleted.
        return false;
    }
}

Atom Toplevel::instanceof(Atom value, Atom constructor)
{
    // The constructor is checked first, so a bad constructor throws whatever the value is.
    if (!isInstanceOfClassOrFunction(core(), constructor))
        throwBuiltinError(core(), this, kTypeErrorClass, 1040);
    if (value < undefinedAtom)
        return falseAtom;
    // The search starts at the value's prototype, so the value itself is never compared with the
    // target.
    ScriptObject* target = static_cast<ClassClosure*>(atomObject(constructor))->prototype();
    for (ScriptObject* o = toPrototype(value); o; o = o->getDelegate())
        if (o == target)
            return trueAtom;
    return falseAtom;
}

Atom Toplevel::add2(Atom lhs, Atom rhs)
{
    OvmCore* c = core();
    // When both operands are numbers, the result is their numeric sum.
    if (isNumberAtom(lhs) && isNumberAtom(rhs))
        return c->doubleToAtom(c->number(lhs) + c->number(rhs));
    Traits* date = c->coreTypes.date;
    auto isDate = [date](Atom a) { return date && isObjectAtom(a) && atomObject(a)->traits()->isSubtypeOf(date); };
    // A string or a date on either side means concatenation; for example, "a" + 1 gives "a1".
    // Otherwise object operands are replaced by their default value, and the two are added as
    // numbers unless one has become a string.
    if (!isStringAtom(lhs) && !isStringAtom(rhs) && !isDate(lhs) && !isDate(rhs)) {
        if (isObjectAtom(lhs))
            lhs = atomObject(lhs)->defaultValue();
        if (isObjectAtom(rhs))
            rhs = atomObject(rhs)->defaultValue();
        if (!isStringAtom(lhs) && !isStringAtom(rhs))
            return c->doubleToAtom(c->number(lhs) + c->number(rhs));
    }
    return makeAtom(c->concatStrings(c->string(lhs), c->string(rhs)), kStringType);
}

} // namespace ovmplus
