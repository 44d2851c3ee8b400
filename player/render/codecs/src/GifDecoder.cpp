/*
 * Decodes the first image of a GIF stream into a 32-bit ARGB PixelBuffer. readHeader checks the
 * signature and reads the logical screen size, background index and global colour table. decode
 * relies on those values: it walks the blocks, takes only the transparent index from graphic
 * control extensions, and passes the first image descriptor to decodeImage. decodeImage fills the
 * screen area with the background and runs LZW over codes that readBits pulls from data
 * sub-blocks. It writes pixels through PixelSink, which clips them and follows interlaced row
 * order. Every read advances the shared cursor pos_ and checks it against length_ first.
 */
#include "render/GifDecoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "render/PixelBuffer.h"

struct GifDecoder::LzwWork {
    // Together, entry k of prefix and suffix defines code k as the string of code prefix[k]
    // followed by byte suffix[k]. The stack reverses each string as it is unwound.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4097 + 3];
    // 256 bytes hold any sub-block, because its length byte cannot exceed 255.
    uint8_t block[256];
    uint32_t blockLength;  // bytes of the current sub-block
    uint32_t blockPos;     // next unread byte of it
    uint32_t bitBuffer;    // unread bits, lowest first
    int bitCount;
};

GifDecoder::GifDecoder(const uint8_t* data, uint32_t length, PixelBuffer* target)
    : length_(length), data_(data), target_(target) {
    // calloc may return null, so decode and readBits check work_ and fail instead of using it.
    work_ = static_cast<LzwWork*>(std::calloc(1, sizeof(LzwWork)));
    // A zeroed global table makes every index decode as opaque black when the stream has no global
    // table.
    std::memset(globalTable_, 0, sizeof globalTable_);
}

GifDecoder::~GifDecoder() { std::free(work_); }

