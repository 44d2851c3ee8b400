// The CRL revocation checker over PKITS chains and CRLs and over the
// revocation fixtures (tests/data/revocation, written by make_fixtures.py):
// decided statuses and reasons, the records written into the links, the
// errors recorded, the session memory, the chain model and the checks of one
// CRL (issuer and scope, reasons, entry lookup).
#include "vqpki/CRLRevChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CRLCheckerTestUtil.h"
#include "vqpki/CertProps.h"
#include "vqpki/Verify.h"

using namespace vqrevtest;
using VQCrypt::CCert;
using VQCrypt::CRL;
using VQCrypt::CRLRevChecker;
using VQCrypt::CRLSession;
using VQCrypt::kNotRevoked;
using VQPKI::getLinkRevStatus;
using VQUtil::CCab;
using VQUtil::CMemBlob;

// The neighbours of the checker as far as these tests need them: the process
// logger, and document verification reduced to the signature check of a CRL
// with the candidate issuer's key. The library's own definitions replace
// these where they are linked in.
namespace VQPKI {
__attribute__((weak)) VQUtil::Logger& defaultLogger() {
    static VQUtil::Logger* logger = new VQUtil::Logger(2048);
    return *logger;
}

__attribute__((weak)) int32_t verifyDocument(Context&, const IPrefContext& prefs, int32_t type,
                                             const VQUtil::CMemBlob& signature, VQUtil::IDataSource& data,
                                             const VQUtil::CMemBlob& signerCertificate, ICertSource&,
                                             const VQUtil::CTime*, VQUtil::CCab*, VerificationCallback,
                                             VerificationCallback, VerificationCallback, VerificationCallback) {
    return fakeVerifyDocument(prefs, type, signature, data, signerCertificate);
}
}  // namespace VQPKI

namespace {

// One PKITS path: the intermediate certificates (after the trust anchor),
// the end certificate, the CRLs given as evidence, and the statuses and
// reasons expected for the links after the anchor.
struct PkitsCase {
    const char* name;
    std::vector<const char*> cas;
    const char* ee;
    std::vector<const char*> crls;
    std::vector<const char*> extraCerts;
    std::vector<int32_t> statuses;
    int32_t eeReason;
    std::vector<int32_t> loggedCodes;  // codes of the CRL errors made, in order
};

class PkitsTest : public CheckerTest {
protected:
    const std::vector<const char*> none;
    const int32_t nr = int32_t(kNotRevoked);

