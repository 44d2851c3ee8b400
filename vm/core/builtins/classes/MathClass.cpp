// The Math class object, its random numbers and powers.
#include "ovmplus/MathClass.h"

#include <cmath>
#include <limits>

#include "ovmplus/MathUtils.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"
#include "platform/clock.h"

namespace ovmplus {

// ---------------------------------------------------------------------------
// Random numbers

void RandomState::reseed()
{
    seed = platform::tickCount();
    mask = 0x48000000u;
}

int32_t RandomState::nextBits()
{
    if (seed == 0)
        reseed();
    uint32_t s = seed;
    bool out = (s & 1u) != 0;
    s >>= 1;
    if (out)
        s ^= mask;
    seed = s;

    // Integer noise over the new seed, in 32-bit wrap-around arithmetic with
    // arithmetic right shifts.
    auto mix = [](uint32_t v) {
        return (v ^ (v << 13)) - uint32_t(int32_t(v) >> 21);
    };
    uint32_t n = s * 71u;
    n = mix(n);
    n = n + ((n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    n = mix(n);
    return int32_t(n & 0x7FFFFFFFu);
}

double RandomState::next()
{
    return double(nextBits()) * (1.0 / 2147483648.0);
}

// ---------------------------------------------------------------------------
// Powers

namespace {

// Binary exponentiation; a negative exponent divides by the running power.
double powInt(double x, int32_t y)
{
    uint32_t n = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    double result = 1.0;
    double p = x;
    if (y < 0) {
        for (; n; n >>= 1) {
            if (n & 1u)
                result /= p;
            p *= p;
        }
    } else {
        for (; n; n >>= 1) {
            if (n & 1u)
                result *= p;
            p *= p;
        }
    }
    return result;
}

bool isIntegral(double y) { return std::floor(y) == y; }

} // namespace

double mathPow(double x, double y)
{
    if (std::isnan(y))
        return MathUtils::nan();
    if (y == 0)
        return 1.0;
    if (std::isfinite(y) && y >= -2147483648.0 && y <= 2147483647.0 && double(int32_t(y)) == y)
        return powInt(x, int32_t(y));
    if (std::isinf(y)) {
        double ax = std::fabs(x);
        if (ax == 1.0 || std::isnan(x))
            return MathUtils::nan();
        bool grows = ax > 1.0;
        return (y > 0) == grows ? MathUtils::infinity() : 0.0;
    }
    if (std::isnan(x))
        return MathUtils::nan();
    if (std::isinf(x)) {
        if (y < 0)
            return 0.0;
        if (y < 1)
            return MathUtils::infinity();
        return x;
    }
    bool negate = false;
    if (x < 0) {
        if (!isIntegral(y))
            return MathUtils::nan();
        negate = std::fmod(y, 2.0) != 0;
        x = -x;
    }
    if (x == 0)
        return y < 0 ? MathUtils::infinity() : 0.0;
    double r = std::pow(x, y);
    return negate ? -r : r;
}

// ---------------------------------------------------------------------------
// The class object

ClassClosure* MathClass::createClass(VTable* cvtable)
{
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(MathClass))
        size = sizeof(MathClass);
    return new (t->core()->gc(), size - sizeof(MathClass)) MathClass(cvtable);
}

MathClass::MathClass(VTable* cvtable) : ClassClosure(cvtable)
{
    createEmptyPrototype();
    m_random.reseed();
}

MathClass::~MathClass()
{
    m_random = RandomState{};
}

Atom MathClass::call(int, Atom*)
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1075);
}

Atom MathClass::construct(int, Atom*)
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1076);
}

} // namespace ovmplus
