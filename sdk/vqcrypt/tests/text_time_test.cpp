#include <cmath>

#include "TestUtil.h"
#include "vqutil/Text.h"
#include "vqutil/Time.h"

using namespace VQUtil;

namespace {

std::string utf8(const CText& t) {
    CMemBlob b = t.toBlob(kUTF8String);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size() - 1);
}

TEST(Text, IntegerAndTypedForms) {
    CText n(-42);
    EXPECT_EQ(vqtest::toHex(n.toBlob(kIA5String)), "2D 34 32");
    EXPECT_EQ(vqtest::toHex(CText().toBlob(kUTF8String)), "00");
    EXPECT_EQ(vqtest::toHex(CText("abc").toBlob(kUTF8String)), "61 62 63 00");
    EXPECT_EQ(vqtest::toHex(CText("A").toBlob(kBMPString)), "00 41");
    EXPECT_EQ(utf8(CText(vqtest::hex("0041"), kBMPString)), "A");
    EXPECT_EQ(vqtest::toHex(CText("abc").toBlobTerminated(kIA5String)), "61 62 63 00 00");
}

TEST(Text, EachStringTypeReadsAndWrites) {
    struct Case { int type; const char* bytesHex; const char* text; } cases[] = {
        {kUTF8String, "C3A9 74 C3A9", "\xC3\xA9t\xC3\xA9"},
        {kPrintableString, "41 20 42", "A B"},
        {kTeletexString, "41 42", "AB"},
        {kIA5String, "61 40 62", "a@b"},
        {kVisibleString, "7E", "~"},
        {kBMPString, "00 E9 20 AC", "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        CText t(vqtest::hex(c.bytesHex), c.type);
        EXPECT_EQ(utf8(t), c.text) << c.type;
        if (c.type != kTeletexString && c.type != kUTF8String) {
            EXPECT_TRUE(t.toBlob(c.type).equals(vqtest::hex(c.bytesHex))) << c.type;
        }
    }
}

TEST(Text, Representability) {
    CText ab("a_b");
    EXPECT_FALSE(ab.isRepresentable(kPrintableString));
    EXPECT_TRUE(ab.isRepresentable(kIA5String));
    EXPECT_TRUE(ab.isRepresentable(kVisibleString));
    EXPECT_FALSE(CText("a\tb").isRepresentable(kVisibleString));
    CText accented("\xC3\xA9");
    for (int type : {kPrintableString, kTeletexString, kIA5String, kVisibleString})
        EXPECT_FALSE(accented.isRepresentable(type)) << type;
    EXPECT_TRUE(accented.isRepresentable(kUTF8String));
    EXPECT_TRUE(accented.isRepresentable(kBMPString));
    EXPECT_SDK_ERROR(accented.toBlob(kIA5String), 0x22000002);
    EXPECT_SDK_ERROR(CText("x").toBlob(kTeletexString), 0x22000002);
    EXPECT_SDK_ERROR(CText(vqtest::hex("0000 0041"), 28), 0x22000001);
}

TEST(Text, CountAndZeroByteEndTheText) {
    CMemBlob b = vqtest::bytes("abcdef");
    EXPECT_EQ(utf8(CText(CConstMem(b.data(), 3), kUTF8String)), "abc");
    EXPECT_EQ(utf8(CText(vqtest::hex("61 00 62"), kUTF8String)), "a");
    EXPECT_EQ(utf8(CText(vqtest::hex("0061 0000 0062"), kBMPString)), "a");
}

TEST(Text, CompareShareAndAppend) {
    CText empty, a("a"), b("b");
    EXPECT_EQ(textImplCompare(empty.handle(), a.handle()), -1);
    EXPECT_EQ(textImplCompare(a.handle(), empty.handle()), 1);
    EXPECT_EQ(textImplCompare(empty.handle(), nullptr), 0);
    EXPECT_LT(textImplCompare(a.handle(), b.handle()), 0);
    CText copy(a);
    EXPECT_EQ(copy.handle(), a.handle());
    copy.append(b);
    EXPECT_EQ(utf8(copy), "ab");
    EXPECT_EQ(utf8(a), "a");
    copy.append(copy);
    EXPECT_EQ(utf8(copy), "abab");
    EXPECT_TRUE(CText("ab").equals(CText(vqtest::bytes("ab"), kIA5String)));
}

// ---------------------------------------------------------------------------

std::string text(const CTime& t, int type) {
    CMemBlob b = t.toBlob(type);
    EXPECT_EQ(b.data()[b.size() - 1], 0);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size() - 1);
}

