// Fuzz target of the BER decoder: walks every element of the input with the
// reader its tag selects, then re-reads it raw and as an encoding. Any SDK
// error is an accepted outcome; a crash or an out-of-bounds read is not.
#include <cstddef>
#include <cstdint>

#include "ber/Decoder.h"

namespace {

void readPrimitive(BER::CDecoder& d) {
    const BER::CDecoder::Record& r = d.current();
    if (r.cls != 0) {
        d.readElement();
        return;
    }
    switch (r.tag) {
        case 1: d.readBoolean(); break;
        case 2: d.readInteger(); break;
        case 3: d.readBitString(); break;
        case 4: d.readOctetString(); break;
        case 5: d.readNull(); break;
        case 6: d.readOID().toText(); break;
        case 10: d.readEnumerated(); break;
        case 12: case 19: case 20: case 22: case 26: case 28: case 30: d.readText(); break;
        case 23: case 24: d.readTime(); break;
        default: d.readElement(); break;
    }
}

void walk(BER::CDecoder& d, int depth) {
    while (d.hasMore()) {
        const BER::CDecoder::Record& r = d.current();
        uint32_t cls = r.cls, tag = r.tag;
        if (r.constructed && depth < 64 && !(cls == 0 && (tag == 3 || tag == 4))) {
            d.enter(cls, tag);
            walk(d, depth + 1);
            d.leave(cls, tag);
        } else {
            readPrimitive(d);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    VQUtil::CMemBlob blob(data, uint32_t(size), 64);
    try {
        BER::CDecoder d(blob);
        walk(d, 0);
    } catch (const VQUtil::ChainedException&) {
    }
    try {
        BER::CDecoder d(blob);
        VQUtil::CMemBlob raw = d.readElement();
        BER::CEncoding e(raw);
        e.toMemBlob();
    } catch (const VQUtil::ChainedException&) {
    }
    return 0;
}
