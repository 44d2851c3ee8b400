// The int class object (see PrimitiveClass).
#pragma once
#include "ovmplus/NumberClass.h"

namespace ovmplus {

class IntClass : public PrimitiveClass {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit IntClass(VTable* cvtable) : PrimitiveClass(cvtable, kInt) {}
};

} // namespace ovmplus
