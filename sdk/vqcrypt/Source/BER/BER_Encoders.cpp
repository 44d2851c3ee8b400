/*
 * Builds BER output as trees of CTLV nodes. Each node knows its tag, constructed flag and content
 * length up front, so sizes are known before writing, and a write emits tag, length and content in
 * one pass. CEncoding holds one root node, and each encode* function wraps one node type.
 * CSequenceEncoder and CSetEncoder collect child encodings, and finish flattens them into a single
 * node that holds the written content. Lengths are summed with overflow checks, and write failures
 * are rethrown as the BER encode error.
 */
#include <set>
#include <vector>

#include "ber/BER.h"
#include "ber/Decoder.h"

namespace BER {

namespace {
const char kFile[] = "BER_Encoders";

// Throws the encode error when a+b would exceed 32 bits.
uint32_t checkedSum(uint32_t a, uint32_t b) {
    VQUtil::throwUnless(b <= 0xFFFFFFFFu - a, VQUtil::Err::BerEncode, kFile, __LINE__);
    return a + b;
}

class CUniversalEncoder : public CTLV {
public:
    CUniversalEncoder(uint32_t cls, uint32_t constructed, uint32_t tag, const VQUtil::CMemBlob& content)
        : CTLV(cls, constructed, tag, content.size()), content_(content) {}
    void writeContent(VQUtil::CMemBlob& out) const override { out.append(content_); }

protected:
    VQUtil::CMemBlob content_;
};

class COctetStringEncoder : public CUniversalEncoder {
public:
    explicit COctetStringEncoder(const VQUtil::CMemBlob& content) : CUniversalEncoder(0, 0, 4, content) {}
};

class CBooleanEncoder : public CTLV {
public:
    // Any nonzero value is written as the content byte FF.
    explicit CBooleanEncoder(int32_t v) : CTLV(0, 0, 1, 1), value_(v) {}
    void writeContent(VQUtil::CMemBlob& out) const override { out.append(uint8_t(value_ ? 0xFF : 0x00)); }

private:
    int32_t value_;
};

// Returns the minimal two's-complement octet count: 127 needs 1, 128 needs 2 (00 80), -128 needs 1
// (80), -129 needs 2 (FF 7F).
uint32_t integerOctets(int32_t v) {
    uint32_t n = 4;
    // Drop leading octets that only repeat the sign of the next one.
    while (n > 1) {
        int32_t top = v >> (8 * (n - 1));
        uint8_t nextHigh = uint8_t(v >> (8 * (n - 2))) & 0x80;
        if ((top == 0 && !nextHigh) || (top == -1 && nextHigh))
            --n;
        else
            break;
    }
    return n;
}

class CIntegerEncoder : public CTLV {
public:
    explicit CIntegerEncoder(int32_t v) : CTLV(0, 0, 2, integerOctets(v)), value_(v) {}
    void writeContent(VQUtil::CMemBlob& out) const override {
        // Writes the lowest length octets of the value, most significant first.
        for (int i = int(length) - 1; i >= 0; --i) out.append(uint8_t(uint32_t(value_) >> (8 * i)));
    }

private:
    int32_t value_;
};

class CNullEncoder : public CTLV {
public:
    CNullEncoder() : CTLV(0, 0, 5, 0) {}
    void writeContent(VQUtil::CMemBlob&) const override {}
};

class CBitStringEncoder : public CTLV {
public:
    explicit CBitStringEncoder(const CBitString& bits)
        : CTLV(0, 0, 3, checkedSum(bits.size(), 1)), bits_(bits) {}
    void writeContent(VQUtil::CMemBlob& out) const override {
        out.append(bits_.unusedBits());
        out.append(bits_);
    }

private:
    CBitString bits_;
};

class CTagger : public CTLV {
public:
    // Mode 1 (explicit) is a constructed wrapper whose content is the whole inner TLV. Mode 0
    // (implicit) copies the inner root's constructed flag and length and writes only its content
    // under the new tag; with no inner root it stays constructed with length 0.
    CTagger(const CEncoding& inner, uint32_t tag, uint32_t cls, int mode)
        : CTLV(cls, 0x20, tag, 0), inner_(inner), mode_(mode) {
        const CTLV* r = inner.root();
        if (mode == 1) {
            length = inner.size();
        } else if (r) {
            constructed = r->constructed;
            length = r->length;
        }
    }
    void writeContent(VQUtil::CMemBlob& out) const override {
        if (mode_ == 1)
            inner_.writeTo(out);
        else if (const CTLV* r = inner_.root())
            r->writeContent(out);
    }

private:
    CEncoding inner_;
    int mode_;
};

class CLazyOctetStringEncoder : public CTLV {
public:
    // The inner encoding becomes the OCTET STRING content, and it is written only when the outer
    // node is written.
    explicit CLazyOctetStringEncoder(const CEncoding& inner) : CTLV(0, 0, 4, inner.size()), inner_(inner) {}
    void writeContent(VQUtil::CMemBlob& out) const override { inner_.writeTo(out); }

private:
    CEncoding inner_;
};

struct OctetLess {
    // Compares bytes in order, and a shorter prefix sorts first, so {01} comes before {01 00}.
    bool operator()(const VQUtil::CMemBlob& a, const VQUtil::CMemBlob& b) const {
        uint32_t n = a.size() < b.size() ? a.size() : b.size();
        int c = VQUtil::kitMemCompare(a.data(), b.data(), n);
        if (c) return c < 0;
        return a.size() < b.size();
    }
};

template <class T>
CEncoding make(T* encoder) {
    return CEncoding(encoder);
}
}  // namespace

class CSequenceEncoderImpl : public CTLV {
public:
    CSequenceEncoderImpl() : CTLV(0, 0x20, 16, 0) {}
    // The content length is the running checked sum of the children's total sizes.
    void add(const CEncoding& e) {
        length = checkedSum(length, e.size());
        parts_.push_back(e);
    }
    void writeContent(VQUtil::CMemBlob& out) const override {
        for (const CEncoding& e : parts_) e.writeTo(out);
    }

private:
    std::vector<CEncoding> parts_;
};

class CSetEncoderImpl : public CTLV {
public:
    CSetEncoderImpl() : CTLV(0, 0x20, 17, 0) {}
    // Empty encodings are skipped. Members are kept as written octets in sorted order, and the
    // length grows only when a new, non-duplicate member is inserted.
    void add(const CEncoding& e) {
        if (e.size() == 0) return;
        VQUtil::CMemBlob octets = e.toMemBlob();
        uint32_t n = checkedSum(length, octets.size());
        if (parts_.insert(octets).second) length = n;
    }
    void writeContent(VQUtil::CMemBlob& out) const override {
        for (const VQUtil::CMemBlob& b : parts_) out.append(b);
    }

private:
    std::set<VQUtil::CMemBlob, OctetLess> parts_;
};

// Throws the encode error instead of copying.
CEncodingImpl* cowpCopy(const CEncodingImpl&) { throw VQUtil::SimpleException(VQUtil::Err::BerEncode, kFile, __LINE__); }

// An indefinite length adds no content size; only the tag and length octets are counted.
uint32_t CTLV::totalSize() const { return checkedSum(checkedSum(tagSize(), lengthSize()), length == kIndefinite ? 0 : length); }

void CTLV::write(VQUtil::CMemBlob& out) const {
    try {
        writeTag(out);
        writeLength(out);
        writeContent(out);
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::BerEncode, kFile, 64);
    }
}

