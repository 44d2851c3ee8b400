// Multi-word unsigned arithmetic for the digit generator and the decimal parser.
#include "ovmplus/BigUInt.h"

#include <cmath>
#include <cstring>

namespace ovmplus {

// Drops high zero words but always keeps at least one, so zero is count 1 with words[0] == 0.
// compare and bitLength rely on count naming the true top word.
void BigUInt::trim()
{
    while (count > 1 && words[count - 1] == 0)
        count--;
}

// For example, v = 2^32 + 5 gives words {5, 1} with count 2, and v = 7 gives count 1.
void BigUInt::setUInt64(uint64_t v)
{
    words[0] = uint32_t(v);
    words[1] = uint32_t(v >> 32);
    count = words[1] ? 2 : 1;
}

// Builds mantissa * 2^exponent. A negative exponent shifts right, so the bits below the binary
// point are discarded and the result is truncated.
void BigUInt::setFromDouble(uint64_t mantissa, int exponent)
{
    setUInt64(mantissa);
    if (exponent > 0)
        shiftLeft(exponent);
    else if (exponent < 0)
        shiftRight(-exponent);
}

// Computes this = this * m + a one word at a time. Each step fits 64 bits because (2^32-1)^2 +
// (2^32-1) < 2^64.
void BigUInt::mulSmallAdd(uint32_t m, uint32_t a)
{
    uint64_t carry = a;
    for (int i = 0; i < count; i++) {
        uint64_t p = uint64_t(words[i]) * m + carry;
        words[i] = uint32_t(p);
        carry = p >> 32;
    }
    if (carry && count < kMaxWords)
        words[count++] = uint32_t(carry);
    trim();
}

// Returns false with the value untouched when the result might not fit. n*10/3 bounds log2(10) ≈
// 3.32 bits per decimal digit from above, and 32 bits of margin are added; for example, n = 20
// reserves 66 bits.
bool BigUInt::mulPow10(int n)
{
    static const uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000,
                                        10000000, 100000000, 1000000000};
    // Each factor of 10^9 adds at most 30 bits.
    if (bitLength() + int64_t(n) * 10 / 3 + 32 > kMaxWords * 32)
        return false;
    // Multiplies by 10^9, the largest power of ten in 32 bits, as often as it can. For example, n
    // = 20 becomes two factors of 10^9 and then 10^2.
    while (n >= 9) {
        mulSmallAdd(kPow10[9], 0);
        n -= 9;
    }
    if (n > 0)
        mulSmallAdd(kPow10[n], 0);
    return true;
}

// Uses the same guard as mulPow10, with n*7/3 bounding log2(5) ≈ 2.32 bits per factor of five.
bool BigUInt::mulPow5(int n)
{
    // 5^13 is the largest power of five below 2^32; each factor adds 31 bits.
    if (bitLength() + int64_t(n) * 7 / 3 + 32 > kMaxWords * 32)
        return false;
    while (n >= 13) {
        mulSmallAdd(1220703125u, 0);
        n -= 13;
    }
    // The remaining power is below 13, so it fits 32 bits; the largest is 5^12 = 244140625.
    uint32_t p = 1;
    while (n-- > 0)
        p *= 5;
    if (p > 1)
        mulSmallAdd(p, 0);
    return true;
}

// Schoolbook product. dest is cleared before a and b are read, so dest must be a different object
// from both. A product needs at most a.count + b.count words, capped here at kMaxWords.
void BigUInt::mul(const BigUInt& a, const BigUInt& b, BigUInt& dest)
{
    int n = a.count + b.count;
    if (n > kMaxWords)
        n = kMaxWords;
    memset(dest.words, 0, n * sizeof(uint32_t));
    for (int i = 0; i < a.count; i++) {
        uint64_t carry = 0;
        uint64_t ai = a.words[i];
        // A zero word adds nothing, and its row's carry slot keeps the zero written by the memset.
        if (ai == 0)
            continue;
        int j = 0;
        for (; j < b.count && i + j < kMaxWords; j++) {
            // ai*b + dest + carry is at most (2^32-1)^2 + 2(2^32-1) = 2^64-1, so the sum fits in
            // 64 bits.
            uint64_t p = ai * b.words[j] + dest.words[i + j] + carry;
            dest.words[i + j] = uint32_t(p);
            carry = p >> 32;
        }
        // Earlier rows wrote only up to index i+j-1, so this slot still holds zero and the carry
        // is stored rather than added.
        if (i + j < kMaxWords)
            dest.words[i + j] = uint32_t(carry);
    }
    dest.count = n;
    dest.trim();
}

