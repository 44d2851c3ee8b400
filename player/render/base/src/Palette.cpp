/*
 * Manages colour palettes. Each Palette holds a colour table, a platform palette handle built from
 * it, and a 4096-cell inverse map from 4-bit-per-channel RGB to the nearest table index.
 * PaletteCache keeps palettes in a singly linked list for each SurfaceContext, shares those with
 * identical colours through a reference count, and deletes one when its count reaches zero.
 * halftone builds one process-wide handle from the reserved system colours, a grey ramp and a
 * 6x6x6 colour cube.
 */
#include "render/Palette.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "render/PlatformBitmap.h"

namespace {

// Maps a 4-bit channel cell to an 8-bit level; 15 becomes 255 so the top cell reaches full
// intensity, and otherwise 8 becomes 128.
int levelOf(int v) { return v == 15 ? 255 : v * 16; }

LogPalette* makeLogPalette(const PaletteEntry* entries, int count) {
    // Returns null on allocation failure; on success the caller owns the result, which
    // deleteHandle later deletes.
    auto* pal = new (std::nothrow) LogPalette{};
    if (!pal) return nullptr;
    pal->version = 0x300;
    pal->count = uint16_t(count);
    std::memcpy(pal->entries, entries, sizeof(PaletteEntry) * count);
    return pal;
}

} // namespace

Palette::~Palette() { deleteHandle(); }

void Palette::createHandle() {
    PaletteEntry entries[256];
    uint32_t n = table.count > 256 ? 256 : table.count;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = table.colors[i];
        entries[i] = PaletteEntry{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), PC_NOCOLLAPSE};
    }
    // Deletes any earlier handle first so calling this again does not leak the old one.
    deleteHandle();
    handle = makeLogPalette(entries, int(n));
}

void Palette::deleteHandle() {
    delete handle;
    handle = nullptr;
}

// Grows a neighbourhood radius from 3 to 15 cells around each entry's own cell. Each cell keeps
// the entry with the smallest Manhattan distance, capped at 254 so that 255 can mark a cell as
// unassigned; ties keep the earlier entry. Radius 15 reaches every cell, so any non-empty table
// fills the map, while an empty table leaves every cell at index 0. Colour 0x00FF8000 starts at
// cell 0xF80 with distance 0.
void Palette::buildInverse() {
    uint8_t distance[4096];
    std::memset(distance, 255, sizeof distance);
    std::memset(inverse, 0, sizeof inverse);
    int unassigned = 4096;
    uint32_t n = table.count > 256 ? 256 : table.count;
    for (int radius = 3; unassigned > 0 && radius <= 15; ++radius) {
        for (uint32_t e = 0; e < n; ++e) {
            int R = (table.colors[e] >> 16) & 0xFF, G = (table.colors[e] >> 8) & 0xFF, B = table.colors[e] & 0xFF;
            int rc = R >> 4, gc = G >> 4, bc = B >> 4;
            int r0 = rc - radius < 0 ? 0 : rc - radius, r1 = rc + radius > 15 ? 15 : rc + radius;
            int g0 = gc - radius < 0 ? 0 : gc - radius, g1 = gc + radius > 15 ? 15 : gc + radius;
            int b0 = bc - radius < 0 ? 0 : bc - radius, b1 = bc + radius > 15 ? 15 : bc + radius;
            for (int ri = r0; ri <= r1; ++ri) {
                int dr = std::abs(levelOf(ri) - R);
                for (int gi = g0; gi <= g1; ++gi) {
                    int dg = dr + std::abs(levelOf(gi) - G);
                    for (int bi = b0; bi <= b1; ++bi) {
                        int d = dg + std::abs(levelOf(bi) - B);
                        if (d > 254) d = 254;
                        int cell = ri << 8 | gi << 4 | bi;
                        if (d < distance[cell]) {
                            if (distance[cell] == 255) --unassigned;
                            distance[cell] = uint8_t(d);
                            inverse[cell] = uint8_t(e);
                        }
                    }
                }
            }
        }
    }
}

// When there is no context or cache, the slot is cleared without a reference being dropped.
void Palette::releaseRef(SurfaceContext* context, Palette*& slot) {
    if (!slot) return;
    if (context && context->paletteCache) context->paletteCache->release(slot);
    slot = nullptr;
}

