// SDK texts: reference-counted UTF-16 strings with conversions from and to the
// byte forms of the ASN.1 string types (named by their universal tag numbers).
#pragma once
#include <cstdint>
#include <string>

#include "vqutil/Mem.h"

namespace VQUtil {

// The opaque text handle: a UTF-16 string from the global allocation operator.
using TextHandle = std::u16string*;

enum StringType : int {
    kUTF8String = 12,
    kPrintableString = 19,
    kTeletexString = 20,
    kIA5String = 22,
    kVisibleString = 26,
    kBMPString = 30,
};

TextHandle textImplCreate() noexcept;
TextHandle textImplCopy(TextHandle h) noexcept;
bool textImplIsEmpty(TextHandle h) noexcept;
bool textImplIsSupportedType(int type) noexcept;
bool textImplIsRepresentable(TextHandle h, int type) noexcept;
int textImplCompare(TextHandle a, TextHandle b) noexcept;
void textImplAppend(TextHandle h, TextHandle other) noexcept;
void textImplDestroy(TextHandle h) noexcept;
TextHandle textImplFromBytes(const uint8_t* bytes, uint32_t count, int type);
void textImplToBytes(TextHandle h, CMemBlob& blob, int type);

// The common read-only side of texts: anything that can hand out a text handle, which both
// CConstText and CText do.
class IConstText : public VirtualDestructor {
public:
    virtual TextHandle handle() const = 0;
};

// Borrows the handle of another text rather than copying or destroying it, so the source text and
// its value must outlive this object.
class CConstText : public CBase, public IConstText {
public:
    explicit CConstText(const IConstText& t) : handle_(t.handle()) {}
    TextHandle handle() const override { return handle_; }

private:
    TextHandle handle_;
};

class CText : public CBase, public IConstText {
public:
    // The value that texts point to; destroying it frees its UTF-16 string through
    // textImplDestroy, so a handle stored here belongs to it.
    class CTextValue : public CBase, public CRefCount {
    public:
        explicit CTextValue(TextHandle h) : handle(h) {}
        ~CTextValue() override { textImplDestroy(handle); }
        int32_t refCount = 0;
        bool shareable = true;
        TextHandle handle;
    };

    CText();
    CText(const IConstMem& bytes, int type);
    CText(const char* utf8);
    explicit CText(int32_t value);
    CText(const IConstText& other);
    CText(const CText& other);
    ~CText() override;
    // The argument arrives by value, so any copying happens at the call site, before this text
    // changes.
    CText& operator=(CText other) noexcept;

    TextHandle handle() const override { return value_->handle; }
    bool isEmpty() const { return textImplIsEmpty(handle()); }
    // Two texts are equal exactly when textImplCompare returns 0; their handles need not be the
    // same object.
    bool equals(const CText& other) const { return textImplCompare(handle(), other.handle()) == 0; }
    bool isRepresentable(int type) const { return textImplIsRepresentable(handle(), type); }
    CMemBlob toBlob(int type) const;
    CMemBlob toBlobTerminated(int type) const;
    void append(const IConstText& other);
    void unshare();

private:
    void adopt(TextHandle h);
    CTextValue* value_ = nullptr;
};

}  // namespace VQUtil
