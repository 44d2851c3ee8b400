// Document verification over scripted providers: outcomes, the session it
// keeps in the context, the callbacks and the revocation requirement, the
// evidence it collects, signature attributes, the restricted-policy rule, and
// how failures leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DocVerifyTestUtil.h"
#include "ber/BER.h"
#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Cert.h"
#include "vqpki/CertProps.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/GraphDriver.h"
#include "vqpki/SigFactory.h"
#include "vqpki/Verify.h"

using namespace VQPKI;
using VQUtil::CCab;
using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

using Log = std::vector<std::string>;

using dvtest::fixture;
using dvtest::flipped;
using dvtest::timeText;

// The one-certificate graph with the source's trust, validated as scripted.
class OneLinkBuilder : public VQUtil::CBase, public ICertGraphBuilder {
public:
    // The log is borrowed, not owned. The fixture declares it before the builder and the checker,
    // so it is built first and outlives both.
    explicit OneLinkBuilder(Log* log) : log_(log) {}
    const char* getID() const override { return "OneLink_Builder"; }
    void registerProvider() override { ProviderRegistry::addGraphBuilder(this); }
    // Builds one chain holding a single "AC" link with the attribute certificate's encoding, and
    // sets no trust flags. AttributeCertificatesOfTheSignerBecomeSubgraphs reads this link kind
    // back from the subgraph.
    void buildACGraph(Context&, const VQCrypt::CAttrCert& cert, ICertSource&, ICertGraph& graph) override {
        graph.addChain()->appendLink("AC", cert.encoded());
    }
    // throwCode is checked before throwForeign, so a case that sets both gets the SimpleException.
    // The int thrown by throwForeign is not a SimpleException, which lets
    // FailuresLeaveAsOneErrorCode see how an unknown exception is wrapped. Trust flags are copied
    // onto the single link only when the source reports trust info for the signer, so a source
    // holding some other certificate leaves the link without trust.
    void buildPKCGraph(Context& context, const VQCrypt::CCert& cert, ICertSource& source, ICertGraph& graph) override {
        if (throwCode) throw VQUtil::SimpleException(throwCode, "Builder", 1);
        if (throwForeign) throw 7;
        LinkIterator link = graph.addChain()->appendLink("PKC", cert.encoded());
        CertInfo info;
        if (source.getTrustInfo(context, cert.encoded(), &info)) setLinkTrustFlags(*link, info.trustFlags);
    }
    // No real validation happens here. The call only logs the time it is given and, when trouble
    // is nonzero, writes it as TroubleFlags, so each chain's outcome depends entirely on the
    // trouble field.
    void validateChain(Context&, const IPrefContext&, LinkIterator, LinkIterator, ICertSource&, CCab& properties,
                       CTime time) override {
        log_->push_back("validate at " + timeText(time));
        if (trouble) properties.setInt("TroubleFlags", trouble);
    }

    // Trouble flags written by every validateChain call; 0 leaves the chain untouched. Outcomes
    // sets it for each case because the value carries over into the next iteration.
    int32_t trouble = 0;
    // A nonzero value makes buildPKCGraph throw a SimpleException with this code;
    // FailuresLeaveAsOneErrorCode checks how that code is wrapped.
    uint32_t throwCode = 0;
    bool throwForeign = false;

private:
    Log* log_;
};

class LoggingChecker : public VQUtil::CBase, public IRevocationChecker {
public:
    explicit LoggingChecker(Log* log) : log_(log) {}
    const char* getID() const override { return "Logging_Checker"; }
    void registerProvider() override { ProviderRegistry::addRevocationChecker(this); }
    uint8_t getPriority() const override { return 127; }
    const char* getProtocolID() const override { return "Test"; }
    void beginSession(Context&, CTime) override { log_->push_back("begin"); }
    void endSession(Context&) override { log_->push_back("end"); }
    // Logs one "check" per call, then gives every link from first up to end (end excluded) the
    // scripted status, whatever the certificate.
    void checkChain(Context&, const IPrefContext&, ICertSource&, LinkIterator first, LinkIterator end,
                    CCab&) override {
        log_->push_back("check");
        for (; first != end; ++first) setLinkRevStatus(*first, status);
    }
    // The status handed to every link. Revoked makes the default level fail the verification with
    // result 1, while Unknown passes at the levels tested.
    int32_t status = RevStatus::Unknown;

private:
    Log* log_;
};

