// Certificate extensions: the collection (kept as raw value octets until a
// typed accessor parses a value once with its own codec) and the value codecs
// of the extensions that certificates carry.
#pragma once
#include <cstdint>

#include "asn1/SequenceOf.h"
#include "vqutil/Time.h"
#include "x509/CertName.h"
#include "x509/X509.h"

namespace VQCrypt {

class IBaseCert;
class CCert;

class IExtension : public ITVPair {
public:
    virtual bool critical() const = 0;
};

class IExtensions : public VQUtil::VirtualDestructor {
public:
    virtual VQUtil::CIterator<IExtension> begin() const = 0;
    virtual VQUtil::CIterator<IExtension> end() const = 0;
    virtual VQUtil::CIterator<IExtension> find(const COID& type) const = 0;
    virtual VQUtil::CIterator<IExtension> add(const COID& type, bool critical, ICodec* adopted) = 0;
    virtual VQUtil::CIterator<IExtension> add(const COID& type, bool critical, const ICodec& value) = 0;
    virtual VQUtil::CIterator<IExtension> erase(const VQUtil::CIterator<IExtension>& position) = 0;
    virtual void clear() = 0;
};

namespace detail {
// The two views of the collection name their iterators alike with different
// element types; each view forwards to differently named operations.
class ExtensionsView : public IExtensions {
public:
    VQUtil::CIterator<IExtension> begin() const final { return extensionsBegin(); }
    VQUtil::CIterator<IExtension> end() const final { return extensionsEnd(); }

protected:
    virtual VQUtil::CIterator<IExtension> extensionsBegin() const = 0;
    virtual VQUtil::CIterator<IExtension> extensionsEnd() const = 0;
};

class CertExtensionsView : public ASN1::ICollectionOf<X509::ICertExtension> {
public:
    VQUtil::CIterator<X509::ICertExtension> begin() const final { return certExtensionsBegin(); }
    VQUtil::CIterator<X509::ICertExtension> end() const final { return certExtensionsEnd(); }

protected:
    virtual VQUtil::CIterator<X509::ICertExtension> certExtensionsBegin() const = 0;
    virtual VQUtil::CIterator<X509::ICertExtension> certExtensionsEnd() const = 0;
};
}  // namespace detail

// New elements go to the front, so a decoded collection iterates from the
// last extension of the encoding to the first.
class ExtensionsImpl : public VQUtil::CBase, public detail::ExtensionsView, public detail::CertExtensionsView {
public:
    class SingleExtension : public VQUtil::CBase, public IExtension, public X509::ICertExtension {
    public:
        SingleExtension() = default;
        SingleExtension(const COID& type, bool critical, ICodec* adopted)
            : type_(type), critical_(critical), value_(adopted) {}
        SingleExtension(const SingleExtension& o);
        SingleExtension& operator=(const SingleExtension&) = delete;
        ~SingleExtension() override { delete value_; }

        COID getType() const override { return type_; }
        void setType(const COID& type) override { type_ = type; }
        ICodec* getValue() override { return value_; }
        const ICodec* getValue() const override { return value_; }
        void setValue(ICodec* value) override;
        bool critical() const override { return critical_; }

        COID extnID() const override { return type_; }
        void setExtnID(const COID& id) override { type_ = id; }
        void setCritical(bool critical) override { critical_ = critical; }
        BER::CEncoding extnValue() const override;
        void setExtnValue(BER::CDecoder& value) override;

    private:
        COID type_;
        bool critical_ = false;
        ICodec* value_ = nullptr;
    };

    // Called on the collection itself, begin and end iterate as IExtension.
    using detail::ExtensionsView::begin;
    using detail::ExtensionsView::end;

    ExtensionsImpl() = default;
    ExtensionsImpl(const ExtensionsImpl&) = default;
    ExtensionsImpl& operator=(const ExtensionsImpl&) = default;

    VQUtil::CIterator<IExtension> find(const COID& type) const override;
    VQUtil::CIterator<IExtension> add(const COID& type, bool critical, ICodec* adopted) override;
    VQUtil::CIterator<IExtension> add(const COID& type, bool critical, const ICodec& value) override;
    VQUtil::CIterator<IExtension> erase(const VQUtil::CIterator<IExtension>& position) override;
    void clear() override { list_.clear(); }
    X509::ICertExtension& addNew() override;

    std::size_t size() const { return list_.size(); }
    IExtensions& extensions() { return *this; }
    const IExtensions& extensions() const { return *this; }
    ASN1::ICollectionOf<X509::ICertExtension>& collection() { return *this; }

protected:
    VQUtil::CIterator<IExtension> extensionsBegin() const override;
    VQUtil::CIterator<IExtension> extensionsEnd() const override;
    VQUtil::CIterator<X509::ICertExtension> certExtensionsBegin() const override;
    VQUtil::CIterator<X509::ICertExtension> certExtensionsEnd() const override;

private:
    using List = VQUtil::CPtrList<SingleExtension>;
    mutable List list_;
};

// ---------------------------------------------------------------------------
// Value codecs. Each names the known-OID index of its extension in
// kExtension (the typed accessors below check it).

class CKeyIdentifier : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::SubjectKeyId;

