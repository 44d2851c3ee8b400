// A file path kept in up to three forms: the narrow native form, UTF-8 and
// UTF-16. One of the first two is the master, set by the last assignment;
// the others are derived on first use and cached.
//
// On Linux the native form is UTF-8 (there is no ANSI code page for file
// names) and the separator is "/".
#pragma once

#include <cstdint>

class PlatformPath {
 public:
  static constexpr char kSeparator = '/';

  PlatformPath();
  explicit PlatformPath(const char* utf8);
  PlatformPath(const PlatformPath& other);
  PlatformPath& operator=(const PlatformPath& other);
  ~PlatformPath();

  static PlatformPath constructFromUtf8(const char* utf8) { return PlatformPath(utf8); }
  void clear();

  void setNative(const char* text);
  void setUtf8(const char* text);
  // Converted to UTF-8, which becomes the master.
  void setWide(const char16_t* text);
  void setEmpty();

  const char* masterText() const;
  void setMasterText(const char* text);

  const char* utf8() const;
  const char16_t* wide() const;
  const char* native() const;

  bool isEmpty() const;
  // Byte equality of the UTF-8 forms (letter case counts).
  bool equals(const PlatformPath& other) const;
  // Cuts the last component off (at the last separator); the leaf goes to
  // outLeaf when given. False when there is no separator.
  bool splitLast(PlatformPath* outLeaf);

  static PlatformPath concat(const PlatformPath& a, const PlatformPath& b, bool utf8Mode);
  void append(const PlatformPath& other);
  bool appendSeparatorIfMissing(char c);
  void appendComponent(const PlatformPath& other);
  void appendComponentUtf8(const char* text);

  bool utf8Master() const { return utf8Master_ != 0; }

 private:
  void setMasterTextAs(const char* text, bool utf8) {
    if (utf8) setUtf8(text);
    else setNative(text);
  }
  void freeForms();

  mutable char* native_ = nullptr;
  mutable char* utf8_ = nullptr;
  mutable char16_t* wide_ = nullptr;
  int32_t utf8Master_ = 1;
};
