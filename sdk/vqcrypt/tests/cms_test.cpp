/*
 * Tests CMS ContentInfo, SignedData and SignerInfo against messages read from the data directory
 * and DER built by hand. The helpers read files into CMemBlobs, wrap complete TLVs in a SEQUENCE,
 * and cut the SignedData out of a ContentInfo so that a re-encoding can be compared octet for
 * octet. Each test decodes a message, then checks its typed fields and its signature verification
 * with the right and wrong content or key. It also checks that encoding reproduces the input, and
 * that malformed input raises the expected chain of SDK error codes. RecordingSigner stands in for
 * a real signer so the test can see exactly what is re-signed after signed attributes change.
 */
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqcrypt/CMS.h"
#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CRL.h"

using VQCrypt::CMSContentInfo;
using VQCrypt::CMSSignedData;
using VQCrypt::CMSSignerInfoImpl;
using VQUtil::CMemBlob;
using vqtest::hex;

namespace {

// Both data paths are built from directory macros that the build defines.
const std::string kData = VQCRYPT_CMS_DATA;
const std::string kPkits = std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data";

// A missing or empty file is only an EXPECT failure, so the test goes on with an empty blob, and
// the path is printed in the message.
CMemBlob fileBlob(const std::string& path) {
    std::vector<uint8_t> b = vqtest::readFile(path);
    EXPECT_FALSE(b.empty()) << path;
    return CMemBlob(b.data(), uint32_t(b.size()));
}
CMemBlob dataFile(const char* name) { return fileBlob(kData + "/" + name); }

// Each part is added as an already-encoded element and is not encoded again, so every part must be
// a complete TLV. The SEQUENCE header is derived from their total length.
CMemBlob seq(const std::vector<CMemBlob>& parts) {
    BER::CSequenceEncoder s;
    for (const CMemBlob& p : parts) s.add(BER::CEncoding(p));
    return s.finish().toMemBlob();
}

// The [0] content of a ContentInfo: the SignedData as it stands in the file.
CMemBlob innerSignedData(const CMemBlob& contentInfo) {
    // The decoder enters the outer SEQUENCE (universal tag 16) and skips the contentType OID. It
    // then enters the [0] EXPLICIT wrapper, and readElement returns the next whole TLV with its
    // tag and length as they were read.
    BER::CDecoder d(contentInfo);
    d.enter(0, 16);
    d.readOID();
    d.enter(BER::kContext, 0);
    return d.readElement();
}

// Only an EXPECT guards the count, so a caller must not rely on this helper to stop the test when
// there are no signers.
const CMSSignerInfoImpl& onlySigner(const CMSSignedData& sd) {
    const auto& signers = sd.impl().signerInfoList().items();
    EXPECT_EQ(signers.size(), 1u);
    return *signers.front();
}

// Collects the CRL blobs in the order the SignedData's iterator yields them.
std::vector<CMemBlob> crlsOf(const CMSSignedData& sd) {
    std::vector<CMemBlob> out;
    for (auto it = sd.crlsBegin(), e = sd.crlsEnd(); it != e; ++it) out.push_back(*it);
    return out;
}

}  // namespace

// Both conditions must hold: the CRL issuer name must equal the certificate subject, and the
// signature over the TBS octets must verify with that certificate's key. Because of the short
// circuit, no signature is checked when the names differ.
bool crlVerifies(const VQCrypt::CRL& crl, const char* issuerFile) {
    VQCrypt::CCert issuer(fileBlob(kPkits + "/certs/" + issuerFile));
    return crl.issuer().equals(issuer.subject()) &&
           VQCrypt::verifySignature(crl.signatureValue(), crl.tbsBytes(), crl.signatureAlgorithm(),
                                    *issuer.publicKey());
}

// A SignedData made by the openssl crl2pkcs7 command: no signers, one CRL,
// which decodes and verifies with its PKITS issuer.
TEST(CMSSignedData, CRLOfTheToolsDegenerateSignedData) {
    // This file has no signers and one CRL. The checks that follow cover its decoded CRL, the
    // empty signer list, version 1, and a re-encoding equal to the file's own SignedData octets.
    const CMemBlob file = dataFile("crl2pkcs7.p7");
    CMSSignedData sd = CMSSignedData::fromContentInfo(file);
    std::vector<CMemBlob> crls = crlsOf(sd);
    ASSERT_EQ(crls.size(), 1u);
    EXPECT_TRUE(crls[0].equals(fileBlob(kPkits + "/crls/TrustAnchorRootCRL.crl")));
    EXPECT_TRUE(crlVerifies(VQCrypt::CRL(crls[0]), "TrustAnchorRootCertificate.crt"));
    EXPECT_TRUE(sd.impl().signerInfoList().items().empty());
    EXPECT_EQ(sd.impl().version(), 1);
    EXPECT_EQ(vqtest::toHex(sd.encode().toMemBlob()), vqtest::toHex(innerSignedData(file)));
}

