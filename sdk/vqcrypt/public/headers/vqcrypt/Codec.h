// Codecs (encodable ASN.1 values) and type-value pairs: SEQUENCE { type OBJECT
// IDENTIFIER, value ANY DEFINED BY type OPTIONAL } and ordered sets of them.
#pragma once
#include <map>

#include "ber/BER.h"
#include "ber/Decoder.h"
#include "vqcrypt/COID.h"
#include "vqutil/Iterator.h"

namespace VQCrypt {

// The caller owns the object that clone returns: CTVPairImpl deletes the clone it takes from a
// value, and CDumbCodec allocates its clones with new.
class ICodec {
public:
    virtual BER::CEncoding encode() const = 0;
    virtual void decode(const VQUtil::CMemBlob& encoding) = 0;
    virtual ICodec* clone() const = 0;
    virtual ~ICodec() = default;
};

// The complete octets of one encoding, kept as they are.
class CDumbCodec : public VQUtil::CBase, public ICodec {
public:
    CDumbCodec() = default;
    explicit CDumbCodec(const VQUtil::CMemBlob& octets) : octets_(octets) {}
    // encode wraps the stored octets unchanged, and decode stores the given bytes without parsing
    // them, so a decode followed by an encode returns the same bytes.
    BER::CEncoding encode() const override { return BER::CEncoding(octets_); }
    void decode(const VQUtil::CMemBlob& encoding) override { octets_ = encoding; }
    ICodec* clone() const override { return new CDumbCodec(*this); }
    const VQUtil::CMemBlob& octets() const { return octets_; }

private:
    VQUtil::CMemBlob octets_;
};

class ITVPair : public VQUtil::VirtualDestructor {
public:
    virtual COID getType() const = 0;
    virtual void setType(const COID& type) = 0;
    virtual ICodec* getValue() = 0;
    virtual const ICodec* getValue() const = 0;
    virtual void setValue(ICodec* value) = 0;  // adopted; null for no value
};

}  // namespace VQCrypt

namespace ASN1 {

// A subclass supplies getType, encodeValue and decodeValue; encode and decode are virtual but not
// pure, so a subclass need not write the whole-pair encoding itself.
class ITypeValuePair {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ITypeValuePair() = default;
    virtual VQCrypt::COID getType() const = 0;
    // Default: checks that the type equals getType (pairs of a fixed type).
    virtual void setType(const VQCrypt::COID& type);
    virtual BER::CEncoding encodeValue() const = 0;
    virtual void decodeValue(BER::CDecoder& d) = 0;
};

// Only iteration and insert by type are pure here; encode and decode are not pure, so an
// implementation can rely on them.
class ITypeValuePairSet {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ITypeValuePairSet() = default;
    virtual VQUtil::CIterator<ITypeValuePair> begin() const = 0;
    virtual VQUtil::CIterator<ITypeValuePair> end() const = 0;
    virtual VQUtil::CIterator<ITypeValuePair> insert(const VQCrypt::COID& type) = 0;
};

}  // namespace ASN1

namespace VQCrypt {

// Owns value_: the destructor deletes it, copying clones it, and assignment is deleted, so two
// pairs never hold the same codec pointer.
class CTVPairImpl : public VQUtil::CBase, public virtual ITVPair, public virtual ASN1::ITypeValuePair {
public:
    CTVPairImpl() = default;
    // Takes ownership of adopted, which may be null for a pair with no value.
    CTVPairImpl(const COID& type, ICodec* adopted) : type_(type), value_(adopted) {}
    // Stores a clone, so the caller keeps its own value.
    CTVPairImpl(const COID& type, const ICodec& value) : type_(type), value_(value.clone()) {}
    // A null value stays null in the copy; any other value is cloned.
    CTVPairImpl(const CTVPairImpl& o) : type_(o.type_), value_(o.value_ ? o.value_->clone() : nullptr) {}
    CTVPairImpl& operator=(const CTVPairImpl&) = delete;
    ~CTVPairImpl() override { delete value_; }

