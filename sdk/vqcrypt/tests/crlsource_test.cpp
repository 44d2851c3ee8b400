// The CRL sources: distribution points derived from a certificate, the
// evidence, cache and online sources in their order, the acceptance check,
// downloads in DER, PEM and SignedData form through a test transport, LDAP
// locations, the errors reported, and the evidence writer.
#include "vqpki/CRLSource.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CRLCheckerTestUtil.h"
#include "vqpki/URL.h"

using namespace vqrevtest;
using VQCrypt::CCert;
using VQCrypt::CCertName;
using VQCrypt::CGeneralName;
using VQCrypt::CRL;
using VQCrypt::CRLDownloadException;
using VQCrypt::CRLEnumerator;
using VQCrypt::CRLEx;
using VQCrypt::CRLException;
using VQUtil::CCab;
using VQUtil::CMemBlob;

namespace {

// Serves "test:" locations from the fixture folder: a missing file gives no
// blob, the path "/fail" raises. Every location asked for is recorded.
std::vector<std::string>& fetched() {
    static std::vector<std::string> urls;
    return urls;
}
class FolderTransport : public VQUtil::CBase, public VQPKI::ITransport {
public:
    void retrieve(VQPKI::Context&, const VQPKI::URL& url, const CMemBlob&,
                  VQUtil::IOutputIterator<CMemBlob>* sink) override {
        std::unique_ptr<VQUtil::IOutputIterator<CMemBlob>> out(sink);
        fetched().push_back(url.getURL());
        if (url.getPath() == "/fail") throw VQUtil::SimpleException(0x10000001, "FolderTransport", 1);
        const std::vector<uint8_t> bytes =
            vqtest::readFile(std::string(VQCRYPT_REVOCATION_DATA) + url.getPath());
        if (bytes.empty()) return;
        CMemBlob blob(bytes.data(), uint32_t(bytes.size()));
        out->put(blob);
    }
};
VQPKI::ITransport* folderTransport(const char*, const char*) { return new FolderTransport; }
VQPKI::ITransport* makeNothing(const char*, const char*) { return nullptr; }

// A cache that answers from a fixed list and records what it is offered.
struct CacheLog {
    std::vector<CMemBlob> answers;
    std::vector<std::string> offers;  // "URL <location>" or "NAME <name>"
};
class RecordingCache : public VQUtil::CBase, public VQCrypt::ICRLCache {
public:
    explicit RecordingCache(CacheLog* log) : log_(log) {}
    void findByName(const VQPKI::IPrefContext&, const CCertName&, VQCrypt::CRLSink* sink) override { answer(sink); }
    void findByURL(const VQPKI::IPrefContext&, const VQUtil::CText&, VQCrypt::CRLSink* sink) override {
        answer(sink);
    }
    void forgetURL(const VQPKI::IPrefContext&, const VQUtil::CText&) override {}
    void addForURL(const VQPKI::IPrefContext&, const VQUtil::CText& location, const CRL&) override {
        log_->offers.push_back("URL " + text(location));
    }
    void addForName(const VQPKI::IPrefContext&, const CCertName& name, const CRL&) override {
        log_->offers.push_back("NAME " + text(name.toText()));
    }

private:
    void answer(VQCrypt::CRLSink* sink) {
        std::unique_ptr<VQCrypt::CRLSink> out(sink);
        for (const CMemBlob& b : log_->answers) out->put(CRL(b));
    }
    CacheLog* log_;
};

// The errors a source reports, as (class, code, code of the root cause).
struct Reported {
    std::string kind;
    int32_t code;
    uint32_t causeCode;
    bool operator==(const Reported& o) const {
        return kind == o.kind && code == o.code && causeCode == o.causeCode;
    }
};
std::ostream& operator<<(std::ostream& os, const Reported& r) {
    return os << r.kind << " " << r.code << " cause " << std::hex << r.causeCode;
}
class ErrorCollector : public VQUtil::CBase, public VQCrypt::ErrorSink {
public:
    explicit ErrorCollector(std::vector<Reported>* out) : out_(out) {}
    VQCrypt::ErrorSink* clone() const override { return new ErrorCollector(out_); }
    void put(const VQUtil::CErr& e) override {
        Reported r{"CErr", -1, 0};
        if (auto* c = dynamic_cast<const CRLException*>(&e)) r = {"CRL", c->getCode(), 0};
        if (auto* d = dynamic_cast<const CRLDownloadException*>(&e)) r = {"Download", d->getCode(), 0};
        if (auto* s = dynamic_cast<const VQUtil::SimpleException*>(e.rootCause())) r.causeCode = s->code();
        out_->push_back(r);
    }

private:
    std::vector<Reported>* out_;
};

// One offered CRL: the index of its distribution point, its source kind and
// its issuer's common name text.
struct Offer {
    int point;
    int32_t kind;
    std::string issuer;
    bool operator==(const Offer& o) const { return point == o.point && kind == o.kind && issuer == o.issuer; }
};
std::ostream& operator<<(std::ostream& os, const Offer& o) {
    return os << "{" << o.point << ", " << o.kind << ", " << o.issuer << "}";
}

class SourceTest : public CheckerTest {
protected:
    void SetUp() override {
        CheckerTest::SetUp();
        fetched().clear();
        VQPKI::registerTransport("test", "CRL", &folderTransport);
    }

