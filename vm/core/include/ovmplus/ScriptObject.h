// The base of every script-visible object. Its virtual operations are how
// the interpreter, compiled code and the toplevel read, write, delete, test
// and enumerate properties of any object; subclasses override what differs.
//
// Layout: operation table and count word, vtable, delegate (16 bytes), then
// the native fields of subclasses, the slots at the offsets of the type and,
// for a dynamic type, an AtomHashtable at the type's table offset.
#pragma once
#include <cstdint>

#include "kvgc/RCObject.h"
#include "ovmplus/Atom.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

class AtomHashtable;
class Multiname;
class OvmCore;
class String;
class Toplevel;
class Traits;
class VTable;

class ScriptObject : public KVgc::RCFinalizedObject {
public:
    // A new object of the vtable's type, allocated at the type's instance
    // size (the type must be resolved); null when out of memory.
    static ScriptObject* create(VTable* vtable, ScriptObject* delegate, uint32_t capacity = 0);
    ScriptObject(VTable* vtable, ScriptObject* delegate, uint32_t capacity);
    ~ScriptObject() override;

    virtual Atom toAtom() const { return makeAtom(this, kObjectType); }
    virtual AtomHashtable* getTable() const;
    virtual Atom getStringProperty(String* name) const;
    virtual Atom getAtomProperty(Atom name) const;
    virtual Atom getMultinameProperty(const Multiname* name) const;
    virtual void setStringProperty(String* name, Atom value);
    virtual void setAtomProperty(Atom name, Atom value);
    virtual void setMultinameProperty(const Multiname* name, Atom value);
    virtual bool deleteStringProperty(String* name);
    virtual bool deleteAtomProperty(Atom name);
    virtual bool deleteMultinameProperty(const Multiname* name);
    virtual bool hasStringProperty(String* name) const;
    virtual bool hasAtomProperty(Atom name) const;
    virtual bool hasMultinameProperty(const Multiname* name) const;
    virtual Atom getDescendants(const Multiname* name) const;
    // Calls the property's value with argv[0] set to this object.
    virtual Atom callProperty(const Multiname* name, int argc, Atom* argv);
    // Constructs the property's value with argv[0] set to this object.
    virtual Atom constructProperty(const Multiname* name, int argc, Atom* argv);
    virtual bool getStringPropertyIsEnumerable(String* name) const;
    virtual bool getAtomPropertyIsEnumerable(Atom name) const;
    virtual void setStringPropertyIsEnumerable(String* name, bool enumerable);
    virtual void setAtomPropertyIsEnumerable(Atom name, bool enumerable);
    virtual Atom getUintProperty(uint32_t index) const;
    virtual void setUintProperty(uint32_t index, Atom value);
    virtual bool delUintProperty(uint32_t index);
    virtual bool hasUintProperty(uint32_t index) const;
    // "valueOf", then "toString"; 1050 when both give objects.
    virtual Atom defaultValue();
    // "toString", then "valueOf", converted to a string.
    virtual String* stringValue();
    virtual Atom call(int argc, Atom* argv);
    virtual Atom construct(int argc, Atom* argv);
    virtual Atom nextName(int index);
    virtual Atom nextValue(int index);
    virtual int nextNameIndex(int index);
    virtual bool isMethodClosure() const { return false; }
    // An instance for a class whose instances use `ivtable`: made by the base
    // class object at the end of this class's scope when the instance type
    // has a base, else a plain object.
    virtual ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype);
    // The type's display name, "@" and the atom in hexadecimal.
    virtual String* format(OvmCore* core) const;

    // A slot's value as an atom, boxed by the slot's type.
    Atom getSlotAtom(uint32_t slot) const;
    // Stores without a type test (callers coerce first), converting to the
    // slot's representation.
    void setSlotAtom(uint32_t slot, Atom value);

    VTable* vtable() const { return m_vtable; }
    Traits* traits() const { return m_vtable->traits(); }
    Toplevel* toplevel() const { return m_vtable->toplevel(); }
    OvmCore* core() const { return traits()->core(); }
    ScriptObject* getDelegate() const { return m_delegate; }
    void setDelegate(ScriptObject* d) { m_delegate = d; }
    bool isDynamic() const;
    // Served by the dynamic table: not an attribute, the public namespace
    // among its namespaces, and a name or a runtime name.
    bool isValidDynamicName(const Multiname* name) const;

protected:
    // Adds to the dynamic table, making its storage first when the object
    // was created without any; false when out of memory.
    bool tableAdd(Atom key, Atom value);

private:
    // The table key of a property name: interned strings, with array
    // indices below 2^28 as integer atoms.
    Atom tableKey(Atom name) const;
    [[noreturn]] void throwNotFound(Atom name) const;
    [[noreturn]] void throwCannotCreate(Atom name) const;
    // Calls the public method `name` through the toplevel; true with the
    // result when it gave a primitive.
    bool tryPrimitive(String* name, Atom& result);

    VTable* m_vtable;
    KVgc::RCPtr<ScriptObject> m_delegate;
};

} // namespace ovmplus
