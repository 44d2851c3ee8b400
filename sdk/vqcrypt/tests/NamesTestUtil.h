// Builders of name and general-name encodings for the names and extensions
// tests.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "ber/BER.h"
#include "vqutil/Text.h"

namespace vqtest {

// The text as UTF-8 (the UTF-8 form carries a terminating zero byte).
inline std::string utf8(const VQUtil::CText& t) {
    std::string s = str(t.toBlob(VQUtil::kUTF8String));
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

inline BER::CEncoding enc(const VQUtil::CMemBlob& b) { return BER::CEncoding(b); }

// A string element of the given universal string type holding UTF-8 text.
inline VQUtil::CMemBlob stringValue(uint32_t tag, const std::string& text) {
    return BER::encodeText(VQUtil::CText(text.c_str()), tag).toMemBlob();
}

// AttributeTypeAndValue { type, value element }.
inline VQUtil::CMemBlob atv(const VQCrypt::COID& type, const VQUtil::CMemBlob& value) {
    BER::CSequenceEncoder seq;
    seq.add(BER::encodeOID(type));
    seq.add(enc(value));
    return seq.finish().toMemBlob();
}

inline VQUtil::CMemBlob atv(int known, uint32_t tag, const std::string& text) {
    return atv(VQCrypt::COID(known), stringValue(tag, text));
}

// A Name: a SEQUENCE of RDNs, each RDN the SET of the given attributes.
inline VQUtil::CMemBlob nameOf(std::initializer_list<std::vector<VQUtil::CMemBlob>> rdns) {
    BER::CSequenceEncoder seq;
    for (const auto& rdn : rdns) {
        BER::CSetEncoder set;
        for (const auto& a : rdn) set.add(enc(a));
        seq.add(set.finish());
    }
    return seq.finish().toMemBlob();
}

// A Name with one RDN per attribute.
inline VQUtil::CMemBlob flatName(std::initializer_list<VQUtil::CMemBlob> attrs) {
    BER::CSequenceEncoder seq;
    for (const auto& a : attrs) {
        BER::CSetEncoder set;
        set.add(enc(a));
        seq.add(set.finish());
    }
    return seq.finish().toMemBlob();
}

}  // namespace vqtest
