// Certificate revocation lists decoded on demand: the outer CertificateList on
// the first access to a signed part, the TBSCertList on the first access to
// one of its fields.
#include <cstring>
#include <exception>
#include <list>

#include "ArmouredSource.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CRL.h"

namespace VQCrypt {

namespace {
// Source tag for the CRLDecode errors raised during lazy decoding.
const char kFile[] = "CRL";
}

// ---------------------------------------------------------------------------
// Entries.

class CRLEntryImpl : public VQUtil::CBase, public X509::ICRLEntry {
public:
    CRLEntryImpl() = default;
    CRLEntryImpl(const CRLEntryImpl& o)
        : VQUtil::CBase(), X509::ICRLEntry(), serial_(o.serial_), date_(o.date_), extensions_(o.extensions_) {}
    CRLEntryImpl& operator=(const CRLEntryImpl&) = delete;

    // The entry's userCertificate is its serial number.
    VQUtil::CMemBlob userCertificate() const override { return serial_; }
    void setUserCertificate(const VQUtil::CMemBlob& serial) override { serial_ = serial; }
    VQUtil::CTime revocationDate() const override { return date_; }
    void setRevocationDate(const VQUtil::CTime& t) override { date_ = t; }
    // The extensions are mutable, so this const accessor can return a writable collection.
    ASN1::ICollectionOf<X509::ICertExtension>& crlEntryExtensions() const override {
        return extensions_.collection();
    }

    const VQUtil::CMemBlob& serial() const { return serial_; }
    const VQUtil::CTime& date() const { return date_; }
    ExtensionsImpl& extensions() const { return extensions_; }

private:
    VQUtil::CMemBlob serial_;
    VQUtil::CTime date_;  // the current time until decoded
    mutable ExtensionsImpl extensions_;
};

// Takes the implementation that TBSRole::addNew created and returned to the decoder for filling.
CRLEntry::CRLEntry(CRLEntryImpl* adopted) : cell_(adopted) {}

CRLEntry::CRLEntry(const VQUtil::CMemBlob& der) : cell_(new CRLEntryImpl()) {
    BER::CDecoder d(der);
    cell_.implForWrite().X509::ICRLEntry::decode(d);
}

CRLEntry::CRLEntry(const CRLEntry& o) : VQUtil::CBase(), ICodec(), cell_(o.cell_) {}

CRLEntry& CRLEntry::operator=(const CRLEntry& o) {
    cell_ = o.cell_;
    return *this;
}

CRLEntry::~CRLEntry() = default;

BER::CEncoding CRLEntry::encode() const { return cell_.impl().X509::ICRLEntry::encode(); }

// The entry is decoded into a new handle first, so a failing decode leaves this entry unchanged.
void CRLEntry::decode(const VQUtil::CMemBlob& encoding) {
    CRLEntry fresh(encoding);
    cell_.swapHandles(fresh.cell_);
}

VQUtil::CMemBlob CRLEntry::serialNumber() const { return cell_.impl().serial(); }

const VQUtil::CTime& CRLEntry::revocationDate() const { return cell_.impl().date(); }

ExtensionsImpl& CRLEntry::extensions() const { return cell_.impl().extensions(); }

// ---------------------------------------------------------------------------
// The list.

// The shared implementation behind CRL handles. The structure codecs of the
// X509 interfaces fill it through two role objects: the CertificateList
// (whose TBSCertList is captured whole) and the TBSCertList fields.
class CRLImpl : public VQUtil::CBase {
public:
    struct SignedParts : VQUtil::CBase {
        // tbs holds the TBSCertList bytes as captured during decodeList. signature is filled
        // through ListRole.
        VQUtil::CMemBlob der;  // the CertificateList as decoded
        VQUtil::CMemBlob tbs;
        CAlgorithmID algorithm;
        BER::CBitString signature;
    };
    struct TBSFields : VQUtil::CBase {
        TBSFields() = default;
        TBSFields(const TBSFields&) = delete;
        ~TBSFields() {
            delete thisUpdate;
            delete nextUpdate;
        }
        CCertName issuer;
        // A null pointer means the field was not present when decoded.
        VQUtil::CTime* thisUpdate = nullptr;
        VQUtil::CTime* nextUpdate = nullptr;
        VQUtil::CPtrList<CRLEntry> entries{true};
        ExtensionsImpl extensions;
    };