// What the installer hands over: the raw signature wrapped in an OCTET
// STRING, the signed bytes, and the signer certificate as the only trusted
// certificate.
struct Inputs {
    CMemBlob signature;
    CMemBlob data;
    CMemBlob certificate;
    // Kept apart from certificate so a case can trust a different certificate than the signer's,
    // as in the "no trust anchor" row of Outcomes.
    CMemBlob trusted;  // the certificate the source trusts
};

// Reads the certificate file once and uses it both as the signer and as the trusted certificate;
// the signed bytes are always data.bin.
Inputs inputs(const char* sig, const char* cert) {
    CMemBlob c = fixture(cert);
    return {fixture(sig), fixture("data.bin"), c, c};
}

// Holds the context and preferences by reference, so a Call must not outlive them. The type
// chooses the signature parser registered under that number: 9 is the attribute parser registered
// by some tests, and 7 has none.
struct Call {
    Context& context;
    const IPrefContext& prefs;
    int32_t type = 0;
    // A null time lets verifyDocument use the current time. A null evidence cabinet makes the
    // graph's own properties collect the evidence (see TimeAndEvidence).
    const CTime* time = nullptr;
    CCab* evidence = nullptr;
};

// Wraps the raw signature in an OCTET STRING as the installer does and offers in.trusted with flag
// 1 as the only certificate. It passes null for all four callbacks, so tests that need callbacks
// call verifyDocument directly.
int32_t verify(const Call& call, const Inputs& in) {
    const CMemBlob signature = BER::encodeOctetString(in.signature).toMemBlob();
    VQUtil::CDataSource data(in.data);
    CertSourceFromSingleCert source(in.trusted, 1);
    return verifyDocument(call.context, call.prefs, call.type, signature, data, in.certificate, source, call.time,
                          call.evidence, nullptr, nullptr, nullptr, nullptr);
}

class DocVerify : public ::testing::Test {
protected:
    // Services are started before the scripted builder and checker are registered, for each test,
    // and TearDown terminates them again.
    void SetUp() override {
        initialize();
        registerBuiltInSigFactories();
        builder.registerProvider();
        checker.registerProvider();
    }
    void TearDown() override { terminate(); }

    // Returns null both when no session is stored under the ID and when the stored one is not a
    // document session, because of the dynamic_cast.
    IDocVerSession* docSession(Context& context) {
        return dynamic_cast<IDocVerSession*>(context.getSession("VQPKI.VerSessionID"));
    }

    // Declared before builder and checker because their initializers take its address.
    Log log;
    OneLinkBuilder builder{&log};
    LoggingChecker checker{&log};
};

// In every row a failed document signature gives result 1; otherwise the result equals the chain
// status. For example, a chain marked Validity gives chain status 2 and result 2, while a chain
// marked Signature gives 1 and 1.
TEST_F(DocVerify, Outcomes) {
    struct Case {
        const char* name;
        Inputs in;
        int32_t trouble;
        int32_t result;
        int32_t signatureResult;
        int32_t chainStatus;
    };
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    const Inputs dsa = inputs("data.dsa.sig", "dsa-signer.der");
    const Case cases[] = {
        {"good RSA signature, trusted signer", rsa, 0, 0, 0, 0},
        {"good DSA signature, trusted signer", dsa, 0, 0, 0, 0},
        {"RSA signature with a flipped byte", {flipped(rsa.signature, 100), rsa.data, rsa.certificate, rsa.trusted}, 0, 1, 1, 0},
        {"RSA signature over changed data", {rsa.signature, flipped(rsa.data, 3), rsa.certificate, rsa.trusted}, 0, 1, 1, 0},
        {"DSA signature with a flipped byte", {flipped(dsa.signature, 30), dsa.data, dsa.certificate, dsa.trusted}, 0, 1, 1, 0},
        {"no trust anchor in the source", {rsa.signature, rsa.data, rsa.certificate, dsa.certificate}, 0, 2, 0, 2},
        {"a chain invalid for its dates", rsa, Trouble::Validity, 2, 0, 2},
        {"a chain with a bad certificate signature", rsa, Trouble::Signature, 1, 0, 1},
        {"a bad signature and a bad chain", {flipped(rsa.signature, 0), rsa.data, rsa.certificate, rsa.trusted}, Trouble::Signature, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        builder.trouble = c.trouble;
        // A fresh context for each case, so the session read back belongs to this call only; a
        // second call on the same context overwrites the session's results.
        Context context;
        CPrefContext prefs;
        EXPECT_EQ(verify({context, prefs}, c.in), c.result);
        IDocVerSession* session = docSession(context);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getResult(), c.result);
        EXPECT_EQ(session->getSignatureResult(), c.signatureResult);
        EXPECT_EQ(session->getChainStatus(), c.chainStatus);
    }
}