CEncoding::CEncoding() : VQUtil::COWPImpl<CEncodingImpl>(new CEncodingImpl(nullptr)) {}

CEncoding::CEncoding(CTLV* root) : VQUtil::COWPImpl<CEncodingImpl>(new CEncodingImpl(root)) {}

namespace {
// Reads the first element's header and content from the octets and rewraps them as one node; empty
// input gives no root, so size() is then 0.
CTLV* encoderFromOctets(const VQUtil::CMemBlob& tlv) {
    if (tlv.size() == 0) return nullptr;
    CDecoder d(tlv);
    CDecoder::Record r = d.current();
    VQUtil::CMemBlob content = d.readContents();
    return new CUniversalEncoder(r.cls, r.constructed, r.tag, content);
}
}  // namespace

CEncoding::CEncoding(const VQUtil::CMemBlob& tlv)
    : VQUtil::COWPImpl<CEncodingImpl>(new CEncodingImpl(encoderFromOctets(tlv))) {}

uint32_t CEncoding::size() const { return root() ? root()->totalSize() : 0; }

void CEncoding::writeTo(VQUtil::CMemBlob& out) const {
    if (root()) root()->write(out);
}

VQUtil::CMemBlob CEncoding::toMemBlob() const {
    VQUtil::CMemBlob out(size(), 64);
    writeTo(out);
    return out;
}

