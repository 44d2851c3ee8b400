// Certificate revocation lists: a cheap copyable handle over a shared list
// decoded only as far as a caller asks, its entries, and the value codecs of
// the CRL-related extensions.
#pragma once
#include <cstdint>

#include "asn1/SequenceOf.h"
#include "vqcrypt/AlgorithmID.h"
#include "vqutil/COWP.h"
#include "vqutil/Iterator.h"
#include "vqutil/Time.h"
#include "x509/CertName.h"
#include "x509/Extensions.h"

namespace VQCrypt {

class CRLImpl;
class CRLEntryImpl;

// One revoked certificate. Copies share the implementation.
class CRLEntry : public VQUtil::CBase, public ICodec {
public:
    explicit CRLEntry(CRLEntryImpl* adopted);
    // Decodes the entry at once.
    explicit CRLEntry(const VQUtil::CMemBlob& der);
    CRLEntry(const CRLEntry& o);
    CRLEntry& operator=(const CRLEntry& o);
    ~CRLEntry() override;

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CRLEntry(*this); }

    // Content octets of the userCertificate INTEGER, as encoded.
    VQUtil::CMemBlob serialNumber() const;
    const VQUtil::CTime& revocationDate() const;
    // crlEntryExtensions (reason code, invalidity date, certificate issuer ...).
    ExtensionsImpl& extensions() const;

private:
    mutable VQUtil::COWPImpl<CRLEntryImpl> cell_;
};

// A CertificateList built from DER, PEM ("X509 CRL") or bare Base64 bytes.
// Nothing is parsed at construction; the first access to a signed part
// parses the outer structure, the first access to a TBS field the
// TBSCertList. A failed decode raises 0x21000010 and is tried again on the
// next access.
class CRL : public VQUtil::CBase, public ICodec {
public:
    explicit CRL(const VQUtil::CMemBlob& source = VQUtil::CMemBlob());
    CRL(const CRL& o);
    CRL& operator=(const CRL& o);
    ~CRL() override;

    // The encoding of the source bytes.
    BER::CEncoding encode() const override;
    // Makes this handle a new, undecoded CRL over the given bytes.
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CRL(*this); }

    // TBS fields.
    const CCertName& issuer() const;
    // True and the time copied out when present; false leaves `out` alone.
    bool thisUpdate(VQUtil::CTime& out) const;
    bool nextUpdate(VQUtil::CTime& out) const;
    VQUtil::CIterator<const CRLEntry> entriesBegin() const;
    VQUtil::CIterator<const CRLEntry> entriesEnd() const;
    ExtensionsImpl& extensions() const;

    // Signed parts.
    // The TBSCertList element exactly as it stands in the input.
    VQUtil::CMemBlob tbsBytes() const;
    const CAlgorithmID& signatureAlgorithm() const;
    // Content octets of the signature BIT STRING, without the unused-bits count.
    VQUtil::CMemBlob signatureValue() const;

    bool sharesWith(const CRL& o) const { return cell_.sharesWith(o.cell_); }

private:
    mutable VQUtil::COWPImpl<CRLImpl> cell_;
};

// ---------------------------------------------------------------------------
// Value codecs of the CRL extensions.

// cRLNumber: the value's complete encoding, never interpreted.
class CRLNumber : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::CRLNumber;

    CRLNumber() = default;
    explicit CRLNumber(const VQUtil::CMemBlob& encoding) : encoding_(encoding) {}
    CRLNumber(const CRLNumber&) = default;

    BER::CEncoding encode() const override { return BER::CEncoding(encoding_); }
    void decode(const VQUtil::CMemBlob& encoding) override { encoding_ = encoding; }
    ICodec* clone() const override { return new CRLNumber(*this); }

    const VQUtil::CMemBlob& encoding() const { return encoding_; }

private:
    VQUtil::CMemBlob encoding_;
};

class DeltaCRLIndicator : public CRLNumber {
public:
    static constexpr int kExtension = KnownOID::DeltaCRLIndicator;

    DeltaCRLIndicator() = default;
    explicit DeltaCRLIndicator(const VQUtil::CMemBlob& encoding) : CRLNumber(encoding) {}
    ICodec* clone() const override { return new DeltaCRLIndicator(*this); }
};

// cRLReason of an entry: 0 unspecified, 1 keyCompromise, 2 cACompromise,
// 3 affiliationChanged, 4 superseded, 5 cessationOfOperation,
// 6 certificateHold, 8 removeFromCRL, 9 privilegeWithdrawn, 10 aACompromise.
class ReasonCode : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::CRLReason;

    ReasonCode() = default;
    explicit ReasonCode(const VQUtil::CMemBlob& encoding) { decode(encoding); }
    ReasonCode(const ReasonCode&) = default;

    BER::CEncoding encode() const override { return BER::encodeEnumerated(code); }
    // Accepts 0 to 10 except 7; anything else raises 0x21000003.
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new ReasonCode(*this); }

    int32_t code = 0;
};

