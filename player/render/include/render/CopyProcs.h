// Row copy procedures between surface formats: one procedure per destination
// and source format pair, chosen once per copy and called per row.
#pragma once
#include <cstddef>
#include <cstdint>

// The one argument of every copy procedure. A row loop only advances the two
// row pointers and the row number.
struct SpanJob {
    uint8_t* dst;
    const uint8_t* src;
    int32_t count;
    int32_t y;      // destination row; with x it selects the dither cell
    int32_t x;      // destination column of the first pixel
    int32_t large;  // the copy as a whole exceeds 65,535 source bytes

    // The large-copy flag of a width x height copy from a source surface format.
    static int32_t isLargeCopy(int32_t width, int32_t height, int32_t srcFormat);
};

using CopyProc = void (*)(const SpanJob& job);

namespace CopyProcTable {

// Indexed by destination format * 9 + source format; null: pair not supported.
extern CopyProc entries[81];
// Fills the table on the first call, by the processor features then in force.
void init();
// The procedure for a pair of surface formats, or null.
CopyProc lookup(int32_t dstFormat, int32_t srcFormat);

// 4x4 ordered-dither matrix of the 16-bit procedures, values 0-7.
extern const uint8_t kDither[4][4];

} // namespace CopyProcTable

// The procedures of the table, by what they do.
namespace CopyProcs {
void over32(const SpanJob& job);            // premultiplied source-over, 32 bits
void over32Saturating(const SpanJob& job);  // MMX-class variant
void over32Sse2(const SpanJob& job);        // SSE2 variant
void copy32(const SpanJob& job);
void copy16(const SpanJob& job);
void copyOpaque32(const SpanJob& job);      // alpha forced to 255
void expand565(const SpanJob& job);         // 5-6-5 to opaque 32 bits
void expand555(const SpanJob& job);         // 5-5-5 to opaque 32 bits
void over24(const SpanJob& job);
void copy24(const SpanJob& job);
void copyDither555(const SpanJob& job);
void copyDither565(const SpanJob& job);
void overDither555(const SpanJob& job);
void overDither565(const SpanJob& job);
void overDither555Simd(const SpanJob& job);  // MMX-class variants
void overDither565Simd(const SpanJob& job);
} // namespace CopyProcs

// A work buffer owned by the rasteriser's procedures, reused between calls.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // At least `bytes` bytes; a new buffer (contents not kept) forgets its fill key.
    uint8_t* reserve(size_t bytes);
    // False when the buffer already holds the data of `key` with at least
    // `count` entries; otherwise records key and count and returns true.
    bool needsFill(int32_t key, int32_t count);

    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int32_t key_ = -1;
    int32_t count_ = 0;
};
