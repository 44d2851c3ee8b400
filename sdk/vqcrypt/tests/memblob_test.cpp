/*
 * Tests CMemBlob, a byte buffer whose copies and sub-ranges share one block until a write or
 * growth forces a private copy, along with its capacity steps, appends and assignments from its
 * own bytes, failure on oversized growth, byte ordering, the kit string routines, and CDataSource
 * reading a blob in pieces. Sharing is observed through sharesWith, useCount, offset and capacity.
 */
#include "TestUtil.h"

using namespace VQUtil;

namespace {

TEST(MemBlob, EmptyBlobHasNoBlock) {
    // The second argument is the growth step; a zero size allocates nothing, so data() is null,
    // yet the blob equals a default one.
    CMemBlob b(0u, 64);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.equals(CMemBlob()));
}

TEST(MemBlob, WritingThroughACopyUnsharesIt) {
    CMemBlob a("hello", 5, 64);
    CMemBlob b(a);
    EXPECT_TRUE(b.sharesWith(a));
    // The write copies b's bytes into a block of exactly their size, 5, leaving a as the block's
    // sole user.
    b[1] = 'a';
    EXPECT_EQ(vqtest::str(a), "hello");
    EXPECT_EQ(vqtest::str(b), "hallo");
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(b.capacity(), 5u);
    EXPECT_EQ(a.useCount(), 1);
}

TEST(MemBlob, SubRangesShareUntilGrown) {
    CMemBlob whole("abcdefgh", 8, 64);
    // right asks for 100 bytes from offset 4 and is cut to the 4 that exist.
    CMemBlob left(whole, 0, 4), right(whole, 4, 100);
    EXPECT_EQ(vqtest::str(right), "efgh");
    left.resize(2);  // shrinking keeps sharing
    EXPECT_TRUE(left.sharesWith(whole));
    EXPECT_EQ(vqtest::str(right), "efgh");
    // Growing a shared range copies it first, so whole keeps its bytes.
    right.append('!');
    EXPECT_FALSE(right.sharesWith(whole));
    EXPECT_EQ(vqtest::str(right), "efgh!");
    EXPECT_EQ(vqtest::str(whole), "abcdefgh");
    // An offset past the end gives an empty blob that holds no share of the block.
    CMemBlob beyond(whole, 9, 3);
    EXPECT_EQ(beyond.size(), 0u);
    EXPECT_FALSE(beyond.sharesWith(whole));
}

TEST(MemBlob, GrowthInWholeSteps) {
    // Capacity is the next whole step strictly above the length: 64 bytes need 128, and 130 gives
    // floor(130/64)+1 = 3 steps, 192.
    struct Case { uint32_t len, cap; } cases[] = {{1, 64}, {63, 64}, {64, 128}, {130, 192}};
    for (auto c : cases) {
        CMemBlob b(0u, 64);
        b.resize(c.len);
        EXPECT_EQ(b.capacity(), c.cap) << c.len;
    }
    CMemBlob zeroStep(0u, 0);  // a step of 0 means 64
    zeroStep.resize(1);
    EXPECT_EQ(zeroStep.capacity(), 64u);
}

TEST(MemBlob, GrowingASoleSubRangeMovesItToTheFront) {
    CMemBlob b("0123456789", 10, 4);
    CMemBlob tail(b, 6, 4);
    b = CMemBlob();  // tail is now the only user of the storage
    // As the only user, the grown range ends at offset 0 rather than staying at 6.
    tail.append("xyz", 3);
    EXPECT_EQ(vqtest::str(tail), "6789xyz");
    EXPECT_EQ(tail.offset(), 0u);
}

TEST(MemBlob, AppendOfItsOwnBytes) {
    CMemBlob b("abc", 3, 64);
    // The source points into b itself, yet all three bytes are appended.
    b.append(b.data(), b.size());
    EXPECT_EQ(vqtest::str(b), "abcabc");
    // Resizing to the current size adds nothing; only growing to 8 writes the fill byte.
    b.resize(6, 'z');
    b.resize(8, 'z');
    EXPECT_EQ(vqtest::str(b), "abcabczz");
}

TEST(MemBlob, OversizedGrowthFailsAndKeepsTheBytes) {
    CMemBlob b("abc", 3, 64);
    // Failed growth raises this code and leaves the bytes as they were.
    EXPECT_SDK_ERROR(b.resize(0xFFFFFFF0u), 0x10000002);
    EXPECT_EQ(vqtest::str(b), "abc");
    CMemBlob sub(b, 1, 2);
    // other keeps the block shared, so the sub-range's append fails the same way while sharing.
    CMemBlob other(b);
    (void)other;
    EXPECT_SDK_ERROR(sub.append(sub.data(), 0xFFFFFFFFu), 0x10000002);
}

TEST(MemBlob, OrderAndEquality) {
    // Bytes compare in order, a proper prefix sorts first, and equal blobs are not less than each
    // other.
    EXPECT_TRUE(vqtest::bytes("ab").lessThan(vqtest::bytes("b")));
    EXPECT_TRUE(vqtest::bytes("ab").lessThan(vqtest::bytes("ac")));
    EXPECT_FALSE(vqtest::bytes("ac").lessThan(vqtest::bytes("ab")));
    EXPECT_TRUE(vqtest::bytes("a").lessThan(vqtest::bytes("ab")));
    EXPECT_FALSE(vqtest::bytes("ab").lessThan(vqtest::bytes("ab")));
    EXPECT_TRUE(CMemBlob().equals(CConstMem()));
    // Bytes compare unsigned: 0x01 is below 0xFF, giving -1.
    EXPECT_EQ(kitMemCompare("\x01", "\xFF", 1), -1);
}

TEST(MemBlob, KitRoutines) {
    // This input counts 4, so the count runs past the lone zero byte at index 2; a null pointer
    // counts 0.
    EXPECT_EQ(kitStrLen("\xFE\xFF\x00\x41\x00\x00"), 4u);
    EXPECT_EQ(kitStrLen("abc"), 3u);
    EXPECT_EQ(kitStrLen(nullptr), 0u);
    char buf[4];
    // kitStrCopy returns the destination.
    EXPECT_STREQ(kitStrCopy(buf, "xy"), "xy");
}

TEST(MemBlob, AssignFromAnyMemory) {
    const char raw[] = "plain";
    CConstMem view(raw, 5);
    CMemBlob b;
    b = view;
    EXPECT_EQ(vqtest::str(b), "plain");
    // Assigning a blob to itself keeps its bytes.
    b = b;
    EXPECT_EQ(vqtest::str(b), "plain");
    b.assign(b.data() + 1, 3);  // overlapping source
    // The three bytes from index 1 replace the content, turning plain into lai.
    EXPECT_EQ(vqtest::str(b), "lai");
}

TEST(DataSource, ReadsInPiecesAndRewinds) {
    CDataSource src(CMemBlob("0123456789", 10, 64));  // keeps the blob alive itself
    std::vector<uint32_t> sizes;
    while (src.hasMore()) sizes.push_back(src.read(4).size());
    // read returns at most the asked size: 10 bytes give 4, 4, 2, and an exhausted source returns
    // empty until rewind.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_EQ(src.read(4).size(), 0u);
    src.rewind();
    EXPECT_EQ(vqtest::str(src.read(4)), "0123");
}

}  // namespace
