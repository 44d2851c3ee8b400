// Run-time operations of running code beyond plain calls: null checks, type
// operators, late-bound and super property access, scope and definition
// lookup, enumeration and object literals. Errors go through the toplevel
// of the running environment's vtable.
#include <cmath>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {
// Whether a number is exactly an integer in [lo, hi].
bool isIntegral(double d, double lo, double hi)
{
    // The range test runs first, so NaN and infinities fail before the truncation check. For
    // example, 3.0 in [0, 10] passes, 3.5 fails, and -1.0 fails a range starting at 0.
    return d >= lo && d <= hi && std::trunc(d) == d;
}

// The `is` test of an atom against a type (no type: anything).
bool isOfType(Toplevel* top, Atom a, Traits* type)
{
    // With no type, every value passes, including null and undefined.
    if (!type)
        return true;
    // Once a type is given, null and undefined fail it, whatever that type is.
    if (isNullOrUndefined(a))
        return false;
    OvmCore* c = top->core();
    const CoreTypes& types = c->coreTypes;
    // Numbers are tested by value against int and uint, not by their representation. A double 5.0
    // is an int, 4294967295.0 is a uint but not an int, and an int atom of -1 is not a uint.
    if (isNumberAtom(a)) {
        double d = c->number(a);
        if (type == types.intType)
            return isIntAtom(a) || isIntegral(d, -2147483648.0, 2147483647.0);
        if (type == types.uintType)
            return isIntAtom(a) ? atomInt(a) >= 0 : isIntegral(d, 0.0, 4294967295.0);
    }
    // Any other case is a subtype test on the value's own traits; a value with no traits fails.
    Traits* own = top->toTraits(a);
    return own && own->isSubtypeOf(type);
}

// Converts a property name atom to an interned string. Binding tables compare name pointers, so a
// name that is not interned would never match an entry with the same text.
String* stringName(OvmCore* c, Atom name)
{
    String* s = isStringAtom(name) ? atomString(name) : c->intern(name);
    return s->isInterned() ? s : c->internString(s);
}
// An int atom, or a double that is exactly an integer of the int or uint
// range: the index in *i (uint values above 2^31 - 1 in *u).
enum IndexKind { kNoIndex, kIntIndex, kUintIndex };
// Writes only one of *i or *u, so callers must read the out-parameter that matches the returned
// kind. For example, -1.0 gives kIntIndex with -1, 3000000000.0 gives kUintIndex with 3000000000,
// and 1.5 gives kNoIndex.
IndexKind indexOf(Atom a, int32_t* i, uint32_t* u)
{
    if (isIntAtom(a)) {
        *i = atomInt(a);
        return kIntIndex;
    }
    if (!isDoubleAtom(a))
        return kNoIndex;
    double d = atomDouble(a);
    if (isIntegral(d, -2147483648.0, 2147483647.0)) {
        *i = int32_t(d);
        return kIntIndex;
    }
    if (isIntegral(d, 0.0, 4294967295.0)) {
        *u = uint32_t(d);
        return kUintIndex;
    }
    return kNoIndex;
}

// An object key on an object whose type takes object keys.
bool isObjectKeyFor(Atom object, Atom key)
{
    // Both atoms must be objects, and the object's traits must carry kHostMark in flags2. Only
    // then is the key passed through as an atom, not turned into a string name.
    return isObjectAtom(key) && isObjectAtom(object) && (atomObject(object)->traits()->flags2() & Traits::kHostMark);
}

// Changes the caller's Multiname in place. It gets the key's interned string as its name, and
// RTNAME is cleared so later lookups treat it as an ordinary named reference.
void setRuntimeName(OvmCore* c, Multiname* name, Atom key)
{
    name->setName(stringName(c, key));
    name->setFlags(name->flags() & ~uint32_t(Multiname::RTNAME));
}
} // namespace

// ---- checks and type operators ----

void MethodEnv::nullcheck(Atom a)
{
    // Any value other than null or undefined passes without effect.
    if (!isNullOrUndefined(a))
        return;
    Toplevel* top = toplevel();
    // If a toplevel exists but its TypeError class is not yet available, a verify error is thrown
    // in place of the TypeError.
    if (top && !top->getBuiltinClass(kTypeErrorClass))
        throwVerifyError(core(), top, 1107);
    // Undefined and null get separate error codes, so the message tells which one was
    // dereferenced.
    throwBuiltinError(core(), top, kTypeErrorClass, a == undefinedAtom ? 1010 : 1009);
}

