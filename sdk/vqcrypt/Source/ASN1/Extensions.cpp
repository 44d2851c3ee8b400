/*
 * Keeps a certificate's extensions as a list of entries, each holding an extension OID, a critical
 * flag and an owned value codec. It also supplies the value codecs of the common extensions,
 * lookup helpers by extension type, and SHA-1 key identifiers derived from a SubjectPublicKeyInfo.
 * When an extension is decoded, its value octets go into the entry's existing typed codec, or are
 * kept raw when the entry has none. Most value decoders read into locals and assign them only
 * after the closing leave succeeds, so a failed decode leaves the previous values in place. New
 * entries go to the front of the list, and lookups return the first match.
 */
#include "x509/Extensions.h"

#include "vqcrypt/AlgorithmID.h"
#include "vqcrypt/Digest.h"

namespace VQCrypt {

namespace {
using VQUtil::CMemBlob;

using ExtIter = VQUtil::CPtrList<ExtensionsImpl::SingleExtension>::iterator;

// Reads an INTEGER carrying a context tag as an unsigned 32-bit value.
int32_t readTaggedUnsigned(BER::CDecoder& d, uint32_t tag) {
    // The implicit context tag hides the INTEGER type, so it is restored before reading.
    d.retag(BER::kContext, tag, BER::kUniversal, 2);
    return d.readInteger();
}

// Reads GeneralSubtrees (the current element, already re-tagged to SEQUENCE)
// and appends the base of each subtree to `out`.
void readSubtrees(BER::CDecoder& d, VQUtil::CPtrList<CGeneralName>& out) {
    // Steps into the outer SEQUENCE OF and then into each GeneralSubtree, where the base is the
    // first element.
    d.enter(BER::kUniversal, 16);
    while (d.hasMore()) {
        d.enter(BER::kUniversal, 16);
        out.push_back(new CGeneralName(d.readElement()));
        // minimum and maximum are optional, so each is read only if present, and then discarded.
        if (d.hasMore()) d.readElement();  // minimum
        if (d.hasMore()) d.readElement();  // maximum
        d.leave(BER::kUniversal, 16);
    }
    d.leave(BER::kUniversal, 16);
}

BER::CEncoding encodeSubtrees(const VQUtil::CPtrList<CGeneralName>& bases, uint32_t tag) {
    // Writes only each subtree's base, so any minimum or maximum seen when decoding is not
    // reproduced.
    BER::CSequenceEncoder subtrees;
    for (const CGeneralName* base : bases) {
        BER::CSequenceEncoder subtree;
        subtree.add(base->encode());
        subtrees.add(subtree.finish());
    }
    return BER::implicitTag(subtrees.finish(), tag, BER::kContext);
}
}  // namespace

// ---------------------------------------------------------------------------
// Single extension

ExtensionsImpl::SingleExtension::SingleExtension(const SingleExtension& o)
    : VQUtil::CBase(), IExtension(), X509::ICertExtension(), type_(o.type_), critical_(o.critical_),
      value_(o.value_ ? o.value_->clone() : nullptr) {}

void ExtensionsImpl::SingleExtension::setValue(ICodec* value) {
    ICodec* old = value_;
    value_ = value;
    // Setting the value it already holds does not free it.
    if (old != value) delete old;
}

BER::CEncoding ExtensionsImpl::SingleExtension::extnValue() const {
    // An extension with no value encodes as an empty encoding.
    return value_ ? value_->encode() : BER::CEncoding();
}

void ExtensionsImpl::SingleExtension::setExtnValue(BER::CDecoder& value) {
    CMemBlob octets = value.readElement();
    // An existing typed codec parses the octets itself; otherwise the raw octets are kept in a
    // CDumbCodec.
    if (value_)
        value_->decode(octets);
    else
        value_ = new CDumbCodec(octets);
}

// ---------------------------------------------------------------------------
// Collection

VQUtil::CIterator<IExtension> ExtensionsImpl::extensionsBegin() const {
    return VQUtil::makeIterator<IExtension>(list_.begin());
}

VQUtil::CIterator<IExtension> ExtensionsImpl::extensionsEnd() const {
    return VQUtil::makeIterator<IExtension>(list_.end());
}

VQUtil::CIterator<X509::ICertExtension> ExtensionsImpl::certExtensionsBegin() const {
    // Both iterator views walk the same list.
    return VQUtil::makeIterator<X509::ICertExtension>(list_.begin());
}

VQUtil::CIterator<X509::ICertExtension> ExtensionsImpl::certExtensionsEnd() const {
    return VQUtil::makeIterator<X509::ICertExtension>(list_.end());
}

VQUtil::CIterator<IExtension> ExtensionsImpl::find(const COID& type) const {
    // Linear search in list order. Since add inserts at the front, the most recently added of
    // duplicate types is found; a missing type gives the end iterator.
    ExtIter it = list_.begin();
    while (it != list_.end() && (*it)->getType() != type) ++it;
    return VQUtil::makeIterator<IExtension>(it);
}

VQUtil::CIterator<IExtension> ExtensionsImpl::add(const COID& type, bool critical, ICodec* adopted) {
    SingleExtension* ext;
    try {
        // Ownership of adopted passes to the new entry; if building the entry throws, adopted is
        // freed here.
        ext = new SingleExtension(type, critical, adopted);
    } catch (...) {
        delete adopted;
        throw;
    }
    list_.push_front(ext);
    // The new entry is at the front, so begin points at it.
    return extensionsBegin();
}

VQUtil::CIterator<IExtension> ExtensionsImpl::add(const COID& type, bool critical, const ICodec& value) {
    // The caller keeps its value; the entry owns a clone.
    return add(type, critical, value.clone());
}

VQUtil::CIterator<IExtension> ExtensionsImpl::erase(const VQUtil::CIterator<IExtension>& position) {
    // Finds the entry by address, since the public iterator does not give the list position. An
    // entry that is not found gives end; otherwise the result is the element after the erased one.
    const IExtension* target = &*position;
    ExtIter it = list_.begin();
    while (it != list_.end() && static_cast<const IExtension*>(*it) != target) ++it;
    if (it != list_.end()) it = list_.erase(it);
    return VQUtil::makeIterator<IExtension>(it);
}

X509::ICertExtension& ExtensionsImpl::addNew() {
    // Adds a blank entry at the front, for a decoder to fill.
    list_.push_front(new SingleExtension());
    return *list_.front();
}

// ---------------------------------------------------------------------------
// Value codecs

CKeyIdentifier::CKeyIdentifier(BER::CDecoder& d) : octets_(d.readOctetString()) {}

CKeyIdentifier CKeyIdentifier::fromEncoding(const CMemBlob& encoding) {
    CKeyIdentifier id;
    id.decode(encoding);
    return id;
}

void CKeyIdentifier::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    octets_ = d.readOctetString();
}

