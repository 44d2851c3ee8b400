/*
 * Distinguished names, GeneralName alternatives and directory strings. CCertName is a
 * copy-on-write handle over CCertNameImpl. The impl keeps a name's DER bytes and decodes them into
 * an attribute list only when the list is first asked for. Edits that append attributes drop the
 * DER, so the next encode rebuilds it from the list. Each RDNAttribute keeps its raw value element
 * and a display text, and its equality rule drives name comparison, subset tests and merging.
 * CGeneralName stores an alternative's inner encoding as a standalone element, so its context tag
 * is applied again on encode.
 */
#include "x509/CertName.h"

#include "vqutil/BaseEncoding.h"

namespace VQCrypt {

namespace {
// File label passed with error codes when an exception is thrown here.
const char kFile[] = "Names";

using VQUtil::CMemBlob;
using VQUtil::CText;

// Known-OID indices that text() renders specially; they match the postalAddress and dateOfBirth
// rows of kShortNames.
constexpr int kPostalAddress = 115;
constexpr int kDateOfBirth = 116;

// A row pairs a known-OID index, tested with COID::isKnown, with the label printed by toText.
struct ShortName {
    int known;
    const char* name;
};

// Searched in this order; the first row whose type matches names it.
const ShortName kShortNames[] = {
    {96, "name"},
    {97, "cn"},
    {98, "sn"},
    {99, "givenName"},
    {100, "initials"},
    {101, "generationQualifier"},
    {102, "dnQualifier"},
    {103, "c"},
    {104, "l"},
    {105, "st"},
    {106, "o"},
    {107, "ou"},
    {108, "title"},
    {24, "email"},
    {109, "serialNumber"},
    {110, "dc"},
    {111, "pseudonym"},
    {112, "businessCategory"},
    {113, "street"},
    {114, "postalCode"},
    {115, "postalAddress"},
    {116, "dateOfBirth"},
    {117, "placeOfBirth"},
    {118, "gender"},
    {119, "countryOfCitizenship"},
    {120, "countryOfResidence"},
    {171, "nameAtBirth"},
};

// The universal tag that each GeneralName alternative is stored with.
const uint32_t kGeneralNameTags[9] = {16, 22, 22, 16, 16, 16, 22, 4, 6};

// UTF8String, PrintableString, T61String, IA5String, VisibleString, UniversalString and BMPString;
// values with any other tag are shown as hex instead of decoded text.
bool isStringTag(uint32_t tag) {
    return tag == 12 || tag == 19 || tag == 20 || tag == 22 || tag == 26 || tag == 28 || tag == 30;
}

// Marked noreturn so callers can use it as a guard with no return after it.
[[noreturn]] void fail(uint32_t code, int line) { throw VQUtil::SimpleException(code, kFile, line); }

// Upper-case hexadecimal of the octets, without separators.
CText hexText(const CMemBlob& octets) {
    // Two hex characters per input octet, so a 3-octet value gives 6 characters; the slice keeps
    // exactly that length.
    CMemBlob hex = VQUtil::hexEncode(octets);
    return CText(CMemBlob(hex, 0, 2 * octets.size()), VQUtil::kUTF8String);
}

// PrintableString octets of the text without spaces, lower-cased.
CMemBlob foldedPrintable(const CText& text) {
    CMemBlob in = text.toBlob(VQUtil::kPrintableString);
    // Characters are only dropped or mapped one-for-one, so the output is never longer than the
    // input; "Acme Corp" becomes "acmecorp".
    CMemBlob out(in.size(), 64);
    for (uint32_t i = 0; i < in.size(); ++i) {
        uint8_t c = in[i];
        if (c == ' ') continue;
        if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
        out.append(c);
    }
    return out;
}

using AttrIter = VQUtil::CPtrList<CCertNameImpl::RDNAttribute>::const_iterator;

// Whether the list holds an attribute equal to `a` by the attribute rule.
bool holdsEqual(const CCertNameImpl::AttributeList& list, const CCertNameImpl::RDNAttribute& a) {
    // Linear scan, so isSubsetOf and addMissing cost the product of the two list sizes.
    for (const CCertNameImpl::RDNAttribute* x : list)
        if (x->equals(a)) return true;
    return false;
}
}  // namespace

// ---------------------------------------------------------------------------
// Attributes

BER::CEncoding CCertNameImpl::RDNAttribute::encodeValue() const { return BER::CEncoding(value_); }

// Reads the whole element, tag and length included, so a non-string INTEGER 5 stored as 02 01 05
// is shown as "020105". The element is kept verbatim for encodeValue.
void CCertNameImpl::RDNAttribute::decodeValue(BER::CDecoder& d) {
    uint32_t tag = d.current().tag;
    CMemBlob element = d.readElement();
    CText text;
    if (isStringTag(tag)) {
        BER::CDecoder inner(element);
        text = inner.readText();
    } else {
        text = hexText(element);
    }
    // Both members are assigned only after every read has succeeded, so a throwing readText leaves
    // the attribute unchanged.
    value_ = element;
    text_ = text;
}

// The value is decoded again on every call and can throw on a malformed value. A postalAddress
// with lines "1 Main St" and "Springfield" gives "1 Main St, Springfield".
CText CCertNameImpl::RDNAttribute::text() const {
    if (type_.isKnown(kPostalAddress)) {
        CCodecSequenceOf<CDirectoryString> lines;
        lines.decode(value_);
        CText out;
        for (const CDirectoryString* line : lines) {
            if (!out.isEmpty()) out.append(CText(", "));
            out.append(line->text());
        }
        return out;
    }
    if (type_.isKnown(kDateOfBirth)) {
        // Shown as the GeneralizedTime text of the instant.
        BER::CDecoder d(value_);
        return d.readTime().toText(VQUtil::kGeneralizedTime);
    }
    return text_;
}

// Identical value octets are equal even when the texts differ. When both texts fit
// PrintableString, case and spaces are ignored, so "Acme Corp" equals "acmecorp". Otherwise the
// texts must match exactly.
bool CCertNameImpl::RDNAttribute::equals(const RDNAttribute& other) const {
    if (type_ != other.type_) return false;
    if (value_.equals(other.value_)) return true;
    if (text_.isRepresentable(VQUtil::kPrintableString) && other.text_.isRepresentable(VQUtil::kPrintableString))
        return foldedPrintable(text_).equals(foldedPrintable(other.text_));
    return text_.equals(other.text_);
}

// ---------------------------------------------------------------------------
// Name implementation

CCertNameImpl::CCertNameImpl(const CCertNameImpl& o)
    : VQUtil::CBase(), X509::IName(), der_(o.der_),
      attributes_(o.attributes_ ? new AttributeList(*o.attributes_) : nullptr) {}

// The impl owns the decoded list; a copied impl deep-copies it.
CCertNameImpl::~CCertNameImpl() { delete attributes_; }

BER::CEncoding CCertNameImpl::encode() const { return BER::CEncoding(derBytes()); }

// Keeps the element as the new DER and discards any decoded list, which is rebuilt from that DER
// on the next attributes() call.
void CCertNameImpl::decode(BER::CDecoder& d) {
    CMemBlob element = d.readElement();
    delete attributes_;
    attributes_ = nullptr;
    der_ = element;
}

VQUtil::CIterator<ASN1::ITypeValuePair> CCertNameImpl::begin() const {
    return VQUtil::makeIterator<ASN1::ITypeValuePair>(attributes().begin());
}

VQUtil::CIterator<ASN1::ITypeValuePair> CCertNameImpl::end() const {
    return VQUtil::makeIterator<ASN1::ITypeValuePair>(attributes().end());
}

ASN1::ITypeValuePair& CCertNameImpl::addAttribute() {
    AttributeList& list = attributes();
    list.push_back(new RDNAttribute());
    return *list.back();
}

// Stored DER is returned verbatim, keeping the original bytes. Only a name without DER is encoded
// from its list.
CMemBlob CCertNameImpl::derBytes() const {
    if (der_.size() != 0) return der_;
    return X509::IName::encode().toMemBlob();
}

// Lazy decode. attributes_ is set before decoding, so any re-entrant call to attributes(), such as
// through addAttribute, gets the list being filled instead of starting another decode. On failure
// the list is dropped, so the next call retries and throws again. Empty DER yields an empty list.
CCertNameImpl::AttributeList& CCertNameImpl::attributes() const {
    if (attributes_) return *attributes_;
    attributes_ = new AttributeList(true);
    if (der_.size() == 0) return *attributes_;
    try {
        BER::CDecoder d(der_);
        const_cast<CCertNameImpl*>(this)->X509::IName::decode(d);
    } catch (...) {
        delete attributes_;
        attributes_ = nullptr;
        throw;
    }
    return *attributes_;
}

// ---------------------------------------------------------------------------
// Name handle

CCertName::CCertName() : cell_(new CCertNameImpl()) {}

// Parsing is deferred until the attributes are first needed.
CCertName::CCertName(const CMemBlob& der) : cell_(new CCertNameImpl(der)) {}

BER::CEncoding CCertName::encode() const { return cell_.impl().encode(); }

// A fresh impl replaces the shared one, so other handles that shared the old impl keep their
// value.
void CCertName::decode(const CMemBlob& encoding) {
    VQUtil::COWPImpl<CCertNameImpl> fresh(new CCertNameImpl(encoding));
    cell_ = fresh;
}

// Order-sensitive: the same attributes in a different order compare unequal. Checking the sizes
// first keeps j within b.
bool CCertName::equals(const CCertName& other) const {
    const CCertNameImpl::AttributeList& a = cell_.impl().attributes();
    const CCertNameImpl::AttributeList& b = other.cell_.impl().attributes();
    if (a.size() != b.size()) return false;
    for (AttrIter i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(*i)->equals(**j)) return false;
    return true;
}

// Ignores order and repeats, so an empty name is a subset of any name.
bool CCertName::isSubsetOf(const CCertName& other) const {
    const CCertNameImpl::AttributeList& a = cell_.impl().attributes();
    const CCertNameImpl::AttributeList& b = other.cell_.impl().attributes();
    for (const CCertNameImpl::RDNAttribute* x : a)
        if (!holdsEqual(b, *x)) return false;
    return true;
}

// Forces the lazy decode, so it can throw on malformed DER.
bool CCertName::isEmpty() const { return cell_.impl().attributes().empty(); }

VQUtil::CIterator<CCertNameAttribute> CCertName::attributesBegin() const {
    return VQUtil::makeIterator<CCertNameAttribute>(cell_.impl().attributes().begin());
}

VQUtil::CIterator<CCertNameAttribute> CCertName::attributesEnd() const {
    return VQUtil::makeIterator<CCertNameAttribute>(cell_.impl().attributes().end());
}

// Walks from last to first, so stored C=US, O=Acme, CN=Bob prints as "cn=Bob, o=Acme, c=US". Types
// with no short name print as OID text.
CText CCertName::toText() const {
    const CCertNameImpl::AttributeList& list = cell_.impl().attributes();
    CText out;
    const CText separator(", ");
    const CText equalsSign("=");
    for (auto it = list.end(); it != list.begin();) {
        const CCertNameImpl::RDNAttribute& a = **--it;
        if (!out.isEmpty()) out.append(separator);
        COID type = a.type();
        const char* shortName = attributeShortName(type);
        out.append(shortName ? CText(shortName) : type.toText());
        out.append(equalsSign);
        out.append(a.text());
    }
    return out;
}

// Joins the texts of all attributes of the type in stored order; with no match the result is
// empty.
CText CCertName::valuesOf(const COID& type) const {
    CText out;
    const CText separator(", ");
    for (const CCertNameImpl::RDNAttribute* a : cell_.impl().attributes()) {
        if (a->type() != type) continue;
        if (!out.isEmpty()) out.append(separator);
        out.append(a->text());
    }
    return out;
}

CText CCertName::emailAddresses() const { return valuesOf(COID(KnownOID::EmailAddress)); }

// implForWrite first separates a shared impl, so other handles are untouched. Each appended copy
// is visible to later holdsEqual calls, so repeats within other are added once. DER is dropped
// only when something was appended, so an unchanged name keeps its original bytes.
void CCertName::addMissing(const CCertName& other) {
    CCertNameImpl& mine = cell_.implForWrite();
    CCertNameImpl::AttributeList& list = mine.attributes();
    // When `other` is this very name every attribute is found and nothing is
    // appended while its list is walked.
    const CCertNameImpl::AttributeList& theirs = other.cell_.impl().attributes();
    bool appended = false;
    for (const CCertNameImpl::RDNAttribute* candidate : theirs) {
        if (holdsEqual(list, *candidate)) continue;
        list.push_back(new CCertNameImpl::RDNAttribute(*candidate));
        appended = true;
    }
    if (appended) mine.clearDer();
}

// First matching row wins; unlisted types give null.
const char* attributeShortName(const COID& type) {
    for (const ShortName& row : kShortNames)
        if (type.isKnown(row.known)) return row.name;
    return nullptr;
}

// unshare stops the append from also changing text shared with first.
CText concatTexts(const CText& first, const CText& second) {
    CText out(first);
    out.unshare();
    out.append(second);
    return out;
}

// ---------------------------------------------------------------------------
// General names

CGeneralName::CGeneralName(int32_t kind, const ICodec& value) : kind_(kind), value_(value.encode().toMemBlob()) {}

// An empty value encodes as nothing. directoryName is explicitly tagged because Name is a CHOICE,
// which cannot take an implicit tag. Other alternatives get an implicit tag: an IA5String URI is
// re-emitted under context tag 6.
BER::CEncoding CGeneralName::encode() const {
    if (value_.size() == 0) return BER::CEncoding();
    BER::CEncoding inner(value_);
    if (kind_ == kDirectoryName) return BER::explicitTag(inner, uint32_t(kind_), BER::kContext);
    return BER::implicitTag(inner, uint32_t(kind_), BER::kContext);
}

// Only context tags 0 to 8 are accepted. For non-directory kinds the context tag is swapped for
// the alternative's universal tag, so a [2] dNSName is stored as an IA5String (22). kind_ and
// value_ change only after a successful read.
void CGeneralName::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    const BER::CDecoder::Record& r = d.current();
    uint32_t kind = r.tag;
    if (kind >= 9) fail(VQUtil::Err::BerDecode, __LINE__);
    if (r.cls != BER::kContext) fail(VQUtil::Err::BerDecode, __LINE__);
    CMemBlob value;
    if (kind == kDirectoryName) {
        d.enter(BER::kContext, kind);
        value = d.readElement();
    } else {
        d.retag(BER::kContext, kind, BER::kUniversal, kGeneralNameTags[kind]);
        value = d.readElement();
    }
    kind_ = int32_t(kind);
    value_ = value;
}

