// X.509 public-key certificates decoded on demand: the outer Certificate on
// the first access to a signed part, the TBSCertificate on the first access
// to one of its fields.
#include <cstring>
#include <exception>

#include "ArmouredSource.h"
#include "asn1/SequenceOf.h"
#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CertName.h"
#include "x509/Extensions.h"

namespace VQCrypt {

namespace {
const char kFile[] = "Certificate";
}

// The shared implementation behind certificate handles. The structure codecs
// of the X509 interfaces fill it through three role objects: the Certificate
// (whose TBSCertificate is captured whole), the TBSCertificate fields, and the
// SubjectPublicKeyInfo (kept whole as the public key's encoding).
class CCertImpl : public VQUtil::CBase {
public:
    // Shared in form with the certificate list.
    struct SignedParts : VQUtil::CBase {
        VQUtil::CMemBlob der;  // the Certificate as decoded (the source when it is DER)
        VQUtil::CMemBlob tbs;
        CAlgorithmID algorithm;
        BER::CBitString signature;
    };
    struct TBSFields : VQUtil::CBase {
        ~TBSFields() { delete key; }
        uint8_t version = 0;
        VQUtil::CMemBlob serial;
        CCertName issuer, subject;
        VQUtil::CTime notBefore, notAfter;
        CPublicKey* key = nullptr;
        VQUtil::CMemBlob issuerUID, subjectUID;
        ExtensionsImpl extensions;
    };

    explicit CCertImpl(const VQUtil::CMemBlob& source) : source_(source) {}
    // A copy holds only the source bytes and decodes again on first use.
    CCertImpl(const CCertImpl& o) : VQUtil::CBase(), source_(o.source_) {}
    CCertImpl& operator=(const CCertImpl&) = delete;
    ~CCertImpl() {
        delete signed_;
        delete tbs_;
        delete issuerNames_;
    }

    SignedParts& signedParts();
    TBSFields& tbsFields();
    VQUtil::CPtrList<CGeneralName>& issuerNames();
    const VQUtil::CMemBlob& source() const { return source_; }
    // Whether the source is PEM text.
    bool isArmoured() const { return detail::isArmoured(source_); }

private:
    class CertificateRole : public X509::ICertificate {
    public:
        explicit CertificateRole(CCertImpl& c) : c_(c) {}
        BER::CEncoding encode() const override { return BER::CEncoding(c_.signedParts().der); }
        X509::ITBSCertificate& tbsCertificate() const override { return c_.tbsRole_; }
        VQCrypt::ICodec& signatureAlgorithm() const override { return c_.signed_->algorithm; }
        BER::CBitString signatureValue() const override { return BER::CBitString(); }
        void setSignatureValue(const BER::CBitString& value) override { c_.signed_->signature = value; }

    private:
        CCertImpl& c_;
    };

    class TBSRole : public X509::ITBSCertificate {
    public:
        explicit TBSRole(CCertImpl& c) : c_(c) {}
        // Within the Certificate the TBSCertificate is captured as it stands;
        // its fields are decoded later through the interface's own decoder.
        void decode(BER::CDecoder& d) override { c_.signed_->tbs = d.readElement(); }
        BER::CEncoding encode() const override { return BER::CEncoding(c_.signedParts().tbs); }
        uint8_t version() const override { return 0; }
        void setVersion(int version) override { fields().version = uint8_t(version); }
        VQUtil::CMemBlob serialNumber() const override { return VQUtil::CMemBlob(); }
        void setSerialNumber(const VQUtil::CMemBlob& serial) override { fields().serial = serial; }
        X509::IName& issuer() const override { return fields().issuer.forDecoding(); }
        X509::IName& subject() const override { return fields().subject.forDecoding(); }
        VQUtil::CTime notBefore() const override { return fields().notBefore; }
        void setNotBefore(const VQUtil::CTime& t) override { fields().notBefore = t; }
        VQUtil::CTime notAfter() const override { return fields().notAfter; }
        void setNotAfter(const VQUtil::CTime& t) override { fields().notAfter = t; }
        VQCrypt::ICodec& signature() const override { return c_.signed_->algorithm; }
        X509::IPubKeyInfo& subjectPublicKeyInfo() const override { return c_.keyRole_; }
        void setIssuerUniqueID(const BER::CBitString& id) override { fields().issuerUID = id; }
        void setSubjectUniqueID(const BER::CBitString& id) override { fields().subjectUID = id; }
        ASN1::ICollectionOf<X509::ICertExtension>& extensions() const override {
            return fields().extensions.collection();
        }

    private:
        TBSFields& fields() const { return *c_.tbs_; }
        CCertImpl& c_;
    };

    class KeyRole : public X509::IPubKeyInfo {
    public:
        explicit KeyRole(CCertImpl& c) : c_(c) {}
        // The whole SubjectPublicKeyInfo becomes the public key's encoding.
        void decode(BER::CDecoder& d) override {
            auto* key = new CPublicKey(d.readElement());
            delete c_.tbs_->key;
            c_.tbs_->key = key;
        }
        VQCrypt::ICodec& algorithm() const override { return unused_; }
        BER::CBitString subjectPublicKey() const override { return BER::CBitString(); }
        void setSubjectPublicKey(const BER::CBitString&) override {}

    private:
        CCertImpl& c_;
        mutable CAlgorithmID unused_;
    };

    void decodeCertificate(const VQUtil::CMemBlob& der);

