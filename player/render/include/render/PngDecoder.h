// Decodes a PNG file held in memory into a 32-bit premultiplied PixelBuffer:
// every colour type and bit depth, Adam7 interlacing, palette and key
// transparency (tRNS) and gamma (gAMA). Images are limited to 2,879 pixels in
// each direction.
#pragma once
#include <cstdint>

class PixelBuffer;

class PngDecoder {
public:
    PngDecoder(const uint8_t* data, uint32_t length, PixelBuffer* target);
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Length of the next chunk, its type in `type` and the position at its
    // data; -1 at "IEND", at the end of the data or for a chunk whose CRC fails.
    int32_t readChunk(uint32_t& type);
    // Signature and header chunk.
    bool readHeader();
    // Geometry of the current pass; returns its raw size (0 when empty).
    uint32_t passGeometry();
    // Inflates, reconstructs and converts the image; true without pixels when
    // the file has no image data.
    bool decode();
    // Stores one colour (0xAARRGGBB, not premultiplied) at pass coordinates.
    void putPixel(uint32_t color, int x, int y);

    int width() const { return width_; }
    int height() const { return height_; }
    bool hasAlpha() const { return hasAlpha_; }

private:
    // Where the row-by-row decoding stands.
    struct RowState {
        uint8_t* buffers;
        uint8_t* cur;
        uint8_t* prev;
        uint32_t* colors;
        uint32_t fill;  // bytes of the current row inflated so far
        uint32_t y;     // row within the pass
        int lastPass;
        int maxX, maxY;
        bool havePrev, done, locked, allocated;
    };
    bool startImage(RowState& rs);
    void emitRow(RowState& rs);
    void finishRow(uint32_t* colors, int count);

    PixelBuffer* target_;
    uint32_t pos_ = 0;
    uint32_t length_;
    const uint8_t* data_;
    uint32_t key_ = 0;
    bool hasAlpha_ = false;
    int pass_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int colorType_ = 0;
    int bitDepth_ = 0;
    uint32_t rowBytes_ = 0;   // of the current pass, filter byte included
    uint32_t rows_ = 0;       // of the current pass
    uint32_t passWidth_ = 0;  // of the current pass
    uint32_t pixelBytes_ = 1;
    bool gammaPresent_ = false;
    bool palettePresent_ = false;
    uint32_t palette_[256];
    uint8_t gamma_[256];
    uint32_t headerPos_ = 0;
};