TEST_F(DocVerify, TheSessionIsKeptInTheContextAndReused) {
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    Context context;
    CPrefContext prefs;
    ASSERT_EQ(verify({context, prefs}, rsa), 0);
    IDocVerSession* session = docSession(context);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(context.activeSession(), session);
    EXPECT_EQ(session->getType(), "Doc");
    EXPECT_EQ(session->getSignatureType(), 0);
    EXPECT_TRUE(session->getSignerCertificate().equals(rsa.certificate));
    EXPECT_TRUE(session->getSignature().equals(BER::encodeOctetString(rsa.signature).toMemBlob()));
    // SHA-256 is what the session reports for the RSA fixture signature.
    EXPECT_TRUE(session->getDigestAlgorithm().getOID().isKnown(VQCrypt::KnownOID::SHA256));
    EXPECT_FALSE(session->isTimeFromTimestamp());
    ASSERT_NE(session->getGraph(), nullptr);

    // A second call on the same context finds that session active and
    // overwrites it.
    const Inputs bad = {flipped(rsa.signature, 5), rsa.data, rsa.certificate, rsa.trusted};
    EXPECT_EQ(verify({context, prefs}, bad), 1);
    // The same object comes back after the second call, now holding that call's result.
    EXPECT_EQ(docSession(context), session);
    EXPECT_EQ(session->getResult(), 1);

    // A caller's active session is used as it is; no "Doc" session is made.
    Context nested;
    auto* supplied = new CRevocationVerSession("Rev");
    CActiveVerSessionHolder<CRevocationVerSession> holder(nested, supplied);
    EXPECT_EQ(verify({nested, prefs}, rsa), 0);
    // The nested context stores nothing under the document session ID; the results go only to the
    // supplied session.
    EXPECT_EQ(nested.getSession("VQPKI.VerSessionID"), nullptr);
    EXPECT_EQ(supplied->getResult(), 0);
    EXPECT_EQ(supplied->getSignatureResult(), 0);
}

// The callbacks are plain functions with no user-data argument, so they log through this global.
// The test points it at the fixture's log and resets it to null when done.
Log* gCallbackLog = nullptr;
// Each N instantiates a separate function, so one template supplies all four callbacks. Index N
// names the callback by its place in verifyDocument's last four arguments: record<0> through
// record<3>.
template <int N>
void record(Context&, IDocVerSession& session) {
    static const char* names[] = {"signature", "properties", "chains", "revocation"};
    gCallbackLog->push_back(names[N]);
}

TEST_F(DocVerify, CallbacksAndTheRevocationRequirement) {
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    gCallbackLog = &log;
    struct Case {
        const char* name;
        // With -1 no ReqRevCheck entry is written, so the Verify default of 2 applies (see
        // OperationRequirements).
        int32_t level;  // -1: the default
        int32_t checkerStatus;
        int32_t result;
        Log log;
    };
    // The expected logs fix the order: the signature and properties callbacks, then validation,
    // the chains callback, the checker's begin/check/end session, and finally the revocation
    // callback. At level 0 only the checker session is missing, and the callback still runs.
    const Case cases[] = {
        {"default level 2 asks the checker", -1, RevStatus::Unknown, 0,
         {"signature", "properties", "validate at T", "chains", "begin", "check", "end", "revocation"}},
        {"a revoked signer", -1, RevStatus::Revoked, 1,
         {"signature", "properties", "validate at T", "chains", "begin", "check", "end", "revocation"}},
        {"level 0 skips the checkers but not the callback", 0, RevStatus::Revoked, 0,
         {"signature", "properties", "validate at T", "chains", "revocation"}},
        {"level 1 accepts an unknown status", 1, RevStatus::Unknown, 0,
         {"signature", "properties", "validate at T", "chains", "begin", "check", "end", "revocation"}},
    };
    CTime at;
    // A fixed time keeps the logged validation time predictable, so it can be compared as
    // "20300101000000Z".
    ASSERT_TRUE(at.fromBytes(vqtest::bytes("20300101000000Z"), VQUtil::kGeneralizedTime));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        checker.status = c.checkerStatus;
        CCab cab;
        if (c.level >= 0) setRevCheckRequirement(cab, Operation::Verify, c.level);
        CabPrefContext prefs(cab);
        Context context;
        const CMemBlob signature = BER::encodeOctetString(rsa.signature).toMemBlob();
        VQUtil::CDataSource data(rsa.data);
        // Built here rather than through verify() because this test passes its own callbacks.
        CertSourceFromSingleCert source(rsa.certificate, 1);
        EXPECT_EQ(verifyDocument(context, prefs, 0, signature, data, rsa.certificate, source, &at, nullptr,
                                 record<0>, record<1>, record<2>, record<3>),
                  c.result);
        // Swaps the placeholder "T" in the expected log for the text of the fixed time.
        Log expected = c.log;
        for (auto& e : expected)
            if (e == "validate at T") e = "validate at 20300101000000Z";
        EXPECT_EQ(log, expected);
    }
    gCallbackLog = nullptr;
}

