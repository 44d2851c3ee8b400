// The type-0 signature format: a DER OCTET STRING holding a bare PKCS #1 v1.5
// RSA or a DSA signature value, with the digest algorithm rules of RFC 3279.
#include <memory>

#include "ber/Decoder.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "vqpki/SigFactory.h"

namespace VQPKI {

using VQCrypt::CAlgorithmID;
using VQCrypt::CPublicKey;
using VQCrypt::ITVPair;
using VQUtil::CIterator;
using VQUtil::CMemBlob;

namespace {

// Tag and positions passed with the errors raised in this file.
const char kFile[] = "PKCS1SigFactory";
constexpr int kLineSizeKey = 26;
constexpr int kLineSign = 80;
constexpr int kLineNoSignature = 87;
constexpr int kLineSizeFailed = 127;
constexpr int kLineUnsupported1 = 133;
constexpr int kLineUnsupported2 = 138;
constexpr int kLineDigestAlgorithm = 163;
constexpr int kLineVerify = 178;
// The largest DSA signature value: SEQUENCE of two 160-bit INTEGERs.
constexpr uint32_t kMaxDSASignature = 48;

// The contents of the DER OCTET STRING that holds the signature value.
CMemBlob signatureValue(const CMemBlob& encoded) {
    // Reads one OCTET STRING from the start of the encoding and returns its content octets.
    BER::CDecoder d(encoded);
    return d.readOctetString();
}

}  // namespace

// ---- Parser ----

RFC3279SigParser::RFC3279SigParser(int32_t type, const CMemBlob* signature, VQUtil::IDataSource* data)
    : type_(type), signature_(signature), data_(data) {}

CIterator<const ITVPair> RFC3279SigParser::authenticatedAttributesBegin() const {
    return VQUtil::makeIterator<const ITVPair>(attributes_.begin());
}
CIterator<const ITVPair> RFC3279SigParser::authenticatedAttributesEnd() const {
    return VQUtil::makeIterator<const ITVPair>(attributes_.end());
}
CIterator<const ITVPair> RFC3279SigParser::unauthenticatedAttributesBegin() const {
    return authenticatedAttributesBegin();
}
CIterator<const ITVPair> RFC3279SigParser::unauthenticatedAttributesEnd() const { return authenticatedAttributesEnd(); }
CIterator<const CMemBlob> RFC3279SigParser::certificatesBegin() const {
    return VQUtil::makeIterator<const CMemBlob>(certificates_.begin());
}
CIterator<const CMemBlob> RFC3279SigParser::certificatesEnd() const {
    return VQUtil::makeIterator<const CMemBlob>(certificates_.end());
}
CIterator<const CMemBlob> RFC3279SigParser::attributeCertificatesBegin() const { return certificatesBegin(); }
CIterator<const CMemBlob> RFC3279SigParser::attributeCertificatesEnd() const { return certificatesEnd(); }
CIterator<const CMemBlob> RFC3279SigParser::otherBlobsBegin() const {
    return VQUtil::makeIterator<const CMemBlob>(otherBlobs_.begin());
}
CIterator<const CMemBlob> RFC3279SigParser::otherBlobsEnd() const {
    return VQUtil::makeIterator<const CMemBlob>(otherBlobs_.end());
}

// DSA gets SHA-1 without reading the signature, while other keys have the algorithm recovered from
// the signature value; any failure is wrapped as DigestAlgorithmFailed, which verify and
// verifySteps catch as a chained error.
CAlgorithmID RFC3279SigParser::getDigestAlgorithm(const CPublicKey& key) const {
    try {
        // DSA signs SHA-1 digests only.
        if (key.getAlgorithmOID().isKnown(VQCrypt::KnownOID::DSA)) return CAlgorithmID(VQCrypt::SHA1Params());
        return VQCrypt::signatureDigestAlgorithm(signatureValue(*signature_), key);
    } catch (...) {
        VQUtil::rethrowWrapped(Err::DigestAlgorithmFailed, kFile, kLineDigestAlgorithm);
    }
    return CAlgorithmID();
}

// Returns 0 for a good signature and 1 for a bad one; only a container that cannot be decoded
// raises an error.
int32_t RFC3279SigParser::verify(const CPublicKey& key) const {
    CMemBlob value;
    try {
        value = signatureValue(*signature_);
    } catch (...) {
        VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, kLineVerify);
        return 1;
    }
    // For RSA the digest algorithm is read from the signature itself: a value
    // that does not recover to a DigestInfo under this key (a corrupted or
    // forged signature, or a key of another kind) does not verify.
    CAlgorithmID digest;
    // A key that does not fit the value returns 1 here, before verifySignatureOverSource reads any
    // data.
    try {
        digest = getDigestAlgorithm(key);
    } catch (const VQUtil::ChainedException&) {
        return 1;
    }
    // A failing check, the data source's failures included, is a bad
    // signature, not an error.
    return VQCrypt::verifySignatureOverSource(value, *data_, digest, key) ? 0 : 1;
}