// Two CRLs, no certificates, no signers.
TEST(CMSSignedData, TwoCRLs) {
    const CMemBlob root = fileBlob(kPkits + "/crls/TrustAnchorRootCRL.crl");
    const CMemBlob good = fileBlob(kPkits + "/crls/GoodCACRL.crl");
    // Written in the order good, root (not the octet order).
    CMemBlob crlField = hex("a1");
    const uint32_t len = root.size() + good.size();
    crlField.append(hex("82"));
    crlField.append(uint8_t(len >> 8));
    crlField.append(uint8_t(len));
    crlField.append(good);
    crlField.append(root);
    // The fields are version 1, an empty digestAlgorithms SET, an encapContentInfo holding only
    // its contentType, the hand-made crls field, and an empty signerInfos SET.
    const CMemBlob der = seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701"), crlField, hex("3100")});
    CMSSignedData sd(der);
    std::vector<CMemBlob> crls = crlsOf(sd);
    ASSERT_EQ(crls.size(), 2u);
    // The second of the encoding first.
    EXPECT_TRUE(crls[0].equals(root));
    EXPECT_TRUE(crls[1].equals(good));
    // Each CRL is checked against its own issuer, which shows that both were kept intact and were
    // not merged or cut.
    EXPECT_TRUE(crlVerifies(VQCrypt::CRL(crls[0]), "TrustAnchorRootCertificate.crt"));
    EXPECT_TRUE(crlVerifies(VQCrypt::CRL(crls[1]), "GoodCACert.crt"));
    // Encoded again: encapContentInfo bare even when content is stored, the
    // CRLs under [1] in octet order, no [0], an empty signerInfos SET.
    CMSSignedData copy(sd);
    VQCrypt::CMSData data;
    data.implForWrite().setData(vqtest::bytes("ignored"));
    // The Data content set on the copy must not show up in the encoding, because encapContentInfo
    // is expected to carry only its type.
    copy.impl().encapsulatedContent() = CMSContentInfo(data);
    BER::CSetEncoder set;
    set.add(BER::CEncoding(root));
    set.add(BER::CEncoding(good));
    // The expected SignedData is built with the library's own SET encoder and implicit [1] tag, so
    // the order of the CRLs is whatever that encoder produces.
    const CMemBlob expected = seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701"),
                                   BER::implicitTag(set.finish(), 1, BER::kContext).toMemBlob(), hex("3100")});
    EXPECT_EQ(vqtest::toHex(copy.encode().toMemBlob()), vqtest::toHex(expected));
    // The original must still encode to the same octets after the copy's encapsulated content was
    // replaced.
    EXPECT_TRUE(expected.equals(sd.encode().toMemBlob()));
}

