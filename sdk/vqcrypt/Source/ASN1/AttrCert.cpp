// Attribute certificates: the decoders of their structures, the holder test
// of RFC 3281 section 4.2.2, and the certificate interfaces over a fully
// decoded attribute certificate.
#include "vqcrypt/AttrCert.h"

namespace X509 {

namespace {
const char kFile[] = "AttrCert";

// True when an element remains and it is context-specific, constructed and carries the given tag;
// the decoders use it to find optional [n] fields before they enter them.
bool isContextConstructed(const BER::CDecoder& d, uint32_t tag) {
    const BER::CDecoder::Record& r = d.current();
    return d.hasMore() && r.cls == BER::kContext && r.constructed && r.tag == tag;
}

// The constructed flag must match too: (false, 2) spots a primitive INTEGER such as the version,
// and (true, 16) spots a SEQUENCE.
bool isUniversal(const BER::CDecoder& d, bool constructed, uint32_t tag) {
    const BER::CDecoder::Record& r = d.current();
    return d.hasMore() && r.cls == BER::kUniversal && (r.constructed != 0) == constructed && r.tag == tag;
}

// The decoders of the info, the holder and the issuer-serial wrap every
// error under one code; the not-found code passes.
#define ATTRCERT_DECODE_BEGIN try {
// Any exception in the body is rethrown wrapped under AttrCertDecode, tagged with the line where
// the END macro is used.
#define ATTRCERT_DECODE_END                                                    \
    }                                                                          \
    catch (...) {                                                              \
        VQUtil::rethrowWrapped(VQCrypt::Err::AttrCertDecode, kFile, __LINE__); \
    }
}  // namespace

// Reads the whole next element and hands its bytes to the general name's own decoder.
void IGeneralName::decode(BER::CDecoder& d) { generalName().decode(d.readElement()); }

// The layout is a SEQUENCE of issuer names, then the serial as raw integer bytes, then an optional
// issuer UID BIT STRING that is read only when an element remains.
void IIssuerSerial::decode(BER::CDecoder& d) {
    ATTRCERT_DECODE_BEGIN
    d.enter(0, 16);
    ASN1::decodeSequenceOf(issuer(), d);
    setSerial(d.readIntegerBytes());
    if (d.hasMore()) setIssuerUID(d.readBitString());
    d.leave(0, 16);
    ATTRCERT_DECODE_END
}

// Version 1 subject: [0] baseCertificateID and [1] entityName are each optional and explicitly
// tagged, so both get entered. Neither one present is accepted and sets nothing.
void IBaseName::decodeV1Subject(BER::CDecoder& d) {
    ATTRCERT_DECODE_BEGIN
    bool baseCertificate = false;
    if (isContextConstructed(d, 0)) {
        d.enter(BER::kContext, 0);
        baseCertificateID().decode(d);
        d.leave(BER::kContext, 0);
        baseCertificate = true;
    }
    if (isContextConstructed(d, 1)) {
        // Both choices present throws HolderBothChoices.
        VQUtil::throwUnless(!baseCertificate, VQCrypt::Err::HolderBothChoices, kFile, __LINE__);
        d.enter(BER::kContext, 1);
        ASN1::decodeSequenceOf(entityName(), d);
        d.leave(BER::kContext, 1);
    }
    ATTRCERT_DECODE_END
}

// Version 2 Holder: [0] and [1] are implicitly tagged sequences. retag makes the decoder see them
// as universal SEQUENCEs so that the sequence decoders can enter them. Unlike version 1, both may
// be present.
void IBaseName::decode(BER::CDecoder& d) {
    ATTRCERT_DECODE_BEGIN
    d.enter(0, 16);
    if (isContextConstructed(d, 0)) {
        d.retag(BER::kContext, 0, 0, 16);
        baseCertificateID().decode(d);
    }
    if (isContextConstructed(d, 1)) {
        d.retag(BER::kContext, 1, 0, 16);
        ASN1::decodeSequenceOf(entityName(), d);
    }
    if (isContextConstructed(d, 2)) d.readElement();  // objectDigestInfo
    d.leave(0, 16);
    ATTRCERT_DECODE_END
}