// ---- Creator ----

struct RFC3279SigCreatorImpl : VQUtil::CBase {
    RFC3279SigCreatorImpl(const VQCrypt::CCert& cert, const CAlgorithmID& digest, VQCrypt::ISigner* signer)
        : signerCertificate(cert), digestAlgorithm(digest), signer(signer) {}
    VQCrypt::CCert signerCertificate;
    CAlgorithmID digestAlgorithm;
    VQCrypt::ISigner* signer;
    // Empty until sign succeeds; getSignature uses the empty size to tell that no signature exists
    // yet.
    CMemBlob signature;
};

RFC3279SigCreator::RFC3279SigCreator(const VQCrypt::CCert& cert, VQCrypt::ISigner* signer, const CAlgorithmID& digest)
    : PImpl<RFC3279SigCreatorImpl>(new RFC3279SigCreatorImpl(cert, digest, signer)) {}

RFC3279SigCreator::~RFC3279SigCreator() = default;

// The format carries only the signature value, so the signer's certificate must reach the verifier
// another way, such as the signerCertificate argument of verifyDocument.
void RFC3279SigCreator::addCertificate(const CMemBlob&) {
    throw VQUtil::SimpleException(Err::SigCreatorUnsupported, kFile, kLineUnsupported1);
}

void RFC3279SigCreator::addAttributeCertificate(const CMemBlob&) {
    throw VQUtil::SimpleException(Err::SigCreatorUnsupported, kFile, kLineUnsupported2);
}

void RFC3279SigCreator::sign(VQUtil::IDataSource& data) {
    try {
        RFC3279SigCreatorImpl& c = impl();
        // The raw value from the signer is wrapped in an OCTET STRING, the form that
        // signatureValue unwraps on verification.
        CMemBlob raw = c.signer->sign(data, c.digestAlgorithm);
        c.signature = BER::encodeOctetString(raw).toMemBlob();
    } catch (...) {
        // Any failure, SDK or not, leaves as SignFailed, and the previous signature is kept
        // because the assignment never ran.
        VQUtil::rethrowWrapped(Err::SignFailed, kFile, kLineSign);
    }
}

CMemBlob RFC3279SigCreator::getSignature() const {
    // Before a successful sign the size is 0 and this raises NoSignature.
    VQUtil::throwUnless(impl().signature.size() != 0, Err::NoSignature, kFile, kLineNoSignature);
    return impl().signature;
}

CAlgorithmID RFC3279SigCreator::getDigestAlgorithm() const { return impl().digestAlgorithm; }

VQCrypt::CCert RFC3279SigCreator::getSignerCertificate() const { return impl().signerCertificate; }

// The attribute ranges are ignored because the format carries no attributes.
uint32_t RFC3279SigCreator::getSignatureSize(CIterator<const ITVPair>, CIterator<const ITVPair>,
                                             CIterator<const ITVPair>, CIterator<const ITVPair>) const {
    try {
        const CPublicKey& key = *impl().signerCertificate.publicKey();
        VQCrypt::COID alg = key.getAlgorithmOID();
        uint32_t raw;
        // DSA uses the bound of 48, since each INTEGER takes at most 2 header and 21 content
        // bytes, 23 in all, and two of them in a 2-byte SEQUENCE header make 48; RSA uses the
        // modulus size, so 2048 bits gives 256 bytes.
        if (alg.isKnown(VQCrypt::KnownOID::DSA))
            raw = kMaxDSASignature;
        else if (alg.isKnown(VQCrypt::KnownOID::RSAEncryption))
            raw = key.keySizeInBits() / 8;
        else
            throw VQUtil::SimpleException(Err::UnsupportedKey, kFile, kLineSizeKey);
        CMemBlob zeros;
        zeros.resize(raw, 0);
        // The size of the DER OCTET STRING around that many zero bytes: 256 bytes need a 4-byte
        // header (tag and long-form length), 260 in all, and 48 bytes need 2, giving 50.
        return BER::encodeOctetString(zeros).size();
    } catch (...) {
        VQUtil::rethrowWrapped(Err::SignatureSizeFailed, kFile, kLineSizeFailed);
    }
    return 0;
}

namespace {

ISigParser* makeParser(int32_t type, const CMemBlob* signature, VQUtil::IDataSource* data) {
    return new RFC3279SigParser(type, signature, data);
}

ISigCreator* makeCreator(const VQCrypt::CCert& signer, VQCrypt::ISigner* signingObject, const CAlgorithmID& digest) {
    return new RFC3279SigCreator(signer, signingObject, digest);
}

}  // namespace

// Registers type 0 for both parsing and creating; it must run before SigFactory is asked for a
// type-0 parser or creator, as verifyDocument does for that type.
void registerBuiltInSigFactories() {
    SigFactory::registerCreator(0, makeCreator);
    SigFactory::registerParser(0, makeParser);
}

}  // namespace VQPKI
