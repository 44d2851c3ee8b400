/*
 * Tests the CRL class, its entries, and the CRL extension value codecs. One test walks every PKITS
 * CRL: it types each CRL and entry extension it knows, and verifies each signature with a
 * certificate found by matching the issuer's text name to a subject. Other tests build
 * CertificateLists by hand from the DER constants below. They show that construction never fails
 * and that accessors decode on demand, raise chained error codes on bad input, and decode again on
 * each access. The codec tests decode each value, check its fields, re-encode it to the same DER,
 * and re-decode into an existing object.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "TestUtil.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CRL.h"

namespace fs = std::filesystem;
using VQCrypt::CRL;
using VQCrypt::CRLEntry;
using VQCrypt::CRLReasonFlags;
using VQUtil::CMemBlob;
using vqtest::hex;

namespace {

const std::string kPkits = std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data";

// Only regular files whose extension matches exactly are kept. They are sorted, so the iteration
// order is the same on every run.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// This helper does not check for an empty result; a missing file simply gives an empty blob.
CMemBlob fileBlob(const fs::path& p) {
    std::vector<uint8_t> b = vqtest::readFile(p.string());
    return CMemBlob(b.data(), uint32_t(b.size()));
}

CMemBlob enc(const BER::CEncoding& e) { return e.toMemBlob(); }

CMemBlob seq(const std::vector<CMemBlob>& parts) {
    BER::CSequenceEncoder s;
    for (const CMemBlob& p : parts) s.add(BER::CEncoding(p));
    return s.finish().toMemBlob();
}

CMemBlob cat(const std::vector<CMemBlob>& parts) {
    CMemBlob out;
    for (const CMemBlob& p : parts) out.append(p);
    return out;
}

// Building blocks of a hand-made CertificateList.
const CMemBlob kSha256Rsa = hex("300d06092a864886f70d01010b0500");
// The DER constants are complete TLVs, so they can be passed straight to seq and cat.
const CMemBlob kSha1Rsa = hex("300d06092a864886f70d0101050500");
const CMemBlob kIssuer = hex("300d310b3009060355040313024341");  // CN=CA
const CMemBlob kThis = hex("170d3235303130313030303030305a");    // 2025-01-01
const CMemBlob kNext = hex("170d3235303230313030303030305a");    // 2025-02-01
// A BIT STRING with zero unused bits and the two signature octets AB CD.
const CMemBlob kSig = hex("030300abcd");

// The serial INTEGER holds exactly the hex content given, so a leading 00 as in "00ff" is kept.
// The revocation date is always kThis, and the extensions SEQUENCE is added only when it is
// non-empty.
CMemBlob entry(const char* serialHex, const CMemBlob& exts = CMemBlob()) {
    std::vector<CMemBlob> parts{enc(BER::encodeUniversal(0, 0, 2, hex(serialHex))), kThis};
    if (exts.size()) parts.push_back(exts);
    return seq(parts);
}

CMemBlob extension(const char* oidHex, const CMemBlob& value, bool critical = false) {
    std::vector<CMemBlob> parts{enc(BER::encodeUniversal(0, 0, 6, hex(oidHex)))};
    // DER writes criticality only when it is TRUE, as the BOOLEAN 01 01 ff. A false flag leaves
    // the field out.
    if (critical) parts.push_back(hex("0101ff"));
    parts.push_back(enc(BER::encodeOctetString(value)));
    return seq(parts);
}

// The outer algorithm defaults to SHA-256 with RSA, which can differ from the algorithm inside the
// TBS, as in FieldsOfAHandMadeList.
CMemBlob list(const CMemBlob& tbs, const CMemBlob& alg = kSha256Rsa) { return seq({tbs, alg, kSig}); }

std::string text(const VQUtil::CText& t) {
    CMemBlob b;
    // The text is converted to UTF-8 and any trailing zero octets are dropped, so the result
    // compares equal to plain string literals.
    VQUtil::textImplToBytes(t.handle(), b, VQUtil::kUTF8String);
    std::string s = vqtest::str(b);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

using vqtest::base64;
using vqtest::pem;

// Enters the outer SEQUENCE and returns each child as a whole TLV. An empty SEQUENCE gives an
// empty vector.
std::vector<CMemBlob> elements(const CMemBlob& der) {
    BER::CDecoder d(der);
    d.enter(0, 16);
    std::vector<CMemBlob> out;
    while (d.hasMore()) out.push_back(d.readElement());
    return out;
}

// A DSA key without domain parameters completed with those of its issuer's
// key (the path validator's parameter inheritance, done here by hand).
VQCrypt::CPublicKey withInheritedParams(const VQCrypt::CPublicKey& key, const VQCrypt::CPublicKey& issuerKey) {
    // A key's AlgorithmIdentifier with only its OID (one element) is rebuilt with the parameters
    // of the issuer key, when that key has OID plus parameters (two elements). The result is a new
    // SubjectPublicKeyInfo with the key's own OID, the issuer's parameters and the key's own bit
    // string. Any other shape returns the key unchanged.
    std::vector<CMemBlob> spki = elements(key.getEncodedKeyInfo());
    std::vector<CMemBlob> alg = elements(spki[0]);
    std::vector<CMemBlob> issuerAlg = elements(elements(issuerKey.getEncodedKeyInfo())[0]);
    if (alg.size() != 1 || issuerAlg.size() != 2) return key;
    return VQCrypt::CPublicKey(seq({seq({alg[0], issuerAlg[1]}), spki[1]}));
}

int entryCount(const CRL& crl) {
    int n = 0;
    for (auto it = crl.entriesBegin(), e = crl.entriesEnd(); it != e; ++it) ++n;
    return n;
}

// Sets the listed bit positions in a BIT STRING and wraps it. An empty list gives no bits set.
CRLReasonFlags flagsOf(std::initializer_list<int> bits) {
    BER::CBitString b;
    for (int i : bits) b.setBit(uint32_t(i), true);
    return CRLReasonFlags(b);
}

}  // namespace

// ---------------------------------------------------------------------------
// PKITS: every CRL decodes with its extensions typed, and its signature
// verifies with the key of a certificate whose subject is the CRL's issuer.

TEST(CRLPkits, EveryCRLDecodesAndVerifiesWithItsIssuer) {
    std::vector<std::unique_ptr<VQCrypt::CCert>> certs;
    std::multimap<std::string, const VQCrypt::CCert*> bySubject;
    // The multimap allows several certificates with the same subject. Each is then tried as a
    // possible issuer.
    for (const fs::path& p : filesIn(kPkits + "/certs", ".crt")) {
        // End-entity certificates issue no CRLs.
        const std::string n = p.filename().string();
        // The size check comes first so that compare never starts before the beginning of a short
        // name.
        if (n.size() > 6 && n.compare(n.size() - 6, 6, "EE.crt") == 0) continue;
        certs.push_back(std::make_unique<VQCrypt::CCert>(fileBlob(p)));
        try {
            // A certificate whose subject cannot be turned into text is kept, but it is not
            // indexed, so it can never be chosen as an issuer.
            bySubject.emplace(text(certs.back()->subject().toText()), certs.back().get());
        } catch (const VQUtil::SimpleException&) {
        }
    }
    const std::vector<fs::path> files = filesIn(kPkits + "/crls", ".crl");
    ASSERT_GT(files.size(), 150u);
    // Each key is only a tally label for one kind of extension. The totals are checked after the
    // loop.
    std::map<int, int> seen;  // known index of an extension -> times typed
    int verified = 0;
    for (const fs::path& p : files) {
        const std::string name = p.filename().string();
        SCOPED_TRACE(name);
        try {
            CRL crl(fileBlob(p));
            VQUtil::CTime t;
            EXPECT_TRUE(crl.thisUpdate(t));
            for (auto it = crl.extensions().begin(), e = crl.extensions().end(); it != e; ++it) {
                VQCrypt::IExtension& ext = *it;
                if (ext.getType().isKnown(VQCrypt::KnownOID::CRLNumber)) {
                    // A CRL number must have an INTEGER encoding longer than two octets, which
                    // means its tag and length plus at least one content octet.
                    EXPECT_GT(VQCrypt::extensionValueAs<VQCrypt::CRLNumber>(ext)->encoding().size(), 2u);
                    ++seen[46];
                } else if (ext.getType().isKnown(VQCrypt::KnownOID::DeltaCRLIndicator)) {
                    EXPECT_NE(VQCrypt::extensionValueAs<VQCrypt::DeltaCRLIndicator>(ext), nullptr);
                    ++seen[47];
                } else if (ext.getType().isKnown(VQCrypt::KnownOID::IssuingDistPoint)) {
                    auto* idp = VQCrypt::extensionValueAs<VQCrypt::IssuingDistributionPoint>(ext);
                    // Re-encoding gives the value read.
                    VQCrypt::IssuingDistributionPoint again(idp->encode().toMemBlob());
                    EXPECT_EQ(vqtest::toHex(again.encode().toMemBlob()), vqtest::toHex(idp->encode().toMemBlob()));
                    ++seen[48];
                } else if (ext.getType().isKnown(VQCrypt::KnownOID::AuthorityKeyId)) {
                    EXPECT_NE(VQCrypt::extensionValueAs<VQCrypt::CAuthorityKeyIdentifier>(ext), nullptr);
                    ++seen[38];
                }
            }
            for (auto it = crl.entriesBegin(), e = crl.entriesEnd(); it != e; ++it) {
                const CRLEntry& entry = *it;
                EXPECT_GT(entry.serialNumber().size(), 0u);
                EXPECT_TRUE(entry.revocationDate().isValid());
                VQCrypt::IExtensions& exts = entry.extensions();
                for (auto x = exts.begin(), xe = exts.end(); x != xe; ++x) {
                    if ((*x).getType().isKnown(VQCrypt::KnownOID::CRLReason)) {
                        int code = VQCrypt::extensionValueAs<VQCrypt::ReasonCode>(*x)->code;
                        // A reason code must be between 0 and 10 and must not be 7, the same range
                        // the ReasonCode codec accepts in ReasonCodesAndFlags.
                        EXPECT_TRUE(code >= 0 && code <= 10 && code != 7);
                        ++seen[50];
                    } else if ((*x).getType().isKnown(VQCrypt::CertificateIssuer::kExtension)) {
                        EXPECT_FALSE(VQCrypt::extensionValueAs<VQCrypt::CertificateIssuer>(*x)->empty());
                        ++seen[53];
                    }
                }
            }
            bool ok = false;
            // The first try is every certificate whose subject equals the CRL issuer. For each one
            // that fails, the issuer's own issuers are tried, filling in missing DSA domain
            // parameters from their keys.
            auto range = bySubject.equal_range(text(crl.issuer().toText()));
            for (auto it = range.first; it != range.second && !ok; ++it) {
                const VQCrypt::CCert& issuer = *it->second;
                ok = VQCrypt::verifySignature(crl.signatureValue(), crl.tbsBytes(), crl.signatureAlgorithm(),
                                              *issuer.publicKey());
                auto up = bySubject.equal_range(text(issuer.issuer().toText()));
                for (auto i = up.first; i != up.second && !ok; ++i)
                    ok = VQCrypt::verifySignature(crl.signatureValue(), crl.tbsBytes(), crl.signatureAlgorithm(),
                                                  withInheritedParams(*issuer.publicKey(), *i->second->publicKey()));
            }
            // Signed wrongly on purpose, or naming an issuer that no
            // certificate has.
            const bool badOnPurpose = name == "BadCRLSignatureCACRL.crl" || name == "TwoCRLsCABadCRL.crl" ||
                                      (name == "BadCRLIssuerNameCACRL.crl" && range.first == range.second);
            if (ok)
                ++verified;
            else
                EXPECT_TRUE(badOnPurpose) << "does not verify";
        } catch (const VQUtil::SimpleException& e) {
            // Any SDK exception fails only this file. Its code is printed in hex, and the loop
            // goes on with the next file.
            ADD_FAILURE() << "code " << std::hex << e.code();
        }
    }
    // Exactly three files are expected not to verify, so each of the three excused files must
    // really fail.
    EXPECT_EQ(verified, int(files.size()) - 3);
    // Every PKITS CRL must carry both a CRL number and an authority key identifier extension.
    EXPECT_EQ(seen[46], int(files.size()));
    EXPECT_EQ(seen[38], int(files.size()));
    EXPECT_GT(seen[47], 0);
    EXPECT_GT(seen[48], 10);
    EXPECT_GT(seen[50], 30);
    EXPECT_GT(seen[53], 0);
}

// ---------------------------------------------------------------------------
// Decoding on demand.

TEST(CRL, FieldsOfAHandMadeList) {
    const CMemBlob e1 = entry("01"), e2 = entry("00ff", seq({extension("551d15", hex("0a0101"))}));
    // The TBS has version 1 (v2), a SHA-1 with RSA algorithm, kIssuer, both times, two entries,
    // and [0] EXPLICIT extensions holding a CRL number with value INTEGER 7. The second entry
    // carries a reason code extension with value ENUMERATED 1.
    const CMemBlob tbs = seq({hex("020101"), kSha1Rsa, kIssuer, kThis, kNext, seq({e1, e2}),
                              enc(BER::explicitTag(BER::CEncoding(seq({extension("551d14", hex("020107"))})), 0,
                                                   BER::kContext))});
    const CMemBlob der = list(tbs);
    CRL crl(der);
    // Before any TBS access the outer algorithm is in place; afterwards the
    // TBS signature field has overwritten it.
    EXPECT_TRUE(crl.signatureAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA256WithRSA));
    EXPECT_EQ(text(crl.issuer().toText()), "cn=CA");
    EXPECT_TRUE(crl.signatureAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA1WithRSA));
    EXPECT_TRUE(crl.tbsBytes().equals(tbs));
    EXPECT_EQ(vqtest::toHex(crl.signatureValue()), "AB CD");
    // Both times start at a non-zero value, so the millis checks show that the accessors really
    // overwrote them.
    VQUtil::CTime t(1), n(1);
    ASSERT_TRUE(crl.thisUpdate(t));
    ASSERT_TRUE(crl.nextUpdate(n));
    // These are the milliseconds since the epoch of the kThis and kNext times.
    EXPECT_EQ(t.millis(), 1735689600000.0);
    EXPECT_EQ(n.millis(), 1738368000000.0);
    std::vector<std::string> serials;
    for (auto it = crl.entriesBegin(), e = crl.entriesEnd(); it != e; ++it) serials.push_back(vqtest::toHex((*it).serialNumber()));
    EXPECT_EQ(serials, (std::vector<std::string>{"01", "00 FF"}));
    auto second = crl.entriesBegin();
    ++second;
    // The copied entry is used after the list is cleared below. It must still give its extensions
    // and re-encode to e2 by itself.
    CRLEntry kept = *second;  // outlives the list
    auto* number = VQCrypt::findExtensionValue<VQCrypt::CRLNumber>(crl.extensions());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(vqtest::toHex(number->encoding()), "02 01 07");
    EXPECT_TRUE(crl.encode().toMemBlob().equals(der));
    // Decoding an empty blob replaces the list's contents, but the entry copied earlier must not
    // be affected.
    crl.decode(CMemBlob());
    EXPECT_EQ(VQCrypt::findExtensionValue<VQCrypt::ReasonCode>(kept.extensions())->code, 1);
    EXPECT_TRUE(kept.encode().toMemBlob().equals(e2));
    CRLEntry fromBytes(e2);
    EXPECT_EQ(vqtest::toHex(fromBytes.serialNumber()), "00 FF");
}

TEST(CRL, OptionalPartsAbsent) {
    // Version 1 (no version INTEGER), no nextUpdate, no revoked certificates.
    CRL crl(list(seq({kSha256Rsa, kIssuer, kThis})));
    // out starts at a known value. nextUpdate returning false must leave it untouched.
    VQUtil::CTime before(5), out(5);
    const double unchanged = out.millis();
    EXPECT_FALSE(crl.nextUpdate(out));
    EXPECT_EQ(out.millis(), unchanged);
    EXPECT_TRUE(crl.thisUpdate(out));
    EXPECT_TRUE(crl.entriesBegin() == crl.entriesEnd());
    EXPECT_EQ(crl.extensions().size(), 0u);
    // A GeneralizedTime nextUpdate and an empty revokedCertificates list.
    CRL other(list(seq({kSha256Rsa, kIssuer, kThis, hex("180f32303530303130313030303030305a"), seq({})})));
    EXPECT_TRUE(other.nextUpdate(out));
    EXPECT_EQ(entryCount(other), 0);
}

TEST(CRL, SourceForms) {
    const CMemBlob der = list(seq({kSha256Rsa, kIssuer, kThis, seq({entry("05")})}));
    // PEM with the accepted label, bare Base64 (through the fallback), and a
    // copy that shares the implementation.
    for (const CMemBlob& source : {pem("X509 CRL", der), base64(der)}) {
        CRL crl(source);
        EXPECT_EQ(entryCount(crl), 1);
        EXPECT_TRUE(crl.encode().toMemBlob().equals(der));
        CRL copy(crl);
        EXPECT_TRUE(copy.sharesWith(crl));
        EXPECT_EQ(entryCount(copy), 1);
    }
    // PEM under another label: the signed parts are silently empty and the
    // first TBS accessor fails.
    CRL wrongLabel(pem("CRL", der));
    EXPECT_EQ(wrongLabel.tbsBytes().size(), 0u);
    EXPECT_EQ(wrongLabel.signatureValue().size(), 0u);
    EXPECT_SDK_ERROR(wrongLabel.issuer(), 0x21000010, 0x21000003);
    // Two blocks with the label.
    CRL twice(cat({pem("X509 CRL", der), pem("X509 CRL", der)}));
    // Two PEM blocks with the accepted label are rejected when the signed parts are first read.
    EXPECT_SDK_ERROR(twice.tbsBytes(), 0x21000010, 0x10000015);
}

TEST(CRL, TbsBytesKeepTheirLengthForm) {
    const CMemBlob tbs = seq({kSha256Rsa, kIssuer, kThis});
    // The same TBSCertList with a long-form length (0x81 nn).
    CMemBlob longForm = hex("3081");
    longForm.append(uint8_t(tbs.size() - 2));
    longForm.append(tbs.data() + 2, tbs.size() - 2);
    // The outer SEQUENCE is put together by hand: the encoders would write
    // the short form.
    const CMemBlob content = cat({longForm, kSha256Rsa, kSig});
    CMemBlob der = hex("30");
    // A single length octet is enough because the content here is 68 octets, below 128.
    der.append(uint8_t(content.size()));
    der.append(content);
    CRL crl(der);
    // tbsBytes must return the octets exactly as read, long-form header included, because the
    // signature is computed over those octets.
    EXPECT_TRUE(crl.tbsBytes().equals(longForm));
    EXPECT_EQ(text(crl.issuer().toText()), "cn=CA");
}

// Malformed input raises 0x21000010 from the accessor that decodes, chained
// to the innermost cause; the next access decodes again and fails alike.
TEST(CRL, MalformedInput) {
    const CMemBlob good = list(seq({kSha256Rsa, kIssuer, kThis, seq({entry("05")})}));
    CMemBlob truncated(good, 0, good.size() - 3);
    CMemBlob garbledTag(good);
    // With the short-form outer header, index 2 is the tag of the TBSCertList.
    garbledTag[2] = 0x31;  // the TBSCertList made a SET
    CMemBlob trailing = cat({good, hex("00")});
    struct Case {
        const char* what;
        CMemBlob source;
        bool signedPartsFail;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"empty", CMemBlob(), true, {0x21000010, 0x21000003}},
        {"not BER", vqtest::bytes("hello, world"), true, {0x21000010, 0x21000003}},
        {"truncated", truncated, true, {0x21000010, 0x21000003}},
        {"version 0", list(seq({hex("020100"), kSha256Rsa, kIssuer, kThis})), false, {0x21000010, 0x22000013}},
        {"version 2", list(seq({hex("020102"), kSha256Rsa, kIssuer, kThis})), false, {0x21000010, 0x22000013}},
        {"element left over", list(seq({kSha256Rsa, kIssuer, kThis, kNext, seq({}), hex("0500")})), false,
         {0x21000010, 0x21000003}},
        {"no thisUpdate", list(seq({kSha256Rsa, kIssuer})), false, {0x21000010, 0x21000003}},
        {"bad time", list(seq({kSha256Rsa, kIssuer, hex("170d3235313333313030303030305a")})), false,
         {0x21000010, 0x21000003}},
        {"entry without date", list(seq({kSha256Rsa, kIssuer, kThis, seq({seq({hex("020101")})})})), false,
         {0x21000010, 0x21000003}},
        {"TBS made a SET", garbledTag, false, {0x21000010, 0x21000003}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor only stores the source. Copies are made before any access, so the copy
        // must fail on its own when it is first used.
        CRL crl(c.source);  // never fails
        CRL copy(crl);
        if (c.signedPartsFail) {
            try {
                crl.tbsBytes();
                ADD_FAILURE() << "no error";
            } catch (const VQUtil::SimpleException& e) {
                EXPECT_EQ(vqtest::codes(e), c.codes);
            }
        } else {
            EXPECT_GT(crl.tbsBytes().size(), 0u);
        }
        // The same codes come back on a second call, so a failed decode is not stored; it is
        // attempted again.
        for (int i = 0; i < 2; ++i) {
            try {
                crl.issuer();
                ADD_FAILURE() << "no error";
            } catch (const VQUtil::SimpleException& e) {
                EXPECT_EQ(vqtest::codes(e), c.codes);
            }
        }
        EXPECT_THROW(copy.entriesBegin(), VQUtil::SimpleException);
    }
    // An element after the CertificateList is not part of it.
    CRL withTrailing(trailing);
    // The extra 00 after the outer SEQUENCE is ignored rather than rejected, and the single entry
    // still decodes.
    EXPECT_EQ(entryCount(withTrailing), 1);
}

// ---------------------------------------------------------------------------
// Extension value codecs.

TEST(CRLExtensions, ReasonCodesAndFlags) {
    for (int code = -1; code <= 12; ++code) {
        SCOPED_TRACE(code);
        CMemBlob der = enc(BER::encodeEnumerated(code));
        // Negative codes, codes above 10 and the unused value 7 are refused with 0x21000003. Every
        // other code decodes and encodes back to the same ENUMERATED.
        if (code < 0 || code > 10 || code == 7) {
            EXPECT_SDK_ERROR(VQCrypt::ReasonCode r(der), 0x21000003);
        } else {
            VQCrypt::ReasonCode r(der);
            EXPECT_EQ(r.code, code);
            EXPECT_TRUE(r.encode().toMemBlob().equals(der));
        }
    }
    struct {
        int code;
        std::vector<int> bits;
    } table[] = {{0, {0}}, {1, {1}}, {6, {6}}, {7, {}}, {8, {}}, {9, {7}}, {10, {8}}};
    for (auto& row : table) {
        CRLReasonFlags f(row.code);
        std::vector<int> bits;
        for (int i = 0; i < 16; ++i)
            if (f.flags().bit(uint32_t(i))) bits.push_back(i);
        EXPECT_EQ(bits, row.bits) << row.code;
    }
    // 03 03 07 FF 80 is a BIT STRING of three octets: 7 unused bits, FF for bits 0 to 7, and 80
    // for bit 8, so nine reasons in all.
    EXPECT_EQ(vqtest::toHex(CRLReasonFlags::allReasons().encode().toMemBlob()), "03 03 07 FF 80");
    // hasReasonsNotIn is true when this set has a bit the other lacks. For example, {1,6} against
    // {1,3,5} is true because of bit 6, and two empty sets give false.
    EXPECT_FALSE(flagsOf({1, 3}).hasReasonsNotIn(flagsOf({1, 3, 5})));
    EXPECT_TRUE(flagsOf({1, 6}).hasReasonsNotIn(flagsOf({1, 3, 5})));
    EXPECT_TRUE(flagsOf({1, 2}).hasReasonsNotIn(flagsOf({1, 3, 5})));
    EXPECT_FALSE(CRLReasonFlags().hasReasonsNotIn(CRLReasonFlags()));
    EXPECT_FALSE(CRLReasonFlags::allReasons().hasReasonsNotIn(flagsOf({0, 1, 2, 3, 4, 5, 6, 7, 8})));
    CRLReasonFlags a = flagsOf({1});
    // operator| returns a new set and leaves a unchanged, while unionWith changes a in place and
    // returns a reference to a.
    CRLReasonFlags u = a | flagsOf({4});
    EXPECT_FALSE(a.flags().bit(4));
    EXPECT_TRUE(u.flags().bit(1) && u.flags().bit(4));
    EXPECT_EQ(&a.unionWith(flagsOf({8})), &a);
    EXPECT_TRUE(a.flags().bit(8));
}

TEST(CRLExtensions, IssuingDistributionPoint) {
    // fullName of one URI, indirectCRL TRUE.
    const CMemBlob uri = hex("8616687474703a2f2f782e6578616d706c652f612e63726c");
    // a0 1a is distributionPoint [0] of 26 octets. a0 18 is fullName [0] of 24 octets, wrapping
    // the 22-octet [6] URI. 84 01 ff is indirectCRL [4] TRUE.
    const CMemBlob input = seq({cat({hex("a0"), hex("1a"), hex("a0"), hex("18"), uri}), hex("8401ff")});
    VQCrypt::IssuingDistributionPoint idp(input);
    ASSERT_NE(idp.distributionPoint, nullptr);
    ASSERT_EQ(idp.distributionPoint->fullName.size(), 1u);
    EXPECT_EQ(idp.distributionPoint->fullName.front()->kind(), VQCrypt::CGeneralName::kURI);
    EXPECT_EQ(idp.distributionPoint->nameRelativeToCRLIssuer, nullptr);
    EXPECT_TRUE(idp.indirectCRL);
    EXPECT_FALSE(idp.onlyContainsUserCerts || idp.onlyContainsCACerts || idp.onlyContainsAttributeCerts);
    EXPECT_EQ(idp.onlySomeReasons, nullptr);
    const CMemBlob out = idp.encode().toMemBlob();
    EXPECT_EQ(vqtest::toHex(out), vqtest::toHex(input));
    VQCrypt::IssuingDistributionPoint again(out);
    EXPECT_EQ(again.distributionPoint->fullName.size(), 1u);
    EXPECT_TRUE(again.indirectCRL);

    // Explicit FALSE flags read as false and are not written; reasons and a
    // relative name; decode resets fields absent from the new input.
    const CMemBlob rdn = hex("a10d300b06035504030c0444502031");
    // The input has a [1] name of one RDN. Its flags are [1] with value 00, [2] with value 01, and
    // [5] with value 00. [3] holds 05 60, meaning 5 unused bits over 0x60, which sets bits 1 and
    // 2.
    VQCrypt::IssuingDistributionPoint other(seq({cat({hex("a0"), hex("0f"), rdn}), hex("810100"), hex("820101"),
                                                 hex("83020560"), hex("850100")}));
    EXPECT_FALSE(other.onlyContainsUserCerts);
    EXPECT_TRUE(other.onlyContainsCACerts);
    ASSERT_NE(other.onlySomeReasons, nullptr);
    EXPECT_TRUE(other.onlySomeReasons->flags().bit(1) && other.onlySomeReasons->flags().bit(2));
    ASSERT_NE(other.distributionPoint->nameRelativeToCRLIssuer, nullptr);
    EXPECT_EQ(text(other.distributionPoint->nameRelativeToCRLIssuer->toText()), "cn=DP 1");
    // The expected output omits both FALSE flags and writes the non-zero [2] value as the DER TRUE
    // octet ff.
    EXPECT_EQ(vqtest::toHex(other.encode().toMemBlob()),
              vqtest::toHex(seq({cat({hex("a0"), hex("0f"), rdn}), hex("8201ff"), hex("83020560")})));
    VQCrypt::IssuingDistributionPoint copy(other);
    // Re-decoding from a single [1] TRUE must clear every field that is absent from the new input.
    // The copy made before must keep its own values.
    other.decode(seq({hex("8101ff")}));
    EXPECT_TRUE(other.onlyContainsUserCerts);
    EXPECT_FALSE(other.onlyContainsCACerts);
    EXPECT_EQ(other.distributionPoint, nullptr);
    EXPECT_EQ(other.onlySomeReasons, nullptr);
    EXPECT_TRUE(copy.onlyContainsCACerts);
    EXPECT_NE(copy.distributionPoint->nameRelativeToCRLIssuer, nullptr);

    // Malformed: tag 6, a name choice [2], a flag that is no BOOLEAN.
    EXPECT_SDK_ERROR(VQCrypt::IssuingDistributionPoint x(seq({hex("860100")})), 0x21000003);
    EXPECT_SDK_ERROR(VQCrypt::IssuingDistributionPoint x(seq({hex("a004a2020500")})), 0x21000003);
    EXPECT_SDK_ERROR(VQCrypt::IssuingDistributionPoint x(seq({hex("8102ffff")})), 0x21000003);
    EXPECT_SDK_ERROR(VQCrypt::IssuingDistributionPoint x(hex("3005a00380")), 0x21000003);
}

TEST(CRLExtensions, DistributionPoint) {
    const CMemBlob name = hex("a01aa0188616687474703a2f2f782e6578616d706c652f612e63726c");
    const CMemBlob issuer = hex("a211a40f300d310b3009060355040313024341");
    // 81 02 03 c0 is the reasons field: 3 unused bits over 0xc0, which sets bits 0 and 1. [2]
    // holds a cRLIssuer with one directoryName.
    VQCrypt::CrlDP dp(seq({name, hex("810203c0"), issuer}));
    ASSERT_NE(dp.distributionPoint, nullptr);
    EXPECT_EQ(dp.distributionPoint->fullName.size(), 1u);
    ASSERT_NE(dp.reasons, nullptr);
    EXPECT_TRUE(dp.reasons->flags().bit(0) && dp.reasons->flags().bit(1));
    ASSERT_EQ(dp.cRLIssuer.size(), 1u);
    EXPECT_EQ(dp.cRLIssuer.front()->kind(), VQCrypt::CGeneralName::kDirectoryName);
    EXPECT_EQ(vqtest::toHex(dp.encode().toMemBlob()), vqtest::toHex(seq({name, hex("810203c0"), issuer})));
    VQCrypt::CrlDP copy(dp);
    // Re-decoding with only the name clears reasons and cRLIssuer, while the earlier copy keeps
    // its issuer.
    dp.decode(seq({name}));
    EXPECT_EQ(dp.reasons, nullptr);
    EXPECT_TRUE(dp.cRLIssuer.empty());
    EXPECT_EQ(copy.cRLIssuer.size(), 1u);
    // A [3] field is rejected with an outer code chained to 0x10000001. A truncated [0] is chained
    // to 0x21000003.
    EXPECT_SDK_ERROR(VQCrypt::CrlDP x(seq({name, hex("830100")})), 0x21000005, 0x10000001);
    EXPECT_SDK_ERROR(VQCrypt::CrlDP x(hex("3003a001")), 0x21000005, 0x21000003);
}

TEST(CRLExtensions, EntryExtensionsTyped) {
    const CMemBlob invalidity = hex("180f32303234303631353132303030305a");
    const CMemBlob certIssuer = hex("300fa40d300b3109300706035504030c00");
    // The three extensions are found again below through their value types. The certificate issuer
    // extension is marked critical, so it also carries the TRUE BOOLEAN.
    CMemBlob e = entry("07", seq({extension("551d18", invalidity), extension("551d1d", certIssuer, true),
                                  extension("551d15", hex("0a0106"))}));
    CRLEntry entry(e);
    auto* date = VQCrypt::findExtensionValue<VQCrypt::InvalidityDate>(entry.extensions());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->millis(), 1718452800000.0);
    auto* issuer = VQCrypt::findExtensionValue<VQCrypt::CertificateIssuer>(entry.extensions());
    ASSERT_NE(issuer, nullptr);
    EXPECT_EQ(issuer->size(), 1u);
    EXPECT_EQ(VQCrypt::findExtensionValue<VQCrypt::ReasonCode>(entry.extensions())->code, 6);
    // An entry with only a serial and no revocation date fails with the outer code chained to
    // 0x21000003.
    EXPECT_SDK_ERROR(CRLEntry bad(hex("3003020101")), 0x21000005, 0x21000003);
}

// Single-octet damage all over CRLs with entry and CRL extensions: every
// accessor and typed extension either works or raises an SDK error.
TEST(CRL, DamagedInputNeverCrashes) {
    int failures = 0;
    // These three PKITS files carry both list-level and entry-level extensions, so the damage
    // reaches every typed accessor called below.
    for (const char* name : {"indirectCRLCA5CRL.crl", "deltaCRLCA1deltaCRL.crl", "onlySomeReasonsCA4otherreasonsCRL.crl"}) {
        const CMemBlob good = fileBlob(kPkits + "/crls/" + name);
        for (uint32_t i = 0; i < good.size(); i += 13) {
            CMemBlob damaged(good);
            // One octet in every 13 is damaged. The mask 0x21 + i % 13 ranges over 0x21..0x2D and
            // is never zero: for example, i = 26 gives 0x21.
            damaged[i] = uint8_t(damaged[i] ^ (0x21 + i % 13));
            // Construction stays outside the try because it does not decode. Only the accessors
            // may throw.
            CRL crl(damaged);
            try {
                crl.signatureValue();
                crl.issuer().toText();
                VQUtil::CTime t;
                crl.nextUpdate(t);
                VQCrypt::findExtensionValue<VQCrypt::CRLNumber>(crl.extensions());
                VQCrypt::findExtensionValue<VQCrypt::DeltaCRLIndicator>(crl.extensions());
                VQCrypt::findExtensionValue<VQCrypt::IssuingDistributionPoint>(crl.extensions());
                VQCrypt::findExtensionValue<VQCrypt::CAuthorityKeyIdentifier>(crl.extensions());
                for (auto it = crl.entriesBegin(), e = crl.entriesEnd(); it != e; ++it) {
                    VQCrypt::findExtensionValue<VQCrypt::ReasonCode>((*it).extensions());
                    VQCrypt::findExtensionValue<VQCrypt::CertificateIssuer>((*it).extensions());
                }
            } catch (const VQUtil::SimpleException&) {
                ++failures;
            }
        }
    }
    // More than twenty damaged copies must fail with an SDK error. Every other copy must get
    // through all the accessors without one.
    EXPECT_GT(failures, 20);
}