// The whole info element is read first and handed to setEncoded, so the exact signed bytes are
// kept; decoding then runs on a separate decoder over that element.
void IAttrCertInfo::decode(BER::CDecoder& outer) {
    ATTRCERT_DECODE_BEGIN
    VQUtil::CMemBlob element = outer.readElement();
    setEncoded(element);
    BER::CDecoder d(element);
    d.enter(0, 16);
    // The version INTEGER is optional. The encoded value v is stored as v + 1, so 0 becomes 1 and
    // 1 becomes 2. Overflow or any v above 1 throws BadVersion, and an absent version gives 1.
    if (isUniversal(d, false, 2)) {
        bool overflow = false;
        uint32_t v = uint32_t(d.readInteger(&overflow));
        VQUtil::throwUnless(!overflow && v <= 1, VQUtil::Err::BadVersion, kFile, __LINE__);
        setVersion(int(v) + 1);
        if (v == 1) {
            holder().decode(d);
            // The issuer is either a plain SEQUENCE of names or a [0] V2Form.
            if (isUniversal(d, true, 16)) {
                ASN1::decodeSequenceOf(issuerNames(), d);
            } else {
                // V2Form, implicitly tagged [0].
                d.retag(BER::kContext, 0, 0, 16);
                d.enter(0, 16);
                bool issuerName = false;
                if (isUniversal(d, true, 16)) {
                    ASN1::decodeSequenceOf(issuerNames(), d);
                    issuerName = true;
                }
                if (isContextConstructed(d, 0)) d.readElement();  // baseCertificateID
                if (isContextConstructed(d, 1)) d.readElement();  // objectDigestInfo
                // V2Form must carry issuerName; the baseCertificateID and objectDigestInfo read
                // above are discarded.
                VQUtil::throwUnless(issuerName, VQCrypt::Err::AttrCertNoIssuerName, kFile, __LINE__);
                d.leave(0, 16);
            }
        } else {
            // An explicit version 0 is decoded the same way as an absent version.
            holder().decodeV1Subject(d);
            ASN1::decodeSequenceOf(issuerNames(), d);
        }
    } else {
        setVersion(1);
        holder().decodeV1Subject(d);
        ASN1::decodeSequenceOf(issuerNames(), d);
    }
    signature().decode(d.readElement());
    setSerialNumber(d.readIntegerBytes());
    // The validity period is a SEQUENCE of two times.
    d.enter(0, 16);
    setNotBefore(d.readTime());
    setNotAfter(d.readTime());
    d.leave(0, 16);
    ASN1::decodeSequenceOf(attributes(), d);
    // An optional primitive BIT STRING gives the issuer unique ID, and anything left after it is
    // read as the extensions.
    if (isUniversal(d, false, 3)) setIssuerUniqueID(d.readBitString());
    if (d.hasMore()) ASN1::decodeSequenceOf(extensions(), d);
    d.leave(0, 16);
    ATTRCERT_DECODE_END
}

void IAttrCert::decode(BER::CDecoder& d) {
    d.enter(0, 16);
    info().decode(d);
    d.readElement();  // the info's own signature field is the one kept
    // The signature value is kept as the BIT STRING's content octets.
    setSignatureValue(d.readBitString());
    d.leave(0, 16);
}

}  // namespace X509

namespace VQCrypt {

// Unlike ITypeValuePair::decode, this calls decodeValue without checking hasMore, so a sequence
// that holds only the OID fails in readElement.
void CTVPairToITypeValuePair::decode(BER::CDecoder& d) {
    d.enter(0, 16);
    setType(d.readOID());
    decodeValue(d);
    d.leave(0, 16);
}

// An absent value encodes as empty, and ITypeValuePair::encode then leaves it out.
BER::CEncoding CTVPairToITypeValuePair::encodeValue() const {
    const ICodec* v = CTVPair::getValue();
    return v ? v->encode() : BER::CEncoding();
}

// The value's raw element bytes are stored in a CDumbCodec without being interpreted.
void CTVPairToITypeValuePair::decodeValue(BER::CDecoder& d) { setValue(new CDumbCodec(d.readElement())); }

// ---------------------------------------------------------------------------

class CAttrCertImpl : public VQUtil::CBase {
public:
    CAttrCertImpl() = default;
    // Copies every data field except publicKey, which stays default-constructed. infoRole and
    // certRole are not copied: their initialisers rebuild them bound to the new object, so that
    // decoding a copy never writes into the original.
    CAttrCertImpl(const CAttrCertImpl& o)
        : VQUtil::CBase(), version(o.version), holder(o.holder), issuerNames(o.issuerNames),
          signatureAlgorithm(o.signatureAlgorithm), source(o.source), tbs(o.tbs), serial(o.serial),
          issuerUniqueID(o.issuerUniqueID), signature(o.signature), notBefore(o.notBefore), notAfter(o.notAfter),
          extensions(o.extensions), attributes(o.attributes), subject(o.subject), issuerName(o.issuerName) {}
    // Assignment is deleted because the roles hold references that cannot be rebound.
    CAttrCertImpl& operator=(const CAttrCertImpl&) = delete;