bool GifDecoder::readBytes(uint8_t* out, uint32_t n) {
    // Comparing n with the remaining byte count, instead of pos_ + n with length_, keeps a huge n
    // from wrapping the sum.
    if (n > length_ - pos_) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool GifDecoder::readColorTable(uint8_t* rgb, int count) {
    // All 256 entries are cleared first, so indices past count read as black. Each entry takes 4
    // bytes: red, green, blue, then a byte that stays 0.
    std::memset(rgb, 0, 256 * 4);
    if (uint32_t(count) * 3 > length_ - pos_) return false;
    for (int i = 0; i < count; ++i, pos_ += 3) {
        rgb[4 * i] = data_[pos_];
        rgb[4 * i + 1] = data_[pos_ + 1];
        rgb[4 * i + 2] = data_[pos_ + 2];
    }
    return true;
}

bool GifDecoder::readHeader() {
    uint8_t h[13];
    if (!readBytes(h, 13)) return false;
    if (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0) return false;
    // Sizes are little-endian 16-bit values, and byte 12 of the header is not used.
    screenWidth_ = uint16_t(h[6] | h[7] << 8);
    screenHeight_ = uint16_t(h[8] | h[9] << 8);
    background_ = h[11];
    // The low three bits n of the packed byte give 2 << n entries, so 0 gives 2 and 7 gives 256.
    // Bit 0x80 says whether the table follows, and the count is set either way.
    globalCount_ = 2 << (h[10] & 7);
    if (h[10] & 0x80) return readColorTable(globalTable_, globalCount_);
    return true;
}

int GifDecoder::readSubBlock(uint8_t* out) {
    // Returns the sub-block length, or 0 for the terminator. It returns -1 when the length byte or
    // the data it announces would run past the end.
    if (pos_ >= length_) return -1;
    uint32_t n = data_[pos_];
    if (n > length_ - pos_ - 1) return -1;
    std::memcpy(out, data_ + pos_ + 1, n);
    pos_ += n + 1;
    return int(n);
}

// Codes are packed lowest bit first across sub-blocks. The result is the next n-bit code, -1 when
// the image data ends at a zero-length sub-block, or -2 on a read failure or a missing work area.
int GifDecoder::readBits(int n, bool reset) {
    if (!work_) return -2;
    LzwWork& w = *work_;
    if (reset) {
        w.blockLength = w.blockPos = 0;
        w.bitBuffer = 0;
        w.bitCount = 0;
    }
    // decodeImage asks for at most 12 bits, so bitCount stays below 20 after adding a byte and the
    // 32-bit buffer never drops bits.
    while (w.bitCount < n) {
        if (w.blockPos >= w.blockLength) {
            int len = readSubBlock(w.block);
            if (len < 0) return -2;
            if (len == 0) return -1;
            w.blockLength = uint32_t(len);
            w.blockPos = 0;
        }
        w.bitBuffer |= uint32_t(w.block[w.blockPos++]) << w.bitCount;
        w.bitCount += 8;
    }
    // Worked: with 1011 0110 buffered and n = 3, the code is 110 = 6 and 1 0110 remains.
    int code = int(w.bitBuffer & ((1u << n) - 1));
    w.bitBuffer >>= n;
    w.bitCount -= n;
    return code;
}

bool GifDecoder::decode() {
    if (!work_) return false;
    uint8_t block[256];
    while (pos_ < length_) {
        // 0x21 introduces an extension and 0x2C an image descriptor. Any other byte, including the
        // trailer, ends decoding with failure.
        uint8_t kind = data_[pos_++];
        if (kind == 0x21) {
            if (pos_ >= length_) return false;
            uint8_t label = data_[pos_++];
            // A graphic control extension's first sub-block must be 4 bytes long. Bit 0 of its
            // first byte says that byte 3 holds the transparent colour index.
            if (label == 0xF9) {
                if (readSubBlock(block) != 4) return false;
                if (block[0] & 1) transparent_ = block[3];
            }
            // The remaining sub-blocks of any extension are skipped up to the zero-length
            // terminator.
            for (;;) {
                int n = readSubBlock(block);
                if (n < 0) return false;
                if (n == 0) break;
            }
        } else if (kind == 0x2C) {
            uint8_t d[9];
            if (!readBytes(d, 9)) return false;
            // Position and size are little-endian 16-bit values. In the packed byte, 0x80 means a
            // local colour table follows and 0x40 marks interlacing.
            int left = d[0] | d[1] << 8, top = d[2] | d[3] << 8;
            int width = d[4] | d[5] << 8, height = d[6] | d[7] << 8;
            // A local table is read into a stack buffer and replaces the global one for this image
            // only. Decoding stops after this first image either way.
            if (d[8] & 0x80) {
                int count = 2 << (d[8] & 7);
                uint8_t local[256 * 4];
                if (!readColorTable(local, count)) return false;
                return decodeImage(left, top, width, height, (d[8] & 0x40) != 0, local, count);
            }
            return decodeImage(left, top, width, height, (d[8] & 0x40) != 0, globalTable_, globalCount_);
        } else {
            return false;
        }
    }
    // Running out of data before any image descriptor is a failure.
    return false;
}

namespace {

// Where decoded pixels go: image rows in order (or in the four interlace
// passes), clipped to the logical screen.
class PixelSink {
public:
    // visible_ counts how many columns of each image row fall within the screen width, from 0 to
    // width. Rows below the screen are still consumed but not written.
    PixelSink(PixelBuffer& pb, int left, int top, int width, int height, bool interlaced, int screenW, int screenH)
        : pb_(pb), top_(top), width_(width), height_(height), interlaced_(interlaced), screenH_(screenH) {
        visible_ = screenW - left;
        if (visible_ > width) visible_ = width;
        if (visible_ < 0) visible_ = 0;
        left_ = left;
        step_ = interlaced ? 8 : 1;
        // An empty image is done at once, so every pixel it receives is dropped.
        if (height_ <= 0 || width_ <= 0) done_ = true;
        selectRow();
    }

    // Pixels arrive in image order. When x_ reaches width_, the sink moves to the next row, and
    // after the last row further pixels are ignored.
    inline void put(uint32_t color) {
        if (done_) return;
        if (row_ && x_ < visible_) row_[x_] = color;
        if (++x_ == width_) {
            x_ = 0;
            nextRow();
        }
    }

private:
    void selectRow() {
        int sy = top_ + y_;
        // row_ is null for a row off the screen or when no column is visible, so put advances
        // without writing.
        row_ = !done_ && visible_ > 0 && sy < screenH_ ? pb_.row32(sy) + left_ : nullptr;
    }
    void nextRow() {
        // Worked: an interlaced image 5 rows high is written in the order 0, 4, 2, 1, 3. Pass 1
        // overruns at row 8, passes 2 and 3 each write one row, and pass 4 writes rows 1 and 3.
        y_ += step_;
        if (y_ >= height_ && interlaced_) {
            // Passes start at rows 4, 2 and 1 with steps 8, 4 and 2.
            while (y_ >= height_ && pass_ < 4) {
                // The loop keeps skipping passes whose first row lies beyond the image, so a 1-row
                // image finishes after row 0.
                ++pass_;
                // Both arrays are indexed by pass number 1 to 4, and index 0 is unused. The
                // constructor already sets up pass 1 at row 0 with step 8.
                static const int kStart[5] = {0, 0, 4, 2, 1}, kStep[5] = {8, 8, 8, 4, 2};
                y_ = kStart[pass_];
                step_ = kStep[pass_];
            }
        }
        if (y_ >= height_) done_ = true;
        selectRow();
    }

    PixelBuffer& pb_;
    int top_, width_, height_;
    bool interlaced_;
    int screenH_;
    int left_ = 0, visible_ = 0, step_ = 1;
    // pass_ starts at 1 because the constructor has already set up the first pass.
    int x_ = 0, y_ = 0, pass_ = 1;
    bool done_ = false;
    uint32_t* row_ = nullptr;
};

} // namespace

bool GifDecoder::decodeImage(int left, int top, int width, int height, bool interlaced, const uint8_t* rgb,
                             int count) {
    // target_ is dereferenced without a check, so it must be set.
    PixelBuffer& pb = *target_;
    if (!pb.hasPixels()) {
        // An empty buffer is sized to the logical screen, and hasAlpha follows whether a
        // transparent index has been seen.
        if (!pb.allocate(PixelBuffer::kArgb32, screenWidth_, screenHeight_, nullptr, false)) return false;
        pb.hasAlpha = transparent_ >= 0;
    }
    // A buffer that came with its own storage is written only where it is a 32-bit buffer.
    if (pb.format != PixelBuffer::kArgb32) return false;
    // Writes are limited to the smaller of the buffer and the logical screen in each direction.
    int screenW = pb.width < screenWidth_ ? pb.width : screenWidth_;
    int screenH = pb.height < screenHeight_ ? pb.height : screenHeight_;

    // Unlock's destructor runs on every return after this point, so the lock is always matched,
    // even when decoding fails midway.
    struct Unlock {
        PixelBuffer& pb;
        ~Unlock() { pb.unlock(); }
    } unlock{pb};
    pb.lock();
    if (!pb.bits) return false;

    uint32_t background = 0;
    // When the background index is the transparent one, the screen is cleared to 0, which is fully
    // transparent. Otherwise it is cleared to the opaque background colour from the global table,
    // even when the image has a local table.
    if (background_ != transparent_) {
        const uint8_t* c = globalTable_ + 4 * background_;
        background = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    for (int y = 0; y < screenH; ++y) {
        uint32_t* row = pb.row32(y);
        for (int x = 0; x < screenW; ++x) row[x] = background;
    }

    // Colours by index, already masked to the table size and with transparency applied.
    uint32_t colors[256];
    // count is a power of two, so mask = count - 1 wraps indices past the table: with 4 colours,
    // index 5 uses entry 1. The transparency test also uses the wrapped index.
    int mask = count - 1;
    for (int i = 0; i < 256; ++i) {
        int k = i & mask;
        const uint8_t* c = rgb + 4 * k;
        colors[i] = k == transparent_ ? 0 : 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }

    if (pos_ >= length_) return false;
    // The LZW minimum code size comes just before the image data. At 11 the first codes are
    // already 12 bits wide, which is the limit.
    int minSize = data_[pos_++];
    if (minSize > 11) return false;
    // Worked: minSize 2 gives clear 4, end 5, first free code 6 and 3-bit codes.
    const int clear = 1 << minSize, end = clear + 1;
    int widthBits = minSize + 1, next = clear + 2, prev = -1;
    bool prevIsClear = false;
    PixelSink sink(pb, left, top, width, height, interlaced, screenW, screenH);

    LzwWork& w = *work_;
    // A width of 0 with reset clears the bit buffer and sub-block position without consuming data.
    readBits(0, true);
    for (;;) {
        int code = readBits(widthBits, false);
        // Reaching the data terminator without an end code still counts as success.
        if (code == -1) return true;
        if (code == -2) return false;
        if (code == end) {
            // After the end code, the remaining sub-blocks are read up to the terminator, so pos_
            // ends just after the image data.
            for (;;) {
                int c = readBits(widthBits, false);
                if (c == -1) return true;
                if (c == -2) return false;
            }
        }
        if (code == clear) {
            // A clear code restores the starting width and table size. prevIsClear stops the next
            // code from adding a table entry.
            widthBits = minSize + 1;
            next = clear + 2;
            prev = clear;
            prevIsClear = true;
            continue;
        }
        int sp = 0;
        int cur = code;
        // This code names an entry not yet created, so it needs a previous string. It fails as the
        // first code or right after a clear.
        if (code >= next) {
            // Not yet defined: the previous string followed by its own first byte.
            if (prev < 0 || prevIsClear) return false;
            sp = 1;  // the first byte goes at the bottom once known
            cur = prev;
        }
        int chain = 0;
        // Codes above end are table entries and are unwound through prefix to their first byte.
        // The chain counter stops a prefix loop from running forever.
        while (cur > end) {
            if (cur > 4095 || ++chain > 4096) return false;
            w.stack[sp++] = w.suffix[cur];
            cur = w.prefix[cur];
        }
        if (cur >= clear) return false;  // a chain must end in a literal
        uint8_t first = uint8_t(cur);
        w.stack[sp++] = first;
        // In the not-yet-defined case, the reserved bottom slot now receives the first byte,
        // completing the previous string plus its first byte.
        if (code >= next) w.stack[0] = first;
        // The stack holds the string reversed (bottom entry is its last byte).
        while (sp > 0) sink.put(colors[w.stack[--sp]]);

        // Each code after the first adds the previous string plus the current string's first byte
        // as entry next.
        if (prev >= 0 && !prevIsClear) {
            // Once all 4096 codes are defined, any further addition fails the decode.
            if (next >= 4096) return false;
            w.prefix[next] = uint16_t(prev);
            w.suffix[next] = first;
            ++next;
            // Worked: with 3-bit codes, the width becomes 4 when next reaches 8. Growth stops at
            // 12 bits.
            if (next == (1 << widthBits) && widthBits < 12) ++widthBits;
        }
        prev = code;
        prevIsClear = false;
    }
}
