// The program's side of the JPEG library: a decoder context with an error
// manager that returns control to the decoding call, a source manager that
// reads from the player's byte reader in 512-byte steps (and ends a short
// stream with an end-of-image marker), and the conversion of scanlines into a
// 32-bit PixelBuffer.
#pragma once
#include <cstdint>

class PixelBuffer;

// The byte reader the source manager pulls from: up to `count` bytes into
// `buffer`; returns the number delivered, 0 or less at the end of the data.
struct JpegByteReader {
    int32_t (*read)(void* context, uint8_t* buffer, int32_t count);
    void* context;
};

// A byte reader over a block of memory.
struct JpegMemoryReader {
    const uint8_t* data;
    uint32_t length;
    uint32_t pos;

    JpegMemoryReader(const uint8_t* d, uint32_t n) : data(d), length(n), pos(0) {}
    JpegByteReader reader() { return JpegByteReader{&readFn, this}; }
    static int32_t readFn(void* context, uint8_t* buffer, int32_t count);
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Clears the context (after releasing any library state).
    void reset();
    // The reader the source manager reads from next; buffered bytes are dropped.
    void setReader(const JpegByteReader& reader);
    // Sets up the library and reads the header without requiring an image, so a
    // tables-only stream succeeds. A failed header read sets *headerFailed.
    bool begin(const JpegByteReader& reader, bool* headerFailed);
    // Decodes the image into the target (allocated as a 32-bit buffer with
    // 16-byte aligned rows when it has no storage). On failure the target's
    // pixels are released. The scanline buffer is recorded in *scanline while
    // it exists.
    bool decode(PixelBuffer* target, uint8_t** scanline);
    // Image width from the header; 0 before one was read.
    int32_t imageWidth() const;
    int32_t imageHeight() const;
    // Releases the library's decompress record.
    void destroy();

    struct State;

private:
    State* state_;
};
