/*
 * Encodes and decodes type-value pairs in BER. A single pair is a SEQUENCE holding an OID and then
 * an optional value, and a set of pairs is a SET of such sequences. Each encode or decode catches
 * any exception and rethrows it wrapped under a TVEncode or TVDecode code and this file's tag. A
 * single pair's setType does not store the decoded OID; it only accepts the type the pair already
 * reports. IVersionDefault1 accepts version 1 and no other.
 */
#include "asn1/Collections.h"
#include "vqcrypt/Codec.h"

namespace ASN1 {

namespace {
const char kFile[] = "ASN1";
}

BER::CEncoding ITypeValuePair::encode() const {
    try {
        BER::CSequenceEncoder seq;
        seq.add(BER::encodeOID(getType()));
        BER::CEncoding value = encodeValue();
        // An empty value encoding is left out, so the sequence then holds the OID alone.
        if (value.size() != 0) seq.add(value);
        return seq.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::TVEncode, kFile, 56);
        return BER::CEncoding();
    }
}

void ITypeValuePair::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 16);
        setType(d.readOID());
        // The value is optional: it is read only when the sequence still has an element after the
        // OID.
        if (d.hasMore()) decodeValue(d);
        d.leave(0, 16);
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::TVDecode, kFile, 75);
    }
}

// Checks rather than stores: a decoded OID that differs from getType() throws InvalidData, so the
// pair's type must be fixed before decoding.
void ITypeValuePair::setType(const VQCrypt::COID& type) {
    VQUtil::throwUnless(type == getType(), VQUtil::Err::InvalidData, kFile, 37);
}

BER::CEncoding ITypeValuePairSet::encode() const {
    try {
        BER::CSetEncoder set;
        for (auto it = begin(), e = end(); it != e; ++it) set.add((*it).encode());
        return set.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::TVEncode, kFile, 89);
        return BER::CEncoding();
    }
}

void ITypeValuePairSet::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 17);
        while (d.hasMore()) {
            d.enter(0, 16);
            // insert gets the decoded OID and returns the member for it, and that member then
            // decodes its own value in place when one follows.
            auto it = insert(d.readOID());
            if (d.hasMore()) (*it).decodeValue(d);
            d.leave(0, 16);
        }
        d.leave(0, 17);
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::TVDecode, kFile, 112);
    }
}

void IVersionDefault1::decodeVersion(BER::CDecoder& d) {
    // Any integer other than 1 throws BadVersion.
    VQUtil::throwUnless(d.readInteger() == 1, VQUtil::Err::BadVersion, kFile, 248);
}

}  // namespace ASN1
