// Helpers shared by the certificate and attribute certificate tests.
#pragma once
#include <cstdint>

#include "vqutil/Mem.h"

namespace vqtest {

// The i-th damaged copy of `der`: every fourth a truncation, the others one
// octet replaced, positions and values drawn from a small deterministic
// generator whose state the caller keeps.
inline VQUtil::CMemBlob damaged(const VQUtil::CMemBlob& der, int i, uint32_t& state) {
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    VQUtil::CMemBlob bytes(der.data(), der.size());
    if (i % 4 == 3) {
        bytes.resize(next() % der.size());
    } else {
        uint32_t at = next() % der.size();
        bytes[at] = uint8_t(next() >> 16);
    }
    return bytes;
}

}  // namespace vqtest
