// BER/DER decoder: walks one encoding in document order with tag checks.
// Every element is kept inside its enclosing definite-length container and
// inside the data; any violation raises 0x21000003.
#pragma once
#include <cstdint>
#include <vector>

#include "ber/BER.h"

namespace BER {

class CDecoder {
public:
    class Record : public VQUtil::CBase, public CType, public CLength {
    public:
        Record() = default;
        uint32_t offset = 0;
        uint32_t headerLength = 0;
        bool retagged = false;
        // End of the innermost definite-length container that holds this
        // element's components (this element's own end when definite).
        uint32_t childLimit = 0;
        bool isEnd() const { return cls == 0 && constructed == 0 && tag == 0 && length == 0 && headerLength == 0; }
    };

    explicit CDecoder(const VQUtil::CMemBlob& data);
    ~CDecoder();
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    const Record& current() const { return stack_.back(); }
    bool hasMore() const { return !current().isEnd(); }
    void enter(uint32_t cls, uint32_t tag);
    void leave(uint32_t cls, uint32_t tag);
    void retag(uint32_t cls, uint32_t tag, uint32_t newCls, uint32_t newTag);

    void readNull();
    bool readBoolean();
    CBitString readBitString();
    VQUtil::CMemBlob readOctetString();
    VQCrypt::COID readOID();
    VQUtil::CTime readTime();
    VQUtil::CText readText();
    VQUtil::CMemBlob readIntegerBytes();
    int32_t readInteger(bool* overflow = nullptr);
    int32_t readEnumerated(bool* overflow = nullptr);
    VQUtil::CMemBlob readElement();
    VQUtil::CMemBlob readContents();

private:
    void next();
    void pushHeader(uint32_t limit);
    uint32_t limitBelowCurrent() const;
    uint32_t limitOfContainers() const;
    void requireFits(const Record& r, uint32_t limit, int line) const;
    void requireEndAndPop(int line);
    uint32_t contentStart(const Record& r) const { return r.offset + r.headerLength; }
    VQUtil::CMemBlob takePrimitive(int line);
    VQUtil::CMemBlob rawElement(Record& e);
    template <class Leaf>
    void walkSegments(uint32_t tag, int lineFits, int lineEnd, Leaf leaf);
    int32_t readNumber(uint32_t tag, int line, bool* overflow);

    VQUtil::CMemBlob data_;
    uint32_t position_ = 0;
    std::vector<Record> stack_;
};

}  // namespace BER
