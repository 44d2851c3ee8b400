// Plain field-holding implementations of the X.509 structure interfaces, for
// driving their codecs in tests.
#pragma once
#include <list>
#include <memory>

#include "vqcrypt/AlgorithmID.h"
#include "x509/X509.h"

namespace vqtest {

// Iterator over a list of owned elements, seen through the interface E.
template <class E, class T>
class ListIter : public VQUtil::IIterator<E> {
public:
    using It = typename std::list<std::unique_ptr<T>>::const_iterator;
    // Wraps a std::list const_iterator over owned pointers; T must derive from E for get to
    // convert.
    explicit ListIter(It it) : it_(it) {}
    // A new iterator at the same position, so copies can advance independently.
    VQUtil::IIterator<E>* clone() const override { return new ListIter(it_); }
    // Dereferences twice, through the list iterator and then the unique_ptr.
    E& get() const override { return **it_; }
    // An iterator of another kind never compares equal; two ListIters match only at the same list
    // position, which is how a walk meets end().
    bool equals(const VQUtil::IIterator<E>& o) const override {
        auto* other = dynamic_cast<const ListIter*>(&o);
        return other && other->it_ == it_;
    }
    // Has no end check, so advancing past end is undefined as with std::list.
    VQUtil::IIterator<E>& increment() override {
        ++it_;
        return *this;
    }

private:
    It it_;
};

// Owns elements through unique_ptr in a std::list, so references handed out by addNew stay valid
// as more are added.
template <class E, class T>
class ListOf : public ASN1::ICollectionOf<E> {
public:
    VQUtil::CIterator<E> begin() const override { return VQUtil::CIterator<E>(new ListIter<E, T>(items.begin())); }
    VQUtil::CIterator<E> end() const override { return VQUtil::CIterator<E>(new ListIter<E, T>(items.end())); }
    // Appends a default-constructed T and returns it for the caller to fill, for example by a
    // decoder.
    E& addNew() override {
        items.push_back(std::make_unique<T>());
        return *items.back();
    }
    // Public so tests can inspect or preload the elements directly.
    std::list<std::unique_ptr<T>> items;
};

class Name : public X509::IName {
public:
    // Follows the same scheme as ListOf, with attributes kept in insertion order.
    VQUtil::CIterator<ASN1::ITypeValuePair> begin() const override {
        return VQUtil::CIterator<ASN1::ITypeValuePair>(new ListIter<ASN1::ITypeValuePair, VQCrypt::CTVPairImpl>(attrs.begin()));
    }
    VQUtil::CIterator<ASN1::ITypeValuePair> end() const override {
        return VQUtil::CIterator<ASN1::ITypeValuePair>(new ListIter<ASN1::ITypeValuePair, VQCrypt::CTVPairImpl>(attrs.end()));
    }
    ASN1::ITypeValuePair& addAttribute() override {
        attrs.push_back(std::make_unique<VQCrypt::CTVPairImpl>());
        return *attrs.back();
    }
    std::list<std::unique_ptr<VQCrypt::CTVPairImpl>> attrs;
};

class Extension : public X509::ICertExtension {
public:
    VQCrypt::COID extnID() const override { return id; }
    void setExtnID(const VQCrypt::COID& i) override { id = i; }
    bool critical() const override { return crit; }
    void setCritical(bool c) override { crit = c; }
    // Wraps the bytes that setExtnValue stored, so a decoded value is handed back exactly as the
    // decoder read it.
    BER::CEncoding extnValue() const override { return BER::CEncoding(value); }
    // Keeps whatever element readElement returns at the decoder's position inside the OCTET
    // STRING.
    void setExtnValue(BER::CDecoder& d) override { value = d.readElement(); }
    VQCrypt::COID id;
    // Defaults to false, so an extension whose critical flag is never set reads as not critical.
    bool crit = false;
    VQUtil::CMemBlob value;
};

class PubKey : public X509::IPubKeyInfo {
public:
    VQCrypt::ICodec& algorithm() const override { return alg; }
    BER::CBitString subjectPublicKey() const override { return key; }
    void setSubjectPublicKey(const BER::CBitString& k) override { key = k; }
    // Mutable because algorithm() is const yet returns a non-const codec reference through which
    // callers can change it.
    mutable VQCrypt::CAlgorithmID alg;
    BER::CBitString key;
};

class TBSCert : public X509::ITBSCertificate {
public:
    uint8_t version() const override { return ver; }
    // Narrows int to uint8_t, so 256 is stored as 0 and 257 as 1.
    void setVersion(int v) override { ver = uint8_t(v); }
    VQUtil::CMemBlob serialNumber() const override { return serial; }
    void setSerialNumber(const VQUtil::CMemBlob& s) override { serial = s; }
    X509::IName& issuer() const override { return issuerName; }
    X509::IName& subject() const override { return subjectName; }
    VQUtil::CTime notBefore() const override { return before; }
    void setNotBefore(const VQUtil::CTime& t) override { before = t; }
    VQUtil::CTime notAfter() const override { return after; }
    void setNotAfter(const VQUtil::CTime& t) override { after = t; }
    VQCrypt::ICodec& signature() const override { return sigAlg; }
    X509::IPubKeyInfo& subjectPublicKeyInfo() const override { return spki; }
    // uniqueIDs counts calls to both unique-ID setters together, so a test can tell how many
    // unique IDs were set, including duplicates.
    void setIssuerUniqueID(const BER::CBitString& id) override { issuerUID = id; ++uniqueIDs; }
    void setSubjectUniqueID(const BER::CBitString& id) override { subjectUID = id; ++uniqueIDs; }
    ASN1::ICollectionOf<X509::ICertExtension>& extensions() const override { return exts; }

