// Certificate graphs, chains and links.
#include <memory>

#include "vqpki/CertGraph.h"
#include "vqpki/Sessions.h"

namespace VQPKI {

using VQUtil::CIterator;
using VQUtil::CMemBlob;
using VQUtil::makeIterator;

// Clones through the base interface. If the clone is not a revocation session, the unique_ptr
// deletes it and null is returned; otherwise the caller owns the result.
IRevocationVerSession* ptrListCopy(const IRevocationVerSession& session) {
    std::unique_ptr<IBaseSession> copy(session.clone());
    auto* result = dynamic_cast<IRevocationVerSession*>(copy.get());
    if (result) copy.release();
    return result;
}

ICertGraph* ptrListCopy(const ICertGraph& graph) { return graph.clone(); }

// ---- ChainLinkImpl ----

ChainLinkImpl::ChainLinkImpl(const std::string& kind, const CMemBlob& der) : kind_(kind), certificate_(der, 64) {}

// The base classes are default-constructed rather than copied, while kind, certificate, properties
// and the session list are copied member by member.
ChainLinkImpl::ChainLinkImpl(const ChainLinkImpl& other)
    : VQUtil::CBase(),
      IChainLink(),
      kind_(other.kind_),
      certificate_(other.certificate_),
      properties_(other.properties_),
      sessions_(other.sessions_) {}

CIterator<IRevocationVerSession> ChainLinkImpl::beginRevocationSessions() {
    return makeIterator<IRevocationVerSession>(sessions_.begin());
}
CIterator<IRevocationVerSession> ChainLinkImpl::endRevocationSessions() {
    return makeIterator<IRevocationVerSession>(sessions_.end());
}
// Sessions are kept in insertion order, and the begin/end pair above iterates them in that order.
void ChainLinkImpl::addRevocationSession(IRevocationVerSession* session) { sessions_.push_back(session); }

// ---- CertChainImpl ----

CertChainImpl::CertChainImpl(const CertChainImpl& other)
    : ICertChain(),
      VQUtil::CPtrList<ChainLinkImpl>(other),
      VQUtil::CBase(),
      properties_(other.properties_),
      sessions_(other.sessions_) {}

LinkIterator CertChainImpl::beginLinks() { return makeIterator<IChainLink>(begin()); }
LinkIterator CertChainImpl::endLinks() { return makeIterator<IChainLink>(end()); }
// These reverse iterators walk the link list backwards, so iteration from rbeginLinks visits the
// last link first.
LinkIterator CertChainImpl::rbeginLinks() { return makeIterator<IChainLink>(std::make_reverse_iterator(end())); }
LinkIterator CertChainImpl::rendLinks() { return makeIterator<IChainLink>(std::make_reverse_iterator(begin())); }

// Inserts a new first link, always of kind "PKC", and returns an iterator to it.
LinkIterator CertChainImpl::prependPKC(const CMemBlob& der) {
    push_front(new ChainLinkImpl("PKC", der));
    return beginLinks();
}

// Appends a link of the given kind and returns the reverse iterator positioned at that new last
// link.
LinkIterator CertChainImpl::appendLink(const std::string& kind, const CMemBlob& der) {
    push_back(new ChainLinkImpl(kind, der));
    return rbeginLinks();
}

CIterator<IRevocationVerSession> CertChainImpl::beginRevocationSessions() {
    return makeIterator<IRevocationVerSession>(sessions_.begin());
}
CIterator<IRevocationVerSession> CertChainImpl::endRevocationSessions() {
    return makeIterator<IRevocationVerSession>(sessions_.end());
}
void CertChainImpl::addRevocationSession(IRevocationVerSession* session) { sessions_.push_back(session); }

// ---- CertGraphImpl ----

CertGraphImpl::CertGraphImpl() : VQUtil::CPtrList<CertChainImpl>(true) {}

CertGraphImpl::CertGraphImpl(const CertGraphImpl& other)
    : ICertGraph(),
      VQUtil::CPtrList<CertChainImpl>(other),
      VQUtil::CBase(),
      subgraphs_(other.subgraphs_),
      properties_(other.properties_),
      time_(other.time_) {}

// Copies the whole graph through the copy constructor and hands the caller a new heap object.
ICertGraph* CertGraphImpl::clone() const { return new CertGraphImpl(*this); }

ChainIterator CertGraphImpl::beginChains() { return makeIterator<ICertChain>(begin()); }
ChainIterator CertGraphImpl::endChains() { return makeIterator<ICertChain>(end()); }

// Chains are inserted at the front, so beginChains yields the newest chain and iteration runs from
// newest to oldest.
ChainIterator CertGraphImpl::addChain() {
    push_front(new CertChainImpl());
    return beginChains();
}

CIterator<ICertGraph> CertGraphImpl::beginSubgraphs() { return makeIterator<ICertGraph>(subgraphs_.begin()); }
CIterator<ICertGraph> CertGraphImpl::endSubgraphs() { return makeIterator<ICertGraph>(subgraphs_.end()); }
void CertGraphImpl::addSubgraph(ICertGraph* graph) { subgraphs_.push_back(graph); }

}  // namespace VQPKI
