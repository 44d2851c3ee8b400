// Loads, stores, palette reduction, solid spans and blend modes.
#include "raster/SpanProcs.h"

#include <algorithm>
#include <cstring>

#include "raster/RasterPaint.h"
#include "raster/Rasterizer.h"

const uint8_t kOrdered8x8[8][8] = {
    {0, 8, 0, 8, 1, 9, 15, 7},   {10, 6, 2, 14, 11, 7, 3, 13}, {4, 14, 10, 2, 5, 15, 11, 1},
    {12, 4, 12, 6, 13, 3, 5, 9}, {1, 9, 15, 7, 2, 10, 0, 6},   {11, 7, 3, 13, 12, 8, 4, 12},
    {5, 15, 9, 1, 6, 14, 10, 0}, {13, 3, 11, 5, 14, 2, 4, 8},
};
const uint8_t kDiffuseNoise8x8[8][8] = {
    {7, 0, 0, 7, 0, 7, 7, 0}, {0, 7, 0, 7, 0, 7, 0, 7}, {0, 7, 7, 0, 7, 0, 7, 7}, {0, 7, 7, 0, 7, 0, 7, 7},
    {7, 0, 7, 0, 0, 7, 0, 7}, {0, 7, 0, 7, 7, 0, 7, 0}, {7, 7, 0, 7, 0, 7, 0, 0}, {0, 7, 7, 0, 7, 0, 7, 7},
};
const uint8_t kOrdered4x4[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};
const uint8_t kExpand5to8[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,
                                 95,  103, 111, 119, 127, 135, 143, 151, 159, 167, 175,
                                 183, 191, 199, 207, 215, 223, 231, 239, 247, 255};
const uint16_t kGreyPatterns[17] = {0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F, 0x5B5E, 0x5A5E, 0x5A5A,
                                    0x1A5A, 0x1A4A, 0x0A4A, 0x0A0A, 0x020A, 0x0208, 0x0008, 0x0000};

namespace {

// Takes the low byte as the first field and the top byte as alpha, so a palette colour's byte
// order carries straight into the WorkPixel fields.
inline WorkPixel fromArgb(uint32_t c) {
    return WorkPixel{uint16_t(c & 0xFF), uint16_t((c >> 8) & 0xFF), uint16_t((c >> 16) & 0xFF),
                     uint16_t(c >> 24)};
}

// Returns opaque black (alpha 0xFF, colour bits zero) when there is no palette, no colour array,
// or the index is at or past the palette count, so an out-of-range stored index still reads as a
// visible pixel.
inline uint32_t paletteColour(const Rasterizer& r, unsigned index) {
    const RasterPalette* pal = r.palette;
    if (!pal || !pal->colours || int(index) >= pal->count) return 0xFF000000;
    return pal->colours[index];
}

// Builds a 12-bit key from three 4-bit components (red high, blue low), so the inverse table must
// hold 4096 entries; without a palette or table every pixel maps to index 0.
inline uint8_t inverseLookup(const Rasterizer& r, unsigned rr, unsigned gg, unsigned bb) {
    const RasterPalette* pal = r.palette;
    if (!pal || !pal->inverse) return 0;
    return pal->inverse[(rr << 8) | (gg << 4) | bb];
}

// Packs pixels most-significant bits first; for Bits = 2 and x = 5, perByte is 4, the byte is
// row[1] and the shift is (3 - 1) * 2 = 4, so bits 4 and 5 are read.
template <int Bits>
void loadIndexed(Rasterizer& r, int x0, int x1, WorkPixel* out) {
    constexpr int perByte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    for (int x = x0; x < x1; ++x) {
        uint8_t byte = r.row[x / perByte];
        int shift = (perByte - 1 - (x % perByte)) * Bits;
        *out++ = fromArgb(paletteColour(r, (byte >> shift) & mask));
    }
}

// Converts the span in pieces of at most kSpanChunk pixels so the index buffer on the stack always
// fits, then read-modify-writes each byte so neighbouring pixels that share it keep their bits.
template <int Bits>
void storeIndexed(Rasterizer& r, int x0, int x1, const WorkPixel* in) {
    constexpr int perByte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    uint8_t idx[kSpanChunk];
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        // The palette reduction proc fills idx for exactly n pixels; it runs before any byte is
        // touched because the packing loop needs every index.
        r.indexProc(r, x0, x0 + n, in, idx);
        for (int i = 0; i < n; ++i) {
            int x = x0 + i;
            uint8_t& byte = r.row[x / perByte];
            int shift = (perByte - 1 - (x % perByte)) * Bits;
            byte = uint8_t((byte & ~(mask << shift)) | ((idx[i] & mask) << shift));
        }
        x0 += n;
        in += n;
    }
}

