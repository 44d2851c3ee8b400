// Helpers of the graph-driver and document-verification tests: fixtures of
// tests/data/docverify, damaged copies, time texts, and a property provider
// that serves the other provider list by forwarding to one provider.
#pragma once
#include <string>
#include <vector>

#include "TestUtil.h"
#include "ber/BER.h"
#include "vqcrypt/Cert.h"
#include "vqpki/Providers.h"
#include "vqutil/Time.h"
#include "x509/CertName.h"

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

// A version 2 attribute certificate whose holder is `holder` (by its issuer
// and serial number), issued by the authority named `issuerCN`, with one
// role attribute; its signature is not meant to verify.
inline VQUtil::CMemBlob attributeCertificateFor(const VQCrypt::CCert& holder, const char* issuerCN) {
    auto seq = [](std::initializer_list<BER::CEncoding> parts) {
        BER::CSequenceEncoder s;
        for (const BER::CEncoding& p : parts) s.add(p);
        return s.finish();
    };
    auto universal = [](uint32_t tag, const VQUtil::CMemBlob& content) {
        return BER::encodeUniversal(0, 0, tag, content);
    };
    auto directoryName = [](const BER::CEncoding& name) { return BER::explicitTag(name, 4, BER::kContext); };
    BER::CSetEncoder rdn;
    rdn.add(seq({universal(6, vqtest::hex("550403")), universal(19, vqtest::bytes(issuerCN))}));
    const BER::CEncoding issuerName = seq({rdn.finish()});
    const BER::CEncoding issuerSerial =
        seq({seq({directoryName(BER::CEncoding(holder.issuer().derBytes()))}), universal(2, holder.serialNumber())});
    BER::CSetEncoder roleValues;
    roleValues.add(universal(12, vqtest::bytes("role")));
    const BER::CEncoding algorithm(vqtest::hex("300d06092a864886f70d01010b0500"));
    const BER::CEncoding info =
        seq({universal(2, vqtest::hex("01")), seq({BER::implicitTag(issuerSerial, 0, BER::kContext)}),
             BER::implicitTag(seq({seq({directoryName(issuerName)})}), 0, BER::kContext), algorithm,
             universal(2, vqtest::hex("2a")),
             seq({universal(24, vqtest::bytes("20200101000000Z")), universal(24, vqtest::bytes("20400101000000Z"))}),
             seq({seq({universal(6, vqtest::hex("2b060105050a0104")), roleValues.finish()})})});
    return seq({info, algorithm, BER::CEncoding(vqtest::hex("030500 01020304"))}).toMemBlob();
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