// ReasonFlags: bit n of the BIT STRING is reason flag n.
class CRLReasonFlags : public VQUtil::CBase, public ICodec {
public:
    CRLReasonFlags() = default;
    // The flag of a reason code (0 to 10): codes 0 to 6 give bits 0 to 6,
    // 9 bit 7, 10 bit 8; 7 and 8 give no bit.
    explicit CRLReasonFlags(int32_t reasonCode);
    explicit CRLReasonFlags(const BER::CBitString& flags) : flags_(flags) {}
    CRLReasonFlags(const CRLReasonFlags&) = default;
    CRLReasonFlags& operator=(const CRLReasonFlags&) = default;
    static CRLReasonFlags fromEncoding(const VQUtil::CMemBlob& encoding);

    BER::CEncoding encode() const override { return BER::encodeBitString(flags_); }
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CRLReasonFlags(*this); }

    // Bits 0 to 8.
    static CRLReasonFlags allReasons();
    CRLReasonFlags& unionWith(const CRLReasonFlags& other);
    // Whether some flag set here is clear in `other` (a longer string
    // always counts as having more).
    bool hasReasonsNotIn(const CRLReasonFlags& other) const;
    const BER::CBitString& flags() const { return flags_; }

private:
    BER::CBitString flags_;
};

CRLReasonFlags operator|(const CRLReasonFlags& a, const CRLReasonFlags& b);

// DistributionPointName: fullName [0] GeneralNames or
// nameRelativeToCRLIssuer [1] RelativeDistinguishedName. decode takes the
// complete [0] or [1] element.
class DistributionPointName : public VQUtil::CBase, public ICodec {
public:
    DistributionPointName() = default;
    explicit DistributionPointName(const VQUtil::CMemBlob& encoding) { decode(encoding); }
    DistributionPointName(const DistributionPointName& o);
    DistributionPointName& operator=(const DistributionPointName&) = delete;
    ~DistributionPointName() override { delete nameRelativeToCRLIssuer; }

    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new DistributionPointName(*this); }

    CGeneralNames fullName;                       // empty when not chosen
    CCertName* nameRelativeToCRLIssuer = nullptr;  // null when not chosen
};

class IssuingDistributionPoint : public VQUtil::CBase, public ICodec {
public:
    static constexpr int kExtension = KnownOID::IssuingDistPoint;

    IssuingDistributionPoint() = default;
    explicit IssuingDistributionPoint(const VQUtil::CMemBlob& encoding) { decode(encoding); }
    IssuingDistributionPoint(const IssuingDistributionPoint& o);
    IssuingDistributionPoint& operator=(const IssuingDistributionPoint&) = delete;
    ~IssuingDistributionPoint() override;

    BER::CEncoding encode() const override;
    // Resets every field absent from the input.
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new IssuingDistributionPoint(*this); }
    void swap(IssuingDistributionPoint& o) noexcept;

    DistributionPointName* distributionPoint = nullptr;
    bool onlyContainsUserCerts = false;
    bool onlyContainsCACerts = false;
    CRLReasonFlags* onlySomeReasons = nullptr;
    bool indirectCRL = false;
    bool onlyContainsAttributeCerts = false;
};

// One DistributionPoint of a cRLDistributionPoints extension.
class CrlDP : public VQUtil::CBase, public ICodec {
public:
    CrlDP() = default;
    explicit CrlDP(const VQUtil::CMemBlob& encoding) { decode(encoding); }
    CrlDP(const CrlDP& o);
    CrlDP& operator=(const CrlDP&) = delete;
    ~CrlDP() override;

    BER::CEncoding encode() const override;
    // Resets every field absent from the input.
    void decode(const VQUtil::CMemBlob& encoding) override;
    ICodec* clone() const override { return new CrlDP(*this); }
    void swap(CrlDP& o) noexcept;

    DistributionPointName* distributionPoint = nullptr;
    CRLReasonFlags* reasons = nullptr;
    CGeneralNames cRLIssuer;  // empty when absent
};

// Entry extensions read as typed values.
class InvalidityDate : public GeneralizedTime {
public:
    static constexpr int kExtension = 52;
    InvalidityDate() = default;
    ICodec* clone() const override { return new InvalidityDate(*this); }
};

class CertificateIssuer : public CGeneralNames {
public:
    static constexpr int kExtension = 53;
    ICodec* clone() const override { return new CertificateIssuer(*this); }
};

namespace Err {
constexpr uint32_t CRLDecode = 0x21000010;
}

}  // namespace VQCrypt
