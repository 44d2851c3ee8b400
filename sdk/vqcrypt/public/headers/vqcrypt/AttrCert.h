// X.509 attribute certificates (the RFC 3281 form and the earlier version 1
// form): the reading interfaces of their structures, the owning collections
// the decoders fill, and the attribute certificate, decoded completely when
// it is constructed and seen by chain building and revocation checking
// through the same interfaces as a public-key certificate.
#pragma once
#include <memory>

#include "asn1/Collections.h"
#include "asn1/SequenceOf.h"
#include "vqcrypt/Cert.h"
#include "x509/CertName.h"
#include "x509/Extensions.h"

namespace X509 {

// A GeneralName element read whole.
class IGeneralName {
public:
    virtual BER::CEncoding encode() const { return BER::CEncoding(); }
    virtual void decode(BER::CDecoder& d);
    virtual ~IGeneralName() = default;
    virtual VQCrypt::CGeneralName& generalName() = 0;
};

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serial INTEGER, issuerUID BIT STRING OPTIONAL }
class IIssuerSerial {
public:
    virtual void decode(BER::CDecoder& d);
    virtual ~IIssuerSerial() = default;
    virtual ASN1::ICollectionOf<IGeneralName>& issuer() = 0;
    virtual void setSerial(const VQUtil::CMemBlob& serial) = 0;
    virtual void setIssuerUID(const BER::CBitString& uid) = 0;
};

// The holder: the version 1 subject (a choice of [0] IssuerSerial and [1]
// GeneralNames, explicitly tagged) or the version 2 Holder (a SEQUENCE of the
// implicitly tagged [0] baseCertificateID, [1] entityName and [2]
// objectDigestInfo, the last read over).
class IBaseName {
public:
    virtual void decodeV1Subject(BER::CDecoder& d);
    virtual void decode(BER::CDecoder& d);
    virtual ~IBaseName() = default;
    virtual IIssuerSerial& baseCertificateID() = 0;
    virtual ASN1::ICollectionOf<IGeneralName>& entityName() = 0;
};

class IAttrCertInfo {
public:
    virtual void decode(BER::CDecoder& d);
    virtual ~IAttrCertInfo() = default;
    // The complete AttributeCertificateInfo element.
    virtual void setEncoded(const VQUtil::CMemBlob& element) = 0;
    virtual void setVersion(int version) = 0;
    virtual IBaseName& holder() = 0;
    virtual ASN1::ICollectionOf<IGeneralName>& issuerNames() = 0;
    virtual VQCrypt::ICodec& signature() = 0;
    virtual void setSerialNumber(const VQUtil::CMemBlob& serial) = 0;
    virtual void setNotBefore(const VQUtil::CTime& t) = 0;
    virtual void setNotAfter(const VQUtil::CTime& t) = 0;
    virtual ASN1::ICollectionOf<ASN1::ITypeValuePair>& attributes() = 0;
    virtual void setIssuerUniqueID(const BER::CBitString& id) = 0;
    virtual ASN1::ICollectionOf<ICertExtension>& extensions() = 0;
};

class IAttrCert {
public:
    virtual void decode(BER::CDecoder& d);
    virtual ~IAttrCert() = default;
    virtual IAttrCertInfo& info() = 0;
    virtual VQCrypt::ICodec& signatureAlgorithm() = 0;
    virtual void setSignatureValue(const BER::CBitString& value) = 0;
};

}  // namespace X509

namespace VQCrypt {

// An owning list of Elem behind the collection interface over Iface; new
// elements go to the front, so a decoded collection holds its elements in the
// reverse of their encoded order.
template <class Elem, class Iface>
class CCollectionOf : public VQUtil::CPtrList<Elem>, public ASN1::ICollectionOf<Iface> {
public:
    CCollectionOf() : VQUtil::CPtrList<Elem>(true) {}
    CCollectionOf(const CCollectionOf&) = default;
    CCollectionOf& operator=(const CCollectionOf&) = default;

    VQUtil::CIterator<Iface> begin() const override { return VQUtil::makeIterator<Iface>(list().begin()); }
    VQUtil::CIterator<Iface> end() const override { return VQUtil::makeIterator<Iface>(list().end()); }
    Iface& addNew() override {
        this->push_front(new Elem());
        return *this->front();
    }
    const VQUtil::CPtrList<Elem>& list() const { return *this; }
};

class CGeneralNameAsIGeneralName : public CGeneralName, public X509::IGeneralName {
public:
    CGeneralNameAsIGeneralName() = default;
    CGeneralNameAsIGeneralName(const CGeneralNameAsIGeneralName&) = default;
    using CGeneralName::decode;
    BER::CEncoding encode() const override { return CGeneralName::encode(); }
    void decode(BER::CDecoder& d) override { CGeneralName::decode(d.readElement()); }
    CGeneralName& generalName() override { return *this; }
};

// An attribute: SEQUENCE { type OBJECT IDENTIFIER, values SET OF AttributeValue },
// the values kept whole.
class CTVPairToITypeValuePair : public CTVPair, public ASN1::ITypeValuePair {
public:
    CTVPairToITypeValuePair() = default;
    CTVPairToITypeValuePair(const CTVPairToITypeValuePair&) = default;
    COID getType() const override { return CTVPair::getType(); }
    void setType(const COID& type) override { CTVPair::setType(type); }
    BER::CEncoding encode() const override { return CTVPair::encode(); }
    using CTVPair::decode;
    void decode(BER::CDecoder& d) override;
    BER::CEncoding encodeValue() const override;
    void decodeValue(BER::CDecoder& d) override;
};

using CGeneralNameCollection = CCollectionOf<CGeneralNameAsIGeneralName, X509::IGeneralName>;
using CAttributeCollection = CCollectionOf<CTVPairToITypeValuePair, ASN1::ITypeValuePair>;

class CIssuerSerialImpl : public VQUtil::CBase, public X509::IIssuerSerial {
public:
    ASN1::ICollectionOf<X509::IGeneralName>& issuer() override { return issuer_; }
    void setSerial(const VQUtil::CMemBlob& serial) override { serial_ = serial; }
    void setIssuerUID(const BER::CBitString& uid) override { issuerUID_ = uid; }

