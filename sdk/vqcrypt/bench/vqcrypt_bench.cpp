// Throughput of the BER decoder over a real certificate and of the digest
// context, each beside a peer from the platform's library: its certificate
// parser over the same octets, and its digest interface called directly.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "ber/Decoder.h"
#include "vqcrypt/Digest.h"

namespace {

// Reads the whole test certificate into memory; if the file cannot be opened, the stream yields
// nothing and the vector is empty.
std::vector<uint8_t> certificate() {
    std::ifstream f(VQCRYPT_VECTORS "/x509/PKITS_data/certs/GoodCACert.crt", std::ios::binary);
    // The extra parentheses around the first iterator stop this from parsing as a function
    // declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Visits every element depth-first, entering each constructed element and reading each primitive
// one whole, so every header and length in the certificate is decoded.
void walk(BER::CDecoder& d) {
    while (d.hasMore()) {
        const BER::CDecoder::Record& r = d.current();
        uint32_t cls = r.cls, tag = r.tag;
        // Universal tags 3 and 4 (BIT STRING, OCTET STRING) are read as single elements even in
        // constructed form, so their segments are not walked.
        if (r.constructed && !(cls == 0 && (tag == 3 || tag == 4))) {
            // The enter and leave calls must name the same class and tag; the nested walk stops
            // when the decoder reports no more components in this container.
            d.enter(cls, tag);
            walk(d);
            d.leave(cls, tag);
        } else {
            d.readElement();
        }
    }
}

void BM_BerDecodeCertificate(benchmark::State& state) {
    std::vector<uint8_t> der = certificate();
    VQUtil::CMemBlob blob(der.data(), uint32_t(der.size()));
    for (auto _ : state) {
        // A new decoder on each iteration, so every walk starts at the first octet.
        BER::CDecoder d(blob);
        walk(d);
    }
    // Reports throughput as iterations times certificate size, e.g. 500 iterations over 1,000
    // octets gives 500,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(der.size()));
}
BENCHMARK(BM_BerDecodeCertificate);

void BM_PeerParseCertificate(benchmark::State& state) {
    std::vector<uint8_t> der = certificate();
    for (auto _ : state) {
        const unsigned char* p = der.data();
        // d2i_X509 advances p past the parsed octets, so p is reset from der.data() on every
        // iteration.
        X509* x = d2i_X509(nullptr, &p, long(der.size()));
        benchmark::DoNotOptimize(x);
        X509_free(x);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(der.size()));
}
BENCHMARK(BM_PeerParseCertificate);

void BM_DigestContextSha256(benchmark::State& state) {
    // The input is state.range(0) octets, all 0x5A, taken from the Arg values registered below.
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    // The context is built once and reused, so the timed loop covers only update and finish; the
    // peer below also allocates and initialises a context on every iteration.
    VQCrypt::CDigestContext ctx(VQCrypt::CAlgorithmID{VQCrypt::SHA256Params()});
    for (auto _ : state) {
        ctx.update(VQUtil::CConstMem(data.data(), uint32_t(data.size())));
        benchmark::DoNotOptimize(ctx.finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// 64 octets is exactly one SHA-256 block; 65535 measures sustained hashing.
BENCHMARK(BM_DigestContextSha256)->Arg(64)->Arg(65535);

void BM_PeerEvpSha256(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    // 32 octets is the size of a SHA-256 digest.
    unsigned char out[32];
    for (auto _ : state) {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
        EVP_DigestUpdate(c, data.data(), data.size());
        EVP_DigestFinal_ex(c, out, nullptr);
        EVP_MD_CTX_free(c);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PeerEvpSha256)->Arg(64)->Arg(65535);

}  // namespace

BENCHMARK_MAIN();
