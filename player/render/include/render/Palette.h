// Shared, reference-counted palettes of indexed surfaces and 256-colour screens,
// each with a 16x16x16 inverse lookup from colour to palette index, and the
// per-player cache that lets bitmaps with equal colours share one palette.
#pragma once
#include <cstdint>

#include "render/ColorTable.h"

class SurfaceContext;

class Palette {
public:
    ColorTable table{};
    // Index of the nearest colour for cell (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4).
    uint8_t inverse[4096];
    Palette* next = nullptr;
    int32_t refCount = 0;
    PaletteHandle handle = nullptr;

    Palette() = default;
    virtual ~Palette();
    virtual Palette* self() { return this; }
    // Makes the display palette (version 0x300, PC_NOCOLLAPSE entries) from the colours.
    virtual void createHandle();
    virtual void deleteHandle();

    // Fills the inverse table from the colours: passes of growing radius around
    // each colour's own cell, the nearest (city-block) colour winning, ties to
    // the earlier pass and the lower index.
    void buildInverse();
    uint8_t indexOf(uint32_t rgb) const {
        return inverse[((rgb >> 12) & 0xF00) | ((rgb >> 8) & 0xF0) | ((rgb >> 4) & 0xF)];
    }

    // Gives the palette in the slot back through the context's cache and clears the slot.
    static void releaseRef(SurfaceContext* context, Palette*& slot);
    // The process-wide halftone palette for 256-colour displays, made once.
    static PaletteHandle halftone();
};

class PaletteCache {
public:
    Palette* head = nullptr;
    int32_t count = 0;

    PaletteCache() = default;
    ~PaletteCache();
    PaletteCache(const PaletteCache&) = delete;
    PaletteCache& operator=(const PaletteCache&) = delete;

    // The context's cache, created empty on the first call; null only without memory.
    static PaletteCache* forContext(SurfaceContext* context);
    // A palette with these colours: an existing equal one with one more
    // reference unless forceNew, else a new one; null without memory.
    Palette* acquire(const ColorTable& table, bool forceNew);
    // Drops one reference; returns the references left (0 for null).
    int32_t release(Palette* palette);
};

// The display's reserved system colours, which the halftone palette keeps at
// both ends. Our displays are true-colour; the reserved set is fixed.
namespace DisplayPalette {
int reservedColorCount();
void systemEntries(PaletteEntry out[256]);
} // namespace DisplayPalette
