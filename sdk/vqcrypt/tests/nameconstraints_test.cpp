// Name constraints: containment of rfc822Name, dNSName and directoryName
// forms, the folding of permitted and excluded subtrees across a chain, and
// the tests of certificates against them (PKITS certificates).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NamesTestUtil.h"
#include "TestUtil.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/NameConstraints.h"
#include "x509/Extensions.h"

using namespace VQCrypt;
using VQUtil::CMemBlob;

namespace {

// Wraps text as an IA5String value of the given general-name kind, the form dNSName, rfc822Name
// and URI names take here.
CGeneralName ia5Name(int32_t kind, const std::string& s) {
    return CGeneralName(kind, vqtest::stringValue(VQUtil::kIA5String, s));
}
CGeneralName dns(const std::string& s) { return ia5Name(CGeneralName::kDNSName, s); }
CGeneralName mail(const std::string& s) { return ia5Name(CGeneralName::kRFC822Name, s); }

// One attribute type and value: the dotted OID with a PrintableString value; the four helpers
// below use the country, organization, unit and common-name types.
CMemBlob attr(const char* dotted, const std::string& value) {
    return vqtest::atv(COID(VQUtil::CText(dotted)), vqtest::stringValue(VQUtil::kPrintableString, value));
}
CMemBlob C(const std::string& v) { return attr("2.5.4.6", v); }
CMemBlob O(const std::string& v) { return attr("2.5.4.10", v); }
CMemBlob OU(const std::string& v) { return attr("2.5.4.11", v); }
CMemBlob CN(const std::string& v) { return attr("2.5.4.3", v); }
// Builds a directoryName from the attributes in the given order, which containment depends on.
CGeneralName dir(std::initializer_list<CMemBlob> rdns) {
    return CGeneralName(CGeneralName::kDirectoryName, vqtest::flatName(rdns));
}

// One containment case: whether name lies within the subtree of base.
struct StringCase {
    const char* name;
    const char* base;
    bool within;
};

TEST(NameConstraintsTest, DnsNamesMatchTheBaseAndEveryHostBelowIt) {
    // Matching ignores case and goes by whole labels, so badexample.com is not below example.com;
    // a leading dot admits hosts below but not the base itself, and an empty base admits only an
    // empty name, unlike an empty directory base.
    const StringCase cases[] = {
        {"example.com", "example.com", true},
        {"EXAMPLE.Com", "example.com", true},
        {"host.example.com", "example.com", true},
        {"a.b.example.com", "example.com", true},
        {"badexample.com", "example.com", false},
        {"example.org", "example.com", false},
        {"com", "example.com", false},
        {"host.example.com", ".example.com", true},
        {"example.com", ".example.com", false},
        {"", "", true},
        {"example.com", "", false},
    };
    for (const StringCase& c : cases)
        EXPECT_EQ(nameWithin(dns(c.name), dns(c.base)), c.within) << c.name << " in " << c.base;
}

TEST(NameConstraintsTest, MailboxesMatchAHostADomainOrOneMailbox) {
    // A host base admits mailboxes at exactly that host, a leading-dot base only hosts below it,
    // and a full mailbox base only that mailbox; case is ignored in both parts here.
    const StringCase cases[] = {
        {"user@example.com", "example.com", true},
        {"user@mail.example.com", "example.com", false},
        {"user@mail.example.com", ".example.com", true},
        {"user@example.com", ".example.com", false},
        {"user@example.com", "user@example.com", true},
        {"USER@Example.COM", "user@example.com", true},
        {"xuser@example.com", "user@example.com", false},
        {"other@example.com", "user@example.com", false},
        {"user@badexample.com", "example.com", false},
    };
    for (const StringCase& c : cases)
        EXPECT_EQ(nameWithin(mail(c.name), mail(c.base)), c.within) << c.name << " in " << c.base;
}

TEST(NameConstraintsTest, DirectoryBaseMustLeadTheNameInOrder) {
    // The base's RDNs must be the name's first RDNs in the same order; PrintableString values
    // compare with case folded.
    const CGeneralName base = dir({C("US"), O("Org")});
    struct {
        const char* what;
        CGeneralName name;
        bool within;
    } cases[] = {
        {"equal", dir({C("US"), O("Org")}), true},
        {"below", dir({C("US"), O("Org"), CN("Alice")}), true},
        {"folded printable", dir({C("us"), O("ORG"), CN("Alice")}), true},
        // The base's attributes in another order or another position are
        // outside the subtree.
        {"other order", dir({O("Org"), C("US")}), false},
        {"other order below", dir({O("Org"), C("US"), CN("Alice")}), false},
        {"other position", dir({CN("Alice"), C("US"), O("Org")}), false},
        {"gap", dir({C("US"), OU("Unit"), O("Org")}), false},
        {"above", dir({C("US")}), false},
        {"sibling", dir({C("US"), O("Other")}), false},
        {"empty", dir({}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(nameWithin(c.name, base), c.within) << c.what;
    EXPECT_TRUE(nameWithin(dir({C("US")}), dir({}))) << "an empty base holds every name";
}

TEST(NameConstraintsTest, DifferentOrUnprocessedKindsAreNeverWithin) {
    // Kinds must agree, and a URI is not within even itself, though a URI name makes isExcluded
    // raise.
    EXPECT_FALSE(nameWithin(dns("example.com"), mail("example.com")));
    const CGeneralName uri = ia5Name(CGeneralName::kURI, "http://example.com/");
    EXPECT_FALSE(nameWithin(uri, uri));
}

// Builds an extension value from copies of the given names, keeping their order in each list.
CNameConstraints constraints(std::initializer_list<CGeneralName> permitted,
                             std::initializer_list<CGeneralName> excluded = {}) {
    CNameConstraints nc;
    for (const CGeneralName& g : permitted) nc.permitted().push_back(new CGeneralName(g));
    for (const CGeneralName& g : excluded) nc.excluded().push_back(new CGeneralName(g));
    return nc;
}

// Decodes the record's DNS entries back to text in list order; empty when the record has no DNS
// list.
std::vector<std::string> dnsTexts(const PermittedSubtrees& p) {
    std::vector<std::string> out;
    auto it = p.byKind().find(CGeneralName::kDNSName);
    if (it == p.byKind().end()) return out;
    for (const CGeneralName* g : it->second) {
        BER::CDecoder d(g->value());
        out.push_back(vqtest::str(d.readContents()));
    }
    return out;
}

TEST(NameConstraintsTest, IntersectionKeepsTheNarrowerNamesPerKind) {
    PermittedSubtrees p(constraints({dns("example.com"), dns("other.org"), mail("example.com")}));
    // A kind only in the record stays, a kind only in the extension is taken
    // over, overlapping bases keep the narrower one, disjoint bases vanish.
    p.intersectPermitted(constraints({dns("www.example.com"), dns("example.net"), dir({C("US")})}));
    EXPECT_EQ(dnsTexts(p), (std::vector<std::string>{"www.example.com"}));
    ASSERT_EQ(p.byKind().count(CGeneralName::kRFC822Name), 1u);
    EXPECT_EQ(p.byKind().at(CGeneralName::kRFC822Name).size(), 1u);
    ASSERT_EQ(p.byKind().count(CGeneralName::kDirectoryName), 1u);

    p.intersectPermitted(constraints({dns("example.com"), dns("a.www.example.com")}));
    EXPECT_EQ(dnsTexts(p), (std::vector<std::string>{"www.example.com", "a.www.example.com"}));

    // Equal bases appear twice (once from each side).
    PermittedSubtrees q(constraints({dns("example.com")}));
    q.intersectPermitted(constraints({dns("EXAMPLE.com")}));
    EXPECT_EQ(dnsTexts(q).size(), 2u);

    // Disjoint directory bases leave an empty list: nothing of that kind.
    PermittedSubtrees r(constraints({dir({C("US")})}));
    r.intersectPermitted(constraints({dir({C("CA")})}));
    // The kind stays with an empty list, which at() needs; an empty list admits no name of that
    // kind.
    EXPECT_TRUE(r.byKind().at(CGeneralName::kDirectoryName).empty());
}

TEST(NameConstraintsTest, ExcludedSubtreesAccumulate) {
    ExcludedSubtrees e(constraints({dns("a.com")}, {dns("x.com")}));
    // Excluded bases are added without removing duplicates, so x.com twice makes three.
    e.addExcluded(constraints({}, {dns("y.com"), dns("x.com")}));
    EXPECT_EQ(e.bases().size(), 3u);
}

// ---------------------------------------------------------------------------
// Certificates of the PKITS name-constraint sections.

#ifdef VQCRYPT_VECTORS
const std::string kPkits = std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/";

// Loads a PKITS certificate by name from the vector directory.
CCert pkits(const std::string& file) {
    std::vector<uint8_t> b = vqtest::readFile(kPkits + file + ".crt");
    return CCert(CMemBlob(b.data(), uint32_t(b.size())));
}

// kRaises means the test threw NameFormUnsupported instead of deciding.
enum Outcome { kOk, kViolates, kRaises };

// Walks the certificates below the anchor as path validation does: each one
// is tested against the subtrees held, then a CA's constraints are folded in.
Outcome walk(const std::vector<std::string>& chain) {
    std::unique_ptr<PermittedSubtrees> permitted;
    std::unique_ptr<ExcludedSubtrees> excluded;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        CCert cert = pkits(chain[i]);
        // The first certificate only supplies constraints; each later one is tested before its own
        // are folded in, so a CA is never held to its own extension.
        if (i > 0) {
            try {
                // Exclusion is checked first, so an excluded certificate reports a violation
                // before the permitted test could raise.
                if (excluded && isExcluded(*excluded, cert)) return kViolates;
                if (permitted && !isPermitted(*permitted, cert)) return kViolates;
            } catch (const VQUtil::SimpleException& e) {
                // Any other exception code fails the test here.
                EXPECT_EQ(e.code(), Err::NameFormUnsupported);
                return kRaises;
            }
        }
        const CNameConstraints* nc = findExtensionValue<CNameConstraints>(cert.extensions());
        if (!nc) continue;
        // The first permitted list starts the record and later ones narrow it by intersection;
        // excluded lists only accumulate.
        if (!nc->permitted().empty()) {
            if (permitted)
                permitted->intersectPermitted(*nc);
            else
                permitted = std::make_unique<PermittedSubtrees>(*nc);
        }
        if (!nc->excluded().empty()) {
            if (excluded)
                excluded->addExcluded(*nc);
            else
                excluded = std::make_unique<ExcludedSubtrees>(*nc);
        }
    }
    return kOk;
}

TEST(NameConstraintsTest, PkitsPathsByTheirExpectedOutcome) {
    struct {
        std::vector<std::string> chain;
        Outcome outcome;
    } cases[] = {
        {{"nameConstraintsDN1CACert", "ValidDNnameConstraintsTest1EE"}, kOk},
        {{"nameConstraintsDN1CACert", "InvalidDNnameConstraintsTest2EE"}, kViolates},
        {{"nameConstraintsDN1CACert", "InvalidDNnameConstraintsTest3EE"}, kViolates},
        {{"nameConstraintsDN1CACert", "ValidDNnameConstraintsTest4EE"}, kOk},
        {{"nameConstraintsDN2CACert", "ValidDNnameConstraintsTest5EE"}, kOk},
        {{"nameConstraintsDN3CACert", "ValidDNnameConstraintsTest6EE"}, kOk},
        {{"nameConstraintsDN3CACert", "InvalidDNnameConstraintsTest7EE"}, kViolates},
        {{"nameConstraintsDN4CACert", "InvalidDNnameConstraintsTest8EE"}, kViolates},
        {{"nameConstraintsDN4CACert", "InvalidDNnameConstraintsTest9EE"}, kViolates},
        {{"nameConstraintsDN5CACert", "InvalidDNnameConstraintsTest10EE"}, kViolates},
        {{"nameConstraintsDN5CACert", "ValidDNnameConstraintsTest11EE"}, kOk},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA1Cert", "InvalidDNnameConstraintsTest12EE"}, kViolates},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert", "InvalidDNnameConstraintsTest13EE"}, kViolates},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert", "ValidDNnameConstraintsTest14EE"}, kOk},
        {{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert", "InvalidDNnameConstraintsTest15EE"}, kViolates},
        {{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert", "InvalidDNnameConstraintsTest16EE"}, kViolates},
        {{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert", "InvalidDNnameConstraintsTest17EE"}, kViolates},
        {{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert", "ValidDNnameConstraintsTest18EE"}, kOk},
        {{"nameConstraintsDN1CACert", "InvalidDNnameConstraintsTest20EE"}, kViolates},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert", "ValidDNandRFC822nameConstraintsTest27EE"}, kOk},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert", "InvalidDNandRFC822nameConstraintsTest28EE"},
         kViolates},
        {{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert", "InvalidDNandRFC822nameConstraintsTest29EE"},
         kViolates},
        {{"nameConstraintsRFC822CA1Cert", "ValidRFC822nameConstraintsTest21EE"}, kOk},
        {{"nameConstraintsRFC822CA1Cert", "InvalidRFC822nameConstraintsTest22EE"}, kViolates},
        {{"nameConstraintsRFC822CA2Cert", "ValidRFC822nameConstraintsTest23EE"}, kOk},
        {{"nameConstraintsRFC822CA2Cert", "InvalidRFC822nameConstraintsTest24EE"}, kViolates},
        {{"nameConstraintsRFC822CA3Cert", "ValidRFC822nameConstraintsTest25EE"}, kOk},
        {{"nameConstraintsRFC822CA3Cert", "InvalidRFC822nameConstraintsTest26EE"}, kViolates},
        {{"nameConstraintsDNS1CACert", "ValidDNSnameConstraintsTest30EE"}, kOk},
        {{"nameConstraintsDNS1CACert", "InvalidDNSnameConstraintsTest31EE"}, kViolates},
        {{"nameConstraintsDNS2CACert", "ValidDNSnameConstraintsTest32EE"}, kOk},
        {{"nameConstraintsDNS2CACert", "InvalidDNSnameConstraintsTest33EE"}, kViolates},
        {{"nameConstraintsDNS1CACert", "InvalidDNSnameConstraintsTest38EE"}, kViolates},
        // URI constraints cannot be tested: a certificate with a URI name
        // raises, whichever way the path would go.
        {{"nameConstraintsURI1CACert", "ValidURInameConstraintsTest34EE"}, kRaises},
        {{"nameConstraintsURI1CACert", "InvalidURInameConstraintsTest35EE"}, kRaises},
        {{"nameConstraintsURI2CACert", "ValidURInameConstraintsTest36EE"}, kRaises},
        {{"nameConstraintsURI2CACert", "InvalidURInameConstraintsTest37EE"}, kRaises},
    };
    // The end certificate names the failing case.
    for (const auto& c : cases) EXPECT_EQ(walk(c.chain), c.outcome) << c.chain.back();
}

TEST(NameConstraintsTest, UriConstraintsPassCertificatesWithoutUriNames) {
    // The DN1 end certificate carries no URI name: a URI exclusion or
    // permission applies to nothing.
    CCert ca = pkits("nameConstraintsURI1CACert");
    const CNameConstraints* nc = findExtensionValue<CNameConstraints>(ca.extensions());
    ASSERT_NE(nc, nullptr);
    CCert ee = pkits("ValidDNnameConstraintsTest1EE");
    ASSERT_FALSE(nc->permitted().empty());
    // The URI permitted subtrees leave this certificate alone, as it has no URI name.
    EXPECT_TRUE(isPermitted(PermittedSubtrees(*nc), ee));
    CNameConstraints excludedOnly = constraints({}, {ia5Name(CGeneralName::kURI, "example.com")});
    EXPECT_FALSE(isExcluded(ExcludedSubtrees(excludedOnly), ee));
    try {
        isExcluded(ExcludedSubtrees(excludedOnly), pkits("ValidURInameConstraintsTest34EE"));
        FAIL() << "a URI name against a URI exclusion must raise";
    } catch (const VQUtil::SimpleException& e) {
        EXPECT_EQ(e.code(), Err::NameFormUnsupported);
        // The file and line recorded in the exception are pinned, so moving the throw changes
        // these expectations.
        EXPECT_EQ(e.line(), 262);
        EXPECT_STREQ(e.file(), "NameConstraints");
    }
}

// A self-signed certificate from the openssl tool with the given subject
// and no extensions beyond its defaults.
CCert madeCert(const std::string& subject) {
    // Hashing the subject into the file name gives different subjects different files.
    const std::string dir = ::testing::TempDir();
    const std::string out = dir + "/nc-" + std::to_string(std::hash<std::string>()(subject)) + ".der";
    const std::string cmd = "openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -days 1 -outform der -subj '" +
                            subject + "' -out '" + out + "' >/dev/null 2>&1";
    // An empty certificate tells the caller the tool failed, and the test then skips.
    if (std::system(cmd.c_str()) != 0) return CCert();
    std::vector<uint8_t> b = vqtest::readFile(out);
    return CCert(CMemBlob(b.data(), uint32_t(b.size())));
}

TEST(NameConstraintsTest, SubjectEmailAddressIsTestedAsMailbox) {
    CCert cert = madeCert("/C=US/O=Org/emailAddress=alice@mail.example.com");
    if (cert.encoded().size() == 0) GTEST_SKIP() << "the openssl tool is not available";
    // Without a subjectAltName, the subject's emailAddress attribute is the only mailbox.
    ASSERT_EQ(certSubjectAltName(cert), nullptr);
    EXPECT_TRUE(isExcluded(ExcludedSubtrees(constraints({}, {mail(".example.com")})), cert));
    EXPECT_FALSE(isExcluded(ExcludedSubtrees(constraints({}, {mail("example.com")})), cert));
    EXPECT_FALSE(isPermitted(PermittedSubtrees(constraints({mail("example.com")})), cert));
    EXPECT_TRUE(isPermitted(PermittedSubtrees(constraints({mail("mail.example.com")})), cert));
    // Constraints of other forms do not look at the attribute.
    EXPECT_TRUE(isPermitted(PermittedSubtrees(constraints({dns("nowhere.example")})), cert));
}

TEST(NameConstraintsTest, EmptiedDirectoryListAdmitsOnlyAnEmptySubject) {
    // Disjoint directory bases leave an emptied directory list.
    PermittedSubtrees p(constraints({dir({C("US")})}));
    p.intersectPermitted(constraints({dir({C("CA")})}));
    std::vector<uint8_t> b = vqtest::readFile(std::string(VQCRYPT_CERTS_DATA) + "/empty-subject-san.der");
    CCert emptySubject(CMemBlob(b.data(), uint32_t(b.size())));
    ASSERT_TRUE(emptySubject.subject().isEmpty());
    // An empty subject passes even the emptied list, while a certificate with a real subject fails
    // it.
    EXPECT_TRUE(isPermitted(p, emptySubject));
    EXPECT_FALSE(isPermitted(p, pkits("ValidDNnameConstraintsTest1EE")));
}
#endif

}  // namespace
