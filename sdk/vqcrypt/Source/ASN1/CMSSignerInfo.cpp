// CMS SignerInfo: the signer identifier, the SignerInfo codec, the attribute
// value types and the signature checks.
#include "vqcrypt/CMS.h"
#include "vqcrypt/Digest.h"

namespace VQCrypt {

namespace {
// Source tag for rethrowWrapped in the IssuerAndSerialNumber and SignerInfo codecs.
const char kFile[] = "PKCS7";

// An empty SET counts as absent, so optional attribute sets are left out.
bool hasContent(const BER::CEncoding& e) { return e.root() && e.root()->length != 0; }

// A shared empty list gives the countersignature iterators something valid to point at when no
// countersignature attribute exists.
const VQUtil::CPtrList<CMSSignerInfoImpl>& noSigners() {
    static const VQUtil::CPtrList<CMSSignerInfoImpl> none(false);
    return none;
}
}  // namespace

// Throws TVWrongType unless the pair's type is the known OID at knownIndex.
void requireAttributeType(const ITVPair& pair, int knownIndex) {
    VQUtil::throwUnless(pair.getType().isKnown(knownIndex), VQUtil::Err::TVWrongType, "TypeValue", 169);
}

}  // namespace VQCrypt

namespace PKCS7 {

// Written as a SEQUENCE of the issuer name and a universal INTEGER (tag 2) holding the serial
// bytes as stored.
BER::CEncoding IIssuerAndSerialNumber::encode() const {
    try {
        BER::CSequenceEncoder seq;
        seq.add(issuer().encode());
        seq.add(BER::encodeUniversal(0, 0, 2, serialNumber()));
        return seq.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSEncode, VQCrypt::kFile, 54);
        return BER::CEncoding();
    }
}

void IIssuerAndSerialNumber::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 16);
        issuer().decode(d);
        setSerialNumber(d.readIntegerBytes());
        d.leave(0, 16);
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSDecode, VQCrypt::kFile, 72);
    }
}

// Fields are written in this order: version, sid, digest algorithm, optional [0] signed
// attributes, signature algorithm, signature OCTET STRING, optional [1] unsigned attributes. Empty
// attribute sets are omitted.
BER::CEncoding ISignerInfo::encode() const {
    try {
        BER::CSequenceEncoder seq;
        seq.add(encodeVersion());
        seq.add(sid().encode());
        seq.add(digestAlgorithm().encode());
        BER::CEncoding signedSet = authenticatedAttributes().encode();
        if (VQCrypt::hasContent(signedSet)) seq.add(BER::implicitTag(signedSet, 0, BER::kContext));
        seq.add(digestEncryptionAlgorithm().encode());
        seq.add(BER::encodeOctetString(encryptedDigest()));
        BER::CEncoding unsignedSet = unauthenticatedAttributes().encode();
        if (VQCrypt::hasContent(unsignedSet)) seq.add(BER::implicitTag(unsignedSet, 1, BER::kContext));
        return seq.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSEncode, VQCrypt::kFile, 124);
        return BER::CEncoding();
    }
}

void ISignerInfo::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 16);
        decodeVersion(d);
        sid().decode(d);
        digestAlgorithm().decode(d);
        if (d.hasMore() && d.current().tag == 0) {
            // The signed attributes keep their octets as a universal SET:
            // the signature input.
            d.retag(BER::kContext, 0, 0, 17);
            authenticatedAttributes().decode(d);
        }
        digestEncryptionAlgorithm().decode(d);
        setEncryptedDigest(d.readOctetString());
        // Unsigned attributes are retagged to a universal SET in the same way, so the set decoder
        // can read them.
        if (d.hasMore() && d.current().tag == 1) {
            d.retag(BER::kContext, 1, 0, 17);
            unauthenticatedAttributes().decode(d);
        }
        d.leave(0, 16);
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSDecode, VQCrypt::kFile, 165);
    }
}

}  // namespace PKCS7

namespace VQCrypt {

// ---------------------------------------------------------------------------
// Signer identifier.

CCertID::CCertID() : cell_(new CCertIDImpl()) {}

// Copies the identity's issuer and serial number into a new cell.
CCertID::CCertID(const ICertID& identity) : cell_(new CCertIDImpl(identity.issuer(), identity.serialNumber())) {}

// Copies share the cell. decode writes through implForWrite.
CCertID::CCertID(const CCertID& o) : VQUtil::CBase(), ICertID(), ICodec(), cell_(o.cell_) {}

CCertID& CCertID::operator=(const CCertID& o) {
    cell_ = o.cell_;
    return *this;
}

CCertID::~CCertID() = default;

void CCertID::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    cell_.implForWrite().decode(d);
}

