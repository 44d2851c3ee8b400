// Replays the BER decoder's fuzz target over a seed corpus and a bounded
// number of deterministic mutations of it.
#include <filesystem>

#include "TestUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The 16 inline encodings come first, then the listed vector files; a file that reads back empty
// is skipped.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    const char* inline_seeds[] = {
        "30 03 02 01 05", "30 80 02 01 05 00 00", "24 80 04 02 41 42 04 01 43 00 00", "03 03 00 80 00",
        "23 80 03 02 00 F0 03 02 04 A0 00 00", "17 0D 30 37 30 35 30 31 31 32 30 30 30 30 5A",
        "18 0F 32 30 30 37 30 35 30 31 31 32 30 30 30 30 5A", "06 09 2A 86 48 86 F7 0D 01 01 01",
        "31 06 02 01 05 04 01 02", "A0 03 02 01 02", "1F 81 48 00", "0C 02 61 62", "1E 02 00 41",
        "30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00", "2C 80 04 01 61 04 01 62 00 00", "0A 01 01",
    };
    for (const char* s : inline_seeds) {
        VQUtil::CMemBlob b = vqtest::hex(s);
        out.emplace_back(b.data(), b.data() + b.size());
    }
    const char* files[] = {
        "/x509/PKITS_data/certs/TrustAnchorRootCertificate.crt",
        "/x509/PKITS_data/certs/UIDCACert.crt",
        "/x509/PKITS_data/crls/TrustAnchorRootCRL.crl",
        "/x509/PKITS_data/certs/ValidGeneralizedTimenotBeforeDateTest4EE.crt",
    };
    for (const char* f : files) {
        std::vector<uint8_t> b = vqtest::readFile(std::string(VQCRYPT_VECTORS) + f);
        if (!b.empty()) out.push_back(std::move(b));
    }
    return out;
}

// xorshift32: the same sequence on every run.
struct Rng {
    // A nonzero start; xorshift never turns a nonzero state to zero.
    uint32_t s = 0x9E3779B9u;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Returns a value in [0, n), and 0 when n is 0, so no modulo by zero happens.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

void mutate(std::vector<uint8_t>& b, Rng& rng) {
    static const uint8_t interesting[] = {0x00, 0x01, 0x1F, 0x20, 0x7F, 0x80, 0x81, 0x84, 0x85, 0xFF};
    // One to four edits per mutation.
    int steps = 1 + int(rng.below(4));
    // Stops early once erasing or truncating has emptied the buffer.
    for (int i = 0; i < steps && !b.empty(); ++i) {
        uint32_t at = rng.below(uint32_t(b.size()));
        switch (rng.below(6)) {
            // Cases in order: flip one bit, overwrite with a chosen byte, insert a chosen byte,
            // erase one byte, truncate, duplicate a run.
            case 0: b[at] ^= uint8_t(1u << rng.below(8)); break;
            case 1: b[at] = interesting[rng.below(sizeof interesting)]; break;
            case 2: b.insert(b.begin() + at, interesting[rng.below(sizeof interesting)]); break;
            case 3: b.erase(b.begin() + at); break;
            // Keeps the first at+1 octets.
            case 4: b.resize(at + 1); break;
            case 5: {
                // Copies a run of 1 to 8 octets starting at at to a random position; this is
                // skipped when the run would pass the end.
                uint32_t len = 1 + rng.below(8);
                if (at + len <= b.size()) b.insert(b.begin() + rng.below(uint32_t(b.size())), b.begin() + at, b.begin() + at + len);
                break;
            }
        }
    }
}

TEST(BerFuzzReplay, SeedsAndMutations) {
    std::vector<std::vector<uint8_t>> corpus = seeds();
    // The 16 inline seeds alone meet this bound, so missing files do not fail the test.
    ASSERT_GE(corpus.size(), 16u);
    // Each seed first runs once unmutated.
    for (const auto& s : corpus) LLVMFuzzerTestOneInput(s.data(), s.size());
    Rng rng;
    for (int i = 0; i < 4000; ++i) {
        // Each mutation starts from a fresh copy of a seed, so edits do not pile up across
        // iterations.
        std::vector<uint8_t> input = corpus[rng.below(uint32_t(corpus.size()))];
        mutate(input, rng);
        // An exact-size heap copy, so that any read beyond the input is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
        // For an empty input one octet is still allocated, so the pointer is valid while size 0 is
        // passed.
        std::copy(input.begin(), input.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), input.size());
    }
}

}  // namespace
