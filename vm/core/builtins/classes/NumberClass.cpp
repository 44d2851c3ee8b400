// The class objects of Boolean, Number, int and uint.
#include "ovmplus/NumberClass.h"

#include "ovmplus/BooleanClass.h"
#include "ovmplus/IntClass.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/UIntClass.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// Allocates a class object of type C with room for the slots its traits declare. The extra size is
// the traits' total size minus sizeof(C); raising size to at least sizeof(C) keeps that difference
// from going below zero.
template <class C>
ClassClosure* PrimitiveClass::make(VTable* cvtable)
{
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(C))
        size = sizeof(C);
    return new (t->core()->gc(), size - sizeof(C)) C(cvtable);
}

ClassClosure* NumberClass::createClass(VTable* cvtable) { return make<NumberClass>(cvtable); }
ClassClosure* IntClass::createClass(VTable* cvtable) { return make<IntClass>(cvtable); }
ClassClosure* UIntClass::createClass(VTable* cvtable) { return make<UIntClass>(cvtable); }
ClassClosure* BooleanClass::createClass(VTable* cvtable) { return make<BooleanClass>(cvtable); }

// The kind decides which one of the four toplevel class fields points at this object.
PrimitiveClass::PrimitiveClass(VTable* cvtable, Kind kind) : ClassClosure(cvtable), m_kind(kind)
{
    Toplevel* top = toplevel();
    switch (kind) {
    case kBoolean: top->booleanClass = this; break;
    case kNumber: top->numberClass = this; break;
    case kInt: top->intClass = this; break;
    case kUInt: top->uintClass = this; break;
    }
    createEmptyPrototype();
}

Atom PrimitiveClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

// Call and construct give a primitive value, not a wrapper object. With no argument, Boolean gives
// false and Number, int and uint give the int atom zero. Otherwise argv[1] is converted, the first
// argument after the receiver, and any further arguments are ignored.
Atom PrimitiveClass::construct(int argc, Atom* argv)
{
    OvmCore* c = core();
    switch (m_kind) {
    case kBoolean:
        return argc < 1 ? falseAtom : c->booleanAtom(argv[1]);
    case kNumber:
        return argc < 1 ? zeroIntAtom : c->numberAtom(argv[1]);
    case kInt:
        return argc < 1 ? zeroIntAtom : c->intAtom(argv[1]);
    case kUInt:
        return argc < 1 ? zeroIntAtom : c->uintAtom(argv[1]);
    }
    // Reached only when m_kind holds none of the four kinds.
    return undefinedAtom;
}

} // namespace ovmplus
