// The revocation checker's error objects: codes, getters, the line each one
// logs, equivalence, copies with their causes and visitor dispatch.
#include "vqpki/CRLCheckerErrors.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoggerCapture.h"
#include "TestUtil.h"

using VQCrypt::CCertName;
using VQCrypt::CRL;
using VQCrypt::CRLDownloadException;
using VQCrypt::CRLDownloadExceptionImpl;
using VQCrypt::CRLException;
using VQCrypt::CRLExceptionImpl;
using VQUtil::CMemBlob;
using VQUtil::CText;
using vqtest::hex;

namespace {

// One capture shared by every test: SetUp empties its lines and clears its fail flag. Setting fail
// makes log output fail, and the failure tests assume no line is recorded while it is set.
vqtest::LogCapture& g_log = vqtest::logCapture();

// Turns library text into a std::string through vqtest::utf8, so results can be compared with
// plain string literals.
std::string text(const VQUtil::IConstText& t) { return vqtest::utf8(t); }

// A CertificateList signed with sha256WithRSA by CN=CA, thisUpdate
// 2025-01-01, nextUpdate 2025-02-01, no entries.
const CMemBlob kCrl = hex(
    "3052303c300d06092a864886f70d01010b0500300d310b3009060355040313024341"
    "170d3235303130313030303030305a170d3235303230313030303030305a"
    "300d06092a864886f70d01010b0500030300abcd");
// The same without nextUpdate.
const CMemBlob kCrlNoNext = hex(
    "3043302d300d06092a864886f70d01010b0500300d310b3009060355040313024341"
    "170d3235303130313030303030305a300d06092a864886f70d01010b0500030300abcd");

// Each test reinstalls the capture logger at level 2 and starts with no recorded lines. The line
// counts asserted below depend on that empty start.
class CRLErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // The process logger lets only level 2 through, so a line written at
        // another level is missing from the record.
        vqtest::installCaptureLogger(2);
        g_log.lines.clear();
        g_log.fail = false;
    }
    // Clears fail again in case a test stops on a failed assertion before it resets the flag, so
    // the next test logs normally.
    void TearDown() override { g_log.fail = false; }
};

}  // namespace


