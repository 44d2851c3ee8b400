/*
 * Supplies the shared text helpers for the string classes: allocation paired with release,
 * searching, prefix matching, parsing and comparison of narrow text, and UTF-16 length, comparison
 * and case mapping through a replaceable function pair. UTF-8 decoding and encoding put U+FFFD in
 * place of malformed input. The converters build on one another: utf8ToWide and wideToUtf8 call
 * the counting routines, which call the per-character codecs. The version helpers choose between
 * copying and code-page conversion by content version. Texts returned by duplicate and the
 * converters shown here are freshly allocated and go back through release.
 */
#include "playercore/strutil.h"

#include <cstring>
#include <new>

namespace StrUtil {
namespace {

inline uint8_t u8(char c) { return static_cast<uint8_t>(c); }
inline bool isCont(uint8_t c) { return (c & 0xC0) == 0x80; }

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

// ---------------------------------------------------------------- memory

void release(const void* text) { ::operator delete(const_cast<void*>(text)); }

// Returns null instead of throwing when memory runs out; free the result with release.
char* allocText(size_t bytes) { return static_cast<char*>(::operator new(bytes, std::nothrow)); }

char16_t* allocWide(size_t units) {
  // Refuses unit counts whose byte size would overflow size_t.
  if (units > SIZE_MAX / sizeof(char16_t)) return nullptr;
  return static_cast<char16_t*>(::operator new(units * sizeof(char16_t), std::nothrow));
}

// ---------------------------------------------------------------- narrow text

char hexDigit(int v) { return "0123456789ABCDEF"[v & 15]; }

// Returns -1 for any character that is not a hex digit.
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* skipPrefixNoCase(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix)
    if (foldLower(u8(*text)) != foldLower(u8(*prefix))) return nullptr;
  return text;
}

const char16_t* skipPrefixNoCaseWide(const char16_t* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix) {
    char16_t t = *text;
    char16_t p = u8(*prefix);
    // Text units above 255 are left unfolded and so never match a prefix byte.
    if (t < 256) t = foldLower(static_cast<uint8_t>(t));
    if (foldLower(static_cast<uint8_t>(p)) != t) return nullptr;
  }
  return text;
}

const char* skipPrefix(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix)
    if (*text != *prefix) return nullptr;
  return text;
}

const char16_t* skipPrefixWide(const char16_t* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix)
    if (*text != u8(*prefix)) return nullptr;
  return text;
}

// Stops at the first non-digit and accepts one leading minus but no plus or spaces: "-42abc" gives
// -42, and null gives 0.
template <typename C>
static int32_t parseDecimalT(const C* text) {
  if (!text) return 0;
  bool neg = false;
  if (*text == '-') {
    neg = true;
    ++text;
  }
  uint32_t v = 0;  // no overflow check: the value wraps
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
  return static_cast<int32_t>(neg ? 0u - v : v);
}

int32_t parseDecimal(const char* text) { return parseDecimalT(text); }
int32_t parseDecimalWide(const char16_t* text) { return parseDecimalT(text); }

// Searching for zero finds the terminator, as strchr does.
const char* findChar(const char* text, char c) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return c == 0 ? text : nullptr;
}

// Keeps the last match; searching for zero returns the terminator.
const char* findLastChar(const char* text, char c) {
  if (!text) return nullptr;
  const char* last = nullptr;
  for (; *text; ++text)
    if (*text == c) last = text;
  return c == 0 ? text : last;
}

const char* findSubstring(const char* text, const char* part) {
  if (!text) return nullptr;
  // An empty or null part matches at the start of the text.
  if (!part || !*part) return text;
  return std::strstr(text, part);
}

// Returns the difference of the folded bytes at the first mismatch, or 0 at a shared end.
int compareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = foldLower(u8(*a)), cb = foldLower(u8(*b));
    if (ca != cb) return ca - cb;
    if (!ca) return 0;
  }
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  if (n == 0) return 0;
  while (--n && *a && foldLower(u8(*a)) == foldLower(u8(*b))) {
    ++a;
    ++b;
  }
  return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
}

bool equals(const char* a, const char* b, bool caseSensitive) {
  // Any null argument gives false, even when both are null.
  if (!a || !b) return false;
  return caseSensitive ? std::strcmp(a, b) == 0 : compareNoCase(a, b) == 0;
}

bool equalsNoCase(const char* a, const char* b) { return a && b && compareNoCase(a, b) == 0; }

char* concatenate(const char* a, const char* b) {
  if (!a || !b) return nullptr;
  size_t la = std::strlen(a), lb = std::strlen(b);
  char* r = allocText(la + lb + 1);
  if (!r) return nullptr;
  std::memcpy(r, a, la);
  std::memcpy(r + la, b, lb + 1);
  return r;
}

