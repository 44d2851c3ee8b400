/*
 * Checks PixelBuffer, pixel storage that is either owned or borrowed, with a format code, row
 * stride, optional colour table and lock count. allocate sets format, size and stride, copies the
 * colour table, and fails for sizes that cannot be held. lock exposes the storage through bits and
 * unlock hides it again, with nesting counted. release frees what the buffer owns and drops its
 * owner reference. A static helper converts big-endian pixel data in place according to format.
 */
#include "render/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PixelBuffer, RowBytes) {
    // Each format from 0 to 4 rounds a one-pixel row up to one 4-byte word.
    for (int f = 0; f <= 4; ++f) EXPECT_EQ(PixelBuffer::rowBytesFor(f, 1), 4) << f;
    // Rows are padded to 4 bytes at 1, 2, 4, 8, 16 and 32 bits per pixel for formats 0 to 5. For
    // example, format 1 fits 16 pixels in 4 bytes but needs 8 for 17. Unknown formats give 0.
    struct Case { int32_t format, width, expected; } cases[] = {
        {0, 32, 4}, {0, 33, 8}, {1, 16, 4}, {1, 17, 8}, {2, 8, 4}, {2, 9, 8},
        {3, 5, 8}, {4, 3, 8}, {5, 3, 12}, {6, 3, 12}, {7, 3, 0}, {-1, 3, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PixelBuffer::rowBytesFor(c.format, c.width), c.expected);
}

TEST(PixelBuffer, AllocateDescribesAndChecksSize) {
    ColorTable table{};
    table.count = 2;
    table.colors[0] = 0xFF000000;
    table.colors[1] = 0xFFFFFFFF;
    table.colors[2] = 0x00000000;  // past the count: does not count
    PixelBuffer pb;
    ASSERT_TRUE(pb.allocate(PixelBuffer::kIndexed1, 10, 3, &table, false));
    // Only entries below count are examined, so the transparent colors[2] does not set hasAlpha.
    EXPECT_FALSE(pb.hasAlpha);
    // Ten one-bit pixels fit in one 4-byte row.
    EXPECT_EQ(pb.rowBytes, 4);
    ASSERT_NE(pb.colorTable, nullptr);
    EXPECT_EQ(pb.colorTable->count, 2u);
    EXPECT_EQ(pb.colorTable->colors[1], 0xFFFFFFFFu);
    pb.release();
    EXPECT_EQ(pb.pixels, nullptr);
    EXPECT_EQ(pb.colorTable, nullptr);

    table.colors[1] = 0xFEFEFEFE;
    EXPECT_TRUE(PixelBuffer::tableHasAlpha(&table));
    EXPECT_FALSE(PixelBuffer::tableHasAlpha(nullptr));

    ASSERT_TRUE(pb.allocate(PixelBuffer::kArgb32, 3, 2, nullptr, true));
    // With the last argument true, three 32-bit pixels take 16 row bytes instead of 12.
    EXPECT_EQ(pb.rowBytes, 16);
    pb.release();

    EXPECT_FALSE(pb.allocate(PixelBuffer::kArgb32, 5, 0, nullptr, false));
    EXPECT_EQ(pb.pixels, nullptr);
    // A failed allocate still records the requested width, while pixels stays null.
    EXPECT_EQ(pb.width, 5);
    // kProduced keeps no pixel storage, so even 100000 by 100000 succeeds with pixels left null.
    EXPECT_TRUE(pb.allocate(PixelBuffer::kProduced, 100000, 100000, nullptr, false));
    EXPECT_EQ(pb.pixels, nullptr);

    // Sizes whose byte count would wrap in 32 bits, or exceed the limit, fail cleanly.
    struct Big { int32_t format, width, height; } big[] = {
        {5, 65535, 65535}, {5, 0x40000000, 4}, {5, 0x7FFFFFFF, 1}, {5, 8192, 8192},
        {3, 65535, 65535}, {5, -4, 4}, {5, 4, -4},
    };
    for (const auto& b : big) {
        EXPECT_FALSE(pb.allocate(b.format, b.width, b.height, &table, false)) << b.width << "x" << b.height;
        EXPECT_EQ(pb.pixels, nullptr);
        EXPECT_EQ(pb.colorTable, nullptr);
    }
}

TEST(PixelBuffer, LockingAndExternalViews) {
    PixelBuffer pb;
    ASSERT_TRUE(pb.allocate(PixelBuffer::kArgb32, 2, 2, nullptr, false));
    // bits stays null until the first lock. Nested locks are counted, and only the last unlock
    // clears bits again.
    EXPECT_EQ(pb.bits, nullptr);
    pb.lock();
    pb.lock();
    pb.unlock();
    EXPECT_EQ(pb.bits, pb.pixels);
    pb.unlock();
    EXPECT_EQ(pb.bits, nullptr);
    pb.release();

    uint32_t storage[4] = {1, 2, 3, 4};
    PixelBuffer view;
    view.external = 1;
    view.format = PixelBuffer::kArgb32;
    view.bits = reinterpret_cast<uint8_t*>(storage);
    // For an external view, lock, unlock and release all leave bits pointing at the caller's
    // storage.
    view.lock();
    view.unlock();
    EXPECT_EQ(view.bits, reinterpret_cast<uint8_t*>(storage));
    view.release();  // must not free the stack storage (ASan would complain)
    EXPECT_EQ(view.bits, reinterpret_cast<uint8_t*>(storage));
}

TEST(PixelBuffer, OwnerIsReleasedWithTheBuffer) {
    struct Owner : PixelBufferOwner {
        int refs = 1;
        void addRef() override { ++refs; }
        void releaseRef() override { --refs; }
        uint32_t producePixel(int x, int y) override { return uint32_t(x + y); }
    } owner;
    PixelBuffer pb;
    ASSERT_TRUE(pb.allocate(PixelBuffer::kProduced, 4, 4, nullptr, false));
    pb.owner = &owner;
    pb.lock();
    // lock does not count for a kProduced buffer with an owner, so lockCount stays 0.
    EXPECT_EQ(pb.lockCount, 0);
    pb.release();
    // release drops the one reference the owner started with and clears the owner pointer.
    EXPECT_EQ(owner.refs, 0);
    EXPECT_EQ(pb.owner, nullptr);
}

TEST(PixelBuffer, FromBigEndian) {
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    PixelBuffer::fromBigEndian(data, 6, PixelBuffer::kRgb555);
    EXPECT_EQ(0, std::memcmp(data, "\x02\x01\x04\x03\x05\x06", 6));
    uint8_t d2[4] = {1, 2, 3, 4};
    PixelBuffer::fromBigEndian(d2, 4, PixelBuffer::kArgb32);
    // A 32-bit pixel has its four bytes reversed, while 8-bit indexed data is left as it is.
    EXPECT_EQ(0, std::memcmp(d2, "\x04\x03\x02\x01", 4));
    uint8_t d3[4] = {1, 2, 3, 4};
    PixelBuffer::fromBigEndian(d3, 4, PixelBuffer::kIndexed8);
    EXPECT_EQ(0, std::memcmp(d3, "\x01\x02\x03\x04", 4));
}

} // namespace