    void run(const PkitsCase& k) {
        SCOPED_TRACE(k.name);
        reset();
        std::vector<CMemBlob> certs{pkitsCert("TrustAnchorRootCertificate")};
        for (const char* ca : k.cas) certs.push_back(pkitsCert(ca));
        certs.push_back(pkitsCert(k.ee));
        makeChain(certs);
        std::vector<CMemBlob> crls;
        for (const char* c : k.crls) crls.push_back(pkitsCRL(c));
        setEvidenceCRLs(crls);
        std::vector<CMemBlob> extra;
        for (const char* c : k.extraCerts) extra.push_back(pkitsCert(c));
        if (!extra.empty()) setEvidenceCerts(extra);
        check(pkitsTime());
        EXPECT_EQ(statuses(), k.statuses);
        EXPECT_EQ(reasonOf(certs.size() - 1), k.eeReason);
        EXPECT_EQ(loggedErrorCodes(), k.loggedCodes);
        // Errors are kept only with status 3.
        const int32_t eeStatus = k.statuses.back();
        EXPECT_EQ(errorCount(certs.size() - 1) > 0, eeStatus == 3);
        // The anchor is never touched.
        EXPECT_FALSE(link(0).properties().has("RevStatus"));
    }
};

TEST_F(PkitsTest, CRLsOfTheIssuerDecide) {
    const PkitsCase cases[] = {
        {"valid path", {"GoodCACert"}, "ValidCertificatePathTest1EE", {"TrustAnchorRootCRL", "GoodCACRL"}, none,
         {0, 0}, nr, {}},
        {"revoked EE, keyCompromise", {"GoodCACert"}, "InvalidRevokedEETest3EE",
         {"TrustAnchorRootCRL", "GoodCACRL"}, none, {0, 1}, 1, {}},
        {"revoked intermediate", {"GoodCACert", "RevokedsubCACert"}, "InvalidRevokedCATest2EE",
         {"TrustAnchorRootCRL", "GoodCACRL", "RevokedsubCACRL"}, none, {0, 1, 0}, nr, {}},
        {"no CRL at all", {"NoCRLCACert"}, "InvalidMissingCRLTest1EE", {"TrustAnchorRootCRL"}, none, {0, 2}, nr,
         {}},
        {"CRL signed by the wrong key", {"BadCRLSignatureCACert"}, "InvalidBadCRLSignatureTest4EE",
         {"TrustAnchorRootCRL", "BadCRLSignatureCACRL"}, none, {0, 3}, nr, {3}},
        {"unknown critical entry extension", {"UnknownCRLEntryExtensionCACert"}, "InvalidUnknownCRLEntryExtensionTest8EE",
         {"TrustAnchorRootCRL", "UnknownCRLEntryExtensionCACRL"}, none, {0, 3}, nr, {4}},
        {"unknown critical CRL extension", {"UnknownCRLExtensionCACert"}, "InvalidUnknownCRLExtensionTest9EE",
         {"TrustAnchorRootCRL", "UnknownCRLExtensionCACRL"}, none, {0, 3}, nr, {4}},
        // An expired CRL is refused before it is offered; without a
        // distribution point nothing else was expected, so the status stays 2.
        {"expired CRL", {"OldCRLnextUpdateCACert"}, "InvalidOldCRLnextUpdateTest11EE",
         {"TrustAnchorRootCRL", "OldCRLnextUpdateCACRL"}, none, {0, 2}, nr, {0}},
        // The bad CRL names another issuer: it is never fetched for this CA.
        {"two CRLs, one under another name", {"TwoCRLsCACert"}, "ValidTwoCRLsTest7EE",
         {"TrustAnchorRootCRL", "TwoCRLsCABadCRL", "TwoCRLsCAGoodCRL"}, none, {0, 0}, nr, {}},
        {"CRL issuer without cRLSign", {"keyUsageNotCriticalcRLSignFalseCACert"},
         "InvalidkeyUsageNotCriticalcRLSignFalseTest5EE",
         {"TrustAnchorRootCRL", "keyUsageNotCriticalcRLSignFalseCACRL"}, none, {0, 3}, nr, {3}},
        {"CRL signer found in the evidence's certificates", {"SeparateCertificateandCRLKeysCertificateSigningCACert"},
         "ValidSeparateCertificateandCRLKeysTest19EE", {"TrustAnchorRootCRL", "SeparateCertificateandCRLKeysCRL"},
         {"SeparateCertificateandCRLKeysCRLSigningCert"}, {0, 0}, nr, {}},
        // No candidate issuer adds no CRL error; the failed directory fetch
        // that follows (no transport) makes the status 3.
        {"CRL signer not found", {"SeparateCertificateandCRLKeysCertificateSigningCACert"},
         "ValidSeparateCertificateandCRLKeysTest19EE", {"TrustAnchorRootCRL", "SeparateCertificateandCRLKeysCRL"},
         none, {0, 3}, nr, {}},
    };
    for (const PkitsCase& k : cases) run(k);
}

TEST_F(PkitsTest, DistributionPointsAndScopes) {
    const PkitsCase cases[] = {
        {"CRL only for CA certificates", {"onlyContainsCACertsCACert"}, "InvalidonlyContainsCACertsTest12EE",
         {"TrustAnchorRootCRL", "onlyContainsCACertsCACRL"}, none, {0, 3}, nr, {2}},
        {"CRL only for attribute certificates", {"onlyContainsAttributeCertsCACert"},
         "InvalidonlyContainsAttributeCertsTest14EE", {"TrustAnchorRootCRL", "onlyContainsAttributeCertsCACRL"},
         none, {0, 3}, nr, {2}},
        {"distribution point and IDP agree", {"distributionPoint1CACert"}, "ValiddistributionPointTest1EE",
         {"TrustAnchorRootCRL", "distributionPoint1CACRL"}, none, {0, 0}, nr, {}},
        {"distribution point and IDP agree, revoked", {"distributionPoint1CACert"},
         "InvaliddistributionPointTest2EE", {"TrustAnchorRootCRL", "distributionPoint1CACRL"}, none, {0, 1}, 1, {}},
        {"distribution point outside the IDP", {"distributionPoint1CACert"}, "InvaliddistributionPointTest3EE",
         {"TrustAnchorRootCRL", "distributionPoint1CACRL"}, none, {0, 3}, nr, {2}},
        // Names relative to the CRL issuer on either side.
        {"relative distribution point, full IDP", {"distributionPoint1CACert"}, "ValiddistributionPointTest4EE",
         {"TrustAnchorRootCRL", "distributionPoint1CACRL"}, none, {0, 0}, nr, {}},
        {"relative distribution point and IDP", {"distributionPoint2CACert"}, "ValiddistributionPointTest5EE",
         {"TrustAnchorRootCRL", "distributionPoint2CACRL"}, none, {0, 0}, nr, {}},
        {"relative distribution point and IDP, revoked", {"distributionPoint2CACert"},
         "InvaliddistributionPointTest6EE", {"TrustAnchorRootCRL", "distributionPoint2CACRL"}, none, {0, 1}, 1, {}},
        {"full distribution point, relative IDP", {"distributionPoint2CACert"}, "ValiddistributionPointTest7EE",
         {"TrustAnchorRootCRL", "distributionPoint2CACRL"}, none, {0, 0}, nr, {}},
        {"distribution point naming the CA only", {"distributionPoint2CACert"}, "InvaliddistributionPointTest8EE",
         {"TrustAnchorRootCRL", "distributionPoint2CACRL"}, none, {0, 3}, nr, {2}},
        {"no distribution point, relative IDP", {"distributionPoint2CACert"}, "InvaliddistributionPointTest9EE",
         {"TrustAnchorRootCRL", "distributionPoint2CACRL"}, none, {0, 3}, nr, {2}},
        {"distribution point, CRL without IDP", {"NoissuingDistributionPointCACert"},
         "ValidNoissuingDistributionPointTest10EE", {"TrustAnchorRootCRL", "NoissuingDistributionPointCACRL"}, none,
         {0, 0}, nr, {}},
    };
    for (const PkitsCase& k : cases) run(k);
}

TEST_F(PkitsTest, DeltaAndIndirectCRLs) {
    const PkitsCase cases[] = {
        // Delta CRLs are refused (code 5); the base CRL alone decides.
        {"delta CRL ignored, base says good", {"deltaCRLCA1Cert"}, "ValiddeltaCRLTest2EE",
         {"TrustAnchorRootCRL", "deltaCRLCA1deltaCRL", "deltaCRLCA1CRL"}, none, {0, 0}, nr, {5}},
        {"delta CRL ignored, base revokes", {"deltaCRLCA1Cert"}, "InvaliddeltaCRLTest3EE",
         {"TrustAnchorRootCRL", "deltaCRLCA1deltaCRL", "deltaCRLCA1CRL"}, none, {0, 1}, 1, {5}},
        {"on hold in the base, released only by the delta", {"deltaCRLCA1Cert"}, "ValiddeltaCRLTest5EE",
         {"TrustAnchorRootCRL", "deltaCRLCA1deltaCRL", "deltaCRLCA1CRL"}, none, {0, 1}, 6, {5}},
        {"indirect CRL with its issuer's certificate", {"indirectCRLCA3Cert"}, "ValidcRLIssuerTest28EE",
         {"TrustAnchorRootCRL", "indirectCRLCA3CRL", "indirectCRLCA3cRLIssuerCRL"},
         {"indirectCRLCA3cRLIssuerCert"}, {0, 0}, nr, {}},
        // Entries of an indirect CRL are matched against the issuer named by
        // the latest certificateIssuer entry extension.
        {"indirect CRL entry under another issuer, revoked", {"indirectCRLCA6Cert"}, "InvalidcRLIssuerTest31EE",
         {"TrustAnchorRootCRL", "indirectCRLCA5CRL"}, {"indirectCRLCA5Cert"}, {0, 1}, 1, {}},
        {"indirect CRL, issuer carried to later entries", {"indirectCRLCA6Cert"}, "InvalidcRLIssuerTest32EE",
         {"TrustAnchorRootCRL", "indirectCRLCA5CRL"}, {"indirectCRLCA5Cert"}, {0, 1}, 1, {}},
        {"indirect CRL, serial listed for another issuer", {"indirectCRLCA6Cert"}, "ValidcRLIssuerTest33EE",
         {"TrustAnchorRootCRL", "indirectCRLCA5CRL"}, {"indirectCRLCA5Cert"}, {0, 0}, nr, {}},
        // A distribution point naming a CRL issuer whose CRL is not indirect.
        {"cRLIssuer without an indirect CRL", {"indirectCRLCA2Cert"}, "InvalidcRLIssuerTest27EE",
         {"TrustAnchorRootCRL", "GoodCACRL"}, none, {0, 3}, nr, {1}},
    };
    for (const PkitsCase& k : cases) run(k);
}

TEST_F(PkitsTest, ReasonsSplitOverSeveralCRLs) {
    const PkitsCase cases[] = {
        {"revoked on the key-compromise CRL", {"onlySomeReasonsCA1Cert"}, "InvalidonlySomeReasonsTest15EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"}, none,
         {0, 1}, 1, {}},
        {"on hold on the other-reasons CRL", {"onlySomeReasonsCA1Cert"}, "InvalidonlySomeReasonsTest16EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"}, none,
         {0, 1}, 6, {}},
        // Together the CRLs leave some reasons uncovered; the failed directory
        // fetch for the rest makes the status 3.
        {"reasons not all covered", {"onlySomeReasonsCA2Cert"}, "InvalidonlySomeReasonsTest17EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA2CRL1", "onlySomeReasonsCA2CRL2"}, none, {0, 3}, nr, {}},
        {"two CRLs cover every reason", {"onlySomeReasonsCA3Cert"}, "ValidonlySomeReasonsTest18EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA3compromiseCRL", "onlySomeReasonsCA3otherreasonsCRL"}, none,
         {0, 0}, nr, {}},
        {"two distribution points cover every reason", {"onlySomeReasonsCA4Cert"}, "ValidonlySomeReasonsTest19EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"}, none,
         {0, 0}, nr, {}},
        {"revoked under one distribution point", {"onlySomeReasonsCA4Cert"}, "InvalidonlySomeReasonsTest20EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"}, none,
         {0, 1}, 1, {}},
        {"revoked under the other distribution point", {"onlySomeReasonsCA4Cert"}, "InvalidonlySomeReasonsTest21EE",
         {"TrustAnchorRootCRL", "onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"}, none,
         {0, 1}, 3, {}},
    };
    for (const PkitsCase& k : cases) run(k);
}

