// Value codecs of the CRL extensions: reason codes and reason flags,
// distribution point names, the issuing distribution point and the
// distribution points of a cRLDistributionPoints extension.
#include <utility>

#include "x509/CRL.h"

namespace VQCrypt {

namespace {
const char kFile[] = "CRLExtensions";

// Marked noreturn so callers can use it inside a plain if with no return after it; the line
// argument is passed on as the error's location.
[[noreturn]] void fail(uint32_t code, int line) { throw VQUtil::SimpleException(code, kFile, line); }

template <class T>
T* cloneOrNull(const T* p) {
    // Used by the copy constructors so that every copy owns its own pointee; a null pointer stays
    // null.
    return p ? new T(*p) : nullptr;
}

template <class T>
void replace(T*& slot, T* fresh) {
    // Frees the earlier value when a field occurs again in one encoding, so the last occurrence
    // wins.
    delete slot;
    slot = fresh;
}

// Inside [0] EXPLICIT: the DistributionPointName element.
DistributionPointName* readDistributionPoint(BER::CDecoder& d) {
    // The wrapper is explicit: step into [0], take the inner CHOICE element whole, then step back
    // out.
    d.enter(BER::kContext, 0);
    auto* name = new DistributionPointName(d.readElement());
    // If leaving the wrapper throws, the already allocated name is freed before the error travels
    // on.
    try {
        d.leave(BER::kContext, 0);
    } catch (...) {
        delete name;
        throw;
    }
    return name;
}

// An [n] IMPLICIT ReasonFlags.
CRLReasonFlags* readReasons(BER::CDecoder& d, uint32_t tag) {
    // Implicit tagging hides the BIT STRING type, so the element is retagged to universal 3 before
    // the flags codec reads it.
    d.retag(BER::kContext, tag, 0, 3);
    return new CRLReasonFlags(CRLReasonFlags::fromEncoding(d.readElement()));
}
}  // namespace

// ---------------------------------------------------------------------------

void ReasonCode::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    int32_t value = d.readEnumerated();
    // Accepts the CRLReason values 0 through 10 except 7, which that enumeration leaves
    // unassigned; an out-of-range value fails and leaves code unchanged.
    if (value < 0 || value > 10 || value == 7) fail(VQUtil::Err::BerDecode, 302);
    code = value;
}

// ---------------------------------------------------------------------------

CRLReasonFlags::CRLReasonFlags(int32_t reasonCode) {
    // The ReasonFlags bit of each CRLReason code; -1: no bit.
    static const int kBit[11] = {0, 1, 2, 3, 4, 5, 6, -1, -1, 7, 8};
    // Codes 9 and 10 map to bits 7 and 8; codes 7 and 8 have no bit, and neither has any code
    // outside 0..10, so these constructions give empty flags. For example, CRLReasonFlags(9) sets
    // only bit 7.
    if (reasonCode >= 0 && reasonCode <= 10 && kBit[reasonCode] >= 0) flags_.setBit(uint32_t(kBit[reasonCode]), true);
}

CRLReasonFlags CRLReasonFlags::fromEncoding(const VQUtil::CMemBlob& encoding) {
    CRLReasonFlags f;
    f.decode(encoding);
    return f;
}

void CRLReasonFlags::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    // The decoded bit string replaces all earlier flags.
    flags_ = d.readBitString();
}

CRLReasonFlags CRLReasonFlags::allReasons() {
    CRLReasonFlags all;
    // Takes the union of every code that has a bit, which sets bits 0 through 8.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 9, 10}) all.unionWith(CRLReasonFlags(code));
    return all;
}

CRLReasonFlags& CRLReasonFlags::unionWith(const CRLReasonFlags& other) {
    flags_.orWith(other.flags_);
    return *this;
}

bool CRLReasonFlags::hasReasonsNotIn(const CRLReasonFlags& other) const {
    const uint32_t count = flags_.bitCount();
    // When this string is longer than the other, the length alone decides the answer, whatever
    // bits are set beyond the other's end.
    if (count > other.flags_.bitCount()) return true;
    // Otherwise looks for a bit set here but clear in the other; for example, bits {0,5} against
    // bits 0..8 give false.
    for (uint32_t i = 0; i < count; ++i)
        if (flags_.bit(i) && !other.flags_.bit(i)) return true;
    return false;
}

