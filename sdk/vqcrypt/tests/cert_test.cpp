#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "CertTestUtil.h"
#include "NamesTestUtil.h"
#include "TestUtil.h"
#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CertName.h"
#include "x509/Extensions.h"

namespace fs = std::filesystem;
using VQCrypt::CCert;
using VQUtil::CMemBlob;

namespace {

const std::string kData = VQCRYPT_CERTS_DATA;

std::vector<fs::path> filesUnder(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

CMemBlob fileBlob(const fs::path& p) {
    std::vector<uint8_t> b = vqtest::readFile(p.string());
    EXPECT_FALSE(b.empty()) << p;
    return CMemBlob(b.data(), uint32_t(b.size()));
}
CMemBlob dataFile(const char* name) { return fileBlob(kData + "/" + name); }

bool selfSignatureVerifies(const CCert& c) {
    return VQCrypt::verifySignature(c.signatureValue(), c.signedBytes(), c.signatureAlgorithm(), *c.publicKey());
}

// The elements inside a DER SEQUENCE, and a SEQUENCE made of elements.
std::vector<CMemBlob> elements(const CMemBlob& der) {
    BER::CDecoder d(der);
    d.enter(0, 16);
    std::vector<CMemBlob> out;
    while (d.hasMore()) out.push_back(d.readElement());
    return out;
}
CMemBlob sequence(const std::vector<CMemBlob>& parts) {
    BER::CSequenceEncoder seq;
    for (const CMemBlob& p : parts) seq.add(BER::CEncoding(p));
    return seq.finish().toMemBlob();
}

using vqtest::base64;
using vqtest::pem;

}  // namespace

// Every root of the system's certificate store decodes, and every root whose
// key the SDK can use verifies its own signature. The SDK has no elliptic-
// curve algorithms: roots with an EC key (signed with ECDSA) decode but
// cannot be verified and are counted apart.
TEST(CertRoots, EveryRootDecodesAndVerifiesItself) {
    std::vector<fs::path> files = filesUnder(VQCRYPT_CA_CERTS, ".crt");
    ASSERT_GT(files.size(), 50u);
    const VQCrypt::COID ecPublicKey(vqtest::hex("2a8648ce3d0201"));
    int verified = 0, ec = 0;
    for (const fs::path& p : files) {
        try {
            CCert c(VQUtil::findPEM(fileBlob(p), "CERTIFICATE"));
            ASSERT_FALSE(c.subject().isEmpty()) << p;
            EXPECT_TRUE(c.subject().equals(c.issuer())) << p << " is not self-issued";
            EXPECT_GT(c.serialNumber().size(), 0u) << p;
            EXPECT_TRUE(c.notBefore() < c.notAfter()) << p;
            if (c.publicKey()->getAlgorithmOID() == ecPublicKey) {
                ++ec;
                EXPECT_FALSE(selfSignatureVerifies(c)) << p;
                continue;
            }
            EXPECT_GE(c.publicKey()->keySizeInBits(), 1024u) << p;
            if (selfSignatureVerifies(c))
                ++verified;
            else
                ADD_FAILURE() << p << " does not verify";
        } catch (const VQUtil::SimpleException& e) {
            ADD_FAILURE() << p << " code " << std::hex << e.code();
        }
    }
    EXPECT_EQ(verified + ec, int(files.size()));
    EXPECT_GT(verified, 100);
}

// Every PKITS certificate decodes completely.
std::vector<std::pair<fs::path, std::unique_ptr<CCert>>> pkitsCertificates() {
    std::vector<fs::path> files = filesUnder(VQCRYPT_VECTORS "/x509/PKITS_data/certs", ".crt");
    EXPECT_GT(files.size(), 300u);
    std::vector<std::pair<fs::path, std::unique_ptr<CCert>>> certs;
    for (const fs::path& p : files) {
        try {
            auto c = std::make_unique<CCert>(fileBlob(p));
            c->subject().toText();
            c->issuer().toText();
            c->serialNumber();
            c->notBefore();
            for (auto it = c->extensions().begin(), e = c->extensions().end(); it != e; ++it) (*it).getType();
            EXPECT_GT(c->publicKey()->keySizeInBits(), 0u) << p;
            EXPECT_GT(c->signedBytes().size(), 0u);
            certs.emplace_back(p, std::move(c));
        } catch (const VQUtil::SimpleException& e) {
            ADD_FAILURE() << p << " code " << std::hex << e.code();
        }
    }
    return certs;
}

TEST(CertPkits, EveryCertificateDecodes) { EXPECT_GT(pkitsCertificates().size(), 300u); }

// PKITS certificates verify with the key of a certificate named as their
// issuer, except those that the suite signs wrongly on purpose. Every fourth
// certificate is checked, to keep the run short.
TEST(CertPkits, SignaturesVerifyWithTheIssuersKey) {
    std::vector<std::pair<fs::path, std::unique_ptr<CCert>>> certs;
    for (const fs::path& p : filesUnder(VQCRYPT_VECTORS "/x509/PKITS_data/certs", ".crt"))
        certs.emplace_back(p, std::make_unique<CCert>(fileBlob(p)));
    std::multimap<std::string, const CCert*> bySubject;
    for (auto& [p, c] : certs) bySubject.emplace(vqtest::utf8(c->subject().toText()), c.get());
    int verified = 0;
    for (size_t i = 0; i < certs.size(); i += 4) {
        const fs::path& p = certs[i].first;
        const CCert& c = *certs[i].second;
        bool ok = false;
        auto range = bySubject.equal_range(vqtest::utf8(c.issuer().toText()));
        for (auto it = range.first; it != range.second && !ok; ++it)
            ok = VQCrypt::verifySignature(c.signatureValue(), c.signedBytes(), c.signatureAlgorithm(),
                                          *it->second->publicKey());
        std::string name = p.filename().string();
        // Signed wrongly on purpose; or signed with a DSA key that inherits
        // its domain parameters from its issuer, which the SDK does not do
        // (the key is refused with 0x2200000B).
        bool badOnPurpose = name == "BadSignedCACert.crt" || name == "InvalidEESignatureTest3EE.crt" ||
                            name == "InvalidDSASignatureTest6EE.crt" ||
                            name == "ValidDSAParameterInheritanceTest5EE.crt";
        if (ok) {
            ++verified;
            EXPECT_FALSE(badOnPurpose) << name << " verifies";
        } else {
            EXPECT_TRUE(badOnPurpose || range.first == range.second) << name << " does not verify";
        }
    }
    EXPECT_GT(verified, 85);
}

TEST(Cert, SelfSignedFixturesAndAccessors) {
    struct Case {
        const char* file;
        int sigAlg;
        const char* subject;
        const char* serialHex;
    } cases[] = {
        {"rsa-root.der", VQCrypt::KnownOID::SHA256WithRSA, "cn=Test Root, o=Acme, c=DE", "00 A1 B2"},
        {"dsa-root.der", VQCrypt::KnownOID::DSAWithSHA1, "cn=DSA Root, o=Acme", "07"},
    };
    for (const Case& k : cases) {
        CMemBlob der = dataFile(k.file);
        CCert c(der);
        EXPECT_EQ(c.kind(), 0);
        EXPECT_TRUE(c.hasPublicKey());
        EXPECT_TRUE(c.signatureAlgorithm().getOID().isKnown(k.sigAlg)) << k.file;
        EXPECT_EQ(vqtest::utf8(c.subject().toText()), k.subject);
        EXPECT_EQ(vqtest::toHex(c.serialNumber()), k.serialHex);
        EXPECT_TRUE(selfSignatureVerifies(c)) << k.file;
        EXPECT_TRUE(c.encoded().equals(der));
        EXPECT_TRUE(c.signedBytes().equals(elements(der)[0]));
        EXPECT_EQ(c.issuerUniqueID().size(), 0u);
        // The subject key identifier that the openssl tool wrote is the key
        // identifier of the public key by SHA-1.
        VQCrypt::CKeyIdentifier* ski = VQCrypt::subjectKeyIdentifierOf(c.extensions());
        ASSERT_NE(ski, nullptr);
        EXPECT_TRUE(ski->octets().equals(c.publicKey()->keyIdentifier(VQCrypt::CAlgorithmID(VQCrypt::SHA1Params()))));
        // The issuer as general names: one directoryName.
        int n = 0;
        for (auto it = c.issuerNamesBegin(), e = c.issuerNamesEnd(); it != e; ++it, ++n) {
            EXPECT_EQ(it->kind(), VQCrypt::CGeneralName::kDirectoryName);
            EXPECT_TRUE(it->toCertName().equals(c.issuer()));
        }
        EXPECT_EQ(n, 1);
        // A flipped octet in the signed part breaks the signature.
        CMemBlob tbs = c.signedBytes();
        tbs[tbs.size() - 5] = uint8_t(tbs[tbs.size() - 5] ^ 0x40);
        EXPECT_FALSE(VQCrypt::verifySignature(c.signatureValue(), tbs, c.signatureAlgorithm(), *c.publicKey()));
    }
}

TEST(Cert, SourceForms) {
    CMemBlob der = dataFile("rsa-root.der");
    CCert reference(der);

    // DER followed by other bytes: the bytes after the Certificate are ignored.
    CMemBlob trailing(der);
    trailing.append(vqtest::hex("0102030405"));
    CCert withTrailing(trailing);
    EXPECT_TRUE(withTrailing.encoded().equals(der));
    EXPECT_TRUE(VQCrypt::encodingEquals(withTrailing, reference));

    // Bare Base64 text decodes through the fallback.
    CCert fromBase64(base64(der));
    EXPECT_TRUE(fromBase64.subject().equals(reference.subject()));
    EXPECT_TRUE(fromBase64.encoded().equals(der));

    // PEM with the labels the certificate accepts.
    for (const char* label : {"X509 CERTIFICATE", "TRUSTED CERTIFICATE"}) {
        CCert c(pem(label, der));
        EXPECT_TRUE(VQCrypt::certIDEquals(c, reference)) << label;
        EXPECT_TRUE(selfSignatureVerifies(c)) << label;
    }
    // A trusted certificate from the openssl tool carries trust settings after
    // the Certificate inside the block.
    CCert trusted(dataFile("rsa-root.trusted.pem"));
    EXPECT_TRUE(VQCrypt::encodingEquals(trusted, reference));
    EXPECT_TRUE(selfSignatureVerifies(trusted));

    // The label CERTIFICATE is not accepted: the signed parts are empty and
    // the first field access fails.
    CCert plainLabel(pem("CERTIFICATE", der));
    EXPECT_EQ(plainLabel.signedBytes().size(), 0u);
    EXPECT_EQ(plainLabel.signatureValue().size(), 0u);
    EXPECT_SDK_ERROR(plainLabel.subject(), VQCrypt::Err::CertDecode, VQUtil::Err::BerDecode);

    // Two accepted blocks are ambiguous.
    CMemBlob two = pem("X509 CERTIFICATE", der);
    two.append(pem("TRUSTED CERTIFICATE", der));
    EXPECT_SDK_ERROR(CCert(two).signatureAlgorithm(), VQCrypt::Err::CertDecode, VQUtil::Err::Ambiguous);
}

TEST(Cert, MalformedInputFailsAtEveryAccessAndNeverEarlier) {
    CMemBlob der = dataFile("rsa-root.der");
    std::vector<CMemBlob> outer = elements(der);
    std::vector<CMemBlob> tbs = elements(outer[0]);
    // Version [0] INTEGER 3.
    std::vector<CMemBlob> badVersion = tbs;
    badVersion[0] = vqtest::hex("a003020103");
    // An unknown [4] after the key.
    std::vector<CMemBlob> unknownOptional = tbs;
    unknownOptional.push_back(vqtest::hex("a40100"));

    struct Case {
        const char* name;
        CMemBlob source;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"empty", CMemBlob(), {VQCrypt::Err::CertDecode, VQUtil::Err::BerDecode}},
        {"garbage", vqtest::hex("30 03 02 01"), {VQCrypt::Err::CertDecode, VQUtil::Err::BerDecode}},
        {"bad version", sequence({sequence(badVersion), outer[1], outer[2]}),
         {VQCrypt::Err::CertDecode, VQUtil::Err::BadVersion}},
        {"unknown optional", sequence({sequence(unknownOptional), outer[1], outer[2]}),
         {VQCrypt::Err::CertDecode, VQUtil::Err::InvalidData}},
    };
    for (const Case& c : cases) {
        CCert cert(c.source);  // never fails
        CCert copy(cert);
        for (int i = 0; i < 2; ++i) {
            try {
                cert.subject();
                ADD_FAILURE() << c.name;
            } catch (const VQUtil::SimpleException& e) {
                EXPECT_EQ(vqtest::codes(e), c.codes) << c.name;
            }
        }
        EXPECT_THROW(copy.notAfter(), VQUtil::SimpleException) << c.name;
    }
    // A certificate from DER still encodes as its first element when its
    // content does not decode.
    CMemBlob noSignature = sequence({outer[0], outer[1]});
    CCert unsigned_(noSignature);
    EXPECT_THROW(unsigned_.signedBytes(), VQUtil::SimpleException);
    EXPECT_TRUE(unsigned_.encoded().equals(noSignature));
    // A bad version is only found in the TBS fields; the signed parts are fine.
    CCert v(sequence({sequence(badVersion), outer[1], outer[2]}));
    EXPECT_GT(v.signedBytes().size(), 0u);
}

