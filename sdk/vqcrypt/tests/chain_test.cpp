// The chain builder: graph building through certificate sources, and path
// validation of one chain (single certificates and full chains) with the
// findings it writes into the cabinets and the log.
#include "vqpki/ChainBuilder.h"

#include <gtest/gtest.h>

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

std::string text(const VQUtil::IConstText& t) { return vqtest::utf8(t); }
bool logged(const std::string& part) { return vqtest::logCapture().has(part); }

CMemBlob pkits(const std::string& name) {
    std::vector<uint8_t> b =
        vqtest::readFile(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/" + name + ".crt");
    return CMemBlob(b.data(), uint32_t(b.size()));
}

CTime at(const char* generalized) {
    CTime t;
    EXPECT_TRUE(t.fromBytes(vqtest::bytes(generalized), VQUtil::kGeneralizedTime));
    return t;
}

int32_t linkInt(IChainLink& link, const char* key, int32_t def = -1) { return getIntOr(link.properties(), key, def); }

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::installCaptureLogger(0xFFFFFFFFu);
        vqtest::logCapture().lines.clear();
    }

    // Validates the chain with empty preferences at `time`.
    void validate(ICertChain& chain, ICertSource& source, const CTime& time) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vqtest::logCapture().lines.clear();
        CertGraphImpl graph;
        ICertChain& chain = *graph.addChain();
        IChainLink& link = *chain.appendLink("PKC", c.der);
        CertSourceFromSingleCert source(c.der, 1);
        validate(chain, source, c.time);
        EXPECT_EQ(getLinkTroubleFlags(link), c.flags);
        EXPECT_EQ(chain.properties().has("TroubleFlags"), c.flags != 0);
        EXPECT_EQ(getChainTroubleFlags(chain), c.flags);
        ASSERT_TRUE(link.properties().has("VerificationTime"));
        EXPECT_TRUE(link.properties().getBlob("VerificationTime").equals(timeBlob(c.time)));
        EXPECT_FALSE(link.properties().has("ValidityModel"));
        EXPECT_TRUE(logged("Chain builder: Starting chain validation. Chain length = 1"));
        EXPECT_TRUE(logged("Finished chain validation, length = 1"));
    }
}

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
    explicit PkitsSource(std::initializer_list<const char*> names)
        : anchor_(pkits("TrustAnchorRootCertificate"), 1, "anchor"), others_(cab(names), 0),
          source_(&anchor_, CertSourceComposition(&others_)) {}
    ICertSource& get() { return source_; }

private:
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
    builder.buildPKCGraph(context, CCert(pkits("ValidCertificatePathTest1EE")), source.get(), graph);

    ChainIterator chain = graph.beginChains();
    ASSERT_NE(chain, graph.endChains());
    std::vector<CMemBlob> expected = {pkits("TrustAnchorRootCertificate"), pkits("GoodCACert"),
                                      pkits("ValidCertificatePathTest1EE")};
    size_t n = 0;
    for (LinkIterator l = chain->beginLinks(); l != chain->endLinks(); ++l, ++n) {
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(l->getKind(), "PKC");
        EXPECT_TRUE(CCert(l->certificate()).encoded().equals(CCert(expected[n]).encoded())) << n;
    }
    EXPECT_EQ(n, 3u);
    IChainLink& root = *chain->beginLinks();
    EXPECT_EQ(getLinkTrustFlags(root), 1);
    ASSERT_TRUE(root.properties().has("TrustSources"));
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

}  // namespace
