// Per-format span procedures of the rasteriser: load destination pixels into
// the working format, store working pixels back (with palette reduction and
// dithering), fill solid spans, composite and blend working buffers.
//
// Working pixels are premultiplied with four 16-bit lanes blue, green, red,
// alpha, each normally 0..255. The procedures are plain functions picked once
// from process-wide tables by surface format and called per span.
#pragma once
#include <cstdint>

#include "render/PlatformBitmap.h"

class Rasterizer;
struct RasterPaint;

// One premultiplied working pixel.
struct WorkPixel {
    uint16_t b, g, r, a;
};

// Work buffers hold this many pixels so that they can live on the stack.
constexpr int kSpanChunk = 224;


using LoadProc = void (*)(Rasterizer& r, int x0, int x1, WorkPixel* out);
using StoreProc = void (*)(Rasterizer& r, int x0, int x1, const WorkPixel* in);
using IndexProc = void (*)(Rasterizer& r, int x0, int x1, const WorkPixel* in, uint8_t* out);
using SpanProc = void (*)(RasterPaint& p, int x0, int x1);
using ColourProc = void (*)(RasterPaint& p, int x0, int x1, WorkPixel* buf);
using PixelColourProc = void (*)(RasterPaint& p, int x, int row);

namespace Load {
void bits1(Rasterizer&, int, int, WorkPixel*);
void bits2(Rasterizer&, int, int, WorkPixel*);
void bits4(Rasterizer&, int, int, WorkPixel*);
void bits8(Rasterizer&, int, int, WorkPixel*);
void rgb555(Rasterizer&, int, int, WorkPixel*);
void rgb565(Rasterizer&, int, int, WorkPixel*);
void rgb24(Rasterizer&, int, int, WorkPixel*);
void argb32(Rasterizer&, int, int, WorkPixel*);
// Yields opaque white: the destination of a target without background.
void white(Rasterizer&, int, int, WorkPixel*);
} // namespace Load

namespace Store {
void bits1(Rasterizer&, int, int, const WorkPixel*);
void bits2(Rasterizer&, int, int, const WorkPixel*);
void bits4(Rasterizer&, int, int, const WorkPixel*);
void bits8(Rasterizer&, int, int, const WorkPixel*);
void rgb555(Rasterizer&, int, int, const WorkPixel*);
void rgb565(Rasterizer&, int, int, const WorkPixel*);
void rgb24(Rasterizer&, int, int, const WorkPixel*);
void argb32(Rasterizer&, int, int, const WorkPixel*);
} // namespace Store

namespace PaletteIndex {
// Ordered 8 x 8 dither before the inverse-table lookup.
void ordered(Rasterizer&, int, int, const WorkPixel*, uint8_t*);
// Error spreading over two rows of error terms, with a fixed 0-or-7 noise.
void diffused(Rasterizer&, int, int, const WorkPixel*, uint8_t*);
} // namespace PaletteIndex

namespace SolidSpan {
void bits1(RasterPaint&, int, int);
void bits2(RasterPaint&, int, int);
void bits4(RasterPaint&, int, int);
void bits8(RasterPaint&, int, int);
void rgb16(RasterPaint&, int, int);
void rgb24(RasterPaint&, int, int);
void argb32(RasterPaint&, int, int);
// Fills chunks with the paint's colour and hands them to the store procedure.
void buffered(RasterPaint&, int, int);
} // namespace SolidSpan

namespace ColorOps {
// dst = src over dst, premultiplied, lane results kept to 8 bits.
void compositeOver(const WorkPixel* src, WorkPixel* dst, int count);
void colourOver(const WorkPixel& colour, WorkPixel* dst, int count);
// Blend with a blend mode (1 normal .. 14 hardlight); with singleColour the
// source is one colour used for every pixel.
void blendModeSpan(const WorkPixel* src, WorkPixel* dst, int count, int mode, bool singleColour);
void blendModePixel(const WorkPixel& src, WorkPixel& dst, int mode);
// One lane of "over": s + ((d * (256 - sa)) >> 8), kept to 8 bits.
inline uint16_t overLane(unsigned s, unsigned d, unsigned sa) {
    return uint16_t((s + ((d * (256 - sa)) >> 8)) & 0xFF);
}
inline void overPixel(const WorkPixel& s, WorkPixel& d) {
    d.b = overLane(s.b, d.b, s.a);
    d.g = overLane(s.g, d.g, s.a);
    d.r = overLane(s.r, d.r, s.a);
    d.a = overLane(s.a, d.a, s.a);
}
} // namespace ColorOps

// Process-wide procedure and lookup tables, filled once on first use and
// only read afterwards.
struct RasterTables {
    LoadProc load[9];
    StoreProc store[9];
    SpanProc solidSpan[9];
    IndexProc indexProc[3];  // by dither mode 1, 2
    // Four weights per entry (top three fraction bits of x and y), summing to 8.
    uint32_t bilinearWeights[64][4];
    uint16_t squares[258];
    uint32_t unpremultiply[256];
    uint32_t reciprocal24[513];

    static const RasterTables& get();
};

extern const uint8_t kOrdered8x8[8][8];
extern const uint8_t kDiffuseNoise8x8[8][8];
extern const uint8_t kOrdered4x4[4][4];
extern const uint8_t kExpand5to8[32];
extern const uint16_t kGreyPatterns[17];