// Always throws, and never returns normally.
void MethodEnv::npe()
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1009);
}

Traits* MethodEnv::toClassITraits(Atom a)
{
    // Null and undefined fail here, before the class test runs.
    nullcheck(a);
    Traits* itraits = nullptr;
    if (isObjectAtom(a)) {
        Traits* t = atomObject(a)->traits();
        const CoreTypes& types = core()->coreTypes;
        // Function types also record an instance type (Object): only class
        // objects answer here.
        if (t && !(types.function && t->isSubtypeOf(types.function)))
            itraits = t->itraits();
    }
    // Non-objects, function objects and objects whose traits have no instance traits all end up
    // here.
    if (!itraits)
        throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1041);
    return itraits;
}

Atom MethodEnv::astype(Atom a, Traits* type)
{
    // Returns the value itself on success and null on failure. When type is null, every value
    // passes unchanged, as isOfType defines.
    return isOfType(toplevel(), a, type) ? a : nullObjectAtom;
}

ScriptObject* MethodEnv::coerceAtom2SO(Atom a, Traits* type)
{
    // Null and undefined convert to nullptr for any type, with no error.
    if (isNullOrUndefined(a))
        return nullptr;
    // Only object atoms can pass. With no type, every object is accepted.
    if (isObjectAtom(a) && (!type || atomObject(a)->traits()->isSubtypeOf(type)))
        return atomObject(a);
    OvmCore* c = core();
    // The message names the value and the target type, or "*" when no type was given.
    throwBuiltinError(c, toplevel(), kTypeErrorClass, 1034, c->format(a),
                      type ? type->format() : c->kAsterisk);
}

Atom MethodEnv::in(Atom name, Atom object)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    // Object keys on host-marked objects are tested directly, as atoms.
    if (isObjectKeyFor(object, name))
        return atomObject(object)->hasAtomProperty(name) ? trueAtom : falseAtom;
    Traits* t = top->toTraits(object);
    String* s = stringName(c, name);
    // Only fixed bindings in the public namespace count at this step.
    if (t->findBinding(s, c->publicNamespace) != BIND_NONE)
        return trueAtom;
    // Dynamic properties are then searched under the interned string key, along the whole delegate
    // chain.
    Atom key = makeAtom(s, kStringType);
    // Primitives have no own dynamic properties, so the search starts at their type's prototype.
    ScriptObject* o = isObjectAtom(object) ? atomObject(object) : top->toPrototype(object);
    for (; o; o = o->getDelegate())
        if (o->hasAtomProperty(key))
            return trueAtom;
    return falseAtom;
}

// ---- late-bound index access ----

Atom MethodEnv::getpropertylate_i(Atom object, int32_t index)
{
    // Non-negative indexes take the unsigned path, so both entry points share one fast route.
    if (index >= 0)
        return getpropertylate_u(object, uint32_t(index));
    // On objects, a negative index becomes a string property named by its decimal text; for
    // example, -1 reads "-1".
    if (isObjectAtom(object))
        return atomObject(object)->getStringProperty(core()->internInt(index));
    // Primitives go through the general lookup with a public-namespace name and no vtable.
    Multiname name(core()->publicNamespace, core()->internInt(index));
    return toplevel()->getproperty(object, &name, nullptr);
}

Atom MethodEnv::getpropertylate_u(Atom object, uint32_t index)
{
    if (isObjectAtom(object))
        return atomObject(object)->getUintProperty(index);
    OvmCore* c = core();
    // Above 0x7FFFFFFF the index cannot pass through int32_t, so its text comes from internDouble;
    // for example, 2147483648.
    Multiname name(c->publicNamespace, index <= 0x7FFFFFFF ? c->internInt(int32_t(index)) : c->internDouble(index));
    return toplevel()->getproperty(object, &name, nullptr);
}

void MethodEnv::setpropertylate_i(Atom object, int32_t index, Atom value)
{
    // Non-negative indexes reuse the unsigned write.
    if (index >= 0)
        return setpropertylate_u(object, uint32_t(index), value);
    OvmCore* c = core();
    if (isObjectAtom(object))
        return atomObject(object)->setStringProperty(c->internInt(index), value);
    // Primitives cannot take indexed writes, so this always throws a ReferenceError naming the
    // index text and the value's type.
    throwBuiltinError(c, toplevel(), kReferenceErrorClass, 1056, c->internInt(index),
                      toplevel()->toTraits(object)->format());
}

