// The provider registry, provider selection of the services context, the
// active-session stack, the signature factory maps and the transport map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqpki/Context.h"
#include "vqpki/SigFactory.h"
#include "vqpki/URL.h"

using namespace VQPKI;

namespace {

// A graph builder whose only behaviour is to report the ID it was built with and to add itself to
// the provider registry. It keeps the ID pointer as given, so the string must live as long as the
// object. Every test here passes a literal.
class FakeBuilder : public ICertGraphBuilder {
public:
    explicit FakeBuilder(const char* id) : id_(id) {}
    const char* getID() const override { return id_; }
    // Hands the registry a pointer to this object. The tests register only objects that live until
    // the end of the test, and TearDown's terminate drops the registry.
    void registerProvider() override { ProviderRegistry::addGraphBuilder(this); }
    void buildACGraph(Context&, const VQCrypt::CAttrCert&, ICertSource&, ICertGraph&) override {}
    void buildPKCGraph(Context&, const VQCrypt::CCert&, ICertSource&, ICertGraph&) override {}
    void validateChain(Context&, const IPrefContext&, LinkIterator, LinkIterator, ICertSource&, VQUtil::CCab&,
                       VQUtil::CTime) override {}

private:
    const char* id_;
};

// A revocation checker with a fixed priority of 127 and protocol "CRL". Like FakeBuilder, it keeps
// the caller's ID pointer and registers itself.
class FakeChecker : public IRevocationChecker {
public:
    explicit FakeChecker(const char* id) : id_(id) {}
    const char* getID() const override { return id_; }
    void registerProvider() override { ProviderRegistry::addRevocationChecker(this); }
    uint8_t getPriority() const override { return 127; }
    const char* getProtocolID() const override { return "CRL"; }
    void beginSession(Context&, VQUtil::CTime) override {}
    void endSession(Context&) override {}
    void checkChain(Context&, const IPrefContext&, ICertSource&, LinkIterator, LinkIterator, VQUtil::CCab&) override {}

private:
    const char* id_;
};

// Walks from it up to end and collects each provider's ID in iteration order. Tests can then
// compare both order and duplicates as plain string vectors. it is taken by value so that it can
// be advanced.
template <class T>
std::vector<std::string> ids(VQUtil::CIterator<T> it, const VQUtil::CIterator<T>& end) {
    std::vector<std::string> out;
    for (; it != end; ++it) out.push_back(it->getID());
    return out;
}

using Ids = std::vector<std::string>;

// Every test starts from a fresh initialize and ends with terminate. This way the provider
// registry, the signature factory maps and the transport map never carry entries from one test
// into the next.
class Services : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    void TearDown() override { terminate(); }
};

// A second registration of the same object is dropped. So is a different object that reuses a
// taken ID. The list keeps registration order, so the expected result is builder, then other.
TEST_F(Services, RegistrationKeepsTheFirstProviderOfAnID) {
    FakeBuilder builder("Vorlane_ChainBuilder"), sameID("Vorlane_ChainBuilder"), other("Other_Builder");
    builder.registerProvider();
    builder.registerProvider();
    sameID.registerProvider();
    other.registerProvider();
    EXPECT_EQ(ids(ProviderRegistry::graphBuildersBegin(), ProviderRegistry::graphBuildersEnd()),
              (Ids{"Vorlane_ChainBuilder", "Other_Builder"}));
    // Comparing addresses shows that the surviving entry is builder itself and not sameID, which
    // has an equal ID.
    EXPECT_EQ(&*ProviderRegistry::graphBuildersBegin(), &builder);
    // The ID is unique across interfaces: a checker cannot take a builder's ID.
    FakeChecker checker("Vorlane_ChainBuilder");
    // A checker with the builder's ID is rejected outright. It lands neither in the checker list
    // nor in the others list.
    checker.registerProvider();
    EXPECT_EQ(ProviderRegistry::revocationCheckersBegin(), ProviderRegistry::revocationCheckersEnd());
    EXPECT_EQ(ProviderRegistry::othersBegin(), ProviderRegistry::othersEnd());
}

