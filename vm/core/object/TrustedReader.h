// Reading of block positions that the reader has already checked.
#pragma once
#include <cstdint>

namespace ovmplus {

inline uint32_t readTrustedU30(const uint8_t*& p)
{
    uint32_t r = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = *p++;
        r |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return r;
}

} // namespace ovmplus
