// The graph driver: graph building through the first graph builder (or the
// certificate alone), chain order and numbering, validation of every chain,
// revocation checking by priority with recorded errors and cancellation, and
// the signature-attribute checks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DocVerifyTestUtil.h"
#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Cert.h"
#include "vqpki/CertProps.h"
#include "vqpki/GraphDriver.h"

using namespace VQPKI;
using VQUtil::CCab;
using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

using Log = std::vector<std::string>;

// The test builders store each label's bytes as the link's certificate, so the label is recovered
// from the certificate bytes as text.
std::string label(IChainLink& link) { return vqtest::str(link.certificate()); }

// The labels of a chain's links, joined by spaces.
std::string labels(ICertChain& chain) {
    std::string out;
    // Chain R1* I E gives "R1 I E": no space goes before the first label and one space before each
    // later label.
    for (LinkIterator l = chain.beginLinks(), e = chain.endLinks(); l != e; ++l) out += (out.empty() ? "" : " ") + label(*l);
    return out;
}

// Gives one string per chain, in the graph's current chain order, so the whole ordering can be
// compared in one assertion.
std::vector<std::string> chainLabels(ICertGraph& graph) {
    std::vector<std::string> out;
    for (ChainIterator c = graph.beginChains(), e = graph.endChains(); c != e; ++c) out.push_back(labels(*c));
    return out;
}

using dvtest::timeText;

VQCrypt::CCert fixtureCert(const char* name) { return VQCrypt::CCert(dvtest::fixture(name)); }

// A link description: its label and trust flags ("R1*" is trusted with flags 1).
struct LinkSpec {
    std::string label;
    int32_t trust;
};
// Only a trailing '*' is read: "R1*" becomes {"R1", 1} and "I" becomes {"I", 0}. The string must
// not be empty, because back() is read unconditionally.
LinkSpec parseLink(const std::string& s) {
    return s.back() == '*' ? LinkSpec{s.substr(0, s.size() - 1), 1} : LinkSpec{s, 0};
}

// Builds the chains it is given (first to last, each added in front of the
// graph's list as addChain does) and logs every validation.
class ScriptedBuilder : public VQUtil::CBase, public ICertGraphBuilder {
public:
    // The chains are listed in the order they are added. The log is not owned, so it must outlive
    // the builder.
    ScriptedBuilder(std::vector<std::vector<std::string>> chains, Log* log) : chains_(std::move(chains)), log_(log) {}
    const char* getID() const override { return "Scripted_Builder"; }
    void registerProvider() override { ProviderRegistry::addGraphBuilder(this); }
    // Both build methods ignore the certificate they are given and add the same scripted chains,
    // so a certificate or an attribute certificate yields identical graphs.
    void buildACGraph(Context&, const VQCrypt::CAttrCert&, ICertSource&, ICertGraph& graph) override { build(graph); }
    void buildPKCGraph(Context&, const VQCrypt::CCert&, ICertSource&, ICertGraph& graph) override { build(graph); }
    // The link labels are joined without spaces in the log, so "S* X E" is logged as "SXE"
    // together with the validation time as text.
    void validateChain(Context&, const IPrefContext&, LinkIterator begin, LinkIterator end, ICertSource&,
                       CCab& properties, CTime time) override {
        std::string chain;
        for (; begin != end; ++begin) chain += label(*begin);
        log_->push_back("validate " + chain + " at " + timeText(time));
        // Any chain that holds an X link is given Signature trouble. The revocation tests also use
        // X to make a chain unacceptable.
        if (chain.find('X') != std::string::npos) properties.setInt("TroubleFlags", Trouble::Signature);
    }

private:
    void build(ICertGraph& graph) {
        for (const auto& links : chains_) {
            ChainIterator chain = graph.addChain();
            for (const std::string& s : links) {
                LinkSpec l = parseLink(s);
                LinkIterator link = chain->appendLink("PKC", vqtest::bytes(l.label));
                // Only starred labels get trust flags; the other links are left as appendLink made
                // them.
                if (l.trust) setLinkTrustFlags(*link, l.trust);
            }
        }
    }
    std::vector<std::vector<std::string>> chains_;
    Log* log_;
};

// Each test runs between initialize and terminate, so providers registered in one test do not stay
// registered for the next.
class Services : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    void TearDown() override { terminate(); }
};

