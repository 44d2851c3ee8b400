/*
 * Copy and blend routines for spans of pixels between surface formats, reached through a 9 x 9
 * table indexed by destination and source format code. lookup fills the table once on its first
 * call and picks SSE2, MMX-class or plain variants from the CpuFeatures flags, so those flags must
 * be set before that first call. Each routine handles job.count pixels from job.src to job.dst.
 * The 16-bit destinations add an ordered dither taken from the 4 x 4 matrix at job.x and job.y.
 * ScratchBuffer keeps one reusable allocation, with a key and count that tell the caller when its
 * contents must be refilled.
 */
#include "render/CopyProcs.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "render/CpuFeatures.h"

namespace CopyProcTable {
// Slot dstFormat * 9 + srcFormat; pairs with no routine stay null.
CopyProc entries[81];
const uint8_t kDither[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};
} // namespace CopyProcTable

namespace {

// memcpy reads and writes unaligned pixel bytes without undefined behaviour.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Widens 5 bits to 8 as 8v + 7, keeping 0 as 0: 31 becomes 255 and 1 becomes 15.
inline uint32_t expand5(uint32_t v) { return v ? 8 * v + 7 : 0; }
// The 6-bit form is 4g + 3, so 63 becomes 255.
inline uint32_t expand6(uint32_t g) { return g ? 4 * g + 3 : 0; }
inline uint32_t min31(uint32_t v) { return v > 31 ? 31 : v; }
inline uint32_t min63(uint32_t v) { return v > 63 ? 63 : v; }
inline uint32_t sat255(uint32_t v) { return v > 255 ? 255 : v; }

using CopyProcTable::kDither;

} // namespace

namespace CopyProcs {

// --- 32-bit source-over --------------------------------------------------

// Source-over of premultiplied pixels; Saturate picks whether a channel sum
// above 255 saturates (the MMX-class variant) or wraps to its low byte.
template <bool Saturate>
static void over32Rows(const SpanJob& job) {
    // Alpha 255 copies the source and alpha 0 leaves the destination. Otherwise each channel is
    // src + dst * (256 - a) / 256.
    uint8_t* d = job.dst;
    const uint8_t* s = job.src;
    for (int32_t i = 0; i < job.count; ++i, d += 4, s += 4) {
        uint32_t src = load32(s), a = src >> 24;
        if (a == 255) {
            store32(d, src);
        } else if (a != 0) {
            uint32_t dst = load32(d), inv = 256 - a, out = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                uint32_t sum = ((src >> sh) & 0xFF) + ((((dst >> sh) & 0xFF) * inv) >> 8);
                out |= (Saturate ? sat255(sum) : (sum & 0xFF)) << sh;
            }
            store32(d, out);
        }
    }
}

void over32(const SpanJob& job) { over32Rows<false>(job); }

void over32Saturating(const SpanJob& job) { over32Rows<true>(job); }

// The SSE2 variant: four pixels at a time, saturating; alpha 0 leaves the destination.
void over32Sse2(const SpanJob& job) {
    uint8_t* d = job.dst;
    const uint8_t* s = job.src;
    int32_t n = job.count, i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    // Four pixels, 16 bytes, per iteration. The 1 to 3 pixels left over are handled after the
    // loop.
    for (; i + 4 <= n; i += 4, d += 16, s += 16) {
        __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        // The top byte of each pixel, shifted down, gives its alpha in a 32-bit lane.
        __m128i alpha = _mm_srli_epi32(src, 24);
        // Broadcast each pixel's alpha to its four 16-bit lanes.
        __m128i a16 = _mm_packs_epi32(alpha, alpha);  // a0 a1 a2 a3 a0 a1 a2 a3
        __m128i lo = _mm_unpacklo_epi16(a16, a16);    // a0 a0 a1 a1 a2 a2 a3 a3
        __m128i aLo = _mm_unpacklo_epi32(lo, lo);     // a0 x4, a1 x4
        __m128i aHi = _mm_unpackhi_epi32(lo, lo);     // a2 x4, a3 x4
        __m128i dLo = _mm_unpacklo_epi8(dst, zero), dHi = _mm_unpackhi_epi8(dst, zero);
        // Same as the scalar dst * (256 - a) >> 8, done on 16-bit lanes.
        dLo = _mm_srli_epi16(_mm_mullo_epi16(dLo, _mm_sub_epi16(k256, aLo)), 8);
        dHi = _mm_srli_epi16(_mm_mullo_epi16(dHi, _mm_sub_epi16(k256, aHi)), 8);
        // Adding bytes with saturation clamps channel sums at 255, as the saturating scalar path
        // does.
        __m128i res = _mm_adds_epu8(src, _mm_packus_epi16(dLo, dHi));
        // Pixels whose source alpha is 0 keep the destination exactly, matching the scalar skip.
        __m128i keep = _mm_cmpeq_epi32(alpha, zero);
        res = _mm_or_si128(_mm_and_si128(keep, dst), _mm_andnot_si128(keep, res));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), res);
    }
    // The remainder goes through over32Saturating so it saturates like the vector loop.
    if (i < n) {
        SpanJob rest = job;
        rest.dst = d;
        rest.src = s;
        rest.count = n - i;
        over32Saturating(rest);
    }
}