CRLReasonFlags operator|(const CRLReasonFlags& a, const CRLReasonFlags& b) {
    CRLReasonFlags result(a);
    result.unionWith(b);
    return result;
}

// ---------------------------------------------------------------------------

DistributionPointName::DistributionPointName(const DistributionPointName& o)
    : VQUtil::CBase(), ICodec(), fullName(o.fullName),
      nameRelativeToCRLIssuer(cloneOrNull(o.nameRelativeToCRLIssuer)) {}

BER::CEncoding DistributionPointName::encode() const {
    // When both alternatives are present, only fullName is written, as implicit [0]; with neither
    // present, the result is an empty encoding.
    if (!fullName.empty()) return BER::implicitTag(fullName.encode(), 0, BER::kContext);
    if (nameRelativeToCRLIssuer) return BER::implicitTag(nameRelativeToCRLIssuer->encode(), 1, BER::kContext);
    return BER::CEncoding();
}

void DistributionPointName::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    const BER::CDecoder::Record& r = d.current();
    // The CHOICE must be context [0] or [1]; an end of data or any other tag fails.
    if (r.isEnd() || r.cls != BER::kContext || r.tag > 1) fail(VQUtil::Err::BerDecode, 147);
    if (r.tag == 1) {
        // [1] is a RelativeDistinguishedName, so it is restored to a SET before being read as a
        // name; [0] GeneralNames is restored to a SEQUENCE below.
        d.retag(BER::kContext, 1, 0, 17);
        replace(nameRelativeToCRLIssuer, new CCertName(d.readElement()));
    } else {
        d.retag(BER::kContext, 0, 0, 16);
        fullName.decode(d.readElement());
    }
}

// ---------------------------------------------------------------------------

IssuingDistributionPoint::IssuingDistributionPoint(const IssuingDistributionPoint& o)
    : VQUtil::CBase(), ICodec(), distributionPoint(cloneOrNull(o.distributionPoint)),
      onlyContainsUserCerts(o.onlyContainsUserCerts), onlyContainsCACerts(o.onlyContainsCACerts),
      onlySomeReasons(cloneOrNull(o.onlySomeReasons)), indirectCRL(o.indirectCRL),
      onlyContainsAttributeCerts(o.onlyContainsAttributeCerts) {}

IssuingDistributionPoint::~IssuingDistributionPoint() {
    delete distributionPoint;
    delete onlySomeReasons;
}

// Lets decode build a complete value and then commit it in one non-throwing step.
void IssuingDistributionPoint::swap(IssuingDistributionPoint& o) noexcept {
    std::swap(distributionPoint, o.distributionPoint);
    std::swap(onlyContainsUserCerts, o.onlyContainsUserCerts);
    std::swap(onlyContainsCACerts, o.onlyContainsCACerts);
    std::swap(onlySomeReasons, o.onlySomeReasons);
    std::swap(indirectCRL, o.indirectCRL);
    std::swap(onlyContainsAttributeCerts, o.onlyContainsAttributeCerts);
}

BER::CEncoding IssuingDistributionPoint::encode() const {
    BER::CSequenceEncoder seq;
    if (distributionPoint) seq.add(BER::explicitTag(distributionPoint->encode(), 0, BER::kContext));
    // Indexed by context tag; slots 0 and 3 are false because the distribution point and the
    // reasons are written separately.
    const bool flags[] = {false, onlyContainsUserCerts, onlyContainsCACerts, false, indirectCRL,
                          onlyContainsAttributeCerts};
    for (uint32_t tag = 1; tag < 6; ++tag)
        if (flags[tag]) seq.add(BER::implicitTag(BER::encodeBoolean(true), tag, BER::kContext));
    if (onlySomeReasons) seq.add(BER::implicitTag(onlySomeReasons->encode(), 3, BER::kContext));
    return seq.finish();
}