// With no builder registered, the graph is one chain whose single PKC link is the signer. Its
// trust flags come from the source only when the source offers that same certificate: the first
// case gets 5, the second gets no TrustFlags property.
TEST_F(Services, WithoutABuilderTheGraphIsTheCertificateAlone) {
    const VQCrypt::CCert signer = fixtureCert("rsa-signer.der");
    const VQCrypt::CCert other = fixtureCert("dsa-signer.der");
    struct Case {
        const char* name;
        const VQCrypt::CCert& offered;
        bool trusted;
    };
    // Case holds references to the two certificates declared above the loop, which outlive every
    // iteration.
    for (const Case& c : {Case{"source trusts it", signer, true}, Case{"source knows another", other, false}}) {
        SCOPED_TRACE(c.name);
        Context context;
        CertSourceFromSingleCert source(c.offered.encoded(), 5);
        std::unique_ptr<ICertGraph> graph(buildCertGraph(context, signer, source));
        // This is an ASSERT so that an empty graph stops the case before the first chain is
        // dereferenced.
        ASSERT_EQ(graph->beginChains() != graph->endChains(), true);
        ICertChain& chain = *graph->beginChains();
        EXPECT_EQ(chain.properties().getInt("ID"), 0);
        LinkIterator link = chain.beginLinks();
        EXPECT_EQ(link->getKind(), "PKC");
        EXPECT_TRUE(link->certificate().equals(signer.encoded()));
        EXPECT_EQ(link->properties().has("TrustFlags"), c.trusted);
        if (c.trusted) EXPECT_EQ(link->properties().getInt("TrustFlags"), 5);
        ++link;
        EXPECT_TRUE(link == chain.endLinks());
        // Exactly one chain: advancing past the first chain reaches the end.
        EXPECT_TRUE(++graph->beginChains() == graph->endChains());

        // Validation without a builder marks every chain, replacing what was there.
        setChainTroubleFlags(chain, Trouble::Validity);
        CTime at;
        validateGraph(context, CPrefContext(), *graph, source, &at);
        // Validity was set before, yet the chain ends with only Exception, so the flags were
        // overwritten rather than combined.
        EXPECT_EQ(getChainTroubleFlags(chain), Trouble::Exception);
    }
}

// Trusts one attribute certificate.
class AttrCertTrust : public VQUtil::CBase, public ICertSource {
public:
    // Reports trust, with flags 3, only for an attribute certificate whose DER equals the one it
    // holds; any other DER gets false.
    explicit AttrCertTrust(const CMemBlob& der) : der_(der) {}
    bool getAttrCertTrustInfo(Context&, CMemBlob der, CertInfo* info) override {
        if (!der.equals(der_)) return false;
        *info = CertInfo(3);
        return true;
    }

private:
    CMemBlob der_;
};

// An attribute certificate becomes an AC link. It gets flags 3 and a TrustFlags property only when
// the source holds exactly its DER. The untrusted case hands the source a certificate for a
// different authority, so the comparison fails and the link reads 0 with no property.
TEST_F(Services, WithoutABuilderAnAttributeCertificateIsItsOwnGraph) {
    const VQCrypt::CCert holder = fixtureCert("rsa-signer.der");
    const CMemBlob der = dvtest::attributeCertificateFor(holder, "Authority");
    const VQCrypt::CAttrCert attrCert(der);
    const CMemBlob otherDer = dvtest::attributeCertificateFor(holder, "Other Authority");
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        Context context;
        AttrCertTrust source(trusted ? der : otherDer);
        std::unique_ptr<ICertGraph> graph(buildCertGraph(context, attrCert, source));
        ICertChain& chain = *graph->beginChains();
        EXPECT_EQ(chain.properties().getInt("ID"), 0);
        IChainLink& link = *chain.beginLinks();
        EXPECT_EQ(link.getKind(), "AC");
        EXPECT_TRUE(link.certificate().equals(der));
        EXPECT_EQ(getLinkTrustFlags(link), trusted ? 3 : 0);
        EXPECT_EQ(link.properties().has("TrustFlags"), trusted);
    }
}