// --- plain copies ----------------------------------------------------------

namespace {
// Copies with non-temporal stores so a large copy does not flush the cache.
void blockCopy(uint8_t* d, const uint8_t* s, size_t n) {
    // _mm_stream_si128 needs a 16-byte-aligned destination, so bytes are copied one at a time
    // until d is aligned.
    while (n && (reinterpret_cast<uintptr_t>(d) & 15)) {
        *d++ = *s++;
        --n;
    }
    for (; n >= 64; n -= 64, d += 64, s += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(s + 568), _MM_HINT_NTA);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    // The fence orders the streaming stores before later stores. Bytes left after the last 64-byte
    // block go through memcpy.
    _mm_sfence();
    if (n) std::memcpy(d, s, n);
}
} // namespace

// The streaming copy is used only for large jobs on SIMD-capable processors. Otherwise memmove
// copies, which also allows overlapping ranges.
void copyBytes(const SpanJob& job, size_t bytesPerPixel) {
    size_t n = size_t(job.count) * bytesPerPixel;
    if (job.large && CpuFeatures::simd)
        blockCopy(job.dst, job.src, n);
    else
        std::memmove(job.dst, job.src, n);
}
void copy32(const SpanJob& job) { copyBytes(job, 4); }
void copy16(const SpanJob& job) { copyBytes(job, 2); }

void copyOpaque32(const SpanJob& job) {
    // Sets the top byte of every 32-bit pixel to 0xFF.
    for (int32_t i = 0; i < job.count; ++i) store32(job.dst + 4 * i, load32(job.src + 4 * i) | 0xFF000000u);
}

// Widens each 16-bit pixel to 32 bits with the top byte set, taking 5, 6 and 5 bits from the high
// end down.
void expand565(const SpanJob& job) {
    for (int32_t i = 0; i < job.count; ++i) {
        uint32_t p = load16(job.src + 2 * i);
        store32(job.dst + 4 * i,
                0xFF000000u | expand5(p >> 11) << 16 | expand6((p >> 5) & 63) << 8 | expand5(p & 31));
    }
}

void expand555(const SpanJob& job) {
    for (int32_t i = 0; i < job.count; ++i) {
        uint32_t p = load16(job.src + 2 * i);
        store32(job.dst + 4 * i,
                0xFF000000u | expand5((p >> 10) & 31) << 16 | expand5((p >> 5) & 31) << 8 | expand5(p & 31));
    }
}

// --- 24-bit destinations ---------------------------------------------------

void over24(const SpanJob& job) {
    uint8_t* d = job.dst;
    for (int32_t i = 0; i < job.count; ++i, d += 3) {
        uint32_t src = load32(job.src + 4 * i), a = src >> 24;
        if (a == 0) continue;
        uint32_t inv = 256 - a;
        for (int c = 0; c < 3; ++c) {
            uint32_t sc = (src >> (8 * c)) & 0xFF;
            d[c] = a == 255 ? uint8_t(sc) : uint8_t(sc + ((d[c] * inv) >> 8));
        }
    }
}

