/*
 * Builds and compares tables of up to 256 colours stored as 0xRRGGBB in 32-bit slots.
 */
#include "render/ColorTable.h"

ColorTable ColorTable::fromLogPalette(const LogPalette& pal) {
    ColorTable t{};
    // Counts above 256 are clamped to the table size.
    t.count = pal.count > 256 ? 256 : pal.count;
    for (uint32_t i = 0; i < t.count; ++i) {
        const PaletteEntry& e = pal.entries[i];
        t.colors[i] = uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
    }
    return t;
}

void ColorTable::makeDefault(ColorTable& table) {
    static const uint8_t L[6] = {0, 51, 102, 153, 204, 255};
    table.count = 216;
    // 6 * 6 * 6 levels fill 216 slots. i sets blue, j green and k red, and each slot keeps its top
    // byte.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) {
                uint32_t& c = table.colors[36 * i + 6 * j + k];
                c = (c & 0xFF000000u) | uint32_t(L[k]) << 16 | uint32_t(L[j]) << 8 | L[i];
            }
}

bool ColorTable::sameColors(const ColorTable& other) const {
    if (count != other.count) return false;
    uint32_t n = count > 256 ? 256 : count;
    for (uint32_t i = 0; i < n; ++i)
        if ((colors[i] ^ other.colors[i]) & 0x00FFFFFFu) return false;
    return true;
}