TEST_F(Services, BuildingNeedsACertificate) {
    Context context;
    CertSourceFromSingleCert source(fixtureCert("rsa-signer.der").encoded(), 1);
    try {
        // delete disposes of a graph if one is returned; the test expects a BadArgument throw
        // instead, with its recorded origin.
        delete buildCertGraph(context, nullptr, nullptr, source);
        FAIL() << "no error";
    } catch (const VQUtil::SimpleException& e) {
        EXPECT_EQ(e.code(), Err::BadArgument);
        EXPECT_STREQ(e.file(), "VQPKIServices");
        EXPECT_EQ(e.line(), 116);
    }
}

// Trusted chains come first. Among trusted chains, the one whose last trusted link is closest to
// the end comes first: R2* E is 1 away and R1* I E is 2 away. Ties keep list order, so the chain
// added last, which sits in front, wins. Untrusted chains are ordered by length.
TEST_F(Services, ChainsAreSortedByTrustAndAnchorDistanceThenNumbered) {
    struct Case {
        const char* name;
        // In the order the builder adds them (each in front of the previous).
        std::vector<std::vector<std::string>> added;
        std::vector<std::string> sorted;
    };
    // In the last case, the last trusted links sit 3 (R1), 2 (K) and 1 (R2) links from E, giving
    // R2, R3, R1.
    const Case cases[] = {
        {"trusted chain first", {{"R1*", "I", "E"}, {"R2", "E"}}, {"R1 I E", "R2 E"}},
        {"untrusted chain added last still after", {{"R2", "E"}, {"R1*", "I", "E"}}, {"R1 I E", "R2 E"}},
        {"shorter distance from the anchor first", {{"R2*", "E"}, {"R1*", "I", "E"}}, {"R2 E", "R1 I E"}},
        {"equal distance: the chain added last first", {{"R2*", "E"}, {"R1*", "I*", "E"}}, {"R1 I E", "R2 E"}},
        {"equal distance, other add order", {{"R1*", "I*", "E"}, {"R2*", "E"}}, {"R2 E", "R1 I E"}},
        {"untrusted chains by length", {{"A", "B", "C", "E"}, {"D", "E"}, {"F", "G", "E"}},
         {"D E", "F G E", "A B C E"}},
        {"the last trusted link counts", {{"R1*", "I", "J", "E"}, {"R3*", "K*", "L", "E"}, {"R2*", "E"}},
         {"R2 E", "R3 K L E", "R1 I J E"}},
    };
    const VQCrypt::CCert signer = fixtureCert("rsa-signer.der");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry is reset each case because each case's builder is a loop local that is
        // destroyed at the end of the iteration and must not stay registered.
        terminate();
        initialize();
        Log log;
        ScriptedBuilder builder(c.added, &log);
        builder.registerProvider();
        Context context;
        CertSourceFromSingleCert source(signer.encoded(), 1);
        std::unique_ptr<ICertGraph> graph(buildCertGraph(context, signer, source));
        EXPECT_EQ(chainLabels(*graph), c.sorted);
        // After sorting, the IDs run 0, 1, 2 in the new chain order.
        int32_t id = 0;
        for (ChainIterator ch = graph->beginChains(), e = graph->endChains(); ch != e; ++ch)
            EXPECT_EQ(ch->properties().getInt("ID"), id++);
    }
}

TEST_F(Services, ValidationAsksTheBuilderForEveryChainOfTheGraphAndItsSubgraphs) {
    Log log;
    // After sorting, R E (last trusted link 1 from the end) comes before S X E (2 from the end),
    // which is the order of the log lines below.
    ScriptedBuilder builder({{"R*", "E"}, {"S*", "X", "E"}}, &log);
    builder.registerProvider();
    Context context;
    const VQCrypt::CCert signer = fixtureCert("rsa-signer.der");
    CertSourceFromSingleCert source(signer.encoded(), 1);
    std::unique_ptr<ICertGraph> graph(buildCertGraph(context, signer, source));
    // Built with the same builder, so the subgraph carries the same two chains and doubles the
    // log.
    ICertGraph* sub = buildCertGraph(context, signer, source);
    // A subgraph's own subgraphs are not visited.
    sub->addSubgraph(buildCertGraph(context, signer, source));
    graph->addSubgraph(sub);

    CTime at;
    // A fixed time, so the log lines and the stored graph times can be compared as text.
    ASSERT_TRUE(at.fromBytes(vqtest::bytes("20200102030405Z"), VQUtil::kGeneralizedTime));
    validateGraph(context, CPrefContext(), *graph, source, &at);
    const Log expected = {"validate RE at 20200102030405Z", "validate SXE at 20200102030405Z",
                          "validate RE at 20200102030405Z", "validate SXE at 20200102030405Z"};
    EXPECT_EQ(log, expected);
    // Checking neither less nor greater shows that the graph and its subgraph both recorded
    // exactly the validation time.
    EXPECT_FALSE(graph->getTime() < at || graph->getTime() > at);
    EXPECT_FALSE(sub->getTime() < at || sub->getTime() > at);
    // The second chain in sorted order is S X E; its X makes the builder set Signature trouble.
    EXPECT_EQ(getChainTroubleFlags(*++graph->beginChains()), Trouble::Signature);
}