// dest may be a or b, because each word is read before the same index is written. count grows by
// one when a final carry remains.
void BigUInt::add(const BigUInt& a, const BigUInt& b, BigUInt& dest)
{
    const BigUInt& big = a.count >= b.count ? a : b;
    const BigUInt& small = a.count >= b.count ? b : a;
    int bigCount = big.count, smallCount = small.count;
    uint64_t carry = 0;
    int i = 0;
    for (; i < smallCount; i++) {
        uint64_t s = uint64_t(big.words[i]) + small.words[i] + carry;
        dest.words[i] = uint32_t(s);
        carry = s >> 32;
    }
    for (; i < bigCount; i++) {
        uint64_t s = uint64_t(big.words[i]) + carry;
        dest.words[i] = uint32_t(s);
        carry = s >> 32;
    }
    dest.count = bigCount;
    if (carry && bigCount < kMaxWords)
        dest.words[dest.count++] = uint32_t(carry);
}

// Orders the operands by compare, so the result is |a - b| and the final borrow is zero. dest may
// alias either operand, as quickDivide relies on.
void BigUInt::sub(const BigUInt& a, const BigUInt& b, BigUInt& dest)
{
    bool aBigger = compare(a, b) >= 0;
    const BigUInt& big = aBigger ? a : b;
    const BigUInt& small = aBigger ? b : a;
    int bigCount = big.count, smallCount = small.count;
    int64_t borrow = 0;
    int i = 0;
    for (; i < smallCount; i++) {
        int64_t d = int64_t(big.words[i]) - small.words[i] - borrow;
        borrow = d < 0;
        dest.words[i] = uint32_t(d);
    }
    for (; i < bigCount; i++) {
        int64_t d = int64_t(big.words[i]) - borrow;
        borrow = d < 0;
        dest.words[i] = uint32_t(d);
    }
    dest.count = bigCount;
    dest.trim();
}

// Valid only on trimmed values, where more words means a larger number.
int BigUInt::compare(const BigUInt& a, const BigUInt& b)
{
    if (a.count != b.count)
        return a.count < b.count ? -1 : 1;
    for (int i = a.count - 1; i >= 0; i--) {
        if (a.words[i] != b.words[i])
            return a.words[i] < b.words[i] ? -1 : 1;
    }
    return 0;
}

// Walks from the top word down, so each source word, at a lower index, is read before it is
// overwritten in place. bitShift 0 is handled apart because shifting a uint32_t by 32 is
// undefined. For example, bits = 40 gives wordShift 1 and bitShift 8.
void BigUInt::shiftLeft(int bits)
{
    if (isZero() || bits <= 0)
        return;
    int wordShift = bits >> 5;
    int bitShift = bits & 31;
    int n = count + wordShift + 1;
    if (n > kMaxWords)
        n = kMaxWords;
    for (int i = n - 1; i >= 0; i--) {
        int src = i - wordShift;
        uint32_t hi = (src >= 0 && src < count) ? words[src] : 0;
        uint32_t lo = (src - 1 >= 0 && src - 1 < count) ? words[src - 1] : 0;
        words[i] = bitShift ? (hi << bitShift) | (lo >> (32 - bitShift)) : hi;
    }
    count = n;
    trim();
}

