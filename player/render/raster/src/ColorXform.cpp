// Colour transforms and their lookup tables.
#include "raster/ColorXform.h"

#include <algorithm>

// Bit 1 is set when any multiplier differs from 256, which `channel` treats as one ((v * 256) >> 8
// == v). Bit 2 is set when any offset is nonzero. A value of 0 marks the identity, and `concat`,
// `apply`, `applyToColours` and `ensureLookup` all test for it to skip work.
void ColorXform::updateFlags() {
    flags = 0;
    if (aa != 256 || ra != 256 || ga != 256 || ba != 256) flags |= 1;
    if (ab != 0 || rb != 0 || gb != 0 || bb != 0) flags |= 2;
}

// Composes so that `o` is applied first and this transform second. Example: this m=128 off=10, o
// m=256 off=20 gives off = 10 + (128*20 >> 8) = 20 and m = 128. For v=100 that is 100*128 >> 8 =
// 50, plus 20, which is 70, the same as o (120) followed by this (60 + 10).
void ColorXform::concat(const ColorXform& o) {
    if (o.flags == 0) return;
    // An identity transform composed with `o` is just `o`, flags included.
    if (flags == 0) {
        *this = o;
        return;
    }
    auto one = [](int16_t& m, int16_t& off, int16_t om, int16_t ooff) {
        // The offset must be updated before `m`, because it needs the old multiplier.
        off = int16_t(off + ((int32_t(m) * ooff) >> 8));
        m = int16_t((int32_t(m) * om) >> 8);
    };
    one(aa, ab, o.aa, o.ab);
    one(ra, rb, o.ra, o.rb);
    one(ga, gb, o.ga, o.gb);
    one(ba, bb, o.ba, o.bb);
    updateFlags();
}

// Scales by m/256, adds the offset and clamps to 0..255. Example: v=200, m=192, o=-10 gives 150 -
// 10 = 140.
int32_t ColorXform::channel(int32_t v, int32_t m, int32_t o) {
    int32_t r = ((v * m) >> 8) + o;
    return r < 0 ? 0 : r > 255 ? 255 : r;
}

// `c` holds one channel per byte, alpha in the top byte, and each byte goes through `channel` with
// its own multiplier and offset.
uint32_t ColorXform::apply(uint32_t c) const {
    if (flags == 0) return c;
    uint32_t r = uint32_t(channel(int32_t(c & 0xFF), ra, rb));
    uint32_t g = uint32_t(channel(int32_t((c >> 8) & 0xFF), ga, gb));
    uint32_t b = uint32_t(channel(int32_t((c >> 16) & 0xFF), ba, bb));
    uint32_t a = uint32_t(channel(int32_t(c >> 24), aa, ab));
    return r | g << 8 | b << 16 | a << 24;
}

void ColorXform::applyToColours(WorkPixel* px, int count) const {
    // When only offsets are set (flags == 2), the cheaper add-and-clamp loop is used. With flags 0
    // the pixels are left untouched.
    if (flags & 1) {
        for (int i = 0; i < count; ++i) {
            px[i].b = uint16_t(channel(px[i].b, ba, bb));
            px[i].g = uint16_t(channel(px[i].g, ga, gb));
            px[i].r = uint16_t(channel(px[i].r, ra, rb));
            px[i].a = uint16_t(channel(px[i].a, aa, ab));
        }
    } else if (flags & 2) {
        auto add = [](uint16_t v, int o) { return uint16_t(std::clamp(int(v) + o, 0, 255)); };
        for (int i = 0; i < count; ++i) {
            px[i].b = add(px[i].b, bb);
            px[i].g = add(px[i].g, gb);
            px[i].r = add(px[i].r, rb);
            px[i].a = add(px[i].a, ab);
        }
    }
}

void ColorXform::applyToStops(uint32_t* colours, int count) const {
    // At most 16 entries are transformed; a negative count transforms none.
    count = std::clamp(count, 0, 16);
    for (int i = 0; i < count; ++i) colours[i] = apply(colours[i]);
}

// Compares all eight fields and ignores `flags`.
bool ColorXform::equals(const ColorXform& o) const {
    return aa == o.aa && ab == o.ab && ra == o.ra && rb == o.rb && ga == o.ga && gb == o.gb && ba == o.ba &&
           bb == o.bb;
}

