// The CRL sources of the revocation checker: distribution points of a
// certificate, the evidence, cache and online sources, the acceptance check
// and the evidence writer.
#include "vqpki/CRLSource.h"

#include <list>
#include <string>

#include "ber/Decoder.h"
#include "vqcrypt/CMS.h"
#include "vqcrypt/Digest.h"
#include "vqpki/CRLCheckerErrors.h"
#include "vqpki/CRLRevChecker.h"
#include "vqpki/Context.h"
#include "vqpki/ProviderPrefs.h"
#include "vqpki/URL.h"

namespace VQCrypt {

namespace {

constexpr const char* kFile = "CRLRevChecker";
constexpr uint32_t kLogInfo = 4;

// Strict ordering for the set of CRL digests that the enumerator keeps to skip CRLs it has already
// delivered or rejected.
bool digestLess(const VQUtil::CMemBlob& a, const VQUtil::CMemBlob& b) { return a.lessThan(b); }

// Identity of a CRL for duplicate detection: the SHA-1 digest of its encoding, so two copies with
// equal bytes from different sources compare equal.
VQUtil::CMemBlob sha1Of(const CRL& crl) {
    return digestBlob(CAlgorithmID(SHA1Params()), crl.encode().toMemBlob());
}

// Throws std::bad_cast if the certificate object does not also implement ICertID, because the cast
// is to a reference.
const CCertName& issuerNameOf(const IBaseCert& cert) { return dynamic_cast<const ICertID&>(cert).issuer(); }

bool containsName(const CGeneralNames& names, const CGeneralName& name) {
    for (const CGeneralName* n : names)
        if (n->equals(name)) return true;
    return false;
}

// Only the return value matters: whether the CRL carries a nextUpdate time. CRLs without one are
// not kept as evidence or added to the cache.
bool hasNextUpdate(const CRL& crl) {
    VQUtil::CTime t;
    return crl.nextUpdate(t);
}

// The narrow text of a location, as IA5String bytes.
std::string ia5Text(const VQUtil::CText& text) {
    // The trailing NUL bytes are stripped below, so the result holds only the location characters.
    VQUtil::CMemBlob bytes = text.toBlob(VQUtil::kIA5String);
    std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// The text of a directory name for the path of an LDAP location. Location
// texts are percent-decoded as a whole before they are split, so a name
// holding '?', '#' or '%' would change the query or fragment of the
// location; such a name is not fetched.
std::string ldapPathName(const CCertName& name) {
    std::string text = ia5Text(name.toText());
    // Throws InvalidArg. The online name fetch catches this and reports it as a failed fetch of
    // that name.
    VQUtil::throwUnless(text.find_first_of("?#%") == std::string::npos, VQUtil::Err::InvalidArg, kFile, __LINE__);
    return text;
}

// Whether the bytes are a ContentInfo of type signedData.
bool isSignedDataContentInfo(const VQUtil::CMemBlob& blob) {
    BER::CDecoder d(blob);
    // The outer element must be a universal SEQUENCE (tag 16), and its first member a universal
    // OBJECT IDENTIFIER (tag 6). Anything else is treated as not a SignedData, so the blob is
    // later taken as a bare CRL.
    if (d.current().cls != BER::kUniversal || d.current().tag != 16) return false;
    d.enter(BER::kUniversal, 16);
    if (d.current().cls != BER::kUniversal || d.current().tag != 6) return false;
    return d.readOID().isKnown(KnownOID::SignedData);
}

// The CRL encodings of one downloaded blob: the "X509 CRL" blocks of PEM
// text, the crls of a SignedData, or the blob itself.
std::list<VQUtil::CMemBlob> crlsOfDownload(const VQUtil::CMemBlob& blob) {
    std::list<VQUtil::CMemBlob> out;
    static const char kBegin[] = "-----BEGIN";
    // "-----BEGIN" is exactly 10 bytes, so only blobs at least that long and starting with it are
    // read as PEM. PEM items with other labels are dropped, so a PEM download may yield no CRLs at
    // all.
    if (blob.size() >= 10 && std::equal(kBegin, kBegin + 10, blob.data())) {
        std::list<VQUtil::PEMThingy> items;
        VQUtil::readPEM(blob, new VQUtil::CVirtualInserter<const VQUtil::PEMThingy>(items));
        for (const VQUtil::PEMThingy& item : items)
            if (item.label == "X509 CRL") out.push_back(item.body);
    } else if (isSignedDataContentInfo(blob)) {
        CMSSignedData signedData = CMSSignedData::fromContentInfo(blob);
        for (auto it = signedData.crlsBegin(), end = signedData.crlsEnd(); it != end; ++it) out.push_back(*it);
    } else {
        out.push_back(blob);
    }
    return out;
}

// Fetches the location through the transport of its scheme; the received
// blobs in order.
std::list<VQUtil::CMemBlob> retrieve(VQPKI::Context* context, VQPKI::ITransport& transport, const VQPKI::URL& url) {
    // A null context is rejected with InvalidArg. The online fetchers catch this and report it as
    // a failed download.
    VQUtil::throwUnless(context != nullptr, VQUtil::Err::InvalidArg, kFile, __LINE__);
    std::list<VQUtil::CMemBlob> blobs;
    // The transport takes the inserter and appends each received blob to the list, keeping the
    // order of arrival.
    transport.retrieve(*context, url, VQUtil::CMemBlob(), new VQUtil::CVirtualInserter<VQUtil::CMemBlob>(blobs));
    return blobs;
}

}  // namespace

// Tags each CRL with the source kind given to the adapter before passing it to the wrapped sink.
void CRLExSinkAdapter::put(const CRL& crl) { sink_->put(CRLEx(crl, kind_)); }

DeltaCRLIndicator* deltaCRLIndicatorOf(const CRL& crl) {
    return findExtensionValue<DeltaCRLIndicator>(crl.extensions());
}
IssuingDistributionPoint* issuingDistributionPointOf(const CRL& crl) {
    return findExtensionValue<IssuingDistributionPoint>(crl.extensions());
}
CAuthorityKeyIdentifier* authorityKeyIdentifierOf(const CRL& crl) {
    return findExtensionValue<CAuthorityKeyIdentifier>(crl.extensions());
}
CUsageBits* keyUsageOf(const IBaseCert& cert) { return findExtensionValue<CUsageBits>(cert.extensions()); }
CrlDPExtension* crlDistributionPointsOf(const IBaseCert& cert) {
    return findExtensionValue<CrlDPExtension>(cert.extensions());
}
CertificateIssuer* certificateIssuerOf(const CRLEntry& entry) {
    return findExtensionValue<CertificateIssuer>(entry.extensions());
}

// ---------------------------------------------------------------------------
// The sources.

DPEnumerator::DPEnumerator(CRLEnumerator& owner, VQUtil::CPtrList<CrlDP>* distributionPoints)
    : sessionTime_(owner.sessionTime_),
      checkTime_(owner.checkTime_),
      subject_(owner.subject_->clone()),
      errorSink_(owner.errorSink_->clone()),
      position_(distributionPoints->begin()),
      distributionPoints_(distributionPoints),
      prefs_(owner.prefs_),
      owner_(owner) {}

DPEnumerator::~DPEnumerator() = default;

// Errors are only reported, never thrown. A failure inside the error sink itself is swallowed so
// that reporting cannot break the enumeration.
void DPEnumerator::report(const VQUtil::CErr& error) noexcept {
    try {
        errorSink_->put(error);
    } catch (...) {
    }
}

// Must only be called from inside a catch handler: the bare rethrow recovers the active exception,
// and outside a handler it would call std::terminate, as the function is noexcept. SDK errors are
// forwarded as they are; anything else becomes a generic error tagged with the given line.
void DPEnumerator::reportCaught(int line) noexcept {
    try {
        throw;
    } catch (const VQUtil::CErr& e) {
        report(e);
    } catch (...) {
        report(VQUtil::CErr(kFile, line));
    }
}

// Advances over the distribution point list of this source. Each point is handed on to the next
// source's list as it is left. Trace with points [A, B]: the first call selects A; the second
// hands on A and selects B; the third hands on B and returns false. The last source's handOn only
// logs.
bool DPEnumerator::moveToNextDistributionPoint() {
    try {
        if (!started_) {
            started_ = true;
            // The position is read again on the first call because the cache and online lists
            // start empty and are filled by the previous source after this object is built.
            position_ = distributionPoints_->begin();
            if (position_ == distributionPoints_->end()) return false;
        } else {
            if (position_ == distributionPoints_->end()) return false;
            handOn(**position_);
            ++position_;
            if (position_ == distributionPoints_->end()) return false;
        }
        // Each newly selected point starts with fresh pending locations and no ready CRLs from the
        // previous point.
        pending_.clear();
        collectPending(**position_);
        ready_.clear();
        return true;
    } catch (...) {
        reportCaught(508);
        return false;
    }
}

// Turns one distribution point into pending fetches: every URI or directory name of fullName, then
// each directoryName cRLIssuer. Other name kinds are ignored.
void DPEnumerator::collectPending(const CrlDP& point) {
    try {
        const DistributionPointName* name = point.distributionPoint;
        const CCertName* relative = name ? name->nameRelativeToCRLIssuer : nullptr;
        if (name) {
            for (const CGeneralName* g : name->fullName) {
                if (g->kind() == CGeneralName::kURI) {
                    auto* item = new PendingCRLItem;
                    pending_.push_back(item);
                    item->location.reset(new VQUtil::CText(g->uriText()));
                } else if (g->kind() == CGeneralName::kDirectoryName) {
                    auto* item = new PendingCRLItem;
                    pending_.push_back(item);
                    item->name.reset(new CCertName(g->toCertName()));
                }
            }
        }
        bool relativeTaken = false;
        for (const CGeneralName* g : point.cRLIssuer) {
            if (g->kind() != CGeneralName::kDirectoryName) continue;
            auto* item = new PendingCRLItem;
            pending_.push_back(item);
            item->name.reset(new CCertName(g->toCertName()));
            // A relative name is completed against each cRLIssuer. Example: cRLIssuer "O=X" with
            // relative name "CN=CRL1" yields one name item "O=X" plus "CN=CRL1".
            if (relative) {
                item->name->addMissing(*relative);
                relativeTaken = true;
            }
        }
        // With a relative name but no directoryName cRLIssuer, the name is completed against the
        // certificate's issuer name.
        if (relative && !relativeTaken) {
            auto* item = new PendingCRLItem;
            pending_.push_back(item);
            item->name.reset(new CCertName(issuerNameOf(*subject_)));
            item->name->addMissing(*relative);
        }
    } catch (...) {
        reportCaught(674);
    }
}

// A non-empty ready list means an earlier call already delivered its first entry. That entry is
// removed, and the result tells whether another one remains.
bool DPEnumerator::nextCRL() {
    try {
        if (!ready_.empty()) {
            ready_.erase(ready_.begin());
            return !ready_.empty();
        }
        // Otherwise pending items are fetched one at a time, in order, until one yields an
        // accepted CRL or none remain. Each item is removed once processed, even when nothing from
        // it was accepted.
        while (ready_.empty() && !pending_.empty()) {
            processPending(*pending_.front());
            pending_.erase(pending_.begin());
        }
        return !ready_.empty();
    } catch (...) {
        reportCaught(533);
        return false;
    }
}

// Items with a location are fetched by location, and the others by name. Fetched CRLs that fail
// accept are reported there and not kept.
void DPEnumerator::processPending(const PendingCRLItem& item) {
    try {
        std::list<CRLEx> found;
        // The sink is passed to the fetch method together with ownership. The evidence and online
        // fetchers wrap it in a unique_ptr; the cache fetchers hand it to an adapter.
        auto* sink = new VQUtil::CVirtualInserter<const CRLEx>(found);
        if (item.location)
            fetchByLocation(sink, *item.location);
        else
            fetchByName(sink, *item.name);
        for (const CRLEx& crl : found)
            if (accept(crl)) ready_.push_back(new CRLEx(crl));
    } catch (...) {
        reportCaught(699);
    }
}

// Rejects a CRL whose thisUpdate lies after the session time, unless the validity model preference
// is 1. It also rejects one whose nextUpdate lies before the check time, and any delta CRL. Both
// date tests are skipped when the prefs ignore validity dates. A CRL without nextUpdate passes the
// second date test.
bool DPEnumerator::accept(const CRL& crl) {
    try {
        VQUtil::CTime thisUpdate, nextUpdate;
        crl.thisUpdate(thisUpdate);
        const bool hasNext = crl.nextUpdate(nextUpdate);
        if (!VQPKI::getIgnoreValidityDates(*prefs_)) {
            if (thisUpdate > sessionTime_ && VQPKI::getValidityModel(*prefs_) != 1) {
                report(CRLExceptionImpl(crl, CRLException::kOutsideValidity, kFile, 567));
                return false;
            }
            if (hasNext && nextUpdate < checkTime_) {
                report(CRLExceptionImpl(crl, CRLException::kOutsideValidity, kFile, 573));
                return false;
            }
        }
        if (deltaCRLIndicatorOf(crl)) {
            report(CRLExceptionImpl(crl, CRLException::kDeltaCRL, kFile, 580));
            return false;
        }
        return true;
    } catch (const VQUtil::CErr& e) {
        CRLExceptionImpl error(crl, CRLException::kOther, kFile, 588);
        error.setCause(e);
        report(error);
    } catch (...) {
        report(CRLExceptionImpl(crl, CRLException::kOther, kFile, 592));
    }
    return false;
}

// Serves CRLs stored in the evidence cab. It walks the combined list built by the enumerator and
// hands each point on to the cache source's list.
class CRLEnumerator::EvidenceEnumerator : public VQUtil::CBase, public DPEnumerator {
public:
    explicit EvidenceEnumerator(CRLEnumerator& owner) : DPEnumerator(owner, &owner.distributionPoints_) {
        VQUtil::CCab* evidence = owner.evidence_;
        if (!evidence || !evidence->has("CRL")) return;
        VQUtil::CCab crls = evidence->getCab("CRL");
        // Blobs are read from index 0 upward until the first missing index. Only CRLs with a
        // nextUpdate are kept. A blob that fails to decode throws out of the constructor.
        for (int32_t i = 0; crls.has(i); ++i) {
            std::unique_ptr<CRL> crl(new CRL(crls.getBlob(i)));
            if (hasNextUpdate(*crl)) evidenceCRLs_.push_back(crl.release());
        }
    }