    explicit CRLImpl(const VQUtil::CMemBlob& source) : source_(source) {}
    // A copy holds only the source bytes and decodes again on first use.
    CRLImpl(const CRLImpl& o) : VQUtil::CBase(), source_(o.source_) {}
    CRLImpl& operator=(const CRLImpl&) = delete;
    ~CRLImpl() {
        delete signed_;
        delete tbs_;
    }

    SignedParts& signedParts();
    TBSFields& tbsFields();

private:
    class ListRole : public X509::ICertList {
    public:
        explicit ListRole(CRLImpl& c) : c_(c) {}
        // Re-encoding returns the stored DER unchanged.
        BER::CEncoding encode() const override { return BER::CEncoding(c_.signedParts().der); }
        X509::ITBSCertList& tbsCertList() const override { return c_.tbsRole_; }
        // Points into signed_, which exists only during or after decodeList.
        ICodec& signatureAlgorithm() const override { return c_.signed_->algorithm; }
        BER::CBitString signatureValue() const override { return BER::CBitString(); }
        void setSignatureValue(const BER::CBitString& value) override { c_.signed_->signature = value; }

    private:
        CRLImpl& c_;
    };

    class TBSRole : public X509::ITBSCertList {
    public:
        explicit TBSRole(CRLImpl& c) : c_(c) {}
        // Within the CertificateList the TBSCertList is captured as it
        // stands; its fields are decoded later through the interface's own
        // decoder.
        void decode(BER::CDecoder& d) override { c_.signed_->tbs = d.readElement(); }
        BER::CEncoding encode() const override { return BER::CEncoding(c_.signedParts().tbs); }
        // The TBS signature field and the outer signatureAlgorithm share one
        // value; the later decode wins.
        ICodec& signature() const override { return c_.signed_->algorithm; }
        X509::IName& issuer() const override { return fields().issuer.forDecoding(); }
        void setThisUpdate(const VQUtil::CTime& t) override { replace(fields().thisUpdate, t); }
        void setNextUpdate(const VQUtil::CTime& t) override { replace(fields().nextUpdate, t); }
        ASN1::ICollectionOf<X509::ICertExtension>& crlExtensions() const override {
            return fields().extensions.collection();
        }
        // The entry is appended to the list, and its implementation is returned so the decoder
        // fills it in place.
        X509::ICRLEntry& addNew() override {
            auto* impl = new CRLEntryImpl();
            fields().entries.push_back(new CRLEntry(impl));
            return *impl;
        }
        // Only the TBSCertList encoder, which this class replaces, reads these.
        VQUtil::CIterator<X509::ICRLEntry> begin() const override { return none(); }
        VQUtil::CIterator<X509::ICRLEntry> end() const override { return none(); }
        VQUtil::CTime thisUpdate() const override { return VQUtil::CTime(); }
        VQUtil::CTime nextUpdate() const override { return VQUtil::CTime(); }

    private:
        // A static empty list makes begin and end compare equal.
        static VQUtil::CIterator<X509::ICRLEntry> none() {
            static const std::list<X509::ICRLEntry*> empty;
            return VQUtil::makeIterator<X509::ICRLEntry>(empty.begin());
        }
        // The new time is copied before the old one is deleted.
        static void replace(VQUtil::CTime*& slot, const VQUtil::CTime& t) {
            auto* copy = new VQUtil::CTime(t);
            delete slot;
            slot = copy;
        }
        TBSFields& fields() const { return *c_.tbs_; }
        CRLImpl& c_;
    };

    void decodeList(const VQUtil::CMemBlob& der);