TEST_F(Services, TerminateLeavesProvidersAndALaterRegistrationStartsAfresh) {
    FakeBuilder builder("B1");
    FakeChecker checker("C1");
    builder.registerProvider();
    checker.registerProvider();
    terminate();
    EXPECT_FALSE(ProviderRegistry::exists());
    EXPECT_FALSE(SigFactory::mapsExist());
    EXPECT_FALSE(transportMapExists());
    EXPECT_STREQ(builder.getID(), "B1");
    checker.registerProvider();
    EXPECT_TRUE(ProviderRegistry::exists());
    EXPECT_EQ(ids(ProviderRegistry::revocationCheckersBegin(), ProviderRegistry::revocationCheckersEnd()),
              (Ids{"C1"}));
    EXPECT_EQ(ProviderRegistry::graphBuildersBegin(), ProviderRegistry::graphBuildersEnd());
}

TEST_F(Services, ContextSelectsProvidersByMode) {
    {
        // A context created before anything is registered selects nothing, in all five provider
        // lists.
        Context before;
        EXPECT_EQ(before.graphBuildersBegin(), before.graphBuildersEnd());
        EXPECT_EQ(before.revocationCheckersBegin(), before.revocationCheckersEnd());
        EXPECT_EQ(before.credProvidersBegin(), before.credProvidersEnd());
        EXPECT_EQ(before.authPropProvidersBegin(), before.authPropProvidersEnd());
        EXPECT_EQ(before.unauthPropProvidersBegin(), before.unauthPropProvidersEnd());
    }
    FakeBuilder b1("Vorlane_ChainBuilder"), b2("Second_Builder");
    FakeChecker c1("Vorlane_CRLRevChecker"), c2("Other_Checker");
    b1.registerProvider();
    b2.registerProvider();
    c1.registerProvider();
    c2.registerProvider();

    // With no configuration, only b1's ID is taken among the builders, while both checkers are
    // taken. So the default selection differs between the two interfaces.
    Context context;
    EXPECT_EQ(ids(context.graphBuildersBegin(), context.graphBuildersEnd()), (Ids{"Vorlane_ChainBuilder"}));
    EXPECT_EQ(ids(context.revocationCheckersBegin(), context.revocationCheckersEnd()),
              (Ids{"Vorlane_CRLRevChecker", "Other_Checker"}));

    // name labels the case in failure output. fill writes the configuration, and builders and
    // checkers are the expected ID lists, in order.
    struct Case {
        const char* name;
        std::function<void(VQUtil::CCab&)> fill;
        Ids builders, checkers;
    };
    // For RevocationChecker, 0 turns checkers off while builders keep their default. For
    // CertGraphBuilder, 2 selects every builder in registration order, and 7, an unknown value,
    // selects none. A nested cab selects only the IDs that it names. A cab that names no
    // registered ID yields an empty list rather than the default.
    const Case cases[] = {
        {"checkers off", [](VQUtil::CCab& c) { c.setInt("RevocationChecker", 0); },
         {"Vorlane_ChainBuilder"}, {}},
        {"all builders", [](VQUtil::CCab& c) { c.setInt("CertGraphBuilder", 2); },
         {"Vorlane_ChainBuilder", "Second_Builder"}, {"Vorlane_CRLRevChecker", "Other_Checker"}},
        {"unknown mode", [](VQUtil::CCab& c) { c.setInt("CertGraphBuilder", 7); },
         {}, {"Vorlane_CRLRevChecker", "Other_Checker"}},
        {"IDs without regard to case",
         [](VQUtil::CCab& c) {
             VQUtil::CCab named;
             // The key is c1's ID in lower case. The expected result is c1 alone, so the match
             // ignores case and leaves c2 out.
             named.setInt("vorlane_crlrevchecker", 0);
             c.setCab("RevocationChecker", named);
         },
         {"Vorlane_ChainBuilder"}, {"Vorlane_CRLRevChecker"}},
        {"IDs naming nothing",
         [](VQUtil::CCab& c) {
             VQUtil::CCab named;
             // Nobody is not a registered ID. The builder list comes back empty, while the
             // unconfigured checker list keeps its default of both checkers.
             named.setText("Nobody", "x");
             c.setCab("CertGraphBuilder", named);
         },
         {}, {"Vorlane_CRLRevChecker", "Other_Checker"}},
    };
    // Each case gets a new cab and a new Context. A selection made for one case therefore cannot
    // leak into the next.
    for (const Case& k : cases) {
        VQUtil::CCab config;
        k.fill(config);
        Context configured(config);
        EXPECT_EQ(ids(configured.graphBuildersBegin(), configured.graphBuildersEnd()), k.builders) << k.name;
        EXPECT_EQ(ids(configured.revocationCheckersBegin(), configured.revocationCheckersEnd()), k.checkers)
            << k.name;
    }
}

