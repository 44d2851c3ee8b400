/*
 * Tests signature verification, encryption and key metadata of CPublicKey, using key and signature
 * files from the certs data directory and published RSA and DSA test-vector files. The helpers
 * build SubjectPublicKeyInfo encodings from hex numbers, flip single bits, and parse NIST response
 * files into flat records. Results are checked along two paths. verify goes through
 * VQCrypt::verifySignature, while verifyRaising drives a verification context directly so that its
 * exceptions reach the test. The vector tests also compare case counts with fixed totals, so a
 * parser that skips or merges cases fails.
 */
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "TestUtil.h"
#include "vqcrypt/PublicKey.h"

using VQCrypt::CAlgorithmID;
using VQCrypt::COID;
using VQCrypt::CPublicKey;
using VQUtil::CMemBlob;

namespace {

const std::string kData = VQCRYPT_CERTS_DATA;
// VQCRYPT_VECTORS must expand to a string literal, since it is joined to "/asymmetric" by
// adjacent-literal concatenation.
const std::string kVectors = VQCRYPT_VECTORS "/asymmetric";

// Reads the whole file. An empty or unreadable file is reported as a non-fatal failure, but an
// empty blob is still returned, so the calling test keeps running and fails later.
CMemBlob fileBlob(const std::string& path) {
    std::vector<uint8_t> b = vqtest::readFile(path);
    EXPECT_FALSE(b.empty()) << path;
    return CMemBlob(b.data(), uint32_t(b.size()));
}
CMemBlob dataFile(const char* name) { return fileBlob(kData + "/" + name); }

// Builds an algorithm identifier from a known-OID index with null parameters.
CAlgorithmID algorithm(int knownIndex) { return CAlgorithmID(COID(knownIndex), nullptr); }
// Builds an algorithm identifier from dotted OID text given as an IA5String, for OIDs that have no
// known index.
CAlgorithmID algorithm(const char* dotted) {
    return CAlgorithmID(COID(VQUtil::CText(VQUtil::CConstMem(dotted, uint32_t(strlen(dotted))), VQUtil::kIA5String)),
                        nullptr);
}

// The content octets of a positive INTEGER from big-endian hex.
CMemBlob integerContent(const std::string& hexText) {
    // Leading zero octets are stripped but one octet is always kept, and a 0x00 is prepended when
    // the top bit is set or the input is empty. For example, "0001" gives {01}, "00ff" gives {00
    // ff}, and "" gives {00}.
    CMemBlob raw = vqtest::hex(hexText);
    uint32_t i = 0;
    while (i + 1 < raw.size() && raw[i] == 0) ++i;
    CMemBlob out;
    // The size test comes first, so raw[i] is never read on an empty blob.
    if (raw.size() == 0 || raw[i] & 0x80) out.append(uint8_t(0));
    out.append(raw.data() + i, raw.size() - i);
    return out;
}
// Wraps the content with universal tag number 2 (INTEGER).
BER::CEncoding integer(const std::string& hexText) { return BER::encodeUniversal(0, 0, 2, integerContent(hexText)); }

// Builds SEQUENCE { algorithmId, BIT STRING } with zero unused bits around keyBits.
CMemBlob spki(const BER::CEncoding& algorithmId, const CMemBlob& keyBits) {
    BER::CSequenceEncoder seq;
    seq.add(algorithmId);
    seq.add(BER::encodeBitString(BER::CBitString(keyBits.data(), keyBits.size(), 0)));
    return seq.finish().toMemBlob();
}

// The algorithm is rsaEncryption with NULL parameters, and the key bits are SEQUENCE { n, e },
// each value taken as big-endian hex.
CPublicKey rsaKey(const std::string& n, const std::string& e) {
    BER::CSequenceEncoder alg;
    alg.add(BER::encodeOID(COID(VQCrypt::KnownOID::RSAEncryption)));
    alg.add(BER::encodeNull());
    BER::CSequenceEncoder key;
    key.add(integer(n));
    key.add(integer(e));
    return CPublicKey(spki(alg.finish(), key.finish().toMemBlob()));
}

// Domain parameters p, q and g go into the algorithm identifier, and the key bits hold only the
// INTEGER y.
CPublicKey dsaKey(const std::string& p, const std::string& q, const std::string& g, const std::string& y) {
    BER::CSequenceEncoder params;
    params.add(integer(p));
    params.add(integer(q));
    params.add(integer(g));
    BER::CSequenceEncoder alg;
    alg.add(BER::encodeOID(COID(VQCrypt::KnownOID::DSA)));
    alg.add(params.finish());
    return CPublicKey(spki(alg.finish(), integer(y).toMemBlob()));
}

// r and s as a Dss-Sig-Value.
CMemBlob dsaSignature(const std::string& r, const std::string& s) {
    // Each value goes through integerContent, so redundant leading zeros in the vector hex are
    // dropped and a sign octet is added when needed.
    BER::CSequenceEncoder seq;
    seq.add(integer(r));
    seq.add(integer(s));
    return seq.finish().toMemBlob();
}

// Inverts the lowest bit of one octet in a copy. index must lie within b.
CMemBlob flipped(const CMemBlob& b, uint32_t index) {
    CMemBlob c(b.data(), b.size());
    c[index] = uint8_t(c[index] ^ 0x01);
    return c;
}

// Returns only a bool. The type2-block test shows it returns false for a block on which
// verifyRaising throws.
bool verify(const CMemBlob& sig, const CMemBlob& data, const CAlgorithmID& alg, const CPublicKey& key) {
    return VQCrypt::verifySignature(sig, data, alg, key);
}

// Runs a verification context directly, so that errors are seen.
bool verifyRaising(const CMemBlob& sig, const CMemBlob& data, const CAlgorithmID& alg, const CPublicKey& key) {
    // The caller owns the returned context. unique_ptr releases it even when verify throws.
    std::unique_ptr<VQCrypt::IPublicKeyVerificationContext> ctx(key.createVerificationContext(alg));
    return ctx->verify(data, sig);
}

// The blocks of a NIST response file: `key = value` lines, with the values
// of section headers ([...]) and of earlier lines carried into each case,
// which ends at its Result line.
using Record = std::map<std::string, std::string>;
// Every Result line pushes a copy of the accumulated map, so keys such as n or P set under a
// header stay in later records until they are overwritten. A file that fails to open is flagged
// and yields no records.
std::vector<Record> readResponseFile(const std::string& path) {
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::vector<Record> out;
    Record current;
    std::string line;
    while (std::getline(f, line)) {
        // Strips CR so that CRLF files parse like LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current["section"] = line;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Trims spaces only, and an all-space value becomes empty.
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        current[key] = value;
        if (key == "Result") out.push_back(current);
    }
    return out;
}

// Any name not listed, not only SHA224, maps to the dotted OID below.
CAlgorithmID rsaAlgorithmFor(const std::string& sha) {
    using namespace VQCrypt::KnownOID;
    if (sha == "SHA1") return algorithm(SHA1WithRSA);
    if (sha == "SHA256") return algorithm(SHA256WithRSA);
    if (sha == "SHA384") return algorithm(SHA384WithRSA);
    if (sha == "SHA512") return algorithm(SHA512WithRSA);
    return algorithm("1.2.840.113549.1.1.14");  // sha224WithRSAEncryption: no SHA-224 in the kit
}

}  // namespace

