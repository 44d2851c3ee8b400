// Attribute certificates built with the BER encoders (no public test vectors
// carry them): each test assembles the fields it needs around small defaults.
#include <memory>

#include "CertTestUtil.h"
#include "NamesTestUtil.h"
#include "TestUtil.h"
#include "vqcrypt/AttrCert.h"

using BER::CEncoding;
using VQCrypt::CAttrCert;
using VQCrypt::CCert;
using VQUtil::CMemBlob;

namespace {

// Directory of the certificate files that dataFile reads.
const std::string kData = VQCRYPT_CERTS_DATA;

// A missing or empty file is recorded as a non-fatal failure, and the test still goes on with an
// empty blob.
CMemBlob dataFile(const char* name) {
    std::vector<uint8_t> b = vqtest::readFile(kData + "/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return CMemBlob(b.data(), uint32_t(b.size()));
}

// An empty CEncoding part contributes nothing, so seq({}) encodes as 30 00.
CEncoding seq(std::initializer_list<CEncoding> parts) {
    BER::CSequenceEncoder s;
    for (const CEncoding& p : parts) s.add(p);
    return s.finish();
}
CEncoding raw(const std::string& hexText) { return CEncoding(vqtest::hex(hexText)); }
// The content octets are used as given under universal tag 2, so the caller fixes the exact
// INTEGER content; for example "2a" gives 02 01 2A.
CEncoding integer(const std::string& contentHex) { return BER::encodeUniversal(0, 0, 2, vqtest::hex(contentHex)); }
// Replaces the identifier with a context tag; a constructed input such as a SEQUENCE stays
// constructed.
CEncoding context(const CEncoding& e, uint32_t tag) { return BER::implicitTag(e, tag, BER::kContext); }

// Name ::= SEQUENCE OF SET OF { commonName PrintableString }
CEncoding name(const std::string& cn) {
    BER::CSetEncoder rdn;
    // The one value is a PrintableString (tag 19), which the name text later shows as "cn=...".
    rdn.add(seq({raw("0603 550403"), BER::encodeUniversal(0, 0, 19, vqtest::bytes(cn))}));
    return seq({rdn.finish()});
}
// directoryName wraps a Name in an explicit context [4]; rfc822 is a primitive context [1] holding
// the mail octets.
CEncoding directoryName(const CEncoding& n) { return BER::explicitTag(n, 4, BER::kContext); }
CEncoding rfc822(const std::string& mail) { return BER::encodeUniversal(BER::kContext, 0, 1, vqtest::bytes(mail)); }

// Both times are GeneralizedTime (tag 24); every built certificate gets this notBefore and
// notAfter.
CEncoding validity() {
    return seq({BER::encodeUniversal(0, 0, 24, vqtest::bytes("20200101000000Z")),
                BER::encodeUniversal(0, 0, 24, vqtest::bytes("20300101000000Z"))});
}
// An attribute whose SET holds one UTF8String (tag 12); the OID is passed as raw content octets.
CEncoding attribute(const std::string& oidHex, const std::string& value) {
    BER::CSetEncoder values;
    values.add(BER::encodeUniversal(0, 0, 12, vqtest::bytes(value)));
    return seq({BER::encodeUniversal(0, 0, 6, vqtest::hex(oidHex)), values.finish()});
}
// These AlgorithmIdentifier octets fill both the info's signature field and the outer
// signatureAlgorithm.
const CEncoding kSha256WithRSA = raw("300d06092a864886f70d01010b0500");

// The parts of the info that tests vary; attrCert places them around the fixed algorithm, validity
// and attribute SEQUENCE.
struct Fields {
    std::vector<CEncoding> head;  // version, holder, issuer: what varies most
    CEncoding serial = integer("2a");
    // One attribute by default; tests push more after it.
    std::vector<CEncoding> attributes{attribute("2b060105050a0104", "role-a")};
    std::vector<CEncoding> tail;  // issuerUniqueID, extensions
};

// The info is built in this order: head, algorithm, serial, validity, attribute SEQUENCE, tail. It
// is then wrapped with the algorithm and a BIT STRING with 0 unused bits and content 01 02 03 04.
CMemBlob attrCert(const Fields& f) {
    BER::CSequenceEncoder info;
    for (const CEncoding& e : f.head) info.add(e);
    info.add(kSha256WithRSA);
    info.add(f.serial);
    info.add(validity());
    BER::CSequenceEncoder attrs;
    for (const CEncoding& a : f.attributes) attrs.add(a);
    info.add(attrs.finish());
    for (const CEncoding& e : f.tail) info.add(e);
    return seq({info.finish(), kSha256WithRSA, raw("0305 00 01020304")}).toMemBlob();
}

// IssuerSerial of a certificate: its issuer as a directoryName and its serial.
CEncoding issuerSerialOf(const CCert& c, bool twoNames = false, const char* uid = nullptr) {
    // The certificate's issuer octets are rewrapped as a directoryName, and its serialNumber
    // content becomes an INTEGER.
    CEncoding issuer = directoryName(CEncoding(c.issuer().derBytes()));
    // twoNames repeats the same issuer, which the holder-matching test expects not to match.
    CEncoding names = twoNames ? seq({issuer, issuer}) : seq({issuer});
    CEncoding serial = BER::encodeUniversal(0, 0, 2, c.serialNumber());
    // uid is raw octets added after the serial as an issuerUID.
    return uid ? seq({names, serial, raw(uid)}) : seq({names, serial});
}

// Version 2: holder { [0] baseCertificateID } and issuer [0] V2Form { issuerName }.
Fields version2(const CEncoding& holder, const CEncoding& issuerNames) {
    Fields f;
    // Version INTEGER 1, then the holder, then the issuer as an implicit [0] around a SEQUENCE
    // holding the GeneralNames.
    f.head = {integer("01"), holder, context(seq({issuerNames}), 0)};
    return f;
}

// Enters the outer SEQUENCE and returns its first element, the info, header included.
CMemBlob infoOf(const CMemBlob& attrCertDer) {
    BER::CDecoder d(attrCertDer);
    d.enter(0, 16);
    return d.readElement();
}

}  // namespace

TEST(AttrCert, Version2DecodesCompletely) {
    CCert root(dataFile("rsa-root.der"));
    // The holder is an implicit [0] baseCertificateID naming root; the issuer carries two
    // directoryNames.
    Fields f = version2(seq({context(issuerSerialOf(root), 0)}),
                        seq({directoryName(name("Authority A")), directoryName(name("Authority B"))}));
    // All three attributes share one type; the checks below show that none is merged or dropped.
    f.attributes.push_back(attribute("2b060105050a0104", "role-b"));
    f.attributes.push_back(attribute("2b060105050a0104", "role-c"));
    // issuerUniqueID, then the extensions: a bare SEQUENCE OF Extension.
    f.tail = {raw("0302 00 ab"), seq({seq({raw("0603 551d38"), raw("0402 0500")})})};
    CMemBlob der = attrCert(f);
    CAttrCert ac(der);

    EXPECT_EQ(ac.kind(), 1);
    // Version INTEGER 1 is reported as version 2.
    EXPECT_EQ(ac.version(), 2);
    EXPECT_FALSE(ac.hasPublicKey());
    EXPECT_TRUE(ac.subject().isEmpty());
    // encoded() returns exactly the input octets.
    EXPECT_TRUE(ac.encoded().equals(der));
    EXPECT_EQ(vqtest::toHex(ac.serialNumber()), "2A");
    EXPECT_EQ(vqtest::toHex(ac.issuerUniqueID()), "AB");
    EXPECT_EQ(vqtest::toHex(ac.signatureValue()), "01 02 03 04");
    EXPECT_TRUE(ac.signatureAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA256WithRSA));
    // These are the millisecond values of the two GeneralizedTime strings in validity().
    EXPECT_EQ(ac.notBefore().millis(), 1577836800000.0);
    EXPECT_EQ(ac.notAfter().millis(), 1893456000000.0);
    // The signed bytes are the info element as it stands.
    BER::CDecoder d(der);
    d.enter(0, 16);
    EXPECT_TRUE(ac.signedBytes().equals(d.readElement()));

