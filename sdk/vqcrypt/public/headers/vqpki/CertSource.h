// Certificate sources: where issuers and trust anchors are found. A source
// answers issuer searches (testing each certificate with an issuer matcher
// built from the search criteria) and trust questions (with a trust record).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "vqcrypt/COID.h"
#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "vqutil/Cab.h"
#include "vqutil/PImpl.h"

namespace VQCrypt {
class CCertName;
class CKeyIdentifier;
class CAuthorityKeyIdentifier;
}  // namespace VQCrypt

namespace VQPKI {

class Context;

// A source's answer about one certificate.
class CertInfo {
public:
    // The flags, and the source name (when given) as trust source "0".
    explicit CertInfo(int32_t trustFlags = 0, const char* sourceName = nullptr);
    CertInfo(const CertInfo& other);
    CertInfo& operator=(const CertInfo& other);

    // Flags and booleans ORed, policies joined, trust sources appended.
    void merge(const CertInfo& other);

    // 0: not a trust anchor.
    int32_t trustFlags;
    std::set<VQCrypt::COID> policies;
    // Names of the sources that reported the certificate, under "0", "1", ...
    VQUtil::CCab trustSources;
    bool initialPolicyMappingInhibit = false;
    bool initialExplicitPolicy = false;
    bool initialAnyPolicyInhibit = false;
};

// The question of an issuer search; each member is optional.
class IssuerSearchCriteria {
public:
    IssuerSearchCriteria() = default;
    IssuerSearchCriteria(const IssuerSearchCriteria&) = delete;
    IssuerSearchCriteria& operator=(const IssuerSearchCriteria&) = delete;

    // DER of the certificate whose issuer is sought.
    std::unique_ptr<VQUtil::CMemBlob> issuedCertificate;
    // DER of the expected issuer's distinguished name.
    std::unique_ptr<VQUtil::CMemBlob> issuerName;
    // keyIdentifier octets of an authorityKeyIdentifier.
    std::unique_ptr<VQUtil::CMemBlob> keyIdentifier;
    // SHA-1 of the issuer's subjectPublicKey bits.
    std::unique_ptr<VQUtil::CMemBlob> keyHash;
};

// The test that a source applies to each candidate issuer.
class IssuerMatcher {
public:
    explicit IssuerMatcher(const IssuerSearchCriteria& criteria);
    ~IssuerMatcher();
    IssuerMatcher(const IssuerMatcher&) = delete;
    IssuerMatcher& operator=(const IssuerMatcher&) = delete;

    bool matches(const VQCrypt::IBaseCert& candidate) const;

private:
    std::unique_ptr<VQCrypt::CCert> issued_;
    std::unique_ptr<VQCrypt::CCertName> issuerName_;
    std::unique_ptr<VQCrypt::CKeyIdentifier> keyIdentifier_;
    std::unique_ptr<VQUtil::CMemBlob> keyHash_;
    bool requireValidSignature_;
};

using CertCandidate = std::pair<VQUtil::CMemBlob, CertInfo>;
using CandidateOutput = VQUtil::IOutputIterator<const CertCandidate>;

class ICertSource : public VQUtil::VirtualDestructor {
public:
    // Puts a (DER, trust record) pair for every certificate that may have
    // issued the one the criteria describe; deletes `out` before returning.
    virtual void findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out);
    // Whether the source trusts the certificate; fills `info` when it does.
    virtual bool getTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info);
    virtual void findAttrCertIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out);
    virtual bool getAttrCertTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info);
};

struct CertSourceFromSingleCertImpl : VQUtil::CBase, ICertSource {
    CertSourceFromSingleCertImpl(const VQUtil::CMemBlob& bytes, int32_t trustFlags, const char* sourceName)
        : certificate(bytes), trustFlags(trustFlags), sourceName(sourceName) {}
    void findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) override;
    bool getTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info) override;

    VQCrypt::CCert certificate;
    int32_t trustFlags;
    const char* sourceName;
};