    CKeyIdentifier() = default;
    explicit CKeyIdentifier(const VQUtil::CMemBlob& identifier) : octets_(identifier) {}
    // From a decoder positioned on an OCTET STRING (primitive or constructed).
    explicit CKeyIdentifier(BER::CDecoder& d);
    // From the encoding, an OCTET STRING.
    static CKeyIdentifier fromEncoding(const VQUtil::CMemBlob& encoding);

    BER::CEncoding encode() const override { return BER::encodeOctetString(octets_); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CKeyIdentifier(*this); }

    const VQUtil::CMemBlob& octets() const { return octets_; }
    // Whether this (authority) key identifier names the key of `candidate`.
    bool matches(const IBaseCert& candidate) const;

private:
    VQUtil::CMemBlob octets_;
};

class CAuthorityKeyIdentifier : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::AuthorityKeyId;

    CAuthorityKeyIdentifier() = default;
    explicit CAuthorityKeyIdentifier(const CKeyIdentifier& id) : keyId_(new CKeyIdentifier(id)) {}
    CAuthorityKeyIdentifier(const CAuthorityKeyIdentifier& o)
        : VQUtil::CBase(), ICodec(), keyId_(o.keyId_ ? new CKeyIdentifier(*o.keyId_) : nullptr) {}
    CAuthorityKeyIdentifier& operator=(const CAuthorityKeyIdentifier&) = delete;
    ~CAuthorityKeyIdentifier() override { delete keyId_; }

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CAuthorityKeyIdentifier(*this); }

    const CKeyIdentifier* keyIdentifier() const { return keyId_; }

private:
    CKeyIdentifier* keyId_ = nullptr;
};

class CBasicConstraints : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::BasicConstraints;

    CBasicConstraints() = default;
    CBasicConstraints(bool cA, int32_t pathLen) : pathLen_(pathLen), cA_(cA) {}

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CBasicConstraints(*this); }

    bool isCA() const { return cA_; }
    int32_t pathLenConstraint() const { return pathLen_; }

private:
    int32_t pathLen_ = -1;
    bool cA_ = false;
};

class CUsageBits : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::KeyUsage;

    CUsageBits() = default;
    explicit CUsageBits(const BER::CBitString& bits) : bits_(bits) {}

    BER::CEncoding encode() const override { return BER::encodeBitString(bits_); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CUsageBits(*this); }

    // Bit 0 is the most significant bit of the first content octet.
    bool isSet(uint32_t bit) const { return bits_.bit(bit); }
    const BER::CBitString& bits() const { return bits_; }

private:
    BER::CBitString bits_;
};

class CPolicyMapping : public VQUtil::CBase, public ICodec {
public:
    CPolicyMapping() = default;
    CPolicyMapping(const COID& issuerDomain, const COID& subjectDomain)
        : issuerDomainPolicy_(issuerDomain), subjectDomainPolicy_(subjectDomain) {}
    explicit CPolicyMapping(const VQUtil::CMemBlob& der) { decode(der); }

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CPolicyMapping(*this); }

    const COID& issuerDomainPolicy() const { return issuerDomainPolicy_; }
    const COID& subjectDomainPolicy() const { return subjectDomainPolicy_; }

private:
    COID issuerDomainPolicy_;
    COID subjectDomainPolicy_;
};

class CPolicyMappings : public CCodecSequenceOf<CPolicyMapping> {
public:
    static constexpr int kExtension = KnownOID::PolicyMappings;
    ICodec* clone() const override { return new CPolicyMappings(*this); }
};

// One pair per PolicyInformation: the policy identifier and, as raw octets,
// its qualifiers (no value when it has none).
class CCertificatePolicies : public CCodecSequenceOf<CTVPair> {
public:
    static constexpr int kExtension = KnownOID::CertPolicies;
    ICodec* clone() const override { return new CCertificatePolicies(*this); }
};

class CPolicyConstraints : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::PolicyConstraints;

    CPolicyConstraints() = default;
    CPolicyConstraints(int32_t requireExplicit, int32_t inhibitMapping)
        : requireExplicitPolicy_(requireExplicit), inhibitPolicyMapping_(inhibitMapping) {}

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CPolicyConstraints(*this); }

    int32_t requireExplicitPolicy() const { return requireExplicitPolicy_; }
    int32_t inhibitPolicyMapping() const { return inhibitPolicyMapping_; }

private:
    int32_t requireExplicitPolicy_ = -1;
    int32_t inhibitPolicyMapping_ = -1;
};

class CInhibitAnyPolicy : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::InhibitAnyPolicy;

    CInhibitAnyPolicy() = default;
    explicit CInhibitAnyPolicy(int32_t skipCerts) : skipCerts_(skipCerts) {}

    BER::CEncoding encode() const override { return BER::encodeInteger(skipCerts_); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CInhibitAnyPolicy(*this); }

    int32_t skipCerts() const { return skipCerts_; }

private:
    int32_t skipCerts_ = 0;
};

