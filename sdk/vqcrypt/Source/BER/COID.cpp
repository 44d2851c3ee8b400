/*
 * Holds an object identifier either as an index into the table of known identifiers or as its own
 * BER content octets, and converts between dotted text and that encoding. bytes() hides the two
 * forms from the rest of the class: it reads the table entry for a known index or returns the
 * stored octets. isKnown, which is const, turns an octet form into the known form when the octets
 * match a table entry, so known_ and knownIndex_ change under const methods. Equality and ordering
 * compare content octets, so the two forms of one identifier compare equal.
 */
#include "vqcrypt/COID.h"

#include <cstdlib>
#include <string>

namespace VQCrypt {

namespace {
const char kFile[] = "COID";
#include "KnownOIDTable.inc"

// Each table entry is one length octet followed by that many content octets; index must be a valid
// table index.
const uint8_t* tableEntry(int index, uint32_t& size) {
    const uint8_t* p = kKnownOIDBytes + kKnownOIDOffsets[index];
    size = p[0];
    return p + 1;
}
}  // namespace

VQUtil::CConstMem knownOIDContents(int index) {
    uint32_t n;
    const uint8_t* p = tableEntry(index, n);
    return VQUtil::CConstMem(p, n);
}

COID::COID(int knownIndex) : knownIndex_(knownIndex), known_(true) {}

COID::COID(const VQUtil::CMemBlob& octets) : octets_(octets, 64) {}

// Any exception during parsing leaves the identifier empty instead of propagating.
COID::COID(const VQUtil::CText& dotted) {
    try {
        VQUtil::CMemBlob text = dotted.toBlob(VQUtil::kPrintableString);
        // The added zero ends the last piece for strtol; each dot is overwritten with zero in the
        // loop.
        text.append(uint8_t(0));
        char* s = reinterpret_cast<char*>(text.writableData());
        uint32_t n = text.size() - 1;
        // Cut the text into pieces at every dot; every piece is one arc.
        uint32_t arcs[2] = {0, 0};
        uint32_t count = 0;
        VQUtil::CMemBlob out(20, 64);
        uint32_t start = 0;
        // The loop runs to i == n so the last piece, which has no dot after it, is still
        // converted.
        for (uint32_t i = 0; i <= n; ++i) {
            if (i < n && s[i] != '.') continue;
            s[i] = 0;
            // A piece with no digits converts to 0.
            uint32_t arc = static_cast<uint32_t>(std::strtol(s + start, nullptr, 10));
            start = i + 1;
            if (count < 2) {
                arcs[count] = arc;
            } else {
                // The first two arcs become one value, written when the third arc arrives: for
                // "1.2.840", 40*1+2 gives 42, then 840 is written as 0x86 0x48.
                if (count == 2) writeArc(40 * arcs[0] + arcs[1], out);
                writeArc(arc, out);
            }
            ++count;
        }
        // Text with one or two arcs still writes the combined value; "2" alone gives 80.
        if (count == 1 || count == 2) writeArc(40 * arcs[0] + arcs[1], out);
        octets_.swap(out);
    } catch (...) {
        octets_.clear();
    }
}

// The copy is made before the swap, so a throwing copy leaves this object unchanged.
COID& COID::operator=(const COID& other) {
    COID tmp(other);
    swap(tmp);
    return *this;
}

void COID::swap(COID& other) noexcept {
    octets_.swap(other.octets_);
    std::swap(knownIndex_, other.knownIndex_);
    std::swap(known_, other.known_);
}

const uint8_t* COID::bytes(uint32_t& size) const {
    if (known_) return tableEntry(knownIndex_, size);
    size = octets_.size();
    return octets_.data();
}

VQUtil::CMemBlob COID::contents() const {
    uint32_t n;
    const uint8_t* p = bytes(n);
    if (known_) return VQUtil::CMemBlob(p, n, 64);
    return VQUtil::CMemBlob(octets_, 64);
}

// Base-128, most significant group first, high bit set on all but the last octet. The check before
// each shift keeps the value below 2^31, so the cast to int32_t in toText stays non-negative;
// running out of octets mid-arc throws.
uint32_t COID::readArc(const uint8_t*& cursor, const uint8_t* end) {
    uint32_t value = 0;
    uint8_t octet;
    do {
        VQUtil::throwChainedUnless(value < 0x1000000u && cursor < end, VQUtil::Err::OIDArc, VQUtil::Err::BerDecode,
                                   kFile, 703);
        octet = *cursor++;
        value = (value << 7) | (octet & 0x7F);
    } while (octet & 0x80);
    return value;
}

// For 840, two 7-bit groups: 840>>7 is 6, written as 0x86, then 840&0x7F as 0x48.
void COID::writeArc(uint32_t value, VQUtil::CMemBlob& out) {
    if (value == 0) {
        out.append(uint8_t(0));
        return;
    }
    int groups = 0;
    for (uint32_t v = value; v; v >>= 7) ++groups;
    for (int shift = 7 * (groups - 1); shift >= 0; shift -= 7) {
        uint8_t b = (value >> shift) & 0x7F;
        if (shift) b |= 0x80;
        out.append(b);
    }
}

// The first arc is split back into two: 42 is below 80 and not below 40, so it gives "1.2". Empty
// content gives empty text.
VQUtil::CText COID::toText() const {
    uint32_t n;
    const uint8_t* p = bytes(n);
    if (n == 0) return VQUtil::CText();
    const uint8_t* end = p + n;
    std::string s;
    int32_t a = static_cast<int32_t>(readArc(p, end));
    if (a < 40)
        s = "0." + std::to_string(a);
    else if (a < 80)
        s = "1." + std::to_string(a - 40);
    else
        s = "2." + std::to_string(a - 80);
    while (p < end) s += "." + std::to_string(static_cast<int32_t>(readArc(p, end)));
    return VQUtil::CText(s.c_str());
}

// After a match the octets are dropped and later calls compare indices only.
bool COID::isKnown(int knownIndex) const {
    if (known_) return knownIndex_ == knownIndex;
    uint32_t n;
    const uint8_t* t = tableEntry(knownIndex, n);
    if (!octets_.equals(t, n)) return false;
    known_ = true;
    knownIndex_ = knownIndex;
    octets_.clear();
    return true;
}

// Mixed forms go through isKnown, which may convert either operand to the known form.
bool COID::operator==(const COID& other) const {
    if (known_) return other.isKnown(knownIndex_);
    if (other.known_) return isKnown(other.knownIndex_);
    return octets_.equals(other.octets_);
}

// Orders by content length first, then bytewise, not by arc values.
bool COID::operator<(const COID& other) const {
    uint32_t na, nb;
    const uint8_t* a = bytes(na);
    const uint8_t* b = other.bytes(nb);
    if (na != nb) return na < nb;
    return VQUtil::kitMemCompare(a, b, na) < 0;
}

// Relies on the RSA signature identifiers from MD2WithRSA to SHA512WithRSA being contiguous
// indices; any other identifier is returned unchanged.
COID keyAlgorithmOf(const COID& sig) {
    for (int i = KnownOID::MD2WithRSA; i <= KnownOID::SHA512WithRSA; ++i)
        if (sig.isKnown(i)) return COID(KnownOID::RSAEncryption);
    return sig;
}

}  // namespace VQCrypt
