// Plain script objects: dynamic properties, delegates and enumeration.
#include "ovmplus/ScriptObject.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ovmplus/AtomHashtable.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

// Allocates the object with room past sizeof(ScriptObject) for the type's slots, native fields and
// inline dynamic table. totalSize is raised to at least the header size so that size -
// sizeof(ScriptObject) can never wrap to a huge unsigned extra.
ScriptObject* ScriptObject::create(VTable* vtable, ScriptObject* delegate, uint32_t capacity)
{
    Traits* t = vtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(ScriptObject))
        size = sizeof(ScriptObject);
    return new (t->core()->gc(), size - sizeof(ScriptObject)) ScriptObject(vtable, delegate, capacity);
}

ScriptObject::ScriptObject(VTable* vtable, ScriptObject* delegate, uint32_t capacity) : m_vtable(vtable)
{
    m_delegate = delegate;
    Traits* t = vtable->traits();
    // Only dynamic types with a non-negative dynamicTableOffset get a table, and it is built in
    // place inside the object's own storage, not allocated separately. Every other member that
    // touches the table checks isDynamic() first.
    if (t->isDynamic() && t->dynamicTableOffset >= 0) {
        auto* table = new (reinterpret_cast<char*>(this) + t->dynamicTableOffset) AtomHashtable();
        // Most objects (rest arrays, argument lists) never get a dynamic
        // property: without a capacity the storage is made by the first
        // store (tableAdd).
        if (capacity)
            table->initialize(t->core()->gc(), capacity);
        // The dont-enum flag is set even when no storage is made yet. tableAdd keeps this flag
        // across its later initialize.
        table->setDontEnumSupport();
    }
}

ScriptObject::~ScriptObject()
{
    // Objects that die in one collection are finalised in no particular
    // order: the type is read only while it is known to live.
    KVgc::GC* gc = KVgc::GC::getGC(this);
    // Outside a collection a non-null vtable is enough. During one, both the vtable and its traits
    // must still be marked before they are read.
    bool typeAlive = m_vtable && (!gc->isCollecting() ||
                                  (KVgc::GC::isMarked(m_vtable) && KVgc::GC::isMarked(m_vtable->traits())));
    if (!gc->isCollecting() || (m_delegate && KVgc::GC::isMarked(m_delegate)))
        m_delegate = nullptr;  // else the member's own destructor only forgets it
    // The slot layout is only read for resolved types, so instances of an unresolved type skip the
    // slot and table cleanup.
    if (typeAlive && m_vtable->traits()->isResolved())
        m_vtable->traits()->destroyInstance(this);
    m_vtable = nullptr;
}

namespace {
// Whether a slot of this type holds a counted reference (atoms or pointers).
bool holdsReference(const CoreTypes& types, Traits* type)
{
    // A slot holds a reference if it is untyped, typed Object, or of any non-machine type. All
    // other slots hold plain numeric bits.
    return !type || type == types.object || !type->isMachineType();
}
} // namespace

// Zeroes the native area between the header and nativeSize, then walks every slot. Reference slots
// release their count and are cleared as one 4-byte word. Other slots are zeroed in place. Last,
// the dynamic table is destroyed.
void Traits::destroyInstance(ScriptObject* object) const
{
    KVgc::GC* gc = KVgc::GC::getGC(object);
    bool collecting = gc->isCollecting();
    const CoreTypes& types = m_core->coreTypes;
    char* base = reinterpret_cast<char*>(object);
    if (nativeSize > sizeof(ScriptObject))
        std::memset(base + sizeof(ScriptObject), 0, nativeSize - sizeof(ScriptObject));
    for (uint32_t i = 0; i < slotCount; ++i) {
        Traits* type = slotType(i);
        char* at = base + slotOffset(i);
        if (holdsReference(types, type)) {
            uintptr_t v;
            std::memcpy(&v, at, 4);
            // A typed reference slot (not Object) always holds a pointer. An untyped or Object
            // slot holds an atom, and it is counted only when its kind lies between kObjectType
            // and kNamespaceType.
            bool counted = (type && type != types.object) || (atomKind(Atom(v)) >= kObjectType &&
                                                              atomKind(Atom(v)) <= kNamespaceType);
            // Masking the three tag bits and requiring more than 7 skips null pointers whatever
            // their tag. During a collection only marked referents are released, because unmarked
            // ones may already be finalised.
            if (counted && (v & ~uintptr_t(7)) > 7 && (!collecting || KVgc::GC::isMarked(atomPtr(Atom(v)))))
                KVgc::RCObject::decrementRef(reinterpret_cast<void*>(v));
            std::memset(at, 0, 4);
        } else {
            // Number slots are 8 bytes wide. int, uint and boolean slots are 4.
            std::memset(at, 0, type == types.number ? 8 : 4);
        }
    }
    if (isDynamic() && dynamicTableOffset >= 0)
        object->getTable()->destroy();
}

