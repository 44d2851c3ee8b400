// The Math class object: not callable nor constructible; it keeps the state
// of Math.random for its toplevel.
#pragma once
#include <cstdint>

#include "ovmplus/ClassClosure.h"

namespace ovmplus {

// The generator behind Math.random: a shift register with feedback, seeded
// from the millisecond clock, whose output goes through an integer noise step.
struct RandomState {
    uint32_t seed = 0;
    uint32_t mask = 0;

    // Seed from the millisecond clock.
    void reseed();
    // The next value in [0, 1).
    double next();
    // The next 31-bit value (the seed is advanced first; 0 reseeds).
    int32_t nextBits();
};

// x to the power y with the language's special cases.
double mathPow(double x, double y);

class MathClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit MathClass(VTable* cvtable);
    ~MathClass() override;

    // TypeError 1075.
    Atom call(int argc, Atom* argv) override;
    // TypeError 1076.
    Atom construct(int argc, Atom* argv) override;

    RandomState& random() { return m_random; }

private:
    RandomState m_random;
};

} // namespace ovmplus
