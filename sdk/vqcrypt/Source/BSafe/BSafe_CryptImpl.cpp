#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ripemd.h>

#include <new>

#include "BSafeKit.h"
#include "vqcrypt/Digest.h"

namespace VQCrypt {

namespace {
const char kFile[] = "BSafe_CryptImpl";

struct DigestEntry {
    int knownOID;
    int selector;  // 0: computed outside the kit
    uint32_t blockSize;
    uint32_t digestLength;
};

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

class CDigestContextImpl : public VQUtil::CBase {
public:
    CAlgorithmID algorithm;
    RIPEMD160_CTX* ripemd = nullptr;
    BSafe::AlgorithmObject* kit = nullptr;
    const DigestEntry* entry = nullptr;

    void reset() noexcept {
        BSafe::destroyAlgorithmObject(&kit);
        if (ripemd) {
            ::operator delete(ripemd);
            ripemd = nullptr;
        }
    }
    ~CDigestContextImpl() { reset(); }
};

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
        VQUtil::throwUnless(impl_->entry != nullptr, VQUtil::Err::WrongAlgorithm, kFile, 1781);
    } catch (...) {
        delete impl_;
        throw;
    }
}

CDigestContext::~CDigestContext() { delete impl_; }

CAlgorithmID CDigestContext::algorithmID() const { return impl_->algorithm; }

void CDigestContext::update(const VQUtil::IConstMem& bytes) {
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
        if (!d.kit) {
            BSafe::AlgorithmObject* obj = nullptr;
            throwOnKitError(BSafe::createAlgorithmObject(&obj), kFile, 1846);
            d.kit = obj;
            throwOnKitError(BSafe::setAlgorithmInfo(d.kit, d.entry->selector), kFile, 1847);
            throwOnKitError(BSafe::digestInit(d.kit, nullptr, BSafe::kDigestChooser, nullptr), kFile, 1848);
        }
        throwOnKitError(BSafe::digestUpdate(d.kit, bytes.data(), bytes.size(), nullptr), kFile, 1850);
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::DigestFailed, kFile, 1853);
    }
}

VQUtil::CMemBlob CDigestContext::finish() {
    try {
        CDigestContextImpl& d = *impl_;
        VQUtil::throwUnless(d.kit || d.ripemd, VQUtil::Err::InvalidArg, kFile, 1894);
        VQUtil::CMemBlob out;
        out.resize(d.entry->digestLength, 0);
        if (d.ripemd) {
            RIPEMD160_Final(out.writableData(), d.ripemd);
        } else {
            uint32_t n = 0;
            throwOnKitError(BSafe::digestFinal(d.kit, out.writableData(), &n, out.size(), nullptr), kFile, 1907);
        }
        d.reset();
        return out;
    } catch (...) {
        impl_->reset();
        VQUtil::rethrowWrapped(VQUtil::Err::DigestFailed, kFile, 1913);
        return VQUtil::CMemBlob();
    }
}

VQUtil::CMemBlob digestBlob(const CAlgorithmID& algorithm, const VQUtil::CMemBlob& bytes) {
    CDigestContext ctx(algorithm);
    ctx.update(bytes);
    return ctx.finish();
}

VQUtil::CMemBlob digestSource(const CAlgorithmID& algorithm, VQUtil::IDataSource& source) {
    CDigestContext ctx(algorithm);
    source.rewind();
    while (source.hasMore()) ctx.update(source.read(0xFFFF));
    return ctx.finish();
}

}  // namespace VQCrypt
