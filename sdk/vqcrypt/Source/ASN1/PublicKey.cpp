// Subject public keys: the lazily decoded key info, key size, key identifier,
// the DigestInfo codec and the signature helper functions. The kit-facing
// operations (encryption, decryption, verification contexts) live with the
// kit wrapper in BSafe_CryptImpl.cpp.
#include "vqcrypt/PublicKey.h"

namespace PKCS1 {

namespace {
// Label passed with DigestInfo errors.
const char kFile[] = "PKCS1";
}

// Builds SEQUENCE { algorithm, OCTET STRING digest }. Any failure, from either accessor or the
// encoder, is rethrown wrapped as DigestInfoEncode.
BER::CEncoding IDigestInfo::encode() const {
    try {
        BER::CSequenceEncoder seq;
        seq.add(digestAlgorithm().encode());
        seq.add(BER::encodeOctetString(digest()));
        return seq.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::DigestInfoEncode, kFile, 46);
        return BER::CEncoding();
    }
}

// Expects a universal SEQUENCE holding the algorithm element and then the digest. Errors are
// rethrown wrapped as DigestInfoDecode.
void IDigestInfo::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 16);
        digestAlgorithm().decode(d.readElement());
        setDigest(d.readOctetString());
        d.leave(0, 16);
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::DigestInfoDecode, kFile, 64);
    }
}

}  // namespace PKCS1

