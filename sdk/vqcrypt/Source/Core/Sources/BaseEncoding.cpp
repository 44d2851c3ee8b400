/*
 * Converts between bytes and text: hex encoding, lenient Base64 decoding, and extraction of
 * PEM-style armored blocks. readPEM scans for BEGIN/END marker pairs with the private search
 * helper. It decodes each matching body through base64Decode and pushes the block to the caller's
 * output iterator. findPEM collects those blocks into a list and picks the single one whose label
 * is accepted. Failures are raised through throwUnless, and the catch handlers wrap them under a
 * file-specific code with rethrowWrapped.
 */
#include "vqutil/BaseEncoding.h"

#include <cstring>
#include <memory>

namespace VQUtil {

namespace {
const char kFile[] = "BaseEncoding";

// Six-bit values of the Base64 alphabets; 0xFF for bytes outside them.
struct Base64Table {
    // Indexed by input byte; base64Decode builds one function-local static instance and reads it
    // on every call.
    uint8_t v[256];
    Base64Table() {
        std::memset(v, 0xFF, sizeof v);
        for (int i = 0; i < 26; ++i) {
            v['A' + i] = uint8_t(i);
            v['a' + i] = uint8_t(26 + i);
        }
        for (int i = 0; i < 10; ++i) v['0' + i] = uint8_t(52 + i);
        // Both the standard and the URL-safe symbols map to 62 and 63, so either alphabet decodes
        // without a mode switch.
        v['+'] = v['-'] = 62;
        v['/'] = v['_'] = 63;
    }
};

const CConstMem& beginMarker() {
    static const CConstMem m("-----BEGIN ", 11);
    return m;
}
const CConstMem& endMarker() {
    static const CConstMem m("-----END ", 9);
    return m;
}
const CConstMem& dashes() {
    static const CConstMem m("-----", 5);
    return m;
}

// Offset of the first occurrence of `what` at or after `from`; the size of
// the text when there is none.
uint32_t search(const IConstMem& text, uint32_t from, const IConstMem& what) {
    // Checking m > n first keeps n - m from wrapping below zero in the loop bound; a `from` beyond
    // n - m finds nothing and returns n.
    uint32_t n = text.size(), m = what.size();
    const uint8_t* t = text.data();
    if (m > n) return n;
    for (uint32_t i = from; i <= n - m; ++i)
        if (std::memcmp(t + i, what.data(), m) == 0) return i;
    return n;
}
}  // namespace

CMemBlob hexEncode(const IConstMem& mem) {
    try {
        static const char kDigits[] = "0123456789ABCDEF";
        uint32_t n = mem.size();
        // Guards 2 * n + 1 against 32-bit overflow before the output is sized.
        throwUnless(n <= (0xFFFFFFFFu - 1) / 2, Err::NoMemory, kFile, __LINE__);
        CMemBlob out(2 * n + 1, 64);
        out.resize(2 * n + 1);
        uint8_t* o = out.writableData();
        for (uint32_t i = 0; i < n; ++i) {
            o[2 * i] = uint8_t(kDigits[mem.data()[i] >> 4]);
            o[2 * i + 1] = uint8_t(kDigits[mem.data()[i] & 15]);
        }
        // The output carries a trailing zero byte that is counted in its size, so 01 AB 00 FF
        // becomes "01AB00FF" plus the terminator, nine bytes.
        o[2 * n] = 0;
        return out;
    } catch (...) {
        // A NotFound SimpleException is swallowed by rethrowWrapped, and the function then returns
        // the empty blob below; any other failure leaves as an exception carrying Err::HexEncode.
        rethrowWrapped(Err::HexEncode, kFile, __LINE__);
        return CMemBlob();
    }
}

CMemBlob base64Decode(const IConstMem& text) {
    try {
        static const Base64Table table;
        CMemBlob out;
        uint32_t n = text.size();
        if (n == 0) return out;
        // Upper bound: each full group of four symbols yields three bytes and a trailing partial
        // group at most two, so n / 4 * 3 + 3 suffices even when no byte is skipped.
        out.resize(n / 4 * 3 + 3);
        uint8_t* o = out.writableData();
        uint32_t written = 0;
        uint8_t group[4];
        int count = 0;
        auto flush = [&] {
            for (int i = count; i < 4; ++i) group[i] = 0;
            uint32_t v = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 | uint32_t(group[2]) << 6 | group[3];
            // A group of k symbols yields k - 1 bytes taken from the top of the 24-bit value:
            // "TWE" gives 19, 22, 4, so v = 0x4D6100 and 'M' 'a' are written; a lone leftover
            // symbol writes nothing.
            for (int i = 0; i < count - 1; ++i) o[written++] = uint8_t(v >> (16 - 8 * i));
            count = 0;
        };
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t v = table.v[text.data()[i]];
            // Line breaks, spaces and '=' padding all map to 0xFF and are skipped here, so they
            // need no special handling.
            if (v == 0xFF) continue;
            group[count++] = v;
            if (count == 4) flush();
        }
        if (count) flush();
        out.resize(written);
        return out;
    } catch (...) {
        rethrowWrapped(Err::Base64Decode, kFile, __LINE__);
        return CMemBlob();
    }
}

