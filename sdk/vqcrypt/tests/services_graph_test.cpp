// Certificate graphs, chains and links; their property records, the chain
// filters, the revocation summary and the graph verdict.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "TestUtil.h"
#include "vqpki/CertProps.h"

using namespace VQPKI;
using VQUtil::CCab;
using VQUtil::CMemBlob;

namespace {

// Text becomes the bytes stored as a link's certificate, so linkTexts can read them back as text.
CMemBlob der(const char* text) { return vqtest::bytes(text); }

// Renders each link as "kind:certificate" in forward order.
std::vector<std::string> linkTexts(ICertChain& chain) {
    std::vector<std::string> out;
    for (LinkIterator l = chain.beginLinks(), e = chain.endLinks(); l != e; ++l)
        out.push_back(l->getKind() + ":" + vqtest::str(l->certificate()));
    return out;
}

TEST(CertGraph, ChainsAndLinksInOrder) {
    CertGraphImpl graph;
    ChainIterator first = graph.addChain();
    EXPECT_EQ(first, graph.beginChains());
    first->appendLink("PKC", der("end"));
    ChainIterator second = graph.addChain();
    // addChain inserts at the front, so every new chain becomes beginChains.
    EXPECT_EQ(second, graph.beginChains());
    second->appendLink("AC", der("ac"));
    // The chain added last is the first in the list.
    ChainIterator it = graph.beginChains();
    EXPECT_EQ(linkTexts(*it), (std::vector<std::string>{"AC:ac"}));
    ++it;
    EXPECT_EQ(linkTexts(*it), (std::vector<std::string>{"PKC:end"}));
    ++it;
    EXPECT_EQ(it, graph.endChains());

    ICertChain& chain = *first;
    // prependPKC inserts before the current first link and returns its iterator.
    LinkIterator top = chain.prependPKC(der("ca"));
    EXPECT_EQ(top, chain.beginLinks());
    LinkIterator root = chain.prependPKC(der("root"));
    EXPECT_EQ(root->getKind(), "PKC");
    LinkIterator last = chain.appendLink("PKC", der("leaf"));
    // An appended link is the first link of the reverse walk.
    EXPECT_EQ(last, chain.rbeginLinks());
    EXPECT_EQ(linkTexts(chain), (std::vector<std::string>{"PKC:root", "PKC:ca", "PKC:end", "PKC:leaf"}));

    // Reverse walk; a forward and a reverse iterator at one link differ.
    std::vector<std::string> reversed;
    for (LinkIterator l = chain.rbeginLinks(), e = chain.rendLinks(); l != e; ++l)
        reversed.push_back(vqtest::str(l->certificate()));
    EXPECT_EQ(reversed, (std::vector<std::string>{"leaf", "end", "ca", "root"}));
    LinkIterator forwardLast = chain.beginLinks();
    for (int i = 0; i < 3; ++i) ++forwardLast;
    // Both name the same link object, yet they compare unequal because their directions differ.
    EXPECT_EQ(&*forwardLast, &*chain.rbeginLinks());
    EXPECT_NE(forwardLast, chain.rbeginLinks());
}

// live counts the instances in existence. Clones go through the copy constructor and are counted
// too. IBaseSession and the other interfaces can be initialised here only because they are virtual
// bases.
class CountedSession : public CRevocationVerSession {
public:
    CountedSession() : CRevocationVerSession("CRL") { ++live; }
    CountedSession(const CountedSession& o) : IBaseSession(), IDocVerSession(), IRevocationVerSession(), CRevocationVerSession(o) { ++live; }
    ~CountedSession() override { --live; }
    IBaseSession* clone() const override { return new CountedSession(*this); }
    static inline int live = 0;
};

// Sessions are handed over as raw new pointers. The live count drops to 0 after the scope, which
// shows that the graph and its clone delete the sessions they hold.
TEST(CertGraph, CloneIsDeepAndOwnsItsParts) {
    {
        CertGraphImpl graph;
        ChainIterator chain = graph.addChain();
        LinkIterator link = chain->appendLink("PKC", der("end"));
        link->properties().setInt("TrustFlags", 1);
        link->addRevocationSession(new CountedSession());
        chain->properties().setInt("ID", 0);
        chain->addRevocationSession(new CountedSession());
        graph.properties().setText("Note", "a");
        auto* sub = new CertGraphImpl();
        sub->addChain()->appendLink("AC", der("ac"));
        graph.addSubgraph(sub);
        EXPECT_EQ(CountedSession::live, 2);

        std::unique_ptr<ICertGraph> copy(graph.clone());
        // The clone duplicates both sessions (2 → 4).
        EXPECT_EQ(CountedSession::live, 4);
        ICertChain& copiedChain = *copy->beginChains();
        IChainLink& copiedLink = *copiedChain.beginLinks();
        copiedLink.properties().setInt("TrustFlags", 7);
        copiedChain.properties().setInt("ID", 5);
        copy->properties().setText("Note", "b");
        copy->beginSubgraphs()->beginChains()->properties().setInt("ID", 9);
        // Edits to the copy at link, chain, graph and subgraph level leave the original unchanged.
        EXPECT_EQ(getLinkTrustFlags(*link), 1);
        EXPECT_EQ(chain->properties().getInt("ID"), 0);
        EXPECT_STREQ(graph.properties().getText("Note"), "a");
        EXPECT_FALSE(graph.beginSubgraphs()->beginChains()->properties().has("ID"));
        EXPECT_EQ(vqtest::str(copiedLink.certificate()), "end");
        EXPECT_NE(copiedLink.beginRevocationSessions(), copiedLink.endRevocationSessions());
        // The copied link holds its own session object, not the original's.
        EXPECT_NE(&*copiedLink.beginRevocationSessions(), &*link->beginRevocationSessions());
    }
    EXPECT_EQ(CountedSession::live, 0);
}

TEST(CertProps, RevocationRecords) {
    CertGraphImpl graph;
    ICertChain& chain = *graph.addChain();
    IChainLink& link = *chain.appendLink("PKC", der("end"));
    // With no RevStatus record, both getters return 2.
    EXPECT_EQ(getChainRevStatus(chain), 2);
    EXPECT_EQ(getLinkRevStatus(link), 2);

    // Creates the record with Status 2 and stores the reason, which is read back as int and
    // compared as uint32_t.
    setLinkRevocationReason(link, 0xFFFF0000);
    CCab record = link.properties().getCab("RevStatus");
    EXPECT_EQ(record.getInt("Status"), 2);
    EXPECT_EQ(uint32_t(record.getInt("RevocationReason")), 0xFFFF0000u);

    // setLinkRevStatus creates an empty record (no default status) first.
    IChainLink& other = *chain.prependPKC(der("ca"));
    setLinkRevStatus(other, 0);
    // Only Status is present, so the default Status is not added as an extra entry.
    EXPECT_EQ(other.properties().getCab("RevStatus").size(), 1u);
    EXPECT_EQ(getLinkRevStatus(other), 0);

    VQUtil::SimpleException first(0x10000001, "here", 1), second(0x10000002, "there", 2);
    addChainRevocationError(chain, first);
    addChainRevocationError(chain, second);
    CCab chainRecord = chain.properties().getCab("RevStatus");
    // Adding an error sets the chain's Status to 3 and stores each error under its index as a
    // Custom entry.
    EXPECT_EQ(chainRecord.getInt("Status"), 3);
    CCab errors = chainRecord.getCab("Errors");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.kind("0"), CCab::Custom);
    EXPECT_EQ(errors.kind("1"), CCab::Custom);
    // Clearing empties the error list, but Status stays 3.
    clearRevocationErrors(chain.properties());
    EXPECT_EQ(chain.properties().getCab("RevStatus").getCab("Errors").size(), 0u);
    EXPECT_EQ(getChainRevStatus(chain), 3);