// ---- Revocation ----

// Sets link statuses by label as its script says and logs its calls.
class ScriptedChecker : public VQUtil::CBase, public IRevocationChecker {
public:
    using Action = std::function<void(LinkIterator first, LinkIterator end)>;
    // Each session and check appends a line: "begin id", "check id" followed by the joined link
    // labels, and "end id". The action decides what statuses the links get.
    ScriptedChecker(const char* id, uint8_t priority, Log* log, Action action)
        : id_(id), priority_(priority), log_(log), action_(std::move(action)) {}
    const char* getID() const override { return id_; }
    void registerProvider() override { ProviderRegistry::addRevocationChecker(this); }
    uint8_t getPriority() const override { return priority_; }
    const char* getProtocolID() const override { return "Test"; }
    void beginSession(Context&, CTime) override { log_->push_back(std::string("begin ") + id_); }
    void endSession(Context&) override { log_->push_back(std::string("end ") + id_); }
    void checkChain(Context&, const IPrefContext&, ICertSource&, LinkIterator first, LinkIterator end,
                    CCab&) override {
        std::string links;
        for (LinkIterator l = first; l != end; ++l) links += label(*l);
        log_->push_back(std::string("check ") + id_ + " " + links);
        // The action receives the same link range that was logged, so whatever it sets applies
        // only to the links the driver handed over.
        action_(first, end);
    }

private:
    const char* id_;
    uint8_t priority_;
    Log* log_;
    Action action_;
};

// Gives every link of the range the status.
ScriptedChecker::Action setAll(int32_t status) {
    return [status](LinkIterator l, LinkIterator end) {
        for (; l != end; ++l) setLinkRevStatus(*l, status);
    };
}
// Revokes only the link whose label matches exactly and marks every other link in the range
// NotRevoked.
ScriptedChecker::Action revokeLabel(const std::string& revoked) {
    return [revoked](LinkIterator l, LinkIterator end) {
        for (; l != end; ++l) setLinkRevStatus(*l, label(*l) == revoked ? RevStatus::Revoked : RevStatus::NotRevoked);
    };
}
// Leaves every status unset; the priority case shows this makes the driver ask the next checker.
ScriptedChecker::Action doNothing() {
    return [](LinkIterator, LinkIterator) {};
}
// Throws a SimpleException with a fixed code. With cancel set, its cause is a CancelException,
// which separates the cancellation test from the recorded-error case.
ScriptedChecker::Action throwError(bool cancel) {
    return [cancel](LinkIterator, LinkIterator) {
        VQUtil::SimpleException e(0x22000099, "Checker", 1);
        if (cancel) e.setCause(CancelException("Checker", 2));
        throw e;
    };
}

struct CheckerSpec {
    const char* id;
    uint8_t priority;
    ScriptedChecker::Action action;
};

// result stays -1 unless checkGraphRevocation returns. Both vectors hold one entry per chain in
// sorted order; the error count is the size of RevStatus's Errors cab, or 0 when either is absent.
struct RevocationRun {
    Log log;
    int32_t result = -1;
    std::vector<int32_t> statuses;  // per chain in order, -1 when absent
    std::vector<int32_t> errorCounts;
};

