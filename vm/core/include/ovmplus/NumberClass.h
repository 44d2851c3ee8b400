// The class objects of the primitive types Boolean, Number, int and uint:
// their values are atoms, so calling or constructing the class converts its
// first argument instead of making an instance. Each stores itself into its
// toplevel field and gets an empty prototype.
#pragma once
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

// One class object per primitive type; Kind selects the conversion and the
// toplevel field.
class PrimitiveClass : public ClassClosure {
public:
    enum Kind { kBoolean, kNumber, kInt, kUInt };

    PrimitiveClass(VTable* cvtable, Kind kind);

    // Both the same: no argument gives the type's zero (false for Boolean),
    // else the first argument converted.
    Atom call(int argc, Atom* argv) override;
    Atom construct(int argc, Atom* argv) override;

protected:
    template <class C>
    static ClassClosure* make(VTable* cvtable);

private:
    Kind m_kind;
};

class NumberClass : public PrimitiveClass {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit NumberClass(VTable* cvtable) : PrimitiveClass(cvtable, kNumber) {}
};

} // namespace ovmplus
