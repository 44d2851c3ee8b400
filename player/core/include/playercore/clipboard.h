// The player's clipboard: plain text for content of every version and the
// player's own rich-text format. Text is UTF-8 from content version 6 on and
// code-page bytes before.
#pragma once

#include <cstdint>

class Clipboard {
 public:
  Clipboard();
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  bool hasText();
  // The clipboard's text with carriage returns removed; owned by the
  // clipboard until the next read. When the clipboard cannot be opened the
  // previous text is returned unchanged; null when nothing was readable.
  const char* getText(int contentVersion);
  // A new copy (caller releases) of the rich text, or null.
  char* getRichText();
  // Nothing for null or empty text; false when the clipboard could not take it.
  bool setText(const char* text, int contentVersion);
  bool setRichText(const char* richText);

  uint32_t richTextFormat() const { return richTextFormat_; }

 private:
  uint32_t richTextFormat_;
  char* lastText_ = nullptr;
};