// Boxes the raw slot into an atom according to the slot's type. Untyped and Object slots already
// store an atom. Numbers are read as an 8-byte double, and int and uint go through the core's
// converters. Any nonzero boolean word, for example 1 or 2, gives trueAtom. Pointer types get
// their kind tag OR-ed into the low bits.
Atom ScriptObject::getSlotAtom(uint32_t slot) const
{
    Traits* t = traits();
    const CoreTypes& types = t->core()->coreTypes;
    Traits* type = t->slotType(slot);
    const char* at = reinterpret_cast<const char*>(this) + t->slotOffset(slot);
    if (type == types.number) {
        double d;
        std::memcpy(&d, at, 8);
        return t->core()->doubleToAtom(d);
    }
    uint32_t w;
    std::memcpy(&w, at, 4);
    if (!type || type == types.object)
        return Atom(w);
    if (type == types.intType)
        return t->core()->intToAtom(int32_t(w));
    if (type == types.uintType)
        return t->core()->uintToAtom(w);
    if (type == types.boolean)
        return w ? trueAtom : falseAtom;
    if (type == types.string)
        return Atom(w) | kStringType;
    if (type == types.namespaceType)
        return Atom(w) | kNamespaceType;
    return Atom(w) | kObjectType;
}

// The reverse of getSlotAtom. The value is converted to the slot's type, and nothing here checks
// that the atom's kind matches it. int and uint slots both store the 32-bit result of integer().
void ScriptObject::setSlotAtom(uint32_t slot, Atom value)
{
    Traits* t = traits();
    OvmCore* c = t->core();
    const CoreTypes& types = c->coreTypes;
    Traits* type = t->slotType(slot);
    char* at = reinterpret_cast<char*>(this) + t->slotOffset(slot);
    KVgc::GC* gc = c->gc();
    // Atom slots go through the atom write barrier. Other pointer slots, handled in the final
    // branch, store the untagged pointer through the reference-counting barrier.
    if (!type || type == types.object) {
        atomWriteBarrier(gc, this, reinterpret_cast<Atom*>(at), value);
    } else if (type == types.number) {
        double d = c->number(value);
        std::memcpy(at, &d, 8);
    } else if (type == types.intType || type == types.uintType) {
        int32_t v = c->integer(value);
        std::memcpy(at, &v, 4);
    } else if (type == types.boolean) {
        uint32_t v = c->boolean(value) ? 1 : 0;
        std::memcpy(at, &v, 4);
    } else {
        gc->writeBarrierRC(this, at, atomPtr(value));
    }
}

bool ScriptObject::isDynamic() const { return traits()->isDynamic(); }

AtomHashtable* ScriptObject::getTable() const
{
    // This is pure address arithmetic, so the result is only meaningful when the type is dynamic
    // and has a table offset.
    return reinterpret_cast<AtomHashtable*>(reinterpret_cast<uintptr_t>(this) + uintptr_t(traits()->dynamicTableOffset));
}

// Gives every spelling of a name one table key. Int atoms pass through unchanged, and other atoms
// become interned strings. An interned string that is an array index from 0 to 0x0FFFFFFF becomes
// an int atom. Example: "42" has index 42 and gives Atom(42 << 3) | kIntegerType = 336 |
// kIntegerType. The upper bound keeps index << 3 within a positive int32, since 0x0FFFFFFF << 3 =
// 0x7FFFFFF8.
Atom ScriptObject::tableKey(Atom name) const
{
    if (isIntAtom(name))
        return name;
    String* s = isStringAtom(name) ? atomString(name) : core()->intern(name);
    if (!s->isInterned())
        s = core()->internString(s);
    int32_t index = s->arrayIndex();
    if (index >= 0 && index <= 0x0FFFFFFF)
        return Atom(index << 3) | kIntegerType;
    return makeAtom(s, kStringType);
}

void ScriptObject::throwNotFound(Atom name) const
{
    // An int key is turned back into its decimal string so that the 1069 message shows the name
    // rather than the raw atom.
    String* text = isIntAtom(name) ? core()->internInt(atomInt(name)) : core()->string(name);
    throwBuiltinError(core(), toplevel(), kReferenceErrorClass, 1069, text, traits()->format());
}

