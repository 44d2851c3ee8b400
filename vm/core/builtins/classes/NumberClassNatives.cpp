// The two Number natives that the byte-code formatting methods rest on.
#include <cmath>

#include "VmBuiltins.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/NumberClass.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"

namespace ovmplus {

namespace {

constexpr int kRangeErrorClass = 15;

} // namespace

String* VmBuiltins::Natives::Number__private__convert(ClassClosure* self, double n, int32_t precision, int32_t mode)
{
    OvmCore* c = self->core();
    int32_t low = mode == MathUtils::DTOSTR_PRECISION ? 1 : 0;
    int32_t high = mode == MathUtils::DTOSTR_PRECISION ? 21 : 20;
    if (precision < low || precision > high)
        throwBuiltinError(c, self->toplevel(), kRangeErrorClass, 1002, c->internInt(precision));
    // Sized for the longest fixed text: a sign, 309 integer digits, the
    // point and 20 fraction digits.
    wchar buffer[MathUtils::kFormatBufferSize];
    int32_t len = 0;
    MathUtils::formatDouble(n, buffer, len, mode, precision);
    return c->newStringUTF16(buffer, len);
}

String* VmBuiltins::Natives::Number__private__toString(ClassClosure* self, double n, int32_t radix)
{
    OvmCore* c = self->core();
    if (radix == 10 || std::isnan(n) || std::isinf(n))
        return c->doubleToString(n);
    if (radix < 2 || radix > 36)
        throwBuiltinError(c, self->toplevel(), kRangeErrorClass, 1003, c->internInt(radix));
    // The integer part of the largest double has 1024 binary digits.
    wchar buffer[1100];
    int32_t len = 0;
    MathUtils::formatIntegerPartRadix(n, radix, buffer, len);
    return c->newStringUTF16(buffer, len);
}

} // namespace ovmplus