inline unsigned sat255(unsigned v) { return v > 255 ? 255 : v; }

// x / 255 as the blend modes compute it.
inline int div255(int x) { return (x + (x >> 8) + 1) >> 8; }
inline uint16_t clamp8(int v) { return uint16_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Standard over alpha, sa + da * (255 - sa) / 255, short-cut to 255 when the destination is
// already opaque.
inline int overAlpha(int sa, int da) { return da == 255 ? 255 : sa + div255(da * (255 - sa)); }

} // namespace

namespace Load {
void bits1(Rasterizer& r, int x0, int x1, WorkPixel* o) { loadIndexed<1>(r, x0, x1, o); }
void bits2(Rasterizer& r, int x0, int x1, WorkPixel* o) { loadIndexed<2>(r, x0, x1, o); }
void bits4(Rasterizer& r, int x0, int x1, WorkPixel* o) { loadIndexed<4>(r, x0, x1, o); }
void bits8(Rasterizer& r, int x0, int x1, WorkPixel* o) { loadIndexed<8>(r, x0, x1, o); }
void rgb555(Rasterizer& r, int x0, int x1, WorkPixel* o) {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(r.row);
    for (int x = x0; x < x1; ++x) {
        unsigned v = p[x];
        *o++ = WorkPixel{kExpand5to8[v & 31], kExpand5to8[(v >> 5) & 31], kExpand5to8[(v >> 10) & 31], 255};
    }
}
void rgb565(Rasterizer& r, int x0, int x1, WorkPixel* o) {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(r.row);
    for (int x = x0; x < x1; ++x) {
        unsigned v = p[x];
        unsigned g = (v >> 5) & 63;
        *o++ = WorkPixel{kExpand5to8[v & 31], uint16_t(g ? (g << 2) | 3 : 0), kExpand5to8[(v >> 11) & 31], 255};
    }
}
void rgb24(Rasterizer& r, int x0, int x1, WorkPixel* o) {
    const uint8_t* p = r.row + 3 * x0;
    for (int x = x0; x < x1; ++x, p += 3) *o++ = WorkPixel{p[0], p[1], p[2], 255};
}
void argb32(Rasterizer& r, int x0, int x1, WorkPixel* o) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(r.row);
    // With groups in use on an Rgb32 surface the stored top byte is ignored and every pixel is
    // treated as opaque.
    bool opaque = r.groupsUsed && r.format == SurfaceFormat::kRgb32;
    for (int x = x0; x < x1; ++x) {
        WorkPixel w = fromArgb(p[x]);
        if (opaque) w.a = 255;
        *o++ = w;
    }
}
void white(Rasterizer&, int x0, int x1, WorkPixel* o) {
    for (int x = x0; x < x1; ++x) *o++ = WorkPixel{255, 255, 255, 255};
}
} // namespace Load