void ScriptObject::throwCannotCreate(Atom name) const
{
    // This is the same naming as throwNotFound, but reports error 1056 for a store that can't be
    // made.
    String* text = isIntAtom(name) ? core()->internInt(atomInt(name)) : core()->string(name);
    throwBuiltinError(core(), toplevel(), kReferenceErrorClass, 1056, text, traits()->format());
}

bool ScriptObject::isValidDynamicName(const Multiname* name) const
{
    // Only non-attribute names whose namespace set includes the public namespace, and that carry
    // either a literal name or a runtime name, are treated as dynamic-table names.
    return !name->isAttr() && name->containsNamespace(core()->publicNamespace) &&
           (name->getName() || name->isRtname());
}

// ---- get ----

Atom ScriptObject::getStringProperty(String* name) const
{
    return getAtomProperty(makeAtom(name, kStringType));
}

Atom ScriptObject::getAtomProperty(Atom name) const
{
    // The lookup order is: own table first, then each delegate down the chain, skipping sealed
    // delegates. contains() is tested before get(), so a stored undefined is returned rather than
    // falling through to a delegate.
    Atom key = tableKey(name);
    if (isDynamic()) {
        AtomHashtable* table = getTable();
        if (table->contains(key))
            return table->get(key);
    }
    for (ScriptObject* d = m_delegate; d; d = d->m_delegate) {
        if (!d->isDynamic())
            continue;
        AtomHashtable* table = d->getTable();
        if (table->contains(key))
            return table->get(key);
    }
    // A miss on a dynamic object yields undefined. A miss on a sealed object throws 1069.
    if (!isDynamic())
        throwNotFound(key);
    return undefinedAtom;
}

Atom ScriptObject::getMultinameProperty(const Multiname* name) const
{
    if (isValidDynamicName(name))
        return getStringProperty(name->getName());
    String* text = name->format(core());
    // A name with a namespace set reports 1081, and any other invalid name reports 1069.
    throwBuiltinError(core(), toplevel(), kReferenceErrorClass, name->isNsset() ? 1081 : 1069, text,
                      traits()->format());
}

Atom ScriptObject::getUintProperty(uint32_t index) const
{
    // Indexes above 0x0FFFFFFF do not fit the int-atom key, so they go through their decimal
    // string. Example: 268435456 becomes the string key "268435456", which tableKey then leaves as
    // a string.
    if (index > 0x0FFFFFFF)
        return getAtomProperty(makeAtom(core()->internDouble(double(index)), kStringType));
    return getAtomProperty(Atom(index << 3) | kIntegerType);
}

// ---- set ----

void ScriptObject::setStringProperty(String* name, Atom value)
{
    setAtomProperty(makeAtom(name, kStringType), value);
}

void ScriptObject::setAtomProperty(Atom name, Atom value)
{
    Atom key = tableKey(name);
    // A sealed object throws 1056 before anything is stored.
    if (!isDynamic())
        throwCannotCreate(key);
    // A failed add raises error 1000, the same code used here when an object allocation returns
    // null.
    if (!tableAdd(key, value))
        core()->throwErrorV(nullptr, 1000);
}

bool ScriptObject::tableAdd(Atom key, Atom value)
{
    AtomHashtable* table = getTable();
    // With no atoms array the table was built without capacity. Its storage is made now, on the
    // first store.
    if (!table->atoms()) {
        // The storage an empty object's table leaves for its first store.
        bool dontEnum = table->dontEnumSupport();
        if (!table->initialize(core()->gc(), 0))
            return false;
        if (dontEnum)
            table->setDontEnumSupport();
    }
    return table->add(key, value);
}

void ScriptObject::setMultinameProperty(const Multiname* name, Atom value)
{
    // A sealed object or an invalid name throws 1056.
    if (isDynamic() && isValidDynamicName(name))
        return setStringProperty(name->getName(), value);
    throwBuiltinError(core(), toplevel(), kReferenceErrorClass, 1056, name->format(core()), traits()->format());
}

void ScriptObject::setUintProperty(uint32_t index, Atom value)
{
    if (index > 0x0FFFFFFF)
        return setAtomProperty(makeAtom(core()->internDouble(double(index)), kStringType), value);
    setAtomProperty(Atom(index << 3) | kIntegerType, value);
}

// ---- delete ----

bool ScriptObject::deleteStringProperty(String* name)
{
    return deleteAtomProperty(makeAtom(name, kStringType));
}

bool ScriptObject::deleteAtomProperty(Atom name)
{
    // A sealed object reports false. Otherwise the result is true whether or not the key existed,
    // and delegates are never touched.
    if (!isDynamic())
        return false;
    getTable()->remove(tableKey(name));
    return true;
}

