// Unsigned multi-word integer used by the exact number <-> text conversions.
#pragma once
#include <cstdint>

namespace ovmplus {

// An unsigned integer of up to 128 32-bit words, least significant first.
// The word count is at least 1 and never covers leading zero words after an
// operation that can shrink the value. Destinations are given by the caller;
// an operand may be the destination only where a function says so.
struct BigUInt {
    static constexpr int kMaxWords = 128;
    uint32_t words[kMaxWords];
    int count;

    void setZero() { words[0] = 0; count = 1; }
    // Copies only the words in use.
    void copyFrom(const BigUInt& other)
    {
        count = other.count;
        for (int i = 0; i < count; i++)
            words[i] = other.words[i];
    }
    void setUInt64(uint64_t v);
    // value = mantissa * 2^exponent, with the bits shifted out to the right dropped.
    void setFromDouble(uint64_t mantissa, int exponent);
    bool isZero() const { return count == 1 && words[0] == 0; }

    // this = this * m + a (in place).
    void mulSmallAdd(uint32_t m, uint32_t a);
    // this = this * 10^n (in place); false when the result would not fit.
    bool mulPow10(int n);
    // this = this * 5^n (in place); false when the result would not fit.
    bool mulPow5(int n);
    // dest = a * b (dest must be neither operand).
    static void mul(const BigUInt& a, const BigUInt& b, BigUInt& dest);
    // dest = a + b (dest may be a or b).
    static void add(const BigUInt& a, const BigUInt& b, BigUInt& dest);
    // dest = |a - b| (dest may be a or b).
    static void sub(const BigUInt& a, const BigUInt& b, BigUInt& dest);
    // <0, 0, >0 as a is below, equal to or above b.
    static int compare(const BigUInt& a, const BigUInt& b);
    // In place shifts by a bit count.
    void shiftLeft(int bits);
    void shiftRight(int bits);
    int bitLength() const;
    // Divides this by s when the quotient is a single decimal digit: returns
    // the quotient (0..9, or more when the caller broke that rule) and leaves
    // the remainder in this.
    uint32_t quickDivide(const BigUInt& s);
    // The value rounded to the nearest double, ties to even.
    double toDouble() const;

private:
    void trim();
};

} // namespace ovmplus
