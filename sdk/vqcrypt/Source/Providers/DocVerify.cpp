// Document verification: signature check, certificate graph, signature
// attributes, path validation, revocation and the verdict, recorded in the
// context's verification session.
#include <memory>
#include <string>
#include <vector>

#include "vqcrypt/AlgorithmID.h"
#include "vqcrypt/AttrCert.h"
#include "vqcrypt/PublicKey.h"
#include "vqpki/CertProps.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/GraphDriver.h"
#include "vqpki/SigFactory.h"
#include "vqpki/Verify.h"
#include "x509/Extensions.h"

namespace VQPKI {

using VQCrypt::CCert;
using VQUtil::CCab;
using VQUtil::CIterator;
using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

// Tag and positions passed to the error helpers, so each failure site of this file can be told
// apart in a chained error.
const char kFile[] = "VQPKI";
constexpr int kLineAuthCancelled = 674;
constexpr int kLineUnauthCancelled = 700;
constexpr int kLineFailed = 839;

// Name under which sessionFor stores a new session in the context; kSection is the section that
// the requirement functions below read and write.
const char kSessionName[] = "VQPKI.VerSessionID";
const char kSection[] = "VQPKI";

// The restricted policy whose certificates must meet the algorithm rule.
constexpr int kRestrictedPolicyOID = 154;
// A certificate under the restricted policy passes only with at least this many key bits: a
// 1024-bit key passes and a 768-bit key fails.
constexpr uint32_t kMinRestrictedKeyBits = 1024;

// Gives the prefix of preference keys, as in "Verify:ReqRevCheck", and the sub-section name in
// setRevCheckRequirement; any other operation value gives an empty name.
const char* operationName(int32_t operation) {
    switch (operation) {
    case Operation::Sign: return "Sign";
    case Operation::Verify: return "Verify";
    case Operation::Encrypt: return "Encrypt";
    case Operation::Decrypt: return "Decrypt";
    default: return "";
    }
}

// The context's active session, or a new "Doc" session that the context
// keeps under its name and makes active.
IDocVerSession& sessionFor(Context& context) {
    // When a session is already active it is returned and the setters in verifySteps write into
    // it; a new one is created only when none is active.
    if (IDocVerSession* active = context.activeSession()) return *active;
    auto* session = new CDocVerSession("Doc");
    context.setSession(kSessionName, session);
    // Pushing it active means the later context.activeSession() lookup in verifySteps finds this
    // same session.
    context.pushActiveSession(session);
    return *session;
}

// Checks each attribute of [it, end) and records it in the session; errors
// are kept in the record, a cancellation ends the verification.
void checkAttributes(Context& context, const IPrefContext& prefs, ICertGraph& graph, ICertSource& source,
                     bool authenticated, CIterator<const VQCrypt::ITVPair> it,
                     const CIterator<const VQCrypt::ITVPair>& end, IDocVerSession& session) {
    // Each attribute yields exactly one record, which is stored whether it passed, failed or
    // raised an error that is not a cancellation.
    for (; it != end; ++it) {
        const VQCrypt::ICodec* value = it->getValue();
        // An attribute without a value is checked with an empty blob rather than skipped.
        const CMemBlob encoded = value ? value->encode().toMemBlob() : CMemBlob();
        CPropAttributes record;
        try {
            verifySignatureAttribute(context, prefs, graph, source, authenticated, it->getType(), encoded, record);
        } catch (const VQUtil::CErr& e) {
            // Only a cancellation aborts: it is rethrown chained, tagged by which attribute set
            // was being checked, and its record is not stored.
            if (containsCancel(e))
                VQUtil::throwChained(Err::VerificationFailed, kFile,
                                     authenticated ? kLineAuthCancelled : kLineUnauthCancelled, e);
            // Any other SDK error stays in the record, whose status is whatever
            // verifySignatureAttribute or its provider last set, starting from 2, so
            // anyRecordFailed can still count it.
            addAttributeError(record, e);
        }
        if (authenticated)
            session.addAuthenticatedRecord(record);
        else
            session.addUnauthenticatedRecord(record);
    }
}

// Marks every certificate of the graph's chains that breaks the algorithm
// rule, and every chain holding one, with the policy-algorithm trouble flag.
void applyPolicyAlgorithmRule(ICertGraph& graph) {
    // Only links of kind "PKC" are tested, so attribute certificate links never get the flag;
    // flags are ORed in, so what validateGraph already set stays.
    for (ChainIterator c = graph.beginChains(), ce = graph.endChains(); c != ce; ++c) {
        bool chainFails = false;
        for (LinkIterator l = c->beginLinks(), le = c->endLinks(); l != le; ++l) {
            if (l->getKind() != "PKC" || certMeetsPolicyAlgorithms(CCert(l->certificate()))) continue;
            setLinkTroubleFlags(*l, getLinkTroubleFlags(*l) | Trouble::PolicyAlgorithm);
            chainFails = true;
        }
        if (chainFails) setChainTroubleFlags(*c, getChainTroubleFlags(*c) | Trouble::PolicyAlgorithm);
    }
}

// Any nonzero status counts as a failure, including the default 2 that verifySignatureAttribute
// keeps when no provider handles the attribute type.
bool anyRecordFailed(CIterator<IPropAttributes> it, const CIterator<IPropAttributes>& end) {
    for (; it != end; ++it)
        if (getAttributeStatus(*it) != 0) return true;
    return false;
}

// A null callback is skipped, so every hook is optional.
void notify(VerificationCallback callback, Context& context, IDocVerSession& session) {
    if (callback) callback(context, session);
}

int32_t verifySteps(Context& context, const IPrefContext& prefs, int32_t signatureType, const CMemBlob& signature,
                    VQUtil::IDataSource& data, const CMemBlob& signerCertificate, ICertSource& source,
                    const CTime* time, CCab* evidence, VerificationCallback onSignatureVerified,
                    VerificationCallback onPropertiesVerified, VerificationCallback onChainsValidated,
                    VerificationCallback onRevocationChecked) {
    // The parser is owned here and freed on every exit, including the exceptions that
    // verifyDocument wraps.
    std::unique_ptr<ISigParser> parser(SigFactory::createParser(signatureType, signature, data));
    // A non-empty caller certificate overrides the one in the signature; with an empty one the
    // parser must supply it.
    const CMemBlob signerBlob = signerCertificate.size() != 0 ? signerCertificate : parser->getSignerCertificate();
    const CCert signer(signerBlob);

    // The inputs are recorded before the graph is built, so they stay in the session even when a
    // later step throws.
    IDocVerSession& session = sessionFor(context);
    session.setSignatureType(signatureType);
    session.setDataSource(&data);
    session.setSignerCertificate(signerBlob);
    session.setSignature(signature);
    session.setPreferences(prefs);

    // Certificates carried in the signature help to find issuers but are
    // never trust anchors.
    std::vector<CCert> carriedCerts;
    // Copied into a vector that lives for the whole function because carried iterates over its
    // elements.
    for (auto it = parser->certificatesBegin(), end = parser->certificatesEnd(); it != end; ++it)
        carriedCerts.emplace_back(*it);
    VQCrypt::CertSourceFromSequence carried(VQUtil::makeIterator<CCert>(carriedCerts.begin()),
                                            VQUtil::makeIterator<CCert>(carriedCerts.end()), 0);
    CertSourceComposition composed(&carried, CertSourceComposition(&source));

    {
        // The signer's graph is built from both sources; each attribute certificate whose holder
        // is the signer adds a subgraph, which validateGraph and checkGraphRevocation later walk.
        std::unique_ptr<ICertGraph> built(buildCertGraph(context, &signer, nullptr, composed));
        for (auto it = parser->attributeCertificatesBegin(), end = parser->attributeCertificatesEnd(); it != end;
             ++it) {
            const VQCrypt::CAttrCert attrCert(*it);
            if (attrCert.isHolder(signer)) built->addSubgraph(buildCertGraph(context, nullptr, &attrCert, composed));
        }
        session.setGraph(*built);
    }
    // The graph is read back from the session because built is destroyed at the end of the block
    // above.
    ICertGraph& graph = *session.getGraph();

    // The key of the first chain carries DSA parameters inherited from its
    // issuers.
    CMemBlob keyInfo = signer.publicKey()->getEncodedKeyInfo();
    // buildCertGraph puts trusted chains first and then the shortest trusted paths, so the key
    // comes from the best-ranked chain; with no chains the signer's own key is used.
    if (graph.beginChains() != graph.endChains())
        keyInfo = chainPublicKey(graph.beginChains()->beginLinks(), graph.beginChains()->endLinks());
    const VQCrypt::CPublicKey key(keyInfo);

    // Zero means the signature verified; the result is recorded before the digest lookup, which
    // may throw.
    const int32_t signatureResult = parser->verify(key);
    session.setSignatureResult(signatureResult);
    try {
        session.setDigestAlgorithm(parser->getDigestAlgorithm(key));
    } catch (const VQUtil::ChainedException&) {
        // A signature that did not verify may not name its digest algorithm
        // (an RSA value that does not recover to a DigestInfo); that is
        // already the answer "bad signature", not an error.
        if (signatureResult == 0) throw;
    }
    notify(onSignatureVerified, context, session);

    // Authenticated attributes are checked before unauthenticated ones; the time lookup below
    // reads the unauthenticated records, so it must come after both.
    checkAttributes(context, prefs, graph, composed, true, parser->authenticatedAttributesBegin(),
                    parser->authenticatedAttributesEnd(), session);
    checkAttributes(context, prefs, graph, composed, false, parser->unauthenticatedAttributesBegin(),
                    parser->unauthenticatedAttributesEnd(), session);

    if (time) {
        session.setTime(*time, false);
    } else {
        // now changes only when findTimestampTime succeeds; otherwise the default-constructed time
        // is used and marked as not coming from a time-stamp.
        CTime now;
        // This is the session that sessionFor returned, since it is active either way, so the
        // time-stamp record searched is one stored just above.
        IDocVerSession* active = context.activeSession();
        const bool fromTimestamp = active && findTimestampTime(*active, now);
        session.setTime(now, fromTimestamp);
    }
    notify(onPropertiesVerified, context, session);

    // getTime hands back an object that this function owns; the same time drives both validation
    // and revocation.
    const std::unique_ptr<CTime> sessionTime(session.getTime());
    validateGraph(context, prefs, graph, composed, sessionTime.get());
    // Applied only when the signer's own certificate has the policy, and only after validateGraph,
    // so the policy flags add to the validation results.
    if (certHasPolicy(signer, VQCrypt::COID(kRestrictedPolicyOID))) applyPolicyAlgorithmRule(graph);
    notify(onChainsValidated, context, session);

    // Without a caller cab the evidence goes into the graph's own properties; it collects the
    // signature's certificates, every certificate on every chain, and then revocation evidence.
    CCab& evidenceCab = evidence ? *evidence : graph.properties();
    for (auto it = parser->certificatesBegin(), end = parser->certificatesEnd(); it != end; ++it)
        addEvidenceCert(evidenceCab, *it);
    for (ChainIterator c = graph.beginChains(), ce = graph.endChains(); c != ce; ++c)
        for (LinkIterator l = c->beginLinks(), le = c->endLinks(); l != le; ++l)
            addEvidenceCert(evidenceCab, l->certificate());

    // With default preferences Verify needs level 2; level 0 skips revocation checking, though
    // onRevocationChecked is still called.
    const int32_t level = getRevCheckRequirement(Operation::Verify, prefs);
    if (level != 0) checkGraphRevocation(context, prefs, composed, graph, sessionTime.get(), evidenceCab);
    notify(onRevocationChecked, context, session);

    ChainIterator best;
    int32_t chainStatus = graphVerdict(graph, level, best);
    // A passing chain verdict becomes 2 only when the preferences demand attribute verification
    // and a record of either set failed; a failing verdict is kept as it is.
    if (chainStatus == 0 && getSigPropRequirement(Operation::Verify, prefs) &&
        (anyRecordFailed(session.authenticatedRecordsBegin(), session.authenticatedRecordsEnd()) ||
         anyRecordFailed(session.unauthenticatedRecordsBegin(), session.unauthenticatedRecordsEnd())))
        chainStatus = 2;

    session.setChainStatus(chainStatus);
    // A bad signature overrides everything with 1; otherwise the result is the chain status, so
    // signature 0 with chain 2 gives 2.
    session.setResult(session.getSignatureResult() != 0 ? 1 : chainStatus);
    return session.getResult();
}

}  // namespace

