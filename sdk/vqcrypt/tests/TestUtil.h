// Helpers shared by the SDK tests: hex conversion and error-code checks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vqutil/Errors.h"
#include "vqutil/Mem.h"

namespace vqtest {

// Characters other than hex digits are skipped, so spaces may appear anywhere: "0a 1B" gives 0x0A
// 0x1B, and an odd trailing digit is dropped.
inline VQUtil::CMemBlob hex(const std::string& s) {
    std::vector<uint8_t> b;
    b.reserve(s.size() / 2);
    int hi = -1;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        // hi holds the pending high nibble, or -1 while none is pending.
        if (hi < 0) {
            hi = v;
        } else {
            b.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return VQUtil::CMemBlob(b.data(), uint32_t(b.size()));
}

// Upper-case digit pairs separated by single spaces, with no trailing space: bytes 0x0a, 0xff give
// "0A FF".
inline std::string toHex(const VQUtil::IConstMem& m) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < m.size(); ++i) {
        if (i) s += ' ';
        s += d[m.data()[i] >> 4];
        s += d[m.data()[i] & 15];
    }
    return s;
}

// Raw bytes become characters one for one, and embedded zero bytes are kept.
inline std::string str(const VQUtil::IConstMem& m) {
    return std::string(reinterpret_cast<const char*>(m.data()), m.size());
}

inline VQUtil::CMemBlob bytes(const std::string& s) { return VQUtil::CMemBlob(s.data(), uint32_t(s.size())); }

// A missing or unreadable file yields an empty vector rather than an error.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The codes of an exception and its causes, outermost first.
inline std::vector<uint32_t> codes(const VQUtil::ChainedException& e) {
    std::vector<uint32_t> out;
    // Links of the chain that are not SimpleException add no code, so the list can be shorter than
    // the chain.
    for (VQUtil::ChainIterator it(&e), end; it != end; ++it)
        if (auto* s = dynamic_cast<const VQUtil::SimpleException*>(&*it)) out.push_back(s->code());
    return out;
}

// Base64 text of the bytes in lines of 64 characters, written here
// independently of the SDK's own encoder so tests can feed its readers.
inline VQUtil::CMemBlob base64(const VQUtil::CMemBlob& der) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (uint32_t i = 0; i < der.size(); i += 3) {
        // Each group of three bytes is packed into 24 bits, and bytes past the end count as zero.
        uint32_t v = uint32_t(der[i]) << 16 | (i + 1 < der.size() ? der[i + 1] << 8 : 0) |
                     (i + 2 < der.size() ? der[i + 2] : 0);
        // Digit j is written while j is at most the number of bytes left: with one byte left, two
        // digits and "==" follow; with two, three digits and "=".
        for (int j = 0; j < 4; ++j) s += (j <= int(der.size() - i)) ? k[(v >> (18 - 6 * j)) & 63] : '=';
        // i % 48 == 45 marks the last group of each sixteen, so a newline follows every 64
        // characters and none follows a final partial line.
        if (i % 48 == 45) s += '\n';
    }
    return bytes(s);
}

// PEM text of the bytes under the label.
inline VQUtil::CMemBlob pem(const char* label, const VQUtil::CMemBlob& der) {
    // The END line starts with its own newline because base64 output usually ends without one.
    VQUtil::CMemBlob out = bytes(std::string("-----BEGIN ") + label + "-----\n");
    out.append(base64(der));
    out.append(bytes(std::string("\n-----END ") + label + "-----\n"));
    return out;
}

}  // namespace vqtest

// Runs `stmt` and expects a SimpleException whose chain of codes is `...`.
#define EXPECT_SDK_ERROR(stmt, ...)                                                 \
    do {                                                                            \
        try {                                                                       \
            stmt;                                                                   \
            ADD_FAILURE() << "no error from " #stmt;                                \
        } catch (const VQUtil::SimpleException& e_) {                              \
            EXPECT_EQ(vqtest::codes(e_), (std::vector<uint32_t>{__VA_ARGS__})) << #stmt; \
        }                                                                           \
    } while (0)