bool ScriptObject::deleteMultinameProperty(const Multiname* name)
{
    if (isDynamic() && isValidDynamicName(name))
        return deleteStringProperty(name->getName());
    return false;
}

bool ScriptObject::delUintProperty(uint32_t index)
{
    if (index > 0x0FFFFFFF)
        return deleteAtomProperty(makeAtom(core()->internDouble(double(index)), kStringType));
    return deleteAtomProperty(Atom(index << 3) | kIntegerType);
}

// ---- has ----

bool ScriptObject::hasStringProperty(String* name) const
{
    return hasAtomProperty(makeAtom(name, kStringType));
}

bool ScriptObject::hasAtomProperty(Atom name) const
{
    // Checks only the object's own table, unlike getAtomProperty, which also walks the delegates.
    return isDynamic() && getTable()->contains(tableKey(name));
}

bool ScriptObject::hasMultinameProperty(const Multiname* name) const
{
    // Goes straight to hasAtomProperty with the string, and tableKey maps numeric strings to index
    // keys.
    if (isDynamic() && isValidDynamicName(name))
        return hasAtomProperty(makeAtom(name->getName(), kStringType));
    return false;
}

bool ScriptObject::hasUintProperty(uint32_t index) const
{
    if (index > 0x0FFFFFFF)
        return hasAtomProperty(makeAtom(core()->internDouble(double(index)), kStringType));
    return hasAtomProperty(Atom(index << 3) | kIntegerType);
}

Atom ScriptObject::getDescendants(const Multiname* name) const
{
    (void)name;
    // Plain objects have no descendants, so this always throws 1016.
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1016, traits()->format());
}

// ---- calls through properties ----

Atom ScriptObject::callProperty(const Multiname* name, int argc, Atom* argv)
{
    // An absent property on a dynamic object comes back as undefined, which is not an object atom,
    // so it throws 1006 here.
    Atom f = getMultinameProperty(name);
    if (!isObjectAtom(f))
        throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1006, name->format(core()));
    // argv[0] is the receiver slot and is overwritten with this, so callers must pass argc
    // arguments starting at argv[1].
    argv[0] = toAtom();
    return toplevel()->op_call(f, argc, argv);
}

Atom ScriptObject::constructProperty(const Multiname* name, int argc, Atom* argv)
{
    // Unlike callProperty, no object check is made here, so a non-constructible value is left to
    // op_construct to reject.
    Atom c = getMultinameProperty(name);
    argv[0] = toAtom();
    return toplevel()->op_construct(c, argc, argv);
}

// ---- conversions ----

bool ScriptObject::tryPrimitive(String* name, Atom& result)
{
    // Calls the public method of this name with this as receiver and no arguments. It succeeds
    // when the result is not an object atom.
    Multiname mn(core()->publicNamespace, name);
    Atom self = toAtom();
    Atom argv[1] = {self};
    Toplevel* top = toplevel();
    // Without a toplevel no method can be called, so the conversion fails at once with 1050.
    if (!top)
        throwBuiltinError(core(), nullptr, kTypeErrorClass, 1050, traits()->format());
    result = top->callproperty(self, &mn, 0, argv, vtable());
    return !isObjectAtom(result);
}

Atom ScriptObject::defaultValue()
{
    OvmCore* c = core();
    Atom r;
    // valueOf is tried first, then toString, and the first primitive result wins. Example: valueOf
    // returning the object itself and toString returning "x" gives "x". If both return objects,
    // 1050 is thrown.
    if (tryPrimitive(c->kvalueOf, r) || tryPrimitive(c->ktoString, r))
        return r;
    throwBuiltinError(c, toplevel(), kTypeErrorClass, 1050, traits()->format());
}

String* ScriptObject::stringValue()
{
    OvmCore* c = core();
    Atom r;
    // String conversion reverses the order, trying toString before valueOf.
    if (tryPrimitive(c->ktoString, r) || tryPrimitive(c->kvalueOf, r))
        return c->string(r);
    throwBuiltinError(c, toplevel(), kTypeErrorClass, 1050, traits()->format());
}

ScriptObject* ScriptObject::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    ScopeChain* scope = vtable()->scope();
    // When the instance type has a base and this closure's scope is non-empty, creation is handed
    // to the last scope entry. That entry must be an object, otherwise verify error 1107 is
    // raised. The hand-off repeats until a closure with an empty scope or no base makes the
    // object.
    if (ivtable->base() && scope && scope->size()) {
        Atom baseClass = scope->value(scope->size() - 1);
        if (!isObjectAtom(baseClass))
            throwVerifyError(core(), toplevel(), 1107);
        return atomObject(baseClass)->createInstance(ivtable, prototype);
    }
    // The prototype becomes the new object's delegate, and the object gets an 8-entry table.
    ScriptObject* o = core()->newObject(ivtable, prototype);
    if (!o)
        core()->throwErrorV(nullptr, 1000);
    return o;
}

