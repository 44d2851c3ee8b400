// Verification sessions: initial values, deep copies, the digest computed on
// demand, and ownership of graphs, records and sub-sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TestUtil.h"
#include "vqcrypt/Digest.h"
#include "vqpki/CertProps.h"
#include "vqpki/Sessions.h"

using namespace VQPKI;
using VQUtil::CMemBlob;

namespace {

// A data source over a text that counts its rewinds and can fail.
class CountingSource : public VQUtil::IDataSource {
public:
    // A source that serves text in chunks and counts its rewinds. When fail is set, every read
    // throws instead.
    explicit CountingSource(std::string text, bool fail = false) : text_(std::move(text)), fail_(fail) {}
    void rewind() override {
        ++rewinds;
        pos_ = 0;
    }
    bool hasMore() const override { return pos_ < text_.size(); }
    VQUtil::CConstMem read(uint32_t count) override {
        // The throw comes before any bytes are handed out, so a failing source never yields data.
        if (fail_) throw VQUtil::SimpleException(0x10000001, "CountingSource", 1);
        // A read returns at most the bytes that are left. At the end of the text it returns an
        // empty chunk, not an error.
        uint32_t n = std::min<uint32_t>(count, uint32_t(text_.size() - pos_));
        VQUtil::CConstMem m(text_.data() + pos_, n);
        pos_ += n;
        return m;
    }
    int rewinds = 0;

private:
    std::string text_;
    bool fail_;
    size_t pos_ = 0;
};

// A new document session starts with signature type -1 and with the value 2 for all three results.
// It has no graph, data source, signature, preference entry, record or sub-session. Its time lies
// between the clocks taken just before and just after construction.
TEST(Sessions, FreshDocumentSession) {
    VQUtil::CTime before;
    CDocVerSession session("Doc");
    VQUtil::CTime after;
    EXPECT_EQ(session.getType(), "Doc");
    EXPECT_EQ(session.getSignatureType(), -1);
    EXPECT_EQ(session.getSignatureResult(), 2);
    EXPECT_EQ(session.getChainStatus(), 2);
    EXPECT_EQ(session.getResult(), 2);
    EXPECT_FALSE(session.isTimeFromTimestamp());
    // getTime returns a new object, which the caller owns.
    std::unique_ptr<VQUtil::CTime> t(session.getTime());
    EXPECT_FALSE(*t < before);
    EXPECT_FALSE(*t > after);
    EXPECT_EQ(session.getGraph(), nullptr);
    EXPECT_EQ(session.getDataSource(), nullptr);
    EXPECT_EQ(session.getSignature().size(), 0u);
    EXPECT_FALSE(session.getPreferences().has("VQPKI", "Verify:ReqRevCheck"));
    EXPECT_EQ(session.authenticatedRecordsBegin(), session.authenticatedRecordsEnd());
    EXPECT_EQ(session.subSessionsBegin(), session.subSessionsEnd());
}

// setGraph stores a clone. The chain and the property added to the local graph afterwards do not
// show up: the held graph has one chain, and that chain has no ID.
TEST(Sessions, GraphIsHeldAsAClone) {
    CDocVerSession session("Doc");
    CertGraphImpl graph;
    graph.addChain()->appendLink("PKC", vqtest::bytes("end"));
    session.setGraph(graph);
    graph.addChain();
    graph.beginChains()->properties().setInt("ID", 3);
    ICertGraph* held = session.getGraph();
    ASSERT_NE(held, nullptr);
    ChainIterator c = held->beginChains();
    EXPECT_FALSE(c->properties().has("ID"));
    ++c;
    EXPECT_EQ(c, held->endChains());
}

// clone keeps the dynamic class, so the cast to IRevocationVerSession succeeds. It copies the
// type, the result and the preferences. The records are deep copies: they sit at other addresses,
// and setting the copy's status to 0 leaves the original at 2. Sub-sessions are copied as well.
TEST(Sessions, CloneCopiesRecordsAndKeepsTheClass) {
    CRevocationVerSession session("CRL");
    CPropAttributes a, b;
    setAttributeID(a, "1.2.3");
    setAttributeID(b, "1.2.4");
    session.addAuthenticatedRecord(a);
    session.addAuthenticatedRecord(b);
    session.addSubSession(new CDocVerSession("Doc"));
    session.setSignatureResult(0);
    VQUtil::CCab prefs, section, verify;
    verify.setInt("ReqRevCheck", 0);
    section.setCab("Verify", verify);
    prefs.setCab("VQPKI", section);
    session.setPreferences(CabPrefContext(prefs));

    std::unique_ptr<IBaseSession> copy(session.clone());
    auto* rev = dynamic_cast<IRevocationVerSession*>(copy.get());
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(rev->getType(), "CRL");
    EXPECT_EQ(rev->getSignatureResult(), 0);
    EXPECT_EQ(rev->getPreferences().getInt("VQPKI", "Verify:ReqRevCheck", 2), 0);
    auto r = rev->authenticatedRecordsBegin();
    EXPECT_NE(&*r, &*session.authenticatedRecordsBegin());
    setAttributeStatus(*r, 0);
    EXPECT_EQ(getAttributeStatus(*session.authenticatedRecordsBegin()), 2);
    EXPECT_EQ(getAttributeID(*++r), "1.2.4");
    EXPECT_EQ(++r, rev->authenticatedRecordsEnd());
    EXPECT_NE(&*rev->subSessionsBegin(), &*session.subSessionsBegin());
}

// The first getDocumentDigest rewinds the source once and hashes it. The second call uses the
// stored digest, so the rewind count stays at 1.
TEST(Sessions, DocumentDigestIsComputedOnce) {
    CBaseSession session("Doc");
    CountingSource source("abc");
    session.setDataSource(&source);
    session.setDigestAlgorithm(VQCrypt::CAlgorithmID(VQCrypt::SHA256Params()));
    EXPECT_EQ(vqtest::toHex(session.getDocumentDigest()),
              vqtest::toHex(vqtest::hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
    session.getDocumentDigest();
    EXPECT_EQ(source.rewinds, 1);

    CBaseSession failing("Doc");
    CountingSource broken("abc", true);
    failing.setDataSource(&broken);
    failing.setDigestAlgorithm(VQCrypt::CAlgorithmID(VQCrypt::SHA1Params()));
    // The source's exception reaches the caller wrapped in a ChainedException.
    EXPECT_THROW(failing.getDocumentDigest(), VQUtil::ChainedException);
    failing.setDataSource(nullptr);
    // With no data source set, the digest is an empty blob.
    EXPECT_EQ(failing.getDocumentDigest().size(), 0u);
}

}  // namespace