// Resets the registry, registers the builder and then the checkers in list order, builds the
// graph, and runs revocation with the current time.
RevocationRun runRevocation(std::vector<std::vector<std::string>> chains, std::vector<CheckerSpec> specs) {
    RevocationRun run;
    terminate();
    initialize();
    ScriptedBuilder builder(std::move(chains), &run.log);
    builder.registerProvider();
    // The checkers are held here so that they stay alive while registered through their own this
    // pointer.
    std::vector<std::unique_ptr<ScriptedChecker>> checkers;
    for (auto& s : specs) {
        checkers.push_back(std::make_unique<ScriptedChecker>(s.id, s.priority, &run.log, s.action));
        checkers.back()->registerProvider();
    }
    Context context;
    const VQCrypt::CCert signer = fixtureCert("rsa-signer.der");
    CertSourceFromSingleCert source(signer.encoded(), 1);
    std::unique_ptr<ICertGraph> graph(buildCertGraph(context, signer, source));
    for (ChainIterator c = graph->beginChains(), e = graph->endChains(); c != e; ++c)
        if (labels(*c).find('X') != std::string::npos) setChainTroubleFlags(*c, Trouble::Signature);
    CCab evidence;
    CTime now;
    run.result = checkGraphRevocation(context, CPrefContext(), source, *graph, &now, evidence);
    for (ChainIterator c = graph->beginChains(), e = graph->endChains(); c != e; ++c) {
        CCab& p = c->properties();
        // The chain status is read from the Status field of the chain's RevStatus cab, with -1
        // when the chain was never given one.
        run.statuses.push_back(p.has("RevStatus") ? p.getCab("RevStatus").getInt("Status") : -1);
        run.errorCounts.push_back(p.has("RevStatus") && p.getCab("RevStatus").has("Errors")
                                      ? int32_t(p.getCab("RevStatus").getCab("Errors").size())
                                      : 0);
    }
    return run;
}

// By these expectations, 0 means not revoked, 1 revoked and 2 undetermined. Each accepted chain
// gets its own session and checker pass, and the result comes from the last chain checked.
TEST_F(Services, RevocationCheckingOfTrustedValidChains) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> chains;  // sorted order: shorter trusted first
        std::vector<CheckerSpec> checkers;
        int32_t result;
        std::vector<int32_t> statuses;
        std::vector<int32_t> errors;
        Log log;
    };
    const Case cases[] = {
        {"end revoked: every accepted chain is checked, links above the anchor are not given",
         {{"A*", "E"}, {"B", "C*", "D", "E"}},
         {{"crl", 127, revokeLabel("E")}},
         1,
         {1, 1},
         {0, 0},
         {"begin crl", "check crl AE", "end crl", "begin crl", "check crl CDE", "end crl"}},
        {"the first chain not revoked ends the check",
         {{"A*", "E"}, {"B*", "C", "E"}},
         {{"crl", 127, setAll(RevStatus::NotRevoked)}},
         0,
         {0, -1},
         {0, 0},
         {"begin crl", "check crl AE", "end crl"}},
        {"lower priority first; an undetermined answer asks the next",
         {{"A*", "E"}},
         {{"late", 127, setAll(RevStatus::NotRevoked)}, {"early", 5, doNothing()}},
         0,
         {0},
         {0},
         {"begin early", "check early AE", "end early", "begin late", "check late AE", "end late"}},
        {"a decided answer asks no further checker",
         {{"A*", "E"}},
         {{"late", 127, setAll(RevStatus::NotRevoked)}, {"early", 5, revokeLabel("A")}},
         1,
         {1},
         {0},
         {"begin early", "check early AE", "end early"}},
        {"one checker per priority: the later one of the list",
         {{"A*", "E"}},
         {{"first", 9, setAll(RevStatus::Revoked)}, {"second", 9, setAll(RevStatus::NotRevoked)}},
         0,
         {0},
         {0},
         {"begin second", "check second AE", "end second"}},
        {"errors are recorded on every chain and checking goes on",
         {{"A*", "E"}, {"B*", "C", "E"}},
         {{"bad", 1, throwError(false)}, {"crl", 2, doNothing()}},
         2,
         {2, 2},
         {1, 1},
         {"begin bad", "check bad AE", "end bad", "begin crl", "check crl AE", "end crl", "begin bad",
          "check bad BCE", "end bad", "begin crl", "check crl BCE", "end crl"}},
        {"no checker: undetermined",
         {{"A*", "E"}},
         {},
         2,
         {2},
         {0},
         {}},
        {"no accepted chain: no checker is asked",
         {{"A", "E"}, {"B*", "X", "E"}},
         {{"crl", 127, setAll(RevStatus::NotRevoked)}},
         2,
         {-1, -1},
         {0, 0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RevocationRun run = runRevocation(c.chains, c.checkers);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.statuses, c.statuses);
        EXPECT_EQ(run.errorCounts, c.errors);
        EXPECT_EQ(run.log, c.log);
    }
}

