// The chain builder: graph building through certificate sources, and path
// validation of one chain (single certificates and full chains) with the
// findings it writes into the cabinets and the log.
#include "vqpki/ChainBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LoggerCapture.h"
#include "TestUtil.h"
#include "vqpki/CertProps.h"
#include "vqpki/Context.h"

using namespace VQPKI;
using VQCrypt::CCert;
using VQCrypt::ChainBuilder;
using VQUtil::CCab;
using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

// Converts library text to UTF-8 so it can be compared with std::string literals.
std::string text(const VQUtil::IConstText& t) { return vqtest::utf8(t); }
// True when any captured log line contains part; SetUp and the per-case loops clear the capture so
// that older output cannot match.
bool logged(const std::string& part) { return vqtest::logCapture().has(part); }

CMemBlob pkits(const std::string& name) {
    std::vector<uint8_t> b =
        vqtest::readFile(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/" + name + ".crt");
    return CMemBlob(b.data(), uint32_t(b.size()));
}

// Parses GeneralizedTime text such as "20200101000000Z"; a parse failure only records a test
// failure, and t is returned anyway.
CTime at(const char* generalized) {
    CTime t;
    EXPECT_TRUE(t.fromBytes(vqtest::bytes(generalized), VQUtil::kGeneralizedTime));
    return t;
}

// Reads an integer property of the link, and gives getIntOr def as its fallback (-1 unless the
// caller passes another).
int32_t linkInt(IChainLink& link, const char* key, int32_t def = -1) { return getIntOr(link.properties(), key, def); }

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        // A mask with every bit set sends every log line to the capture; clearing afterwards drops
        // lines left over from earlier tests.
        vqtest::installCaptureLogger(0xFFFFFFFFu);
        vqtest::logCapture().lines.clear();
    }

    // Validates the chain with empty preferences at `time`.
    void validate(ICertChain& chain, ICertSource& source, const CTime& time) {
        // An empty cabinet means that no provider section is present, so the builder uses its
        // defaults; chain-level findings go into chain.properties().
        CabPrefContext prefs{CCab()};
        builder.validateChain(context, prefs, chain.beginLinks(), chain.endLinks(), source, chain.properties(), time);
    }

    Context context;
    ChainBuilder builder;
};

TEST_F(Chain, ProviderNames) {
    EXPECT_EQ(text(builder.getName()), "VQCrypt Chain Builder");
    EXPECT_EQ(text(builder.getDescription()), "VQCrypt chain building and path-validation service provider");
    EXPECT_STREQ(builder.getID(), "Vorlane_ChainBuilder");
}

TEST_F(Chain, ASingleCertificateIsCheckedForTimeAndSelfSignatureOnly) {
    const CMemBlob root = pkits("TrustAnchorRootCertificate");
    CMemBlob badSignature(root.data(), root.size());
    // The last octet of a DER certificate belongs to its signature value, so flipping one bit
    // breaks the self-signature while decoding still succeeds.
    badSignature[badSignature.size() - 1] = uint8_t(root.data()[root.size() - 1] ^ 0x01);
    const CCert rootCert(root);
    struct Case {
        const char* name;
        CMemBlob der;
        CTime time;
        int32_t flags;
    } cases[] = {
        {"valid self-signed", root, at("20200101000000Z"), 0},
        {"before notBefore", root, at("20091231000000Z"), Trouble::Validity},
        {"after notAfter", root, at("20310101000000Z"), Trouble::Validity},
        {"at notAfter", root, rootCert.notAfter(), 0},
        {"at notBefore", root, rootCert.notBefore(), 0},
        {"bad self-signature", badSignature, at("20200101000000Z"), Trouble::Signature},
        {"bad self-signature, expired", badSignature, at("20310101000000Z"), Trouble::Signature | Trouble::Validity},
        // Not self-issued: its signature cannot be checked alone.
        {"issued by another", pkits("GoodCACert"), at("20200101000000Z"), 0},
    };
    // Each case gets a fresh graph, chain and single-certificate source, so the flags and
    // properties of one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vqtest::logCapture().lines.clear();
        CertGraphImpl graph;
        ICertChain& chain = *graph.addChain();
        IChainLink& link = *chain.appendLink("PKC", c.der);
        CertSourceFromSingleCert source(c.der, 1);
        validate(chain, source, c.time);
        EXPECT_EQ(getLinkTroubleFlags(link), c.flags);
        // The chain's TroubleFlags property is written only when some trouble was found; for case
        // 0 it is absent entirely.
        EXPECT_EQ(chain.properties().has("TroubleFlags"), c.flags != 0);
        EXPECT_EQ(getChainTroubleFlags(chain), c.flags);
        ASSERT_TRUE(link.properties().has("VerificationTime"));
        EXPECT_TRUE(link.properties().getBlob("VerificationTime").equals(timeBlob(c.time)));
        // A lone certificate gets a VerificationTime but no ValidityModel; contrast the three-link
        // chains below, where every link has one.
        EXPECT_FALSE(link.properties().has("ValidityModel"));
        EXPECT_TRUE(logged("Chain builder: Starting chain validation. Chain length = 1"));
        EXPECT_TRUE(logged("Finished chain validation, length = 1"));
    }
}