// ---------------------------------------------------------------------------
// RSA with fixtures made by the openssl command line (e = 3, 1024 bits).

TEST(RSAVerify, GoodSignaturesAndMismatches) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    CMemBlob msg = dataFile("msg.bin");
    CMemBlob sha1Sig = dataFile("msg.rsa-sha1.sig");
    CMemBlob sha256Sig = dataFile("msg.rsa-sha256.sig");
    using namespace VQCrypt::KnownOID;
    EXPECT_TRUE(verify(sha1Sig, msg, algorithm(SHA1WithRSA), key));
    EXPECT_TRUE(verify(sha256Sig, msg, algorithm(SHA256WithRSA), key));
    // The key's own algorithm (rsaEncryption) means SHA-1.
    EXPECT_TRUE(verify(sha1Sig, msg, algorithm(RSAEncryption), key));
    // A SHA-1 signature under sha256WithRSAEncryption: the DigestInfo names
    // another algorithm.
    EXPECT_FALSE(verifyRaising(sha1Sig, msg, algorithm(SHA256WithRSA), key));
    // Correctly padded, but over other data.
    EXPECT_FALSE(verifyRaising(sha1Sig, vqtest::bytes("other data"), algorithm(SHA1WithRSA), key));
    // Incremental feeding gives the same answer.
    std::unique_ptr<VQCrypt::IPublicKeyVerificationContext> ctx(key.createVerificationContext(algorithm(SHA256WithRSA)));
    // The first 5 octets go through update and the rest go with the signature into verify, so
    // msg.bin must hold at least 5 octets.
    ctx->update(VQUtil::CConstMem(msg.data(), 5));
    EXPECT_TRUE(ctx->verify(VQUtil::CConstMem(msg.data() + 5, msg.size() - 5), sha256Sig));
    // A sha256WithRSA context reports plain SHA-256 as its digest algorithm.
    EXPECT_TRUE(ctx->getDigestAlgorithm().equals(CAlgorithmID(VQCrypt::SHA256Params())));
}

