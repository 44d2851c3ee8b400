// Path validation of one chain: the basic path validation rules walked from
// the trust anchor (first link) to the end certificate (last link), with the
// valid policy tree, name constraints, the shell and chain validity models
// and attribute certificates at the end of a chain. Findings go into the
// links' and the chain's property cabinets.
#include <memory>
#include <string>
#include <vector>

#include "installc/SdkLogger.h"
#include "vqcrypt/NameConstraints.h"
#include "vqcrypt/PolicyTree.h"
#include "vqpki/CRLCheckerErrors.h"
#include "vqpki/CertProps.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/ProviderPrefs.h"

namespace VQPKI {

VQUtil::Logger& defaultLogger() {
    std::unique_ptr<PrefContextComposition> prefs(makeDefaultPrefComposition());
    return *installc::sdkLogger(*prefs);
}

}  // namespace VQPKI

namespace VQCrypt {

using VQPKI::IChainLink;
using VQPKI::LinkIterator;
using VQUtil::CCab;
using VQUtil::CMemBlob;
using VQUtil::CText;

namespace {

// kFrame tags the chain-level start and finish messages and kDetail the per-certificate messages;
// each is passed as the level argument of Logger::log.
constexpr uint32_t kFrame = 4, kDetail = 8;
constexpr int32_t kIndentStep = 5;

// Extensions whose criticality does not stop a chain: only their identifier
// is looked at.
constexpr int kUnderstoodExtensions[] = {34, 42, 32, 40, 43, 44, 45, 35, 36, 41, 37, 39, 31, 38, 147, 143, 11, 12, 10};

// Raises the logger's indentation for as long as it lives.
class Indent {
public:
    // Saves the current indentation and raises it by step. The destructor restores the saved value
    // rather than subtracting step, so nested Indent objects unwind to exactly where they began.
    Indent(VQUtil::Logger& logger, int32_t step) : logger_(logger), saved_(logger.indentation()) {
        logger.setIndentation(saved_ + step);
    }
    ~Indent() { logger_.setIndentation(saved_); }
    // Copying is disabled so the saved indentation is restored exactly once.
    Indent(const Indent&) = delete;
    Indent& operator=(const Indent&) = delete;

private:
    VQUtil::Logger& logger_;
    int32_t saved_;
};

// Converts the text to a UTF-8 blob and strips trailing zero bytes, so a terminator carried in the
// blob does not end up inside the std::string passed to %s.
std::string utf8(const CText& text) {
    CMemBlob bytes = text.toBlob(VQUtil::kUTF8String);
    std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// The cast to a reference throws std::bad_cast when the certificate does not implement ICertID.
// Inside PathValidation::run that is caught by catch (...) and becomes Trouble::Exception.
const CCertName& issuerOf(const IBaseCert& cert) { return dynamic_cast<const ICertID&>(cert).issuer(); }

// Public-key certificates use the shared describeCertificate text. Any other certificate kind is
// shown as "DN: <subject> Serial: <hex serial>".
CText describe(const IBaseCert& cert) {
    if (auto* pkc = dynamic_cast<const CCert*>(&cert)) return VQPKI::describeCertificate(*pkc);
    CText text("DN: ");
    text.append(cert.subject().toText());
    text.append(CText(" Serial: "));
    CMemBlob hex = VQUtil::hexEncode(dynamic_cast<const ICertID&>(cert).serialNumber());
    text.append(CText(std::string(reinterpret_cast<const char*>(hex.data()), hex.size()).c_str()));
    return text;
}

// ORs the new bits into the link's existing flags, so flags set earlier are kept. Only the newly
// added bits are logged.
void addTrouble(IChainLink& link, int32_t bits) {
    VQPKI::setLinkTroubleFlags(link, VQPKI::getLinkTroubleFlags(link) | bits);
    VQPKI::defaultLogger().log(kFrame, "Chain builder added trouble flags 0x%X", unsigned(bits));
}

bool verifiesWith(const IBaseCert& cert, const IPublicKey& key) {
    return verifySignature(cert.signatureValue(), cert.signedBytes(), cert.signatureAlgorithm(), key);
}

// Returns true at the first critical extension whose type matches none of kUnderstoodExtensions.
// Non-critical extensions are never looked at, and an empty extension list gives false.
bool hasUnknownCriticalExtension(const IBaseCert& cert) {
    const IExtensions& extensions = cert.extensions();
    for (auto it = extensions.begin(), end = extensions.end(); it != end; ++it) {
        if (!it->critical()) continue;
        bool understood = false;
        for (int known : kUnderstoodExtensions)
            if (it->getType().isKnown(known)) understood = true;
        if (!understood) return true;
    }
    return false;
}

// Text entries "0", "1", ... of dotted identifiers, up to the first gap.
void readOIDList(const CCab& cab, VQUtil::CPtrList<COID>& out) {
    // Reads keys 0, 1, 2, ... and stops at the first missing key, so a cab with keys 0, 1 and 3
    // yields two identifiers. Entries are appended; out is not cleared first.
    for (int32_t i = 0; cab.has(VQUtil::CCabKey(i)); ++i) out.push_back(new COID(CText(cab.getText(VQUtil::CCabKey(i)))));
}

// The mirror of readOIDList: identifiers go under keys 0, 1, ... in list order as UTF-8 dotted
// text, and the nested cab is stored under key.
void writeOIDList(CCab& target, const char* key, const VQUtil::CPtrList<COID>& list) {
    CCab cab;
    int32_t i = 0;
    for (const COID* oid : list) cab.setText(VQUtil::CCabKey(i++), utf8(oid->toText()).c_str());
    target.setCab(key, cab);
}

// Collects identifiers into an owning list.
class OIDCollector : public VQUtil::CBase, public VQUtil::IOutputIterator<COID> {
public:
    // Holds a pointer to a list it does not own. put appends a copy of each identifier, and clone
    // targets the same list, so every clone appends to one shared list.
    explicit OIDCollector(VQUtil::CPtrList<COID>& list) : list_(&list) {}
    VQUtil::IOutputIterator<COID>* clone() const override { return new OIDCollector(*list_); }
    void put(COID& oid) override { list_->push_back(new COID(oid)); }

private:
    VQUtil::CPtrList<COID>* list_;
};

// The working state of one validation of a chain of two or more links.
class PathValidation {
public:
    // Everything except time is held by reference and must outlive the object; time is copied into
    // time_.
    PathValidation(VQPKI::Context& context, const VQPKI::IPrefContext& prefs, VQPKI::ICertSource& source,
                   CCab& chainProperties, const VQUtil::CTime& time, VQUtil::Logger& logger)
        : context_(context), prefs_(prefs), source_(source), chainProperties_(chainProperties), time_(time),
          logger_(logger) {}

    void run(const LinkIterator& begin, const LinkIterator& end, int32_t length);

private:
    void initialise(IChainLink& first, int32_t length);
    // The trouble bits of one link; 0 when it passes.
    int32_t processLink(IChainLink& link, const LinkIterator& ahead, bool first, bool last);
    int32_t prepareNext(const CCert& cert, IChainLink& next, bool selfIssued, bool cpCritical);
    int32_t wrapUp(const IBaseCert& cert, bool selfIssued);

    // explicitPolicy_, inhibitAnyPolicy_ and policyMapping_ below count down per non-self-issued
    // certificate; 0 means the requirement or inhibition is in force. workingKey_ and
    // workingIssuer_ are the key and name the next certificate must match.
    VQPKI::Context& context_;
    const VQPKI::IPrefContext& prefs_;
    VQPKI::ICertSource& source_;
    CCab& chainProperties_;
    VQUtil::CTime time_;
    VQUtil::Logger& logger_;
    LinkIterator begin_;
    LinkIterator end_;

    std::unique_ptr<VQPKI::CPrefContext> validationPrefs_;
    ValidPolicyTree tree_;
    std::unique_ptr<PermittedSubtrees> permitted_;
    std::unique_ptr<ExcludedSubtrees> excluded_;
    int32_t explicitPolicy_ = 0;
    int32_t inhibitAnyPolicy_ = 0;
    int32_t policyMapping_ = 0;
    CPublicKey workingKey_;
    CCertName workingIssuer_;
    int32_t maxPathLength_ = 0;
    VQUtil::CPtrList<COID> userInitialPolicySet_{true};
};

// Policy inputs come from the PolicyParams cab, then from the anchor's trust info. The trust info
// adds its policies and ORs its three flags in, so either source can switch a flag on but neither
// can switch it off. An empty initial set becomes {anyPolicy}.
void PathValidation::initialise(IChainLink& first, int32_t length) {
    CCab params = VQPKI::defaultCabGetCab(VQPKI::kChainBuilderSection, "PolicyParams");
    if (params.has("user_initial_policy_set")) readOIDList(params.getCab("user_initial_policy_set"), userInitialPolicySet_);
    auto flag = [&params](const char* key) { return params.has(key) && params.getBool(key); };
    bool mappingInhibit = flag("initial_policy_mapping_inhibit");
    bool explicitPolicy = flag("initial_explicit_policy");
    bool anyPolicyInhibit = flag("initial_any_policy_inhibit");

    VQPKI::CertInfo info;
    if (source_.getTrustInfo(context_, first.certificate(), &info)) {
        for (const COID& policy : info.policies) userInitialPolicySet_.push_back(new COID(policy));
        mappingInhibit |= info.initialPolicyMappingInhibit;
        explicitPolicy |= info.initialExplicitPolicy;
        anyPolicyInhibit |= info.initialAnyPolicyInhibit;
    }
    if (userInitialPolicySet_.empty()) userInitialPolicySet_.push_back(new COID(KnownOID::AnyPolicy));

    CCert anchor(first.certificate());
    // For a 3-link chain with no flags set, all three counters start at 4 and are lowered to 0
    // only by decrements or certificate constraints. A set flag starts its counter at 0, which
    // puts the rule in force at once.
    explicitPolicy_ = explicitPolicy ? 0 : length + 1;
    inhibitAnyPolicy_ = anyPolicyInhibit ? 0 : length + 1;
    policyMapping_ = mappingInhibit ? 0 : length + 1;
    workingKey_ = CPublicKey(*anchor.publicKey());
    workingIssuer_ = anchor.subject();
    // The path-length budget starts at the chain length. prepareNext spends one unit per
    // non-self-issued intermediate and lowers the budget to any smaller pathLenConstraint.
    maxPathLength_ = length;

    // A private copy of prefs, switched to each certificate in turn by enterCertificate in
    // processLink.
    validationPrefs_ = std::make_unique<VQPKI::CPrefContext>(prefs_);
}

// Walks the links from the anchor to the end certificate and stops at the first link that reports
// trouble. That link's flags become the chain's TroubleFlags.
void PathValidation::run(const LinkIterator& begin, const LinkIterator& end, int32_t length) {
    begin_ = begin;
    end_ = end;
    initialise(*begin, length);
    LinkIterator current = begin;
    LinkIterator ahead = begin;
    while (current != end) {
        // ahead is moved first, so it is the link after current. For two links: the first pass has
        // ahead = begin+1 and last false; the second pass has ahead = end and last true.
        if (ahead != end) ++ahead;
        const bool first = current == begin;
        const bool last = ahead == end;
        int32_t bits;
        // Any exception ends the walk like a failed check. An unsupported name form gets its own
        // trouble bit; every other exception maps to Trouble::Exception.
        try {
            bits = processLink(*current, ahead, first, last);
        } catch (const VQUtil::SimpleException& e) {
            bits = e.code() == Err::NameFormUnsupported ? VQPKI::Trouble::NameConstraintForm
                                                         : VQPKI::Trouble::Exception;
        } catch (...) {
            bits = VQPKI::Trouble::Exception;
        }
        if (bits != 0) {
            addTrouble(*current, bits);
            break;
        }
        // The depth advances only after a non-anchor link passes. This keeps each certificate's
        // policy nodes one level below those of the certificate before it.
        if (!first) tree_.nextDepth();
        ++current;
    }

    int32_t flags = 0;
    // current differs from end only when the loop broke on trouble. A chain that passes writes no
    // TroubleFlags and logs 0.
    if (current != end) {
        flags = VQPKI::getLinkTroubleFlags(*current);
        chainProperties_.setInt("TroubleFlags", flags);
    }
    logger_.log(kFrame, "Finished Chain Validation.  TroubleFlags: %X", unsigned(flags));
}

// The checks run in this order: signature, validity, issuer name, name constraints, policies, then
// prepareNext or wrapUp. The first failing check's bit is returned.
int32_t PathValidation::processLink(IChainLink& link, const LinkIterator& ahead, bool first, bool last) {
    std::unique_ptr<IBaseCert> cert(VQPKI::certificateOfLink(link));
    Indent indent(logger_, kIndentStep);
    logger_.log(kDetail, "Processing Certificate: %s", utf8(describe(*cert)).c_str());
    // Called before any preference is read here, so the validity model and the later checks see
    // the preferences for this certificate.
    validationPrefs_->enterCertificate(*cert);

    const bool selfIssued = cert->subject().equals(issuerOf(*cert));

    // A non-self-issued anchor is not signature-checked. A self-issued anchor is checked with its
    // own key, which initialise placed in workingKey_. Every later link is checked with the
    // previous certificate's key.
    if (!(first && !selfIssued) && !verifiesWith(*cert, workingKey_)) return VQPKI::Trouble::Signature;

    // notBefore is always checked against the requested time. Under the chain model (value 1) a
    // non-last link is checked for notAfter at the moment the next certificate was generated: its
    // DateOfCertGen if present, else its notBefore. An expired CA thus still passes if it issued
    // the next certificate while valid.
    VQUtil::CTime t = time_;
    VQPKI::setLinkVerificationTime(link, t);
    if (t < cert->notBefore()) return VQPKI::Trouble::Validity;
    const bool chainModel = VQPKI::getValidityModel(*validationPrefs_) == 1;
    if (!last && chainModel) {
        logger_.log(kDetail, "Using chain model");
        std::unique_ptr<IBaseCert> next(VQPKI::certificateOfLink(*ahead));
        const DateOfCertGen* generated = findExtensionValue<DateOfCertGen>(next->extensions());
        t = generated ? generated->time() : next->notBefore();
        VQPKI::setLinkVerificationTime(link, t);
    }
    // Records model 1 or 0 on every link, including the last one, whose time stays time_.
    VQPKI::setLinkValidityModel(link, chainModel ? 1 : 0);
    logger_.log(kDetail, "verification time = %s", utf8(t.toText(VQUtil::kGeneralizedTime)).c_str());
    if (t > cert->notAfter()) return VQPKI::Trouble::Validity;

    // The trust anchor: nothing more is checked.
    if (first) return 0;

    // The issuer name must equal the previous certificate's subject, which prepareNext stored in
    // workingIssuer_.
    if (!issuerOf(*cert).equals(workingIssuer_)) return VQPKI::Trouble::IssuerName;

    auto* pkc = dynamic_cast<const CCert*>(cert.get());
    // Name constraints skip non-PKC certificates and self-issued intermediates; the last PKC is
    // checked even when self-issued. A missing subtree set means no constraint of that kind.
    if (pkc && (!selfIssued || last)) {
        if ((excluded_ && isExcluded(*excluded_, *pkc)) || (permitted_ && !isPermitted(*permitted_, *pkc)))
            return VQPKI::Trouble::NameConstraints;
    }

    auto cpExtension = cert->extensions().find(COID(KnownOID::CertPolicies));
    const bool hasPolicies = cpExtension != cert->extensions().end();
    bool cpCritical = false;
    if (hasPolicies) {
        cpCritical = cpExtension->critical();
        CCertificatePolicies* policies = extensionValueAs<CCertificatePolicies>(*cpExtension);
        if (policies && !tree_.isNull())
            tree_.processPolicies(*policies, cpCritical, inhibitAnyPolicy_ > 0 || (!last && selfIssued));
        // With AcceptablePolicyOIDs configured, the certificate must list at least one of them; an
        // empty list accepts any. This check runs only when the certificate has a policies
        // extension.
        if (validationPrefs_->has(VQPKI::kChainBuilderSection, "AcceptablePolicyOIDs")) {
            VQUtil::CPtrList<COID> acceptable(true);
            readOIDList(validationPrefs_->getCab(VQPKI::kChainBuilderSection, "AcceptablePolicyOIDs"), acceptable);
            bool found = acceptable.empty();
            if (policies)
                for (const CTVPair* p : *policies)
                    for (const COID* a : acceptable)
                        if (p->getType() == *a) found = true;
            if (!found) return VQPKI::Trouble::Policy;
        }
    } else {
        tree_.makeNull();
    }
    // Once explicit policy is required, a null tree fails the chain here, before the end.
    if (explicitPolicy_ == 0 && tree_.isNull()) return VQPKI::Trouble::Policy;

    if (last) return wrapUp(*cert, selfIssued);
    // The reference cast throws std::bad_cast for a non-PKC intermediate; run turns that into
    // Trouble::Exception.
    return prepareNext(dynamic_cast<const CCert&>(*cert), *ahead, selfIssued, cpCritical);
}

int32_t PathValidation::prepareNext(const CCert& cert, IChainLink& next, bool selfIssued, bool cpCritical) {
    const IExtensions& extensions = cert.extensions();
    // A mapping to or from anyPolicy fails the chain. Mappings are applied with policyMapping_
    // before this certificate's decrement further down.
    if (const CPolicyMappings* mappings = findExtensionValue<CPolicyMappings>(extensions)) {
        for (const CPolicyMapping* m : *mappings)
            if (m->issuerDomainPolicy().isKnown(KnownOID::AnyPolicy) ||
                m->subjectDomainPolicy().isKnown(KnownOID::AnyPolicy))
                return VQPKI::Trouble::Policy;
        tree_.processMappings(*mappings, policyMapping_, cpCritical);
    }

    workingIssuer_ = cert.subject();
    // A DSA key without domain parameters takes those of its issuer.
    CPublicKey key(*cert.publicKey());
    // A DSA algorithm identifier without parameters inherits the full identifier of the previous
    // DSA key, so the next signature check has domain parameters.
    const CAlgorithmID bareDSA(COID(KnownOID::DSA), nullptr);
    if (key.getAlgorithmID().equals(bareDSA) && workingKey_.getAlgorithmOID().isKnown(KnownOID::DSA))
        key.setAlgorithmID(workingKey_.getAlgorithmID());
    workingKey_ = key;

    // Permitted subtrees are intersected and excluded subtrees accumulated across certificates.
    // Each set is created by the first certificate that carries one.
    if (const CNameConstraints* nc = findExtensionValue<CNameConstraints>(extensions)) {
        if (!nc->permitted().empty()) {
            if (permitted_)
                permitted_->intersectPermitted(*nc);
            else
                permitted_ = std::make_unique<PermittedSubtrees>(*nc);
        }
        if (!nc->excluded().empty()) {
            if (excluded_)
                excluded_->addExcluded(*nc);
            else
                excluded_ = std::make_unique<ExcludedSubtrees>(*nc);
        }
    }

    // Self-issued certificates do not count, and no counter goes below 0.
    if (!selfIssued) {
        for (int32_t* counter : {&explicitPolicy_, &policyMapping_, &inhibitAnyPolicy_})
            if (*counter > 0) --*counter;
    }
    // A negative field means absent. Example: explicitPolicy_ 4 with requireExplicitPolicy 1
    // becomes 1, and reaches 0 after one more non-self-issued certificate.
    if (const CPolicyConstraints* pc = findExtensionValue<CPolicyConstraints>(extensions)) {
        int32_t require = pc->requireExplicitPolicy(), inhibit = pc->inhibitPolicyMapping();
        if (require >= 0 && require <= explicitPolicy_) explicitPolicy_ = require;
        if (inhibit >= 0 && inhibit < policyMapping_) policyMapping_ = inhibit;
    }
    if (const CInhibitAnyPolicy* iap = findExtensionValue<CInhibitAnyPolicy>(extensions))
        if (iap->skipCerts() < inhibitAnyPolicy_) inhibitAnyPolicy_ = iap->skipCerts();

    const CBasicConstraints* bc = findExtensionValue<CBasicConstraints>(extensions);
    const bool isCA = bc && bc->isCA();
    // When the next link is a PKC, a non-CA issuer fails only if CheckCABasicConstraints is set.
    // For any other next kind, a CA issuer fails unless AllowCAToIssueAC is set.
    if (next.getKind() == "PKC") {
        if (VQPKI::getCheckCABasicConstraints(*validationPrefs_) && !isCA) return VQPKI::Trouble::BasicConstraints;
    } else if (isCA && !VQPKI::getAllowCAToIssueAC(*validationPrefs_)) {
        return VQPKI::Trouble::BasicConstraints;
    }

    // A pathLenConstraint of 0 sets the budget to 0. The next non-self-issued intermediate then
    // fails with PathLength, while an end certificate is accepted because wrapUp does not check
    // the budget.
    if (!selfIssued) {
        if (maxPathLength_ <= 0) return VQPKI::Trouble::PathLength;
        --maxPathLength_;
    }
    if (bc && bc->pathLenConstraint() >= 0 && bc->pathLenConstraint() < maxPathLength_)
        maxPathLength_ = bc->pathLenConstraint();

    // Only a present key-usage extension is checked, and it must have bit 5 set.
    if (const CUsageBits* usage = findExtensionValue<CUsageBits>(extensions))
        if (!usage->isSet(5)) return VQPKI::Trouble::KeyUsage;

    if (hasUnknownCriticalExtension(cert)) return VQPKI::Trouble::CriticalExtension;
    return 0;
}

// Applies the end-certificate policy steps and writes the results to the chain and the links.
int32_t PathValidation::wrapUp(const IBaseCert& cert, bool selfIssued) {
    // Requiring explicit policy at 0 in the end certificate forces the indicator on.
    if (!selfIssued && explicitPolicy_ != 0) --explicitPolicy_;
    if (const CPolicyConstraints* pc = findExtensionValue<CPolicyConstraints>(cert.extensions()))
        if (pc->requireExplicitPolicy() == 0) explicitPolicy_ = 0;
    if (hasUnknownCriticalExtension(cert)) return VQPKI::Trouble::CriticalExtension;

    VQUtil::CPtrList<COID> authorities(true), user(true);
    OIDCollector authoritiesOut(authorities), userOut(user);
    // The authorities set is read before the tree is intersected with the user initial set, and
    // the user set after it, so the two sets can differ.
    tree_.constrainedPolicySet(authoritiesOut);
    tree_.intersect(VQUtil::makeIterator<const COID>(userInitialPolicySet_.begin()),
                    VQUtil::makeIterator<const COID>(userInitialPolicySet_.end()));
    tree_.constrainedPolicySet(userOut);
    CCab results;
    writeOIDList(results, "authorities_constrained_policy_set", authorities);
    writeOIDList(results, "user_constrained_policy_set", user);
    results.setBool("explicit_policy_indicator", explicitPolicy_ == 0);
    chainProperties_.setCab("PolicyProcessingResults", results);

    int32_t depth = 0;
    // Depths are counted from 0 at the anchor, matching the tree's levels. Each link gets a fresh
    // valid_policies cab, and the tree's nodes at that depth are handed to a ValidPolicySink.
    for (LinkIterator it = begin_; it != end_; ++it, ++depth) {
        CCab& cab = it->properties();
        cab.setCab("valid_policies", CCab());
        CCab nested = cab.getCab("valid_policies");
        ValidPolicySink sink(nested);
        tree_.validPoliciesAtDepth(depth, sink);
    }

    // Repeated after the intersection, which can empty the tree.
    if (explicitPolicy_ == 0 && tree_.isNull()) return VQPKI::Trouble::Policy;
    return 0;
}

}  // namespace

VQUtil::IOutputIterator<CTVPair>* ValidPolicySink::clone() const {
    // The clone writes into the same cab as the original.
    return new ValidPolicySink(const_cast<CCab&>(target_));
}

void ValidPolicySink::put(CTVPair& pair) {
    // Each pair is stored as an encoded blob under the key equal to the cab's current size, giving
    // keys 0, 1, 2, ...
    target_.setBlob(VQUtil::CCabKey(target_.size()), pair.encode().toMemBlob());
}

// An empty chain returns without checks. A single certificate gets only a validity check and, when
// self-issued, a check with its own key. Both troubles are recorded and the function does not stop
// at the first. Longer chains go through PathValidation.
void ChainBuilder::validateChain(VQPKI::Context& context, const VQPKI::IPrefContext& prefs, LinkIterator begin,
                                 LinkIterator end, VQPKI::ICertSource& source, CCab& chainProperties,
                                 VQUtil::CTime time) {
    VQUtil::Logger& logger = *installc::sdkLogger(prefs);
    logger.log(kFrame, "---------------------------");
    // Restores the indentation on every return path.
    Indent frame(logger, kIndentStep);

    int32_t length = 0;
    for (LinkIterator it = begin; it != end; ++it) ++length;
    logger.log(kFrame, "Chain builder: Starting chain validation. Chain length = %d", int(length));
    if (length == 0) return;

    if (length == 1) {
        IChainLink& link = *begin;
        std::unique_ptr<IBaseCert> cert(VQPKI::certificateOfLink(link));
        logger.log(kDetail, "Processing Certificate: %s", utf8(describe(*cert)).c_str());
        VQPKI::setLinkVerificationTime(link, time);
        if (time < cert->notBefore() || time > cert->notAfter()) addTrouble(link, VQPKI::Trouble::Validity);
        if (cert->subject().equals(issuerOf(*cert))) {
            const CPublicKey* key = cert->hasPublicKey() ? cert->publicKey() : nullptr;
            if (!key || !verifiesWith(*cert, *key)) addTrouble(link, VQPKI::Trouble::Signature);
        }
        int32_t flags = VQPKI::getLinkTroubleFlags(link);
        if (flags != 0) chainProperties.setInt("TroubleFlags", flags);
        logger.log(kFrame, "Finished chain validation, length = 1");
        return;
    }

    PathValidation(context, prefs, source, chainProperties, time, logger).run(begin, end, length);
}

}  // namespace VQCrypt