// The first call that succeeds builds the handle and every later call returns the same one. If
// makeLogPalette fails, cached stays null and the next call rebuilds. With 20 reserved colours,
// half is 10: greys fill indices 10 to 29, stepping 255 * n / 19, and the 216 cube entries fill 30
// to 245 with red changing fastest.
PaletteHandle Palette::halftone() {
    static PaletteHandle cached = nullptr;
    static PaletteEntry work[256];
    if (cached) return cached;
    static const uint8_t L[6] = {0, 51, 102, 153, 204, 255};
    int half = DisplayPalette::reservedColorCount() / 2;
    for (int n = 0; n < 20; ++n) {
        uint8_t g = uint8_t(255 * n / 19);
        work[half + n] = PaletteEntry{g, g, g, PC_NOCOLLAPSE};
    }
    for (int i = half + 20, c = 0; i < 256 - half; ++i, ++c)
        work[i] = PaletteEntry{L[c % 6], L[(c / 6) % 6], L[(c / 36) % 6], PC_NOCOLLAPSE};
    PaletteEntry entries[256];
    DisplayPalette::systemEntries(entries);
    for (int i = 0; i < 256; ++i) {
        if (i < half || i >= 256 - half)
            entries[i].flags = 0;
        else
            entries[i] = work[i];
    }
    cached = makeLogPalette(entries, 256);
    return cached;
}

// Deletes every palette still listed, whatever its reference count; each Palette's destructor
// frees its handle.
PaletteCache::~PaletteCache() {
    while (head) {
        Palette* p = head;
        head = p->next;
        delete p;
    }
}

// Creates the cache lazily and stores it in the context, which deletes it when the context is
// destroyed; returns null for a null context or a failed allocation.
PaletteCache* PaletteCache::forContext(SurfaceContext* context) {
    if (!context) return nullptr;
    if (!context->paletteCache) context->paletteCache = new (std::nothrow) PaletteCache();
    return context->paletteCache;
}

// Unless forceNew is set, returns the first listed palette whose colours match and adds a
// reference to it. A new palette is pushed at the head with one reference and at most 256 copied
// colours, and it gets both its handle and its inverse map. Returns null on allocation failure.
Palette* PaletteCache::acquire(const ColorTable& colors, bool forceNew) {
    if (!forceNew) {
        for (Palette* p = head; p; p = p->next) {
            if (p->table.sameColors(colors)) {
                ++p->refCount;
                return p;
            }
        }
    }
    Palette* p = new (std::nothrow) Palette();
    if (!p) return nullptr;
    p->next = head;
    head = p;
    p->refCount = 1;
    p->table.count = colors.count > 256 ? 256 : colors.count;
    std::memcpy(p->table.colors, colors.colors, p->table.count * 4);
    p->createHandle();
    p->buildInverse();
    ++count;
    return p;
}

int32_t PaletteCache::release(Palette* palette) {
    if (!palette) return 0;
    // Returns the count still held while other references remain; only the last release unlinks
    // and deletes.
    if (--palette->refCount > 0) return palette->refCount;
    // Walking pointers to the links lets the head be removed the same way as any other node.
    for (Palette** link = &head; *link; link = &(*link)->next) {
        if (*link == palette) {
            *link = palette->next;
            palette->deleteHandle();
            --count;
            delete palette;
            break;
        }
    }
    return 0;
}

namespace DisplayPalette {

// halftone splits this count evenly, placing half of the reserved colours at the start of the 256
// entries and half at the end.
int reservedColorCount() { return 20; }

void systemEntries(PaletteEntry out[256]) {
    // Reserved colours: dark primaries and greys at the start, bright ones at the end.
    static const PaletteEntry kLow[10] = {
        {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},
        {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {64, 64, 64, 0}, {96, 96, 96, 0},
    };
    static const PaletteEntry kHigh[10] = {
        {224, 224, 224, 0}, {160, 160, 160, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
        {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0},
    };
    std::memset(out, 0, sizeof(PaletteEntry) * 256);
    std::memcpy(out, kLow, sizeof kLow);
    // 246 is 256 - 10, so the ten high entries occupy the last ten slots.
    std::memcpy(out + 246, kHigh, sizeof kHigh);
}

} // namespace DisplayPalette