void IssuingDistributionPoint::decode(const VQUtil::CMemBlob& encoding) {
    // Decoding goes into a fresh object and is swapped in at the end, so a failure leaves this
    // object unchanged.
    IssuingDistributionPoint fresh;
    BER::CDecoder d(encoding);
    d.enter(0, 16);
    while (d.hasMore()) {
        const uint32_t tag = d.current().tag;
        // Only the tag number is checked here, so tags 0 through 5 of any class reach the switch.
        if (tag >= 6) fail(VQUtil::Err::BerDecode, 209);
        switch (tag) {
            case 0:
                replace(fresh.distributionPoint, readDistributionPoint(d));
                break;
            case 3:
                replace(fresh.onlySomeReasons, readReasons(d, 3));
                break;
            default: {
                // Handles tags 1, 2, 4 and 5: each is restored to a universal BOOLEAN and stored
                // through a table that mirrors the one in encode.
                d.retag(BER::kContext, tag, 0, 1);
                const bool value = d.readBoolean();
                bool* const field[] = {nullptr, &fresh.onlyContainsUserCerts, &fresh.onlyContainsCACerts, nullptr,
                                       &fresh.indirectCRL, &fresh.onlyContainsAttributeCerts};
                *field[tag] = value;
            }
        }
    }
    d.leave(0, 16);
    swap(fresh);
}

// ---------------------------------------------------------------------------

CrlDP::CrlDP(const CrlDP& o)
    : VQUtil::CBase(), ICodec(), distributionPoint(cloneOrNull(o.distributionPoint)),
      reasons(cloneOrNull(o.reasons)), cRLIssuer(o.cRLIssuer) {}

CrlDP::~CrlDP() {
    delete distributionPoint;
    delete reasons;
}

void CrlDP::swap(CrlDP& o) noexcept {
    std::swap(distributionPoint, o.distributionPoint);
    std::swap(reasons, o.reasons);
    cRLIssuer.swap(o.cRLIssuer);
}

// Writes only the fields that are present: [0] explicit, [1] reasons implicit, and [2] cRLIssuer
// implicit when it is non-empty.
BER::CEncoding CrlDP::encode() const {
    try {
        BER::CSequenceEncoder seq;
        if (distributionPoint) seq.add(BER::explicitTag(distributionPoint->encode(), 0, BER::kContext));
        if (reasons) seq.add(BER::implicitTag(reasons->encode(), 1, BER::kContext));
        if (!cRLIssuer.empty()) seq.add(BER::implicitTag(cRLIssuer.encode(), 2, BER::kContext));
        return seq.finish();
    } catch (...) {
        // Any failure while encoding is reported as an X509Encode error from this file.
        VQUtil::rethrowWrapped(VQUtil::Err::X509Encode, kFile, 409);
        return BER::CEncoding();
    }
}

void CrlDP::decode(const VQUtil::CMemBlob& encoding) {
    // Builds the result in a fresh object that is swapped in at the end, in the same way as the
    // issuing distribution point.
    CrlDP fresh;
    try {
        BER::CDecoder d(encoding);
        d.enter(0, 16);
        while (d.hasMore()) {
            const uint32_t tag = d.current().tag;
            // Tags of 3 and above are rejected as invalid data, which is then reported as an
            // X509Decode error by the handler below.
            if (tag >= 3) fail(VQUtil::Err::InvalidData, 360);
            switch (tag) {
                case 0:
                    replace(fresh.distributionPoint, readDistributionPoint(d));
                    break;
                case 1:
                    replace(fresh.reasons, readReasons(d, 1));
                    break;
                default:
                    // cRLIssuer is GeneralNames, so the implicit [2] is restored to a SEQUENCE
                    // before the names decode.
                    d.retag(BER::kContext, 2, 0, 16);
                    fresh.cRLIssuer.decode(d.readElement());
            }
        }
        d.leave(0, 16);
    } catch (...) {
        // A not-found error ends the decode with what it has.
        VQUtil::rethrowWrapped(VQUtil::Err::X509Decode, kFile, 382);
    }
    swap(fresh);
}

}  // namespace VQCrypt
