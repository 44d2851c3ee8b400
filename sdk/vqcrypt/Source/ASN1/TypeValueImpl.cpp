/*
 * Type/value pairs and pair sets keyed by OID, each value an owned codec pointer. CTVPairSet owns
 * its codecs: it deletes them on erase, on replacement and on destruction, and clones them when
 * copied. Its iterators are the elements they point at, built on one map-iterator base. The
 * mutable ITVPair iterator writes values, and its const twin refuses writes. Of the two
 * ASN1::ITypeValuePair iterators, the one from insert decodes into its entry, and the one from
 * begin and end ignores decodes. CTVPair is a copy-on-write single pair. The caching set returns
 * its decoded octets verbatim until set() changes it.
 */
#include "vqcrypt/Codec.h"

namespace VQCrypt {

namespace {
// Label passed with errors thrown here.
const char kFile[] = "TypeValueImpl";

using Map = CTVPairSet::Map;

// Iterator over the entries of a pair set; the iterator object is itself the
// element, so reading or writing through it reaches the entry it is at.
template <class Self, class Elem>
class MapIterBase : public VQUtil::IIterator<Elem> {
public:
    // The map pointer is kept so equality can require the same map as well as the same position.
    MapIterBase(Map* map, Map::iterator pos) : map_(map), pos_(pos) {}
    // A clone shares the map and starts at the same position.
    VQUtil::IIterator<Elem>* clone() const override { return new Self(map_, pos_); }
    // get is const yet must hand out a writable element, which is the iterator itself.
    Elem& get() const override { return const_cast<Self&>(static_cast<const Self&>(*this)); }
    // Iterators of different classes never compare equal.
    bool equals(const VQUtil::IIterator<Elem>& other) const override {
        auto* o = dynamic_cast<const Self*>(&other);
        return o && o->map_ == map_ && o->pos_ == pos_;
    }
    VQUtil::IIterator<Elem>& increment() override {
        ++pos_;
        return *this;
    }

protected:
    Map* map_;
    Map::iterator pos_;
};

class CITVPairIter : public ITVPair, public MapIterBase<CITVPairIter, ITVPair> {
public:
    using MapIterBase::MapIterBase;
    COID getType() const override { return pos_->first; }
    // Map keys cannot change, so only the entry's current type is accepted; any other type throws
    // TVWrongType.
    void setType(const COID& type) override {
        VQUtil::throwUnless(type == pos_->first, VQUtil::Err::TVWrongType, kFile, 126);
    }
    ICodec* getValue() override { return pos_->second; }
    const ICodec* getValue() const override { return pos_->second; }
    // Takes ownership of value and deletes the replaced codec.
    void setValue(ICodec* value) override {
        ICodec* old = pos_->second;
        pos_->second = value;
        delete old;
    }
};

class CITVPairConstIter : public ITVPair, public MapIterBase<CITVPairConstIter, const ITVPair> {
public:
    using MapIterBase::MapIterBase;
    COID getType() const override { return pos_->first; }
    void setType(const COID&) override { throw VQUtil::SimpleException(VQUtil::Err::InvalidData, kFile, 102); }
    ICodec* getValue() override { return pos_->second; }
    const ICodec* getValue() const override { return pos_->second; }
    // The value is deleted before throwing, so ownership is taken even when the write is refused.
    void setValue(ICodec* value) override {
        delete value;
        throw VQUtil::SimpleException(VQUtil::Err::InvalidData, kFile, 105);
    }
};

class CITypeValuePairConstIter : public ASN1::ITypeValuePair,
                                 public MapIterBase<CITypeValuePairConstIter, ASN1::ITypeValuePair> {
public:
    using MapIterBase::MapIterBase;
    COID getType() const override { return pos_->first; }
    BER::CEncoding encodeValue() const override {
        return pos_->second ? pos_->second->encode() : BER::CEncoding();
    }
    // Does nothing and reads nothing from the decoder.
    void decodeValue(BER::CDecoder&) override {}
};

class CITypeValuePairIter : public ASN1::ITypeValuePair,
                            public MapIterBase<CITypeValuePairIter, ASN1::ITypeValuePair> {
public:
    using MapIterBase::MapIterBase;
    COID getType() const override { return pos_->first; }
    BER::CEncoding encodeValue() const override {
        return pos_->second ? pos_->second->encode() : BER::CEncoding();
    }
    // Reads the whole element. An existing codec decodes it in place, and an empty entry, as
    // created by insert, gets a CDumbCodec holding the raw octets.
    void decodeValue(BER::CDecoder& d) override {
        VQUtil::CMemBlob octets = d.readElement();
        if (pos_->second)
            pos_->second->decode(octets);
        else
            pos_->second = new CDumbCodec(octets);
    }
};
}  // namespace

// ---------------------------------------------------------------------------

void CTVPairImpl::setValue(ICodec* value) {
    // The pointer comparison stops a re-set of the current codec from deleting it.
    ICodec* old = value_;
    value_ = value;
    if (old != value) delete old;
}

// A missing value encodes as an empty encoding.
BER::CEncoding CTVPairImpl::encodeValue() const { return value_ ? value_->encode() : BER::CEncoding(); }

void CTVPairImpl::decodeValue(BER::CDecoder& d) {
    VQUtil::CMemBlob octets = d.readElement();
    if (value_)
        value_->decode(octets);
    else
        value_ = new CDumbCodec(octets);
}

CTVPair::CTVPair() : VQUtil::COWPImpl<CTVPairImpl>(new CTVPairImpl()) {}

CTVPair::CTVPair(const COID& type, const ICodec& value)
    : VQUtil::COWPImpl<CTVPairImpl>(new CTVPairImpl(type, value)) {}

// The raw value encoding is wrapped in a CDumbCodec owned by the pair.
CTVPair::CTVPair(const COID& type, const VQUtil::CMemBlob& valueEncoding)
    : VQUtil::COWPImpl<CTVPairImpl>(new CTVPairImpl(type, new CDumbCodec(valueEncoding))) {}

CTVPair::CTVPair(const VQUtil::CMemBlob& pairEncoding) : CTVPair() {
    BER::CDecoder d(pairEncoding);
    implForWrite().ASN1::ITypeValuePair::decode(d);
}

// implForWrite separates a shared impl before decoding, so copies keep their old value.
void CTVPair::decode(const VQUtil::CMemBlob& encoding) {
    BER::CDecoder d(encoding);
    implForWrite().ASN1::ITypeValuePair::decode(d);
}

// ---------------------------------------------------------------------------

CTVPairSet::CTVPairSet(const CTVPairSet& o) : VQUtil::CBase(), ASN1::ITypeValuePairSet() {
    // If a clone throws, the codecs already cloned are deleted here, since the destructor does not
    // run for a partly built object.
    try {
        for (auto& [type, value] : o.map_) map_.emplace(type, value ? value->clone() : nullptr);
    } catch (...) {
        for (auto& [type, value] : map_) delete value;
        throw;
    }
}

CTVPairSet::~CTVPairSet() {
    for (auto& [type, value] : map_) delete value;
}

// A missing type is a no-op. The entry is removed before its codec is deleted.
void CTVPairSet::erase(const COID& type) {
    auto it = map_.find(type);
    if (it == map_.end()) return;
    ICodec* v = it->second;
    map_.erase(it);
    delete v;
}

// Erasing first keeps one entry per type and deletes the codec it held; adopted is owned from here
// on.
void CTVPairSet::set(const COID& type, ICodec* adopted) {
    erase(type);
    map_.emplace(type, adopted);
}

VQUtil::CIterator<ITVPair> CTVPairSet::beginPairs() {
    return VQUtil::CIterator<ITVPair>(new CITVPairIter(&map_, map_.begin()));
}
VQUtil::CIterator<const ITVPair> CTVPairSet::beginPairs() const {
    return VQUtil::CIterator<const ITVPair>(new CITVPairConstIter(&map_, map_.begin()));
}
VQUtil::CIterator<ITVPair> CTVPairSet::endPairs() {
    return VQUtil::CIterator<ITVPair>(new CITVPairIter(&map_, map_.end()));
}
VQUtil::CIterator<const ITVPair> CTVPairSet::endPairs() const {
    return VQUtil::CIterator<const ITVPair>(new CITVPairConstIter(&map_, map_.end()));
}
// Returns the end position when the type is absent.
VQUtil::CIterator<ITVPair> CTVPairSet::find(const COID& type) {
    return VQUtil::CIterator<ITVPair>(new CITVPairIter(&map_, map_.find(type)));
}
VQUtil::CIterator<const ITVPair> CTVPairSet::find(const COID& type) const {
    return VQUtil::CIterator<const ITVPair>(new CITVPairConstIter(&map_, map_.find(type)));
}

VQUtil::CIterator<ASN1::ITypeValuePair> CTVPairSet::begin() const {
    return VQUtil::CIterator<ASN1::ITypeValuePair>(new CITypeValuePairConstIter(&map_, map_.begin()));
}
VQUtil::CIterator<ASN1::ITypeValuePair> CTVPairSet::end() const {
    return VQUtil::CIterator<ASN1::ITypeValuePair>(new CITypeValuePairConstIter(&map_, map_.end()));
}
// Replaces any entry with a null-valued one, which the returned iterator's decodeValue then fills.
VQUtil::CIterator<ASN1::ITypeValuePair> CTVPairSet::insert(const COID& type) {
    erase(type);
    auto pos = map_.emplace(type, nullptr).first;
    return VQUtil::CIterator<ASN1::ITypeValuePair>(new CITypeValuePairIter(&map_, pos));
}

// ---------------------------------------------------------------------------

CTVPairSetWithEncodingCaching::CTVPairSetWithEncodingCaching(const CTVPairSetWithEncodingCaching& o)
    : CTVPairSet(o), cached_(o.cached_ ? new VQUtil::CMemBlob(*o.cached_) : nullptr) {}

CTVPairSetWithEncodingCaching::~CTVPairSetWithEncodingCaching() { delete cached_; }

// A cached encoding is returned verbatim, preserving the original bytes.
BER::CEncoding CTVPairSetWithEncodingCaching::encode() const {
    if (cached_) return BER::CEncoding(*cached_);
    return CTVPairSet::encode();
}

// The new blob is allocated before the old one is freed, so a failed allocation leaves the cache
// intact. The pairs are decoded from the cached copy.
void CTVPairSetWithEncodingCaching::decode(BER::CDecoder& d) {
    auto* octets = new VQUtil::CMemBlob(d.readElement());
    delete cached_;
    cached_ = octets;
    BER::CDecoder inner(*cached_);
    CTVPairSet::decode(inner);
}

// Drops the cache so the next encode is rebuilt from the changed pairs.
void CTVPairSetWithEncodingCaching::set(const COID& type, ICodec* adopted) {
    delete cached_;
    cached_ = nullptr;
    CTVPairSet::set(type, adopted);
}

}  // namespace VQCrypt
