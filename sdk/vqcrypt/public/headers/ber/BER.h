// BER/DER encoding: tag and length parts, the tree of TLV encoders, the shared
// encoding handle and the BIT STRING value type.
#pragma once
#include <cstdint>

#include "vqcrypt/COID.h"
#include "vqutil/COWP.h"
#include "vqutil/Mem.h"
#include "vqutil/Text.h"
#include "vqutil/Time.h"

namespace BER {

// Class values as they sit in the top two bits of a BER identifier octet.
constexpr uint32_t kUniversal = 0x00, kApplication = 0x40, kContext = 0x80, kPrivate = 0xC0;
// The constructed flag is bit 0x20 of the identifier octet; 0 means primitive.
constexpr uint32_t kPrimitive = 0x00, kConstructed = 0x20;
// A length value reserved to mark the indefinite form in a CLength.
constexpr uint32_t kIndefinite = 0xFFFFFFFFu;

class CType {
public:
    // The all-zero default (universal, primitive, tag 0) is what the decoder's Record::isEnd tests
    // for, together with zero length and header length.
    CType(uint32_t cls = 0, uint32_t constructed = 0, uint32_t tag = 0) : cls(cls), constructed(constructed), tag(tag) {}
    virtual ~CType() = default;
    uint32_t tagSize() const;
    void writeTag(VQUtil::CMemBlob& out) const;
    uint32_t cls;
    uint32_t constructed;
    uint32_t tag;
};

class CLength {
public:
    explicit CLength(uint32_t length = 0) : length(length) {}
    virtual ~CLength() = default;
    uint32_t lengthSize() const;
    void writeLength(VQUtil::CMemBlob& out) const;
    uint32_t length;
};

// A node of the encoder tree: its identifier and length come from the two bases, and each concrete
// encoder supplies only writeContent.
class CTLV : public VQUtil::CBase, public CType, public CLength {
public:
    CTLV(uint32_t cls, uint32_t constructed, uint32_t tag, uint32_t length)
        : CType(cls, constructed, tag), CLength(length) {}
    ~CTLV() override = default;
    virtual void writeContent(VQUtil::CMemBlob& out) const = 0;
    uint32_t totalSize() const;
    void write(VQUtil::CMemBlob& out) const;
};

class CEncodingImpl : public VQUtil::CBase {
public:
    explicit CEncodingImpl(CTLV* root = nullptr) : root(root) {}
    CEncodingImpl(const CEncodingImpl&) = delete;  // encodings are shared, never copied
    // The impl owns the whole tree through root; deleting a null root does nothing.
    virtual ~CEncodingImpl() { delete root; }
    CTLV* root;
};
// Encodings are never un-shared; copying one's tree is refused.
CEncodingImpl* cowpCopy(const CEncodingImpl&);

// A handle whose copies share one CEncodingImpl, so copying an encoding never copies its tree.
class CEncoding : public VQUtil::COWPImpl<CEncodingImpl> {
public:
    CEncoding();
    // The encoder must be heap-allocated, because the shared impl deletes it.
    explicit CEncoding(CTLV* root);  // adopts the encoder
    explicit CEncoding(const VQUtil::CMemBlob& tlv);
    uint32_t size() const;
    void writeTo(VQUtil::CMemBlob& out) const;
    VQUtil::CMemBlob toMemBlob() const;
    const CTLV* root() const { return impl().root; }
};

// A BIT STRING: the bytes (most significant bit first) and the count of unused
// bits in the last byte. The bytes are kept as given; the named-bit operations
// (setBit, orWith, trimTrailingZeroBytes) work on the trimmed form.
class CBitString : public VQUtil::CMemBlob {
public:
    CBitString() : unused_(0) {}
    CBitString(const void* bytes, uint32_t count, uint8_t unused);
    // The copy takes both the octets and the unused-bit count.
    CBitString(const CBitString& o) : VQUtil::CMemBlob(o), unused_(o.unused_) {}
    CBitString& operator=(const CBitString& o);

    uint8_t unusedBits() const { return unused_; }
    uint32_t bitCount() const;
    bool bit(uint32_t index) const;
    void setBit(uint32_t index, bool on);
    void append(const CBitString& other);
    void orWith(const CBitString& other);
    void trimTrailingZeroBytes();
    // Strings with equal octets but different unused counts compare unequal.
    bool operator==(const CBitString& o) const { return unused_ == o.unused_ && equals(o); }
    bool operator!=(const CBitString& o) const { return !(*this == o); }

private:
    uint8_t unused_;
};

class CSequenceEncoderImpl;
class CSetEncoderImpl;

// Collects component encodings with add, in call order; finish builds the SEQUENCE from them. It
// is not copyable because it owns impl_ through a raw pointer.
class CSequenceEncoder {
public:
    CSequenceEncoder();
    ~CSequenceEncoder();
    CSequenceEncoder(const CSequenceEncoder&) = delete;
    CSequenceEncoder& operator=(const CSequenceEncoder&) = delete;
    void add(const CEncoding& e);
    CEncoding finish() const;

private:
    CSequenceEncoderImpl* impl_;
};

// Same use as CSequenceEncoder: add the components, then call finish to get the SET.
class CSetEncoder {
public:
    CSetEncoder();
    ~CSetEncoder();
    CSetEncoder(const CSetEncoder&) = delete;
    CSetEncoder& operator=(const CSetEncoder&) = delete;
    void add(const CEncoding& e);
    CEncoding finish() const;

private:
    CSetEncoderImpl* impl_;
};

// The class and constructed values here are the identifier bits above, e.g. kContext and
// kConstructed.
CEncoding encodeUniversal(uint32_t cls, uint32_t constructed, uint32_t tag, const VQUtil::CMemBlob& content);
CEncoding encodeOctetString(const VQUtil::CMemBlob& octets);
CEncoding encodeBitString(const CBitString& bits);
CEncoding encodeBoolean(bool value);
CEncoding encodeInteger(int32_t value);
CEncoding encodeNull();
CEncoding encodeOID(const VQCrypt::COID& oid);
CEncoding encodeTime(const VQUtil::CTime& time, uint32_t tag);
CEncoding encodeText(const VQUtil::CText& text, uint32_t tag);
// Argument order is tag, then class, the reverse of encodeUniversal's class-first order.
CEncoding implicitTag(const CEncoding& inner, uint32_t tag, uint32_t cls);
// Like implicitTag, takes the tag before the class.
CEncoding explicitTag(const CEncoding& inner, uint32_t tag, uint32_t cls);
CEncoding encodeLazyOctetString(const CEncoding& inner);
CEncoding encodeEnumerated(int32_t value);

}  // namespace BER