namespace Store {
void bits1(Rasterizer& r, int x0, int x1, const WorkPixel* in) { storeIndexed<1>(r, x0, x1, in); }
void bits2(Rasterizer& r, int x0, int x1, const WorkPixel* in) { storeIndexed<2>(r, x0, x1, in); }
void bits4(Rasterizer& r, int x0, int x1, const WorkPixel* in) { storeIndexed<4>(r, x0, x1, in); }
void bits8(Rasterizer& r, int x0, int x1, const WorkPixel* in) { storeIndexed<8>(r, x0, x1, in); }
void rgb555(Rasterizer& r, int x0, int x1, const WorkPixel* in) {
    uint16_t* p = reinterpret_cast<uint16_t*>(r.row);
    // The dither row comes from rowY & 3 and the column from x & 3, so the 4x4 threshold pattern
    // is tied to absolute surface coordinates and lines up across spans.
    const uint8_t* dither = kOrdered4x4[r.rowY & 3];
    for (int x = x0; x < x1; ++x, ++in) {
        unsigned t = dither[x & 3];
        // Adding the threshold before dropping three bits rounds some pixels up; sat255 keeps, for
        // example, 250 + 7 = 257 at 255 so the result stays 31 and cannot spill into the next
        // field.
        unsigned rr = sat255((in->r & 0xFF) + t) >> 3;
        unsigned gg = sat255((in->g & 0xFF) + t) >> 3;
        unsigned bb = sat255((in->b & 0xFF) + t) >> 3;
        p[x] = uint16_t(rr << 10 | gg << 5 | bb);
    }
}
void rgb565(Rasterizer& r, int x0, int x1, const WorkPixel* in) {
    uint16_t* p = reinterpret_cast<uint16_t*>(r.row);
    const uint8_t* dither = kOrdered4x4[r.rowY & 3];
    for (int x = x0; x < x1; ++x, ++in) {
        unsigned t = dither[x & 3];
        unsigned rr = sat255((in->r & 0xFF) + t) >> 3;
        // Green keeps six bits here, so only half the threshold is added to match its finer step.
        unsigned gg = sat255((in->g & 0xFF) + (t >> 1)) >> 2;
        unsigned bb = sat255((in->b & 0xFF) + t) >> 3;
        p[x] = uint16_t(rr << 11 | gg << 5 | bb);
    }
}
void rgb24(Rasterizer& r, int x0, int x1, const WorkPixel* in) {
    uint8_t* p = r.row + 3 * x0;
    for (int x = x0; x < x1; ++x, ++in, p += 3) {
        p[0] = uint8_t(in->b);
        p[1] = uint8_t(in->g);
        p[2] = uint8_t(in->r);
    }
}
void argb32(Rasterizer& r, int x0, int x1, const WorkPixel* in) {
    uint32_t* p = reinterpret_cast<uint32_t*>(r.row);
    for (int x = x0; x < x1; ++x, ++in)
        p[x] = uint32_t(in->b & 0xFF) | uint32_t(in->g & 0xFF) << 8 | uint32_t(in->r & 0xFF) << 16 |
               uint32_t(in->a & 0xFF) << 24;
}
} // namespace Store

namespace PaletteIndex {
// Each channel gets a threshold from the 8x8 table, then keeps its top four bits; 255 + 15 = 270
// shifts to 16, which the min holds at 15, keeping the key inside the inverse table.
void ordered(Rasterizer& r, int x0, int x1, const WorkPixel* in, uint8_t* out) {
    const uint8_t* dither = kOrdered8x8[r.rowY & 7];
    for (int x = x0; x < x1; ++x, ++in) {
        unsigned t = dither[x & 7];
        unsigned rr = std::min(15u, ((in->r & 0xFFu) + t) >> 4);
        unsigned gg = std::min(15u, ((in->g & 0xFFu) + t) >> 4);
        unsigned bb = std::min(15u, ((in->b & 0xFFu) + t) >> 4);
        *out++ = inverseLookup(r, rr, gg, bb);
    }
}

// Error diffusion against the palette, carrying each pixel's quantisation error into unvisited
// neighbours through two error rows kept on the rasterizer.
void diffused(Rasterizer& r, int x0, int x1, const WorkPixel* in, uint8_t* out) {
    // The error rows are made lazily and zeroed; three ints per entry, one per channel, with one
    // spare entry at each end.
    if (!r.errorRows[0]) {
        int n = (r.width + 2) * 3;
        r.errorRows[0] = new (std::nothrow) int32_t[n]();
        r.errorRows[1] = new (std::nothrow) int32_t[n]();
        // If either allocation fails both are freed and reset, this span falls back to ordered
        // dithering, and the next call tries to allocate again.
        if (!r.errorRows[0] || !r.errorRows[1]) {
            delete[] r.errorRows[0];
            delete[] r.errorRows[1];
            r.errorRows[0] = r.errorRows[1] = nullptr;
            ordered(r, x0, x1, in, out);
            return;
        }
        r.errorLength = r.width + 2;
    }
    int32_t* cur = r.errorRows[0];
    int32_t* nxt = r.errorRows[1];
    const uint8_t* noise = kDiffuseNoise8x8[r.rowY & 7];
    for (int x = x0; x < x1; ++x, ++in) {
        // Pixel x keeps its terms at entry x + 1, so its neighbours at x and
        // x + 2 always exist.
        int slot = std::clamp(x + 1, 1, r.errorLength - 2) * 3;
        int t = noise[x & 7];
        // The channel value plus the error pushed into this slot; it may fall below 0 or above
        // 255, which the clamp on q deals with.
        int v[3] = {(in->r & 0xFF) + cur[slot], (in->g & 0xFF) + cur[slot + 1], (in->b & 0xFF) + cur[slot + 2]};
        int q[3];
        // Noise of 0 or 7 is added before cutting to four bits to break up regular patterns in
        // flat areas.
        for (int c = 0; c < 3; ++c) q[c] = std::clamp((v[c] + t) >> 4, 0, 15);
        uint8_t idx = inverseLookup(r, unsigned(q[0]), unsigned(q[1]), unsigned(q[2]));
        *out++ = idx;
        // The error is measured against the colour actually chosen, read back from the palette in
        // red, green, blue order to match v.
        uint32_t pc = paletteColour(r, idx);
        int found[3] = {int((pc >> 16) & 0xFF), int((pc >> 8) & 0xFF), int(pc & 0xFF)};
        for (int c = 0; c < 3; ++c) {
            // Half goes to the next pixel in this row and a quarter each to the pixels below-left
            // and below; arithmetic shifts floor, so for e = 10 the parts are 5, 2 and 2 and one
            // unit is dropped.
            int e = v[c] - found[c];
            cur[slot + 3 + c] += e >> 1;
            nxt[slot - 3 + c] += e >> 2;
            nxt[slot + c] += e >> 2;
        }
    }
}
} // namespace PaletteIndex

