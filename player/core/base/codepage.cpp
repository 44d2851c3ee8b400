// Code-page conversions over iconv. The system ANSI code page and the code
// page of the keyboard layout are one process-wide setting (default 1252).
#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "playercore/strutil.h"

namespace StrUtil {
namespace {

// Relaxed ordering is enough because only the number itself is shared, with no other data
// published alongside it.
std::atomic<int> gAnsiCodePage{1252};

// The iconv name of a Windows code page number.
void iconvName(int cp, char* out, size_t size) {
  const char* name = nullptr;
  switch (cp) {
    case 65001: name = "UTF-8"; break;
    case 1200: name = "UTF-16LE"; break;
    case 1201: name = "UTF-16BE"; break;
    case 20127: name = "ASCII"; break;
    case 20866: name = "KOI8-R"; break;
    case 21866: name = "KOI8-U"; break;
    case 51932: name = "EUC-JP"; break;
    case 51949: name = "EUC-KR"; break;
    case 51936: name = "EUC-CN"; break;
    case 54936: name = "GB18030"; break;
    case 52936: name = "HZ"; break;
    case 50220: name = "ISO-2022-JP"; break;
    case 50225: name = "ISO-2022-KR"; break;
    case 65000: name = "UTF-7"; break;
    case 10000: name = "MACINTOSH"; break;
    case 1361: name = "JOHAB"; break;
    case 20932: name = "EUC-JP"; break;
    default: break;
  }
  if (name) {
    std::snprintf(out, size, "%s", name);
  } else if (cp >= 28591 && cp <= 28599) {
    std::snprintf(out, size, "ISO-8859-%d", cp - 28590);
  } else if (cp == 28603 || cp == 28605) {
    std::snprintf(out, size, "ISO-8859-%d", cp - 28590);
  } else {
    // Any other number is passed on as "CP<n>", for example 1252 becomes "CP1252". iconv_open
    // fails on names it does not know, and the callers then return null.
    std::snprintf(out, size, "CP%d", cp);
  }
}

iconv_t openConverter(const char* to, const char* from) { return iconv_open(to, from); }

// These are the double-byte code pages that isLeadByte has ranges for.
bool isDoubleByte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361; }

// Converts with iconv. Units the target lacks become the replacement
// (encoded in the target's own bytes); bytes the source cannot decode are
// skipped one at a time and give the replacement too.
bool convert(iconv_t cd, const char* in, size_t inBytes, size_t inStep, char* out, size_t outSize, const char* repl,
             size_t replSize, size_t* written) {
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = inBytes, ol = outSize;
  while (il > 0) {
    // A result other than -1 means all input was consumed.
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
    // The output ran out of room, so the whole conversion fails rather than returning a truncated
    // result.
    if (errno == E2BIG) return false;
    // EILSEQ or EINVAL: replace one input step and go on.
    if (ol < replSize) return false;
    std::memcpy(op, repl, replSize);
    op += replSize;
    ol -= replSize;
    // The step is clamped so that a truncated sequence at the end of the input cannot move past
    // it.
    size_t step = inStep <= il ? inStep : il;
    ip += step;
    il -= step;
    // Resets the shift state after a skip, so the next bytes decode from the initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flushing writes any closing shift sequence that stateful targets such as ISO-2022-JP or HZ
  // need.
  size_t flushed = iconv(cd, nullptr, nullptr, &op, &ol);
  if (flushed == static_cast<size_t>(-1)) return false;
  *written = static_cast<size_t>(op - out);
  return true;
}

char* wideToCodePage(int cp, const char16_t* text) {
  char name[32];
  iconvName(cp, name, sizeof name);
  iconv_t cd = openConverter(name, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  size_t n = wideLength(text);
  // Allows up to 4 output bytes per UTF-16 unit, plus 8 for shift sequences. One more byte is
  // allocated for the terminator.
  size_t cap = n * 4 + 8;
  char* out = allocText(cap + 1);
  size_t written = 0;
  // Input is stepped one UTF-16 unit (2 bytes) at a time. A character the target cannot hold
  // becomes "?".
  bool ok = out && convert(cd, reinterpret_cast<const char*>(text), n * 2, 2, out, cap, "?", 1, &written);
  iconv_close(cd);
  if (!ok) {
    release(out);
    return nullptr;
  }
  out[written] = 0;
  return out;
}

char16_t* codePageToWide(int cp, const char* text) {
  char name[32];
  iconvName(cp, name, sizeof name);
  iconv_t cd = openConverter("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  size_t n = std::strlen(text);
  // The output holds n + 4 units, and n + 5 are allocated so that the terminator always fits.
  size_t cap = (n + 4) * 2;
  char16_t* out = allocWide(n + 5);
  // U+FFFD is copied as its in-memory bytes, which match UTF-16LE on a little-endian machine.
  static const char16_t kRepl = 0xFFFD;
  size_t written = 0;
  bool ok = out && convert(cd, text, n, 1, reinterpret_cast<char*>(out), cap, reinterpret_cast<const char*>(&kRepl),
                           2, &written);
  iconv_close(cd);
  if (!ok) {
    release(out);
    return nullptr;
  }
  // written counts bytes, so dividing by 2 gives the terminator's unit index.
  out[written / 2] = 0;
  return out;
}

}  // namespace

int ansiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
void setAnsiCodePage(int codePage) { gAnsiCodePage.store(codePage, std::memory_order_relaxed); }
// The keyboard layout's code page is the same process-wide setting as the ANSI one.
int keyboardCodePage() { return ansiCodePage(); }

bool checkAnsiCodePage() { return isDoubleByte(ansiCodePage()); }

// Only when the ANSI page is double-byte. For example under 932, 0x82 starts a two-byte character
// and 0xA0 does not.
bool isLeadByte(uint8_t b) {
  if (!checkAnsiCodePage()) return false;
  switch (keyboardCodePage()) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

char* wideToMultiByte(int codePage, const char16_t* text) {
  if (!text) return nullptr;
  // A negative codePage, or one that fails to convert, falls back to the ANSI code page.
  char* r = codePage >= 0 ? wideToCodePage(codePage, text) : nullptr;
  if (!r) r = wideToCodePage(ansiCodePage(), text);
  return r;
}

char16_t* multiByteToWide(int codePage, const char* text) {
  if (!text) return nullptr;
  char16_t* r = codePage >= 0 ? codePageToWide(codePage, text) : nullptr;
  if (!r) r = codePageToWide(ansiCodePage(), text);
  return r;
}

char* utf8ToAnsi(const char* text) {
  // Null, empty and pure-ASCII text is copied unchanged. Null gives an empty copy.
  if (!text || !*text || isAscii(text)) return duplicate(text ? text : "");
  char16_t* w = utf8ToWide(text);
  char* r = w ? wideToCodePage(ansiCodePage(), w) : nullptr;
  release(w);
  // A failed conversion yields an empty string, never null.
  return r ? r : duplicate("");
}

char* toUtf8FromCodePage(const char* text, int kind) {
  int cp;
  switch (kind) {
    case kCodePage1252: cp = 1252; break;
    case kCodePage932: cp = 932; break;
    case kKeyboardCodePage: cp = keyboardCodePage(); break;
    case kAnsiCodePage: cp = ansiCodePage(); break;
    // An unknown kind gives an empty string without reading text.
    default: return duplicate("");
  }
  if (!text) return duplicate("");
  char16_t* w = codePageToWide(cp, text);
  char* r = w ? wideToUtf8(w, false) : nullptr;
  release(w);
  return r ? r : duplicate("");
}

}  // namespace StrUtil

namespace MultiByteToWide {

// Fills buffer with at most capacity - 1 units and a terminator, then returns a pointer to that
// terminator. For example capacity 4 with "hello" stores "hel" and returns buffer + 3. Null or
// empty text, or a failed conversion, leaves an empty string.
char16_t* convert(bool japanese, int32_t capacity, const char* text, char16_t* buffer) {
  if (!buffer || capacity <= 0) return buffer;
  buffer[0] = 0;
  if (!text || !*text) return buffer;
  char16_t* w = StrUtil::multiByteToWide(japanese ? 932 : StrUtil::ansiCodePage(), text);
  if (!w) return buffer;
  size_t n = StrUtil::wideLength(w);
  if (n >= static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity) - 1;
  std::memcpy(buffer, w, n * sizeof(char16_t));
  buffer[n] = 0;
  StrUtil::release(w);
  return buffer + n;
}

}  // namespace MultiByteToWide
