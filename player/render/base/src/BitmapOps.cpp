/*
 * Arithmetic for 32-bit pixels, one byte per channel with alpha in the top byte. It premultiplies
 * and unpremultiplies by alpha, blends premultiplied colour over a destination, scales a row by a
 * mask's alpha, and finds a pixel's address in a PlatformBitmap whose rows may be stored
 * bottom-up. Unpremultiplying uses a 256-entry reciprocal table computed at compile time.
 */
#include "render/BitmapOps.h"

#include <array>
#include <cstddef>
#include <cmath>

#include "render/PlatformBitmap.h"

namespace BitmapOps {

namespace {
// Entry a is 65280 / a, that is 255 * 256 / a. Multiplying by it and shifting right by 8 scales by
// 255 / a. For a = 128 the entry is 510, so channel 64 becomes (64 * 510 + 127) >> 8 = 128. Entry
// 0 stays 0.
constexpr std::array<uint16_t, 256> makeUnpremultiply() {
    std::array<uint16_t, 256> u{};
    for (int a = 1; a < 256; ++a) u[a] = uint16_t(65280 / a);
    return u;
}
constexpr std::array<uint16_t, 256> kU = makeUnpremultiply();
} // namespace

const uint16_t kUnpremultiply[256] = {
#define U4(a) kU[a], kU[a + 1], kU[a + 2], kU[a + 3]
#define U16(a) U4(a), U4(a + 4), U4(a + 8), U4(a + 12)
    U16(0), U16(16), U16(32), U16(48), U16(64), U16(80), U16(96), U16(112),
    U16(128), U16(144), U16(160), U16(176), U16(192), U16(208), U16(224), U16(240),
#undef U16
#undef U4
};

// All four bytes are scaled, alpha included. (t + (t >> 8) + 1) >> 8 divides by 255 with rounding:
// channel 255 at alpha 128 gives t = 32767, which yields 128.
uint32_t premultiply(uint32_t color, uint32_t alpha) {
    if (alpha == 0) return 0;
    if (alpha >= 255) return color;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t t = ((color >> shift) & 0xFF) * alpha + 127;
        out |= ((t + (t >> 8) + 1) >> 8) << shift;
    }
    return out;
}

uint32_t unpremultiply(uint32_t color) {
    uint32_t a = color >> 24;
    // Zero and opaque pixels return unchanged. A colour channel above its alpha would exceed 255,
    // so it is clamped.
    if (color == 0 || a == 255) return color;
    uint32_t u = kUnpremultiply[a];
    uint32_t out = color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (((color >> shift) & 0xFF) * u + 127) >> 8;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

// color must already be premultiplied. alpha only scales the destination, and each sum wraps to
// its low byte.
void blendOver(uint32_t& dst, uint32_t color, uint32_t alpha) {
    uint32_t inv = 256 - alpha, out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t c = ((color >> shift) & 0xFF) + ((((dst >> shift) & 0xFF) * inv) >> 8);
        out |= (c & 0xFF) << shift;
    }
    dst = out;
}

int bytesPerPixel(const PlatformBitmap* bitmap) {
    switch (bitmap->format) {
    case SurfaceFormat::kIndexed8: return 1;
    case SurfaceFormat::kRgb555:
    case SurfaceFormat::kRgb565: return 2;
    case SurfaceFormat::kRgb24: return 3;
    case SurfaceFormat::kRgb32:
    case SurfaceFormat::kArgb32: return 4;
    default: return 0;
    }
}

// rowStep receives the signed byte distance to the next row down. Bottom-up bitmaps store rows in
// reverse, so y is flipped and the step is negative.
uint8_t* pixelAddress(const PlatformBitmap* bitmap, int x, int y, int& rowStep) {
    int rb = bitmap->rowBytes();
    uint8_t* p = bitmap->bits() + ptrdiff_t(x) * bytesPerPixel(bitmap);
    if (bitmap->isBottomUp()) {
        rowStep = -rb;
        return p + ptrdiff_t(bitmap->height() - 1 - y) * rb;
    }
    rowStep = rb;
    return p + ptrdiff_t(y) * rb;
}

// Mask alpha 255 keeps a pixel and 0 clears it. Otherwise all four channels are scaled by alpha /
// 256.
void maskRow(int count, uint32_t* row, const uint32_t* mask) {
    for (int i = 0; i < count; ++i) {
        uint32_t a = mask[i] >> 24;
        if (a == 255) continue;
        if (a == 0) {
            row[i] = 0;
            continue;
        }
        uint32_t p = row[i];
        row[i] = ((((p >> 24) & 0xFF) * a >> 8) << 24) | ((((p >> 16) & 0xFF) * a >> 8) << 16) |
                 ((((p >> 8) & 0xFF) * a >> 8) << 8) | ((p & 0xFF) * a >> 8);
    }
}

} // namespace BitmapOps

double FilterMath::degreesToRadians(double degrees) {
    // fmod keeps the sign, so -450 degrees becomes -90 and then -pi / 2.
    return std::fmod(degrees, 360.0) * (3.141592653589793 / 180.0);
}