namespace SolidSpan {
namespace {
// Copies a pattern onto packed indexed pixels; the row of the pattern is chosen by rowY & 3 and
// the byte by byteIndex & 3, so it repeats every four bytes across and every four rows down.
template <int Bits>
void fillIndexed(RasterPaint& p, int x0, int x1) {
    Rasterizer& r = *p.rasterizer;
    constexpr int perByte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    uint32_t word = p.solid()->rows[r.rowY & 3];
    // The pattern word is laid out in memory order, anchored to absolute x.
    for (int x = x0; x < x1; ++x) {
        int byteIndex = x / perByte;
        uint8_t src = uint8_t(word >> (8 * (byteIndex & 3)));
        int shift = (perByte - 1 - (x % perByte)) * Bits;
        uint8_t& byte = r.row[byteIndex];
        // Only the bits that belong to pixel x are taken from the pattern byte, so a span that
        // starts or ends inside a byte leaves the other pixels in it untouched.
        byte = uint8_t((byte & ~(mask << shift)) | (src & (mask << shift)));
    }
}
} // namespace
void bits1(RasterPaint& p, int x0, int x1) { fillIndexed<1>(p, x0, x1); }
void bits2(RasterPaint& p, int x0, int x1) { fillIndexed<2>(p, x0, x1); }
void bits4(RasterPaint& p, int x0, int x1) { fillIndexed<4>(p, x0, x1); }
void bits8(RasterPaint& p, int x0, int x1) { fillIndexed<8>(p, x0, x1); }
// Serves both 16-bit formats because the solid value is already in the surface's own bit layout;
// only its low 16 bits are written.
void rgb16(RasterPaint& p, int x0, int x1) {
    uint16_t* d = reinterpret_cast<uint16_t*>(p.rasterizer->row);
    uint16_t v = uint16_t(p.solid()->value);
    for (int x = x0; x < x1; ++x) d[x] = v;
}
// Writes the low three bytes of the value, least significant first.
void rgb24(RasterPaint& p, int x0, int x1) {
    uint8_t* d = p.rasterizer->row + 3 * x0;
    uint32_t v = p.solid()->value;
    for (int x = x0; x < x1; ++x, d += 3) {
        d[0] = uint8_t(v);
        d[1] = uint8_t(v >> 8);
        d[2] = uint8_t(v >> 16);
    }
}
void argb32(RasterPaint& p, int x0, int x1) {
    uint32_t* d = reinterpret_cast<uint32_t*>(p.rasterizer->row);
    uint32_t v = p.solid()->value;
    for (int x = x0; x < x1; ++x) d[x] = v;
}
// Fills one chunk with the paint colour once and hands the same buffer to every store call, which
// takes it as const, so spans of any length are written in kSpanChunk pieces through the surface's
// own store and dithering.
void buffered(RasterPaint& p, int x0, int x1) {
    Rasterizer& r = *p.rasterizer;
    WorkPixel buf[kSpanChunk];
    for (int i = 0; i < kSpanChunk; ++i) buf[i] = p.colour;
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        r.storeProc(r, x0, x0 + n, buf);
        x0 += n;
    }
}
} // namespace SolidSpan