TEST(RSAVerify, RecoveredBlockMustBeExactlyTheDigestInfo) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    CMemBlob msg = dataFile("msg.bin");
    CAlgorithmID alg = algorithm(VQCrypt::KnownOID::SHA1WithRSA);
    // Valid type 1 padding around the right DigestInfo followed by 16 octets
    // of garbage: the shape of low-exponent forgeries.
    CMemBlob trailing = dataFile("forged-trailing.sig");
    // 20 octets is a SHA-1 digest. The digest extracts cleanly, so the refusal below must come
    // from checking the whole recovered block.
    EXPECT_EQ(VQCrypt::signatureDigest(trailing, key).size(), 20u);  // the decoder alone accepts it
    EXPECT_FALSE(verifyRaising(trailing, msg, alg, key));
    // The right DigestInfo with a long-form length.
    EXPECT_FALSE(verifyRaising(dataFile("forged-longlength.sig"), msg, alg, key));
}

TEST(RSAVerify, SignatureOctetsAreUsedExactlyAsGiven) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    CAlgorithmID alg = algorithm(VQCrypt::KnownOID::SHA1WithRSA);
    CMemBlob sig = dataFile("zero-tail.sig");
    // The zero last octet is what the truncation below relies on.
    ASSERT_EQ(sig[sig.size() - 1], 0);
    EXPECT_TRUE(verify(sig, dataFile("zero-tail.msg"), alg, key));
    // Without its zero octet the value is refused, never padded on the right.
    CMemBlob cut(sig, 0, sig.size() - 1, 64);
    EXPECT_SDK_ERROR(verifyRaising(cut, dataFile("zero-tail.msg"), alg, key), VQCrypt::Err::VerifyFailed,
                     VQCrypt::Err::KeyLength);
    EXPECT_SDK_ERROR(key.decryptWithPublicKey(cut), VQCrypt::Err::DecryptFailed, VQCrypt::Err::KeyLength);
    // At 129 octets, one zero octet too long, the value is not trimmed back, so verification
    // fails.
    CMemBlob longer(sig);
    longer.append(uint8_t(0));
    EXPECT_FALSE(verify(longer, dataFile("zero-tail.msg"), alg, key));
}