double parse(const char* s, int type) {
    CTime t;
    if (!t.fromBytes(vqtest::bytes(s), type)) return NAN;
    return t.millis();
}

constexpr double kY2000 = 946684800000.0;

TEST(Time, ParsesTheTextForms) {
    struct Case { const char* text; int type; double ms; } cases[] = {
        {"490101000000Z", kUTCTime, 2493072000000.0},
        {"500101000000Z", kUTCTime, -631152000000.0},
        {"000101000000Z", kUTCTime, kY2000},
        {"0001010000Z", kUTCTime, kY2000},
        {"20240229235959Z", kGeneralizedTime, 1709251199000.0},
        {"200001010000Z", kGeneralizedTime, kY2000},
        {"2000010100Z", kGeneralizedTime, kY2000},
        {"2000010100", kGeneralizedTime, kY2000},
        {"20000101000000.123Z", kGeneralizedTime, kY2000},
        {"20000101000000,5Z", kGeneralizedTime, kY2000},
        {"20000101120000+0100", kGeneralizedTime, kY2000 + 11 * 3600000.0},
        {"20000101120000-0130", kGeneralizedTime, kY2000 + 13.5 * 3600000.0},
        {"20000101120000", kGeneralizedTime, kY2000 + 12 * 3600000.0},
        {"000101120000+0100xyz", kUTCTime, kY2000 + 11 * 3600000.0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text, c.type), c.ms) << c.text;
}

TEST(Time, MalformedTextGivesNoTime) {
    const char* bad[] = {
        "20230229000000Z",   // not a leap year
        "20000431000000Z",   // April has 30 days
        "20001301000000Z",   // month 13
        "20000100000000Z",   // day 0
        "20000101240000Z",   // hour 24
        "20000101006000Z",   // minute 60
        "20000101000060Z",   // second 60
        "200001010000.5Z",   // a fraction without seconds
        "20000101000000Zx",  // text after Z
        "20000101000000+01", // short differential
        "20000101000000+2400",
        "20000101000000Y",
        "2000",
        "",
        "2000a101000000Z",
    };
    for (const char* s : bad) EXPECT_TRUE(std::isnan(parse(s, kGeneralizedTime))) << s;
    EXPECT_TRUE(std::isnan(parse("4", kUTCTime)));
    EXPECT_EQ(timeImplFromText(reinterpret_cast<const uint8_t*>("000101000000Z"), 13, 22), nullptr);
}

TEST(Time, FormatsBothTypes) {
    CTime y2k(946684800);
    EXPECT_EQ(text(y2k, kUTCTime), "000101000000Z");
    EXPECT_EQ(text(y2k, kGeneralizedTime), "20000101000000Z");
    CTime leap;
    ASSERT_TRUE(leap.fromBytes(vqtest::bytes("20240229235959Z"), kGeneralizedTime));
    EXPECT_EQ(text(leap, kGeneralizedTime), "20240229235959Z");
    CTime now;
    EXPECT_EQ(now.toBlob(kGeneralizedTime).size(), 16u);
    EXPECT_SDK_ERROR(y2k.toBlob(0x101), 0x1000000d);
    CTime invalid;
    invalid.fromBytes(vqtest::bytes("junk"), kUTCTime);
    EXPECT_FALSE(invalid.isValid());
    EXPECT_SDK_ERROR(invalid.toBlob(kUTCTime), 0x10000009);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(y2k.toText(kUTCTime).toBlob(kUTF8String).data())),
              "000101000000Z");
}

TEST(Time, ArithmeticAndOrder) {
    CTime t(946684800);
    t.add(1577923199);
    EXPECT_EQ(text(t, kGeneralizedTime), "20491231235959Z");
    CTime a(10), b(20), c(a);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a < c);
    EXPECT_FALSE(c > a);
    CTime invalid;
    invalid.fromBytes(vqtest::bytes("x"), kGeneralizedTime);
    EXPECT_FALSE(invalid < a);
    EXPECT_FALSE(invalid > a);
    CTime copy(invalid);
    EXPECT_FALSE(copy.isValid());
}

}  // namespace
