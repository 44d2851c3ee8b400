// Owning lists of object pointers, iterators over standard containers, and the
// SEQUENCE OF codec over an owning list of codecs.
#pragma once
#include <list>
#include <type_traits>

#include "ber/BER.h"
#include "ber/Decoder.h"
#include "vqcrypt/Codec.h"
#include "vqutil/Iterator.h"

namespace VQUtil {

// How an owning list copies an element; an overload found by argument-
// dependent lookup replaces it for elements copied another way.
template <class T>
T* ptrListCopy(const T& element) {
    return new T(element);
}

// A list of object pointers. An owning list deletes its elements when they
// are erased or the list is destroyed, and copies them when the list is
// copied; a non-owning list never deletes them.
template <class T>
class CPtrList {
public:
    using List = std::list<T*>;
    using iterator = typename List::iterator;
    using const_iterator = typename List::const_iterator;

    explicit CPtrList(bool owning = true) : owning_(owning) {}
    CPtrList(const CPtrList& o) : owning_(o.owning_) { copyFrom(o); }
    CPtrList& operator=(const CPtrList& o) {
        if (this != &o) {
            CPtrList copy(o);
            swap(copy);
        }
        return *this;
    }
    ~CPtrList() { clear(); }

    bool owning() const { return owning_; }
    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    iterator begin() { return list_.begin(); }
    iterator end() { return list_.end(); }
    const_iterator begin() const { return list_.begin(); }
    const_iterator end() const { return list_.end(); }
    T* front() const { return list_.front(); }
    T* back() const { return list_.back(); }

    // Both take the element over (an owning list deletes it when the list
    // cannot grow).
    void push_back(T* element) { insert(list_.end(), element); }
    void push_front(T* element) { insert(list_.begin(), element); }
    iterator insert(iterator pos, T* element) {
        try {
            return list_.insert(pos, element);
        } catch (...) {
            if (owning_) delete element;
            throw;
        }
    }
    iterator erase(iterator pos) {
        T* element = *pos;
        iterator next = list_.erase(pos);
        if (owning_) delete element;
        return next;
    }
    void clear() noexcept {
        while (!list_.empty()) {
            T* element = list_.front();
            list_.pop_front();
            if (owning_) delete element;
        }
    }
    void swap(CPtrList& o) noexcept {
        list_.swap(o.list_);
        std::swap(owning_, o.owning_);
    }

private:
    void copyFrom(const CPtrList& o) {
        try {
            for (T* e : o.list_) {
                if (owning_)
                    push_back(e ? ptrListCopy(*e) : nullptr);
                else
                    list_.push_back(e);
            }
        } catch (...) {
            clear();
            throw;
        }
    }

    List list_;
    bool owning_;
};

// Adapts a standard iterator to the SDK's iterator interface. The elements
// may be objects or pointers to objects; either is seen as an E.
template <class E, class It>
class CSTLIterator : public CBase, public IIterator<E> {
public:
    explicit CSTLIterator(It it) : it_(it) {}
    IIterator<E>* clone() const override { return new CSTLIterator(it_); }
    E& get() const override {
        if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(*it_)>>)
            return **it_;
        else
            return *it_;
    }
    bool equals(const IIterator<E>& other) const override {
        auto* o = dynamic_cast<const CSTLIterator*>(&other);
        return o && o->it_ == it_;
    }
    IIterator<E>& increment() override {
        ++it_;
        return *this;
    }
    It position() const { return it_; }

private:
    It it_;
};

template <class E, class It>
CIterator<E> makeIterator(It it) {
    return CIterator<E>(new CSTLIterator<E, It>(it));
}

}  // namespace VQUtil

namespace VQCrypt {

// SEQUENCE OF T over an owning list. T is built from the complete octets of
// one element (a constructor from VQUtil::CMemBlob) and is itself a codec.
template <class T>
class CCodecSequenceOf : public VQUtil::CPtrList<T>, public VQUtil::CBase, public ICodec {
public:
    CCodecSequenceOf() : VQUtil::CPtrList<T>(true) {}
    CCodecSequenceOf(const CCodecSequenceOf&) = default;
    CCodecSequenceOf& operator=(const CCodecSequenceOf&) = default;

    // The elements' encodings, in list order, inside one SEQUENCE.
    BER::CEncoding encode() const override {
        BER::CSequenceEncoder seq;
        for (const T* e : *this) seq.add(e->encode());
        return seq.finish();
    }
    // Reads every element of the outer SEQUENCE; the list is replaced only
    // once the whole SEQUENCE has been read.
    void decode(const VQUtil::CMemBlob& encoding) override {
        BER::CDecoder d(encoding);
        d.enter(BER::kUniversal, 16);
        VQUtil::CPtrList<T> read(true);
        while (d.hasMore()) read.push_back(new T(d.readElement()));
        this->swap(read);
    }
    ICodec* clone() const override { return new CCodecSequenceOf(*this); }
};

}  // namespace VQCrypt
