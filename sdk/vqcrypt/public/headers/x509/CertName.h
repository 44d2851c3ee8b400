// Distinguished names (kept as DER and, on demand, as a flat list of
// attributes), general names and directory strings, with the SDK's own
// comparison rules and text form.
#pragma once
#include <cstdint>

#include "asn1/SequenceOf.h"
#include "vqutil/COWP.h"
#include "vqutil/Text.h"
#include "x509/X509.h"

namespace VQCrypt {

// One attribute of a name, as users see it.
class CCertNameAttribute : public VQUtil::VirtualDestructor {
public:
    virtual COID type() const = 0;
    // The value as text: the decoded string, the joined lines of a postal
    // address, the time of a date of birth, or the upper-case hexadecimal
    // form of any other value element.
    virtual VQUtil::CText text() const = 0;
    // The complete value element (tag and length included).
    virtual VQUtil::CMemBlob value() const = 0;
};

class CCertNameImpl : public VQUtil::CBase, public X509::IName {
public:
    class RDNAttribute : public VQUtil::CBase, public ASN1::ITypeValuePair, public CCertNameAttribute {
    public:
        RDNAttribute() = default;
        RDNAttribute(const RDNAttribute&) = default;

        COID type() const override { return type_; }
        VQUtil::CText text() const override;
        VQUtil::CMemBlob value() const override { return value_; }

        COID getType() const override { return type_; }
        void setType(const COID& type) override { type_ = type; }
        BER::CEncoding encodeValue() const override;
        void decodeValue(BER::CDecoder& d) override;

        // The stored text (no conversion by type).
        const VQUtil::CText& storedText() const { return text_; }
        const VQUtil::CMemBlob& valueElement() const { return value_; }
        // Attribute equality of the name comparison rules.
        bool equals(const RDNAttribute& other) const;

    private:
        COID type_;
        VQUtil::CMemBlob value_;
        VQUtil::CText text_;
    };
    using AttributeList = VQUtil::CPtrList<RDNAttribute>;

    CCertNameImpl() = default;
    explicit CCertNameImpl(const VQUtil::CMemBlob& der) : der_(der) {}
    CCertNameImpl(const CCertNameImpl& o);
    CCertNameImpl& operator=(const CCertNameImpl&) = delete;
    ~CCertNameImpl() override;

    // X509::IName: the name's DER as stored, and a decode that only keeps the
    // element.
    BER::CEncoding encode() const override;
    void decode(BER::CDecoder& d) override;
    VQUtil::CIterator<ASN1::ITypeValuePair> begin() const override;
    VQUtil::CIterator<ASN1::ITypeValuePair> end() const override;
    ASN1::ITypeValuePair& addAttribute() override;

    // der when not empty, else the encoding of the attributes.
    VQUtil::CMemBlob derBytes() const;
    const VQUtil::CMemBlob& der() const { return der_; }
    void clearDer() { der_.clear(); }
    // Decoded from der on first use; a der that is no Name raises 0x21000005.
    AttributeList& attributes() const;

private:
    VQUtil::CMemBlob der_;
    mutable AttributeList* attributes_ = nullptr;
};

class CCertName : public VQUtil::CBase, public ICodec {
public:
    CCertName();
    explicit CCertName(const VQUtil::CMemBlob& der);
    CCertName(const CCertName& o) = default;
    CCertName& operator=(const CCertName& o) = default;

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CCertName(*this); }

    bool equals(const CCertName& other) const;
    bool isSubsetOf(const CCertName& other) const;
    bool isEmpty() const;
    VQUtil::CIterator<CCertNameAttribute> attributesBegin() const;
    VQUtil::CIterator<CCertNameAttribute> attributesEnd() const;
    VQUtil::CText toText() const;
    VQUtil::CText valuesOf(const COID& type) const;
    VQUtil::CText emailAddresses() const;
    void addMissing(const CCertName& other);

    VQUtil::CMemBlob derBytes() const { return cell_.impl().derBytes(); }
    const CCertNameImpl& impl() const { return cell_.impl(); }
    // The name as the structure codecs fill it (un-shares first).
    X509::IName& forDecoding() { return cell_.implForWrite(); }
    bool sharesWith(const CCertName& o) const { return cell_.sharesWith(o.cell_); }

private:
    VQUtil::COWPImpl<CCertNameImpl> cell_;
};

// GeneralName: the choice number (0 otherName … 8 registeredID) and the
// chosen alternative as a complete element with its universal tag (kind 4:
// the Name's DER).
class CGeneralName : public VQUtil::CBase, public ICodec {
public:
    enum Kind : int32_t {
        kOtherName = 0,
        kRFC822Name = 1,
        kDNSName = 2,
        kX400Address = 3,
        kDirectoryName = 4,
        kEDIPartyName = 5,
        kURI = 6,
        kIPAddress = 7,
        kRegisteredID = 8,
    };

    CGeneralName() = default;
    CGeneralName(const CGeneralName&) = default;
    CGeneralName& operator=(const CGeneralName&) = default;
    CGeneralName(int32_t kind, const VQUtil::CMemBlob& value) : kind_(kind), value_(value) {}
    // From one complete, context-tagged GeneralName element.
    explicit CGeneralName(const VQUtil::CMemBlob& der) { decode(der); }
    CGeneralName(int32_t kind, const ICodec& value);

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CGeneralName(*this); }

    int32_t kind() const { return kind_; }
    const VQUtil::CMemBlob& value() const { return value_; }
    CCertName toCertName() const;
    VQUtil::CText uriText() const;
    void setURI(const VQUtil::CText& uri);
    bool equals(const CGeneralName& other) const;

private:
    int32_t kind_ = 0;
    VQUtil::CMemBlob value_;
};

// DirectoryString: written as UTF8String, read from any string type.
class CDirectoryString : public VQUtil::CBase, public ICodec {
public:
    CDirectoryString() = default;
    explicit CDirectoryString(const VQUtil::CText& text) : text_(text) {}
    explicit CDirectoryString(const VQUtil::CMemBlob& der) { decode(der); }
    CDirectoryString(const CDirectoryString&) = default;

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CDirectoryString(*this); }
    virtual void decode(BER::CDecoder& d);

    const VQUtil::CText& text() const { return text_; }

private:
    VQUtil::CText text_;
};

using CGeneralNames = CCodecSequenceOf<CGeneralName>;

// The first text followed by the second.
VQUtil::CText concatTexts(const VQUtil::CText& first, const VQUtil::CText& second);

// The short name of an attribute type in the text form of names, or null.
const char* attributeShortName(const COID& type);

}  // namespace VQCrypt
