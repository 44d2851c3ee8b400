/*
 * Checks the hex, base64 and PEM helpers. hexEncode gives upper-case digits followed by a zero
 * octet. base64Decode accepts both alphabets and skips spacing and padding. readPEM hands each
 * complete BEGIN/END block whose labels match to the inserter it is given. findPEM returns a body
 * only when exactly one block carries one of the labels asked for.
 */
#include "TestUtil.h"
#include "vqutil/BaseEncoding.h"

using namespace VQUtil;

namespace {

TEST(Hex, UpperCaseWithTerminator) {
    CMemBlob h = hexEncode(vqtest::hex("00 AB 7F"));
    // Three input octets give six digits plus the terminating zero octet, so 7; empty input still
    // gives the terminator alone.
    EXPECT_EQ(h.size(), 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.data()), "00AB7F");
    CMemBlob e = hexEncode(CMemBlob());
    EXPECT_EQ(e.size(), 1u);
    EXPECT_EQ(e.data()[0], 0);
}

TEST(Base64, Rfc4648VectorsAndLenientInput) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
        {"YWJj", "abc"}, {"YW Jj\r\n", "abc"}, {"YWI=", "ab"}, {"YWI", "ab"}, {"Y", ""},
        {"Zm9v=YmFy", "foobar"},  // characters after padding are decoded too
    };
    // Spacing and line breaks are skipped, missing padding is accepted, and a single leftover
    // character such as "Y" yields no octet.
    for (const Case& c : cases) EXPECT_EQ(vqtest::str(base64Decode(vqtest::bytes(c.in))), c.out) << c.in;
    // The URL-safe and standard alphabets decode to the same octets.
    EXPECT_EQ(vqtest::toHex(base64Decode(vqtest::bytes("-_-_"))), "FB FF BF");
    EXPECT_EQ(vqtest::toHex(base64Decode(vqtest::bytes("+/+/"))), "FB FF BF");
}

// The leading "junk" line lies outside any block and is passed over.
const char kTwoBlocks[] =
    "junk\n-----BEGIN A-----\nYWJj\n-----END A-----\n"
    "-----BEGIN B-----\nZGVm\n-----END B-----\n";

TEST(PEM, ReadsEveryMatchingBlock) {
    STLList<const PEMThingy> blocks;
    // The inserter is allocated with new and handed to readPEM, which fills the list through it.
    readPEM(vqtest::bytes(kTwoBlocks), new CVirtualInserter<const PEMThingy>(blocks));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.front().label, "A");
    EXPECT_EQ(vqtest::str(blocks.front().body), "abc");
    EXPECT_EQ(blocks.back().label, "B");
    EXPECT_EQ(vqtest::str(blocks.back().body), "def");
}

TEST(PEM, MismatchedAndTruncatedBlocks) {
    STLList<const PEMThingy> blocks;
    // BEGIN A closed by END B is dropped; block C is kept even with no newline after its END line.
    readPEM(vqtest::bytes("-----BEGIN A-----\nYWJj\n-----END B-----\n-----BEGIN C-----\nZGVm\n-----END C-----"),
            new CVirtualInserter<const PEMThingy>(blocks));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.front().label, "C");
    blocks.clear();
    // Blocks that never reach an END line add nothing.
    readPEM(vqtest::bytes("-----BEGIN A-----\nYWJj\n"), new CVirtualInserter<const PEMThingy>(blocks));
    readPEM(vqtest::bytes("-----BEGIN A"), new CVirtualInserter<const PEMThingy>(blocks));
    EXPECT_TRUE(blocks.empty());
}

TEST(PEM, FindWantsExactlyOneAcceptedBlock) {
    EXPECT_EQ(vqtest::str(findPEM(vqtest::bytes(kTwoBlocks), "A")), "abc");
    EXPECT_EQ(vqtest::str(findPEM(vqtest::bytes(kTwoBlocks), "X", "B")), "def");
    // When both labels match, two blocks are accepted and the call fails with 0x10000015; when no
    // label matches it fails with 0x10000014.
    EXPECT_SDK_ERROR(findPEM(vqtest::bytes(kTwoBlocks), "A", "B"), 0x10000015);
    EXPECT_SDK_ERROR(findPEM(vqtest::bytes(kTwoBlocks), "X509 CRL"), 0x10000014);
    EXPECT_SDK_ERROR(findPEM(vqtest::bytes("no pem"), "A"), 0x10000014);
}

}  // namespace