// Signatures made by the openssl cms command: with signed attributes over
// attached content, without signed attributes, and detached.
TEST(CMSSignerInfo, OpensslSignaturesVerify) {
    const VQCrypt::CCert signer(dataFile("signer.der"));
    const CMemBlob content = dataFile("content.txt");
    const VQCrypt::IPublicKey& key = *signer.publicKey();

    const CMemBlob attachedFile = dataFile("attached.p7");
    CMSContentInfo info(attachedFile);
    EXPECT_TRUE(info.contentType().isKnown(VQCrypt::KnownOID::SignedData));
    CMSSignedData* sd = info.asSignedData();
    ASSERT_NE(sd, nullptr);
    // asSignedData must hand out the same object on a second call, so the ContentInfo keeps the
    // converted SignedData and does not decode it again.
    EXPECT_EQ(info.asSignedData(), sd);  // converted once
    const auto& impl = sd->impl();
    ASSERT_EQ(impl.publicKeyCertificates().items().size(), 1u);
    EXPECT_TRUE(impl.publicKeyCertificates().items().front()->equals(dataFile("signer.der")));
    ASSERT_EQ(impl.digestAlgorithmList().items().size(), 1u);
    EXPECT_TRUE(impl.digestAlgorithmList().items().front()->getOID().isKnown(VQCrypt::KnownOID::SHA256));
    EXPECT_TRUE(impl.encapsulatedContent().contentOctets().equals(content));
    const CMSSignerInfoImpl& si = onlySigner(*sd);
    EXPECT_TRUE(VQCrypt::certIDEquals(si, signer));
    EXPECT_TRUE(static_cast<const VQCrypt::CMSSignerInfo&>(si).digestAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA256));
    EXPECT_GT(si.signedAttributes().size(), 2u);
    // The stored signed-attribute octets start with the SET tag 0x31, not the [0] tag they carry
    // inside the SignerInfo.
    EXPECT_EQ(si.signedAttributeOctets()[0], 0x31);
    EXPECT_TRUE(si.verify(impl.encapsulatedContent(), key));
    EXPECT_TRUE(si.hasSigningTime());
    VQUtil::CTime when = si.signingTime();
    // The signing time must fall within the signer certificate's validity window: not before
    // notBefore and strictly before notAfter.
    EXPECT_FALSE(when < signer.notBefore());
    EXPECT_TRUE(when < signer.notAfter());
    // Other content: its digest no longer matches.
    VQCrypt::CMSData other;
    other.implForWrite().setData(vqtest::bytes("hello, forged world\n"));
    EXPECT_FALSE(si.verify(CMSContentInfo(other), key));
    // The encoder writes back what was read.
    EXPECT_EQ(vqtest::toHex(sd->encode().toMemBlob()), vqtest::toHex(innerSignedData(attachedFile)));
    // The whole ContentInfo, not only the inner SignedData, must re-encode to the file byte for
    // byte.
    EXPECT_TRUE(info.encode().toMemBlob().equals(attachedFile));
    EXPECT_TRUE(si.countersignaturesBegin() == si.countersignaturesEnd());

    // Without signed attributes the signature covers the content itself.
    CMSSignedData plain = CMSSignedData::fromContentInfo(dataFile("noattr.p7"));
    const CMSSignerInfoImpl& direct = onlySigner(plain);
    EXPECT_EQ(direct.signedAttributes().size(), 0u);
    EXPECT_FALSE(direct.hasSigningTime());
    // With no signed attributes, the signature is checked directly over the content octets. A
    // streamed CDataSource over the same octets therefore verifies too.
    EXPECT_TRUE(direct.verify(plain.impl().encapsulatedContent(), key));
    EXPECT_FALSE(direct.verify(CMSContentInfo(other), key));
    VQUtil::CDataSource source(content);
    EXPECT_TRUE(direct.verifyDetached(source, key));

    // Detached, SHA-1: the content comes from elsewhere.
    CMSSignedData detached = CMSSignedData::fromContentInfo(dataFile("detached.p7"));
    const CMSSignerInfoImpl& apart = onlySigner(detached);
    VQUtil::CDataSource data(content);
    EXPECT_TRUE(apart.verifyDetached(data, key));
    VQUtil::CDataSource wrong(vqtest::bytes("something else"));
    EXPECT_FALSE(apart.verifyDetached(wrong, key));
    // This message carries no content, so the content-based verify throws. It raises the same code
    // that contentOctets raises on a ContentInfo without content in ContentAndTypes.
    EXPECT_SDK_ERROR(apart.verify(detached.impl().encapsulatedContent(), key), 0x2200001c);
    // A key of another signer.
    VQCrypt::CCert anchor(fileBlob(kPkits + "/certs/TrustAnchorRootCertificate.crt"));
    VQUtil::CDataSource again(content);
    // A key that does not match makes verifyDetached return false; it does not throw.
    EXPECT_FALSE(apart.verifyDetached(again, *anchor.publicKey()));
}

