#include <filesystem>

#include "TestUtil.h"
#include "X509Fakes.h"
#include "vqutil/BaseEncoding.h"

namespace fs = std::filesystem;

namespace {

template <class T>
VQUtil::CMemBlob roundTrip(const VQUtil::CMemBlob& der, T& target) {
    BER::CDecoder d(der);
    target.decode(d);
    return target.encode().toMemBlob();
}

std::vector<fs::path> filesUnder(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

VQUtil::CMemBlob fileBlob(const fs::path& p) {
    std::vector<uint8_t> b = vqtest::readFile(p.string());
    return VQUtil::CMemBlob(b.data(), uint32_t(b.size()));
}

// Whether a certificate's validity holds a GeneralizedTime before 2050, which
// the encoder writes as UTCTime.
bool generalizedTimeBefore2050(const VQUtil::CMemBlob& der) {
    static const VQUtil::CTime limit(2524608000u);
    BER::CDecoder d(der);
    d.enter(0, 16);
    d.enter(0, 16);
    if (d.current().tag == 0) d.readElement();
    for (int i = 0; i < 3; ++i) d.readElement();  // serial, signature, issuer
    d.enter(0, 16);
    bool found = false;
    for (int i = 0; i < 2; ++i) {
        bool generalized = d.current().tag == 24;
        if (d.readTime() < limit && generalized) found = true;
    }
    return found;
}

// Decodes every certificate and re-encodes it. The encoding is the same,
// except where the encoder is designed to normalise: unique identifiers are
// not written, and validity times before 2050 are written as UTCTime.
void checkCertificate(const fs::path& p, const VQUtil::CMemBlob& der, int& normalised) {
    vqtest::Cert cert;
    try {
        VQUtil::CMemBlob again = roundTrip(der, cert);
        if (again.equals(der)) return;
        ++normalised;
        EXPECT_TRUE(cert.tbs.uniqueIDs > 0 || generalizedTimeBefore2050(der)) << p << " re-encodes differently";
        vqtest::Cert second;
        EXPECT_TRUE(roundTrip(again, second).equals(again)) << p;
    } catch (const VQUtil::SimpleException& e) {
        ADD_FAILURE() << p << " code " << std::hex << e.code();
    }
}

TEST(X509RoundTrip, EveryCaCertificate) {
    std::vector<fs::path> files = filesUnder(VQCRYPT_CA_CERTS, ".crt");
    ASSERT_GT(files.size(), 50u);
    int normalised = 0;
    for (const fs::path& p : files) checkCertificate(p, VQUtil::findPEM(fileBlob(p), "CERTIFICATE"), normalised);
    EXPECT_LT(normalised, 5);
}

TEST(X509RoundTrip, EveryPkitsCertificate) {
    std::vector<fs::path> files = filesUnder(VQCRYPT_VECTORS "/x509/PKITS_data/certs", ".crt");
    ASSERT_GT(files.size(), 300u);
    int normalised = 0;
    for (const fs::path& p : files) checkCertificate(p, fileBlob(p), normalised);
    // UIDCACert, ValidNameUIDsTest6EE (unique identifiers), and the two
    // GeneralizedTime validity tests.
    EXPECT_EQ(normalised, 4);
}

TEST(X509RoundTrip, EveryPkitsCrl) {
    std::vector<fs::path> files = filesUnder(VQCRYPT_VECTORS "/x509/PKITS_data/crls", ".crl");
    ASSERT_GT(files.size(), 50u);
    for (const fs::path& p : files) {
        VQUtil::CMemBlob der = fileBlob(p);
        vqtest::CertList crl;
        try {
            VQUtil::CMemBlob again = roundTrip(der, crl);
            // CRL times are always written as UTCTime.
            if (p.filename() == "GeneralizedTimeCRLnextUpdateCACRL.crl")
                EXPECT_FALSE(again.equals(der));
            else
                EXPECT_TRUE(again.equals(der)) << p;
        } catch (const VQUtil::SimpleException& e) {
            ADD_FAILURE() << p << " code " << std::hex << e.code();
        }
    }
}

// ---------------------------------------------------------------------------
// Field-level cases, on a small TBSCertificate built from its parts.

const char kSerial[] = "02 01 07";
const char kAlg[] = "30 09 06 05 2B 0E 03 02 1D 05 00";
const char kName[] = "30 0C 31 0A 30 08 06 03 55 04 03 0C 01 41";
const char kValidity[] = "30 1E 17 0D 30 30 30 31 30 31 30 30 30 30 30 30 5A 17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A";
const char kSpki[] = "30 10 30 09 06 05 2B 0E 03 02 1D 05 00 03 03 00 AB CD";

VQUtil::CMemBlob tbs(const std::string& version, const std::string& tail) {
    VQUtil::CMemBlob content = vqtest::hex(version + kSerial + kAlg + kName + kValidity + kName + kSpki + tail);
    return BER::encodeUniversal(0, 0x20, 16, content).toMemBlob();
}

TEST(X509Codec, TbsVersions) {
    struct Case { const char* version; int decoded; } cases[] = {{"", 1}, {"A0 03 02 01 00", 1}, {"A0 03 02 01 02", 3}};
    for (const Case& c : cases) {
        vqtest::TBSCert t;
        BER::CDecoder d(tbs(c.version, ""));
        t.decode(d);
        EXPECT_EQ(t.ver, c.decoded) << c.version;
    }
    for (const char* version : {"A0 03 02 01 03", "A0 07 02 05 01 00 00 00 00"}) {
        vqtest::TBSCert bad;
        BER::CDecoder d(tbs(version, ""));
        EXPECT_SDK_ERROR(bad.decode(d), 0x21000005, 0x22000013);
    }
    vqtest::TBSCert t;
    BER::CDecoder ok(tbs("A0 03 02 01 02", ""));
    t.decode(ok);
    EXPECT_EQ(vqtest::toHex(t.encode().toMemBlob()), vqtest::toHex(tbs("A0 03 02 01 02", "")));
    t.ver = 1;
    EXPECT_TRUE(t.encode().toMemBlob().equals(tbs("", "")));
    t.ver = 4;
    EXPECT_SDK_ERROR(t.encode(), 0x21000004, 0x22000013);
}

TEST(X509Codec, OptionalElementsAfterTheKey) {
    vqtest::TBSCert t;
    BER::CDecoder d(tbs("A0 03 02 01 02", "A3 0D 30 0B 30 09 06 03 55 1D 13 04 02 30 00 81 02 00 FF"));
    t.decode(d);  // [3] before [1]: order is not enforced
    EXPECT_EQ(t.uniqueIDs, 1);
    EXPECT_EQ(t.exts.items.size(), 1u);
    EXPECT_FALSE(t.exts.items.front()->crit);
    EXPECT_EQ(vqtest::toHex(t.exts.items.front()->value), "30 00");

    vqtest::TBSCert unknown;
    BER::CDecoder u(tbs("", "84 01 00"));
    EXPECT_SDK_ERROR(unknown.decode(u), 0x21000005, 0x10000001);
    vqtest::TBSCert four;
    BER::CDecoder f(tbs("", "81 01 00 82 01 00 81 01 00 82 01 00"));
    EXPECT_SDK_ERROR(four.decode(f), 0x21000005, 0x21000003);
}

TEST(X509Codec, ValidityTimeTypes) {
    vqtest::TBSCert t;
    BER::CDecoder d(tbs("", ""));
    t.decode(d);
    struct Case { const char* time; uint8_t tag; } cases[] = {
        {"20491231235959Z", 0x17}, {"20500101000000Z", 0x18}, {"19490601000000Z", 0x17}};
    for (const Case& c : cases) {
        ASSERT_TRUE(t.before.fromBytes(vqtest::bytes(c.time), 24));
        VQUtil::CMemBlob out = t.encode().toMemBlob();
        BER::CDecoder r(out);
        r.enter(0, 16);
        for (int i = 0; i < 3; ++i) r.readElement();
        r.enter(0, 16);
        EXPECT_EQ(r.current().tag, c.tag) << c.time;
    }
}

TEST(X509Codec, ExtensionsAndNames) {
    vqtest::Extension e;
    BER::CDecoder d(vqtest::hex("30 0E 06 03 55 1D 13 01 01 FF 04 04 30 02 01 00"));
    e.decode(d);
    EXPECT_TRUE(e.crit);
    EXPECT_EQ(vqtest::toHex(e.encode().toMemBlob()), "30 0E 06 03 55 1D 13 01 01 FF 04 04 30 02 01 00");
    e.crit = false;
    EXPECT_EQ(vqtest::toHex(e.encode().toMemBlob()), "30 0B 06 03 55 1D 13 04 04 30 02 01 00");
    vqtest::Extension seg;
    BER::CDecoder s(vqtest::hex("30 0F 06 03 55 1D 13 24 08 04 01 30 04 03 02 01 00"));
    seg.decode(s);  // a constructed OCTET STRING holds the value in pieces
    EXPECT_EQ(vqtest::toHex(seg.value), "30 02 01 00");

    // One RDN with two attributes decodes into two, and encodes as two RDNs.
    const char* multi = "30 18 31 16 30 08 06 03 55 04 03 0C 01 41 30 0A 06 03 55 04 0A 13 03 4F 72 67";
    vqtest::Name n;
    BER::CDecoder m(vqtest::hex(multi));
    n.decode(m);
    EXPECT_EQ(n.attrs.size(), 2u);
    EXPECT_EQ(vqtest::toHex(n.encode().toMemBlob()),
              "30 1A 31 0A 30 08 06 03 55 04 03 0C 01 41 31 0C 30 0A 06 03 55 04 0A 13 03 4F 72 67");
    vqtest::Name lone;
    BER::CDecoder l(vqtest::hex("31 0A 30 08 06 03 55 04 03 0C 01 41 FF"));
    lone.decode(l);
    EXPECT_EQ(lone.attrs.size(), 1u);
    vqtest::Name empty;
    EXPECT_EQ(vqtest::toHex(empty.encode().toMemBlob()), "30 00");
}

VQUtil::CMemBlob certList(const std::string& tail) {
    VQUtil::CMemBlob content = vqtest::hex(std::string(kAlg) + kName + "17 0D 30 30 30 31 30 31 30 30 30 30 30 30 5A" + tail);
    return BER::encodeUniversal(0, 0x20, 16, content).toMemBlob();
}

TEST(X509Codec, CertListOptionalFields) {
    vqtest::TBSCertList minimal;
    BER::CDecoder d(certList(""));
    minimal.decode(d);
    EXPECT_FALSE(minimal.hasNext);
    EXPECT_TRUE(minimal.entries.items.empty());

    vqtest::TBSCertList full;
    BER::CDecoder f(certList(std::string("17 0D 30 30 30 31 30 32 30 30 30 30 30 30 5A ") +
                             "A0 0A 30 08 30 06 06 03 55 1D 14 04 00"));
    EXPECT_SDK_ERROR(full.decode(f), 0x21000005, 0x21000003);  // an empty extension value has no element

    vqtest::TBSCertList entries;
    BER::CDecoder e(certList("30 11 30 0F 02 01 05 17 0A 30 30 30 31 30 31 30 30 30 30"));
    entries.decode(e);
    ASSERT_EQ(entries.entries.items.size(), 1u);
    EXPECT_EQ(vqtest::toHex(entries.entries.items.front()->serial), "05");

    // Written always with version and nextUpdate; no entries and no [0] when empty.
    vqtest::TBSCertList out;
    BER::CDecoder o(certList(""));
    out.decode(o);
    VQUtil::CMemBlob written = out.encode().toMemBlob();
    BER::CDecoder w(written);
    w.enter(0, 16);
    EXPECT_EQ(w.readInteger(), 1);
    for (int i = 0; i < 4; ++i) w.readElement();
    EXPECT_FALSE(w.hasMore());

    vqtest::TBSCertList v2;
    BER::CDecoder bad(vqtest::hex("30 03 02 01 02"));
    EXPECT_SDK_ERROR(v2.decode(bad), 0x21000005, 0x22000013);
}

TEST(Collections, SequenceOfOrderFollowsTheCollection) {
    vqtest::ListOf<X509::ICertExtension, vqtest::Extension> list;
    EXPECT_EQ(vqtest::toHex(ASN1::encodeSequenceOf(list).toMemBlob()), "30 00");
    BER::CDecoder empty(vqtest::hex("30 00"));
    ASN1::decodeSequenceOf(list, empty);
    EXPECT_TRUE(list.items.empty());
    BER::CDecoder two(vqtest::hex("30 12 30 07 06 03 55 1D 13 04 00 30 07 06 03 55 1D 0F 04 00"));
    EXPECT_SDK_ERROR(ASN1::decodeSequenceOf(list, two), 0x21000005, 0x21000003);
    EXPECT_EQ(list.items.size(), 1u);  // the elements before the failure stay

    ASN1::IVersionDefault<1> v;
    EXPECT_EQ(vqtest::toHex(v.encodeVersion().toMemBlob()), "02 01 01");
    BER::CDecoder one(vqtest::hex("02 01 01"));
    v.decodeVersion(one);
    BER::CDecoder zero(vqtest::hex("02 01 00"));
    EXPECT_SDK_ERROR(v.decodeVersion(zero), 0x22000013);
}

}  // namespace
