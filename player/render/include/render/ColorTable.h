// Colour tables of indexed pixels and palettes, and the logical palette record
// that stands for a display palette in our drawing layer.
#pragma once
#include <cstdint>

// One logical palette entry: red, green, blue and flags.
struct PaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// Flag of palette entries that must not be merged with an equal system colour.
constexpr uint8_t PC_NOCOLLAPSE = 4;

// A logical palette (version 0x300 and up to 256 entries). Our drawing layer
// has no display palettes of its own: a palette handle is such a record.
struct LogPalette {
    uint16_t version;
    uint16_t count;
    PaletteEntry entries[256];
};
using PaletteHandle = LogPalette*;

// A colour table: a 32-bit count and up to 256 colours 0xAARRGGBB (bytes blue,
// green, red, alpha in memory).
struct ColorTable {
    uint32_t count;
    uint32_t colors[256];

    // Blue, green and red from the logical entries, alpha 0.
    static ColorTable fromLogPalette(const LogPalette& pal);
    // The default 216-colour cube: entry 36i + 6j + k has blue L[i], green L[j],
    // red L[k] with L = {0, 51, 102, 153, 204, 255}; alpha bytes are not set.
    static void makeDefault(ColorTable& table);
    // Equal counts and equal blue, green and red in every entry; alpha is ignored.
    bool sameColors(const ColorTable& other) const;
};
static_assert(sizeof(ColorTable) == 1028);
