// The graph driver: graph building, validation and revocation checking
// through the context's providers, and the checks of signature attributes.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Cert.h"
#include "vqpki/CertProps.h"
#include "vqpki/GraphDriver.h"

namespace VQPKI {

using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

// Tag and positions passed with the errors raised in this file.
const char kFile[] = "VQPKIServices";
constexpr int kLineNoCertificate = 116;
constexpr int kLineCancelled = 275;

// id-aa-timeStampToken.
constexpr int kTimeStampTokenOID = 153;

// L(C): the links from the last trusted one to the end, or all links when
// none is trusted; and whether one is.
struct ChainOrderKey {
    // True when the chain has a trusted link; such chains rank ahead of all others.
    bool trusted;
    // Links counted from the last trusted link, inclusive, to the end: four links whose last
    // trusted one is the second give 3.
    size_t length;
};

// A lastTrustedLink result equal to the end iterator means no trusted link, so trusted is false
// and every link is counted.
ChainOrderKey orderKey(CertChainImpl& chain) {
    LinkIterator anchor = lastTrustedLink(chain);
    LinkIterator end = chain.endLinks();
    ChainOrderKey key{anchor != end, 0};
    for (LinkIterator it = key.trusted ? anchor : chain.beginLinks(); it != end; ++it) ++key.length;
    return key;
}

// Stable: chains of equal rank keep their list order.
void sortChains(CertGraphImpl& graph) {
    VQUtil::CPtrList<CertChainImpl>& chains = graph.chains();
    std::vector<std::pair<ChainOrderKey, CertChainImpl*>> ranked;
    ranked.reserve(chains.size());
    for (CertChainImpl* c : chains) ranked.emplace_back(orderKey(*c), c);
    // Trusted before untrusted, then shorter before longer: keys (true,3), (false,1), (true,2) end
    // up as (true,2), (true,3), (false,1).
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first.trusted != b.first.trusted) return a.first.trusted;
        return a.first.length < b.first.length;
    });
    // Reordered in place: the owning list keeps every chain throughout.
    auto slot = chains.begin();
    // Writing the sorted pointers back over the same slots keeps the list's size and ownership;
    // only the order changes.
    for (const auto& r : ranked) *slot++ = r.second;
}

CTime timeOrNow(const CTime* time) { return time ? *time : CTime(); }

void validateSingleGraph(Context& context, const IPrefContext& prefs, ICertGraph& graph, ICertSource& source,
                         const CTime& time) {
    // The time is set on the graph before any chain is validated against it.
    graph.setTime(time);
    // Only the first registered builder validates, and it handles every chain; with none, each
    // chain is flagged with Trouble::Exception instead.
    auto builders = context.graphBuildersBegin();
    bool haveBuilder = builders != context.graphBuildersEnd();
    for (ChainIterator c = graph.beginChains(), e = graph.endChains(); c != e; ++c) {
        if (haveBuilder)
            builders->validateChain(context, prefs, c->beginLinks(), c->endLinks(), source, c->properties(), time);
        else
            setChainTroubleFlags(*c, Trouble::Exception);
    }
}

// The checker asked for one priority value: the last one of that priority
// in the context's list.
std::map<uint8_t, IRevocationChecker*> checkersByPriority(Context& context) {
    // Keyed by priority, so checkers run from the lowest value up, and a later checker with the
    // same priority replaces an earlier one.
    std::map<uint8_t, IRevocationChecker*> ordered;
    for (auto it = context.revocationCheckersBegin(), end = context.revocationCheckersEnd(); it != end; ++it)
        ordered[it->getPriority()] = &*it;
    return ordered;
}

// Runs one checker over the links from the anchor to the end of the chain;
// endSession follows every beginSession. A checker's SDK error is recorded
// on the chain unless it carries a cancellation.
void runChecker(Context& context, IRevocationChecker& checker, const IPrefContext& prefs, ICertSource& source,
                ICertChain& chain, const LinkIterator& anchor, const CTime& time, VQUtil::CCab& evidence) {
    // Each catch block calls endSession before leaving, so a throwing checkChain never leaves the
    // session open.
    checker.beginSession(context, time);
    try {
        checker.checkChain(context, prefs, source, anchor, chain.endLinks(), evidence);
    } catch (const VQUtil::ChainedException& e) {
        checker.endSession(context);
        // Ordinary chained errors are only recorded and the next checker still runs; a
        // cancellation is recorded and also aborts the whole check.
        addChainRevocationError(chain, e);
        if (containsCancel(e)) VQUtil::throwChained(Err::VerificationFailed, kFile, kLineCancelled, e);
        return;
    } catch (...) {
        checker.endSession(context);
        // Exceptions that are not SDK errors pass through unrecorded once the session is closed.
        throw;
    }
    checker.endSession(context);
}