CSequenceEncoder::CSequenceEncoder() : impl_(new CSequenceEncoderImpl()) {}
CSequenceEncoder::~CSequenceEncoder() { delete impl_; }
void CSequenceEncoder::add(const CEncoding& e) { impl_->add(e); }

CSetEncoder::CSetEncoder() : impl_(new CSetEncoderImpl()) {}
CSetEncoder::~CSetEncoder() { delete impl_; }
void CSetEncoder::add(const CEncoding& e) { impl_->add(e); }

namespace {
CEncoding flatten(const CTLV& t) {
    // The whole node is written once, and only its content octets are kept in a single node, so
    // the children are not held after finish.
    VQUtil::CMemBlob out(t.totalSize(), 64);
    t.write(out);
    uint32_t header = t.tagSize() + t.lengthSize();
    return make(new CUniversalEncoder(t.cls, t.constructed, t.tag, VQUtil::CMemBlob(out, header, t.length, 64)));
}
}  // namespace

CEncoding CSequenceEncoder::finish() const { return flatten(*impl_); }
CEncoding CSetEncoder::finish() const { return flatten(*impl_); }

CEncoding encodeUniversal(uint32_t cls, uint32_t constructed, uint32_t tag, const VQUtil::CMemBlob& content) {
    return make(new CUniversalEncoder(cls, constructed, tag, VQUtil::CMemBlob(content.data(), content.size(), 64)));
}
CEncoding encodeOctetString(const VQUtil::CMemBlob& octets) { return make(new COctetStringEncoder(octets)); }
CEncoding encodeBitString(const CBitString& bits) { return make(new CBitStringEncoder(bits)); }
CEncoding encodeBoolean(bool value) { return make(new CBooleanEncoder(value)); }
CEncoding encodeInteger(int32_t value) { return make(new CIntegerEncoder(value)); }
CEncoding encodeNull() { return make(new CNullEncoder()); }
CEncoding encodeOID(const VQCrypt::COID& oid) { return make(new CUniversalEncoder(0, 0, 6, oid.contents())); }

CEncoding encodeTime(const VQUtil::CTime& time, uint32_t tag) {
    VQUtil::CMemBlob text;
    try {
        text = time.toBlob(int(tag));
        // toBlob's text ends with a zero byte that is not part of the time content.
        if (text.size()) text.resize(text.size() - 1);  // drop the terminating zero byte
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::BerEncode, kFile, 251);
    }
    return make(new CUniversalEncoder(0, 0, tag, text));
}

CEncoding encodeText(const VQUtil::CText& text, uint32_t tag) {
    VQUtil::CMemBlob bytes(50, 50);
    try {
        bytes = text.toBlob(int(tag));
        // The UTF-8 form carries a terminating zero byte that is not content.
        if (tag == VQUtil::kUTF8String && bytes.size()) bytes.resize(bytes.size() - 1);
    } catch (...) {
        VQUtil::rethrowWrapped(VQUtil::Err::BerEncode, kFile, 276);
    }
    return make(new CUniversalEncoder(0, 0, tag, bytes));
}

CEncoding implicitTag(const CEncoding& inner, uint32_t tag, uint32_t cls) { return make(new CTagger(inner, tag, cls, 0)); }
CEncoding explicitTag(const CEncoding& inner, uint32_t tag, uint32_t cls) { return make(new CTagger(inner, tag, cls, 1)); }
CEncoding encodeLazyOctetString(const CEncoding& inner) { return make(new CLazyOctetStringEncoder(inner)); }
// ENUMERATED reuses INTEGER's minimal content under universal tag 10.
CEncoding encodeEnumerated(int32_t value) { return implicitTag(encodeInteger(value), 10, 0); }

}  // namespace BER
