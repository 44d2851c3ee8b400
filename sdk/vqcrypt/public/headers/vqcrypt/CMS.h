// CMS (PKCS #7) messages: ContentInfo, Data and SignedData, the SignerInfo
// with its signed and unsigned attributes, and the signer identifier
// (IssuerAndSerialNumber).
#pragma once
#include <cstdint>

#include "asn1/Collections.h"
#include "asn1/SequenceOf.h"
#include "vqcrypt/AlgorithmID.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "x509/CertName.h"

namespace VQUtil {

// A decoded object's validity: a decode clears it first and sets it when it
// completes; checked operations refuse an invalid object with 0x1000000b.
class CValidity {
public:
    void checkValid() const;
    bool valid = true;
};

}  // namespace VQUtil

namespace ASN1 {

// SET OF over a collection: the elements' encodings ordered by their octets,
// identical ones kept once.
template <class T>
BER::CEncoding encodeSetOf(const ICollectionOf<T>& c) {
    BER::CSetEncoder set;
    for (auto it = c.begin(), e = c.end(); it != e; ++it) set.add((*it).encode());
    return set.finish();
}

template <class T>
void decodeSetOf(ICollectionOf<T>& c, BER::CDecoder& d) {
    d.enter(0, 17);
    while (d.hasMore()) c.addNew().decode(d);
    d.leave(0, 17);
}

// A version INTEGER that must lie between Lo and Hi.
template <int Lo, int Hi>
class IVersionRange : public IVersion {
public:
    BER::CEncoding encodeVersion() const override {
        checkVersion(version(), 267);
        return BER::encodeInteger(version());
    }
    void decodeVersion(BER::CDecoder& d) override {
        bool overflow = false;
        int32_t v = d.readInteger(&overflow);
        checkVersion(overflow ? Lo - 1 : v, 276);
        setVersion(v);
    }

private:
    static void checkVersion(int32_t v, int line) {
        VQUtil::throwUnless(v >= Lo && v <= Hi, VQUtil::Err::BadVersion, "ASN1", line);
    }
};

}  // namespace ASN1

namespace PKCS7 {

class IData {
public:
    virtual BER::CEncoding encode() const = 0;
    virtual void decode(BER::CDecoder& d) = 0;
    virtual ~IData() = default;
};

class IIssuerAndSerialNumber {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~IIssuerAndSerialNumber() = default;
    virtual X509::IName& issuer() const = 0;
    // Content octets of the INTEGER.
    virtual VQUtil::CMemBlob serialNumber() const = 0;
    virtual void setSerialNumber(const VQUtil::CMemBlob& serial) = 0;
};

// SignerInfo, version 1 only (the signer named by issuer and serial number).
class ISignerInfo : public ASN1::IVersionDefault<1> {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    ~ISignerInfo() override = default;
    virtual IIssuerAndSerialNumber& sid() const = 0;
    virtual ASN1::ITypeValuePair& digestAlgorithm() const = 0;
    virtual ASN1::ITypeValuePairSet& authenticatedAttributes() const = 0;
    virtual ASN1::ITypeValuePair& digestEncryptionAlgorithm() const = 0;
    virtual VQUtil::CMemBlob encryptedDigest() const = 0;
    virtual void setEncryptedDigest(const VQUtil::CMemBlob& signature) = 0;
    virtual ASN1::ITypeValuePairSet& unauthenticatedAttributes() const = 0;
};

class ISignedData : public ASN1::IVersionRange<1, 3> {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ASN1::ICollectionOf<ASN1::ITypeValuePair>& digestAlgorithms() const = 0;
    virtual ASN1::ITypeValuePair& encapContentInfo() const = 0;
    virtual ASN1::ICollectionOf<ASN1::IAnything>& certificates() const = 0;
    virtual ASN1::ICollectionOf<ASN1::IAnything>& crls() const = 0;
    virtual ASN1::ICollectionOf<ISignerInfo>& signerInfos() const = 0;
};

}  // namespace PKCS7