namespace VQCrypt {

namespace {
// Label passed with key errors.
const char kFile[] = "BSafe_CryptImpl";

// The size in bits of an INTEGER given by its content octets; a leading
// zero octet (the sign octet of a positive number) does not count.
uint32_t bitsOfInteger(const VQUtil::CMemBlob& content) {
    // Counts whole octets, not the top set bit: 257 octets starting with 00 give 2048, and 01 FF
    // gives 16. Empty content gives 0.
    uint32_t bits = content.size() * 8;
    if (content.size() && content[0] == 0) bits -= 8;
    return bits;
}
}  // namespace

// The copy deep-copies key info that is already decoded and keeps the stored encoding.
CPublicKeyImpl::CPublicKeyImpl(const CPublicKeyImpl& o)
    : VQUtil::CBase(), X509::IPubKeyInfo(), encoding_(o.encoding_),
      keyInfo_(o.keyInfo_ ? new KeyInfo(*o.keyInfo_) : nullptr) {}

CPublicKeyImpl::~CPublicKeyImpl() { delete keyInfo_; }

// KeyInfo is allocated before decoding, so any re-entrant keyInfo() call during decode fills this
// object. On failure it is dropped, so the next call retries. An empty encoding gives a default
// KeyInfo.
CPublicKeyImpl::KeyInfo& CPublicKeyImpl::keyInfo() const {
    if (!keyInfo_) {
        keyInfo_ = new KeyInfo();
        if (encoding_.size() != 0) {
            try {
                BER::CDecoder d(encoding_);
                const_cast<CPublicKeyImpl*>(this)->X509::IPubKeyInfo::decode(d);
            } catch (...) {
                delete keyInfo_;
                keyInfo_ = nullptr;
                throw;
            }
        }
    }
    return *keyInfo_;
}

VQCrypt::ICodec& CPublicKeyImpl::algorithm() const { return keyInfo().algorithm; }

BER::CBitString CPublicKeyImpl::subjectPublicKey() const { return keyInfo().subjectPublicKey; }

void CPublicKeyImpl::setSubjectPublicKey(const BER::CBitString& key) { keyInfo().subjectPublicKey = key; }

// Decoding is deferred to the first keyInfo() call.
CPublicKey::CPublicKey(const VQUtil::CMemBlob& keyInfoEncoding)
    : VQUtil::CBase(), VQUtil::PImpl<CPublicKeyImpl>(new CPublicKeyImpl(keyInfoEncoding)) {}

CPublicKey::CPublicKey(const CPublicKey& o)
    : VQUtil::CBase(), VQUtil::PImpl<CPublicKeyImpl>(new CPublicKeyImpl(o.impl())), IPublicKey() {}

// The copy is made before the swap, so a throwing copy leaves this key unchanged.
CPublicKey& CPublicKey::operator=(const CPublicKey& o) {
    CPublicKey copy(o);
    swapImpl(copy);
    return *this;
}

CAlgorithmID CPublicKey::getAlgorithmID() const { return impl().keyInfo().algorithm; }

COID CPublicKey::getAlgorithmOID() const { return impl().keyInfo().algorithm.getOID(); }

// Drops the stored encoding so getEncodedKeyInfo rebuilds it with the new algorithm.
void CPublicKey::setAlgorithmID(const CAlgorithmID& algorithm) {
    impl().keyInfo().algorithm = algorithm;
    impl().clearEncoding();
}

VQUtil::CMemBlob CPublicKey::getEncodedKeyInfo() const {
    if (impl().storedEncoding().size() != 0) return impl().storedEncoding();
    return impl().X509::IPubKeyInfo::encode().toMemBlob();
}

// Defaults to the length of the public-key BIT STRING. For RSA the modulus is the first INTEGER of
// the inner SEQUENCE, so a 257-octet modulus with a sign octet gives 2048. For DSA the bit string
// is a single INTEGER, which is measured instead.
uint32_t CPublicKey::keySizeInBits() const {
    const CPublicKeyImpl::KeyInfo& info = impl().keyInfo();
    uint32_t bits = info.subjectPublicKey.bitCount();
    COID alg = keyAlgorithmOf(info.algorithm.getOID());
    if (alg.isKnown(KnownOID::RSAEncryption)) {
        BER::CDecoder d(info.subjectPublicKey);
        d.enter(0, 16);
        if (d.hasMore() && d.current().tag == 2) bits = bitsOfInteger(d.readContents());
    } else if (alg.isKnown(KnownOID::DSA) || alg.isKnown(KnownOID::DSA_OIW)) {
        BER::CDecoder d(info.subjectPublicKey);
        if (d.current().tag == 2) bits = bitsOfInteger(d.readContents());
    }
    return bits;
}

// Skips the algorithm element and reads the BIT STRING contents. The first content octet (the
// unused-bits count) is dropped before digesting. Empty contents digest an empty key.
VQUtil::CMemBlob CPublicKey::keyIdentifier(const CAlgorithmID& digest) const {
    VQUtil::CMemBlob encoded = getEncodedKeyInfo();
    BER::CDecoder d(encoded);
    d.enter(0, 16);
    d.readElement();
    VQUtil::CMemBlob bits = d.readContents();
    VQUtil::CMemBlob key(bits, bits.size() ? 1 : 0, bits.size() ? bits.size() - 1 : 0, 64);
    return digestBlob(digest, key);
}

// ---------------------------------------------------------------------------

bool verifySignature(const VQUtil::CMemBlob& signature, const VQUtil::CMemBlob& data, const CAlgorithmID& algorithm,
                     const IPublicKey& key) {
    // Every failure, including creating the context, yields false. The context is deleted on every
    // path.
    try {
        IPublicKeyVerificationContext* ctx = key.createVerificationContext(algorithm);
        bool ok = false;
        try {
            ok = ctx->verify(data, signature);
        } catch (...) {
            delete ctx;
            throw;
        }
        delete ctx;
        return ok;
    } catch (...) {
        return false;
    }
}

// The source is rewound, so earlier reads do not matter. Data is fed in chunks of at most 0xFFFF
// octets, and verify gets empty data, so only the streamed content counts.
bool verifySignatureOverSource(const VQUtil::CMemBlob& signature, VQUtil::IDataSource& source,
                               const CAlgorithmID& algorithm, const IPublicKey& key) {
    try {
        IPublicKeyVerificationContext* ctx = key.createVerificationContext(algorithm);
        bool ok = false;
        try {
            source.rewind();
            while (source.hasMore()) ctx->update(source.read(0xFFFF));
            ok = ctx->verify(VQUtil::CConstMem(), signature);
        } catch (...) {
            delete ctx;
            throw;
        }
        delete ctx;
        return ok;
    } catch (...) {
        return false;
    }
}

namespace {
// Only RSA keys qualify. The signature is opened with the public key to recover the DigestInfo.
// line is reported with the wrong-type error so each caller is told apart.
CDigestInfo digestInfoOf(const VQUtil::CMemBlob& signature, const CPublicKey& key, int line) {
    VQUtil::throwUnless(key.getAlgorithmOID().isKnown(KnownOID::RSAEncryption), Err::KeyWrongType, kFile, line);
    VQUtil::CMemBlob block = key.decryptWithPublicKey(signature);
    CDigestInfo info;
    BER::CDecoder d(block);
    info.decode(d);
    return info;
}
}  // namespace

VQUtil::CMemBlob signatureDigest(const VQUtil::CMemBlob& signature, const CPublicKey& key) {
    return digestInfoOf(signature, key, 1993).digest();
}

CAlgorithmID signatureDigestAlgorithm(const VQUtil::CMemBlob& signature, const CPublicKey& key) {
    return digestAlgorithmOf(digestInfoOf(signature, key, 2005).algorithmID());
}

VQUtil::CMemBlob signSource(VQUtil::IDataSource& source, const CAlgorithmID& algorithm, ISigner& signer) {
    return signer.sign(source, algorithm);
}

VQUtil::CMemBlob signBlob(const VQUtil::CMemBlob& data, const CAlgorithmID& algorithm, ISigner& signer) {
    // Wraps the blob as a data source so both signing paths use the same signer call.
    VQUtil::CDataSource source(data);
    return signer.sign(source, algorithm);
}

}  // namespace VQCrypt
