/*
 * Decodes JPEG data with libjpeg into 32-bit ARGB PixelBuffers, pulling bytes through a
 * JpegByteReader callback. The libjpeg callbacks get only the library's own struct, so stateOf
 * recovers the surrounding State from it. begin must run first: it creates the decompressor and
 * reads a header. decode then reads a header if one is still needed, converts each scanline and
 * unlocks the target. Library errors longjmp back to the setjmp in whichever of begin or decode is
 * running.
 */
#include "render/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <jpeglib.h>
}

#include "render/PixelBuffer.h"

// Allocated with calloc and zeroed again by reset, so every flag starts false and every pointer
// null; stateOf depends on cinfo being a member.
struct JpegDecoder::State {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    JpegByteReader reader;
    // fillInput refills this with at most its size per call.
    uint8_t buffer[512];
    // Set by both begin and decode; errorExit always jumps to the most recent one.
    std::jmp_buf jump;
    // True from jpeg_create_decompress until destroy, which keeps destroy from running twice.
    bool created;
    bool imageHeaderRead;  // the last header read reached a frame
    // What a failed library call must undo.
    PixelBuffer* target;
    // A malloc'ed row held here so that decode's failure path can free it after a jump.
    uint8_t* scanline;
    // The caller's pointer to the row buffer, cleared on every shown exit from decode.
    uint8_t** scanlineOut;
};