void MethodEnv::setpropertylate_u(Atom object, uint32_t index, Atom value)
{
    if (isObjectAtom(object))
        return atomObject(object)->setUintProperty(index, value);
    OvmCore* c = core();
    // The text is built the same way as in getpropertylate_u, so error messages show the same name
    // the read path would use.
    String* text = index <= 0x7FFFFFFF ? c->internInt(int32_t(index)) : c->internDouble(index);
    throwBuiltinError(c, toplevel(), kReferenceErrorClass, 1056, text, toplevel()->toTraits(object)->format());
}

// ---- runtime names ----

Atom MethodEnv::getpropertyHelper(Atom object, Multiname* name, VTable* vtable, Atom index)
{
    int32_t i;
    uint32_t u;
    // Integral numeric indexes bypass name construction entirely. For example, an index of 2.0
    // reaches getpropertylate_i with 2.
    switch (indexOf(index, &i, &u)) {
    case kIntIndex:
        return getpropertylate_i(object, i);
    case kUintIndex:
        return getpropertylate_u(object, u);
    default:
        break;
    }
    // Object keys on host-marked objects are read as atoms, without conversion to a string.
    if (isObjectKeyFor(object, index))
        return atomObject(object)->getAtomProperty(index);
    // From here on, the caller's Multiname keeps the converted name after the call returns.
    setRuntimeName(core(), name, index);
    return toplevel()->getproperty(object, name, vtable);
}

namespace {
// The write forms with a runtime name: index forms, object keys, else the
// name's write (an initialisation when `init`).
void writeWithRuntimeName(MethodEnv* env, Atom object, Multiname* name, Atom value, VTable* vtable, Atom index,
                          bool init)
{
    int32_t i;
    uint32_t u;
    // Shares its dispatch order with getpropertyHelper: index forms first, then object keys, then
    // a named write.
    switch (indexOf(index, &i, &u)) {
    case kIntIndex:
        return env->setpropertylate_i(object, i, value);
    case kUintIndex:
        return env->setpropertylate_u(object, u, value);
    default:
        break;
    }
    if (isObjectKeyFor(object, index))
        return atomObject(object)->setAtomProperty(index, value);
    setRuntimeName(env->core(), name, index);
    // Initialisation goes through initproperty, whose rules on bound constants differ from those
    // of a plain set.
    if (init)
        env->initproperty(object, name, value, vtable);
    else
        env->toplevel()->setproperty(object, name, value, vtable);
}
} // namespace

void MethodEnv::setpropertyHelper(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index)
{
    writeWithRuntimeName(this, object, name, value, vtable, index, false);
}

void MethodEnv::initpropertyHelper(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index)
{
    writeWithRuntimeName(this, object, name, value, vtable, index, true);
}

Atom MethodEnv::delpropertyHelper(Atom object, Multiname* name, Atom index)
{
    int32_t i;
    uint32_t u;
    IndexKind kind = indexOf(index, &i, &u);
    // The index shortcut applies only to objects. For primitives, numeric indexes fall through and
    // are deleted by name.
    if (kind != kNoIndex && isObjectAtom(object)) {
        ScriptObject* o = atomObject(object);
        // Non-negative ints and uint values share the unsigned delete, and negative ints are
        // deleted by their decimal text.
        if (kind == kUintIndex || i >= 0)
            return o->delUintProperty(kind == kUintIndex ? u : uint32_t(i)) ? trueAtom : falseAtom;
        return o->deleteStringProperty(core()->internInt(i)) ? trueAtom : falseAtom;
    }
    if (isObjectKeyFor(object, index))
        return atomObject(object)->deleteAtomProperty(index) ? trueAtom : falseAtom;
    // The index is checked and converted into the caller's Multiname before the named delete.
    initMultinameLateForDelete(*name, index);
    return delproperty(object, name);
}

void MethodEnv::initMultinameLateForDelete(Multiname& name, Atom index)
{
    Toplevel* top = toplevel();
    // XML and XMLList values are rejected as delete keys before any name is built from them.
    if (top->isXMLorXMLList(index))
        throwBuiltinError(core(), top, kTypeErrorClass, 1119, atomObject(index)->traits()->format());
    setRuntimeName(core(), &name, index);
}

Atom MethodEnv::getdescendants(Atom object, const Multiname* name)
{
    // Only objects have descendants, so any primitive receiver throws.
    if (isObjectAtom(object))
        return atomObject(object)->getDescendants(name);
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1016);
}