// With no links, nothing is written to the chain's properties, though the start of validation is
// still logged with length 0.
TEST_F(Chain, AnEmptyChainWritesNothing) {
    CertGraphImpl graph;
    ICertChain& chain = *graph.addChain();
    CertSourceFromSingleCert source(pkits("TrustAnchorRootCertificate"), 1);
    validate(chain, source, at("20200101000000Z"));
    EXPECT_EQ(chain.properties().size(), 0u);
    EXPECT_TRUE(logged("Chain length = 0"));
}

// The PKITS anchor trusted, everything else offered untrusted.
class PkitsSource {
public:
    // Trusts the anchor with flag 1 under the source name "anchor", and offers every named
    // certificate from a cabinet with flag 0. anchor_ and others_ are declared before source_, so
    // they exist before source_ takes their addresses.
    explicit PkitsSource(std::initializer_list<const char*> names)
        : anchor_(pkits("TrustAnchorRootCertificate"), 1, "anchor"), others_(cab(names), 0),
          source_(&anchor_, CertSourceComposition(&others_)) {}
    ICertSource& get() { return source_; }

private:
    // Stores each certificate under the integer keys 0, 1, 2 and so on, in the order the names are
    // given.
    static CCab cab(std::initializer_list<const char*> names) {
        CCab c;
        int32_t i = 0;
        for (const char* n : names) c.setBlob(VQUtil::CCabKey(i++), pkits(n));
        return c;
    }
    CertSourceFromSingleCert anchor_;
    CertSourceFromRXCab others_;
    CertSourceComposition source_;
};

TEST_F(Chain, AChainIsBuiltUpToTheTrustAnchorAndValidates) {
    PkitsSource source({"GoodCACert", "ValidCertificatePathTest1EE"});
    CertGraphImpl graph;
    // The builder starts from the end certificate and asks the source for issuers until it reaches
    // the trusted anchor.
    builder.buildPKCGraph(context, CCert(pkits("ValidCertificatePathTest1EE")), source.get(), graph);

    ChainIterator chain = graph.beginChains();
    ASSERT_NE(chain, graph.endChains());
    std::vector<CMemBlob> expected = {pkits("TrustAnchorRootCertificate"), pkits("GoodCACert"),
                                      pkits("ValidCertificatePathTest1EE")};
    size_t n = 0;
    // Links run from the anchor first to the end certificate last; the assertion stops the loop if
    // the builder made more than three links.
    for (LinkIterator l = chain->beginLinks(); l != chain->endLinks(); ++l, ++n) {
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(l->getKind(), "PKC");
        EXPECT_TRUE(CCert(l->certificate()).encoded().equals(CCert(expected[n]).encoded())) << n;
    }
    EXPECT_EQ(n, 3u);
    IChainLink& root = *chain->beginLinks();
    EXPECT_EQ(getLinkTrustFlags(root), 1);
    ASSERT_TRUE(root.properties().has("TrustSources"));
    // TrustSources lists the names of the sources that vouched for the link, here the name given
    // to anchor_.
    EXPECT_STREQ(root.properties().getCab("TrustSources").getText("0"), "anchor");
    // The intermediate was offered untrusted: its flags are written as 0.
    EXPECT_EQ(linkInt(*++chain->beginLinks(), "TrustFlags"), 0);
    // The source answers for the end certificate too (with flags 0).
    EXPECT_EQ(linkInt(*chain->rbeginLinks(), "TrustFlags"), 0);
    ChainIterator next = chain;
    EXPECT_EQ(++next, graph.endChains());

    validate(*chain, source.get(), at("20200101000000Z"));
    EXPECT_FALSE(chain->properties().has("TroubleFlags"));
    for (LinkIterator l = chain->beginLinks(); l != chain->endLinks(); ++l) {
        EXPECT_EQ(getLinkTroubleFlags(*l), 0);
        EXPECT_TRUE(l->properties().has("VerificationTime"));
        // With empty preferences every link is checked in validity model 0, the one the later
        // cases call the shell model.
        EXPECT_EQ(linkInt(*l, "ValidityModel"), 0);
        EXPECT_TRUE(l->properties().has("valid_policies"));
    }
    ASSERT_TRUE(chain->properties().has("PolicyProcessingResults"));
    CCab results = chain->properties().getCab("PolicyProcessingResults");
    EXPECT_FALSE(results.getBool("explicit_policy_indicator"));
    // Every certificate asserts the test policy 2.16.840.1.101.3.2.1.48.1.
    EXPECT_STREQ(results.getCab("user_constrained_policy_set").getText("0"), "2.16.840.1.101.3.2.1.48.1");
    EXPECT_TRUE(logged("Finished Chain Validation.  TroubleFlags: 0"));
    EXPECT_TRUE(logged("Chain length = 3"));
}

