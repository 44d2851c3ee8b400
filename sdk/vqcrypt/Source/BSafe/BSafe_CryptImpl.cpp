/*
 * Connects the SDK's digest contexts and public-key operations to the algorithm kit, raising kit
 * statuses as BSafeException and wrapping them in errors specific to each operation; the define
 * permits the RIPEMD-160 calls, which OpenSSL 3 marks deprecated. A digest context finds its table
 * entry from the algorithm identifier, creates either a kit object or a RIPEMD-160 state on its
 * first non-empty update, and releases both in finish so it can start again. Public keys become
 * kit key objects, RSA from the modulus and exponent and DSA from the whole SubjectPublicKeyInfo.
 * rsaOperation performs one PKCS #1 operation, and the verification contexts own their key, digest
 * and algorithm objects for streamed verification.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ripemd.h>

#include <memory>
#include <new>

#include "BSafeKit.h"
#include "vqcrypt/Digest.h"
#include "vqcrypt/PublicKey.h"

namespace VQCrypt {

namespace {
const char kFile[] = "BSafe_CryptImpl";

struct DigestEntry {
    int knownOID;
    int selector;  // 0: computed outside the kit
    uint32_t blockSize;
    uint32_t digestLength;
};

// Searched in order by the digest context; RIPEMD-160 is the only entry computed with the OpenSSL
// RIPEMD-160 calls instead of the kit.
const DigestEntry kDigests[] = {
    {KnownOID::SHA1, BSafe::AI_SHA1, 64, 20},       {KnownOID::MD5, BSafe::AI_MD5, 64, 16},
    {KnownOID::MD2, BSafe::AI_MD2, 64, 16},         {KnownOID::SHA256, BSafe::AI_SHA256, 64, 32},
    {KnownOID::SHA384, BSafe::AI_SHA384, 128, 48},  {KnownOID::SHA512, BSafe::AI_SHA512, 128, 64},
    {KnownOID::RIPEMD160, 0, 0xFFFFFFFFu, 20},
};

}  // namespace

void BSafeException::accept(VQUtil::BaseVisitor& v) { VQUtil::acceptAs<BSafeException>(v, *this); }
void BSafeException::accept(VQUtil::BaseVisitor& v) const { VQUtil::acceptAs<const BSafeException>(v, *this); }

void throwOnKitError(int32_t status, const char* file, int line) {
    if (status != 0) throw BSafeException(status, file, line);
}

// Only one of ripemd and kit is ever in use, chosen by entry->selector. entry points into the
// static table and owns nothing.
class CDigestContextImpl : public VQUtil::CBase {
public:
    CAlgorithmID algorithm;
    RIPEMD160_CTX* ripemd = nullptr;
    BSafe::AlgorithmObject* kit = nullptr;
    const DigestEntry* entry = nullptr;

    // Returns to the state before the first update, keeping algorithm and entry, so the next
    // update begins a new digest.
    void reset() noexcept {
        BSafe::destroyAlgorithmObject(&kit);
        if (ripemd) {
            ::operator delete(ripemd);
            ripemd = nullptr;
        }
    }
    ~CDigestContextImpl() { reset(); }
};

// The destructor does not run when a constructor throws, so impl_ is deleted here before
// rethrowing.
CDigestContext::CDigestContext(const CAlgorithmID& algorithm) : impl_(new CDigestContextImpl()) {
    try {
        impl_->algorithm = digestAlgorithmOf(algorithm);
        COID oid = impl_->algorithm.getOID();
        for (const DigestEntry& e : kDigests) {
            if (oid.isKnown(e.knownOID)) {
                impl_->entry = &e;
                break;
            }
        }
        // An identifier missing from the table fails with WrongAlgorithm.
        VQUtil::throwUnless(impl_->entry != nullptr, VQUtil::Err::WrongAlgorithm, kFile, 1781);
    } catch (...) {
        delete impl_;
        throw;
    }
}

CDigestContext::~CDigestContext() { delete impl_; }

CAlgorithmID CDigestContext::algorithmID() const { return impl_->algorithm; }

void CDigestContext::update(const VQUtil::IConstMem& bytes) {
    // Empty input returns before anything is created, so a context that is given only empty data
    // has neither state, and finish then fails with InvalidArg.
    if (bytes.size() == 0) return;
    try {
        CDigestContextImpl& d = *impl_;
        if (d.entry->selector == 0) {
            if (!d.ripemd) {
                void* p = VQUtil::globalAlloc(sizeof(RIPEMD160_CTX));
                VQUtil::throwUnless(p != nullptr, VQUtil::Err::NoMemory, kFile, 1840);
                d.ripemd = static_cast<RIPEMD160_CTX*>(p);
                RIPEMD160_Init(d.ripemd);
            }
            RIPEMD160_Update(d.ripemd, bytes.data(), bytes.size());
            return;
        }
        // kit is stored right after creation so that reset or the destructor frees it if
        // setAlgorithmInfo or digestInit throws.
        if (!d.kit) {
            BSafe::AlgorithmObject* obj = nullptr;
            throwOnKitError(BSafe::createAlgorithmObject(&obj), kFile, 1846);
            d.kit = obj;
            throwOnKitError(BSafe::setAlgorithmInfo(d.kit, d.entry->selector), kFile, 1847);
            throwOnKitError(BSafe::digestInit(d.kit, nullptr, BSafe::kDigestChooser, nullptr), kFile, 1848);
        }
        throwOnKitError(BSafe::digestUpdate(d.kit, bytes.data(), bytes.size(), nullptr), kFile, 1850);
    } catch (...) {
        // Every failure, allocation included, surfaces as DigestFailed.
        VQUtil::rethrowWrapped(VQUtil::Err::DigestFailed, kFile, 1853);
    }
}

VQUtil::CMemBlob CDigestContext::finish() {
    try {
        CDigestContextImpl& d = *impl_;
        VQUtil::throwUnless(d.kit || d.ripemd, VQUtil::Err::InvalidArg, kFile, 1894);
        VQUtil::CMemBlob out;
        // The buffer is exactly the table's digest length, which is also the maximum handed to
        // digestFinal.
        out.resize(d.entry->digestLength, 0);
        if (d.ripemd) {
            RIPEMD160_Final(out.writableData(), d.ripemd);
        } else {
            uint32_t n = 0;
            throwOnKitError(BSafe::digestFinal(d.kit, out.writableData(), &n, out.size(), nullptr), kFile, 1907);
        }
        // Released after success so the context can compute another digest.
        d.reset();
        return out;
    } catch (...) {
        // Released on failure too, discarding the partial digest.
        impl_->reset();
        VQUtil::rethrowWrapped(VQUtil::Err::DigestFailed, kFile, 1913);
        return VQUtil::CMemBlob();
    }
}

// An empty blob fails: update does nothing, finish throws InvalidArg, and that surfaces as
// DigestFailed.
VQUtil::CMemBlob digestBlob(const CAlgorithmID& algorithm, const VQUtil::CMemBlob& bytes) {
    CDigestContext ctx(algorithm);
    ctx.update(bytes);
    return ctx.finish();
}

VQUtil::CMemBlob digestSource(const CAlgorithmID& algorithm, VQUtil::IDataSource& source) {
    CDigestContext ctx(algorithm);
    // Rewinding first makes the digest cover the source from its start whatever was read before.
    source.rewind();
    while (source.hasMore()) ctx.update(source.read(0xFFFF));
    return ctx.finish();
}

// ---------------------------------------------------------------------------
// Public keys in the kit.

namespace {

// Owns a kit key object until it is handed on.
class KitKey {
public:
    KitKey() = default;
    KitKey(const KitKey&) = delete;
    KitKey& operator=(const KitKey&) = delete;
    ~KitKey() { BSafe::destroyKeyObject(&key_); }
    // The kit create call writes straight into the holder, so a later throw still frees the key.
    BSafe::KeyObject** out() { return &key_; }
    BSafe::KeyObject* get() const { return key_; }
    BSafe::KeyObject* release() {
        BSafe::KeyObject* k = key_;
        key_ = nullptr;
        return k;
    }

private:
    BSafe::KeyObject* key_ = nullptr;
};

// Used by rsaOperation so the algorithm object is destroyed on every exit.
class KitAlgorithm {
public:
    KitAlgorithm() = default;
    KitAlgorithm(const KitAlgorithm&) = delete;
    KitAlgorithm& operator=(const KitAlgorithm&) = delete;
    ~KitAlgorithm() { BSafe::destroyAlgorithmObject(&obj_); }
    BSafe::AlgorithmObject** out() { return &obj_; }
    BSafe::AlgorithmObject* get() const { return obj_; }
    BSafe::AlgorithmObject* release() {
        BSafe::AlgorithmObject* o = obj_;
        obj_ = nullptr;
        return o;
    }

private:
    BSafe::AlgorithmObject* obj_ = nullptr;
};

bool isNullEncoding(const ICodec& c) {
    static const uint8_t kNull[] = {0x05, 0x00};
    // 05 00 is the DER of an ASN.1 NULL, which counts as no parameters.
    return c.encode().toMemBlob().equals(kNull, 2);
}

// A kit key loaded from the public key: RSA from the modulus and exponent
// octets, DSA from the whole SubjectPublicKeyInfo.
BSafe::KeyObject* buildKitKey(const CPublicKey& key) {
    KitKey kit;
    // keyAlgorithmOf maps the RSA signature identifiers to RSAEncryption, so such keys also take
    // the RSA path.
    if (keyAlgorithmOf(key.getAlgorithmOID()).isKnown(KnownOID::RSAEncryption)) {
        BER::CBitString bits = key.impl().keyInfo().subjectPublicKey;
        BER::CDecoder d(bits);
        // The bit string holds a SEQUENCE (tag 16) of the modulus and the exponent as INTEGERs.
        d.enter(0, 16);
        VQUtil::CMemBlob modulus = d.readIntegerBytes();
        VQUtil::CMemBlob exponent = d.readIntegerBytes();
        d.leave(0, 16);
        // setKeyInfo copies both into the key object, so the local blobs may go once this function
        // returns.
        BSafe::RSAPublicKeyInfo info{modulus.data(), modulus.size(), exponent.data(), exponent.size()};
        throwOnKitError(BSafe::createKeyObject(kit.out()), kFile, 583);
        throwOnKitError(BSafe::setKeyInfo(kit.get(), BSafe::KI_RSAPublic, &info), kFile, 583);
        return kit.release();
    }
    VQUtil::CMemBlob encoded = key.getEncodedKeyInfo();
    BER::CDecoder d(encoded);
    d.enter(0, 16);
    CTVPair algorithm(d.readElement());
    const ICodec* params = algorithm.getValue();
    // A DSA key with absent or NULL parameters is refused with DSANoParams before the kit is
    // called.
    VQUtil::throwUnless(params && !isNullEncoding(*params), Err::DSANoParams, kFile, 555);
    BSafe::Item item{encoded.data(), encoded.size()};
    throwOnKitError(BSafe::createKeyObject(kit.out()), kFile, 586);
    throwOnKitError(BSafe::setKeyInfo(kit.get(), BSafe::KI_DSAPublicBER, &item), kFile, 586);
    return kit.release();
}

// PKCS #1 v1.5 with the public key: encryption (block type 2) or decryption
// (block type 1). The input goes to the kit exactly as given.
VQUtil::CMemBlob rsaOperation(const VQUtil::IConstMem* input, BSafe::KeyObject* key, bool encrypt) {
    VQUtil::throwUnless(input != nullptr && key != nullptr, VQUtil::Err::InvalidArg, kFile, 316);
    // Empty input gives an empty result without touching the kit.
    if (input->size() == 0) return VQUtil::CMemBlob();
    KitAlgorithm alg;
    throwOnKitError(BSafe::createAlgorithmObject(alg.out()), kFile, 329);
    throwOnKitError(BSafe::setAlgorithmInfo(alg.get(), BSafe::AI_PKCS_RSAPublic), kFile, 329);
    BSafe::RSAPublicKeyInfo info{};
    throwOnKitError(BSafe::getKeyInfo(&info, key, BSafe::KI_RSAPublic), kFile, 334);
    // k is the modulus length without leading zeros: a 2048-bit modulus gives 256, so encryption
    // takes at most 245 octets.
    uint32_t k = info.modulusLength;
    if (encrypt) {
        // k >= 11 is tested first so that k - 11 cannot wrap around.
        VQUtil::throwUnless(k >= 11 && input->size() <= k - 11, Err::KeyLength, kFile, 342);
    } else {
        // A signature value is exactly as long as the modulus. It is never
        // extended: appending octets would change the number it stands for.
        VQUtil::throwUnless(input->size() == k, Err::KeyLength, kFile, 359);
    }
    VQUtil::CMemBlob out;
    // Update produces nothing, so final writes from the start of the buffer; the resize then trims
    // to what final wrote, for example a recovered DigestInfo shorter than k.
    out.resize(k, 0);
    uint32_t produced = 0, last = 0;
    if (encrypt) {
        throwOnKitError(BSafe::encryptInit(alg.get(), key, BSafe::kRSAChooser, nullptr), kFile, 281);
        throwOnKitError(BSafe::encryptUpdate(alg.get(), out.writableData(), &produced, k, input->data(),
                                             input->size(), nullptr, nullptr),
                        kFile, 291);
        throwOnKitError(BSafe::encryptFinal(alg.get(), out.writableData() + produced, &last, k - produced,
                                            nullptr, nullptr),
                        kFile, 305);
    } else {
        throwOnKitError(BSafe::decryptInit(alg.get(), key, BSafe::kRSAChooser, nullptr), kFile, 281);
        throwOnKitError(BSafe::decryptUpdate(alg.get(), out.writableData(), &produced, k, input->data(),
                                             input->size(), nullptr, nullptr),
                        kFile, 291);
        throwOnKitError(BSafe::decryptFinal(alg.get(), out.writableData() + produced, &last, k - produced,
                                            nullptr, nullptr),
                        kFile, 305);
    }
    out.resize(produced + last);
    return out;
}

// Owns the key object and the digest context and frees both on destruction. verify finishes the
// digest, recovers the signed block and compares the DigestInfo in it.
class RSAVerificationContext : public VQUtil::CBase, public IPublicKeyVerificationContext {
public:
    RSAVerificationContext(BSafe::KeyObject* key, CDigestContext* digest) : key_(key), digest_(digest) {}
    ~RSAVerificationContext() override {
        delete digest_;
        BSafe::destroyKeyObject(&key_);
    }
    RSAVerificationContext(const RSAVerificationContext&) = delete;
    RSAVerificationContext& operator=(const RSAVerificationContext&) = delete;

    void update(const VQUtil::IConstMem& data) override {
        try {
            digest_->update(data);
        } catch (...) {
            VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 693);
        }
    }

    bool verify(const VQUtil::IConstMem& data, const VQUtil::IConstMem& signature) override {
        try {
            digest_->update(data);
            // finish also releases the digest state, so a later verify starts a new digest.
            VQUtil::CMemBlob digest = digest_->finish();
            VQUtil::CMemBlob block = rsaOperation(&signature, key_, false);
            CDigestInfo info;
            BER::CDecoder d(block);
            info.decode(d);
            // The recovered block must be exactly the DER of the DigestInfo:
            // octets after it or a non-DER form would leave room for forged
            // signatures under small public exponents.
            if (!info.encode().toMemBlob().equals(block)) return false;
            // Both algorithm identifiers pass through digestAlgorithmOf, so the signature must
            // name the digest this context computed.
            return digestAlgorithmOf(info.algorithmID()).equals(digest_->algorithmID()) &&
                   digest.equals(info.digest());
        } catch (...) {
            VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 710);
            return false;
        }
    }

    CAlgorithmID getDigestAlgorithm() const override { return digest_->algorithmID(); }

private:
    BSafe::KeyObject* key_;
    CDigestContext* digest_;
};

class DSAVerificationContext : public VQUtil::CBase, public IPublicKeyVerificationContext {
public:
    // Takes the key over even when it fails: the constructor frees the key and the algorithm
    // object itself, since the destructor will not run.
    explicit DSAVerificationContext(BSafe::KeyObject* key) : key_(key) {
        try {
            throwOnKitError(BSafe::createAlgorithmObject(&alg_), kFile, 734);
            throwOnKitError(BSafe::setAlgorithmInfo(alg_, BSafe::AI_DSAWithSHA1Verify), kFile, 734);
            throwOnKitError(BSafe::verifyInit(alg_, key_, BSafe::kDSAChooser, nullptr), kFile, 735);
        } catch (...) {
            BSafe::destroyAlgorithmObject(&alg_);
            BSafe::destroyKeyObject(&key_);
            VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 737);
        }
    }
    ~DSAVerificationContext() override {
        BSafe::destroyAlgorithmObject(&alg_);
        BSafe::destroyKeyObject(&key_);
    }
    DSAVerificationContext(const DSAVerificationContext&) = delete;
    DSAVerificationContext& operator=(const DSAVerificationContext&) = delete;

    void update(const VQUtil::IConstMem& data) override {
        try {
            throwOnKitError(BSafe::verifyUpdate(alg_, data.data(), data.size(), nullptr), kFile, 746);
        } catch (...) {
            VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 748);
        }
    }

    bool verify(const VQUtil::IConstMem& data, const VQUtil::IConstMem& signature) override {
        try {
            update(data);
            // Only kStatusSignature means a mismatch; any other non-zero status throws.
            // verifyFinal ends the kit operation, so a second update or verify on this context
            // fails with NotInitialized.
            int32_t status = BSafe::verifyFinal(alg_, signature.data(), signature.size(), nullptr, nullptr);
            if (status == BSafe::kStatusSignature) return false;
            throwOnKitError(status, kFile, 764);
            return true;
        } catch (...) {
            VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 768);
            return false;
        }
    }

    // DSA verification here always uses SHA-1.
    CAlgorithmID getDigestAlgorithm() const override { return CAlgorithmID(SHA1Params()); }

private:
    BSafe::KeyObject* key_;
    BSafe::AlgorithmObject* alg_ = nullptr;
};

}  // namespace

VQUtil::CMemBlob CPublicKey::encrypt(const VQUtil::IConstMem& data) const {
    try {
        // The identifier must itself be RSAEncryption; unlike createVerificationContext, RSA
        // signature identifiers are not mapped.
        VQUtil::throwUnless(getAlgorithmOID().isKnown(KnownOID::RSAEncryption), VQUtil::Err::WrongAlgorithm, kFile,
                            661);
        KitKey key;
        *key.out() = buildKitKey(*this);
        return rsaOperation(&data, key.get(), true);
    } catch (...) {
        VQUtil::rethrowWrapped(Err::EncryptFailed, kFile, 665);
        return VQUtil::CMemBlob();
    }
}

// The signature must be exactly as long as the modulus; the result is the block with its type 1
// padding removed.
VQUtil::CMemBlob CPublicKey::decryptWithPublicKey(const VQUtil::CMemBlob& signature) const {
    try {
        VQUtil::throwUnless(getAlgorithmOID().isKnown(KnownOID::RSAEncryption), VQUtil::Err::WrongAlgorithm, kFile,
                            673);
        KitKey key;
        *key.out() = buildKitKey(*this);
        return rsaOperation(&signature, key.get(), false);
    } catch (...) {
        VQUtil::rethrowWrapped(Err::DecryptFailed, kFile, 677);
        return VQUtil::CMemBlob();
    }
}

IPublicKeyVerificationContext* CPublicKey::createVerificationContext(const CAlgorithmID& signatureAlgorithm) const {
    try {
        COID alg = keyAlgorithmOf(getAlgorithmOID());
        if (alg.isKnown(KnownOID::RSAEncryption)) {
            KitKey key;
            *key.out() = buildKitKey(*this);
            // Both the key and the digest stay with their holders until the context is built, so a
            // throwing new frees them; only then are they released to the context.
            std::unique_ptr<CDigestContext> digest(new CDigestContext(signatureAlgorithm));
            auto* ctx = new RSAVerificationContext(key.get(), digest.get());
            digest.release();
            key.release();
            return ctx;
        }
        // DSA keys are accepted under either identifier.
        if (alg.isKnown(KnownOID::DSA) || alg.isKnown(KnownOID::DSA_OIW)) {
            KitKey key;
            *key.out() = buildKitKey(*this);
            return new DSAVerificationContext(key.release());
        }
        // Keys of any other algorithm fail, surfacing as VerifyFailed.
        throw VQUtil::SimpleException(VQUtil::Err::WrongAlgorithm, kFile, 799);
    } catch (...) {
        VQUtil::rethrowWrapped(Err::VerifyFailed, kFile, 801);
        return nullptr;
    }
}

}  // namespace VQCrypt
