/*
 * Encodes and decodes X.509 certificates, certificate lists and their parts as BER. Each encode
 * builds a SEQUENCE from the fields' own encodings through a CSequenceEncoder. Each decode walks
 * one shared CDecoder with enter, read and leave calls in field order, so the calls must follow
 * the element order in the data. Nested types get either the decoder itself, when they enter their
 * own SEQUENCE, or one element read raw by readElement. Every codec runs inside the
 * X509_ENCODE/DECODE macros, which pass any exception to rethrowWrapped with the X509 error code
 * and this file's name.
 */
#include "x509/X509.h"

namespace X509 {

namespace {
// File name carried by every exception raised or wrapped here.
const char kFile[] = "X509";

// 2050-01-01T00:00:00Z: validity times before it are written as UTCTime.
constexpr uint32_t kUTCTimeLimit = 2524608000u;

// Picks the time form by comparing with the limit, which is built once. A time one second before
// the limit is written as UTCTime; the limit itself and later times are written as
// GeneralizedTime.
BER::CEncoding encodeValidityTime(const VQUtil::CTime& t) {
    static const VQUtil::CTime limit(kUTCTimeLimit);
    return BER::encodeTime(t, t < limit ? VQUtil::kUTCTime : VQUtil::kGeneralizedTime);
}

// An encoding's content is empty (a SEQUENCE OF without elements).
bool hasContent(const BER::CEncoding& e) { return e.root() && e.root()->length != 0; }

// Throws the given error code tagged with this file and the caller's line.
[[noreturn]] void fail(uint32_t code, int line) { throw VQUtil::SimpleException(code, kFile, line); }
}  // namespace

// Every codec converts failures the same way (wrapping rule with 0x21000004
// for encoders and 0x21000005 for decoders).
#define X509_ENCODE_BEGIN try {
// END closes the try opened by BEGIN, so the pair must bracket the whole body; any exception goes
// to rethrowWrapped with the encode error code and the line where the macro is used.
#define X509_ENCODE_END                                              \
    }                                                                \
    catch (...) {                                                    \
        VQUtil::rethrowWrapped(VQUtil::Err::X509Encode, kFile, __LINE__); \
        return BER::CEncoding();                                     \
    }
#define X509_DECODE_BEGIN try {
// Same pattern for decoders, with the decode error code; decoders return nothing, so there is no
// fallback value.
#define X509_DECODE_END                                              \
    }                                                                \
    catch (...) {                                                    \
        VQUtil::rethrowWrapped(VQUtil::Err::X509Decode, kFile, __LINE__); \
    }

// Writes SEQUENCE { algorithm, BIT STRING key } in that order.
BER::CEncoding IPubKeyInfo::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(algorithm().encode());
    seq.add(BER::encodeBitString(subjectPublicKey()));
    return seq.finish();
    X509_ENCODE_END
}

// The algorithm receives the raw octets of its element from readElement, not the decoder, so the
// shared decoder has already moved past it when the key is read.
void IPubKeyInfo::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    algorithm().decode(d.readElement());
    setSubjectPublicKey(d.readBitString());
    d.leave(0, 16);
    X509_DECODE_END
}

// Writes SEQUENCE { tbsCertificate, signatureAlgorithm, BIT STRING signature }.
BER::CEncoding ICertificate::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(tbsCertificate().encode());
    seq.add(signatureAlgorithm().encode());
    seq.add(BER::encodeBitString(signatureValue()));
    return seq.finish();
    X509_ENCODE_END
}

// The TBS part is given the decoder and enters its own SEQUENCE. The algorithm gets its element's
// raw octets. The final leave fails if any element remains after the signature.
void ICertificate::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    tbsCertificate().decode(d);
    signatureAlgorithm().decode(d.readElement());
    setSignatureValue(d.readBitString());
    d.leave(0, 16);
    X509_DECODE_END
}

