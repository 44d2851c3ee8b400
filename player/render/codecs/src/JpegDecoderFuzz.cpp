// Fuzz target of the JPEG decoding glue.
#include <cstddef>
#include <cstdint>

#include "render/JpegDecoder.h"
#include "render/PixelBuffer.h"

// Runs JpegDecoder over arbitrary bytes through an in-memory reader; decode runs only when begin
// succeeds, and the decompressor is destroyed every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    JpegMemoryReader in(data, uint32_t(size));
    JpegDecoder dec;
    bool headerFailed = false;
    if (dec.begin(in.reader(), &headerFailed)) {
        PixelBuffer pb;
        uint8_t* scanline = nullptr;
        dec.decode(&pb, &scanline);
        pb.release();
    }
    dec.destroy();
    return 0;
}
