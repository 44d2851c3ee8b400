// Fuzz target of the PNG decoder.
#include <cstddef>
#include <cstdint>

#include "render/PixelBuffer.h"
#include "render/PngDecoder.h"

// Feeds arbitrary bytes to PngDecoder; inputs too long for a 32-bit length are skipped, and decode
// runs only after readHeader succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    PixelBuffer pb;
    PngDecoder dec(data, uint32_t(size), &pb);
    if (dec.readHeader()) dec.decode();
    pb.release();
    return 0;
}