    // An evidence CRL matches a location only when its issuingDistributionPoint fullName contains
    // that URI.
    void fetchByLocation(CRLExSink* sink, const VQUtil::CText& location) override {
        std::unique_ptr<CRLExSink> out(sink);
        CGeneralName uri;
        uri.setURI(location);
        for (const CRL* crl : evidenceCRLs_) {
            const IssuingDistributionPoint* idp = issuingDistributionPointOf(*crl);
            if (idp && idp->distributionPoint && containsName(idp->distributionPoint->fullName, uri))
                out->put(CRLEx(*crl, CRLEx::kEvidence));
        }
    }

    // A name matches through any of three tests: a directoryName in the IDP fullName; the CRL
    // issuer completed by the IDP relative name; or the CRL issuer itself. The last test applies
    // even to CRLs without an IDP.
    void fetchByName(CRLExSink* sink, const CCertName& name) override {
        std::unique_ptr<CRLExSink> out(sink);
        const CGeneralName directoryName(CGeneralName::kDirectoryName, name);
        for (const CRL* crl : evidenceCRLs_) {
            const IssuingDistributionPoint* idp = issuingDistributionPointOf(*crl);
            bool match = false;
            if (idp && idp->distributionPoint) {
                match = containsName(idp->distributionPoint->fullName, directoryName);
                if (!match && idp->distributionPoint->nameRelativeToCRLIssuer) {
                    CCertName full(crl->issuer());
                    full.addMissing(*idp->distributionPoint->nameRelativeToCRLIssuer);
                    match = full.equals(name);
                }
            }
            if (!match) match = crl->issuer().equals(name);
            if (match) out->put(CRLEx(*crl, CRLEx::kEvidence));
        }
    }