    uint8_t version = 1;
    CBaseNameImpl holder;
    CGeneralNameCollection issuerNames;
    CAlgorithmID signatureAlgorithm;
    VQUtil::CMemBlob source;
    VQUtil::CMemBlob tbs;
    VQUtil::CMemBlob serial;
    VQUtil::CMemBlob issuerUniqueID;
    VQUtil::CMemBlob signature;  // content octets of the BIT STRING
    VQUtil::CTime notBefore, notAfter;
    ExtensionsImpl extensions;
    CAttributeCollection attributes;
    CCertName subject;  // always empty
    CCertName issuerName;
    CPublicKey publicKey;  // over no bytes

    // Runs the base IAttrCert::decode through certRole, whose callbacks write straight into this
    // object's fields, and then sets issuerName from the decoded issuer names. Without a
    // directoryName, issuerName stays empty.
    void decode() {
        BER::CDecoder d(source);
        certRole.X509::IAttrCert::decode(d);
        // The first directoryName in kept order (the last one encoded).
        for (const CGeneralNameAsIGeneralName* n : issuerNames.list()) {
            if (n->kind() == CGeneralName::kDirectoryName) {
                issuerName = n->toCertName();
                break;
            }
        }
    }

private:
    // Adapter that routes each IAttrCertInfo callback to a field of the owning object.
    class InfoRole : public X509::IAttrCertInfo {
    public:
        explicit InfoRole(CAttrCertImpl& c) : c_(c) {}
        void setEncoded(const VQUtil::CMemBlob& element) override { c_.tbs = element; }
        void setVersion(int version) override { c_.version = uint8_t(version); }
        X509::IBaseName& holder() override { return c_.holder; }
        ASN1::ICollectionOf<X509::IGeneralName>& issuerNames() override { return c_.issuerNames; }
        // The info's signature field fills the same algorithm field that the certificate exposes.
        VQCrypt::ICodec& signature() override { return c_.signatureAlgorithm; }
        void setSerialNumber(const VQUtil::CMemBlob& serial) override { c_.serial = serial; }
        void setNotBefore(const VQUtil::CTime& t) override { c_.notBefore = t; }
        void setNotAfter(const VQUtil::CTime& t) override { c_.notAfter = t; }
        ASN1::ICollectionOf<ASN1::ITypeValuePair>& attributes() override { return c_.attributes; }
        void setIssuerUniqueID(const BER::CBitString& id) override { c_.issuerUniqueID = id; }
        ASN1::ICollectionOf<X509::ICertExtension>& extensions() override { return c_.extensions.collection(); }

    private:
        CAttrCertImpl& c_;
    };

    // Adapter for the outer structure. Its info() hands out the sibling InfoRole, so one decode
    // call fills the whole object.
    class CertRole : public X509::IAttrCert {
    public:
        explicit CertRole(CAttrCertImpl& c) : c_(c) {}
        X509::IAttrCertInfo& info() override { return c_.infoRole; }
        VQCrypt::ICodec& signatureAlgorithm() override { return c_.signatureAlgorithm; }
        void setSignatureValue(const BER::CBitString& value) override { c_.signature = value; }

    private:
        CAttrCertImpl& c_;
    };

