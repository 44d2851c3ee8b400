// The chain builder provider: builds the certificate graph of an end
// certificate (every chain from it up through the issuers a certificate
// source offers) and validates one chain of such a graph by the basic path
// validation rules, with policy trees, name constraints and two validity
// models.
#pragma once
#include <cstdint>

#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Cert.h"
#include "vqpki/CertSource.h"
#include "vqpki/PrefContext.h"
#include "vqpki/Providers.h"
#include "vqutil/BaseEncoding.h"
#include "vqutil/Cab.h"
#include "x509/Extensions.h"

namespace VQPKI {
class Context;
}

namespace VQCrypt {

// Retrieval of certificates named by other certificates (a directory name or
// a URI). The system installs none; the chain builder asks one only when it
// was given one.
class CertificateFetcher : public VQUtil::VirtualDestructor {
public:
    virtual void fetchByDirectoryName(const VQPKI::IPrefContext& prefs, VQPKI::Context& context,
                                      const CCertName& name, VQUtil::IOutputIterator<CCert>& out) = 0;
    virtual void fetchByURI(const VQPKI::IPrefContext& prefs, VQPKI::Context& context, const VQUtil::CText& uri,
                            VQUtil::IOutputIterator<CCert>& out) = 0;
};

// authorityInfoAccess: one pair per access description, the access method
// and the access location (a GeneralName element) as its value.
class CAuthorityInfoAccess : public CCodecSequenceOf<CTVPair> {
public:
    static constexpr int kExtension = 147;
    static constexpr int kCAIssuers = 149;
    ICodec* clone() const override { return new CAuthorityInfoAccess(*this); }
};

// The location of an access description; false when it has none.
bool accessLocation(const CTVPair& description, CGeneralName& location);

// Appends a copy of each link put into it (kind and certificate, no
// properties) to the end of one chain.
class EndEntityAppender : public VQUtil::CBase, public VQUtil::IOutputIterator<VQPKI::IChainLink> {
public:
    explicit EndEntityAppender(VQPKI::ICertChain* target) : target_(target) {}
    VQUtil::IOutputIterator<VQPKI::IChainLink>* clone() const override { return new EndEntityAppender(target_); }
    void put(VQPKI::IChainLink& link) override;

private:
    VQPKI::ICertChain* target_;
};

// The certificates of an iterator range, all with the same trust flags.
class CertSourceFromSequence : public VQUtil::CBase, public VQPKI::ICertSource {
public:
    CertSourceFromSequence(const VQUtil::CIterator<CCert>& begin, const VQUtil::CIterator<CCert>& end,
                           int32_t trustFlags)
        : begin_(begin), end_(end), trustFlags_(trustFlags) {}

    void findIssuers(VQPKI::Context& context, const VQPKI::IssuerSearchCriteria& criteria,
                     VQPKI::CandidateOutput* out) override;
    bool getTrustInfo(VQPKI::Context& context, VQUtil::CMemBlob der, VQPKI::CertInfo* info) override;

private:
    VQUtil::CIterator<CCert> begin_;
    VQUtil::CIterator<CCert> end_;
    int32_t trustFlags_;
};

// The issuers that a fetcher finds through the names an issued certificate
// gives (its authorityInfoAccess caIssuers locations, its issuer names and
// its issuerAltName), fetched once on first use. Nothing here is owned but
// the fetched certificates.
class AIACertSource : public VQUtil::CBase, public VQPKI::ICertSource {
public:
    AIACertSource(CertificateFetcher* fetcher, const IBaseCert* issued, const VQPKI::IPrefContext* prefs,
                  VQPKI::Context* context)
        : fetcher_(fetcher), issued_(issued), prefs_(prefs), context_(context) {}

    void findIssuers(VQPKI::Context& context, const VQPKI::IssuerSearchCriteria& criteria,
                     VQPKI::CandidateOutput* out) override;
    bool getTrustInfo(VQPKI::Context& context, VQUtil::CMemBlob der, VQPKI::CertInfo* info) override;
    virtual void fetch();

private:
    CertificateFetcher* fetcher_;
    const IBaseCert* issued_;
    const VQPKI::IPrefContext* prefs_;
    VQPKI::Context* context_;
    bool fetched_ = false;
    VQUtil::CPtrList<CCert> certificates_{true};
};

// Stores the DER of each pair put into it under the keys "0", "1", ... of a
// cabinet (a view of the target, so the target sees the entries).
class ValidPolicySink : public VQUtil::CBase, public VQUtil::IOutputIterator<CTVPair> {
public:
    explicit ValidPolicySink(VQUtil::CCab& target) : target_(target, VQUtil::CCab::ViewTag()) {}
    VQUtil::IOutputIterator<CTVPair>* clone() const override;
    void put(CTVPair& pair) override;

private:
    VQUtil::CCab target_;
};

class ChainBuilder : public VQUtil::CBase, public VQPKI::ICertGraphBuilder {
public:
    // Takes ownership of the fetcher (may be null, as it always is in the
    // system).
    explicit ChainBuilder(CertificateFetcher* fetcher = nullptr) : fetcher_(fetcher) {}
    ~ChainBuilder() override { delete fetcher_; }
    ChainBuilder(const ChainBuilder&) = delete;
    ChainBuilder& operator=(const ChainBuilder&) = delete;

    VQUtil::CText getName() const override;
    VQUtil::CText getDescription() const override;
    const char* getID() const override;
    void registerProvider() override;
    void buildACGraph(VQPKI::Context& context, const CAttrCert& cert, VQPKI::ICertSource& source,
                      VQPKI::ICertGraph& graph) override;
    void buildPKCGraph(VQPKI::Context& context, const CCert& cert, VQPKI::ICertSource& source,
                       VQPKI::ICertGraph& graph) override;
    // Writes the outcome into the links' and the chain's cabinets; a failed
    // check is a trouble flag, not an exception.
    void validateChain(VQPKI::Context& context, const VQPKI::IPrefContext& prefs, VQPKI::LinkIterator begin,
                       VQPKI::LinkIterator end, VQPKI::ICertSource& source, VQUtil::CCab& chainProperties,
                       VQUtil::CTime time) override;

private:
    CertificateFetcher* fetcher_;
};

}  // namespace VQCrypt

namespace VQPKI {
// The preference section of the chain builder, also its provider ID.
constexpr char kChainBuilderSection[] = "Vorlane_ChainBuilder";
}  // namespace VQPKI
