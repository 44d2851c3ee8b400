// The CRL revocation checker: decides for every certificate of a valid,
// trusted chain (except its trust anchor) whether a CRL accepted for it lists
// it, and writes the outcome into the link's revocation record. Within one
// services context it remembers every decided status by certificate digest.
#pragma once
#include <cstdint>
#include <map>

#include "vqpki/CRLSource.h"
#include "vqpki/Providers.h"
#include "vqutil/PImpl.h"

namespace VQCrypt {

// A CRL cache a host may supply. The sinks of the find operations pass to the
// cache, which puts CRLs into them (any number) and deletes them.
class ICRLCache : public VQUtil::VirtualDestructor {
public:
    virtual void findByName(const VQPKI::IPrefContext& prefs, const CCertName& name, CRLSink* sink) = 0;
    virtual void findByURL(const VQPKI::IPrefContext& prefs, const VQUtil::CText& location, CRLSink* sink) = 0;
    // Drops what is filed under the location; the checker never calls it.
    virtual void forgetURL(const VQPKI::IPrefContext& prefs, const VQUtil::CText& location) = 0;
    // Offered every downloaded CRL that has a nextUpdate.
    virtual void addForURL(const VQPKI::IPrefContext& prefs, const VQUtil::CText& location, const CRL& crl) = 0;
    virtual void addForName(const VQPKI::IPrefContext& prefs, const CCertName& name, const CRL& crl) = 0;
};

// The cache used when none is supplied: finds nothing, keeps nothing.
class CRLCacheStub : public VQUtil::CBase, public ICRLCache {
public:
    void findByName(const VQPKI::IPrefContext&, const CCertName&, CRLSink* sink) override { delete sink; }
    void findByURL(const VQPKI::IPrefContext&, const VQUtil::CText&, CRLSink* sink) override { delete sink; }
    void forgetURL(const VQPKI::IPrefContext&, const VQUtil::CText&) override {}
    void addForURL(const VQPKI::IPrefContext&, const VQUtil::CText&, const CRL&) override {}
    void addForName(const VQPKI::IPrefContext&, const CCertName&, const CRL&) override {}
};

struct BlobLess {
    bool operator()(const VQUtil::CMemBlob& a, const VQUtil::CMemBlob& b) const { return a.lessThan(b); }
};

// The checker's memory within one services context, kept among the
// context's named sessions under the checker's ID.
class CRLSession : public VQUtil::CBase, public VQUtil::VirtualDestructor {
public:
    explicit CRLSession(const VQUtil::CTime& time) : verificationTime(time) {}

    // beginSession calls beyond the first not yet matched by endSession.
    int32_t useCount = 0;
    VQUtil::CTime verificationTime;
    // SHA-1 of a certificate's DER to its revocation status.
    std::map<VQUtil::CMemBlob, int32_t, BlobLess> statusByDigest;
};

struct CRLRevCheckerImpl : VQUtil::CBase {
    explicit CRLRevCheckerImpl(ICRLCache* cache) : cache(cache) {}
    ~CRLRevCheckerImpl() { delete cache; }
    CRLRevCheckerImpl(const CRLRevCheckerImpl&) = delete;
    CRLRevCheckerImpl& operator=(const CRLRevCheckerImpl&) = delete;

    ICRLCache* cache;
};

class CRLRevChecker : public VQUtil::CBase, public VQPKI::IRevocationChecker, public VQUtil::PImpl<CRLRevCheckerImpl> {
public:
    static constexpr const char* kID = "Vorlane_CRLRevChecker";
    static constexpr const char* kProtocolID = "CRL";

    // Owns the cache; null makes a CRLCacheStub.
    explicit CRLRevChecker(ICRLCache* cache = nullptr);

    VQUtil::CText getName() const override;
    VQUtil::CText getDescription() const override;
    const char* getID() const override { return kID; }
    void registerProvider() override;
    uint8_t getPriority() const override { return 127; }
    const char* getProtocolID() const override { return kProtocolID; }
    void beginSession(VQPKI::Context& context, VQUtil::CTime time) override;
    void endSession(VQPKI::Context& context) override;
    // Checks every link after the first (the trust anchor) of [first, end)
    // whose status is still undecided, at the time given to beginSession.
    // Without an open session it raises 0x30000005.
    void checkChain(VQPKI::Context& context, const VQPKI::IPrefContext& prefs, VQPKI::ICertSource& source,
                    VQPKI::LinkIterator first, VQPKI::LinkIterator end, VQUtil::CCab& evidence) override;

    ICRLCache& cache() const { return *impl().cache; }
};

// The reason of a certificate that no accepted CRL lists.
constexpr uint32_t kNotRevoked = 0xFFFF0000u;

// Whether the CRL's issuer and scope fit the subject and the distribution
// point; raises CRLException code 1, 2 or 4 when they do not.
void checkCRLIssuerAndScope(const CRL& crl, const IBaseCert& subject, const CrlDP& distributionPoint);
// The reasons the CRL covers for the distribution point.
CRLReasonFlags interimReasons(const CrlDP& distributionPoint, const CRL& crl);
// The CRLReason of the subject's entry (0 without a reason code), or
// kNotRevoked; sets revocationTime to the entry's date when revoked.
uint32_t findRevocation(const CRL& crl, const IBaseCert& subject, const VQUtil::CTime& sessionTime,
                        const VQUtil::CTime& checkTime, VQUtil::CTime& revocationTime);
// "Valid", "Invalid", "Unknown", "Trouble", or empty for other values.
VQUtil::CText revStatusText(int32_t status);

}  // namespace VQCrypt
