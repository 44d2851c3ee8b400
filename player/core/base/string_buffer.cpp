/*
 * Keeps a growable, heap-allocated, zero-terminated byte string with its length and capacity,
 * released through StrUtil::release. A null data_ is a separate state with no text: equality tells
 * it apart from an empty text, and appending to it allocates on first use. Whole-value setters
 * allocate the new copy before freeing the old one, while the append family grows capacity by
 * fixed or proportional steps. Formatting, integer printing and URL or percent escaping all build
 * on append and appendChar.
 */
#include "playercore/string_buffer.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "playercore/strutil.h"

StringBuffer::StringBuffer(const char* text) { assign(text); }

// Copying a buffer with no text leaves this one with none, not with an empty text.
StringBuffer::StringBuffer(const StringBuffer& other) {
  if (other.data_) assignN(other.data_, other.length_);
}

// The source is left with no text and zero capacity.
StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

StringBuffer::~StringBuffer() { clear(); }

void StringBuffer::clear() {
  StrUtil::release(data_);
  data_ = nullptr;
  length_ = capacity_ = 0;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
  if (this == &other) return *this;
  if (!other.data_) {
    clear();
    return *this;
  }
  assignN(other.data_, other.length_);
  return *this;
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

StringBuffer& StringBuffer::operator=(const char* text) {
  assign(text);
  return *this;
}

// Allocates n bytes holding an empty text; n of zero or less, or a failed allocation, gives a
// buffer with no text.
StringBuffer StringBuffer::constructWithCapacity(int32_t n) {
  StringBuffer b;
  if (n > 0 && (b.data_ = StrUtil::allocText(static_cast<size_t>(n))) != nullptr) {
    b.data_[0] = 0;
    b.capacity_ = n;
  }
  return b;
}

void StringBuffer::assign(const char* text) {
  if (!text) text = "";
  assignN(text, static_cast<int32_t>(std::strlen(text)));
}

// Copies at most n bytes, stopping early at a zero byte. The copy is allocated before clear(), so
// a failed allocation keeps the old contents; capacity_ becomes len + 1 to count the terminator.
void StringBuffer::assignN(const char* text, int32_t n) {
  if (!text) text = "";
  int32_t len = n > 0 ? static_cast<int32_t>(strnlen(text, static_cast<size_t>(n))) : 0;
  char* p = StrUtil::allocText(static_cast<size_t>(len) + 1);
  if (!p) return;
  std::memcpy(p, text, static_cast<size_t>(len));
  p[len] = 0;
  clear();
  data_ = p;
  length_ = len;
  capacity_ = len + 1;
}

// Only shortens; a negative position or one at or past the length leaves the text as is.
void StringBuffer::truncate(int32_t pos) {
  if (pos >= 0 && pos < length_) {
    data_[pos] = 0;
    length_ = pos;
  }
}

bool StringBuffer::equals(const StringBuffer& other) const {
  // Two buffers without text are equal; one without text never equals an empty one.
  if (!data_ || !other.data_) return !data_ && !other.data_;
  return length_ == other.length_ && std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool StringBuffer::equalsCString(const char* text) const {
  // A buffer without text equals only a null pointer.
  if (!data_ || !text) return !data_ && !text;
  return std::strcmp(data_, text) == 0;
}

// newCapacity must be at least length_ + 1 to hold the copied text and terminator; on failure the
// old text stays.
bool StringBuffer::reserveExact(int32_t newCapacity) {
  char* p = StrUtil::allocText(static_cast<size_t>(newCapacity));
  if (!p) return false;
  if (data_) std::memcpy(p, data_, static_cast<size_t>(length_) + 1);
  else p[0] = 0;
  StrUtil::release(data_);
  data_ = p;
  capacity_ = newCapacity;
  return true;
}

void StringBuffer::appendChar(char c) {
  // Grows by 256 bytes when only the terminator's byte is free; with no text yet, capacity 0
  // passes the test and the first call allocates 256 bytes. On failure the character is dropped.
  if (length_ >= capacity_ - 1 && !reserveExact(capacity_ + 256)) return;
  data_[length_++] = c;
  data_[length_] = 0;
}

void StringBuffer::append(const char* text) {
  if (!text) return;
  size_t tl = std::strlen(text);
  int64_t need = static_cast<int64_t>(length_) + static_cast<int64_t>(tl) + 1;
  if (need >= capacity_) {
    // Small buffers grow 256 bytes past the need, larger ones by half their capacity: length 10,
    // capacity 20 and a 15-byte text give need 26 and capacity 282.
    int64_t cap = capacity_ < 1024 ? need + 256 : need + capacity_ / 2;
    if (cap > 0x7fffffff || !reserveExact(static_cast<int32_t>(cap))) return;
  }
  std::memcpy(data_ + length_, text, tl + 1);
  length_ += static_cast<int32_t>(tl);
}

void StringBuffer::appendInt(int32_t value, int radix) {
  if (radix < 2 || radix > 36) return;
  char buf[40];
  int n = 0;
  // Works on the magnitude as unsigned so INT32_MIN negates without overflow; digits come out
  // least significant first and are reversed below.
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    buf[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % static_cast<uint32_t>(radix)];
    v /= static_cast<uint32_t>(radix);
  } while (v);
  if (value < 0) buf[n++] = '-';
  char out[41];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  append(out);
}

void StringBuffer::appendTwoDigits(int32_t value) {
  // Pads single-digit values with one zero, so 7 prints as 07.
  if (value < 10) appendChar('0');
  appendInt(value, 10);
}

void StringBuffer::appendThreeChars(const char* text) {
  // Takes at most three bytes and stops at a zero, so nothing past a shorter text's terminator is
  // read.
  char t[4] = {text[0], text[0] ? text[1] : '\0', (text[0] && text[1]) ? text[2] : '\0', 0};
  append(t);
}

void StringBuffer::toLowerCase() {
  for (int32_t i = 0; i < length_; ++i)
    data_[i] = static_cast<char>(StrUtil::foldLower(static_cast<uint8_t>(data_[i])));
}

double StringBuffer::charCodeAt(int32_t pos) const {
  if (pos < 0 || pos >= length_) return std::nan("");
  // Bytes at or above 128 come back negative because the byte is read as signed.
  return static_cast<int8_t>(data_[pos]);
}

StringBuffer StringBuffer::substring(int32_t start, int32_t end) const {
  StringBuffer r;
  // end is inclusive and -1 means the last byte: substring(1, 3) of "hello" is "ell". Out-of-range
  // or reversed bounds give a buffer with no text.
  if (end == -1) end = length_ - 1;
  if (start >= 0 && start <= end && end < length_) r.assignN(data_ + start, end - start + 1);
  return r;
}

void StringBuffer::format(const char* fmt, ...) {
  // Keeps the allocation and starts again from an empty text.
  if (data_) truncate(0);
  va_list ap;
  va_start(ap, fmt);
  appendFormatV(fmt, &ap);
  va_end(ap);
}

void StringBuffer::appendFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendFormatV(fmt, &ap);
  va_end(ap);
}