TEST_F(DocVerify, TimeAndEvidence) {
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    CPrefContext prefs;
    {
        Context context;
        CTime at;
        ASSERT_TRUE(at.fromBytes(vqtest::bytes("20250607080910Z"), VQUtil::kGeneralizedTime));
        CCab evidence;
        EXPECT_EQ(verify({context, prefs, 0, &at, &evidence}, rsa), 0);
        // The test takes ownership of the returned time and frees it through unique_ptr.
        std::unique_ptr<CTime> t(docSession(context)->getTime());
        EXPECT_EQ(timeText(*t), "20250607080910Z");
        ASSERT_TRUE(evidence.has("Certs"));
        // One certificate because the one-link builder puts only the signer into the graph.
        EXPECT_EQ(evidence.getCab("Certs").size(), 1u);
        EXPECT_TRUE(evidence.getCab("Certs").getBlob("0").equals(rsa.certificate));
        // When the caller supplies a cabinet, the evidence goes there and not into the graph's
        // properties.
        EXPECT_FALSE(docSession(context)->getGraph()->properties().has("Certs"));
    }
    {
        // Without a cabinet the graph's own collects the evidence; without a
        // time the current time is used.
        Context context;
        // Taken before the call, so the session's current time can be no earlier than it.
        CTime before;
        EXPECT_EQ(verify({context, prefs}, rsa), 0);
        ICertGraph* graph = docSession(context)->getGraph();
        EXPECT_TRUE(graph->properties().getCab("Certs").getBlob("0").equals(rsa.certificate));
        std::unique_ptr<CTime> t(docSession(context)->getTime());
        EXPECT_FALSE(*t < before);
        EXPECT_FALSE(docSession(context)->isTimeFromTimestamp());
    }
}

// ---- Signature attributes through a parser that carries some ----

std::vector<VQCrypt::CTVPair> gAuthenticated, gUnauthenticated;
// The attribute parser is made by a factory function that cannot take these lists as arguments, so
// tests fill them before verifying and clear them afterwards to leave later tests with none.
std::vector<CMemBlob> gAttributeCertificates, gCertificates;

// Attributes, carried certificates and attribute certificates come from the globals. Verification,
// the digest algorithm and other blobs are forwarded to an RFC3279SigParser built as type 0 over
// the same signature and data, so a type-9 signature verifies exactly as a type-0 one does.
class AttributeParser : public VQUtil::CBase, public ISigParser {
public:
    AttributeParser(const CMemBlob* signature, VQUtil::IDataSource* data) : inner_(0, signature, data) {}
    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesBegin() const override {
        return VQUtil::makeIterator<const VQCrypt::ITVPair>(gAuthenticated.cbegin());
    }
    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesEnd() const override {
        return VQUtil::makeIterator<const VQCrypt::ITVPair>(gAuthenticated.cend());
    }
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesBegin() const override {
        return VQUtil::makeIterator<const VQCrypt::ITVPair>(gUnauthenticated.cbegin());
    }
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesEnd() const override {
        return VQUtil::makeIterator<const VQCrypt::ITVPair>(gUnauthenticated.cend());
    }
    VQUtil::CIterator<const CMemBlob> certificatesBegin() const override {
        return VQUtil::makeIterator<const CMemBlob>(gCertificates.cbegin());
    }
    VQUtil::CIterator<const CMemBlob> certificatesEnd() const override {
        return VQUtil::makeIterator<const CMemBlob>(gCertificates.cend());
    }
    VQUtil::CIterator<const CMemBlob> attributeCertificatesBegin() const override {
        return VQUtil::makeIterator<const CMemBlob>(gAttributeCertificates.cbegin());
    }
    VQUtil::CIterator<const CMemBlob> attributeCertificatesEnd() const override {
        return VQUtil::makeIterator<const CMemBlob>(gAttributeCertificates.cend());
    }
    VQUtil::CIterator<const CMemBlob> otherBlobsBegin() const override { return inner_.otherBlobsBegin(); }
    VQUtil::CIterator<const CMemBlob> otherBlobsEnd() const override { return inner_.otherBlobsEnd(); }
    VQCrypt::CAlgorithmID getDigestAlgorithm(const VQCrypt::CPublicKey& key) const override {
        return inner_.getDigestAlgorithm(key);
    }
    // Returns an empty blob, so the parser offers no signer certificate of its own.
    CMemBlob getSignerCertificate() const override { return CMemBlob(); }
    int32_t verify(const VQCrypt::CPublicKey& key) const override { return inner_.verify(key); }

private:
    RFC3279SigParser inner_;
};

