// CMS ContentInfo, Data and SignedData.
#include <list>

#include "vqcrypt/CMS.h"

namespace VQUtil {

// Decode methods in this code clear valid before decoding and set it again only after success, so
// this check makes any later encode or data access on a half-decoded object throw WrongKind.
void CValidity::checkValid() const { throwUnless(valid, Err::WrongKind, "ObjectTraits", 392); }

}  // namespace VQUtil

namespace VQCrypt {

namespace {
// Source tag passed to rethrowWrapped by the SignedData codecs and by decodeSignedData.
const char kFile[] = "PKCS7";

// An encoding counts as present only when it has a root element whose length is nonzero, so an
// empty SET OF is left out of the output rather than written as an empty element.
bool hasContent(const BER::CEncoding& e) { return e.root() && e.root()->length != 0; }

// Iterator over the digest algorithms' pairs.
class AlgorithmPairIter : public VQUtil::CBase, public VQUtil::IIterator<ASN1::ITypeValuePair> {
public:
    using It = VQUtil::CPtrList<CAlgorithmID>::const_iterator;
    // Walks the collection's CAlgorithmID pointers and presents each one as its type-value pair,
    // which is the form the generic SET OF codecs read and write.
    explicit AlgorithmPairIter(It it) : it_(it) {}
    // The clone holds only a copy of the list position, so advancing it does not move the
    // original.
    VQUtil::IIterator<ASN1::ITypeValuePair>* clone() const override { return new AlgorithmPairIter(it_); }
    // The pair is handed out through implForWrite so that a decoder can fill the algorithm in
    // place.
    ASN1::ITypeValuePair& get() const override { return (*it_)->pair().implForWrite(); }
    bool equals(const VQUtil::IIterator<ASN1::ITypeValuePair>& other) const override {
        // Iterators of any other concrete type compare unequal, even if they happen to point at
        // the same element.
        auto* o = dynamic_cast<const AlgorithmPairIter*>(&other);
        return o && o->it_ == it_;
    }
    VQUtil::IIterator<ASN1::ITypeValuePair>& increment() override {
        ++it_;
        return *this;
    }

private:
    It it_;
};
}  // namespace

// ---------------------------------------------------------------------------

VQUtil::CIterator<ASN1::ITypeValuePair> CAlgorithmIDCollection::begin() const {
    // The iterator is allocated here and passed to CIterator. end() builds the matching one from
    // items().end().
    return VQUtil::CIterator<ASN1::ITypeValuePair>(new AlgorithmPairIter(items().begin()));
}

VQUtil::CIterator<ASN1::ITypeValuePair> CAlgorithmIDCollection::end() const {
    return VQUtil::CIterator<ASN1::ITypeValuePair>(new AlgorithmPairIter(items().end()));
}

// push_front puts each new algorithm at the head of the list, so repeated addNew calls leave the
// items in reverse order of their creation. The returned pair is the one the caller fills.
ASN1::ITypeValuePair& CAlgorithmIDCollection::addNew() {
    auto* alg = new CAlgorithmID();
    push_front(alg);
    return alg->pair().implForWrite();
}

// ---------------------------------------------------------------------------
// ContentInfo.

BER::CEncoding CMSContentInfoImpl::encodeValue() const {
    // A missing content, or one that encodes to nothing, yields an empty encoding. This drops the
    // [0] EXPLICIT field entirely instead of writing an empty wrapper.
    const ICodec* content = getValue();
    if (!content) return BER::CEncoding();
    BER::CEncoding inner = content->encode();
    if (inner.size() == 0) return BER::CEncoding();
    return BER::explicitTag(inner, 0, BER::kContext);
}

// An existing content codec decodes the [0] element itself. Without one, the raw element is kept
// in a CDumbCodec, and asSignedData can convert it later.
void CMSContentInfoImpl::decodeValue(BER::CDecoder& d) {
    d.enter(BER::kContext, 0);
    VQUtil::CMemBlob octets = d.readElement();
    if (ICodec* content = getValue())
        content->decode(octets);
    else
        setValue(new CDumbCodec(octets));
    d.leave(BER::kContext, 0);
}

// The content is cloned, and the type is set to the Data OID whatever the content's own type is.
CMSContentInfo::CMSContentInfo(const ICodec& content)
    : cell_(new CMSContentInfoImpl(COID(KnownOID::Data), content.clone())) {}

// The qualified call selects ITypeValuePair's decoder, which reads the whole ContentInfo from the
// given bytes.
CMSContentInfo::CMSContentInfo(const VQUtil::CMemBlob& encoding) : cell_(new CMSContentInfoImpl()) {
    BER::CDecoder d(encoding);
    cell_.implForWrite().ASN1::ITypeValuePair::decode(d);
}

// Copies and assignments share the cell_ handle. Writes go through implForWrite.
CMSContentInfo::CMSContentInfo(const CMSContentInfo& o) : VQUtil::CBase(), ICodec(), cell_(o.cell_) {}

CMSContentInfo& CMSContentInfo::operator=(const CMSContentInfo& o) {
    cell_ = o.cell_;
    return *this;
}

CMSContentInfo::~CMSContentInfo() = default;

BER::CEncoding CMSContentInfo::encode() const { return cell_.impl().ASN1::ITypeValuePair::encode(); }

void CMSContentInfo::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    cell_.implForWrite().ASN1::ITypeValuePair::decode(d);
}

