// The CRL revocation checker: per chain, per certificate, the CRLs of its
// distribution points are fetched, their issuer, scope and signature checked,
// and the certificate looked up in them.
#include "vqpki/CRLRevChecker.h"

#include <memory>
#include <vector>

#include "ber/BER.h"
#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Digest.h"
#include "vqcrypt/PublicKey.h"
#include "vqpki/CRLCheckerErrors.h"
#include "vqpki/CertProps.h"
#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/ProviderPrefs.h"
#include "vqpki/Sessions.h"
#include "vqpki/Verify.h"

namespace VQCrypt {

namespace {

constexpr const char* kFile = "CRLRevChecker";
// Logger levels passed to log and write: errors, progress and details.
constexpr uint32_t kLogError = 2, kLogInfo = 4, kLogDetail = 8;
constexpr int32_t kIndentStep = 5;

VQUtil::Logger& logger() { return VQPKI::defaultLogger(); }

// Raises the logger's indentation for the life of the object.
class Indent {
public:
    // Indentation rises by kIndentStep and is restored in the destructor, also when an exception
    // leaves the scope.
    Indent() : saved_(logger().indentation()) { logger().setIndentation(saved_ + kIndentStep); }
    ~Indent() { logger().setIndentation(saved_); }
    Indent(const Indent&) = delete;
    Indent& operator=(const Indent&) = delete;

private:
    int32_t saved_;
};

// Log lines made of fixed texts and data texts: the data never becomes a
// format.
void logPieces(uint32_t level, std::initializer_list<VQUtil::CText> pieces) {
    VQUtil::CText line;
    for (const VQUtil::CText& piece : pieces) line.append(piece);
    logger().write(level, line);
}

using ErrorList = std::vector<std::unique_ptr<VQUtil::CErr>>;

void addError(ErrorList& errors, const VQUtil::CErr& error) {
    // Only a clone that is a CErr is kept; anything else is deleted when copy goes out of scope.
    std::unique_ptr<VQUtil::ChainedException> copy(error.clone());
    if (auto* e = dynamic_cast<VQUtil::CErr*>(copy.get())) {
        copy.release();
        errors.emplace_back(e);
    }
}

// The enumerator's error sink: appends copies to the link's error list.
class ErrorListSink : public VQUtil::CBase, public ErrorSink {
public:
    explicit ErrorListSink(ErrorList* list) : list_(list) {}
    // Clones write to the same list, so the list must outlive the enumerator and every sink it
    // clones.
    ErrorSink* clone() const override { return new ErrorListSink(list_); }
    void put(const VQUtil::CErr& error) override { addError(*list_, error); }

private:
    ErrorList* list_;
};

// A certificate that is not an ICertID throws std::bad_cast here.
const ICertID& certID(const IBaseCert& cert) { return dynamic_cast<const ICertID&>(cert); }

VQUtil::CText describe(const IBaseCert& cert) {
    // Public-key certificates use the common description; others are shown as subject name plus
    // hex serial.
    if (auto* pkc = dynamic_cast<const CCert*>(&cert)) return VQPKI::describeCertificate(*pkc);
    VQUtil::CText text("DN: ");
    text.append(cert.subject().toText());
    text.append(VQUtil::CText(" Serial: "));
    text.append(VQUtil::CText(VQUtil::hexEncode(certID(cert).serialNumber()), VQUtil::kUTF8String));
    return text;
}

VQUtil::CText quoted(const VQUtil::CText& text) {
    VQUtil::CText out("\"");
    out.append(text);
    out.append(VQUtil::CText("\""));
    return out;
}

VQUtil::CMemBlob sha1(const VQUtil::CMemBlob& bytes) { return digestBlob(CAlgorithmID(SHA1Params()), bytes); }

// Reason flags 0 to 8 compared one by one (the bit strings may differ in
// length).
constexpr uint32_t kReasonBits = 9;
bool sameReasons(const CRLReasonFlags& a, const CRLReasonFlags& b) {
    for (uint32_t i = 0; i < kReasonBits; ++i)
        if (a.flags().bit(i) != b.flags().bit(i)) return false;
    return true;
}

// The line argument goes into the exception with kFile.
[[noreturn]] void fail(const CRL& crl, int32_t code, int line) { throw CRLExceptionImpl(crl, code, kFile, line); }

bool isCA(const IBaseCert& cert) {
    // A certificate without BasicConstraints counts as not a CA.
    const CBasicConstraints* bc = findExtensionValue<CBasicConstraints>(cert.extensions());
    return bc && bc->isCA();
}

// The issuer's requirement for its own chain: "Verify:ReqRevCheck" of the
// section "VQPKI".
VQUtil::CCab issuerRequirement(int32_t level) {
    // Builds VQPKI, then Verify, then ReqRevCheck = level, nested in that order.
    VQUtil::CCab verify;
    verify.setInt("ReqRevCheck", level);
    VQUtil::CCab section;
    section.setCab("Verify", verify);
    VQUtil::CCab cab;
    cab.setCab("VQPKI", section);
    return cab;
}

// The revocation status transitions: zero puts the link's earlier record back.
constexpr int kTransition[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 1, 2}, {2, 2, 0, 1}};

void applyTransition(VQPKI::IChainLink& link, int32_t oldStatus, const VQUtil::CCab& saved) {
    const int32_t newStatus = VQPKI::getLinkRevStatus(link);
    // Statuses outside 0..3 leave the link as the check left it.
    if (oldStatus < 0 || oldStatus > 3 || newStatus < 0 || newStatus > 3) return;
    // Rows 0 and 1 are all zero, so a check starting from status 0 or 1 always restores the saved
    // record. For example, old 3 and new 2 hit kTransition[3][2] == 0 and restore it, while old 2
    // and new 2 keep the new record.
    if (kTransition[oldStatus][newStatus] == 0) link.properties() = VQUtil::CCab(saved);
}

// What one link's check works with.
struct LinkCheck {
    // Gathers one subject link's inputs, working state and outcome. processCRL and
    // verifyIssuerAndDecide update the fields while checkChain walks the distribution points. The
    // links from first to subjectPos give the chain key for CRLs under the subject's own name.
    LinkCheck(VQPKI::Context& context, const VQPKI::IPrefContext& callerPrefs, VQPKI::CPrefContext& prefs,
              CRLSession& session, VQUtil::CCab& evidence, const VQPKI::LinkIterator& first,
              const VQPKI::LinkIterator& subjectPos)
        : context(context),
          callerPrefs(callerPrefs),
          prefs(prefs),
          session(session),
          evidence(evidence),
          first(first),
          subjectPos(subjectPos),
          link(*subjectPos) {}