// The type argument is ignored. Registered under 9, this factory makes every type-9 verification
// use the attribute parser.
ISigParser* makeAttributeParser(int32_t, const CMemBlob* signature, VQUtil::IDataSource* data) {
    return new AttributeParser(signature, data);
}

// Answers attributes of one type with a status, a "Time", or an error.
class ScriptedPropProvider : public VQUtil::CBase, public IUnauthPropProvider {
public:
    ScriptedPropProvider(int type, int32_t status) : type_(type), status_(status) {}
    const char* getID() const override { return "Scripted_Prop"; }
    // Does nothing on purpose: the tests push this provider straight into a context's provider
    // lists.
    void registerProvider() override {}
    VQCrypt::COID getAttributeType() const override { return VQCrypt::COID(type_); }
    // When error is set it throws 0x22000077, adding a CancelException as its cause if cancel is
    // also set. Otherwise it records the scripted status and stores the value minus its first two
    // bytes as "Time": the generalizedTime bytes "\x18\x0f20220202020202Z" give "20220202020202Z".
    void verifyProperty(Context&, const IPrefContext&, ICertGraph&, ICertSource&, const CMemBlob& value,
                        CPropAttributes& record) override {
        if (error) {
            VQUtil::SimpleException e(0x22000077, "Prop", 1);
            if (cancel) e.setCause(CancelException("Prop", 2));
            throw e;
        }
        setAttributeStatus(record, status_);
        record.properties().setText("Time", vqtest::str(value).substr(2).c_str());
    }
    // Read on every call; the error loop below sets it on the shared timestamp provider and leaves
    // it set.
    bool error = false;
    bool cancel = false;

private:
    int type_;
    int32_t status_;
};

// A GeneralizedTime value as DER: tag 0x18, length 15, the text.
CMemBlob generalizedTime(const char* text) {
    // The length byte is fixed at 15, so the text must be exactly 15 characters, as
    // "YYYYMMDDhhmmssZ" is.
    return vqtest::bytes(std::string("\x18\x0f", 2) + text);
}