    void handOn(const CrlDP& point) override { owner_.cacheDistributionPoints_.push_back(new CrlDP(point)); }

private:
    VQUtil::CPtrList<CRL> evidenceCRLs_{true};
};

// Asks the CRL cache for each pending location or name. It hands each point on to the online
// source's list.
class CRLEnumerator::CacheEnumerator : public VQUtil::CBase, public DPEnumerator {
public:
    explicit CacheEnumerator(CRLEnumerator& owner) : DPEnumerator(owner, &owner.cacheDistributionPoints_) {}

    void fetchByLocation(CRLExSink* sink, const VQUtil::CText& location) override {
        CRLSink* adapter = new CRLExSinkAdapter(sink, CRLEx::kCache);
        // Without a cache nothing is found, and the adapter holding the sink is deleted here,
        // since it is never passed on.
        if (!owner_.cache_) {
            delete adapter;
            return;
        }
        owner_.cache_->findByURL(*prefs_, location, adapter);
    }

    void fetchByName(CRLExSink* sink, const CCertName& name) override {
        CRLSink* adapter = new CRLExSinkAdapter(sink, CRLEx::kCache);
        if (!owner_.cache_) {
            delete adapter;
            return;
        }
        owner_.cache_->findByName(*prefs_, name, adapter);
    }