void MethodEnv::checkfilter(Atom a)
{
    Toplevel* top = toplevel();
    // The error message names an object's type, or formats a primitive value directly.
    if (!top->isXMLorXMLList(a))
        throwBuiltinError(core(), top, kTypeErrorClass, 1123,
                          isObjectAtom(a) ? atomObject(a)->traits()->format() : core()->format(a));
}

// ---- bound property operations ----

void MethodEnv::initproperty(Atom object, const Multiname* name, Atom value, VTable* vtable)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    // Bindings come from the given vtable's traits, not from the object's own type. A null vtable
    // passes null traits to the lookup.
    Traits* t = vtable ? vtable->traits() : nullptr;
    Binding b = top->getBinding(t, name);
    switch (bindingKind(b)) {
    case BKIND_NONE:
        // Without a fixed binding, objects get a dynamic property, and primitives throw.
        if (isObjectAtom(object))
            return atomObject(object)->setMultinameProperty(name, value);
        throwBuiltinError(c, top, kReferenceErrorClass, 1056, name->format(c), top->toTraits(object)->format());
    case BKIND_METHOD:
        // A public method name on XML or XMLList is stored as a dynamic property rather than
        // rejected.
        if (name->containsNamespace(c->publicNamespace) && top->isXMLorXMLList(object))
            return atomObject(object)->setMultinameProperty(name, value);
        throwBuiltinError(c, top, kReferenceErrorClass, 1037, name->format(c), t->format());
    case BKIND_CONST:
        // Constants are written once, by the type's own initialiser.
        if (method() != t->init())
            throwBuiltinError(c, top, kReferenceErrorClass, 1074, name->format(c), t->format());
        // After that check a constant is stored exactly like a variable slot.
        [[fallthrough]];
    case BKIND_VAR:
        // The slot is written with the value coerced to the slot's declared type.
        atomObject(object)->setSlotAtom(bindingId(b), top->coerce(value, t->slotType(bindingId(b))));
        return;
    case BKIND_ACCESSOR:
        return top->callSetter(object, b, value, name, vtable);
    // Any other binding kind is ignored, and nothing is written.
    default:
        return;
    }
}

Atom MethodEnv::getsuper(Atom object, const Multiname* name)
{
    nullcheck(object);
    Toplevel* top = toplevel();
    OvmCore* c = core();
    // Lookups start at the base type's vtable, so overrides in the current type are skipped.
    VTable* base = vtable()->base();
    Binding b = top->getBinding(base ? base->traits() : nullptr, name);
    switch (bindingKind(b)) {
    case BKIND_METHOD:
        // A method is returned as a closure binding the base type's method environment to the
        // receiver.
        return top->methodClosure(base->methodEnv(bindingId(b)), object);
    case BKIND_VAR:
    case BKIND_CONST:
        return atomObject(object)->getSlotAtom(bindingId(b));
    case BKIND_ACCESSOR:
        // Getters run with the base vtable, so the base version of the accessor is used.
        return top->callGetter(object, b, name, base);
    default:
        // The message names the base type, or "*" when there is no base.
        throwBuiltinError(c, top, kReferenceErrorClass, 1069, name->format(c),
                          base ? base->traits()->format() : c->kAsterisk);
    }
}

void MethodEnv::setsuper(Atom object, const Multiname* name, Atom value)
{
    nullcheck(object);
    Toplevel* top = toplevel();
    OvmCore* c = core();
    VTable* base = vtable()->base();
    Traits* bt = base ? base->traits() : nullptr;
    Binding b = top->getBinding(bt, name);
    switch (bindingKind(b)) {
    case BKIND_METHOD:
        // Methods cannot be assigned through super.
        throwBuiltinError(c, top, kReferenceErrorClass, 1037, name->format(c), bt->format());
    case BKIND_VAR:
        atomObject(object)->setSlotAtom(bindingId(b), top->coerce(value, bt->slotType(bindingId(b))));
        return;
    case BKIND_CONST:
        // Unlike initproperty, super writes never accept constants, not even from an initialiser.
        throwBuiltinError(c, top, kReferenceErrorClass, 1074, name->format(c), bt->format());
    case BKIND_ACCESSOR:
        return top->callSetter(object, b, value, name, base);
    default:
        throwBuiltinError(c, top, kReferenceErrorClass, 1056, name->format(c), bt ? bt->format() : c->kAsterisk);
    }
}