TEST(CMSSignerInfo, AttributeChecks) {
    CMSSignedData sd = CMSSignedData::fromContentInfo(dataFile("attached.p7"));
    const CMSSignerInfoImpl& si = onlySigner(sd);
    const VQCrypt::CCert signer(dataFile("signer.der"));
    // A content info of another type with the same content octets: the
    // contentType attribute says data.
    CMSContentInfo typed(hex("3023"
                             "06092a864886f70d010702"
                             "a016" "0414" "68656c6c6f2c207369676e656420776f726c640a"));
    // The hand-made ContentInfo carries the same octets under a type other than data. Its octets
    // match, so only the contentType attribute check can make the verify below fail.
    EXPECT_TRUE(typed.contentOctets().equals(dataFile("content.txt")));
    EXPECT_FALSE(si.verify(typed, *signer.publicKey()));
    // The typed attribute values.
    CMSSignerInfoImpl copy(si);
    // The const_cast is needed because signedAttributes returns a const reference, while
    // attributeValueAs takes the set as non-const.
    auto* md = VQCrypt::attributeValueAs<VQCrypt::CMessageDigestAttr>(
        const_cast<VQCrypt::CTVPairSetWithEncodingCaching&>(copy.signedAttributes()));
    ASSERT_NE(md, nullptr);
    // 32 octets is the SHA-256 digest length, which matches the SHA-256 digest algorithm checked
    // in the earlier test.
    EXPECT_EQ(md->digest.size(), 32u);
    EXPECT_TRUE(copy.verify(sd.impl().encapsulatedContent(), *signer.publicKey()));
    // A copied SignerInfo must still verify and must encode to the same octets as the one it was
    // copied from.
    EXPECT_EQ(vqtest::toHex(copy.encode().toMemBlob()), vqtest::toHex(si.encode().toMemBlob()));
    // A signing time read from GeneralizedTime is written as UTCTime.
    VQCrypt::CSigningTimeAttr t(hex("3111180f32303234303631353132303030305a"));
    EXPECT_EQ(t.millis(), 1718452800000.0);
    // The input is a SET of 0x11 octets holding tag 0x18 with 15 time characters. The output is a
    // SET of 0x0f octets holding tag 0x17 with 13 characters, so the two leading century digits
    // are dropped.
    EXPECT_EQ(vqtest::toHex(t.encode().toMemBlob()), vqtest::toHex(hex("310f170d3234303631353132303030305a")));
    VQCrypt::CContentTypeAttr ct(hex("310b06092a864886f70d010701"));
    EXPECT_TRUE(ct.type.isKnown(VQCrypt::KnownOID::Data));
    // The blob 01 02 is wrapped as an OCTET STRING (04 02 01 02) inside a SET (31 04).
    EXPECT_EQ(vqtest::toHex(VQCrypt::CMessageDigestAttr(hex("0102"), false).encode().toMemBlob()), "31 04 04 02 01 02");
}

TEST(CMSContentInfo, ContentAndTypes) {
    CMSContentInfo data(hex("3012 06092a864886f70d010701 a005 0403616263"));
    EXPECT_EQ(vqtest::str(data.contentOctets()), "abc");
    // A ContentInfo of type data cannot be turned into SignedData, so this throws.
    EXPECT_SDK_ERROR(data.asSignedData(), 0x22000014);
    CMSContentInfo bare(hex("300b 06092a864886f70d010701"));
    EXPECT_SDK_ERROR(bare.contentOctets(), 0x2200001c);
    CMSContentInfo emptySigned(hex("300b 06092a864886f70d010702"));
    // A signed-data type with no [0] content gives nullptr instead of an error.
    EXPECT_EQ(emptySigned.asSignedData(), nullptr);
    // An empty Data makes a ContentInfo without content.
    EXPECT_EQ(vqtest::toHex(CMSContentInfo(VQCrypt::CMSData()).encode().toMemBlob()),
              "30 0B 06 09 2A 86 48 86 F7 0D 01 07 01");
    VQCrypt::CMSData abc;
    abc.implForWrite().setData(vqtest::bytes("abc"));
    EXPECT_EQ(vqtest::toHex(CMSContentInfo(abc).encode().toMemBlob()), vqtest::toHex(hex("3012 06092a864886f70d010701 a005 0403616263")));
    // Content that is not [0] EXPLICIT.
    EXPECT_SDK_ERROR(CMSContentInfo x(hex("3012 06092a864886f70d010701 a105 0403616263")), 0x2100001d, 0x21000003);
}

