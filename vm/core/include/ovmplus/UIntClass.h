// The uint class object (see PrimitiveClass).
#pragma once
#include "ovmplus/NumberClass.h"

namespace ovmplus {

class UIntClass : public PrimitiveClass {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit UIntClass(VTable* cvtable) : PrimitiveClass(cvtable, kUInt) {}
};

} // namespace ovmplus
