/*
 * Text values are handles to std::u16string objects built in globalAlloc storage with placement
 * new and freed by textImplDestroy. Conversions to and from byte encodings are chosen by type code
 * and run through StrUtil. Most entry points are noexcept and report failure as a null handle or
 * false. textImplFromBytes and textImplToBytes instead raise errors through throwUnless for an
 * unsupported type or text that cannot be represented. CText wraps a handle in a reference-counted
 * CTextValue that copies share when shareable, and append gives it a private value before changing
 * it.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "playercore/strutil.h"
#include "vqutil/Text.h"

namespace VQUtil {

namespace {
const char kFile[] = "RX_TextImpl";

// The UTF-16 unit type of the string services.
using WChar = std::remove_const_t<std::remove_pointer_t<decltype(StrUtil::utf8ToWide(nullptr))>>;
// Because the unit is asserted to be 16 bits, the reinterpret_casts between WChar and char16_t
// below keep units aligned one to one.
static_assert(sizeof(WChar) == 2, "UTF-16 units are 16 bits");

// Owns a string from the global allocation operator.
template <class T>
struct Owned {
    T* p;
    explicit Owned(T* p) : p(p) {}
    // Memory must come from global operator new; a null p is fine, since operator delete ignores
    // null.
    ~Owned() { ::operator delete(const_cast<std::remove_const_t<T>*>(p)); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// Raw storage and placement new are kept apart so that both failures come back as null. If the
// string constructor throws, the storage is freed with the matching operator delete.
TextHandle newHandle(const char16_t* s, std::size_t n) noexcept {
    void* mem = globalAlloc(sizeof(std::u16string));
    if (!mem) return nullptr;
    try {
        return new (mem) std::u16string(s, n);
    } catch (...) {
        ::operator delete(mem);
        return nullptr;
    }
}

// The pointer is valid only while the string is unchanged and alive.
const WChar* wide(TextHandle h) { return reinterpret_cast<const WChar*>(h->c_str()); }

// The text as UTF-8 and then in the ANSI code page; null when not possible.
char* toAnsi(TextHandle h) {
    // The UTF-8 intermediate is freed when utf8 goes out of scope; the returned ANSI string
    // belongs to the caller.
    Owned<char> utf8(StrUtil::wideToUtf8(wide(h), false));
    if (!utf8.p) return nullptr;
    return StrUtil::utf8ToAnsi(utf8.p);
}

bool printableChar(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // Zero is excluded because strchr would find the terminator of the set for it.
    return c != 0 && std::strchr(" '()+,-./:=?", int(c)) != nullptr;
}
}  // namespace

TextHandle textImplCreate() noexcept { return newHandle(u"", 0); }

TextHandle textImplCopy(TextHandle h) noexcept { return h ? newHandle(h->data(), h->size()) : nullptr; }

bool textImplIsEmpty(TextHandle h) noexcept { return !h || h->empty(); }

bool textImplIsSupportedType(int type) noexcept {
    // Only these six type codes are accepted by textImplFromBytes.
    return type == 12 || type == 19 || type == 20 || type == 22 || type == 26 || type == 30;
}

bool textImplIsRepresentable(TextHandle h, int type) noexcept {
    // UTF-8 and BMP accept any text. Every other type first needs the text to convert to
    // ASCII-only ANSI, then passes its own character test. A null handle skips the tests and is
    // representable for Printable, IA5 and Visible.
    if (type == kUTF8String || type == kBMPString) return true;
    try {
        if (h) {
            char* ansi = toAnsi(h);
            Owned<char> hold(ansi);
            if (!ansi || !StrUtil::isAscii(ansi)) return false;
        }
        if (type == kPrintableString) {
            if (h)
                for (char16_t c : *h)
                    if (!printableChar(c)) return false;
            return true;
        }
        if (type == kIA5String) return true;
        if (type == kVisibleString) {
            if (h)
                for (char16_t c : *h)
                    if (c < 0x20 || c > 0x7E) return false;
            return true;
        }
        // Type codes other than the five handled here are not representable.
        return false;
    } catch (...) {
        return false;
    }
}

int textImplCompare(TextHandle a, TextHandle b) noexcept {
    // A null or empty text orders before any non-empty text, and two empties are equal.
    bool ea = textImplIsEmpty(a), eb = textImplIsEmpty(b);
    if (ea && eb) return 0;
    if (ea) return -1;
    if (eb) return 1;
    return StrUtil::compareWide(wide(a), wide(b));
}

void textImplAppend(TextHandle h, TextHandle other) noexcept {
    if (!h || !other) return;
    try {
        // If append throws, h is left unchanged and the failure is not reported.
        h->append(*other);
    } catch (...) {
    }
}

void textImplDestroy(TextHandle h) noexcept {
    if (!h) return;
    try {
        // An explicit destructor call, then the storage is freed with the operator delete that
        // matches globalAlloc.
        h->~basic_string();
    } catch (...) {
    }
    ::operator delete(h);
}

TextHandle textImplFromBytes(const uint8_t* bytes, uint32_t count, int type) {
    // Unsupported types throw before anything else, and zero bytes give an empty text for any
    // supported type.
    throwUnless(textImplIsSupportedType(type), Err::TextType, kFile, __LINE__);
    if (count == 0) return textImplCreate();
    try {
        if (type == kBMPString) {
            std::u16string s;
            // Units are read big-endian. A trailing odd byte is ignored, and a zero unit ends the
            // text: 00 41 00 42 07 gives "AB".
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                char16_t u = char16_t(bytes[i] << 8 | bytes[i + 1]);
                if (u == 0) break;
                s.push_back(u);
            }
            return newHandle(s.data(), s.size());
        }
        // At most `count` bytes, ended early by a zero byte.
        std::string narrow(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), count));
        if (type == kUTF8String) {
            Owned<WChar> w(StrUtil::utf8ToWide(narrow.c_str()));
            // A failed conversion gives a null handle rather than an exception.
            if (!w.p) return nullptr;
            return newHandle(reinterpret_cast<const char16_t*>(w.p), std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(w.p)));
        }
        // Other types are converted to UTF-8 first and then to UTF-16, each step's buffer freed by
        // its Owned.
        Owned<char> utf8(StrUtil::convertToUtf8(narrow.c_str(), 6));
        if (!utf8.p) return nullptr;
        Owned<WChar> w(StrUtil::utf8ToWide(utf8.p));
        if (!w.p) return nullptr;
        return newHandle(reinterpret_cast<const char16_t*>(w.p), std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(w.p)));
    } catch (...) {
        return nullptr;
    }
}

void textImplToBytes(TextHandle h, CMemBlob& blob, int type) {
    // The blob is cleared first, so a null handle leaves it empty and a throw leaves it empty too.
    blob.clear();
    if (!h) return;
    throwUnless(textImplIsRepresentable(h, type), Err::TextConvert, kFile, __LINE__);
    if (type == kUTF8String) {
        const WChar* w = wide(h);
        uint32_t units = uint32_t(h->size());
        // The first call, with no buffer, measures the UTF-8 length. The blob then holds those
        // bytes plus a zero, so "ab" becomes 61 62 00.
        uint32_t need = uint32_t(StrUtil::utf16ToUtf8(w, units, nullptr, 0));
        blob.resize(need + 1, 0);
        if (need) StrUtil::utf16ToUtf8(w, units, reinterpret_cast<char*>(blob.writableData()), need + 1);
        blob.writableData()[need] = 0;
        return;
    }
    if (type == kBMPString) {
        // BMP output is two big-endian bytes per unit with no terminator.
        blob.resize(uint32_t(h->size()) * 2);
        uint8_t* o = blob.writableData();
        for (char16_t c : *h) {
            *o++ = uint8_t(c >> 8);
            *o++ = uint8_t(c);
        }
        return;
    }
    char* ansi = nullptr;
    try {
        ansi = toAnsi(h);
    } catch (...) {
        ansi = nullptr;
    }
    Owned<char> hold(ansi);
    // An empty ANSI result is accepted only for empty text, so a conversion that yields nothing
    // for real text raises TextConvert.
    throwUnless(ansi != nullptr && (ansi[0] != 0 || h->empty()), Err::TextConvert, kFile, __LINE__);
    blob.assign(ansi, uint32_t(std::strlen(ansi)));
}

// ---------------------------------------------------------------------------

void CText::adopt(TextHandle h) {
    CTextValue* v;
    try {
        // If CTextValue cannot be made, the handle is destroyed before the rethrow. adopt does not
        // release a previous value_, so it suits only fresh objects.
        v = new CTextValue(h);
    } catch (...) {
        textImplDestroy(h);
        throw;
    }
    value_ = v;
    ++v->refCount;
}

CText::CText() { adopt(textImplCreate()); }

CText::CText(const IConstMem& bytes, int type) { adopt(textImplFromBytes(bytes.data(), bytes.size(), type)); }

CText::CText(const char* utf8) {
    // A null pointer is read as the empty string; kitStrLen(nullptr) is 0.
    adopt(textImplFromBytes(reinterpret_cast<const uint8_t*>(utf8 ? utf8 : ""), kitStrLen(utf8), kUTF8String));
}

CText::CText(int32_t value) {
    char buf[16];
    // Any int32 fits in 16 bytes in decimal: at most 11 characters with the sign, plus the zero.
    int n = std::snprintf(buf, sizeof buf, "%d", int(value));
    adopt(textImplFromBytes(reinterpret_cast<const uint8_t*>(buf), uint32_t(n), kIA5String));
}

CText::CText(const IConstText& other) : CBase(), IConstText() {
    // Another CText shares its value only when that value is shareable; anything else is copied
    // from its handle.
    if (auto* t = dynamic_cast<const CText*>(&other)) {
        if (t->value_->shareable) {
            value_ = t->value_;
            ++value_->refCount;
            return;
        }
    }
    adopt(textImplCopy(other.handle()));
}

CText::CText(const CText& other) : CBase(), IConstText() {
    if (other.value_->shareable) {
        value_ = other.value_;
        ++value_->refCount;
    } else {
        adopt(textImplCopy(other.handle()));
    }
}

CText::~CText() {
    if (value_ && --value_->refCount <= 0) delete value_;
}

CText& CText::operator=(CText other) noexcept {
    // other was copied at the call, so swapping hands this object the copy, and other's destructor
    // drops the old value.
    std::swap(value_, other.value_);
    return *this;
}

CMemBlob CText::toBlob(int type) const {
    CMemBlob out;
    textImplToBytes(handle(), out, type);
    return out;
}

CMemBlob CText::toBlobTerminated(int type) const {
    CMemBlob out = toBlob(type);
    // Two zero bytes follow whatever toBlob wrote; UTF-8 output already ends in one zero.
    out.append(uint8_t(0));
    out.append(uint8_t(0));
    return out;
}

void CText::unshare() {
    // Dropping one reference cannot reach zero here, because refCount was above one.
    if (value_->refCount > 1) {
        CTextValue* v = new CTextValue(textImplCopy(handle()));
        --value_->refCount;
        value_ = v;
        ++v->refCount;
    }
}

void CText::append(const IConstText& other) {
    // theirs is taken before unshare, and keep holds a reference to other's value. When other is
    // this text, the old string stays alive and is the one appended, even after unshare moved this
    // text to a copy.
    TextHandle theirs = other.handle();
    // Keep the other text alive when it shares this value.
    CText keep(other);
    unshare();
    textImplAppend(handle(), theirs);
}

}  // namespace VQUtil