// Colour channels must be the identity and every offset zero, with the alpha multiplier in 0..256.
// `ensureLookup` and `prepareBitmapTransform` then choose lookup mode 3, a plain multiply.
bool ColorXform::isAlphaOnly() const {
    return aa >= 0 && aa <= 256 && ra == 256 && ga == 256 && ba == 256 && ab == 0 && rb == 0 && gb == 0 &&
           bb == 0;
}

void ColorXform::buildChannelTable(int32_t m, int32_t o, uint8_t* out) {
    // Incremental form of clamp(((o << 8) + i * m) >> 8, 0, 255); the offset
    // is taken modulo 2^24 as a signed 32-bit value.
    int32_t acc = int32_t(uint32_t(o & 0xFFFFFF) << 8);
    for (int i = 0; i < 256; ++i) {
        int32_t v = acc >> 8;
        out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        // The addition is done unsigned so that a large `m` wraps rather than overflowing a signed
        // value. Example: m=128, o=16 starts acc at 4096, so out[0]=16 and
        // out[255]=(4096+32640)>>8=143.
        acc = int32_t(uint32_t(acc) + uint32_t(m));
    }
}

void ColorLookup::buildTables(const ColorXform& x) {
    values = x;
    ColorXform::buildChannelTable(x.ra, x.rb, red);
    ColorXform::buildChannelTable(x.ga, x.gb, green);
    ColorXform::buildChannelTable(x.ba, x.bb, blue);
    ColorXform::buildChannelTable(x.aa, x.ab, alpha);
    // Forced to 0 so that a pixel with zero alpha stays transparent even under a positive alpha
    // offset.
    alpha[0] = 0;
}

void ColorLookup::apply(const ColorLookup& l, WorkPixel* buf, int count) {
    // Mode 3 scales all four premultiplied channels by aa/256, which matches the alpha-only
    // transform that `isAlphaOnly` accepts.
    if (l.mode == 3) {
        int m = l.values.aa;
        for (int i = 0; i < count; ++i) {
            buf[i].b = uint16_t((buf[i].b * m) >> 8);
            buf[i].g = uint16_t((buf[i].g * m) >> 8);
            buf[i].r = uint16_t((buf[i].r * m) >> 8);
            buf[i].a = uint16_t((buf[i].a * m) >> 8);
        }
        return;
    }
    // Mode 0 looks the stored values up directly in the tables, without undoing premultiplication.
    if (l.mode == 0) {
        for (int i = 0; i < count; ++i) {
            buf[i].b = l.blue[buf[i].b & 0xFF];
            buf[i].g = l.green[buf[i].g & 0xFF];
            buf[i].r = l.red[buf[i].r & 0xFF];
            buf[i].a = l.alpha[buf[i].a & 0xFF];
        }
        return;
    }
    const uint32_t* unpre = RasterTables::get().unpremultiply;
    for (int i = 0; i < count; ++i) {
        WorkPixel& p = buf[i];
        unsigned a = p.a & 0xFF;
        unsigned na = l.alpha[a];
        // When the new alpha is 0 the whole pixel is cleared, and no colour lookup is done.
        if (na == 0) {
            p = WorkPixel{0, 0, 0, 0};
            continue;
        }
        unsigned b = p.b & 0xFF, g = p.g & 0xFF, r = p.r & 0xFF;
        // Colours are unpremultiplied through the shared table before lookup; an opaque pixel is
        // already straight.
        if (a < 255) {
            b = ((b * unpre[a]) >> 8) & 0xFF;
            g = ((g * unpre[a]) >> 8) & 0xFF;
            r = ((r * unpre[a]) >> 8) & 0xFF;
        }
        // `f` is na + 1 so that na = 255 gives 256, and the looked-up colour is then stored
        // unchanged ((c * 256) >> 8 == c).
        unsigned f = na + 1;
        p.b = uint16_t((l.blue[b] * f) >> 8);
        p.g = uint16_t((l.green[g] * f) >> 8);
        p.r = uint16_t((l.red[r] * f) >> 8);
        p.a = uint16_t(na);
    }
}