TEST_F(CheckerTest, DecidedLinksRecordTheCRLThatDecided) {
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_keycomp.der")});
    setEvidenceCRLs({fixture("root.crl"), fixture("ca.crl")});
    check(sessionTime());
    CCab record = link(2).properties().getCab("RevStatus");
    EXPECT_EQ(record.getInt("Status"), 1);
    EXPECT_EQ(record.getInt("RevocationReason"), 1);
    EXPECT_EQ(text(record.getBlob("RevocationTime")), "20270301000000Z");
    EXPECT_EQ(text(record.getBlob("Signer")), "cn=Revocation CA, o=Revocation Tests, c=US");
    EXPECT_EQ(text(record.getBlob("ValidFrom")), "20270501000000Z");
    EXPECT_EQ(text(record.getBlob("ValidTo")), "20370101000000Z");
    EXPECT_EQ(record.getInt("Source"), 1);
    EXPECT_STREQ(record.getText("IFaceID"), "Vorlane_CRLRevChecker");
    EXPECT_STREQ(record.getText("ProtocolID"), "CRL");
    // One revocation session per nested verification of a CRL issuer.
    int sessions = 0;
    for (auto it = link(2).beginRevocationSessions(); it != link(2).endRevocationSessions(); ++it) {
        EXPECT_EQ(it->getType(), "CRL");
        ++sessions;
    }
    EXPECT_EQ(sessions, 1);
    // The issuer's own chain is checked at the checker's "ReqRevCheck".
    ASSERT_FALSE(fakeVerify().requirements.empty());
    EXPECT_EQ(fakeVerify().requirements.back(), 1);
}

