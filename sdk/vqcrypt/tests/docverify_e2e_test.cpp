// Document verification end to end, as the installer calls it: the services
// started with the chain builder and the CRL checker registered, then for each signature a fresh
// context, empty preferences, the Base64 signature value wrapped in an OCTET
// STRING, the signed bytes and the Base64 signer certificate offered as the
// only (trusted) certificate. Signers and signatures were made with the
// openssl command line (tests/data/docverify/make_fixtures.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocVerifyTestUtil.h"
#include "ber/BER.h"
#include "vqpki/CertProps.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/CRLRevChecker.h"
#include "vqpki/SigFactory.h"
#include "vqpki/Verify.h"
#include "vqutil/BaseEncoding.h"

namespace {

using VQUtil::CMemBlob;

using dvtest::fixture;

CMemBlob flipped(const CMemBlob& blob, uint32_t at) { return dvtest::flipped(blob, at, 0x80); }

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        VQPKI::initialize();
        VQPKI::registerBuiltInSigFactories();
        builder.registerProvider();
        revocationChecker.registerProvider();
    }
    void TearDown() override { VQPKI::terminate(); }

    // The installer's signature check: texts in, result out.
    int32_t verifyXMLSig(const CMemBlob& signatureText, const CMemBlob& data, const CMemBlob& certificateText) {
        const CMemBlob signature = BER::encodeOctetString(VQUtil::base64Decode(signatureText)).toMemBlob();
        VQUtil::CDataSource source(data);
        const CMemBlob certificate = VQUtil::base64Decode(certificateText);
        VQPKI::CertSourceFromSingleCert trusted(certificate, 1);
        VQPKI::Context context;
        VQPKI::CPrefContext prefs;
        return VQPKI::verifyDocument(context, prefs, 0, signature, source, certificate, trusted, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    }

    VQCrypt::ChainBuilder builder;
    VQCrypt::CRLRevChecker revocationChecker;
};

TEST_F(Installer, SignaturesOfOpensslSigners) {
    struct Case {
        const char* name;
        CMemBlob signature;
        CMemBlob data;
        const char* certificate;
        int32_t result;
    };
    const CMemBlob data = fixture("data.bin");
    const CMemBlob rsaSig = fixture("data.rsa.sig");
    const CMemBlob dsaSig = fixture("data.dsa.sig");
    const Case cases[] = {
        {"good RSA signer", rsaSig, data, "rsa-signer.der", 0},
        {"good DSA signer", dsaSig, data, "dsa-signer.der", 0},
        {"RSA signature with one flipped byte", flipped(rsaSig, 17), data, "rsa-signer.der", 1},
        {"RSA signature over data with one flipped byte", rsaSig, flipped(data, 0), "rsa-signer.der", 1},
        {"DSA signature with one flipped byte", flipped(dsaSig, 12), data, "dsa-signer.der", 1},
        {"another signer's signature", dsaSig, data, "rsa-signer.der", 1},
        {"expired signer certificate", fixture("data.expired.sig"), data, "expired-signer.der", 2},
        {"signer under the restricted policy with a short key", fixture("data.policy-768.sig"), data,
         "policy-sha1-768.der", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyXMLSig(vqtest::base64(c.signature), c.data, vqtest::base64(fixture(c.certificate))), c.result);
    }
}

// Under the restricted policy every certificate of the signer's chains must
// meet the algorithm rule; without it nothing is checked.
TEST_F(Installer, TheRestrictedPolicyRuleCoversTheIssuers) {
    struct Case {
        const char* signer;
        int32_t result;
        int32_t caFlags, signerFlags;
    };
    const Case cases[] = {
        {"ca-signer-policy", 1, 0x10000, 0},
        {"ca-signer-plain", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signer);
        const CMemBlob signature =
            BER::encodeOctetString(fixture(std::string("data.") + c.signer + ".sig")).toMemBlob();
        const CMemBlob data = fixture("data.bin");
        VQUtil::CDataSource source(data);
        VQPKI::CertSourceFromSingleCert trusted(fixture("policy-ca.der"), 1);
        VQPKI::Context context;
        VQPKI::CPrefContext prefs;
        EXPECT_EQ(VQPKI::verifyDocument(context, prefs, 0, signature, source, fixture(std::string(c.signer) + ".der"),
                                        trusted, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  c.result);
        auto* session = dynamic_cast<VQPKI::IDocVerSession*>(context.getSession("VQPKI.VerSessionID"));
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getSignatureResult(), 0);
        VQPKI::ICertChain& chain = *session->getGraph()->beginChains();
        VQPKI::LinkIterator link = chain.beginLinks();
        EXPECT_TRUE(link->certificate().equals(fixture("policy-ca.der")));
        EXPECT_EQ(VQPKI::getLinkTroubleFlags(*link), c.caFlags);
        EXPECT_EQ(VQPKI::getLinkTroubleFlags(*++link), c.signerFlags);
        EXPECT_EQ(VQPKI::getChainTroubleFlags(chain), c.caFlags);
    }
}

// The signer's DSA key lacks its domain parameters; the first chain's key
// takes them from the issuer, so the document signature verifies. (The
// parameters were cut after the issuer signed the certificate, so the chain
// itself is not valid.)
TEST_F(Installer, ADSAKeyWithoutParametersTakesThemFromTheIssuer) {
    const CMemBlob signature = BER::encodeOctetString(fixture("data.dsa-bare.sig")).toMemBlob();
    const CMemBlob data = fixture("data.bin");
    VQUtil::CDataSource source(data);
    VQPKI::CertSourceFromSingleCert trusted(fixture("dsa-param-root.der"), 1);
    VQPKI::Context context;
    VQPKI::CPrefContext prefs;
    EXPECT_EQ(VQPKI::verifyDocument(context, prefs, 0, signature, source, fixture("dsa-bare-signer.der"), trusted,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    auto* session = dynamic_cast<VQPKI::IDocVerSession*>(context.getSession("VQPKI.VerSessionID"));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->getSignatureResult(), 0);
    EXPECT_EQ(session->getChainStatus(), 1);
    VQPKI::ICertChain& chain = *session->getGraph()->beginChains();
    EXPECT_TRUE(chain.beginLinks()->certificate().equals(fixture("dsa-param-root.der")));
}

TEST_F(Installer, AGarbageCertificateIsACaughtError) {
    const CMemBlob rsaSig = fixture("data.rsa.sig");
    const CMemBlob good = fixture("rsa-signer.der");
    const CMemBlob garbage[] = {
        vqtest::bytes("this is no certificate at all"),
        CMemBlob(good, 0, good.size() / 2),
        flipped(good, 1),
        CMemBlob(),
    };
    for (const CMemBlob& certificate : garbage) {
        SCOPED_TRACE(vqtest::toHex(CMemBlob(certificate, 0, certificate.size() < 8 ? certificate.size() : 8)));
        bool caught = false;
        // What the installer's native does: every exception is caught before
        // control returns to script.
        try {
            verifyXMLSig(vqtest::base64(rsaSig), fixture("data.bin"), vqtest::base64(certificate));
        } catch (const VQUtil::SimpleException& e) {
            caught = true;
            EXPECT_EQ(e.code(), 0x30000401u);
        } catch (...) {
            caught = true;
        }
        EXPECT_TRUE(caught);
    }
}

}  // namespace
