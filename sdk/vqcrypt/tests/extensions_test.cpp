/*
 * Tests the certificate extension collection and the typed value codecs behind it. DER extensions
 * decode into ExtensionsImpl with each value held raw as a CDumbCodec. extensionValueAs and
 * findExtensionValue parse a value into its typed codec on first request and store it back, so
 * later calls return the same pointer. A malformed value raises and leaves the raw codec in place.
 * Helpers build DER inputs and decode whole certificates through the Cert and TBS test classes.
 * They also cut out the SubjectPublicKeyInfo, so that key identifiers from longKeyIdentifier and
 * shortKeyIdentifier can be compared with real certificates and matched against Candidate issuers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "NamesTestUtil.h"
#include "X509Fakes.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/Digest.h"
#include "vqutil/BaseEncoding.h"
#include "x509/Extensions.h"

using namespace vqtest;
using namespace VQCrypt;
using VQUtil::CIterator;
using VQUtil::CMemBlob;
using VQUtil::CText;

namespace {

// Extension { extnID, [critical], extnValue } around a value element.
CMemBlob extension(const COID& id, bool critical, const CMemBlob& value) {
    // Fields are added in DER order. The critical BOOLEAN is written only when true, matching what
    // the collection's own encoder produces.
    BER::CSequenceEncoder seq;
    seq.add(BER::encodeOID(id));
    if (critical) seq.add(BER::encodeBoolean(true));
    seq.add(BER::encodeOctetString(value));
    return seq.finish().toMemBlob();
}

CMemBlob extensionsOf(std::initializer_list<CMemBlob> exts) {
    BER::CSequenceEncoder seq;
    for (const auto& e : exts) seq.add(enc(e));
    return seq.finish().toMemBlob();
}

void decodeInto(ExtensionsImpl& exts, const CMemBlob& der) {
    BER::CDecoder d(der);
    // decodeSequenceOf fills the collection that exts exposes. The test below shows that iteration
    // then runs from the last encoded extension to the first.
    ASN1::decodeSequenceOf(exts.collection(), d);
}

std::vector<std::string> typesInOrder(const IExtensions& exts) {
    std::vector<std::string> out;
    // Collects each extension type as dotted text in iteration order, for comparison with expected
    // lists.
    for (auto it = exts.begin(), e = exts.end(); it != e; ++it) out.push_back(utf8(it->getType().toText()));
    return out;
}

// A single extension of the given type holding the value octets undecoded.
std::unique_ptr<ExtensionsImpl> single(int known, const char* valueHex) {
    // known is a KnownOID number turned into the extension type. The extension is never critical
    // here.
    auto exts = std::make_unique<ExtensionsImpl>();
    decodeInto(*exts, extensionsOf({extension(COID(known), false, hex(valueHex))}));
    return exts;
}

template <class T>
T* typed(ExtensionsImpl& exts) {
    // A short alias for findExtensionValue. The KeyUsage case below shows it returns null for an
    // extension whose value is null.
    return findExtensionValue<T>(exts);
}

// ---------------------------------------------------------------------------
// The collection

TEST(Extensions, DecodedCollectionIteratesFromLastToFirst) {
    ExtensionsImpl exts;
    decodeInto(exts, extensionsOf({extension(COID(CText("1.2.3.1")), false, hex("05 00")),
                                   extension(COID(CText("1.2.3.2")), true, hex("02 01 01")),
                                   extension(COID(CText("1.2.3.1")), false, hex("02 01 07"))}));
    // The first and last entries share a type, so this list reads the same in either order. The
    // find and encode checks below are what show the reversal.
    EXPECT_EQ(typesInOrder(exts), (std::vector<std::string>{"1.2.3.1", "1.2.3.2", "1.2.3.1"}));
    // Of two with the same type the later in the encoding is found.
    auto found = exts.find(COID(CText("1.2.3.1")));
    ASSERT_NE(found, exts.end());
    EXPECT_EQ(toHex(found->getValue()->encode().toMemBlob()), "02 01 07");
    auto crit = exts.find(COID(CText("1.2.3.2")));
    EXPECT_TRUE(crit->critical());
    EXPECT_FALSE(found->critical());
    // Until a typed accessor runs, every decoded value is a CDumbCodec holding the raw element.
    EXPECT_NE(dynamic_cast<const CDumbCodec*>(crit->getValue()), nullptr);
    EXPECT_EQ(exts.find(COID(CText("1.2.3.3"))), exts.end());

    // Encoding walks the collection in its own order; the critical flag is
    // written only when set.
    EXPECT_EQ(toHex(ASN1::encodeSequenceOf(exts.collection()).toMemBlob()),
              toHex(extensionsOf({extension(COID(CText("1.2.3.1")), false, hex("02 01 07")),
                                  extension(COID(CText("1.2.3.2")), true, hex("02 01 01")),
                                  extension(COID(CText("1.2.3.1")), false, hex("05 00"))})));
}

TEST(Extensions, AddEraseClearAndCopy) {
    ExtensionsImpl exts;
    // add places the new entry at the front and returns an iterator to it, which is why it equals
    // begin(). The type list below shows the later add ahead of the earlier one.
    auto first = exts.add(COID(KnownOID::BasicConstraints), true, new CBasicConstraints(true, 2));
    EXPECT_EQ(first, exts.begin());
    // A second overload of add takes the codec by value instead of by pointer.
    exts.add(COID(KnownOID::InhibitAnyPolicy), false, CInhibitAnyPolicy(3));
    EXPECT_EQ(typesInOrder(exts), (std::vector<std::string>{"2.5.29.54", "2.5.29.19"}));

    // The copy holds its own value codecs. Replacing one in copy therefore leaves the original's
    // BasicConstraints with cA still true.
    ExtensionsImpl copy(exts);
    typed<CInhibitAnyPolicy>(copy);
    copy.find(COID(KnownOID::BasicConstraints))->setValue(new CBasicConstraints(false, -1));
    EXPECT_TRUE(typed<CBasicConstraints>(exts)->isCA());
    EXPECT_FALSE(typed<CBasicConstraints>(copy)->isCA());

    // erase returns the iterator after the removed entry; after removing the front, that is the
    // new begin.
    auto after = exts.erase(exts.begin());
    EXPECT_EQ(after, exts.begin());
    EXPECT_EQ(typesInOrder(exts), (std::vector<std::string>{"2.5.29.19"}));
    after = exts.erase(exts.begin());
    // Erasing the last remaining entry yields end().
    EXPECT_EQ(after, exts.end());
    // The copy still has both entries after the original has been emptied, and clear then empties
    // it.
    EXPECT_EQ(copy.size(), 2u);
    copy.clear();
    EXPECT_EQ(copy.begin(), copy.end());
}

TEST(Extensions, ExtensionValueDecodesIntoAPresentCodec) {
    ExtensionsImpl exts;
    // addNew creates an empty extension in the collection and returns it through the certificate
    // interface. The cast reaches SingleExtension for its extnValue accessors.
    X509::ICertExtension& e = exts.addNew();
    auto* ext = dynamic_cast<ExtensionsImpl::SingleExtension*>(&e);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->extnValue().size(), 0u);
    ext->setValue(new CInhibitAnyPolicy(0));
    BER::CDecoder d(hex("02 01 09 FF"));  // octets after the value element are ignored
    // A codec is already set, so setExtnValue decodes the element into it in place; only the first
    // element of the decoder's input is read.
    ext->setExtnValue(d);
    EXPECT_EQ(static_cast<CInhibitAnyPolicy*>(ext->getValue())->skipCerts(), 9);
    ext->setCritical(true);
    ext->setExtnID(COID(KnownOID::InhibitAnyPolicy));
    // The setters may come in any order. encode writes the type, the critical BOOLEAN because it
    // was set, and the OCTET STRING wrapping the value element.
    EXPECT_EQ(toHex(ext->encode().toMemBlob()), "30 0D 06 03 55 1D 36 01 01 FF 04 03 02 01 09");
}

// ---------------------------------------------------------------------------
// Typed access

TEST(Extensions, TypedAccessParsesOnceAndReplacesTheRawValue) {
    // single leaves the value raw, and the checks below watch it turn into the typed codec.
    auto exts = single(KnownOID::BasicConstraints, "30 06 01 01 FF 02 01 01");
    IExtension& ext = *exts->extensions().begin();
    EXPECT_NE(dynamic_cast<CDumbCodec*>(ext.getValue()), nullptr);
    CBasicConstraints* bc = extensionValueAs<CBasicConstraints>(ext);
    ASSERT_NE(bc, nullptr);
    // The parsed codec replaces the raw value inside the extension itself.
    EXPECT_EQ(ext.getValue(), bc);
    // A second call returns the stored codec instead of parsing again. findExtensionValue sees the
    // same object.
    EXPECT_EQ(extensionValueAs<CBasicConstraints>(ext), bc);
    EXPECT_EQ(typed<CBasicConstraints>(*exts), bc);

    // Another row's accessor on this extension.
    EXPECT_SDK_ERROR(extensionValueAs<CUsageBits>(ext), 0x22000014);
    // An extension without value.
    ExtensionsImpl empty;
    empty.add(COID(KnownOID::KeyUsage), false, nullptr);
    // A present extension with a null value gives null rather than an error.
    EXPECT_EQ(typed<CUsageBits>(empty), nullptr);
    // Absent extensions.
    EXPECT_EQ(subjectKeyIdentifierOf(empty), nullptr);
    EXPECT_EQ(subjectAltNameOf(empty), nullptr);
    EXPECT_EQ(issuerAltNameOf(empty), nullptr);
}

TEST(Extensions, MalformedValuesRaiseAndKeepTheRawValue) {
    struct Case {
        int known;
        const char* value;
        std::vector<uint32_t> codes;
    };
    // Each case holds a raw value and the chain of codes its failed parse must raise, outermost
    // first. The CertPolicies case wraps the inner decode error in a second code.
    const Case cases[] = {
        {KnownOID::BasicConstraints, "30 09 01 01 FF 02 01 01 02 01 01", {0x21000003}},  // a third element
        {KnownOID::BasicConstraints, "30 06 02 01 01 01 01 FF", {0x21000003}},           // pathLen before cA
        {KnownOID::BasicConstraints, "31 00", {0x21000003}},
        {KnownOID::KeyUsage, "04 01 00", {0x21000003}},
        {KnownOID::SubjectKeyId, "03 01 00", {0x21000003}},
        {KnownOID::AuthorityKeyId, "30 03 A0 01 00", {0x21000003}},  // a truncated segment
        {KnownOID::AuthorityKeyId, "30 03 40 01 00", {0x21000003}},  // tag number 0 of the application class
        {KnownOID::PolicyConstraints, "30 05 80 01 00 05 00", {0x21000003}},
        {KnownOID::PolicyConstraints, "30 06 81 01 00 80 01 00", {0x21000003}},
        {KnownOID::InhibitAnyPolicy, "0A 01 01", {0x21000003}},
        {KnownOID::NameConstraints, "30 0B A0 09 30 07 82 01 61 80 01 00 81", {0x21000003}},
        {KnownOID::NameConstraints, "30 0F A0 0D 30 0B 82 01 61 80 01 00 81 01 01 05 00", {0x21000003}},  // a fourth element
        {KnownOID::NameConstraints, "30 06 A0 04 30 02 89 00", {0x21000003}},
        {KnownOID::PolicyMappings, "30 06 30 04 06 02 2A 03", {0x21000003}},
        {KnownOID::PolicyMappings, "30 04 30 02 06 81", {0x21000003}},
        {KnownOID::SubjectAltName, "30 03 8A 01 00", {0x21000003}},
        {KnownOID::IssuerAltName, "04 00", {0x21000003}},
        {162, "18 03 31 39 39", {0x21000003}},
        {178, "30 00", {0x21000003}},
        {178, "30 07 06 01 2A 05 00 05 00", {0x21000003}},
        {KnownOID::CertPolicies, "30 04 30 02 05 00", {0x2100001D, 0x21000003}},
    };
    // A fresh collection per case keeps one case's state away from the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto exts = single(c.known, c.value);
        IExtension& ext = *exts->extensions().begin();
        // raw is kept so the check after the parse can show the extension still holds this very
        // codec.
        const ICodec* raw = ext.getValue();
        try {
            // The switch picks the accessor that matches the case's extension type. 162 and 178
            // have no KnownOID name in this file and appear as numbers.
            switch (c.known) {
                case KnownOID::BasicConstraints: extensionValueAs<CBasicConstraints>(ext); break;
                case KnownOID::KeyUsage: extensionValueAs<CUsageBits>(ext); break;
                case KnownOID::SubjectKeyId: extensionValueAs<CKeyIdentifier>(ext); break;
                case KnownOID::AuthorityKeyId: extensionValueAs<CAuthorityKeyIdentifier>(ext); break;
                case KnownOID::PolicyConstraints: extensionValueAs<CPolicyConstraints>(ext); break;
                case KnownOID::InhibitAnyPolicy: extensionValueAs<CInhibitAnyPolicy>(ext); break;
                case KnownOID::NameConstraints: extensionValueAs<CNameConstraints>(ext); break;
                case KnownOID::PolicyMappings: extensionValueAs<CPolicyMappings>(ext); break;
                case KnownOID::CertPolicies: extensionValueAs<CCertificatePolicies>(ext); break;
                case KnownOID::SubjectAltName: extensionValueAs<CSubjectAltName>(ext); break;
                case KnownOID::IssuerAltName: extensionValueAs<CIssuerAltName>(ext); break;
                case 162: extensionValueAs<DateOfCertGen>(ext); break;
                case 178: extensionValueAs<CValidityModel>(ext); break;
            }
            // Reached only when the accessor returned instead of throwing.
            ADD_FAILURE() << "no error for " << c.value;
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(codes(e), c.codes) << c.value;
        }
        // After the error the extension still holds the same raw codec, and that codec re-encodes
        // to exactly the input octets.
        EXPECT_EQ(ext.getValue(), raw) << c.value;
        EXPECT_EQ(toHex(ext.getValue()->encode().toMemBlob()), toHex(hex(c.value))) << c.value;
    }
}

// ---------------------------------------------------------------------------
// Value codecs

TEST(ExtensionValues, BasicConstraints) {
    struct Case {
        const char* in;
        bool cA;
        int32_t pathLen;
        const char* out;
    };
    // out is what the typed codec writes back, and pathLen -1 means the field is absent. The
    // encoder always writes the cA BOOLEAN, so a missing cA comes back as an explicit false.
    // pathLen is written as a minimal signed INTEGER, so 255 needs a leading 00 octet to stay
    // positive.
    const Case cases[] = {
        {"30 00", false, -1, "30 03 01 01 00"},
        {"30 03 01 01 FF", true, -1, "30 03 01 01 FF"},
        {"30 06 01 01 FF 02 01 00", true, 0, "30 06 01 01 FF 02 01 00"},
        {"30 03 02 01 05", false, 5, "30 06 01 01 00 02 01 05"},
        {"30 06 01 01 FF 02 01 FF", true, 255, "30 07 01 01 FF 02 02 00 FF"},  // read as unsigned
    };
    for (const auto& c : cases) {
        auto exts = single(KnownOID::BasicConstraints, c.in);
        CBasicConstraints* bc = typed<CBasicConstraints>(*exts);
        EXPECT_EQ(bc->isCA(), c.cA) << c.in;
        EXPECT_EQ(bc->pathLenConstraint(), c.pathLen) << c.in;
        EXPECT_EQ(toHex(bc->encode().toMemBlob()), toHex(hex(c.out))) << c.in;
    }
}

TEST(ExtensionValues, KeyUsageBits) {
    // The content starts with the count of unused bits, 5. 0xA0 is 1010 0000, which sets bits 0
    // and 2, and bit 5 lies in the unused tail.
    auto exts = single(KnownOID::KeyUsage, "03 02 05 A0");
    CUsageBits* ku = typed<CUsageBits>(*exts);
    EXPECT_TRUE(ku->isSet(0));
    EXPECT_FALSE(ku->isSet(1));
    EXPECT_TRUE(ku->isSet(2));
    EXPECT_FALSE(ku->isSet(5));
    // A bit number far past the end of the string reads as clear rather than raising.
    EXPECT_FALSE(ku->isSet(100));
    EXPECT_EQ(toHex(ku->encode().toMemBlob()), "03 02 05 A0");
    // decipherOnly is bit 8, in the second octet.
    auto all = single(KnownOID::KeyUsage, "03 03 07 FF 80");
    for (uint32_t bit = 0; bit <= 8; ++bit) EXPECT_TRUE(typed<CUsageBits>(*all)->isSet(bit)) << bit;
    EXPECT_FALSE(typed<CUsageBits>(*all)->isSet(9));
    // Unused bits never read as set; trailing zero octets count in the length.
    auto odd = single(KnownOID::KeyUsage, "03 02 07 FF");
    EXPECT_TRUE(typed<CUsageBits>(*odd)->isSet(0));
    EXPECT_FALSE(typed<CUsageBits>(*odd)->isSet(1));
    // 0x81 sets bits 0 and 7 of the first octet. The zero second octet with 7 unused bits makes
    // bit 8 exist and read clear.
    auto padded = single(KnownOID::KeyUsage, "03 03 07 81 00");
    EXPECT_TRUE(typed<CUsageBits>(*padded)->isSet(7));
    EXPECT_FALSE(typed<CUsageBits>(*padded)->isSet(8));
}

TEST(ExtensionValues, KeyIdentifiers) {
    auto ski = single(KnownOID::SubjectKeyId, "04 03 01 02 03");
    EXPECT_EQ(toHex(subjectKeyIdentifierOf(*ski)->octets()), "01 02 03");
    // The segmented encoding is joined into the three octets 01 02 03 and re-encoded in the plain
    // single-segment form.
    auto segmented = single(KnownOID::SubjectKeyId, "24 80 04 01 01 04 02 02 03 00 00");
    EXPECT_EQ(toHex(subjectKeyIdentifierOf(*segmented)->octets()), "01 02 03");
    EXPECT_EQ(toHex(subjectKeyIdentifierOf(*segmented)->encode().toMemBlob()), "04 03 01 02 03");
    // fromEncoding builds a key identifier directly from a whole OCTET STRING element.
    EXPECT_EQ(toHex(CKeyIdentifier::fromEncoding(hex("04 01 AA")).octets()), "AA");

    struct Case {
        const char* in;
        const char* keyId;  // null when absent
        const char* out;
    };
    // out shows that re-encoding keeps only the key identifier, written as a primitive [0]. Cases
    // with no key identifier come back as an empty SEQUENCE.
    const Case cases[] = {
        {"30 04 80 02 AB CD", "AB CD", "30 04 80 02 AB CD"},
        {"30 00", nullptr, "30 00"},
        {"30 09 A1 04 A4 02 30 00 82 01 03", nullptr, "30 00"},  // issuer and serial only
        {"30 0A A1 04 A4 02 30 00 80 02 AB CD", "AB CD", "30 04 80 02 AB CD"},  // [0] after [1]
        {"30 08 A0 80 04 02 AB CD 00 00", "AB CD", "30 04 80 02 AB CD"},  // constructed [0]
        {"30 06 80 01 AA 80 01 BB", "AA", "30 03 80 01 AA"},  // the walk stops at the first
    };
    for (const auto& c : cases) {
        auto exts = single(KnownOID::AuthorityKeyId, c.in);
        CAuthorityKeyIdentifier* aki = typed<CAuthorityKeyIdentifier>(*exts);
        if (c.keyId) {
            ASSERT_NE(aki->keyIdentifier(), nullptr) << c.in;
            EXPECT_EQ(toHex(aki->keyIdentifier()->octets()), c.keyId) << c.in;
        } else {
            EXPECT_EQ(aki->keyIdentifier(), nullptr) << c.in;
        }
        EXPECT_EQ(toHex(aki->encode().toMemBlob()), toHex(hex(c.out))) << c.in;
        // The clone must re-encode identically, so it carries the parsed fields and not just the
        // type.
        std::unique_ptr<ICodec> clone(aki->clone());
        EXPECT_EQ(toHex(clone->encode().toMemBlob()), toHex(hex(c.out))) << c.in;
    }
}

TEST(ExtensionValues, PolicyConstraintsAndInhibitAnyPolicy) {
    struct Case {
        const char* in;
        int32_t require, inhibit;
    };
    // -1 stands for an absent field, and each input re-encodes to itself.
    const Case cases[] = {
        {"30 06 80 01 00 81 01 02", 0, 2},
        {"30 03 81 01 05", -1, 5},
        {"30 03 80 01 07", 7, -1},
        {"30 00", -1, -1},
    };
    for (const auto& c : cases) {
        auto exts = single(KnownOID::PolicyConstraints, c.in);
        CPolicyConstraints* pc = typed<CPolicyConstraints>(*exts);
        EXPECT_EQ(pc->requireExplicitPolicy(), c.require) << c.in;
        EXPECT_EQ(pc->inhibitPolicyMapping(), c.inhibit) << c.in;
        EXPECT_EQ(toHex(pc->encode().toMemBlob()), toHex(hex(c.in))) << c.in;
    }
    auto skip = single(KnownOID::InhibitAnyPolicy, "02 01 05");
    EXPECT_EQ(typed<CInhibitAnyPolicy>(*skip)->skipCerts(), 5);
    auto big = single(KnownOID::InhibitAnyPolicy, "02 01 FF");
    // skipCerts reads the INTEGER content as unsigned, so 0xFF gives 255 rather than -1.
    EXPECT_EQ(typed<CInhibitAnyPolicy>(*big)->skipCerts(), 255);
    EXPECT_EQ(toHex(CInhibitAnyPolicy(5).encode().toMemBlob()), "02 01 05");
}

TEST(ExtensionValues, PolicyMappingsAndPolicies) {
    // Two mappings, each a pair of policy OIDs. front and back address them in encoding order.
    auto exts = single(KnownOID::PolicyMappings, "30 12 30 08 06 02 2A 03 06 02 2A 04 30 06 06 01 2A 06 01 2B");
    CPolicyMappings* maps = typed<CPolicyMappings>(*exts);
    ASSERT_EQ(maps->size(), 2u);
    EXPECT_EQ(utf8(maps->front()->issuerDomainPolicy().toText()), "1.2.3");
    EXPECT_EQ(utf8(maps->front()->subjectDomainPolicy().toText()), "1.2.4");
    EXPECT_EQ(utf8(maps->back()->subjectDomainPolicy().toText()), "1.3");
    EXPECT_EQ(toHex(maps->encode().toMemBlob()),
              "30 12 30 08 06 02 2A 03 06 02 2A 04 30 06 06 01 2A 06 01 2B");

    auto cp = single(KnownOID::CertPolicies, "30 13 30 04 06 02 2A 03 30 0B 06 02 2A 04 30 05 30 03 06 01 2B");
    CCertificatePolicies* policies = typed<CCertificatePolicies>(*cp);
    ASSERT_EQ(policies->size(), 2u);
    EXPECT_EQ(utf8(policies->front()->getType().toText()), "1.2.3");
    // A policy without qualifiers has a null value. One with qualifiers keeps them as a codec that
    // re-encodes to the qualifier octets.
    EXPECT_EQ(policies->front()->getValue(), nullptr);
    EXPECT_EQ(toHex(policies->back()->getValue()->encode().toMemBlob()), "30 05 30 03 06 01 2B");
}

TEST(ExtensionValues, NameConstraintsKeepOnlyTheBases) {
    // permitted: dNSName "a" with minimum 0 and maximum 1, directoryName;
    // excluded: iPAddress.
    auto exts = single(KnownOID::NameConstraints,
                       "30 24 A0 16 30 09 82 01 61 80 01 00 81 01 01 30 09 A4 07 30 05 31 03 30 01 2A"
                       " A1 0A 30 08 87 06 0A 00 00 00 FF 00");
    // Subtree minimum and maximum are dropped on parsing, so the re-encoding below is shorter: the
    // first permitted subtree shrinks to just its base.
    CNameConstraints* nc = typed<CNameConstraints>(*exts);
    std::vector<int> permitted, excluded;
    for (auto it = nc->permittedBegin(), e = nc->permittedEnd(); it != e; ++it) permitted.push_back(it->kind());
    for (auto it = nc->excludedBegin(), e = nc->excludedEnd(); it != e; ++it) excluded.push_back(it->kind());
    // kind() is the GeneralName choice number of each base.
    EXPECT_EQ(permitted, (std::vector<int>{2, 4}));
    EXPECT_EQ(excluded, (std::vector<int>{7}));
    // value() gives the base under its universal tag instead of the context tag: IA5String here,
    // and OCTET STRING for the address ranges in the fixture test below.
    EXPECT_EQ(toHex(nc->permitted().front()->value()), "16 01 61");
    EXPECT_EQ(toHex(nc->encode().toMemBlob()),
              toHex(hex("30 1E A0 10 30 03 82 01 61 30 09 A4 07 30 05 31 03 30 01 2A A1 0A 30 08 87 06 0A 00 00 00 FF 00")));
    std::unique_ptr<ICodec> clone(nc->clone());
    EXPECT_EQ(toHex(clone->encode().toMemBlob()), toHex(nc->encode().toMemBlob()));

    // With no permitted subtrees the permitted range is empty, and the encoding holds only the
    // excluded field.
    auto onlyExcluded = single(KnownOID::NameConstraints, "30 07 A1 05 30 03 82 01 62");
    CNameConstraints* ex = typed<CNameConstraints>(*onlyExcluded);
    EXPECT_EQ(ex->permittedBegin(), ex->permittedEnd());
    EXPECT_EQ(toHex(ex->encode().toMemBlob()), "30 07 A1 05 30 03 82 01 62");
}

TEST(ExtensionValues, AlternativeNames) {
    auto exts = single(KnownOID::SubjectAltName, "30 0C 81 03 61 40 62 86 05 68 3A 2F 2F 78");
    CSubjectAltName* san = subjectAltNameOf(*exts);
    ASSERT_EQ(san->size(), 2u);
    EXPECT_EQ(san->front()->kind(), 1);
    EXPECT_EQ(utf8(san->back()->uriText()), "h://x");
    // The alternative name re-encodes to the octets it was read from.
    EXPECT_EQ(toHex(san->encode().toMemBlob()), "30 0C 81 03 61 40 62 86 05 68 3A 2F 2F 78");
    std::unique_ptr<ICodec> clone(san->clone());
    EXPECT_NE(dynamic_cast<CSubjectAltName*>(clone.get()), nullptr);

    auto ian = single(KnownOID::IssuerAltName, "30 05 82 03 61 2E 62");
    EXPECT_EQ(issuerAltNameOf(*ian)->front()->kind(), 2);
    // Each accessor looks only for its own extension type, so an issuer alternative name is not
    // found as a subject one.
    EXPECT_EQ(subjectAltNameOf(*ian), nullptr);
}

TEST(ExtensionValues, DateOfCertGenAndValidityModel) {
    // The same instant in UTCTime form below gives the same millis. Re-encoding always uses the
    // GeneralizedTime form shown here.
    auto gen = single(162, "18 0F 32 30 31 30 30 31 30 32 31 32 30 30 30 30 5A");
    DateOfCertGen* t = typed<DateOfCertGen>(*gen);
    EXPECT_EQ(t->millis(), 1262433600000.0);
    EXPECT_EQ(toHex(t->encode().toMemBlob()), "18 0F 32 30 31 30 30 31 30 32 31 32 30 30 30 30 5A");
    auto utc = single(162, "17 0D 31 30 30 31 30 32 31 32 30 30 30 30 5A");
    EXPECT_EQ(typed<DateOfCertGen>(*utc)->millis(), 1262433600000.0);
    EXPECT_EQ(toHex(typed<DateOfCertGen>(*utc)->encode().toMemBlob()),
              "18 0F 32 30 31 30 30 31 30 32 31 32 30 30 30 30 5A");
    std::unique_ptr<ICodec> clone(t->clone());
    EXPECT_NE(dynamic_cast<DateOfCertGen*>(clone.get()), nullptr);

    // knownOIDContents supplies the content octets of a numbered known OID, so the input matches
    // the codec's model constant without spelling out digits.
    const std::string chainModel = toHex(knownOIDContents(179));
    auto vm = single(178, ("30 0C 06 0A " + chainModel).c_str());
    EXPECT_TRUE(typed<CValidityModel>(*vm)->model().isKnown(CValidityModel::kChainModel));
    EXPECT_EQ(toHex(typed<CValidityModel>(*vm)->encode().toMemBlob()), "30 0C 06 0A " + chainModel);
    // Parameters after the model OID are accepted, and the model is still recognised.
    auto withParams = single(178, ("30 0E 06 0A " + toHex(knownOIDContents(180)) + " 05 00").c_str());
    EXPECT_TRUE(typed<CValidityModel>(*withParams)->model().isKnown(CValidityModel::kShellModel));
}

// ---------------------------------------------------------------------------
// Key identifiers computed from keys

TEST(KeyIdentifierForms, LongAndShortFormsOfAKey) {
    // SubjectPublicKeyInfo with a key whose bits end in zero octets: the hash
    // covers them as encoded.
    const CMemBlob spki = hex("30 0D 30 05 06 03 2B 65 70 03 04 00 01 00 00");
    // The long form is the SHA-1 digest of the subjectPublicKey bits without the unused-bits
    // octet, here 01 00 00, trailing zeros included.
    EXPECT_EQ(toHex(longKeyIdentifier(spki)), toHex(digestBlob(CAlgorithmID(SHA1Params()), hex("01 00 00"))));
    CMemBlob full = longKeyIdentifier(spki);
    CMemBlob brief = shortKeyIdentifier(spki);
    ASSERT_EQ(full.size(), 20u);
    ASSERT_EQ(brief.size(), 8u);
    // The short form takes the last 8 of the 20 digest octets and overwrites the top four bits of
    // the first with 0100. If full[12] is 0x9C, then brief[0] is 0x4C and brief[1..7] equal
    // full[13..19].
    EXPECT_EQ(brief[0], uint8_t(0x40 | (full[12] & 0x0F)));
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(brief[i], full[12 + i]);
    // An empty SEQUENCE has no key to hash and raises the decode error.
    EXPECT_SDK_ERROR(longKeyIdentifier(hex("30 00")), 0x21000003);
}

// ---------------------------------------------------------------------------
// Extensions and names of real certificates

// A TBSCertificate that keeps its names and extensions in the SDK's types.
class TBS : public vqtest::TBSCert {
public:
    X509::IName& issuer() const override { return issuerName.forDecoding(); }
    X509::IName& subject() const override { return subjectName.forDecoding(); }
    ASN1::ICollectionOf<X509::ICertExtension>& extensions() const override { return exts; }
    // The accessors are const yet hand out writable references for decoding, hence the mutable
    // members.
    mutable CCertName issuerName, subjectName;
    mutable ExtensionsImpl exts;
};

// A certificate that stores each top-level field in a plain member, so tests can reach cert->tbs
// directly after decoding.
class Cert : public X509::ICertificate {
public:
    X509::ITBSCertificate& tbsCertificate() const override { return tbs; }
    ICodec& signatureAlgorithm() const override { return sigAlg; }
    BER::CBitString signatureValue() const override { return sig; }
    void setSignatureValue(const BER::CBitString& v) override { sig = v; }
    mutable TBS tbs;
    mutable CAlgorithmID sigAlg;
    BER::CBitString sig;
};

std::unique_ptr<Cert> decodeCert(const CMemBlob& der) {
    auto cert = std::make_unique<Cert>();
    BER::CDecoder d(der);
    // Decode errors propagate as SimpleException; the certificate-directory test catches them for
    // the files meant to be invalid.
    cert->decode(d);
    return cert;
}

// The DER SubjectPublicKeyInfo of a certificate.
CMemBlob spkiOf(const CMemBlob& der) {
    BER::CDecoder d(der);
    // Step into the Certificate SEQUENCE, then into the TBSCertificate SEQUENCE (universal tag
    // 16).
    d.enter(0, 16);
    d.enter(0, 16);
    // An optional explicit version comes first under context tag 0 and is skipped when present.
    if (d.current().tag == 0) d.readElement();
    for (int i = 0; i < 5; ++i) d.readElement();  // serial, signature, issuer, validity, subject
    // The next element is the whole subjectPublicKeyInfo, returned with its tag and length, as
    // longKeyIdentifier expects.
    return d.readElement();
}

CMemBlob readDer(const std::string& path) {
    // Opening at the end lets tellg report the file size for a single read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(f.tellg()), '\0');
    f.seekg(0);
    f.read(bytes.data(), std::streamsize(bytes.size()));
    CMemBlob blob(bytes.data(), uint32_t(bytes.size()));
    // A file starting with the PEM armor line is reduced to the DER of its CERTIFICATE block;
    // anything else is taken as DER.
    if (bytes.compare(0, 10, "-----BEGIN") == 0) return VQUtil::findPEM(blob, "CERTIFICATE");
    return blob;
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload a missing directory yields no files instead of throwing, and
    // the callers' size checks then fail.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == suffix) out.push_back(e.path().string());
    // Sorting makes the file order, and so the trace output, independent of directory order.
    std::sort(out.begin(), out.end());
    return out;
}

// Parses every extension that has a value codec; notes the kinds seen and
// those whose typed value re-encodes to other octets than were read.
void parseAll(ExtensionsImpl& exts, std::set<int>& seen, std::map<int, int>* changed = nullptr) {
    // Each number here has a matching case in the switch below, which picks the typed codec for
    // it.
    static const int kKinds[] = {31, 32, 34, 35, 36, 37, 38, 40, 41, 43, 44, 162, 178};
    for (auto it = exts.begin(), e = exts.end(); it != e; ++it) {
        IExtension& ext = *it;
        const COID type = ext.getType();
        for (int k : kKinds) {
            if (!type.isKnown(k)) continue;
            seen.insert(k);
            // The raw octets are captured before parsing so the re-encoding can be compared
            // afterwards.
            const CMemBlob raw = ext.getValue()->encode().toMemBlob();
            switch (k) {
                // In this void helper a failed ASSERT_NE returns from the helper only; the calling
                // test goes on to the next certificate.
                case 31: ASSERT_NE(extensionValueAs<CKeyIdentifier>(ext), nullptr); break;
                case 32: ASSERT_NE(extensionValueAs<CUsageBits>(ext), nullptr); break;
                case 34: ASSERT_NE(extensionValueAs<CBasicConstraints>(ext), nullptr); break;
                case 35: ASSERT_NE(extensionValueAs<CCertificatePolicies>(ext), nullptr); break;
                case 36: ASSERT_NE(extensionValueAs<CPolicyMappings>(ext), nullptr); break;
                case 37: ASSERT_NE(extensionValueAs<CInhibitAnyPolicy>(ext), nullptr); break;
                case 38: ASSERT_NE(extensionValueAs<CAuthorityKeyIdentifier>(ext), nullptr); break;
                case 40: ASSERT_NE(extensionValueAs<CNameConstraints>(ext), nullptr); break;
                case 41: ASSERT_NE(extensionValueAs<CPolicyConstraints>(ext), nullptr); break;
                case 43: ASSERT_NE(extensionValueAs<CSubjectAltName>(ext), nullptr); break;
                case 44: ASSERT_NE(extensionValueAs<CIssuerAltName>(ext), nullptr); break;
                case 162: ASSERT_NE(extensionValueAs<DateOfCertGen>(ext), nullptr); break;
                case 178: ASSERT_NE(extensionValueAs<CValidityModel>(ext), nullptr); break;
            }
            // changed is optional. The roots test passes null and only records the kinds seen.
            if (changed && !ext.getValue()->encode().toMemBlob().equals(raw)) ++(*changed)[k];
        }
    }
}

TEST(RealCertificates, EveryPKITSCertificateDecodesItsExtensions) {
    const auto files = filesIn(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs", ".crt");
    // The count guards against an empty or missing vector directory.
    ASSERT_GT(files.size(), 400u);
    std::set<int> seen;
    std::map<int, int> changed;
    int skiMatchesKey = 0, withSki = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        CMemBlob der = readDer(path);
        std::unique_ptr<Cert> cert;
        try {
            cert = decodeCert(der);
        } catch (const VQUtil::SimpleException& e) {
            // PKITS holds certificates that are malformed on purpose; the
            // structure codecs reject only those.
            EXPECT_NE(path.find("Invalid"), std::string::npos) << std::hex << codes(e)[0];
            continue;
        }
        TBS& tbs = cert->tbs;
        parseAll(tbs.exts, seen, &changed);
        // Only certificates that carry a subject key identifier count toward withSki.
        if (CKeyIdentifier* ski = subjectKeyIdentifierOf(tbs.exts)) {
            ++withSki;
            // The stored identifier must equal the long form computed from the certificate's own
            // key.
            if (ski->octets().equals(longKeyIdentifier(spkiOf(der)))) ++skiMatchesKey;
        }
    }
    // Key identifiers, usage, constraints, policies, mappings, names.
    for (int k : {31, 32, 34, 35, 36, 37, 38, 40, 41, 43})
        EXPECT_TRUE(seen.count(k)) << "no PKITS certificate carries extension " << k;
    // PKITS derives its subject key identifiers from the keys (method 1).
    EXPECT_GT(withSki, 300);
    EXPECT_EQ(skiMatchesKey, withSki);
    // Typed values re-encode to the octets read, except basicConstraints
    // without cA, to which the BOOLEAN is always written.
    changed.erase(KnownOID::BasicConstraints);
    EXPECT_TRUE(changed.empty()) << changed.begin()->first;
}

TEST(RealCertificates, PKITSIssuerNamesMatchTheirCASubjects) {
    const std::string dir = std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/";
    struct Case {
        const char* ee;
        const char* ca;
        const char* caSubject;
    };
    const Case cases[] = {
        {"ValidCertificatePathTest1EE.crt", "GoodCACert.crt", "cn=Good CA, o=Test Certificates 2011, c=US"},
        {"ValidNameChainingWhitespaceTest3EE.crt", "GoodCACert.crt", nullptr},
        {"ValidNameChainingWhitespaceTest4EE.crt", "GoodCACert.crt", nullptr},
        {"ValidNameChainingCapitalizationTest5EE.crt", "GoodCACert.crt", nullptr},
        {"ValidNameUIDsTest6EE.crt", "UIDCACert.crt", nullptr},
        {"ValidRFC3280MandatoryAttributeTypesTest7EE.crt", "RFC3280MandatoryAttributeTypesCACert.crt", nullptr},
        {"ValidRFC3280OptionalAttributeTypesTest8EE.crt", "RFC3280OptionalAttributeTypesCACert.crt", nullptr},
        {"ValidUTF8StringEncodedNamesTest9EE.crt", "UTF8StringEncodedNamesCACert.crt", nullptr},
        {"ValidRolloverfromPrintableStringtoUTF8StringTest10EE.crt",
         "RolloverfromPrintableStringtoUTF8StringCACert.crt", nullptr},
        {"ValidUTF8StringCaseInsensitiveMatchTest11EE.crt", "UTF8StringCaseInsensitiveMatchCACert.crt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ee);
        auto ee = decodeCert(readDer(dir + c.ee));
        auto ca = decodeCert(readDer(dir + c.ca));
        // Both equals and isSubsetOf must accept the issuer against the CA subject, while the EE's
        // own subject must not match the CA's.
        EXPECT_TRUE(ee->tbs.issuerName.equals(ca->tbs.subjectName));
        EXPECT_TRUE(ee->tbs.issuerName.isSubsetOf(ca->tbs.subjectName));
        EXPECT_FALSE(ee->tbs.subjectName.equals(ca->tbs.subjectName));
        // Only the first case also pins the text form of the CA subject.
        if (c.caSubject) {
            EXPECT_EQ(utf8(ca->tbs.subjectName.toText()), c.caSubject);
        }
    }
    // Names that differ only in a bit the rule does not fold stay different.
    auto bad = decodeCert(readDer(dir + "InvalidNameChainingTest1EE.crt"));
    auto good = decodeCert(readDer(dir + "GoodCACert.crt"));
    EXPECT_FALSE(bad->tbs.issuerName.equals(good->tbs.subjectName));
}

TEST(RealCertificates, ExtensionFixtures) {
    const std::string dir = std::string(VQCRYPT_VECTORS) + "/x509/custom/";
    {
        // Each block decodes one fixture and checks the parsed values of one extension kind.
        auto c = decodeCert(readDer(dir + "nc_permitted_excluded.pem"));
        CNameConstraints* nc = typed<CNameConstraints>(c->tbs.exts);
        ASSERT_NE(nc, nullptr);
        std::vector<std::string> p, x;
        for (auto it = nc->permittedBegin(), e = nc->permittedEnd(); it != e; ++it) p.push_back(toHex(it->value()));
        for (auto it = nc->excludedBegin(), e = nc->excludedEnd(); it != e; ++it) x.push_back(std::to_string(it->kind()));
        // Permitted IP ranges hold address and mask together: 8 octets for a version 4 range and
        // 32 for version 6.
        EXPECT_EQ(p, (std::vector<std::string>{"04 08 C0 A8 00 00 FF FF FF 00",
                                               "04 20 00 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF FF "
                                               "FF FF FF FF FF FF FF 00 00 00 00"}));
        EXPECT_EQ(x, (std::vector<std::string>{"2", "6"}));
        EXPECT_TRUE(c->tbs.exts.find(COID(KnownOID::NameConstraints))->critical());
    }
    {
        auto c = decodeCert(readDer(dir + "pc_inhibit_require.pem"));
        CPolicyConstraints* pc = typed<CPolicyConstraints>(c->tbs.exts);
        EXPECT_EQ(pc->requireExplicitPolicy(), 1);
        EXPECT_EQ(pc->inhibitPolicyMapping(), 1);
    }
    {
        auto c = decodeCert(readDer(dir + "inhibit_any_policy_5.pem"));
        EXPECT_EQ(typed<CInhibitAnyPolicy>(c->tbs.exts)->skipCerts(), 5);
    }
    {
        auto c = decodeCert(readDer(dir + "san_email_dns_ip_dirname_uri.pem"));
        CSubjectAltName* san = subjectAltNameOf(c->tbs.exts);
        std::vector<int> kinds;
        // The alternative name iterates as CGeneralName pointers in encoding order.
        for (const CGeneralName* g : *san) kinds.push_back(g->kind());
        EXPECT_EQ(kinds, (std::vector<int>{1, 2, 7, 7, 4, 6}));
        auto it = san->begin();
        // The fifth entry, of kind 4, is the directory name, which toCertName turns into a
        // CCertName.
        std::advance(it, 4);
        EXPECT_EQ(utf8((*it)->toCertName().toText()), "o=Cryptographic Authority, cn=dirCN");
        EXPECT_EQ(utf8(san->back()->uriText()), "https://cryptography.io");
    }
    {
        auto c = decodeCert(readDer(dir + "authority_key_identifier.pem"));
        // keyIdentifier returns null when the field is absent, as the second fixture shows.
        const CKeyIdentifier* kid = typed<CAuthorityKeyIdentifier>(c->tbs.exts)->keyIdentifier();
        ASSERT_NE(kid, nullptr);
        EXPECT_EQ(toHex(kid->octets()), "39 45 3E CA 3D 62 1D EA 86 49 F6 5A AB 40 B7 A4 70 98 F1 EC");
        auto none = decodeCert(readDer(dir + "authority_key_identifier_no_keyid.pem"));
        EXPECT_EQ(typed<CAuthorityKeyIdentifier>(none->tbs.exts)->keyIdentifier(), nullptr);
    }
    {
        auto c = decodeCert(readDer(dir + "all_key_usages.pem"));
        CUsageBits* ku = typed<CUsageBits>(c->tbs.exts);
        // Bit 8 lies in the second octet, so all nine being set shows both octets are read.
        for (uint32_t bit = 0; bit <= 8; ++bit) EXPECT_TRUE(ku->isSet(bit)) << bit;
        auto bc = decodeCert(readDer(dir + "bc_path_length_zero.pem"));
        EXPECT_TRUE(typed<CBasicConstraints>(bc->tbs.exts)->isCA());
        EXPECT_EQ(typed<CBasicConstraints>(bc->tbs.exts)->pathLenConstraint(), 0);
    }
    {
        auto c = decodeCert(readDer(dir + "cp_user_notice_with_notice_reference.pem"));
        CCertificatePolicies* cp = typed<CCertificatePolicies>(c->tbs.exts);
        ASSERT_EQ(cp->size(), 1u);
        EXPECT_EQ(utf8(cp->front()->getType().toText()), "2.16.840.1.12345.1.2.3.4.1");
        // This policy has qualifiers, so its value is not null.
        EXPECT_NE(cp->front()->getValue(), nullptr);
    }
}

TEST(RealCertificates, OddExtensionsFixture) {
    // Made with openssl from tests/data/ext/odd-extensions.cnf: the kinds that
    // PKITS lacks, and each other kind with values off the common path.
    const CMemBlob der = readDer(std::string(VQCRYPT_NAMES_DATA) + "/ext/odd-extensions.der");
    auto c = decodeCert(der);
    ExtensionsImpl& exts = c->tbs.exts;
    // Types are listed in iteration order, which runs from the last extension in the certificate
    // to the first.
    EXPECT_EQ(typesInOrder(exts),
              (std::vector<std::string>{"2.5.29.30", "2.5.29.15", "2.5.29.19", "2.5.29.33", "2.5.29.54", "2.5.29.36",
                                        "1.3.6.1.4.1.8301.3.5", "1.3.36.8.3.1", "2.5.29.18", "2.5.29.14"}));
    // This fixture's subject key identifier is also the long form of its own key.
    EXPECT_TRUE(subjectKeyIdentifierOf(exts)->octets().equals(longKeyIdentifier(spkiOf(der))));
    std::vector<int> kinds;
    for (const CGeneralName* g : *issuerAltNameOf(exts)) kinds.push_back(g->kind());
    EXPECT_EQ(kinds, (std::vector<int>{6, 1}));
    EXPECT_EQ(utf8(issuerAltNameOf(exts)->front()->uriText()), "http://issuer.example/");
    EXPECT_EQ(typed<DateOfCertGen>(exts)->millis(), 1262433600000.0);
    EXPECT_TRUE(typed<CValidityModel>(exts)->model().isKnown(CValidityModel::kChainModel));
    // The validity model extension is found by CValidityModel::kExtension and must be marked
    // critical.
    EXPECT_TRUE(exts.find(COID(CValidityModel::kExtension))->critical());
    EXPECT_EQ(typed<CPolicyConstraints>(exts)->requireExplicitPolicy(), 3);
    EXPECT_EQ(typed<CPolicyConstraints>(exts)->inhibitPolicyMapping(), 0);
    EXPECT_EQ(typed<CInhibitAnyPolicy>(exts)->skipCerts(), 2);
    CPolicyMappings* maps = typed<CPolicyMappings>(exts);
    ASSERT_EQ(maps->size(), 2u);
    EXPECT_EQ(utf8(maps->back()->issuerDomainPolicy().toText()), "1.2.3.4");
    EXPECT_EQ(utf8(maps->back()->subjectDomainPolicy().toText()), "1.2.3.6");
    EXPECT_EQ(typed<CBasicConstraints>(exts)->pathLenConstraint(), 7);
    CUsageBits* ku = typed<CUsageBits>(exts);
    std::vector<int> bits;
    // Only bits 0 to 8 are checked, matching the nine bits used elsewhere in this file.
    for (uint32_t b = 0; b < 9; ++b)
        if (ku->isSet(b)) bits.push_back(int(b));
    EXPECT_EQ(bits, (std::vector<int>{0, 5, 6}));
    CNameConstraints* nc = typed<CNameConstraints>(exts);
    std::vector<std::string> permitted;
    for (auto it = nc->permittedBegin(), e = nc->permittedEnd(); it != e; ++it)
        permitted.push_back(it->kind() == CGeneralName::kDirectoryName ? utf8(it->toCertName().toText())
                                                                       : toHex(it->value()));
    EXPECT_EQ(permitted, (std::vector<std::string>{"16 0C 2E 65 78 61 6D 70 6C 65 2E 6F 72 67",
                                                   "o=Permitted Org, c=DE"}));
    EXPECT_EQ(nc->excluded().front()->kind(), CGeneralName::kRFC822Name);
    EXPECT_EQ(utf8(c->tbs.subjectName.toText()), "cn=Odd Extensions, o=Fixture Org, c=DE");

    // A PKITS name constraint on directory names.
    auto dn = decodeCert(readDer(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/nameConstraintsDN1CACert.crt"));
    CNameConstraints* dnc = typed<CNameConstraints>(dn->tbs.exts);
    ASSERT_NE(dnc->permittedBegin(), dnc->permittedEnd());
    EXPECT_EQ(utf8(dnc->permittedBegin()->toCertName().toText()),
              "ou=permittedSubtree1, o=Test Certificates 2011, c=US");
}

TEST(RealCertificates, EveryCaCertificatesRootDecodesItsExtensions) {
    const auto files = filesIn(std::string(VQCRYPT_CA_CERTS) + "/mozilla", ".crt");
    // The count guards against a missing or empty roots directory.
    ASSERT_GT(files.size(), 100u);
    std::set<int> seen;
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        auto cert = decodeCert(readDer(path));
        // Roots are only parsed, not checked for re-encoding, so no changed map is passed.
        parseAll(cert->tbs.exts, seen);
        // Every root names itself as its issuer.
        EXPECT_TRUE(cert->tbs.issuerName.equals(cert->tbs.subjectName));
        EXPECT_FALSE(utf8(cert->tbs.subjectName.toText()).empty());
    }
    // Only the kinds decoded by CKeyIdentifier, CUsageBits and CBasicConstraints must appear among
    // the roots.
    for (int k : {31, 32, 34}) EXPECT_TRUE(seen.count(k)) << k;
}

// A candidate issuer with only what key identifier matching looks at.
class Candidate : public IBaseCert {
public:
    Candidate(const CMemBlob& spki, bool hasKey) : key_(spki), hasKey_(hasKey) {}
    // The copy keeps extensions, key and key flag; the name, issuer names and algorithm start out
    // empty.
    Candidate(const Candidate& o) : IBaseCert(), exts(o.exts), key_(o.key_), hasKey_(o.hasKey_) {}
    IBaseCert* clone() const override { return new Candidate(*this); }
    int kind() const override { return hasKey_ ? 0 : 1; }
    CMemBlob encoded() const override { return CMemBlob(); }
    const CCertName& subject() const override { return name_; }
    CIterator<CGeneralName> issuerNamesBegin() const override { return VQUtil::makeIterator<CGeneralName>(names_.begin()); }
    CIterator<CGeneralName> issuerNamesEnd() const override { return VQUtil::makeIterator<CGeneralName>(names_.end()); }
    CMemBlob issuerUniqueID() const override { return CMemBlob(); }
    VQUtil::CTime notBefore() const override { return VQUtil::CTime(); }
    VQUtil::CTime notAfter() const override { return VQUtil::CTime(); }
    bool hasPublicKey() const override { return hasKey_; }
    // publicKey returns the key even when hasKey_ is false. hasPublicKey alone marks the noKey
    // candidate as keyless.
    const CPublicKey* publicKey() const override { return &key_; }
    const CAlgorithmID& signatureAlgorithm() const override { return alg_; }
    CMemBlob signatureValue() const override { return CMemBlob(); }
    CMemBlob signedBytes() const override { return CMemBlob(); }
    IExtensions& extensions() const override { return exts; }
    mutable ExtensionsImpl exts;

private:
    CPublicKey key_;
    bool hasKey_;
    CCertName name_;
    VQUtil::CPtrList<CGeneralName> names_;
    CAlgorithmID alg_;
};

TEST(KeyIdentifierForms, AuthorityKeyIdentifierMatchesCandidateIssuers) {
    const CMemBlob der = readDer(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/GoodCACert.crt");
    const CMemBlob spki = spkiOf(der);
    const CMemBlob full = longKeyIdentifier(spki), brief = shortKeyIdentifier(spki);
    CMemBlob wrong(full);
    // Flipping the low bit of the last octet gives 20 octets that differ from the long form in one
    // bit.
    wrong[19] = uint8_t(wrong[19] ^ 1);
    // The first 16 octets of the long form, a length that neither key form has.
    const CMemBlob sixteen(full, 0, 16);

    Candidate withoutSki(spki, true), noKey(spki, false), otherSki(spki, true), sameSki(spki, true);
    // Both candidates carry the same subject key identifier; only the identifier tested against
    // them differs.
    otherSki.exts.add(COID(KnownOID::SubjectKeyId), false, new CKeyIdentifier(hex("01 02 03")));
    sameSki.exts.add(COID(KnownOID::SubjectKeyId), false, new CKeyIdentifier(hex("01 02 03")));
    struct Case {
        const char* what;
        CMemBlob id;
        const Candidate* candidate;
        bool match;
    };
    // A candidate with its own subject key identifier is judged by that identifier alone, and the
    // key forms are not tried. Without one, the long or short form of its key must match exactly.
    const Case cases[] = {
        {"long form of the key", full, &withoutSki, true},
        {"short form of the key", brief, &withoutSki, true},
        {"first 16 octets never match", sixteen, &withoutSki, false},
        {"other 20 octets", wrong, &withoutSki, false},
        {"empty identifier", CMemBlob(), &withoutSki, false},
        {"candidate without key", full, &noKey, false},
        {"the candidate's own identifier decides", full, &otherSki, false},
        {"equal to the candidate's own identifier", hex("01 02 03"), &sameSki, true},
    };
    // The identifier is built from c.id on each pass and checked against the candidate through
    // matches.
    for (const auto& c : cases) EXPECT_EQ(CKeyIdentifier(c.id).matches(*c.candidate), c.match) << c.what;
    // The short form carries the type field 0100 in its first four bits.
    EXPECT_EQ(brief[0] & 0xF0, 0x40);
}

TEST(RealCertificates, CertificateSubjectAltName) {
    const std::string dir = std::string(VQCRYPT_VECTORS) + "/x509/custom/";
    // CCert parses the fixture. certSubjectAltName returns its subject alternative name codec, or
    // null when the certificate has none.
    CCert withNames(readDer(dir + "san_email_dns_ip_dirname_uri.pem"));
    CSubjectAltName* san = certSubjectAltName(withNames);
    ASSERT_NE(san, nullptr);
    EXPECT_EQ(san->size(), 6u);
    EXPECT_EQ(certSubjectAltName(withNames), san);  // parsed once
    CCert without(readDer(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/GoodCACert.crt"));
    EXPECT_EQ(certSubjectAltName(without), nullptr);
    // A certificate that fails to decode makes this accessor raise instead of returning null.
    EXPECT_SDK_ERROR(certSubjectAltName(CCert(hex("30 00"))), 0x2100000e, 0x21000003);
}

}  // namespace