// On an empty stack, both activeSession and popActiveSession give null. Each push returns the
// previous top: null for the first push, then the session pushed just before.
TEST_F(Services, ActiveSessionStackAllowsSixteenSessions) {
    Context context;
    EXPECT_EQ(context.activeSession(), nullptr);
    EXPECT_EQ(context.popActiveSession(), nullptr);
    // The test owns the pushed sessions through this vector. The context is only given raw
    // pointers.
    std::vector<std::unique_ptr<CDocVerSession>> sessions;
    IDocVerSession* previous = nullptr;
    for (int i = 0; i < 16; ++i) {
        sessions.push_back(std::make_unique<CDocVerSession>("Doc"));
        EXPECT_EQ(context.pushActiveSession(sessions.back().get()), previous);
        previous = sessions.back().get();
    }
    CDocVerSession seventeenth("Doc");
    // The seventeenth push throws TooManySessions and leaves the stack as it was. The top is still
    // the sixteenth session, and popping it exposes sessions[14], the fifteenth.
    EXPECT_SDK_ERROR(context.pushActiveSession(&seventeenth), Err::TooManySessions);
    EXPECT_EQ(context.activeSession(), sessions.back().get());
    EXPECT_EQ(context.popActiveSession(), sessions.back().get());
    EXPECT_EQ(context.activeSession(), sessions[14].get());
}

// The holder pushes its session when it is built and pops it when its scope ends, but only if that
// session is still on top.
TEST_F(Services, ActiveSessionHolderPopsOnlyItsOwnSession) {
    Context context;
    CDocVerSession doc("Doc");
    {
        CActiveVerSessionHolder<IRevocationVerSession> holder(context, new CRevocationVerSession("CRL"));
        // The stack hands out IDocVerSession pointers. The cast turns the holder's pointer into
        // the same object seen through that interface, so the two addresses can be compared.
        EXPECT_EQ(context.activeSession(), dynamic_cast<IDocVerSession*>(holder.get()));
    }
    EXPECT_EQ(context.activeSession(), nullptr);
    {
        CActiveVerSessionHolder<IRevocationVerSession> holder(context, new CRevocationVerSession("CRL"));
        // doc now sits above the holder's session. When the holder is destroyed, its session is
        // not on top, so nothing is popped.
        context.pushActiveSession(&doc);
    }
    // The holder's session was not on top: the stack keeps both entries' order
    // and the top stays the other session.
    EXPECT_EQ(context.activeSession(), &doc);
    context.popActiveSession();
}

// The session is allocated with new and never deleted by the test. The context is expected to own
// sessions that are set under a name.
TEST_F(Services, NamedSessionsBelongToTheContext) {
    Context context;
    auto* session = new CDocVerSession("Doc");
    context.setSession("VQPKI.VerSessionID", session);
    EXPECT_EQ(context.getSession("VQPKI.VerSessionID"), session);
    context.setSession("VQPKI.VerSessionID", new CDocVerSession("Doc"));  // deletes the first
    EXPECT_NE(context.getSession("VQPKI.VerSessionID"), nullptr);
}

// ---- Signature factories ----

