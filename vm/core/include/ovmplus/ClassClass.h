// The class object of Class: the type of every class object.
#pragma once
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

class ClassClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    // Stores itself into the toplevel's classClass; empty prototype.
    explicit ClassClass(VTable* cvtable);
    // Class cannot be instantiated: TypeError 1115.
    Atom construct(int argc, Atom* argv) override;
};

} // namespace ovmplus