namespace VQCrypt {

// The complete octets of one element, tag and length included.
class CAnything : public VQUtil::CMemBlob, public ASN1::IAnything {
public:
    CAnything() = default;
    explicit CAnything(const VQUtil::CMemBlob& octets) : VQUtil::CMemBlob(octets) {}
    CAnything(const CAnything& o) : VQUtil::CMemBlob(o), ASN1::IAnything() {}
    BER::CEncoding encode() const override { return BER::CEncoding(*this); }
    void decode(BER::CDecoder& d) override { VQUtil::CMemBlob::operator=(d.readElement()); }
};

// An owning list of T seen as a collection of I; new elements go to the
// front, so a decoded collection lists its elements in the reverse of their
// encoded order.
template <class T, class I>
class CCollectionOf : public VQUtil::CPtrList<T>, public ASN1::ICollectionOf<I> {
public:
    CCollectionOf() : VQUtil::CPtrList<T>(true) {}
    CCollectionOf(const CCollectionOf&) = default;

    VQUtil::CIterator<I> begin() const override { return VQUtil::makeIterator<I>(items().begin()); }
    VQUtil::CIterator<I> end() const override { return VQUtil::makeIterator<I>(items().end()); }
    I& addNew() override {
        T* element = new T();
        this->push_front(element);
        return *element;
    }
    const VQUtil::CPtrList<T>& items() const { return *this; }
    VQUtil::CPtrList<T>& items() { return *this; }
};

// The digest algorithms of a SignedData, each seen through its pair.
class CAlgorithmIDCollection : public VQUtil::CPtrList<CAlgorithmID>, public ASN1::ICollectionOf<ASN1::ITypeValuePair> {
public:
    CAlgorithmIDCollection() : VQUtil::CPtrList<CAlgorithmID>(true) {}
    CAlgorithmIDCollection(const CAlgorithmIDCollection&) = default;

    VQUtil::CIterator<ASN1::ITypeValuePair> begin() const override;
    VQUtil::CIterator<ASN1::ITypeValuePair> end() const override;
    ASN1::ITypeValuePair& addNew() override;
    const VQUtil::CPtrList<CAlgorithmID>& items() const { return *this; }
};

// ---------------------------------------------------------------------------
// ContentInfo and Data.

class CMSSignedData;

class CMSContentInfoImpl : public CTVPairImpl {
public:
    CMSContentInfoImpl() = default;
    CMSContentInfoImpl(const COID& type, ICodec* adopted) : CTVPairImpl(type, adopted) {}
    CMSContentInfoImpl(const CMSContentInfoImpl&) = default;
    // [0] EXPLICIT around the content's encoding; nothing for an empty one.
    BER::CEncoding encodeValue() const override;
    void decodeValue(BER::CDecoder& d) override;
};

class CMSContentInfo : public VQUtil::CBase, public ICodec {
public:
    // Type data, the content cloned.
    explicit CMSContentInfo(const ICodec& content);
    // Decoded at once.
    explicit CMSContentInfo(const VQUtil::CMemBlob& encoding);
    CMSContentInfo(const CMSContentInfo& o);
    CMSContentInfo& operator=(const CMSContentInfo& o);
    ~CMSContentInfo() override;

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CMSContentInfo(*this); }

    COID contentType() const;
    // The content as a SignedData (owned by this object), decoded once;
    // null when there is no content. Raises 0x22000014 for another type.
    CMSSignedData* asSignedData();
    // The contents octets of the content's encoding (the digest input).
    VQUtil::CMemBlob contentOctets() const;
    // The pair, for the structure codecs (un-shared first).
    CMSContentInfoImpl& pairForWrite() { return cell_.implForWrite(); }

private:
    VQUtil::COWPImpl<CMSContentInfoImpl> cell_;
};

class CMSDataImpl : public VQUtil::CBase, public PKCS7::IData, public VQUtil::CValidity {
public:
    CMSDataImpl() = default;
    CMSDataImpl(const CMSDataImpl& o);
    CMSDataImpl& operator=(const CMSDataImpl&) = delete;
    ~CMSDataImpl() override;

