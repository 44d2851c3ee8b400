#include "playercore/clipboard.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "playercore/strutil.h"

namespace cb = platform::clipboard;

Clipboard::Clipboard() : richTextFormat_(cb::registerFormat("Vorlane Korva Player Rich Text")) {}

Clipboard::~Clipboard() { StrUtil::release(lastText_); }

bool Clipboard::hasText() {
  if (!cb::open()) return false;
  bool has = cb::hasText() || cb::hasData(richTextFormat_);
  cb::close();
  return has;
}

const char* Clipboard::getText(int contentVersion) {
  if (!cb::open()) return lastText_;
  StrUtil::release(lastText_);
  lastText_ = nullptr;
  std::string utf8;
  if (cb::getText(utf8)) {
    // Content before version 6 reads the code-page form of the text.
    lastText_ = contentVersion >= 6 ? StrUtil::duplicate(utf8.c_str()) : StrUtil::utf8ToAnsi(utf8.c_str());
  }
  if (lastText_) {
    // Line ends become single line feeds. A carriage return byte never
    // occurs inside a multi-byte character, so one pass serves both forms.
    char* w = lastText_;
    for (const char* r = lastText_; *r; ++r)
      if (*r != '\r') *w++ = *r;
    *w = 0;
  }
  cb::close();
  return lastText_;
}

char* Clipboard::getRichText() {
  if (!cb::open()) return nullptr;
  std::vector<uint8_t> data;
  char* r = nullptr;
  if (cb::getData(richTextFormat_, data)) r = StrUtil::duplicateN(reinterpret_cast<const char*>(data.data()), data.size());
  cb::close();
  return r;
}

bool Clipboard::setText(const char* text, int contentVersion) {
  if (!text || !*text) return false;
  // The system clipboard holds UTF-8; code-page bytes of older content are
  // converted so that other programs read them, and convert back on reading.
  char* utf8 = contentVersion >= 6 ? StrUtil::duplicate(text) : StrUtil::convertToUtf8(text, StrUtil::kAnsiCodePage);
  if (!utf8) return false;
  bool ok = false;
  if (cb::open()) {
    ok = cb::empty() && cb::setText(utf8);
    cb::close();
  }
  StrUtil::release(utf8);
  return ok;
}

bool Clipboard::setRichText(const char* richText) {
  if (!setText(richText, 8)) return false;
  if (!cb::open()) return false;
  bool ok = cb::setData(richTextFormat_, richText, std::strlen(richText) + 1);
  cb::close();
  return ok;
}