// ---------------------------------------------------------------------------
// Attribute values.

BER::CEncoding CAttributeValue::encode() const {
    // An attribute's values are wrapped in a SET that holds this one value.
    BER::CSetEncoder set;
    set.add(encodeValue());
    return set.finish();
}

// Expects a universal SET (tag 17) and decodes the value inside it.
void CAttributeValue::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    d.enter(0, 17);
    decodeValue(d);
    d.leave(0, 17);
}

// With isSet true, blob is an encoded SET to decode. Otherwise blob is the digest itself.
CMessageDigestAttr::CMessageDigestAttr(const VQUtil::CMemBlob& blob, bool isSet) {
    if (isSet)
        decode(blob);
    else
        digest = blob;
}

BER::CEncoding CCountersignatureAttr::encode() const {
    BER::CSetEncoder set;
    for (const CMSSignerInfoImpl* s : signers) set.add(s->encode());
    return set.finish();
}

// Signers are read into a local list that is swapped in only after the whole SET decodes, so on
// failure signers keeps its old contents. Each signer joins the list before decoding.
void CCountersignatureAttr::decode(const VQUtil::CMemBlob& encoding) {
    List read(true);
    BER::CDecoder d(encoding);
    d.enter(0, 17);
    while (d.hasMore()) {
        auto* s = new CMSSignerInfoImpl();
        read.push_back(s);
        s->decode(d);
    }
    d.leave(0, 17);
    signers.swap(read);
}

// ---------------------------------------------------------------------------
// SignerInfo.

CMSSignerInfoImpl::CMSSignerInfoImpl() { valid = false; }

// The content type is deep-copied because the destructor deletes it.
CMSSignerInfoImpl::CMSSignerInfoImpl(const CMSSignerInfoImpl& o)
    : VQUtil::CBase(), CMSSignerInfo(), PKCS7::ISignerInfo(), VQUtil::CValidity(o), sid_(o.sid_),
      digest_(o.digest_), sigAlg_(o.sigAlg_), signature_(o.signature_),
      contentType_(o.contentType_ ? new COID(*o.contentType_) : nullptr), unsigned_(o.unsigned_),
      signed_(o.signed_) {}

CMSSignerInfoImpl::~CMSSignerInfoImpl() { delete contentType_; }

BER::CEncoding CMSSignerInfoImpl::encode() const {
    checkValid();
    return PKCS7::ISignerInfo::encode();
}

// The signer is valid only once its decode succeeds.
void CMSSignerInfoImpl::decode(BER::CDecoder& d) {
    valid = false;
    PKCS7::ISignerInfo::decode(d);
    valid = true;
}

// The signature input is the re-encoded signed attributes as a universal SET.
VQUtil::CMemBlob CMSSignerInfoImpl::signedAttributeOctets() const { return signed_.encode().toMemBlob(); }

// The messageDigest attribute must match the given digest. The signature is then checked over the
// signed attribute octets.
bool CMSSignerInfoImpl::verifyWithAttributes(const VQUtil::CMemBlob& digest, const IPublicKey& key) const {
    const CMessageDigestAttr* md = attributeValueAs<CMessageDigestAttr>(signed_);
    if (!md || !md->digest.equals(digest)) return false;
    return verifySignature(signature_, signedAttributeOctets(), digest_, key);
}

// With no signed attributes, the signature covers the content octets directly. Otherwise the
// contentType attribute must equal the content's type, and the content's digest must match the
// messageDigest attribute.
bool CMSSignerInfoImpl::verify(const CMSContentInfo& content, const IPublicKey& key) const {
    if (signed_.size() == 0) return verifySignature(signature_, content.contentOctets(), digest_, key);
    const CContentTypeAttr* type = attributeValueAs<CContentTypeAttr>(signed_);
    if (!type || type->type != content.contentType()) return false;
    return verifyWithAttributes(digestBlob(digest_, content.contentOctets()), key);
}

// Detached content must be typed Data. The source is rewound before it is digested.
bool CMSSignerInfoImpl::verifyDetached(VQUtil::IDataSource& data, const IPublicKey& key) const {
    if (signed_.size() == 0) return verifySignatureOverSource(signature_, data, digest_, key);
    const CContentTypeAttr* type = attributeValueAs<CContentTypeAttr>(signed_);
    if (!type || !type->type.isKnown(KnownOID::Data)) return false;
    data.rewind();
    return verifyWithAttributes(digestSource(digest_, data), key);
}

