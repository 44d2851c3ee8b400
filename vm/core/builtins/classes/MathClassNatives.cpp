// The natives of Math.
#include <cmath>

#include "VmBuiltins.h"
#include "ovmplus/MathClass.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

using N = VmBuiltins::Natives;

double N::Math__abs(MathClass*, double x) { return std::fabs(x); }
// Takes acos from atan2 of sqrt(1 - x*x) and x; e.g. x = 0 gives atan2(1, 0) = π/2. When |x| > 1
// the square root and the result are NaN.
double N::Math__acos(MathClass*, double x) { return std::atan2(std::sqrt(1 - x * x), x); }
double N::Math__asin(MathClass*, double x) { return std::atan2(x, std::sqrt(1 - x * x)); }
double N::Math__atan(MathClass*, double x) { return std::atan(x); }
double N::Math__atan2(MathClass*, double y, double x) { return std::atan2(y, x); }
double N::Math__ceil(MathClass*, double x) { return std::ceil(x); }
double N::Math__cos(MathClass*, double x) { return MathUtils::cos(x); }
double N::Math__sin(MathClass*, double x) { return MathUtils::sin(x); }
double N::Math__tan(MathClass*, double x) { return MathUtils::tan(x); }
double N::Math__exp(MathClass*, double x) { return MathUtils::exp(x); }
double N::Math__floor(MathClass*, double x) { return std::floor(x); }
double N::Math__log(MathClass*, double x) { return MathUtils::log(x); }
double N::Math__pow(MathClass*, double x, double y) { return MathUtils::pow(x, y); }
// Scales the generator's integer by 2^-31; e.g. 1073741824 gives 0.5.
double N::Math__random(MathClass* self) { return double(MathUtils::randomNext(self->random())) * (1.0 / 2147483648.0); }
// Rounds halves upward: 2.5 gives 3 and -2.5 gives floor(-2.0) = -2.
double N::Math__round(MathClass*, double x) { return std::floor(x + 0.5); }
double N::Math__sqrt(MathClass*, double x) { return std::sqrt(x); }

// Starts from +Infinity, so with no arguments the result is Infinity. The first NaN is returned at
// once, and the arguments after it are not converted.
double N::Math__min(MathClass* self, const Atom* rest, uint32_t restCount)
{
    OvmCore* c = self->core();
    double result = MathUtils::infinity();
    for (uint32_t i = 0; i < restCount; ++i) {
        double b = c->number(rest[i]);
        if (std::isnan(b))
            return b;
        if (result > b)
            result = b;
    }
    return result;
}

double N::Math__max(MathClass* self, const Atom* rest, uint32_t restCount)
{
    OvmCore* c = self->core();
    // Starts from -Infinity, the result with no arguments.
    double result = -MathUtils::infinity();
    for (uint32_t i = 0; i < restCount; ++i) {
        double b = c->number(rest[i]);
        if (std::isnan(b))
            return b;
        if (result < b)
            result = b;
    }
    return result;
}

// Returns a when a is NaN. When b is NaN, b > a is false, so b (NaN) is returned.
double N::Math__private__min(MathClass*, double a, double b) { return (b > a || std::isnan(a)) ? a : b; }
double N::Math__private__max(MathClass*, double a, double b) { return (b < a || std::isnan(a)) ? a : b; }

} // namespace ovmplus