TEST(RSAVerify, BlockOfAnotherTypeRaisesKitError) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    // verifyRaising must throw. If it returns, ADD_FAILURE records that. An exception of another
    // type is not caught here and fails the test on its own.
    try {
        verifyRaising(dataFile("type2-block.sig"), dataFile("msg.bin"), algorithm(VQCrypt::KnownOID::SHA1WithRSA), key);
        ADD_FAILURE() << "no error";
    } catch (const VQUtil::SimpleException& e) {
        EXPECT_EQ(e.code(), VQCrypt::Err::VerifyFailed);
        // The root cause must be a BSafeException, not only the outer error.
        EXPECT_NE(dynamic_cast<const VQCrypt::BSafeException*>(e.rootCause()), nullptr);
    }
    EXPECT_FALSE(verify(dataFile("type2-block.sig"), dataFile("msg.bin"), algorithm(VQCrypt::KnownOID::SHA1WithRSA), key));
}

TEST(RSAVerify, SignatureDigestHelpers) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    CMemBlob sig = dataFile("msg.rsa-sha256.sig");
    // The expected digest is computed independently over msg.bin.
    CMemBlob expected = VQCrypt::digestBlob(CAlgorithmID(VQCrypt::SHA256Params()), dataFile("msg.bin"));
    EXPECT_TRUE(VQCrypt::signatureDigest(sig, key).equals(expected));
    EXPECT_TRUE(VQCrypt::signatureDigestAlgorithm(sig, key).equals(CAlgorithmID(VQCrypt::SHA256Params())));
    CPublicKey dsa(dataFile("dsa1024.spki.der"));
    // Signature digests are refused for a DSA key with KeyWrongType.
    EXPECT_SDK_ERROR(VQCrypt::signatureDigest(sig, dsa), VQCrypt::Err::KeyWrongType);
}

TEST(RSAEncrypt, LengthLimitAndAlgorithm) {
    CPublicKey key(dataFile("rsa1024e3.spki.der"));
    // For a 1024-bit key, PKCS#1 v1.5 type-2 padding takes 11 of the 128 octets, so 117 octets of
    // 0x41 fit and 118 do not.
    CMemBlob fits(117), tooLong(118);
    fits.resize(117, 0x41);
    tooLong.resize(118, 0x41);
    CMemBlob c1 = key.encrypt(fits), c2 = key.encrypt(fits);
    EXPECT_EQ(c1.size(), 128u);
    EXPECT_FALSE(c1.equals(c2));  // random padding
    EXPECT_SDK_ERROR(key.encrypt(tooLong), VQCrypt::Err::EncryptFailed, VQCrypt::Err::KeyLength);
    // Empty input yields empty output rather than a padded block.
    EXPECT_EQ(key.encrypt(CMemBlob()).size(), 0u);

    // A key whose algorithm field names an RSA signature algorithm still
    // verifies as RSA, but is no encryption key.
    CPublicKey sigKey(key);
    sigKey.setAlgorithmID(algorithm(VQCrypt::KnownOID::SHA1WithRSA));
    EXPECT_TRUE(verify(dataFile("msg.rsa-sha1.sig"), dataFile("msg.bin"), algorithm(VQCrypt::KnownOID::SHA1WithRSA),
                       sigKey));
    EXPECT_SDK_ERROR(sigKey.encrypt(fits), VQCrypt::Err::EncryptFailed, VQUtil::Err::WrongAlgorithm);
    // The rebuilt encoding carries the new algorithm; the original is unchanged.
    EXPECT_TRUE(CPublicKey(sigKey.getEncodedKeyInfo()).getAlgorithmOID().isKnown(VQCrypt::KnownOID::SHA1WithRSA));
    EXPECT_TRUE(key.getAlgorithmOID().isKnown(VQCrypt::KnownOID::RSAEncryption));
}

