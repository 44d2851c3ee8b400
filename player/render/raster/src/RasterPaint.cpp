// Paint kinds: solid colours (with palette patterns), bitmaps, gradients.
#include "raster/RasterPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "playercore/numconv.h"
#include "raster/Rasterizer.h"

namespace {

// Procedures for paints that draw nothing; also the state of an unbuilt paint.
void doNothingSpan(RasterPaint&, int, int) {}
void doNothingColour(RasterPaint&, int, int, WorkPixel*) {}

// The ARGB word's low byte becomes `b` and the top byte `a`.
inline WorkPixel fromArgb(uint32_t c) {
    return WorkPixel{uint16_t(c & 0xFF), uint16_t((c >> 8) & 0xFF), uint16_t((c >> 16) & 0xFF), uint16_t(c >> 24)};
}

// Applies the group transforms from the stack's cursor upward.
void applyGroupTransforms(RasterPaint& p, WorkPixel* buf, int n) {
    if (!p.groupStack) return;
    int counter = 0;
    while (ColorLookup* l = p.groupStack->nextLookup(counter)) ColorLookup::apply(*l, buf, n);
}

// Puts freshly made paint colours onto the buffer: composited over, or inside
// group compositing through the group transforms and the group's blend mode.
void deliver(RasterPaint& p, WorkPixel* colours, WorkPixel* buf, int n) {
    // Values of `transparent` at 2 or above are a blend mode set by `compositeGroup`; 0 and 1 mean
    // ordinary compositing over.
    if (p.transparent >= 2) {
        applyGroupTransforms(p, colours, n);
        ColorOps::blendModeSpan(colours, buf, n, p.transparent, false);
    } else {
        ColorOps::compositeOver(colours, buf, n);
    }
}

// ---- solid -----------------------------------------------------------------

void solidColour(RasterPaint& p, int x0, int x1, WorkPixel* buf) {
    int n = x1 - x0;
    // Outside group blending, the colour is composited over `buf` directly.
    if (p.transparent < 2) {
        ColorOps::colourOver(p.colour, buf, n);
        return;
    }
    WorkPixel c = p.colour;
    // A single copy of the colour is transformed and blended across the whole span; true is passed
    // here, unlike the per-pixel callers.
    applyGroupTransforms(p, &c, 1);
    ColorOps::blendModeSpan(&c, buf, n, p.transparent, true);
}

// Sum of absolute RGB differences between an ARGB palette entry and the colour.
int colourDistance(uint32_t entry, const WorkPixel& c) {
    return std::abs(int((entry >> 16) & 0xFF) - c.r) + std::abs(int((entry >> 8) & 0xFF) - c.g) +
           std::abs(int(entry & 0xFF) - c.b);
}

uint8_t nearestIndex(const RasterPalette* pal, int r, int g, int b) {
    if (!pal || !pal->inverse) return 0;
    // The inverse table is indexed by the top 4 bits of each channel, 4096 cells. Example: r=200,
    // g=100, b=50 gives 12<<8 | 6<<4 | 3 = 3171. Without a table the result is index 0.
    return pal->inverse[(unsigned(r) >> 4) << 8 | (unsigned(g) >> 4) << 4 | (unsigned(b) >> 4)];
}

uint32_t paletteEntry(const RasterPalette* pal, unsigned i) {
    if (!pal || !pal->colours || int(i) >= pal->count) return 0;
    return pal->colours[i];
}

// Direct-colour targets get the colour packed into `value`. Palette targets instead get four
// pattern rows that mix two palette indices.
void buildSolidRecord(RasterPaint& p) {
    Rasterizer& r = *p.rasterizer;
    SolidRecord& s = *p.solid();
    const WorkPixel& c = p.colour;
    unsigned rr = c.r & 0xFF, gg = c.g & 0xFF, bb = c.b & 0xFF, aa = c.a & 0xFF;
    switch (r.format) {
    case SurfaceFormat::kRgb555: {
        uint32_t v = (rr >> 3) << 10 | (gg >> 3) << 5 | bb >> 3;
        // Both 16-bit halves hold the pixel, so one 32-bit write covers two pixels.
        s.value = v | v << 16;
        return;
    }
    case SurfaceFormat::kRgb565: {
        uint32_t v = (rr >> 3) << 11 | (gg >> 2) << 5 | bb >> 3;
        s.value = v | v << 16;
        return;
    }
    case SurfaceFormat::kRgb24:
        s.value = bb | gg << 8 | rr << 16;
        return;
    case SurfaceFormat::kRgb32:
    case SurfaceFormat::kArgb32:
        s.value = aa << 24 | rr << 16 | gg << 8 | bb;
        return;
    default:
        break;
    }
    const RasterPalette* pal = r.palette;
    uint8_t first, second;
    uint16_t pattern;
    // On one-bit targets the two indices are the inverse cells for the lowest and highest colour.
    // The pattern is chosen by brightness, (r+g+b+3)/48 capped at 16; white gives 768/48 = 16.
    if (r.format == SurfaceFormat::kMono1) {
        first = pal && pal->inverse ? pal->inverse[0] : 0;
        second = pal && pal->inverse ? pal->inverse[4095] : 1;
        pattern = kGreyPatterns[std::min(16u, (rr + gg + bb + 3) / 48)];
    } else {
        first = nearestIndex(pal, int(rr), int(gg), int(bb));
        int d1 = colourDistance(paletteEntry(pal, first), c);
        // If the nearest entry is 8 or more away, the second index is the one nearest the colour
        // reflected through it (2c - e). Then d1/(d1+d2) picks the pattern; for example d1=10,
        // d2=30 gives 160/40 = 4.
        if (d1 >= 8) {
            uint32_t e = paletteEntry(pal, first);
            int mr = std::clamp(2 * int(rr) - int((e >> 16) & 0xFF), 0, 255);
            int mg = std::clamp(2 * int(gg) - int((e >> 8) & 0xFF), 0, 255);
            int mb = std::clamp(2 * int(bb) - int(e & 0xFF), 0, 255);
            second = nearestIndex(pal, mr, mg, mb);
            int d2 = colourDistance(paletteEntry(pal, second), c);
            pattern = kGreyPatterns[std::min(15, 16 * d1 / (d1 + d2))];
        } else {
            second = first;
            pattern = 0xFFFF;
        }
    }
    // Row n takes the pattern's nibble n, counted from the top nibble.
    for (int n = 0; n < 4; ++n) {
        unsigned nibble = (pattern >> (12 - 4 * n)) & 0xF;
        // Pixel k of the four-pixel pattern row takes the first index when
        // bit (3 - k) of the nibble is set.
        auto pick = [&](int k) -> unsigned { return (nibble >> (3 - k)) & 1 ? first : second; };
        uint32_t word = 0;
        switch (r.format) {
        case SurfaceFormat::kMono1: {
            unsigned byte = 0;
            // The four-pixel row repeats twice within the byte, and `byte * 0x01010101` copies
            // that byte into all four bytes of the word.
            for (int k = 0; k < 8; ++k) byte |= (pick(k & 3) & 1) << (7 - k);
            word = byte * 0x01010101u;
            break;
        }
        case SurfaceFormat::kIndexed4: {
            unsigned b0 = (pick(0) & 15) << 4 | (pick(1) & 15);
            unsigned b1 = (pick(2) & 15) << 4 | (pick(3) & 15);
            // Two pixels per byte; the two bytes are repeated to fill the word.
            word = b0 | b1 << 8 | b0 << 16 | b1 << 24;
            break;
        }
        case SurfaceFormat::kIndexed8:
            word = pick(0) | pick(1) << 8 | pick(2) << 16 | pick(3) << 24;
            break;
        default:
            break;
        }
        s.rows[n] = word;
    }
}

// ---- gradients -------------------------------------------------------------

inline int spread(int t, uint8_t flags) {
    // Bits 0x0C of `flags` select the mode: 4 mirrors every other 256 interval, 8 repeats,
    // anything else clamps to 0..256. Example in mirror mode: t=300 gives 255 - 44 = 211.
    switch (flags & 0x0C) {
    case 4:
        return (t & 0x100) ? (~t) & 0xFF : t & 0xFF;
    case 8:
        return t & 0xFF;
    default:
        return std::clamp(t, 0, 256);
    }
}

// Each ramp entry is 4 bytes in the b, g, r, a order written by `GradientRamp::build`.
inline WorkPixel rampAt(const uint8_t* ramp, int t) {
    const uint8_t* e = ramp + 4 * t;
    return WorkPixel{e[0], e[1], e[2], e[3]};
}

Matrix2D fixedMatrix(const Matrix2D& m) {
    Matrix2D f = m;
    if (f.isFloat()) f.toFixed();
    return f;
}

// Gradient colours of n pixels from (x, row) into out.
void gradientColours(RasterPaint& p, int x, int row, int n, WorkPixel* out) {
    GradientRecord& g = *p.gradient();
    const uint8_t* ramp = g.ramp;
    Matrix2D m = fixedMatrix(g.matrix);
    IntPoint pt = m.transformPoint(IntPoint{numconv::wrapMul(x, 256), numconv::wrapMul(row, 256)});
    int32_t u = pt.x, v = pt.y;
    int32_t su = m.a >> 8, sv = m.b >> 8;
    // This type indexes the ramp by distance from the origin. The index is the largest n with
    // squares[n] no greater than the squared distance. The search starts from the previous index
    // plus its last change, so along a row only a few steps are needed.
    if (g.type == 0x12) {
        const uint16_t* sq = RasterTables::get().squares;
        int32_t len = IntPoint::length(u, v);
        int nIdx = len >= 0x404000 ? 256 : std::clamp(len >> 14, 0, 256);
        int prev = nIdx, change = 0;
        for (int i = 0; i < n; ++i) {
            int64_t hu = u >> 14, hv = v >> 14;
            int64_t h = hu * hu + hv * hv;
            nIdx = std::clamp(prev + change, 0, 256);
            while (nIdx > 0 && h < sq[nIdx]) --nIdx;
            while (nIdx < 256 && int64_t(sq[nIdx + 1]) < h) ++nIdx;
            change = nIdx - prev;
            prev = nIdx;
            out[i] = rampAt(ramp, nIdx);
            u = numconv::wrapAdd(u, su);
            v = numconv::wrapAdd(v, sv);
        }
        return;
    }
    if (g.type == 0x13) {
        // The focal ratio is clamped to ±250/256, which keeps 1 - f² at about 0.046 or more, so
        // `h` stays finite.
        double f = std::clamp(int(g.focalRatio), -250, 250) / 256.0;
        double h = 1.0 / (1.0 - f * f);
        double X = u * std::ldexp(1.0, -22) - f, Y = v * std::ldexp(1.0, -22);
        double sa = m.a * std::ldexp(1.0, -30), sb = m.b * std::ldexp(1.0, -30);
        double mm = h * f * X;
        double dm = h * f * sa;
        // D is quadratic in the pixel index. It is stepped by the forward differences dD and ddD
        // instead of being recomputed.
        double D = h * (X * X + Y * Y) + mm * mm;
        double hf2 = h * h * f * f;
        double dD = h * (2 * X * sa + sa * sa + 2 * Y * sb + sb * sb) + hf2 * (2 * X * sa + sa * sa);
        double ddD = 2 * h * (sa * sa + sb * sb) + 2 * hf2 * sa * sa;
        double root = std::sqrt(std::max(D, 0.0));
        for (int i = 0; i < n; ++i) {
            int remaining = n - i;
            double Dc = std::max(D, 0.0);
            // The root is normally refined by two Newton steps from the previous pixel's root. The
            // exact square root is taken in alternate blocks of 16 pixels (bit 4 of the remaining
            // count) and whenever the previous root is not positive.
            if ((remaining & 16) || root <= 0) {
                root = std::sqrt(Dc);
            } else {
                root = 0.5 * (root + Dc / root);
                root = 0.5 * (root + Dc / root);
            }
            int t = numconv::roundToInt((mm + root) * 256.0);
            out[i] = rampAt(ramp, spread(t, g.flags));
            mm += dm;
            D += dD;
            dD += ddD;
        }
        return;
    }
    // Linear.
    if (su >= 0 && su < 1) {
        WorkPixel c = rampAt(ramp, spread((u >> 15) + 128, g.flags));
        for (int i = 0; i < n; ++i) out[i] = c;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // u=0 maps to the middle index 128. Example: u = 2^22 gives (2^22 >> 15) + 128 = 256.
        out[i] = rampAt(ramp, spread((u >> 15) + 128, g.flags));
        u = numconv::wrapAdd(u, su);
    }
}

// ---- bitmaps ---------------------------------------------------------------

inline uint32_t sourcePixel(const BitmapSampler& s, int x, int y) {
    const uint8_t* rowp = s.bits + ptrdiff_t(y) * s.rowBytes;
    switch (s.sourceFormat) {
    case PixelBuffer::kIndexed8:
        return s.colours ? s.colours[rowp[x]] : 0;
    case PixelBuffer::kRgb555: {
        unsigned v = reinterpret_cast<const uint16_t*>(rowp)[x];
        return 0xFF000000u | uint32_t(kExpand5to8[(v >> 10) & 31]) << 16 | uint32_t(kExpand5to8[(v >> 5) & 31]) << 8 |
               kExpand5to8[v & 31];
    }
    case PixelBuffer::kArgb32:
        return reinterpret_cast<const uint32_t*>(rowp)[x];
    default:
        return s.owner ? s.owner->producePixel(x, y) : 0;
    }
}

// The remainder is folded to be non-negative. Example: -1 with size 10 gives 9.
inline int wrapCoord(int v, int size) {
    v %= size;
    return v < 0 ? v + size : v;
}

inline WorkPixel unpack(uint32_t c) { return fromArgb(c); }

// Area average of the source from (u, v) over one destination pixel's step,
// with 8-bit edge weights. Pixels beyond the image are skipped (clamped
// sampling at the edges) or taken at their clamped or wrapped position
// (interior box filter); opaque paints skip fully transparent pixels.
WorkPixel boxAverage(const BitmapRecord& rec, int32_t u, int32_t v, int32_t stepX, int32_t stepY, bool skipOutside) {
    const BitmapSampler& s = rec.state;
    const bool clampMode = rec.flags & 1;
    int64_t ue = int64_t(u) + stepX, ve = int64_t(v) + stepY;
    int x0 = u >> 16, x1 = int(ue >> 16), y0 = v >> 16, y1 = int(ve >> 16);
    int fx0 = (u >> 8) & 0xFF, fx1 = int(ue >> 8) & 0xFF, fy0 = (v >> 8) & 0xFF, fy1 = int(ve >> 8) & 0xFF;
    // The edge cells of a span get partial weights 255 - f0 and f1, interior cells get 256, and a
    // span within one cell gets f1 - f0.
    auto weight = [](int i, int first, int last, int f0, int f1) {
        if (first == last) return std::max(0, f1 - f0);
        return i == first ? 255 - f0 : i == last ? f1 : 256;
    };
    uint64_t sum[4] = {0, 0, 0, 0};
    uint32_t total = 0;
    for (int y = y0; y <= y1; ++y) {
        int wy = weight(y, y0, y1, fy0, fy1);
        for (int x = x0; x <= x1; ++x) {
            int px = x, py = y;
            bool outside = x < 0 || x >= s.width || y < 0 || y >= s.height;
            if (outside) {
                if (skipOutside) continue;
                px = clampMode ? std::clamp(x, 0, s.width - 1) : wrapCoord(x, s.width);
                py = clampMode ? std::clamp(y, 0, s.height - 1) : wrapCoord(y, s.height);
            }
            uint32_t c = sourcePixel(s, px, py);
            if (!s.transparentPaint && (c >> 24) == 0) continue;
            uint32_t w = uint32_t(weight(x, x0, x1, fx0, fx1) * wy) >> 8;
            for (int k = 0; k < 4; ++k) sum[k] += uint64_t((c >> (8 * k)) & 0xFF) * w;
            total += w;
        }
    }
    // If no alpha was gathered, transparent paints give clear. Opaque ones take the single clamped
    // pixel under (u, v) at alpha 255.
    if (sum[3] == 0 || total == 0) {
        if (s.transparentPaint) return WorkPixel{0, 0, 0, 0};
        WorkPixel c = unpack(sourcePixel(s, std::clamp(u >> 16, 0, s.width - 1), std::clamp(v >> 16, 0, s.height - 1)));
        c.a = 255;
        return c;
    }
    WorkPixel out;
    uint16_t* lane[4] = {&out.b, &out.g, &out.r, &out.a};
    // When the total fits in 16 bits, a 24-bit reciprocal replaces the four divisions.
    const uint32_t recip = total <= 0xFFFF ? (1u << 24) / total : 0;
    for (int k = 0; k < 4; ++k)
        *lane[k] = uint16_t(recip ? (sum[k] * recip) >> 24 : sum[k] / total);
    if (!s.transparentPaint) out.a = 255;
    return out;
}

// Bilinear sample with 8-bit fractions; neighbours come from `at`.
template <class At>
WorkPixel bilinear8(int32_t u, int32_t v, bool opaque, At at) {
    int ix = u >> 16, iy = v >> 16;
    unsigned fx = (u >> 8) & 0xFF, fy = (v >> 8) & 0xFF;
    unsigned w00 = ((256 - fx) * (256 - fy)) >> 8, w10 = (fx * (256 - fy)) >> 8, w01 = ((256 - fx) * fy) >> 8;
    // `w11` is the remainder, so the four weights always sum to 256 despite truncation. Example:
    // fx = fy = 128 gives 64 for each weight.
    unsigned w11 = 256 - w00 - w10 - w01;
    uint32_t px[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
    unsigned w[4] = {w00, w10, w01, w11};
    unsigned sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) sum[c] += ((px[k] >> (8 * c)) & 0xFF) * w[k];
    WorkPixel out{uint16_t(sum[0] >> 8), uint16_t(sum[1] >> 8), uint16_t(sum[2] >> 8), uint16_t(sum[3] >> 8)};
    if (opaque) out.a = 255;
    return out;
}

// Smoothed sampling of content version 8 and later.
WorkPixel sampleFiltered(const BitmapRecord& rec, int32_t u, int32_t v) {
    const BitmapSampler& s = rec.state;
    const Matrix2D& m = rec.matrix;
    const bool clampMode = rec.flags & 1;
    const int w = s.width, h = s.height;
    // A step above 65536 means more than one source pixel per destination pixel in 16.16.
    int32_t stepX = std::max(std::abs(m.a), std::abs(m.c)), stepY = std::max(std::abs(m.b), std::abs(m.d));
    bool bigStep = stepX > 65536 || stepY > 65536;
    int ix = u >> 16, iy = v >> 16;
    bool safe = ix >= 1 && ix < w - 1 && iy >= 1 && iy < h - 1;
    // In clamp mode, points within one pixel of an edge are averaged with outside cells skipped,
    // or filtered bilinearly with clamped neighbours.
    if (clampMode && !safe) {
        if (bigStep) return boxAverage(rec, u, v, stepX, stepY, true);
        return bilinear8(u, v, !s.transparentPaint, [&](int x, int y) {
            return sourcePixel(s, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
        });
    }
    // The interior box filter is used only when sampling flag 4 is set.
    if (bigStep && (rec.samplingFlags & 4)) return boxAverage(rec, u, v, stepX, stepY, false);
    if (!clampMode) {
        // In wrap mode only the integer part is wrapped and the 16-bit fraction is kept. A
        // neighbour beyond the right or bottom edge then comes from column or row 0.
        u = int32_t(uint32_t(wrapCoord(ix, w)) << 16 | (uint32_t(u) & 0xFFFF));
        v = int32_t(uint32_t(wrapCoord(iy, h)) << 16 | (uint32_t(v) & 0xFFFF));
    }
    return bilinear8(u, v, !s.transparentPaint, [&](int x, int y) {
        return sourcePixel(s, x >= w ? 0 : x, y >= h ? 0 : y);
    });
}

// One sample at the 16.16 source point (u, v) following the paint's edge mode.
WorkPixel sampleAt(const BitmapRecord& rec, int32_t u, int32_t v) {
    const BitmapSampler& s = rec.state;
    // With sampling flags 1 and 2 both set, the filtered path is used. Without flag 1 sampling is
    // nearest-neighbour; otherwise weights come from an 8x8 table indexed by the top 3 bits of
    // each fraction.
    if ((rec.samplingFlags & 3) == 3) return sampleFiltered(rec, u, v);
    bool clampMode = rec.flags & 1;
    int w = s.width, h = s.height;
    int ix = u >> 16, iy = v >> 16;
    auto coordX = [&](int x) { return clampMode ? std::clamp(x, 0, w - 1) : wrapCoord(x, w); };
    auto coordY = [&](int y) { return clampMode ? std::clamp(y, 0, h - 1) : wrapCoord(y, h); };
    if (!(rec.samplingFlags & 1)) return fromArgb(sourcePixel(s, coordX(ix), coordY(iy)));
    const uint32_t* wgt = RasterTables::get().bilinearWeights[((u >> 13) & 7) * 8 + ((v >> 13) & 7)];
    int x0 = coordX(ix), x1 = coordX(ix + 1), y0 = coordY(iy), y1 = coordY(iy + 1);
    uint32_t px[4] = {sourcePixel(s, x0, y0), sourcePixel(s, x1, y0), sourcePixel(s, x0, y1), sourcePixel(s, x1, y1)};
    unsigned sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) sum[c] += ((px[k] >> (8 * c)) & 0xFF) * wgt[k];
    }
    WorkPixel out{uint16_t(sum[0] >> 3), uint16_t(sum[1] >> 3), uint16_t(sum[2] >> 3), uint16_t(sum[3] >> 3)};
    if (!s.transparentPaint) out.a = 255;
    return out;
}

