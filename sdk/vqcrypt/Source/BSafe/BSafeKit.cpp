#include <openssl/evp.h>

#include <new>

#include "BSafeKit.h"

namespace BSafe {

struct AlgorithmObject {
    int selector = 0;
    EVP_MD_CTX* evp = nullptr;
    MD2State md2;
    bool started = false;
};

namespace {
const int kChooserTag = 0;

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

int32_t createAlgorithmObject(AlgorithmObject** out) {
    *out = new (std::nothrow) AlgorithmObject();
    return *out ? 0 : kStatusAllocation;
}

int32_t setAlgorithmInfo(AlgorithmObject* obj, int selector) {
    if (!obj || (selector != AI_MD2 && !mdFor(selector))) return kStatusAlgorithmInfo;
    obj->selector = selector;
    return 0;
}

int32_t digestInit(AlgorithmObject* obj, const void*, const void* chooser, void*) {
    if (!obj || !obj->selector || chooser != kDigestChooser) return kStatusAlgorithmInfo;
    if (obj->selector == AI_MD2) {
        md2Init(obj->md2);
    } else {
        if (!obj->evp && !(obj->evp = EVP_MD_CTX_new())) return kStatusAllocation;
        if (EVP_DigestInit_ex(obj->evp, mdFor(obj->selector), nullptr) != 1) return kStatusKitFailure;
    }
    obj->started = true;
    return 0;
}

int32_t digestUpdate(AlgorithmObject* obj, const uint8_t* bytes, uint32_t length, void*) {
    if (!obj || !obj->started) return kStatusNotInitialized;
    if (obj->selector == AI_MD2) {
        md2Update(obj->md2, bytes, length);
        return 0;
    }
    return EVP_DigestUpdate(obj->evp, bytes, length) == 1 ? 0 : kStatusKitFailure;
}

int32_t digestFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void*) {
    if (!obj || !obj->started) return kStatusNotInitialized;
    uint32_t need = obj->selector == AI_MD2 ? 16 : uint32_t(EVP_MD_get_size(mdFor(obj->selector)));
    if (maxLength < need) return kStatusOutputLength;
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

void destroyAlgorithmObject(AlgorithmObject** obj) {
    if (!obj || !*obj) return;
    EVP_MD_CTX_free((*obj)->evp);
    delete *obj;
    *obj = nullptr;
}

}  // namespace BSafe