    void handOn(const CrlDP& point) override { owner_.onlineDistributionPoints_.push_back(new CrlDP(point)); }
};

// Downloads CRLs for each pending location or name, feeds them to the sink, and stores those with
// a nextUpdate in the cache when there is one. It is built only when the prefs allow going online.
class CRLEnumerator::OnlineEnumerator : public VQUtil::CBase, public DPEnumerator {
public:
    explicit OnlineEnumerator(CRLEnumerator& owner) : DPEnumerator(owner, &owner.onlineDistributionPoints_) {}

    void fetchByLocation(CRLExSink* sink, const VQUtil::CText& location) override {
        std::unique_ptr<CRLExSink> out(sink);
        try {
            VQPKI::URL url(ia5Text(location));
            // The transport is chosen by the URL scheme. With no transport for it, a kNoTransport
            // error is reported and nothing is fetched.
            std::unique_ptr<VQPKI::ITransport> transport(VQPKI::getTransport(url.getScheme().c_str(), "CRL"));
            if (!transport) {
                report(CRLDownloadExceptionImpl(location, CRLDownloadException::kNoTransport, kFile, 1017));
                return;
            }
            VQPKI::defaultLogger().log(kLogInfo, "Downloading CRL from %s", url.getURL().c_str());
            // Each received blob may hold several CRLs (PEM blocks or SignedData crls). A failure
            // partway leaves the CRLs already put in the sink and is reported as a failed fetch.
            for (const VQUtil::CMemBlob& blob : retrieve(owner_.context_, *transport, url)) {
                for (const VQUtil::CMemBlob& der : crlsOfDownload(blob)) {
                    CRLEx crl(der, CRLEx::kDownload);
                    out->put(crl);
                    if (hasNextUpdate(crl) && owner_.cache_) owner_.cache_->addForURL(*prefs_, location, crl);
                }
            }
        } catch (...) {
            reportFetchFailure(location, 1063, 1068);
        }
    }