TEST(CMSSignedData, CertificateChoices) {
    const CMemBlob cert = dataFile("signer.der");
    const CMemBlob attrCert = hex("a1030201 05");
    const CMemBlob extended = hex("a0030201 07");
    CMemBlob choices = hex("a0");
    // Both the attribute certificate and the extended certificate choice are 5 octets each, hence
    // the +10. The length uses the same 0x82 two-octet form as in TwoCRLs.
    const uint32_t len = cert.size() + 10;
    choices.append(hex("82"));
    choices.append(uint8_t(len >> 8));
    choices.append(uint8_t(len));
    choices.append(cert);
    choices.append(attrCert);
    choices.append(extended);
    const CMemBlob der = seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701"), choices, hex("3100")});
    CMSSignedData sd(der);
    EXPECT_EQ(sd.impl().certificateChoices().items().size(), 3u);
    ASSERT_EQ(sd.impl().publicKeyCertificates().items().size(), 1u);
    EXPECT_TRUE(sd.impl().publicKeyCertificates().items().front()->equals(cert));
    ASSERT_EQ(sd.impl().attributeCertificates().items().size(), 1u);
    // The [1] attribute certificate is listed with a SEQUENCE tag (30) in place of its context
    // tag.
    EXPECT_EQ(vqtest::toHex(*sd.impl().attributeCertificates().items().front()), "30 03 02 01 05");
    // Encoded again: the certificate and the [1] attribute certificate; the
    // extended certificate is dropped.
    BER::CSetEncoder set;
    set.add(BER::CEncoding(cert));
    set.add(BER::CEncoding(attrCert));
    const CMemBlob expected = seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701"),
                                   BER::implicitTag(set.finish(), 0, BER::kContext).toMemBlob(), hex("3100")});
    EXPECT_EQ(vqtest::toHex(sd.encode().toMemBlob()), vqtest::toHex(expected));
}

// Malformed input raises the SDK's errors and never crashes.
TEST(CMSSignedData, MalformedInput) {
    const CMemBlob file = dataFile("attached.p7");
    const CMemBlob inner = innerSignedData(file);
    // Each call copies the inner SignedData and overwrites a single octet, so every case starts
    // from the same valid bytes.
    auto patched = [&](uint32_t offset, uint8_t value) {
        CMemBlob b(inner);
        b[offset] = value;
        return b;
    };
    // The SignerInfo's version INTEGER: the last INTEGER 1 before the sid.
    uint32_t signerVersion = 0;
    // The scan runs backwards for 02 01 01 followed by 30, which is INTEGER 1 directly followed by
    // a SEQUENCE. signerVersion ends up as the index of the value octet 01. Stopping at i > 3
    // keeps i - 2 at index 2 or higher.
    for (uint32_t i = inner.size() - 1; i > 3; --i)
        if (inner[i - 2] == 0x02 && inner[i - 1] == 0x01 && inner[i] == 0x01 && inner[i + 1] == 0x30) {
            signerVersion = i;
            break;
        }
    ASSERT_GT(signerVersion, 0u);
    // Index 6 assumes the outer header is four octets (30 82 len len). The INTEGER then sits at 4
    // and 5, and its value octet at 6. The ASSERT below confirms this.
    const uint32_t sdVersion = 6;  // 30 82 xx xx 02 01 [01]
    ASSERT_EQ(inner[sdVersion], 1);
    struct Case {
        const char* what;
        CMemBlob der;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"version 4", patched(sdVersion, 4), {0x21000009, 0x22000013}},
        {"version 0", patched(sdVersion, 0), {0x21000009, 0x22000013}},
        {"signer version 3", patched(signerVersion, 3), {0x21000009, 0x22000013}},
        {"truncated", CMemBlob(inner, 0, inner.size() - 1), {0x21000009, 0x21000003}},
        {"no signerInfos", seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701")}),
         {0x21000009, 0x21000003}},
        {"element left over", seq({hex("020101"), hex("3100"), hex("300b06092a864886f70d010701"), hex("3100"), hex("0500")}),
         {0x21000009, 0x21000003}},
        {"data content not an OCTET STRING", seq({hex("020101"), hex("3100"),
                                                  hex("3010 06092a864886f70d010701 a003 020101"), hex("3100")}),
         {0x21000009, 0x21000003}},
        {"empty", CMemBlob(), {0x21000009, 0x21000003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            CMSSignedData sd(c.der);
            ADD_FAILURE() << "no error";
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(vqtest::codes(e), c.codes);
        }
    }
    // A failed decode into an existing handle leaves it invalid.
    CMSSignedData sd;
    // sd is default-constructed. After the failed decode, both its iterators and encode must raise
    // 0x1000000b and not use stale state.
    EXPECT_THROW(sd.decode(cases[0].der), VQUtil::SimpleException);
    EXPECT_SDK_ERROR(sd.crlsBegin(), 0x1000000b);
    EXPECT_SDK_ERROR(sd.encode(), 0x1000000b);

    // Single-octet damage all over the message: decoding and checking either
    // work or raise an SDK error.
    const VQCrypt::CCert signer(dataFile("signer.der"));
    int failures = 0, verified = 0;
    // One octet in every 11 is damaged. The XOR mask 0x41 + i % 7 ranges over 0x41..0x47 and is
    // never zero, so the octet always changes: for example, i = 22 gives 0x42.
    for (uint32_t i = 0; i < file.size(); i += 11) {
        CMemBlob damaged(file);
        damaged[i] = uint8_t(damaged[i] ^ (0x41 + i % 7));
        try {
            CMSSignedData d = CMSSignedData::fromContentInfo(damaged);
            for (const CMSSignerInfoImpl* s : d.impl().signerInfoList().items()) {
                if (s->verify(d.impl().encapsulatedContent(), *signer.publicKey())) ++verified;
                // The result is discarded; the call only exercises attribute decoding on the
                // damaged input.
                s->hasSigningTime();
            }
            d.encode();
        } catch (const VQUtil::SimpleException&) {
            ++failures;
        }
    }
    // More than ten of the damaged copies must be rejected with an SDK error.
    EXPECT_GT(failures, 10);
    // Damage outside the signed parts (the certificate) leaves it verifying.
    EXPECT_GT(verified, 0);
}