namespace ColorOps {
void compositeOver(const WorkPixel* src, WorkPixel* dst, int count) {
    for (int i = 0; i < count; ++i) overPixel(src[i], dst[i]);
}
void colourOver(const WorkPixel& colour, WorkPixel* dst, int count) {
    for (int i = 0; i < count; ++i) overPixel(colour, dst[i]);
}

// Works on 8-bit channels in blue, green, red order and writes them back in that order; any mode
// not listed falls through to a plain over composite.
void blendModePixel(const WorkPixel& src, WorkPixel& dst, int mode) {
    const int sa = src.a & 0xFF, da = dst.a & 0xFF;
    const int s[3] = {src.b & 0xFF, src.g & 0xFF, src.r & 0xFF};
    const int d[3] = {dst.b & 0xFF, dst.g & 0xFF, dst.r & 0xFF};
    int out[3];
    int alpha = overAlpha(sa, da);
    switch (mode) {
    case 3:  // multiply
        // Example with sa = da = 255 and s = d = 128: 0 + 128 * 128 = 16384, and div255 gives 64.
        for (int c = 0; c < 3; ++c) out[c] = div255(d[c] * (255 - sa) + s[c] * (d[c] + 255 - da));
        break;
    case 4:  // screen
        for (int c = 0; c < 3; ++c) out[c] = s[c] + d[c] - div255(s[c] * d[c]);
        break;
    case 5:  // lighten
    case 6:  // darken
        for (int c = 0; c < 3; ++c) {
            int p = s[c] + div255(d[c] * (255 - sa));
            int q = d[c] + div255(s[c] * (255 - da));
            // p and q are each side's colour composited over the other, so lighten keeps the
            // larger and darken the smaller per channel.
            out[c] = mode == 5 ? std::max(p, q) : std::min(p, q);
        }
        break;
    case 7:  // difference
        for (int c = 0; c < 3; ++c) out[c] = s[c] + d[c] - 2 * div255(std::min(d[c] * sa, s[c] * da));
        break;
    case 8:  // add
        for (int c = 0; c < 3; ++c) out[c] = std::min(255, s[c] + d[c]);
        // Add and subtract saturate alpha at the sum of both alphas rather than using the over
        // alpha.
        alpha = std::min(255, sa + da);
        break;
    case 9:  // subtract
        for (int c = 0; c < 3; ++c) out[c] = std::max(0, d[c] - s[c]);
        alpha = std::min(255, sa + da);
        break;
    case 10:  // invert
        for (int c = 0; c < 3; ++c) out[c] = sa + d[c] - 2 * div255(d[c] * sa);
        break;
    case 11:  // alpha
        for (int c = 0; c < 3; ++c) out[c] = div255(d[c] * sa);
        alpha = div255(da * sa);
        break;
    case 12:  // erase
        for (int c = 0; c < 3; ++c) out[c] = div255(d[c] * (255 - sa));
        alpha = div255(da * (255 - sa));
        break;
    case 13:  // overlay
    case 14:  // hardlight
        for (int c = 0; c < 3; ++c) {
            // Overlay picks its branch from the destination channel against half the destination
            // alpha, hardlight from the source channel against half the source alpha.
            bool first = mode == 13 ? (da / 2 < d[c]) : (sa / 2 < s[c]);
            if (first)
                out[c] = s[c] + d[c] + div255(d[c] * (sa - 2 * s[c]) + (s[c] - sa) * da);
            else
                out[c] = div255(s[c] * (2 * d[c] - da + 255) + d[c] * (255 - sa));
        }
        break;
    default:
        overPixel(src, dst);
        return;
    }
    // Results from the formulas above can leave 0..255, so every channel and alpha is clamped
    // before storing.
    dst.b = clamp8(out[0]);
    dst.g = clamp8(out[1]);
    dst.r = clamp8(out[2]);
    dst.a = clamp8(alpha);
}

void blendModeSpan(const WorkPixel* src, WorkPixel* dst, int count, int mode, bool singleColour) {
    // With singleColour set only src[0] is read, so src may point to a single pixel.
    for (int i = 0; i < count; ++i) blendModePixel(singleColour ? src[0] : src[i], dst[i], mode);
}
} // namespace ColorOps

