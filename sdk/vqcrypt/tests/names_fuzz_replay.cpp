// Replays the name and extension readers' fuzz target over seeds cut from
// real certificates and over every single-octet damage of them at a bounded
// number of positions.
#include <filesystem>
#include <fstream>

#include "TestUtil.h"
#include "ber/Decoder.h"
#include "vqutil/BaseEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const VQUtil::IConstMem& m) { return Bytes(m.data(), m.data() + m.size()); }

VQUtil::CMemBlob certificate(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string s(std::size_t(f.tellg()), '\0');
    f.seekg(0);
    f.read(s.data(), std::streamsize(s.size()));
    VQUtil::CMemBlob blob(s.data(), uint32_t(s.size()));
    if (s.compare(0, 10, "-----BEGIN") == 0) return VQUtil::findPEM(blob, "CERTIFICATE");
    return blob;
}

// The issuer and subject Names, the extensions SEQUENCE and every extension
// value of a certificate.
void cutSeeds(const VQUtil::CMemBlob& der, std::vector<Bytes>& out) {
    BER::CDecoder d(der);
    d.enter(0, 16);
    d.enter(0, 16);
    if (d.current().tag == 0) d.readElement();
    d.readElement();
    d.readElement();
    out.push_back(bytesOf(d.readElement()));  // issuer
    d.readElement();
    out.push_back(bytesOf(d.readElement()));  // subject
    d.readElement();
    while (d.hasMore() && d.current().tag != 3) d.readElement();
    if (!d.hasMore()) return;
    d.enter(BER::kContext, 3);
    VQUtil::CMemBlob exts = d.readElement();
    out.push_back(bytesOf(exts));
    BER::CDecoder e(exts);
    e.enter(0, 16);
    while (e.hasMore()) {
        e.enter(0, 16);
        e.readOID();
        if (e.current().tag == 1) e.readBoolean();
        out.push_back(bytesOf(e.readOctetString()));
        e.leave(0, 16);
    }
}

std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    const char* inline_seeds[] = {
        "A4 0B 30 09 31 07 30 05 06 03 55 04 03", "86 03 68 3A 78", "A0 07 06 02 2A 03 A0 01 05",
        "30 09 A1 04 A4 02 30 00 82 01 03", "30 08 A0 80 04 02 AB CD 00 00", "31 07 30 05 06 03 55 04 03",
        "30 0E 31 0C 30 0A 06 03 55 04 10 30 03 13 01 61",
        "30 16 31 14 30 12 06 08 2B 06 01 05 05 07 09 01 18 06 31 39 35 39 5A 5A",
    };
    for (const char* s : inline_seeds) out.push_back(bytesOf(vqtest::hex(s)));
    const std::string v = VQCRYPT_VECTORS;
    const char* files[] = {
        "/x509/PKITS_data/certs/nameConstraintsDN1CACert.crt",
        "/x509/PKITS_data/certs/MappingFromanyPolicyCACert.crt",
        "/x509/PKITS_data/certs/ValidRFC3280OptionalAttributeTypesTest8EE.crt",
        "/x509/custom/san_email_dns_ip_dirname_uri.pem",
        "/x509/custom/nc_permitted_excluded.pem",
        "/x509/custom/authority_key_identifier.pem",
    };
    for (const char* f : files) cutSeeds(certificate(v + f), out);
    return out;
}

void run(const Bytes& input) {
    // An exact-size heap copy, so that any read beyond the input is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
    std::copy(input.begin(), input.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), input.size());
}

TEST(NamesFuzzReplay, SeedsAndSingleOctetDamage) {
    const std::vector<Bytes> corpus = seeds();
    ASSERT_GE(corpus.size(), 30u);
    // At most this many damaged positions per seed, spread over the seed.
    constexpr std::size_t kPositions = 10;
    std::size_t runs = 0;
    for (const Bytes& seed : corpus) {
        run(seed);
        const std::size_t stride = seed.size() / kPositions + 1;
        for (std::size_t at = 0, k = 0; at < seed.size(); at += stride, ++k) {
            Bytes b = seed;
            switch (k % 5) {
                case 0: b[at] ^= 0x80; break;
                case 1: b[at] = 0x00; break;
                case 2: b[at] = 0xFF; break;
                case 3: b.erase(b.begin() + std::ptrdiff_t(at)); break;
                case 4: b.resize(at); break;
            }
            run(b);
            ++runs;
        }
    }
    EXPECT_GT(runs, 300u);
}

}  // namespace