namespace {

TEST_F(CRLErrors, EveryCRLCodeKeepsItsCodeAndCRLAndLogsOneLine) {
    const CRL crl(kCrl);
    for (int32_t code = 0; code <= 6; ++code) {
        SCOPED_TRACE(code);
        // Every construction logs, so the record is emptied per code for the size-1 check.
        g_log.lines.clear();
        CRLExceptionImpl e(crl, code, "CRLRevChecker", 120 + code);
        EXPECT_EQ(e.getCode(), code);
        EXPECT_STREQ(e.file(), "CRLRevChecker");
        EXPECT_EQ(e.line(), 120 + code);
        EXPECT_EQ(e.cause(), nullptr);
        ASSERT_NE(e.crl(), nullptr);
        // The stored CRL re-encodes to exactly the input bytes.
        EXPECT_TRUE(e.crl()->encode().toMemBlob().equals(kCrl));
        EXPECT_EQ(text(e.getIssuer()), "cn=CA");
        EXPECT_EQ(text(e.getThisUpdate()), "20250101000000Z");
        EXPECT_EQ(text(e.getNextUpdate()), "20250201000000Z");
        ASSERT_EQ(g_log.lines.size(), 1u);
        EXPECT_EQ(g_log.lines[0], "CRL revocation checker exception: " + std::to_string(code) + ": ");
    }
}

// Bytes that do not read as a CRL make the constructor replace the requested code with kOther. It
// keeps no CRL, returns empty text from every getter and logs nothing.
TEST_F(CRLErrors, ACRLThatCannotBeReadGivesCode6WithoutCRL) {
    struct Case {
        const char* name;
        CMemBlob bytes;
    } cases[] = {
        {"not DER", hex("0102030405")},
        {"truncated", CMemBlob(kCrl.data(), kCrl.size() - 10)},
        {"empty", CMemBlob()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.lines.clear();
        // The requested code is kOutsideValidity, yet the check expects kOther, so the code is
        // replaced.
        CRLExceptionImpl e{CRL(c.bytes), CRLException::kOutsideValidity, "CRLSources", 7};
        EXPECT_EQ(e.getCode(), CRLException::kOther);
        EXPECT_EQ(e.crl(), nullptr);
        EXPECT_TRUE(e.getIssuer().isEmpty());
        EXPECT_TRUE(e.getThisUpdate().isEmpty());
        EXPECT_TRUE(e.getNextUpdate().isEmpty());
        EXPECT_TRUE(g_log.lines.empty());
        // Without a CRL it is never the same as anything, itself included.
        EXPECT_FALSE(e.sameAs(e));
    }
}

TEST_F(CRLErrors, AMissingNextUpdateReadsAsEmptyText) {
    CRLExceptionImpl e(CRL(kCrlNoNext), CRLException::kDeltaCRL, "CRLSources", 1);
    EXPECT_EQ(e.getCode(), CRLException::kDeltaCRL);
    EXPECT_EQ(text(e.getThisUpdate()), "20250101000000Z");
    EXPECT_TRUE(e.getNextUpdate().isEmpty());
}

// Equivalence needs the same class, code and CRL encoding; file and line do not count. sameBytes
// differs from a in both file and line and still matches, in either direction.
TEST_F(CRLErrors, SameAsNeedsTheSameClassCodeAndCRLBytes) {
    const CRLExceptionImpl a(CRL(kCrl), 2, "A", 1);
    const CRLExceptionImpl sameBytes(CRL(CMemBlob(kCrl)), 2, "B", 99);  // another CRL object, same bytes
    const CRLExceptionImpl otherCode(CRL(kCrl), 1, "A", 1);
    const CRLExceptionImpl otherCrl(CRL(kCrlNoNext), 2, "A", 1);
    // Same code 2 and file/line as a, but another class, so it is not equivalent.
    const CRLDownloadExceptionImpl download(CText("http://ca/crl"), 2, "A", 1);
    const VQUtil::SimpleException simple(2, "A", 1);
    EXPECT_TRUE(a.sameAs(sameBytes));
    EXPECT_TRUE(sameBytes.sameAs(a));
    EXPECT_FALSE(a.sameAs(otherCode));
    EXPECT_FALSE(a.sameAs(otherCrl));
    EXPECT_FALSE(a.sameAs(download));
    EXPECT_FALSE(a.sameAs(simple));

    // Download errors compare class, code and location text; d2 differs from download only in file
    // and line.
    const CRLDownloadExceptionImpl d2(CText("http://ca/crl"), 2, "B", 5);
    const CRLDownloadExceptionImpl otherLoc(CText("http://ca/crl2"), 2, "A", 1);
    const CRLDownloadExceptionImpl otherDlCode(CText("http://ca/crl"), 0, "A", 1);
    EXPECT_TRUE(download.sameAs(d2));
    EXPECT_FALSE(download.sameAs(otherLoc));
    EXPECT_FALSE(download.sameAs(otherDlCode));
    EXPECT_FALSE(download.sameAs(a));
}

// Each download error logs one line of the form "CRL download error: <code> from location:
// <location>", and the getters return the location and position unchanged.
TEST_F(CRLErrors, DownloadCodesKeepTheLocationAndLogIt) {
    struct Case {
        int32_t code;
        const char* location;
    } cases[] = {
        {CRLDownloadException::kNoTransport, "ldap://dir.example/cn=CA?certificateRevocationList"},
        {CRLDownloadException::kNoLdapServer, "cn=CA"},
        {CRLDownloadException::kFetchFailed, "http://crl.example/ca.crl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_log.lines.clear();
        CRLDownloadExceptionImpl e(CText(c.location), c.code, "CRLSources", 40);
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(text(e.getLocation()), c.location);
        EXPECT_STREQ(e.file(), "CRLSources");
        EXPECT_EQ(e.line(), 40);
        ASSERT_EQ(g_log.lines.size(), 1u);
        EXPECT_EQ(g_log.lines[0],
                  "CRL download error: " + std::to_string(c.code) + " from location: " + c.location);
    }
}

// A directory name given as the location is stored as its text form, here "cn=CA". sameAs succeeds
// only with equal codes, so kNoLdapServer logs and compares as 1.
TEST_F(CRLErrors, DownloadOfADirectoryNameUsesTheNameText) {
    const CRL crl(kCrl);
    CRLDownloadExceptionImpl e(crl.issuer(), CRLDownloadException::kNoLdapServer, "CRLSources", 3);
    EXPECT_EQ(text(e.getLocation()), "cn=CA");
    EXPECT_TRUE(e.sameAs(CRLDownloadExceptionImpl(CText("cn=CA"), 1, "X", 0)));
    // Two lines: one from e, one from the temporary built for sameAs on the line above.
    ASSERT_EQ(g_log.lines.size(), 2u);
    EXPECT_EQ(g_log.lines[0], "CRL download error: 1 from location: cn=CA");
}

// With the log output failing, construction still completes: the code and the CRL survive and no
// line is recorded.
TEST_F(CRLErrors, AFailingLogOutputLeavesACRLExceptionWhole) {
    g_log.fail = true;
    CRLExceptionImpl e{CRL(kCrl), CRLException::kIssuerMismatch, "CRLSources", 9};
    // Reset before the assertions so later logging in this test works again.
    g_log.fail = false;
    EXPECT_EQ(e.getCode(), CRLException::kIssuerMismatch);
    ASSERT_NE(e.crl(), nullptr);
    EXPECT_TRUE(g_log.lines.empty());
}

// The download error likewise keeps its code and location when logging fails.
TEST_F(CRLErrors, AFailingLogOutputDoesNotStopADownloadError) {
    g_log.fail = true;
    CRLDownloadExceptionImpl e(CText("http://x/"), 2, "CRLSources", 3);
    g_log.fail = false;
    EXPECT_EQ(e.getCode(), 2);
    EXPECT_EQ(text(e.getLocation()), "http://x/");
}

// Collects the kind of each link of a chain through the visitors.
class KindVisitor : public VQUtil::BaseVisitor,
                    public VQUtil::Visitor<const CRLException>,
                    public VQUtil::Visitor<const CRLDownloadException>,
                    public VQUtil::Visitor<const VQUtil::SimpleException> {
public:
    // One entry per chain link, in the order ChainIterator visits them.
    std::vector<std::string> kinds;
    void visit(const CRLException& e) override { kinds.push_back("crl " + std::to_string(e.getCode())); }
    void visit(const CRLDownloadException& e) override {
        kinds.push_back("download " + std::to_string(e.getCode()));
    }
    // SimpleException exposes its value through code(), not getCode(). The value is unsigned, so
    // 0x30000001 prints as 805306369.
    void visit(const VQUtil::SimpleException& e) override { kinds.push_back("simple " + std::to_string(e.code())); }
    // Reached for a link with no matching read-only visitor, such as a plain CErr.
    void fallback() override { kinds.push_back("other"); }
};

// A default-constructed ChainIterator is the end. The walk starts at e itself and follows each
// cause in turn.
std::vector<std::string> kindsOf(const VQUtil::ChainedException& e) {
    KindVisitor v;
    for (VQUtil::ChainIterator it(&e), end; it != end; ++it) it->accept(v);
    return v.kinds;
}

TEST_F(CRLErrors, CausesChainAndCopyWithTheError) {
    // The checker's usage: a code 3 or 6 error gets the caught error as cause.
    struct Case {
        int32_t code;
        std::unique_ptr<VQUtil::ChainedException> cause;
        std::vector<std::string> kinds;
    };
    std::vector<Case> cases;
    cases.push_back({CRLException::kNoValidIssuer,
                     std::make_unique<VQUtil::SimpleException>(0x30000001, "Chain", 1),
                     {"crl 3", "simple 805306369"}});
    cases.push_back({CRLException::kOther,
                     std::make_unique<CRLDownloadExceptionImpl>(CText("http://x/"), 2, "CRLSources", 2),
                     {"crl 6", "download 2"}});
    // CErr has no visitor interface here, so its link shows as "other".
    cases.push_back({CRLException::kOther, std::make_unique<VQUtil::CErr>("X", 1), {"crl 6", "other"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.code);
        CRLExceptionImpl e(CRL(kCrl), c.code, "CRLRevChecker", 9);
        // setCause takes a reference. Afterwards the chain is e followed by its cause, as the
        // first kindsOf check expects.
        e.setCause(*c.cause);
        EXPECT_EQ(kindsOf(e), c.kinds);

        // A clone is deep: the CRL and the cause chain outlive the original.
        std::unique_ptr<VQUtil::ChainedException> copy(e.clone());
        // Kept only to compare addresses: the clone's cause must be a different object.
        const VQUtil::ChainedException* originalCause = e.cause();
        {
            // Moving e into a scoped object lets that object be destroyed before the copy is
            // examined. The copy must then still hold its CRL, position and chain.
            CRLExceptionImpl gone(std::move(e));
        }
        auto* k = dynamic_cast<CRLExceptionImpl*>(copy.get());
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getCode(), c.code);
        ASSERT_NE(k->crl(), nullptr);
        EXPECT_EQ(text(k->getIssuer()), "cn=CA");
        EXPECT_NE(k->cause(), originalCause);
        EXPECT_EQ(kindsOf(*copy), c.kinds);
        EXPECT_STREQ(k->file(), "CRLRevChecker");
        EXPECT_EQ(k->line(), 9);
    }
}

// outer and inner are equivalent (same class, code 4 and CRL), so setCause drops inner. inner's
// own cause, 0x21000003 (553648131), stays linked under middle, giving three links instead of
// four.
TEST_F(CRLErrors, AnEquivalentErrorDeeperInTheChainIsDropped) {
    CRLExceptionImpl inner(CRL(kCrl), 4, "CRLRevChecker", 1);
    inner.setCause(VQUtil::SimpleException(0x21000003, "BER", 1));
    VQUtil::SimpleException middle(0x30000002, "Chain", 2);
    middle.setCause(inner);
    CRLExceptionImpl outer(CRL(kCrl), 4, "CRLRevChecker", 3);
    outer.setCause(middle);
    EXPECT_EQ(kindsOf(outer), (std::vector<std::string>{"crl 4", "simple 805306370", "simple 553648131"}));

    // A download error under an equivalent one goes too.
    CRLDownloadExceptionImpl d1(CText("http://x/"), 2, "A", 1);
    // The cause is equivalent to d1 (file and line are ignored), so no cause is kept at all.
    d1.setCause(CRLDownloadExceptionImpl(CText("http://x/"), 2, "B", 2));
    EXPECT_EQ(d1.cause(), nullptr);
}

TEST_F(CRLErrors, VisitorsSeeTheInterfaceOrFallBack) {
    // Implements only the non-const visitor interfaces, so each accept on a const object falls
    // back.
    struct Mutable : VQUtil::BaseVisitor, VQUtil::Visitor<CRLException>, VQUtil::Visitor<CRLDownloadException> {
        int crl = 0, download = 0, other = 0;
        void visit(CRLException&) override { ++crl; }
        void visit(CRLDownloadException&) override { ++download; }
        void fallback() override { ++other; }
    } v;
    CRLExceptionImpl c(CRL(kCrl), 0, "A", 1);
    CRLDownloadExceptionImpl d(CText("u"), 0, "A", 1);
    c.accept(v);
    d.accept(v);
    // The read-only visitor interfaces are separate: a visitor of mutable
    // errors falls back for const objects.
    static_cast<const CRLExceptionImpl&>(c).accept(v);
    // c and d visited as mutable objects each hit their own visit; the const call on c counts as
    // other.
    EXPECT_EQ(v.crl, 1);
    EXPECT_EQ(v.download, 1);
    EXPECT_EQ(v.other, 1);

    KindVisitor k;
    // c is not const here and KindVisitor has only read-only forms, so this falls back; the const
    // call on d reaches "download 0".
    c.accept(k);  // only read-only forms: falls back
    static_cast<const CRLDownloadExceptionImpl&>(d).accept(k);
    EXPECT_EQ(k.kinds, (std::vector<std::string>{"other", "download 0"}));
}

}  // namespace
