/*
 * Exercises CDecoder on hand-written octets. enter and leave step into and out of a constructed
 * element. Each typed read checks the identifier and consumes one element. readElement returns an
 * element's full octets, and retag makes the next read see another identifier. Both definite and
 * indefinite lengths are covered, as are segmented strings and deep nesting. Each malformed
 * encoding listed here must fail with 0x21000003.
 */
#include <functional>

#include "TestUtil.h"
#include "ber/Decoder.h"

using namespace BER;

namespace {

TEST(BerDecoder, DefiniteAndIndefiniteSequences) {
    // The same SEQUENCE is read with a definite and an indefinite length. Inside it, hasMore turns
    // false after the integer, and leave then consumes the end-of-contents octets.
    for (const char* octets : {"30 03 02 01 05", "30 80 02 01 05 00 00"}) {
        CDecoder d(vqtest::hex(octets));
        d.enter(0, 16);
        EXPECT_EQ(d.readInteger(), 5);
        EXPECT_FALSE(d.hasMore());
        d.leave(0, 16);
        EXPECT_FALSE(d.hasMore());
    }
    CDecoder d(vqtest::hex("30 80 02 01 05 00 00 FF FF"));
    // The indefinite element comes back with its end-of-contents octets, and reading stops before
    // the trailing FF FF.
    EXPECT_EQ(vqtest::toHex(d.readElement()), "30 80 02 01 05 00 00");
    CDecoder c(vqtest::hex("30 80 02 01 05 00 00"));
    // readContents keeps the closing 00 00 as part of the contents.
    EXPECT_EQ(vqtest::toHex(c.readContents()), "02 01 05 00 00");
}

TEST(BerDecoder, PrimitiveReads) {
    EXPECT_FALSE(CDecoder(vqtest::hex("01 01 00")).readBoolean());
    EXPECT_TRUE(CDecoder(vqtest::hex("01 01 01")).readBoolean());
    bool overflow = false;
    // Five content octets overflow the 32-bit result: 0 is returned and the flag is set.
    EXPECT_EQ(CDecoder(vqtest::hex("02 05 01 00 00 00 00")).readInteger(&overflow), 0);
    EXPECT_TRUE(overflow);
    // The content octet FF reads as 255, not -1. With 00 FF FF FF FF, the four low octets fill the
    // 32-bit result (read as -1), and the leading zero does not count toward overflow.
    EXPECT_EQ(CDecoder(vqtest::hex("02 01 FF")).readInteger(&overflow), 255);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(CDecoder(vqtest::hex("02 05 00 FF FF FF FF")).readInteger(&overflow), -1);
    EXPECT_FALSE(overflow);  // leading zero octets do not count
    // Empty INTEGER content reads as 0.
    EXPECT_EQ(CDecoder(vqtest::hex("02 00")).readInteger(), 0);
    EXPECT_EQ(CDecoder(vqtest::hex("0A 01 03")).readEnumerated(), 3);
    // readIntegerBytes returns the content octets unchanged, leading zero included.
    EXPECT_EQ(vqtest::toHex(CDecoder(vqtest::hex("02 03 00 80 01")).readIntegerBytes()), "00 80 01");
    CDecoder(vqtest::hex("05 00")).readNull();
    EXPECT_TRUE(CDecoder(vqtest::hex("06 03 55 04 03")).readOID() == VQCrypt::COID(97));
    EXPECT_EQ(vqtest::toHex(CDecoder(vqtest::hex("04 02 41 42")).readOctetString()), "41 42");
}

TEST(BerDecoder, SegmentedStrings) {
    // The two segments of an indefinite constructed OCTET STRING are joined.
    EXPECT_EQ(vqtest::toHex(CDecoder(vqtest::hex("24 80 04 02 41 42 04 01 43 00 00")).readOctetString()),
              "41 42 43");
    // A definite outer string can hold a nested indefinite segment and an empty segment; both are
    // flattened.
    EXPECT_EQ(vqtest::toHex(CDecoder(vqtest::hex("24 0C 04 01 41 24 80 04 01 42 00 00 04 00")).readOctetString()),
              "41 42");
    // The unused-bit count of a segmented BIT STRING comes from its last segment.
    CBitString b = CDecoder(vqtest::hex("23 80 03 02 00 F0 03 02 04 A0 00 00")).readBitString();
    EXPECT_EQ(vqtest::toHex(b), "F0 A0");
    EXPECT_EQ(b.unusedBits(), 4);
    // A segment other than the last one that has unused bits (here 4) is refused. The code is the
    // one CBitString::append raises for a head with unused bits.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("23 08 03 02 04 F0 03 02 00 A0")).readBitString(), 0x10000001);
    // Segmented text and time.
    EXPECT_EQ(vqtest::str(CDecoder(vqtest::hex("2C 80 04 01 61 04 01 62 00 00")).readText().toBlob(22)), "ab");
}

TEST(BerDecoder, BitStringOctetsAreKeptVerbatim) {
    // A trailing zero octet is not trimmed.
    CBitString b = CDecoder(vqtest::hex("03 03 00 80 00")).readBitString();
    EXPECT_EQ(vqtest::toHex(b), "80 00");
    EXPECT_EQ(b.unusedBits(), 0);
    // With 7 unused bits the FF octet is kept as given; the unused bits are not masked.
    CBitString odd = CDecoder(vqtest::hex("03 02 07 FF")).readBitString();
    EXPECT_EQ(vqtest::toHex(odd), "FF");
    EXPECT_EQ(odd.unusedBits(), 7);
    // Empty content gives a BIT STRING of zero bits.
    EXPECT_EQ(CDecoder(vqtest::hex("03 00")).readBitString().bitCount(), 0u);
}

TEST(BerDecoder, TimesAndTexts) {
    // The UTCTime 070501120000Z reads as 1178020800000 ms.
    VQUtil::CTime t = CDecoder(vqtest::hex("17 0D 30 37 30 35 30 31 31 32 30 30 30 30 5A")).readTime();
    EXPECT_EQ(t.millis(), 1178020800000.0);
    // Month 15 is refused.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("17 0D 30 37 31 35 30 31 31 32 30 30 30 30 5A")).readTime(), 0x21000003);
    // readTime refuses a context-class identifier.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("97 01 30")).readTime(), 0x21000003);
    // toBlob takes the string tag to render as, here 19 (PrintableString).
    EXPECT_EQ(vqtest::str(CDecoder(vqtest::hex("13 02 41 42")).readText().toBlob(19)), "AB");
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("1C 04 00 00 00 41")).readText(), 0x22000001);
}

