// Certificate sources and issuer matching, issuer candidates, the effective
// key of a chain, and the type-0 signature parser and creator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestUtil.h"
#include "ber/BER.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "vqpki/CertProps.h"
#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/ProviderPrefs.h"
#include "vqpki/SigFactory.h"
#include "x509/CertName.h"

using namespace VQPKI;
using VQCrypt::CCert;
using VQUtil::CMemBlob;

namespace {

// Reads a file from the VQCRYPT_SERVICES_DATA directory. A missing or empty file is flagged as a
// test failure, but an empty blob is still returned so that the test can go on.
CMemBlob fixture(const std::string& name) {
    std::vector<uint8_t> b = vqtest::readFile(std::string(VQCRYPT_SERVICES_DATA) + "/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return CMemBlob(b.data(), uint32_t(b.size()));
}

// The search criteria hold their fields as unique_ptr, so each value is copied into a new blob.
std::unique_ptr<CMemBlob> blob(const CMemBlob& b) { return std::make_unique<CMemBlob>(b); }

// The SHA-1 key identifier of the certificate's key. This is the form that the keyHash criterion
// is compared against.
CMemBlob keyHashOf(const CCert& cert) {
    return cert.publicKey()->keyIdentifier(VQCrypt::CAlgorithmID(VQCrypt::SHA1Params()));
}

// The name-only case also matches imposter, which shows that imposter carries inter's subject
// name. A key identifier in the issued certificate therefore decides on its own, even a wrong one
// that matches nothing. Without one, name and signature are checked, and the signature rejects
// imposter, except for the DSA-signed certificate, where the name alone decides. A given keyHash
// overrides a wrong key identifier. Empty criteria match nothing.
TEST(IssuerMatching, CandidatesByCriteria) {
    const CCert root(fixture("root.der")), inter(fixture("inter.der")), imposter(fixture("imposter.der"));
    struct Case {
        const char* name;
        const char* issued;      // null: none
        bool withInterName;      // the criteria name the intermediate's subject
        bool withInterKeyHash;   // the criteria hold the intermediate's key hash
        bool root, inter, imposter;
    };
    const Case cases[] = {
        {"key identifier", "end.der", false, false, false, true, false},
        {"name and signature", "end-noaki.der", false, false, false, true, false},
        {"key identifier that does not match", "end-wrongaki.der", false, false, false, false, false},
        {"key identifier decides over the name", "end-othername.der", false, false, false, true, false},
        {"DSA-signed: name alone", "end-dsasig.der", false, false, false, true, true},
        {"key hash alone decides", "end-wrongaki.der", false, true, false, true, false},
        {"issuer name only", nullptr, true, false, false, true, true},
        {"no criteria", nullptr, false, false, false, false, false},
    };
    for (const Case& k : cases) {
        IssuerSearchCriteria criteria;
        if (k.issued) criteria.issuedCertificate = blob(fixture(k.issued));
        if (k.withInterName) criteria.issuerName = blob(inter.subject().derBytes());
        if (k.withInterKeyHash) criteria.keyHash = blob(keyHashOf(inter));
        IssuerMatcher matcher(criteria);
        EXPECT_EQ(matcher.matches(root), k.root) << k.name;
        EXPECT_EQ(matcher.matches(inter), k.inter) << k.name;
        EXPECT_EQ(matcher.matches(imposter), k.imposter) << k.name;
    }
}

struct Collected {
    CandidateCollection candidates;
    std::vector<std::string> subjects() const {
        std::vector<std::string> out;
        for (const auto& [cert, info] : candidates) out.push_back(vqtest::str(cert.subject().toText().toBlob(12)));
        return out;
    }
};

// A search by inter's subject returns the source's one certificate. It carries the source's trust
// flags of 1 and no trust source names, since the source was given no name.
TEST(CertSources, SingleCertificateAsTheInstallerUsesIt) {
    Context context;
    const CMemBlob interDER = fixture("inter.der");
    CertSourceFromSingleCert source(interDER, 1);
    CandidateCollection candidates;
    queryIssuerCandidates(context, nullptr, &CCert(interDER).subject(), nullptr, nullptr, candidates, source);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_TRUE(candidates.begin()->first.encoded().equals(interDER));
    EXPECT_EQ(candidates.begin()->second.trustFlags, 1);
    EXPECT_EQ(candidates.begin()->second.trustSources.size(), 0u);

    // The end certificate is not the source's: no trust, the record untouched.
    CertInfo record(4, "Earlier");
    EXPECT_FALSE(source.getTrustInfo(context, fixture("end.der"), &record));
    EXPECT_EQ(record.trustFlags, 4);
    EXPECT_STREQ(record.trustSources.getText("0"), "Earlier");
    // For its own certificate, the source overwrites the record. The flags become 1, and the
    // earlier Earlier entry is removed, not kept.
    EXPECT_TRUE(source.getTrustInfo(context, interDER, &record));
    EXPECT_EQ(record.trustFlags, 1);
    EXPECT_EQ(record.trustSources.size(), 0u);

    // A search whose issuer is not the source's certificate finds nothing;
    // the earlier candidates of the collection are gone.
    IssuerSearchCriteria criteria;
    criteria.issuedCertificate = blob(fixture("inter.der"));
    // inter is not its own issuer, so the search finds nothing. It also clears the one candidate
    // left from the query above.
    findIssuerCandidates(context, criteria, candidates, source);
    EXPECT_TRUE(candidates.empty());
    // The installer's source of a self-signed signer is its own issuer.
    CertSourceFromSingleCert self(fixture("root.der"), 1);
    criteria.issuedCertificate = blob(fixture("root.der"));
    findIssuerCandidates(context, criteria, candidates, self);
    EXPECT_EQ(candidates.size(), 1u);
}

TEST(CertSources, CompositionAsksEverySourceAndMergesTrust) {
    Context context;
    const CMemBlob interDER = fixture("inter.der");
    // a and b both hold inter, with flags 1 and 4, and only a is named. none holds root and does
    // not know inter.
    CertSourceFromSingleCert a(interDER, 1, "Store A"), b(interDER, 4), none(fixture("root.der"), 2, "Root");
    std::unique_ptr<CertSourceComposition> rest(new CertSourceComposition(&b, CertSourceComposition(&none)));
    CertSourceComposition both(&a, *rest);
    rest.reset();  // the composition keeps its own copy of the rest

    CertInfo record;
    // Both a and b know inter, so their flags 1 and 4 combine to 5. Only Store A is listed as a
    // trust source, because b has no name.
    EXPECT_TRUE(both.getTrustInfo(context, interDER, &record));
    EXPECT_EQ(record.trustFlags, 5);
    ASSERT_EQ(record.trustSources.size(), 1u);
    EXPECT_STREQ(record.trustSources.getText("0"), "Store A");

    CertInfo untouched(8, "Mine");
    // No member knows the end certificate, so the call returns false and leaves the record as it
    // was.
    EXPECT_FALSE(both.getTrustInfo(context, fixture("end.der"), &untouched));
    EXPECT_EQ(untouched.trustFlags, 8);
    EXPECT_EQ(untouched.trustSources.size(), 1u);

    // The same issuer reported by two sources is one candidate.
    CandidateCollection candidates;
    IssuerSearchCriteria criteria;
    criteria.issuedCertificate = blob(fixture("end.der"));
    // a and b both report inter as the issuer of end. The collection merges them into one
    // candidate, with flags 5 and the single source name.
    findIssuerCandidates(context, criteria, candidates, both);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.begin()->second.trustFlags, 5);
    EXPECT_EQ(candidates.begin()->second.trustSources.size(), 1u);
}

TEST(CertSources, CabinetSource) {
    Context context;
    VQUtil::CCab empty;
    CertSourceFromRXCab nothing(empty, 0);
    CandidateCollection candidates;
    IssuerSearchCriteria criteria;
    criteria.issuedCertificate = blob(fixture("end-noaki.der"));
    // A cabinet with no entries finds no issuer and gives no trust information.
    findIssuerCandidates(context, criteria, candidates, nothing);
    EXPECT_TRUE(candidates.empty());
    CertInfo record;
    EXPECT_FALSE(nothing.getTrustInfo(context, fixture("inter.der"), &record));

    VQUtil::CCab certs;
    certs.setBlob("0", fixture("root.der"));
    certs.setBlob("1", fixture("imposter.der"));
    certs.setBlob("2", fixture("inter.der"));
    CertSourceFromRXCab source(certs, 0, "Evidence");
    // The cabinet holds root, imposter and inter. Only inter is found, because imposter shares the
    // name but fails the signature check, as in CandidatesByCriteria. The cabinet's name becomes
    // the candidate's trust source.
    findIssuerCandidates(context, criteria, candidates, source);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_TRUE(candidates.begin()->first.encoded().equals(fixture("inter.der")));
    EXPECT_STREQ(candidates.begin()->second.trustSources.getText("0"), "Evidence");
    EXPECT_TRUE(source.getTrustInfo(context, fixture("imposter.der"), &record));
    // imposter is stored in the cabinet, so trust information is found, with the cabinet's flags
    // of 0.
    EXPECT_EQ(record.trustFlags, 0);

    // A stored blob that is no certificate fails the search.
    certs.setBlob("3", vqtest::bytes("not a certificate"));
    CertSourceFromRXCab broken(certs, 0, nullptr);
    criteria.issuedCertificate = blob(fixture("root.der"));
    // root is stored at 0 and could be found, yet the undecodable entry at 3 makes the whole
    // search throw CertDecode with a BerDecode cause rather than being skipped.
    EXPECT_SDK_ERROR(findIssuerCandidates(context, criteria, candidates, broken), VQCrypt::Err::CertDecode,
                     VQUtil::Err::BerDecode);
}

TEST(CertSources, PolicyIdentifierText) {
    struct Case {
        const char* policy;
        const char* sought;
        bool contains;
    };
    const Case cases[] = {
        {"1.2.3.45", "1.2.3.4", true}, {"1.2.3", "1.2.3.4", false}, {"2.1.2.3.4", "1.2.3.4", true},
        {"1.2.3.4", "1.2.3.4", true},  {"1.3.6.1", "1.2", false},
    };
    for (const Case& k : cases) {
        VQCrypt::COID policy{VQUtil::CText(k.policy)}, sought{VQUtil::CText(k.sought)};
        EXPECT_EQ(oidTextContains(policy, sought), k.contains) << k.policy << " / " << k.sought;
        // The COID overload and the std::string overload must agree on every case.
        EXPECT_EQ(oidTextContains(policy, std::string(k.sought)), k.contains) << k.policy;
    }
}

TEST(CertProps, DescribeCertificate) {
    const CCert root(fixture("root.der"));
    // The description has the form "DN: ", the subject text, " Serial: " and the serial in hex,
    // ending with a terminating zero byte.
    std::string text = vqtest::str(describeCertificate(root).toBlob(12));
    std::string subject = vqtest::str(root.subject().toText().toBlob(12));
    // The subject's text blob ends with that terminating byte. Dropping it lets the subject be
    // embedded in the expected string.
    subject.pop_back();
    EXPECT_NE(subject.find("Test Root"), std::string::npos);
    EXPECT_EQ(text, "DN: " + subject + " Serial: 01A2" + '\0');
}

TEST(CertGraph, CertificateOfALink) {
    CertChainImpl chain;
    IChainLink& link = *chain.appendLink("PKC", fixture("end.der"));
    // A PKC link decodes to a certificate of kind 0 that holds exactly the link's bytes.
    std::unique_ptr<VQCrypt::IBaseCert> cert(certificateOfLink(link));
    EXPECT_EQ(cert->kind(), 0);
    EXPECT_TRUE(cert->encoded().equals(fixture("end.der")));
}

TEST(CertProps, ChainPublicKeyInheritsDSAParameters) {
    CertChainImpl chain;
    chain.appendLink("PKC", fixture("dsa-root.der"));
    chain.appendLink("PKC", fixture("dsa-end-bare.der"));
    // The end key in dsa-end-bare.der has no DSA parameters. The effective key takes them from the
    // root above it, so its algorithm ID equals the root's.
    VQCrypt::CPublicKey effective(chainPublicKey(chain.beginLinks(), chain.endLinks()));
    const CCert root(fixture("dsa-root.der")), full(fixture("dsa-end.der"));
    EXPECT_TRUE(effective.getAlgorithmID().equals(root.publicKey()->getAlgorithmID()));
    // The bare key's bits with the root's parameters verify the end key's
    // signatures like the complete key.
    CMemBlob data = fixture("data.bin"), sig = fixture("data.dsa.sig");
    EXPECT_TRUE(VQCrypt::verifySignature(sig, data, VQCrypt::CAlgorithmID(VQCrypt::COID(VQCrypt::KnownOID::DSAWithSHA1), nullptr), effective));

    CertChainImpl empty;
    // An empty chain throws BadArgument. So does a chain whose last link is an AC and not a PKC.
    EXPECT_SDK_ERROR(chainPublicKey(empty.beginLinks(), empty.endLinks()), Err::BadArgument);
    chain.appendLink("AC", vqtest::bytes("ac"));
    EXPECT_SDK_ERROR(chainPublicKey(chain.beginLinks(), chain.endLinks()), Err::BadArgument);
}

// root has no validity-model extension, so no model is set. chain-model sets 1. end has no
// extension and keeps 1. shell-model sets 0. After reset, the caller's default of 7 comes back.
TEST(PrefContexts, ValidityModelFollowsTheEnteredCertificates) {
    ValidityModelCertificatePrefContext prefs;
    EXPECT_FALSE(prefs.has("Vorlane_Validation", "ValidityModel"));
    prefs.enterCertificate(CCert(fixture("root.der")));
    EXPECT_FALSE(prefs.has("Vorlane_Validation", "ValidityModel"));
    prefs.enterCertificate(CCert(fixture("chain-model.der")));
    EXPECT_EQ(prefs.getInt("Vorlane_Validation", "ValidityModel", 7), 1);
    // A certificate without the extension keeps the model.
    prefs.enterCertificate(CCert(fixture("end.der")));
    EXPECT_EQ(prefs.getInt("Vorlane_Validation", "ValidityModel", 7), 1);
    prefs.enterCertificate(CCert(fixture("shell-model.der")));
    EXPECT_EQ(prefs.getInt("Vorlane_Validation", "ValidityModel", 7), 0);
    prefs.reset();
    EXPECT_EQ(prefs.getInt("Vorlane_Validation", "ValidityModel", 7), 7);

    // The composition passes certificates to its members; without custom
    // certificate preferences the certificate stack stays empty.
    std::unique_ptr<PrefContextComposition> composed(makeDefaultPrefComposition());
    // The default composition forwards entered certificates to its validity-model member, so 1 is
    // reported here.
    composed->enterCertificate(CCert(fixture("chain-model.der")));
    EXPECT_EQ(composed->getInt("Vorlane_Validation", "ValidityModel", 7), 1);
    EXPECT_FALSE(composed->has("Vorlane_ChainBuilder", "LDAP"));
}

// ---- Signature parser and creator ----

class SigFactories : public ::testing::Test {
protected:
    // Registration has to come after initialize, because initialize replaces the factory maps with
    // empty ones.
    void SetUp() override {
        initialize();
        registerBuiltInSigFactories();
    }
    void TearDown() override { terminate(); }
};

// Always claims there is more to read, and every read throws.
class FailingSource : public VQUtil::IDataSource {
public:
    void rewind() override {}
    bool hasMore() const override { return true; }
    VQUtil::CConstMem read(uint32_t) override { throw VQUtil::SimpleException(0x10000001, "FailingSource", 1); }
};

// The type-0 parser expects an RSA signature value wrapped in a BER OCTET STRING. This helper
// produces that wrapping from the raw bytes.
CMemBlob octetString(const CMemBlob& raw) { return BER::encodeOctetString(raw).toMemBlob(); }

TEST_F(SigFactories, RFC3279ParserVerifiesRSAAndDSA) {
    CMemBlob data = fixture("data.bin");
    VQUtil::CDataSource source(data);
    const CCert rsaSigner(fixture("end.der")), dsaSigner(fixture("dsa-end.der"));

    CMemBlob rsaSig = octetString(fixture("data.rsa.sig"));
    std::unique_ptr<ISigParser> parser(SigFactory::createParser(0, rsaSig, source));
    // verify returns 0 for a valid signature and 1 for a bad one. For an RSA key the digest is
    // SHA-256, and the parser reports no signer certificate, certificates or attributes.
    EXPECT_EQ(parser->verify(*rsaSigner.publicKey()), 0);
    EXPECT_TRUE(parser->getDigestAlgorithm(*rsaSigner.publicKey()).getOID().isKnown(VQCrypt::KnownOID::SHA256));
    EXPECT_EQ(parser->getSignerCertificate().size(), 0u);
    EXPECT_EQ(parser->certificatesBegin(), parser->certificatesEnd());
    EXPECT_EQ(parser->authenticatedAttributesBegin(), parser->authenticatedAttributesEnd());

    // A flipped byte anywhere in the value, or a key that is not the
    // signer's, gives a bad signature.
    for (uint32_t at : {0u, 60u, 127u}) {
        CMemBlob flipped = fixture("data.rsa.sig");
        flipped[at] = uint8_t(flipped[at] ^ 0x01);
        CMemBlob badSig = octetString(flipped);
        parser.reset(SigFactory::createParser(0, badSig, source));
        EXPECT_EQ(parser->verify(*rsaSigner.publicKey()), 1) << at;
    }
    parser.reset(SigFactory::createParser(0, rsaSig, source));
    // The root's RSA key, the DSA signer's key and a different data source all give 1, not an
    // error.
    EXPECT_EQ(parser->verify(*CCert(fixture("root.der")).publicKey()), 1);
    EXPECT_EQ(parser->verify(*dsaSigner.publicKey()), 1);
    CMemBlob otherData = vqtest::bytes("Other bytes.\n");
    VQUtil::CDataSource otherSource(otherData);
    parser.reset(SigFactory::createParser(0, rsaSig, otherSource));
    EXPECT_EQ(parser->verify(*rsaSigner.publicKey()), 1);

    CMemBlob dsaSig = octetString(fixture("data.dsa.sig"));
    parser.reset(SigFactory::createParser(0, dsaSig, source));
    EXPECT_EQ(parser->verify(*dsaSigner.publicKey()), 0);
    // For a DSA key the digest is SHA-1 whatever the blob holds.
    CMemBlob garbage = vqtest::bytes("garbage");
    // The garbage blob is accepted when the parser is created. Its decoding only matters when
    // verify is called with an RSA key, below.
    parser.reset(SigFactory::createParser(0, garbage, source));
    EXPECT_TRUE(parser->getDigestAlgorithm(*dsaSigner.publicKey()).getOID().isKnown(VQCrypt::KnownOID::SHA1));

    // An RSA blob that is no OCTET STRING is an error, not a bad signature.
    try {
        // This parser was built from the garbage blob. verify throws VerifyFailed, carrying the
        // decoding error as its cause.
        parser->verify(*rsaSigner.publicKey());
        ADD_FAILURE() << "no error";
    } catch (const VQUtil::SimpleException& e) {
        EXPECT_EQ(e.code(), Err::VerifyFailed);
        EXPECT_NE(e.cause(), nullptr);
    }
    // A source that fails while it is read gives a bad signature.
    FailingSource failing;
    parser.reset(SigFactory::createParser(0, rsaSig, failing));
    // An exception from the data source while the data is read is reported as a bad signature, not
    // passed on.
    EXPECT_EQ(parser->verify(*rsaSigner.publicKey()), 1);
    EXPECT_SDK_ERROR(SigFactory::createParser(1, rsaSig, source), Err::NoSigFactory);
}

class FakeSigner : public VQCrypt::ISigner {
public:
    // Returns the same two bytes whatever the data or algorithm.
    CMemBlob sign(VQUtil::IDataSource&, const VQCrypt::CAlgorithmID&) override { return vqtest::hex("0102"); }
};

TEST_F(SigFactories, RFC3279Creator) {
    FakeSigner signer;
    const VQCrypt::CAlgorithmID sha256{VQCrypt::SHA256Params()};
    RFC3279SigCreator rsa(CCert(fixture("root.der")), &signer, sha256);
    // Before sign is called, there is no signature to return. Adding certificates is not supported
    // by this creator.
    EXPECT_SDK_ERROR(rsa.getSignature(), Err::NoSignature);
    EXPECT_SDK_ERROR(rsa.addCertificate(CMemBlob()), Err::SigCreatorUnsupported);
    using It = VQUtil::CIterator<const VQCrypt::ITVPair>;
    std::list<VQCrypt::ITVPair*> none;
    It b = VQUtil::makeIterator<const VQCrypt::ITVPair>(none.begin());
    EXPECT_EQ(rsa.getSignatureSize(b, b, b, b), 131u);  // 1024-bit key: 04 81 80 and 128 bytes
    RFC3279SigCreator dsa(CCert(fixture("dsa-root.der")), &signer, sha256);
    // The DSA signer's size comes out at 50, against 131 for the RSA root.
    EXPECT_EQ(dsa.getSignatureSize(b, b, b, b), 50u);

    CMemBlob data = vqtest::bytes("x");
    VQUtil::CDataSource source(data);
    rsa.sign(source);
    // The signer's two bytes 01 02 are wrapped as tag 04 and length 02, giving 04 02 01 02.
    EXPECT_EQ(vqtest::toHex(rsa.getSignature()), "04 02 01 02");
    EXPECT_TRUE(rsa.getDigestAlgorithm().equals(sha256));
    EXPECT_TRUE(rsa.getSignerCertificate().encoded().equals(fixture("root.der")));
}

}  // namespace