    VQPKI::Context& context;
    const VQPKI::IPrefContext& callerPrefs;
    VQPKI::CPrefContext& prefs;
    CRLSession& session;
    VQUtil::CCab& evidence;
    VQPKI::LinkIterator first;
    VQPKI::LinkIterator subjectPos;
    VQPKI::IChainLink& link;
    std::unique_ptr<IBaseCert> subject;
    std::unique_ptr<VQPKI::ICertSource> source;

    // Stays Unknown unless the loops end revoked or with every reason covered.
    int32_t status = VQPKI::RevStatus::Unknown;
    uint32_t reason = kNotRevoked;
    VQUtil::CTime revocationTime;
    // Union of the interim reasons of the CRLs accepted so far.
    CRLReasonFlags reasonsMask;
    CRLReasonFlags allReasons = CRLReasonFlags::allReasons();
    VQUtil::CTime checkTime;
    ErrorList errors;
    bool crlsExpected = true;
    // Set once every reason is covered or the subject is found revoked; it stops both enumeration
    // loops.
    bool done = false;

    // Details of the last accepted CRL that widened reasonsMask, copied onto the link for a
    // decided status.
    struct Recorded {
        bool present = false;
        VQUtil::CText issuer;
        VQUtil::CTime thisUpdate;
        VQUtil::CTime nextUpdate;
        bool hasNextUpdate = false;
        int32_t sourceKind = 0;
    } recorded;