// Takes the va_list by pointer so both variadic wrappers share one walk. Directives are %d
// decimal, %2 two digits, %3 up to three chars, %s text, %c one byte and %b t or f. An unknown
// letter is dropped without reading an argument, and a trailing % ends the output.
void StringBuffer::appendFormatV(const char* fmt, void* argsPtr) {
  va_list& ap = *static_cast<va_list*>(argsPtr);
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      appendChar(*p);
      continue;
    }
    ++p;
    switch (*p) {
      case 0: return;
      case 'd': appendInt(va_arg(ap, int), 10); break;
      case '2': appendTwoDigits(va_arg(ap, int)); break;
      case '3': appendThreeChars(va_arg(ap, const char*)); break;
      case 's': append(va_arg(ap, const char*)); break;
      case 'c': appendChar(static_cast<char>(va_arg(ap, int))); break;
      case 'b': append(va_arg(ap, int) ? "t" : "f"); break;
      default: break;
    }
  }
}

static bool isAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void StringBuffer::appendUrlEscaped(const char* text, int contentVersion, bool spaceAsPlus, bool useCodePage) {
  if (!text) return;
  char* converted = nullptr;
  // For content version 6 and later with the flag set, the text is first converted to the code
  // page; if that fails it is escaped as given.
  if (contentVersion > 5 && useCodePage) {
    converted = StrUtil::utf8ToAnsi(text);
    if (converted) text = converted;
  }
  // Letters and digits pass through, a space becomes + when asked, and every other byte becomes %
  // with two uppercase hex digits, so "a b/" gives "a+b%2F" or "a%20b%2F".
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (isAlnum(*p)) {
      appendChar(static_cast<char>(*p));
    } else if (*p == ' ' && spaceAsPlus) {
      appendChar('+');
    } else {
      char e[4] = {'%', StrUtil::hexDigit(*p >> 4), StrUtil::hexDigit(*p), 0};
      append(e);
    }
  }
  StrUtil::release(converted);
}

char* StringBuffer::percentEncodeUtf8(bool escapeAscii) const {
  // An empty text gives null; otherwise the caller owns the result.
  if (length_ == 0) return nullptr;
  StringBuffer out;
  auto escape = [&out](uint8_t c) {
    char e[4] = {'%', StrUtil::hexDigit(c >> 4), StrUtil::hexDigit(c), 0};
    out.append(e);
  };
  const uint8_t* s = reinterpret_cast<const uint8_t*>(data_);
  for (int32_t i = 0; i < length_;) {
    uint8_t c = s[i];
    // A byte from 0xC0 up starts a multi-byte sequence and the whole sequence is escaped, cut
    // short at the end of the text; other bytes are escaped only when escapeAscii is set and they
    // are not a letter, digit, dot or dash.
    if (c >= 0xC0) {
      int len = StrUtil::utf8SequenceLength(c);
      for (int k = 0; k < len && i < length_; ++k) escape(s[i++]);
      continue;
    }
    if (escapeAscii && !(isAlnum(c) || c == '.' || c == '-'))
      escape(c);
    else
      out.appendChar(static_cast<char>(c));
    ++i;
  }
  return StrUtil::duplicate(out.c_str());
}
