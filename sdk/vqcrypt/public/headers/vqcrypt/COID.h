// Object identifiers in DER content form, and the table of well-known
// identifiers named by index.
#pragma once
#include <cstdint>

#include "vqutil/Mem.h"
#include "vqutil/Text.h"

namespace VQCrypt {

namespace KnownOID {
constexpr int Count = 199;
constexpr int Data = 18, SignedData = 19, EmailAddress = 24, ContentType = 25, MessageDigest = 26,
              SigningTime = 27, CounterSignature = 28;
constexpr int SubjectKeyId = 31, KeyUsage = 32, BasicConstraints = 34, CertPolicies = 35, PolicyMappings = 36,
              InhibitAnyPolicy = 37, AuthorityKeyId = 38, ExtKeyUsage = 39, NameConstraints = 40,
              PolicyConstraints = 41, CRLDistPoints = 42, SubjectAltName = 43, IssuerAltName = 44,
              CRLNumber = 46, DeltaCRLIndicator = 47, IssuingDistPoint = 48, CRLReason = 50, AnyPolicy = 56;
constexpr int MD2 = 57, MD4 = 58, MD5 = 59, SHA1 = 60, SHA256 = 61, SHA384 = 62, SHA512 = 63, RIPEMD160 = 65;
constexpr int SHA1WithRSA_OIW = 67, RSAWithRIPEMD160 = 69, RSAEncryption = 71;
constexpr int DSAWithSHA1 = 79, DSA = 80, DSAWithSHA1_OIW = 81, DSA_OIW = 82;
constexpr int MD2WithRSA = 89, MD4WithRSA = 90, MD5WithRSA = 91, SHA1WithRSA = 92, SHA256WithRSA = 93,
              SHA384WithRSA = 94, SHA512WithRSA = 95;
}  // namespace KnownOID

class COID {
public:
    COID() = default;
    explicit COID(int knownIndex);
    explicit COID(const VQUtil::CMemBlob& octets);
    explicit COID(const VQUtil::CText& dotted);
    COID(const COID&) = default;
    COID& operator=(const COID& other);
    void swap(COID& other) noexcept;

    VQUtil::CMemBlob contents() const;
    VQUtil::CText toText() const;
    bool isKnown(int knownIndex) const;
    bool operator==(const COID& other) const;
    bool operator!=(const COID& other) const { return !(*this == other); }
    bool operator<(const COID& other) const;

    // Internal helpers for reading and writing one subidentifier.
    static uint32_t readArc(const uint8_t*& cursor, const uint8_t* end);
    static void writeArc(uint32_t value, VQUtil::CMemBlob& out);

private:
    // Effective content octets without allocating.
    const uint8_t* bytes(uint32_t& size) const;

    mutable VQUtil::CMemBlob octets_{};
    mutable int32_t knownIndex_ = 0;
    mutable bool known_ = false;
};

// rsaEncryption for the RSA signature algorithms (known 89 to 95), else a copy.
COID keyAlgorithmOf(const COID& signatureAlgorithm);

// The content octets of table entry `index` (for tests and diagnostics).
VQUtil::CConstMem knownOIDContents(int index);

}  // namespace VQCrypt