    // Issuer names are kept in reverse; the issuer name is the first
    // directoryName of that order, the one encoded last.
    std::vector<std::string> issuers;
    for (auto it = ac.issuerNamesBegin(), e = ac.issuerNamesEnd(); it != e; ++it)
        issuers.push_back(vqtest::utf8(it->toCertName().toText()));
    EXPECT_EQ(issuers, (std::vector<std::string>{"cn=Authority B", "cn=Authority A"}));
    EXPECT_EQ(vqtest::utf8(ac.issuer().toText()), "cn=Authority B");

    // Attributes of one type are all kept, in reverse order.
    std::vector<std::string> values;
    for (auto it = ac.attributesBegin(), e = ac.attributesEnd(); it != e; ++it) {
        EXPECT_EQ(vqtest::utf8((*it).getType().toText()), "1.3.6.1.5.5.10.1.4");
        CMemBlob v = (*it).encodeValue().toMemBlob();
        // The first four octets of each encoded value are headers with one-octet lengths; what
        // remains is the role text.
        values.push_back(vqtest::str(CMemBlob(v, 4, v.size() - 4, 64)));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"role-c", "role-b", "role-a"}));

    int exts = 0;
    // The single Extension comes from the tail.
    for (auto it = ac.extensions().begin(), e = ac.extensions().end(); it != e; ++it) ++exts;
    EXPECT_EQ(exts, 1);

    // The holder's baseCertificateID, and complete copies.
    std::unique_ptr<VQCrypt::CIssuerSerial> base = ac.holder().baseCertificateID();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->serial().equals(root.serialNumber()));
    // clone returns a new IBaseCert, owned here by the unique_ptr.
    std::unique_ptr<VQCrypt::IBaseCert> copy(ac.clone());
    EXPECT_TRUE(VQCrypt::encodingEquals(*copy, ac));
    EXPECT_TRUE(dynamic_cast<CAttrCert&>(*copy).issuer().equals(ac.issuer()));
    EXPECT_TRUE(dynamic_cast<CAttrCert&>(*copy).isHolder(root));
}

