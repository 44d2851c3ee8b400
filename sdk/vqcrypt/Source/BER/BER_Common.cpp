/*
 * Writes BER identifier and length octets and implements CBitString, a byte blob plus the number
 * of unused low bits in its last byte. Tag and length records report their own sizes so that
 * encoders can total lengths before writing. The bit string's mutators keep unused_ at zero for an
 * empty string and trim trailing zero bytes after clearing or OR-ing bits.
 */
#include <cstring>

#include "ber/BER.h"

namespace BER {

namespace {
const char kFile[] = "BER_Common";

// Counts the base-128 digits of v, at least one: 0 gives 1, 200 gives 2.
uint32_t groups7(uint32_t v) {
    uint32_t g = 0;
    do {
        ++g;
        v >>= 7;
    } while (v);
    return g;
}

// Counts the big-endian octets needed for n, at least one: 0 gives 1, 0x1234 gives 2.
uint32_t significantOctets(uint32_t n) {
    uint32_t b = 0;
    do {
        ++b;
        n >>= 8;
    } while (n);
    return b;
}
}  // namespace

// Tags below 31 fit in the low five bits of one octet; larger tags add one octet per base-128
// digit after 0x1F.
uint32_t CType::tagSize() const { return tag < 31 ? 1 : 1 + groups7(tag); }

void CType::writeTag(VQUtil::CMemBlob& out) const {
    if (tag < 31) {
        out.append(uint8_t(cls | constructed | tag));
        return;
    }
    out.append(uint8_t(cls | constructed | 0x1F));
    // Digits go most significant first, with bit 0x80 set on all but the last. Tag 200 is written
    // as 1F|flags, 0x81, 0x48.
    for (int shift = 7 * (int(groups7(tag)) - 1); shift >= 0; shift -= 7) {
        uint8_t b = (tag >> shift) & 0x7F;
        if (shift) b |= 0x80;
        out.append(b);
    }
}

uint32_t CLength::lengthSize() const {
    // The short form covers 0–127, and indefinite is the single octet 0x80. Otherwise 0x80|count
    // is followed by count octets, so 300 is written as 82 01 2C.
    if (length <= 127 || length == kIndefinite) return 1;
    return 1 + significantOctets(length);
}

void CLength::writeLength(VQUtil::CMemBlob& out) const {
    if (length <= 127) {
        out.append(uint8_t(length));
    } else if (length == kIndefinite) {
        out.append(uint8_t(0x80));
    } else {
        uint32_t b = significantOctets(length);
        out.append(uint8_t(0x80 | b));
        for (int i = int(b) - 1; i >= 0; --i) out.append(uint8_t(length >> (8 * i)));
    }
}

// ---------------------------------------------------------------------------

CBitString::CBitString(const void* bytes, uint32_t count, uint8_t unused)
    : VQUtil::CMemBlob(bytes, count, 64), unused_(unused > 7 ? 0 : unused) {
    // An empty string never keeps unused bits; counts above 7 were already forced to 0 in the
    // initializer.
    if (count == 0) unused_ = 0;
}

CBitString& CBitString::operator=(const CBitString& o) {
    VQUtil::CMemBlob::operator=(static_cast<const VQUtil::CMemBlob&>(o));
    unused_ = o.unused_;
    return *this;
}

// Two bytes with three unused bits give 13 bits.
uint32_t CBitString::bitCount() const {
    uint32_t n = size();
    return n ? 8 * n - unused_ : 0;
}

// Bit 0 is the top bit of byte 0. Indices past the last used bit read as false.
bool CBitString::bit(uint32_t i) const {
    if (i >= bitCount()) return false;
    return (data()[i / 8] >> (7 - i % 8)) & 1;
}

// Setting a bit at or past the end grows the blob and makes that bit the last one. Setting bit 10
// on an empty string gives two bytes, unused 5, and ORs 0x20 into byte 1. Clearing a bit trims
// trailing zero bytes.
void CBitString::setBit(uint32_t i, bool on) {
    uint32_t bits = bitCount();
    if (on) {
        if (size() < i / 8 + 1) resize(i / 8 + 1, 0);
        if (i >= bits) unused_ = uint8_t(7 - i % 8);
        writableData()[i / 8] |= uint8_t(0x80 >> (i % 8));
    } else if (i < bits) {
        writableData()[i / 8] &= uint8_t(~(0x80 >> (i % 8)));
        trimTrailingZeroBytes();
    }
}

void CBitString::append(const CBitString& other) {
    // Joining works byte by byte, so the left part must end on a whole byte; the result takes the
    // other string's unused count.
    VQUtil::throwUnless(unused_ == 0, VQUtil::Err::InvalidData, kFile, 202);
    VQUtil::CMemBlob::append(other);
    unused_ = other.unused_;
}

void CBitString::orWith(const CBitString& other) {
    // The longer operand decides the length and the unused count, then the bytes are ORed.
    if (bitCount() < other.bitCount()) {
        if (size() < other.size()) resize(other.size(), 0);
        unused_ = other.unused_;
    }
    uint8_t* d = writableData();
    for (uint32_t i = 0; i < other.size(); ++i) d[i] |= other.data()[i];
    trimTrailingZeroBytes();
}

void CBitString::trimTrailingZeroBytes() {
    uint32_t n = size();
    while (n && data()[n - 1] == 0) --n;
    resize(n);
}

}  // namespace BER
