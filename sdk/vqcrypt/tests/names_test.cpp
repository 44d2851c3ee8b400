/*
 * Checks the certificate-name classes against DER built by the NamesTestUtil helpers: atv makes
 * one attribute, flatName a name with one attribute per RDN, and nameOf a name with explicit RDN
 * grouping. CCertName is driven through equality, subset tests, text form, attribute access,
 * merging with addMissing, and decoding that is put off until first use. CGeneralName,
 * CDirectoryString and CGeneralNames are checked for the alternative and tag they keep, their
 * re-encoding, per-kind equality and the error codes they raise. Expected errors are matched by
 * code through EXPECT_SDK_ERROR, which accepts any of the codes it is given.
 */
#include <gtest/gtest.h>

#include "NamesTestUtil.h"
#include "x509/CertName.h"

using namespace vqtest;
using VQCrypt::CCertName;
using VQCrypt::CGeneralName;
using VQCrypt::COID;
using VQUtil::CMemBlob;
using VQUtil::CText;

namespace {

// Indices into the known-OID table, which atv and COID take as attribute types.
constexpr int kCN = 97, kC = 103, kO = 106, kOU = 107, kEmail = 24, kPostalAddress = 115, kDateOfBirth = 116;
// Universal tag numbers of the string types: UTF8String, PrintableString, IA5String and BMPString.
constexpr uint32_t kUTF8 = 12, kPrintable = 19, kIA5 = 22, kBMP = 30;

// A common-name attribute whose value uses the given string type.
CMemBlob cn(uint32_t tag, const std::string& v) { return atv(kCN, tag, v); }

// One row of the comparison table: aInB and bInA are the expected isSubsetOf results in each
// direction.
struct EqualityCase {
    const char* what;
    CMemBlob a, b;
    bool equal;
    bool aInB, bInA;
};

TEST(CertName, EqualityAndSubsetRules) {
    const CMemBlob country = atv(kC, kPrintable, "DE"), org = atv(kO, kPrintable, "Acme");
    // The rows show that a PrintableString on either side drops every space and folds case before
    // comparing, while other text must match exactly. Subset ignores order and RDN grouping, so a
    // name with fewer attributes can be a subset of one with more. Equality also needs the same
    // count and order.
    const EqualityCase cases[] = {
        {"printable folds spaces and case", flatName({cn(kPrintable, "John Smith")}), flatName({cn(kUTF8, "johnsmith")}),
         true, true, true},
        {"spaces removed wherever they stand", flatName({cn(kPrintable, " A  B ")}), flatName({cn(kUTF8, "ab")}), true,
         true, true},
        {"non-printable text compares exactly", flatName({cn(kUTF8, "M\xC3\xBCller")}),
         flatName({cn(kPrintable, "MULLER")}), false, false, false},
        {"same text in other string types", flatName({cn(kUTF8, "M\xC3\xBCller")}), flatName({cn(kBMP, "M\xC3\xBCller")}),
         true, true, true},
        {"exact text comparison keeps case", flatName({cn(kUTF8, "M\xC3\xBCller")}),
         flatName({cn(kUTF8, "m\xC3\xBCller")}), false, false, false},
        {"types must match", flatName({atv(kO, kPrintable, "X")}), flatName({atv(kOU, kPrintable, "X")}), false, false,
         false},
        {"RDN grouping plays no role", nameOf({{country, org}}), nameOf({{country}, {org}}), true, true, true},
        {"order matters for equality only", flatName({country, org}), flatName({org, country}), false, true, true},
        {"count differs", flatName({country, org}), flatName({country}), false, false, true},
        {"empty names", flatName({}), flatName({}), true, true, true},
        {"empty is a subset of anything", flatName({}), flatName({country}), false, true, false},
        {"punctuation is kept", flatName({cn(kPrintable, "a-b")}), flatName({cn(kPrintable, "ab")}), false, false,
         false},
    };
    // Each row is checked both ways, so equals must be symmetric and the two subset directions are
    // checked separately.
    for (const auto& c : cases) {
        CCertName a(c.a), b(c.b);
        EXPECT_EQ(a.equals(b), c.equal) << c.what;
        EXPECT_EQ(b.equals(a), c.equal) << c.what;
        EXPECT_EQ(a.isSubsetOf(b), c.aInB) << c.what;
        EXPECT_EQ(b.isSubsetOf(a), c.bInA) << c.what;
    }
}

// The text form lists attributes from last to first as label=value, joined by ", ".
TEST(CertName, TextForm) {
    struct Case {
        const char* what;
        CMemBlob der;
        std::string text;
    };
    // A postal address value is a SEQUENCE of strings; mixing two string types shows that each
    // line is read by its own type and the lines are joined with ", ".
    BER::CSequenceEncoder lines;
    lines.add(BER::encodeText(CText("Main Street 1"), kPrintable));
    lines.add(BER::encodeText(CText("Springfield"), kUTF8));
    const CMemBlob postal = lines.finish().toMemBlob();
    // Known types get short labels and unlisted types their dotted identifier. A value that is no
    // string is shown as the hex of its whole element, and values are not escaped, so "o=A,
    // Inc.=x" cannot be split back apart.
    const Case cases[] = {
        {"reverse order with short names",
         flatName({atv(kC, kPrintable, "DE"), atv(kO, kUTF8, "Acme"), cn(kPrintable, "Bob")}), "cn=Bob, o=Acme, c=DE"},
        {"RDN with two attributes", nameOf({{atv(kC, kPrintable, "DE"), atv(kO, kPrintable, "Acme")}}),
         "o=Acme, c=DE"},
        {"unlisted type shows its dotted identifier", flatName({atv(COID(CText("1.2.3.4")), stringValue(kIA5, "x"))}),
         "1.2.3.4=x"},
        {"non-string value as hexadecimal", flatName({atv(COID(CText("1.2.3.4")), hex("020105"))}), "1.2.3.4=020105"},
        {"values are not escaped", flatName({atv(kO, kUTF8, "A, Inc.=x")}), "o=A, Inc.=x"},
        {"email and serial number", flatName({atv(kEmail, kIA5, "a@b.example"), atv(109, kPrintable, "42")}),
         "serialNumber=42, email=a@b.example"},
        {"domain component and name at birth", flatName({atv(110, kIA5, "example"), atv(171, kUTF8, "Jo")}),
         "nameAtBirth=Jo, dc=example"},
        {"postal address lines", flatName({atv(COID(kPostalAddress), postal)}),
         "postalAddress=Main Street 1, Springfield"},
        {"date of birth", flatName({atv(COID(kDateOfBirth), hex("180F 313935393130323031323030 30305A"))}),
         "dateOfBirth=19591020120000Z"},
        {"empty name", flatName({}), ""},
    };
    // utf8 turns the CText into a std::string, so a mismatch prints readable text.
    for (const auto& c : cases) EXPECT_EQ(utf8(CCertName(c.der).toText()), c.text) << c.what;
}

// Attribute iteration follows DER order; value() keeps the whole element with tag and length,
// while text() gives its readable form.
TEST(CertName, AttributesKeepTheirValueElements) {
    CCertName name(flatName({cn(kPrintable, "Bob"), atv(COID(CText("1.2.3.4")), hex("020105"))}));
    auto it = name.attributesBegin();
    ASSERT_NE(it, name.attributesEnd());
    EXPECT_TRUE(it->type().isKnown(kCN));
    EXPECT_EQ(toHex(it->value()), "13 03 42 6F 62");
    EXPECT_EQ(utf8(it->text()), "Bob");
    ++it;
    EXPECT_EQ(utf8(it->type().toText()), "1.2.3.4");
    // A value that is no string reads as the hex of its element, the same as in toText.
    EXPECT_EQ(utf8(it->text()), "020105");
    ++it;
    EXPECT_EQ(it, name.attributesEnd());
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(CCertName().isEmpty());
}

// valuesOf collects every attribute of the type in DER order, whatever its string type, and joins
// them with ", ". A type that does not occur gives empty text.
TEST(CertName, ValuesOfJoinsInDerOrder) {
    CCertName name(flatName({atv(kOU, kPrintable, "Unit A"), cn(kPrintable, "x"), atv(kOU, kUTF8, "Unit B"),
                             atv(kEmail, kIA5, "a@example.org"), atv(kEmail, kIA5, "b@example.org")}));
    EXPECT_EQ(utf8(name.valuesOf(COID(kOU))), "Unit A, Unit B");
    EXPECT_EQ(utf8(name.valuesOf(COID(kC))), "");
    EXPECT_EQ(utf8(name.emailAddresses()), "a@example.org, b@example.org");
}

// addMissing appends only attributes the name lacks, each compared by the equality rule, and
// builds a new encoding only when something was added.
TEST(CertName, AddMissingAppendsOnlyNewAttributesAndRebuildsTheEncoding) {
    const CMemBlob der = flatName({atv(kC, kPrintable, "DE"), cn(kPrintable, "Bob")});
    CCertName name(der);
    // The copy starts out sharing the decoded state with the original.
    CCertName shared(name);
    ASSERT_TRUE(shared.sharesWith(name));

    name.addMissing(CCertName(flatName({cn(kUTF8, "bob")})));  // equal by the folding rule
    // Nothing was added, so the encoding is still byte for byte the DER that was given.
    EXPECT_TRUE(name.encode().toMemBlob().equals(der));

    // One RDN of two attributes, one of them new.
    name.addMissing(CCertName(nameOf({{cn(kPrintable, "Bob"), atv(kO, kPrintable, "Acme")}})));
    EXPECT_EQ(utf8(name.toText()), "o=Acme, cn=Bob, c=DE");
    EXPECT_EQ(name.encode().toMemBlob().equals(flatName({atv(kC, kPrintable, "DE"), cn(kPrintable, "Bob"),
                                                         atv(kO, kPrintable, "Acme")})),
              true);
    // The copy made before is unchanged.
    EXPECT_FALSE(shared.sharesWith(name));
    EXPECT_EQ(utf8(shared.toText()), "cn=Bob, c=DE");
    // Adding a name to itself changes nothing.
    CCertName before(name);
    // Every attribute of the argument is already present, so nothing is appended and the name
    // stays equal to its copy.
    name.addMissing(name);
    EXPECT_TRUE(name.equals(before));
    // A copy of a rebuilt name keeps its attributes.
    CCertName copy(name);
    copy.addMissing(CCertName(flatName({atv(kOU, kPrintable, "U")})));
    EXPECT_EQ(utf8(copy.toText()), "ou=U, o=Acme, cn=Bob, c=DE");
    EXPECT_EQ(utf8(name.toText()), "o=Acme, cn=Bob, c=DE");
}

// A bare SET with no outer SEQUENCE is read as a name of that one RDN, and it compares equal to
// the flat name with the same attributes.
TEST(CertName, LoneSetDecodesAsName) {
    BER::CSetEncoder set;
    set.add(enc(atv(kC, kPrintable, "DE")));
    set.add(enc(cn(kPrintable, "Bob")));
    CCertName name(set.finish().toMemBlob());
    EXPECT_EQ(utf8(name.toText()), "cn=Bob, c=DE");
    EXPECT_TRUE(name.equals(CCertName(flatName({atv(kC, kPrintable, "DE"), cn(kPrintable, "Bob")}))));
}

// Construction does not parse: each later use raises one of the two codes, and again on every use,
// since a failed decode leaves no parsed state.
TEST(CertName, MalformedDerRaisesOnFirstUseAndAgainLater) {
    const CMemBlob bad[] = {hex("04 01 00"), hex("30 03 31 01 30"), hex("30 05 31 03 30 01 06")};
    for (const auto& der : bad) {
        // The three inputs must fail while being parsed; each must raise as soon as the name is
        // used.
        CCertName name(der);
        SCOPED_TRACE(toHex(der));
        EXPECT_SDK_ERROR(name.equals(CCertName()), 0x21000005, 0x21000003);
        EXPECT_SDK_ERROR(name.toText(), 0x21000005, 0x21000003);
        EXPECT_SDK_ERROR(name.isEmpty(), 0x21000005, 0x21000003);
        // The encoding is the DER as it was given.
        EXPECT_TRUE(name.encode().toMemBlob().equals(der));
    }
}

// decode replaces only this object's state; a copy made earlier keeps the old name, and a clone
// shares state with its source.
TEST(CertName, DecodeReplacesTheName) {
    CCertName name(flatName({cn(kPrintable, "A")}));
    CCertName other(name);
    EXPECT_EQ(utf8(name.toText()), "cn=A");
    name.decode(flatName({cn(kPrintable, "B")}));
    EXPECT_EQ(utf8(name.toText()), "cn=B");
    EXPECT_EQ(utf8(other.toText()), "cn=A");
    std::unique_ptr<VQCrypt::ICodec> clone(name.clone());
    EXPECT_TRUE(static_cast<CCertName&>(*clone).sharesWith(name));
}

// Values of these two types are read in their own way when shown as text, so a value of the wrong
// form raises from toText.
TEST(CertName, AttributeTextRaisesForMalformedSpecialValues) {
    // A date of birth that is no time, a postal address that is no SEQUENCE.
    CCertName dob(flatName({atv(COID(kDateOfBirth), stringValue(kPrintable, "x"))}));
    EXPECT_SDK_ERROR(dob.toText(), 0x21000003);
    CCertName postal(flatName({atv(COID(kPostalAddress), stringValue(kPrintable, "x"))}));
    EXPECT_SDK_ERROR(postal.toText(), 0x21000003);
}

// ---------------------------------------------------------------------------

TEST(GeneralName, DecodeStoresTheAlternativeWithItsUniversalTag) {
    // kind is the GeneralName alternative number. value is the element rewritten with the
    // universal tag of its type, while encode gives back the context-tagged input unchanged.
    struct Case {
        const char* der;
        int kind;
        const char* value;
    };
    const Case cases[] = {
        {"A0 07 06 02 2A 03 A0 01 05", 0, "30 07 06 02 2A 03 A0 01 05"},
        {"81 03 61 40 62", 1, "16 03 61 40 62"},
        {"82 03 61 2E 62", 2, "16 03 61 2E 62"},
        {"A3 02 30 00", 3, "30 02 30 00"},
        {"A4 0B 30 09 31 07 30 05 06 03 55 04 03", 4, "30 09 31 07 30 05 06 03 55 04 03"},
        {"A5 02 81 00", 5, "30 02 81 00"},
        {"86 03 68 3A 78", 6, "16 03 68 3A 78"},
        {"87 04 0A 00 00 01", 7, "04 04 0A 00 00 01"},
        {"88 02 2A 03", 8, "06 02 2A 03"},
    };
    for (const auto& c : cases) {
        CGeneralName g(hex(c.der));
        EXPECT_EQ(g.kind(), c.kind) << c.der;
        EXPECT_EQ(toHex(g.value()), c.value) << c.der;
        EXPECT_EQ(toHex(g.encode().toMemBlob()), c.der) << c.der;
    }
    // A default-constructed name has no alternative and encodes to zero octets.
    EXPECT_EQ(CGeneralName().encode().size(), 0u);
}

TEST(GeneralName, RejectsWhatIsNoGeneralName) {
    // Each input must raise on construction with the decode code.
    const char* bad[] = {"89 01 00", "BF 1F 00", "04 01 00", "41 01 00", "84 02 05 00", "A4 00", "82 05 61"};
    for (const char* der : bad) {
        SCOPED_TRACE(der);
        EXPECT_SDK_ERROR(CGeneralName{hex(der)}, 0x21000003);
    }
    // Construction from a kind and value skips parsing; a failed decode afterwards leaves that
    // kind in place.
    CGeneralName g(2, stringValue(kIA5, "a.example"));
    EXPECT_SDK_ERROR(g.decode(hex("89 01 00")), 0x21000003);
    EXPECT_EQ(g.kind(), 2);  // unchanged
    // The accessors for other kinds raise when called on a DNS name.
    EXPECT_SDK_ERROR(g.toCertName(), 0x21000003);
    EXPECT_SDK_ERROR(g.uriText(), 0x21000003);
}

// Equality depends on the kind: IP addresses and DNS names compare by octets, directory names by
// the CCertName rule, and URIs by exact text, so a scheme in other case differs. Different kinds
// are never equal.
TEST(GeneralName, EqualityByKind) {
    const CMemBlob dirA = flatName({atv(kO, kPrintable, "Acme Corp")});
    const CMemBlob dirB = flatName({atv(kO, kUTF8, "acmecorp")});
    const CMemBlob dirC = flatName({atv(kO, kUTF8, "Other")});
    CGeneralName uriA, uriB, uriC;
    uriA.setURI(CText("http://a.example/x"));
    uriB.setURI(CText("HTTP://A.example/x"));
    uriC.setURI(CText("http://a.example/x"));
    struct Case {
        const char* what;
        CGeneralName a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same IPv4 octets", CGeneralName(7, hex("04 04 0A 00 00 01")), CGeneralName(7, hex("04 04 0A 00 00 01")), true},
        {"other IPv4 octets", CGeneralName(7, hex("04 04 0A 00 00 01")), CGeneralName(7, hex("04 04 0A 00 00 02")),
         false},
        {"directory names by the name rule", CGeneralName(4, dirA), CGeneralName(4, dirB), true},
        {"different directory names", CGeneralName(4, dirA), CGeneralName(4, dirC), false},
        {"URIs compare exactly", uriA, uriB, false},
        {"same URIs", uriA, uriC, true},
        {"DNS names compare by octets", CGeneralName(2, stringValue(kIA5, "a.example")),
         CGeneralName(2, stringValue(kIA5, "A.example")), false},
        {"kinds differ", CGeneralName(1, stringValue(kIA5, "a")), CGeneralName(2, stringValue(kIA5, "a")), false},
    };
    // Both directions are checked, so equals must be symmetric for every kind.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.what;
        EXPECT_EQ(c.b.equals(c.a), c.equal) << c.what;
    }
}

