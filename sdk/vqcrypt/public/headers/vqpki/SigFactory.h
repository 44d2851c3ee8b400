// Signature parsers and creators, made by factories registered under an
// integer signature type; type 0 is the bare PKCS #1 v1.5 RSA or DSA
// signature value with the algorithm rules of RFC 3279.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "asn1/SequenceOf.h"
#include "vqcrypt/AlgorithmID.h"
#include "vqcrypt/Codec.h"
#include "vqutil/Mem.h"
#include "vqutil/PImpl.h"

namespace VQCrypt {
class CCert;
class CPublicKey;
class ISigner;
}  // namespace VQCrypt

namespace VQPKI {

namespace Err {
constexpr uint32_t NoSigFactory = 0x30000181;
constexpr uint32_t UnsupportedKey = 0x30000183;
constexpr uint32_t SigCreatorUnsupported = 0x30000303;
constexpr uint32_t NoSignature = 0x30000300;
constexpr uint32_t SignFailed = 0x30000400;
constexpr uint32_t SignatureSizeFailed = 0x30000201;
constexpr uint32_t DigestAlgorithmFailed = 0x30000240;
constexpr uint32_t VerifyFailed = 0x30000242;
}  // namespace Err

class ISigParser : public VQUtil::VirtualDestructor {
public:
    virtual VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesBegin() const = 0;
    virtual VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesEnd() const = 0;
    virtual VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesBegin() const = 0;
    virtual VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesEnd() const = 0;
    // Certificates carried in the signature.
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> certificatesBegin() const = 0;
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> certificatesEnd() const = 0;
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesBegin() const = 0;
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesEnd() const = 0;
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsBegin() const = 0;
    virtual VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsEnd() const = 0;
    // The digest algorithm over the data for the signer's key.
    virtual VQCrypt::CAlgorithmID getDigestAlgorithm(const VQCrypt::CPublicKey& key) const = 0;
    // The signer certificate carried in the signature; empty when none.
    virtual VQUtil::CMemBlob getSignerCertificate() const = 0;
    // 0 when the signature verifies with the key, 1 when it does not.
    virtual int32_t verify(const VQCrypt::CPublicKey& key) const = 0;
};

class ISigCreator : public VQUtil::VirtualDestructor {
public:
    virtual void addCertificate(const VQUtil::CMemBlob& cert) = 0;
    virtual void addAttributeCertificate(const VQUtil::CMemBlob& cert) = 0;
    virtual void setContentType(const VQCrypt::COID& type) = 0;
    virtual void setDetached(bool detached) = 0;
    virtual void setSigningTime(const VQUtil::CTime& time) = 0;
    virtual void sign(VQUtil::IDataSource& data) = 0;
    virtual VQUtil::CMemBlob getSignature() const = 0;
    virtual VQCrypt::CAlgorithmID getDigestAlgorithm() const = 0;
    virtual VQCrypt::CCert getSignerCertificate() const = 0;
    // Attributes handed over (ownership passes).
    virtual void addAuthenticatedAttribute(VQCrypt::ITVPair* attribute) = 0;
    virtual void addUnauthenticatedAttribute(VQCrypt::ITVPair* attribute) = 0;
    // Length of the encoded signature of the largest size for the signer's
    // key; the attribute ranges are consumed.
    virtual uint32_t getSignatureSize(VQUtil::CIterator<const VQCrypt::ITVPair> authBegin,
                                      VQUtil::CIterator<const VQCrypt::ITVPair> authEnd,
                                      VQUtil::CIterator<const VQCrypt::ITVPair> unauthBegin,
                                      VQUtil::CIterator<const VQCrypt::ITVPair> unauthEnd) const = 0;
};

using SigParserFactory = ISigParser* (*)(int32_t type, const VQUtil::CMemBlob* signature, VQUtil::IDataSource* data);
using SigCreatorFactory = ISigCreator* (*)(const VQCrypt::CCert& signer, VQCrypt::ISigner* signingObject,
                                           const VQCrypt::CAlgorithmID& digest);

class SigFactory {
public:
    static void createMaps();
    static void destroyMaps();
    // An existing entry of the type stays.
    static void registerCreator(int32_t type, SigCreatorFactory factory);
    static void registerParser(int32_t type, SigParserFactory factory);
    // A new parser owned by the caller; 0x30000181 when no factory has the type.
    static ISigParser* createParser(int32_t type, const VQUtil::CMemBlob& signature, VQUtil::IDataSource& data);
    // Whether the maps exist (for tests and diagnostics).
    static bool mapsExist();
};

// Registers the RFC 3279 creator and parser under type 0.
void registerBuiltInSigFactories();

// The type-0 parser: the signature blob is a DER OCTET STRING whose contents
// are the raw signature value. It carries no attributes and no certificates.
class RFC3279SigParser : public VQUtil::CBase, public ISigParser {
public:
    // Both the blob and the source must outlive the parser.
    RFC3279SigParser(int32_t type, const VQUtil::CMemBlob* signature, VQUtil::IDataSource* data);

    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesBegin() const override;
    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesEnd() const override;
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesBegin() const override;
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesEnd() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> certificatesBegin() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> certificatesEnd() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesBegin() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesEnd() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsBegin() const override;
    VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsEnd() const override;
    VQCrypt::CAlgorithmID getDigestAlgorithm(const VQCrypt::CPublicKey& key) const override;
    VQUtil::CMemBlob getSignerCertificate() const override { return VQUtil::CMemBlob(); }
    int32_t verify(const VQCrypt::CPublicKey& key) const override;

private:
    int32_t type_;
    const VQUtil::CMemBlob* signature_;
    VQUtil::IDataSource* data_;
    VQCrypt::CAlgorithmID unused_;
    VQUtil::CPtrList<VQCrypt::ITVPair> attributes_{true};
    std::vector<VQUtil::CMemBlob> certificates_;
    std::vector<VQUtil::CMemBlob> otherBlobs_;
};

struct RFC3279SigCreatorImpl;

// The type-0 creator: signs through the signing object and keeps the value as
// a DER OCTET STRING. It carries no attributes and no certificates.
class RFC3279SigCreator : public VQUtil::CBase, public ISigCreator, public VQUtil::PImpl<RFC3279SigCreatorImpl> {
public:
    // The signing object is borrowed.
    RFC3279SigCreator(const VQCrypt::CCert& signer, VQCrypt::ISigner* signingObject,
                      const VQCrypt::CAlgorithmID& digest);
    ~RFC3279SigCreator() override;

    void addCertificate(const VQUtil::CMemBlob& cert) override;
    void addAttributeCertificate(const VQUtil::CMemBlob& cert) override;
    void setContentType(const VQCrypt::COID&) override {}
    void setDetached(bool) override {}
    void setSigningTime(const VQUtil::CTime&) override {}
    void sign(VQUtil::IDataSource& data) override;
    VQUtil::CMemBlob getSignature() const override;
    VQCrypt::CAlgorithmID getDigestAlgorithm() const override;
    VQCrypt::CCert getSignerCertificate() const override;
    void addAuthenticatedAttribute(VQCrypt::ITVPair* attribute) override { delete attribute; }
    void addUnauthenticatedAttribute(VQCrypt::ITVPair* attribute) override { delete attribute; }
    uint32_t getSignatureSize(VQUtil::CIterator<const VQCrypt::ITVPair> authBegin,
                              VQUtil::CIterator<const VQCrypt::ITVPair> authEnd,
                              VQUtil::CIterator<const VQCrypt::ITVPair> unauthBegin,
                              VQUtil::CIterator<const VQCrypt::ITVPair> unauthEnd) const override;
};

}  // namespace VQPKI