    void fetchByName(CRLExSink* sink, const CCertName& name) override {
        std::unique_ptr<CRLExSink> out(sink);
        try {
            // Name fetches always go through the ldap transport to the configured server. Without
            // a transport or a server name, the failure is reported and nothing is fetched.
            std::unique_ptr<VQPKI::ITransport> transport(VQPKI::getTransport("ldap", "CRL"));
            if (!transport) {
                report(CRLDownloadExceptionImpl(name, CRLDownloadException::kNoTransport, kFile, 1079));
                return;
            }
            const std::string server = VQPKI::getCRLCheckerLDAP(*prefs_);
            if (server.empty()) {
                report(CRLDownloadExceptionImpl(name, CRLDownloadException::kNoLdapServer, kFile, 1086));
                return;
            }
            VQPKI::URL url("ldap://" + server + "/" + ldapPathName(name));
            VQPKI::defaultLogger().log(kLogInfo, "Downloading CRL from %s", url.getURL().c_str());
            const std::list<VQUtil::CMemBlob> blobs = retrieve(owner_.context_, *transport, url);
            // Unlike the location fetch, an empty answer for a name is reported as kFetchFailed.
            if (blobs.empty()) {
                report(CRLDownloadExceptionImpl(name, CRLDownloadException::kFetchFailed, kFile, 1101));
                return;
            }
            // The LDAP answers are taken as CRL encodings directly, without the PEM or SignedData
            // splitting.
            for (const VQUtil::CMemBlob& der : blobs) {
                CRLEx crl(der, CRLEx::kDownload);
                out->put(crl);
                if (hasNextUpdate(crl) && owner_.cache_) owner_.cache_->addForName(*prefs_, name, crl);
            }
        } catch (...) {
            reportFetchFailure(name, 1115, 1120);
        }
    }