void bitmapColours(RasterPaint& p, int x, int row, int n, WorkPixel* out) {
    BitmapRecord& rec = *p.bitmap();
    // Pixel positions are scaled to 16.16 before the matrix. Flag 2 adds the centring offsets that
    // `buildBitmap` computed.
    IntPoint pt = rec.matrix.transformPoint(IntPoint{numconv::wrapMul(x, 65536), numconv::wrapMul(row, 65536)});
    int32_t u = pt.x, v = pt.y;
    if (rec.samplingFlags & 2) {
        u = numconv::wrapAdd(u, rec.offX);
        v = numconv::wrapAdd(v, rec.offY);
    }
    for (int i = 0; i < n; ++i) {
        out[i] = sampleAt(rec, u, v);
        u = numconv::wrapAdd(u, rec.state.du);
        v = numconv::wrapAdd(v, rec.state.dv);
    }
    // The colour transform is applied after sampling, to the whole batch.
    if (rec.lookup) ColorLookup::apply(*rec.lookup, out, n);
}

// The span and colour procedures of paints whose colours come from a maker
// (bitmaps and gradients), in chunks of kSpanChunk pixels.
using ColourMaker = void (*)(RasterPaint& p, int x, int row, int n, WorkPixel* out);

// Writes colours over `buf` directly, so whatever was there is replaced; this is only right for
// opaque paints.
template <ColourMaker Make>
void madeColourOpaque(RasterPaint& p, int x0, int x1, WorkPixel* buf) {
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        Make(p, x0, p.rasterizer->rowY, n, buf);
        x0 += n;
        buf += n;
    }
}