    SignedParts* signed_ = nullptr;
    TBSFields* tbs_ = nullptr;
    VQUtil::CMemBlob source_;
    // The roles are bound to this object, so the copy constructor gives each copy roles of its
    // own.
    ListRole listRole_{*this};
    TBSRole tbsRole_{*this};
};

// The DER is stored before decoding. Through the two roles, decoding fills algorithm and
// signature, and TBSRole::decode captures the TBS bytes.
void CRLImpl::decodeList(const VQUtil::CMemBlob& der) {
    delete signed_;
    signed_ = nullptr;
    signed_ = new SignedParts();
    signed_->der = der;
    BER::CDecoder d(der);
    listRole_.X509::ICertList::decode(d);
}

// On first access, source_ passes through decodeArmoured with the "X509 CRL" label, and the DER
// handed to the callback is decoded by decodeList.
CRLImpl::SignedParts& CRLImpl::signedParts() {
    return detail::fillOnce(signed_, Err::CRLDecode, kFile, 295, [this] {
        detail::decodeArmoured(source_, "X509 CRL", nullptr,
                               [this](const VQUtil::CMemBlob& der) { decodeList(der); });
    });
}

// The outer list must be decoded first, because the TBS fields are read from its captured bytes.
CRLImpl::TBSFields& CRLImpl::tbsFields() {
    if (tbs_) return *tbs_;
    SignedParts& parts = signedParts();
    return detail::fillOnce(tbs_, Err::CRLDecode, kFile, 314, [&] {
        BER::CDecoder d(parts.tbs);
        tbsRole_.X509::ITBSCertList::decode(d);
    });
}

// ---------------------------------------------------------------------------

namespace {
// The lazy decode writes into the shared implementation.
CRLImpl& shared(VQUtil::COWPImpl<CRLImpl>& cell) { return const_cast<CRLImpl&>(cell.impl()); }
}  // namespace

// Nothing is decoded until a field is first read.
CRL::CRL(const VQUtil::CMemBlob& source) : cell_(new CRLImpl(source)) {}

CRL::CRL(const CRL& o) : VQUtil::CBase(), ICodec(), cell_(o.cell_) {}

CRL& CRL::operator=(const CRL& o) {
    cell_ = o.cell_;
    return *this;
}

CRL::~CRL() = default;

BER::CEncoding CRL::encode() const { return BER::CEncoding(shared(cell_).signedParts().der); }

// Replaces the handle with an undecoded implementation. Errors in the new bytes surface on first
// access.
void CRL::decode(const VQUtil::CMemBlob& encoding) {
    VQUtil::COWPImpl<CRLImpl> fresh(new CRLImpl(encoding));
    cell_.swapHandles(fresh);
}

const CCertName& CRL::issuer() const { return shared(cell_).tbsFields().issuer; }

// Returns false and leaves out untouched when the CRL has no thisUpdate.
bool CRL::thisUpdate(VQUtil::CTime& out) const {
    const VQUtil::CTime* t = shared(cell_).tbsFields().thisUpdate;
    if (!t) return false;
    out = *t;
    return true;
}

bool CRL::nextUpdate(VQUtil::CTime& out) const {
    const VQUtil::CTime* t = shared(cell_).tbsFields().nextUpdate;
    if (!t) return false;
    out = *t;
    return true;
}

VQUtil::CIterator<const CRLEntry> CRL::entriesBegin() const {
    const auto& entries = shared(cell_).tbsFields().entries;
    return VQUtil::makeIterator<const CRLEntry>(entries.begin());
}

VQUtil::CIterator<const CRLEntry> CRL::entriesEnd() const {
    const auto& entries = shared(cell_).tbsFields().entries;
    return VQUtil::makeIterator<const CRLEntry>(entries.end());
}

ExtensionsImpl& CRL::extensions() const { return shared(cell_).tbsFields().extensions; }

// Reading this forces the outer decode.
VQUtil::CMemBlob CRL::tbsBytes() const { return shared(cell_).signedParts().tbs; }

const CAlgorithmID& CRL::signatureAlgorithm() const { return shared(cell_).signedParts().algorithm; }

VQUtil::CMemBlob CRL::signatureValue() const { return shared(cell_).signedParts().signature; }

}  // namespace VQCrypt
