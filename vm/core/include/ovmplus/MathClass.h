// The Math class object: not callable nor constructible; it keeps the state
// of Math.random for its toplevel.
#pragma once
#include <cstdint>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/MathUtils.h"

namespace ovmplus {

class MathClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit MathClass(VTable* cvtable);
    ~MathClass() override;

    // TypeError 1075.
    Atom call(int argc, Atom* argv) override;
    // TypeError 1076.
    Atom construct(int argc, Atom* argv) override;

    // The generator behind Math.random (MathUtils::randomNext).
    RandomState& random() { return m_random; }

private:
    RandomState m_random;
};

} // namespace ovmplus