// Only a directoryName converts; any other kind throws a decode error.
CCertName CGeneralName::toCertName() const {
    if (kind_ != kDirectoryName) fail(VQUtil::Err::BerDecode, __LINE__);
    return CCertName(value_);
}

// Parses the stored IA5String on each call; any non-URI kind throws.
CText CGeneralName::uriText() const {
    if (kind_ != kURI) fail(VQUtil::Err::BerDecode, __LINE__);
    BER::CDecoder d(value_);
    return d.readText();
}

void CGeneralName::setURI(const CText& uri) {
    value_ = BER::encodeText(uri, VQUtil::kIA5String).toMemBlob();
    kind_ = kURI;
}

// Directory names compare by the attribute rule, URIs by decoded text, and every other kind by
// exact octets.
bool CGeneralName::equals(const CGeneralName& other) const {
    if (kind_ != other.kind_) return false;
    if (kind_ == kDirectoryName) return CCertName(value_).equals(CCertName(other.value_));
    if (kind_ == kURI) return uriText().equals(other.uriText());
    return value_.equals(other.value_);
}

// ---------------------------------------------------------------------------
// Directory strings

BER::CEncoding CDirectoryString::encode() const { return BER::encodeText(text_, VQUtil::kUTF8String); }

void CDirectoryString::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    decode(d);
}

// Accepts any string type, but encode always writes UTF8String, so a PrintableString does not
// round-trip with its tag.
void CDirectoryString::decode(BER::CDecoder& d) { text_ = d.readText(); }

}  // namespace VQCrypt
