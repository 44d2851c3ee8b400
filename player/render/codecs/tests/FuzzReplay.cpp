// Replays a fuzz target over its seed corpus and a bounded number of
// deterministic mutations of it, so every test run exercises the target.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    auto addDir = [&](const std::string& dir, const std::string& suffix, size_t every) {
        auto names = testimg::listDir(dir, suffix);
        for (size_t i = 0; i < names.size(); i += every) out.push_back(testimg::readFile(dir + "/" + names[i]));
    };
#if defined(FUZZ_KIND_Gif)
    addDir(std::string(TESSARY_TESTDATA) + "/gifsuite", ".gif", 1);
#elif defined(FUZZ_KIND_Png)
    addDir(std::string(TESSARY_TESTDATA) + "/pngsuite", ".png", 6);
#else
    addDir(CODEC_FIXTURES, ".jpg", 1);
#endif
    return out;
}

#if defined(FUZZ_KIND_Png)
// PNG chunks carry CRCs; fixing them lets mutations reach past the chunk walk.
void repairPngCrcs(std::vector<uint8_t>& f) {
    size_t pos = 8;
    while (pos + 12 <= f.size()) {
        uint32_t len = uint32_t(f[pos]) << 24 | uint32_t(f[pos + 1]) << 16 | uint32_t(f[pos + 2]) << 8 | f[pos + 3];
        if (len > f.size() - pos - 12) break;
        uint32_t crc = uint32_t(crc32(0, f.data() + pos + 4, uInt(len + 4)));
        for (int i = 0; i < 4; ++i) f[pos + 8 + len + i] = uint8_t(crc >> (24 - 8 * i));
        pos += 12 + len;
    }
}
#endif

std::vector<uint8_t> mutate(const std::vector<uint8_t>& in, std::mt19937& rng) {
    std::vector<uint8_t> v = in;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !v.empty(); ++e) {
        size_t at = rng() % v.size();
        switch (rng() % 6) {
        case 0: v[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: v[at] = uint8_t(rng()); break;
        case 2: v[at] = (rng() & 1) ? 0xFF : 0x00; break;
        case 3: v.resize(at); break;
        case 4: v.insert(v.begin() + at, uint8_t(rng())); break;
        case 5: v.erase(v.begin() + at); break;
        }
    }
#if defined(FUZZ_KIND_Png)
    if (rng() % 4 != 0) repairPngCrcs(v);
#endif
    return v;
}

TEST(FuzzReplay, SeedsAndMutations) {
    auto corpus = seeds();
    ASSERT_FALSE(corpus.empty());
    for (const auto& s : corpus) LLVMFuzzerTestOneInput(s.data(), s.size());
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::mt19937 rng(20261214);
    const int kRuns = 400;
    for (int i = 0; i < kRuns; ++i) {
        auto m = mutate(corpus[size_t(i) % corpus.size()], rng);
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
}

} // namespace