TEST_F(DocVerify, SignatureAttributesAreRecordedAndMayDecide) {
    SigFactory::registerParser(9, makeAttributeParser);
    const VQCrypt::COID timestampType(153);
    const VQCrypt::COID signingTimeType(VQCrypt::KnownOID::SigningTime);
    // Status 0 for the time-stamp and status 1 for the signing time. Only the signing-time
    // attribute fails, and that is what decides the required case.
    ScriptedPropProvider timestamps(153, 0);
    ScriptedPropProvider signingTimes(VQCrypt::KnownOID::SigningTime, 1);
    dvtest::ForwardingPropProvider<IAuthPropProvider> authSigningTimes(signingTimes);
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");

    gAuthenticated = {VQCrypt::CTVPair(signingTimeType, generalizedTime("20200101000000Z"))};
    gUnauthenticated = {VQCrypt::CTVPair(timestampType, generalizedTime("20220202020202Z"))};
    struct Case {
        const char* name;
        bool require;
        int32_t result;
    };
    // Not requiring attributes leaves the result at 0 despite the failed signing time; requiring
    // them turns that failure into result 2.
    for (const Case& c : {Case{"attributes not required", false, 0}, Case{"a required attribute failed", true, 2}}) {
        SCOPED_TRACE(c.name);
        Context context;
        // The providers are added to this context's lists directly, since neither one registers
        // itself.
        context.impl().lists.authPropProviders.push_back(&authSigningTimes);
        context.impl().lists.unauthPropProviders.push_back(&timestamps);
        // Builds the nested VQPKI/Verify cabinet so the ReqSigPropVerification entry sits where
        // getSigPropRequirement reads it.
        CCab cab;
        cab.setCab("VQPKI", CCab());
        cab.getCab("VQPKI").setCab("Verify", CCab());
        cab.getCab("VQPKI").getCab("Verify").setBool("ReqSigPropVerification", c.require);
        CabPrefContext prefs(cab);
        log.clear();
        EXPECT_EQ(verify({context, prefs, 9}, rsa), c.result);
        IDocVerSession* session = docSession(context);
        auto a = session->authenticatedRecordsBegin();
        ASSERT_TRUE(a != session->authenticatedRecordsEnd());
        EXPECT_EQ(getAttributeID(*a), "1.2.840.113549.1.9.5");
        EXPECT_EQ(getAttributeStatus(*a), 1);
        auto u = session->unauthenticatedRecordsBegin();
        ASSERT_TRUE(u != session->unauthenticatedRecordsEnd());
        EXPECT_EQ(getAttributeStatus(*u), 0);
        // The verified time-stamp gives the verification time.
        EXPECT_TRUE(session->isTimeFromTimestamp());
        std::unique_ptr<CTime> t(session->getTime());
        EXPECT_EQ(timeText(*t), "20220202020202Z");
        // Only the validation and the checker session appear in the log, because verify() passes
        // no callbacks, and the validation time is the time-stamp's.
        EXPECT_EQ(log, (Log{"validate at 20220202020202Z", "begin", "check", "end"}));
    }

    // A provider's error is kept in the record; a cancellation ends the
    // verification.
    struct ErrorCase {
        const char* name;
        bool cancel;
    };
    for (const ErrorCase& c : {ErrorCase{"recorded error", false}, ErrorCase{"cancellation", true}}) {
        SCOPED_TRACE(c.name);
        timestamps.error = true;
        timestamps.cancel = c.cancel;
        Context context;
        // Only the time-stamp provider is added, so the signing-time attribute gets no provider in
        // these cases.
        context.impl().lists.unauthPropProviders.push_back(&timestamps);
        CPrefContext prefs;
        if (!c.cancel) {
            EXPECT_EQ(verify({context, prefs, 9}, rsa), 0);
            auto u = docSession(context)->unauthenticatedRecordsBegin();
            // The thrown error becomes status 2 with one entry under "Errors", the verification
            // still succeeds, and the failed time-stamp supplies no time.
            EXPECT_EQ(getAttributeStatus(*u), 2);
            EXPECT_EQ(u->properties().getCab("Errors").size(), 1u);
            EXPECT_FALSE(docSession(context)->isTimeFromTimestamp());
            continue;
        }
        try {
            verify({context, prefs, 9}, rsa);
            FAIL() << "no error";
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(e.code(), Err::VerificationFailed);
            EXPECT_EQ(e.line(), 839);
            // The inner error of the same code is folded into the outer one.
            EXPECT_EQ(vqtest::codes(e), (std::vector<uint32_t>{Err::VerificationFailed, 0x22000077}));
            EXPECT_TRUE(containsCancel(e));
        }
    }
    // Cleared so that later tests using the attribute parser see no attributes.
    gAuthenticated.clear();
    gUnauthenticated.clear();
}

TEST_F(DocVerify, AttributeCertificatesOfTheSignerBecomeSubgraphs) {
    SigFactory::registerParser(9, makeAttributeParser);
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    const VQCrypt::CCert signer(rsa.certificate);
    const VQCrypt::CCert other(fixture("dsa-signer.der"));
    const CMemBlob held = dvtest::attributeCertificateFor(signer, "Authority");
    // Only the second attribute certificate belongs to the signer; the first, made for another
    // certificate, must not become a subgraph.
    gAttributeCertificates = {dvtest::attributeCertificateFor(other, "Authority"), held};
    Context context;
    CPrefContext prefs;
    EXPECT_EQ(verify({context, prefs, 9}, rsa), 0);
    ICertGraph* graph = docSession(context)->getGraph();
    auto sub = graph->beginSubgraphs();
    ASSERT_TRUE(sub != graph->endSubgraphs());
    IChainLink& link = *sub->beginChains()->beginLinks();
    EXPECT_EQ(link.getKind(), "AC");
    EXPECT_TRUE(link.certificate().equals(held));
    // Exactly one subgraph: the attribute certificate of the other holder was left out.
    EXPECT_TRUE(++sub == graph->endSubgraphs());
    // The subgraph's chain is validated with the signer's.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("validate", 0) == 0; }),
              2);
    // Cleared so that later type-9 verifications carry no attribute certificates.
    gAttributeCertificates.clear();
}