    int ver = 0;
    VQUtil::CMemBlob serial;
    // Mutable so the const accessors can return non-const references to the nested structures.
    mutable Name issuerName, subjectName;
    VQUtil::CTime before, after;
    mutable VQCrypt::CAlgorithmID sigAlg;
    mutable PubKey spki;
    BER::CBitString issuerUID, subjectUID;
    int uniqueIDs = 0;
    // Owns Extension objects and exposes them as ICertExtension.
    mutable ListOf<X509::ICertExtension, Extension> exts;
};

class Cert : public X509::ICertificate {
public:
    X509::ITBSCertificate& tbsCertificate() const override { return tbs; }
    VQCrypt::ICodec& signatureAlgorithm() const override { return sigAlg; }
    BER::CBitString signatureValue() const override { return sig; }
    void setSignatureValue(const BER::CBitString& v) override { sig = v; }
    // Mutable for the same reason: tbsCertificate() is const but returns a modifiable reference.
    mutable TBSCert tbs;
    mutable VQCrypt::CAlgorithmID sigAlg;
    BER::CBitString sig;
};

class CRLEntry : public X509::ICRLEntry {
public:
    VQUtil::CMemBlob userCertificate() const override { return serial; }
    void setUserCertificate(const VQUtil::CMemBlob& s) override { serial = s; }
    VQUtil::CTime revocationDate() const override { return date; }
    void setRevocationDate(const VQUtil::CTime& t) override { date = t; }
    ASN1::ICollectionOf<X509::ICertExtension>& crlEntryExtensions() const override { return exts; }
    VQUtil::CMemBlob serial;
    VQUtil::CTime date;
    mutable ListOf<X509::ICertExtension, Extension> exts;
};

class TBSCertList : public X509::ITBSCertList {
public:
    // Forwards to the entries list, so the ISequenceOf view and the entries field are the same
    // storage.
    VQUtil::CIterator<X509::ICRLEntry> begin() const override { return entries.begin(); }
    VQUtil::CIterator<X509::ICRLEntry> end() const override { return entries.end(); }
    X509::ICRLEntry& addNew() override { return entries.addNew(); }
    VQCrypt::ICodec& signature() const override { return sigAlg; }
    X509::IName& issuer() const override { return issuerName; }
    VQUtil::CTime thisUpdate() const override { return thisUpd; }
    void setThisUpdate(const VQUtil::CTime& t) override { thisUpd = t; }
    VQUtil::CTime nextUpdate() const override { return nextUpd; }
    // Also sets hasNext, which never returns to false; setThisUpdate keeps no such flag.
    void setNextUpdate(const VQUtil::CTime& t) override { nextUpd = t; hasNext = true; }
    ASN1::ICollectionOf<X509::ICertExtension>& crlExtensions() const override { return exts; }
    mutable ListOf<X509::ICRLEntry, CRLEntry> entries;
    mutable VQCrypt::CAlgorithmID sigAlg;
    mutable Name issuerName;
    VQUtil::CTime thisUpd, nextUpd;
    // The only record of whether a nextUpdate was given, since the CTime getter cannot show
    // absence.
    bool hasNext = false;
    mutable ListOf<X509::ICertExtension, Extension> exts;
};

class CertList : public X509::ICertList {
public:
    X509::ITBSCertList& tbsCertList() const override { return tbs; }
    // A separate codec from tbs.sigAlg, so each of the two algorithm identifiers can be checked on
    // its own.
    VQCrypt::ICodec& signatureAlgorithm() const override { return sigAlg; }
    BER::CBitString signatureValue() const override { return sig; }
    void setSignatureValue(const BER::CBitString& v) override { sig = v; }
    mutable TBSCertList tbs;
    mutable VQCrypt::CAlgorithmID sigAlg;
    BER::CBitString sig;
};

}  // namespace vqtest
