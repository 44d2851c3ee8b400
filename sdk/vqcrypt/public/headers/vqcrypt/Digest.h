// Incremental message digests over the algorithm kit (SHA-1, SHA-256, SHA-384,
// SHA-512, MD5, MD2) and RIPEMD-160.
#pragma once
#include "vqcrypt/AlgorithmID.h"

namespace VQCrypt {

// An error status of the algorithm kit.
class BSafeException : public VQUtil::CErr {
public:
    BSafeException(int32_t status, const char* file, int line) : CErr(file, line), status_(status) {}
    void accept(VQUtil::BaseVisitor& v) override;
    // Returns a new heap copy of this exception, with its status.
    ChainedException* clone() const override { return new BSafeException(*this); }
    void accept(VQUtil::BaseVisitor& v) const override;
    // Never reports a match with another exception, not even one carrying the same status.
    bool sameAs(const ChainedException&) const override { return false; }
    // The kit status code given to the constructor, unchanged.
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

void throwOnKitError(int32_t status, const char* file, int line);

class CDigestContextImpl;

class CDigestContext {
public:
    explicit CDigestContext(const CAlgorithmID& algorithm);
    ~CDigestContext();
    // Copying is deleted so that two contexts never share the one impl_ pointer.
    CDigestContext(const CDigestContext&) = delete;
    CDigestContext& operator=(const CDigestContext&) = delete;

    void update(const VQUtil::IConstMem& bytes);
    // Returns the digest of all bytes passed to update before this call.
    VQUtil::CMemBlob finish();
    CAlgorithmID algorithmID() const;

private:
    CDigestContextImpl* impl_;
};

VQUtil::CMemBlob digestBlob(const CAlgorithmID& algorithm, const VQUtil::CMemBlob& bytes);
VQUtil::CMemBlob digestSource(const CAlgorithmID& algorithm, VQUtil::IDataSource& source);

}  // namespace VQCrypt
