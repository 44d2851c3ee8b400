/*
 * Builds drawable bitmaps. DibSection allocates an info header (a 40-byte header followed by
 * colour entries or channel masks) and zeroed pixel rows for one bit depth, throwing on bad sizes
 * or allocation failure. GdiDibSurface picks the DibSection constructor that matches a
 * SurfaceFormat and clears rectangles in it. PlatformBitmap holds a palette reference from its
 * context's cache for its whole lifetime, and it catches construction and drawing exceptions so
 * that callers see a null surface instead. PixelBuffer::initView wraps a bitmap's rows as an
 * external view.
 */
#include "render/PlatformBitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "render/PixelBuffer.h"

int SurfaceFormat::bitsPerPixel(int32_t format) {
    // Indexed by format number from 0 to 8; any other value gives 0.
    static const int kBits[9] = {1, 2, 4, 8, 16, 16, 24, 32, 32};
    return format >= 0 && format <= 8 ? kBits[format] : 0;
}

SurfaceContext::~SurfaceContext() { delete paletteCache; }

// ---------------------------------------------------------------------------
// DibSection

DibSection::DibSection(int32_t w, int32_t h, bool bu, int tableIndex, const uint32_t* colors, int count)
    : width(w), height(h), bottomUp(bu) {
    // tableIndex 0, 1 and 2 select 1, 4 and 8 bits per pixel; the colour count is clamped to
    // 0..256 and also recorded as colorsUsed.
    static const int kBits[3] = {1, 4, 8};
    if (tableIndex < 0 || tableIndex > 2) throw std::invalid_argument("palette depth");
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    fillHeader(kBits[tableIndex], count, count);
    for (int i = 0; i < count; ++i) info->colors[i] = colors[i] & 0x00FFFFFFu;
    create();
}

DibSection::DibSection(int32_t w, int32_t h, bool bu, uint16_t r, uint16_t g, uint16_t b)
    : width(w), height(h), bottomUp(bu) {
    // Masks equal to the default 5-5-5 layout need no bitfields entry; any other masks allocate
    // three colour slots for setMasks to fill.
    bool platformDefault = r == 0x7C00 && g == 0x03E0 && b == 0x001F;
    fillHeader(16, platformDefault ? 0 : 3, 0);
    setMasks(r, g, b, platformDefault);
    create();
}

DibSection::DibSection(int32_t w, int32_t h, bool bu) : width(w), height(h), bottomUp(bu) {
    fillHeader(24, 0, 0);
    create();
}

DibSection::DibSection(int32_t w, int32_t h, bool bu, uint32_t r, uint32_t g, uint32_t b)
    : width(w), height(h), bottomUp(bu) {
    // The 32-bit constructor uses the same rule: default masks store nothing extra, and other
    // masks switch the header to bitfields.
    bool platformDefault = r == 0x00FF0000u && g == 0x0000FF00u && b == 0x000000FFu;
    fillHeader(32, platformDefault ? 0 : 3, 0);
    setMasks(r, g, b, platformDefault);
    create();
}

DibSection::~DibSection() {
    std::free(bits);
    std::free(info);
}

void DibSection::fillHeader(int bitCount, int colorEntries, int colorsUsed) {
    // Header plus colour slots, with at least one slot; calloc zeroes every field not set below.
    size_t size = 40 + 4 * size_t(colorEntries > 1 ? colorEntries : 1);
    info = static_cast<BitmapInfo*>(std::calloc(1, size));
    if (!info) throw std::bad_alloc();
    BitmapInfoHeader& hd = info->header;
    hd.size = 40;
    hd.width = width;
    // A negative height marks rows stored top-down.
    hd.height = bottomUp ? height : -height;
    hd.planes = 1;
    hd.bitCount = uint16_t(bitCount);
    hd.compression = kCompressionNone;
    hd.colorsUsed = uint32_t(colorsUsed);
}

// Only valid after fillHeader reserved three colour slots, which it does whenever platformDefault
// is false.
void DibSection::setMasks(uint32_t r, uint32_t g, uint32_t b, bool platformDefault) {
    if (platformDefault) return;
    info->header.compression = kCompressionBitFields;
    info->header.colorsUsed = 3;
    info->colors[0] = r;
    info->colors[1] = g;
    info->colors[2] = b;
}

