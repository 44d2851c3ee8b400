// Helpers of the graph-driver and document-verification tests: fixtures of
// tests/data/docverify, damaged copies, time texts, and a property provider
// that serves the other provider list by forwarding to one provider.
#pragma once
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqpki/Providers.h"
#include "vqutil/Time.h"

namespace dvtest {

inline VQUtil::CMemBlob fixture(const std::string& name) {
    std::vector<uint8_t> bytes = vqtest::readFile(std::string(VQCRYPT_DOCVERIFY_DATA "/") + name);
    return VQUtil::CMemBlob(bytes.data(), uint32_t(bytes.size()));
}

// A copy with the bits of `mask` flipped in the byte at `at`.
inline VQUtil::CMemBlob flipped(const VQUtil::CMemBlob& blob, uint32_t at, uint8_t mask = 0x01) {
    VQUtil::CMemBlob copy(blob);
    copy.writableData()[at] ^= mask;
    return copy;
}

inline std::string timeText(const VQUtil::CTime& time) {
    return vqtest::str(time.toText(VQUtil::kGeneralizedTime).toBlob(VQUtil::kIA5String));
}

// Offers one provider through another provider interface (IAuthPropProvider
// or IUnauthPropProvider).
template <class Interface>
class ForwardingPropProvider : public VQUtil::CBase, public Interface {
public:
    explicit ForwardingPropProvider(VQPKI::IPropProvider& inner) : inner_(inner) {}
    const char* getID() const override { return inner_.getID(); }
    void registerProvider() override {}
    VQCrypt::COID getAttributeType() const override { return inner_.getAttributeType(); }
    void verifyProperty(VQPKI::Context& c, const VQPKI::IPrefContext& p, VQPKI::ICertGraph& g,
                        VQPKI::ICertSource& s, const VQUtil::CMemBlob& v, VQPKI::CPropAttributes& r) override {
        inner_.verifyProperty(c, p, g, s, v, r);
    }

private:
    VQPKI::IPropProvider& inner_;
};

}  // namespace dvtest