int32_t checkSingleGraph(Context& context, const IPrefContext& prefs, ICertSource& source, ICertGraph& graph,
                         const CTime& time, VQUtil::CCab& evidence) {
    const std::map<uint8_t, IRevocationChecker*> checkers = checkersByPriority(context);
    int32_t result = RevStatus::Unknown;
    // Only chains that are path-valid and trusted are checked, in the graph's sorted order.
    auto chain = filteredChainsBegin<iPathValidAndTrustedChains>(graph);
    auto end = filteredChainsEnd<iPathValidAndTrustedChains>(graph);
    for (; chain != end; ++chain) {
        ICertChain& c = *chain;
        // Checking starts at the last trusted link, so the anchor and the links after it are
        // covered and those before it are not.
        const LinkIterator anchor = lastTrustedLink(c);
        int32_t status = RevStatus::Unknown;
        for (const auto& entry : checkers) {
            runChecker(context, *entry.second, prefs, source, c, anchor, time, evidence);
            status = combinedLinkRevStatus(anchor, c.endLinks());
            // Checkers are tried until the combined status is decisive; any other status moves on
            // to the next checker.
            if (status == RevStatus::NotRevoked || status == RevStatus::Revoked) break;
        }
        setChainRevStatus(c, status);
        result = status;
        // The first not-revoked chain ends the loop; otherwise the result is the last checked
        // chain's status, so a revoked chain followed by a not-revoked one returns NotRevoked, and
        // no eligible chain returns Unknown.
        if (status == RevStatus::NotRevoked) break;
    }
    return result;
}

// Only the first provider of the attribute type is asked.
template <class T>
IPropProvider* firstProviderOf(VQUtil::CIterator<T> it, const VQUtil::CIterator<T>& end, const VQCrypt::COID& type) {
    for (; it != end; ++it)
        if (it->getAttributeType() == type) return &*it;
    return nullptr;
}

