// VM strings: derived forms and flattening, interning, UTF-8 in and out,
// case mapping and the script string operations.
#include <cstring>

#include "CoreFixture.h"
#include "ovmplus/MathUtils.h"

using namespace ovmplus;

using StringTest = CoreTest;

TEST_F(StringTest, ConcatenationSharesAndFlattensOnce)
{
    String* x = str("x");
    EXPECT_EQ(core->concatStrings(core->kEmptyString, x), x);
    EXPECT_EQ(core->concatStrings(x, core->kEmptyString), x);
    EXPECT_EQ(utf8(core->concatStrings(nullptr, x)), "nullx");

    String* a = str("abc");
    String* b = str("def");
    String* ab = core->concatStrings(a, b);
    ASSERT_EQ(ab->form(), String::kConcat);
    EXPECT_EQ(ab->length(), 6);
    EXPECT_EQ(ab->charAt(4), 'e');  // reading a unit flattens
    EXPECT_EQ(ab->form(), String::kPlain);
    const wchar* flat = ab->c_str();
    EXPECT_EQ(ab->charAt(0), 'a');
    EXPECT_EQ(ab->c_str(), flat);  // no second copy

    // A long chain of += is copied once, when first read.
    String* s = core->kEmptyString;
    for (int i = 0; i < 500; i++)
        s = core->concatStrings(s, core->cachedChars['a' + i % 26]);
    EXPECT_EQ(s->length(), 500);
    EXPECT_EQ(s->charAt(27), 'b');
    EXPECT_EQ(s->charAt(499), wchar('a' + 499 % 26));

    // A concatenation on the right is flattened before it is reused.
    String* nested = core->concatStrings(str("<"), core->concatStrings(str("x"), str("y")));
    EXPECT_EQ(utf8(nested), "<xy");
}

TEST_F(StringTest, SubstringsShareTheBuffer)
{
    String* s = str("0123456789");
    String* sub = s->substring(2, 6);  // 234567
    ASSERT_EQ(sub->form(), String::kSubstring);
    String* subsub = sub->substring(1, 3);  // 345
    EXPECT_EQ(subsub->form(), String::kSubstring);
    EXPECT_EQ(sub->charAt(0), '2');
    // Reading the terminated units gives a window its own buffer.
    EXPECT_EQ(utf8(subsub), "345");
    EXPECT_EQ(subsub->form(), String::kPlain);

    // Clamping: negative start and count count as 0; count cut to the rest.
    EXPECT_EQ(utf8(s->substring(-3, 2)), "01");
    EXPECT_EQ(utf8(s->substring(8, 50)), "89");
    EXPECT_EQ(s->substring(20, 5)->length(), 0);

    // A window inside a concatenation's right part uses that buffer;
    // one across the parts flattens the concatenation.
    String* cat = core->concatStrings(str("abc"), str("defgh"));
    String* right = cat->substring(4, 3);
    EXPECT_EQ(cat->form(), String::kConcat);
    EXPECT_EQ(utf8(right), "efg");
    String* across = cat->substring(1, 4);
    EXPECT_EQ(cat->form(), String::kPlain);
    EXPECT_EQ(utf8(across), "bcde");
}

TEST_F(StringTest, SubstringOfSubstringAddsOffsets)
{
    String* s = str("abcdefghij");
    const wchar* base = s->c_str();
    String* sub = s->substring(3, 5);
    String* subsub = sub->substring(2, 2);
    // Reading the derived strings without flattening them: c_str flattens,
    // so compare through charAt and the form.
    EXPECT_EQ(subsub->form(), String::kSubstring);
    EXPECT_EQ(subsub->charAt(0), base[5]);
    EXPECT_EQ(subsub->charAt(1), base[6]);
}

