// The algorithm kit beneath the SDK's digest contexts: algorithm objects that
// are created, given a digest selector, initialised, fed, finished and
// destroyed. Every call returns a status, 0 for success.
#pragma once
#include <cstdint>

namespace BSafe {

enum DigestSelector : int { AI_SHA1 = 1, AI_MD5, AI_MD2, AI_SHA256, AI_SHA384, AI_SHA512 };

constexpr int32_t kStatusAllocation = 0x206;
constexpr int32_t kStatusAlgorithmInfo = 0x207;
constexpr int32_t kStatusNotInitialized = 0x20C;
constexpr int32_t kStatusOutputLength = 0x218;
constexpr int32_t kStatusKitFailure = 0x21C;

struct AlgorithmObject;

// The chooser of digest methods handed to digestInit (the kit has one set).
extern const void* const kDigestChooser;

int32_t createAlgorithmObject(AlgorithmObject** out);
int32_t setAlgorithmInfo(AlgorithmObject* obj, int selector);
int32_t digestInit(AlgorithmObject* obj, const void* key, const void* chooser, void* surrender);
int32_t digestUpdate(AlgorithmObject* obj, const uint8_t* bytes, uint32_t length, void* surrender);
int32_t digestFinal(AlgorithmObject* obj, uint8_t* out, uint32_t* outLength, uint32_t maxLength, void* surrender);
void destroyAlgorithmObject(AlgorithmObject** obj);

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
