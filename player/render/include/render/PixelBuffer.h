// The plain pixel record through which decoded images, video and camera frames,
// bitmap characters and views of drawing surfaces reach the bitmap samplers and
// BitmapData. It owns (or only points at) one block of rows, an optional colour
// table and an optional shared owner, and counts locks: `bits` is valid only
// between lock and unlock, except for external views.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/ColorTable.h"

class PlatformBitmap;

// Shared, reference-counted owner of a buffer's pixels; for format 6 it produces
// every pixel on request.
class PixelBufferOwner {
public:
    virtual void addRef() = 0;
    // Drops one reference; the owner deletes itself when none remain.
    virtual void releaseRef() = 0;
    // The 32-bit colour of pixel (x, y) for buffers of format 6.
    virtual uint32_t producePixel(int x, int y) = 0;

protected:
    virtual ~PixelBufferOwner() = default;
};


class PixelBuffer {
public:
    enum Format : int32_t {
        kIndexed1 = 0,
        kIndexed2 = 1,
        kIndexed4 = 2,
        kIndexed8 = 3,
        kRgb555 = 4,
        kArgb32 = 5,    // 0xAARRGGBB, premultiplied
        kProduced = 6,  // no storage: the owner produces the pixels
    };

    // Largest pixel block a buffer may have. Image sizes come from untrusted
    // files, so rowBytes * height is checked against this before allocating.
    static constexpr uint32_t kMaxBytes = 128u << 20;

    uint8_t* pixels = nullptr;
    uint8_t* bits = nullptr;
    ColorTable* colorTable = nullptr;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int32_t lockCount = 0;
    int32_t hasAlpha = 0;
    PixelBufferOwner* owner = nullptr;
    uint8_t external = 0;

    PixelBuffer() = default;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    static int32_t rowBytesFor(int32_t format, int32_t width);
    static bool tableHasAlpha(const ColorTable* table);

    // Describes and allocates a new buffer (contents not cleared). Callers
    // release the previous storage first. False for an empty or oversized
    // image or when memory runs out; the description is kept.
    bool allocate(int32_t format, int32_t width, int32_t height, const ColorTable* table, bool alignTo16);
    void lock();
    void unlock();
    void release();
    bool hasPixels() const { return external || pixels != nullptr; }

    // Row-order conversion of lossless bitmap data read from a movie, in place.
    static void fromBigEndian(uint8_t* data, uint32_t byteLength, int32_t format);

    // An external 32-bit view of a drawing surface; row 0 is always the top row.
    void initView(PlatformBitmap* bitmap, int32_t width, int32_t height);

    uint32_t* row32(int32_t y) const { return reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * rowBytes); }
};
