// Drawing surfaces. A PlatformBitmap fixes a surface format and a palette and
// owns one PlatformSurface, the abstract pixel store the rasteriser and
// BitmapData address directly through its bits and row bytes. Our surfaces are
// device-independent bitmaps in plain memory (GdiDibSurface over a DibSection),
// keeping the bottom-up/top-down row order and 4-byte row alignment that
// device text, printing and presentation code rely on.
#pragma once
#include <cstdint>

#include "render/Palette.h"

class PlatformBitmap;

// Surface pixel formats, shared by bitmaps, surfaces and the procedure tables.
namespace SurfaceFormat {
enum : int32_t {
    kMono1 = 0,
    kIndexed2 = 1,  // no surface is made for it
    kIndexed4 = 2,
    kIndexed8 = 3,
    kRgb555 = 4,
    kRgb565 = 5,
    kRgb24 = 6,
    kRgb32 = 7,     // 0x00RRGGBB, opaque
    kArgb32 = 8,    // 0xAARRGGBB, premultiplied
};
int bitsPerPixel(int32_t format);
} // namespace SurfaceFormat

// What surfaces need of the player that makes them: its palette cache (made on
// first use) and its display host, which copies surfaces to the window.
class SurfaceContext {
public:
    PaletteCache* paletteCache = nullptr;

    virtual ~SurfaceContext();
    // Whether the display host can draw now.
    virtual bool canDraw() { return false; }
    // Copies a rectangle of the bitmap's surface to the window.
    virtual void copyToWindow(PlatformBitmap* bitmap, int x, int y, int width, int height) {}
};

class PlatformSurface {
public:
    virtual bool isValid() = 0;
    virtual bool lock() = 0;
    virtual void unlock() = 0;
    virtual bool isBottomUp() = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    virtual uint8_t* baseAddress() = 0;
    virtual uint8_t* bits() = 0;
    virtual int rowBytes() = 0;
    // Called by the rasteriser before each paint pass.
    virtual void beginPaint() = 0;
    // Fills the rectangle with black; 32-bit pixels become 0 (transparent in format 8).
    virtual void clearRect(int left, int top, int right, int bottom) = 0;
    virtual ~PlatformSurface() = default;
};

// The 40-byte header of a device-independent bitmap.
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: bottom-up rows; negative: top-down
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // kCompressionNone or kCompressionBitFields
    uint32_t imageSize;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

// The header followed by the colour table or the three masks.
struct BitmapInfo {
    BitmapInfoHeader header;
    uint32_t colors[1];
};

class DibSection;
using BitmapHandle = DibSection*;

// A device-independent bitmap in memory. Construction failures (no memory, a
// size that does not fit) throw std::bad_alloc.
class DibSection {
public:
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelCount = 0;
    uint8_t bottomUp = 0;
    int32_t rowBytes = 0;
    BitmapHandle handle = nullptr;
    uint8_t* bits = nullptr;
    BitmapInfo* info = nullptr;

    // Palette kinds 0/1/2 for 1, 4 and 8 bits, with `count` colours (blue, green, red, 0).
    DibSection(int32_t width, int32_t height, bool bottomUp, int tableIndex, const uint32_t* colors, int count);
    DibSection(int32_t width, int32_t height, bool bottomUp, uint16_t redMask, uint16_t greenMask, uint16_t blueMask);
    DibSection(int32_t width, int32_t height, bool bottomUp);
    DibSection(int32_t width, int32_t height, bool bottomUp, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
    ~DibSection();
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

private:
    void fillHeader(int bitCount, int colorEntries, int colorsUsed);
    void setMasks(uint32_t r, uint32_t g, uint32_t b, bool platformDefault);
    void create();
};

class GdiDibSurface : public PlatformSurface {
public:
    GdiDibSurface(int32_t width, int32_t height, bool bottomUp, int32_t format, Palette* palette);
    ~GdiDibSurface() override;

    bool isValid() override { return true; }
    bool lock() override { return true; }
    void unlock() override {}
    bool isBottomUp() override { return section->bottomUp != 0; }
    int width() override { return section->width; }
    int height() override { return section->height; }
    uint8_t* baseAddress() override { return section->bits; }
    uint8_t* bits() override { return section->bits; }
    int rowBytes() override { return section->rowBytes; }
    void beginPaint() override {}
    void clearRect(int left, int top, int right, int bottom) override;

    BitmapHandle hbitmap() const { return section->handle; }
    const BitmapInfo* bitmapInfo() const { return section->info; }
    int32_t format() const { return format_; }

private:
    DibSection* section = nullptr;
    int32_t format_;
};

class PlatformBitmap {
public:
    int32_t format;
    PaletteCache* paletteCache = nullptr;
    Palette* palette_ = nullptr;
    SurfaceContext* context;
    PlatformSurface* surface = nullptr;

    // Bit 2 of flags selects bottom-up rows; bits 0 and 1 are not used by the surface.
    PlatformBitmap(SurfaceContext* context, int32_t width, int32_t height, int32_t format, Palette* palette,
                   uint32_t flags);
    // A premultiplied 32-bit bitmap (format 8) with the default palette.
    static PlatformBitmap* initArgb32(SurfaceContext* context, int32_t width, int32_t height, uint32_t flags);
    ~PlatformBitmap();
    PlatformBitmap(const PlatformBitmap&) = delete;
    PlatformBitmap& operator=(const PlatformBitmap&) = delete;

    bool isValid() const { return surface && surface->isValid(); }
    bool lockBits() { return surface->lock(); }
    void unlockBits() { surface->unlock(); }
    bool isBottomUp() const { return surface->isBottomUp(); }
    int width() const { return surface->width(); }
    int height() const { return surface->height(); }
    uint8_t* bits() const { return surface->bits(); }
    int rowBytes() const { return surface->rowBytes(); }
    void beginPaint() { surface->beginPaint(); }
    Palette* palette() const { return palette_; }
    void clearRect(int left, int top, int right, int bottom);
    void present(int x, int y, int width, int height);
};
