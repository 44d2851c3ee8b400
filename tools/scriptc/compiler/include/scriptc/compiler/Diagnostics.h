#pragma once
// Source positions and the error type the compiler's front end throws.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace scriptc::compiler {

struct SourceLoc {
  uint32_t line = 1;  // 1-based
  uint32_t col = 1;   // 1-based, in bytes
  uint32_t file = 0;  // index of the source file in a multi-file compile
};

// A compile error: the message is "file:line:col: text" once formatted.
class CompileError : public std::runtime_error {
 public:
  CompileError(SourceLoc loc, const std::string& text)
      : std::runtime_error(std::to_string(loc.line) + ":" + std::to_string(loc.col) + ": " + text),
        loc_(loc), text_(text) {}
  SourceLoc loc() const { return loc_; }
  const std::string& text() const { return text_; }

 private:
  SourceLoc loc_;
  std::string text_;
};

}  // namespace scriptc::compiler