    BER::CEncoding encode() const override;
    void decode(BER::CDecoder& d) override;
    BER::CEncoding encodeContent() const;
    void decodeContent(const VQUtil::CMemBlob& encoding);

    VQUtil::CMemBlob data() const;
    void setData(const VQUtil::CMemBlob& data);

private:
    VQUtil::CMemBlob* data_ = nullptr;
    ICodec* codec_ = nullptr;
};

class CMSData : public VQUtil::CBase, public ICodec {
public:
    CMSData();
    CMSData(const CMSData& o);
    CMSData& operator=(const CMSData& o);
    ~CMSData() override;

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CMSData(*this); }

    const CMSDataImpl& impl() const { return cell_.impl(); }
    CMSDataImpl& implForWrite() { return cell_.implForWrite(); }

private:
    VQUtil::COWPImpl<CMSDataImpl> cell_;
};

// ---------------------------------------------------------------------------
// Signer identifier.

class CCertIDImpl : public VQUtil::CBase, public PKCS7::IIssuerAndSerialNumber {
public:
    CCertIDImpl() = default;
    CCertIDImpl(const CCertName& issuer, const VQUtil::CMemBlob& serial) : issuer_(issuer), serial_(serial) {}
    CCertIDImpl(const CCertIDImpl& o) : VQUtil::CBase(), PKCS7::IIssuerAndSerialNumber(), issuer_(o.issuer_), serial_(o.serial_) {}

    X509::IName& issuer() const override { return issuer_.forDecoding(); }
    VQUtil::CMemBlob serialNumber() const override { return serial_; }
    void setSerialNumber(const VQUtil::CMemBlob& serial) override { serial_ = serial; }
    const CCertName& issuerName() const { return issuer_; }

private:
    mutable CCertName issuer_;
    VQUtil::CMemBlob serial_;
};

class CCertID : public VQUtil::CBase, public ICertID, public ICodec {
public:
    CCertID();
    explicit CCertID(const ICertID& identity);
    CCertID(const CCertID& o);
    CCertID& operator=(const CCertID& o);
    ~CCertID() override;

    const CCertName& issuer() const override { return cell_.impl().issuerName(); }
    VQUtil::CMemBlob serialNumber() const override { return cell_.impl().serialNumber(); }

    BER::CEncoding encode() const override { return cell_.impl().encode(); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CCertID(*this); }

    CCertIDImpl& implForWrite() { return cell_.implForWrite(); }

private:
    VQUtil::COWPImpl<CCertIDImpl> cell_;
};

// ---------------------------------------------------------------------------
// SignerInfo.

class CMSSignerInfo : public ICertID {
public:
    // True when the signature checks over the content of `content`
    // (through the signed attributes when there are any); a wrong signature
    // gives false, missing content or malformed attributes raise.
    virtual bool verify(const CMSContentInfo& content, const IPublicKey& key) const = 0;
    virtual bool verifyDetached(VQUtil::IDataSource& data, const IPublicKey& key) const = 0;
    // Whether this countersignature checks over the signature of `signer`.
    virtual bool verifyCountersignature(const CMSSignerInfo& signer, const IPublicKey& key) const = 0;
    CAlgorithmID digestAlgorithm() const { return digestAlgorithmID(); }
    CAlgorithmID digestEncryptionAlgorithm() const { return signatureAlgorithmID(); }
    virtual VQUtil::CMemBlob encryptedDigest() const = 0;
    virtual bool hasSigningTime() const = 0;
    // The signingTime attribute's time; the current time when there is none.
    virtual VQUtil::CTime signingTime() const = 0;
    virtual VQUtil::CIterator<const CMSSignerInfo> countersignaturesBegin() const = 0;
    virtual VQUtil::CIterator<const CMSSignerInfo> countersignaturesEnd() const = 0;
    // The first countersignature whose issuer and serial equal `id`, or the end.
    virtual VQUtil::CIterator<const CMSSignerInfo> findCountersignature(const ICertID& id) const = 0;
    virtual CTVPairSet& unsignedAttributes() = 0;
    virtual const CTVPairSet& unsignedAttributes() const = 0;
    virtual const CTVPairSetWithEncodingCaching& signedAttributes() const = 0;
    // Change the signed attributes and sign them again through `signer`
    // (a missing messageDigest is recovered from the current signature with
    // `key`, which must then be a CPublicKey). Refused with 0x2200000e while
    // the signed attributes hold a countersignature.
    virtual void setSigningTime(const VQUtil::CTime& time, const IPublicKey& key, ISigner& signer) = 0;
    virtual void addSignedAttribute(const COID& type, const VQUtil::CMemBlob& value, const IPublicKey& key,
                                    ISigner& signer) = 0;

protected:
    virtual CAlgorithmID digestAlgorithmID() const = 0;
    virtual CAlgorithmID signatureAlgorithmID() const = 0;
};