// Colours go to a temporary first so that `deliver` can composite or blend them onto `buf`.
template <ColourMaker Make>
void madeColourTransparent(RasterPaint& p, int x0, int x1, WorkPixel* buf) {
    WorkPixel tmp[kSpanChunk];
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        Make(p, x0, p.rasterizer->rowY, n, tmp);
        deliver(p, tmp, buf, n);
        x0 += n;
        buf += n;
    }
}

// Stores colours straight into the target row through the rasterizer's store procedure.
template <ColourMaker Make>
void madeSpan(RasterPaint& p, int x0, int x1) {
    Rasterizer& r = *p.rasterizer;
    WorkPixel tmp[kSpanChunk];
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        Make(p, x0, r.rowY, n, tmp);
        r.storeProc(r, x0, x0 + n, tmp);
        x0 += n;
    }
}

// The source pixel of an untransformed nearest-neighbour bitmap converted
// straight into the destination format by bit rearrangement.
uint32_t directValue(const BitmapSampler& s, int format, int x, int y) {
    const uint8_t* rowp = s.bits ? s.bits + ptrdiff_t(y) * s.rowBytes : nullptr;
    if (s.sourceFormat == PixelBuffer::kRgb555) {
        uint32_t v = reinterpret_cast<const uint16_t*>(rowp)[x];
        switch (format) {
        case SurfaceFormat::kRgb555:
            return v;
        case SurfaceFormat::kRgb565:
            // Shifts red and green up one bit and keeps blue together with green's lowest bit,
            // which is thereby repeated. Example: 0x7FFF gives 0xFFFF.
            return ((v << 1) & 0xFFC0) | (v & 0x3F);
        default:
            return 0xFF000000u | uint32_t(kExpand5to8[(v >> 10) & 31]) << 16 |
                   uint32_t(kExpand5to8[(v >> 5) & 31]) << 8 | kExpand5to8[v & 31];
        }
    }
    uint32_t c = sourcePixel(s, x, y);
    // Alpha is cleared for indexed sources.
    if (s.sourceFormat == PixelBuffer::kIndexed8) c &= 0x00FFFFFF;
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (format) {
    case SurfaceFormat::kRgb555:
        return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case SurfaceFormat::kRgb565:
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default:
        return c;
    }
}

