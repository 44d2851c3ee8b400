// Certificate graph building: every chain from an end certificate up through
// the issuers a certificate source offers, one chain per choice of issuer.
#include "vqpki/ChainBuilder.h"

#include <memory>
#include <vector>

#include "vqpki/CertProps.h"
#include "vqpki/ProviderPrefs.h"

namespace VQCrypt {

using VQPKI::CandidateCollection;
using VQPKI::CertInfo;
using VQPKI::ICertChain;
using VQPKI::ICertGraph;
using VQPKI::ICertSource;
using VQPKI::IssuerSearchCriteria;
using VQPKI::LinkIterator;
using VQUtil::CMemBlob;

// Fails only when the description carries no value; a raw codec gives its octets directly, any
// other value is re-encoded, and either result becomes the location.
bool accessLocation(const CTVPair& description, CGeneralName& location) {
    const ICodec* value = description.getValue();
    if (!value) return false;
    const auto* raw = dynamic_cast<const CDumbCodec*>(value);
    location = CGeneralName(raw ? raw->octets() : value->encode().toMemBlob());
    return true;
}

// Copies a link to the end of the target chain, keeping its kind and certificate; used to clone a
// chain link by link in order.
void EndEntityAppender::put(VQPKI::IChainLink& link) { target_->appendLink(link.getKind(), link.certificate()); }

// ---- Sources ----

void CertSourceFromSequence::findIssuers(VQPKI::Context&, const IssuerSearchCriteria& criteria,
                                         VQPKI::CandidateOutput* out) {
    // The search owns out and deletes it on return.
    std::unique_ptr<VQPKI::CandidateOutput> output(out);
    VQPKI::IssuerMatcher matcher(criteria);
    // The range is walked as given; every match gets this source's flags and no source name.
    for (VQUtil::CIterator<CCert> it = begin_; it != end_; ++it)
        if (matcher.matches(*it)) output->put(VQPKI::CertCandidate(it->encoded(), CertInfo(trustFlags_)));
}

// Exact DER comparison; the first equal certificate answers.
bool CertSourceFromSequence::getTrustInfo(VQPKI::Context&, CMemBlob der, CertInfo* info) {
    for (VQUtil::CIterator<CCert> it = begin_; it != end_; ++it) {
        if (it->encoded().equals(der)) {
            *info = CertInfo(trustFlags_);
            return true;
        }
    }
    return false;
}

namespace {

// Appends a copy of every certificate put into it to an owning list.
class FetchedCertInserter : public VQUtil::CBase, public VQUtil::IOutputIterator<CCert> {
public:
    explicit FetchedCertInserter(VQUtil::CPtrList<CCert>& list) : list_(&list) {}
    // Clones write to the same list, so every output a fetcher hands out ends up in certificates_.
    VQUtil::IOutputIterator<CCert>* clone() const override { return new FetchedCertInserter(*list_); }
    // A copy is stored because the certificate passed to put is not owned here.
    void put(CCert& cert) override { list_->push_back(new CCert(cert)); }

private:
    VQUtil::CPtrList<CCert>* list_;
};

}  // namespace

void AIACertSource::fetch() {
    // Directory names are followed only when the LDAP setting is non-empty, URIs only when
    // following URIs from AIA is enabled; other name kinds are never fetched.
    const bool directoryUsable = !VQPKI::getChainBuilderLDAP(*prefs_).empty();
    const bool uriUsable = VQPKI::getFollowURIsFromAIA(*prefs_);
    auto usable = [&](const CGeneralName& name) {
        return (name.kind() == CGeneralName::kDirectoryName && directoryUsable) ||
               (name.kind() == CGeneralName::kURI && uriUsable);
    };

    VQUtil::CPtrList<CGeneralName> names(true);
    // Locations are gathered in a fixed order, first AIA caIssuers, then the certificate's issuer
    // names, then its issuer alternative names; nothing is de-duplicated, so a location listed
    // twice is fetched twice.
    if (auto* aia = findExtensionValue<CAuthorityInfoAccess>(issued_->extensions())) {
        for (const CTVPair* description : *aia) {
            CGeneralName location;
            if (description->getType().isKnown(CAuthorityInfoAccess::kCAIssuers) &&
                accessLocation(*description, location) && usable(location))
                names.push_back(new CGeneralName(location));
        }
    }
    for (auto it = issued_->issuerNamesBegin(), end = issued_->issuerNamesEnd(); it != end; ++it)
        if (usable(*it)) names.push_back(new CGeneralName(*it));
    if (CIssuerAltName* alt = issuerAltNameOf(issued_->extensions()))
        for (const CGeneralName* name : *alt)
            if (usable(*name)) names.push_back(new CGeneralName(*name));

    FetchedCertInserter out(certificates_);
    // Each location is fetched in that order, all results landing in certificates_.
    for (const CGeneralName* name : names) {
        if (name->kind() == CGeneralName::kDirectoryName)
            fetcher_->fetchByDirectoryName(*prefs_, *context_, name->toCertName(), out);
        else
            fetcher_->fetchByURI(*prefs_, *context_, name->uriText(), out);
    }
}

void AIACertSource::findIssuers(VQPKI::Context& context, const IssuerSearchCriteria& criteria,
                                VQPKI::CandidateOutput* out) {
    std::unique_ptr<VQPKI::CandidateOutput> output(out);
    // Fetching happens lazily and once per source object, on whichever query comes first; if fetch
    // throws, fetched_ stays false.
    if (!fetched_) {
        fetch();
        fetched_ = true;
    }
    // Trust flags 0: fetched certificates can be offered as issuers but carry no trust.
    CertSourceFromSequence(VQUtil::makeIterator<CCert>(certificates_.begin()),
                           VQUtil::makeIterator<CCert>(certificates_.end()), 0)
        .findIssuers(context, criteria, output.release());
}

bool AIACertSource::getTrustInfo(VQPKI::Context& context, CMemBlob der, CertInfo* info) {
    if (!fetched_) {
        fetch();
        fetched_ = true;
    }
    // Answers only from the fetched certificates, again with trust flags 0.
    return CertSourceFromSequence(VQUtil::makeIterator<CCert>(certificates_.begin()),
                                  VQUtil::makeIterator<CCert>(certificates_.end()), 0)
        .getTrustInfo(context, der, info);
}

// ---- The provider ----

VQUtil::CText ChainBuilder::getName() const { return VQUtil::CText("VQCrypt Chain Builder"); }
VQUtil::CText ChainBuilder::getDescription() const {
    return VQUtil::CText("VQCrypt chain building and path-validation service provider");
}
const char* ChainBuilder::getID() const { return VQPKI::kChainBuilderSection; }
void ChainBuilder::registerProvider() { VQPKI::ProviderRegistry::addGraphBuilder(this); }

namespace {

// One graph building: what stays the same through the recursion.
struct GraphBuild {
    VQPKI::Context& context;
    ICertSource& source;
    // Null means no fetching: issuers are then sought in the caller's source alone.
    CertificateFetcher* fetcher;
    ICertGraph& graph;
    // Chains added to the graph so far, including the first; it caps how many alternative chains
    // are started.
    unsigned chains;
};

// The keyIdentifier of a certificate's authorityKeyIdentifier, or null.
std::unique_ptr<CMemBlob> authorityKeyId(const IBaseCert& cert) {
    auto* aki = findExtensionValue<CAuthorityKeyIdentifier>(cert.extensions());
    if (!aki || !aki->keyIdentifier()) return nullptr;
    return std::make_unique<CMemBlob>(aki->keyIdentifier()->octets());
}

// Only the issued certificate and its authority key identifier go in; the matcher derives the
// issuer name from the certificate.
void criteriaForIssuerOf(const CCert& cert, IssuerSearchCriteria& criteria) {
    criteria.issuedCertificate = std::make_unique<CMemBlob>(cert.encoded());
    criteria.keyIdentifier = authorityKeyId(cert);
}

// Only flags and trust sources reach the link; the policies in info are not written.
void writeTrust(VQPKI::IChainLink& link, const CertInfo& info) {
    VQPKI::setLinkTrustFlags(link, info.trustFlags);
    link.properties().setCab("TrustSources", info.trustSources);
}

unsigned chainLength(ICertChain& chain) {
    unsigned n = 0;
    for (LinkIterator it = chain.beginLinks(), end = chain.endLinks(); it != end; ++it) ++n;
    return n;
}

// The public-key certificates of a chain, each decoded once for the repeat
// test of every candidate.
std::vector<CCert> chainMembers(ICertChain& chain) {
    std::vector<CCert> members;
    for (LinkIterator it = chain.beginLinks(), end = chain.endLinks(); it != end; ++it)
        if (it->getKind() != "AC") members.emplace_back(it->certificate());
    return members;
}

// Whether the candidate repeats a member of the chain: the same certificate,
// or the same subject name with the same key.
bool repeatsChainMember(const std::vector<CCert>& members, const CCert& candidate) {
    for (const CCert& member : members) {
        // A repeat is either the identical encoding or the same subject with the same public key,
        // which also catches a reissued copy of a certificate already in the chain.
        if (encodingEquals(member, candidate)) return true;
        if (member.subject().equals(candidate.subject()) &&
            member.publicKey()->impl().keyInfo().subjectPublicKey ==
                candidate.publicKey()->impl().keyInfo().subjectPublicKey)
            return true;
    }
    return false;
}

// Depth-first: each candidate issuer is prepended and then extended in turn, so one call can add
// many chains to the graph.
void extendChain(GraphBuild& build, const IBaseCert& issued, const IssuerSearchCriteria& criteria,
                 ICertChain& chain) {
    // Graph building is bounded: a chain stops growing at the depth limit.
    if (chainLength(chain) >= VQPKI::kMaxChainDepth) return;

    CandidateCollection candidates;
    {
        // These live only for the search; the candidates hold their own certificates, so the AIA
        // source and its fetched list can go before recursing.
        std::unique_ptr<AIACertSource> aia;
        std::unique_ptr<VQPKI::PrefContextComposition> prefs;
        std::unique_ptr<VQPKI::CertSourceComposition> composition;
        ICertSource* search = &build.source;
        // With a fetcher, the caller's source is combined with an AIA source for this issued
        // certificate, the caller's source asked first.
        if (build.fetcher) {
            prefs.reset(VQPKI::makeDefaultPrefComposition());
            aia = std::make_unique<AIACertSource>(build.fetcher, &issued, prefs.get(), &build.context);
            composition = std::make_unique<VQPKI::CertSourceComposition>(
                &build.source, VQPKI::CertSourceComposition(aia.get()));
            search = composition.get();
        }
        search->findIssuers(build.context, criteria, new CandidateOutputIterator(&candidates));
    }
    const std::vector<CCert> members = chainMembers(chain);
    // Dropping repeats prevents cycles, for example two cross-certified authorities that would
    // otherwise be prepended to each other forever.
    for (auto it = candidates.begin(); it != candidates.end();) {
        if (repeatsChainMember(members, it->first))
            it = candidates.erase(it);
        else
            ++it;
    }
    // No issuer left: the chain ends here.
    if (candidates.empty()) return;

    // Every further candidate starts a copy of the chain as it stands now.
    for (auto it = std::next(candidates.begin()); it != candidates.end(); ++it) {
        // At the limit the remaining alternatives are dropped, but the original chain still
        // continues with the first candidate. With three candidates and one chain so far, the
        // second and third each start a copy and chains becomes 3.
        if (build.chains >= VQPKI::kMaxGraphChains) break;
        ICertChain& copy = *build.graph.addChain();
        ++build.chains;
        EndEntityAppender appender(&copy);
        // The copy is made before the first candidate is prepended below, so it holds the chain
        // without it.
        for (LinkIterator link = chain.beginLinks(), end = chain.endLinks(); link != end; ++link) appender.put(*link);
        // The issuer goes in front; chains grow from the end certificate towards the root.
        writeTrust(*copy.prependPKC(it->first.encoded()), it->second);
        IssuerSearchCriteria next;
        criteriaForIssuerOf(it->first, next);
        extendChain(build, it->first, next, copy);
    }

    // Handled last so the copies above were made from the chain before this prepend.
    const auto& first = *candidates.begin();
    writeTrust(*chain.prependPKC(first.first.encoded()), first.second);
    IssuerSearchCriteria next;
    criteriaForIssuerOf(first.first, next);
    extendChain(build, first.first, next, chain);
}

}  // namespace

namespace {

// The graph's first chain: the end certificate alone, with the source's
// trust answer (slot 2 for a public-key certificate, 4 for an attribute
// certificate) written when it vouches for it.
ICertChain& startGraph(VQPKI::Context& context, const IBaseCert& cert, ICertSource& source, ICertGraph& graph) {
    // Kind 0 is taken as a public-key certificate; any other kind is treated as an attribute
    // certificate.
    const bool pkc = cert.kind() == 0;
    CertInfo info;
    CMemBlob der = cert.encoded();
    ICertChain& chain = *graph.addChain();
    // The start link goes in before the trust question, so an unvouched end certificate still
    // forms a chain.
    LinkIterator link = chain.appendLink(pkc ? "PKC" : "AC", der);
    if (pkc ? source.getTrustInfo(context, der, &info) : source.getAttrCertTrustInfo(context, der, &info))
        writeTrust(*link, info);
    return chain;
}

}  // namespace

void ChainBuilder::buildPKCGraph(VQPKI::Context& context, const CCert& cert, ICertSource& source, ICertGraph& graph) {
    ICertChain& chain = startGraph(context, cert, source, graph);
    IssuerSearchCriteria criteria;
    criteriaForIssuerOf(cert, criteria);
    // chains starts at 1 because startGraph has already added a chain.
    GraphBuild build{context, source, fetcher_, graph, 1};
    extendChain(build, cert, criteria, chain);
}

void ChainBuilder::buildACGraph(VQPKI::Context& context, const CAttrCert& cert, ICertSource& source,
                                ICertGraph& graph) {
    // An attribute certificate is not a CCert, so the criteria carry no issued certificate and the
    // matcher does no signature check at this first level.
    ICertChain& chain = startGraph(context, cert, source, graph);
    // Sought by the first issuer name when it is a directory name, and by
    // the authority key identifier.
    IssuerSearchCriteria criteria;
    auto first = cert.issuerNamesBegin();
    if (first != cert.issuerNamesEnd() && first->kind() == CGeneralName::kDirectoryName)
        criteria.issuerName = std::make_unique<CMemBlob>(first->toCertName().encode().toMemBlob());
    // Issuers found here are public-key certificates, so later levels are built with
    // criteriaForIssuerOf.
    criteria.keyIdentifier = authorityKeyId(cert);
    GraphBuild build{context, source, fetcher_, graph, 1};
    extendChain(build, cert, criteria, chain);
}

}  // namespace VQCrypt
