// Shared pieces of the revocation tests: the fixture files, a capture of the
// SDK logger's lines, the stand-in for document verification and a test
// fixture that runs the CRL revocation checker over one chain.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqcrypt/Cert.h"
#include "vqpki/CRLCheckerErrors.h"
#include "vqpki/CRLRevChecker.h"
#include "vqpki/CertGraph.h"
#include "vqpki/CertProps.h"
#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/PrefContext.h"
#include "vqpki/SigFactory.h"

namespace vqrevtest {

inline VQUtil::CMemBlob fileBlob(const std::string& path) {
    const std::vector<uint8_t> bytes = vqtest::readFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return VQUtil::CMemBlob(bytes.data(), uint32_t(bytes.size()));
}
inline VQUtil::CMemBlob fixture(const std::string& name) { return fileBlob(std::string(VQCRYPT_REVOCATION_DATA) + "/" + name); }
inline VQUtil::CMemBlob pkitsCert(const std::string& name) {
    return fileBlob(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/" + name + ".crt");
}
inline VQUtil::CMemBlob pkitsCRL(const std::string& name) {
    return fileBlob(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/crls/" + name + ".crl");
}

// UTF-8 of a text, or the bytes of a blob, without trailing zero bytes.
inline std::string text(const VQUtil::IConstMem& bytes) {
    std::string s = vqtest::str(bytes);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}
inline std::string text(const VQUtil::CText& t) { return text(t.toBlob(VQUtil::kUTF8String)); }

inline VQUtil::CTime timeOf(const char* generalized) {
    VQUtil::CTime t;
    t.fromBytes(VQUtil::CConstMem(generalized, uint32_t(std::char_traits<char>::length(generalized))),
                VQUtil::kGeneralizedTime);
    return t;
}
// The validation time of the fixtures, and one inside the PKITS validity.
inline VQUtil::CTime sessionTime() { return timeOf("20270601000000Z"); }
inline VQUtil::CTime pkitsTime() { return timeOf("20200101000000Z"); }

// Every line written to the process logger, at every level.
inline std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
}
class CaptureSink : public VQUtil::ILoggerSink {
public:
    void writeLine(const VQUtil::IConstText& t) override {
        logLines().push_back(pending_ + text(VQUtil::CText(t)));
        pending_.clear();
    }
    void writeIndent(int32_t count) override { pending_.append(std::string(count > 0 ? count : 0, ' ')); }

private:
    std::string pending_;
};
inline void captureLog() {
    static bool installed = [] {
        VQUtil::Logger& logger = VQPKI::defaultLogger();
        logger.setLevelMask(0xFFFFFFFFu);
        logger.setTimeStamps(false);
        logger.addSink(new CaptureSink);
        return true;
    }();
    (void)installed;
    logLines().clear();
}
inline bool hasLogLine(const std::string& part) {
    for (const std::string& l : logLines())
        if (l.find(part) != std::string::npos) return true;
    return false;
}
// The codes of the CRL errors made, from their log lines.
inline std::vector<int32_t> loggedErrorCodes() {
    static const std::string kPrefix = "CRL revocation checker exception: ";
    std::vector<int32_t> codes;
    for (const std::string& l : logLines()) {
        const auto at = l.find(kPrefix);
        if (at != std::string::npos) codes.push_back(std::stoi(l.substr(at + kPrefix.size())));
    }
    return codes;
}

// Document verification as these tests see it: the CRL's signature checked
// with the candidate issuer's key (0 good, 1 bad), or a forced result.
struct FakeVerify {
    int32_t forced = -1;
    // "VQPKI" "Verify:ReqRevCheck" of each call's preferences.
    std::vector<int32_t> requirements;
};
inline FakeVerify& fakeVerify() {
    static FakeVerify state;
    return state;
}
inline int32_t fakeVerifyDocument(const VQPKI::IPrefContext& prefs, int32_t type, const VQUtil::CMemBlob& signature,
                                  VQUtil::IDataSource& data, const VQUtil::CMemBlob& signerCertificate) {
    fakeVerify().requirements.push_back(prefs.getInt("VQPKI", "Verify:ReqRevCheck", -1));
    if (fakeVerify().forced >= 0) return fakeVerify().forced;
    VQCrypt::CCert signer(signerCertificate);
    VQPKI::RFC3279SigParser parser(type, &signature, &data);
    return parser.verify(*signer.publicKey());
}

// Runs the checker over one chain with a preference cabinet and evidence of
// the test's choosing.
class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VQPKI::initialize();
        reset();
    }
    void TearDown() override {
        chain_.reset();
        checker_.reset();
        context_.reset();
        VQPKI::terminate();
    }

