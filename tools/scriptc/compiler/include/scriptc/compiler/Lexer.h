#pragma once
// Tokeniser for the script language.
//
// The lexer never guesses whether a '/' starts a regular-expression literal:
// it always returns Div or DivAssign, and the parser, which knows whether an
// operand or an operator is expected, asks for a rescan with rescanRegExp().
// Each token records whether a line terminator preceded it, which is what
// automatic semicolon insertion and the restricted productions need.

#include <cstdint>
#include <string>
#include <string_view>

#include "scriptc/compiler/Diagnostics.h"

namespace scriptc::compiler {

enum class Tok : uint8_t {
  Eof,
  Identifier,
  Number,
  String,
  RegExp,
  // Reserved words.
  KwAs, KwBreak, KwCase, KwCatch, KwClass, KwConst, KwContinue, KwDefault, KwDelete,
  KwDo, KwElse, KwExtends, KwFalse, KwFinally, KwFor, KwFunction, KwIf, KwImplements,
  KwImport, KwIn, KwInstanceof, KwInterface, KwInternal, KwIs, KwNew, KwNull, KwPackage,
  KwPrivate, KwProtected, KwPublic, KwReturn, KwSuper, KwSwitch, KwThis, KwThrow, KwTrue,
  KwTry, KwTypeof, KwVar, KwVoid, KwWhile, KwWith,
  // Punctuators.
  LBrace, RBrace, LParen, RParen, LBracket, RBracket,
  Dot, DotDot, Ellipsis, Semicolon, Comma, Colon, ColonColon, Question, At,
  Lt, Gt, Le, Ge, Eq, Ne, StrictEq, StrictNe,
  Plus, Minus, Star, Div, Percent, PlusPlus, MinusMinus,
  Shl, Sar, Shr, BitAnd, BitOr, BitXor, Not, BitNot, AndAnd, OrOr,
  Assign, PlusAssign, MinusAssign, StarAssign, DivAssign, PercentAssign,
  ShlAssign, SarAssign, ShrAssign, AndAssign, OrAssign, XorAssign,
};

const char* tokName(Tok t);

struct Token {
  Tok kind = Tok::Eof;
  bool nlBefore = false;  // a line terminator lies between this token and the previous one
  SourceLoc loc;
  uint32_t begin = 0, end = 0;  // byte offsets into the source
  std::string text;   // identifier name, string value (UTF-8), regexp body
  std::string flags;  // regexp flags
  double number = 0;
  bool escapedIdent = false;  // identifier written with \u escapes (never a keyword)
};

class Lexer {
 public:
  explicit Lexer(std::string_view src, uint32_t file = 0);

  // Scans and returns the next token.
  Token next();

  // Re-reads the token `slash` (a Div or DivAssign just returned) as a
  // regular-expression literal; the lexer continues after it.
  Token rescanRegExp(const Token& slash);

  // Saving and restoring the position lets the parser look ahead.
  struct State {
    uint32_t pos;
    uint32_t line;
    uint32_t lineStart;
  };
  State save() const { return {pos_, line_, lineStart_}; }
  void restore(const State& s) { pos_ = s.pos; line_ = s.line; lineStart_ = s.lineStart; }

  std::string_view source() const { return src_; }

 private:
  [[noreturn]] void fail(const std::string& msg) const;
  SourceLoc here() const { return {line_, pos_ - lineStart_ + 1, file_}; }
  bool skipTrivia();  // returns whether a line terminator was crossed
  void scanNumber(Token& t);
  void scanString(Token& t, char quote);
  void scanIdentifier(Token& t);
  uint32_t readHex(int digits);
  int lineTerminatorLength(uint32_t at) const;

  std::string_view src_;
  uint32_t pos_ = 0;
  uint32_t line_ = 1;
  uint32_t lineStart_ = 0;
  uint32_t file_ = 0;
};

// Appends the code point `cp` as UTF-8; surrogate halves are written as
// three-byte sequences of their own so that lone ones survive.
void appendUtf8(std::string& out, uint32_t cp);

}  // namespace scriptc::compiler
