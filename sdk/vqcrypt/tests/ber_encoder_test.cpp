/*
 * Checks the BER encoders byte for byte: primitive values, long-form lengths, times, tagging,
 * sequences and sorted sets, CEncoding built from octets, and CBitString operations. enc renders a
 * CEncoding as spaced upper-case hex, so each case compares against a literal.
 */
#include "TestUtil.h"
#include "ber/BER.h"
#include "ber/Decoder.h"

using namespace BER;

namespace {

std::string enc(const CEncoding& e) { return vqtest::toHex(e.toMemBlob()); }

TEST(BerEncoder, PrimitiveValues) {
    // Integers use the fewest two's-complement octets, so 128 needs a leading 00 and -129 becomes
    // FF 7F. Tag 30 (BMPString) takes two octets per character. Tag 200 takes the high-tag form:
    // 1F, or BF with context class and constructed bit, then 81 48, since 1*128+72 = 200. An empty
    // CEncoding encodes to nothing.
    struct Case { CEncoding e; const char* octets; } cases[] = {
        {encodeNull(), "05 00"},
        {encodeBoolean(true), "01 01 FF"},
        {encodeBoolean(false), "01 01 00"},
        {encodeInteger(0), "02 01 00"},
        {encodeInteger(127), "02 01 7F"},
        {encodeInteger(128), "02 02 00 80"},
        {encodeInteger(256), "02 02 01 00"},
        {encodeInteger(300), "02 02 01 2C"},
        {encodeInteger(-1), "02 01 FF"},
        {encodeInteger(-128), "02 01 80"},
        {encodeInteger(-129), "02 02 FF 7F"},
        {encodeInteger(INT32_MIN), "02 04 80 00 00 00"},
        {encodeInteger(INT32_MAX), "02 04 7F FF FF FF"},
        {encodeEnumerated(1), "0A 01 01"},
        {encodeOID(VQCrypt::COID(VQCrypt::KnownOID::SHA1)), "06 05 2B 0E 03 02 1A"},
        {encodeOctetString(vqtest::hex("AA BB")), "04 02 AA BB"},
        {encodeBitString(CBitString("\x80", 1, 7)), "03 02 07 80"},
        {encodeText(VQUtil::CText("ab"), 12), "0C 02 61 62"},
        {encodeText(VQUtil::CText("ab"), 19), "13 02 61 62"},
        {encodeText(VQUtil::CText("A"), 30), "1E 02 00 41"},
        {encodeUniversal(0, 0, 31, vqtest::hex("01")), "1F 1F 01 01"},
        {encodeUniversal(0x80, 0x20, 200, VQUtil::CMemBlob()), "BF 81 48 00"},
        {CEncoding(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(enc(c.e), c.octets);
}

TEST(BerEncoder, LongLengths) {
    VQUtil::CMemBlob content;
    content.resize(200, 0x11);
    VQUtil::CMemBlob out = encodeOctetString(content).toMemBlob();
    // A 200-octet content needs the long form 81 C8, so the total is 1 + 2 + 200 = 203.
    EXPECT_EQ(out.size(), 203u);
    EXPECT_EQ(vqtest::toHex(VQUtil::CConstMem(out.data(), 3)), "04 81 C8");
    content.resize(256, 0x11);
    out = encodeOctetString(content).toMemBlob();
    // 256 needs two length octets, 01 00.
    EXPECT_EQ(vqtest::toHex(VQUtil::CConstMem(out.data(), 4)), "04 82 01 00");
    content.resize(70000, 0);
    // 70000 is 0x011170, which needs three length octets: 1 + 1 + 3 + 70000 = 70005.
    EXPECT_EQ(encodeOctetString(content).size(), 70005u);
}

TEST(BerEncoder, Times) {
    VQUtil::CTime t;
    ASSERT_TRUE(t.fromBytes(vqtest::bytes("20070501120000Z"), 24));
    // Tag 23 writes the UTCTime form with a two-digit year; tag 24 writes the GeneralizedTime form
    // with a four-digit year.
    EXPECT_EQ(enc(encodeTime(t, 23)), "17 0D 30 37 30 35 30 31 31 32 30 30 30 30 5A");
    EXPECT_EQ(enc(encodeTime(t, 24)), "18 0F 32 30 30 37 30 35 30 31 31 32 30 30 30 30 5A");
    // Tag 4 is not a time type, so the call fails with the outer code 0x21000002 and the inner
    // code 0x1000000d.
    EXPECT_SDK_ERROR(encodeTime(t, 4), 0x21000002, 0x1000000d);
    // é cannot be written as a PrintableString, so encodeText fails.
    EXPECT_SDK_ERROR(encodeText(VQUtil::CText("\xC3\xA9"), 19), 0x21000002, 0x22000002);
}

TEST(BerEncoder, Tagging) {
    // explicitTag wraps the element in a constructed A0; implicitTag replaces its identifier.
    EXPECT_EQ(enc(explicitTag(encodeInteger(2), 0, kContext)), "A0 03 02 01 02");
    EXPECT_EQ(enc(implicitTag(encodeInteger(2), 1, kContext)), "81 01 02");
    CSequenceEncoder seq;
    seq.add(encodeNull());
    EXPECT_EQ(enc(implicitTag(seq.finish(), 2, kContext)), "A2 02 05 00");  // stays constructed
    // Implicitly tagging an empty encoding gives an empty constructed element.
    EXPECT_EQ(enc(implicitTag(CEncoding(), 3, kContext)), "A3 00");
    // The lazy OCTET STRING takes the whole inner encoding as its content.
    EXPECT_EQ(enc(encodeLazyOctetString(encodeInteger(5))), "04 03 02 01 05");
}

TEST(BerEncoder, SequencesAndSortedSets) {
    CSequenceEncoder empty;
    EXPECT_EQ(enc(empty.finish()), "30 00");
    CSequenceEncoder withEmpty;
    withEmpty.add(CEncoding());
    // Adding an empty encoding contributes nothing.
    EXPECT_EQ(enc(withEmpty.finish()), "30 00");
    CSetEncoder set;
    set.add(CEncoding(vqtest::hex("04 01 02")));
    set.add(encodeInteger(5));
    set.add(encodeOctetString(vqtest::hex("02")));
    // Set elements are sorted by their encoded octets, and the second copy of 04 01 02 is dropped,
    // so the length is 6.
    EXPECT_EQ(enc(set.finish()), "31 06 02 01 05 04 01 02");
    CSetEncoder prefixes;
    prefixes.add(CEncoding(vqtest::hex("04 02 01 02")));
    prefixes.add(CEncoding(vqtest::hex("04 01 01")));
    // 04 01 01 sorts before 04 02 01 02 because its length octet is lower.
    EXPECT_EQ(enc(prefixes.finish()), "31 07 04 01 01 04 02 01 02");
    CSequenceEncoder seq;
    seq.add(encodeInteger(1));
    seq.add(encodeBoolean(true));
    CEncoding done = seq.finish();
    seq.add(encodeNull());  // the builder goes on; the finished value does not change
    EXPECT_EQ(enc(done), "30 06 02 01 01 01 01 FF");
    EXPECT_EQ(enc(seq.finish()), "30 08 02 01 01 01 01 FF 05 00");
}

TEST(BerEncoder, EncodingFromOctets) {
    // Octets after the element are dropped.
    EXPECT_EQ(enc(CEncoding(vqtest::hex("30 03 02 01 05 FF"))), "30 03 02 01 05");
    // An indefinite element is rewritten with a definite length of 5 that covers its contents,
    // including the 00 00.
    EXPECT_EQ(enc(CEncoding(vqtest::hex("30 80 02 01 05 00 00"))), "30 05 02 01 05 00 00");
    EXPECT_EQ(CEncoding(VQUtil::CMemBlob()).size(), 0u);
    // A declared length running past the data is refused.
    EXPECT_SDK_ERROR(CEncoding(vqtest::hex("30 05 02 01")), 0x21000003);
    CEncoding a = encodeInteger(1);
    CEncoding b(a);
    // Copying a CEncoding shares its storage.
    EXPECT_TRUE(a.sharesWith(b));
}

TEST(BitString, NamedBitOperations) {
    CBitString b;
    EXPECT_EQ(b.bitCount(), 0u);
    // Bit 0 is the high bit of the first octet, so 80 with 7 unused bits.
    b.setBit(0, true);
    EXPECT_EQ(vqtest::toHex(b), "80");
    EXPECT_EQ(b.unusedBits(), 7);
    // Bit 9 is 0x40 in the second octet. The length grows to 10 bits, leaving 6 unused.
    b.setBit(9, true);
    EXPECT_EQ(vqtest::toHex(b), "80 40");
    EXPECT_EQ(b.unusedBits(), 6);
    EXPECT_TRUE(b.bit(9));
    EXPECT_FALSE(b.bit(8));
    // A bit beyond the length reads false.
    EXPECT_FALSE(b.bit(100));
    b.setBit(9, false);
    // Clearing bit 9 drops the now-zero trailing octet.
    EXPECT_EQ(vqtest::toHex(b), "80");
    b.setBit(50, false);  // beyond the bits: nothing
    EXPECT_EQ(b.bitCount(), 2u);

    CBitString x("\x01", 1, 0), y("\x80\x80", 2, 7);
    // OR takes the longer operand's length and unused bits: 01|80 gives 81, then the second octet
    // 80.
    x.orWith(y);
    EXPECT_EQ(vqtest::toHex(x), "81 80");
    EXPECT_EQ(x.unusedBits(), 7);
    // An unused-bit count above 7 is stored as 0.
    EXPECT_EQ(CBitString("\x80", 1, 9).unusedBits(), 0);

    CBitString kept("\x80\x00", 2, 0);  // octets are kept as given
    EXPECT_EQ(kept.bitCount(), 16u);
    // The trailing 00 octet is removed.
    kept.trimTrailingZeroBytes();
    EXPECT_EQ(vqtest::toHex(kept), "80");

    CBitString head("\xF0", 1, 4);
    // Appending after a head that has unused bits is refused.
    EXPECT_SDK_ERROR(head.append(CBitString("\x01", 1, 0)), 0x10000001);
    CBitString whole("\xF0", 1, 0);
    // Appending to a whole-octet head concatenates the octets and takes the appended string's
    // unused-bit count.
    whole.append(CBitString("\x0F", 1, 3));
    EXPECT_EQ(vqtest::toHex(whole), "F0 0F");
    EXPECT_EQ(whole.unusedBits(), 3);
    EXPECT_TRUE(whole == CBitString("\xF0\x0F", 2, 3));
}

}  // namespace