void readPEM(const IConstMem& text, IOutputIterator<const PEMThingy>* out) {
    // readPEM owns `out` and destroys it on return, including when put or decoding throws.
    std::unique_ptr<IOutputIterator<const PEMThingy>> holder(out);
    const uint32_t n = text.size();
    const uint8_t* t = text.data();
    uint32_t begin = search(text, 0, beginMarker());
    while (begin < n) {
        uint32_t labelStart = begin + beginMarker().size();
        uint32_t labelEnd = search(text, labelStart, dashes());
        // An unterminated label or a missing END marker stops the scan; blocks already emitted
        // stay with the caller.
        if (labelEnd >= n) break;
        uint32_t bodyStart = labelEnd + dashes().size();
        uint32_t bodyEnd = search(text, bodyStart, endMarker());
        if (bodyEnd >= n) break;
        uint32_t endLabelStart = bodyEnd + endMarker().size();
        uint32_t endLabelEnd = search(text, endLabelStart, dashes());
        uint32_t labelLen = labelEnd - labelStart;
        uint32_t endLabelLen = endLabelEnd - endLabelStart;
        // A block is emitted only when the BEGIN and END labels match byte for byte; otherwise it
        // is skipped and scanning continues.
        if (labelLen == endLabelLen && std::memcmp(t + labelStart, t + endLabelStart, labelLen) == 0) {
            PEMThingy block;
            block.label.assign(reinterpret_cast<const char*>(t + labelStart), labelLen);
            block.body = base64Decode(CConstMem(t + bodyStart, bodyEnd - bodyStart));
            out->put(block);
        }
        if (endLabelEnd >= n) break;
        // The next search starts after the END line's closing dashes, so text inside a finished
        // block is not scanned again for BEGIN.
        begin = search(text, endLabelEnd + dashes().size(), beginMarker());
    }
}

CMemBlob findPEM(const IConstMem& text, const std::vector<std::string>& labels) {
    STLList<const PEMThingy> blocks;
    readPEM(text, new CVirtualInserter<const PEMThingy>(blocks));
    auto accepted = [&](const PEMThingy& b) {
        for (const std::string& l : labels)
            if (b.label == l) return true;
        return false;
    };
    // The first block whose label is in `labels` is returned; a later accepted block raises
    // Ambiguous, and none at all raises NotFound.
    auto it = blocks.begin();
    while (it != blocks.end() && !accepted(*it)) ++it;
    throwUnless(it != blocks.end(), Err::NotFound, kFile, __LINE__);
    for (auto other = std::next(it); other != blocks.end(); ++other)
        throwUnless(!accepted(*other), Err::Ambiguous, kFile, __LINE__);
    return CMemBlob(it->body, 64);
}

CMemBlob findPEM(const IConstMem& text, const char* label) { return findPEM(text, std::vector<std::string>{label}); }

CMemBlob findPEM(const IConstMem& text, const char* label1, const char* label2) {
    return findPEM(text, std::vector<std::string>{label1, label2});
}

}  // namespace VQUtil