// The bases of the permitted and excluded subtrees, in order; minimum and
// maximum are neither kept nor written.
class CNameConstraints : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::NameConstraints;
    using Iterator = VQUtil::CIterator<CGeneralName>;

    CNameConstraints() = default;

    BER::CEncoding encode() const override;
    // Appends the subtrees read to the lists.
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CNameConstraints(*this); }

    Iterator permittedBegin() const { return VQUtil::makeIterator<CGeneralName>(permitted_.begin()); }
    Iterator permittedEnd() const { return VQUtil::makeIterator<CGeneralName>(permitted_.end()); }
    Iterator excludedBegin() const { return VQUtil::makeIterator<CGeneralName>(excluded_.begin()); }
    Iterator excludedEnd() const { return VQUtil::makeIterator<CGeneralName>(excluded_.end()); }
    VQUtil::CPtrList<CGeneralName>& permitted() { return permitted_; }
    VQUtil::CPtrList<CGeneralName>& excluded() { return excluded_; }
    const VQUtil::CPtrList<CGeneralName>& permitted() const { return permitted_; }
    const VQUtil::CPtrList<CGeneralName>& excluded() const { return excluded_; }

private:
    VQUtil::CPtrList<CGeneralName> permitted_{true};
    VQUtil::CPtrList<CGeneralName> excluded_{true};
};

// A time written as GeneralizedTime and read from either time type; a new
// one holds the current time.
class GeneralizedTime : public VQUtil::CTime, public VQUtil::CBase, public ICodec {
public:
    GeneralizedTime() = default;
    explicit GeneralizedTime(const VQUtil::CTime& t) : VQUtil::CTime(t) {}

    BER::CEncoding encode() const override { return BER::encodeTime(*this, VQUtil::kGeneralizedTime); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new GeneralizedTime(*this); }

    const VQUtil::CTime& time() const { return *this; }
};

class DateOfCertGen : public GeneralizedTime {
public:
    static constexpr int kExtension = 162;

    DateOfCertGen() = default;
    explicit DateOfCertGen(const VQUtil::CTime& t) : GeneralizedTime(t) {}
    ICodec* clone() const override { return new DateOfCertGen(*this); }
};

class CValidityModel : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = 178;
    static constexpr int kChainModel = 179, kShellModel = 180;

    CValidityModel() = default;
    explicit CValidityModel(const COID& model) : model_(model) {}

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CValidityModel(*this); }

    const COID& model() const { return model_; }

private:
    COID model_;
};

class CSubjectAltName : public CGeneralNames {
public:
    static constexpr int kExtension = KnownOID::SubjectAltName;
    ICodec* clone() const override { return new CSubjectAltName(*this); }
};

class CIssuerAltName : public CGeneralNames {
public:
    static constexpr int kExtension = KnownOID::IssuerAltName;
    ICodec* clone() const override { return new CIssuerAltName(*this); }
};

// ---------------------------------------------------------------------------
// Typed access.

// Raises 0x22000014 unless the extension's type is the known identifier.
void requireExtensionType(const IExtension& ext, int knownIndex);

// The extension's value as a T: null when it has no value; the value itself
// when it already is a T; otherwise the value is parsed once into a new T,
// which replaces it (a parse failure raises and leaves the old value).
template <class T>
T* extensionValueAs(IExtension& ext) {
    requireExtensionType(ext, T::kExtension);
    ICodec* value = ext.getValue();
    if (!value) return nullptr;
    if (T* typed = dynamic_cast<T*>(value)) return typed;
    // Raw octets are parsed as they were read (re-encoding them would turn an
    // indefinite length into a definite one around the end-of-contents
    // octets, which no reader accepts).
    const auto* raw = dynamic_cast<const CDumbCodec*>(value);
    VQUtil::CMemBlob octets = raw ? raw->octets() : value->encode().toMemBlob();
    T* typed = new T();
    try {
        typed->decode(octets);
    } catch (...) {
        delete typed;
        throw;
    }
    ext.setValue(typed);
    return typed;
}

// The typed value of the first extension of T's type, or null when there is
// none.
template <class T>
T* findExtensionValue(const IExtensions& extensions) {
    VQUtil::CIterator<IExtension> it = extensions.find(COID(T::kExtension));
    if (it == extensions.end()) return nullptr;
    return extensionValueAs<T>(*it);
}

CKeyIdentifier* subjectKeyIdentifierOf(const IExtensions& extensions);
CSubjectAltName* subjectAltNameOf(const IExtensions& extensions);
CIssuerAltName* issuerAltNameOf(const IExtensions& extensions);
// The subject alternative names of a certificate, or null.
CSubjectAltName* certSubjectAltName(const CCert& cert);

// Key identifiers computed from a DER SubjectPublicKeyInfo: the SHA-1 of the
// subjectPublicKey bits (20 octets), and the 8-octet form with the type
// field 0100 over its least significant 60 bits.
VQUtil::CMemBlob longKeyIdentifier(const VQUtil::CMemBlob& subjectPublicKeyInfo);
VQUtil::CMemBlob shortKeyIdentifier(const VQUtil::CMemBlob& subjectPublicKeyInfo);

}  // namespace VQCrypt