void DibSection::create() {
    // Sizes come from content: refuse anything whose byte count would not fit.
    if (width <= 0 || height <= 0 || width > 0x100000 || height > 0x100000) throw std::bad_alloc();
    // Each row is rounded up to a 32-bit boundary: width 10 at 4 bits gives (40 + 31) / 32 = 2
    // words, which is 8 bytes.
    uint64_t row = ((uint64_t(width) * info->header.bitCount + 31) / 32) * 4;
    uint64_t total = row * uint64_t(height);
    if (total > PixelBuffer::kMaxBytes) throw std::bad_alloc();
    bits = static_cast<uint8_t*>(std::calloc(1, size_t(total)));
    // calloc leaves the new surface zero-filled.
    if (!bits) throw std::bad_alloc();
    rowBytes = int32_t(row);
    pixelCount = width * height;
    handle = this;
}

// ---------------------------------------------------------------------------
// GdiDibSurface

GdiDibSurface::GdiDibSurface(int32_t w, int32_t h, bool bottomUp, int32_t format, Palette* palette)
    : format_(format) {
    // Copies at most 256 palette colours with the top byte cleared, so indexed sections share the
    // palette's colours.
    uint32_t colors[256];
    int count = 0;
    if (palette) {
        count = int(palette->table.count > 256 ? 256 : palette->table.count);
        for (int i = 0; i < count; ++i) colors[i] = palette->table.colors[i] & 0x00FFFFFFu;
    }
    // 5-5-5 masks match the default and store no bitfields, while 5-6-5 masks are stored; kRgb32
    // and kArgb32 both use default 32-bit masks. Any unlisted format throws.
    switch (format) {
    case SurfaceFormat::kMono1: section = new DibSection(w, h, bottomUp, 0, colors, count); break;
    case SurfaceFormat::kIndexed4: section = new DibSection(w, h, bottomUp, 1, colors, count); break;
    case SurfaceFormat::kIndexed8: section = new DibSection(w, h, bottomUp, 2, colors, count); break;
    case SurfaceFormat::kRgb555:
        section = new DibSection(w, h, bottomUp, uint16_t(0x7C00), uint16_t(0x03E0), uint16_t(0x001F));
        break;
    case SurfaceFormat::kRgb565:
        section = new DibSection(w, h, bottomUp, uint16_t(0xF800), uint16_t(0x07E0), uint16_t(0x001F));
        break;
    case SurfaceFormat::kRgb24: section = new DibSection(w, h, bottomUp); break;
    case SurfaceFormat::kRgb32:
    case SurfaceFormat::kArgb32:
        section = new DibSection(w, h, bottomUp, 0x00FF0000u, 0x0000FF00u, 0x000000FFu);
        break;
    default: throw std::invalid_argument("no surface for this format");
    }
}

GdiDibSurface::~GdiDibSurface() { delete section; }

void GdiDibSurface::clearRect(int left, int top, int right, int bottom) {
    int w = section->width, h = section->height;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > w) right = w;
    if (bottom > h) bottom = h;
    // The rectangle is clipped to the surface first, and an empty result does nothing.
    if (left >= right || top >= bottom) return;
    int bpp = section->info->header.bitCount;
    // Black in an indexed surface is the table's nearest colour to black.
    uint32_t index = 0;
    // For indexed depths the fill index is the table entry with the smallest R+G+B sum, with the
    // first entry winning ties; deeper formats fill with zero.
    if (bpp <= 8) {
        uint32_t best = ~0u;
        uint32_t n = section->info->header.colorsUsed;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t c = section->info->colors[i];
            uint32_t d = ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
            if (d < best) best = d, index = i;
        }
    }
    for (int y = top; y < bottom; ++y) {
        // Bottom-up sections store visible row y at memory row h - 1 - y.
        int memRow = section->bottomUp ? h - 1 - y : y;
        uint8_t* row = section->bits + ptrdiff_t(memRow) * section->rowBytes;
        // Whole-byte pixels can be zeroed with memset unless an 8-bit table needs a nonzero index;
        // everything else is written pixel by pixel.
        if (bpp >= 8 && !(bpp == 8 && index != 0)) {
            std::memset(row + left * (bpp / 8), 0, size_t(right - left) * (bpp / 8));
            continue;
        }
        for (int x = left; x < right; ++x) {
            int bit = x * bpp;
            uint8_t& byte = row[bit >> 3];
            // Pixels fill each byte from its high bits: at 4 bpp, x = 3 gives bit 12, byte 1 and
            // shift 0, so the low nibble is written.
            int shift = 8 - bpp - (bit & 7);
            uint8_t mask = uint8_t(((1 << bpp) - 1) << shift);
            byte = uint8_t((byte & ~mask) | ((index << shift) & mask));
        }
    }
}