TEST(AttrCert, Version1Forms) {
    // No version element: the version 1 holder rules; an explicit [1] of
    // entity names.
    Fields f;
    // A version 1 holder as an explicit [1] of entity names, with the issuer as bare GeneralNames.
    f.head = {BER::explicitTag(seq({rfc822("holder@example.com")}), 1, BER::kContext),
              seq({directoryName(name("Authority"))})};
    CAttrCert noVersion(attrCert(f));
    EXPECT_EQ(noVersion.version(), 1);
    VQCrypt::CBaseName holder = noVersion.holder();
    EXPECT_EQ(holder.baseCertificateID(), nullptr);
    auto it = holder.entityNamesBegin();
    EXPECT_EQ(it->kind(), VQCrypt::CGeneralName::kRFC822Name);
    EXPECT_EQ(vqtest::utf8(noVersion.issuer().toText()), "cn=Authority");

    // Version INTEGER 0 is version 1 as well.
    f.head.insert(f.head.begin(), integer("00"));
    // With INTEGER 0 placed first, the same fields still decode as version 1.
    EXPECT_EQ(CAttrCert(attrCert(f)).version(), 1);

    // An issuer without a directoryName leaves the issuer name empty.
    f.head.back() = seq({rfc822("authority@example.com")});
    EXPECT_TRUE(CAttrCert(attrCert(f)).issuer().isEmpty());
}

TEST(AttrCert, DecodeErrors) {
    CCert root(dataFile("rsa-root.der"));
    CEncoding holderV2 = seq({context(issuerSerialOf(root), 0)});
    CEncoding issuerNames = seq({directoryName(name("Authority"))});

    Fields badVersion = version2(holderV2, issuerNames);
    // Version INTEGER 2 is refused; only 0, 1 or no version element are accepted in these tests.
    badVersion.head[0] = integer("02");
    Fields onlyBaseCertificate = version2(holderV2, issuerNames);
    // The V2Form holds an implicit [0] baseCertificateID instead of GeneralNames, so it has no
    // issuerName.
    onlyBaseCertificate.head[2] = context(seq({BER::implicitTag(issuerSerialOf(root), 0, BER::kContext)}), 0);
    Fields bothChoices;
    // A version 1 holder with both the [0] and the [1] choice present.
    bothChoices.head = {BER::explicitTag(issuerSerialOf(root), 0, BER::kContext),
                        BER::explicitTag(seq({rfc822("x@example.com")}), 1, BER::kContext), issuerNames};
    Fields trailing = version2(holderV2, issuerNames);
    // An empty extensions SEQUENCE followed by one more element.
    trailing.tail = {seq({}), integer("05")};

    // Failures inside the info are wrapped under this code, with the decoder's code listed after
    // it.
    const uint32_t wrapped = VQCrypt::Err::AttrCertDecode;
    struct Case {
        const char* name;
        CMemBlob der;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"version 2 integer", attrCert(badVersion), {wrapped, VQUtil::Err::BadVersion}},
        {"V2Form without issuerName", attrCert(onlyBaseCertificate), {wrapped, VQCrypt::Err::AttrCertNoIssuerName}},
        {"both holder choices", attrCert(bothChoices), {wrapped, VQCrypt::Err::HolderBothChoices}},
        {"element after extensions", attrCert(trailing), {wrapped, VQUtil::Err::BerDecode}},
        // Outside the info the decoder's own error reaches the caller.
        {"not a SEQUENCE", vqtest::hex("0400"), {VQUtil::Err::BerDecode}},
        {"info alone", seq({CEncoding(infoOf(attrCert(version2(holderV2, issuerNames))))}).toMemBlob(),
         {VQUtil::Err::BerDecode}},
    };
    for (const Case& c : cases) {
        try {
            CAttrCert ac(c.der);
            // Reached only when construction succeeds, which no case here should do.
            ADD_FAILURE() << c.name;
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(vqtest::codes(e), c.codes) << c.name;
        }
    }
}

