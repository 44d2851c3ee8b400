// The ASN.1 layouts of the X.509 structures (certificates, names, public-key
// information, extensions, CRLs). Each interface encodes and decodes its whole
// structure through pure field accessors that concrete classes implement.
#pragma once
#include "asn1/Collections.h"
#include "ber/BER.h"
#include "ber/Decoder.h"
#include "vqcrypt/Codec.h"
#include "vqutil/Time.h"

namespace X509 {

class IPubKeyInfo {
public:
    // Virtual but not pure, so a concrete class need supply only the pure accessors below and can
    // keep this structure-level encode and decode as they are.
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~IPubKeyInfo() = default;
    // Returned by reference from a const method, so the implementer must hold a codec object that
    // lives as long as this interface; the test fakes keep it as a mutable member.
    virtual VQCrypt::ICodec& algorithm() const = 0;
    virtual BER::CBitString subjectPublicKey() const = 0;
    virtual void setSubjectPublicKey(const BER::CBitString& key) = 0;
};

class IName {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~IName() = default;
    // Iteration yields the attribute pairs through a CIterator; how they are ordered is up to the
    // implementation.
    virtual VQUtil::CIterator<ASN1::ITypeValuePair> begin() const = 0;
    virtual VQUtil::CIterator<ASN1::ITypeValuePair> end() const = 0;
    // Appends a new pair and returns it to be filled in place; no setter takes a finished pair.
    virtual ASN1::ITypeValuePair& addAttribute() = 0;
};

class ICertExtension {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ICertExtension() = default;
    virtual VQCrypt::COID extnID() const = 0;
    virtual void setExtnID(const VQCrypt::COID& id) = 0;
    virtual bool critical() const = 0;
    virtual void setCritical(bool critical) = 0;
    // Pairs with setExtnValue, whose decoder is already inside the OCTET STRING, so this gives the
    // inner value rather than the OCTET STRING element.
    virtual BER::CEncoding extnValue() const = 0;
    // Given a decoder positioned on the value, inside the OCTET STRING.
    virtual void setExtnValue(BER::CDecoder& value) = 0;
};

class ITBSCertificate {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ITBSCertificate() = default;
    // Read back as uint8_t though set from int, so only values 0 to 255 can round-trip through an
    // implementation that stores a byte.
    virtual uint8_t version() const = 0;
    virtual void setVersion(int version) = 0;
    virtual VQUtil::CMemBlob serialNumber() const = 0;
    virtual void setSerialNumber(const VQUtil::CMemBlob& serial) = 0;
    virtual IName& issuer() const = 0;
    virtual IName& subject() const = 0;
    virtual VQUtil::CTime notBefore() const = 0;
    virtual void setNotBefore(const VQUtil::CTime& t) = 0;
    virtual VQUtil::CTime notAfter() const = 0;
    virtual void setNotAfter(const VQUtil::CTime& t) = 0;
    virtual VQCrypt::ICodec& signature() const = 0;
    virtual IPubKeyInfo& subjectPublicKeyInfo() const = 0;
    // The unique IDs have only setters; nothing in this interface reads them back.
    virtual void setIssuerUniqueID(const BER::CBitString& id) = 0;
    virtual void setSubjectUniqueID(const BER::CBitString& id) = 0;
    virtual ASN1::ICollectionOf<ICertExtension>& extensions() const = 0;
};

class ICertificate {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ICertificate() = default;
    // The signed part is a separate interface reached by reference, and signatureAlgorithm is a
    // codec distinct from tbsCertificate().signature().
    virtual ITBSCertificate& tbsCertificate() const = 0;
    virtual VQCrypt::ICodec& signatureAlgorithm() const = 0;
    virtual BER::CBitString signatureValue() const = 0;
    virtual void setSignatureValue(const BER::CBitString& value) = 0;
};

class ICRLEntry {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ICRLEntry() = default;
    virtual VQUtil::CMemBlob userCertificate() const = 0;
    virtual void setUserCertificate(const VQUtil::CMemBlob& serial) = 0;
    virtual VQUtil::CTime revocationDate() const = 0;
    virtual void setRevocationDate(const VQUtil::CTime& t) = 0;
    virtual ASN1::ICollectionOf<ICertExtension>& crlEntryExtensions() const = 0;
};

// Is itself the sequence of revoked-certificate entries, so the begin, end and addNew of
// ISequenceOf give those entries directly.
class ITBSCertList : public ASN1::ISequenceOf<ICRLEntry>, public ASN1::IVersionDefault<1> {
public:
    // Overrides the ISequenceOf hooks for the entry list, which sits inside TBSCertList between
    // the update times and the CRL extensions.
    BER::CEncoding encodeEntries() const override;
    void decodeEntries(BER::CDecoder& d) override;
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    ~ITBSCertList() override = default;
    virtual VQCrypt::ICodec& signature() const = 0;
    virtual IName& issuer() const = 0;
    virtual VQUtil::CTime thisUpdate() const = 0;
    virtual void setThisUpdate(const VQUtil::CTime& t) = 0;
    // nextUpdate is optional in a CRL, and a CTime getter alone cannot report absence.
    virtual VQUtil::CTime nextUpdate() const = 0;
    virtual void setNextUpdate(const VQUtil::CTime& t) = 0;
    virtual ASN1::ICollectionOf<ICertExtension>& crlExtensions() const = 0;
};

class ICertList {
public:
    virtual BER::CEncoding encode() const;
    virtual void decode(BER::CDecoder& d);
    virtual ~ICertList() = default;
    // Like ICertificate, the signed part is reached by reference, and its signature codec is
    // separate from signatureAlgorithm.
    virtual ITBSCertList& tbsCertList() const = 0;
    virtual VQCrypt::ICodec& signatureAlgorithm() const = 0;
    virtual BER::CBitString signatureValue() const = 0;
    virtual void setSignatureValue(const BER::CBitString& value) = 0;
};

}  // namespace X509