// Span procedure of an opaque nearest-neighbour bitmap without colour
// transform on 16-bit and 32-bit opaque targets: source pixels are written
// straight into the row; in clamp mode the points outside the image are
// sampled clamped and go through the store procedure.
void bitmapSpanDirect(RasterPaint& p, int x0, int x1) {
    Rasterizer& r = *p.rasterizer;
    BitmapRecord& rec = *p.bitmap();
    const BitmapSampler& s = rec.state;
    IntPoint pt = rec.matrix.transformPoint(IntPoint{numconv::wrapMul(x0, 65536), numconv::wrapMul(r.rowY, 65536)});
    int32_t u = pt.x, v = pt.y;
    if (rec.samplingFlags & 2) {
        u = numconv::wrapAdd(u, rec.offX);
        v = numconv::wrapAdd(v, rec.offY);
    }
    const bool clampMode = rec.flags & 1;
    for (int x = x0; x < x1; ++x) {
        int ix = u >> 16, iy = v >> 16;
        // Points inside the image, or any point in wrap mode, are converted and written straight
        // into the row. Kinds other than kRgb32 are written as 16-bit values.
        bool inside = ix >= 0 && ix < s.width && iy >= 0 && iy < s.height;
        if (clampMode && !inside) {
            WorkPixel c = sampleAt(rec, u, v);
            r.storeProc(r, x, x + 1, &c);
        } else {
            if (!inside) {
                ix = wrapCoord(ix, s.width);
                iy = wrapCoord(iy, s.height);
            }
            uint32_t d = directValue(s, r.format, ix, iy);
            if (r.format == SurfaceFormat::kRgb32)
                reinterpret_cast<uint32_t*>(r.row)[x] = d;
            else
                reinterpret_cast<uint16_t*>(r.row)[x] = uint16_t(d);
        }
        // Steps are per destination pixel in 16.16 source units.
        u = numconv::wrapAdd(u, s.du);
        v = numconv::wrapAdd(v, s.dv);
    }
}