TEST_F(CheckerTest, ReasonsAndDatesOfTheEntryDecide) {
    struct Case {
        const char* ee;
        int32_t status, reason;
    };
    const int32_t nr = int32_t(kNotRevoked);
    const Case cases[] = {
        {"ee_good.der", 0, nr},
        {"ee_keycomp.der", 1, 1},
        {"ee_hold.der", 1, 6},         // certificateHold counts as revoked
        {"ee_removed.der", 0, nr},     // removeFromCRL does not
        {"ee_superseded.der", 1, 4},
        {"ee_future.der", 0, nr},      // revoked after the session time
        {"ee_critical.der", 3, nr},    // unknown critical entry extension
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ee);
        reset();
        makeChain({fixture("root.der"), fixture("ca.der"), fixture(k.ee)});
        setEvidenceCRLs({fixture("root.crl"), fixture("ca.crl")});
        check(sessionTime());
        EXPECT_EQ(getLinkRevStatus(link(2)), k.status);
        EXPECT_EQ(reasonOf(2), k.reason);
    }
}

TEST_F(CheckerTest, TheOutcomeOfTheIssuersVerificationDecidesWhetherACRLCounts) {
    struct Case {
        int32_t result;
        std::vector<int32_t> statuses;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {0, {0, 0}, {}},
        {1, {3, 3}, {3, 3}},  // no valid issuer: code 3 for each CRL
        {2, {2, 2}, {}},      // undetermined: no error for the CRL
        {3, {3, 3}, {3, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.result);
        reset();
        setPref("Vorlane_CRLRevChecker", "GoOnline", false);
        fakeVerify().forced = k.result;
        makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_good.der")});
        setEvidenceCRLs({fixture("root.crl"), fixture("ca.crl")});
        check(sessionTime());
        EXPECT_EQ(statuses(), k.statuses);
        EXPECT_EQ(loggedErrorCodes(), k.codes);
        EXPECT_EQ(hasLogLine("Could not find a valid CRL Issuer"), k.result != 0);
    }
}

TEST(FindRevocation, KeyCompromiseReachesBackBeforeTheCheckTime) {
    const CRL crl(fixture("ca.crl"));
    struct Case {
        const char* ee;
        const char* checkTime;
        const char* sessionTime;
        uint32_t reason;
        const char* revocationTime;  // null: left alone
    };
    const Case cases[] = {
        // Revoked 2027-03-01: keyCompromise counts even after the check time,
        {"ee_keycomp.der", "20270201000000Z", "20270601000000Z", 1, "20270301000000Z"},
        // other reasons only up to it,
        {"ee_superseded.der", "20270201000000Z", "20270601000000Z", kNotRevoked, nullptr},
        {"ee_superseded.der", "20270401000000Z", "20270601000000Z", 4, "20270301000000Z"},
        // and none after the session time.
        {"ee_keycomp.der", "20270201000000Z", "20270215000000Z", kNotRevoked, nullptr},
        {"ee_good.der", "20270601000000Z", "20270601000000Z", kNotRevoked, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.ee) + " checked at " + k.checkTime + " in a session at " + k.sessionTime);
        VQUtil::CTime revocationTime = timeOf("20000101000000Z");
        EXPECT_EQ(VQCrypt::findRevocation(crl, CCert(fixture(k.ee)), timeOf(k.sessionTime), timeOf(k.checkTime),
                                          revocationTime),
                  k.reason);
        EXPECT_EQ(text(revocationTime.toText(VQUtil::kGeneralizedTime)),
                  k.revocationTime ? k.revocationTime : "20000101000000Z");
    }
}