namespace {
// Records what it is asked to sign and answers a fixed signature.
class RecordingSigner : public VQCrypt::ISigner {
public:
    CMemBlob sign(VQUtil::IDataSource& source, const VQCrypt::CAlgorithmID& algorithm) override {
        signed_.clear();
        source.rewind();
        while (source.hasMore()) signed_.append(source.read(100));
        algorithm_ = algorithm;
        return vqtest::bytes("SIG");
    }
    CMemBlob signed_;
    VQCrypt::CAlgorithmID algorithm_;
};

// Every method returns an empty or null result. The test uses this key where the library needs a
// key of its own kind, and expects error 0x10000001.
class OtherKey : public VQCrypt::IPublicKey {
public:
    CMemBlob encrypt(const VQUtil::IConstMem&) const override { return CMemBlob(); }
    VQCrypt::IPublicKeyVerificationContext* createVerificationContext(const VQCrypt::CAlgorithmID&) const override {
        return nullptr;
    }
    VQCrypt::CAlgorithmID getAlgorithmID() const override { return VQCrypt::CAlgorithmID(); }
};
}  // namespace

// Changing signed attributes signs the set's own (sorted) encoding again.
TEST(CMSSignerInfo, ChangingSignedAttributesSignsAgain) {
    const VQCrypt::CCert cert(dataFile("signer.der"));
    CMSSignedData sd = CMSSignedData::fromContentInfo(dataFile("attached.p7"));
    CMSSignerInfoImpl si(onlySigner(sd));
    // A copy of the attribute octets as received, so the test can see that the signer was later
    // given different octets.
    const CMemBlob received = si.signedAttributeOctets();
    RecordingSigner signer;
    VQUtil::CTime when;
    ASSERT_TRUE(when.fromBytes(vqtest::bytes("300101000000Z"), VQUtil::kUTCTime));
    // Changing the signing time re-encodes the signed attributes and has the RecordingSigner sign
    // them, which makes its fixed "SIG" the new signature value.
    si.setSigningTime(when, *cert.publicKey(), signer);
    EXPECT_EQ(vqtest::str(si.encryptedDigest()), "SIG");
    EXPECT_TRUE(signer.algorithm_.getOID().isKnown(VQCrypt::KnownOID::SHA256));
    EXPECT_FALSE(signer.signed_.equals(received));
    EXPECT_TRUE(signer.signed_.equals(si.signedAttributeOctets()));
    EXPECT_EQ(si.signingTime().millis(), when.millis());
    // The new input is a DER SET whose signingTime is UTCTime.
    BER::CSetEncoder set;
    // Encoding each attribute and adding it to a fresh SET encoder must give exactly the octets
    // the signer received.
    for (auto it = si.signedAttributes().begin(), e = si.signedAttributes().end(); it != e; ++it) set.add((*it).encode());
    EXPECT_TRUE(set.finish().toMemBlob().equals(signer.signed_));
    // The hex text must contain a UTCTime (tag 17, length 0D) that starts with the digits passed
    // to fromBytes.
    EXPECT_NE(vqtest::toHex(signer.signed_).find("17 0D 33 30 30 31 30 31"), std::string::npos);
    // The stored signature is now the placeholder "SIG", so the real key can no longer verify it.
    EXPECT_FALSE(si.verify(sd.impl().encapsulatedContent(), *cert.publicKey()));
    // With a countersignature among the signed attributes no more changes.
    si.addSignedAttribute(VQCrypt::COID(VQCrypt::KnownOID::CounterSignature), hex("3100"), *cert.publicKey(), signer);
    EXPECT_SDK_ERROR(si.setSigningTime(when, *cert.publicKey(), signer), 0x2200000e);
    EXPECT_SDK_ERROR(si.addSignedAttribute(VQCrypt::COID(VQCrypt::KnownOID::Data), hex("3100"), *cert.publicKey(), signer),
                     0x2200000e);

    // A SignerInfo without signed attributes: the messageDigest comes from
    // the RSA signature, which needs a key of the SDK's own.
    CMSSignedData plain = CMSSignedData::fromContentInfo(dataFile("noattr.p7"));
    // Two separate copies, so the failed attempt with OtherKey cannot affect the attempt with the
    // certificate key.
    CMSSignerInfoImpl a(onlySigner(plain)), b(onlySigner(plain));
    EXPECT_SDK_ERROR(a.setSigningTime(when, OtherKey(), signer), 0x10000001);
    b.setSigningTime(when, *cert.publicKey(), signer);
    auto* md = VQCrypt::attributeValueAs<VQCrypt::CMessageDigestAttr>(
        const_cast<VQCrypt::CTVPairSetWithEncodingCaching&>(b.signedAttributes()));
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->digest.equals(VQCrypt::digestBlob(VQCrypt::CAlgorithmID(VQCrypt::SHA256Params()),
                                                      dataFile("content.txt"))));
}