// Version 1 is left out entirely; 2 and 3 become [0] EXPLICIT INTEGER holding v-1 (3 is written as
// [0]{INTEGER 2}). Any other version fails before anything else is written.
BER::CEncoding ITBSCertificate::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    int v = version();
    if (v == 2 || v == 3)
        seq.add(BER::explicitTag(BER::encodeInteger(v - 1), 0, BER::kContext));
    else if (v != 1)
        fail(VQUtil::Err::BadVersion, __LINE__);
    // The serial number's stored bytes go in unchanged as INTEGER content, so no minimal-form
    // rewrite happens.
    seq.add(BER::encodeUniversal(0, 0, 2, serialNumber()));
    seq.add(signature().encode());
    seq.add(issuer().encode());
    // Validity is a nested SEQUENCE of two times; each time picks its own UTCTime or
    // GeneralizedTime form.
    BER::CSequenceEncoder validity;
    validity.add(encodeValidityTime(notBefore()));
    validity.add(encodeValidityTime(notAfter()));
    seq.add(validity.finish());
    seq.add(subject().encode());
    seq.add(subjectPublicKeyInfo().encode());
    BER::CEncoding exts = ASN1::encodeSequenceOf(extensions());
    // An empty extension list leaves out the [3] field entirely instead of writing an empty
    // wrapper.
    if (hasContent(exts)) seq.add(BER::explicitTag(exts, 3, BER::kContext));
    return seq.finish();
    X509_ENCODE_END
}

void ITBSCertificate::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    int version = 1;
    // Only the tag number is checked here. The enter call then also requires context class and a
    // constructed element, so a universal BOOLEAN in this place fails there.
    if (d.current().tag == 0) {
        d.enter(BER::kContext, 0);
        bool overflow = false;
        // readInteger packs the content big-endian into 32 bits and sets overflow if a nonzero
        // byte would be shifted out. Content 02 gives v=2, which is stored as version 3.
        uint32_t v = uint32_t(d.readInteger(&overflow));
        d.leave(BER::kContext, 0);
        // A value that does not fit 32 bits is no version either.
        if (v > 2 || overflow) fail(VQUtil::Err::BadVersion, __LINE__);
        version = int(v) + 1;
    }
    setVersion(version);
    setSerialNumber(d.readIntegerBytes());
    signature().decode(d.readElement());
    issuer().decode(d);
    d.enter(0, 16);
    setNotBefore(d.readTime());
    setNotAfter(d.readTime());
    d.leave(0, 16);
    subject().decode(d);
    subjectPublicKeyInfo().decode(d);
    // Up to three optional trailing fields are read, chosen by tag number in whatever order they
    // appear. Any other tag fails the decode.
    for (int i = 0; i < 3 && d.hasMore(); ++i) {
        switch (d.current().tag) {
            case 1:
                // Rewrites the [1] header in place as a universal BIT STRING so that
                // readBitString's tag check passes.
                d.retag(BER::kContext, 1, 0, 3);
                setIssuerUniqueID(d.readBitString());
                break;
            case 2:
                d.retag(BER::kContext, 2, 0, 3);
                setSubjectUniqueID(d.readBitString());
                break;
            case 3:
                // [3] is an explicit wrapper around a SEQUENCE OF, so the wrapper is entered and
                // the list decoded inside it.
                d.enter(BER::kContext, 3);
                ASN1::decodeSequenceOf(extensions(), d);
                d.leave(BER::kContext, 3);
                break;
            default:
                fail(VQUtil::Err::InvalidData, __LINE__);
        }
    }
    // Fails if any element is left inside the TBS SEQUENCE.
    d.leave(0, 16);
    X509_DECODE_END
}

// Each attribute becomes its own single-member SET, so the output has one RDN per attribute.
BER::CEncoding IName::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    for (auto it = begin(), e = end(); it != e; ++it) {
        BER::CSetEncoder rdn;
        rdn.add((*it).encode());
        seq.add(rdn.finish());
    }
    return seq.finish();
    X509_ENCODE_END
}

// Accepts a SEQUENCE OF SET, or one bare SET when the current element is universal, constructed,
// tag 17. Attributes from all SETs go into one flat list.
void IName::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    const BER::CDecoder::Record& r = d.current();
    bool loneSet = r.cls == 0 && r.constructed && r.tag == 17;
    if (!loneSet) d.enter(0, 16);
    while (d.hasMore()) {
        d.enter(0, 17);
        while (d.hasMore()) addAttribute().decode(d);
        d.leave(0, 17);
        // A bare SET holds the only RDN, so reading stops after it and there is no outer SEQUENCE
        // to leave.
        if (loneSet) break;
    }
    if (!loneSet) d.leave(0, 16);
    X509_DECODE_END
}

// Writes SEQUENCE { OID, BOOLEAN TRUE only when critical, OCTET STRING wrapping the value's
// encoding }; false is never written.
BER::CEncoding ICertExtension::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(BER::encodeOID(extnID()));
    if (critical()) seq.add(BER::encodeBoolean(true));
    seq.add(BER::encodeLazyOctetString(extnValue()));
    return seq.finish();
    X509_ENCODE_END
}

