/*
 * PlatformPath keeps one master text, UTF-8 or native as utf8Master_ says, and derives the native,
 * UTF-8 and UTF-16 forms lazily into cached fields on first request, even from const methods.
 * Every setter frees all the forms before storing the new master, so no stale cache survives, and
 * copying duplicates each cached form. Splitting, appending and emptiness all work on the master
 * text, while equality compares the UTF-8 forms.
 */
#include "playercore/platform_path.h"

#include <cstring>

#include "playercore/strutil.h"

PlatformPath::PlatformPath() { setEmpty(); }

PlatformPath::PlatformPath(const char* utf8) { setUtf8(utf8); }

PlatformPath::PlatformPath(const PlatformPath& other) {
  native_ = StrUtil::duplicate(other.native_);
  utf8_ = StrUtil::duplicate(other.utf8_);
  wide_ = StrUtil::duplicateWide(other.wide_);
  // The master flag is copied with the forms so the copy derives the same text.
  utf8Master_ = other.utf8Master_;
}

PlatformPath& PlatformPath::operator=(const PlatformPath& other) {
  // Without this check freeForms would release the source's strings before they are duplicated.
  if (this == &other) return *this;
  freeForms();
  native_ = StrUtil::duplicate(other.native_);
  utf8_ = StrUtil::duplicate(other.utf8_);
  wide_ = StrUtil::duplicateWide(other.wide_);
  utf8Master_ = other.utf8Master_;
  return *this;
}

PlatformPath::~PlatformPath() { clear(); }

void PlatformPath::freeForms() {
  StrUtil::release(native_);
  StrUtil::release(utf8_);
  StrUtil::release(wide_);
  native_ = utf8_ = nullptr;
  wide_ = nullptr;
}

void PlatformPath::clear() { freeForms(); }

void PlatformPath::setNative(const char* text) {
  freeForms();
  native_ = StrUtil::duplicate(text ? text : "");
  // The other forms were just freed and will be rebuilt from this one on demand.
  utf8Master_ = 0;
}

void PlatformPath::setUtf8(const char* text) {
  freeForms();
  utf8_ = StrUtil::duplicate(text ? text : "");
  utf8Master_ = 1;
}

void PlatformPath::setWide(const char16_t* text) {
  // Converting before freeForms keeps text that points into this object's own wide form valid. A
  // failed conversion leaves an empty path.
  char* u = StrUtil::wideToUtf8(text, false);
  freeForms();
  utf8_ = u ? u : StrUtil::duplicate("");
  utf8Master_ = 1;
}

void PlatformPath::setEmpty() { setUtf8(""); }

const char* PlatformPath::masterText() const {
  const char* t = utf8Master_ ? utf8_ : native_;
  return t ? t : "";
}

void PlatformPath::setMasterText(const char* text) {
  if (utf8Master_) setUtf8(text);
  else setNative(text);
}

// The cache is filled on first use; later calls return the same pointer until a setter frees it.
const char* PlatformPath::utf8() const {
  // The native form is UTF-8 here, so deriving one from the other is a copy.
  if (!utf8_) utf8_ = StrUtil::duplicate(native_ ? native_ : "");
  return utf8_ ? utf8_ : "";
}

const char16_t* PlatformPath::wide() const {
  if (!wide_) wide_ = StrUtil::utf8ToWide(utf8());
  static const char16_t kEmpty[1] = {0};
  return wide_ ? wide_ : kEmpty;
}

const char* PlatformPath::native() const {
  if (!native_) native_ = StrUtil::duplicate(utf8());
  return native_ ? native_ : "";
}

// Only the master form is examined, so an empty master counts as empty whatever the caches hold.
bool PlatformPath::isEmpty() const { return masterText()[0] == 0; }

bool PlatformPath::equals(const PlatformPath& other) const { return std::strcmp(utf8(), other.utf8()) == 0; }

bool PlatformPath::splitLast(PlatformPath* outLeaf) {
  const char* text = masterText();
  const char* sep = std::strrchr(text, kSeparator);
  if (!sep) return false;
  char* head = StrUtil::duplicateN(text, static_cast<size_t>(sep - text));
  if (!head) return false;
  // The leaf keeps the same master kind as this path.
  if (outLeaf) outLeaf->setMasterTextAs(sep + 1, utf8Master_ != 0);
  // This path becomes the head: "/a/b" leaves "/a" with leaf "b", and "/a" leaves "" with leaf
  // "a". With no separator, nothing changes and false is returned.
  setMasterText(head);
  StrUtil::release(head);
  return true;
}

PlatformPath PlatformPath::concat(const PlatformPath& a, const PlatformPath& b, bool utf8Mode) {
  PlatformPath r;
  const char* x = utf8Mode ? a.utf8() : a.native();
  const char* y = utf8Mode ? b.utf8() : b.native();
  // The result takes the master kind chosen by utf8Mode.
  char* t = StrUtil::concatenate(x, y);
  if (utf8Mode) r.setUtf8(t);
  else r.setNative(t);
  StrUtil::release(t);
  return r;
}

void PlatformPath::append(const PlatformPath& other) { *this = concat(*this, other, utf8Master_ != 0); }

bool PlatformPath::appendSeparatorIfMissing(char c) {
  // char may be signed, so c < 1 rejects zero and any byte of 128 or more.
  if (c < 1) return false;  // only characters 1 to 127
  const char* u = utf8();
  size_t n = std::strlen(u);
  // An existing trailing separator is not doubled, and false reports that nothing was added.
  if (n > 0 && u[n - 1] == c) return false;
  char s[2] = {c, 0};
  append(PlatformPath(s));
  return true;
}

// Joins with exactly one separator: "dir" and "dir" followed by a separator, each joined with "f",
// both give dir, separator, f.
void PlatformPath::appendComponent(const PlatformPath& other) {
  appendSeparatorIfMissing(kSeparator);
  append(other);
}

void PlatformPath::appendComponentUtf8(const char* text) { appendComponent(PlatformPath(text)); }