char* duplicate(const char* text) {
  if (!text) return nullptr;
  return duplicateN(text, std::strlen(text));
}

// Copies up to n bytes, stopping at an earlier zero, and always terminates the copy.
char* duplicateN(const char* text, size_t n) {
  if (!text) return nullptr;
  size_t len = strnlen(text, n);
  char* r = allocText(len + 1);
  if (!r) return nullptr;
  std::memcpy(r, text, len);
  r[len] = 0;
  return r;
}

bool isAscii(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (u8(*text) > 127) return false;
  return true;
}

// ---------------------------------------------------------------- UTF-16 text

size_t wideLength(const char16_t* text) {
  // Null text has length zero.
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

int compareWide(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (!*a) return 0;
  }
}

int compareWideN(const char16_t* a, const char16_t* b, size_t n) {
  if (n == 0) return 0;
  while (--n && *a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

namespace {
char16_t asciiLower(char16_t u) { return u < 128 ? foldLower(static_cast<uint8_t>(u)) : u; }
char16_t asciiUpper(char16_t u) { return u < 128 ? foldUpper(static_cast<uint8_t>(u)) : u; }
// The default mappings change only ASCII; setWideCaseMapping can swap in fuller ones.
CaseMapFn gLower = asciiLower;
CaseMapFn gUpper = asciiUpper;
}  // namespace

void setWideCaseMapping(CaseMapFn lower, CaseMapFn upper) {
  // Null restores the ASCII-only default, so the function pointers are never null.
  gLower = lower ? lower : asciiLower;
  gUpper = upper ? upper : asciiUpper;
}

char16_t toLowerUnit(char16_t unit) { return gLower(unit); }
char16_t toUpperUnit(char16_t unit) { return gUpper(unit); }

void toLowerWide(char16_t* text) {
  if (text)
    for (; *text; ++text) *text = gLower(*text);
}

void toUpperWide(char16_t* text) {
  if (text)
    for (; *text; ++text) *text = gUpper(*text);
}

int compareWideNoCaseN(const char16_t* a, const char16_t* b, size_t n) {
  if (n == 0) return 0;
  while (--n && *a && gLower(*a) == gLower(*b)) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// Copies the terminator too; dest must have room for the whole source including it.
char16_t* copyWide(char16_t* dest, const char16_t* src) {
  char16_t* d = dest;
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}

char16_t* duplicateWide(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = wideLength(text) + 1;
  char16_t* r = allocWide(n);
  if (r) std::memcpy(r, text, n * sizeof(char16_t));
  return r;
}

bool isAsciiWide(const char16_t* units, int32_t count) {
  if (!units) return true;
  // A negative count means the units run up to their first zero.
  for (int32_t i = 0; count < 0 ? units[i] != 0 : i < count; ++i)
    if (units[i] >= 128) return false;
  return true;
}

// ---------------------------------------------------------------- UTF-8

int utf8SequenceLength(uint8_t lead) {
  // Judges by the lead byte alone: continuation bytes 0x80-0xBF report 1, and 0xE2 reports 3.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

bool isUtf8LeadOrAscii(uint8_t c) { return c < 0x80 || c >= 0xC0; }

// Moves back over n characters by counting lead or ASCII bytes, so continuation bytes are skipped;
// gives null if begin is reached before n are counted.
const char* backUtf8Chars(const char* pos, int n, const char* begin) {
  while (n > 0) {
    if (pos <= begin) return nullptr;
    --pos;
    if (isUtf8LeadOrAscii(u8(*pos))) --n;
  }
  return pos;
}

// Reads the full sequence length given by the lead byte, so the caller must make those bytes
// readable; consumed is set to that length even when U+FFFD is produced. E2 82 AC decodes as
// 0x2000 | 0x80 | 0x2C = U+20AC.
int decodeUtf8Char(const char* p, char16_t* units, int* consumed) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(p);
  int len = utf8SequenceLength(s[0]);
  *consumed = len;
  switch (len) {
    case 1:
      units[0] = s[0];
      return 1;
    case 2:
      units[0] = isCont(s[1]) ? static_cast<char16_t>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F)) : kReplacement;
      return 1;
    case 3:
      units[0] = (isCont(s[1]) && isCont(s[2]))
                     ? static_cast<char16_t>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F))
                     : kReplacement;
      return 1;
    case 4:
      // Characters beyond the Basic Multilingual Plane come back as a
      // surrogate pair; anything else of this length is malformed.
      if (isCont(s[1]) && isCont(s[2]) && isCont(s[3])) {
        // F0 9F 98 80 gives 0x1F600, which becomes 0xD83D then 0xDE00.
        uint32_t cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
          cp -= 0x10000;
          units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
          units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
          return 2;
        }
      }
      units[0] = kReplacement;
      return 1;
    default:
      units[0] = kReplacement;
      return 1;
  }
}