TEST_F(DocVerify, CertificatesCarriedInTheSignatureAreIssuersButNeverAnchors) {
    // With the system's chain builder, so that issuers are looked up.
    terminate();
    initialize();
    registerBuiltInSigFactories();
    SigFactory::registerParser(9, makeAttributeParser);
    VQCrypt::ChainBuilder chainBuilder;
    chainBuilder.registerProvider();

    const CMemBlob ca = fixture("policy-ca.der");
    const CMemBlob signer = fixture("ca-signer-plain.der");
    // The signature carries the CA certificate, which lets the chain builder find the signer's
    // issuer.
    gCertificates = {ca};
    struct Case {
        const char* name;
        const char* trusted;
        int32_t result;
    };
    // The carried CA becomes the chain's first link in both cases, yet the result is 0 only when
    // the caller's source trusts it; carrying it gives no trust by itself.
    for (const Case& c : {Case{"the caller's source trusts another certificate", "rsa-signer.der", 2},
                          Case{"the caller's source trusts the issuer", "policy-ca.der", 0}}) {
        SCOPED_TRACE(c.name);
        Context context;
        CPrefContext prefs;
        CCab evidence;
        const Inputs in{fixture("data.ca-signer-plain.sig"), fixture("data.bin"), signer, fixture(c.trusted)};
        EXPECT_EQ(verify({context, prefs, 9, nullptr, &evidence}, in), c.result);
        ICertChain& chain = *docSession(context)->getGraph()->beginChains();
        EXPECT_TRUE(chain.beginLinks()->certificate().equals(ca));
        EXPECT_EQ(getLinkTrustFlags(*chain.beginLinks()), c.result == 0 ? 1 : 0);
        // The carried certificates come first, then the links chain by chain.
        const CCab certs = evidence.getCab("Certs");
        // Three entries: the carried CA, then the chain's CA link, then the signer, so the CA
        // appears twice.
        ASSERT_EQ(certs.size(), 3u);
        EXPECT_TRUE(certs.getBlob("0").equals(ca));
        EXPECT_TRUE(certs.getBlob("1").equals(ca));
        EXPECT_TRUE(certs.getBlob("2").equals(signer));
    }
    gCertificates.clear();
}