    // Walks every distribution point and offered CRL of the subject. The
    // points are counted over the sources: each source runs through every
    // point before the next source starts.
    std::vector<Offer> enumerate(const CMemBlob& subject, const VQUtil::CTime& checkTime = sessionTime()) {
        VQPKI::CabPrefContext prefs(prefsCab());
        CRLEnumerator e(CCert(subject), CCert(fixture("ca.der")), &cache_, &evidence(), &prefs, &context(),
                        sessionTime(), checkTime, new ErrorCollector(&errors_));
        crlsExpected_ = e.crlsExpected();
        std::vector<Offer> offers;
        for (int point = 0; e.nextDistributionPoint(); ++point) {
            while (e.nextCRL())
                offers.push_back({point, e.currentCRL().sourceKind(), text(e.currentCRL().issuer().toText())});
        }
        return offers;
    }
    std::vector<Reported> errors_;
    CacheLog cacheLog_;
    RecordingCache cache_{&cacheLog_};
    bool crlsExpected_ = false;
};

const std::string kCA = "cn=Revocation CA, o=Revocation Tests, c=US";
const std::string kRoot = "cn=Revocation Root, o=Revocation Tests, c=US";

TEST_F(SourceTest, DistributionPointsOfACertificate) {
    struct Case {
        const char* name;
        const char* ee;
        const char* url;   // "URLDP" "URL", or null
        bool always;       // "URLDP" "AlwaysConsult"
        const char* ldap;  // "LDAP", or null
        std::vector<std::vector<std::string>> points;
        bool crlsExpected;
    };
    const Case cases[] = {
        {"issuer only", "ee_good.der", nullptr, false, nullptr, {{"dir " + kCA}}, false},
        {"configured location first", "ee_good.der", "test://crl/ca.crl", true, nullptr,
         {{"uri test://crl/ca.crl"}, {"dir " + kCA}}, false},
        {"configured location not consulted", "ee_good.der", "test://crl/ca.crl", false, nullptr,
         {{"dir " + kCA}}, false},
        {"LDAP server configured", "ee_good.der", nullptr, false, "directory.example", {{"dir " + kCA}}, true},
        {"own distribution point", "ee_dp_two.der", nullptr, false, nullptr,
         {{"uri test://crl/missing.crl", "uri test://crl/ca.crl"}, {"dir " + kCA}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        if (k.url) {
            CCab urldp;
            urldp.setText("URL", k.url);
            urldp.setBool("AlwaysConsult", k.always);
            section("Vorlane_CRLRevChecker").setCab("URLDP", urldp);
        }
        if (k.ldap) setPref("Vorlane_CRLRevChecker", "LDAP", k.ldap);
        VQPKI::CabPrefContext prefs(prefsCab());
        CRLEnumerator e(CCert(fixture(k.ee)), CCert(fixture("ca.der")), nullptr, &evidence(), &prefs, &context(),
                        sessionTime(), sessionTime(), new ErrorCollector(&errors_));
        std::vector<std::vector<std::string>> points;
        for (const VQCrypt::CrlDP* p : e.distributionPoints()) {
            std::vector<std::string> names;
            for (const CGeneralName* g : p->distributionPoint->fullName)
                names.push_back(g->kind() == CGeneralName::kURI ? "uri " + text(g->uriText())
                                                                 : "dir " + text(g->toCertName().toText()));
            points.push_back(names);
        }
        EXPECT_EQ(points, k.points);
        EXPECT_EQ(e.crlsExpected(), k.crlsExpected);
    }
}

TEST_F(SourceTest, EvidenceThenCacheThenOnlineEachCRLOnce) {
    setPref("Vorlane_CRLRevChecker", "GoOnline", false);
    // The same CA CRL in the evidence and in the cache, the root's CRL only
    // in the cache.
    setEvidenceCRLs({fixture("ca.crl")});
    cacheLog_.answers = {fixture("ca.crl"), fixture("root.crl")};
    EXPECT_EQ(enumerate(fixture("ee_good.der")),
              (std::vector<Offer>{{0, CRLEx::kEvidence, kCA}, {1, CRLEx::kCache, kRoot}}));
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(hasLogLine("Online CRL enumerator: giving up."));
}

TEST_F(SourceTest, DownloadsInTheirFormsThroughTheTransport) {
    struct Case {
        const char* ee;
        std::vector<std::string> urls;
        std::vector<Offer> offers;
    };
    // Points 0 and 1 are the evidence's, 2 and 3 the cache's, 4 (the
    // certificate's own) and 5 (its issuer's name) the online source's.
    const Case cases[] = {
        // The first location yields nothing, so the second is tried.
        {"ee_dp_two.der", {"test://crl/missing.crl", "test://crl/ca.crl"}, {{4, CRLEx::kDownload, kCA}}},
        // The first location yields a CRL: the second is never contacted.
        {"ee_dp_first.der", {"test://crl/ca.crl"}, {{4, CRLEx::kDownload, kCA}}},
        // Two PEM blocks in file order.
        {"ee_dp_pem.der", {"test://crl/two.pem"}, {{4, CRLEx::kDownload, kRoot}, {4, CRLEx::kDownload, kCA}}},
        {"ee_dp_cms.der", {"test://crl/ca.p7"}, {{4, CRLEx::kDownload, kCA}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ee);
        fetched().clear();
        errors_.clear();
        cacheLog_.offers.clear();
        // No LDAP server: the issuer's name cannot be fetched online.
        const std::vector<Offer> offers = enumerate(fixture(k.ee));
        EXPECT_EQ(fetched(), k.urls);
        EXPECT_EQ(offers, k.offers);
        // The issuer's name goes to "ldap", which has no transport.
        EXPECT_EQ(errors_, (std::vector<Reported>{{"Download", 2, VQPKI::Err::NoTransport}}));
        // Every downloaded CRL with a nextUpdate is offered to the cache.
        EXPECT_EQ(cacheLog_.offers.size(), k.offers.size());
        EXPECT_TRUE(hasLogLine("Downloading CRL from " + k.urls.front()));
        EXPECT_TRUE(hasLogLine("Online CRL enumerator: giving up."));
    }
}

TEST_F(SourceTest, OnlineFailuresAreReportedWithTheirCodes) {
    struct Case {
        const char* name;
        const char* url;
        const char* ldap;
        bool ldapTransport;
        std::vector<Reported> errors;
    };
    const uint32_t noTransport = VQPKI::Err::NoTransport;
    const Case cases[] = {
        {"no transport for the scheme", "other://crl/ca.crl", nullptr, false,
         {{"Download", 2, noTransport}, {"Download", 2, noTransport}}},
        {"transport fails", "test://crl/fail", nullptr, false,
         {{"Download", 2, 0x10000001}, {"Download", 2, noTransport}}},
        {"PEM without a CRL block", "test://crl/none.pem", nullptr, false, {{"Download", 2, noTransport}}},
        {"LDAP without a server", "test://crl/missing.crl", nullptr, true, {{"Download", 1, 0}}},
        {"LDAP returns nothing", "test://crl/missing.crl", "directory.example", true, {{"Download", 2, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        fetched().clear();
        errors_.clear();
        VQPKI::registerTransport("test", "CRL", &folderTransport);
        if (k.ldapTransport) VQPKI::registerTransport("ldap", "CRL", &folderTransport);
        CCab urldp;
        urldp.setText("URL", k.url);
        urldp.setBool("AlwaysConsult", true);
        section("Vorlane_CRLRevChecker").setCab("URLDP", urldp);
        if (k.ldap) setPref("Vorlane_CRLRevChecker", "LDAP", k.ldap);
        EXPECT_TRUE(enumerate(fixture("ee_good.der")).empty());
        EXPECT_EQ(errors_, k.errors);
        if (k.ldap) {
            EXPECT_EQ(fetched().back(), "ldap://directory.example/" + kCA);
        }
    }
    // A factory that makes no transport ("ldap" is now the folder, with no
    // server configured).
    reset();
    errors_.clear();
    VQPKI::registerTransport("none", "CRL", &makeNothing);
    CCab urldp;
    urldp.setText("URL", "none://crl/ca.crl");
    urldp.setBool("AlwaysConsult", true);
    section("Vorlane_CRLRevChecker").setCab("URLDP", urldp);
    enumerate(fixture("ee_good.der"));
    EXPECT_EQ(errors_, (std::vector<Reported>{{"Download", 0, 0}, {"Download", 1, 0}}));
}

TEST_F(SourceTest, AcceptanceByDatesAndDeltaIndicator) {
    setPref("Vorlane_CRLRevChecker", "GoOnline", false);
    struct Case {
        const char* crl;
        const char* setting;  // a setting made true, or null
        int32_t model;
        size_t offered;
        std::vector<Reported> errors;
    };
    const Case cases[] = {
        {"ca.crl", nullptr, 0, 1, {}},
        {"ca_expired.crl", nullptr, 0, 0, {{"CRL", 0, 0}}},
        {"ca_expired.crl", "IgnoreValidityDates", 0, 1, {}},
        {"ca_future.crl", nullptr, 0, 0, {{"CRL", 0, 0}}},
        {"ca_future.crl", nullptr, 1, 1, {}},  // the chain model accepts a later thisUpdate
        {"ca_delta.crl", nullptr, 0, 0, {{"CRL", 5, 0}}},
        {"ca_delta.crl", "IgnoreValidityDates", 0, 0, {{"CRL", 5, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.crl) + (k.setting ? " ignoring dates" : "") + (k.model ? " chain model" : ""));
        reset();
        errors_.clear();
        setPref("Vorlane_CRLRevChecker", "GoOnline", false);
        if (k.setting) setPref("Vorlane_CRLRevChecker", k.setting, true);
        setPref("Vorlane_Validation", "ValidityModel", k.model);
        setEvidenceCRLs({fixture(k.crl)});
        EXPECT_EQ(enumerate(fixture("ee_good.der")).size(), k.offered);
        EXPECT_EQ(errors_, k.errors);
    }
}

// A CertificateList without nextUpdate under the CA's name (its signature
// is never looked at by the sources).
CMemBlob crlWithoutNextUpdate() {
    auto tlv = [](uint8_t tag, const CMemBlob& content) {
        CMemBlob out;
        out.append(tag);
        out.append(uint8_t(content.size()));
        out.append(content);
        return out;
    };
    const CMemBlob issuer = CCert(fixture("ca.der")).subject().derBytes();
    const CMemBlob algorithm = vqtest::hex("300d06092a864886f70d01010b0500");
    CMemBlob tbs;
    tbs.append(vqtest::hex("020101"));
    tbs.append(algorithm);
    tbs.append(issuer);
    tbs.append(tlv(0x17, vqtest::bytes("270501000000Z")));
    CMemBlob all = tlv(0x30, tbs);
    all.append(algorithm);
    all.append(vqtest::hex("030300abcd"));
    return tlv(0x30, all);
}

TEST_F(SourceTest, TheEvidenceKeepsEachCRLOnceAndOnlyWithANextUpdate) {
    CCab evidence;
    VQCrypt::storeEvidenceCRL(evidence, fixture("ca.crl"));
    VQCrypt::storeEvidenceCRL(evidence, fixture("ca.crl"));
    VQCrypt::storeEvidenceCRL(evidence, crlWithoutNextUpdate());
    VQCrypt::storeEvidenceCRL(evidence, fixture("root.crl"));
    CCab crls = evidence.getCab("CRL");
    ASSERT_EQ(crls.size(), 2u);
    EXPECT_TRUE(crls.getBlob("0").equals(fixture("ca.crl")));
    EXPECT_TRUE(crls.getBlob("1").equals(fixture("root.crl")));

    // A CRL without nextUpdate placed in the evidence is not loaded from it.
    setPref("Vorlane_CRLRevChecker", "GoOnline", false);
    setEvidenceCRLs({crlWithoutNextUpdate()});
    EXPECT_TRUE(enumerate(fixture("ee_good.der")).empty());
}

TEST_F(SourceTest, ADownloadedCRLDecidesAndJoinsTheEvidence) {
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_dp_two.der")});
    setEvidenceCRLs({fixture("root.crl")});
    check(sessionTime());
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0, 0}));
    CCab record = link(2).properties().getCab("RevStatus");
    EXPECT_EQ(record.getInt("Source"), CRLEx::kDownload);
    CCab crls = evidence().getCab("CRL");
    ASSERT_EQ(crls.size(), 2u);
    EXPECT_TRUE(crls.getBlob("1").equals(fixture("ca.crl")));
    // A second verification finds it in the evidence without fetching.
    fetched().clear();
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_dp_two.der")});
    check(sessionTime());
    EXPECT_TRUE(fetched().empty());
    EXPECT_EQ(link(2).properties().getCab("RevStatus").getInt("Source"), CRLEx::kEvidence);
}

TEST_F(SourceTest, CRLsUnderTheSubjectsOwnNameMayBeSkipped) {
    // The CA is checked; a CRL under its own name is downloaded from the
    // configured location before its issuer's name is tried.
    struct Case {
        const char* crl;
        bool requireAKI;
        bool skipped;  // else examined, and it fails the issuer check (code 1)
        bool sigGLine;
    };
    const Case cases[] = {
        {"ca.crl", false, true, false},              // its key identifier is the subject's
        {"ca_noaki.crl", true, true, true},          // no key identifier, one required
        {"ca_noaki.crl", false, true, false},        // signed with the subject's key
        {"ca_noaki_other.crl", false, false, false},  // signed with another key
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.crl) + (k.requireAKI ? " requiring AKI" : ""));
        reset();
        fetched().clear();
        CCab urldp;
        urldp.setText("URL", (std::string("test://crl/") + k.crl).c_str());
        urldp.setBool("AlwaysConsult", true);
        section("Vorlane_CRLRevChecker").setCab("URLDP", urldp);
        setPref("Vorlane_CRLRevChecker", "RequireAKI", k.requireAKI);
        makeChain({fixture("root.der"), fixture("ca.der")});
        check(sessionTime());
        EXPECT_EQ(fetched().front(), std::string("test://crl/") + k.crl);
        EXPECT_TRUE(hasLogLine("Processing CRL issued by: " + kCA));
        EXPECT_EQ(hasLogLine("Rejected a possible SigG CRL since it does not have AuthorityKeyIdentifier"),
                  k.sigGLine);
        EXPECT_EQ(hasLogLine("CRL Issuer and Scope check failed"), !k.skipped);
        EXPECT_EQ(loggedErrorCodes(), k.skipped ? std::vector<int32_t>{} : std::vector<int32_t>{1});
    }
}

TEST_F(SourceTest, ADistributionPointForSomeReasonsLeavesTheStatusUnknown) {
    setPref("Vorlane_CRLRevChecker", "GoOnline", false);
    makeChain({fixture("root.der"), fixture("ca.der"), fixture("ee_dp_kc.der")});
    setEvidenceCRLs({fixture("root.crl"), fixture("kc.crl")});
    check(sessionTime());
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(loggedErrorCodes(), std::vector<int32_t>{});
}

}  // namespace