TEST_F(Services, ACancelledCheckEndsTheRevocationCheck) {
    try {
        // A cancelling error escapes as an exception, whereas the plain error in the cases above
        // was only recorded.
        runRevocation({{"A*", "E"}, {"B*", "C", "E"}}, {{"cancel", 1, throwError(true)}, {"crl", 2, doNothing()}});
        FAIL() << "no error";
    } catch (const VQUtil::SimpleException& e) {
        EXPECT_EQ(e.code(), Err::VerificationFailed);
        EXPECT_STREQ(e.file(), "VQPKIServices");
        EXPECT_EQ(e.line(), 275);
        // The driver wraps the checker's error: the chain of codes is VerificationFailed and then
        // the checker's own code, and the cancellation is still found among its causes.
        EXPECT_EQ(vqtest::codes(e), (std::vector<uint32_t>{Err::VerificationFailed, 0x22000099}));
        EXPECT_TRUE(containsCancel(e));
    }
}

// An exception that is not a SimpleException reaches the caller unchanged, but only after
// endSession has run. A null time is accepted.
TEST_F(Services, ForeignExceptionsPassAfterTheSessionEnds) {
    Log log;
    ScriptedChecker checker("odd", 1, &log, [](LinkIterator, LinkIterator) { throw 42; });
    checker.registerProvider();
    Context context;
    const VQCrypt::CCert signer = fixtureCert("rsa-signer.der");
    CertSourceFromSingleCert source(signer.encoded(), 1);
    std::unique_ptr<ICertGraph> graph(buildCertGraph(context, signer, source));
    CCab evidence;
    EXPECT_THROW(checkGraphRevocation(context, CPrefContext(), source, *graph, nullptr, evidence), int);
    // Three lines means begin, check and end, with no second checker and no second session.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.front(), "begin odd");
    EXPECT_EQ(log.back(), "end odd");
}

// containsCancel must find a CancelException that is the exception itself or a cause two levels
// deep, and must still find it in a clone.
TEST(Cancellation, FoundAnywhereInTheChainOfCauses) {
    VQUtil::SimpleException plain(1, "A", 1);
    EXPECT_FALSE(containsCancel(plain));
    EXPECT_TRUE(containsCancel(CancelException("A", 1)));
    VQUtil::SimpleException middle(2, "B", 2);
    middle.setCause(CancelException("C", 3));
    VQUtil::SimpleException outer(3, "D", 4);
    outer.setCause(middle);
    EXPECT_TRUE(containsCancel(outer));
    std::unique_ptr<VQUtil::ChainedException> copy(outer.clone());
    EXPECT_TRUE(containsCancel(*copy));
}

// ---- Signature attributes ----

class StatusProvider : public VQUtil::CBase, public IAuthPropProvider {
public:
    // registerProvider is empty because the test places providers straight into the context's
    // lists. The type index becomes the provider's attribute OID, and every verification logs "id
    // value" and sets the fixed status.
    StatusProvider(const char* id, int typeIndex, int32_t status, Log* log)
        : id_(id), type_(typeIndex), status_(status), log_(log) {}
    const char* getID() const override { return id_; }
    void registerProvider() override {}
    VQCrypt::COID getAttributeType() const override { return VQCrypt::COID(type_); }
    void verifyProperty(Context&, const IPrefContext&, ICertGraph&, ICertSource&, const CMemBlob& value,
                        CPropAttributes& record) override {
        log_->push_back(std::string(id_) + " " + vqtest::str(value));
        setAttributeStatus(record, status_);
    }

private:
    const char* id_;
    int type_;
    int32_t status_;
    Log* log_;
};

