// Colour and pixel helpers shared by BitmapData, caches and filters.
#pragma once
#include <cstdint>

class PlatformBitmap;

namespace BitmapOps {

// U[a] = floor(65280 / a) for a = 1..255, U[0] = 0.
extern const uint16_t kUnpremultiply[256];

// Every channel (alpha included) times alpha / 255, rounded.
uint32_t premultiply(uint32_t color, uint32_t alpha);
uint32_t unpremultiply(uint32_t color);
// dst = color + dst * (256 - a) / 256 per channel.
void blendOver(uint32_t& dst, uint32_t color, uint32_t alpha);
int bytesPerPixel(const PlatformBitmap* bitmap);
// Address of pixel (x, y) with y = 0 the top row, and the step from one row
// down to the next (negative for bottom-up surfaces).
uint8_t* pixelAddress(const PlatformBitmap* bitmap, int x, int y, int& rowStep);
// Scales each pixel by the alpha of its mask pixel.
void maskRow(int count, uint32_t* row, const uint32_t* mask);

} // namespace BitmapOps

namespace FilterMath {
// The angle reduced modulo 360, in radians.
double degreesToRadians(double degrees);
} // namespace FilterMath
