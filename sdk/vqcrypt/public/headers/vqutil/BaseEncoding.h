// Upper-case hex encoding, Base64 decoding (standard and URL-safe alphabets)
// and PEM block reading.
#pragma once
#include <list>
#include <string>
#include <vector>

#include "vqutil/Mem.h"

namespace VQUtil {

class PEMThingy {
public:
    std::string label;
    CMemBlob body{};
};

template <class T>
class IOutputIterator : public VirtualDestructor {
public:
    virtual IOutputIterator* clone() const = 0;
    virtual void put(T& value) = 0;
};

template <class T>
using STLList = std::list<std::remove_const_t<T>>;

// Appends a copy of every value put into it to a list.
template <class T>
class CVirtualInserter : public CBase, public IOutputIterator<T> {
public:
    explicit CVirtualInserter(STLList<T>& list) : list_(list) {}
    IOutputIterator<T>* clone() const override { return new CVirtualInserter(list_); }
    void put(T& value) override { list_.push_back(value); }

private:
    STLList<T>& list_;
};

CMemBlob hexEncode(const IConstMem& mem);
CMemBlob base64Decode(const IConstMem& text);
// Puts every complete block into `out` (ownership passes) and deletes it.
void readPEM(const IConstMem& text, IOutputIterator<const PEMThingy>* out);
CMemBlob findPEM(const IConstMem& text, const std::vector<std::string>& labels);
CMemBlob findPEM(const IConstMem& text, const char* label);
CMemBlob findPEM(const IConstMem& text, const char* label1, const char* label2);

}  // namespace VQUtil