Atom MethodEnv::callsuper(const Multiname* name, int argc, Atom* argv)
{
    // argv[0] is the receiver. The arguments after it are passed on with it unchanged.
    nullcheck(argv[0]);
    Toplevel* top = toplevel();
    OvmCore* c = core();
    VTable* base = vtable()->base();
    Binding b = top->getBinding(base ? base->traits() : nullptr, name);
    switch (bindingKind(b)) {
    case BKIND_METHOD:
        // The base method environment is invoked directly with the full argument array.
        return base->methodEnv(bindingId(b))->invokeChecked(argc, argv);
    case BKIND_VAR:
    case BKIND_CONST:
        // A slot's value is called as a function, with the same receiver and arguments.
        return top->op_call(atomObject(argv[0])->getSlotAtom(bindingId(b)), argc, argv);
    case BKIND_ACCESSOR:
        // For an accessor, the base getter's result is the function called.
        return top->op_call(top->callGetter(argv[0], b, name, base), argc, argv);
    default:
        throwBuiltinError(c, top, kReferenceErrorClass, 1070, name->format(c),
                          base ? base->traits()->format() : c->kAsterisk);
    }
}

Atom MethodEnv::delproperty(Atom object, const Multiname* name)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    Traits* t = top->toTraits(object);
    Binding b = top->getBinding(t, name);
    // Only names with no fixed binding, or public method names on XML and XMLList, are deletable.
    // Primitives always reach the error.
    if (isObjectAtom(object) &&
        (b == BIND_NONE || (bindingKind(b) == BKIND_METHOD && name->containsNamespace(c->publicNamespace) &&
                            top->isXMLorXMLList(object))))
        return atomObject(object)->deleteMultinameProperty(name) ? trueAtom : falseAtom;
    throwBuiltinError(c, top, kReferenceErrorClass, 1120, name->format(c), t->format());
}

// ---- scope and definition lookup ----

namespace {
// A with-scope object, then its delegates: the first with a binding of the
// name in its type or a dynamic property of it.
bool withScopeHas(Toplevel* top, Atom scope, const Multiname* name)
{
    // Primitives are matched only by fixed bindings of their type.
    if (!isObjectAtom(scope))
        return top->getBinding(top->toTraits(scope), name) != BIND_NONE;
    // Each object on the delegate chain is checked for a fixed binding first, then for a dynamic
    // property.
    for (ScriptObject* o = atomObject(scope); o; o = o->getDelegate())
        if (top->getBinding(o->traits(), name) != BIND_NONE || o->hasMultinameProperty(name))
            return true;
    return false;
}
} // namespace

Atom MethodEnv::findproperty(ScopeChain* outer, const Atom* scopes, int depth, int withBase, const Multiname* name,
                             bool strict)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    // The search runs from the innermost local scope outward.
    int i = depth - 1;
    if (withBase >= 0) {
        // Entries from withBase upward get with-scope tests, and those below it only fixed-binding
        // tests. For example, with depth 4 and withBase 2, entries 3 and 2 are with-tested, and
        // entries 1 and 0 are binding-tested.
        for (; i >= withBase; --i)
            if (withScopeHas(top, scopes[i], name))
                return scopes[i];
    }
    for (; i >= 0; --i)
        if (top->getBinding(top->toTraits(scopes[i]), name) != BIND_NONE)
            return scopes[i];
    if (outer) {
        ScopeTypeChain* types = outer->types();
        // The loop stops before entry 0 of the outer chain, which is treated below as the global
        // object.
        for (int j = int(outer->size()) - 1; j > 0; --j) {
            if (types->isWith(uint32_t(j))) {
                if (withScopeHas(top, outer->value(uint32_t(j)), name))
                    return outer->value(uint32_t(j));
            } else if (top->getBinding(types->type(uint32_t(j)), name) != BIND_NONE) {
                return outer->value(uint32_t(j));
            }
        }
    }
    // Attribute names never resolve to a script definition: the result is undefined, or an error
    // when strict.
    if (name->isAttr()) {
        if (strict)
            throwBuiltinError(c, top, kReferenceErrorClass, 1065, name->format(c));
        return undefinedAtom;
    }
    ObcContext* obc = obcEnv();
    // Script lookup goes through the toplevel when there is one, and through the context directly
    // otherwise.
    MethodEnv* script = !obc ? nullptr : top ? top->findScriptEnv(obc, *name) : obc->findScriptEnv(*name);
    if (script == kAmbiguousEnv)
        throwBuiltinError(c, top, kReferenceErrorClass, 1008, name->format(c));
    // A name defined by a script resolves to that script's global object, as returned by
    // initScriptGlobal.
    if (script)
        return script->initScriptGlobal()->toAtom();
    // The global is entry 0 of a non-empty outer chain, else the first local scope, else
    // undefined.
    Atom global = outer && outer->size() ? outer->value(0) : (depth > 0 ? scopes[0] : undefinedAtom);
    if (isObjectAtom(global)) {
        // The global and its delegates are searched for a dynamic property.
        for (ScriptObject* o = atomObject(global); o; o = o->getDelegate())
            if (o->hasMultinameProperty(name))
                return global;
    }
    // When not strict, an unresolved name still yields the global object.
    if (strict)
        throwBuiltinError(c, top, kReferenceErrorClass, 1065, name->format(c));
    return global;
}