    // 86400 × 365 seconds is one 365-day year, which is 1971-01-01. It is stored as a 15-character
    // time plus a NUL, 16 octets.
    VQUtil::CTime t(uint32_t(86400 * 365));
    setLinkRevocationTime(link, t);
    setLinkProtocolID(link, "CRL");
    setLinkSigner(link, VQUtil::CText("CN=CA"));
    record = link.properties().getCab("RevStatus");
    EXPECT_EQ(vqtest::toHex(record.getBlob("RevocationTime")), vqtest::toHex(vqtest::bytes(std::string("19710101000000Z\0", 16))));
    EXPECT_STREQ(record.getText("ProtocolID"), "CRL");
    // Signer text is stored with its terminating NUL, 6 octets.
    EXPECT_EQ(vqtest::str(record.getBlob("Signer")), std::string("CN=CA\0", 6));

    // A key of another kind is an error, not a default.
    link.properties().setText("TrustFlags", "1");
    EXPECT_SDK_ERROR(getLinkTrustFlags(link), VQUtil::Err::WrongKind);

    CCab evidence;
    // Evidence certificates go under "Certs:<index>" in order added.
    addEvidenceCert(evidence, der("a"));
    addEvidenceCert(evidence, der("b"));
    EXPECT_EQ(vqtest::str(evidence.getBlob("Certs:1")), "b");
}