TEST(Cert, VersionOneWithExtensions) {
    CMemBlob der = dataFile("rsa-root.der");
    std::vector<CMemBlob> outer = elements(der);
    std::vector<CMemBlob> tbs = elements(outer[0]);
    ASSERT_EQ(tbs[0][0], 0xA0);
    tbs.erase(tbs.begin());
    CCert c(sequence({sequence(tbs), outer[1], outer[2]}));
    int n = 0;
    for (auto it = c.extensions().begin(), e = c.extensions().end(); it != e; ++it) ++n;
    EXPECT_EQ(n, 3);  // subject and authority key identifiers, basic constraints
    EXPECT_NE(VQCrypt::subjectKeyIdentifierOf(c.extensions()), nullptr);
}

TEST(Cert, OuterAndInnerSignatureAlgorithm) {
    CMemBlob der = dataFile("rsa-root.der");
    std::vector<CMemBlob> outer = elements(der);
    // The outer algorithm says SHA-1, the TBS field SHA-256.
    CCert c(sequence({outer[0], vqtest::hex("300d06092a864886f70d0101050500"), outer[2]}));
    EXPECT_TRUE(c.signatureAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA1WithRSA));
    c.subject();
    EXPECT_TRUE(c.signatureAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA256WithRSA));
}

TEST(Cert, SharingAndUnsharing) {
    CCert a(dataFile("rsa-root.der"));
    a.subject();
    std::unique_ptr<VQCrypt::IBaseCert> b(static_cast<const VQCrypt::IBaseCert&>(a).clone());
    auto& bc = dynamic_cast<CCert&>(*b);
    EXPECT_TRUE(bc.sharesWith(a));
    // Asking the clone for its issuer names fills a list: the clone gets an
    // implementation of its own.
    auto it = bc.issuerNamesBegin();
    EXPECT_FALSE(bc.sharesWith(a));
    EXPECT_TRUE(it->equals(*a.issuerNamesBegin()));
    // A handle whose implementation was made private is copied, not shared.
    CCert c(bc);
    EXPECT_FALSE(c.sharesWith(bc));
    EXPECT_TRUE(VQCrypt::encodingEquals(c, a));

    // The codec role: clone shares; decode starts over with other bytes.
    std::unique_ptr<VQCrypt::ICodec> codec(static_cast<const VQCrypt::ICodec&>(a).clone());
    EXPECT_TRUE(dynamic_cast<CCert&>(*codec).sharesWith(a));
    codec->decode(dataFile("dsa-root.der"));
    EXPECT_EQ(vqtest::utf8(dynamic_cast<CCert&>(*codec).subject().toText()), "cn=DSA Root, o=Acme");
    EXPECT_TRUE(codec->encode().toMemBlob().equals(dataFile("dsa-root.der")));
    EXPECT_EQ(vqtest::utf8(a.subject().toText()), "cn=Test Root, o=Acme, c=DE");
    EXPECT_FALSE(VQCrypt::certIDEquals(a, dynamic_cast<CCert&>(*codec)));
}

// Damaged certificates: every accessor either answers or raises an SDK error.
// Deterministic single-octet changes and truncations of a real certificate.
TEST(Cert, DamagedInputNeverBreaksTheDecoder) {
    CMemBlob der = dataFile("rsa-root.der");
    uint32_t state = 12345;
    int decoded = 0;
    // Half of the changes land in the modulus; each such key costs the kit
    // a slow exponentiation, so the count stays modest.
    for (int i = 0; i < 120; ++i) {
        CCert c(vqtest::damaged(der, i, state));
        try {
            c.signatureAlgorithm();
            c.subject().toText();
            c.issuer().equals(c.subject());
            c.publicKey()->keySizeInBits();
            for (auto it = c.extensions().begin(), e = c.extensions().end(); it != e; ++it) (*it).getType();
            for (auto it = c.issuerNamesBegin(), e = c.issuerNamesEnd(); it != e; ++it) it->kind();
            VQCrypt::verifySignature(c.signatureValue(), c.signedBytes(), c.signatureAlgorithm(), *c.publicKey());
            ++decoded;
        } catch (const VQUtil::ChainedException&) {
        }
    }
    EXPECT_GT(decoded, 15);
}
