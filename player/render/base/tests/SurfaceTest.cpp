/*
 * Exercises the drawing-surface layer. PaletteCache shares reference-counted palettes within a
 * SurfaceContext. PlatformBitmap wraps a GDI device-independent section with a chosen format and
 * row order, and PixelBuffer::initView borrows its storage. BitmapOps and FilterMath hold
 * per-pixel colour arithmetic and angle helpers. Bitmaps take their palette from their context's
 * cache and return it when destroyed, so the cache count shows whether references balance. A host
 * derived from SurfaceContext decides whether present reaches the window.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/BitmapOps.h"
#include "render/Palette.h"
#include "render/PixelBuffer.h"
#include "render/PlatformBitmap.h"

namespace {

ColorTable twoColors() {
    ColorTable t{};
    t.count = 2;
    t.colors[0] = 0xFF000000;
    t.colors[1] = 0xFFFFFFFF;
    return t;
}

// Packs 4-bit red, green and blue levels into the 12-bit index of the inverse table, so cell(1, 2,
// 3) = 0x123.
int cell(int r, int g, int b) { return r << 8 | g << 4 | b; }

TEST(Palette, CacheSharesEqualColoursAndCountsReferences) {
    PaletteCache cache;
    ColorTable t = twoColors();
    // acquire compares colours without their alpha byte and returns an existing match with its
    // count raised, unless the second argument forces a new palette.
    Palette* a = cache.acquire(t, false);
    ASSERT_NE(a, nullptr);
    t.colors[1] = 0x00FFFFFF;  // differs only in alpha: still the same palette
    Palette* b = cache.acquire(t, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(cache.count, 1);
    Palette* forced = cache.acquire(t, true);
    EXPECT_NE(forced, a);
    EXPECT_EQ(cache.count, 2);
    EXPECT_EQ(cache.release(a), 1);
    // The list is newest first: the forced palette became head, and a stays behind it until its
    // count reaches 0.
    EXPECT_EQ(cache.head->next, a);  // still listed
    EXPECT_EQ(cache.release(a), 0);
    EXPECT_EQ(cache.count, 1);
    EXPECT_EQ(cache.head, forced);
    // Releasing nullptr is allowed and reports 0.
    EXPECT_EQ(cache.release(nullptr), 0);
    ASSERT_NE(forced->handle, nullptr);
    // The handle is a GDI logical palette with version 0x300 and one entry per colour, marked
    // PC_NOCOLLAPSE.
    EXPECT_EQ(forced->handle->version, 0x300);
    EXPECT_EQ(forced->handle->count, 2);
    EXPECT_EQ(forced->handle->entries[1].flags, PC_NOCOLLAPSE);
    EXPECT_EQ(forced->self(), forced);
}

TEST(Palette, InverseTable) {
    PaletteCache cache;
    Palette* bw = cache.acquire(twoColors(), false);
    // inverse maps each cell to the nearest palette index, so the black and white cells find their
    // own colours.
    EXPECT_EQ(bw->inverse[cell(0, 0, 0)], 0);
    EXPECT_EQ(bw->inverse[cell(15, 15, 15)], 1);
    // Both colours are at the capped distance 254: white reaches it first (radius 7).
    EXPECT_EQ(bw->inverse[cell(8, 8, 8)], 1);
    // The cell (3, 3, 3) lies nearer to black.
    EXPECT_EQ(bw->inverse[cell(3, 3, 3)], 0);

    ColorTable greys{};
    greys.count = 16;
    // These are sixteen greys at i * 16, with the last raised to 255. Cell (8, 8, 8) picks index
    // 8, whose level is 8 * 16 = 128.
    for (uint32_t i = 0; i < 16; ++i) greys.colors[i] = 0xFF000000u | (i == 15 ? 255 : i * 16) * 0x010101u;
    Palette* g = cache.acquire(greys, false);
    EXPECT_EQ(g->inverse[cell(8, 8, 8)], 8);

    ColorTable cube{};
    ColorTable::makeDefault(cube);
    Palette* c = cache.acquire(cube, false);
    // Every cell of the default cube maps to the cube colour nearest to the cell's level.
    EXPECT_EQ(c->indexOf(0xFFFF0000), 5);  // red 255 is k = 5
    EXPECT_EQ(c->indexOf(0x000000FF), 180);  // blue 255 is i = 5
    // A cube index is red + 6 * green + 36 * blue, with levels in steps of 0x33. So 0x33, 0x66 and
    // 0x99 give red 1, green 2 and blue 3, and the index is 36 * 3 + 6 * 2 + 1 = 121.
    EXPECT_EQ(c->indexOf(0x00336699), 36 * 3 + 6 * 2 + 1);
    cache.release(bw);
    cache.release(g);
    cache.release(c);
    // Releasing every acquired palette empties the cache.
    EXPECT_EQ(cache.count, 0);
}

TEST(Palette, DefaultTableAndHalftone) {
    ColorTable t{};
    t.colors[0] = 0xAB000000;
    ColorTable::makeDefault(t);
    EXPECT_EQ(t.count, 216u);
    // makeDefault writes only the colour bytes, so an alpha byte set beforehand survives.
    EXPECT_EQ(t.colors[0], 0xAB000000u);  // alpha left as it was
    // Index 36 * 1 + 6 * 2 + 3 has red level 3, green 2 and blue 1, which is 0x99, 0x66 and 0x33.
    EXPECT_EQ(t.colors[36 * 1 + 6 * 2 + 3] & 0xFFFFFF, 0x996633u);

    PaletteHandle h = Palette::halftone();
    ASSERT_NE(h, nullptr);
    // Every call returns the same handle, so the halftone palette is built once and shared.
    EXPECT_EQ(h, Palette::halftone());
    EXPECT_EQ(h->count, 256);
    PaletteEntry sys[256];
    DisplayPalette::systemEntries(sys);
    // The checked entries at both ends copy the system colours and carry no flags.
    for (int i : {0, 9, 246, 255}) {
        EXPECT_EQ(h->entries[i].red, sys[i].red) << i;
        EXPECT_EQ(h->entries[i].flags, 0) << i;
    }
    EXPECT_EQ(h->entries[10].red, 0);
    EXPECT_EQ(h->entries[11].red, 13);
    EXPECT_EQ(h->entries[29].red, 255);
    EXPECT_EQ(h->entries[29].flags, PC_NOCOLLAPSE);
    // Cube entry c at 30 + c: red L[c % 6], green L[(c / 6) % 6], blue L[c / 36].
    const PaletteEntry& e = h->entries[30 + 36 * 2 + 6 * 1 + 4];
    // Worked: c = 36 * 2 + 6 * 1 + 4 gives red L[4] = 204, green L[1] = 51 and blue L[2] = 102,
    // with levels in steps of 51.
    EXPECT_EQ(e.red, 204);
    EXPECT_EQ(e.green, 51);
    EXPECT_EQ(e.blue, 102);
    // Entry 245 = 30 + 215 is the last cube colour, so its blue is the top level 255.
    EXPECT_EQ(h->entries[245].blue, 255);

    LogPalette lp{};
    lp.count = 2;
    lp.entries[1] = PaletteEntry{1, 2, 3, 4};
    ColorTable back = ColorTable::fromLogPalette(lp);
    EXPECT_EQ(back.count, 2u);
    // fromLogPalette packs red, green and blue into the low three bytes and drops the flags byte,
    // leaving alpha 0.
    EXPECT_EQ(back.colors[1], 0x00010203u);
}

TEST(PlatformBitmap, RowLayoutAndViews) {
    SurfaceContext ctx;
    // In these tests a final argument of 4 gives a bottom-up section, and 3 or 0 gives a top-down
    // one.
    PlatformBitmap bu(&ctx, 3, 2, SurfaceFormat::kArgb32, nullptr, 4);
    ASSERT_TRUE(bu.isValid());
    EXPECT_TRUE(bu.isBottomUp());
    EXPECT_EQ(bu.rowBytes(), 12);
    PixelBuffer view;
    view.initView(&bu, 3, 2);
    // A view of a bottom-up section starts at the last row in memory and steps backwards. Its
    // stride is therefore -12, and bits sits one 12-byte row past the start.
    EXPECT_EQ(view.rowBytes, -12);
    EXPECT_EQ(view.bits, bu.bits() + 12);
    EXPECT_TRUE(view.hasAlpha);
    EXPECT_TRUE(view.external);
    view.row32(0)[1] = 0x11223344;  // top row of the image is the last row in memory
    int step = 0;
    // pixelAddress returns the address of (x, y) and sets step to the byte distance to the next
    // image row, which is negative for bottom-up sections.
    uint8_t* p = BitmapOps::pixelAddress(&bu, 1, 0, step);
    EXPECT_EQ(step, -12);
    uint32_t v;
    std::memcpy(&v, p, 4);
    EXPECT_EQ(v, 0x11223344u);
    view.release();

    PlatformBitmap td(&ctx, 3, 2, SurfaceFormat::kRgb32, nullptr, 3);
    PixelBuffer v2;
    v2.initView(&td, 3, 2);
    EXPECT_EQ(v2.bits, td.bits());
    EXPECT_EQ(v2.rowBytes, 12);
    EXPECT_FALSE(v2.hasAlpha);
    BitmapOps::pixelAddress(&td, 0, 1, step);
    EXPECT_EQ(step, 12);

    PixelBuffer none;
    none.initView(nullptr, 4, 4);
    // A null bitmap gives an empty view instead of failing.
    EXPECT_EQ(none.bits, nullptr);
    EXPECT_EQ(none.rowBytes, 0);

    // Rows are padded to 4 bytes, and bytesPerPixel reports 0 below one byte per pixel. For format
    // 6, at 3 bytes per pixel, 5 pixels take 15 bytes padded to 16.
    struct Case { int32_t format, width, rowBytes, bpp; } cases[] = {
        {0, 33, 8, 0}, {2, 9, 8, 0}, {3, 5, 8, 1}, {4, 3, 8, 2}, {5, 3, 8, 2}, {6, 5, 16, 3}, {7, 5, 20, 4}, {8, 1, 4, 4},
    };
    for (const auto& c : cases) {
        PlatformBitmap b(&ctx, c.width, 2, c.format, nullptr, 4);
        ASSERT_TRUE(b.isValid()) << c.format;
        EXPECT_EQ(b.rowBytes(), c.rowBytes) << c.format;
        EXPECT_EQ(BitmapOps::bytesPerPixel(&b), c.bpp) << c.format;
    }
    // No surface for 2 bits per pixel, nor for sizes that do not fit.
    EXPECT_FALSE(PlatformBitmap(&ctx, 4, 4, SurfaceFormat::kIndexed2, nullptr, 4).isValid());
    EXPECT_FALSE(PlatformBitmap(&ctx, 0, 4, SurfaceFormat::kArgb32, nullptr, 4).isValid());
    EXPECT_FALSE(PlatformBitmap(&ctx, 65535, 65535, SurfaceFormat::kArgb32, nullptr, 4).isValid());
    EXPECT_FALSE(PlatformBitmap(nullptr, 4, 4, SurfaceFormat::kArgb32, nullptr, 4).isValid());
}

TEST(PlatformBitmap, HeadersOfTheSections) {
    SurfaceContext ctx;
    PlatformBitmap b555(&ctx, 4, 4, SurfaceFormat::kRgb555, nullptr, 4);
    auto* s555 = static_cast<GdiDibSurface*>(b555.surface);
    // 5-5-5 uses the plain 16-bit layout with no masks, and the positive height marks a bottom-up
    // section.
    EXPECT_EQ(s555->bitmapInfo()->header.compression, kCompressionNone);
    EXPECT_EQ(s555->bitmapInfo()->header.bitCount, 16);
    EXPECT_EQ(s555->bitmapInfo()->header.height, 4);
    PlatformBitmap b565(&ctx, 4, 4, SurfaceFormat::kRgb565, nullptr, 0);
    auto* s565 = static_cast<GdiDibSurface*>(b565.surface);
    const BitmapInfo* info = s565->bitmapInfo();
    // 5-6-5 needs bit-field compression, with three channel masks after the header. The top-down
    // section carries a negative height.
    EXPECT_EQ(info->header.compression, kCompressionBitFields);
    EXPECT_EQ(info->header.colorsUsed, 3u);
    EXPECT_EQ(info->header.height, -4);
    EXPECT_EQ(info->colors[0], 0xF800u);
    EXPECT_EQ(info->colors[1], 0x07E0u);
    EXPECT_EQ(info->colors[2], 0x001Fu);
    // The section holds its own GDI bitmap handle.
    EXPECT_NE(s565->hbitmap(), nullptr);
    PlatformBitmap b8(&ctx, 4, 4, SurfaceFormat::kIndexed8, nullptr, 4);
    const BitmapInfo* i8 = static_cast<GdiDibSurface*>(b8.surface)->bitmapInfo();
    // An 8-bit section made this way gets the 216-colour default cube, ending in white.
    EXPECT_EQ(i8->header.colorsUsed, 216u);
    EXPECT_EQ(i8->colors[215], 0x00FFFFFFu);
}

TEST(PlatformBitmap, ClearRectAndSharedPalettes) {
    SurfaceContext ctx;
    PlatformBitmap b(&ctx, 4, 3, SurfaceFormat::kArgb32, nullptr, 4);
    PixelBuffer view;
    view.initView(&b, 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) view.row32(y)[x] = 0xFFFFFFFF;
    // clearRect takes left, top, right and bottom, with right and bottom excluded. So (1, 0, 3, 2)
    // zeroes columns 1 and 2 of rows 0 and 1.
    b.clearRect(1, 0, 3, 2);
    b.clearRect(-5, 2, 1, 99);  // clipped to the surface
    const uint32_t expected[3][4] = {{~0u, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, ~0u, ~0u}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(view.row32(y)[x], expected[y][x]) << x << "," << y;

    PlatformBitmap mono(&ctx, 10, 1, SurfaceFormat::kMono1, nullptr, 0);
    std::memset(mono.bits(), 0xFF, 4);
    mono.clearRect(2, 0, 5, 1);
    // Worked for one bit per pixel, most significant bit first: clearing x = 2 to 4 of 0xFF leaves
    // 1100 0111 = 0xC7.
    EXPECT_EQ(mono.bits()[0], 0xC7);

    SurfaceContext other;
    {
        PlatformBitmap m1(&other, 8, 8, SurfaceFormat::kMono1, nullptr, 4);
        PlatformBitmap m2(&other, 8, 8, SurfaceFormat::kMono1, nullptr, 4);
        // Bitmaps on one context share a palette, counted once per bitmap.
        EXPECT_EQ(m1.palette(), m2.palette());
        EXPECT_EQ(m1.palette()->refCount, 2);
        EXPECT_EQ(other.paletteCache->count, 1);
    }
    // When both bitmaps are destroyed they return their references, so the cache is empty again.
    EXPECT_EQ(other.paletteCache->count, 0);
    EXPECT_EQ(other.paletteCache->head, nullptr);
}

TEST(PlatformBitmap, PresentGoesThroughTheDisplayHost) {
    struct Host : SurfaceContext {
        bool drawable = false;
        int copies = 0, lastWidth = 0;
        bool canDraw() override { return drawable; }
        void copyToWindow(PlatformBitmap*, int, int, int width, int) override {
            ++copies;
            lastWidth = width;
        }
    } host;
    PlatformBitmap b(&host, 8, 8, SurfaceFormat::kArgb32, nullptr, 4);
    // While canDraw is false, present copies nothing.
    b.present(0, 0, 8, 8);
    EXPECT_EQ(host.copies, 0);
    host.drawable = true;
    b.present(1, 1, 5, 5);
    EXPECT_EQ(host.copies, 1);
    // The width passed to present reaches copyToWindow.
    EXPECT_EQ(host.lastWidth, 5);

    // A player's screen palette slot is given back through its cache.
    Palette* slot = host.paletteCache->acquire(twoColors(), false);
    // The count of 2 includes the palette that bitmap b already took from this host's cache.
    EXPECT_EQ(host.paletteCache->count, 2);
    Palette::releaseRef(&host, slot);
    // releaseRef takes the slot by reference, returns the palette to the context's cache and sets
    // the slot to nullptr.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(host.paletteCache->count, 1);
    Palette::releaseRef(&host, slot);  // an empty slot is left alone
}

TEST(BitmapOps, ColourHelpers) {
    // premultiply scales all four bytes by a / 255: 0x80 * 128 / 255 rounds to 0x40, and 0xFF
    // becomes 0x80. Alpha 0 clears the pixel, and 255 keeps it as it was.
    EXPECT_EQ(BitmapOps::premultiply(0xFF808080, 128), 0x80404040u);
    EXPECT_EQ(BitmapOps::premultiply(0xFF808080, 0), 0u);
    EXPECT_EQ(BitmapOps::premultiply(0x12345678, 255), 0x12345678u);
    // unpremultiply multiplies each channel by kUnpremultiply[alpha] = 65280 / alpha and shifts
    // right by 8. For example, 0x40 * 510 >> 8 = 127 = 0x7F, and alpha 0 yields 0.
    EXPECT_EQ(BitmapOps::unpremultiply(0x80404040), 0x807F7F7Fu);
    EXPECT_EQ(BitmapOps::unpremultiply(0), 0u);
    EXPECT_EQ(BitmapOps::unpremultiply(0xFF123456), 0xFF123456u);
    EXPECT_EQ(BitmapOps::kUnpremultiply[128], 510);
    EXPECT_EQ(BitmapOps::kUnpremultiply[0], 0);
    EXPECT_EQ(BitmapOps::kUnpremultiply[1], 65280);
    // Round trip of every alpha keeps premultiplied channels within one step.
    for (uint32_t a = 1; a < 255; a += 7) {
        uint32_t p = BitmapOps::premultiply(0xFFC08040, a);
        uint32_t u = BitmapOps::unpremultiply(p);
        EXPECT_EQ(u >> 24, a);
        // The tolerance 255 / a + 1 grows as alpha shrinks, because fewer premultiplied steps
        // remain to recover the channel from.
        EXPECT_NEAR(int((u >> 16) & 0xFF), 0xC0, 255 / int(a) + 1) << a;
    }
    uint32_t dst = 0xFF0000FF;
    BitmapOps::blendOver(dst, 0x80400000, 128);
    // Worked: blue is 0xFF * (255 - 128) / 255 = 0x7F, red takes the source 0x40, and alpha stays
    // 0xFF.
    EXPECT_EQ(dst, 0xFF40007F);
    uint32_t row[3] = {0xFF804020, 0xFF804020, 0xFF804020};
    const uint32_t mask[3] = {0x00FFFFFF, 0xFF000000, 0x80000000};
    BitmapOps::maskRow(3, row, mask);
    EXPECT_EQ(row[0], 0u);
    EXPECT_EQ(row[1], 0xFF804020u);
    // maskRow scales each pixel by its mask's alpha and shifts by 8, so 0xFF * 128 >> 8 = 0x7F and
    // 0x80 * 128 >> 8 = 0x40. The mask's colour bytes play no part.
    EXPECT_EQ(row[2], 0x7F402010u);
    // 450 degrees comes back as a quarter turn, so whole turns are removed before conversion,
    // while -90 keeps its sign.
    EXPECT_DOUBLE_EQ(FilterMath::degreesToRadians(450), 3.141592653589793 / 2);
    EXPECT_DOUBLE_EQ(FilterMath::degreesToRadians(-90), -3.141592653589793 / 2);
}

} // namespace