COID CMSContentInfo::contentType() const { return cell_.impl().getType(); }

// Throws TVWrongType unless the type is SignedData. With no content it returns null. Raw octets,
// or else a fresh encoding of the content, are decoded into a new CMSSignedData. That object
// becomes the pair's value, so a second call finds it by dynamic_cast and returns the same
// pointer.
CMSSignedData* CMSContentInfo::asSignedData() {
    CMSContentInfoImpl& pair = cell_.implForWrite();
    VQUtil::throwUnless(pair.getType().isKnown(KnownOID::SignedData), VQUtil::Err::TVWrongType, "TypeValue", 169);
    ICodec* content = pair.getValue();
    if (!content) return nullptr;
    if (auto* sd = dynamic_cast<CMSSignedData*>(content)) return sd;
    const auto* raw = dynamic_cast<const CDumbCodec*>(content);
    auto* sd = new CMSSignedData(raw ? raw->octets() : content->encode().toMemBlob());
    pair.setValue(sd);
    return sd;
}

// The content is encoded and then read back with readContents. Each step throws NoContent when it
// yields nothing: missing content, an empty encoding, or empty contents.
VQUtil::CMemBlob CMSContentInfo::contentOctets() const {
    const ICodec* content = cell_.impl().getValue();
    VQUtil::throwUnless(content != nullptr, Err::NoContent, "CMSContentInfoImpl", 66);
    VQUtil::CMemBlob octets = content->encode().toMemBlob();
    VQUtil::throwUnless(octets.size() != 0, Err::NoContent, "CMSContentInfoImpl", 69);
    BER::CDecoder d(octets);
    VQUtil::CMemBlob contents = d.readContents();
    VQUtil::throwUnless(contents.size() != 0, Err::NoContent, "CMSContentInfoImpl", 72);
    return contents;
}

// ---------------------------------------------------------------------------
// Data.

CMSDataImpl::CMSDataImpl(const CMSDataImpl& o)
    : VQUtil::CBase(), PKCS7::IData(), VQUtil::CValidity(o),
      data_(o.data_ ? new VQUtil::CMemBlob(*o.data_) : nullptr), codec_(o.codec_ ? o.codec_->clone() : nullptr) {}

// Either buffer may be null, so both are deleted unconditionally.
CMSDataImpl::~CMSDataImpl() {
    delete data_;
    delete codec_;
}

// Non-empty raw data wins. Otherwise a codec's encoding is wrapped as a lazy octet string. For
// example, a zero-length data_ with no codec_ gives an empty encoding.
BER::CEncoding CMSDataImpl::encode() const {
    checkValid();
    if (data_ && data_->size()) return BER::encodeOctetString(*data_);
    if (codec_) {
        BER::CEncoding inner = codec_->encode();
        if (inner.size()) return BER::encodeLazyOctetString(inner);
    }
    return BER::CEncoding();
}

// setData runs between the two flag writes, so if the octet string cannot be read the object stays
// invalid.
void CMSDataImpl::decode(BER::CDecoder& d) {
    valid = false;
    setData(d.readOctetString());
    valid = true;
}

// data() is used here, so codec-backed content is flattened first. Empty content encodes to
// nothing.
BER::CEncoding CMSDataImpl::encodeContent() const {
    VQUtil::CMemBlob bytes = data();
    return bytes.size() ? BER::encodeOctetString(bytes) : BER::CEncoding();
}

// An empty encoding is accepted as empty data rather than treated as a decode error.
void CMSDataImpl::decodeContent(const VQUtil::CMemBlob& encoding) {
    if (encoding.size() == 0) {
        setData(VQUtil::CMemBlob());
        return;
    }
    BER::CDecoder d(encoding);
    setData(d.readOctetString());
}