// As with CountedSession, the virtual interface bases are initialised in the copy constructor, and
// clone returns a separate copy.
class PropSession : public virtual ISigPropVerSession, public CDocVerSession {
public:
    PropSession() : CDocVerSession("Prop") {}
    PropSession(const PropSession& o) : IBaseSession(), IDocVerSession(), ISigPropVerSession(), CDocVerSession(o) {}
    IBaseSession* clone() const override { return new PropSession(*this); }
};

TEST(CertProps, AttributeRecords) {
    CPropAttributes record;
    // A fresh record has an empty ID and status 2.
    EXPECT_EQ(getAttributeID(record), "");
    EXPECT_EQ(getAttributeStatus(record), 2);
    setAttributeID(record, "1.2.840.113549.1.9.16.2.14");
    setAttributeStatus(record, 0);
    addAttributeError(record, VQUtil::SimpleException(0x30000005, "x", 1));
    record.addSession(new PropSession());
    std::unique_ptr<IPropAttributes> copy(record.clone());
    // Changing the clone leaves the original's status at 0. The ID, errors and sessions are
    // copied, and the session is a separate object.
    setAttributeStatus(*copy, 1);
    EXPECT_EQ(getAttributeStatus(record), 0);
    EXPECT_EQ(getAttributeID(*copy), "1.2.840.113549.1.9.16.2.14");
    EXPECT_EQ(copy->properties().getCab("Errors").size(), 1u);
    EXPECT_NE(&*copy->beginSessions(), &*record.beginSessions());
}

// ---- Verdicts ----

struct LinkSpec {
    // Zero leaves the link's trust flags unset.
    int32_t trust;
    int32_t rev;  // -1: no record
};
struct ChainSpec {
    // Zero leaves the chain's trouble flags unset.
    int32_t trouble;
    int32_t rev;  // -1: no record
    std::vector<LinkSpec> links;
};

// Chains in the order given, each with its "ID" set to its position.
void build(CertGraphImpl& graph, const std::vector<ChainSpec>& chains) {
    // Chains are added in reverse because addChain inserts at the front. For {A, B}, B gets ID 1
    // first, then A gets ID 0 ahead of it, so the IDs follow the list order.
    for (size_t i = chains.size(); i-- > 0;) {
        ICertChain& c = *graph.addChain();
        setChainID(c, int32_t(i));
        if (chains[i].trouble) setChainTroubleFlags(c, chains[i].trouble);
        if (chains[i].rev >= 0) setChainRevStatus(c, chains[i].rev);
        for (const LinkSpec& l : chains[i].links) {
            IChainLink& link = *c.appendLink("PKC", der("x"));
            if (l.trust) setLinkTrustFlags(link, l.trust);
            if (l.rev >= 0) setLinkRevStatus(link, l.rev);
        }
    }
}

// Returns -1 when the iterator is at the end.
int32_t idOf(ICertGraph& graph, const ChainIterator& it) {
    return it == graph.endChains() ? -1 : it->properties().getInt("ID");
}

TEST(CertProps, GraphVerdict) {
    // Only the first link carries trust flags, as value 1. untrusted has no flags at all.
    const std::vector<LinkSpec> trusted = {{1, -1}, {0, -1}};
    const std::vector<LinkSpec> untrusted = {{0, -1}, {0, -1}};
    struct Case {
        const char* name;
        std::vector<ChainSpec> chains;
        int32_t level;
        int32_t verdict, best, summary;
    };
    // Each case gives the chains, the level passed to graphVerdict, the expected verdict, the ID
    // that best is left on (-1 for end), and graphRevocationSummary.
    const Case cases[] = {
        {"no chains", {}, 2, 2, -1, 2},
        {"expired only", {{0x8, -1, trusted}}, 2, 2, 0, 2},
        {"bad signature only", {{0x4, -1, trusted}, {0x10, -1, trusted}}, 2, 1, 0, 2},
        {"exception flag", {{0x1 | 0x4, -1, trusted}}, 2, 2, 0, 2},
        {"valid but untrusted", {{0x4, -1, trusted}, {0, -1, untrusted}}, 2, 2, 1, 2},
        {"unrevoked second", {{0, 2, trusted}, {0, 0, trusted}}, 2, 0, 1, 0},
        {"revoked", {{0, 1, trusted}}, 2, 1, 0, 1},
        {"unknown, level 2", {{0, 2, trusted}}, 2, 0, 0, 2},
        {"unknown, level 3", {{0, 2, trusted}}, 3, 2, 0, 2},
        {"unknown, level 1", {{0, 2, trusted}}, 1, 0, -1, 2},
        {"trouble, level 2", {{0x8, -1, trusted}, {0, 3, trusted}, {0x20, -1, untrusted}}, 2, 3, 2, 3},
        {"trouble, none flagged", {{0, 3, trusted}}, 2, 3, -1, 3},
        {"revoked on one trusted chain decides", {{0, -1, trusted}, {0, 1, trusted}}, 2, 1, 1, 1},
        {"revoked beats unrevoked", {{0, 0, trusted}, {0, 1, trusted}}, 2, 1, 1, 1},
        {"trusted pass decides the summary", {{0, 1, trusted}, {0, 0, untrusted}}, 2, 1, 0, 1},
    };
    for (const Case& k : cases) {
        CertGraphImpl graph;
        build(graph, k.chains);
        // best goes in at the first chain and is repositioned by graphVerdict.
        ChainIterator best = graph.beginChains();
        EXPECT_EQ(graphVerdict(graph, k.level, best), k.verdict) << k.name;
        EXPECT_EQ(idOf(graph, best), k.best) << k.name;
        EXPECT_EQ(graphRevocationSummary(graph), k.summary) << k.name;
    }
}

