// The system clipboard. Plain text goes through SDL2's clipboard (UTF-8);
// formats registered by name (ids from 0xC000, like the registered
// formats the player expects) are kept in this process only, since no
// other program reads them here.
//
// Without a display (no video device, or SDL's dummy driver) the clipboard
// cannot be opened: reads give nothing and writes fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::clipboard {

// Where the text lives: SDL2 by default; tests install their own.
class TextBackend {
 public:
  virtual ~TextBackend() = default;
  virtual bool available() = 0;
  virtual bool hasText() = 0;
  virtual bool getText(std::string& utf8) = 0;
  virtual bool setText(const std::string& utf8) = 0;
};

// Installs a backend (null restores SDL2's). The caller keeps ownership.
void setTextBackend(TextBackend* backend);

// The id of a format registered under a name (the same name gives the same id).
uint32_t registerFormat(const char* name);

// Opens the clipboard for one transaction; false when it is unavailable.
bool open();
void close();
// Removes everything (text and in-process formats). Needs an open clipboard.
bool empty();
bool hasText();
bool getText(std::string& utf8);
bool setText(const std::string& utf8);
bool hasData(uint32_t format);
bool getData(uint32_t format, std::vector<uint8_t>& out);
bool setData(uint32_t format, const void* data, size_t size);

}  // namespace platform::clipboard
