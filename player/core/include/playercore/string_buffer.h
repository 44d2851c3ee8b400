// The player's growable zero-terminated 8-bit string (UTF-8 or system code
// page), with appending, a small printf-like formatter and URL escaping.
// Allocation failure leaves the buffer unchanged.
#pragma once

#include <cstdint>

class StringBuffer {
 public:
  StringBuffer() = default;
  explicit StringBuffer(const char* text);
  StringBuffer(const StringBuffer& other);
  StringBuffer(StringBuffer&& other) noexcept;
  ~StringBuffer();
  StringBuffer& operator=(const StringBuffer& other);
  StringBuffer& operator=(StringBuffer&& other) noexcept;
  StringBuffer& operator=(const char* text);

  // Empty; when n > 0, n bytes are allocated holding an empty text.
  static StringBuffer constructWithCapacity(int32_t n);

  // Copies the text; capacity = length + 1. Null gives an empty text in a
  // one-byte allocation.
  void assign(const char* text);
  // Copies at most n bytes; capacity = copied length + 1.
  void assignN(const char* text, int32_t n);
  void truncate(int32_t pos);
  bool equals(const StringBuffer& other) const;
  bool equalsCString(const char* text) const;

  void appendChar(char c);
  void append(const char* text);
  void appendInt(int32_t value, int radix);
  void appendTwoDigits(int32_t value);
  void appendThreeChars(const char* text);
  void toLowerCase();
  // The byte as a signed 8-bit value; NaN outside 0..length-1.
  double charCodeAt(int32_t pos) const;
  // Bytes start..end inclusive; end -1 means the last byte.
  StringBuffer substring(int32_t start, int32_t end) const;

  // printf-like: %d int, %2 int with at least two digits, %3 first three
  // bytes of a text, %s text, %c one byte, %b "t" or "f". Any other byte
  // after "%" is dropped with it and takes no value.
  void format(const char* fmt, ...);
  void appendFormat(const char* fmt, ...);

  // Letters and digits are kept; a space becomes "+" when spaceAsPlus is set;
  // every other byte becomes %XX. For content above version 5 with
  // useCodePage the UTF-8 text is first converted to the ANSI code page.
  void appendUrlEscaped(const char* text, int contentVersion, bool spaceAsPlus, bool useCodePage);
  // Every byte of a multi-byte UTF-8 sequence becomes %XX; single bytes are
  // copied, or with escapeAscii all but letters, digits, "." and "-" are
  // escaped. New text (caller releases), null for an empty buffer.
  char* percentEncodeUtf8(bool escapeAscii) const;

  const char* data() const { return data_; }
  // The text, or "" when the buffer holds none.
  const char* c_str() const { return data_ ? data_ : ""; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

 private:
  void appendFormatV(const char* fmt, void* args);
  bool reserveExact(int32_t newCapacity);
  void clear();

  char* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};