class CMSSignerInfoImpl : public VQUtil::CBase, public CMSSignerInfo, public PKCS7::ISignerInfo, public VQUtil::CValidity {
public:
    CMSSignerInfoImpl();
    CMSSignerInfoImpl(const CMSSignerInfoImpl& o);
    CMSSignerInfoImpl& operator=(const CMSSignerInfoImpl&) = delete;
    ~CMSSignerInfoImpl() override;

    // ICertID.
    const CCertName& issuer() const override { return sid_.issuer(); }
    VQUtil::CMemBlob serialNumber() const override { return sid_.serialNumber(); }

    // CMSSignerInfo.
    bool verify(const CMSContentInfo& content, const IPublicKey& key) const override;
    bool verifyDetached(VQUtil::IDataSource& data, const IPublicKey& key) const override;
    bool verifyCountersignature(const CMSSignerInfo& signer, const IPublicKey& key) const override;
    VQUtil::CMemBlob encryptedDigest() const override { return signature_; }
    bool hasSigningTime() const override;
    VQUtil::CTime signingTime() const override;
    VQUtil::CIterator<const CMSSignerInfo> countersignaturesBegin() const override;
    VQUtil::CIterator<const CMSSignerInfo> countersignaturesEnd() const override;
    VQUtil::CIterator<const CMSSignerInfo> findCountersignature(const ICertID& id) const override;
    CTVPairSet& unsignedAttributes() override { return unsigned_; }
    const CTVPairSet& unsignedAttributes() const override { return unsigned_; }
    const CTVPairSetWithEncodingCaching& signedAttributes() const override { return signed_; }
    void setSigningTime(const VQUtil::CTime& time, const IPublicKey& key, ISigner& signer) override;
    void addSignedAttribute(const COID& type, const VQUtil::CMemBlob& value, const IPublicKey& key,
                            ISigner& signer) override;

    // PKCS7::ISignerInfo.
    BER::CEncoding encode() const override;
    void decode(BER::CDecoder& d) override;
    PKCS7::IIssuerAndSerialNumber& sid() const override { return sid_.implForWrite(); }
    ASN1::ITypeValuePair& digestAlgorithm() const override { return digest_.pair().implForWrite(); }
    ASN1::ITypeValuePairSet& authenticatedAttributes() const override { return signed_; }
    ASN1::ITypeValuePair& digestEncryptionAlgorithm() const override { return sigAlg_.pair().implForWrite(); }
    void setEncryptedDigest(const VQUtil::CMemBlob& signature) override { signature_ = signature; }
    ASN1::ITypeValuePairSet& unauthenticatedAttributes() const override { return unsigned_; }

    // The octets the signature covers when signed attributes are present.
    VQUtil::CMemBlob signedAttributeOctets() const;

protected:
    CAlgorithmID digestAlgorithmID() const override { return digest_; }
    CAlgorithmID signatureAlgorithmID() const override { return sigAlg_; }

private:
    bool verifyWithAttributes(const VQUtil::CMemBlob& digest, const IPublicKey& key) const;
    void requireNoCountersignature(int line);
    void resign(const IPublicKey& key, ISigner& signer);