// Builds the shared tables once on first use; a function-local static is initialised exactly once
// even with concurrent callers, and every later call returns the same object.
const RasterTables& RasterTables::get() {
    static const RasterTables tables = [] {
        RasterTables t{};
        t.load[0] = Load::bits1;
        t.load[1] = Load::bits2;
        t.load[2] = Load::bits4;
        t.load[3] = Load::bits8;
        t.load[4] = Load::rgb555;
        t.load[5] = Load::rgb565;
        t.load[6] = Load::rgb24;
        // Format slots 7 and 8 share the 32-bit procs, as do 4 and 5 for solid fills below, since
        // the 16-bit fill writes the value unchanged.
        t.load[7] = t.load[8] = Load::argb32;
        t.store[0] = Store::bits1;
        t.store[1] = Store::bits2;
        t.store[2] = Store::bits4;
        t.store[3] = Store::bits8;
        t.store[4] = Store::rgb555;
        t.store[5] = Store::rgb565;
        t.store[6] = Store::rgb24;
        t.store[7] = t.store[8] = Store::argb32;
        t.solidSpan[0] = SolidSpan::bits1;
        t.solidSpan[1] = SolidSpan::bits2;
        t.solidSpan[2] = SolidSpan::bits4;
        t.solidSpan[3] = SolidSpan::bits8;
        t.solidSpan[4] = t.solidSpan[5] = SolidSpan::rgb16;
        t.solidSpan[6] = SolidSpan::rgb24;
        t.solidSpan[7] = t.solidSpan[8] = SolidSpan::argb32;
        t.indexProc[0] = t.indexProc[1] = PaletteIndex::ordered;
        t.indexProc[2] = PaletteIndex::diffused;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                // For a sample point i eighths across and j eighths down, the four corner weights
                // sum to 64 before scaling to sum 8.
                int w[4] = {(8 - i) * (8 - j), i * (8 - j), (8 - i) * j, i * j};
                int sum = 0, largest = 0;
                for (int k = 0; k < 4; ++k) {
                    w[k] = (w[k] + 4) / 8;
                    sum += w[k];
                    if (w[k] > w[largest]) largest = k;
                }
                // Rounding each weight can leave the total off 8, so the difference goes to the
                // first largest weight; for i = j = 2 the weights 36, 12, 12, 4 round to 5, 2, 2,
                // 1, and 5 becomes 3.
                w[largest] += 8 - sum;
                for (int k = 0; k < 4; ++k) t.bilinearWeights[i * 8 + j][k] = uint32_t(w[k]);
            }
        }
        // Covers 0 to 257, and the cap keeps 256 * 256 = 65536 and 257 * 257 inside 16 bits.
        for (int n = 0; n < 258; ++n) t.squares[n] = uint16_t(std::min(n * n, 0xFFFF));
        t.unpremultiply[0] = 0;
        // Entry j is 255 * 256 / j, a fixed-point factor for dividing by alpha j; for j = 128 it
        // is 510, and alpha 0 maps to 0 so callers never divide by zero.
        for (int j = 1; j < 256; ++j) t.unpremultiply[j] = 65280u / unsigned(j);
        t.reciprocal24[0] = 0;
        // Entry j is 2^24 / j for j from 1 to 512, with index 0 set to 0 for the same reason.
        for (int j = 1; j < 513; ++j) t.reciprocal24[j] = (1u << 24) / unsigned(j);
        return t;
    }();
    return tables;
}
