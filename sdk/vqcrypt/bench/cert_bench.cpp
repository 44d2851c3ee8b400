// Decoding the roots of the system's certificate store and checking their
// self-signatures, with the SDK's certificate and public key beside the
// platform library's own certificate parser and verification. Only roots
// with RSA keys take part: the SDK has no elliptic-curve algorithms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CertName.h"

// The platform library's certificate header names a type X509, which the
// SDK's codec namespace also uses; its four functions are declared here.
extern "C" {
struct x509_st;
struct evp_pkey_st;
x509_st* d2i_X509(x509_st** out, const unsigned char** in, long length);
evp_pkey_st* X509_get0_pubkey(const x509_st* x);
int X509_verify(x509_st* x, evp_pkey_st* key);
void X509_free(x509_st* x);
}

namespace {

// The DER of every RSA-keyed root.
const std::vector<VQUtil::CMemBlob>& roots() {
    static const std::vector<VQUtil::CMemBlob> all = [] {
        std::vector<std::filesystem::path> files;
        for (auto& e : std::filesystem::recursive_directory_iterator(VQCRYPT_CA_CERTS))
            if (e.is_regular_file() && e.path().extension() == ".crt") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<VQUtil::CMemBlob> out;
        for (const auto& p : files) {
            std::ifstream f(p, std::ios::binary);
            std::vector<uint8_t> text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            VQUtil::CMemBlob der = VQUtil::findPEM(VQUtil::CConstMem(text.data(), uint32_t(text.size())), "CERTIFICATE");
            VQCrypt::CCert c(der);
            if (keyAlgorithmOf(c.publicKey()->getAlgorithmOID()).isKnown(VQCrypt::KnownOID::RSAEncryption))
                out.push_back(der);
        }
        return out;
    }();
    return all;
}

void BM_SdkDecodeAndVerifyRoots(benchmark::State& state) {
    const auto& ders = roots();
    for (auto _ : state) {
        int good = 0;
        for (const VQUtil::CMemBlob& der : ders) {
            VQCrypt::CCert c(der);
            c.subject();
            good += VQCrypt::verifySignature(c.signatureValue(), c.signedBytes(), c.signatureAlgorithm(),
                                             *c.publicKey());
        }
        if (good != int(ders.size())) state.SkipWithError("a root did not verify");
        benchmark::DoNotOptimize(good);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ders.size()));
}
BENCHMARK(BM_SdkDecodeAndVerifyRoots)->Unit(benchmark::kMillisecond);

void BM_PeerDecodeAndVerifyRoots(benchmark::State& state) {
    const auto& ders = roots();
    for (auto _ : state) {
        int good = 0;
        for (const VQUtil::CMemBlob& der : ders) {
            const unsigned char* p = der.data();
            x509_st* x = d2i_X509(nullptr, &p, long(der.size()));
            good += x && X509_verify(x, X509_get0_pubkey(x)) == 1;
            X509_free(x);
        }
        if (good != int(ders.size())) state.SkipWithError("a root did not verify");
        benchmark::DoNotOptimize(good);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ders.size()));
}
BENCHMARK(BM_PeerDecodeAndVerifyRoots)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