    mutable CCertID sid_;
    mutable CAlgorithmID digest_;
    mutable CAlgorithmID sigAlg_;
    VQUtil::CMemBlob signature_;
    COID* contentType_ = nullptr;
    mutable CTVPairSet unsigned_;
    mutable CTVPairSetWithEncodingCaching signed_;
};

// ---------------------------------------------------------------------------
// SignedData.

class CMSSignedDataImpl : public VQUtil::CBase, public PKCS7::ISignedData, public VQUtil::CValidity {
public:
    using Anythings = CCollectionOf<CAnything, ASN1::IAnything>;
    using SignerInfos = CCollectionOf<CMSSignerInfoImpl, PKCS7::ISignerInfo>;

    CMSSignedDataImpl();
    CMSSignedDataImpl(const CMSSignedDataImpl& o);
    CMSSignedDataImpl& operator=(const CMSSignedDataImpl&) = delete;

    BER::CEncoding encode() const override;
    void decode(BER::CDecoder& d) override;
    int version() const override { return version_; }
    void setVersion(int v) override { version_ = v; }
    ASN1::ICollectionOf<ASN1::ITypeValuePair>& digestAlgorithms() const override { return digests_; }
    ASN1::ITypeValuePair& encapContentInfo() const override { return content_.pairForWrite(); }
    ASN1::ICollectionOf<ASN1::IAnything>& certificates() const override { return choices_; }
    ASN1::ICollectionOf<ASN1::IAnything>& crls() const override { return crls_; }
    ASN1::ICollectionOf<PKCS7::ISignerInfo>& signerInfos() const override { return signers_; }

    // The typed views of the same members.
    const CAlgorithmIDCollection& digestAlgorithmList() const { return digests_; }
    CMSContentInfo& encapsulatedContent() const { return content_; }
    const Anythings& certificateChoices() const { return choices_; }
    const Anythings& publicKeyCertificates() const { return certs_; }
    const Anythings& attributeCertificates() const { return attrCerts_; }
    const Anythings& crlList() const { return crls_; }
    const SignerInfos& signerInfoList() const { return signers_; }

private:
    mutable CAlgorithmIDCollection digests_;
    mutable Anythings choices_;
    Anythings certs_;
    Anythings attrCerts_;
    mutable Anythings crls_;
    mutable SignerInfos signers_;
    mutable CMSContentInfo content_;
    int32_t version_ = 1;
};

class CMSSignedData : public VQUtil::CBase, public ICodec {
public:
    CMSSignedData();
    // From one SignedData (not a ContentInfo); a malformed one raises
    // 0x21000009.
    explicit CMSSignedData(const VQUtil::CMemBlob& encoding);
    CMSSignedData(const CMSSignedData& o);
    CMSSignedData& operator=(const CMSSignedData& o);
    ~CMSSignedData() override;
    // The SignedData inside a ContentInfo of type signedData.
    static CMSSignedData fromContentInfo(const VQUtil::CMemBlob& contentInfo);

    BER::CEncoding encode() const override { return impl_->encode(); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CMSSignedData(*this); }

    // Each element of the crls field, a CRL's complete DER.
    VQUtil::CIterator<const VQUtil::CMemBlob> crlsBegin() const;
    VQUtil::CIterator<const VQUtil::CMemBlob> crlsEnd() const;

    const CMSSignedDataImpl& impl() const { return *impl_; }
    CMSSignedDataImpl& impl() { return *impl_; }

private:
    CMSSignedDataImpl* impl_;
};

// ---------------------------------------------------------------------------
// Attribute values: each codes the attribute's SET holding one value.

class CAttributeValue : public VQUtil::CBase, public ICodec {
public:
    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    virtual BER::CEncoding encodeValue() const = 0;
    virtual void decodeValue(BER::CDecoder& d) = 0;
};

