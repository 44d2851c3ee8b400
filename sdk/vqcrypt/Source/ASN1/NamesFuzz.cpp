// Fuzz target of the name and extension readers. The input is taken as a
// Name (compared, printed, merged into another), as a GeneralName, as the
// value of every extension that has a value codec, and as a SEQUENCE OF
// Extension whose values are then parsed by type. Any SDK error is an
// accepted outcome; a crash, a leak or an out-of-bounds read is not.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "x509/Extensions.h"

namespace {

using VQUtil::CMemBlob;

template <class F>
void guarded(F f) {
    try {
        f();
    } catch (const VQUtil::ChainedException&) {
    }
}

void asName(const CMemBlob& blob) {
    VQCrypt::CCertName name(blob);
    guarded([&] {
        name.toText();
        name.equals(name);
        name.valuesOf(VQCrypt::COID(97));
        for (auto it = name.attributesBegin(), e = name.attributesEnd(); it != e; ++it) it->value();
    });
    guarded([&] {
        VQCrypt::CCertName merged;
        merged.addMissing(name);
        merged.encode().toMemBlob();
        merged.isSubsetOf(name);
    });
}

void asGeneralName(const CMemBlob& blob) {
    guarded([&] {
        VQCrypt::CGeneralName g(blob);
        g.encode().toMemBlob();
        g.equals(g);
        if (g.kind() == VQCrypt::CGeneralName::kDirectoryName) g.toCertName().toText();
        if (g.kind() == VQCrypt::CGeneralName::kURI) g.uriText();
    });
}

template <class T>
void asValue(const CMemBlob& blob) {
    guarded([&] {
        T value;
        value.decode(blob);
        value.encode().toMemBlob();
        std::unique_ptr<VQCrypt::ICodec> copy(value.clone());
        copy->encode().toMemBlob();
    });
}

void asExtensions(const CMemBlob& blob) {
    using namespace VQCrypt;
    guarded([&] {
        ExtensionsImpl exts;
        BER::CDecoder d(blob);
        ASN1::decodeSequenceOf(exts.collection(), d);
        ExtensionsImpl copy(exts);
        for (auto it = copy.begin(), e = copy.end(); it != e; ++it) {
            IExtension& ext = *it;
            guarded([&] {
                const COID type = ext.getType();
                if (type.isKnown(CKeyIdentifier::kExtension)) extensionValueAs<CKeyIdentifier>(ext);
                if (type.isKnown(CBasicConstraints::kExtension)) extensionValueAs<CBasicConstraints>(ext);
                if (type.isKnown(CNameConstraints::kExtension)) extensionValueAs<CNameConstraints>(ext);
                if (type.isKnown(CSubjectAltName::kExtension)) extensionValueAs<CSubjectAltName>(ext);
                if (type.isKnown(CAuthorityKeyIdentifier::kExtension)) extensionValueAs<CAuthorityKeyIdentifier>(ext);
            });
        }
        ASN1::encodeSequenceOf(copy.collection()).toMemBlob();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const CMemBlob blob(data, uint32_t(size), 64);
    using namespace VQCrypt;
    asName(blob);
    asGeneralName(blob);
    asValue<CKeyIdentifier>(blob);
    asValue<CAuthorityKeyIdentifier>(blob);
    asValue<CBasicConstraints>(blob);
    asValue<CUsageBits>(blob);
    asValue<CPolicyMappings>(blob);
    asValue<CCertificatePolicies>(blob);
    asValue<CPolicyConstraints>(blob);
    asValue<CInhibitAnyPolicy>(blob);
    asValue<CNameConstraints>(blob);
    asValue<DateOfCertGen>(blob);
    asValue<CValidityModel>(blob);
    asValue<CSubjectAltName>(blob);
    asValue<CCodecSequenceOf<CDirectoryString>>(blob);
    asExtensions(blob);
    return 0;
}
