/*
 * Exercises the preference sources that answer (section, key) lookups with typed values and caller
 * fallbacks: a cabinet-backed context, a holder that wraps another context, a composition that
 * asks its members in order, a validity-model context holding one setting, and a certificate stack
 * whose entries are activated and expired by age. The later tests drive the provider getters,
 * which read fixed sections and keys over any such source. The getters fall back to built-in
 * defaults, raise 0x30000409 with the cause kept beneath it when a setting has the wrong kind, and
 * reduce chained source failures to their root cause.
 */
#include <memory>
#include <new>

#include "TestUtil.h"
#include "vqpki/PrefContext.h"
#include "vqpki/ProviderPrefs.h"

using namespace VQPKI;
using VQUtil::CCab;

namespace {

// A cabinet context answering one integer setting.
CabPrefContext intContext(const char* section, const char* key, int32_t value) {
    // Builds the two-level layout every context reads: a top cabinet whose section entry is a
    // sub-cabinet holding one integer key.
    CCab s;
    s.setInt(key, value);
    CCab cab;
    cab.setCab(section, s);
    return CabPrefContext(cab);
}

// Same section-to-sub-cabinet nesting as intContext, for any contents.
CCab sectionCab(const char* section, const CCab& contents) {
    CCab cab;
    cab.setCab(section, contents);
    return cab;
}

TEST(PrefContext, EmptyContextsAnswerDefaults) {
    // Each kind of context with nothing configured must return the caller's fallback for every
    // typed getter, an empty string and an empty cabinet. A clone must do the same.
    PrefContextComposition empty;
    CPrefContext none;
    DefaultPrefContext defaults;
    CertStackPrefContext stack;
    PrefContextComposition full;
    full.addDefaultContext();
    full.addCertStackContext();
    const IPrefContext* contexts[] = {&empty, &none, &defaults, &stack, &full};
    for (const IPrefContext* c : contexts) {
        EXPECT_FALSE(c->has("A", "B"));
        EXPECT_EQ(c->getInt("A", "B", 7), 7);
        EXPECT_TRUE(c->getBool("A", "B", true));
        EXPECT_FALSE(c->getBool("A", "B", false));
        EXPECT_EQ(c->getString("A", "B"), "");
        EXPECT_EQ(c->getCab("A", "B").size(), 0u);
        std::unique_ptr<IPrefContext> copy(c->clone());
        EXPECT_EQ(copy->getInt("A", "B", -4), -4);
    }
    // findContext reports which member answers; with no members it returns null.
    EXPECT_EQ(empty.findContext("A", "B"), nullptr);
    EXPECT_FALSE(defaultCabHas("Verify", "MaxVerifySession"));
    EXPECT_EQ(defaultCabGetInt("Verify", "MaxVerifySession", 15), 15);
    EXPECT_EQ(defaultCabGetCab("VQPKI", "CustomCertPrefs").size(), 0u);
}

TEST(PrefContext, CompositionAnswersFromTheFirstMemberThatKnows) {
    PrefContextComposition c;
    // The default and certificate-stack members know nothing here, so lookups fall through to the
    // appended cabinets. B=1 wins over the later B=2 because members are asked in order.
    c.addDefaultContext();
    c.addCertStackContext();
    c.append(intContext("A", "B", 1));
    c.append(intContext("A", "B", 2));
    c.append(intContext("A", "Other", 9));
    EXPECT_EQ(c.getInt("A", "B", 0), 1);
    EXPECT_EQ(c.getInt("A", "Other", 0), 9);
    c.prepend(intContext("A", "B", 3));
    EXPECT_EQ(c.getInt("A", "B", 0), 3);
    EXPECT_TRUE(c.has("A", "B"));
    // Key lookup is case-sensitive: "b" does not find "B".
    EXPECT_FALSE(c.has("A", "b"));

    // Copies are deep: changing the original leaves the copy alone.
    PrefContextComposition copy(c);
    c.prepend(intContext("A", "B", 4));
    EXPECT_EQ(c.getInt("A", "B", 0), 4);
    EXPECT_EQ(copy.getInt("A", "B", 0), 3);
    std::unique_ptr<IPrefContext> clone(copy.clone());
    EXPECT_EQ(clone->getInt("A", "B", 0), 3);
}

TEST(PrefContext, CabContextReadsTypedEntries) {
    CCab nested;
    nested.setText("URL", "http://crl.example/");
    CCab s;
    s.setBool("GoOnline", false);
    s.setText("LDAP", "ldap://dir.example");
    s.setCab("URLDP", nested);
    CCab cab = sectionCab("Vorlane_CRLRevChecker", s);
    CabPrefContext ctx(cab);
    cab.setInt("Added", 1);  // the context keeps its own copy
    EXPECT_FALSE(ctx.has("Added", "x"));
    EXPECT_FALSE(ctx.getBool("Vorlane_CRLRevChecker", "GoOnline", true));
    EXPECT_EQ(ctx.getString("Vorlane_CRLRevChecker", "LDAP"), "ldap://dir.example");
    CCab got = ctx.getCab("Vorlane_CRLRevChecker", "URLDP");
    got.setInt("x", 1);  // an independent copy
    EXPECT_FALSE(ctx.getCab("Vorlane_CRLRevChecker", "URLDP").has("x"));
    // An integer read of a text entry raises 0x1000000b instead of returning the fallback.
    EXPECT_SDK_ERROR(ctx.getInt("Vorlane_CRLRevChecker", "LDAP", 0), 0x1000000b);

    // A CPrefContext holding another context answers as that context does, after copy construction
    // and after assignment alike.
    CPrefContext held(ctx);
    CPrefContext assigned;
    assigned = held;
    EXPECT_EQ(assigned.getString("Vorlane_CRLRevChecker", "LDAP"), "ldap://dir.example");
}

TEST(PrefContext, ValidityModelContextAnswersOneSettingOnlyWhenSet) {
    ValidityModelCertificatePrefContext vm;
    vm.reset();
    EXPECT_FALSE(vm.has("Vorlane_Validation", "ValidityModel"));
    EXPECT_EQ(vm.getInt("Vorlane_Validation", "ValidityModel", 42), 42);
    vm.setValue(1);
    EXPECT_TRUE(vm.has("Vorlane_Validation", "ValidityModel"));
    EXPECT_EQ(vm.getInt("Vorlane_Validation", "ValidityModel", 42), 1);
    EXPECT_FALSE(vm.has("Vorlane_ChainBuilder", "ValidityModel"));
    // Both section and key must match exactly; a different section or a different case is not
    // answered.
    EXPECT_FALSE(vm.has("Vorlane_Validation", "validitymodel"));
    EXPECT_EQ(vm.getInt("Vorlane_ChainBuilder", "ValidityModel", 5), 5);
    EXPECT_TRUE(vm.getBool("Vorlane_Validation", "ValidityModel", true));
    std::unique_ptr<IPrefContext> copy(vm.clone());
    EXPECT_EQ(copy->getInt("Vorlane_Validation", "ValidityModel", 42), 1);

    // Reset through a composition reaches the members.
    PrefContextComposition c;
    // After append and reset, the lookup returns the fallback 0, so reset on the composition also
    // clears this member.
    c.append(vm);
    EXPECT_EQ(c.getInt("Vorlane_Validation", "ValidityModel", 0), 1);
    c.reset();
    EXPECT_EQ(c.getInt("Vorlane_Validation", "ValidityModel", 0), 0);
}

// The preferences of one certificate: section S, key K, numbered entries.
CCab certPrefs(std::initializer_list<CCab> entries) {
    // Entries are numbered sub-cabinets 0, 1, ... under key K of section S, the layout
    // pushPreferences reads.
    CCab key;
    int n = 0;
    for (const CCab& e : entries) key.setCab(n++, e);
    CCab section;
    section.setCab("K", key);
    return sectionCab("S", section);
}

// Negative Start or End values mean the key is left out; a condition name is stored as a true
// flag.
CCab entry(int32_t value, int32_t start = -1, int32_t end = -1, const char* condition = nullptr) {
    CCab e;
    e.setInt("Value", value);
    if (start >= 0) e.setInt("Start", start);
    if (end >= 0) e.setInt("End", end);
    if (condition) e.setBool(condition, true);
    return e;
}

TEST(PrefContext, CertStackEntriesStartAndExpireByAge) {
    CertStackPrefContext stack;
    // Start is the age from which an entry answers; ageEntries raises the age of every pushed
    // entry by one.
    stack.pushPreferences(certPrefs({entry(10, 1)}));
    EXPECT_FALSE(stack.has("S", "K"));  // Start 1 is not active at age 0
    stack.ageEntries();
    EXPECT_EQ(stack.getInt("S", "K", 0), 10);

    CertStackPrefContext expiring;
    expiring.pushPreferences(certPrefs({entry(20, -1, 1)}));
    EXPECT_EQ(expiring.getInt("S", "K", 0), 20);
    expiring.ageEntries();
    EXPECT_EQ(expiring.getInt("S", "K", 0), 20);  // age 1: End 1 still holds
    expiring.ageEntries();
    EXPECT_FALSE(expiring.has("S", "K"));  // age 2: removed

    // The clone taken before reset keeps its entry, so clones do not share state with the stack.
    std::unique_ptr<IPrefContext> copy(stack.clone());
    stack.reset();
    EXPECT_FALSE(stack.has("S", "K"));
    EXPECT_EQ(copy->getInt("S", "K", 0), 10);
}

TEST(PrefContext, CertStackNewestEntryWinsAndConditionsSelect) {
    CertStackPrefContext stack;
    CCab withGap = certPrefs({entry(1), entry(2, -1, -1, "Qualified")});
    withGap.setInt("S:K:2", 99);  // other kinds are skipped
    withGap.setCab("S:K:3", entry(3));
    withGap.setCab("S:K:5", entry(5));  // numbering stops at the missing 4
    stack.pushPreferences(withGap);
    // The plain key answers with entry 3, the last unconditional entry read. The entry flagged
    // Qualified answers only when its condition is appended to the key as "K:Qualified".
    EXPECT_EQ(stack.getInt("S", "K", 0), 3);
    EXPECT_EQ(stack.getInt("S", "K:Qualified", 0), 2);
    EXPECT_FALSE(stack.has("S", "K:Missing"));
    EXPECT_FALSE(stack.has("S", "Other"));

    stack.ageEntries();
    // An entry pushed after aging takes precedence over the older certificate's entry.
    stack.pushPreferences(certPrefs({entry(7)}));  // a later certificate wins
    EXPECT_EQ(stack.getInt("S", "K", 0), 7);
    // A boolean read of an integer entry raises 0x1000000b.
    EXPECT_SDK_ERROR(stack.getBool("S", "K", false), 0x1000000b);

    CCab url;
    url.setText("URL", "http://crl.example/");
    CCab withCab;
    // An entry's Value may itself be a cabinet, which getCab returns.
    withCab.setCab("Value", url);
    CertStackPrefContext cabs;
    cabs.pushPreferences(certPrefs({withCab}));
    CCab got = cabs.getCab("S", "K");
    EXPECT_STREQ(got.getText("URL"), "http://crl.example/");
    got.setInt("x", 1);  // an independent copy
    EXPECT_FALSE(cabs.getCab("S", "K").has("x"));
}

TEST(ProviderPrefs, GettersAnswerTheirDefaultsOverAnEmptyContext) {
    CPrefContext empty;
    // An empty CPrefContext gives each getter's built-in default: revocation requirement 1, online
    // access and CA basic constraints checks on, everything else off, zero or empty.
    EXPECT_EQ(getReqRevCheck(empty), 1);
    EXPECT_TRUE(getGoOnline(empty));
    EXPECT_FALSE(getIgnoreValidityDates(empty));
    EXPECT_FALSE(getFollowURIsFromAIA(empty));
    EXPECT_FALSE(getRequireAKI(empty));
    EXPECT_EQ(getValidityModel(empty), 0);
    EXPECT_FALSE(getAllowCAToIssueAC(empty));
    EXPECT_TRUE(getCheckCABasicConstraints(empty));
    EXPECT_EQ(getLogLevel(empty), 0);
    EXPECT_EQ(getCRLCheckerLDAP(empty), "");
    EXPECT_EQ(getChainBuilderLDAP(empty), "");
    EXPECT_EQ(getLogFilePath(empty), "");
    EXPECT_EQ(getURLDPURL(empty), "");
    EXPECT_FALSE(getURLDPAlwaysConsult(empty));
}

TEST(ProviderPrefs, GettersReadTheirSectionsAndKeys) {
    // Settings spread over the three sections the getters read, each set to the opposite of its
    // default.
    CCab chain;
    chain.setBool("FollowURIsFromAIA", true);
    chain.setBool("AllowCAToIssueAC", true);
    chain.setBool("CheckCABasicConstraints", false);
    chain.setInt("LogLevel", 8);
    chain.setText("LDAP", "ldap://chain");
    chain.setText("LogFilePath", "/tmp/x.log");
    CCab crl;
    crl.setInt("ReqRevCheck", 0);
    crl.setBool("GoOnline", false);
    crl.setBool("IgnoreValidityDates", true);
    crl.setBool("RequireAKI", true);
    crl.setText("LDAP", "ldap://crl");
    CCab validation;
    validation.setInt("ValidityModel", 1);
    CCab cab;
    cab.setCab("Vorlane_ChainBuilder", chain);
    cab.setCab("Vorlane_CRLRevChecker", crl);
    cab.setCab("Vorlane_Validation", validation);
    CabPrefContext p(cab);
    EXPECT_EQ(getReqRevCheck(p), 0);
    EXPECT_FALSE(getGoOnline(p));
    EXPECT_TRUE(getIgnoreValidityDates(p));
    EXPECT_TRUE(getFollowURIsFromAIA(p));
    EXPECT_TRUE(getRequireAKI(p));
    EXPECT_EQ(getValidityModel(p), 1);
    EXPECT_TRUE(getAllowCAToIssueAC(p));
    EXPECT_FALSE(getCheckCABasicConstraints(p));
    EXPECT_EQ(getLogLevel(p), 8);
    EXPECT_EQ(getCRLCheckerLDAP(p), "ldap://crl");
    EXPECT_EQ(getChainBuilderLDAP(p), "ldap://chain");
    EXPECT_EQ(getLogFilePath(p), "/tmp/x.log");
}

TEST(ProviderPrefs, URLDistributionPointCabinet) {
    // URL and AlwaysConsult live in a URLDP sub-cabinet of the revocation section; AlwaysConsult
    // defaults to false when only the URL is present.
    CCab urldp;
    urldp.setText("URL", "http://crl.example/ca.crl");
    CCab crl;
    crl.setCab("URLDP", urldp);
    CabPrefContext onlyURL(sectionCab("Vorlane_CRLRevChecker", crl));
    EXPECT_EQ(getURLDPURL(onlyURL), "http://crl.example/ca.crl");
    EXPECT_FALSE(getURLDPAlwaysConsult(onlyURL));

    urldp.setBool("AlwaysConsult", true);
    crl.setCab("URLDP", urldp);
    CabPrefContext both(sectionCab("Vorlane_CRLRevChecker", crl));
    EXPECT_TRUE(getURLDPAlwaysConsult(both));

    CCab bad;
    bad.setInt("URL", 3);
    crl.setCab("URLDP", bad);
    CabPrefContext wrongKind(sectionCab("Vorlane_CRLRevChecker", crl));
    // A wrong kind inside the sub-cabinet is raised under the getter's code 0x30000409, with
    // 0x1000000b kept as the cause.
    EXPECT_SDK_ERROR(getURLDPURL(wrongKind), 0x30000409, 0x1000000b);
}

TEST(ProviderPrefs, SettingsOfAnotherKindRaiseThePreferenceError) {
    CCab crl;
    // Each setting is stored with a kind its getter does not read.
    crl.setInt("GoOnline", 1);
    crl.setText("ReqRevCheck", "yes");
    crl.setBool("LDAP", true);
    CabPrefContext p(sectionCab("Vorlane_CRLRevChecker", crl));
    EXPECT_SDK_ERROR(getGoOnline(p), 0x30000409, 0x1000000b);
    EXPECT_SDK_ERROR(getReqRevCheck(p), 0x30000409, 0x1000000b);
    EXPECT_SDK_ERROR(getCRLCheckerLDAP(p), 0x30000409, 0x1000000b);
}

// A preference source whose every read raises the given failure.
template <class Raise>
class RaisingContext : public VQUtil::CBase, public IPrefContext {
public:
    // Every read first calls the stored callable, so getters see only what it throws. reset and
    // enterCertificate do nothing, and clone copies the callable.
    explicit RaisingContext(Raise raise) : raise_(raise) {}
    bool has(const char*, const char*) const override { raise_(); return false; }
    bool getBool(const char*, const char*, bool) const override { raise_(); return false; }
    int32_t getInt(const char*, const char*, int32_t) const override { raise_(); return 0; }
    std::string getString(const char*, const char*) const override { raise_(); return {}; }
    CCab getCab(const char*, const char*) const override { raise_(); return CCab(); }
    void reset() override {}
    void enterCertificate(const VQCrypt::IBaseCert&) override {}
    IPrefContext* clone() const override { return new RaisingContext(*this); }

private:
    Raise raise_;
};

// Deduces the callable's type so that lambdas can be passed directly.
template <class Raise>
RaisingContext<Raise> raising(Raise r) { return RaisingContext<Raise>(r); }

TEST(ProviderPrefs, FailuresOfTheSourceAreWrapped) {
    auto chained = raising([] {
        VQUtil::SimpleException inner(0x1000000b, "inner", 1);
        VQUtil::throwChained(0x21000005, "outer", 2, inner);
    });
    // A chained SDK error is reduced to its root cause under the getters' code.
    EXPECT_SDK_ERROR(getLogLevel(chained), 0x30000409, 0x1000000b);
    EXPECT_SDK_ERROR(getURLDPURL(chained), 0x30000409, 0x1000000b);

    // A non-SDK exception is reported under the getter's code alone, with no cause beneath it.
    auto foreign = raising([] { throw std::bad_alloc(); });
    EXPECT_SDK_ERROR(getGoOnline(foreign), 0x30000409);
    EXPECT_SDK_ERROR(getLogFilePath(foreign), 0x30000409);

    // A not-found error from a source reads as an absent setting.
    auto notFound = raising([] { throw VQUtil::SimpleException(0x10000014, "src", 3); });
    EXPECT_EQ(getReqRevCheck(notFound), 1);
    EXPECT_TRUE(getCheckCABasicConstraints(notFound));
    EXPECT_EQ(getChainBuilderLDAP(notFound), "");
    EXPECT_FALSE(getURLDPAlwaysConsult(notFound));
}

TEST(ProviderPrefs, DefaultCompositionAnswersDefaultsBeforeAnyCertificate) {
    // Before any certificate is entered the composition holds no ValidityModel, so getters answer
    // their defaults, and reset keeps it that way.
    std::unique_ptr<PrefContextComposition> prefs(makeDefaultPrefComposition());
    EXPECT_EQ(getValidityModel(*prefs), 0);
    EXPECT_FALSE(prefs->has("Vorlane_Validation", "ValidityModel"));
    EXPECT_EQ(getLogLevel(*prefs), 0);
    EXPECT_EQ(getReqRevCheck(*prefs), 1);
    EXPECT_TRUE(getCheckCABasicConstraints(*prefs));
    prefs->reset();
    EXPECT_EQ(getValidityModel(*prefs), 0);
}

}  // namespace
