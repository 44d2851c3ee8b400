/*
 * Provides the host, pixel surfaces, image comparison and edge building that the raster scene
 * tests draw with. FakeHost builds gradient ramps on request and counts those not yet released.
 * Surface owns a packed pixel buffer in one of nine formats, gives indexed formats a palette with
 * an inverse lookup, hands the buffer out as a RasterTarget, and decodes pixels back to ARGB.
 * compareScene checks decoded or raw values against an expected list and writes PNG images when
 * they differ. PathBuilder feeds lines, curves, polygons and rectangles through an edge builder
 * into a pooled linked list of edges.
 */
#include "SceneImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

// Each ramp is 257 entries of four bytes from new[], and each one must go back through releaseRamp
// for rampsHeld to return to zero.
const uint8_t* FakeHost::acquireRamp(const GradientRecord& g) {
    uint8_t* ramp = new uint8_t[257 * 4];
    GradientRamp::build(ramp, g, g.flags);
    ++rampsHeld;
    return ramp;
}

void FakeHost::releaseRamp(const uint8_t* ramp) {
    delete[] ramp;
    --rampsHeld;
}

// Indexed by format, so format must lie in 0..8: formats 0 to 3 are 1, 2, 4 and 8 bits, 4 and 5
// are 16, 6 is 24, and 7 and 8 are 32.
static int bitsPerPixel(int format) {
    static const int bpp[9] = {1, 2, 4, 8, 16, 16, 24, 32, 32};
    return bpp[format];
}

// Each of the 4096 cells holds 4 bits per channel, red high, and maps to the palette index with
// the smallest summed channel distance. Levels are v*16, except 15, which is 255, so cell 0xF80 is
// (255,128,0). Only a strictly smaller distance replaces, so ties keep the lower index, and an
// empty palette leaves every cell at 0.
std::vector<uint8_t> buildInverse(const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> inv(4096, 0);
    std::vector<int> best(4096, 1 << 30);
    auto level = [](int v) { return v == 15 ? 255 : v * 16; };
    for (int cell = 0; cell < 4096; ++cell) {
        int r = level(cell >> 8), g = level((cell >> 4) & 15), b = level(cell & 15);
        for (size_t i = 0; i < colours.size(); ++i) {
            uint32_t c = colours[i];
            int d = std::abs(r - int((c >> 16) & 0xFF)) + std::abs(g - int((c >> 8) & 0xFF)) +
                    std::abs(b - int(c & 0xFF));
            if (d < best[cell]) {
                best[cell] = d;
                inv[cell] = uint8_t(i);
            }
        }
    }
    return inv;
}

Surface::Surface(int w, int h, int fmt, bool bu) : width(w), height(h), format(fmt), bottomUp(bu) {
    // Rows are padded to whole 32-bit words: width 13 at 24 bits is 312 bits, giving (312+31)/32 =
    // 10 words, or 40 bytes.
    rowBytes = ((w * bitsPerPixel(fmt) + 31) / 32) * 4;
    memory.assign(size_t(rowBytes) * size_t(h), 0);
    // Formats 0 to 3 are indexed: black and white, four greys, sixteen greys, and a 6x6x6 colour
    // cube.
    if (fmt <= 3) {
        std::vector<uint32_t> c;
        if (fmt == 0) {
            c = {0xFF000000, 0xFFFFFFFF};
        } else if (fmt == 1) {
            c = {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF};
        } else if (fmt == 2) {
            for (int i = 0; i < 16; ++i) {
                uint32_t v = i == 15 ? 255 : uint32_t(i * 16);
                c.push_back(0xFF000000 | v << 16 | v << 8 | v);
            }
        } else {
            // For cube index i, red comes from i%6, green from (i/6)%6 and blue from i/36, so i =
            // 215 is white.
            const int L[6] = {0, 51, 102, 153, 204, 255};
            for (int i = 0; i < 216; ++i)
                c.push_back(0xFF000000 | uint32_t(L[i % 6]) << 16 | uint32_t(L[(i / 6) % 6]) << 8 |
                            uint32_t(L[i / 36]));
        }
        setPalette(c);
    }
}

// palette keeps raw pointers into this object's colours and inverse vectors, so those pointers
// stay valid only until the vectors are reassigned; setPalette refreshes all three together.
void Surface::setPalette(const std::vector<uint32_t>& c) {
    colours = c;
    inverse = buildInverse(c);
    palette.colours = colours.data();
    palette.count = int32_t(colours.size());
    palette.inverse = inverse.data();
}

