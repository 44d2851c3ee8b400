/*
 * Decodes in-memory PNG data into a 32-bit ARGB PixelBuffer whose colours are premultiplied by
 * alpha. readHeader must run first: it checks the signature and IHDR and records size, depth,
 * colour type and whether Adam7 interlacing is used. decode then walks chunks with readChunk and
 * collects palette, transparency and gamma. At the first IDAT, startImage allocates and locks the
 * target. Compressed data is inflated into two alternating row buffers, and each full row goes to
 * emitRow, which unfilters it, converts samples to colours, applies finishRow, stores the result
 * and advances through rows and passes.
 */
#include "render/PngDecoder.h"

#include <emmintrin.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "playercore/numconv.h"
#include "render/PixelBuffer.h"

namespace {

// Packs four characters big-endian, in the same form be32 reads from a chunk header.
constexpr uint32_t chunkType(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}
constexpr uint32_t kIHDR = chunkType("IHDR"), kIDAT = chunkType("IDAT"), kIEND = chunkType("IEND");
constexpr uint32_t kPLTE = chunkType("PLTE"), kTRNS = chunkType("tRNS"), kGAMA = chunkType("gAMA");

inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Adam7 geometry; pass 0 is the whole image.
const uint8_t kXStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
const uint8_t kYStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
const uint8_t kXStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
const uint8_t kYStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};

// Grey samples of depth 1, 2 and 4 scaled to 8 bits.
inline uint32_t scaleGrey(uint32_t g, int depth) {
    switch (depth) {
    case 1: return g ? 255 : 0;
    case 2: return g * 0x55;
    case 4: return g * 0x11;
    default: return g;
    }
}