// ---------------------------------------------------------------------------
// PlatformBitmap

PlatformBitmap::PlatformBitmap(SurfaceContext* ctx, int32_t width, int32_t height, int32_t fmt, Palette* palette,
                               uint32_t flags)
    : format(fmt), context(ctx) {
    // Without a cache the bitmap is left with neither a palette nor a surface.
    paletteCache = PaletteCache::forContext(ctx);
    if (!paletteCache) return;
    if (palette) {
        // A palette passed in gets its reference added directly; the destructor drops it through
        // the cache.
        ++palette->refCount;
        palette_ = palette;
    } else {
        ColorTable table{};
        if (fmt == SurfaceFormat::kMono1) {
            table.count = 2;
            table.colors[0] = 0xFF000000u;
            table.colors[1] = 0xFFFFFFFFu;
        } else if (fmt == SurfaceFormat::kIndexed4) {
            table.count = 16;
            for (uint32_t i = 0; i < 16; ++i) {
                // Builds a 16-step grey ramp: i = 8 gives level 128 and the colour 0xFF808080.
                uint32_t level = i == 15 ? 255 : i * 16;
                table.colors[i] = 0xFF000000u | level * 0x010101u;
            }
        } else {
            ColorTable::makeDefault(table);
        }
        // Shares an existing palette with identical colours when there is one.
        palette_ = paletteCache->acquire(table, false);
    }
    if (!palette_) return;
    try {
        // Bit 4 of flags selects bottom-up rows; any exception from construction leaves surface
        // null.
        surface = new GdiDibSurface(width, height, (flags & 4) != 0, fmt, palette_);
    } catch (...) {
        surface = nullptr;
    }
}

PlatformBitmap* PlatformBitmap::initArgb32(SurfaceContext* ctx, int32_t width, int32_t height, uint32_t flags) {
    // Returns null when allocation fails; a returned bitmap may still have a null surface.
    return new (std::nothrow) PlatformBitmap(ctx, width, height, SurfaceFormat::kArgb32, nullptr, flags);
}

PlatformBitmap::~PlatformBitmap() {
    if (paletteCache) paletteCache->release(palette_);
    delete surface;
}

void PlatformBitmap::clearRect(int left, int top, int right, int bottom) {
    // Exceptions from the surface are swallowed.
    try {
        surface->clearRect(left, top, right, bottom);
    } catch (...) {
    }
}

void PlatformBitmap::present(int x, int y, int width, int height) {
    try {
        // Copies only when there is a context and it reports it can draw; exceptions are
        // swallowed.
        if (context && context->canDraw()) context->copyToWindow(this, x, y, width, height);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------

void PixelBuffer::initView(PlatformBitmap* bitmap, int32_t w, int32_t h) {
    format = kArgb32;
    width = w;
    height = h;
    // lockCount 1 together with external makes lock, unlock and release leave bits and the wrapped
    // memory alone.
    lockCount = 1;
    external = 1;
    pixels = nullptr;
    colorTable = nullptr;
    hasAlpha = bitmap && bitmap->format == SurfaceFormat::kArgb32;
    if (!bitmap || !bitmap->surface) {
        bits = nullptr;
        rowBytes = 0;
        return;
    }
    bits = bitmap->bits();
    rowBytes = bitmap->rowBytes();
    // For bottom-up bitmaps bits is moved to the last memory row, which is the top visible row,
    // and the stride is negated: 100 rows of 400 bytes give an offset of 39600 and a stride of
    // -400.
    if (bitmap->isBottomUp()) {
        bits += ptrdiff_t(rowBytes) * (bitmap->height() - 1);
        rowBytes = -rowBytes;
    }
}