// Every failure leaves as a VerificationFailed error, chained or simple, except a simple not-found
// error, which becomes a thrown int32_t 1.
int32_t verifyDocument(Context& context, const IPrefContext& prefs, int32_t signatureType, const CMemBlob& signature,
                       VQUtil::IDataSource& data, const CMemBlob& signerCertificate, ICertSource& source,
                       const CTime* time, CCab* evidence, VerificationCallback onSignatureVerified,
                       VerificationCallback onPropertiesVerified, VerificationCallback onChainsValidated,
                       VerificationCallback onRevocationChecked) {
    try {
        return verifySteps(context, prefs, signatureType, signature, data, signerCertificate, source, time, evidence,
                           onSignatureVerified, onPropertiesVerified, onChainsValidated, onRevocationChecked);
    } catch (const VQUtil::SimpleException& e) {
        // Callers must catch an int32_t here, not an SDK exception.
        if (e.code() == VQUtil::Err::NotFound) throw int32_t(1);
        VQUtil::throwChained(Err::VerificationFailed, kFile, kLineFailed, e);
    } catch (const VQUtil::ChainedException& e) {
        VQUtil::throwChained(Err::VerificationFailed, kFile, kLineFailed, e);
    } catch (...) {
        // Unknown exception types lose their details and become a plain VerificationFailed.
        throw VQUtil::SimpleException(Err::VerificationFailed, kFile, kLineFailed);
    }
}

