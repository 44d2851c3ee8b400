// The Array class object: makes arrays (for the class's constructor, array
// literals, rest arguments and the embedding) and is the receiver of the
// natives behind the Array methods.
#pragma once
#include <cstdint>

#include "kvgc/RCObject.h"
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

class ArrayObject;

class ArrayClass : public ClassClosure {
public:
    // The creation function of the class's native record.
    static ClassClosure* createClass(VTable* cvtable);
    explicit ArrayClass(VTable* cvtable);
    ~ArrayClass() override;

    // Calling Array is constructing it.
    Atom call(int argc, Atom* argv) override;
    // Instances of Array and of its subclasses are ArrayObjects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

    // A new empty array with a dense vector of that capacity.
    ArrayObject* createArray(uint32_t capacity = 0);
    // A new array holding the values.
    ArrayObject* newarray(const Atom* values, uint32_t count);

    // The "," string the natives join with.
    String* comma() const { return m_comma; }

private:
    KVgc::RCPtr<String> m_comma;
};

} // namespace ovmplus
