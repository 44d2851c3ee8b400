// Narrow (8-bit) and UTF-16 text helpers of the player: ASCII case folding,
// searches, number parsing, duplication, UTF-8 encoding and decoding, and the
// conversions between UTF-8, UTF-16 and the system's code pages.
//
// Every function that returns new text allocates it with
// `::operator new(size, std::nothrow)`; the caller releases it with
// `::operator delete` (or `StrUtil::release`). Allocation failure gives null.
//
// UTF-16 text is held in `char16_t` units, zero-terminated unless counted.
//
// Code pages. Linux has no ANSI code page: the system ANSI code page and the
// code page of the keyboard layout are one process-wide setting
// (`StrUtil::setAnsiCodePage`), 1252 unless changed. Conversions to and from
// code pages use iconv; characters a code page lacks become "?" (and bytes
// that are not valid in a code page become U+FFFD).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace StrUtil {

// ---- case folding through fixed ASCII tables

// Lower-case table: 0x20 at 'A'..'Z'; upper-case table: 0x20 at 'a'..'z'.
// A byte is folded by XOR with its entry.
namespace detail {
constexpr std::array<uint8_t, 256> caseTable(int first, int last) {
  std::array<uint8_t, 256> t{};
  for (int c = first; c <= last; ++c) t[c] = 0x20;
  return t;
}
}  // namespace detail
inline constexpr std::array<uint8_t, 256> kLowerCaseTable = detail::caseTable('A', 'Z');
inline constexpr std::array<uint8_t, 256> kUpperCaseTable = detail::caseTable('a', 'z');
inline uint8_t foldLower(uint8_t c) { return c ^ kLowerCaseTable[c]; }
inline uint8_t foldUpper(uint8_t c) { return c ^ kUpperCaseTable[c]; }

// ---- memory

void release(const void* text);
char* allocText(size_t bytes);
char16_t* allocWide(size_t units);

// ---- narrow text

char hexDigit(int v);
int hexValue(int c);
const char* skipPrefixNoCase(const char* text, const char* prefix);
const char16_t* skipPrefixNoCaseWide(const char16_t* text, const char* prefix);
const char* skipPrefix(const char* text, const char* prefix);
const char16_t* skipPrefixWide(const char16_t* text, const char* prefix);
int32_t parseDecimal(const char* text);
int32_t parseDecimalWide(const char16_t* text);
const char* findChar(const char* text, char c);
const char* findLastChar(const char* text, char c);
const char* findSubstring(const char* text, const char* part);
int compareNoCase(const char* a, const char* b);
int compareNoCaseN(const char* a, const char* b, size_t n);
bool equals(const char* a, const char* b, bool caseSensitive);
bool equalsNoCase(const char* a, const char* b);
char* concatenate(const char* a, const char* b);
char* duplicate(const char* text);
char* duplicateN(const char* text, size_t n);
bool isAscii(const char* text);

// ---- UTF-16 text

size_t wideLength(const char16_t* text);
int compareWide(const char16_t* a, const char16_t* b);
int compareWideN(const char16_t* a, const char16_t* b, size_t n);
char16_t* copyWide(char16_t* dest, const char16_t* src);
char16_t* duplicateWide(const char16_t* text);
// Unicode case mapping of single units. The VM installs its case tables
// here; until then only ASCII letters change.
using CaseMapFn = char16_t (*)(char16_t unit);
void setWideCaseMapping(CaseMapFn lower, CaseMapFn upper);
char16_t toLowerUnit(char16_t unit);
char16_t toUpperUnit(char16_t unit);
// Map every unit in place.
void toLowerWide(char16_t* text);
void toUpperWide(char16_t* text);
// At most n - 1 units compared through the lower-case mapping; the result
// comes from the (unmapped) units where the comparison stopped.
int compareWideNoCaseN(const char16_t* a, const char16_t* b, size_t n);
// count -1: up to the terminating zero. Null counts as ASCII.
bool isAsciiWide(const char16_t* units, int32_t count);

// ---- UTF-8

int utf8SequenceLength(uint8_t lead);
bool isUtf8LeadOrAscii(uint8_t c);
const char* backUtf8Chars(const char* pos, int n, const char* begin);

// Decodes one character at p into one or two UTF-16 units (two for a
// character beyond the Basic Multilingual Plane, written as a surrogate
// pair); returns the number of units and sets *consumed to the bytes used.
// Malformed sequences give U+FFFD for the whole table length.
int decodeUtf8Char(const char* p, char16_t* units, int* consumed);
// The same with an end: a sequence that would pass the end gives U+FFFD (or
// 0 when the byte at p is zero) and consumes nothing.
int decodeUtf8CharBounded(const char* p, const char* end, char16_t* units, int* consumed);
// One UTF-16 unit as 1 to 3 bytes; 0 when [out, outEnd) has no room.
int encodeUtf8Char(char16_t unit, char* out, const char* outEnd);
// A code point up to U+10FFFF as 1 to 4 bytes; 0 when there is no room.
int encodeUtf8CodePoint(uint32_t cp, char* out, const char* outEnd);

// Counted UTF-16 to UTF-8. Without output: the bytes needed. With output:
// the bytes written, or 0 (and a zero byte at the start) when it does not
// fit. A surrogate pair becomes one 4-byte sequence; lone surrogates are
// encoded as 3-byte sequences of their own.
int32_t wideToUtf8Count(const char16_t* units, int32_t count, char* out, int32_t outSize);
inline int32_t utf16ToUtf8(const char16_t* units, int32_t count, char* out, int32_t outSize) {
  return wideToUtf8Count(units, count, out, outSize);
}
// Counted UTF-8 to UTF-16. Without output: the units when the input ends on
// a sequence boundary, else 0. With output: the units written; a last
// sequence cut by the end becomes a zero unit that is counted.
int32_t utf8ToWideCount(const char* bytes, int32_t length, char16_t* out, int32_t outSize);
char16_t* utf8ToWide(const char* text);
char* wideToUtf8(const char16_t* text, bool swapBytes);

// Source encodings of convertToUtf8 and toUtf8FromCodePage.
enum Encoding {
  kUtf8 = 0,
  kUtf16BE = 1,
  kUtf16LE = 2,
  kCodePage1252 = 3,
  kCodePage932 = 4,
  kKeyboardCodePage = 5,
  kAnsiCodePage = 6,
};
int detectBom(const char* bytes);
char* convertToUtf8(const char* text, int encoding);
char* narrowToUtf8ByVersion(const char* text, int contentVersion, int encoding);
char* toUtf8ForVersion(const char* text, int contentVersion, bool codePageFlag);
char* utf8ForVersion(const char* text, int contentVersion);

// ---- code pages

int ansiCodePage();
void setAnsiCodePage(int codePage);
int keyboardCodePage();
// True when the ANSI code page is a double-byte one.
bool checkAnsiCodePage();
bool isLeadByte(uint8_t byte);
char* utf8ToAnsi(const char* text);
char* wideToMultiByte(int codePage, const char16_t* text);
char16_t* multiByteToWide(int codePage, const char* text);
char* toUtf8FromCodePage(const char* text, int kind);

}  // namespace StrUtil

namespace MultiByteToWide {
// Converts narrow text from code page 932 (flag set) or the ANSI code page
// into the buffer of `capacity` units, zero-terminated. Returns the position
// of the terminating zero, or the buffer start when nothing was converted.
char16_t* convert(bool japanese, int32_t capacity, const char* text, char16_t* buffer);
}  // namespace MultiByteToWide