// ---- Operation requirements ----

int32_t getRevCheckRequirement(int32_t operation, const IPrefContext& prefs) {
    // For Verify the key is "Verify:ReqRevCheck" with default 2; every other operation defaults to
    // 0.
    const std::string key = std::string(operationName(operation)) + ":ReqRevCheck";
    return prefs.getInt(kSection, key.c_str(), operation == Operation::Verify ? 2 : 0);
}

bool getSigPropRequirement(int32_t operation, const IPrefContext& prefs) {
    // Sign reads the retrieval key and every other operation, Verify included, reads the
    // verification key; both default to false.
    const char* key = operation == Operation::Sign ? "Sign:ReqSigPropRetrieval" : "Verify:ReqSigPropVerification";
    return prefs.getBool(kSection, key, false);
}

void setRevCheckRequirement(CCab& cab, int32_t operation, int32_t level) {
    // Missing sections are created along the way, so the call works on an empty cab and the value
    // lands under VQPKI, then the operation name, then ReqRevCheck.
    if (!cab.has(kSection)) cab.setCab(kSection, CCab());
    CCab section = cab.getCab(kSection);
    const char* name = operationName(operation);
    if (!section.has(name)) section.setCab(name, CCab());
    section.getCab(name).setInt("ReqRevCheck", level);
}

// ---- Policy rules ----

bool certHasPolicy(const CCert& cert, const VQCrypt::COID& policy) {
    // A certificate without a policies extension has no policy, so it never triggers the
    // restricted rule.
    auto* policies = VQCrypt::findExtensionValue<VQCrypt::CCertificatePolicies>(cert.extensions());
    if (!policies) return false;
    for (const VQCrypt::CTVPair* info : *policies)
        if (oidTextContains(info->getType(), policy)) return true;
    return false;
}

bool certMeetsPolicyAlgorithms(const CCert& cert) {
    // Certificates outside the restricted policy always pass; inside it both a SHA-1 digest and
    // the minimum key size are needed, so SHA-1 with 2048 bits passes and SHA-256 with 2048 bits
    // fails.
    if (!certHasPolicy(cert, VQCrypt::COID(kRestrictedPolicyOID))) return true;
    const VQCrypt::CAlgorithmID digest = VQCrypt::digestAlgorithmOf(cert.signatureAlgorithm());
    return digest.getOID().isKnown(VQCrypt::KnownOID::SHA1) && cert.publicKey()->keySizeInBits() >= kMinRestrictedKeyBits;
}

}  // namespace VQPKI