TEST(PublicKey, SizesAndIdentifiers) {
    struct Case {
        const char* file;
        uint32_t bits;
    } cases[] = {{"rsa1024e3.spki.der", 1024}, {"rsa2048.spki.der", 2048}, {"dsa1024.spki.der", 1024}};
    for (const Case& c : cases) {
        CPublicKey key(dataFile(c.file));
        EXPECT_EQ(key.keySizeInBits(), c.bits) << c.file;
        // The encoding that comes back is byte-identical to the file read in.
        EXPECT_TRUE(key.getEncodedKeyInfo().equals(dataFile(c.file)));
    }
    // Key identifier: SHA-1 over the key bits, without the unused-bits octet.
    CMemBlob der = dataFile("rsa2048.spki.der");
    // The offset is 4 (outer header) + 15 (the algorithm SEQUENCE 30 0d plus 13 octets), which
    // puts the BIT STRING tag at 19. Its 4-octet header brings us to 23, the unused-bits octet, so
    // the key bits start at 24.
    CMemBlob bits(der, 24, der.size() - 24, 64);  // 30 82 01 22, 30 0d ..., 03 82 01 0f 00
    ASSERT_EQ(der[19], 0x03);
    CAlgorithmID sha1{VQCrypt::SHA1Params()};
    EXPECT_TRUE(CPublicKey(der).keyIdentifier(sha1).equals(VQCrypt::digestBlob(sha1, bits)));
    // An unknown algorithm keeps the bit count of the key.
    CPublicKey other(spki(BER::CEncoding(vqtest::hex("3005 0603 2a0304")), vqtest::hex("0102")));
    // 2 octets × 8 = 16 bits.
    EXPECT_EQ(other.keySizeInBits(), 16u);
    // The key cannot make an RSA context, so the error is WrongAlgorithm under VerifyFailed.
    EXPECT_SDK_ERROR(other.createVerificationContext(algorithm(VQCrypt::KnownOID::SHA1WithRSA)),
                     VQCrypt::Err::VerifyFailed, VQUtil::Err::WrongAlgorithm);
    // Undecodable key info.
    EXPECT_THROW(CPublicKey(vqtest::hex("3003 0201 00")).keySizeInBits(), VQUtil::SimpleException);
}

// ---------------------------------------------------------------------------
// DSA.

TEST(DSAVerify, FixtureSignatureAndMismatch) {
    CPublicKey key(dataFile("dsa1024.spki.der"));
    CMemBlob msg = dataFile("msg.bin"), sig = dataFile("msg.dsa.sig");
    // The signature algorithm argument is not used: DSA is always with SHA-1.
    EXPECT_TRUE(verifyRaising(sig, msg, algorithm(VQCrypt::KnownOID::DSAWithSHA1), key));
    EXPECT_TRUE(verifyRaising(sig, msg, algorithm(VQCrypt::KnownOID::SHA256WithRSA), key));
    EXPECT_FALSE(verifyRaising(sig, vqtest::bytes("signed messagE"), algorithm(VQCrypt::KnownOID::DSAWithSHA1), key));
    // Inverts the low bit of the last octet, which falls in s.
    EXPECT_FALSE(verifyRaising(flipped(sig, sig.size() - 1), msg, algorithm(VQCrypt::KnownOID::DSAWithSHA1), key));
    // An empty SEQUENCE has neither r nor s. It yields false without an exception.
    EXPECT_FALSE(verifyRaising(vqtest::hex("3000"), msg, algorithm(VQCrypt::KnownOID::DSAWithSHA1), key));
    VQUtil::CDataSource source(msg);
    // The same check, with the message read from a data source instead of a blob.
    EXPECT_TRUE(VQCrypt::verifySignatureOverSource(sig, source, algorithm(VQCrypt::KnownOID::DSAWithSHA1), key));
    std::unique_ptr<VQCrypt::IPublicKeyVerificationContext> ctx(
        key.createVerificationContext(algorithm(VQCrypt::KnownOID::DSAWithSHA1)));
    // A DSA context reports SHA-1 whatever algorithm it was created with.
    EXPECT_TRUE(ctx->getDigestAlgorithm().equals(CAlgorithmID(VQCrypt::SHA1Params())));
    // DSA keys do not encrypt.
    EXPECT_SDK_ERROR(key.encrypt(msg), VQCrypt::Err::EncryptFailed, VQUtil::Err::WrongAlgorithm);
}