constexpr ColourProc bitmapColourOpaque = madeColourOpaque<bitmapColours>;
constexpr ColourProc bitmapColourTransparent = madeColourTransparent<bitmapColours>;
constexpr SpanProc bitmapSpan = madeSpan<bitmapColours>;
constexpr ColourProc gradientColourOpaque = madeColourOpaque<gradientColours>;
constexpr ColourProc gradientColourTransparent = madeColourTransparent<gradientColours>;
constexpr SpanProc gradientSpan = madeSpan<gradientColours>;

// Accepts a source only if it has a positive size and a way to produce pixels for its format: an
// owner, pixel bits, or bits plus a colour table.
bool usableSource(const PixelBuffer* src) {
    if (!src) return false;
    if (src->width <= 0 || src->height <= 0) return false;
    switch (src->format) {
    case PixelBuffer::kProduced:
        return src->owner != nullptr;
    case PixelBuffer::kIndexed8:
        return src->hasPixels() && src->colorTable;
    case PixelBuffer::kRgb555:
    case PixelBuffer::kArgb32:
        return src->hasPixels();
    default:
        // Sources of 1, 2 and 4 bits per pixel have no sampler.
        return false;
    }
}

void prepareBitmapTransform(RasterPaint& p, BitmapRecord& rec) {
    const ColorXform& x = rec.xform;
    // Any previous lookup is freed, since it belongs to the earlier transform; identity transforms
    // get none.
    delete rec.lookup;
    rec.lookup = nullptr;
    if (x.flags == 0) return;
    int version = p.rasterizer->contentVersion;
    bool alphaOnly = x.isAlphaOnly();
    if (version >= 7 && alphaOnly && x.aa == 256) return;
    ColorLookup* l = new (std::nothrow) ColorLookup;
    if (!l) return;
    l->values = x;
    // From version 7, an alpha-only transform is a plain multiply and needs no tables.
    if (version >= 7 && alphaOnly) {
        l->mode = 3;
    } else {
        // Mode 1 unpremultiplies around the lookup. It is needed when alpha can change or the
        // paint is transparent; otherwise mode 0 uses the stored values directly.
        l->mode = (x.aa < 256 || x.ab < 0 || p.transparent) ? 1 : 0;
        l->buildTables(x);
    }
    rec.lookup = l;
}