void copy24(const SpanJob& job) {
    uint8_t* d = job.dst;
    for (int32_t i = 0; i < job.count; ++i, d += 3) {
        // Keeps the low three bytes of each source pixel and drops the top one.
        uint32_t src = load32(job.src + 4 * i);
        d[0] = uint8_t(src);
        d[1] = uint8_t(src >> 8);
        d[2] = uint8_t(src >> 16);
    }
}

// --- 16-bit destinations with dither ----------------------------------------

namespace {
template <bool k565>
inline uint16_t pack16(uint32_t r, uint32_t g, uint32_t b, uint32_t d) {
    // The dither is added before the low bits are dropped. The 6-bit green channel gets half of
    // it. For r = 250 and d = 7: (257 >> 3) = 32, clamped to 31.
    if (k565) return uint16_t(min31((r + d) >> 3) << 11 | min63((g + (d >> 1)) >> 2) << 5 | min31((b + d) >> 3));
    return uint16_t(min31((r + d) >> 3) << 10 | min31((g + d) >> 3) << 5 | min31((b + d) >> 3));
}
} // namespace

template <bool k565>
void copyDither16(const SpanJob& job) {
    // The matrix row comes from y & 3 and the column from (x + i) & 3, so the pattern stays fixed
    // to surface coordinates.
    const uint8_t* row = kDither[job.y & 3];
    for (int32_t i = 0; i < job.count; ++i) {
        uint32_t s = load32(job.src + 4 * i), d = row[(job.x + i) & 3];
        store16(job.dst + 2 * i, pack16<k565>((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF, d));
    }
}

template <bool k565>
void overDither16(const SpanJob& job) {
    const uint8_t* row = kDither[job.y & 3];
    for (int32_t i = 0; i < job.count; ++i) {
        uint32_t s = load32(job.src + 4 * i), a = s >> 24, d = row[(job.x + i) & 3];
        uint32_t sr = (s >> 16) & 0xFF, sg = (s >> 8) & 0xFF, sb = s & 0xFF;
        if (a == 0) continue;
        if (a == 255) {
            store16(job.dst + 2 * i, pack16<k565>(sr, sg, sb, d));
            continue;
        }
        // The current 16-bit pixel is widened, blended, dithered and then narrowed again with
        // clamping.
        uint32_t p = load16(job.dst + 2 * i), dr, dg, db;
        if (k565) {
            dr = expand5(p >> 11), dg = expand6((p >> 5) & 63), db = expand5(p & 31);
        } else {
            dr = expand5((p >> 10) & 31), dg = expand5((p >> 5) & 31), db = expand5(p & 31);
        }
        uint32_t inv = 256 - a;
        uint32_t r = ((dr * inv) >> 8) + sr + d, b = ((db * inv) >> 8) + sb + d;
        uint32_t g = ((dg * inv) >> 8) + sg + (k565 ? d >> 1 : d);
        if (k565)
            store16(job.dst + 2 * i, uint16_t(min31(r >> 3) << 11 | min63(g >> 2) << 5 | min31(b >> 3)));
        else
            store16(job.dst + 2 * i, uint16_t(min31(r >> 3) << 10 | min31(g >> 3) << 5 | min31(b >> 3)));
    }
}

// The MMX-class variant: the full dither value on every channel with saturation
// at 255, and destination pixels expanded by plain shifts.
template <bool k565>
void overDither16Simd(const SpanJob& job) {
    // Unlike overDither16, opaque pixels go through the same dither-and-saturate step as blended
    // ones.
    const uint8_t* row = kDither[job.y & 3];
    for (int32_t i = 0; i < job.count; ++i) {
        uint32_t s = load32(job.src + 4 * i), a = s >> 24, d = row[(job.x + i) & 3];
        if (a == 0) continue;
        uint32_t sr = (s >> 16) & 0xFF, sg = (s >> 8) & 0xFF, sb = s & 0xFF, r, g, b;
        if (a == 255) {
            r = sr, g = sg, b = sb;
        } else {
            uint32_t p = load16(job.dst + 2 * i), dr, dg, db;
            if (k565) {
                dr = (p >> 11) << 3, dg = ((p >> 5) & 63) << 2, db = (p & 31) << 3;
            } else {
                dr = ((p >> 10) & 31) << 3, dg = ((p >> 5) & 31) << 3, db = (p & 31) << 3;
            }
            uint32_t inv = 256 - a;
            r = sat255(sr + ((dr * inv) >> 8)), g = sat255(sg + ((dg * inv) >> 8)), b = sat255(sb + ((db * inv) >> 8));
        }
        // Saturating at 255 first means the later shifts never overflow a field.
        r = sat255(r + d), g = sat255(g + d), b = sat255(b + d);
        if (k565)
            store16(job.dst + 2 * i, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        else
            store16(job.dst + 2 * i, uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
    }
}

void copyDither555(const SpanJob& job) { copyDither16<false>(job); }
void copyDither565(const SpanJob& job) { copyDither16<true>(job); }
void overDither555(const SpanJob& job) { overDither16<false>(job); }
void overDither565(const SpanJob& job) { overDither16<true>(job); }
void overDither555Simd(const SpanJob& job) { overDither16Simd<false>(job); }
void overDither565Simd(const SpanJob& job) { overDither16Simd<true>(job); }

} // namespace CopyProcs

namespace CopyProcTable {

namespace {
bool initialised = false;
}

void init() {
    using namespace CopyProcs;
    if (initialised) return;
    for (auto& e : entries) e = nullptr;
    // One 32-bit blend routine is shared by two source formats, chosen by the best available CPU
    // feature.
    CopyProc over = CpuFeatures::sse2 ? over32Sse2 : CpuFeatures::simd ? over32Saturating : over32;
    entries[8 * 9 + 8] = over;
    entries[7 * 9 + 8] = over;
    entries[8 * 9 + 7] = copyOpaque32;
    entries[7 * 9 + 7] = copy32;
    entries[8 * 9 + 5] = expand565;
    entries[7 * 9 + 5] = expand565;
    entries[8 * 9 + 4] = expand555;
    entries[7 * 9 + 4] = expand555;
    entries[6 * 9 + 8] = over24;
    entries[6 * 9 + 7] = copy24;
    entries[4 * 9 + 8] = CpuFeatures::simd ? overDither555Simd : overDither555;
    entries[4 * 9 + 7] = copyDither555;
    entries[5 * 9 + 8] = CpuFeatures::simd ? overDither565Simd : overDither565;
    entries[5 * 9 + 7] = copyDither565;
    entries[4 * 9 + 4] = copy16;
    entries[5 * 9 + 5] = copy16;
    initialised = true;
}

// Format codes outside 0..8 give null, as do pairs with no routine.
CopyProc lookup(int32_t dstFormat, int32_t srcFormat) {
    init();
    if (dstFormat < 0 || dstFormat > 8 || srcFormat < 0 || srcFormat > 8) return nullptr;
    return entries[dstFormat * 9 + srcFormat];
}

} // namespace CopyProcTable

// Source bytes per pixel are 2 for codes 4 and 5, 3 for 6, and 4 otherwise. The job counts as
// large above 65535 bytes: 256 * 64 * 4 = 65536 gives 1. The product is taken in 64 bits to avoid
// overflow.
int32_t SpanJob::isLargeCopy(int32_t width, int32_t height, int32_t srcFormat) {
    uint64_t bpp = (srcFormat == 4 || srcFormat == 5) ? 2 : srcFormat == 6 ? 3 : 4;
    return uint64_t(uint32_t(width)) * uint32_t(height) * bpp > 65535 ? 1 : 0;
}

ScratchBuffer::~ScratchBuffer() { std::free(data_); }

// An existing block that is big enough is returned as it is. A new block has unknown contents, so
// the key is reset to -1 to force the next needsFill to return true. Zero bytes still allocate 1,
// and a failed allocation leaves size 0.
uint8_t* ScratchBuffer::reserve(size_t bytes) {
    if (data_ && size_ >= bytes) return data_;
    std::free(data_);
    data_ = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    size_ = data_ ? bytes : 0;
    key_ = -1;
    count_ = 0;
    return data_;
}

// Returns false only when the same key is cached with at least count entries. Otherwise it records
// the new key and count and returns true, so the caller fills the buffer.
bool ScratchBuffer::needsFill(int32_t key, int32_t count) {
    if (key_ != -1 && key_ == key && count_ >= count) return false;
    key_ = key;
    count_ = count;
    return true;
}