TEST(DSAVerify, KeyWithoutDomainParameters) {
    CPublicKey full(dataFile("dsa1024.spki.der"));
    // Reuses y from a complete key so that only the domain parameters are missing.
    BER::CBitString y = full.impl().subjectPublicKey();
    // Both use the same OID. The first has no parameters and the second has NULL parameters.
    const BER::CEncoding algs[] = {BER::CEncoding(vqtest::hex("3009 0607 2a8648ce380401")),
                                   BER::CEncoding(vqtest::hex("300b 0607 2a8648ce380401 0500"))};
    for (const BER::CEncoding& alg : algs) {
        CPublicKey key(spki(alg, y));
        // The key builds, and the missing parameters surface only when a context is created.
        EXPECT_SDK_ERROR(key.createVerificationContext(algorithm(VQCrypt::KnownOID::DSAWithSHA1)),
                         VQCrypt::Err::VerifyFailed, VQCrypt::Err::DSANoParams);
    }
}

// ---------------------------------------------------------------------------
// Test vectors.

TEST(RSAVectors, Pkcs1v15SignatureExamples) {
    std::ifstream f(kVectors + "/RSA/pkcs1v15sign-vectors.txt");
    ASSERT_TRUE(f.good());
    // target points at the string that the following hex lines are appended to, or is null while
    // lines are ignored.
    std::string line, n, e, msg, sig, *target = nullptr;
    bool keyDone = false;
    int good = 0;
    // good counts across all keys. With 20 signatures per key, the tampered checks run for the
    // 1st, 6th, 11th and 16th signature of each key.
    auto check = [&] {
        CPublicKey key = rsaKey(n, e);
        CAlgorithmID alg = algorithm(VQCrypt::KnownOID::SHA1WithRSA);
        CMemBlob m = vqtest::hex(msg), s = vqtest::hex(sig);
        EXPECT_TRUE(verify(s, m, alg, key)) << msg;
        // Altered messages and signatures, for a few examples of each key.
        if (good % 5 == 0) {
            EXPECT_FALSE(verify(s, flipped(m, 0), alg, key)) << msg;
            EXPECT_FALSE(verify(flipped(s, s.size() / 2), m, alg, key)) << msg;
        }
        ++good;
    };
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A new key begins here, so the pending signature of the previous key is checked first.
        if (line.rfind("# Example", 0) == 0) {
            if (!sig.empty()) check();
            msg.clear(), sig.clear();
            n.clear(), e.clear();
            keyDone = false;
            target = nullptr;
        } else if (line.rfind("# Modulus", 0) == 0 && !keyDone) {
            target = &n;
        } else if (line.rfind("# Exponent", 0) == 0 && !keyDone) {
            target = &e;
        } else if (line.rfind("# Private key", 0) == 0) {
            keyDone = true;
            target = nullptr;
        } else if (line.rfind("# PKCS#1 v1.5 Signature Example", 0) == 0) {
            if (!sig.empty()) check();
            msg.clear(), sig.clear();
            target = nullptr;
        } else if (line.rfind("# Message to be signed", 0) == 0) {
            target = &msg;
        } else if (line.rfind("# Signature", 0) == 0) {
            target = &sig;
        } else if (line.empty() || line[0] == '#' || line[0] == '=') {
            // Only the exponent target is closed by blank, comment or '=' lines. Other targets
            // stay open until the next header changes them.
            if (target == &e) target = nullptr;
        } else if (target) {
            *target += line;
        }
    }
    // The last signature in the file has no following header, so it is flushed here.
    if (!sig.empty()) check();
    // 15 keys × 20 signatures each.
    EXPECT_EQ(good, 15 * 20);
}