namespace {

// Handed to the library in place of real input once the reader is exhausted; every later refill
// repeats it.
const uint8_t kEndOfImage[2] = {0xFF, 0xD9};

// Subtracts cinfo's offset inside State from its address; only valid for a cinfo that lives in a
// State.
JpegDecoder::State* stateOf(j_common_ptr cinfo) {
    return reinterpret_cast<JpegDecoder::State*>(reinterpret_cast<char*>(cinfo) -
                                                 offsetof(JpegDecoder::State, cinfo));
}

// The library must not continue after an error: leave through the decoding call.
void errorExit(j_common_ptr cinfo) { std::longjmp(stateOf(cinfo)->jump, 1); }
// Messages are dropped; formatMessage only writes an empty string.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}
void formatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void resetErrorManager(j_common_ptr) {}

// The reader owns the bytes, so starting and ending a source need no work.
void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Never suspends: it returns TRUE after a real read or after substituting the end marker; a
// missing read function counts as no data.
boolean fillInput(j_decompress_ptr cinfo) {
    JpegDecoder::State* s = stateOf(reinterpret_cast<j_common_ptr>(cinfo));
    int32_t n = s->reader.read ? s->reader.read(s->reader.context, s->buffer, sizeof s->buffer) : 0;
    if (n < 1) {
        // Out of data: end the stream instead of stalling.
        std::memcpy(s->buffer, kEndOfImage, 2);
        n = 2;
    }
    // Clamps a reader that reports more bytes than the buffer holds.
    if (n > int32_t(sizeof s->buffer)) n = sizeof s->buffer;
    s->src.next_input_byte = s->buffer;
    s->src.bytes_in_buffer = size_t(n);
    return TRUE;
}

// Refills until the skip fits in the buffer: with 100 bytes buffered and n = 600, one refill of
// 512 leaves n = 500, then 12 bytes remain. Past the end each refill yields only 2 bytes.
void skipInput(j_decompress_ptr cinfo, long n) {
    jpeg_source_mgr* src = cinfo->src;
    if (n <= 0) return;
    while (size_t(n) > src->bytes_in_buffer) {
        n -= long(src->bytes_in_buffer);
        fillInput(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
}

inline uint32_t clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }

} // namespace

// Copies min(count, bytes left), and nothing for a negative count. With length 1000, pos 900 and
// count 512, it copies 100. Returning 0 at the end makes fillInput supply the end marker.
int32_t JpegMemoryReader::readFn(void* context, uint8_t* buffer, int32_t count) {
    auto* r = static_cast<JpegMemoryReader*>(context);
    uint32_t left = r->length - r->pos;
    uint32_t n = count < 0 ? 0 : uint32_t(count) < left ? uint32_t(count) : left;
    if (n) std::memcpy(buffer, r->data + r->pos, n);
    r->pos += n;
    return int32_t(n);
}

// If calloc fails, state_ stays null and every method returns early or false.
JpegDecoder::JpegDecoder() : state_(static_cast<State*>(std::calloc(1, sizeof(State)))) {}

JpegDecoder::~JpegDecoder() {
    destroy();
    std::free(state_);
}

// Zeroes the reader as well, so begin must get a new one.
void JpegDecoder::reset() {
    if (!state_) return;
    destroy();
    std::memset(static_cast<void*>(state_), 0, sizeof(State));
}

// Drops any buffered bytes so the library's next read calls fillInput on the new reader.
void JpegDecoder::setReader(const JpegByteReader& reader) {
    if (!state_) return;
    state_->reader = reader;
    state_->src.bytes_in_buffer = 0;
    state_->src.next_input_byte = state_->buffer;
}

bool JpegDecoder::begin(const JpegByteReader& reader, bool* headerFailed) {
    if (!state_) return false;
    State& s = *state_;
    destroy();
    s.err = jpeg_error_mgr{};
    s.err.error_exit = errorExit;
    s.err.emit_message = emitMessage;
    s.err.output_message = outputMessage;
    s.err.format_message = formatMessage;
    s.err.reset_error_mgr = resetErrorManager;
    // The error manager is installed before the first setjmp because jpeg_create_decompress
    // already reports failures through it.
    s.cinfo.err = &s.err;
    if (setjmp(s.jump)) {
        destroy();
        return false;
    }
    s.imageHeaderRead = false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.src = jpeg_source_mgr{};
    s.src.init_source = initSource;
    s.src.fill_input_buffer = fillInput;
    s.src.skip_input_data = skipInput;
    s.src.resync_to_restart = jpeg_resync_to_restart;
    s.src.term_source = termSource;
    s.cinfo.src = &s.src;
    setReader(reader);
    // The second jump target separates header failures (reported through headerFailed) from
    // creation failures.
    if (setjmp(s.jump)) {
        if (headerFailed) *headerFailed = true;
        destroy();
        return false;
    }
    // With FALSE, a tables-only stream still returns true but leaves imageHeaderRead false, so
    // decode reads the header later.
    s.imageHeaderRead = jpeg_read_header(&s.cinfo, FALSE) == JPEG_HEADER_OK;
    return true;
}

bool JpegDecoder::decode(PixelBuffer* target, uint8_t** scanlineOut) {
    if (!state_ || !state_->created) return false;
    State& s = *state_;
    s.target = target;
    s.scanline = nullptr;
    s.scanlineOut = scanlineOut;
    if (scanlineOut) *scanlineOut = nullptr;
    if (setjmp(s.jump)) {
        // A library failure: nothing half-decoded is kept.
        State& f = *state_;
        // Undoes every lock taken on the target and releases it.
        if (f.target) {
            while (f.target->lockCount > 0) f.target->unlock();
            f.target->release();
        }
        std::free(f.scanline);
        f.scanline = nullptr;
        if (f.scanlineOut) *f.scanlineOut = nullptr;
        jpeg_abort_decompress(&f.cinfo);
        return false;
    }
    // A header that already reached a frame is not read again; after a
    // tables-only stream the image's header comes from the current reader.
    if (!s.imageHeaderRead) jpeg_read_header(&s.cinfo, TRUE);
    // Cleared so that a later decode reads the next header.
    s.imageHeaderRead = false;
    // Image sizes come from the file: refuse what the pixel buffer could not hold
    // before the library allocates for it.
    if (uint64_t(s.cinfo.image_width) * s.cinfo.image_height * 4 > PixelBuffer::kMaxBytes) {
        jpeg_abort_decompress(&s.cinfo);
        target->release();
        return false;
    }
    jpeg_start_decompress(&s.cinfo);
    const int32_t w = int32_t(s.cinfo.output_width), h = int32_t(s.cinfo.output_height);
    const int comps = s.cinfo.output_components;
    // A target that already has pixels is reused only if it passes the format and size check
    // below.
    if (!target->hasPixels() && !target->allocate(PixelBuffer::kArgb32, w, h, nullptr, true)) {
        jpeg_abort_decompress(&s.cinfo);
        return false;
    }
    if (target->format != PixelBuffer::kArgb32 || target->width < w || target->height < h) {
        jpeg_abort_decompress(&s.cinfo);
        target->release();
        return false;
    }
    s.scanline = static_cast<uint8_t*>(std::malloc(size_t(w) * comps));
    if (!s.scanline) {
        target->release();
        jpeg_abort_decompress(&s.cinfo);
        return false;
    }
    if (scanlineOut) *scanlineOut = s.scanline;
    target->lock();
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW rows[1] = {s.scanline};
        // A short read takes the same cleanup path as a library error.
        if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) std::longjmp(s.jump, 1);
        // output_scanline has already advanced past the row just read.
        uint32_t* out = target->row32(int32_t(s.cinfo.output_scanline) - 1);
        const uint8_t* p = s.scanline;
        if (comps == 1) {
            // The grey byte is copied to all three channels: 0x80 becomes 0xFF808080.
            for (int32_t x = 0; x < w; ++x) out[x] = 0xFF000000u | p[x] * 0x010101u;
        } else if (comps == 4) {
            for (int32_t x = 0; x < w; ++x, p += 4) {
                // Each channel is clamp(e - sample) with e = 255 - fourth/2; for samples (10, 20,
                // 30, 100), e = 205, giving 195, 185, 175.
                int e = 255 - (p[3] >> 1);
                out[x] = 0xFF000000u | clamp255(e - p[0]) << 16 | clamp255(e - p[1]) << 8 | clamp255(e - p[2]);
            }
        } else {
            // Any other count takes the first three components as red, green and blue.
            for (int32_t x = 0; x < w; ++x, p += comps)
                out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    std::free(s.scanline);
    s.scanline = nullptr;
    if (scanlineOut) *scanlineOut = nullptr;
    target->unlock();
    jpeg_finish_decompress(&s.cinfo);
    s.target = nullptr;
    return true;
}

// Both sizes are 0 until begin has created the decompressor.
int32_t JpegDecoder::imageWidth() const { return state_ && state_->created ? int32_t(state_->cinfo.image_width) : 0; }
int32_t JpegDecoder::imageHeight() const { return state_ && state_->created ? int32_t(state_->cinfo.image_height) : 0; }

void JpegDecoder::destroy() {
    if (state_ && state_->created) {
        jpeg_destroy_decompress(&state_->cinfo);
        state_->created = false;
    }
}