RasterTarget Surface::target() {
    RasterTarget t;
    t.bits = memory.data();
    t.rowBytes = rowBytes;
    t.width = width;
    t.height = height;
    t.format = format;
    t.bottomUp = bottomUp;
    t.palette = format <= 3 ? &palette : nullptr;
    return t;
}

// Rows are always addressed top-down, and bottom-up storage places row 0 at the last row in
// memory.
uint8_t* Surface::rowPtr(int y) { return memory.data() + size_t(rowBytes) * size_t(bottomUp ? height - 1 - y : y); }

void Surface::fill(uint32_t v) {
    for (int y = 0; y < height; ++y) {
        uint8_t* p = rowPtr(y);
        for (int x = 0; x < width; ++x) {
            switch (format) {
            case 4:
            case 5:
                reinterpret_cast<uint16_t*>(p)[x] = uint16_t(v);
                break;
            case 6:
                p[3 * x] = uint8_t(v);
                p[3 * x + 1] = uint8_t(v >> 8);
                p[3 * x + 2] = uint8_t(v >> 16);
                break;
            case 7:
            case 8:
                reinterpret_cast<uint32_t*>(p)[x] = v;
                break;
            // Sub-byte formats pack the leftmost pixel into the high bits: at 2 bits, per is 4, so
            // x = 5 lands in byte 1 at shift (3-1)*2 = 4.
            default: {
                int bpp = bitsPerPixel(format), per = 8 / bpp;
                int shift = (per - 1 - x % per) * bpp;
                uint8_t mask = uint8_t(((1 << bpp) - 1) << shift);
                p[x / per] = uint8_t((p[x / per] & ~mask) | ((v << shift) & mask));
            }
            }
        }
    }
}

uint32_t Surface::raw(int x, int y) {
    uint8_t* p = rowPtr(y);
    switch (format) {
    case 4:
    case 5:
        return reinterpret_cast<uint16_t*>(p)[x];
    case 6:
        return uint32_t(p[3 * x]) | uint32_t(p[3 * x + 1]) << 8 | uint32_t(p[3 * x + 2]) << 16;
    case 7:
    case 8:
        return reinterpret_cast<uint32_t*>(p)[x];
    default: {
        int bpp = bitsPerPixel(format), per = 8 / bpp;
        int shift = (per - 1 - x % per) * bpp;
        return (p[x / per] >> shift) & ((1u << bpp) - 1);
    }
    }
}

uint32_t Surface::pixel(int x, int y) {
    uint32_t v = raw(x, y);
    // A 5-bit field widens to 8 bits by shifting left 3 and setting the low bits, while zero stays
    // zero: 31 gives 255 and 1 gives 15.
    auto e5 = [](uint32_t f) { return f ? (f << 3) | 7 : 0; };
    switch (format) {
    case 4:
        // Format 4 is 5-5-5 with red in bits 10..14, and format 5 is 5-6-5, its 6-bit green
        // widened the same way with two low bits.
        return 0xFF000000 | e5((v >> 10) & 31) << 16 | e5((v >> 5) & 31) << 8 | e5(v & 31);
    case 5: {
        uint32_t g = (v >> 5) & 63;
        return 0xFF000000 | e5((v >> 11) & 31) << 16 | (g ? (g << 2) | 3 : 0) << 8 | e5(v & 31);
    }
    case 6:
        return 0xFF000000 | v;
    case 7:
    case 8:
        return v;
    default:
        // An index outside the palette decodes as 0.
        return v < colours.size() ? colours[v] : 0;
    }
}

// A PNG chunk is a big-endian length, then the type and data, then a CRC32 computed over the type
// and data only.
static void putChunk(std::string& out, const char* type, const std::string& data) {
    uint32_t len = uint32_t(data.size());
    char b[4] = {char(len >> 24), char(len >> 16), char(len >> 8), char(len)};
    out.append(b, 4);
    std::string body = std::string(type, 4) + data;
    out += body;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.append(c, 4);
}