// pa, pb and pc are the distances from a + b - c to a, b and c. Ties prefer a, then b. For a = 10,
// b = 20, c = 15, pc = 0, so c is returned.
inline uint8_t paeth(int a, int b, int c) {
    int p = b - c, q = a - c;
    int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// RGBA samples to premultiplied 0xAARRGGBB words: each colour channel
// becomes channel * alpha / 256 below alpha 255.
void rgbaToPremultiplied(const uint8_t* in, uint32_t* out, uint32_t n) {
    // For a = 128 and r = 200, r becomes 200 * 128 >> 8 = 100.
    for (uint32_t i = 0; i < n; ++i, in += 4) {
        uint32_t a = in[3], r = in[0], g = in[1], b = in[2];
        if (a < 255) r = r * a >> 8, g = g * a >> 8, b = b * a >> 8;
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

// Reconstructs one filtered row in place; prev is the row above (null on the first row).
void unfilter(uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t bpp, int type) {
    // Type 1 adds the left byte, 2 the byte above, 3 their floored mean and 4 the Paeth predictor.
    // Type 0 and unknown types leave the row as it is. The left byte is the one bpp back, and the
    // first bpp bytes have none.
    switch (type) {
    case 1:
        for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        if (prev) {
            uint32_t i = 0;
            // Sixteen bytes at a time with wrapping byte adds, then the tail one byte at a time;
            // with no row above, the row is unchanged.
            for (; i + 16 <= n; i += 16) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
            }
            for (; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        }
        break;
    case 3:
        if (prev) {
            for (uint32_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
            for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        } else {
            for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + (row[i - bpp] >> 1));
        }
        break;
    case 4:
        if (prev) {
            for (uint32_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
            for (uint32_t i = bpp; i < n; ++i)
                row[i] = uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        } else {
            // With no row above the predictor is always the left byte.
            for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
        }
        break;
    default: break;
    }
}

// The gamma table of a gAMA value: entry i is floor((i / 256)^e * 255) with
// e = 1 / (G / 100000 * 2.2). Files use few distinct values, so the last
// table is kept per thread instead of evaluating 256 powers per image.
void buildGammaTable(uint32_t G, uint8_t* out) {
    struct Cache {
        bool valid = false;
        uint32_t G = 0;
        uint8_t table[256];
    };
    thread_local Cache cache;
    if (!cache.valid || cache.G != G) {
        // For G = 45455 the exponent is about 1, so entry 128 is floor(0.5 * 255) = 127.
        double exponent = 1.0 / ((double(G) / 100000.0) * 2.2);
        for (int i = 0; i < 256; ++i)
            cache.table[i] = uint8_t(numconv::truncToInt(std::pow(i / 256.0, exponent) * 255.0) & 0xFF);
        cache.G = G;
        cache.valid = true;
    }
    std::memcpy(out, cache.table, 256);
}

} // namespace

PngDecoder::PngDecoder(const uint8_t* data, uint32_t length, PixelBuffer* target)
    : target_(target), length_(length), data_(data) {
    std::memset(palette_, 0, sizeof palette_);
    std::memset(gamma_, 0, sizeof gamma_);
}

int32_t PngDecoder::readChunk(uint32_t& type) {
    // Needs the 8-byte length and type header in the remaining data.
    if (length_ - pos_ < 8 || pos_ > length_) return -1;
    uint32_t len = be32(data_ + pos_);
    type = be32(data_ + pos_ + 4);
    // The declared length plus header and CRC (12 bytes) must fit in what is left.
    if (len > 0x7FFFFFFFu || uint64_t(len) + 12 > uint64_t(length_ - pos_)) return -1;
    const uint8_t* p = data_ + pos_ + 4;
    // The CRC covers the type and the data, and is stored just after the data.
    uint32_t crc = uint32_t(crc32(0, p, len + 4));
    if (crc != be32(p + 4 + len)) return -1;
    // IEND reads as the end of the chunks, the same as a malformed chunk.
    if (type == kIEND) return -1;
    // Only the header is consumed; the caller skips the data and the 4-byte CRC.
    pos_ += 8;
    return int32_t(len);
}

bool PngDecoder::readHeader() {
    if (length_ < 8 || std::memcmp(data_, kSignature, 8) != 0) return false;
    pos_ = 8;
    uint32_t type = 0;
    int32_t len = readChunk(type);
    if (len != 13 || type != kIHDR) return false;
    headerPos_ = pos_;
    const uint8_t* h = data_ + pos_;
    // Skips the 13 IHDR bytes and their CRC.
    pos_ += 13 + 4;
    uint32_t w = be32(h), ht = be32(h + 4);
    // Width and height outside 1..2879 are refused.
    if (w < 1 || w > 2879 || ht < 1 || ht > 2879) return false;
    width_ = int32_t(w);
    height_ = int32_t(ht);
    bitDepth_ = h[8];
    colorType_ = h[9];
    int d = bitDepth_;
    switch (colorType_) {
    case 0:
        if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return false;
        break;
    case 3:
        if (d != 1 && d != 2 && d != 4 && d != 8) return false;
        break;
    case 2:
        if (d != 8 && d != 16) return false;
        break;
    case 4:
    case 6:
        if (d != 8 && d != 16) return false;
        hasAlpha_ = true;
        break;
    default: return false;
    }
    if (h[10] != 0 || h[11] != 0 || h[12] > 1) return false;
    // pass_ 0 means one whole-image pass; 1 starts the seven Adam7 passes.
    pass_ = h[12] ? 1 : 0;
    return true;
}

uint32_t PngDecoder::passGeometry() {
    uint32_t xs = kXStart[pass_], ys = kYStart[pass_], xstep = kXStep[pass_], ystep = kYStep[pass_];
    // Counts the columns of the pass: width 10 in pass 1 (start 0, step 8) gives (10 + 7) / 8 = 2.
    passWidth_ = uint32_t(width_) > xs ? (uint32_t(width_) - xs + xstep - 1) / xstep : 0;
    rows_ = uint32_t(height_) > ys ? (uint32_t(height_) - ys + ystep - 1) / ystep : 0;
    uint32_t channels = colorType_ == 2 ? 3 : colorType_ == 4 ? 2 : colorType_ == 6 ? 4 : 1;
    // Includes the leading filter byte. Depth 4 grey, 10 pixels wide: (40 + 7) / 8 + 1 = 6 bytes.
    rowBytes_ = (uint32_t(bitDepth_) * passWidth_ + 7) / 8 * channels + 1;
    // The byte distance the filters use for the left neighbour, at least 1: depth 4 gives 1,
    // 16-bit RGBA gives 8.
    pixelBytes_ = (uint32_t(bitDepth_) + 7) / 8 * channels;
    if (passWidth_ == 0 || rows_ == 0) return 0;
    return rows_ * rowBytes_;
}

void PngDecoder::putPixel(uint32_t color, int x, int y) {
    // Maps pass coordinates to the image: in pass 2, x = 1 lands at 1 * 8 + 4 = 12.
    int ix = x * kXStep[pass_] + kXStart[pass_], iy = y * kYStep[pass_] + kYStart[pass_];
    PixelBuffer& pb = *target_;
    if (ix < 0 || iy < 0 || ix >= width_ || iy >= height_ || ix >= pb.width || iy >= pb.height) return;
    pb.row32(iy)[ix] = color;
    finishRow(pb.row32(iy) + ix, 1);
}

// Applies the transparent key, gamma and premultiplication to colours in place.
void PngDecoder::finishRow(uint32_t* c, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t v = c[i];
        // Only RGB is compared with the key; a match becomes fully transparent zero and gets no
        // gamma.
        if (key_ && ((v ^ key_) & 0x00FFFFFFu) == 0) {
            c[i] = 0;
            continue;
        }
        uint32_t a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        if (gammaPresent_) r = gamma_[r], g = gamma_[g], b = gamma_[b];
        if (a < 255) {
            r = r * a >> 8;
            g = g * a >> 8;
            b = b * a >> 8;
        }
        c[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

bool PngDecoder::decode() {
    const int firstPass = pass_;
    const int lastPass = firstPass ? 7 : 0;
    // Raw (filtered) size of all passes, and the longest row.
    uint64_t total = 0;
    uint32_t maxRow = 0;
    for (int p = firstPass; p <= lastPass; ++p) {
        pass_ = p;
        total += passGeometry();
        if (rowBytes_ > maxRow) maxRow = rowBytes_;
    }
    pass_ = firstPass;
    // Also refuses images whose passes hold no bytes at all.
    if (total == 0 || total > PixelBuffer::kMaxBytes) return false;

    // Rows are inflated one at a time into two alternating buffers (the row
    // and the one above it) and converted at once.
    RowState rs{};
    rs.lastPass = lastPass;
    // Two row buffers of maxRow each, then the colour scratch rounded up to 16 bytes: maxRow 37
    // puts it at (74 + 15) & ~15 = 80.
    const size_t colorsAt = (2 * size_t(maxRow) + 15) & ~size_t(15);
    rs.buffers = static_cast<uint8_t*>(std::calloc(colorsAt + sizeof(uint32_t) * (width_ + 8), 1));
    if (!rs.buffers) return false;
    rs.cur = rs.buffers;
    rs.prev = rs.buffers + maxRow;
    rs.colors = reinterpret_cast<uint32_t*>(rs.buffers + colorsAt);

    z_stream zs{};
    bool zInit = false, ok = true, started = false, streamEnded = false;
    uint32_t type = 0;
    for (;;) {
        int32_t len = readChunk(type);
        if (len < 0) break;
        const uint8_t* d = data_ + pos_;
        pos_ += uint32_t(len) + 4;
        if (type == kIDAT) {
            if (!started) {
                started = true;
                // Even an empty IDAT starts the image.
                if (!(ok = startImage(rs))) break;
                if (inflateInit(&zs) != Z_OK) {
                    ok = false;
                    break;
                }
                zInit = true;
            }
            if (len == 0 || streamEnded) continue;
            zs.next_in = const_cast<Bytef*>(d);
            zs.avail_in = uInt(len);
            do {
                uint8_t dummy;
                // Once every row is in, inflate gets no output space and the loop stops after one
                // call.
                bool full = rs.done;
                zs.next_out = full ? &dummy : rs.cur + rs.fill;
                zs.avail_out = full ? 0 : uInt(rowBytes_ - rs.fill);
                int r = inflate(&zs, Z_SYNC_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END) {
                    ok = false;
                    break;
                }
                if (!full) {
                    // Partial rows carry over to the next IDAT through rs.fill.
                    rs.fill = rowBytes_ - zs.avail_out;
                    if (rs.fill == rowBytes_) emitRow(rs);
                }
                if (r == Z_STREAM_END) {
                    streamEnded = true;
                    break;
                }
                if (full) break;  // all rows are in: the rest of the data is not wanted
            } while (zs.avail_in > 0);
            if (!ok) break;
        } else if (type == kPLTE) {
            if (len % 3 != 0 || len > 768) {
                ok = false;
                break;
            }
            int count = len / 3;
            // Entries past the count become 0, so out-of-range indices give transparent black.
            for (int i = 0; i < 256; ++i)
                palette_[i] = i < count ? 0xFF000000u | uint32_t(d[3 * i]) << 16 | uint32_t(d[3 * i + 1]) << 8 | d[3 * i + 2] : 0;
            palettePresent_ = true;
        } else if (type == kTRNS) {
            hasAlpha_ = true;
            if (colorType_ == 3) {
                if (len > 256) {
                    ok = false;
                    break;
                }
                // Sets the alpha of the first len entries; the others keep their alpha.
                for (int i = 0; i < len; ++i) palette_[i] = (palette_[i] & 0x00FFFFFFu) | uint32_t(d[i]) << 24;
            } else if (colorType_ == 0) {
                if (len != 2) {
                    ok = false;
                    break;
                }
                // 16-bit keys use the high byte; lower depths scale the low byte. A depth-2 key of
                // 3 gives 255.
                uint32_t g = bitDepth_ == 16 ? d[0] : scaleGrey(uint32_t(d[0]) << 8 | d[1], bitDepth_) & 0xFF;
                key_ = 0xFF000000u | g * 0x010101u;
            } else if (colorType_ == 2) {
                if (len != 6) {
                    ok = false;
                    break;
                }
                // Takes the high byte of each 16-bit sample, or the only meaningful byte at depth
                // 8.
                int o = bitDepth_ == 16 ? 0 : 1;
                key_ = 0xFF000000u | uint32_t(d[o]) << 16 | uint32_t(d[2 + o]) << 8 | d[4 + o];
            }
        } else if (type == kGAMA) {
            if (len != 4) {
                ok = false;
                break;
            }
            buildGammaTable(be32(d), gamma_);
            gammaPresent_ = true;
        }
    }
    if (ok && started) {
        // Image data that ends early: the missing rows are decoded from zero bytes.
        while (!rs.done) {
            std::memset(rs.cur + rs.fill, 0, rowBytes_ - rs.fill);
            emitRow(rs);
        }
    }
    if (rs.locked) {
        // Set again because a tRNS chunk after startImage can still change hasAlpha_.
        if (rs.allocated) target_->hasAlpha = hasAlpha_;
        target_->unlock();
    }
    if (zInit) inflateEnd(&zs);
    std::free(rs.buffers);
    return ok;
}

bool PngDecoder::startImage(RowState& rs) {
    // Palette images need PLTE before the first IDAT.
    if (colorType_ == 3 && !palettePresent_) return false;
    PixelBuffer& pb = *target_;
    if (!pb.hasPixels()) {
        if (!pb.allocate(PixelBuffer::kArgb32, width_, height_, nullptr, false)) return false;
        pb.hasAlpha = hasAlpha_;
        rs.allocated = true;
    }
    if (pb.format != PixelBuffer::kArgb32) return false;
    pb.lock();
    // Recorded before the bits check, so decode still unlocks when startImage fails after locking.
    rs.locked = true;
    if (!pb.bits) return false;
    rs.maxX = width_ < pb.width ? width_ : pb.width;
    rs.maxY = height_ < pb.height ? height_ : pb.height;
    // The first pass with pixels.
    while (passGeometry() == 0 && pass_ < rs.lastPass) ++pass_;
    rs.y = 0;
    rs.fill = 0;
    rs.havePrev = false;
    // done is true only when no pass has pixels.
    rs.done = passGeometry() == 0;
    return true;
}

void PngDecoder::emitRow(RowState& rs) {
    PixelBuffer& pb = *target_;
    uint8_t* row = rs.cur + 1;
    // Byte 0 of the buffer is the filter type, and the samples follow it.
    unfilter(row, rs.havePrev ? rs.prev + 1 : nullptr, rowBytes_ - 1, pixelBytes_, rs.cur[0]);
    const uint32_t n = passWidth_;
    // Maps the pass row to the image row: in pass 3 (start 4, step 8), row 1 is image row 12.
    const int iy = int(rs.y) * kYStep[pass_] + kYStart[pass_];
    if (iy < rs.maxY) {
        // Colours of the row, not yet premultiplied; a whole row of a plain
        // image goes straight into the target.
        uint32_t* out = pb.row32(iy);
        // Colours are written straight into the target only for a non-interlaced row that fits the
        // buffer width.
        const bool direct = pass_ == 0 && n <= uint32_t(rs.maxX);
        uint32_t* colors = direct ? out : rs.colors;
        const bool hi = bitDepth_ == 16;
        bool premultiplied = false;
        switch (colorType_) {
        case 0:
            if (hi) {
                for (uint32_t x = 0; x < n; ++x) colors[x] = 0xFF000000u | row[2 * x] * 0x010101u;
            } else if (bitDepth_ == 8) {
                for (uint32_t x = 0; x < n; ++x) colors[x] = 0xFF000000u | row[x] * 0x010101u;
            } else {
                int d = bitDepth_, perByte = 8 / d, mask = (1 << d) - 1;
                for (uint32_t x = 0; x < n; ++x) {
                    // Samples are packed from the high bits: at depth 2, x = 5 reads byte 1
                    // shifted right by 4 and masked with 3.
                    int s = (row[x / perByte] >> (8 - d - d * int(x % perByte))) & mask;
                    colors[x] = 0xFF000000u | scaleGrey(uint32_t(s), d) * 0x010101u;
                }
            }
            break;
        case 3:
            if (bitDepth_ == 8) {
                for (uint32_t x = 0; x < n; ++x) colors[x] = palette_[row[x]];
            } else {
                int d = bitDepth_, perByte = 8 / d, mask = (1 << d) - 1;
                for (uint32_t x = 0; x < n; ++x)
                    colors[x] = palette_[(row[x / perByte] >> (8 - d - d * int(x % perByte))) & mask];
            }
            break;
        case 2:
            if (hi) {
                for (uint32_t x = 0; x < n; ++x, row += 6)
                    colors[x] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[2]) << 8 | row[4];
            } else {
                for (uint32_t x = 0; x < n; ++x, row += 3)
                    colors[x] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
            }
            break;
        case 4:
            if (hi) {
                // Grey+alpha keeps the high bytes when 16-bit: grey is row[0] and alpha row[2].
                for (uint32_t x = 0; x < n; ++x, row += 4) colors[x] = uint32_t(row[2]) << 24 | row[0] * 0x010101u;
            } else {
                for (uint32_t x = 0; x < n; ++x, row += 2) colors[x] = uint32_t(row[1]) << 24 | row[0] * 0x010101u;
            }
            break;
        case 6:
            if (hi) {
                for (uint32_t x = 0; x < n; ++x, row += 8)
                    colors[x] = uint32_t(row[6]) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[2]) << 8 | row[4];
            } else if (!gammaPresent_) {
                // The fast path premultiplies directly and skips finishRow, since only grey and
                // RGB images set a key.
                rgbaToPremultiplied(row, colors, n);
                premultiplied = true;
            } else {
                for (uint32_t x = 0; x < n; ++x, row += 4)
                    colors[x] = uint32_t(row[3]) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
            }
            break;
        }
        // Without transparency or gamma every colour is stored as produced.
        if ((key_ || gammaPresent_ || hasAlpha_) && !premultiplied) finishRow(colors, int(n));
        if (!direct) {
            if (pass_ == 0) {
                std::memcpy(out, colors, sizeof(uint32_t) * size_t(n < uint32_t(rs.maxX) ? n : uint32_t(rs.maxX)));
            } else {
                int step = kXStep[pass_], ix = kXStart[pass_];
                // Interlaced pixels are scattered with the pass step and clipped at maxX.
                for (uint32_t x = 0; x < n && ix < rs.maxX; ++x, ix += step) out[ix] = colors[x];
            }
        }
    }
    // Next row: this one becomes the row above.
    std::swap(rs.cur, rs.prev);
    rs.havePrev = true;
    rs.fill = 0;
    if (++rs.y < rows_) return;
    rs.y = 0;
    // Each pass is filtered on its own, so its first row has no row above.
    rs.havePrev = false;
    // Skips passes with no pixels; after the last pass the image is done.
    do {
        if (pass_ >= rs.lastPass) {
            rs.done = true;
            return;
        }
        ++pass_;
    } while (passGeometry() == 0);
}