    COID getType() const override { return type_; }
    void setType(const COID& type) override { type_ = type; }
    ICodec* getValue() override { return value_; }
    const ICodec* getValue() const override { return value_; }
    void setValue(ICodec* value) override;
    BER::CEncoding encodeValue() const override;
    void decodeValue(BER::CDecoder& d) override;

private:
    COID type_;
    ICodec* value_ = nullptr;
};

// Reads go through impl() and changes through implForWrite(); copying and assignment copy the
// handle.
class CTVPair : public VQUtil::CBase, public VQUtil::COWPImpl<CTVPairImpl>, public ITVPair, public ICodec {
public:
    CTVPair();
    CTVPair(const COID& type, const ICodec& value);
    CTVPair(const COID& type, const VQUtil::CMemBlob& valueEncoding);
    explicit CTVPair(const VQUtil::CMemBlob& pairEncoding);
    CTVPair(const CTVPair& o) = default;
    CTVPair& operator=(const CTVPair& o) = default;

    COID getType() const override { return impl().getType(); }
    void setType(const COID& type) override { implForWrite().setType(type); }
    // Uses implForWrite even though it only reads, because the caller may change the codec it gets
    // back.
    ICodec* getValue() override { return implForWrite().getValue(); }
    const ICodec* getValue() const override { return impl().getValue(); }
    void setValue(ICodec* value) override { implForWrite().setValue(value); }

    // Encodes through the implementation's ASN.1 pair view, built from its type and encodeValue.
    BER::CEncoding encode() const override { return impl().ASN1::ITypeValuePair::encode(); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    // The new handle is a copy of this one, made by the defaulted copy constructor.
    ICodec* clone() const override { return new CTVPair(*this); }
};

// map_ keyed by COID holds at most one value per type, and iteration follows COID::operator<.
// Values are raw ICodec pointers handed in through set, so copying is written out by hand and
// assignment is deleted.
class CTVPairSet : public VQUtil::CBase, public ASN1::ITypeValuePairSet {
public:
    using Map = std::map<COID, ICodec*>;

    CTVPairSet() = default;
    CTVPairSet(const CTVPairSet& o);
    CTVPairSet& operator=(const CTVPairSet&) = delete;
    ~CTVPairSet() override;

    // The set seen as data.
    VQUtil::CIterator<ITVPair> beginPairs();
    VQUtil::CIterator<const ITVPair> beginPairs() const;
    VQUtil::CIterator<ITVPair> endPairs();
    VQUtil::CIterator<const ITVPair> endPairs() const;
    VQUtil::CIterator<ITVPair> find(const COID& type);
    VQUtil::CIterator<const ITVPair> find(const COID& type) const;
    // Takes the codec as adopted. It is virtual so that CTVPairSetWithEncodingCaching can handle
    // its own changes.
    virtual void set(const COID& type, ICodec* adopted);
    std::size_t size() const { return map_.size(); }

    // The set seen as ASN.1.
    VQUtil::CIterator<ASN1::ITypeValuePair> begin() const override;
    VQUtil::CIterator<ASN1::ITypeValuePair> end() const override;
    VQUtil::CIterator<ASN1::ITypeValuePair> insert(const COID& type) override;

protected:
    void erase(const COID& type);
    mutable Map map_;
};

// Overrides encode, decode and set together. cached_ is a pointer to a kept encoding and is null
// until one is stored.
class CTVPairSetWithEncodingCaching : public CTVPairSet {
public:
    CTVPairSetWithEncodingCaching() = default;
    CTVPairSetWithEncodingCaching(const CTVPairSetWithEncodingCaching& o);
    ~CTVPairSetWithEncodingCaching() override;
    BER::CEncoding encode() const override;
    void decode(BER::CDecoder& d) override;
    void set(const COID& type, ICodec* adopted) override;

private:
    VQUtil::CMemBlob* cached_ = nullptr;
};

}  // namespace VQCrypt