class FakeParser : public ISigParser {
public:
    // A parser that has no attributes, certificates or blobs and always reports 1 from verify. tag
    // records which factory made it.
    explicit FakeParser(int32_t tag) : tag(tag) {}
    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesBegin() const override { return none(); }
    VQUtil::CIterator<const VQCrypt::ITVPair> authenticatedAttributesEnd() const override { return none(); }
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesBegin() const override { return none(); }
    VQUtil::CIterator<const VQCrypt::ITVPair> unauthenticatedAttributesEnd() const override { return none(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> certificatesBegin() const override { return blobs(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> certificatesEnd() const override { return blobs(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesBegin() const override { return blobs(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> attributeCertificatesEnd() const override { return blobs(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsBegin() const override { return blobs(); }
    VQUtil::CIterator<const VQUtil::CMemBlob> otherBlobsEnd() const override { return blobs(); }
    VQCrypt::CAlgorithmID getDigestAlgorithm(const VQCrypt::CPublicKey&) const override { return {}; }
    VQUtil::CMemBlob getSignerCertificate() const override { return VQUtil::CMemBlob(); }
    int32_t verify(const VQCrypt::CPublicKey&) const override { return 1; }
    int32_t tag;

private:
    // Both helpers start an iterator at the beginning of an empty static container. As a result,
    // every Begin and End pair here compares equal.
    static VQUtil::CIterator<const VQCrypt::ITVPair> none() {
        return VQUtil::makeIterator<const VQCrypt::ITVPair>(empty.begin());
    }
    static VQUtil::CIterator<const VQUtil::CMemBlob> blobs() {
        return VQUtil::makeIterator<const VQUtil::CMemBlob>(noBlobs.begin());
    }
    static inline std::list<VQCrypt::ITVPair*> empty;
    static inline std::vector<VQUtil::CMemBlob> noBlobs;
};

// The two factories ignore their arguments and differ only in the tag of the parser they return.
ISigParser* firstFactory(int32_t, const VQUtil::CMemBlob*, VQUtil::IDataSource*) { return new FakeParser(1); }
ISigParser* secondFactory(int32_t, const VQUtil::CMemBlob*, VQUtil::IDataSource*) { return new FakeParser(2); }

// An unregistered type throws NoSigFactory. A second registration for type 0 is ignored, so type 0
// yields tag 1. Negative type values work as keys, so -5 yields tag 2.
TEST_F(Services, ParserFactoriesByType) {
    VQUtil::CMemBlob signature;
    VQUtil::CDataSource data(signature);
    EXPECT_SDK_ERROR(SigFactory::createParser(0, signature, data), Err::NoSigFactory);
    SigFactory::registerParser(0, firstFactory);
    SigFactory::registerParser(0, secondFactory);
    SigFactory::registerParser(-5, secondFactory);
    std::unique_ptr<ISigParser> p(SigFactory::createParser(0, signature, data));
    EXPECT_EQ(static_cast<FakeParser&>(*p).tag, 1);
    p.reset(SigFactory::createParser(-5, signature, data));
    EXPECT_EQ(static_cast<FakeParser&>(*p).tag, 2);
    EXPECT_SDK_ERROR(SigFactory::createParser(1, signature, data), Err::NoSigFactory);
    // initialize makes fresh, empty maps.
    initialize();
    EXPECT_SDK_ERROR(SigFactory::createParser(0, signature, data), Err::NoSigFactory);
}

// ---- Transport map ----

class FakeTransport : public ITransport {
public:
    // key is built from the scheme and purpose that the factory receives. A test can therefore
    // tell which registration created the transport.
    FakeTransport(const char* scheme, const char* purpose) : key(std::string(scheme) + "/" + purpose) {}
    void retrieve(Context&, const URL&, const VQUtil::CMemBlob&, VQUtil::IOutputIterator<VQUtil::CMemBlob>* sink) override {
        // Nothing is retrieved; the sink that the call passes in is freed.
        delete sink;
    }
    std::string key;
};

ITransport* makeFake(const char* scheme, const char* purpose) { return new FakeTransport(scheme, purpose); }
ITransport* makeNothing(const char*, const char*) { return nullptr; }

// Lookups compare both scheme and purpose without regard to case, and both must match. Once
// ldap/CRL is registered, an equal key in other case is ignored. The factory then receives the
// registered spelling: asking for LDAP/crl yields a key of ldap/CRL. http/CRL and ldaps/CRL stay
// unknown, and the map is empty again after terminate and after initialize.
TEST_F(Services, TransportMapIsEmptyAndIgnoresCase) {
    EXPECT_SDK_ERROR(getTransport("ldap", "CRL"), Err::NoTransport);
    EXPECT_SDK_ERROR(getTransport("http", "CRL"), Err::NoTransport);
    registerTransport("ldap", "CRL", makeFake);
    registerTransport("LDAP", "crl", makeNothing);  // an equal key: ignored
    registerTransport("http", "Other", makeNothing);
    std::unique_ptr<ITransport> t(getTransport("LDAP", "crl"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<FakeTransport&>(*t).key, "ldap/CRL");
    EXPECT_EQ(getTransport("HTTP", "other"), nullptr);
    EXPECT_SDK_ERROR(getTransport("http", "CRL"), Err::NoTransport);
    EXPECT_SDK_ERROR(getTransport("ldaps", "CRL"), Err::NoTransport);
    terminate();
    EXPECT_SDK_ERROR(getTransport("ldap", "CRL"), Err::NoTransport);
    initialize();
    EXPECT_SDK_ERROR(getTransport("ldap", "CRL"), Err::NoTransport);
}

}  // namespace