TEST(RSAVectors, SigVer15ResultsMatch) {
    std::vector<Record> cases = readResponseFile(kVectors + "/RSA/FIPS_186-2/SigVer15_186-3.rsp");
    ASSERT_EQ(cases.size(), 450u);
    int checked = 0, sha224 = 0, index = 0;
    for (Record& c : cases) {
        // The larger moduli (with public exponents of any size) are slow to
        // check: every third of their cases is enough.
        bool large = c["section"].find("3072") != std::string::npos || c["section"].find("4096") != std::string::npos;
        // index advances only for large cases, so the first of them is kept. The totals below
        // imply 180 large cases, of which 60 are kept, plus 270 others, giving 330.
        if (large && index++ % 3 != 0) continue;
        CPublicKey key = rsaKey(c["n"], c["e"]);
        bool ok = verify(vqtest::hex(c["S"]), vqtest::hex(c["Msg"]), rsaAlgorithmFor(c["SHAAlg"]), key);
        if (c["SHAAlg"] == "SHA224") {
            EXPECT_FALSE(ok);  // no SHA-224 digest: refused, whatever the vector says
            ++sha224;
            continue;
        }
        // A Result starting with 'P' means the vector expects a pass.
        EXPECT_EQ(ok, c["Result"][0] == 'P') << c["section"] << " " << c["SHAAlg"] << " " << c["Msg"];
        ++checked;
    }
    EXPECT_EQ(checked + sha224, 330);
    EXPECT_GT(checked, 200);
}

TEST(RSAVectors, EveryMalformedEncodingIsRejected) {
    std::vector<Record> cases = readResponseFile(kVectors + "/RSA/SigVer15EMTest.txt");
    ASSERT_EQ(cases.size(), 150u);
    int rejected = 0;
    for (Record& c : cases) {
        // The file holds only failing cases, and any other case stops the test.
        ASSERT_EQ(c["Result"][0], 'F');
        CPublicKey key = rsaKey(c["n"], c["e"]);
        bool ok = verify(vqtest::hex(c["S"]), vqtest::hex(c["Msg"]), rsaAlgorithmFor(c["SHAAlg"]), key);
        EXPECT_FALSE(ok) << c["SHAAlg"] << " " << c["Result"];
        rejected += !ok;
    }
    EXPECT_EQ(rejected, 150);
}

TEST(DSAVectors, SigVerResultsMatch) {
    struct File {
        const char* path;
        size_t expected;
    } files[] = {{"/DSA/FIPS_186-2/SigVer.rsp", 15}, {"/DSA/FIPS_186-3/SigVer.rsp", 20}};
    for (const File& file : files) {
        size_t checked = 0, sha1Cases = 0;
        for (Record& c : readResponseFile(kVectors + file.path)) {
            // The kit verifies DSA with SHA-1 only.
            if (c["section"].find("SHA-") != std::string::npos && c["section"].find("SHA-1]") == std::string::npos)
                continue;
            // Every third case of the larger file keeps the run short (the
            // cases of each section mix passes and failures).
            if (file.expected == 20 && sha1Cases++ % 3 != 0) continue;
            // P, Q and G come from the section's header lines, carried forward by
            // readResponseFile.
            CPublicKey key = dsaKey(c["P"], c["Q"], c["G"], c["Y"]);
            bool ok = verify(dsaSignature(c["R"], c["S"]), vqtest::hex(c["Msg"]),
                             algorithm(VQCrypt::KnownOID::DSAWithSHA1), key);
            EXPECT_EQ(ok, c["Result"][0] == 'P') << file.path << " " << c["section"] << " " << c["Msg"];
            ++checked;
        }
        EXPECT_EQ(checked, file.expected) << file.path;
    }
}
