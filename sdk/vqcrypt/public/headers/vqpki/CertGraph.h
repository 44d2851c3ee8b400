// Certificate graphs: every certification path found for one end certificate,
// as chains of links from the topmost issuer to the end certificate, each
// level with a property cabinet for the findings of validation and
// revocation checking.
#pragma once
#include <string>

#include "asn1/SequenceOf.h"
#include "vqpki/Sessions.h"
#include "vqutil/Cab.h"
#include "vqutil/Time.h"

namespace VQCrypt {
class IBaseCert;
}

namespace VQPKI {

// Bounds of graph building: no graph gets more chains, and no chain more
// links, than these. Building a chain that would pass them stops there.
constexpr unsigned kMaxGraphChains = 64;
constexpr unsigned kMaxChainDepth = 16;

class IChainLink : public VQUtil::VirtualDestructor {
public:
    // "PKC" for a public-key certificate, "AC" for an attribute certificate.
    virtual std::string getKind() const = 0;
    virtual VQUtil::CMemBlob& certificate() = 0;
    virtual VQUtil::CCab& properties() = 0;
    virtual VQUtil::CIterator<IRevocationVerSession> beginRevocationSessions() = 0;
    virtual VQUtil::CIterator<IRevocationVerSession> endRevocationSessions() = 0;
    // Takes ownership of the session.
    virtual void addRevocationSession(IRevocationVerSession* session) = 0;
};

using LinkIterator = VQUtil::CIterator<IChainLink>;

class ICertChain : public VQUtil::VirtualDestructor {
public:
    virtual LinkIterator beginLinks() = 0;
    virtual LinkIterator endLinks() = 0;
    virtual LinkIterator rbeginLinks() = 0;
    virtual LinkIterator rendLinks() = 0;
    // A "PKC" link holding a copy of the DER, in front; returns beginLinks.
    virtual LinkIterator prependPKC(const VQUtil::CMemBlob& der) = 0;
    // A link of that kind at the end; returns rbeginLinks.
    virtual LinkIterator appendLink(const std::string& kind, const VQUtil::CMemBlob& der) = 0;
    virtual VQUtil::CCab& properties() = 0;
    virtual VQUtil::CIterator<IRevocationVerSession> beginRevocationSessions() = 0;
    virtual VQUtil::CIterator<IRevocationVerSession> endRevocationSessions() = 0;
    virtual void addRevocationSession(IRevocationVerSession* session) = 0;
};

using ChainIterator = VQUtil::CIterator<ICertChain>;

class ICertGraph : public VQUtil::VirtualDestructor {
public:
    virtual ICertGraph* clone() const = 0;
    virtual ChainIterator beginChains() = 0;
    virtual ChainIterator endChains() = 0;
    // A new empty chain in front of the others; returns beginChains.
    virtual ChainIterator addChain() = 0;
    virtual VQUtil::CIterator<ICertGraph> beginSubgraphs() = 0;
    virtual VQUtil::CIterator<ICertGraph> endSubgraphs() = 0;
    // Takes ownership of the graph.
    virtual void addSubgraph(ICertGraph* graph) = 0;
    virtual VQUtil::CCab& properties() = 0;
    virtual void setTime(const VQUtil::CTime& time) = 0;
    virtual VQUtil::CTime getTime() const = 0;
};

// Owning copies of revocation sessions and graphs go through their clone.
IRevocationVerSession* ptrListCopy(const IRevocationVerSession& session);
ICertGraph* ptrListCopy(const ICertGraph& graph);

class ChainLinkImpl : public VQUtil::CBase, public IChainLink {
public:
    ChainLinkImpl(const std::string& kind, const VQUtil::CMemBlob& der);
    ChainLinkImpl(const ChainLinkImpl& other);
    ChainLinkImpl& operator=(const ChainLinkImpl&) = delete;

    std::string getKind() const override { return kind_; }
    VQUtil::CMemBlob& certificate() override { return certificate_; }
    VQUtil::CCab& properties() override { return properties_; }
    VQUtil::CIterator<IRevocationVerSession> beginRevocationSessions() override;
    VQUtil::CIterator<IRevocationVerSession> endRevocationSessions() override;
    void addRevocationSession(IRevocationVerSession* session) override;

private:
    std::string kind_;
    VQUtil::CMemBlob certificate_;
    VQUtil::CCab properties_;
    VQUtil::CPtrList<IRevocationVerSession> sessions_{true};
};

class CertChainImpl : public ICertChain, public VQUtil::CPtrList<ChainLinkImpl>, public VQUtil::CBase {
public:
    CertChainImpl() : VQUtil::CPtrList<ChainLinkImpl>(true) {}
    CertChainImpl(const CertChainImpl& other);
    CertChainImpl& operator=(const CertChainImpl&) = delete;

    LinkIterator beginLinks() override;
    LinkIterator endLinks() override;
    LinkIterator rbeginLinks() override;
    LinkIterator rendLinks() override;
    LinkIterator prependPKC(const VQUtil::CMemBlob& der) override;
    LinkIterator appendLink(const std::string& kind, const VQUtil::CMemBlob& der) override;
    VQUtil::CCab& properties() override { return properties_; }
    VQUtil::CIterator<IRevocationVerSession> beginRevocationSessions() override;
    VQUtil::CIterator<IRevocationVerSession> endRevocationSessions() override;
    void addRevocationSession(IRevocationVerSession* session) override;

private:
    VQUtil::CCab properties_;
    VQUtil::CPtrList<IRevocationVerSession> sessions_{true};
};

class CertGraphImpl : public ICertGraph, public VQUtil::CPtrList<CertChainImpl>, public VQUtil::CBase {
public:
    CertGraphImpl();
    CertGraphImpl(const CertGraphImpl& other);
    CertGraphImpl& operator=(const CertGraphImpl&) = delete;

    ICertGraph* clone() const override;
    ChainIterator beginChains() override;
    ChainIterator endChains() override;
    ChainIterator addChain() override;
    VQUtil::CIterator<ICertGraph> beginSubgraphs() override;
    VQUtil::CIterator<ICertGraph> endSubgraphs() override;
    void addSubgraph(ICertGraph* graph) override;
    VQUtil::CCab& properties() override { return properties_; }
    void setTime(const VQUtil::CTime& time) override { time_ = time; }
    VQUtil::CTime getTime() const override { return time_; }

    // The chains themselves, for sorting them in place.
    VQUtil::CPtrList<CertChainImpl>& chains() { return *this; }

private:
    VQUtil::CPtrList<ICertGraph> subgraphs_{true};
    VQUtil::CCab properties_;
    VQUtil::CTime time_;
};

// The certificate of a link as an object: a public-key certificate for a
// "PKC" link, an attribute certificate otherwise. The caller owns it.
VQCrypt::IBaseCert* certificateOfLink(IChainLink& link);

}  // namespace VQPKI