TEST_F(StringTest, InterningGivesOneObjectPerText)
{
    String* a = core->internCString("hello");
    String* b = core->internString(str("hello"));
    wchar u[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(a, b);
    EXPECT_EQ(core->internUTF16(u, 5), a);
    EXPECT_TRUE(a->isInterned());
    EXPECT_EQ(core->internString(a), a);
    // The concatenation "hel" + "lo" interns to the same object.
    EXPECT_EQ(core->internString(core->concatStrings(str("hel"), str("lo"))), a);

    EXPECT_EQ(core->internCString("12")->arrayIndex(), 12);
    EXPECT_EQ(core->internCString("012")->arrayIndex(), -1);
    EXPECT_EQ(core->internCString("0")->arrayIndex(), 0);
    EXPECT_EQ(core->internCString("268435455")->arrayIndex(), 268435455);
    EXPECT_EQ(core->internCString("268435456")->arrayIndex(), -1);  // an index, but not cached
    uint32_t index;
    EXPECT_TRUE(OvmCore::parseArrayIndex(str("4294967295"), index));
    EXPECT_EQ(index, 4294967295u);
    EXPECT_FALSE(OvmCore::parseArrayIndex(str("4294967296"), index));
    EXPECT_FALSE(OvmCore::parseArrayIndex(str("1e3"), index));

    EXPECT_EQ(core->internInt(-42), core->internCString("-42"));
    EXPECT_EQ(core->internDouble(0.5), core->internCString("0.5"));
    EXPECT_EQ(core->intern(core->doubleToAtom(1e21)), core->internCString("1e+21"));
}

TEST_F(StringTest, InternTableDoublesAfter819Strings)
{
    ASSERT_EQ(core->stringCapacity(), 1024);
    // The strings are kept reachable so no collection purges them meanwhile.
    static String* keep[1024];
    KVgc::GCRoot root(gc, keep, sizeof keep);
    char name[32];
    int i = 0;
    while (core->stringCount() < 819 && i < 1000) {
        snprintf(name, sizeof name, "name%d", i);
        keep[i] = core->internCString(name);
        ASSERT_NE(keep[i++], nullptr);
    }
    ASSERT_EQ(core->stringCount(), 819);
    EXPECT_EQ(core->stringCapacity(), 1024);
    snprintf(name, sizeof name, "name%d", i);
    String* last = keep[i] = core->internCString(name);
    EXPECT_EQ(core->stringCapacity(), 2048);
    // Every string is still found after the rebuild.
    EXPECT_EQ(core->internCString(name), last);
    EXPECT_EQ(core->internCString("name0"), keep[0]);
    EXPECT_EQ(core->internCString("A"), core->cachedChars['A']);
    memset(keep, 0, sizeof keep);
}

TEST_F(StringTest, UTF8DecodingIsLenient)
{
    const struct {
        const char* bytes;
        std::u16string expect;
    } cases[] = {
        {"\xC3\x28", u"\u00C3("},              // a lead byte without continuation
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},    // a surrogate pair
        {"\xC0\x80", u"\u00C0\u0080"},          // overlong: bytes as Latin-1
        {"\xE0\x80\x80", u"\u00E0\u0080\u0080"},
        {"\x80x", u"\u0080x"},                  // a stray continuation byte
        {"\xF8\x88\x80\x80\x80", u"\u00F8\u0088\u0080\u0080\u0080"},
        {"\xE2\x82", u"\u00E2\u0082"},          // truncated
        {"a\xC3\xA9z", u"a\u00E9z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(units(str(c.bytes)), c.expect) << c.bytes;
    // A short output fails.
    wchar out[1];
    EXPECT_EQ(UTF8::decode(reinterpret_cast<const uint8_t*>("ab"), 2, out, 1), -1);
}

TEST_F(StringTest, UTF8EncodingOfSurrogates)
{
    auto enc = [](std::u16string u) {
        uint8_t buf[32];
        int32_t n = UTF8::encode(reinterpret_cast<const wchar*>(u.data()), int32_t(u.size()), buf, sizeof buf);
        EXPECT_EQ(UTF8::encode(reinterpret_cast<const wchar*>(u.data()), int32_t(u.size()), nullptr, 0), n);
        return n < 0 ? std::string("<fail>") : std::string(reinterpret_cast<char*>(buf), size_t(n));
    };
    EXPECT_EQ(enc(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(enc(u"a\xDC00z"), "a\xEF\xBF\xBDz");        // a lone low surrogate
    EXPECT_EQ(enc(u"\xD800" u"Az"), "\xEF\xBF\xBDz");      // the unit after a high surrogate is dropped
    EXPECT_EQ(enc(u"ab\xD800"), "<fail>");                 // a high surrogate at the very end
    EXPECT_EQ(enc(u"\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80");
    uint8_t small[2];
    EXPECT_EQ(UTF8::encode(reinterpret_cast<const wchar*>(u"\u20AC"), 1, small, 2), -1);

    // A string ending in a high surrogate converts to the empty UTF-8 text.
    wchar bad[] = {'a', 0xD800};
    EXPECT_EQ(utf8(core->newStringUTF16(bad, 2)), "");

    uint8_t one[6];
    EXPECT_EQ(UTF8::encodeChar(0x7FFFFFFF, one), 6);
    EXPECT_EQ(one[0], 0xFD);
    int32_t used;
    EXPECT_EQ(UTF8::decodeChar(reinterpret_cast<const uint8_t*>("\xE2\x82\xAC"), 3, used), 0x20ACu);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(UTF8::decodeChar(reinterpret_cast<const uint8_t*>("\xC1\x81"), 2, used), 0u);  // overlong
    EXPECT_EQ(UTF8::decodeChar(reinterpret_cast<const uint8_t*>("\xE2\x82"), 2, used), 0u);   // truncated
}

TEST_F(StringTest, CaseMapping)
{
    wchar micro = 0xB5;
    String* m = core->newStringUTF16(&micro, 1);
    EXPECT_EQ(m->toUpperCase(), m);  // the fast table leaves U+00B5 alone
    EXPECT_EQ(String::toUpper(0xFF), 0x178);
    EXPECT_EQ(String::toLower(0x130), 'i');
    EXPECT_EQ(String::toUpper(0xE9), 0xC9);
    EXPECT_EQ(String::toUpper(0xF7), 0xF7);  // the division sign has no case
    EXPECT_EQ(String::toLower(0x391), 0x3B1);
    EXPECT_EQ(String::toUpper(0x3C9), 0x3A9);
    EXPECT_EQ(String::toUpper(0x4E00), 0x4E00);
    String* upper = str("XYZ");
    EXPECT_EQ(upper->toUpperCase(), upper);
    EXPECT_EQ(utf8(upper->toLowerCase()), "xyz");
    EXPECT_EQ(utf8(str("stra\xC3\x9F" "e")->toUpperCase()), "STRA\xC3\x9F" "E");  // no one-to-many mapping
}

TEST_F(StringTest, SearchingAndExtraction)
{
    String* abc = str("abc");
    EXPECT_EQ(abc->indexOf(core->kEmptyString, 5), 3);
    EXPECT_EQ(abc->indexOf(nullptr, 0), -1);
    EXPECT_EQ(abc->indexOf(str("c"), -4), 2);
    EXPECT_EQ(str("abcabc")->indexOf(str("ca"), 0), 2);
    EXPECT_EQ(str("abcabc")->lastIndexOf(str("bc"), MathUtils::nan()), 4);
    EXPECT_EQ(str("abcabc")->lastIndexOf(str("bc"), 3), 1);
    EXPECT_EQ(abc->lastIndexOf(str("abcd"), 10), -1);

    String* s = str("hello");
    EXPECT_EQ(utf8(s->substr(-3, 2)), "ll");
    EXPECT_EQ(utf8(s->substr(1, 134217727)), "ello");
    EXPECT_EQ(s->slice(2, 1)->length(), 0);
    EXPECT_EQ(utf8(s->slice(-4, -1)), "ell");
    EXPECT_EQ(utf8(s->substringOp(4, 1)), utf8(s->substringOp(1, 4)));
    EXPECT_EQ(utf8(s->substringOp(-5, 99)), "hello");
    EXPECT_EQ(s->charAtString(core, 1), core->cachedChars['e']);
    EXPECT_EQ(s->charAtString(core, 9), core->kEmptyString);
    wchar e = 0x20AC;
    EXPECT_EQ(units(core->newStringUTF16(&e, 1)->charAtString(core, 0)), u"\u20AC");
    EXPECT_EQ(s->charCodeAt(0), 'h');
    EXPECT_TRUE(MathUtils::isNaN(s->charCodeAt(5)));
}

TEST_F(StringTest, ComparisonAndPredicates)
{
    EXPECT_EQ(String::compare(str("a"), str("c")), 2);
    EXPECT_EQ(String::compare(str("ab"), str("a")), -1);  // b shorter
    EXPECT_EQ(String::compare(str("a"), str("ab")), 1);
    EXPECT_EQ(String::compare(str("ab"), str("ab")), 0);
    EXPECT_GT(str("b")->localeCompare(core, str("a")), 0);
    EXPECT_EQ(str("null")->localeCompare(core, nullptr), 0);
    EXPECT_TRUE(String::equals(str("x\xC3\xA9"), core->concatStrings(str("x"), str("\xC3\xA9"))));
    EXPECT_TRUE(str("caf\xC3\xA9")->equalsLatin1("caf\xE9"));
    EXPECT_TRUE(core->kEmptyString->isWhitespace());
    EXPECT_TRUE(str(" \t\r\n")->isWhitespace());
    EXPECT_FALSE(str(" \v")->isWhitespace());
    EXPECT_TRUE(str("a;b")->contains(';'));
    EXPECT_EQ(String::hashUnits(reinterpret_cast<const wchar*>(u"ab"), 2), uint32_t(('a' << 4) ^ 'b'));
}