// Counts the links of the first chain; the graph must hold at least one chain, because
// beginChains() is dereferenced without a check.
unsigned chainIndexesCount(ICertGraph& graph) {
    unsigned n = 0;
    for (LinkIterator l = graph.beginChains()->beginLinks(); l != graph.beginChains()->endLinks(); ++l) ++n;
    return n;
}

// A chain [anchor, CA, EE] of the PKITS suite, built by the builder.
struct BuiltChain {
    // source is declared before graph, so both exist by the time the body builds the graph from
    // the end certificate.
    BuiltChain(ChainBuilder& builder, Context& context, const char* ca, const char* ee) : source({ca, ee}) {
        builder.buildPKCGraph(context, CCert(pkits(ee)), source.get(), graph);
    }
    ICertChain& chain() { return *graph.beginChains(); }
    // n counts from the anchor at 0, so 1 is the CA and 2 the end certificate.
    IChainLink& link(int n) {
        LinkIterator l = chain().beginLinks();
        while (n-- > 0) ++l;
        return *l;
    }

    PkitsSource source;
    CertGraphImpl graph;
};

// Preferences are grouped under the ID of a provider section, so each case wraps its settings in
// one named sub-cabinet.
CCab section(const char* name, CCab content) {
    CCab cab;
    cab.setCab(name, content);
    return cab;
}