// Countersignatures live in the unsigned attributes and are found by the
// issuer and serial number of their signer.
TEST(CMSSignerInfo, CountersignaturesByIssuerAndSerial) {
    const VQCrypt::CCert cert(dataFile("signer.der"));
    const VQCrypt::CCert anchor(fileBlob(kPkits + "/certs/TrustAnchorRootCertificate.crt"));
    CMSSignedData plain = CMSSignedData::fromContentInfo(dataFile("noattr.p7"));
    CMSSignedData detached = CMSSignedData::fromContentInfo(dataFile("detached.p7"));
    // The plain message's signer gets a countersignature: the detached message's SignerInfo,
    // encoded inside a SET. CDumbCodec stores it in the unsigned attributes as raw octets.
    CMSSignerInfoImpl si(onlySigner(plain));
    BER::CSetEncoder set;
    set.add(onlySigner(detached).encode());
    si.unsignedAttributes().set(VQCrypt::COID(VQCrypt::KnownOID::CounterSignature),
                                new VQCrypt::CDumbCodec(set.finish().toMemBlob()));
    // Written and read back.
    const CMemBlob der = si.encode().toMemBlob();
    BER::CDecoder d(der);
    CMSSignerInfoImpl read;
    read.decode(d);
    // Both the in-memory SignerInfo and the one decoded from its encoding must list one
    // countersignature. It must be found through the signer certificate, and not through the trust
    // anchor.
    for (const CMSSignerInfoImpl* s : {&si, &read}) {
        int n = 0;
        for (auto it = s->countersignaturesBegin(), e = s->countersignaturesEnd(); it != e; ++it) ++n;
        EXPECT_EQ(n, 1);
        auto found = s->findCountersignature(cert);
        ASSERT_TRUE(found != s->countersignaturesEnd());
        EXPECT_TRUE((*found).serialNumber().equals(cert.serialNumber()));
        EXPECT_TRUE(s->findCountersignature(anchor) == s->countersignaturesEnd());
        // It signed the content, not this signature.
        EXPECT_FALSE((*found).verifyCountersignature(*s, *cert.publicKey()));
    }
    // The verify still succeeds because unsigned attributes are not covered by the signature, so
    // adding the countersignature leaves it valid.
    EXPECT_TRUE(read.verify(plain.impl().encapsulatedContent(), *cert.publicKey()));
    // A SignerInfo that was never decoded refuses to encode.
    EXPECT_SDK_ERROR(CMSSignerInfoImpl().encode(), 0x1000000b);
}
