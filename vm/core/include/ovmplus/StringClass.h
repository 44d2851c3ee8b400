// The String class object. String values are string atoms: the class never
// makes string objects; calling or constructing it converts its argument.
#pragma once
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

class StringClass : public ClassClosure {
public:
    // The creation function of the class's native record.
    static ClassClosure* createClass(VTable* cvtable);
    explicit StringClass(VTable* cvtable);

    // Calling String is constructing it.
    Atom call(int argc, Atom* argv) override;
    // No argument gives the empty string, else ToString of the first one.
    Atom construct(int argc, Atom* argv) override;
};

} // namespace ovmplus