TEST_F(CheckerTest, ChainModelChecksAnIssuerAtTheDateOfTheCertificateItIssued) {
    // The sub-CA is revoked (superseded) on 2027-03-01; the leaf it issued
    // was made on 2027-02-01.
    for (int32_t model : {0, 1}) {
        SCOPED_TRACE(model);
        reset();
        setPref("Vorlane_Validation", "ValidityModel", model);
        makeChain({fixture("root.der"), fixture("ca.der"), fixture("subca.der"), fixture("leaf.der")});
        setEvidenceCRLs({fixture("root.crl"), fixture("ca.crl"), fixture("subca.crl")});
        check(sessionTime());
        EXPECT_EQ(statuses(), (std::vector<int32_t>{0, model == 1 ? 0 : 1, 0}));
        EXPECT_EQ(hasLogLine("CRL: chain model for subject cert: "), model == 1);
    }
}

TEST_F(CheckerTest, CRLsOutsideTheirPeriodOrDeltaAreRefusedWithTheirCodes) {
    struct Case {
        const char* crl;
        int32_t status;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"ca_expired.crl", 2, {0}},
        {"ca_future.crl", 2, {0}},
        {"ca_delta.crl", 2, {5}},
        {"ca_wrongkey.crl", 3, {3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.crl);
        reset();
        makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_good.der")});
        setEvidenceCRLs({fixture("root.crl"), fixture(k.crl)});
        check(sessionTime());
        EXPECT_EQ(getLinkRevStatus(link(2)), k.status);
        EXPECT_EQ(loggedErrorCodes(), k.codes);
    }
    // Ignoring validity dates lets the expired CRL decide.
    reset();
    setPref("Vorlane_CRLRevChecker", "IgnoreValidityDates", true);
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_good.der")});
    setEvidenceCRLs({fixture("root.crl"), fixture("ca_expired.crl")});
    check(sessionTime());
    EXPECT_EQ(getLinkRevStatus(link(2)), 0);
}

