// Reading of objects that arrive as DER, as PEM text or as bare Base64 text
// of the DER (certificates, CRLs), into records made on first use.
#pragma once
#include <cstring>
#include <exception>

#include "vqutil/BaseEncoding.h"
#include "vqutil/Errors.h"
#include "vqutil/Mem.h"

namespace VQCrypt::detail {

// Whether the source is PEM text.
inline bool isArmoured(const VQUtil::CMemBlob& source) {
    static const char kArmour[] = "-----BEGIN";
    return source.size() >= 10 && std::memcmp(source.data(), kArmour, 10) == 0;
}

// Hands `decode` the DER of the source: the block with one of the labels of
// PEM text, else the source itself, and when that does not decode, the
// source read as bare Base64. `decode` must start afresh on every call.
// When both readings fail, the DER failure is the one reported.
template <class Decode>
void decodeArmoured(const VQUtil::CMemBlob& source, const char* label1, const char* label2, Decode decode) {
    if (isArmoured(source)) {
        decode(label2 ? VQUtil::findPEM(source, label1, label2) : VQUtil::findPEM(source, label1));
        return;
    }
    try {
        decode(source);
    } catch (...) {
        std::exception_ptr first = std::current_exception();
        try {
            decode(VQUtil::base64Decode(source));
        } catch (...) {
            std::rethrow_exception(first);
        }
    }
}

// The record, made and filled by `fill` on first use. A failure is wrapped
// under the code and source position and discards the record, so the next
// use tries again; a quiet not-found keeps what was filled (an empty record
// when `fill` left none).
template <class T, class Fill>
T& fillOnce(T*& record, uint32_t code, const char* file, int line, Fill fill) {
    if (record) return *record;
    record = new T();
    try {
        fill();
    } catch (...) {
        try {
            VQUtil::rethrowWrapped(code, file, line);
        } catch (...) {
            delete record;
            record = nullptr;
            throw;
        }
        if (!record) record = new T();
    }
    return *record;
}

}  // namespace VQCrypt::detail