// Returns a copy. Codec-backed content is re-encoded on every call.
VQUtil::CMemBlob CMSDataImpl::data() const {
    checkValid();
    if (data_) return *data_;
    if (codec_) return codec_->encode().toMemBlob();
    return VQUtil::CMemBlob();
}

// The copy is taken before anything is deleted, so passing this object's own data (*data_) still
// works. Setting data always discards any codec.
void CMSDataImpl::setData(const VQUtil::CMemBlob& data) {
    auto* copy = new VQUtil::CMemBlob(data);
    delete codec_;
    codec_ = nullptr;
    delete data_;
    data_ = copy;
}

CMSData::CMSData() : cell_(new CMSDataImpl()) {}
CMSData::CMSData(const CMSData& o) : VQUtil::CBase(), ICodec(), cell_(o.cell_) {}
CMSData& CMSData::operator=(const CMSData& o) {
    cell_ = o.cell_;
    return *this;
}
CMSData::~CMSData() = default;

// Encodes through encodeContent, so empty content produces an empty encoding rather than an empty
// OCTET STRING.
BER::CEncoding CMSData::encode() const { return cell_.impl().encodeContent(); }

void CMSData::decode(const VQUtil::CMemBlob& encoding) { cell_.implForWrite().decodeContent(encoding); }

// ---------------------------------------------------------------------------
// SignedData.

}  // namespace VQCrypt

namespace PKCS7 {

// Fields are written in this order: version, digestAlgorithms, content info, optional [0]
// certificates, optional [1] CRLs, signerInfos. When the signer set is empty, the content info is
// replaced by a SEQUENCE holding only the Data OID, so a SignedData with no signers carries no
// content.
BER::CEncoding ISignedData::encode() const {
    try {
        BER::CSequenceEncoder seq;
        seq.add(encodeVersion());
        seq.add(ASN1::encodeSetOf(digestAlgorithms()));
        BER::CEncoding signers = ASN1::encodeSetOf(signerInfos());
        if (VQCrypt::hasContent(signers)) {
            seq.add(encapContentInfo().encode());
        } else {
            BER::CSequenceEncoder bare;
            bare.add(BER::encodeOID(VQCrypt::COID(VQCrypt::KnownOID::Data)));
            seq.add(bare.finish());
        }
        BER::CEncoding certs = ASN1::encodeSetOf(certificates());
        // Certificates and CRLs are implicitly retagged [0] and [1] and written only when
        // non-empty.
        if (VQCrypt::hasContent(certs)) seq.add(BER::implicitTag(certs, 0, BER::kContext));
        BER::CEncoding crlSet = ASN1::encodeSetOf(crls());
        if (VQCrypt::hasContent(crlSet)) seq.add(BER::implicitTag(crlSet, 1, BER::kContext));
        seq.add(signers);
        return seq.finish();
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSEncode, VQCrypt::kFile, 346);
        return BER::CEncoding();
    }
}

// Optional fields are recognised by tag number alone. The [0] and [1] elements are retagged as
// universal SET (tag 17) so that decodeSetOf can read them as ordinary sets.
void ISignedData::decode(BER::CDecoder& d) {
    try {
        d.enter(0, 16);
        decodeVersion(d);
        ASN1::decodeSetOf(digestAlgorithms(), d);
        encapContentInfo().decode(d);
        if (d.hasMore() && d.current().tag == 0) {
            d.retag(BER::kContext, 0, 0, 17);
            ASN1::decodeSetOf(certificates(), d);
        }
        if (d.hasMore() && d.current().tag == 1) {
            d.retag(BER::kContext, 1, 0, 17);
            ASN1::decodeSetOf(crls(), d);
        }
        ASN1::decodeSetOf(signerInfos(), d);
        d.leave(0, 16);
    } catch (...) {
        VQUtil::rethrowWrapped(VQCrypt::Err::CMSDecode, VQCrypt::kFile, 384);
    }
}

}  // namespace PKCS7