TEST_F(CheckerTest, DamagedCRLsEndInARecordedStatus) {
    // Octets of the CA's CRL damaged in turn (a spread over the headers of
    // the first 48 octets, then over the rest). The issuer's verification is
    // taken as good so that the damaged entries are read too: the check
    // never raises and always records a status.
    const CMemBlob good = fixture("ca.crl");
    for (uint32_t i = 0; i < good.size(); i += (i < 48 ? 4 : 61)) {
        SCOPED_TRACE(i);
        reset();
        setPref("Vorlane_CRLRevChecker", "GoOnline", false);
        fakeVerify().forced = 0;
        CMemBlob damaged(good);
        damaged[i] = uint8_t(damaged[i] ^ 0x5A);
        makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_critical.der")});
        setEvidenceCRLs({fixture("root.crl"), damaged});
        ASSERT_NO_THROW(check(sessionTime()));
        const int32_t status = getLinkRevStatus(link(2));
        EXPECT_GE(status, 0);
        EXPECT_LE(status, 3);
    }
}

TEST_F(CheckerTest, ShortAndUndecidedChains) {
    // One link: nothing written.
    makeChain({fixture("root.der")});
    check(sessionTime());
    EXPECT_FALSE(link(0).properties().has("RevStatus"));
    EXPECT_TRUE(hasLogLine("Finished CRL revocation checking on a chain of 1"));

    // Without an open session the check stops with an SDK error.
    reset();
    makeChain({fixture("root.der"), fixture("ca.der")});
    EXPECT_THROW(checkOpen(), VQUtil::CErr);

    // Links already decided are skipped entirely.
    reset();
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_keycomp.der")});
    VQPKI::setLinkRevStatus(link(1), 0);
    VQPKI::setLinkRevStatus(link(2), 1);
    check(sessionTime());
    EXPECT_FALSE(link(1).properties().getCab("RevStatus").has("IFaceID"));
    EXPECT_FALSE(link(2).properties().getCab("RevStatus").has("IFaceID"));
    EXPECT_FALSE(hasLogLine("CRL: Processing Certificate: "));

    // A link that was Trouble and ends Unknown keeps its earlier record.
    reset();
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_good.der")});
    VQUtil::SimpleException earlier(0x10000001, "earlier", 1);
    VQPKI::addLinkRevocationError(link(2), earlier);
    setEvidenceCRLs({fixture("root.crl")});
    check(sessionTime());
    CCab record = link(2).properties().getCab("RevStatus");
    EXPECT_EQ(record.getInt("Status"), 3);
    EXPECT_EQ(record.getCab("Errors").size(), 1u);
    EXPECT_FALSE(record.has("IFaceID"));
}

