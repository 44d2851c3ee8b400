// Where the CRL revocation checker finds CRLs for one certificate: the
// distribution points derived from the certificate, and three sources asked
// for each of them in turn (the revocation evidence, the CRL cache and online
// retrieval). Every CRL a source finds passes the currency and delta checks
// before it is offered, and no CRL is offered twice for one certificate.
#pragma once
#include <cstdint>
#include <memory>
#include <set>

#include "vqcrypt/Cert.h"
#include "vqpki/PrefContext.h"
#include "vqutil/BaseEncoding.h"
#include "vqutil/Cab.h"
#include "vqutil/Time.h"
#include "x509/CRL.h"

namespace VQPKI {
class Context;
}

namespace VQCrypt {

class ICRLCache;
class CRLEntry;

// A CRL with the kind of source it came from.
class CRLEx : public CRL {
public:
    enum SourceKind : int32_t { kEvidence = 1, kCache = 2, kDownload = 3 };

    CRLEx(const VQUtil::CMemBlob& der, int32_t kind) : CRL(der), sourceKind_(kind) {}
    CRLEx(const CRL& crl, int32_t kind) : CRL(crl), sourceKind_(kind) {}
    CRLEx(const CRLEx&) = default;
    ICodec* clone() const override { return new CRLEx(*this); }

    int32_t sourceKind() const { return sourceKind_; }

private:
    int32_t sourceKind_;
};

using CRLExSink = VQUtil::IOutputIterator<const CRLEx>;
using CRLSink = VQUtil::IOutputIterator<const CRL>;
using ErrorSink = VQUtil::IOutputIterator<const VQUtil::CErr>;

// The CRL sink a cache receives: each CRL put into it goes on to the wrapped
// sink with the adapter's source kind.
class CRLExSinkAdapter : public VQUtil::CBase, public CRLSink {
public:
    // Takes ownership of `sink`.
    CRLExSinkAdapter(CRLExSink* sink, int32_t kind) : sink_(sink), kind_(kind) {}
    CRLSink* clone() const override { return new CRLExSinkAdapter(sink_->clone(), kind_); }
    void put(const CRL& crl) override;

private:
    std::unique_ptr<CRLExSink> sink_;
    int32_t kind_;
};

// The value of the cRLDistributionPoints certificate extension.
class CrlDPExtension : public CCodecSequenceOf<CrlDP> {
public:
    static constexpr int kExtension = KnownOID::CRLDistPoints;
    CrlDPExtension() = default;
    explicit CrlDPExtension(const VQUtil::CMemBlob& encoding) { decode(encoding); }
    CrlDPExtension(const CrlDPExtension&) = default;
    ICodec* clone() const override { return new CrlDPExtension(*this); }
};

// Typed extension lookups: the value, or null when there is no such extension.
DeltaCRLIndicator* deltaCRLIndicatorOf(const CRL& crl);
IssuingDistributionPoint* issuingDistributionPointOf(const CRL& crl);
CAuthorityKeyIdentifier* authorityKeyIdentifierOf(const CRL& crl);
CUsageBits* keyUsageOf(const IBaseCert& cert);
CrlDPExtension* crlDistributionPointsOf(const IBaseCert& cert);
CertificateIssuer* certificateIssuerOf(const CRLEntry& entry);

class CRLEnumerator;

// One item still to be asked for the current distribution point: a location
// (URI) or a directory name.
struct PendingCRLItem {
    std::unique_ptr<VQUtil::CText> location;
    std::unique_ptr<CCertName> name;
};

// The part common to the three sources: it walks its list of distribution
// points, collects the pending items of each and turns them into accepted
// CRLs, reporting every problem to its error sink.
class DPEnumerator : public VQUtil::VirtualDestructor {
public:
    DPEnumerator(CRLEnumerator& owner, VQUtil::CPtrList<CrlDP>* distributionPoints);
    ~DPEnumerator() override;
    DPEnumerator(const DPEnumerator&) = delete;
    DPEnumerator& operator=(const DPEnumerator&) = delete;