BER::CEncoding CAuthorityKeyIdentifier::encode() const {
    BER::CSequenceEncoder seq;
    // Only the key identifier is written, as implicit [0]; an absent identifier gives an empty
    // SEQUENCE.
    if (keyId_) seq.add(BER::implicitTag(keyId_->encode(), 0, BER::kContext));
    return seq.finish();
}

void CAuthorityKeyIdentifier::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    CKeyIdentifier* found = nullptr;
    // The first element numbered 0 is the key identifier; the issuer [1] and
    // serial number [2] are not kept.
    while (d.hasMore()) {
        // The first element tagged 0 is restored to OCTET STRING and read; any other element
        // before it is skipped. If there is no such element, keyId_ becomes null.
        if (d.current().tag == 0) {
            d.retag(BER::kContext, 0, BER::kUniversal, 4);
            found = new CKeyIdentifier(d);
            break;
        }
        d.readElement();
    }
    delete keyId_;
    keyId_ = found;
}

BER::CEncoding CBasicConstraints::encode() const {
    BER::CSequenceEncoder seq;
    // cA is always written, even when false; a negative pathLen_ means the length is absent.
    seq.add(BER::encodeBoolean(cA_));
    if (pathLen_ >= 0) seq.add(BER::encodeInteger(pathLen_));
    return seq.finish();
}

void CBasicConstraints::decode(const CMemBlob& encoding) {
    bool cA = false;
    int32_t pathLen = -1;
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    // Both fields are optional and are taken in order by their universal tags, BOOLEAN 1 and
    // INTEGER 2; an empty SEQUENCE gives cA false and pathLen -1.
    if (d.hasMore() && d.current().tag == 1) cA = d.readBoolean();
    if (d.hasMore() && d.current().tag == 2) pathLen = d.readInteger();
    d.leave(BER::kUniversal, 16);
    cA_ = cA;
    pathLen_ = pathLen;
}

void CUsageBits::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    bits_ = d.readBitString();
}

BER::CEncoding CPolicyMapping::encode() const {
    BER::CSequenceEncoder seq;
    seq.add(BER::encodeOID(issuerDomainPolicy_));
    seq.add(BER::encodeOID(subjectDomainPolicy_));
    return seq.finish();
}

void CPolicyMapping::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    COID issuerDomain = d.readOID();
    COID subjectDomain = d.readOID();
    d.leave(BER::kUniversal, 16);
    issuerDomainPolicy_ = issuerDomain;
    subjectDomainPolicy_ = subjectDomain;
}

BER::CEncoding CPolicyConstraints::encode() const {
    BER::CSequenceEncoder seq;
    // -1 marks an absent constraint; for example, values (0, -1) encode only [0] 0.
    if (requireExplicitPolicy_ >= 0)
        seq.add(BER::implicitTag(BER::encodeInteger(requireExplicitPolicy_), 0, BER::kContext));
    if (inhibitPolicyMapping_ >= 0)
        seq.add(BER::implicitTag(BER::encodeInteger(inhibitPolicyMapping_), 1, BER::kContext));
    return seq.finish();
}