// A countersignature covers the countersigned signer's signature value.
bool CMSSignerInfoImpl::verifyCountersignature(const CMSSignerInfo& signer, const IPublicKey& key) const {
    const VQUtil::CMemBlob content = signer.encryptedDigest();
    if (signed_.size() == 0) return verifySignature(signature_, content, digest_, key);
    return verifyWithAttributes(digestBlob(digest_, content), key);
}

bool CMSSignerInfoImpl::hasSigningTime() const { return attributeValueAs<CSigningTimeAttr>(signed_) != nullptr; }

// A missing signing time gives a default CTime. Use hasSigningTime to tell the two cases apart.
VQUtil::CTime CMSSignerInfoImpl::signingTime() const {
    if (const CSigningTimeAttr* t = attributeValueAs<CSigningTimeAttr>(signed_)) return *t;
    return VQUtil::CTime();
}

// Throws Countersigned when the signed attributes already hold a countersignature. line identifies
// the caller.
void CMSSignerInfoImpl::requireNoCountersignature(int line) {
    VQUtil::throwUnless(signed_.find(COID(KnownOID::CounterSignature)) == signed_.endPairs(), Err::Countersigned,
                        "CMSSignerInfoImpl", line);
}

// Does nothing without signed attributes. It adds contentType if one is stored, and adds
// messageDigest recovered from the current signature, which needs a CPublicKey. It then signs the
// updated attribute octets, so the new signature covers the added attributes.
void CMSSignerInfoImpl::resign(const IPublicKey& key, ISigner& signer) {
    if (signed_.size() == 0) return;
    if (contentType_ && signed_.find(COID(KnownOID::ContentType)) == signed_.endPairs())
        signed_.set(COID(KnownOID::ContentType), new CContentTypeAttr(*contentType_));
    if (signed_.find(COID(KnownOID::MessageDigest)) == signed_.endPairs()) {
        const auto* publicKey = dynamic_cast<const CPublicKey*>(&key);
        VQUtil::throwUnless(publicKey != nullptr, VQUtil::Err::InvalidData, "CMSSignerInfoImpl", 372);
        signed_.set(COID(KnownOID::MessageDigest),
                    new CMessageDigestAttr(signatureDigest(signature_, *publicKey), false));
    }
    signature_ = signBlob(signedAttributeOctets(), digest_, signer);
}

// For a signer with no signed attributes, this set raises their count to one, so resign then
// proceeds to add contentType and messageDigest and re-sign.
void CMSSignerInfoImpl::setSigningTime(const VQUtil::CTime& time, const IPublicKey& key, ISigner& signer) {
    requireNoCountersignature(177);
    signed_.set(COID(KnownOID::SigningTime), new CSigningTimeAttr(time));
    resign(key, signer);
}

void CMSSignerInfoImpl::addSignedAttribute(const COID& type, const VQUtil::CMemBlob& value, const IPublicKey& key,
                                           ISigner& signer) {
    requireNoCountersignature(294);
    signed_.set(type, new CDumbCodec(value));
    resign(key, signer);
}

namespace {
const VQUtil::CPtrList<CMSSignerInfoImpl>& countersignersOf(CTVPairSet& unsignedSet) {
    const CCountersignatureAttr* attr = attributeValueAs<CCountersignatureAttr>(unsignedSet);
    return attr ? attr->signers : noSigners();
}
}  // namespace

VQUtil::CIterator<const CMSSignerInfo> CMSSignerInfoImpl::countersignaturesBegin() const {
    return VQUtil::makeIterator<const CMSSignerInfo>(countersignersOf(unsigned_).begin());
}

VQUtil::CIterator<const CMSSignerInfo> CMSSignerInfoImpl::countersignaturesEnd() const {
    return VQUtil::makeIterator<const CMSSignerInfo>(countersignersOf(unsigned_).end());
}

// Returns an end iterator when no countersigner has a matching identifier.
VQUtil::CIterator<const CMSSignerInfo> CMSSignerInfoImpl::findCountersignature(const ICertID& id) const {
    const auto& list = countersignersOf(unsigned_);
    auto it = list.begin();
    while (it != list.end() && !certIDEquals(**it, id)) ++it;
    return VQUtil::makeIterator<const CMSSignerInfo>(it);
}

}  // namespace VQCrypt
