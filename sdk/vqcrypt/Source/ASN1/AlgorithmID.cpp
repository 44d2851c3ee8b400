/*
 * Builds algorithm identifiers, which pair an OID with optional parameters, and compares them. The
 * typed constructors made by the macro all delegate to the general constructor with the matching
 * known OID. Equality looks at the OID first, then at the full encodings, and treats absent
 * parameters as equal to explicit NULL parameters. digestAlgorithmOf maps a signature algorithm to
 * the identifier of its digest and returns the input unchanged when it knows no mapping.
 */
#include "vqcrypt/AlgorithmID.h"

namespace VQCrypt {

// The parameters of these algorithms are a BER NULL, so decoding reads just that one element from
// the blob.
void NullParams::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.readNull();
}

CAlgorithmID::CAlgorithmID(const COID& algorithm, const ICodec* params) {
    pair_.setType(algorithm);
    // The pair stores a clone of the parameters, never the caller's object; a null pointer leaves
    // the value unset.
    if (params) pair_.setValue(params->clone());
}

#define VQCRYPT_TYPED_ALGORITHM(Params, Index) \
    CAlgorithmID::CAlgorithmID(const Params& p) : CAlgorithmID(COID(KnownOID::Index), &p) {}
VQCRYPT_TYPED_ALGORITHM(MD2Params, MD2)
VQCRYPT_TYPED_ALGORITHM(MD4Params, MD4)
VQCRYPT_TYPED_ALGORITHM(MD5Params, MD5)
VQCRYPT_TYPED_ALGORITHM(SHA1Params, SHA1)
VQCRYPT_TYPED_ALGORITHM(SHA256Params, SHA256)
VQCRYPT_TYPED_ALGORITHM(SHA384Params, SHA384)
VQCRYPT_TYPED_ALGORITHM(SHA512Params, SHA512)
VQCRYPT_TYPED_ALGORITHM(RIPEMD160Params, RIPEMD160)
#undef VQCRYPT_TYPED_ALGORITHM

CAlgorithmID& CAlgorithmID::operator=(const CAlgorithmID& o) {
    // The copy is built before anything changes, so a throwing copy leaves this object as it was;
    // after the swap the old handles sit in `copy` and leave with it at the end of scope.
    CTVPair copy(o.pair_);
    pair_.swapHandles(copy);
    return *this;
}

bool CAlgorithmID::equals(const CAlgorithmID& other) const {
    if (!(getOID() == other.getOID())) return false;
    // Byte-identical encodings are equal without looking at the parameters.
    if (encode().toMemBlob().equals(other.encode().toMemBlob())) return true;
    const ICodec* a = parameters();
    const ICodec* b = other.parameters();
    if (!a && !b) return true;
    if (a && b) return a->encode().toMemBlob().equals(b->encode().toMemBlob());
    // This is the DER NULL element. When only one side has parameters, the two identifiers match
    // only if those parameters encode as exactly NULL, so SHA1 with no parameters equals SHA1 with
    // NULL parameters.
    static const uint8_t kNull[] = {0x05, 0x00};
    return (a ? a : b)->encode().toMemBlob().equals(kNull, 2);
}

CAlgorithmID digestAlgorithmOf(const CAlgorithmID& sig) {
    COID oid = sig.getOID();
    using namespace KnownOID;
    if (oid.isKnown(MD2WithRSA)) return CAlgorithmID(MD2Params());
    if (oid.isKnown(MD4WithRSA)) return CAlgorithmID(MD4Params());
    if (oid.isKnown(MD5WithRSA)) return CAlgorithmID(MD5Params());
    // Both RSA and DSA SHA-1 identifiers, their OIW variants and bare RSAEncryption all map to
    // SHA-1.
    if (oid.isKnown(SHA1WithRSA) || oid.isKnown(SHA1WithRSA_OIW) || oid.isKnown(DSAWithSHA1) ||
        oid.isKnown(DSAWithSHA1_OIW) || oid.isKnown(RSAEncryption))
        return CAlgorithmID(SHA1Params());
    if (oid.isKnown(SHA256WithRSA)) return CAlgorithmID(SHA256Params());
    if (oid.isKnown(SHA384WithRSA)) return CAlgorithmID(SHA384Params());
    if (oid.isKnown(SHA512WithRSA)) return CAlgorithmID(SHA512Params());
    if (oid.isKnown(RSAWithRIPEMD160)) return CAlgorithmID(RIPEMD160Params());
    // Unlisted OIDs come back unchanged, for example an identifier that already names a digest.
    return sig;
}

}  // namespace VQCrypt