// Walks upward, so each source word, at a higher index, is read before it is overwritten. A shift
// of count words or more leaves zero.
void BigUInt::shiftRight(int bits)
{
    if (bits <= 0)
        return;
    int wordShift = bits >> 5;
    int bitShift = bits & 31;
    if (wordShift >= count) {
        setZero();
        return;
    }
    int n = count - wordShift;
    for (int i = 0; i < n; i++) {
        uint32_t lo = words[i + wordShift];
        uint32_t hi = (i + wordShift + 1 < count) ? words[i + wordShift + 1] : 0;
        words[i] = bitShift ? (lo >> bitShift) | (hi << (32 - bitShift)) : lo;
    }
    count = n;
    trim();
}

// Returns 0 for zero. For example, count 2 with top word 1 gives 33.
int BigUInt::bitLength() const
{
    uint32_t top = words[count - 1];
    if (top == 0)
        return 0;
    return (count - 1) * 32 + (32 - __builtin_clz(top));
}

// Returns floor(this / s) and leaves the remainder in this. The top word of s is taken plus one,
// so the estimate only errs low and the loop below adds what is missing.
uint32_t BigUInt::quickDivide(const BigUInt& s)
{
    // Estimate from the top word of the divisor, then correct; the estimate
    // never exceeds the true quotient by more than one or two.
    uint32_t q = 0;
    if (compare(*this, s) < 0)
        return 0;
    if (count == s.count || count == s.count + 1) {
        uint64_t top = words[count - 1];
        if (count > s.count)
            top = (top << 32) | words[count - 2];
        uint64_t est = top / (uint64_t(s.words[s.count - 1]) + 1);
        // An estimate of zero, or one beyond 32 bits, is skipped, and the quotient is then found
        // by repeated subtraction alone.
        if (est > 0 && est <= 0xFFFFFFFFu) {
            // this -= s * est
            uint64_t carry = 0;
            int64_t borrow = 0;
            for (int i = 0; i < count; i++) {
                // Multiplies and subtracts in one pass, with the product's carry and the
                // subtraction's borrow kept apart.
                uint64_t p = (i < s.count ? uint64_t(s.words[i]) * est : 0) + carry;
                carry = p >> 32;
                int64_t d = int64_t(words[i]) - int64_t(uint32_t(p)) - borrow;
                borrow = d < 0;
                words[i] = uint32_t(d);
            }
            trim();
            q = uint32_t(est);
        }
    }
    while (compare(*this, s) >= 0) {
        sub(*this, s, *this);
        q++;
    }
    return q;
}

double BigUInt::toDouble() const
{
    // Up to 53 bits convert exactly.
    int nb = bitLength();
    if (nb <= 64) {
        uint64_t v = words[0] | (count > 1 ? uint64_t(words[1]) << 32 : 0);
        if (nb <= 53)
            return double(v);
    }
    // The top 53 bits, the next bit as rounding bit, everything below as sticky.
    int drop = nb - 53;
    uint64_t mant = 0;
    for (int i = nb - 1; i >= drop; i--)
        mant = (mant << 1) | ((words[i >> 5] >> (i & 31)) & 1);
    bool roundBit = (words[(drop - 1) >> 5] >> ((drop - 1) & 31)) & 1;
    bool sticky = false;
    // Scans the whole words below the rounding bit's word.
    for (int i = 0; i < ((drop - 1) >> 5) && !sticky; i++)
        sticky = words[i] != 0;
    // Then checks the bits below the rounding bit inside its own word.
    if (!sticky && ((drop - 1) & 31))
        sticky = (words[(drop - 1) >> 5] & ((1u << ((drop - 1) & 31)) - 1)) != 0;
    // Rounds half to even: up when above half, or when exactly half and mant is odd.
    if (roundBit && (sticky || (mant & 1)))
        mant++;
    // mant can reach 2^53 after the increment, and ldexp still scales it exactly.
    return ldexp(double(mant), drop);
}

} // namespace ovmplus