    // These are declared after every data field and only store the reference, so binding them to
    // *this during construction touches nothing that is still uninitialised.
    InfoRole infoRole{*this};
    CertRole certRole{*this};
};

// ---------------------------------------------------------------------------

bool CBaseNameImpl::hasBaseCertificateID() const {
    // A base certificate ID counts as present only when its serial is non-empty and it has at
    // least one issuer name.
    return baseCertificateID_.serial().size() != 0 && !baseCertificateID_.issuerNames().empty();
}

namespace {
// Iterators that present the collection's stored names as CGeneralName.
VQUtil::CIterator<CGeneralName> namesBegin(const CGeneralNameCollection& c) {
    return VQUtil::makeIterator<CGeneralName>(c.list().begin());
}
VQUtil::CIterator<CGeneralName> namesEnd(const CGeneralNameCollection& c) {
    return VQUtil::makeIterator<CGeneralName>(c.list().end());
}
// Linear search; an empty collection matches nothing.
bool anyEqual(const CGeneralNameCollection& names, const CGeneralName& other) {
    for (const CGeneralNameAsIGeneralName* n : names.list())
        if (n->equals(other)) return true;
    return false;
}
}  // namespace

VQUtil::CIterator<CGeneralName> CIssuerSerial::issuerNamesBegin() const { return namesBegin(impl_.issuerNames()); }
VQUtil::CIterator<CGeneralName> CIssuerSerial::issuerNamesEnd() const { return namesEnd(impl_.issuerNames()); }

// Returns null when no base certificate ID is present; otherwise returns a new CIssuerSerial built
// from the stored one.
std::unique_ptr<CIssuerSerial> CBaseName::baseCertificateID() const {
    if (!impl_.hasBaseCertificateID()) return nullptr;
    return std::make_unique<CIssuerSerial>(impl_.issuerSerial());
}

VQUtil::CIterator<CGeneralName> CBaseName::entityNamesBegin() const { return namesBegin(impl_.entityNames()); }
VQUtil::CIterator<CGeneralName> CBaseName::entityNamesEnd() const { return namesEnd(impl_.entityNames()); }

// The baseCertificateID route requires the certificate to be an ICertID, exactly one issuer name
// and an equal serial. Issuer UIDs are compared only when both are non-empty, and the single
// issuer name must equal the certificate's issuer taken as a directoryName. Two issuer names
// therefore never match.
bool CBaseName::matches(const IBaseCert& cert) const {
    if (impl_.hasBaseCertificateID()) {
        const CIssuerSerialImpl& id = impl_.issuerSerial();
        auto* certID = dynamic_cast<const ICertID*>(&cert);
        if (!certID || id.issuerNames().size() != 1 || !id.serial().equals(certID->serialNumber())) return false;
        VQUtil::CMemBlob uid = cert.issuerUniqueID();
        if (id.issuerUID().size() != 0 && uid.size() != 0 && !id.issuerUID().equals(uid)) return false;
        return id.issuerNames().front()->equals(CGeneralName(CGeneralName::kDirectoryName, certID->issuer()));
    }
    // With an empty subject, a match needs some subjectAltName entry to equal one of the entity
    // names; no subjectAltName means no match.
    if (cert.subject().isEmpty()) {
        const CSubjectAltName* san = subjectAltNameOf(cert.extensions());
        if (!san) return false;
        for (const CGeneralName* n : *san)
            if (anyEqual(impl_.entityNames(), *n)) return true;
        return false;
    }
    // Otherwise the subject, taken as a directoryName, must equal one of the entity names.
    return anyEqual(impl_.entityNames(), CGeneralName(CGeneralName::kDirectoryName, cert.subject()));
}

// ---------------------------------------------------------------------------

CAttrCert::CAttrCert(const VQUtil::CMemBlob& der) : impl_(new CAttrCertImpl()) {
    // The destructor does not run when a constructor throws, so the impl is deleted here before
    // the exception goes on.
    try {
        impl_->source = der;
        impl_->decode();
    } catch (...) {
        delete impl_;
        throw;
    }
}

// A deep copy: the new certificate owns its own impl.
CAttrCert::CAttrCert(const CAttrCert& o)
    : VQUtil::CBase(), IBaseCert(), ICertID(), impl_(new CAttrCertImpl(*o.impl_)) {}

CAttrCert::~CAttrCert() { delete impl_; }

VQUtil::CMemBlob CAttrCert::encoded() const { return impl_->source; }
const CCertName& CAttrCert::subject() const { return impl_->subject; }
VQUtil::CIterator<CGeneralName> CAttrCert::issuerNamesBegin() const { return namesBegin(impl_->issuerNames); }
VQUtil::CIterator<CGeneralName> CAttrCert::issuerNamesEnd() const { return namesEnd(impl_->issuerNames); }
VQUtil::CMemBlob CAttrCert::issuerUniqueID() const { return impl_->issuerUniqueID; }
VQUtil::CTime CAttrCert::notBefore() const { return impl_->notBefore; }
VQUtil::CTime CAttrCert::notAfter() const { return impl_->notAfter; }
// Never null: it points to the impl's key, which is made over no bytes.
const CPublicKey* CAttrCert::publicKey() const { return &impl_->publicKey; }
const CAlgorithmID& CAttrCert::signatureAlgorithm() const { return impl_->signatureAlgorithm; }
VQUtil::CMemBlob CAttrCert::signatureValue() const { return impl_->signature; }
VQUtil::CMemBlob CAttrCert::signedBytes() const { return impl_->tbs; }
IExtensions& CAttrCert::extensions() const { return impl_->extensions.extensions(); }
const CCertName& CAttrCert::issuer() const { return impl_->issuerName; }
VQUtil::CMemBlob CAttrCert::serialNumber() const { return impl_->serial; }
int CAttrCert::version() const { return impl_->version; }
CBaseName CAttrCert::holder() const { return CBaseName(impl_->holder); }

VQUtil::CIterator<ASN1::ITypeValuePair> CAttrCert::attributesBegin() const { return impl_->attributes.begin(); }
VQUtil::CIterator<ASN1::ITypeValuePair> CAttrCert::attributesEnd() const { return impl_->attributes.end(); }

}  // namespace VQCrypt
