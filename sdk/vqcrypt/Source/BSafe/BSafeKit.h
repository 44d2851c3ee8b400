// The algorithm kit beneath the SDK's digest contexts and public keys:
// algorithm objects that are created, given a selector, initialised, fed,
// finished and destroyed, and key objects loaded with public-key information.
// Every call returns a status, 0 for success.
#pragma once
#include <cstdint>

namespace BSafe {

enum DigestSelector : int { AI_SHA1 = 1, AI_MD5, AI_MD2, AI_SHA256, AI_SHA384, AI_SHA512 };
// PKCS #1 v1.5 RSA with a public key; DSA-with-SHA-1 verification.
enum PublicKeySelector : int { AI_PKCS_RSAPublic = 32, AI_DSAWithSHA1Verify };
enum KeyInfoType : int { KI_RSAPublic = 1, KI_DSAPublicBER };

constexpr int32_t kStatusAllocation = 0x206;
constexpr int32_t kStatusAlgorithmInfo = 0x207;
constexpr int32_t kStatusInputData = 0x209;
constexpr int32_t kStatusInputLength = 0x20A;
constexpr int32_t kStatusKeyInfo = 0x20B;
constexpr int32_t kStatusNotInitialized = 0x20C;
constexpr int32_t kStatusOutputLength = 0x218;
constexpr int32_t kStatusKitFailure = 0x219;
// A signature that does not match.
constexpr int32_t kStatusSignature = 0x21C;

struct AlgorithmObject;
struct KeyObject;

// RSA public-key information: big-endian modulus and exponent octets.
struct RSAPublicKeyInfo {
    const uint8_t* modulus;
    uint32_t modulusLength;
    const uint8_t* exponent;
    uint32_t exponentLength;
};
// An encoding handed to or taken from the kit.
struct Item {
    const uint8_t* data;
    uint32_t length;
};

// The chooser of digest methods handed to digestInit (the kit has one set).
extern const void* const kDigestChooser;

int32_t createAlgorithmObject(AlgorithmObject** out);
int32_t setAlgorithmInfo(AlgorithmObject* obj, int selector);
int32_t digestInit(AlgorithmObject* obj, const void* key, const void* chooser, void* surrender);
int32_t digestUpdate(AlgorithmObject* obj, const uint8_t* bytes, uint32_t length, void* surrender);
int32_t digestFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void* surrender);
void destroyAlgorithmObject(AlgorithmObject** obj);

// The chooser of RSA methods and the chooser {SHA-1, DSA} for DSA verification.
extern const void* const kRSAChooser;
extern const void* const kDSAChooser;

int32_t createKeyObject(KeyObject** out);
// KI_RSAPublic takes an RSAPublicKeyInfo, KI_DSAPublicBER an Item holding a
// DER SubjectPublicKeyInfo.
int32_t setKeyInfo(KeyObject* key, int type, const void* info);
// KI_RSAPublic only; the modulus is given in its shortest form. The pointers
// stay valid while the key object lives.
int32_t getKeyInfo(RSAPublicKeyInfo* out, KeyObject* key, int type);
void destroyKeyObject(KeyObject** key);

// Public-key encryption (block type 2) and decryption (block type 1, unpadded
// by the kit). Update collects the input; final performs the operation.
int32_t encryptInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void* surrender);
int32_t encryptUpdate(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength,
                      const uint8_t* in, uint32_t inLength, void* random, void* surrender);
int32_t encryptFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void* random,
                     void* surrender);
int32_t decryptInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void* surrender);
int32_t decryptUpdate(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength,
                      const uint8_t* in, uint32_t inLength, void* random, void* surrender);
int32_t decryptFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void* random,
                     void* surrender);

// DSA-with-SHA-1 verification; final returns kStatusSignature on a mismatch.
int32_t verifyInit(AlgorithmObject* obj, KeyObject* key, const void* chooser, void* surrender);
int32_t verifyUpdate(AlgorithmObject* obj, const uint8_t* data, uint32_t length, void* surrender);
int32_t verifyFinal(AlgorithmObject* obj, const uint8_t* signature, uint32_t length, void* random,
                    void* surrender);

// MD2 (RFC 1319), which the platform's library no longer offers.
struct MD2State {
    uint8_t state[48];
    uint8_t checksum[16];
    uint8_t buffer[16];
    uint32_t count;
};
void md2Init(MD2State& s);
void md2Update(MD2State& s, const uint8_t* bytes, uint32_t length);
void md2Final(MD2State& s, uint8_t out[16]);

}  // namespace BSafe