std::string dottedText(const VQCrypt::COID& oid) {
    // The OID's dotted text as IA5 bytes, the form that findTimestampTime compares with record
    // IDs.
    CMemBlob text = oid.toText().toBlob(VQUtil::kIA5String);
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

// ---- Cancellation ----

void CancelException::accept(VQUtil::BaseVisitor& v) { VQUtil::acceptAs<CancelException>(v, *this); }
void CancelException::accept(VQUtil::BaseVisitor& v) const { VQUtil::acceptAs<const CancelException>(v, *this); }
VQUtil::ChainedException* CancelException::clone() const { return new CancelException(*this); }

bool containsCancel(const VQUtil::ChainedException& error) {
    bool found = false;
    FindCancelExceptionVisitor visitor(&found);
    // Visits every exception in the chain, so a cancellation wrapped at any depth is found.
    for (VQUtil::ChainIterator it(&error), end; it != end; ++it) it->accept(visitor);
    return found;
}

// ---- Graph driver ----

ICertGraph* buildCertGraph(Context& context, const VQCrypt::CCert* cert, const VQCrypt::CAttrCert* attrCert,
                           ICertSource& source) {
    // When both are given, the public key certificate wins and the attribute certificate is
    // ignored.
    if (!cert && !attrCert) throw VQUtil::SimpleException(Err::BadArgument, kFile, kLineNoCertificate);
    std::unique_ptr<CertGraphImpl> graph(new CertGraphImpl());

    // Only the first registered builder is used.
    auto builder = context.graphBuildersBegin();
    if (builder != context.graphBuildersEnd()) {
        if (cert)
            builder->buildPKCGraph(context, *cert, source, *graph);
        else
            builder->buildACGraph(context, *attrCert, source, *graph);
    } else {
        // Without a builder the graph is the certificate alone.
        const CMemBlob der = cert ? cert->encoded() : attrCert->encoded();
        ChainIterator chain = graph->addChain();
        LinkIterator link = chain->appendLink(cert ? "PKC" : "AC", der);
        CertInfo info(0, nullptr);
        // Trust flags are set only when the source reports the certificate as trusted; otherwise
        // the lone link stays untrusted.
        bool trusted = cert ? source.getTrustInfo(context, der, &info) : source.getAttrCertTrustInfo(context, der, &info);
        if (trusted) setLinkTrustFlags(*link, info.trustFlags);
    }

    // Chains are ranked and then numbered 0, 1, 2 in that order, so ID 0 is the best-ranked chain;
    // the caller owns the returned graph.
    sortChains(*graph);
    int32_t id = 0;
    for (ChainIterator c = graph->beginChains(), e = graph->endChains(); c != e; ++c) setChainID(*c, id++);
    return graph.release();
}

void validateGraph(Context& context, const IPrefContext& prefs, ICertGraph& graph, ICertSource& source,
                   const CTime* time) {
    // One time is resolved and shared by the root graph and every subgraph.
    const CTime t = timeOrNow(time);
    validateSingleGraph(context, prefs, graph, source, t);
    for (auto s = graph.beginSubgraphs(), e = graph.endSubgraphs(); s != e; ++s)
        validateSingleGraph(context, prefs, *s, source, t);
}

int32_t checkGraphRevocation(Context& context, const IPrefContext& prefs, ICertSource& source, ICertGraph& graph,
                             const CTime* time, VQUtil::CCab& evidence) {
    const CTime t = timeOrNow(time);
    // Only the root graph's result is returned; subgraph checks record statuses on their own
    // chains and their results are dropped.
    int32_t result = checkSingleGraph(context, prefs, source, graph, t, evidence);
    for (auto s = graph.beginSubgraphs(), e = graph.endSubgraphs(); s != e; ++s)
        checkSingleGraph(context, prefs, source, *s, t, evidence);
    return result;
}

// ---- Signature attributes ----

int32_t verifySignatureAttribute(Context& context, const IPrefContext& prefs, ICertGraph& graph,
                                 ICertSource& source, bool authenticated, const VQCrypt::COID& type,
                                 const CMemBlob& value, CPropAttributes& record) {
    setAttributeID(record, dottedText(type));
    setAttributeValue(record, value);
    // Status 2 is the default, kept when no provider handles the type, so an unhandled attribute
    // counts as failed.
    setAttributeStatus(record, 2);
    setVerifierPresent(record, false);

    IPropProvider* provider =
        authenticated ? firstProviderOf(context.authPropProvidersBegin(), context.authPropProvidersEnd(), type)
                      : firstProviderOf(context.unauthPropProvidersBegin(), context.unauthPropProvidersEnd(), type);
    if (provider) {
        // Provider exceptions propagate, and checkAttributes decides whether they end the
        // verification; verifierPresent is set only when verifyProperty returns.
        provider->verifyProperty(context, prefs, graph, source, value, record);
        setVerifierPresent(record, true);
    }
    return getAttributeStatus(record);
}

bool findTimestampTime(IDocVerSession& session, CTime& time) {
    const std::string timestampID = dottedText(VQCrypt::COID(kTimeStampTokenOID));
    for (auto it = session.unauthenticatedRecordsBegin(), e = session.unauthenticatedRecordsEnd(); it != e; ++it) {
        // Records are matched by the dotted text of the time-stamp OID, the ID that
        // verifySignatureAttribute sets.
        if (getAttributeID(*it) != timestampID) continue;
        // The first time-stamp record decides.
        const VQUtil::CCab& cab = it->properties();
        // A failed or timeless first time-stamp ends the search; later time-stamp records are not
        // consulted.
        if (getAttributeStatus(*it) != 0 || !cab.has("Time")) return false;
        CMemBlob text;
        // The time may be stored as text or as a blob, and both are read as GeneralizedTime bytes.
        if (cab.kind("Time") == VQUtil::CCab::Text) {
            const char* s = cab.getText("Time");
            text = CMemBlob(s, uint32_t(std::strlen(s)));
        } else {
            text = cab.getBlob("Time");
        }
        CTime parsed;
        // time is left untouched on every false return.
        if (!parsed.fromBytes(text, VQUtil::kGeneralizedTime)) return false;
        time = parsed;
        return true;
    }
    return false;
}

}  // namespace VQPKI