TEST(BerDecoder, RetagAndReadElement) {
    // A SEQUENCE holding a primitive context [1] with FF, then a constructed context [2] that is
    // empty.
    CDecoder d(vqtest::hex("30 06 81 01 FF A2 01 00"));
    d.enter(0, 16);
    // The next element, context tag 1, is read as universal tag 1 (BOOLEAN).
    d.retag(kContext, 1, 0, 1);
    EXPECT_TRUE(d.readBoolean());
    // Context [2] is read as universal tag 4. The constructed bit stays, so the rebuilt element
    // starts with 24.
    d.retag(kContext, 2, 0, 4);
    EXPECT_EQ(vqtest::toHex(d.readElement()), "24 01 00");  // rebuilt with the new identifier
    d.leave(0, 16);
    CDecoder e(vqtest::hex("30 03 02 01 05"));
    // The next element is a SEQUENCE, not context tag 16, so retag refuses it.
    EXPECT_SDK_ERROR(e.retag(kContext, 16, 0, 4), 0x21000003);
}

TEST(BerDecoder, TagChecks) {
    // A BOOLEAN with two content octets is refused.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("01 02 00 00")).readBoolean(), 0x21000003);
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("02 01 05")).readNull(), 0x21000003);
    // A context-class tag 2 is not accepted as an INTEGER.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("82 01 05")).readInteger(), 0x21000003);
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("31 00")).enter(0, 16), 0x21000003);
    // Identifier 10 is tag 16 without the constructed bit, which enter refuses.
    EXPECT_SDK_ERROR(CDecoder(vqtest::hex("10 00")).enter(0, 16), 0x21000003);
    CDecoder d(vqtest::hex("30 03 02 01 05"));
    d.enter(0, 16);
    EXPECT_SDK_ERROR(d.leave(0, 16), 0x21000003);  // an element is left unread
    CDecoder after(vqtest::hex("05 00"));
    // After the only element is read the decoder is at the end, so each further read, readElement
    // or retag is refused.
    after.readNull();
    EXPECT_SDK_ERROR(after.readNull(), 0x21000003);
    EXPECT_SDK_ERROR(after.readElement(), 0x21000003);
    EXPECT_SDK_ERROR(after.retag(0, 0, 0, 4), 0x21000003);
}

