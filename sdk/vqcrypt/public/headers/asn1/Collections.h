// Generic ASN.1 pieces shared by the structure codecs: collections walked as
// SEQUENCE OF, the fixed version field, and a SET holding exactly one value.
#pragma once
#include "ber/BER.h"
#include "ber/Decoder.h"
#include "vqutil/Iterator.h"

namespace ASN1 {

template <class T>
class ICollectionOf {
public:
    virtual VQUtil::CIterator<T> begin() const = 0;
    virtual VQUtil::CIterator<T> end() const = 0;
    // Creates a default element, inserts it where the collection keeps new
    // elements and returns it.
    virtual T& addNew() = 0;
    virtual ~ICollectionOf() = default;
};

// Elements are codecs with `BER::CEncoding encode() const` and
// `void decode(BER::CDecoder&)`.
template <class T>
BER::CEncoding encodeSequenceOf(const ICollectionOf<T>& c) {
    BER::CSequenceEncoder seq;
    for (auto it = c.begin(), e = c.end(); it != e; ++it) seq.add((*it).encode());
    return seq.finish();
}

template <class T>
void decodeSequenceOf(ICollectionOf<T>& c, BER::CDecoder& d) {
    d.enter(0, 16);
    while (d.hasMore()) c.addNew().decode(d);
    d.leave(0, 16);
}

template <class T>
class ISequenceOf : public ICollectionOf<T> {
public:
    virtual BER::CEncoding encodeEntries() const { return encodeSequenceOf(*this); }
    virtual void decodeEntries(BER::CDecoder& d) { decodeSequenceOf(*this, d); }
};

class IVersion {
public:
    virtual BER::CEncoding encodeVersion() const = 0;
    virtual void decodeVersion(BER::CDecoder& d) = 0;
    virtual int version() const = 0;
    virtual void setVersion(int) = 0;
    virtual ~IVersion() = default;
};

// A version INTEGER that is always 1.
class IVersionDefault1 : public IVersion {
public:
    BER::CEncoding encodeVersion() const override { return BER::encodeInteger(1); }
    void decodeVersion(BER::CDecoder& d) override;
    int version() const override { return 0; }
    void setVersion(int) override {}
};

template <int N>
class IVersionDefault;
template <>
class IVersionDefault<1> : public IVersionDefault1 {};

class IAnything {
public:
    virtual BER::CEncoding encode() const = 0;
    virtual void decode(BER::CDecoder& d) = 0;
    virtual ~IAnything() = default;
};

template <class T>
class ISetOfOne : public T {
public:
    virtual BER::CEncoding encodeAsSet() const {
        BER::CSetEncoder set;
        set.add(this->encode());
        return set.finish();
    }
    virtual void decodeAsSet(BER::CDecoder& d) {
        d.enter(0, 17);
        this->decode(d);
        d.leave(0, 17);
    }
};

}  // namespace ASN1
