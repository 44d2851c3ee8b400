/*
 * Implements the algorithm kit on OpenSSL 3 with one MD2 exception. An algorithm object carries a
 * selector and, according to use, an OpenSSL digest context, an MD2 state, or a buffered RSA
 * operation with a borrowed key; a key object carries an EVP_PKEY and, for RSA only, the modulus
 * and exponent without leading zeros. Callers create an object, set its selector, then run one
 * init, update and final sequence: digest, RSA encrypt or decrypt, or DSA verify. The mode field
 * keeps these apart: digest calls refuse an object in a public-key mode, and every public-key
 * final returns the object to None.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <new>
#include <vector>

#include "BSafeKit.h"

namespace BSafe {

// The modulus stays empty for DSA keys; cipherInit and getKeyInfo use that to refuse non-RSA keys.
struct KeyObject {
    EVP_PKEY* pkey = nullptr;
    std::vector<uint8_t> modulus;  // shortest form, RSA keys only
    std::vector<uint8_t> exponent;
};

// evp serves both digests and DSA verification and is freed only in destroyAlgorithmObject.
struct AlgorithmObject {
    enum Mode { None, Encrypt, Decrypt, Verify };
    // Zero means no selector has been set; digestInit refuses such an object.
    int selector = 0;
    EVP_MD_CTX* evp = nullptr;
    MD2State md2;
    // Set by digestInit and cleared by digestFinal.
    bool started = false;
    // Public-key operations.
    Mode mode = None;
    // Borrowed from the caller and never freed here; it must outlive the operation up to its final
    // call.
    KeyObject* key = nullptr;
    // RSA input collected by the update calls until the final call.
    std::vector<uint8_t> input;
};

namespace {
// Only the addresses of these tags matter: the choosers are compared by pointer, and three
// distinct objects give three distinct addresses.
const int kChooserTag = 0;
const int kRSAChooserTag = 0;
const int kDSAChooserTag = 0;

// Null for MD2 and the public-key selectors; setAlgorithmInfo treats null as unknown.
const EVP_MD* mdFor(int selector) {
    switch (selector) {
        case AI_SHA1: return EVP_sha1();
        case AI_MD5: return EVP_md5();
        case AI_SHA256: return EVP_sha256();
        case AI_SHA384: return EVP_sha384();
        case AI_SHA512: return EVP_sha512();
        default: return nullptr;
    }
}
}  // namespace

const void* const kDigestChooser = &kChooserTag;
const void* const kRSAChooser = &kRSAChooserTag;
const void* const kDSAChooser = &kDSAChooserTag;

int32_t createAlgorithmObject(AlgorithmObject** out) {
    *out = new (std::nothrow) AlgorithmObject();
    return *out ? 0 : kStatusAllocation;
}

// MD2 and the two public-key selectors are listed separately because mdFor returns null for them.
// A later call replaces the selector.
int32_t setAlgorithmInfo(AlgorithmObject* obj, int selector) {
    bool known = selector == AI_MD2 || selector == AI_PKCS_RSAPublic || selector == AI_DSAWithSHA1Verify ||
                 mdFor(selector);
    if (!obj || !known) return kStatusAlgorithmInfo;
    obj->selector = selector;
    return 0;
}

int32_t digestInit(AlgorithmObject* obj, const void*, const void* chooser, void*) {
    // Public-key selectors start at 32 and digest selectors run from 1 to 6, so the last test
    // refuses public-key objects. The key argument is ignored.
    if (!obj || !obj->selector || chooser != kDigestChooser || obj->selector >= AI_PKCS_RSAPublic)
        return kStatusAlgorithmInfo;
    if (obj->selector == AI_MD2) {
        md2Init(obj->md2);
    } else {
        // The context is created once and reused; each init restarts the digest.
        if (!obj->evp && !(obj->evp = EVP_MD_CTX_new())) return kStatusAllocation;
        if (EVP_DigestInit_ex(obj->evp, mdFor(obj->selector), nullptr) != 1) return kStatusKitFailure;
    }
    obj->started = true;
    return 0;
}

int32_t digestUpdate(AlgorithmObject* obj, const uint8_t* bytes, uint32_t length, void*) {
    if (!obj || !obj->started || obj->mode != AlgorithmObject::None) return kStatusNotInitialized;
    if (obj->selector == AI_MD2) {
        md2Update(obj->md2, bytes, length);
        return 0;
    }
    return EVP_DigestUpdate(obj->evp, bytes, length) == 1 ? 0 : kStatusKitFailure;
}

int32_t digestFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void*) {
    if (!obj || !obj->started || obj->mode != AlgorithmObject::None) return kStatusNotInitialized;
    // The length check comes before started is cleared, so a buffer that is too small leaves the
    // digest running for another try.
    uint32_t need = obj->selector == AI_MD2 ? 16 : uint32_t(EVP_MD_get_size(mdFor(obj->selector)));
    if (maxLength < need) return kStatusOutputLength;
    // Cleared before finishing, so after a kit failure the object needs a new digestInit.
    obj->started = false;
    if (obj->selector == AI_MD2) {
        md2Final(obj->md2, out);
    } else {
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(obj->evp, out, &n) != 1) return kStatusKitFailure;
    }
    *outLength = need;
    return 0;
}

// A key held by the object is not freed.
void destroyAlgorithmObject(AlgorithmObject** obj) {
    if (!obj || !*obj) return;
    EVP_MD_CTX_free((*obj)->evp);
    delete *obj;
    *obj = nullptr;
}

// ---------------------------------------------------------------------------
// Key objects.

int32_t createKeyObject(KeyObject** out) {
    *out = new (std::nothrow) KeyObject();
    return *out ? 0 : kStatusAllocation;
}

namespace {
// Drops leading zero octets: 00 00 01 00 01 gives 01 00 01; all zeros give an empty vector, which
// setKeyInfo refuses.
std::vector<uint8_t> shortest(const uint8_t* p, uint32_t n) {
    while (n && *p == 0) ++p, --n;
    return std::vector<uint8_t>(p, p + n);
}

// Builds a public-only RSA key from the parameters; any failing step leaves the result null, and
// every intermediate is freed on each path because the OpenSSL free functions accept null.
EVP_PKEY* rsaFromParts(const std::vector<uint8_t>& n, const std::vector<uint8_t>& e) {
    EVP_PKEY* pkey = nullptr;
    BIGNUM* bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), int(e.size()), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
        (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) == 1 &&
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    return pkey;
}
}  // namespace

int32_t setKeyInfo(KeyObject* key, int type, const void* info) {
    // A key object can be loaded only once.
    if (!key || !info || key->pkey) return kStatusKeyInfo;
    if (type == KI_RSAPublic) {
        auto* rsa = static_cast<const RSAPublicKeyInfo*>(info);
        std::vector<uint8_t> n = shortest(rsa->modulus, rsa->modulusLength);
        std::vector<uint8_t> e = shortest(rsa->exponent, rsa->exponentLength);
        if (n.empty() || e.empty()) return kStatusKeyInfo;
        key->pkey = rsaFromParts(n, e);
        if (!key->pkey) return kStatusKeyInfo;
        // The vectors are stored only after the key is built, so a failure leaves the key object
        // as it was.
        key->modulus.swap(n);
        key->exponent.swap(e);
        return 0;
    }
    if (type == KI_DSAPublicBER) {
        auto* item = static_cast<const Item*>(info);
        const unsigned char* p = item->data;
        // Parses a DER SubjectPublicKeyInfo; a key of any type other than DSA is freed and
        // refused.
        EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &p, long(item->length));
        if (!pkey) return kStatusKeyInfo;
        if (!EVP_PKEY_is_a(pkey, "DSA")) {
            EVP_PKEY_free(pkey);
            return kStatusKeyInfo;
        }
        key->pkey = pkey;
        return 0;
    }
    return kStatusKeyInfo;
}

// The returned pointers point into the key object's own vectors.
int32_t getKeyInfo(RSAPublicKeyInfo* out, KeyObject* key, int type) {
    if (!out || !key || type != KI_RSAPublic || key->modulus.empty()) return kStatusKeyInfo;
    *out = {key->modulus.data(), uint32_t(key->modulus.size()), key->exponent.data(),
            uint32_t(key->exponent.size())};
    return 0;
}

void destroyKeyObject(KeyObject** key) {
    if (!key || !*key) return;
    EVP_PKEY_free((*key)->pkey);
    delete *key;
    *key = nullptr;
}

// ---------------------------------------------------------------------------
// RSA public-key encryption and decryption.

namespace {
// The key must be RSA. Clearing the input drops data left from an earlier operation that was never
// finished.
int32_t cipherInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, AlgorithmObject::Mode mode) {
    if (!obj || obj->selector != AI_PKCS_RSAPublic || chooser != kRSAChooser) return kStatusAlgorithmInfo;
    if (!key || key->modulus.empty()) return kStatusKeyInfo;
    obj->mode = mode;
    obj->key = key;
    obj->input.clear();
    return 0;
}

int32_t cipherUpdate(AlgorithmObject* obj, AlgorithmObject::Mode mode, uint32_t* outLength, const uint8_t* in,
                     uint32_t inLength) {
    // Only buffers; nothing is produced before the final call, so outLength is always 0. A null
    // pointer with zero length is accepted.
    if (!obj || obj->mode != mode) return kStatusNotInitialized;
    if (inLength && !in) return kStatusInputData;
    obj->input.insert(obj->input.end(), in, in + inLength);
    *outLength = 0;
    return 0;
}

int32_t cipherFinal(AlgorithmObject* obj, AlgorithmObject::Mode mode, uint8_t* out, uint32_t* outLength,
                    uint32_t maxLength) {
    if (!obj || obj->mode != mode) return kStatusNotInitialized;
    // The mode is cleared before any check, so every return, failures included, ends the operation
    // and a new init is needed.
    obj->mode = AlgorithmObject::None;
    // The output must hold k octets, the length of the modulus without leading zeros.
    uint32_t k = uint32_t(obj->key->modulus.size());
    if (maxLength < k) return kStatusOutputLength;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(obj->key->pkey, nullptr);
    if (!ctx) return kStatusAllocation;
    size_t n = maxLength;
    // Stays kStatusInputData when an OpenSSL step fails.
    int32_t status = kStatusInputData;
    if (mode == AlgorithmObject::Encrypt) {
        // Block type 2 needs 11 octets of overhead (00 02, at least eight padding octets, 00): a
        // 128-octet modulus takes at most 117 input octets.
        if (obj->input.size() + 11 > k)
            status = kStatusInputLength;
        else if (EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                 EVP_PKEY_encrypt(ctx, out, &n, obj->input.data(), obj->input.size()) == 1)
            status = 0;
    } else {
        // The block must be exactly as long as the modulus; type 1 padding is
        // checked in full (00 01, at least eight FF octets, 00).
        if (obj->input.size() != k)
            status = kStatusInputLength;
        else if (EVP_PKEY_verify_recover_init(ctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                 EVP_PKEY_verify_recover(ctx, out, &n, obj->input.data(), obj->input.size()) == 1)
            status = 0;
    }
    EVP_PKEY_CTX_free(ctx);
    obj->input.clear();
    // n is the length OpenSSL wrote, for decryption the data left after the padding is removed.
    if (status == 0) *outLength = uint32_t(n);
    return status;
}
}  // namespace

// In these wrappers the output buffer and length of update are ignored, as are the random and
// surrender arguments.
int32_t encryptInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void*) {
    return cipherInit(obj, key, chooser, AlgorithmObject::Encrypt);
}
int32_t encryptUpdate(AlgorithmObject* obj, uint8_t*, uint32_t* outLength, uint32_t, const uint8_t* in,
                      uint32_t inLength, void*, void*) {
    return cipherUpdate(obj, AlgorithmObject::Encrypt, outLength, in, inLength);
}
int32_t encryptFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void*, void*) {
    return cipherFinal(obj, AlgorithmObject::Encrypt, out, outLength, maxLength);
}
int32_t decryptInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void*) {
    return cipherInit(obj, key, chooser, AlgorithmObject::Decrypt);
}
int32_t decryptUpdate(AlgorithmObject* obj, uint8_t*, uint32_t* outLength, uint32_t, const uint8_t* in,
                      uint32_t inLength, void*, void*) {
    return cipherUpdate(obj, AlgorithmObject::Decrypt, outLength, in, inLength);
}
int32_t decryptFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void*, void*) {
    return cipherFinal(obj, AlgorithmObject::Decrypt, out, outLength, maxLength);
}

// ---------------------------------------------------------------------------
// DSA-with-SHA-1 verification.

int32_t verifyInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void*) {
    // Needs a DSA key; the SHA-1 digest is bound to the key at init, and evp may be a context
    // already used for a digest, which this init resets.
    if (!obj || obj->selector != AI_DSAWithSHA1Verify || chooser != kDSAChooser) return kStatusAlgorithmInfo;
    if (!key || !key->pkey || !EVP_PKEY_is_a(key->pkey, "DSA")) return kStatusKeyInfo;
    if (!obj->evp && !(obj->evp = EVP_MD_CTX_new())) return kStatusAllocation;
    if (EVP_DigestVerifyInit(obj->evp, nullptr, EVP_sha1(), nullptr, key->pkey) != 1) return kStatusKeyInfo;
    obj->mode = AlgorithmObject::Verify;
    obj->key = key;
    return 0;
}

int32_t verifyUpdate(AlgorithmObject* obj, const uint8_t* data, uint32_t length, void*) {
    if (!obj || obj->mode != AlgorithmObject::Verify) return kStatusNotInitialized;
    // Empty data is accepted without calling OpenSSL.
    if (length == 0) return 0;
    return EVP_DigestVerifyUpdate(obj->evp, data, length) == 1 ? 0 : kStatusKitFailure;
}

int32_t verifyFinal(AlgorithmObject* obj, const uint8_t* signature, uint32_t length, void*, void*) {
    if (!obj || obj->mode != AlgorithmObject::Verify) return kStatusNotInitialized;
    // The mode is cleared before the result, so each verifyInit allows one verifyFinal.
    obj->mode = AlgorithmObject::None;
    // Anything but a proven match, a malformed signature included, is a
    // mismatch.
    return EVP_DigestVerifyFinal(obj->evp, signature, length) == 1 ? 0 : kStatusSignature;
}

}  // namespace BSafe