ScriptObject* MethodEnv::finddefNs(Namespace* ns, String* name)
{
    // Builds a qualified name from the single namespace.
    Multiname m(ns, name);
    return finddef(m);
}

ScriptObject* MethodEnv::finddefNsset(NamespaceSet* set, String* name)
{
    // Builds a name that can match any namespace in the set.
    Multiname m;
    m.setName(name);
    m.setNsset(set);
    return finddef(m);
}

Namespace* MethodEnv::internRtns(Atom a)
{
    // The runtime namespace operand must be a Namespace atom.
    if (!isNamespaceAtom(a))
        throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1080);
    // Interning lets equal namespaces share one pointer, which binding lookups compare.
    return core()->internNamespace(atomNamespace(a));
}

// ---- enumeration ----

Atom MethodEnv::nextname(Atom object, int index)
{
    // Indexes come from hasnext. A zero or negative index names nothing and yields the null
    // string.
    if (index <= 0)
        return nullStringAtom;
    if (isObjectAtom(object))
        return atomObject(object)->nextName(index);
    // A namespace enumerates two entries, its URI and its prefix.
    if (isNamespaceAtom(object))
        return atomNamespace(object)->nextName(core(), index);
    // Primitives enumerate their type's prototype.
    ScriptObject* proto = toplevel()->toPrototype(object);
    return proto ? proto->nextName(index) : nullStringAtom;
}

Atom MethodEnv::nextvalue(Atom object, int index)
{
    // Mirrors nextname: the same index picks the matching value.
    if (index <= 0)
        return undefinedAtom;
    if (isObjectAtom(object))
        return atomObject(object)->nextValue(index);
    if (isNamespaceAtom(object))
        return atomNamespace(object)->nextValue(index);
    ScriptObject* proto = toplevel()->toPrototype(object);
    return proto ? proto->nextValue(index) : undefinedAtom;
}

int MethodEnv::hasnext(Atom object, int index)
{
    // Returns the next index, or 0 when enumeration is done. Callers pass the previous result back
    // to continue.
    if (index < 0)
        return 0;
    if (isObjectAtom(object))
        return atomObject(object)->nextNameIndex(index);
    if (isNamespaceAtom(object))
        return Namespace::nextNameIndex(index);
    ScriptObject* proto = toplevel()->toPrototype(object);
    return proto ? proto->nextNameIndex(index) : 0;
}

bool MethodEnv::hasnext2(Atom& object, int& index)
{
    // Updates both the object and the index in place. Enumeration moves on to delegates as each
    // object's own names run out.
    if (index < 0)
        return false;
    Atom o = object;
    int i = index;
    ScriptObject* next = nullptr;
    // Null and undefined have nothing to enumerate.
    if (isNullOrUndefined(o)) {
        i = 0;
    } else if (isObjectAtom(o)) {
        i = atomObject(o)->nextNameIndex(i);
        next = atomObject(o)->getDelegate();
    } else if (isNamespaceAtom(o)) {
        i = Namespace::nextNameIndex(i);
        // A namespace continues into the Namespace class's prototype.
        ClassClosure* nsClass = toplevel()->namespaceClass;
        next = nsClass ? nsClass->prototype() : nullptr;
    } else {
        ScriptObject* proto = toplevel()->toPrototype(o);
        i = proto ? proto->nextNameIndex(i) : 0;
        next = proto ? proto->getDelegate() : nullptr;
    }
    // Each delegate restarts at index 0. The walk goes on through delegates that have no names
    // until one has a name or the chain ends.
    while (i == 0 && next) {
        o = next->toAtom();
        i = next->nextNameIndex(0);
        next = next->getDelegate();
    }
    // At the end, the object is set to null, so a finished loop cannot restart on it.
    if (i == 0)
        o = nullObjectAtom;
    object = o;
    index = i;
    return i != 0;
}