TEST(GeneralName, UriAndNameAccessors) {
    CGeneralName g;
    g.setURI(CText("ldap://dir.example/cn=x"));
    EXPECT_EQ(g.kind(), 6);
    EXPECT_EQ(utf8(g.uriText()), "ldap://dir.example/cn=x");
    EXPECT_EQ(toHex(g.encode().toMemBlob()).substr(0, 5), "86 17");

    CCertName issuer(flatName({atv(kC, kPrintable, "DE"), cn(kPrintable, "CA")}));
    // A directory name built from a CCertName keeps the name's DER as its value and can be turned
    // back into an equal CCertName.
    CGeneralName dir(4, issuer);
    EXPECT_TRUE(dir.value().equals(issuer.derBytes()));
    EXPECT_TRUE(dir.toCertName().equals(issuer));
    EXPECT_EQ(toHex(dir.encode().toMemBlob()).substr(0, 8), "A4 1C 30");
}

// Every string type listed is accepted, the BMP form with two octets per character, and encode
// always writes UTF8String.
TEST(DirectoryString, ReadsEveryStringTypeAndWritesUTF8) {
    const char* inputs[] = {"0C 02 48 69", "13 02 48 69", "14 02 48 69", "16 02 48 69", "1A 02 48 69",
                            "1E 04 00 48 00 69"};
    for (const char* der : inputs) {
        VQCrypt::CDirectoryString s{hex(der)};
        EXPECT_EQ(utf8(s.text()), "Hi") << der;
        EXPECT_EQ(toHex(s.encode().toMemBlob()), "0C 02 48 69") << der;
    }
    // An OCTET STRING is no DirectoryString and raises the decode code; a UniversalString parses
    // but fails in the text layer with a different code.
    EXPECT_SDK_ERROR(VQCrypt::CDirectoryString{hex("04 02 48 69")}, 0x21000003);
    // UniversalString is a string type the text layer does not convert.
    EXPECT_SDK_ERROR(VQCrypt::CDirectoryString{hex("1C 04 00 00 00 48")}, 0x22000001);
}

