// Subject public keys (SubjectPublicKeyInfo), RSA PKCS #1 v1.5 public-key
// operations, incremental RSA and DSA signature verification, and the PKCS #1
// DigestInfo codec.
#pragma once
#include "vqcrypt/AlgorithmID.h"
#include "vqcrypt/Digest.h"
#include "vqutil/PImpl.h"
#include "x509/X509.h"

namespace PKCS1 {

// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
class IDigestInfo {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~IDigestInfo() = default;
    virtual VQCrypt::ICodec& digestAlgorithm() const = 0;
    virtual VQUtil::CMemBlob digest() const = 0;
    virtual void setDigest(const VQUtil::CMemBlob& digest) = 0;
};

}  // namespace PKCS1

namespace VQCrypt {

class IPublicKeyVerificationContext : public VQUtil::VirtualDestructor {
public:
    virtual void update(const VQUtil::IConstMem& data) = 0;
    // Feeds `data`, then checks `signature` over everything fed so far.
    virtual bool verify(const VQUtil::IConstMem& data, const VQUtil::IConstMem& signature) = 0;
    virtual CAlgorithmID getDigestAlgorithm() const = 0;
};

class IPublicKey : public VQUtil::VirtualDestructor {
public:
    virtual VQUtil::CMemBlob encrypt(const VQUtil::IConstMem& data) const = 0;
    // A new context owned by the caller.
    virtual IPublicKeyVerificationContext* createVerificationContext(const CAlgorithmID& signatureAlgorithm) const = 0;
    virtual CAlgorithmID getAlgorithmID() const = 0;
};

// The SubjectPublicKeyInfo behind a public key; its key info is decoded from
// the stored encoding on first need.
class CPublicKeyImpl : public VQUtil::CBase, public X509::IPubKeyInfo {
public:
    class KeyInfo : public VQUtil::CBase {
    public:
        CAlgorithmID algorithm;
        BER::CBitString subjectPublicKey;
    };

    explicit CPublicKeyImpl(const VQUtil::CMemBlob& encoding) : encoding_(encoding) {}
    CPublicKeyImpl(const CPublicKeyImpl& o);
    CPublicKeyImpl& operator=(const CPublicKeyImpl&) = delete;
    ~CPublicKeyImpl() override;

    VQCrypt::ICodec& algorithm() const override;
    BER::CBitString subjectPublicKey() const override;
    void setSubjectPublicKey(const BER::CBitString& key) override;

    KeyInfo& keyInfo() const;
    const VQUtil::CMemBlob& storedEncoding() const { return encoding_; }
    void clearEncoding() { encoding_.clear(); }

private:
    VQUtil::CMemBlob encoding_;
    mutable KeyInfo* keyInfo_ = nullptr;
};

class CPublicKey : public VQUtil::CBase, public VQUtil::PImpl<CPublicKeyImpl>, public IPublicKey {
public:
    // From the DER of a SubjectPublicKeyInfo, kept as given and decoded only
    // when needed.
    explicit CPublicKey(const VQUtil::CMemBlob& keyInfoEncoding = VQUtil::CMemBlob());
    CPublicKey(const CPublicKey& o);
    CPublicKey& operator=(const CPublicKey& o);
    ~CPublicKey() override = default;

    VQUtil::CMemBlob encrypt(const VQUtil::IConstMem& data) const override;
    IPublicKeyVerificationContext* createVerificationContext(const CAlgorithmID& signatureAlgorithm) const override;
    CAlgorithmID getAlgorithmID() const override;

    COID getAlgorithmOID() const;
    void setAlgorithmID(const CAlgorithmID& algorithm);
    VQUtil::CMemBlob getEncodedKeyInfo() const;
    uint32_t keySizeInBits() const;
    VQUtil::CMemBlob keyIdentifier(const CAlgorithmID& digest) const;
    // The data of the PKCS #1 block type 1 inside `signature` (exactly the
    // modulus length).
    VQUtil::CMemBlob decryptWithPublicKey(const VQUtil::CMemBlob& signature) const;
};

class CDigestInfo : public VQUtil::CBase, public PKCS1::IDigestInfo {
public:
    CDigestInfo() = default;
    CDigestInfo(const CAlgorithmID& algorithm, const VQUtil::CMemBlob& digest)
        : digest_(digest), algorithm_(algorithm) {}
    VQCrypt::ICodec& digestAlgorithm() const override { return algorithm_; }
    VQUtil::CMemBlob digest() const override { return digest_; }
    void setDigest(const VQUtil::CMemBlob& digest) override { digest_ = digest; }
    const CAlgorithmID& algorithmID() const { return algorithm_; }

private:
    VQUtil::CMemBlob digest_;
    mutable CAlgorithmID algorithm_;
};

// The signing side that a signature creator supplies.
class ISigner : public VQUtil::VirtualDestructor {
public:
    virtual VQUtil::CMemBlob sign(VQUtil::IDataSource& source, const CAlgorithmID& algorithm) = 0;
};

// Whether `signature` over `data` verifies with `key` under `algorithm`; any
// error gives false.
bool verifySignature(const VQUtil::CMemBlob& signature, const VQUtil::CMemBlob& data, const CAlgorithmID& algorithm,
                     const IPublicKey& key);
bool verifySignatureOverSource(const VQUtil::CMemBlob& signature, VQUtil::IDataSource& source,
                               const CAlgorithmID& algorithm, const IPublicKey& key);
// The digest and digest algorithm inside an RSA signature.
VQUtil::CMemBlob signatureDigest(const VQUtil::CMemBlob& signature, const CPublicKey& key);
CAlgorithmID signatureDigestAlgorithm(const VQUtil::CMemBlob& signature, const CPublicKey& key);
VQUtil::CMemBlob signSource(VQUtil::IDataSource& source, const CAlgorithmID& algorithm, ISigner& signer);
VQUtil::CMemBlob signBlob(const VQUtil::CMemBlob& data, const CAlgorithmID& algorithm, ISigner& signer);

namespace Err {
constexpr uint32_t KeyWrongType = 0x22000008;
constexpr uint32_t KeyLength = 0x22000009;
constexpr uint32_t DSANoParams = 0x2200000B;
constexpr uint32_t VerifyFailed = 0x21000012;
constexpr uint32_t EncryptFailed = 0x21000013;
constexpr uint32_t DecryptFailed = 0x21000014;
constexpr uint32_t DigestInfoEncode = 0x21000006;
constexpr uint32_t DigestInfoDecode = 0x21000007;
}  // namespace Err

}  // namespace VQCrypt
