// Certificate sources, the issuer matcher and the issuer-candidate queries.
#include <memory>

#include "vqcrypt/PublicKey.h"
#include "vqpki/CertSource.h"
#include "vqpki/PrefContext.h"
#include "x509/CertName.h"
#include "x509/Extensions.h"

namespace VQPKI {

using VQCrypt::CCert;
using VQUtil::CCab;
using VQUtil::CMemBlob;

namespace {
// Owns the output handed to a search until the search returns.
using OutputHolder = std::unique_ptr<CandidateOutput>;
}  // namespace

// ---- CertInfo ----

CertInfo::CertInfo(int32_t flags, const char* sourceName) : trustFlags(flags) {
    // A null source name leaves trustSources empty; otherwise the name becomes the entry under key
    // "0", the first slot that merge later counts from.
    if (sourceName) trustSources.setText("0", sourceName);
}

// Copies all six fields one to one; operator= and merge touch the same set, so a new field must be
// added in all three places.
CertInfo::CertInfo(const CertInfo& o)
    : trustFlags(o.trustFlags),
      policies(o.policies),
      trustSources(o.trustSources),
      initialPolicyMappingInhibit(o.initialPolicyMappingInhibit),
      initialExplicitPolicy(o.initialExplicitPolicy),
      initialAnyPolicyInhibit(o.initialAnyPolicyInhibit) {}

// The trust-sources cabinet is copied into a local before any field is assigned, so a failure in
// that copy leaves this object untouched.
CertInfo& CertInfo::operator=(const CertInfo& o) {
    if (this != &o) {
        CCab sources(o.trustSources);
        policies = o.policies;
        trustSources = std::move(sources);
        trustFlags = o.trustFlags;
        initialPolicyMappingInhibit = o.initialPolicyMappingInhibit;
        initialExplicitPolicy = o.initialExplicitPolicy;
        initialAnyPolicyInhibit = o.initialAnyPolicyInhibit;
    }
    return *this;
}

// Merging is a union: flags are OR'd, each of the three initial-policy booleans ends true if
// either side had it, and o's policies are inserted alongside the existing ones.
void CertInfo::merge(const CertInfo& o) {
    trustFlags |= o.trustFlags;
    initialPolicyMappingInhibit = initialPolicyMappingInhibit || o.initialPolicyMappingInhibit;
    initialExplicitPolicy = initialExplicitPolicy || o.initialExplicitPolicy;
    initialAnyPolicyInhibit = initialAnyPolicyInhibit || o.initialAnyPolicyInhibit;
    policies.insert(o.policies.begin(), o.policies.end());
    // Each of o's sources is appended under the next numeric key, the current size: with sources
    // at "0" and "1" already stored, o's first goes to "2" and its second to "3". Equal names from
    // both sides are kept twice.
    for (auto it = o.trustSources.begin(), end = o.trustSources.end(); it != end; ++it)
        trustSources.setText(VQUtil::CCabKey(trustSources.size()), o.trustSources.getText(it->first));
}

// ---- IssuerMatcher ----

IssuerMatcher::IssuerMatcher(const IssuerSearchCriteria& criteria) {
    // Criteria given explicitly win; the issued certificate below only fills in the issuer name
    // and key identifier that were not supplied.
    if (criteria.issuerName) issuerName_ = std::make_unique<VQCrypt::CCertName>(*criteria.issuerName);
    if (criteria.keyIdentifier) keyIdentifier_ = std::make_unique<VQCrypt::CKeyIdentifier>(*criteria.keyIdentifier);
    if (criteria.issuedCertificate) {
        issued_ = std::make_unique<CCert>(*criteria.issuedCertificate);
        if (!issuerName_) issuerName_ = std::make_unique<VQCrypt::CCertName>(issued_->issuer());
        if (!keyIdentifier_) {
            // The key identifier is taken from the issued certificate's authorityKeyIdentifier
            // only when that extension exists and carries a key identifier.
            auto* aki = VQCrypt::findExtensionValue<VQCrypt::CAuthorityKeyIdentifier>(issued_->extensions());
            if (aki && aki->keyIdentifier())
                keyIdentifier_ = std::make_unique<VQCrypt::CKeyIdentifier>(*aki->keyIdentifier());
        }
    }
    if (criteria.keyHash) keyHash_ = std::make_unique<CMemBlob>(*criteria.keyHash, 64);
    // Read once at construction from the default preferences, default false; it decides whether a
    // key-identifier match alone is enough to accept a candidate.
    requireValidSignature_ = defaultCabGetBool("Vorlane_ChainBuilder", "RequireValidSigForChaining", false);
}

IssuerMatcher::~IssuerMatcher() = default;

bool IssuerMatcher::matches(const VQCrypt::IBaseCert& candidate) const {
    // A key hash overrides every other criterion: the candidate matches only if it has a public
    // key whose SHA-1 key identifier equals the hash, and neither name nor signature is checked.
    if (keyHash_) {
        const VQCrypt::CPublicKey* key = candidate.hasPublicKey() ? candidate.publicKey() : nullptr;
        return key && keyHash_->equals(key->keyIdentifier(VQCrypt::CAlgorithmID(VQCrypt::SHA1Params())));
    }
    // Criteria with nothing to look for match no candidate at all.
    if (!issued_ && !issuerName_ && !keyIdentifier_) return false;
    if (keyIdentifier_) {
        if (!keyIdentifier_->matches(candidate)) return false;
        // By default a matching key identifier accepts the candidate outright; with
        // RequireValidSigForChaining set, the name and signature checks below still have to pass.
        if (!requireValidSignature_) return true;
    }
    // The candidate's subject must equal the sought issuer name, whether given or taken from the
    // issued certificate.
    if (issuerName_ && !candidate.subject().equals(*issuerName_)) return false;
    if (issued_) {
        const VQCrypt::CAlgorithmID& alg = issued_->signatureAlgorithm();
        VQCrypt::COID oid = alg.getOID();
        // Certificates signed under these two identifiers chain by name.
        if (!oid.isKnown(VQCrypt::KnownOID::DSAWithSHA1) && !oid.isKnown(VQCrypt::KnownOID::DSA)) {
            // A candidate without a public key cannot verify the issued certificate's signature
            // and is rejected.
            const VQCrypt::CPublicKey* key = candidate.hasPublicKey() ? candidate.publicKey() : nullptr;
            return key && VQCrypt::verifySignature(issued_->signatureValue(), issued_->signedBytes(), alg, *key);
        }
    }
    // Reached when the name matched and no signature check applied, either because no issued
    // certificate was given or its algorithm is one of the two skipped above.
    return true;
}

// ---- Interface defaults ----

void ICertSource::findIssuers(Context&, const IssuerSearchCriteria&, CandidateOutput* out) { delete out; }
// The defaults cover sources that do not override these: the find variants still delete the output
// because each search owns the output it is given, and the trust questions answer false, so such a
// source offers nothing and vouches for nothing.
bool ICertSource::getTrustInfo(Context&, CMemBlob, CertInfo*) { return false; }
void ICertSource::findAttrCertIssuers(Context&, const IssuerSearchCriteria&, CandidateOutput* out) { delete out; }
bool ICertSource::getAttrCertTrustInfo(Context&, CMemBlob, CertInfo*) { return false; }

// ---- Single certificate ----

void CertSourceFromSingleCertImpl::findIssuers(Context&, const IssuerSearchCriteria& criteria, CandidateOutput* out) {
    // The search owns out from here; the holder deletes it when the search returns, whether or not
    // anything matched.
    OutputHolder output(out);
    IssuerMatcher matcher(criteria);
    // At most one candidate, carrying this source's trust flags and name.
    if (matcher.matches(certificate)) output->put(CertCandidate(certificate.encoded(), CertInfo(trustFlags, sourceName)));
}

bool CertSourceFromSingleCertImpl::getTrustInfo(Context&, CMemBlob der, CertInfo* info) {
    // Exact DER byte comparison: another encoding of the same certificate is not recognised.
    if (!certificate.encoded().equals(der)) return false;
    *info = CertInfo(trustFlags, sourceName);
    return true;
}

// ---- Cabinet ----

void CertSourceFromRXCabImpl::findIssuers(Context&, const IssuerSearchCriteria& criteria, CandidateOutput* out) {
    OutputHolder output(out);
    IssuerMatcher matcher(criteria);
    // Entries are read under numeric keys 0 to size-1 and each is decoded before matching.
    for (uint32_t i = 0, n = certificates.size(); i < n; ++i) {
        CCert cert(certificates.getBlob(VQUtil::CCabKey(i)));
        if (matcher.matches(cert)) output->put(CertCandidate(cert.encoded(), CertInfo(trustFlags, sourceName)));
    }
}

bool CertSourceFromRXCabImpl::getTrustInfo(Context&, CMemBlob der, CertInfo* info) {
    for (uint32_t i = 0, n = certificates.size(); i < n; ++i) {
        // Stored blobs are compared without decoding, and the first equal one answers.
        if (certificates.getBlob(VQUtil::CCabKey(i)).equals(der)) {
            *info = CertInfo(trustFlags, sourceName);
            return true;
        }
    }
    return false;
}

// ---- Composition ----

CertSourceComposition::CertSourceComposition(ICertSource* source) : first_(source), rest_(nullptr) {}

// Builds a linked list: this node holds source and rest_ holds a deep copy of rest's nodes. Only
// the nodes are owned; the sources are shared by pointer and never deleted here.
CertSourceComposition::CertSourceComposition(ICertSource* source, const CertSourceComposition& rest)
    : first_(source), rest_(new CertSourceComposition(rest)) {}

// Copies the node chain recursively while sharing every first_ pointer with the original.
CertSourceComposition::CertSourceComposition(const CertSourceComposition& other)
    : VQUtil::CBase(),
      ICertSource(),
      first_(other.first_),
      rest_(other.rest_ ? new CertSourceComposition(*other.rest_) : nullptr) {}

// Deleting rest_ frees the whole tail, one nested destructor per node.
CertSourceComposition::~CertSourceComposition() { delete rest_; }

namespace {

using IssuerSearch = void (ICertSource::*)(Context&, const IssuerSearchCriteria&, CandidateOutput*);
using TrustQuestion = bool (ICertSource::*)(Context&, CMemBlob, CertInfo*);

// Every source is asked, the first one's candidates before the rest's.
void askEach(ICertSource* first, ICertSource* rest, IssuerSearch search, Context& context,
             const IssuerSearchCriteria& criteria, CandidateOutput* out) {
    // The caller's output is owned and deleted here; each source gets its own clone because every
    // search deletes the output it is handed.
    OutputHolder output(out);
    (first->*search)(context, criteria, output->clone());
    // rest is itself a composition, so this recursion reaches every source in list order, first_
    // before the tail.
    if (rest) (rest->*search)(context, criteria, output->clone());
}

// Every source is asked, also after one has said yes; each yes is merged.
bool askEach(ICertSource* first, ICertSource* rest, TrustQuestion question, Context& context, const CMemBlob& der,
             CertInfo* info) {
    // info is merged into, never reset, so whatever the caller put there beforehand stays part of
    // the answer.
    bool found = false;
    for (ICertSource* source : {first, rest}) {
        if (!source) continue;
        // A fresh CertInfo per source keeps one source's answer from leaking into the next one's.
        CertInfo answer;
        if ((source->*question)(context, der, &answer)) {
            info->merge(answer);
            found = true;
        }
    }
    return found;
}

}  // namespace

void CertSourceComposition::findIssuers(Context& context, const IssuerSearchCriteria& criteria, CandidateOutput* out) {
    askEach(first_, rest_, &ICertSource::findIssuers, context, criteria, out);
}

void CertSourceComposition::findAttrCertIssuers(Context& context, const IssuerSearchCriteria& criteria,
                                                CandidateOutput* out) {
    askEach(first_, rest_, &ICertSource::findAttrCertIssuers, context, criteria, out);
}

// The answers of all sources are combined; the result is true when at least one of them vouched
// for the certificate.
bool CertSourceComposition::getTrustInfo(Context& context, CMemBlob der, CertInfo* info) {
    return askEach(first_, rest_, &ICertSource::getTrustInfo, context, der, info);
}

bool CertSourceComposition::getAttrCertTrustInfo(Context& context, CMemBlob der, CertInfo* info) {
    return askEach(first_, rest_, &ICertSource::getAttrCertTrustInfo, context, der, info);
}

// ---- Candidates ----

bool CertDERLess::operator()(const CCert& a, const CCert& b) const { return a.encoded().lessThan(b.encoded()); }

// The collection is emptied first, then filled by the output iterator the source takes ownership
// of.
void findIssuerCandidates(Context& context, const IssuerSearchCriteria& criteria, CandidateCollection& candidates,
                          ICertSource& source) {
    candidates.clear();
    source.findIssuers(context, criteria, new VQCrypt::CandidateOutputIterator(&candidates));
}

// Each piece that is given becomes DER bytes in the criteria; null pieces are left out, and an
// authority key identifier without a key identifier contributes nothing.
void queryIssuerCandidates(Context& context, const CCert* issued, const VQCrypt::CCertName* issuerName,
                           const VQCrypt::CAuthorityKeyIdentifier* authorityKeyId, const CMemBlob* keyHash,
                           CandidateCollection& candidates, ICertSource& source) {
    IssuerSearchCriteria criteria;
    if (issued) criteria.issuedCertificate = std::make_unique<CMemBlob>(issued->encoded());
    if (issuerName) criteria.issuerName = std::make_unique<CMemBlob>(issuerName->derBytes());
    if (authorityKeyId && authorityKeyId->keyIdentifier())
        criteria.keyIdentifier = std::make_unique<CMemBlob>(authorityKeyId->keyIdentifier()->octets());
    if (keyHash) criteria.keyHash = std::make_unique<CMemBlob>(*keyHash);
    findIssuerCandidates(context, criteria, candidates, source);
}

bool oidTextContains(const VQCrypt::COID& a, const std::string& b) {
    // The terminated form keeps a trailing terminator in the haystack, which does not stop a match
    // anywhere in the text.
    CMemBlob text = a.toText().toBlobTerminated(VQUtil::kIA5String);
    std::string haystack(reinterpret_cast<const char*>(text.data()), text.size());
    // A plain substring test, so the text of a shorter identifier is found inside a longer one
    // that begins with it.
    return haystack.find(b) != std::string::npos;
}

bool oidTextContains(const VQCrypt::COID& a, const VQCrypt::COID& b) {
    CMemBlob text = b.toText().toBlob(VQUtil::kIA5String);
    std::string needle(reinterpret_cast<const char*>(text.data()), text.size());
    while (!needle.empty() && needle.back() == '\0') needle.pop_back();
    return oidTextContains(a, needle);
}

}  // namespace VQPKI

namespace VQCrypt {

// A certificate already in the collection is merged rather than added again, so two sources
// offering it yield one entry with combined trust.
void CandidateOutputIterator::put(const VQPKI::CertCandidate& candidate) {
    CCert cert(candidate.first);
    auto it = collection_->find(cert);
    if (it == collection_->end())
        collection_->emplace(cert, candidate.second);
    else
        it->second.merge(candidate.second);
}

}  // namespace VQCrypt