TEST_F(CheckerTest, ASessionRemembersDecidedStatusesAcrossChains) {
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_keycomp.der")});
    setEvidenceCRLs({fixture("root.crl"), fixture("ca.crl")});
    CRLRevChecker& checker = this->checker();
    checker.beginSession(context(), sessionTime());
    checker.beginSession(context(), pkitsTime());  // re-entered: the time is ignored
    auto* session = dynamic_cast<CRLSession*>(context().getSession(CRLRevChecker::kID));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->useCount, 1);
    checkOpen();
    EXPECT_EQ(session->statusByDigest.size(), 2u);

    // The same certificates in a second chain, with no evidence at all.
    const int verifications = int(fakeVerify().requirements.size());
    clearLog();
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_keycomp.der")});
    CCab empty;
    evidence() = CCab(empty);
    checkOpen();
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0, 1}));
    CCab record = link(2).properties().getCab("RevStatus");
    EXPECT_STREQ(record.getText("IFaceID"), "Vorlane_CRLRevChecker");
    EXPECT_FALSE(record.has("RevocationReason"));
    EXPECT_TRUE(hasLogLine("CRL: Revocation Status: Invalid"));
    EXPECT_EQ(int(fakeVerify().requirements.size()), verifications);

    checker.endSession(context());
    EXPECT_EQ(context().getSession(CRLRevChecker::kID), session);
    EXPECT_EQ(session->useCount, 0);
    checker.endSession(context());
    EXPECT_EQ(context().getSession(CRLRevChecker::kID), nullptr);
    checker.endSession(context());  // none left: nothing happens
}

TEST_F(CheckerTest, ARevokedChainDecidesTheVerdictOverAnUndecidedOne) {
    // Two trusted, path-valid chains to the same end certificate: one checked
    // with the CA's CRL (revoked), the other without any CRL (unknown).
    VQPKI::CertGraphImpl graph;
    const std::vector<CMemBlob> certs = {fixture("root.der"), fixture("ca.der"), fixture("ee_keycomp.der")};
    for (int i = 0; i < 2; ++i) {
        VQPKI::ChainIterator chain = graph.addChain();
        for (const CMemBlob& c : certs) chain->appendLink("PKC", c);
        VQPKI::setLinkTrustFlags(*chain->beginLinks(), 1);
    }
    VQPKI::ChainIterator withCRL = graph.beginChains();
    VQPKI::ChainIterator without = graph.beginChains();
    ++without;
    const std::pair<VQPKI::ChainIterator*, bool> runs[] = {{&without, false}, {&withCRL, true}};
    for (const auto& [chain, crls] : runs) {
        VQPKI::CabPrefContext prefs{CCab()};
        VQPKI::ICertSource source;
        CCab evidence;
        if (crls) {
            VQCrypt::storeEvidenceCRL(evidence, fixture("root.crl"));
            VQCrypt::storeEvidenceCRL(evidence, fixture("ca.crl"));
        }
        checker().beginSession(context(), sessionTime());
        checker().checkChain(context(), prefs, source, (*chain)->beginLinks(), (*chain)->endLinks(), evidence);
        checker().endSession(context());
        VQPKI::setChainRevStatus(**chain, VQPKI::combinedLinkRevStatus((*chain)->beginLinks(), (*chain)->endLinks()));
    }
    EXPECT_EQ(VQPKI::getChainRevStatus(*without), 2);
    EXPECT_EQ(VQPKI::getChainRevStatus(*withCRL), 1);
    EXPECT_EQ(VQPKI::graphRevocationSummary(graph), 1);
    VQPKI::ChainIterator best = graph.endChains();
    EXPECT_EQ(VQPKI::graphVerdict(graph, 2, best), 1);
    EXPECT_TRUE(best == withCRL);
}

TEST_F(CheckerTest, ProviderIdentity) {
    CRLRevChecker& checker = this->checker();
    EXPECT_EQ(text(checker.getName()), "CRL Revocation Checker");
    EXPECT_EQ(text(checker.getDescription()), "Does revocation checking according to RFC3280");
    EXPECT_STREQ(checker.getID(), "Vorlane_CRLRevChecker");
    EXPECT_STREQ(checker.getProtocolID(), "CRL");
    EXPECT_EQ(checker.getPriority(), 127);
    EXPECT_NE(dynamic_cast<VQCrypt::CRLCacheStub*>(&checker.cache()), nullptr);
    checker.registerProvider();
    auto it = VQPKI::ProviderRegistry::revocationCheckersBegin();
    ASSERT_NE(it, VQPKI::ProviderRegistry::revocationCheckersEnd());
    EXPECT_EQ(&*it, static_cast<VQPKI::IRevocationChecker*>(&checker));
    const std::pair<int32_t, const char*> texts[] = {{0, "Valid"}, {1, "Invalid"}, {2, "Unknown"},
                                                     {3, "Trouble"}, {4, ""},      {-1, ""}};
    for (const auto& [status, expected] : texts) EXPECT_EQ(text(VQCrypt::revStatusText(status)), expected);
}

}  // namespace