void CPolicyConstraints::decode(const CMemBlob& encoding) {
    int32_t requireExplicit = -1, inhibitMapping = -1;
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    // Each optional field is identified by its context tag; a missing field stays at -1.
    if (d.hasMore() && d.current().tag == 0) requireExplicit = readTaggedUnsigned(d, 0);
    if (d.hasMore() && d.current().tag == 1) inhibitMapping = readTaggedUnsigned(d, 1);
    d.leave(BER::kUniversal, 16);
    requireExplicitPolicy_ = requireExplicit;
    inhibitPolicyMapping_ = inhibitMapping;
}

void CInhibitAnyPolicy::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    skipCerts_ = d.readInteger();
}

BER::CEncoding CNameConstraints::encode() const {
    BER::CSequenceEncoder seq;
    if (!permitted_.empty()) seq.add(encodeSubtrees(permitted_, 0));
    if (!excluded_.empty()) seq.add(encodeSubtrees(excluded_, 1));
    return seq.finish();
}

void CNameConstraints::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    if (d.hasMore() && d.current().tag == 0) {
        // Each optional list is restored from its implicit tag to a SEQUENCE before its subtrees
        // are read.
        d.retag(BER::kContext, 0, BER::kUniversal, 16);
        readSubtrees(d, permitted_);
    }
    if (d.hasMore() && d.current().tag == 1) {
        d.retag(BER::kContext, 1, BER::kUniversal, 16);
        readSubtrees(d, excluded_);
    }
    d.leave(BER::kUniversal, 16);
}

void GeneralizedTime::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    VQUtil::CTime::operator=(d.readTime());
}

BER::CEncoding CValidityModel::encode() const {
    BER::CSequenceEncoder seq;
    // Only the model OID is written; parameters are never encoded.
    seq.add(BER::encodeOID(model_));
    return seq.finish();
}

void CValidityModel::decode(const CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.enter(BER::kUniversal, 16);
    COID model = d.readOID();
    // Optional parameters are read and dropped.
    if (d.hasMore()) d.readElement();  // the model's parameters
    d.leave(BER::kUniversal, 16);
    model_ = model;
}

// ---------------------------------------------------------------------------
// Typed access

void requireExtensionType(const IExtension& ext, int knownIndex) {
    // Throws a TVWrongType error unless the extension's OID is the known type at knownIndex.
    if (!ext.getType().isKnown(knownIndex))
        throw VQUtil::SimpleException(VQUtil::Err::TVWrongType, "TypeValue", 169);
}

CKeyIdentifier* subjectKeyIdentifierOf(const IExtensions& extensions) {
    return findExtensionValue<CKeyIdentifier>(extensions);
}

CSubjectAltName* subjectAltNameOf(const IExtensions& extensions) {
    return findExtensionValue<CSubjectAltName>(extensions);
}

CIssuerAltName* issuerAltNameOf(const IExtensions& extensions) {
    return findExtensionValue<CIssuerAltName>(extensions);
}

// ---------------------------------------------------------------------------
// Key identifiers from a public key

CMemBlob longKeyIdentifier(const CMemBlob& subjectPublicKeyInfo) {
    BER::CDecoder d(subjectPublicKeyInfo);
    d.enter(BER::kUniversal, 16);
    d.readElement();  // AlgorithmIdentifier
    CMemBlob keyBits;
    const BER::CDecoder::Record& r = d.current();
    // A primitive, definite-length BIT STRING is hashed from its raw content, without the leading
    // unused-bits octet. Any other form falls back to the decoded bit string.
    if (r.cls == BER::kUniversal && r.tag == 3 && !r.constructed && r.length != BER::kIndefinite) {
        // The content octets as they stand, after the unused-bits count: the
        // bit string value type would drop trailing zero octets.
        CMemBlob content = d.readContents();
        // A BIT STRING must at least carry its unused-bits octet, so empty content fails.
        if (content.size() == 0) throw VQUtil::SimpleException(VQUtil::Err::BerDecode, "Extensions", __LINE__);
        keyBits = CMemBlob(content, 1, content.size() - 1);
    } else {
        keyBits = d.readBitString();
    }
    // The result is the 20-octet SHA-1 of the key bits, without tag, length or unused-bits count.
    return digestBlob(CAlgorithmID(SHA1Params()), keyBits);
}

CMemBlob shortKeyIdentifier(const CMemBlob& subjectPublicKeyInfo) {
    CMemBlob full = longKeyIdentifier(subjectPublicKeyInfo);
    // Takes the last 8 of the 20 octets, that is octets 12 through 19.
    CMemBlob out(full, 12, 8);
    // Sets the top four bits to 0100 and keeps the low 60 bits of the hash; for example, a first
    // octet of 0xA7 becomes 0x47.
    out[0] = uint8_t(0x40 | (out[0] & 0x0F));
    return out;
}

}  // namespace VQCrypt