    const VQUtil::CMemBlob& serial() const { return serial_; }
    const VQUtil::CMemBlob& issuerUID() const { return issuerUID_; }
    const CGeneralNameCollection& issuerNames() const { return issuer_; }

private:
    VQUtil::CMemBlob serial_;
    VQUtil::CMemBlob issuerUID_;  // content octets of the BIT STRING
    CGeneralNameCollection issuer_;
};

class CBaseNameImpl : public VQUtil::CBase, public X509::IBaseName {
public:
    X509::IIssuerSerial& baseCertificateID() override { return baseCertificateID_; }
    ASN1::ICollectionOf<X509::IGeneralName>& entityName() override { return entityName_; }

    const CIssuerSerialImpl& issuerSerial() const { return baseCertificateID_; }
    const CGeneralNameCollection& entityNames() const { return entityName_; }
    // A baseCertificateID with a serial and at least one issuer name.
    bool hasBaseCertificateID() const;

private:
    CIssuerSerialImpl baseCertificateID_;
    CGeneralNameCollection entityName_;
};

class CIssuerSerial : public VQUtil::CBase {
public:
    explicit CIssuerSerial(const CIssuerSerialImpl& impl) : impl_(impl) {}
    VQUtil::CMemBlob serial() const { return impl_.serial(); }
    VQUtil::CMemBlob issuerUID() const { return impl_.issuerUID(); }
    VQUtil::CIterator<CGeneralName> issuerNamesBegin() const;
    VQUtil::CIterator<CGeneralName> issuerNamesEnd() const;

private:
    CIssuerSerialImpl impl_;
};

class CBaseName : public VQUtil::CBase {
public:
    explicit CBaseName(const CBaseNameImpl& impl) : impl_(impl) {}
    // A copy of the baseCertificateID when it has a serial and an issuer
    // name, otherwise null.
    std::unique_ptr<CIssuerSerial> baseCertificateID() const;
    VQUtil::CIterator<CGeneralName> entityNamesBegin() const;
    VQUtil::CIterator<CGeneralName> entityNamesEnd() const;
    // Whether the public-key certificate `cert` belongs to this holder.
    bool matches(const IBaseCert& cert) const;

private:
    CBaseNameImpl impl_;
};

class CAttrCertImpl;

class CAttrCert : public VQUtil::CBase, public IBaseCert, public ICertID {
public:
    // Decodes the DER AttributeCertificate completely; errors propagate.
    explicit CAttrCert(const VQUtil::CMemBlob& der);
    CAttrCert(const CAttrCert& o);
    CAttrCert& operator=(const CAttrCert&) = delete;
    ~CAttrCert() override;

    IBaseCert* clone() const override { return new CAttrCert(*this); }
    int kind() const override { return 1; }
    VQUtil::CMemBlob encoded() const override;
    const CCertName& subject() const override;
    VQUtil::CIterator<CGeneralName> issuerNamesBegin() const override;
    VQUtil::CIterator<CGeneralName> issuerNamesEnd() const override;
    VQUtil::CMemBlob issuerUniqueID() const override;
    VQUtil::CTime notBefore() const override;
    VQUtil::CTime notAfter() const override;
    bool hasPublicKey() const override { return false; }
    const CPublicKey* publicKey() const override;
    const CAlgorithmID& signatureAlgorithm() const override;
    VQUtil::CMemBlob signatureValue() const override;
    VQUtil::CMemBlob signedBytes() const override;
    IExtensions& extensions() const override;

    const CCertName& issuer() const override;
    VQUtil::CMemBlob serialNumber() const override;

    // 1 or 2.
    int version() const;
    CBaseName holder() const;
    bool isHolder(const IBaseCert& cert) const { return holder().matches(cert); }
    VQUtil::CIterator<ASN1::ITypeValuePair> attributesBegin() const;
    VQUtil::CIterator<ASN1::ITypeValuePair> attributesEnd() const;

private:
    CAttrCertImpl* impl_;
};

namespace Err {
constexpr uint32_t AttrCertDecode = 0x21000050;
constexpr uint32_t AttrCertNoIssuerName = 0x22000012;
constexpr uint32_t HolderBothChoices = 0x22000054;
}  // namespace Err

}  // namespace VQCrypt