void ICertExtension::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    setExtnID(d.readOID());
    // Criticality is read only when a tag-1 element follows the OID; otherwise it is false.
    setCritical(d.current().tag == 1 ? d.readBoolean() : false);
    // The OCTET STRING content, with segments joined, becomes a new decoder over the wrapped
    // value. The CDecoder constructor throws if that content is empty.
    BER::CDecoder value(d.readOctetString());
    setExtnValue(value);
    d.leave(0, 16);
    X509_DECODE_END
}

// Same three-part layout as a certificate, with the TBS list in front.
BER::CEncoding ICertList::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(tbsCertList().encode());
    seq.add(signatureAlgorithm().encode());
    seq.add(BER::encodeBitString(signatureValue()));
    return seq.finish();
    X509_ENCODE_END
}

// The TBS list is given the decoder; the algorithm gets its raw element.
void ICertList::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    tbsCertList().decode(d);
    signatureAlgorithm().decode(d.readElement());
    setSignatureValue(d.readBitString());
    d.leave(0, 16);
    X509_DECODE_END
}

// Wraps the base SEQUENCE OF codec so that its errors come out as X509 encode errors.
BER::CEncoding ITBSCertList::encodeEntries() const {
    X509_ENCODE_BEGIN
    return ASN1::ISequenceOf<ICRLEntry>::encodeEntries();
    X509_ENCODE_END
}

// Same wrapping for decoding, with the decode error code.
void ITBSCertList::decodeEntries(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    ASN1::ISequenceOf<ICRLEntry>::decodeEntries(d);
    X509_DECODE_END
}

// Both update times are written as UTCTime. The entry list is left out when it is empty, and the
// extensions are left out unless non-empty, in which case they go inside [0] EXPLICIT.
BER::CEncoding ITBSCertList::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(encodeVersion());
    seq.add(signature().encode());
    seq.add(issuer().encode());
    seq.add(BER::encodeTime(thisUpdate(), VQUtil::kUTCTime));
    seq.add(BER::encodeTime(nextUpdate(), VQUtil::kUTCTime));
    BER::CEncoding entries = encodeEntries();
    if (hasContent(entries)) seq.add(entries);
    BER::CEncoding exts = ASN1::encodeSequenceOf(crlExtensions());
    if (hasContent(exts)) seq.add(BER::explicitTag(exts, 0, BER::kContext));
    return seq.finish();
    X509_ENCODE_END
}

void ITBSCertList::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    // The version is optional and is recognised by an INTEGER (tag 2) in the first position.
    if (d.current().tag == 2) decodeVersion(d);
    signature().decode(d.readElement());
    issuer().decode(d);
    setThisUpdate(d.readTime());
    // nextUpdate is read only when the next element is a UTCTime (23) or GeneralizedTime (24).
    if (d.hasMore() && (d.current().tag == 23 || d.current().tag == 24)) setNextUpdate(d.readTime());
    // The revoked-entry list is recognised by a SEQUENCE tag (16).
    if (d.hasMore() && d.current().tag == 16) decodeEntries(d);
    // CRL extensions sit inside an explicit [0] wrapper.
    if (d.hasMore() && d.current().tag == 0) {
        d.enter(BER::kContext, 0);
        ASN1::decodeSequenceOf(crlExtensions(), d);
        d.leave(BER::kContext, 0);
    }
    d.leave(0, 16);
    X509_DECODE_END
}

// Writes SEQUENCE { serial INTEGER from stored bytes, UTCTime date, untagged extension list only
// when non-empty }.
BER::CEncoding ICRLEntry::encode() const {
    X509_ENCODE_BEGIN
    BER::CSequenceEncoder seq;
    seq.add(BER::encodeUniversal(0, 0, 2, userCertificate()));
    seq.add(BER::encodeTime(revocationDate(), VQUtil::kUTCTime));
    BER::CEncoding exts = ASN1::encodeSequenceOf(crlEntryExtensions());
    if (hasContent(exts)) seq.add(exts);
    return seq.finish();
    X509_ENCODE_END
}

void ICRLEntry::decode(BER::CDecoder& d) {
    X509_DECODE_BEGIN
    d.enter(0, 16);
    setUserCertificate(d.readIntegerBytes());
    setRevocationDate(d.readTime());
    // Any element after the revocation date is taken as the extension list.
    if (d.hasMore()) ASN1::decodeSequenceOf(crlEntryExtensions(), d);
    d.leave(0, 16);
    X509_DECODE_END
}

}  // namespace X509