TEST_F(Chain, PreferencesDecideTheChecksOfTheSystemsOwn) {
    CCab chainModel;
    chainModel.setInt("ValidityModel", 1);
    CCab noBasicConstraints;
    noBasicConstraints.setBool("CheckCABasicConstraints", false);
    CCab unknownPolicy, testPolicy, emptyList;
    unknownPolicy.setText("0", "1.2.3.4");
    testPolicy.setText("0", "1.2.3.4");
    testPolicy.setText("1", "2.16.840.1.101.3.2.1.48.1");
    CCab acceptUnknown, acceptTest, acceptEmpty;
    acceptUnknown.setCab("AcceptablePolicyOIDs", unknownPolicy);
    acceptTest.setCab("AcceptablePolicyOIDs", testPolicy);
    acceptEmpty.setCab("AcceptablePolicyOIDs", emptyList);
    struct Case {
        const char* name;
        const char* ca;
        const char* ee;
        CCab prefs;
        // The index of the link that gets the trouble flags; here it is always 1, the CA.
        int failingLink;  // -1: the chain passes
        int32_t flags;
    } cases[] = {
        // The CA expired in 2011, after it issued the end certificate.
        {"shell model, expired CA", "BadnotAfterDateCACert", "InvalidCAnotAfterDateTest5EE", CCab(), 1,
         Trouble::Validity},
        {"chain model, expired CA", "BadnotAfterDateCACert", "InvalidCAnotAfterDateTest5EE",
         section("Vorlane_Validation", CCab(chainModel)), -1, 0},
        {"CA without basicConstraints", "MissingbasicConstraintsCACert", "InvalidMissingbasicConstraintsTest1EE",
         CCab(), 1, Trouble::BasicConstraints},
        {"CA without basicConstraints, not checked", "MissingbasicConstraintsCACert",
         "InvalidMissingbasicConstraintsTest1EE", section("Vorlane_ChainBuilder", CCab(noBasicConstraints)), -1, 0},
        {"no acceptable policy", "GoodCACert", "ValidCertificatePathTest1EE",
         section("Vorlane_ChainBuilder", CCab(acceptUnknown)), 1, Trouble::Policy},
        {"an acceptable policy", "GoodCACert", "ValidCertificatePathTest1EE",
         section("Vorlane_ChainBuilder", CCab(acceptTest)), -1, 0},
        {"empty acceptable list", "GoodCACert", "ValidCertificatePathTest1EE",
         section("Vorlane_ChainBuilder", CCab(acceptEmpty)), -1, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        vqtest::logCapture().lines.clear();
        BuiltChain built(builder, context, c.ca, c.ee);
        CabPrefContext prefs(c.prefs);
        builder.validateChain(context, prefs, built.chain().beginLinks(), built.chain().endLinks(),
                              built.source.get(), built.chain().properties(), at("20200101000000Z"));
        EXPECT_EQ(getChainTroubleFlags(built.chain()), c.flags);
        // Policy processing results are written only when validation reaches the end of the chain
        // without trouble.
        EXPECT_EQ(built.chain().properties().has("PolicyProcessingResults"), c.failingLink < 0);
        for (int n = 0; n < 3; ++n) {
            IChainLink& link = built.link(n);
            EXPECT_EQ(getLinkTroubleFlags(link), n == c.failingLink ? c.flags : 0) << n;
            // Links after the one that stopped the chain are not looked at.
            EXPECT_EQ(link.properties().has("VerificationTime"), c.failingLink < 0 || n <= c.failingLink) << n;
        }
        if (c.failingLink >= 0) {
            char line[64];
            // Flags are printed in uppercase hex without leading zeros, matching the builder's log
            // line.
            std::snprintf(line, sizeof line, "Chain builder added trouble flags 0x%X", unsigned(c.flags));
            EXPECT_TRUE(logged(line));
        }
    }
}

TEST_F(Chain, TheChainModelChecksAnIssuerAtTheIssuanceOfTheNextCertificate) {
    CCab chainModel;
    chainModel.setInt("ValidityModel", 1);
    BuiltChain built(builder, context, "BadnotAfterDateCACert", "InvalidCAnotAfterDateTest5EE");
    CabPrefContext prefs(section("Vorlane_Validation", CCab(chainModel)));
    const CTime now = at("20200101000000Z");
    builder.validateChain(context, prefs, built.chain().beginLinks(), built.chain().endLinks(), built.source.get(),
                          built.chain().properties(), now);
    EXPECT_FALSE(built.chain().properties().has("TroubleFlags"));
    // The CA is checked at the end certificate's notBefore, the end
    // certificate itself at the verification time; all in the chain model.
    const CCert ee(pkits("InvalidCAnotAfterDateTest5EE"));
    // Under the chain model the expired CA passes, because it is checked at the end certificate's
    // notBefore and not at 2020.
    EXPECT_TRUE(built.link(1).properties().getBlob("VerificationTime").equals(timeBlob(ee.notBefore())));
    EXPECT_TRUE(built.link(2).properties().getBlob("VerificationTime").equals(timeBlob(now)));
    for (int n = 0; n < 3; ++n) EXPECT_EQ(linkInt(built.link(n), "ValidityModel"), 1) << n;
}

// The middle link holds bytes that do not decode as a certificate; the failure is recorded as the
// Exception flag on that link and on the chain.
TEST_F(Chain, ACertificateThatCannotBeReadStopsTheChainWithFlag1) {
    CertGraphImpl graph;
    ICertChain& chain = *graph.addChain();
    chain.appendLink("PKC", pkits("TrustAnchorRootCertificate"));
    chain.appendLink("PKC", vqtest::hex("3003020101"));
    chain.appendLink("PKC", pkits("ValidCertificatePathTest1EE"));
    PkitsSource source({});
    validate(chain, source.get(), at("20200101000000Z"));
    EXPECT_EQ(getChainTroubleFlags(chain), Trouble::Exception);
    LinkIterator second = ++chain.beginLinks();
    EXPECT_EQ(getLinkTroubleFlags(*second), Trouble::Exception);
    // Validation stops at the unreadable link, so the end certificate never gets any trouble
    // flags.
    EXPECT_EQ(getLinkTroubleFlags(*chain.rbeginLinks()), 0);
}

// Offers scripted issuers: for the certificate at position i of a pool, the
// pool's certificates at the positions the script gives for i.
class ScriptedSource : public VQUtil::CBase, public ICertSource {
public:
    // trustedIndex -1 trusts no pool entry; otherwise only the certificate at that position is
    // offered with trust flag 1.
    ScriptedSource(std::vector<CMemBlob> pool, std::vector<std::vector<int>> issuers, int trustedIndex = -1)
        : pool_(std::move(pool)), issuers_(std::move(issuers)), trusted_(trustedIndex) {}

    // Takes ownership of out, so the output is deleted on every return, including the early one
    // for a certificate the script does not cover. searches counts the calls.
    void findIssuers(Context&, const IssuerSearchCriteria& criteria, CandidateOutput* out) override {
        std::unique_ptr<CandidateOutput> output(out);
        ++searches;
        int i = indexOf(*criteria.issuedCertificate);
        if (i < 0 || size_t(i) >= issuers_.size()) return;
        for (int j : issuers_[size_t(i)]) output->put(CertCandidate(pool_[size_t(j)], CertInfo(j == trusted_ ? 1 : 0)));
    }
    // Returns false for certificates outside the pool and leaves *info untouched in that case.
    bool getTrustInfo(Context&, CMemBlob der, CertInfo* info) override {
        int i = indexOf(der);
        if (i < 0) return false;
        *info = CertInfo(i == trusted_ ? 1 : 0, "scripted");
        return true;
    }

    // The pool's files are DER, which links keep as they are.
    int indexOf(const CMemBlob& der) const {
        for (size_t i = 0; i < pool_.size(); ++i)
            if (pool_[i].equals(der)) return int(i);
        return -1;
    }

    int searches = 0;

private:
    std::vector<CMemBlob> pool_;
    std::vector<std::vector<int>> issuers_;
    int trusted_;
};

// Maps each link of the chain, from anchor to end certificate, back to its position in the pool.
std::vector<int> chainIndexes(ICertChain& chain, const ScriptedSource& source) {
    std::vector<int> out;
    for (LinkIterator l = chain.beginLinks(); l != chain.endLinks(); ++l) out.push_back(source.indexOf(l->certificate()));
    return out;
}

TEST_F(Chain, EachFurtherIssuerStartsACopyOfTheChainInFront) {
    // 0 the end certificate; 1 and 2 its two issuers; 3 the root above both,
    // which also names itself; 4 a second copy of CA 1, which CA 1 names as
    // its issuer too. Both repeats of a chain member are dropped.
    std::vector<CMemBlob> pool = {pkits("ValidCertificatePathTest1EE"), pkits("GoodCACert"),
                                  pkits("GoodsubCACert"), pkits("TrustAnchorRootCertificate"), pkits("GoodCACert")};
    // Orders the two candidate CAs by their encodings, because the order in which the builder
    // handles them decides which chain is the copy.
    const bool shorter1 = CCert(pool[1]).encoded().lessThan(CCert(pool[2]).encoded());
    // Script: 0 is issued by 1 and 2; 1 by 3 and 4; 2 by 3; 3 by itself. Position 3 is trusted,
    // and 4 repeats 1.
    ScriptedSource source(pool, {{1, 2}, {3, 4}, {3}, {3}}, 3);
    CertGraphImpl graph;
    builder.buildPKCGraph(context, CCert(pool[0]), source, graph);

    std::vector<std::vector<int>> chains;
    for (ChainIterator c = graph.beginChains(); c != graph.endChains(); ++c) chains.push_back(chainIndexes(*c, source));
    // The chain that existed continues with the smaller candidate and stays
    // last; the copy made for the other one is in front.
    const int kept = shorter1 ? 1 : 2, copied = shorter1 ? 2 : 1;
    EXPECT_EQ(chains, (std::vector<std::vector<int>>{{3, copied, 0}, {3, kept, 0}}));

    ChainIterator copy = graph.beginChains();
    ChainIterator original = copy;
    ++original;
    // The end certificate's trust answer is on the original link only; the
    // copy carries none.
    EXPECT_TRUE(original->rbeginLinks()->properties().has("TrustFlags"));
    EXPECT_FALSE(copy->rbeginLinks()->properties().has("TrustFlags"));
    for (ChainIterator c : {copy, original}) {
        // Both chains carry the anchor's trust flag 1, and the CA's answer of 0 from getTrustInfo.
        EXPECT_EQ(getLinkTrustFlags(*c->beginLinks()), 1);
        EXPECT_EQ(linkInt(*++c->beginLinks(), "TrustFlags"), 0);
    }
}

TEST_F(Chain, GraphBuildingIsBounded) {
    // Twenty distinct certificates of the suite, each naming the next one to
    // three as its issuers.
    std::vector<CMemBlob> pool;
    for (const char* name :
         {"ValidCertificatePathTest1EE", "GoodCACert", "GoodsubCACert", "BadSignedCACert", "BadnotBeforeDateCACert",
          "BadnotAfterDateCACert", "NameOrderingCACert", "MissingbasicConstraintsCACert", "DSACACert",
          "NoPoliciesCACert", "PoliciesP2subCACert", "PoliciesP3CACert", "UIDCACert", "anyPolicyCACert",
          "keyUsageNotCriticalCACert", "pathLenConstraint0CACert", "pathLenConstraint1CACert",
          "pathLenConstraint6CACert", "requireExplicitPolicy0CACert", "requireExplicitPolicy2CACert"})
        pool.push_back(pkits(name));
    struct Shape {
        unsigned chains, longest;
    };
    auto build = [&](int fanOut) {
        std::vector<std::vector<int>> issuers(pool.size());
        for (size_t i = 0; i < pool.size(); ++i)
            for (int k = 1; k <= fanOut; ++k)
                if (i + size_t(k) < pool.size()) issuers[i].push_back(int(i) + k);
        // No trusted index is given, so no chain reaches an anchor, and only the bounds stop the
        // search.
        ScriptedSource source(pool, issuers);
        CertGraphImpl graph;
        builder.buildPKCGraph(context, CCert(pool[0]), source, graph);
        Shape shape{0, 0};
        for (ChainIterator c = graph.beginChains(); c != graph.endChains(); ++c) {
            ++shape.chains;
            std::vector<int> links = chainIndexes(*c, source);
            shape.longest = std::max(shape.longest, unsigned(links.size()));
            // Chains are stored anchor first, so every chain must end with the starting
            // certificate at position 0.
            EXPECT_EQ(links.back(), 0);
        }
        return shape;
    };
    // One issuer each: a single chain, cut at the depth bound.
    Shape line = build(1);
    EXPECT_EQ(line.chains, 1u);
    EXPECT_EQ(line.longest, kMaxChainDepth);
    // Three issuers each: the chains stop multiplying at the chain bound.
    Shape tree = build(3);
    EXPECT_EQ(tree.chains, kMaxGraphChains);
    EXPECT_LE(tree.longest, kMaxChainDepth);
}

TEST_F(Chain, AFetcherIsNotAskedUnderTheDefaultPreferences) {
    class CountingFetcher : public VQCrypt::CertificateFetcher {
    public:
        // Holds a reference to the test's counter; calls is declared before withFetcher, so the
        // counter outlives the builder and its fetcher.
        explicit CountingFetcher(int& calls) : calls_(calls) {}
        void fetchByDirectoryName(const IPrefContext&, Context&, const VQCrypt::CCertName&,
                                  VQUtil::IOutputIterator<CCert>&) override {
            ++calls_;
        }
        void fetchByURI(const IPrefContext&, Context&, const VQUtil::CText&, VQUtil::IOutputIterator<CCert>&) override {
            ++calls_;
        }

    private:
        int& calls_;
    };
    int calls = 0;
    ChainBuilder withFetcher(new CountingFetcher(calls));
    PkitsSource source({"GoodCACert", "ValidCertificatePathTest1EE"});
    CertGraphImpl graph;
    withFetcher.buildPKCGraph(context, CCert(pkits("ValidCertificatePathTest1EE")), source.get(), graph);
    // Neither "LDAP" nor "FollowURIsFromAIA" is set by default: no name is
    // usable, and the chain comes from the caller's source alone.
    EXPECT_EQ(calls, 0);
    // Without the fetcher, the caller's source alone still supplies the full chain of anchor, CA
    // and end certificate.
    EXPECT_EQ(chainIndexesCount(graph), 3u);
}

}  // namespace
