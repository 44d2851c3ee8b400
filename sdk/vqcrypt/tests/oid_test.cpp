/*
 * Checks COID: parsing dotted text into contents octets and back, learning a known-table index
 * from text or raw octets, equality and ordering, and the dotted values of chosen table entries.
 * It also checks that the first table entries clash with no other entry, that malformed
 * subidentifiers raise, and that keyAlgorithmOf maps signature algorithms to key algorithms.
 * dotted gives the text form of an OID in each check.
 */
#include "TestUtil.h"
#include "vqcrypt/COID.h"

using namespace VQCrypt;

namespace {

// The dotted text of an OID, converted through a UTF-8 blob of toText.
std::string dotted(const COID& oid) {
    VQUtil::CMemBlob b = oid.toText().toBlob(VQUtil::kUTF8String);
    return std::string(reinterpret_cast<const char*>(b.data()));
}

TEST(OID, DottedTextAndContents) {
    // The parser is lenient: empty text and "." give one zero octet, which reads back as "0.0",
    // and a missing or trailing arc counts as 0. In "2.999.3" the first two arcs combine to
    // 2*40+999 = 1079, which is 8*128+55, so it is written as 0x88 0x37.
    struct Case { const char* text; const char* octets; const char* back; } cases[] = {
        {"1.2.840.113549.1.1.1", "2A 86 48 86 F7 0D 01 01 01", "1.2.840.113549.1.1.1"},
        {"2.999.3", "88 37 03", "2.999.3"},
        {"", "00", "0.0"},
        {"1", "28", "1.0"},
        {"1.2.", "2A 00", "1.2.0"},
        {".", "00", "0.0"},
        {"2.5.4.3", "55 04 03", "2.5.4.3"},
        {"1.3.6.1.4.1.311.10.3.4", "2B 06 01 04 01 82 37 0A 03 04", "1.3.6.1.4.1.311.10.3.4"},
    };
    for (const Case& c : cases) {
        COID oid{VQUtil::CText(c.text)};
        EXPECT_EQ(vqtest::toHex(oid.contents()), c.octets) << c.text;
        EXPECT_EQ(dotted(oid), c.back) << c.text;
    }
    // Text with characters other than digits and dots gives empty contents, and an empty OID reads
    // as empty text.
    EXPECT_EQ(COID(VQUtil::CText("a\xC3\xA9")).contents().size(), 0u);  // not printable: no identifier
    EXPECT_EQ(dotted(COID()), "");
}

// Building from text or from raw contents finds the table entry with the same octets, so isKnown
// and equality with COID(index) both hold.
TEST(OID, KnownIndexIsLearned) {
    COID rsa{VQUtil::CText("1.2.840.113549.1.1.1")};
    EXPECT_FALSE(rsa.isKnown(KnownOID::SHA256));
    EXPECT_TRUE(rsa.isKnown(KnownOID::RSAEncryption));
    EXPECT_EQ(dotted(rsa), "1.2.840.113549.1.1.1");
    EXPECT_EQ(vqtest::toHex(COID(KnownOID::SHA256).contents()), "60 86 48 01 65 03 04 02 01");
    COID raw(vqtest::hex("60 86 48 01 65 03 04 02 01"));
    EXPECT_TRUE(COID(KnownOID::SHA256) == raw);
    EXPECT_TRUE(raw.isKnown(KnownOID::SHA256));
    // Two table indices with the same contents compare unequal, yet neither is less than the
    // other.
    EXPECT_FALSE(COID(116) == COID(189));  // same value, different indices
    EXPECT_FALSE(COID(116) < COID(189));
    EXPECT_FALSE(COID(189) < COID(116));
    // Ordering puts shorter contents before longer ones.
    EXPECT_TRUE(COID(KnownOID::SHA1) < COID(KnownOID::SHA256));  // shorter first
}

TEST(OID, KnownTableHoldsTheStandardValues) {
    struct Case { int index; const char* text; } cases[] = {
        {17, "1.2.840.113549.1.7"}, {56, "2.5.29.32.0"}, {60, "1.3.14.3.2.26"}, {65, "1.3.36.3.2.1"},
        {110, "0.9.2342.19200300.100.1.25"}, {127, "1.2.840.113549.1.12.1.6"}, {133, "1.2.840.113549.1.12.10.1.6"},
        {145, "1.3.6.1.5.5.7.48.1.7"}, {181, "0.2.262.1.10.12.0"}, {189, "1.3.6.1.5.5.7.9.1"},
        {194, "1.3.36.8.3.14"}, {198, "1.3.6.1.5.5.7.3.4"},
    };
    for (const Case& c : cases) EXPECT_EQ(dotted(COID(c.index)), c.text) << c.index;
    // The maker's own entries are distinct and unlike every other entry.
    for (int i = 0; i < 17; ++i)
        for (int j = i + 1; j < KnownOID::Count; ++j)
            EXPECT_FALSE(knownOIDContents(i).size() == knownOIDContents(j).size() &&
                         VQUtil::kitMemCompare(knownOIDContents(i).data(), knownOIDContents(j).data(),
                                               knownOIDContents(i).size()) == 0)
                << i << " " << j;
}

TEST(OID, MalformedSubidentifiers) {
    // Both inputs must raise one of the two codes when turned into text.
    EXPECT_SDK_ERROR(COID(vqtest::hex("2A 86")).toText(), 0x21000003, 0x10000008);
    EXPECT_SDK_ERROR(COID(vqtest::hex("FF FF FF FF 7F")).toText(), 0x21000003, 0x10000008);
    // Leading 0x80 padding octets are accepted: the value is 128, which is 80 or more, so the
    // first arc is 2 and the second is 128 - 80 = 48.
    EXPECT_EQ(dotted(COID(vqtest::hex("80 80 80 80 81 00"))), "2.48");
}

// An RSA signature algorithm maps to RSAEncryption, while a DSA signature algorithm maps to
// itself.
TEST(OID, KeyAlgorithmOfRsaSignatures) {
    EXPECT_TRUE(keyAlgorithmOf(COID(KnownOID::SHA256WithRSA)).isKnown(KnownOID::RSAEncryption));
    EXPECT_TRUE(keyAlgorithmOf(COID(KnownOID::DSAWithSHA1)).isKnown(KnownOID::DSAWithSHA1));
}

}  // namespace