TEST(CertProps, FiltersAndTrust) {
    CertGraphImpl graph;
    // Chain 1 is excluded as path-invalid by its trouble flag 0x8, and chain 3 has no trusted
    // link. Of the rest, chain 0 is unrevoked (0) and chain 2 revoked (1).
    build(graph, {{0, 0, {{0, -1}, {2, -1}, {0, -1}}},
                  {0x8, 0, {{1, -1}}},
                  {0, 1, {{1, -1}}},
                  {0, 2, {{0, -1}}}});
    auto ids = [&](auto begin, auto end) {
        std::vector<int32_t> out;
        for (; begin != end; ++begin) out.push_back(begin->properties().getInt("ID"));
        return out;
    };
    EXPECT_EQ(ids(filteredChainsBegin<iPathValidChains>(graph), filteredChainsEnd<iPathValidChains>(graph)),
              (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(ids(filteredChainsBegin<iPathValidAndTrustedChains>(graph),
                  filteredChainsEnd<iPathValidAndTrustedChains>(graph)),
              (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(ids(filteredChainsBegin<iPathValidTrustedAndUnRevokedChains>(graph),
                  filteredChainsEnd<iPathValidTrustedAndUnRevokedChains>(graph)),
              (std::vector<int32_t>{0}));
    EXPECT_EQ(ids(filteredChainsBegin<iPathValidTrustedAndRevokedChains>(graph),
                  filteredChainsEnd<iPathValidTrustedAndRevokedChains>(graph)),
              (std::vector<int32_t>{2}));
    // A filtered end maps back to the graph's own end.
    EXPECT_EQ(unfilteredChain(filteredChainsEnd<iPathValidChains>(graph)), graph.endChains());

    ICertChain& first = *graph.beginChains();
    // The links of chain 0 have trust 0, 2, 0, so the anchor is the middle link.
    LinkIterator anchor = lastTrustedLink(first);
    ASSERT_NE(anchor, first.endLinks());
    EXPECT_EQ(getLinkTrustFlags(*anchor), 2);
    ChainIterator last = graph.beginChains();
    ++last, ++last, ++last;
    // Chain 3 has no trusted link, so the iterator overload returns its endLinks.
    EXPECT_EQ(lastTrustedLink(last), last->endLinks());
}

TEST(CertProps, CombinedLinkStatus) {
    struct Case {
        std::vector<int32_t> statuses;  // -1: no record
        int32_t combined;
    };
    // A missing record counts as 2. The table ranks the statuses 1 over 3 over 2 over 0, so
    // {3,1,2} → 1, {2,3} → 3 and {0,2,0} → 2. An empty chain gives 0.
    const Case cases[] = {
        {{}, 0}, {{0, 0}, 0}, {{0, -1}, 2}, {{3, 2}, 3}, {{3, 1, 2}, 1}, {{0, 2, 0}, 2}, {{2, 3}, 3},
    };
    for (const Case& k : cases) {
        CertChainImpl chain;
        for (int32_t s : k.statuses) {
            IChainLink& l = *chain.appendLink("PKC", der("x"));
            if (s >= 0) setLinkRevStatus(l, s);
        }
        EXPECT_EQ(combinedLinkRevStatus(chain.beginLinks(), chain.endLinks()), k.combined)
            << ::testing::PrintToString(k.statuses);
    }
}

}  // namespace