// Malformed encodings: every one is refused with the decoding error, never
// read past its container or the data.
TEST(BerDecoder, MalformedEncodingsAreRefused) {
    using Read = std::function<void(CDecoder&)>;
    // These readers loop until hasMore is false and then leave, so a bad length surfaces at
    // whichever step first reaches it.
    Read seqOfInts = [](CDecoder& d) {
        d.enter(0, 16);
        while (d.hasMore()) d.readInteger();
        d.leave(0, 16);
    };
    Read seqOfAny = [](CDecoder& d) {
        d.enter(0, 16);
        while (d.hasMore()) d.readElement();
        d.leave(0, 16);
    };
    Read nested = [](CDecoder& d) {
        d.enter(0, 16);
        d.enter(0, 16);
        d.readInteger();
        d.leave(0, 16);
        d.leave(0, 16);
    };
    Read element = [](CDecoder& d) { d.readElement(); };
    Read octets = [](CDecoder& d) { d.readOctetString(); };
    Read bits = [](CDecoder& d) { d.readBitString(); };
    Read oid = [](CDecoder& d) { d.readOID(); };
    // Each case gives hex octets and the reader that walks into the fault.
    struct Case { const char* name; const char* octets; Read read; } cases[] = {
        {"content beyond the data", "06 05 2A 86 48", oid},
        {"five length octets", "02 85 01 00 00 00 00", seqOfInts},
        {"0xFFFFFFFF long form", "04 84 FF FF FF FF 00", octets},
        {"0xFFFFFFFF long form inside", "30 06 04 84 FF FF FF FF", seqOfAny},
        {"huge length wraps position", "30 08 02 84 FF FF FF F0 01 02", seqOfInts},
        {"huge length in raw element", "30 06 04 84 7F FF FF FF", seqOfAny},
        {"child overruns its container", "30 03 02 02 05 05 02 01 05", seqOfInts},
        {"child overruns into sibling", "30 04 30 03 02 01 05", nested},
        {"header beyond container end", "30 01 02 01 05", seqOfInts},
        {"long length octets beyond container", "30 02 04 82 01 00", seqOfAny},
        {"six identifier octets", "1F 81 80 80 80 80 01 00", element},
        {"identifier cut short", "30 02 1F 81", seqOfAny},
        {"missing length", "30 01 02", seqOfAny},
        {"truncated sequence", "30 05 02 01 05", seqOfInts},
        {"no end of contents", "30 80 02 01 05", seqOfInts},
        {"no end of contents in raw", "30 80 02 01 05", element},
        {"indefinite primitive raw", "04 80 00 00", element},
        {"segment overruns", "24 04 04 05 41 42 43 44 45", octets},
        {"segment tag mismatch", "24 03 02 01 05", octets},
        {"segmented with no end", "24 80 04 01 41", octets},
        {"bit segment overruns", "23 04 03 05 00 41 42 43", bits},
        {"nested indefinite without end", "30 80 30 80 02 01 05 00 00", element},
        {"indefinite child of definite", "30 03 30 80 00 00", seqOfAny},
    };
    for (const Case& c : cases) {
        VQUtil::CMemBlob data = vqtest::hex(c.octets);
        // An exact-size copy, so that any read beyond the data is caught.
        std::vector<uint8_t> exact(data.data(), data.data() + data.size());
        VQUtil::CMemBlob blob(exact.data(), uint32_t(exact.size()), 1);
        try {
            CDecoder d(blob);
            c.read(d);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const VQUtil::SimpleException& e) {
            // Each case must fail with this code and not with any other exception.
            EXPECT_EQ(e.code(), 0x21000003u) << c.name;
        }
    }
    // Empty input is refused when the decoder is constructed.
    EXPECT_SDK_ERROR(CDecoder(VQUtil::CMemBlob()), 0x21000003);
}

TEST(BerDecoder, OctetsAfterTheElementAreIgnored) {
    // At top level hasMore looks only at the first element; the trailing FF octets are never read.
    CDecoder d(vqtest::hex("02 01 05 FF FF FF"));
    EXPECT_EQ(d.readInteger(), 5);
    EXPECT_FALSE(d.hasMore());
}

TEST(BerDecoder, DeepSegmentNestingUsesNoRecursion) {
    // 20000 nested indefinite segments; the decoder walks them without recursion.
    VQUtil::CMemBlob data;
    // 20000 headers of "24 80", then one OCTET STRING holding 'A', then 20000 end-of-contents
    // pairs.
    for (int i = 0; i < 20000; ++i) data.append("\x24\x80", 2);
    data.append("\x04\x01\x41", 3);
    for (int i = 0; i < 20000; ++i) data.append("\x00\x00", 2);
    EXPECT_EQ(vqtest::str(CDecoder(data).readOctetString()), "A");
    // readElement spans the whole input: 40000 + 3 + 40000 octets.
    EXPECT_EQ(CDecoder(data).readElement().size(), data.size());
}

}  // namespace