TEST_F(DocVerify, RestrictedPolicyAlgorithms) {
    struct Case {
        const char* cert;
        bool hasPolicy;
        bool meets;
    };
    const Case cases[] = {
        {"rsa-signer.der", false, true},
        {"policy-sha1.der", true, true},
        {"policy-sha256.der", true, false},
        {"policy-sha1-768.der", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        const VQCrypt::CCert cert(fixture(c.cert));
        EXPECT_EQ(certHasPolicy(cert, VQCrypt::COID(154)), c.hasPolicy);
        EXPECT_EQ(certMeetsPolicyAlgorithms(cert), c.meets);
    }
    // The policy test looks for the dotted text anywhere in a policy's.
    const VQCrypt::CCert cert(fixture("policy-sha1.der"));
    EXPECT_TRUE(certHasPolicy(cert, VQCrypt::COID(VQUtil::CText("1.2.840.114021"))));
    EXPECT_FALSE(certHasPolicy(cert, VQCrypt::COID(VQUtil::CText("1.2.840.114022"))));

    // A signer under the policy whose key is too short: its link and chain
    // are marked and the chain is not valid.
    Context context;
    CPrefContext prefs;
    // The signature itself verifies (signature result 0); the result is 1 because the policy rule
    // marks the chain.
    EXPECT_EQ(verify({context, prefs}, inputs("data.policy-768.sig", "policy-sha1-768.der")), 1);
    ICertChain& chain = *docSession(context)->getGraph()->beginChains();
    EXPECT_EQ(getChainTroubleFlags(chain), Trouble::PolicyAlgorithm);
    EXPECT_EQ(getLinkTroubleFlags(*chain.beginLinks()), Trouble::PolicyAlgorithm);
    EXPECT_EQ(docSession(context)->getSignatureResult(), 0);

    // A signer without the policy is not checked at all.
    Context plain;
    EXPECT_EQ(verify({plain, prefs}, inputs("data.rsa.sig", "rsa-signer.der")), 0);
    EXPECT_EQ(getChainTroubleFlags(*docSession(plain)->getGraph()->beginChains()), 0);
}

TEST_F(DocVerify, OperationRequirements) {
    CPrefContext empty;
    // With empty preferences each of the four operations has its default level, and only operation
    // 1 defaults to 2.
    const int32_t defaults[] = {0, 2, 0, 0};
    for (int32_t op = 0; op < 4; ++op) EXPECT_EQ(getRevCheckRequirement(op, empty), defaults[op]) << op;
    EXPECT_FALSE(getSigPropRequirement(Operation::Verify, empty));
    EXPECT_FALSE(getSigPropRequirement(Operation::Sign, empty));

    CCab cab;
    setRevCheckRequirement(cab, Operation::Verify, 3);
    setRevCheckRequirement(cab, Operation::Decrypt, 1);
    // A later call overwrites the earlier entry for the same operation, so Verify ends at 0, not
    // 3.
    setRevCheckRequirement(cab, Operation::Verify, 0);
    EXPECT_EQ(cab.getCab("VQPKI").getCab("Verify").getInt("ReqRevCheck"), 0);
    cab.getCab("VQPKI").setCab("Sign", CCab());
    cab.getCab("VQPKI").getCab("Sign").setBool("ReqSigPropRetrieval", true);
    CabPrefContext prefs(cab);
    const int32_t set[] = {0, 0, 0, 1};
    // Only operation 3 reads 1, from the Decrypt entry; Verify reads its stored 0 instead of the
    // default 2.
    for (int32_t op = 0; op < 4; ++op) EXPECT_EQ(getRevCheckRequirement(op, prefs), set[op]) << op;
    EXPECT_TRUE(getSigPropRequirement(Operation::Sign, prefs));
    // Only the Sign retrieval flag was set, so the Verify requirement stays false.
    EXPECT_FALSE(getSigPropRequirement(Operation::Verify, prefs));
}

TEST_F(DocVerify, FailuresLeaveAsOneErrorCode) {
    const Inputs rsa = inputs("data.rsa.sig", "rsa-signer.der");
    struct Case {
        const char* name;
        Inputs in;
        int32_t type;
        uint32_t builderCode;
        bool foreign;
        std::vector<uint32_t> codes;  // outermost first
    };
    // In each listed case the outer code is VerificationFailed, with the inner error (if any)
    // folded beneath it. For the bad certificate only a chain longer than one code is checked.
    const Case cases[] = {
        {"a certificate that is not one", {rsa.signature, rsa.data, vqtest::bytes("not a certificate"), rsa.trusted}, 0, 0, false, {}},
        {"no parser for the type", rsa, 7, 0, false, {Err::VerificationFailed, Err::NoSigFactory}},
        {"a builder's error", rsa, 0, 0x22000031, false, {Err::VerificationFailed, 0x22000031}},
        {"a foreign exception", rsa, 0, 0, true, {Err::VerificationFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both builder switches are set for every case, so a previous case's throw cannot carry
        // over.
        builder.throwCode = c.builderCode;
        builder.throwForeign = c.foreign;
        Context context;
        CPrefContext prefs;
        try {
            verify({context, prefs, c.type}, c.in);
            FAIL() << "no error";
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(e.code(), Err::VerificationFailed);
            EXPECT_STREQ(e.file(), "VQPKI");
            EXPECT_EQ(e.line(), 839);
            if (!c.codes.empty()) EXPECT_EQ(vqtest::codes(e), c.codes);
            else EXPECT_GT(vqtest::codes(e).size(), 1u);
        }
    }
    // A not-found failure leaves as the plain integer 1.
    builder.throwCode = VQUtil::Err::NotFound;
    builder.throwForeign = false;
    Context context;
    CPrefContext prefs;
    try {
        verify({context, prefs}, rsa);
        FAIL() << "no error";
    } catch (int32_t code) {
        EXPECT_EQ(code, 1);
    }
}

}  // namespace