class CContentTypeAttr : public CAttributeValue {
public:
    static constexpr int kAttribute = KnownOID::ContentType;
    CContentTypeAttr() = default;
    explicit CContentTypeAttr(const COID& type) : type(type) {}
    explicit CContentTypeAttr(const VQUtil::CMemBlob& set) { decode(set); }
    BER::CEncoding encodeValue() const override { return BER::encodeOID(type); }
    void decodeValue(BER::CDecoder& d) override { type = d.readOID(); }
    ICodec* clone() const override { return new CContentTypeAttr(*this); }
    COID type;
};

class CMessageDigestAttr : public CAttributeValue {
public:
    static constexpr int kAttribute = KnownOID::MessageDigest;
    CMessageDigestAttr() = default;
    // isSet: the blob is the attribute's SET, else the digest itself.
    CMessageDigestAttr(const VQUtil::CMemBlob& blob, bool isSet);
    BER::CEncoding encodeValue() const override { return BER::encodeOctetString(digest); }
    void decodeValue(BER::CDecoder& d) override { digest = d.readOctetString(); }
    ICodec* clone() const override { return new CMessageDigestAttr(*this); }
    VQUtil::CMemBlob digest;
};

// Written as UTCTime, read from either time type.
class CSigningTimeAttr : public CAttributeValue, public VQUtil::CTime {
public:
    static constexpr int kAttribute = KnownOID::SigningTime;
    CSigningTimeAttr() = default;
    explicit CSigningTimeAttr(const VQUtil::CTime& t) : VQUtil::CTime(t) {}
    explicit CSigningTimeAttr(const VQUtil::CMemBlob& set) { decode(set); }
    BER::CEncoding encodeValue() const override { return BER::encodeTime(*this, VQUtil::kUTCTime); }
    void decodeValue(BER::CDecoder& d) override { VQUtil::CTime::operator=(d.readTime()); }
    ICodec* clone() const override { return new CSigningTimeAttr(*this); }
};

// The SignerInfos of a countersignature attribute, in encoding order.
class CCountersignatureAttr : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kAttribute = KnownOID::CounterSignature;
    using List = VQUtil::CPtrList<CMSSignerInfoImpl>;
    CCountersignatureAttr() = default;
    CCountersignatureAttr(const CCountersignatureAttr&) = default;
    explicit CCountersignatureAttr(const VQUtil::CMemBlob& set) { decode(set); }
    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CCountersignatureAttr(*this); }
    List signers{true};
};

// Raises 0x22000014 unless the pair's type is the known identifier.
void requireAttributeType(const ITVPair& pair, int knownIndex);

// The value of the attribute A::kAttribute in `set` as an A, converted once
// from the octets read (the set's cached encoding is kept); null when the
// attribute or its value is absent.
template <class A>
A* attributeValueAs(CTVPairSet& set) {
    VQUtil::CIterator<ITVPair> it = set.find(COID(A::kAttribute));
    if (it == set.endPairs()) return nullptr;
    ITVPair& pair = *it;
    requireAttributeType(pair, A::kAttribute);
    ICodec* value = pair.getValue();
    if (!value) return nullptr;
    if (A* typed = dynamic_cast<A*>(value)) return typed;
    const auto* raw = dynamic_cast<const CDumbCodec*>(value);
    VQUtil::CMemBlob octets = raw ? raw->octets() : value->encode().toMemBlob();
    A* typed = new A();
    try {
        typed->decode(octets);
    } catch (...) {
        delete typed;
        throw;
    }
    pair.setValue(typed);
    return typed;
}

namespace Err {
constexpr uint32_t CMSEncode = 0x21000008;
constexpr uint32_t CMSDecode = 0x21000009;
constexpr uint32_t NoContent = 0x2200001c;
constexpr uint32_t Countersigned = 0x2200000e;
}  // namespace Err

}  // namespace VQCrypt