TEST(AttrCert, HolderMatchesByBaseCertificateID) {
    CCert root(dataFile("rsa-root.der"));
    CCert other(dataFile("dsa-root.der"));
    CEncoding issuerNames = seq({directoryName(name("Authority"))});
    // The expected isHolder result against root and against other.
    struct Case {
        const char* name;
        CEncoding holder;
        bool matchesRoot, matchesOther;
    } cases[] = {
        {"issuer and serial", seq({context(issuerSerialOf(root), 0)}), true, false},
        {"two issuer names", seq({context(issuerSerialOf(root, true), 0)}), false, false},
        {"issuerUID, certificate without one", seq({context(issuerSerialOf(root, false, "0302 00 ab"), 0)}), true,
         false},
        // Entity names are not looked at when a baseCertificateID is present.
        {"baseCertificateID of another certificate with a matching entity name",
         seq({context(issuerSerialOf(other), 0), context(seq({directoryName(CEncoding(root.subject().derBytes()))}), 1)}),
         false, true},
        {"entity name equal to the subject", seq({context(seq({directoryName(CEncoding(root.subject().derBytes()))}), 1)}),
         true, false},
    };
    for (const Case& c : cases) {
        // Each holder goes into a version 2 certificate with the same issuer.
        CAttrCert ac(attrCert(version2(c.holder, issuerNames)));
        EXPECT_EQ(ac.isHolder(root), c.matchesRoot) << c.name;
        EXPECT_EQ(ac.isHolder(other), c.matchesOther) << c.name;
    }
}

TEST(AttrCert, HolderMatchesBySubjectAltName) {
    CCert emptySubject(dataFile("empty-subject-san.der"));
    ASSERT_TRUE(emptySubject.subject().isEmpty());
    CCert root(dataFile("rsa-root.der"));  // no subjectAltName
    CEncoding issuerNames = seq({directoryName(name("Authority"))});
    CAttrCert byMail(attrCert(version2(seq({context(seq({rfc822("holder@example.com")}), 1)}), issuerNames)));
    EXPECT_TRUE(byMail.isHolder(emptySubject));
    CAttrCert otherMail(attrCert(version2(seq({context(seq({rfc822("someone@example.com")}), 1)}), issuerNames)));
    EXPECT_FALSE(otherMail.isHolder(emptySubject));
    // root has neither a subjectAltName nor a subject equal to an rfc822 entity name.
    EXPECT_FALSE(byMail.isHolder(root));
    // An attribute certificate as the candidate: empty subject, no
    // subjectAltName.
    EXPECT_FALSE(byMail.isHolder(otherMail));
}

// Damaged attribute certificates: construction either succeeds or raises an
// SDK error, never anything worse.
TEST(AttrCert, DamagedInputNeverBreaksTheDecoder) {
    CCert root(dataFile("rsa-root.der"));
    // The holder has both a baseCertificateID and an entity name, and the tail adds an
    // issuerUniqueID and an extension, so damage can land in each part.
    Fields f = version2(seq({context(issuerSerialOf(root), 0), context(seq({rfc822("holder@example.com")}), 1)}),
                        seq({directoryName(name("Authority"))}));
    f.tail = {raw("0302 00 ab"), seq({seq({raw("0603 551d38"), raw("0402 0500")})})};
    CMemBlob der = attrCert(f);
    uint32_t state = 777;
    int decoded = 0;
    for (int i = 0; i < 120; ++i) {
        try {
            CAttrCert ac(vqtest::damaged(der, i, state));
            // After a successful decode, holder matching and issuer text must also run without
            // error.
            ac.isHolder(root);
            ac.issuer().toText();
            ++decoded;
        } catch (const VQUtil::ChainedException&) {
        }
    }
    // More than 5 of the 120 variants must still decode, so isHolder and toText really run on
    // damaged input.
    EXPECT_GT(decoded, 5);
}
