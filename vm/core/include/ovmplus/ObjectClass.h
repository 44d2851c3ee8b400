// The class object of Object, and the allocation that every native class
// object of the VM library shares.
#pragma once
#include <new>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// A class object of type T over a class vtable, allocated at the class
// type's total size (its native part is T); null when out of memory.
template <class T>
T* newClassObject(VTable* cvtable)
{
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(T))
        size = sizeof(T);
    return new (t->core()->gc(), size - sizeof(T)) T(cvtable);
}

class ObjectClass : public ClassClosure {
public:
    // Creation function of the native class record.
    static ClassClosure* createClass(VTable* cvtable);
    // Stores itself into the toplevel's objectClass; the prototype is a new
    // plain object without delegate.
    explicit ObjectClass(VTable* cvtable);

    // A first argument other than null and undefined is itself the result
    // (primitives too); otherwise a new plain object.
    Atom call(int argc, Atom* argv) override;
    Atom construct(int argc, Atom* argv) override;
};

} // namespace ovmplus
