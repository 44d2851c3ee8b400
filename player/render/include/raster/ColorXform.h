// Colour transforms (per-channel 8.8 multipliers and offsets) and the lookup
// tables made from them for bitmap paints and blend groups.
#pragma once
#include <cstdint>

#include "raster/SpanProcs.h"

struct ColorXform {
    uint32_t flags = 0;  // bit 0: a multiplier differs from 256; bit 1: an offset is non-zero
    int16_t aa = 256, ab = 0;  // alpha multiplier, offset
    int16_t ra = 256, rb = 0;
    int16_t ga = 256, gb = 0;
    int16_t ba = 256, bb = 0;

    void setIdentity() { *this = ColorXform(); }
    void updateFlags();
    // this = this after other (other is applied first).
    void concat(const ColorXform& other);
    // Colour with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    uint32_t apply(uint32_t colour) const;
    void applyToColours(WorkPixel* colours, int count) const;
    // Stop colours of a gradient (red in the low byte); count clamped to 16.
    void applyToStops(uint32_t* colours, int count) const;
    bool equals(const ColorXform& o) const;
    bool isAlphaOnly() const;
    // Entry i = clamp(((o << 8) + i * m) >> 8, 0, 255).
    static void buildChannelTable(int32_t m, int32_t o, uint8_t* out);
    // ((v * m) >> 8) + o, clamped to 0..255.
    static int32_t channel(int32_t v, int32_t m, int32_t o);
};

struct ColorLookup {
    uint8_t red[256], green[256], blue[256], alpha[256];
    uint8_t mode = 0;  // 0 plain tables, 1 general (unpremultiplied), 3 alpha only
    ColorXform values;

    // Builds the four tables of a transform (alpha entry 0 forced to 0).
    void buildTables(const ColorXform& x);
    static void apply(const ColorLookup& lookup, WorkPixel* buf, int count);
};