    void reset() {
        chain_.reset();
        checker_.reset(new VQCrypt::CRLRevChecker(nullptr));
        context_.reset(new VQPKI::Context());
        prefs_ = VQUtil::CCab();
        evidence_ = VQUtil::CCab();
        fakeVerify() = FakeVerify();
        captureLog();
    }

    VQPKI::Context& context() { return *context_; }
    VQCrypt::CRLRevChecker& checker() { return *checker_; }
    VQUtil::CCab& evidence() { return evidence_; }
    VQUtil::CCab& prefsCab() { return prefs_; }

    void makeChain(const std::vector<VQUtil::CMemBlob>& certs) {
        chain_.reset(new VQPKI::CertChainImpl);
        for (const VQUtil::CMemBlob& c : certs) chain_->appendLink("PKC", c);
    }
    static VQUtil::CCab numbered(const std::vector<VQUtil::CMemBlob>& blobs) {
        VQUtil::CCab cab;
        for (size_t i = 0; i < blobs.size(); ++i) cab.setBlob(int32_t(i), blobs[i]);
        return cab;
    }
    void setEvidenceCRLs(const std::vector<VQUtil::CMemBlob>& crls) { evidence_.setCab("CRL", numbered(crls)); }
    void setEvidenceCerts(const std::vector<VQUtil::CMemBlob>& certs) { evidence_.setCab("Certs", numbered(certs)); }
    VQUtil::CCab section(const char* name) {
        if (!prefs_.has(name)) prefs_.setCab(name, VQUtil::CCab());
        return prefs_.getCab(name);
    }
    void setPref(const char* sec, const char* key, int32_t v) { section(sec).setInt(key, v); }
    void setPref(const char* sec, const char* key, bool v) { section(sec).setBool(key, v); }
    void setPref(const char* sec, const char* key, const char* v) { section(sec).setText(key, v); }

    // One chain in its own session, as the services run it.
    void check(const VQUtil::CTime& time) {
        checker_->beginSession(*context_, time);
        checkOpen();
        checker_->endSession(*context_);
    }
    void checkOpen() {
        VQPKI::CabPrefContext prefs(prefs_);
        VQPKI::ICertSource source;
        checker_->checkChain(*context_, prefs, source, chain_->beginLinks(), chain_->endLinks(), evidence_);
    }
    void clearLog() { logLines().clear(); }

    VQPKI::IChainLink& link(size_t i) {
        VQPKI::LinkIterator it = chain_->beginLinks();
        while (i--) ++it;
        return *it;
    }
    size_t linkCount() {
        size_t n = 0;
        for (VQPKI::LinkIterator it = chain_->beginLinks(), e = chain_->endLinks(); it != e; ++it) ++n;
        return n;
    }
    // The statuses of every link after the anchor.
    std::vector<int32_t> statuses() {
        std::vector<int32_t> out;
        for (size_t i = 1; i < linkCount(); ++i) out.push_back(VQPKI::getLinkRevStatus(link(i)));
        return out;
    }
    int32_t reasonOf(size_t i) {
        VQUtil::CCab& cab = link(i).properties();
        if (!cab.has("RevStatus") || !cab.getCab("RevStatus").has("RevocationReason")) return -1;
        return cab.getCab("RevStatus").getInt("RevocationReason");
    }
    uint32_t errorCount(size_t i) {
        VQUtil::CCab& cab = link(i).properties();
        if (!cab.has("RevStatus") || !cab.getCab("RevStatus").has("Errors")) return 0;
        return cab.getCab("RevStatus").getCab("Errors").size();
    }

private:
    std::unique_ptr<VQPKI::Context> context_;
    std::unique_ptr<VQCrypt::CRLRevChecker> checker_;
    std::unique_ptr<VQPKI::CertChainImpl> chain_;
    VQUtil::CCab prefs_;
    VQUtil::CCab evidence_;
};

}  // namespace vqrevtest
