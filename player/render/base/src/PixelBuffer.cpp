/*
 * Describes a block of pixels in one of several formats. It computes row strides, allocates owned
 * storage with a copied colour table for indexed formats, and exposes the storage through counted
 * lock and unlock calls. A buffer can instead wrap external memory, as initView does for a
 * platform bitmap; release then frees only what the buffer owns.
 */
#include "render/PixelBuffer.h"

#include <cstdlib>
#include <cstring>

// Packed and 16-bit rows are padded to a multiple of 4 bytes: kIndexed1 at width 10 gives (41 >>
// 3) & ~3 = 4, and kRgb555 at width 3 gives 9 & ~3 = 8. Unknown formats give 0.
int32_t PixelBuffer::rowBytesFor(int32_t format, int32_t width) {
    switch (format) {
    case kIndexed1: return ((width + 31) >> 3) & ~3;
    case kIndexed2: return ((width + 15) >> 2) & ~3;
    case kIndexed4: return ((width + 7) >> 1) & ~3;
    case kIndexed8: return (width + 3) & ~3;
    case kRgb555: return (2 * width + 3) & ~3;
    case kArgb32:
    case kProduced: return 4 * width;
    default: return 0;
    }
}

bool PixelBuffer::tableHasAlpha(const ColorTable* table) {
    if (!table) return false;
    uint32_t n = table->count > 256 ? 256 : table->count;
    for (uint32_t i = 0; i < n; ++i)
        if ((table->colors[i] >> 24) < 255) return true;
    return false;
}

bool PixelBuffer::allocate(int32_t fmt, int32_t w, int32_t h, const ColorTable* table, bool alignTo16) {
    pixels = nullptr;
    bits = nullptr;
    colorTable = nullptr;
    lockCount = 0;
    hasAlpha = tableHasAlpha(table);
    format = fmt;
    width = w;
    height = h;
    // Widths beyond this would overflow the row length computation.
    if (w < 0 || w > (1 << 24)) {
        rowBytes = 0;
        return false;
    }
    rowBytes = rowBytesFor(fmt, w);
    if (alignTo16) rowBytes = (rowBytes + 15) & ~15;
    // kProduced gets a stride but no storage and counts as success.
    if (fmt == kProduced) return true;
    if (h <= 0 || rowBytes <= 0) return false;
    // The product is formed in 64 bits so an oversized buffer is rejected before malloc instead of
    // wrapping.
    uint64_t size = uint64_t(uint32_t(rowBytes)) * uint32_t(h);
    if (size > kMaxBytes) return false;
    // Indexed formats fail without a table; the owned copy holds at most 256 colours.
    if (fmt >= kIndexed1 && fmt <= kIndexed8) {
        if (!table) return false;
        colorTable = static_cast<ColorTable*>(std::malloc(sizeof(ColorTable)));
        if (!colorTable) return false;
        uint32_t n = table->count > 256 ? 256 : table->count;
        colorTable->count = n;
        std::memcpy(colorTable->colors, table->colors, n * 4);
    }
    pixels = static_cast<uint8_t*>(std::malloc(size_t(size)));
    return pixels != nullptr;
}

void PixelBuffer::lock() {
    if (external || format == kProduced) return;
    // bits is non-null only while at least one lock is held; nested locks are counted.
    if (lockCount++ == 0) bits = pixels;
}

void PixelBuffer::unlock() {
    if (external || format == kProduced) return;
    if (--lockCount == 0) bits = nullptr;
}

void PixelBuffer::release() {
    if (owner) {
        owner->releaseRef();
        owner = nullptr;
    }
    std::free(colorTable);
    colorTable = nullptr;
    // External memory belongs to someone else, so only the colour table and owner reference are
    // released for it.
    if (!external) {
        std::free(pixels);
        pixels = nullptr;
        bits = nullptr;
        lockCount = 0;
    }
}

// Swaps bytes inside each 4-byte group: kRgb555 swaps each 16-bit half, and kArgb32 reverses the
// whole word. Trailing bytes past a multiple of 4, and every other format, are left untouched.
void PixelBuffer::fromBigEndian(uint8_t* data, uint32_t byteLength, int32_t fmt) {
    uint32_t groups = byteLength / 4;
    if (fmt == kRgb555) {
        for (uint32_t i = 0; i < groups; ++i, data += 4) {
            uint8_t t = data[0]; data[0] = data[1]; data[1] = t;
            t = data[2]; data[2] = data[3]; data[3] = t;
        }
    } else if (fmt == kArgb32) {
        for (uint32_t i = 0; i < groups; ++i, data += 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            v = __builtin_bswap32(v);
            std::memcpy(data, &v, 4);
        }
    }
}
