// Decodes the first image of a GIF 87a/89a file held in memory into a 32-bit
// PixelBuffer of the logical screen's size. Animation is not supported.
#pragma once
#include <cstdint>

class PixelBuffer;

class GifDecoder {
public:
    GifDecoder(const uint8_t* data, uint32_t length, PixelBuffer* target);
    ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // Signature, logical screen descriptor and global colour table.
    bool readHeader();
    // Walks the blocks and decodes the first image; pixels already written stay on failure.
    bool decode();

    // The next data sub-block: its length 0..255, or -1 when the data ends early.
    int readSubBlock(uint8_t* out);
    // The next n-bit code, lowest bits first across sub-blocks; -1 at a
    // zero-length sub-block, -2 when the data ends early. reset clears the bit state.
    int readBits(int n, bool reset);

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    int transparentIndex() const { return transparent_; }

private:
    struct LzwWork;

    bool readBytes(uint8_t* out, uint32_t n);
    bool readColorTable(uint8_t* rgb, int count);
    bool decodeImage(int left, int top, int width, int height, bool interlaced, const uint8_t* rgb, int count);

    uint32_t pos_ = 0;
    uint32_t length_;
    const uint8_t* data_;
    PixelBuffer* target_;
    LzwWork* work_;
    uint16_t screenWidth_ = 0;
    uint16_t screenHeight_ = 0;
    uint8_t background_ = 0;
    int32_t globalCount_ = 0;
    int32_t transparent_ = -1;
    uint8_t globalTable_[256 * 4];  // red, green, blue, unused
};