// ---- object literals ----

Atom MethodEnv::op_newobject(Atom* top, int count)
{
    Toplevel* tl = toplevel();
    OvmCore* c = core();
    // Room for 2 * count + 1 entries is reserved before the properties are stored.
    ScriptObject* o = ScriptObject::create(tl->objectVTable(), tl->objectPrototype(), uint32_t(2 * count + 1));
    if (!o)
        throwVerifyError(c, tl, 1000);
    // top points at the last value; each pair is top[-1] as the name and top[0] as the value,
    // moving down two per pair. For stack n1 v1 n2 v2, n2 is set first, then n1. If a name
    // repeats, the pair lowest on the stack is written last and stays.
    for (int k = 0; k < count; ++k, top -= 2)
        o->setAtomProperty(makeAtom(stringName(c, top[-1]), kStringType), top[0]);
    return o->toAtom();
}

// ---- closures, classes and catch scopes ----

namespace {
// A scope chain over `types` that continues `outer` with the local scope
// values for the entries beyond it.
ScopeChain* extendScope(MethodEnv* env, ScopeTypeChain* types, ScopeChain* outer, const Atom* scopes)
{
    OvmCore* c = env->core();
    // Without declared scope types, the outer chain's types are reused, or an empty type chain
    // when there is no outer.
    if (!types)
        types = outer ? outer->types() : ScopeTypeChain::create(c->gc(), nullptr, 0);
    // The default XML namespace is inherited from the outer chain, else it is the public
    // namespace.
    Namespace* dxns = outer ? outer->defaultXmlNamespace() : c->publicNamespace;
    ScopeChain* chain = types ? ScopeChain::create(c->gc(), types, outer, dxns) : nullptr;
    if (!chain)
        throwVerifyError(c, env->toplevel(), 1000);
    // Local values fill the entries beyond the outer chain's size. With null scopes, those entries
    // are left unset.
    uint32_t first = outer ? outer->size() : 0;
    for (uint32_t i = first; i < chain->size() && scopes; ++i)
        chain->setValue(i, scopes[i - first]);
    return chain;
}

// The prototype's "constructor", not enumerable.
void setConstructor(OvmCore* c, ScriptObject* prototype, ClassClosure* ctor)
{
    // Links the prototype back to its class object, hidden from enumeration.
    prototype->setStringProperty(c->kconstructor, ctor->toAtom());
    prototype->setStringPropertyIsEnumerable(c->kconstructor, false);
}

VTable* linkedVTable(MethodEnv* env, Traits* t, VTable* base, ScopeChain* scope)
{
    // Throws on allocation failure, so callers always get a linked vtable.
    VTable* v = VTable::create(env->core()->gc(), t, base, scope, env->obcEnv(), env->toplevel());
    if (!v)
        throwVerifyError(env->core(), env->toplevel(), 1000);
    v->link();
    return v;
}
} // namespace

ClassClosure* MethodEnv::newfunction(MethodInfo* fn, ScopeChain* outer, const Atom* scopes)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    // The method is made into a function before its declaring traits and scope are read.
    fn->makeFunction(top);
    Traits* ft = fn->declaringTraits();
    ScopeChain* scope = extendScope(this, static_cast<ScopeTypeChain*>(ft->declaringScope), outer, scopes);
    ClassClosure* functions = top->functionClass;
    VTable* base = functions ? functions->ivtable() : nullptr;
    // Without a Function class yet, a base vtable is built from the Function type over the Object
    // vtable.
    if (!base && c->coreTypes.function)
        base = linkedVTable(this, c->coreTypes.function, top->objectVTable(), scope);
    VTable* fv = linkedVTable(this, ft, base, scope);
    MethodEnv* env = MethodEnv::create(fn, fv);
    // Calling the function object runs this environment.
    fv->setCallEnv(env);
    // Objects that the function constructs use the Object vtable.
    fv->setIvtable(top->objectVTable());
    ClassClosure* f = ClassClosure::create(fv);
    if (!f)
        throwVerifyError(c, top, 1000);
    // Falls back to Object.prototype as delegate when there is no Function class.
    f->setDelegate(functions ? functions->prototype() : top->objectPrototype());
    f->createEmptyPrototype();
    setConstructor(c, f->prototype(), f);
    env->setGlobalObject(f);
    return f;
}