    void handOn(const CrlDP&) override {
        VQPKI::defaultLogger().log(kLogInfo, "Online CRL enumerator: giving up.");
    }

private:
    // From inside a catch handler: a failed fetch of a location or name, with
    // the caught error as cause when it is an SDK error.
    template <class Where>
    void reportFetchFailure(const Where& where, int causeLine, int otherLine) {
        try {
            throw;
        } catch (const VQUtil::CErr& e) {
            CRLDownloadExceptionImpl error(where, CRLDownloadException::kFetchFailed, kFile, causeLine);
            error.setCause(e);
            report(error);
        } catch (...) {
            report(CRLDownloadExceptionImpl(where, CRLDownloadException::kFetchFailed, kFile, otherLine));
        }
    }
};

// ---------------------------------------------------------------------------
// The enumerator.

CRLEnumerator::CRLEnumerator(const IBaseCert& subject, const CCert& issuer, ICRLCache* cache,
                             VQUtil::CCab* evidence, const VQPKI::IPrefContext* prefs, VQPKI::Context* context,
                             const VQUtil::CTime& sessionTime, const VQUtil::CTime& checkTime, ErrorSink* errorSink)
    : subject_(subject.clone()),
      sessionTime_(sessionTime),
      checkTime_(checkTime),
      cache_(cache),
      evidence_(evidence),
      prefs_(prefs),
      context_(context),
      errorSink_(errorSink),
      seen_(&digestLess) {
    // A configured location consulted for every certificate.
    if (VQPKI::getURLDPAlwaysConsult(*prefs_)) {
        const std::string url = VQPKI::getURLDPURL(*prefs_);
        if (!url.empty()) {
            auto* point = new CrlDP;
            distributionPoints_.push_back(point);
            point->distributionPoint = new DistributionPointName;
            auto* uri = new CGeneralName;
            point->distributionPoint->fullName.push_back(uri);
            uri->setURI(VQUtil::CText(url.c_str()));
        }
    }
    // The certificate's own distribution points.
    const CrlDPExtension* points = crlDistributionPointsOf(*subject_);
    // Copies of the certificate's own points come next.
    if (points)
        for (const CrlDP* point : *points) distributionPoints_.push_back(new CrlDP(*point));
    // The issuer's names.
    auto* own = new CrlDP;
    distributionPoints_.push_back(own);
    own->distributionPoint = new DistributionPointName;
    CGeneralNames& names = own->distributionPoint->fullName;
    names.push_back(new CGeneralName(CGeneralName::kDirectoryName, issuerNameOf(*subject_)));
    const CGeneralNames* alternatives = issuerAltNameOf(subject_->extensions());
    if (!alternatives) alternatives = subjectAltNameOf(issuer.extensions());
    if (alternatives)
        for (const CGeneralName* g : *alternatives)
            if (g->kind() == CGeneralName::kDirectoryName) names.push_back(new CGeneralName(*g));

    // The sources are tried in this order: evidence, cache, online. Each later source iterates the
    // points handed on by the one before it.
    sources_.push_back(new EvidenceEnumerator(*this));
    sources_.push_back(new CacheEnumerator(*this));
    if (VQPKI::getGoOnline(*prefs_)) sources_.push_back(new OnlineEnumerator(*this));

    // CRLs are expected when the certificate lists distribution points or an LDAP server is
    // configured.
    crlsExpected_ = points != nullptr || !VQPKI::getCRLCheckerLDAP(*prefs_).empty();
}

CRLEnumerator::~CRLEnumerator() { sources_.clear(); }

// Drops each source once it has no more points, so the front source is always the current one. By
// then it has handed all its points on to the next source.
bool CRLEnumerator::nextDistributionPoint() {
    while (!sources_.empty()) {
        if (sources_.front()->moveToNextDistributionPoint()) return true;
        sources_.erase(sources_.begin());
    }
    return false;
}

const CrlDP& CRLEnumerator::currentDistributionPoint() const { return sources_.front()->currentDistributionPoint(); }

// Skips CRLs whose digest is already in the set, so a CRL found again later, for example both in
// the evidence and in the cache, is delivered only once. Returns false when the current point of
// the front source has no more CRLs.
bool CRLEnumerator::nextCRL() {
    if (sources_.empty()) return false;
    DPEnumerator* source = sources_.front();
    for (;;) {
        if (!source->nextCRL()) return false;
        if (seen_.insert(sha1Of(source->currentCRL())).second) return true;
    }
}

const CRLEx& CRLEnumerator::currentCRL() const { return sources_.front()->currentCRL(); }

// Adding the digest makes nextCRL skip any later copy of a rejected CRL.
void CRLEnumerator::markRejected(const CRL& crl) { seen_.insert(sha1Of(crl)); }

// ---------------------------------------------------------------------------

void storeEvidenceCRL(VQUtil::CCab& evidence, const VQUtil::CMemBlob& der) {
    if (!evidence.has("CRL")) evidence.setCab("CRL", VQUtil::CCab());
    VQUtil::CCab crls = evidence.getCab("CRL");
    int32_t i = 0;
    // An identical encoding already present is not stored again.
    for (; crls.has(i); ++i)
        if (crls.getBlob(i).equals(der)) return;
    // Only CRLs with a nextUpdate are stored, matching what the evidence source keeps when it
    // loads them.
    if (hasNextUpdate(CRL(der))) crls.setBlob(i, der);
}

}  // namespace VQCrypt