bool buildBitmap(RasterPaint& p) {
    BitmapRecord& rec = *p.bitmap();
    Rasterizer& r = *p.rasterizer;
    PixelBuffer* src = rec.source;
    if (!usableSource(src)) return false;
    // The source stays locked while the paint is built. `rec.locked` records this so that
    // `releaseData` unlocks it.
    src->lock();
    rec.locked = true;
    if (!src->bits && src->format != PixelBuffer::kProduced) {
        src->unlock();
        rec.locked = false;
        return false;
    }
    rec.matrix = fixedMatrix(rec.matrix);
    const Matrix2D& m = rec.matrix;
    BitmapSampler& s = rec.state;
    s.paint = &p;
    s.du = m.a;
    s.dv = m.b;
    s.duRow = m.c;
    s.dvRow = m.d;
    s.bits = src->bits;
    s.rowBytes = src->rowBytes;
    s.colours = src->colorTable ? src->colorTable->colors : nullptr;
    s.width = src->width;
    s.height = src->height;
    s.owner = src->owner;
    s.sourceFormat = src->format;
    s.transparentPaint = p.transparent != 0;
    prepareBitmapTransform(p, rec);
    int version = r.contentVersion;
    rec.samplingFlags = 0;
    if (version >= 8) {
        rec.samplingFlags |= 2;
        if (r.qualityFlags & 4) rec.samplingFlags |= 4;
    }
    // A negative step component moves the sampling origin back by that step.
    rec.offX = std::min(m.a, m.c) < 0 ? std::min(m.a, m.c) : 0;
    rec.offY = std::min(m.b, m.d) < 0 ? std::min(m.b, m.d) : 0;
    int32_t absA = std::abs(m.a);
    // Scaled means |a| lies outside 65521..65552 (near one source pixel per destination pixel), or
    // the matrix rotates or skews.
    bool scaled = absA < 65521 || absA > 65552 || m.b != 0 || m.c != 0;
    bool fraction = version >= 8 && ((m.tx & 0xFFFF) != 0 || (m.ty & 0xFFFF) != 0);
    // Smoothing needs quality flag 1, a source with its own pixels, and rec.flags bit 2 clear. It
    // applies to scaled bitmaps and, from version 8, to fractional translations.
    bool smooth = src->format != PixelBuffer::kProduced && (r.qualityFlags & 1) && !(rec.flags & 2) &&
                  (scaled || fraction);
    double lx = std::sqrt(double(m.a) * m.a + double(m.c) * m.c);
    double ly = std::sqrt(double(m.b) * m.b + double(m.d) * m.d);
    if (smooth) {
        rec.samplingFlags |= 1;
        if (version >= 8) {
            // From version 8, smooth sampling is shifted by half of (one pixel minus the step
            // length) and nearest sampling by half a step, so samples fall at pixel centres.
            // Example unscaled: nearest adds 32768 and smooth shifts by 0.
            rec.offX -= numconv::roundToInt((65536.0 - lx) / 2);
            rec.offY -= numconv::roundToInt((65536.0 - ly) / 2);
        }
    } else if (version >= 8) {
        rec.offX += numconv::roundToInt(lx / 2);
        rec.offY += numconv::roundToInt(ly / 2);
    }
    p.spanProc = bitmapSpan;
    // Untransformed nearest-neighbour pixels go straight into 16-bit and
    // opaque 32-bit rows (8-bit rows get the same dithered lookup either way).
    bool directTarget = r.format == SurfaceFormat::kRgb555 || r.format == SurfaceFormat::kRgb565 ||
                        r.format == SurfaceFormat::kRgb32;
    // Only nearest-neighbour sampling with no colour transform can bypass the colour pipeline.
    if (!smooth && !rec.lookup && directTarget) p.spanProc = bitmapSpanDirect;
    p.colourProc = p.transparent ? bitmapColourTransparent : bitmapColourOpaque;
    return true;
}

} // namespace