    // Both take ownership of the sink.
    virtual void fetchByLocation(CRLExSink* sink, const VQUtil::CText& location) = 0;
    virtual void fetchByName(CRLExSink* sink, const CCertName& name) = 0;
    // Called with each distribution point the source leaves.
    virtual void handOn(const CrlDP& distributionPoint) = 0;
    // The currency and delta check; problems are reported and answer false.
    virtual bool accept(const CRL& crl);

    bool moveToNextDistributionPoint();
    bool nextCRL();
    const CrlDP& currentDistributionPoint() const { return **position_; }
    const CRLEx& currentCRL() const { return *ready_.front(); }

protected:
    // Gives an error to the sink; an exception of the sink is swallowed.
    void report(const VQUtil::CErr& error) noexcept;
    // From inside a catch handler: reports the pending exception when it is a
    // CErr, else a new CErr at the line.
    void reportCaught(int line) noexcept;

    VQUtil::CTime sessionTime_;
    VQUtil::CTime checkTime_;
    std::unique_ptr<IBaseCert> subject_;
    std::unique_ptr<ErrorSink> errorSink_;
    VQUtil::CPtrList<CrlDP>::iterator position_;
    VQUtil::CPtrList<CrlDP>* distributionPoints_;
    bool started_ = false;
    VQUtil::CPtrList<PendingCRLItem> pending_{true};
    VQUtil::CPtrList<CRLEx> ready_{true};
    const VQPKI::IPrefContext* prefs_;
    CRLEnumerator& owner_;

private:
    void collectPending(const CrlDP& point);
    void processPending(const PendingCRLItem& item);
};

// The distribution points and sources of one certificate's check.
class CRLEnumerator {
public:
    class EvidenceEnumerator;
    class CacheEnumerator;
    class OnlineEnumerator;

    // The pointers are borrowed; the error sink is owned.
    CRLEnumerator(const IBaseCert& subject, const CCert& issuer, ICRLCache* cache, VQUtil::CCab* evidence,
                  const VQPKI::IPrefContext* prefs, VQPKI::Context* context, const VQUtil::CTime& sessionTime,
                  const VQUtil::CTime& checkTime, ErrorSink* errorSink);
    ~CRLEnumerator();
    CRLEnumerator(const CRLEnumerator&) = delete;
    CRLEnumerator& operator=(const CRLEnumerator&) = delete;

    bool nextDistributionPoint();
    const CrlDP& currentDistributionPoint() const;
    bool nextCRL();
    const CRLEx& currentCRL() const;
    void markRejected(const CRL& crl);
    // The subject has a cRLDistributionPoints extension or an LDAP server is
    // configured.
    bool crlsExpected() const { return crlsExpected_; }

    // The distribution points of each source, in the order they are asked.
    const VQUtil::CPtrList<CrlDP>& distributionPoints() const { return distributionPoints_; }

private:
    friend class DPEnumerator;

    std::unique_ptr<IBaseCert> subject_;
    VQUtil::CTime sessionTime_;
    VQUtil::CTime checkTime_;
    ICRLCache* cache_;
    VQUtil::CCab* evidence_;
    const VQPKI::IPrefContext* prefs_;
    VQPKI::Context* context_;
    std::unique_ptr<ErrorSink> errorSink_;
    bool crlsExpected_ = false;
    VQUtil::CPtrList<CrlDP> distributionPoints_{true};
    VQUtil::CPtrList<CrlDP> cacheDistributionPoints_{true};
    VQUtil::CPtrList<CrlDP> onlineDistributionPoints_{true};
    VQUtil::CPtrList<DPEnumerator> sources_{true};
    std::set<VQUtil::CMemBlob, bool (*)(const VQUtil::CMemBlob&, const VQUtil::CMemBlob&)> seen_;
};

// Stores a CRL that has a nextUpdate in the evidence's "CRL" list under the
// first free decimal key, unless the same bytes are there already.
void storeEvidenceCRL(VQUtil::CCab& evidence, const VQUtil::CMemBlob& crl);

}  // namespace VQCrypt
