/*
 * Checks the digest contexts against hash vector files and a few fixed cases. One parameterized
 * suite reads each Len/Msg/MD record and feeds the message in two halves. Another replays the
 * Monte Carlo chains, where each step digests the three previous results joined together. The
 * plain tests cover MD2 fed byte by byte, reuse of a context after finish, which OIDs select an
 * algorithm, the error for finishing without input, and the chunk sizes digestSource reads from a
 * data source.
 */
#include <cstring>
#include <fstream>

#include "TestUtil.h"
#include "vqcrypt/Digest.h"

using namespace VQCrypt;

namespace {

// Both fields hold hex text exactly as the vector file gives it.
struct Vector {
    std::string msg, md;
};

// Reads the Len/Msg/MD records of a hash vector file (a Len of 0 stands for
// the empty message).
std::vector<Vector> readVectors(const std::string& path) {
    // Lines match by prefix and any other line is skipped; the last Len and Msg seen are kept, so
    // each MD line becomes one record with the message read before it.
    std::ifstream in(path);
    std::vector<Vector> out;
    std::string line, len, msg;
    while (std::getline(in, line)) {
        // Strips the carriage return of CRLF files so the values carry no trailing '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Returns a pointer into line just past the key, or nullptr; it is read at once, before
        // the next getline replaces line.
        auto value = [&](const char* key) -> const char* {
            std::size_t n = std::strlen(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        // A Len of "0" makes the message empty whatever the Msg line holds.
        if (const char* v = value("Len = ")) len = v;
        else if (const char* v = value("Msg = ")) msg = len == "0" ? "" : v;
        else if (const char* v = value("MD = ")) out.push_back({msg, v});
    }
    return out;
}

// Removes the spaces from vqtest::toHex output and lowercases it, so it compares directly with the
// files' MD strings.
std::string lowerHex(const VQUtil::IConstMem& m) {
    std::string s = vqtest::toHex(m);
    std::string out;
    for (char c : s)
        if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An algorithm ID from a known OID, with no parameters.
CAlgorithmID algorithm(int known) { return CAlgorithmID(COID(known), nullptr); }

// A file under hashes/ and the OID of the algorithm its digests use.
struct VectorFile {
    const char* path;
    int known;
};

class DigestVectors : public testing::TestWithParam<VectorFile> {};

TEST_P(DigestVectors, EveryVectorMatches) {
    std::vector<Vector> vectors = readVectors(std::string(VQCRYPT_VECTORS "/hashes/") + GetParam().path);
    ASSERT_FALSE(vectors.empty()) << GetParam().path;
    // One context serves every vector, which relies on finish resetting it for the next message.
    CDigestContext ctx(algorithm(GetParam().known));
    for (const Vector& v : vectors) {
        VQUtil::CMemBlob msg = vqtest::hex(v.msg);
        // A context refuses to finish unfed, so the empty message has no digest here.
        if (msg.size() == 0) continue;
        // Fed in two pieces, to exercise incremental updates.
        uint32_t half = msg.size() / 2;
        ctx.update(VQUtil::CConstMem(msg.data(), half));
        ctx.update(VQUtil::CConstMem(msg.data() + half, msg.size() - half));
        EXPECT_EQ(lowerHex(ctx.finish()), v.md) << GetParam().path << " Msg=" << v.msg.substr(0, 40);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DigestVectors,
    testing::Values(VectorFile{"SHA1/SHA1ShortMsg.rsp", KnownOID::SHA1}, VectorFile{"SHA1/SHA1LongMsg.rsp", KnownOID::SHA1},
                    VectorFile{"SHA2/SHA256ShortMsg.rsp", KnownOID::SHA256},
                    VectorFile{"SHA2/SHA256LongMsg.rsp", KnownOID::SHA256},
                    VectorFile{"SHA2/SHA384ShortMsg.rsp", KnownOID::SHA384},
                    VectorFile{"SHA2/SHA384LongMsg.rsp", KnownOID::SHA384},
                    VectorFile{"SHA2/SHA512ShortMsg.rsp", KnownOID::SHA512},
                    VectorFile{"SHA2/SHA512LongMsg.rsp", KnownOID::SHA512},
                    VectorFile{"MD5/rfc-1321.txt", KnownOID::MD5},
                    VectorFile{"ripemd160/ripevectors.txt", KnownOID::RIPEMD160}),
    [](const testing::TestParamInfo<VectorFile>& info) {
        // The test name is the path with every non-alphanumeric character replaced, e.g.
        // "SHA1/SHA1ShortMsg.rsp" becomes "SHA1_SHA1ShortMsg_rsp".
        std::string name = info.param.path;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The Monte Carlo chains of the SHA files: 100 checkpoints of 1000 chained
// digests (the first 10 checkpoints in the slower sanitizer build).
#ifdef TESSARY_ASAN
constexpr std::size_t kMonteCheckpoints = 10;
#else
constexpr std::size_t kMonteCheckpoints = 100;
#endif
class DigestMonte : public testing::TestWithParam<VectorFile> {};

TEST_P(DigestMonte, ChainMatches) {
    std::ifstream in(std::string(VQCRYPT_VECTORS "/hashes/") + GetParam().path);
    std::string line, seed;
    std::vector<std::string> expected;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Seed = ", 0) == 0) seed = line.substr(7);
        if (line.rfind("MD = ", 0) == 0) expected.push_back(line.substr(5));
    }
    // Every file is required to list 100 checkpoints, even when fewer are checked.
    ASSERT_EQ(expected.size(), 100u);
    CDigestContext ctx(algorithm(GetParam().known));
    // A window of the last three digests, all starting as the seed.
    VQUtil::CMemBlob md[3] = {vqtest::hex(seed), vqtest::hex(seed), vqtest::hex(seed)};
    // Drops the checkpoints beyond kMonteCheckpoints, so the sanitizer build stops after 10.
    expected.resize(kMonteCheckpoints);
    for (const std::string& want : expected) {
        // Each checkpoint restarts the window with three copies of the previous checkpoint's
        // result.
        md[0] = md[1] = md[2];
        for (int i = 0; i < 1000; ++i) {
            // Digests md[0], md[1] and md[2] in order, then slides the window by one; after 1000
            // steps md[2] is the checkpoint value.
            for (auto& m : md) ctx.update(m);
            VQUtil::CMemBlob next = ctx.finish();
            md[0] = md[1];
            md[1] = md[2];
            md[2] = next;
        }
        ASSERT_EQ(lowerHex(md[2]), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DigestMonte,
                         testing::Values(VectorFile{"SHA1/SHA1Monte.rsp", KnownOID::SHA1},
                                         VectorFile{"SHA2/SHA256Monte.rsp", KnownOID::SHA256},
                                         VectorFile{"SHA2/SHA384Monte.rsp", KnownOID::SHA384},
                                         VectorFile{"SHA2/SHA512Monte.rsp", KnownOID::SHA512}));

TEST(Digest, Md2TestSuite) {
    struct Case { const char* msg; const char* md; } cases[] = {
        {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    // Built from MD2Params rather than an OID. Each case is checked both through per-byte updates
    // and through a single digestBlob call.
    CDigestContext ctx(CAlgorithmID{MD2Params()});
    for (const Case& c : cases) {
        std::string m = c.msg;
        for (char ch : m) ctx.update(VQUtil::CConstMem(&ch, 1));  // byte by byte
        EXPECT_EQ(lowerHex(ctx.finish()), c.md) << c.msg;
        EXPECT_EQ(lowerHex(digestBlob(CAlgorithmID{MD2Params()}, vqtest::bytes(m))), c.md) << c.msg;
    }
}

TEST(Digest, Sha256OfAbcInOneOrThreeCalls) {
    const char* want = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    CDigestContext ctx(CAlgorithmID{SHA256Params()});
    ctx.update(vqtest::bytes("abc"));
    EXPECT_EQ(lowerHex(ctx.finish()), want);
    // The same context, reset by the previous finish, must give the same digest for three
    // one-letter updates.
    for (const char* piece : {"a", "b", "c"}) ctx.update(vqtest::bytes(piece));
    EXPECT_EQ(lowerHex(ctx.finish()), want);
    EXPECT_EQ(lowerHex(digestBlob(CAlgorithmID{RIPEMD160Params()}, vqtest::bytes("abc"))),
              "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Digest, AlgorithmSelection) {
    // A signature OID selects its hash algorithm. An RSAEncryption OID still yields a working
    // context with a 20-byte digest, while MD4 and DSA are refused with 0x22000005.
    CDigestContext bySig(algorithm(KnownOID::SHA256WithRSA));
    EXPECT_TRUE(bySig.algorithmID().getOID().isKnown(KnownOID::SHA256));
    CDigestContext byRsa(algorithm(KnownOID::RSAEncryption));
    byRsa.update(vqtest::bytes("abc"));
    EXPECT_EQ(byRsa.finish().size(), 20u);
    EXPECT_SDK_ERROR(CDigestContext(algorithm(KnownOID::MD4)), 0x22000005);
    EXPECT_SDK_ERROR(CDigestContext(algorithm(KnownOID::DSA)), 0x22000005);
}

TEST(Digest, FinishNeedsInputAndResets) {
    CDigestContext ctx(CAlgorithmID{SHA1Params()});
    // Finishing with no input, or with only an empty update, raises the same error pair. After a
    // finish, "abc" alone gives the SHA-1 of "abc", so the earlier "first" left no trace.
    EXPECT_SDK_ERROR(ctx.finish(), 0x21000015, 0x10000009);
    ctx.update(VQUtil::CMemBlob());
    EXPECT_SDK_ERROR(ctx.finish(), 0x21000015, 0x10000009);
    ctx.update(vqtest::bytes("first"));
    ctx.finish();
    ctx.update(vqtest::bytes("abc"));
    EXPECT_EQ(lowerHex(ctx.finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    CDigestContext r(CAlgorithmID{RIPEMD160Params()});
    EXPECT_SDK_ERROR(r.finish(), 0x21000015, 0x10000009);
}

// A data source that records the sizes it hands out.
class CountingSource : public VQUtil::IDataSource {
public:
    // Wraps a CDataSource and appends the size of every read to sizes.
    explicit CountingSource(const VQUtil::IConstMem& m) : src_(m) {}
    void rewind() override { src_.rewind(); }
    bool hasMore() const override { return src_.hasMore(); }
    VQUtil::CConstMem read(uint32_t n) override {
        VQUtil::CConstMem m = src_.read(n);
        sizes.push_back(m.size());
        return m;
    }
    std::vector<uint32_t> sizes;

private:
    VQUtil::CDataSource src_;
};

TEST(Digest, SourceIsFedInPieces) {
    VQUtil::CMemBlob data;
    data.resize(200000, 'x');
    CountingSource src(data);
    // digestSource rewinds first, so all 200000 bytes are read: 3 × 65535 = 196605, plus a last
    // read of 3395.
    src.read(10);  // digestSource rewinds first
    src.sizes.clear();
    VQUtil::CMemBlob md = digestSource(CAlgorithmID{SHA256Params()}, src);
    EXPECT_EQ(src.sizes, (std::vector<uint32_t>{65535, 65535, 65535, 3395}));
    EXPECT_TRUE(md.equals(digestBlob(CAlgorithmID{SHA256Params()}, data)));
}

}  // namespace