// ---- pixel colours ---------------------------------------------------------

namespace PixelColour {
// Single-pixel colours go into `p.colour` for `colourAt`. Only entries 1 and 2 of the table have
// procedures.
void bitmap(RasterPaint& p, int x, int row) { bitmapColours(p, x, row, 1, &p.colour); }
void gradient(RasterPaint& p, int x, int row) { gradientColours(p, x, row, 1, &p.colour); }
const PixelColourProc byKind[6] = {nullptr, bitmap, gradient, nullptr, nullptr, nullptr};
} // namespace PixelColour

// ---- ramps -----------------------------------------------------------------

namespace GradientRamp {
namespace {
// Standard sRGB decoding of an 8-bit channel to linear light in 0..1.
float toLinear(unsigned c) {
    float v = float(c) / 255.0f;
    v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    return v;
}
unsigned linearChannel(unsigned c) { return unsigned(numconv::truncToInt(toLinear(c) * 255.0f)); }
unsigned srgbChannel(unsigned c) {
    float v = float(c) / 255.0f;
    // Inverse sRGB encoding, truncated and clamped to 0..255.
    v = v <= 0.003130805f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return unsigned(std::clamp(numconv::truncToInt(v * 255.0f), 0, 255));
}
} // namespace

// Fills 257 entries, for t = 0..256, by interpolating the stop colours between their ratios.
// Before the first stop and after the last, the end colour is held. With no stops every entry is
// zero.
void build(uint8_t* ramp, const GradientRecord& g, uint8_t flags) {
    int count = std::clamp(int(g.stopCount), 0, 16);
    // When the low flag bits equal 1, channels are interpolated in linear light and encoded back
    // to sRGB afterwards.
    bool linear = (flags & 3) == 1;
    auto stopColour = [&](int i) {
        uint32_t c = count > 0 ? g.colours[i] : 0;
        unsigned ch[4] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24};  // r g b a
        if (linear)
            for (int k = 0; k < 3; ++k) ch[k] = linearChannel(ch[k]);
        return std::array<unsigned, 4>{ch[0], ch[1], ch[2], ch[3]};
    };
    std::array<unsigned, 4> prev = stopColour(0), next = prev;
    int prevRatio = 0, nextRatio = count > 0 ? g.ratios[0] : 256;
    int nextIndex = 0;
    for (int t = 0; t <= 256; ++t) {
        while (t > nextRatio) {
            prev = next;
            prevRatio = nextRatio;
            if (nextIndex + 1 < count) {
                ++nextIndex;
                next = stopColour(nextIndex);
                nextRatio = g.ratios[nextIndex];
                // A ratio lower than the one before is raised to it, which keeps the stops in
                // order.
                if (nextRatio < prevRatio) nextRatio = prevRatio;
            } else {
                nextRatio = 256;
                if (t > nextRatio) break;
            }
        }
        int d1 = t - prevRatio, d2 = nextRatio - t;
        unsigned ch[4];
        for (int k = 0; k < 4; ++k)
            ch[k] = (d1 + d2 > 0) ? unsigned((int(prev[k]) * d2 + int(next[k]) * d1) / (d1 + d2)) : prev[k];
        if (linear)
            for (int k = 0; k < 3; ++k) ch[k] = srgbChannel(ch[k]);
        unsigned a = ch[3];
        if (a == 0) {
            ch[0] = ch[1] = ch[2] = 0;
        } else if (a < 255) {
            // Entries are stored premultiplied with (a+1)/256, in b, g, r, a order.
            for (int k = 0; k < 3; ++k) ch[k] = (ch[k] * (a + 1)) >> 8;
        }
        uint8_t* e = ramp + 4 * t;
        e[0] = uint8_t(ch[2]);
        e[1] = uint8_t(ch[1]);
        e[2] = uint8_t(ch[0]);
        e[3] = uint8_t(a);
    }
}
} // namespace GradientRamp

// ---- the paint -------------------------------------------------------------

RasterPaint::RasterPaint(Rasterizer* r) : rasterizer(r), spanProc(doNothingSpan), colourProc(doNothingColour) {}

// Destruction releases locks, ramps, lookups, the group stack and kind data through `reset`.
RasterPaint::~RasterPaint() { reset(); }

void RasterPaint::setColour(uint32_t argb) {
    unsigned a = argb >> 24;
    unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Premultiplies by (a+1)/256. Example: a=128, r=255 gives 255*129 >> 8 = 128.
    if (a < 255) {
        r = (r * (a + 1)) >> 8;
        g = (g * (a + 1)) >> 8;
        b = (b * (a + 1)) >> 8;
    }
    colour = WorkPixel{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)};
    transparent = a < 255;
    // Clearing `built` makes `buildProcs` rebuild the procedures and the solid record for the new
    // colour.
    built = 0;
}

