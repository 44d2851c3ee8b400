#include "TestUtil.h"
#include "vqcrypt/AlgorithmID.h"

using namespace VQCrypt;

namespace {

std::string enc(const ICodec& c) { return vqtest::toHex(c.encode().toMemBlob()); }

const char kRsaNull[] = "30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00";
const char kRsaBare[] = "30 0B 06 09 2A 86 48 86 F7 0D 01 01 01";

TEST(TypeValue, PairEncodings) {
    EXPECT_EQ(enc(CTVPair(COID(KnownOID::RSAEncryption), CNullParams())), kRsaNull);
    CTVPair bare;
    bare.setType(COID(KnownOID::RSAEncryption));
    EXPECT_EQ(enc(bare), kRsaBare);

    CTVPair decoded(vqtest::hex(kRsaBare));
    EXPECT_TRUE(decoded.getType().isKnown(KnownOID::RSAEncryption));
    EXPECT_EQ(static_cast<const CTVPair&>(decoded).getValue(), nullptr);
    CTVPair withValue(vqtest::hex(kRsaNull));
    auto* dumb = dynamic_cast<const CDumbCodec*>(static_cast<const CTVPair&>(withValue).getValue());
    ASSERT_NE(dumb, nullptr);
    EXPECT_EQ(vqtest::toHex(dumb->octets()), "05 00");
    EXPECT_EQ(enc(withValue), kRsaNull);
    EXPECT_SDK_ERROR(CTVPair(vqtest::hex("30 03 02 01 05")), 0x2100001d, 0x21000003);
    EXPECT_SDK_ERROR(CTVPair(vqtest::hex("30 0E 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 05 00")) ,
                     0x2100001d, 0x21000003);
}

TEST(TypeValue, CopiesAreIndependentOnceChanged) {
    CTVPair a(COID(KnownOID::SHA1), CNullParams());
    CTVPair b(a);
    EXPECT_TRUE(b.sharesWith(a));
    b.setValue(nullptr);
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_NE(static_cast<const CTVPair&>(a).getValue(), nullptr);
    EXPECT_EQ(static_cast<const CTVPair&>(b).getValue(), nullptr);
    // An un-shared handle copies its implementation for later copies.
    CTVPair c(b);
    EXPECT_FALSE(c.sharesWith(b));
}

TEST(TypeValue, SetDecodeKeepsLastValueAndEncodesInOctetOrder) {
    // SET OF { {2.5.4.3, 'a'}, {2.5.4.3, 'b'} }
    CTVPairSet set;
    BER::CDecoder d(vqtest::hex("31 12 30 07 06 03 55 04 03 0C 00 30 07 06 03 55 04 03 13 00"));
    set.decode(d);
    ASSERT_EQ(set.size(), 1u);
    auto it = static_cast<const CTVPairSet&>(set).find(COID(97));
    EXPECT_EQ(vqtest::toHex(it->getValue()->encode().toMemBlob()), "13 00");

    CTVPairSet two;
    two.set(COID(KnownOID::SHA256), new CNullParams());  // orders after the shorter SEQUENCE
    two.set(COID(97), new CDumbCodec(vqtest::hex("0C 03 61 62 63")));
    EXPECT_EQ(vqtest::toHex(two.encode().toMemBlob()),
              "31 1B 30 0A 06 03 55 04 03 0C 03 61 62 63 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00");
}

TEST(TypeValue, IteratorsGuardTheirEntries) {
    CTVPairSet set;
    set.set(COID(97), nullptr);
    auto it = set.beginPairs();
    EXPECT_SDK_ERROR(it->setType(COID(98)), 0x22000014);
    it->setType(COID(97));
    it->setValue(new CNullParams());
    EXPECT_NE(it->getValue(), nullptr);
    auto cit = static_cast<const CTVPairSet&>(set).beginPairs();
    EXPECT_SDK_ERROR(const_cast<ITVPair&>(*cit).setType(COID(97)), 0x10000001);
    EXPECT_SDK_ERROR(const_cast<ITVPair&>(*cit).setValue(nullptr), 0x10000001);
    auto ait = set.begin();
    EXPECT_SDK_ERROR((*ait).setType(COID(98)), 0x10000001);
    EXPECT_TRUE(++set.beginPairs() == set.endPairs());
    EXPECT_TRUE(set.find(COID(98)) == set.endPairs());
}

TEST(TypeValue, CachingSetReproducesItsInput) {
    // Elements in non-DER order: the longer element first.
    const char* octets = "31 1B 30 0A 06 03 55 04 03 0C 03 61 62 63 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00";
    const char* reversed = "31 1B 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 30 0A 06 03 55 04 03 0C 03 61 62 63";
    CTVPairSetWithEncodingCaching set;
    BER::CDecoder d(vqtest::hex(reversed));
    set.decode(d);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(vqtest::toHex(set.encode().toMemBlob()), reversed);
    CTVPairSetWithEncodingCaching copy(set);
    EXPECT_EQ(vqtest::toHex(copy.encode().toMemBlob()), reversed);
    set.set(COID(97), new CDumbCodec(vqtest::hex("0C 03 61 62 63")));
    EXPECT_EQ(vqtest::toHex(set.encode().toMemBlob()), octets);
}

TEST(AlgorithmID, DigestIdentifiers) {
    EXPECT_EQ(enc(CAlgorithmID(SHA256Params())), "30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00");
    CAlgorithmID sha1{SHA1Params()};
    EXPECT_EQ(enc(sha1), "30 09 06 05 2B 0E 03 02 1A 05 00");
    CAlgorithmID bare;
    bare.decode(vqtest::hex("30 07 06 05 2B 0E 03 02 1A"));
    EXPECT_TRUE(bare.equals(sha1));
    EXPECT_TRUE(sha1.equals(bare));
    CAlgorithmID octetParams;
    octetParams.decode(vqtest::hex("30 09 06 05 2B 0E 03 02 1A 04 00"));
    EXPECT_FALSE(octetParams.equals(sha1));
    EXPECT_FALSE(octetParams.equals(bare));
    EXPECT_FALSE(CAlgorithmID(MD5Params()).equals(sha1));
    EXPECT_SDK_ERROR(SHA1Params().decode(vqtest::hex("04 00")), 0x21000003);
    EXPECT_SDK_ERROR(SHA1Params().decode(VQUtil::CMemBlob()), 0x21000003);
}

TEST(AlgorithmID, DigestOfSignatureAlgorithms) {
    struct Case { int sig; int digest; } cases[] = {
        {KnownOID::MD2WithRSA, KnownOID::MD2},       {KnownOID::MD4WithRSA, KnownOID::MD4},
        {KnownOID::MD5WithRSA, KnownOID::MD5},       {KnownOID::SHA1WithRSA, KnownOID::SHA1},
        {KnownOID::SHA1WithRSA_OIW, KnownOID::SHA1}, {KnownOID::DSAWithSHA1, KnownOID::SHA1},
        {KnownOID::DSAWithSHA1_OIW, KnownOID::SHA1}, {KnownOID::RSAEncryption, KnownOID::SHA1},
        {KnownOID::SHA256WithRSA, KnownOID::SHA256}, {KnownOID::SHA384WithRSA, KnownOID::SHA384},
        {KnownOID::SHA512WithRSA, KnownOID::SHA512}, {KnownOID::RSAWithRIPEMD160, KnownOID::RIPEMD160},
        {KnownOID::SHA512, KnownOID::SHA512},        {KnownOID::DSA, KnownOID::DSA},
    };
    for (const Case& c : cases) {
        CAlgorithmID result = digestAlgorithmOf(CAlgorithmID(COID(c.sig), nullptr));
        EXPECT_TRUE(result.getOID().isKnown(c.digest)) << c.sig;
    }
    EXPECT_EQ(enc(digestAlgorithmOf(CAlgorithmID(COID(KnownOID::SHA256WithRSA), nullptr))),
              "30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00");
}

}  // namespace