// A source handle that passes the issuer search and the trust answer for
// public-key certificates on to its implementation.
template <class Impl>
class CertSourceHandle : public VQUtil::CBase, public ICertSource, public VQUtil::PImpl<Impl> {
public:
    explicit CertSourceHandle(Impl* impl) : VQUtil::PImpl<Impl>(impl) {}
    void findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) override {
        this->impl().findIssuers(context, criteria, out);
    }
    bool getTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info) override {
        return this->impl().getTrustInfo(context, der, info);
    }
};

// One given certificate (DER, PEM or Base64). The source name is borrowed.
class CertSourceFromSingleCert : public CertSourceHandle<CertSourceFromSingleCertImpl> {
public:
    CertSourceFromSingleCert(const VQUtil::CMemBlob& bytes, int32_t trustFlags, const char* sourceName = nullptr)
        : CertSourceHandle(new CertSourceFromSingleCertImpl(bytes, trustFlags, sourceName)) {}
};

struct CertSourceFromRXCabImpl : VQUtil::CBase, ICertSource {
    CertSourceFromRXCabImpl(const VQUtil::CCab& certs, int32_t trustFlags, const char* sourceName)
        : certificates(certs), trustFlags(trustFlags), sourceName(sourceName) {}
    void findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) override;
    bool getTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info) override;

    VQUtil::CCab certificates;
    int32_t trustFlags;
    const char* sourceName;
};

// The certificate blobs of a cabinet under the keys "0" to "n-1".
class CertSourceFromRXCab : public CertSourceHandle<CertSourceFromRXCabImpl> {
public:
    CertSourceFromRXCab(const VQUtil::CCab& certs, int32_t trustFlags, const char* sourceName = nullptr)
        : CertSourceHandle(new CertSourceFromRXCabImpl(certs, trustFlags, sourceName)) {}
};

// Several sources asked in turn, first to last. The sources are borrowed;
// the rest of the list is owned (a copy of what was given).
class CertSourceComposition : public VQUtil::CBase, public ICertSource {
public:
    explicit CertSourceComposition(ICertSource* source);
    CertSourceComposition(ICertSource* source, const CertSourceComposition& rest);
    CertSourceComposition(const CertSourceComposition& other);
    CertSourceComposition& operator=(const CertSourceComposition&) = delete;
    ~CertSourceComposition() override;

    void findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) override;
    bool getTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info) override;
    void findAttrCertIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) override;
    bool getAttrCertTrustInfo(Context& context, VQUtil::CMemBlob der, CertInfo* info) override;

private:
    ICertSource* first_;
    CertSourceComposition* rest_;
};

// Issuer candidates, each certificate once (ordered by DER: shorter first,
// then bytewise), with the merged trust records of its reports.
struct CertDERLess {
    bool operator()(const VQCrypt::CCert& a, const VQCrypt::CCert& b) const;
};
using CandidateCollection = std::map<VQCrypt::CCert, CertInfo, CertDERLess>;

// Empties the collection, then asks the source's issuer search into it.
void findIssuerCandidates(Context& context, const IssuerSearchCriteria& criteria, CandidateCollection& candidates,
                          ICertSource& source);
// The same with criteria built from what is given (each may be null).
void queryIssuerCandidates(Context& context, const VQCrypt::CCert* issued, const VQCrypt::CCertName* issuerName,
                           const VQCrypt::CAuthorityKeyIdentifier* authorityKeyId, const VQUtil::CMemBlob* keyHash,
                           CandidateCollection& candidates, ICertSource& source);

// Whether the dotted text of `a` contains that of `b` anywhere.
bool oidTextContains(const VQCrypt::COID& a, const VQCrypt::COID& b);
bool oidTextContains(const VQCrypt::COID& a, const std::string& b);

}  // namespace VQPKI

namespace VQCrypt {

// Puts candidates into a collection (not owned), merging repeats.
class CandidateOutputIterator : public VQUtil::CBase, public VQPKI::CandidateOutput {
public:
    explicit CandidateOutputIterator(VQPKI::CandidateCollection* collection) : collection_(collection) {}
    VQUtil::IOutputIterator<const VQPKI::CertCandidate>* clone() const override {
        return new CandidateOutputIterator(collection_);
    }
    void put(const VQPKI::CertCandidate& candidate) override;

private:
    VQPKI::CandidateCollection* collection_;
};

}  // namespace VQCrypt