    // Whether the distribution point is to be left.
    bool processCRL(const CRLEx& crl, const CrlDP& point, CRLEnumerator& enumerator);
    void verifyIssuerAndDecide(const CRLEx& crl, const CRLReasonFlags& interim);
};

bool LinkCheck::processCRL(const CRLEx& crl, const CrlDP& point, CRLEnumerator& enumerator) {
    Indent indent;
    try {
        logPieces(kLogInfo, {VQUtil::CText("Processing CRL issued by: "), crl.issuer().toText()});
        // A CRL under the subject's own name may be one the subject issued.
        if (crl.issuer().equals(subject->subject())) {
            const CAuthorityKeyIdentifier* aki = authorityKeyIdentifierOf(crl);
            if (aki && aki->keyIdentifier()) {
                if (aki->keyIdentifier()->matches(*subject)) return false;
            } else if (VQPKI::getRequireAKI(prefs)) {
                logger().log(kLogError, "Rejected a possible SigG CRL since it does not have AuthorityKeyIdentifier");
                return false;
            } else if (link.getKind() == "PKC") {
                VQPKI::LinkIterator after = subjectPos;
                ++after;
                CPublicKey key(VQPKI::chainPublicKey(first, after));
                if (verifySignature(crl.signatureValue(), crl.tbsBytes(), crl.signatureAlgorithm(), key))
                    return false;
            }
        }
        try {
            checkCRLIssuerAndScope(crl, *subject, point);
        } catch (...) {
            // The rejection is marked on the enumerator, and the rethrow lands in the handlers
            // below, which record it.
            enumerator.markRejected(crl);
            throw;
        }
        const CRLReasonFlags interim = interimReasons(point, crl);
        // A CRL that adds no reason beyond reasonsMask ends this distribution point.
        if (!interim.hasReasonsNotIn(reasonsMask)) {
            logger().log(kLogDetail, "CRL covers no additional reason codes.");
            return true;
        }
        verifyIssuerAndDecide(crl, interim);
    } catch (const CRLException& e) {
        addError(errors, e);
    } catch (const VQUtil::CErr& e) {
        CRLExceptionImpl error(crl, CRLException::kOther, kFile, 1820);
        error.setCause(e);
        addError(errors, error);
    } catch (...) {
        addError(errors, CRLExceptionImpl(crl, CRLException::kOther, kFile, 1826));
    }
    return false;
}

void LinkCheck::verifyIssuerAndDecide(const CRLEx& crl, const CRLReasonFlags& interim) {
    VQPKI::CandidateCollection candidates;
    // Issuer candidates are looked up by the CRL's issuer name and authority key identifier.
    VQPKI::queryIssuerCandidates(context, nullptr, &crl.issuer(), authorityKeyIdentifierOf(crl), nullptr, candidates,
                                 *source);
    std::vector<int32_t> results;
    ErrorList candidateErrors;
    bool undetermined = false;
    for (const auto& candidate : candidates) {
        const CCert& issuer = candidate.first;
        const CUsageBits* usage = keyUsageOf(issuer);
        // Candidates with no key usage extension are tried; only an extension without bit 6 rules
        // one out.
        if (usage && !usage->isSet(6)) {
            logger().log(kLogError, "Rejected a possible CRL Issuer since it does not have CRLSign usage bit");
            continue;
        }
        VQPKI::PrefContextComposition nested;
        // The issuer's requirement comes first, ahead of the caller's preferences, in the nested
        // context.
        nested.append(VQPKI::CabPrefContext(issuerRequirement(VQPKI::getReqRevCheck(prefs))));
        nested.append(callerPrefs);

        // 3 stands unless verifyDocument returns; a throw also ends as 3.
        int32_t result = 3;
        auto* revocationSession = new VQPKI::CRevocationVerSession("CRL");
        VQPKI::CActiveVerSessionHolder<VQPKI::CRevocationVerSession> holder(context, revocationSession);
        VQUtil::CTime time = session.verificationTime;
        // Under validity model 1, the issuer is verified at the CRL's thisUpdate rather than the
        // session time.
        if (VQPKI::getValidityModel(prefs) == 1) crl.thisUpdate(time);
        // The signature is passed BER-encoded as an octet string, with the signed bytes as the
        // document.
        const VQUtil::CMemBlob signature = BER::encodeOctetString(crl.signatureValue()).toMemBlob();
        const VQUtil::CMemBlob signedBytes = crl.tbsBytes();
        VQUtil::CDataSource data(signedBytes);
        try {
            result = VQPKI::verifyDocument(context, nested, 0, signature, data, issuer.encoded(), *source, &time,
                                           &evidence, nullptr, nullptr, nullptr, nullptr);
        } catch (const VQUtil::CErr& e) {
            addError(candidateErrors, e);
            result = 3;
        } catch (...) {
            addError(candidateErrors, VQUtil::CErr(kFile, 1748));
            result = 3;
        }
        // The session is popped only if it is still the active one, and the holder then hands it
        // to the link.
        if (context.activeSession() == static_cast<VQPKI::IDocVerSession*>(revocationSession))
            context.popActiveSession();
        link.addRevocationSession(holder.release());
        results.push_back(result);
        if (result == 2) undetermined = true;
        // A result of 0 ends the search, so 0 can only be the last result.
        if (result == 0) break;
    }

    if (!results.empty() && results.back() == 0) {
        uint32_t r = findRevocation(crl, *subject, session.verificationTime, checkTime, revocationTime);
        // The session time and the check time both decide whether an entry counts.
        if (r == 8) r = kNotRevoked;  // removeFromCRL
        reason = r;
        const CRLReasonFlags old(reasonsMask);
        reasonsMask.unionWith(interim);
        done = sameReasons(reasonsMask, allReasons) || reason != kNotRevoked;
        // Evidence and the recorded details change only when this CRL widened the mask.
        if (!sameReasons(reasonsMask, old)) {
            storeEvidenceCRL(evidence, crl.encode().toMemBlob());
            recorded.present = true;
            recorded.issuer = crl.issuer().toText();
            crl.thisUpdate(recorded.thisUpdate);
            recorded.hasNextUpdate = crl.nextUpdate(recorded.nextUpdate);
            recorded.sourceKind = crl.sourceKind();
        }
        return;
    }
    logger().log(kLogError, "Could not find a valid CRL Issuer");
    // No candidates, or an undetermined result, adds no error. Otherwise one kNoValidIssuer error
    // is added, or one per candidate error with that error as its cause.
    if (candidates.empty() || undetermined) return;
    if (candidateErrors.empty()) {
        addError(errors, CRLExceptionImpl(crl, CRLException::kNoValidIssuer, kFile, 1769));
        return;
    }
    for (const auto& cause : candidateErrors) {
        CRLExceptionImpl error(crl, CRLException::kNoValidIssuer, kFile, 1776);
        error.setCause(*cause);
        addError(errors, error);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The provider.

CRLRevChecker::CRLRevChecker(ICRLCache* cache)
    : VQUtil::PImpl<CRLRevCheckerImpl>(new CRLRevCheckerImpl(cache ? cache : new CRLCacheStub)) {}

VQUtil::CText CRLRevChecker::getName() const { return VQUtil::CText("CRL Revocation Checker"); }
VQUtil::CText CRLRevChecker::getDescription() const {
    return VQUtil::CText("Does revocation checking according to RFC3280");
}

void CRLRevChecker::registerProvider() { VQPKI::ProviderRegistry::addRevocationChecker(this); }

void CRLRevChecker::beginSession(VQPKI::Context& context, VQUtil::CTime time) {
    // Each further begin adds one to useCount; only the first creates the session with its time.
    if (auto* session = dynamic_cast<CRLSession*>(context.getSession(kID))) {
        ++session->useCount;
        return;
    }
    context.setSession(kID, new CRLSession(time));
}

void CRLRevChecker::endSession(VQPKI::Context& context) {
    auto* session = dynamic_cast<CRLSession*>(context.getSession(kID));
    if (!session) return;
    // Each endSession undoes one beginSession, and the session is deleted when useCount is already
    // zero.
    if (session->useCount == 0)
        context.deleteSession(kID);
    else
        --session->useCount;
}

void CRLRevChecker::checkChain(VQPKI::Context& context, const VQPKI::IPrefContext& prefs,
                               VQPKI::ICertSource& callerSource, VQPKI::LinkIterator first, VQPKI::LinkIterator end,
                               VQUtil::CCab& evidence) {
    logger().log(kLogInfo, "---------------------------");
    Indent chainIndent;
    int count = 0;
    for (VQPKI::LinkIterator it = first; it != end; ++it) ++count;
    logger().log(kLogInfo, "Starting CRL Revocation checking on a chain. Chain legth = %d", count);
    // The first link is the anchor, so a chain of one or none has no subject to check.
    if (count <= 1) {
        logger().log(kLogInfo, "Finished CRL revocation checking on a chain of 1");
        return;
    }
    auto* session = dynamic_cast<CRLSession*>(context.getSession(kID));
    // beginSession must have run on this context first.
    VQUtil::throwUnless(session != nullptr, VQPKI::Err::BadArgument, kFile, __LINE__);

    const CCert anchor(first->certificate());
    // Certificates under "Certs" in the evidence become an extra certificate source.
    const VQUtil::CCab extraCerts = evidence.has("Certs") ? VQUtil::CCab(evidence.getCab("Certs")) : VQUtil::CCab();
    VQPKI::CertSourceFromRXCab extraSource(extraCerts, 0);
    VQPKI::CPrefContext checkerPrefs(prefs);
    checkerPrefs.reset();
    // Preferences restart at the anchor, and each subject is entered in turn as the walk goes down
    // the chain.
    checkerPrefs.enterCertificate(anchor);

    VQPKI::LinkIterator issuerPos = first;
    VQPKI::LinkIterator subjectPos = first;
    ++subjectPos;
    // Each link is checked with the link before it as issuer.
    for (; subjectPos != end; ++issuerPos, ++subjectPos) {
        VQPKI::IChainLink& link = *subjectPos;
        const int32_t oldStatus = VQPKI::getLinkRevStatus(link);
        // Only links that are Unknown or Trouble are checked; others keep their status.
        if (oldStatus != VQPKI::RevStatus::Unknown && oldStatus != VQPKI::RevStatus::Trouble) continue;
        // A copy of the properties for applyTransition to put back.
        const VQUtil::CCab saved(link.properties());
        VQPKI::setLinkIFaceID(link, kID);
        VQPKI::setLinkProtocolID(link, kProtocolID);

        LinkCheck check(context, prefs, checkerPrefs, *session, evidence, first, subjectPos);
        check.revocationTime = GeneralizedTime().time();
        bool decided = false;
        {
            Indent linkIndent;
            // The SHA-1 of the certificate keys the session's status cache.
            const VQUtil::CMemBlob digest = sha1(link.certificate());
            try {
                if (link.getKind() == "PKC")
                    check.subject.reset(new CCert(link.certificate()));
                else
                    check.subject.reset(new CAttrCert(link.certificate()));
                const CCert issuer(issuerPos->certificate());

                // The issuer first, then the evidence's certificates, then
                // the caller's source.
                VQPKI::CertSourceFromSingleCert issuerSource(issuerPos->certificate(), 1, kID);
                VQPKI::CertSourceComposition callerPart(&callerSource);
                VQPKI::CertSourceComposition extraPart(&extraSource, callerPart);
                check.source.reset(new VQPKI::CertSourceComposition(&issuerSource, extraPart));

                logPieces(kLogInfo, {VQUtil::CText("CRL: Processing Certificate: "), quoted(describe(*check.subject)),
                                     VQUtil::CText(" issued by: "), quoted(describe(issuer))});
                checkerPrefs.enterCertificate(*check.subject);

                // A cached status is applied as it is and skips the recording below.
                auto known = session->statusByDigest.find(digest);
                if (known != session->statusByDigest.end()) {
                    VQPKI::setLinkRevStatus(link, known->second);
                    logPieces(kLogInfo, {VQUtil::CText("CRL: Revocation Status: "), revStatusText(known->second)});
                    decided = true;
                } else {
                    check.checkTime = session->verificationTime;
                    VQPKI::LinkIterator next = subjectPos;
                    ++next;
                    // Under validity model 1 with a certificate below the subject, the check time
                    // is that certificate's DateOfCertGen or else its notBefore, capped at the
                    // verification time.
                    if (VQPKI::getValidityModel(checkerPrefs) == 1 && next != end) {
                        const CCert issued(next->certificate());
                        logPieces(kLogInfo, {VQUtil::CText("CRL: chain model for subject cert: "), describe(issued)});
                        const DateOfCertGen* generated = findExtensionValue<DateOfCertGen>(issued.extensions());
                        check.checkTime = generated ? generated->time() : issued.notBefore();
                        if (check.checkTime > session->verificationTime) check.checkTime = session->verificationTime;
                    }
                    CRLEnumerator enumerator(*check.subject, issuer, &cache(), &evidence, &checkerPrefs, &context,
                                             session->verificationTime, check.checkTime,
                                             new ErrorListSink(&check.errors));
                    // Starts from the enumerator's view and becomes true as soon as any CRL turns
                    // up.
                    check.crlsExpected = enumerator.crlsExpected();
                    while (enumerator.nextDistributionPoint() && !check.done) {
                        const CrlDP& point = enumerator.currentDistributionPoint();
                        while (enumerator.nextCRL() && !check.done) {
                            check.crlsExpected = true;
                            const CRLEx crl(enumerator.currentCRL());
                            // true moves on to the next distribution point; done ends both loops.
                            if (check.processCRL(crl, point, enumerator)) break;
                        }
                    }
                    // A revocation reason wins. NotRevoked needs every reason covered, and
                    // otherwise the status stays Unknown.
                    if (check.reason != kNotRevoked)
                        check.status = VQPKI::RevStatus::Revoked;
                    else if (sameReasons(check.reasonsMask, check.allReasons))
                        check.status = VQPKI::RevStatus::NotRevoked;
                }
            } catch (const VQUtil::CErr& e) {
                addError(check.errors, e);
            } catch (...) {
                addError(check.errors, VQUtil::CErr(kFile, 1845));
            }

            if (!decided) {
                int32_t status = check.status;
                if (status == VQPKI::RevStatus::NotRevoked) VQPKI::clearLinkRevocationErrors(link);
                // Unknown becomes Trouble only when CRLs were expected and errors were gathered;
                // those errors are copied onto the link.
                if (status == VQPKI::RevStatus::Unknown && check.crlsExpected && !check.errors.empty()) {
                    status = VQPKI::RevStatus::Trouble;
                    for (const auto& error : check.errors) VQPKI::addLinkRevocationError(link, *error);
                }
                VQPKI::setLinkRevStatus(link, status);
                VQPKI::setLinkRevocationReason(link, int32_t(check.reason));
                VQPKI::setLinkRevocationTime(link, check.revocationTime);
                // Signer and validity details are set only for a decided status backed by a
                // recorded CRL.
                if ((status == VQPKI::RevStatus::NotRevoked || status == VQPKI::RevStatus::Revoked) &&
                    check.recorded.present) {
                    VQPKI::setLinkSigner(link, check.recorded.issuer);
                    VQPKI::setLinkValidFrom(link, check.recorded.thisUpdate);
                    if (check.recorded.hasNextUpdate) VQPKI::setLinkValidTo(link, check.recorded.nextUpdate);
                    VQPKI::setLinkSource(link, check.recorded.sourceKind);
                }
                logPieces(kLogInfo, {VQUtil::CText("CRL: Revocation Status: "), revStatusText(status)});
                // emplace does not overwrite, so the first status cached for a digest stays.
                session->statusByDigest.emplace(digest, status);
            }
        }
        // Applied to every checked link, including those decided from the cache.
        applyTransition(link, oldStatus, saved);
    }
    logger().log(kLogInfo, "Finished CRL Revocation checking on a chain");
}

// ---------------------------------------------------------------------------
// The checks of one CRL.

void checkCRLIssuerAndScope(const CRL& crl, const IBaseCert& subject, const CrlDP& point) {
    try {
        // A critical extension other than authority key identifier, CRL number or issuing
        // distribution point rejects the CRL.
        for (auto it = crl.extensions().begin(), end = crl.extensions().end(); it != end; ++it) {
            if (!it->critical()) continue;
            const COID type = it->getType();
            if (!type.isKnown(KnownOID::AuthorityKeyId) && !type.isKnown(KnownOID::CRLNumber) &&
                !type.isKnown(KnownOID::IssuingDistPoint))
                fail(crl, CRLException::kUnsupportedCritical, 1175);
        }
        const IssuingDistributionPoint* idp = issuingDistributionPointOf(crl);
        const CCertName& subjectIssuer = certID(subject).issuer();

        // When the distribution point names a cRLIssuer, the CRL's issuer must be one of its
        // directory names and the CRL must be marked indirect. Otherwise the CRL must come from
        // the certificate's own issuer.
        if (!point.cRLIssuer.empty()) {
            bool named = false;
            for (const CGeneralName* g : point.cRLIssuer)
                if (g->kind() == CGeneralName::kDirectoryName && g->toCertName().equals(crl.issuer())) named = true;
            if (!named) fail(crl, CRLException::kIssuerMismatch, 1187);
            if (!idp || !idp->indirectCRL) fail(crl, CRLException::kIssuerMismatch, 1190);
        } else if (!crl.issuer().equals(subjectIssuer)) {
            fail(crl, CRLException::kIssuerMismatch, 1195);
        }

        // The CRL's distribution point names and the certificate's must share at least one.
        // Relative names are completed with the matching issuer name through addMissing.
        if (idp && idp->distributionPoint) {
            std::vector<CGeneralName> a, b;
            for (const CGeneralName* g : idp->distributionPoint->fullName) a.push_back(*g);
            if (const CCertName* relative = idp->distributionPoint->nameRelativeToCRLIssuer) {
                CCertName full(crl.issuer());
                full.addMissing(*relative);
                a.emplace_back(CGeneralName::kDirectoryName, full);
            }
            if (const DistributionPointName* name = point.distributionPoint) {
                for (const CGeneralName* g : name->fullName) b.push_back(*g);
                if (const CCertName* relative = name->nameRelativeToCRLIssuer) {
                    bool fromIssuer = false;
                    for (const CGeneralName* g : point.cRLIssuer) {
                        if (g->kind() != CGeneralName::kDirectoryName) continue;
                        CCertName full(g->toCertName());
                        full.addMissing(*relative);
                        b.emplace_back(CGeneralName::kDirectoryName, full);
                        fromIssuer = true;
                    }
                    // With no directory-name cRLIssuer to complete it, the relative name is
                    // completed with the certificate's issuer.
                    if (!fromIssuer) {
                        CCertName full(subjectIssuer);
                        full.addMissing(*relative);
                        b.emplace_back(CGeneralName::kDirectoryName, full);
                    }
                }
            } else {
                // A distribution point without a name is matched through its cRLIssuer names.
                for (const CGeneralName* g : point.cRLIssuer) b.push_back(*g);
            }
            bool common = false;
            for (const CGeneralName& x : a)
                for (const CGeneralName& y : b)
                    if (!common && x.equals(y)) common = true;
            if (!common) fail(crl, CRLException::kScopeMismatch, 1247);
        }

        if (idp) {
            // Scope flags: user-only rejects CA and attribute certificates, CA-only rejects non-CA
            // and attribute certificates, and attribute-only rejects any other kind.
            const bool attributeCert = subject.kind() == 1;
            if (idp->onlyContainsUserCerts) {
                if (isCA(subject)) fail(crl, CRLException::kScopeMismatch, 1256);
                if (attributeCert) fail(crl, CRLException::kScopeMismatch, 1260);
            }
            if (idp->onlyContainsCACerts) {
                if (!isCA(subject)) fail(crl, CRLException::kScopeMismatch, 1269);
                if (attributeCert) fail(crl, CRLException::kScopeMismatch, 1273);
            }
            if (idp->onlyContainsAttributeCerts && !attributeCert) fail(crl, CRLException::kScopeMismatch, 1280);
        }
    } catch (...) {
        // Every failure in these checks is logged before it is rethrown.
        logger().log(kLogError, "CRL Issuer and Scope check failed");
        throw;
    }
}

CRLReasonFlags interimReasons(const CrlDP& point, const CRL& crl) {
    const CRLReasonFlags* fromPoint = point.reasons;
    const IssuingDistributionPoint* idp = issuingDistributionPointOf(crl);
    const CRLReasonFlags* fromCRL = idp ? idp->onlySomeReasons : nullptr;
    // Both given: the flags are ANDed over the longer bit count, so {1,3} and {3,5} give {3}. One
    // given is used alone, and neither gives all reasons.
    if (fromPoint && fromCRL) {
        BER::CBitString both;
        const uint32_t bits = std::max(fromPoint->flags().bitCount(), fromCRL->flags().bitCount());
        for (uint32_t i = 0; i < bits; ++i)
            if (fromPoint->flags().bit(i) && fromCRL->flags().bit(i)) both.setBit(i, true);
        return CRLReasonFlags(both);
    }
    if (fromPoint) return *fromPoint;
    if (fromCRL) return *fromCRL;
    return CRLReasonFlags::allReasons();
}

uint32_t findRevocation(const CRL& crl, const IBaseCert& subject, const VQUtil::CTime& sessionTime,
                        const VQUtil::CTime& checkTime, VQUtil::CTime& revocationTime) {
    const ICertID& id = certID(subject);
    const VQUtil::CMemBlob serial = id.serialNumber();
    // The entry issuer starts as the CRL issuer. An entry's certificateIssuer replaces it with its
    // first directory name, and the replacement carries on to later entries.
    CCertName entryIssuer(crl.issuer());
    std::unique_ptr<CRLEntry> match;
    for (auto it = crl.entriesBegin(), end = crl.entriesEnd(); it != end; ++it) {
        if (const CertificateIssuer* issuers = certificateIssuerOf(*it)) {
            for (const CGeneralName* g : *issuers) {
                if (g->kind() != CGeneralName::kDirectoryName) continue;
                entryIssuer = g->toCertName();
                break;
            }
        }
        // Serial number and issuer must both match; the first matching entry is used.
        if (it->serialNumber().equals(serial) && id.issuer().equals(entryIssuer)) {
            match.reset(new CRLEntry(*it));
            break;
        }
    }
    if (!match) return kNotRevoked;

    // An entry without a CRLReason extension yields reason 0.
    uint32_t reason = 0;
    for (auto it = match->extensions().begin(), end = match->extensions().end(); it != end; ++it) {
        const COID type = it->getType();
        if (type.isKnown(KnownOID::CRLReason)) {
            if (const ReasonCode* code = extensionValueAs<ReasonCode>(*it)) reason = uint32_t(code->code);
        } else if (type.isKnown(51) || type.isKnown(InvalidityDate::kExtension) ||
                   type.isKnown(CertificateIssuer::kExtension)) {
            // holdInstructionCode, invalidityDate and certificateIssuer play no part.
        } else if (it->critical()) {
            fail(crl, CRLException::kUnsupportedCritical, 1373);
        }
    }
    const VQUtil::CTime& date = match->revocationDate();
    // An entry dated after the session time does not count. One dated after the check time counts
    // only with reason 1.
    if (date > sessionTime) return kNotRevoked;
    if (date > checkTime && reason != 1) return kNotRevoked;
    // revocationTime is written only when the entry counts.
    revocationTime = date;
    return reason;
}

VQUtil::CText revStatusText(int32_t status) {
    switch (status) {
        case VQPKI::RevStatus::NotRevoked:
            return VQUtil::CText("Valid");
        case VQPKI::RevStatus::Revoked:
            return VQUtil::CText("Invalid");
        case VQPKI::RevStatus::Unknown:
            return VQUtil::CText("Unknown");
        case VQPKI::RevStatus::Trouble:
            return VQUtil::CText("Trouble");
        // A status outside the four known ones gives an empty text.
        default:
            return VQUtil::CText();
    }
}

}  // namespace VQCrypt