// Checks bounds and embedded zeros before calling decodeUtf8Char. A sequence running past end
// gives a zero unit when it sits on a terminator and U+FFFD otherwise, with consumed 0 so the
// caller can tell no bytes were used.
int decodeUtf8CharBounded(const char* p, const char* end, char16_t* units, int* consumed) {
  int len = utf8SequenceLength(u8(*p));
  if (end - p < len) {
    units[0] = *p == 0 ? 0 : kReplacement;
    *consumed = 0;
    return 1;
  }
  // Zero bytes inside the sequence end the text; the sequence is malformed.
  for (int i = 1; i < len; ++i) {
    if (p[i] == 0) {
      units[0] = kReplacement;
      *consumed = 0;
      return 1;
    }
  }
  return decodeUtf8Char(p, units, consumed);
}

// Each unit is encoded alone, so a surrogate half becomes its own three-byte sequence.
int encodeUtf8Char(char16_t unit, char* out, const char* outEnd) {
  return encodeUtf8CodePoint(unit, out, outEnd);
}

// Writes nothing and returns 0 when fewer than the needed bytes remain before outEnd.
int encodeUtf8CodePoint(uint32_t cp, char* out, const char* outEnd) {
  int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (outEnd - out < n) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  switch (n) {
    case 1:
      o[0] = static_cast<uint8_t>(cp);
      break;
    case 2:
      o[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      o[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:
      o[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      o[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:
      o[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      o[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
  return n;
}

namespace {
// The code point starting at units[i] (a surrogate pair counts as one) and
// the number of units it takes.
inline uint32_t nextCodePoint(const char16_t* units, int32_t i, int32_t count, int* taken) {
  char16_t u = units[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
    char16_t v = units[i + 1];
    if (v >= 0xDC00 && v <= 0xDFFF) {
      *taken = 2;
      return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
    }
  }
  *taken = 1;
  return u;
}
}  // namespace

// With out null it only counts bytes. Otherwise it writes without a terminator, and when the next
// character does not fit it clears out[0] and returns 0, so a partial result is not reported.
int32_t wideToUtf8Count(const char16_t* units, int32_t count, char* out, int32_t outSize) {
  int32_t total = 0;
  if (!out) {
    for (int32_t i = 0; i < count;) {
      int taken;
      uint32_t cp = nextCodePoint(units, i, count, &taken);
      total += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
      i += taken;
    }
    return total;
  }
  char* end = out + outSize;
  for (int32_t i = 0; i < count;) {
    int taken;
    uint32_t cp = nextCodePoint(units, i, count, &taken);
    int n = encodeUtf8CodePoint(cp, out + total, end);
    if (n == 0) {
      if (outSize > 0) out[0] = 0;
      return 0;
    }
    total += n;
    i += taken;
  }
  return total;
}

// In counting mode a last sequence running past length makes the result 0.
int32_t utf8ToWideCount(const char* bytes, int32_t length, char16_t* out, int32_t outSize) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
  if (!out) {
    int32_t units = 0, pos = 0;
    while (pos < length) {
      int len = utf8SequenceLength(s[pos]);
      if (pos + len > length) return 0;
      char16_t tmp[2];
      int consumed;
      units += decodeUtf8Char(bytes + pos, tmp, &consumed);
      pos += len;
    }
    return pos == length ? units : 0;
  }
  // An outSize of one or less leaves no room beside a terminator, so nothing is decoded.
  if (outSize <= 1) {
    if (outSize == 1) out[0] = 0;
    return 0;
  }
  int32_t n = 0, pos = 0;
  while (pos < length && n < outSize) {
    int len = utf8SequenceLength(s[pos]);
    // A cut last sequence writes a zero unit that is counted in the result; fromNarrow and
    // utf8ToWide drop it.
    if (pos + len > length) {
      out[n++] = 0;
      break;
    }
    char16_t tmp[2];
    int consumed;
    int k = decodeUtf8Char(bytes + pos, tmp, &consumed);
    // Stops before a surrogate pair that would not fit.
    if (n + k > outSize) break;
    for (int j = 0; j < k; ++j) out[n++] = tmp[j];
    pos += len;
  }
  return n;
}

char16_t* utf8ToWide(const char* text) {
  if (!text) text = "";
  size_t len = std::strlen(text);
  if (len >= 0x7fffffff) return nullptr;
  // len + 1 units are enough because each byte gives at most one unit and a four-byte sequence
  // gives only two.
  char16_t* r = allocWide(len + 1);
  if (!r) return nullptr;
  size_t i = 0;
  // Bytes below 0xC0 are copied one to one up to the first multi-byte lead; the rest goes to
  // utf8ToWideCount.
  for (; i < len && u8(text[i]) < 0xC0; ++i) r[i] = u8(text[i]);
  size_t n = i;
  if (i < len) {
    int32_t k = utf8ToWideCount(text + i, static_cast<int32_t>(len - i), r + i, static_cast<int32_t>(len - i + 1));
    n += k;
    if (k > 0 && r[n - 1] == 0) --n;  // a cut last sequence ends the text
  }
  r[n] = 0;
  // Non-empty input that decodes to nothing gives null.
  if (len > 0 && n == 0) {
    release(r);
    return nullptr;
  }
  // Shrinks the buffer when 129 or more units are unused: 300 bytes of three-byte characters give
  // 100 units and a 101-unit copy.
  if (len - n >= 129) {
    char16_t* s = allocWide(n + 1);
    if (s) {
      std::memcpy(s, r, (n + 1) * sizeof(char16_t));
      release(r);
      r = s;
    }
  }
  return r;
}

char* wideToUtf8(const char16_t* text, bool swapBytes) {
  size_t n = wideLength(text);
  // Empty or null text gives an allocated empty text, not null.
  if (n == 0) return duplicate("");
  if (n >= 0x7fffffff / 4) return nullptr;
  const char16_t* src = text;
  char16_t* swapped = nullptr;
  // Swapping exchanges the two bytes of each unit, which is how convertToUtf8 reads kUtf16BE
  // input.
  if (swapBytes) {
    swapped = allocWide(n);
    if (!swapped) return nullptr;
    for (size_t i = 0; i < n; ++i) swapped[i] = static_cast<char16_t>((text[i] >> 8) | (text[i] << 8));
    src = swapped;
  }
  // Measures first, then writes into an exact-size buffer plus terminator.
  int32_t bytes = wideToUtf8Count(src, static_cast<int32_t>(n), nullptr, 0);
  char* r = allocText(static_cast<size_t>(bytes) + 1);
  if (r) {
    if (wideToUtf8Count(src, static_cast<int32_t>(n), r, bytes) != bytes) {
      release(r);
      r = nullptr;
    } else {
      r[bytes] = 0;
    }
  }
  release(swapped);
  return r;
}

int detectBom(const char* bytes) {
  if (!bytes || bytes[0] == 0 || bytes[1] == 0) {
    // FE FF / FF FE need both bytes non-zero; so does EF BB BF.
    return kAnsiCodePage;
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
  if (s[0] == 0xFE && s[1] == 0xFF) return kUtf16BE;
  if (s[0] == 0xFF && s[1] == 0xFE) return kUtf16LE;
  if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return kUtf8;
  return kAnsiCodePage;
}

char* convertToUtf8(const char* text, int encoding) {
  // Null text or an unknown encoding gives an allocated empty text.
  if (!text) return duplicate("");
  switch (encoding) {
    case kUtf8:
      return duplicate(text);
    case kUtf16BE:
    case kUtf16LE: {
      // The bytes may be unaligned; copy them into units first.
      size_t n = 0;
      while (text[2 * n] != 0 || text[2 * n + 1] != 0) ++n;
      // UTF-16 input ends at the first pair of zero bytes, so a text that starts with one gives an
      // empty result.
      if (n == 0) return duplicate("");
      char16_t* w = allocWide(n + 1);
      if (!w) return nullptr;
      std::memcpy(w, text, n * 2);
      w[n] = 0;
      char* r = wideToUtf8(w, encoding == kUtf16BE);
      release(w);
      return r;
    }
    case kCodePage1252:
    case kCodePage932:
    case kKeyboardCodePage:
    case kAnsiCodePage:
      if (!*text) return duplicate("");
      return toUtf8FromCodePage(text, encoding);
    default:
      return duplicate("");
  }
}

char* narrowToUtf8ByVersion(const char* text, int contentVersion, int encoding) {
  // Versions below 6 copy the bytes unchanged.
  if (contentVersion < 6) return duplicate(text);
  return convertToUtf8(text, encoding);
}

char* toUtf8ForVersion(const char* text, int contentVersion, bool codePageFlag) {
  if (!text) return duplicate("");
  // Conversion happens only for non-ASCII text with version 6 or later and the flag set; a failed
  // conversion gives an empty text.
  if (isAscii(text) || contentVersion < 6 || !codePageFlag) {
    char* r = duplicate(text);
    return r;
  }
  char* r = convertToUtf8(text, kAnsiCodePage);
  return r ? r : duplicate("");
}

char* utf8ForVersion(const char* text, int contentVersion) {
  // Works the other way from the helpers above: version 6 and later keep the UTF-8 text, and older
  // content goes through utf8ToAnsi.
  if (contentVersion > 5) return duplicate(text);
  return utf8ToAnsi(text);
}

}  // namespace StrUtil