// A SEQUENCE OF GeneralName decodes in order and re-encodes to the same octets.
TEST(GeneralNames, SequenceOfKeepsOrderAndOldContentOnError) {
    VQCrypt::CGeneralNames names;
    names.decode(hex("30 0A 82 03 61 2E 62 87 03 01 02 03"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.front()->kind(), 2);
    EXPECT_EQ(names.back()->kind(), 7);
    EXPECT_EQ(toHex(names.encode().toMemBlob()), "30 0A 82 03 61 2E 62 87 03 01 02 03");

    // A decode that fails leaves the earlier content in place, and a SET tag is refused.
    EXPECT_SDK_ERROR(names.decode(hex("30 05 82 01 61 89 00")), 0x21000003);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_SDK_ERROR(names.decode(hex("31 00")), 0x21000003);

    // The clone holds its own elements, at other addresses, each equal to its source element.
    std::unique_ptr<VQCrypt::ICodec> clone(names.clone());
    auto& copy = static_cast<VQCrypt::CGeneralNames&>(*clone);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_NE(copy.front(), names.front());
    EXPECT_TRUE(copy.front()->equals(*names.front()));

    // Octets after the SEQUENCE are not looked at; an empty SEQUENCE empties.
    names.decode(hex("30 00 FF"));
    EXPECT_TRUE(names.empty());
}

// concatTexts returns a new text and leaves both arguments unchanged.
TEST(NameTexts, ConcatTexts) {
    CText a("Issuer: "), b("cn=x");
    CText c = VQCrypt::concatTexts(a, b);
    EXPECT_EQ(utf8(c), "Issuer: cn=x");
    EXPECT_EQ(utf8(a), "Issuer: ");
}

}  // namespace