ClassClosure* MethodEnv::newclass(MethodInfo* cinit, ClassClosure* base, ScopeChain* outer, const Atom* scopes)
{
    Toplevel* top = toplevel();
    OvmCore* c = core();
    const CoreTypes& types = c->coreTypes;
    Traits* ctraits = cinit->declaringTraits();
    Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
    // A class with no instance traits cannot be built.
    if (!itraits)
        throwVerifyError(c, top, 1107);
    VTable* baseIvtable = base ? base->ivtable() : nullptr;
    // A given base must have an instance vtable whose traits are exactly the declared base of the
    // new instance type.
    if (base && (!baseIvtable || itraits->base() != baseIvtable->traits()))
        throwVerifyError(c, top, 1108);
    // Instance traits that declare a base cannot be built without one.
    if (!base && itraits->base())
        throwBuiltinError(c, top, kTypeErrorClass, 1009);

    ScopeChain* cscope = extendScope(this, static_cast<ScopeTypeChain*>(ctraits->declaringScope), outer, scopes);
    auto* itypes = static_cast<ScopeTypeChain*>(itraits->declaringScope);
    // Without declared instance scope types, a one-entry chain is made that extends the class
    // scope with the class's own type.
    if (!itypes) {
        itypes = ScopeTypeChain::create(c->gc(), cscope->types(), 1);
        if (!itypes)
            throwVerifyError(c, top, 1000);
        itypes->add(ctraits, false);
    }
    ScopeChain* iscope = ScopeChain::create(c->gc(), itypes, cscope, cscope->defaultXmlNamespace());
    if (!iscope)
        throwVerifyError(c, top, 1000);

    // Instance vtables are linked over the base class's instance vtable.
    VTable* iv = linkedVTable(this, itraits, baseIvtable, iscope);
    // Building Object or Class records their instance vtables in the toplevel. The classVTable
    // used just below, and objectVTable elsewhere, depend on this.
    if (itraits == types.object)
        top->setObjectVTable(iv);
    else if (itraits == types.klass)
        top->setClassVTable(iv);
    VTable* cv = VTable::create(c->gc(), ctraits, top->classVTable(), cscope, obcEnv(), top);
    if (!cv)
        throwVerifyError(c, top, 1000);
    cv->link();
    cv->setIvtable(iv);

    // A native class hook, when present, creates the closure in place of the generic ClassClosure.
    ClassClosure* cls = ctraits->nativeClass && ctraits->nativeClass->create ? ctraits->nativeClass->create(cv)
                                                                             : ClassClosure::create(cv);
    if (!cls)
        throwVerifyError(c, top, 1000);
    if (!cls->prototype())
        cls->createEmptyPrototype();
    // Instance prototypes chain to the base class's prototype.
    if (base)
        cls->prototype()->setDelegate(base->prototype());
    setConstructor(c, cls->prototype(), cls);

    // The innermost instance scope entry holds the class object, so instance code can reach its
    // class.
    if (iscope->size())
        iscope->setValue(iscope->size() - 1, cls->toAtom());
    ClassClosure* classes = top->classClass;
    cls->setDelegate(classes ? classes->prototype() : top->objectPrototype());
    Atom receiver = cls->toAtom();
    // An existing init environment on the vtable is reused. Otherwise one is made for cinit.
    MethodEnv* init = cv->initEnv() ? cv->initEnv() : MethodEnv::create(cinit, cv);
    // The class initialiser runs once, with the class as receiver, before the class is returned.
    init->invokeChecked(0, &receiver);
    return cls;
}

ScriptObject* MethodEnv::newcatch(Traits* type)
{
    Toplevel* top = toplevel();
    const CoreTypes& types = core()->coreTypes;
    ScriptObject* o;
    // Untyped catch scopes and Object-typed ones are plain objects.
    if (!type || type == types.object) {
        o = core()->newObject(top->objectVTable(), top->objectPrototype());
    } else {
        // Other types get their own linked vtable, based on the Object vtable only when the type
        // declares a base. The object has no delegate.
        VTable* v = linkedVTable(this, type, type->base() ? top->objectVTable() : nullptr, scope());
        o = ScriptObject::create(v, nullptr);
    }
    if (!o)
        throwVerifyError(core(), top, 1000);
    return o;
}

} // namespace ovmplus
