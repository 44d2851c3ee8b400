// The Boolean class object (see PrimitiveClass).
#pragma once
#include "ovmplus/NumberClass.h"

namespace ovmplus {

class BooleanClass : public PrimitiveClass {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit BooleanClass(VTable* cvtable) : PrimitiveClass(cvtable, kBoolean) {}
};

} // namespace ovmplus