// Each row starts with filter byte 0 and is followed by RGBA bytes. IHDR declares 8-bit depth,
// colour type 6 and no interlace.
static bool writeRgbaPng(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            uint32_t c = argb[size_t(y) * size_t(w) + size_t(x)];
            unsigned a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // Premultiplied words are shown unpremultiplied.
            if (a && a < 255) {
                // Premultiplied red 0x80 at alpha 0x80 becomes 128*255/128 = 255, and the min
                // keeps values above alpha from passing 255.
                r = std::min(255u, r * 255 / a);
                g = std::min(255u, g * 255 / a);
                b = std::min(255u, b * 255 / a);
            }
            raw.push_back(char(r));
            raw.push_back(char(g));
            raw.push_back(char(b));
            raw.push_back(char(a));
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&z[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        return false;
    z.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    auto be32 = [&](uint32_t v) {
        ihdr.push_back(char(v >> 24));
        ihdr.push_back(char(v >> 16));
        ihdr.push_back(char(v >> 8));
        ihdr.push_back(char(v));
    };
    be32(uint32_t(w));
    be32(uint32_t(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", "");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    std::fclose(f);
    return ok;
}

bool Surface::writePng(const std::string& path) {
    std::vector<uint32_t> px;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = pixel(x, y);
            // Only format 8 keeps its stored alpha; the other formats are forced opaque so their
            // images are not saved transparent.
            if (format != 8) c |= 0xFF000000;
            px.push_back(c);
        }
    return writeRgbaPng(path, width, height, px);
}

std::string outputFolder() {
    // A non-empty environment value replaces the default folder, and mkdir's result is ignored, so
    // a folder that already exists is fine.
    const char* env = std::getenv("TESSARY_TEST_OUTPUT");
    std::string dir = env && *env ? env : "render-scenes";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Returns an empty string on a match. Otherwise it lists at most eight differing pixels plus the
// total count. expected must hold width*height values in row order, compared against raw stored
// values when raw is set.
std::string compareScene(const std::string& name, Surface& s, const std::vector<uint32_t>& expected, bool raw) {
    std::ostringstream msg;
    int bad = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint32_t got = raw ? s.raw(x, y) : s.pixel(x, y);
            uint32_t want = expected[size_t(y) * size_t(s.width) + size_t(x)];
            if (got != want) {
                if (bad < 8) msg << " (" << x << "," << y << ") got 0x" << std::hex << got << " want 0x" << want
                                 << std::dec;
                ++bad;
            }
        }
    if (!bad) return "";
    std::string dir = outputFolder();
    s.writePng(dir + "/" + name + ".png");
    // An expected image is written only for formats 6 to 8, and only when comparing decoded
    // colours.
    if (!raw && s.format >= 6) {
        std::vector<uint32_t> exp = expected;
        if (s.format != 8)
            for (auto& c : exp) c |= 0xFF000000;
        writeRgbaPng(dir + "/" + name + "-expected.png", s.width, s.height, exp);
    }
    msg << " ... " << bad << " pixels differ; written to " << dir << "/" << name << ".png";
    return msg.str();
}

// The builder appends edges drawn from pool onto the edges list, and the destructor hands the
// whole list back to the pool.
PathBuilder::PathBuilder(int contentVersion) : version(contentVersion) {
    builder.init(&pool, version, nullptr, &edges);
}

PathBuilder::~PathBuilder() { pool.releaseList(edges); }

// The two paints and the fill rule apply to every segment added until the next call to begin.
void PathBuilder::begin(RasterPaint* a, RasterPaint* b, uint8_t fillRule) {
    builder.paintA = a;
    builder.paintB = b;
    builder.fillRule = fillRule;
}

void PathBuilder::line(int x0, int y0, int x1, int y1) {
    CurveSegment s;
    CurveSegment::setLine(IntPoint{x0, y0}, IntPoint{x1, y1}, s);
    builder.addCurve(s);
}

void PathBuilder::curve(int x0, int y0, int cx, int cy, int x1, int y1) {
    CurveSegment s;
    CurveSegment::setCurve(IntPoint{x0, y0}, IntPoint{cx, cy}, IntPoint{x1, y1}, s);
    builder.addCurve(s);
}

void PathBuilder::polygon(const std::vector<int>& xy) {
    size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        line(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]);
    }
}

void PathBuilder::rect(int x0, int y0, int x1, int y1) { polygon({x0, y0, x1, y0, x1, y1, x0, y1}); }

// Returns the list head without clearing edges, so the builder still owns the list and releases it
// when destroyed.
RasterEdge* PathBuilder::take() {
    RasterEdge* e = edges;
    return e;
}

int PathBuilder::count() const {
    int n = 0;
    for (RasterEdge* e = edges; e; e = e->next) ++n;
    return n;
}