    SignedParts* signed_ = nullptr;
    TBSFields* tbs_ = nullptr;
    VQUtil::CPtrList<CGeneralName>* issuerNames_ = nullptr;
    VQUtil::CMemBlob source_;
    CertificateRole certRole_{*this};
    TBSRole tbsRole_{*this};
    KeyRole keyRole_{*this};
};

void CCertImpl::decodeCertificate(const VQUtil::CMemBlob& der) {
    delete signed_;
    signed_ = nullptr;
    signed_ = new SignedParts();
    signed_->der = der;
    BER::CDecoder d(der);
    certRole_.X509::ICertificate::decode(d);
}

CCertImpl::SignedParts& CCertImpl::signedParts() {
    return detail::fillOnce(signed_, Err::CertDecode, kFile, 118, [this] {
        detail::decodeArmoured(source_, "X509 CERTIFICATE", "TRUSTED CERTIFICATE",
                               [this](const VQUtil::CMemBlob& der) { decodeCertificate(der); });
    });
}

CCertImpl::TBSFields& CCertImpl::tbsFields() {
    if (tbs_) return *tbs_;
    SignedParts& parts = signedParts();
    return detail::fillOnce(tbs_, Err::CertDecode, kFile, 160, [&] {
        BER::CDecoder d(parts.tbs);
        tbsRole_.X509::ITBSCertificate::decode(d);
    });
}

VQUtil::CPtrList<CGeneralName>& CCertImpl::issuerNames() {
    if (!issuerNames_) issuerNames_ = new VQUtil::CPtrList<CGeneralName>(true);
    return *issuerNames_;
}

// ---------------------------------------------------------------------------

CCert::CCert(const VQUtil::CMemBlob& source) : cell_(new CCertImpl(source)) {}

CCert::CCert(const CCert& o)
    : VQUtil::CBase(), detail::CertView(), ICertID(), detail::CodecView(), cell_(o.cell_) {}

CCert& CCert::operator=(const CCert& o) {
    cell_ = o.cell_;
    return *this;
}

CCert::~CCert() = default;

IBaseCert* CCert::cloneCert() const { return new CCert(*this); }

ICodec* CCert::cloneCodec() const { return new CCert(*this); }

namespace {
CCertImpl& shared(VQUtil::COWPImpl<CCertImpl>& cell) { return const_cast<CCertImpl&>(cell.impl()); }
}  // namespace

VQUtil::CMemBlob CCert::encoded() const { return encode().toMemBlob(); }

// The Certificate element the handle was decoded from: the source itself
// when it is DER (then only its first element), the decoded block or text
// for PEM and Base64 sources. A DER source whose content does not decode
// still encodes as its first element.
BER::CEncoding CCert::encode() const {
    CCertImpl& impl = shared(cell_);
    try {
        return BER::CEncoding(impl.signedParts().der);
    } catch (...) {
        if (impl.isArmoured()) throw;
    }
    return BER::CEncoding(impl.source());
}

void CCert::decode(const VQUtil::CMemBlob& encoding) {
    VQUtil::COWPImpl<CCertImpl> fresh(new CCertImpl(encoding));
    cell_.swapHandles(fresh);
}

const CCertName& CCert::subject() const { return shared(cell_).tbsFields().subject; }

const CCertName& CCert::issuer() const { return shared(cell_).tbsFields().issuer; }

VQUtil::CMemBlob CCert::serialNumber() const { return shared(cell_).tbsFields().serial; }

VQUtil::CMemBlob CCert::issuerUniqueID() const { return shared(cell_).tbsFields().issuerUID; }

VQUtil::CTime CCert::notBefore() const { return shared(cell_).tbsFields().notBefore; }

VQUtil::CTime CCert::notAfter() const { return shared(cell_).tbsFields().notAfter; }

const CPublicKey* CCert::publicKey() const { return shared(cell_).tbsFields().key; }

IExtensions& CCert::extensions() const { return shared(cell_).tbsFields().extensions.extensions(); }

const CAlgorithmID& CCert::signatureAlgorithm() const { return shared(cell_).signedParts().algorithm; }

VQUtil::CMemBlob CCert::signatureValue() const { return shared(cell_).signedParts().signature; }

VQUtil::CMemBlob CCert::signedBytes() const { return shared(cell_).signedParts().tbs; }

VQUtil::CIterator<CGeneralName> CCert::issuerNamesBegin() const {
    shared(cell_).tbsFields();
    if (shared(cell_).issuerNames().empty()) {
        // Filling the list changes the implementation: this handle gets a
        // private one first.
        CCertImpl& own = cell_.implForWrite();
        const CCertName& issuerName = own.tbsFields().issuer;
        if (own.issuerNames().empty()) own.issuerNames().push_back(new CGeneralName(CGeneralName::kDirectoryName, issuerName));
    }
    return VQUtil::makeIterator<CGeneralName>(shared(cell_).issuerNames().begin());
}

VQUtil::CIterator<CGeneralName> CCert::issuerNamesEnd() const {
    issuerNamesBegin();
    return VQUtil::makeIterator<CGeneralName>(shared(cell_).issuerNames().end());
}

// ---------------------------------------------------------------------------

bool encodingEquals(const IBaseCert& a, const IBaseCert& b) { return a.encoded().equals(b.encoded()); }

bool certIDEquals(const ICertID& a, const ICertID& b) {
    return a.serialNumber().equals(b.serialNumber()) && a.issuer().equals(b.issuer());
}

}  // namespace VQCrypt
