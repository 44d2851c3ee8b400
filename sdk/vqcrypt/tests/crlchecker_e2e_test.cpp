// The CRL revocation checker inside document verification, with the chain
// builder and the checker registered as the installer registers them: a
// sub-CA's CRL verified as a document with the sub-CA as signer, its chain
// root -> CA -> sub-CA checked against the CRLs given as evidence, each CRL
// issuer verified through a nested document verification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "ber/BER.h"
#include "vqpki/CRLRevChecker.h"
#include "vqpki/CertSource.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/SigFactory.h"
#include "vqpki/Verify.h"

namespace {

using VQUtil::CCab;
using VQUtil::CMemBlob;

CMemBlob fixture(const std::string& name) {
    const std::vector<uint8_t> bytes = vqtest::readFile(std::string(VQCRYPT_REVOCATION_DATA) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return CMemBlob(bytes.data(), uint32_t(bytes.size()));
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        VQPKI::initialize();
        VQPKI::registerBuiltInSigFactories();
        builder.registerProvider();
        checker.registerProvider();
    }
    void TearDown() override { VQPKI::terminate(); }

    // Verifies the sub-CA's CRL as signed by the sub-CA, with the root
    // trusted, the CA available and the CRLs as evidence.
    int32_t verifySubCACRL(const std::vector<const char*>& crls, CCab& evidence) {
        for (const char* c : crls) VQCrypt::storeEvidenceCRL(evidence, fixture(c));
        const VQCrypt::CRL document(fixture("subca.crl"));
        const CMemBlob signature = BER::encodeOctetString(document.signatureValue()).toMemBlob();
        const CMemBlob signedBytes = document.tbsBytes();
        VQUtil::CDataSource data(signedBytes);
        VQPKI::CertSourceFromSingleCert root(fixture("root.der"), 1);
        VQPKI::CertSourceFromSingleCert ca(fixture("ca.der"), 0);
        VQPKI::CertSourceComposition rest(&ca);
        VQPKI::CertSourceComposition source(&root, rest);
        VQUtil::CTime time;
        time.fromBytes(vqtest::bytes("20270601000000Z"), VQUtil::kGeneralizedTime);
        VQPKI::Context context;
        VQPKI::CPrefContext prefs;
        return VQPKI::verifyDocument(context, prefs, 0, signature, data, fixture("subca.der"), source, &time,
                                     &evidence, nullptr, nullptr, nullptr, nullptr);
    }

    VQCrypt::ChainBuilder builder;
    VQCrypt::CRLRevChecker checker;
};

TEST_F(Installed, TheSignersRevocationDecidesTheVerdict) {
    struct Case {
        const char* name;
        std::vector<const char*> crls;
        int32_t result;
    };
    const Case cases[] = {
        // The CA's CRL lists the sub-CA (superseded, before the time).
        {"revoked signer", {"root.crl", "ca.crl"}, 1},
        // No CRL for the sub-CA: unknown, accepted at the default requirement.
        {"no CRL for the signer", {"root.crl"}, 0},
        // The only CRL for the sub-CA fails its issuer's verification.
        {"signer's CRL not verifiable", {"root.crl", "ca_wrongkey.crl"}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCab evidence;
        EXPECT_EQ(verifySubCACRL(k.crls, evidence), k.result);
    }
}

}  // namespace