// Deletes the record that matches the current kind; other kinds own none.
static void freeKindData(RasterPaint& p) {
    switch (p.kind) {
    case kPaintSolid:
        delete static_cast<SolidRecord*>(p.kindData);
        break;
    case kPaintBitmap:
        delete static_cast<BitmapRecord*>(p.kindData);
        break;
    case kPaintGradient:
        delete static_cast<GradientRecord*>(p.kindData);
        break;
    default:
        break;
    }
    p.kindData = nullptr;
}

void RasterPaint::setKind(uint8_t newKind) {
    // The same kind keeps its record, and kinds above gradient have none to create. Otherwise the
    // old record and bounds are freed and a zeroed record is allocated, which is null if
    // allocation fails.
    if (newKind == kind && (kindData || newKind > kPaintGradient)) return;
    freeKindData(*this);
    delete[] bounds;
    bounds = nullptr;
    kind = newKind;
    built = 0;
    switch (newKind) {
    case kPaintSolid:
        kindData = new (std::nothrow) SolidRecord{};
        break;
    case kPaintBitmap:
        kindData = new (std::nothrow) BitmapRecord{};
        break;
    case kPaintGradient:
        kindData = new (std::nothrow) GradientRecord{};
        break;
    default:
        break;
    }
}

IntRect* RasterPaint::coverageBounds() {
    // Two rectangles are created lazily for `measure`: slot 0 and slot 1. Null is returned if
    // allocation fails.
    if (!bounds) bounds = new (std::nothrow) IntRect[2];
    return bounds;
}

void RasterPaint::buildProcs(RasterPaint& p) {
    // `built` caches the result until `setColour`, `setKind` or `releaseData` clears it.
    if (p.built) return;
    Rasterizer* r = p.rasterizer;
    // Without a bound rasterizer the paint draws nothing, and it stays unbuilt so the build is
    // tried again.
    if (!r || !r->bound) {
        p.spanProc = doNothingSpan;
        p.colourProc = doNothingColour;
        return;
    }
    const RasterTables& t = *r->tables;
    if (p.kind == kPaintBitmap) {
        // A bitmap that cannot be built turns into a solid paint of its current colour.
        // `colourKey`, the cache tag that `colourAt` compares against, is reset.
        if (!p.kindData || !buildBitmap(p)) {
            p.setKind(kPaintSolid);
            p.kind = kPaintSolid;
            p.spanProc = SolidSpan::buffered;
            p.colourProc = solidColour;
            if (p.kindData) buildSolidRecord(p);
            p.built = 1;
            p.colourKey = 0x80008000;
            return;
        }
    } else if (p.kind == kPaintGradient) {
        GradientRecord* g = p.gradient();
        if (g && !g->ramp && r->host) g->ramp = r->host->acquireRamp(*g);
        // Without a ramp the paint draws as solid, but it stays unbuilt so the ramp is requested
        // again next time.
        if (!g || !g->ramp) {
            p.spanProc = SolidSpan::buffered;
            p.colourProc = solidColour;
            return;
        }
        p.spanProc = gradientSpan;
        // Paints inside a group need the transparent procedure so their colours pass through
        // `deliver`.
        p.colourProc = (p.transparent || p.groupStack) ? gradientColourTransparent : gradientColourOpaque;
    } else if (p.kind == kPaintSolid) {
        if (!p.kindData) p.setKind(kPaintSolid);
        if (!p.kindData) return;
        p.spanProc = t.solidSpan[r->format];
        p.colourProc = solidColour;
        buildSolidRecord(p);
    } else {
        p.spanProc = doNothingSpan;
        p.colourProc = doNothingColour;
    }
    p.built = 1;
    p.colourKey = 0x80008000;
}

// Switches opaque colour procedures to their transparent forms so that group transforms and blend
// modes reach them. Bitmaps also stop forcing alpha to 255.
void RasterPaint::useGroupProcs(RasterPaint& p) {
    switch (p.kind) {
    case kPaintSolid:
        p.colourProc = solidColour;
        break;
    case kPaintBitmap:
        if (p.colourProc == bitmapColourOpaque) p.colourProc = bitmapColourTransparent;
        if (p.kindData) p.bitmap()->state.transparentPaint = true;
        break;
    case kPaintGradient:
        if (p.colourProc == gradientColourOpaque) p.colourProc = gradientColourTransparent;
        break;
    default:
        break;
    }
}

// Frees what building acquired: the source lock, the lookup, the ramp and the group stack. The
// kind record itself stays.
void RasterPaint::releaseData() {
    if (kind == kPaintBitmap && kindData) {
        BitmapRecord& rec = *bitmap();
        if (rec.locked && rec.source) rec.source->unlock();
        rec.locked = false;
        delete rec.lookup;
        rec.lookup = nullptr;
    } else if (kind == kPaintGradient && kindData) {
        GradientRecord& g = *gradient();
        if (g.ramp && rasterizer && rasterizer->host) rasterizer->host->releaseRamp(g.ramp);
        g.ramp = nullptr;
    }
    delete groupStack;
    groupStack = nullptr;
    built = 0;
}

// Also frees the kind record and the coverage bounds.
void RasterPaint::reset() {
    releaseData();
    freeKindData(*this);
    delete[] bounds;
    bounds = nullptr;
}

// For non-solid paints the colour is recomputed only when (row, low 16 bits of x) differs from the
// cached key. Solid paints return their stored colour.
const WorkPixel& RasterPaint::colourAt(int32_t x, int32_t row) {
    uint32_t k = uint32_t(row) << 16 | (uint32_t(x) & 0xFFFF);
    if (kind != kPaintSolid && k != colourKey) {
        PixelColourProc proc = kind < 6 ? PixelColour::byKind[kind] : nullptr;
        if (proc) proc(*this, x, row);
        colourKey = k;
    }
    return colour;
}