// ---- enumerable marks ----

bool ScriptObject::getStringPropertyIsEnumerable(String* name) const
{
    return getAtomPropertyIsEnumerable(makeAtom(name, kStringType));
}

bool ScriptObject::getAtomPropertyIsEnumerable(Atom name) const
{
    // Sealed objects and absent keys both report false.
    return isDynamic() && getTable()->isEnumerable(tableKey(name));
}

void ScriptObject::setStringPropertyIsEnumerable(String* name, bool enumerable)
{
    setAtomPropertyIsEnumerable(makeAtom(name, kStringType), enumerable);
}

void ScriptObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable)
{
    Atom key = tableKey(name);
    // As with stores, a sealed object throws 1056.
    if (!isDynamic())
        throwCannotCreate(key);
    getTable()->setDontEnum(key, enumerable);
}

// ---- call and construct ----

Atom ScriptObject::call(int argc, Atom* argv)
{
    (void)argc;
    (void)argv;
    // A plain object is not callable, so this always throws 1006.
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1006, core()->internCString("value"));
}

Atom ScriptObject::construct(int argc, Atom* argv)
{
    (void)argc;
    (void)argv;
    // A plain object is not constructible, so this always throws 1007.
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1007);
}

// ---- enumeration ----

Atom ScriptObject::nextName(int index)
{
    // Indexes are 1-based, from 1 to numPairs. An out-of-range index, or an empty or deleted
    // entry, yields the null string atom.
    AtomHashtable* table = isDynamic() ? getTable() : nullptr;
    if (!table || index < 1 || uint32_t(index) > table->numPairs())
        return nullStringAtom;
    Atom k = table->keyAt(uint32_t(index));
    if (k == AtomHashtable::kEmpty || k == AtomHashtable::kDeleted)
        return nullStringAtom;
    // Bit 0 of the stored key is cleared before the name is returned.
    return k & ~Atom(1);
}

Atom ScriptObject::nextValue(int index)
{
    AtomHashtable* table = isDynamic() ? getTable() : nullptr;
    // An out-of-range index gives undefined, while an empty or deleted entry at a valid index
    // gives the null string atom.
    if (!table || index < 1 || uint32_t(index) > table->numPairs())
        return undefinedAtom;
    Atom k = table->keyAt(uint32_t(index));
    if (k == AtomHashtable::kEmpty || k == AtomHashtable::kDeleted)
        return nullStringAtom;
    return table->valueAt(uint32_t(index));
}

int ScriptObject::nextNameIndex(int index)
{
    // A result of 0 ends enumeration. Sealed objects and negative indexes end it at once.
    if (!isDynamic() || index < 0)
        return 0;
    return int(getTable()->nextIndex(uint32_t(index)));
}

// ---- the core's view of objects ----

namespace ObjectModel {
Atom defaultValue(ScriptObject* object, int hint)
{
    // Hint 1 asks for a string, with toString tried first. Any other hint uses the valueOf-first
    // order.
    if (hint == 1)
        return makeAtom(object->stringValue(), kStringType);
    return object->defaultValue();
}

String* format(OvmCore* core, ScriptObject* object)
{
    return object->format(core);
}

String* typeofName(OvmCore* core, ScriptObject* object)
{
    const CoreTypes& types = core->coreTypes;
    Traits* t = object->traits();
    // Each core type is checked for null before comparison, so this also works before those types
    // are set up. XML types report "xml". Function and class subtypes report "function", and
    // everything else "object".
    if (t && ((types.xml && t == types.xml) || (types.xmlList && t == types.xmlList)))
        return core->kxml;
    if (t && ((types.function && t->isSubtypeOf(types.function)) || (types.klass && t->isSubtypeOf(types.klass))))
        return core->kfunction;
    return core->kobject;
}

String* methodName(OvmCore* core, MethodInfo* info)
{
    return info ? info->format(core) : core->knull;
}
} // namespace ObjectModel

String* ScriptObject::format(OvmCore* c) const
{
    char buf[16];
    // The buffer fits "@", eight hex digits and the terminator. Example: atom 0x1a2b on type Foo
    // gives "Foo@1a2b". A nameless type prints "{}@1a2b".
    std::snprintf(buf, sizeof buf, "@%x", unsigned(toAtom()));
    Traits* t = traits();
    String* name = t->name() ? t->format() : c->newString("{}");
    return c->concatStrings(name, c->newString(buf));
}

} // namespace ovmplus