TEST_F(Services, SignatureAttributesAreVerifiedByTheFirstProviderOfTheirType) {
    Log log;
    StatusProvider other("other", VQCrypt::KnownOID::ContentType, 1, &log);
    StatusProvider first("first", VQCrypt::KnownOID::SigningTime, 0, &log);
    StatusProvider second("second", VQCrypt::KnownOID::SigningTime, 1, &log);
    StatusProvider unauthInner("unauth", VQCrypt::KnownOID::SigningTime, 3, &log);
    // The forwarding wrapper lets the same provider class sit in the unauthenticated list.
    dvtest::ForwardingPropProvider<IUnauthPropProvider> unauth(unauthInner);
    Context context;
    // List order matters: first precedes second, and both handle SigningTime.
    auto& lists = context.impl().lists;
    lists.authPropProviders.push_back(&other);
    lists.authPropProviders.push_back(&first);
    lists.authPropProviders.push_back(&second);
    lists.unauthPropProviders.push_back(&unauth);

    // An empty graph is enough here, because the providers ignore it.
    CertGraphImpl graph;
    CertSourceFromSingleCert source(fixtureCert("rsa-signer.der").encoded(), 1);
    struct Case {
        const char* name;
        bool authenticated;
        int type;
        int32_t status;
        bool verifierPresent;
        Log log;
    };
    // With no provider of the type, the status is 2, VerifierPresent is false and nothing is
    // called, yet the record still gets its ID and Value.
    const Case cases[] = {
        {"first matching authenticated provider only", true, VQCrypt::KnownOID::SigningTime, 0, true, {"first v"}},
        {"unauthenticated list", false, VQCrypt::KnownOID::SigningTime, 3, true, {"unauth v"}},
        {"no provider of the type", true, VQCrypt::KnownOID::MessageDigest, 2, false, {}},
        {"no provider in the other list", false, VQCrypt::KnownOID::ContentType, 2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        CPropAttributes record;
        const VQCrypt::COID type(c.type);
        EXPECT_EQ(verifySignatureAttribute(context, CPrefContext(), graph, source, c.authenticated, type,
                                           vqtest::bytes("v"), record),
                  c.status);
        CCab& p = record.properties();
        // The record's ID is the OID's dotted text as IA5 bytes.
        EXPECT_EQ(vqtest::str(type.toText().toBlob(VQUtil::kIA5String)), p.getText("ID"));
        EXPECT_EQ(vqtest::str(p.getBlob("Value")), "v");
        EXPECT_EQ(p.getInt("Status"), c.status);
        EXPECT_EQ(p.getBool("VerifierPresent"), c.verifierPresent);
        EXPECT_EQ(log, c.log);
    }
}

TEST(Timestamp, TheFirstTimeStampRecordDecides) {
    const std::string timestamp = "1.2.840.113549.1.9.16.2.14";
    // This assertion ties COID index 153 to the dotted text used as the record IDs below.
    ASSERT_EQ(vqtest::str(VQCrypt::COID(153).toText().toBlob(VQUtil::kIA5String)), timestamp);
    struct Rec {
        std::string id;
        int32_t status;
        const char* time;  // null: no "Time"
    };
    struct Case {
        const char* name;
        std::vector<Rec> records;
        bool found;
    };
    // The first record carrying the time-stamp ID decides. An unverified one (status 2) hides a
    // later verified one, and a verified one without Time also gives false.
    const Case cases[] = {
        {"verified time-stamp after another attribute", {{"1.2.3", 0, "20010101000000Z"}, {timestamp, 0, "20200304050607Z"}}, true},
        {"an unverified one before a verified one", {{timestamp, 2, "20010101000000Z"}, {timestamp, 0, "20200304050607Z"}}, false},
        {"verified without a time", {{timestamp, 0, nullptr}}, false},
        {"none", {{"1.2.3", 0, "20200304050607Z"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDocVerSession session("Doc");
        for (const Rec& r : c.records) {
            CPropAttributes record;
            setAttributeID(record, r.id);
            setAttributeStatus(record, r.status);
            if (r.time) record.properties().setText("Time", r.time);
            session.addUnauthenticatedRecord(record);
        }
        // Starts from a different time so that a found result must have overwritten it. The time
        // is checked only when a record was found.
        CTime time(1);
        EXPECT_EQ(findTimestampTime(session, time), c.found);
        if (c.found) EXPECT_EQ(timeText(time), "20200304050607Z");
    }
}

}  // namespace