namespace VQCrypt {

// A fresh SignedData starts with empty Data content.
CMSSignedDataImpl::CMSSignedDataImpl() : content_(CMSData()) {}

CMSSignedDataImpl::CMSSignedDataImpl(const CMSSignedDataImpl& o)
    : VQUtil::CBase(), PKCS7::ISignedData(), VQUtil::CValidity(o), digests_(o.digests_), choices_(o.choices_),
      certs_(o.certs_), attrCerts_(o.attrCerts_), crls_(o.crls_), signers_(o.signers_), content_(o.content_),
      version_(o.version_) {}

// After the generic decode, certificate choices are sorted. A universal constructed SEQUENCE goes
// to certs_. A [1] choice is retagged as SEQUENCE and goes to attrCerts_. The lists are appended
// to, which is why decode() always starts from a fresh implementation.
void CMSSignedDataImpl::decode(BER::CDecoder& d) {
    valid = false;
    PKCS7::ISignedData::decode(d);
    valid = true;
    // Plain certificates and [1] attribute certificates (held as a universal
    // SEQUENCE); other choices stay only among the choices.
    for (const CAnything* choice : choices_.items()) {
        BER::CDecoder c(*choice);
        const BER::CDecoder::Record& r = c.current();
        if (r.cls == 0 && r.constructed && r.tag == 16) {
            certs_.push_back(new CAnything(*choice));
        } else if (r.tag == 1) {
            c.retag(BER::kContext, 1, 0, 16);
            attrCerts_.push_back(new CAnything(c.readElement()));
        }
    }
}

// choices_ is rebuilt from certs_ and attrCerts_ on each encode, so edits to those lists are
// written out, and any choice held in neither list is not. Attribute certificates get their
// implicit [1] tag back.
BER::CEncoding CMSSignedDataImpl::encode() const {
    checkValid();
    Anythings rebuilt;
    for (const CAnything* cert : certs_.items()) rebuilt.push_back(new CAnything(*cert));
    for (const CAnything* attr : attrCerts_.items())
        rebuilt.push_back(new CAnything(BER::implicitTag(attr->encode(), 1, BER::kContext).toMemBlob()));
    choices_.swap(rebuilt);
    return PKCS7::ISignedData::encode();
}

CMSSignedData::CMSSignedData() : impl_(new CMSSignedDataImpl()) {}

namespace {
// Any failure leaves the implementation invalid and is rethrown as CMSDecode.
void decodeSignedData(CMSSignedDataImpl& impl, const VQUtil::CMemBlob& encoding) {
    try {
        BER::CDecoder d(encoding);
        impl.decode(d);
    } catch (...) {
        // Data that the decoder refuses at once fails like any other.
        impl.valid = false;
        VQUtil::rethrowWrapped(Err::CMSDecode, kFile, 384);
    }
}
}  // namespace

// The destructor does not run when a constructor throws, so impl_ is freed here before rethrowing.
CMSSignedData::CMSSignedData(const VQUtil::CMemBlob& encoding) : impl_(new CMSSignedDataImpl()) {
    try {
        decodeSignedData(*impl_, encoding);
    } catch (...) {
        delete impl_;
        throw;
    }
}

// Copies are deep: each handle owns its own implementation.
CMSSignedData::CMSSignedData(const CMSSignedData& o) : VQUtil::CBase(), ICodec(), impl_(new CMSSignedDataImpl(*o.impl_)) {}

// The copy is made before the old implementation is deleted, so a failing copy leaves this object
// unchanged.
CMSSignedData& CMSSignedData::operator=(const CMSSignedData& o) {
    if (this != &o) {
        auto* copy = new CMSSignedDataImpl(*o.impl_);
        delete impl_;
        impl_ = copy;
    }
    return *this;
}

CMSSignedData::~CMSSignedData() { delete impl_; }

// Throws when the ContentInfo is not SignedData. Missing content gives an empty CMSSignedData.
CMSSignedData CMSSignedData::fromContentInfo(const VQUtil::CMemBlob& contentInfo) {
    CMSContentInfo info(contentInfo);
    CMSSignedData* sd = info.asSignedData();
    return sd ? CMSSignedData(*sd) : CMSSignedData();
}

// If decoding throws, impl_ is left as the fresh, invalid implementation, and later accessors will
// throw.
void CMSSignedData::decode(const VQUtil::CMemBlob& encoding) {
    // Decoded into a fresh implementation, so no element of an earlier
    // decode remains.
    auto* fresh = new CMSSignedDataImpl();
    delete impl_;
    impl_ = fresh;
    decodeSignedData(*impl_, encoding);
}

// Throws when the last decode failed.
VQUtil::CIterator<const VQUtil::CMemBlob> CMSSignedData::crlsBegin() const {
    impl_->checkValid();
    return VQUtil::makeIterator<const VQUtil::CMemBlob>(impl_->crlList().items().begin());
}

VQUtil::CIterator<const VQUtil::CMemBlob> CMSSignedData::crlsEnd() const {
    impl_->checkValid();
    return VQUtil::makeIterator<const VQUtil::CMemBlob>(impl_->crlList().items().end());
}

}  // namespace VQCrypt
