// The NIST path validation suite (PKITS) run through the chain builder: for
// every end certificate of the suite the graph is built from all of the
// suite's certificates with its trust anchor as the only trusted one, every
// chain is validated, the path-valid trusted chains are checked for
// revocation by the CRL checker with the suite's CRLs as evidence, and the
// graph's verdict is compared with the outcome the test's name gives
// (Valid... or Invalid...; a table gives the rest). One line per path and a
// closing count are printed; the test fails when a path outside the table of
// known failures gives the wrong outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqpki/CRLRevChecker.h"
#include "vqpki/CRLSource.h"
#include "vqpki/CertProps.h"
#include "vqpki/ChainBuilder.h"
#include "vqpki/Context.h"
#include "vqpki/SigFactory.h"

using namespace VQPKI;
using VQCrypt::CCert;
using VQUtil::CCab;
using VQUtil::CMemBlob;
using VQUtil::CTime;

namespace {

const std::string kData = std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/";

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

CMemBlob fileBlob(const std::string& path) {
    std::vector<uint8_t> b = vqtest::readFile(path);
    return CMemBlob(b.data(), uint32_t(b.size()));
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

struct Section {
    const char* group;  // the test parameter that runs the section
    const char* title;
    std::vector<const char*> words;
};

// The suite's sections, with the words of the test names that place a test
// in one (the first section matching wins).
const std::vector<Section>& sections() {
    static const std::vector<Section> table = {
        {"Revocation", "4.15 delta-CRLs", {"deltaCRL"}},
        {"Revocation", "4.14 distribution points",
         {"distributionPoint", "DistributionPoint", "onlyContains", "onlySomeReasons", "indirectCRL", "cRLIssuer"}},
        {"NameConstraints", "4.13 name constraints", {"nameConstraints"}},
        {"Policies", "4.12 inhibit anyPolicy", {"inhibitAnyPolicy"}},
        {"Policies", "4.11 inhibit policy mapping", {"inhibitPolicyMapping"}},
        {"Policies", "4.10 policy mappings", {"PolicyMapping", "MappingFromanyPolicy", "MappingToanyPolicy"}},
        {"Policies", "4.9 require explicit policy", {"requireExplicitPolicy"}},
        {"Policies", "4.8 certificate policies", {"Polic", "QualifierTest"}},
        {"Basic", "4.7 key usage", {"keyUsage"}},
        {"Basic", "4.6 basic constraints", {"basicConstraints", "cAFalse", "pathLenConstraint"}},
        {"Basic", "4.5 self-issued certificates", {"BasicSelfIssued"}},
        {"Revocation", "4.4 basic revocation", {"CRL", "SerialNumber", "Revoked"}},
        {"Basic", "4.3 name chaining", {"NameChaining", "UIDs", "AttributeTypes", "UTF8String", "Rollover"}},
        {"Basic", "4.2 validity periods", {"notBefore", "notAfter"}},
        {"Basic", "4.1 signature verification", {"Signature", "DSAParameter", "ValidCertificatePathTest1"}},
        {"Basic", "4.16 private certificate extensions", {"CertificateExtension"}},
    };
    return table;
}

const Section* sectionOf(const std::string& name) {
    for (const Section& section : sections())
        for (const char* w : section.words)
            if (contains(name, w)) return &section;
    return nullptr;
}

// Tests whose names do not give the outcome: the outcome with the default
// settings (any policy acceptable, no explicit policy required).
const std::map<std::string, bool> kDefaultOutcome = {
    {"AllCertificatesNoPoliciesTest2", true}, {"DifferentPoliciesTest3", true},
    {"DifferentPoliciesTest4", false},        {"DifferentPoliciesTest5", false},
    {"OverlappingPoliciesTest6", true},       {"DifferentPoliciesTest7", false},
    {"DifferentPoliciesTest8", false},        {"DifferentPoliciesTest9", false},
    {"AllCertificatesSamePoliciesTest10", true}, {"AllCertificatesanyPolicyTest11", true},
    {"DifferentPoliciesTest12", false},       {"AllCertificatesSamePoliciesTest13", true},
    {"AnyPolicyTest14", true},                {"UserNoticeQualifierTest15", true},
    {"UserNoticeQualifierTest16", true},      {"UserNoticeQualifierTest17", true},
    {"UserNoticeQualifierTest18", true},      {"UserNoticeQualifierTest19", true},
    {"CPSPointerQualifierTest20", true},      {"inhibitAnyPolicyTest3", true},
};

// Paths known to give the wrong outcome, each with the rule that causes it.
// This table may only shrink.
const std::map<std::string, const char*> kKnownFailures = {
    // Name constraints are processed for rfc822Name, dNSName and
    // directoryName only; a subjectAltName of another form under a
    // constraint of that form cannot be tested and stops the chain (0x1000).
    {"ValidURInameConstraintsTest34", "uniformResourceIdentifier constraints are not processed"},
    {"ValidURInameConstraintsTest36", "uniformResourceIdentifier constraints are not processed"},
    // The CRL checker refuses delta CRLs, so what a delta CRL changes (a
    // revocation, or a hold removed) is not seen.
    {"InvaliddeltaCRLTest4", "delta CRLs are not used"},
    {"ValiddeltaCRLTest5", "delta CRLs are not used"},
};

// The suite's certificates as a source of untrusted issuers. Candidates are
// narrowed by the key identifier sought (a certificate's subject key
// identifier, or for one without the extension the identifiers computed from
// its key, as the issuer matcher computes them), or without a key identifier
// by the issuer name (the certificates whose subject equals it, found once
// per name), before the issuer matcher decides; so a search does not test
// every certificate of the suite.
class IndexedSource : public VQUtil::CBase, public ICertSource {
public:
    explicit IndexedSource(const std::vector<CCert>& certs) : certs_(certs) {
        for (const CCert& c : certs_) {
            const CMemBlob der = c.encoded();
            byDER_.emplace(vqtest::str(der), &c);
            std::string ski = rawSubjectKeyId(vqtest::str(der));
            if (!ski.empty()) {
                byKeyId_[ski].push_back(&c);
            } else if (const VQCrypt::CKeyIdentifier* id = VQCrypt::subjectKeyIdentifierOf(c.extensions())) {
                byKeyId_[vqtest::str(id->octets())].push_back(&c);
            } else {
                CMemBlob info = c.publicKey()->getEncodedKeyInfo();
                byKeyId_[vqtest::str(VQCrypt::longKeyIdentifier(info))].push_back(&c);
                byKeyId_[vqtest::str(VQCrypt::shortKeyIdentifier(info))].push_back(&c);
            }
        }
    }

    void findIssuers(Context&, const IssuerSearchCriteria& criteria, CandidateOutput* out) override {
        std::unique_ptr<CandidateOutput> output(out);
        IssuerMatcher matcher(criteria);
        auto offer = [&](const CCert& c) {
            if (matcher.matches(c)) output->put(CertCandidate(c.encoded(), CertInfo(0)));
        };
        std::unique_ptr<CCert> issued;
        if (criteria.issuedCertificate) issued = std::make_unique<CCert>(*criteria.issuedCertificate);
        std::unique_ptr<CMemBlob> keyId;
        if (criteria.keyIdentifier) {
            keyId = std::make_unique<CMemBlob>(*criteria.keyIdentifier);
        } else if (issued) {
            auto* aki = VQCrypt::findExtensionValue<VQCrypt::CAuthorityKeyIdentifier>(issued->extensions());
            if (aki && aki->keyIdentifier()) keyId = std::make_unique<CMemBlob>(aki->keyIdentifier()->octets());
        }
        if (criteria.keyHash) {
            for (const CCert& c : certs_) offer(c);
        } else if (keyId) {
            auto it = byKeyId_.find(vqtest::str(*keyId));
            if (it != byKeyId_.end())
                for (const CCert* c : it->second) offer(*c);
        } else if (criteria.issuerName || issued) {
            VQCrypt::CCertName name = criteria.issuerName ? VQCrypt::CCertName(*criteria.issuerName) : issued->issuer();
            for (const CCert* c : subjectsNamed(name)) offer(*c);
        }
    }

    bool getTrustInfo(Context&, CMemBlob der, CertInfo* info) override {
        if (!byDER_.count(vqtest::str(der))) return false;
        *info = CertInfo(0);
        return true;
    }

private:
    const std::vector<CCert>& certs_;

    // The subjectKeyIdentifier octets read straight from a DER certificate
    // (OID, optional critical flag, OCTET STRING around an OCTET STRING, all
    // with short lengths), which spares decoding every certificate of the
    // suite; empty when not found in that form.
    static std::string rawSubjectKeyId(const std::string& der) {
        static const std::string oid("\x06\x03\x55\x1d\x0e", 5);
        size_t at = der.find(oid);
        if (at == std::string::npos) return std::string();
        at += oid.size();
        if (der.compare(at, 3, std::string("\x01\x01\xff", 3)) == 0) at += 3;
        if (at + 4 > der.size() || der[at] != 0x04 || der[at + 2] != 0x04) return std::string();
        size_t length = uint8_t(der[at + 3]);
        if (length >= 0x80 || at + 4 + length > der.size()) return std::string();
        return der.substr(at + 4, length);
    }

    const std::vector<const CCert*>& subjectsNamed(const VQCrypt::CCertName& name) {
        std::string key = vqtest::str(name.encode().toMemBlob());
        auto it = bySubject_.find(key);
        if (it == bySubject_.end()) {
            std::vector<const CCert*> found;
            for (const CCert& c : certs_)
                if (c.subject().equals(name)) found.push_back(&c);
            it = bySubject_.emplace(key, found).first;
        }
        return it->second;
    }

    std::map<std::string, std::vector<const CCert*>> bySubject_;
    std::map<std::string, std::vector<const CCert*>> byKeyId_;
    std::map<std::string, const CCert*> byDER_;
};

struct Suite {
    std::vector<CCert> certs;
    std::vector<VQCrypt::CRL> crls;
    std::unique_ptr<CertSourceFromSingleCert> anchor;
    std::unique_ptr<IndexedSource> others;
    std::unique_ptr<CertSourceComposition> source;

    Suite() {
        for (const std::string& f : filesIn(kData + "certs", ".crt")) certs.emplace_back(fileBlob(kData + "certs/" + f));
        for (const std::string& f : filesIn(kData + "crls", ".crl")) crls.emplace_back(fileBlob(kData + "crls/" + f));
        anchor = std::make_unique<CertSourceFromSingleCert>(fileBlob(kData + "certs/TrustAnchorRootCertificate.crt"), 1);
        others = std::make_unique<IndexedSource>(certs);
        source = std::make_unique<CertSourceComposition>(anchor.get(), CertSourceComposition(others.get()));
    }
};

struct Outcome {
    bool valid;
    int32_t flags;  // of the first chain when none is valid
};

// The CRLs of a path, given as evidence: those whose issuer is the subject of
// a certificate of the graph or a CRL issuer that one of its distribution
// points names. (Every CRL of the suite would do as well, but the checker
// then tries each of them for every certificate, which is slow.)
CCab pathEvidence(Suite& suite, ICertGraph& graph) {
    std::vector<VQCrypt::CCertName> issuers;
    for (ChainIterator c = graph.beginChains(); c != graph.endChains(); ++c) {
        for (LinkIterator l = c->beginLinks(); l != c->endLinks(); ++l) {
            CCert cert(l->certificate());
            issuers.push_back(cert.subject());
            if (VQCrypt::CrlDPExtension* dps = VQCrypt::crlDistributionPointsOf(cert))
                for (const VQCrypt::CrlDP* dp : *dps)
                    for (const VQCrypt::CGeneralName* name : dp->cRLIssuer)
                        if (name->kind() == VQCrypt::CGeneralName::kDirectoryName) issuers.push_back(name->toCertName());
        }
    }
    CCab crls;
    int32_t k = 0;
    for (const VQCrypt::CRL& crl : suite.crls) {
        for (const VQCrypt::CCertName& name : issuers) {
            if (crl.issuer().equals(name)) {
                crls.setBlob(VQUtil::CCabKey(k++), crl.encode().toMemBlob());
                break;
            }
        }
    }
    CCab evidence;
    evidence.setCab("CRL", crls);
    return evidence;
}

// One path in the given context (in which the checker's session is open):
// the graph's verdict under the strictest revocation requirement (a chain
// counts only when it is known not to be revoked).
Outcome runPath(Context& context, Suite& suite, VQCrypt::ChainBuilder& builder, IRevocationChecker& checker,
                const CCert& ee, const CTime& time) {
    CabPrefContext prefs{CCab()};
    CertGraphImpl graph;
    builder.buildPKCGraph(context, ee, *suite.source, graph);
    for (ChainIterator c = graph.beginChains(); c != graph.endChains(); ++c)
        builder.validateChain(context, prefs, c->beginLinks(), c->endLinks(), *suite.source, c->properties(), time);
    CCab evidence = pathEvidence(suite, graph);
    for (ChainIterator c = graph.beginChains(); c != graph.endChains(); ++c) {
        if (!iPathValidAndTrustedChains()(*c)) continue;
        // The trust anchor itself is not checked.
        LinkIterator first = c->beginLinks();
        checker.checkChain(context, prefs, *suite.source, first, c->endLinks(), evidence);
        setChainRevStatus(*c, combinedLinkRevStatus(++first, c->endLinks()));
    }
    ChainIterator best = graph.endChains();
    int32_t verdict = graphVerdict(graph, 3, best);
    int32_t flags = graph.beginChains() == graph.endChains() ? -1 : getChainTroubleFlags(*graph.beginChains());
    return {verdict == 0, flags};
}

#ifdef TESSARY_ASAN
// Under the address sanitizer the first paths of each section only: the
// 32-bit address space does not hold the sanitizer's quarantine through the
// allocations of the whole suite.
constexpr int kMaxPathsPerSection = 3;
#else
constexpr int kMaxPathsPerSection = 1000;
#endif

// Counts over every section run in this process, printed at its end.
int g_passed = 0, g_failed = 0;

class PkitsTotals : public ::testing::Environment {
public:
    void TearDown() override { std::printf("%d passed, %d failed\n", g_passed, g_failed); }
};
const auto* const g_totals = ::testing::AddGlobalTestEnvironment(new PkitsTotals);

Suite& suite() {
    static Suite s;
    return s;
}

void runSection(const Section& section, VQCrypt::ChainBuilder& builder, IRevocationChecker& checker,
                const CTime& time) {
    // One context for the section, as one host verifying document after
    // document: the checker remembers the statuses it found within it.
    Context context;
    checker.beginSession(context, time);
    int passed = 0, failed = 0, seen = 0;
    std::vector<std::string> unexpected;
    for (const std::string& file : filesIn(kData + "certs", "EE.crt")) {
        const std::string name = file.substr(0, file.size() - 6);
        const Section* placed = sectionOf(name);
        ASSERT_NE(placed, nullptr) << name;
        if (placed != &section) continue;
        if (++seen > kMaxPathsPerSection) break;
        bool expected;
        if (name.rfind("Valid", 0) == 0) {
            expected = true;
        } else if (name.rfind("Invalid", 0) == 0) {
            expected = false;
        } else {
            auto it = kDefaultOutcome.find(name);
            ASSERT_NE(it, kDefaultOutcome.end()) << name;
            expected = it->second;
        }
        Suite& paths = suite();
        ASSERT_GT(paths.certs.size(), 400u);
        Outcome got{false, -1};
        std::string error;
        try {
            got = runPath(context, paths, builder, checker, CCert(fileBlob(kData + "certs/" + file)), time);
        } catch (const VQUtil::SimpleException& e) {
            error = ", exception " + std::to_string(e.code());
        } catch (...) {
            error = ", exception";
        }
        const bool ok = error.empty() && got.valid == expected;
        std::printf("%s %s: %s (expected %s, got %s, trouble flags 0x%X%s)\n", section.title, name.c_str(),
                    ok ? "pass" : "FAIL", expected ? "valid" : "invalid", got.valid ? "valid" : "invalid",
                    unsigned(got.flags), error.c_str());
        if (ok) {
            ++passed;
            if (kKnownFailures.count(name)) std::printf("  (listed as a known failure; it passes now)\n");
        } else {
            ++failed;
            if (!kKnownFailures.count(name)) unexpected.push_back(name);
        }
    }
    checker.endSession(context);
    std::printf("%s: %d passed, %d failed\n", section.title, passed, failed);
    EXPECT_GT(passed + failed, 0) << "no path placed in the section";
    g_passed += passed;
    g_failed += failed;
    EXPECT_TRUE(unexpected.empty()) << "paths failing outside the known list: " << ::testing::PrintToString(unexpected);
}

// The services set up as the installer sets them up: the checker verifies
// each CRL as a signed document, whose signer's graph goes through the
// registered chain builder.
class Pkits : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        initialize();
        registerBuiltInSigFactories();
        builder.registerProvider();
        checker.registerProvider();
    }
    void TearDown() override { terminate(); }

    VQCrypt::ChainBuilder builder;
    // As the installer makes it: without a CRL cache.
    VQCrypt::CRLRevChecker checker;
};

TEST_P(Pkits, EveryPathGivesTheOutcomeItsNameStates) {
    CTime time;
    ASSERT_TRUE(time.fromBytes(vqtest::bytes("20200601000000Z"), VQUtil::kGeneralizedTime));
    for (const Section& section : sections()) {
        if (std::string(section.group) != GetParam()) continue;
        SCOPED_TRACE(section.title);
        runSection(section, builder, checker, time);
    }
}

// Groups of sections, one test program run each.
INSTANTIATE_TEST_SUITE_P(Sections, Pkits, ::testing::Values("Basic", "Policies", "NameConstraints", "Revocation"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
