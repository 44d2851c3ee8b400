/*
 * Turns source text into tokens one at a time on demand, tracking byte position, line number and
 * line start so that each token carries a location. next skips white space and comments, notes
 * whether a line ended before the token, then dispatches to identifier, number, string or operator
 * scanning. Keywords are looked up only for identifiers written without escapes. String and
 * identifier escapes are decoded to UTF-8 text. A '/' always lexes as a division token; the parser
 * calls rescanRegExp to re-read it from that point as a regular-expression literal when an operand
 * is expected.
 */
#include "scriptc/compiler/Lexer.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace scriptc::compiler {

namespace {

struct Keyword {
  const char* text;
  Tok tok;
};

// The table serves both the keyword lookup map and the reverse lookup in tokName, so each keyword
// token needs exactly one entry here.
const Keyword kKeywords[] = {
    {"as", Tok::KwAs}, {"break", Tok::KwBreak}, {"case", Tok::KwCase}, {"catch", Tok::KwCatch},
    {"class", Tok::KwClass}, {"const", Tok::KwConst}, {"continue", Tok::KwContinue},
    {"default", Tok::KwDefault}, {"delete", Tok::KwDelete}, {"do", Tok::KwDo},
    {"else", Tok::KwElse}, {"extends", Tok::KwExtends}, {"false", Tok::KwFalse},
    {"finally", Tok::KwFinally}, {"for", Tok::KwFor}, {"function", Tok::KwFunction},
    {"if", Tok::KwIf}, {"implements", Tok::KwImplements}, {"import", Tok::KwImport},
    {"in", Tok::KwIn}, {"instanceof", Tok::KwInstanceof}, {"interface", Tok::KwInterface},
    {"internal", Tok::KwInternal}, {"is", Tok::KwIs}, {"new", Tok::KwNew}, {"null", Tok::KwNull},
    {"package", Tok::KwPackage}, {"private", Tok::KwPrivate}, {"protected", Tok::KwProtected},
    {"public", Tok::KwPublic}, {"return", Tok::KwReturn}, {"super", Tok::KwSuper},
    {"switch", Tok::KwSwitch}, {"this", Tok::KwThis}, {"throw", Tok::KwThrow},
    {"true", Tok::KwTrue}, {"try", Tok::KwTry}, {"typeof", Tok::KwTypeof}, {"var", Tok::KwVar},
    {"void", Tok::KwVoid}, {"while", Tok::KwWhile}, {"with", Tok::KwWith},
};

// The map is built once on first use; its string_view keys point at the table's string literals,
// which live for the whole program.
const std::unordered_map<std::string_view, Tok>& keywordMap() {
  static const std::unordered_map<std::string_view, Tok> m = [] {
    std::unordered_map<std::string_view, Tok> r;
    for (const auto& k : kKeywords) r.emplace(k.text, k.tok);
    return r;
  }();
  return m;
}

// Every byte of 0x80 or above is accepted, so a multi-byte UTF-8 character passes through
// identifier scanning one byte at a time.
bool isIdStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isIdPart(unsigned char c) { return isIdStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Punctuation gets a quoted spelling, keywords their text from the keyword table, and any
// remaining operator token the generic word "operator".
const char* tokName(Tok t) {
  switch (t) {
    case Tok::Eof: return "end of input";
    case Tok::Identifier: return "identifier";
    case Tok::Number: return "number";
    case Tok::String: return "string";
    case Tok::RegExp: return "regular expression";
    case Tok::LBrace: return "'{'";
    case Tok::RBrace: return "'}'";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::Dot: return "'.'";
    case Tok::DotDot: return "'..'";
    case Tok::Ellipsis: return "'...'";
    case Tok::Semicolon: return "';'";
    case Tok::Comma: return "','";
    case Tok::Colon: return "':'";
    case Tok::ColonColon: return "'::'";
    case Tok::Question: return "'?'";
    case Tok::At: return "'@'";
    case Tok::Assign: return "'='";
    default: break;
  }
  for (const auto& k : kKeywords)
    if (k.tok == t) return k.text;
  return "operator";
}

// Encodes one code point in one to four bytes by range: 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Setting lineStart_ to 3 as well keeps column numbers on the first line counted from after the
// mark.
Lexer::Lexer(std::string_view src, uint32_t file) : src_(src), file_(file) {
  // A byte-order mark at the start is not part of the program.
  if (src_.size() >= 3 && (unsigned char)src_[0] == 0xEF && (unsigned char)src_[1] == 0xBB &&
      (unsigned char)src_[2] == 0xBF)
    pos_ = lineStart_ = 3;
}

void Lexer::fail(const std::string& msg) const { throw CompileError(here(), msg); }

// Returns the byte length of the line terminator at `at`, or 0; a CR LF pair counts as one
// terminator of length 2, so the line number rises once.
int Lexer::lineTerminatorLength(uint32_t at) const {
  if (at >= src_.size()) return 0;
  char c = src_[at];
  if (c == '\n') return 1;
  if (c == '\r') return (at + 1 < src_.size() && src_[at + 1] == '\n') ? 2 : 1;
  // U+2028 and U+2029.
  if ((unsigned char)c == 0xE2 && at + 2 < src_.size() && (unsigned char)src_[at + 1] == 0x80 &&
      ((unsigned char)src_[at + 2] == 0xA8 || (unsigned char)src_[at + 2] == 0xA9))
    return 3;
  return 0;
}

// Returns whether any line terminator was crossed, including inside block comments; next stores
// this as nlBefore, which automatic semicolon insertion and the restricted productions rely on.
bool Lexer::skipTrivia() {
  bool nl = false;
  while (pos_ < src_.size()) {
    unsigned char c = src_[pos_];
    if (int n = lineTerminatorLength(pos_)) {
      pos_ += n;
      ++line_;
      lineStart_ = pos_;
      nl = true;
    } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++pos_;
    } else if (c == 0xC2 && pos_ + 1 < src_.size() && (unsigned char)src_[pos_ + 1] == 0xA0) {
      pos_ += 2;  // no-break space
    } else if (c == 0xEF && pos_ + 2 < src_.size() && (unsigned char)src_[pos_ + 1] == 0xBB &&
               (unsigned char)src_[pos_ + 2] == 0xBF) {
      pos_ += 3;  // byte-order mark inside the text counts as white space
    } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
      while (pos_ < src_.size() && !lineTerminatorLength(pos_)) ++pos_;
    } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
      SourceLoc start = here();
      pos_ += 2;
      for (;;) {
        if (pos_ >= src_.size()) throw CompileError(start, "unterminated comment");
        if (src_[pos_] == '*' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
          pos_ += 2;
          break;
        }
        if (int n = lineTerminatorLength(pos_)) {
          pos_ += n;
          ++line_;
          lineStart_ = pos_;
          nl = true;
        } else {
          ++pos_;
        }
      }
    } else {
      break;
    }
  }
  return nl;
}

// Reads exactly `digits` hex digits or fails: "00e9" gives 0, 0, 14, then 14*16+9 = 233.
uint32_t Lexer::readHex(int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = pos_ < src_.size() ? hexValue(src_[pos_]) : -1;
    if (h < 0) fail("bad hexadecimal escape");
    v = v * 16 + h;
    ++pos_;
  }
  return v;
}

Token Lexer::next() {
  Token t;
  t.nlBefore = skipTrivia();
  // Location and begin are taken after trivia, so a token's span never includes the white space or
  // comments before it.
  t.loc = here();
  t.begin = pos_;
  if (pos_ >= src_.size()) {
    t.kind = Tok::Eof;
    t.end = pos_;
    return t;
  }
  char c = src_[pos_];
  // Reading past the end yields '\0', which matches no operator case, so multi-character lookahead
  // needs no separate bounds checks.
  auto at = [&](uint32_t off) -> char { return pos_ + off < src_.size() ? src_[pos_ + off] : '\0'; };
  auto op = [&](Tok k, int len) {
    t.kind = k;
    pos_ += len;
  };
  if (isIdStart((unsigned char)c) || c == '\\') {
    scanIdentifier(t);
  } else if (isDigit(c) || (c == '.' && isDigit(at(1)))) {
    scanNumber(t);
  } else if (c == '"' || c == '\'') {
    scanString(t, c);
  } else {
    switch (c) {
      case '{': op(Tok::LBrace, 1); break;
      case '}': op(Tok::RBrace, 1); break;
      case '(': op(Tok::LParen, 1); break;
      case ')': op(Tok::RParen, 1); break;
      case '[': op(Tok::LBracket, 1); break;
      case ']': op(Tok::RBracket, 1); break;
      case ';': op(Tok::Semicolon, 1); break;
      case ',': op(Tok::Comma, 1); break;
      case '?': op(Tok::Question, 1); break;
      case '@': op(Tok::At, 1); break;
      case '~': op(Tok::BitNot, 1); break;
      case '.':
        if (at(1) == '.' && at(2) == '.') op(Tok::Ellipsis, 3);
        else if (at(1) == '.') op(Tok::DotDot, 2);
        else op(Tok::Dot, 1);
        break;
      case ':': if (at(1) == ':') op(Tok::ColonColon, 2); else op(Tok::Colon, 1); break;
      case '<':
        // Longer operators are tried first, so "<<=" wins over "<<", and "<=" over "<".
        if (at(1) == '<') { if (at(2) == '=') op(Tok::ShlAssign, 3); else op(Tok::Shl, 2); }
        else if (at(1) == '=') op(Tok::Le, 2);
        else op(Tok::Lt, 1);
        break;
      case '>':
        if (at(1) == '>') {
          // Three '>' form the unsigned shift Shr and two form Sar; a trailing '=' makes each the
          // assigning form.
          if (at(2) == '>') { if (at(3) == '=') op(Tok::ShrAssign, 4); else op(Tok::Shr, 3); }
          else if (at(2) == '=') op(Tok::SarAssign, 3);
          else op(Tok::Sar, 2);
        } else if (at(1) == '=') op(Tok::Ge, 2);
        else op(Tok::Gt, 1);
        break;
      case '=':
        if (at(1) == '=') { if (at(2) == '=') op(Tok::StrictEq, 3); else op(Tok::Eq, 2); }
        else op(Tok::Assign, 1);
        break;
      case '!':
        if (at(1) == '=') { if (at(2) == '=') op(Tok::StrictNe, 3); else op(Tok::Ne, 2); }
        else op(Tok::Not, 1);
        break;
      case '+':
        if (at(1) == '+') op(Tok::PlusPlus, 2);
        else if (at(1) == '=') op(Tok::PlusAssign, 2);
        else op(Tok::Plus, 1);
        break;
      case '-':
        if (at(1) == '-') op(Tok::MinusMinus, 2);
        else if (at(1) == '=') op(Tok::MinusAssign, 2);
        else op(Tok::Minus, 1);
        break;
      case '*': if (at(1) == '=') op(Tok::StarAssign, 2); else op(Tok::Star, 1); break;
      // '/' is always lexed as division here; whether it opens a regular expression is decided by
      // the parser.
      case '/': if (at(1) == '=') op(Tok::DivAssign, 2); else op(Tok::Div, 1); break;
      case '%': if (at(1) == '=') op(Tok::PercentAssign, 2); else op(Tok::Percent, 1); break;
      case '&':
        if (at(1) == '&') op(Tok::AndAnd, 2);
        else if (at(1) == '=') op(Tok::AndAssign, 2);
        else op(Tok::BitAnd, 1);
        break;
      case '|':
        if (at(1) == '|') op(Tok::OrOr, 2);
        else if (at(1) == '=') op(Tok::OrAssign, 2);
        else op(Tok::BitOr, 1);
        break;
      case '^': if (at(1) == '=') op(Tok::XorAssign, 2); else op(Tok::BitXor, 1); break;
      default:
        fail(std::string("unexpected character '") + c + "'");
    }
  }
  t.end = pos_;
  return t;
}

// An escape is checked against the start rule while nothing has been collected yet and against the
// part rule afterwards; escaped code points of 0x80 or above are accepted unchecked.
void Lexer::scanIdentifier(Token& t) {
  t.kind = Tok::Identifier;
  bool escaped = false;
  while (pos_ < src_.size()) {
    unsigned char c = src_[pos_];
    if (c == '\\') {
      if (pos_ + 1 >= src_.size() || src_[pos_ + 1] != 'u') fail("bad escape in identifier");
      pos_ += 2;
      uint32_t cp = readHex(4);
      bool ok = t.text.empty() ? (cp < 0x80 ? isIdStart(cp) : true) : (cp < 0x80 ? isIdPart(cp) : true);
      if (!ok) fail("escape does not name an identifier character");
      appendUtf8(t.text, cp);
      escaped = true;
    } else if (isIdPart(c)) {
      // U+2028/2029 are line terminators, not identifier characters.
      if (lineTerminatorLength(pos_)) break;
      // The no-break space bytes also pass isIdPart, so they are excluded explicitly to end the
      // identifier as white space.
      if (c == 0xC2 && pos_ + 1 < src_.size() && (unsigned char)src_[pos_ + 1] == 0xA0) break;
      t.text += char(c);
      ++pos_;
    } else {
      break;
    }
  }
  // A word written with any escape never becomes a keyword token, and the flag lets the parser
  // refuse it as a contextual attribute too.
  t.escapedIdent = escaped;
  if (!escaped) {
    auto it = keywordMap().find(t.text);
    if (it != keywordMap().end()) t.kind = it->second;
  }
}

void Lexer::scanNumber(Token& t) {
  t.kind = Tok::Number;
  uint32_t start = pos_;
  auto at = [&](uint32_t p) -> char { return p < src_.size() ? src_[p] : '\0'; };
  // Hex literals are passed whole, including the "0x" prefix, to strtod: "0x1F" gives 31.
  if (at(pos_) == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X')) {
    pos_ += 2;
    uint32_t digits = pos_;
    while (hexValue(at(pos_)) >= 0) ++pos_;
    if (pos_ == digits) fail("hexadecimal literal without digits");
    // strtod reads hexadecimal integers with correct rounding.
    std::string text(src_.substr(start, pos_ - start));
    t.number = std::strtod(text.c_str(), nullptr);
  } else {
    // "017" reads as octal 15; "019" contains a 9 and "017.5" has a fraction, so both fall through
    // to decimal, giving 19 and 17.5.
    bool octal = at(pos_) == '0' && isDigit(at(pos_ + 1));
    if (octal) {
      // Legacy octal integer, as ECMAScript's compatibility annex reads it;
      // a literal with an 8 or 9 in it is decimal after all.
      uint32_t p = pos_ + 1;
      while (isDigit(at(p))) {
        if (at(p) >= '8') octal = false;
        ++p;
      }
      if (octal && at(p) != '.' && at(p) != 'e' && at(p) != 'E') {
        double v = 0;
        for (uint32_t q = pos_ + 1; q < p; ++q) v = v * 8 + (at(q) - '0');
        pos_ = p;
        t.number = v;
        // The octal digit loop already consumed every digit, so only a following identifier start
        // needs checking here.
        if (isIdStart((unsigned char)at(pos_))) fail("identifier starts immediately after a number");
        return;
      }
    }
    while (isDigit(at(pos_))) ++pos_;
    if (at(pos_) == '.') {
      ++pos_;
      while (isDigit(at(pos_))) ++pos_;
    }
    if (at(pos_) == 'e' || at(pos_) == 'E') {
      uint32_t p = pos_ + 1;
      if (at(p) == '+' || at(p) == '-') ++p;
      // An exponent needs at least one digit after its optional sign: "1e" and "1e+" both fail.
      if (!isDigit(at(p))) fail("exponent without digits");
      pos_ = p;
      while (isDigit(at(pos_))) ++pos_;
    }
    std::string text(src_.substr(start, pos_ - start));
    t.number = std::strtod(text.c_str(), nullptr);
  }
  // A number running straight into a name, as in "3in", is rejected rather than split into two
  // tokens.
  if (isIdStart((unsigned char)at(pos_)) || isDigit(at(pos_)))
    fail("identifier starts immediately after a number");
}

void Lexer::scanString(Token& t, char quote) {
  t.kind = Tok::String;
  SourceLoc start = here();
  ++pos_;
  uint32_t pendingHigh = 0;  // a high surrogate written as \u, waiting for its pair
  auto flushHigh = [&] {
    if (pendingHigh) appendUtf8(t.text, pendingHigh);
    pendingHigh = 0;
  };
  auto putCode = [&](uint32_t cp) {
    if (cp >= 0xDC00 && cp <= 0xDFFF && pendingHigh) {
      uint32_t full = 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00);
      pendingHigh = 0;
      appendUtf8(t.text, full);
      return;
    }
    flushHigh();
    // A high surrogate is held back in case the next escape is its low half; any other character
    // flushes it first.
    if (cp >= 0xD800 && cp <= 0xDBFF) pendingHigh = cp;
    else appendUtf8(t.text, cp);
  };
  for (;;) {
    // A raw line terminator ends the string with an error; only a backslash before the line end
    // continues it.
    if (pos_ >= src_.size() || lineTerminatorLength(pos_)) throw CompileError(start, "unterminated string");
    char c = src_[pos_];
    if (c == quote) {
      ++pos_;
      break;
    }
    if (c != '\\') {
      flushHigh();
      t.text += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= src_.size()) throw CompileError(start, "unterminated string");
    char e = src_[pos_];
    // A line continuation adds nothing to the string text, but the line count still advances so
    // that later locations stay right.
    if (int n = lineTerminatorLength(pos_)) {
      // A backslash before a line end continues the string on the next line.
      pos_ += n;
      ++line_;
      lineStart_ = pos_;
      continue;
    }
    ++pos_;
    switch (e) {
      case 'n': putCode('\n'); break;
      case 't': putCode('\t'); break;
      case 'r': putCode('\r'); break;
      case 'b': putCode('\b'); break;
      case 'f': putCode('\f'); break;
      case 'v': putCode('\v'); break;
      case 'x': putCode(readHex(2)); break;
      case 'u': putCode(readHex(4)); break;
      default:
        if (e >= '0' && e <= '7') {
          // \0 and the legacy octal escapes (up to \377).
          uint32_t v = e - '0';
          // A first digit of 0 to 3 allows two more digits and 4 to 7 one more, so "\101" gives
          // 1*64+0*8+1 = 65 and the value never exceeds 255.
          int maxDigits = e <= '3' ? 2 : 1;
          for (int i = 0; i < maxDigits && pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '7'; ++i)
            v = v * 8 + (src_[pos_++] - '0');
          putCode(v);
        } else {
          // Any other escaped character stands for itself (multi-byte ones included).
          flushHigh();
          // Only the first byte of a multi-byte character is added here; its remaining bytes
          // follow as ordinary characters on the next passes of the loop.
          t.text += e;
        }
    }
  }
  flushHigh();
}

// Re-reads from just after the slash token, discarding whatever lexing happened after it, and
// rebuilds line and line start from the token's 1-based column.
Token Lexer::rescanRegExp(const Token& slash) {
  Token t;
  t.kind = Tok::RegExp;
  t.nlBefore = slash.nlBefore;
  t.loc = slash.loc;
  t.begin = slash.begin;
  pos_ = slash.begin + 1;
  line_ = slash.loc.line;
  // With column 5 and begin 40, the line started at byte 36.
  lineStart_ = slash.begin - (slash.loc.col - 1);
  bool inClass = false;
  for (;;) {
    if (pos_ >= src_.size() || lineTerminatorLength(pos_)) throw CompileError(slash.loc, "unterminated regular expression");
    char c = src_[pos_];
    if (c == '\\') {
      t.text += c;
      ++pos_;
      if (pos_ >= src_.size() || lineTerminatorLength(pos_))
        throw CompileError(slash.loc, "unterminated regular expression");
      t.text += src_[pos_++];
      continue;
    }
    // A '/' inside a character class does not end the literal; escaped characters are copied raw,
    // backslash included, so "\/" or "\]" never changes the class state.
    if (c == '[') inClass = true;
    else if (c == ']') inClass = false;
    else if (c == '/' && !inClass) {
      ++pos_;
      break;
    }
    t.text += c;
    ++pos_;
  }
  // For a "/=" token, the '=' becomes the first body character, so only a "/" immediately followed
  // by its closing "/" reaches this error.
  if (t.text.empty()) throw CompileError(slash.loc, "empty regular expression");
  while (pos_ < src_.size() && isIdPart((unsigned char)src_[pos_])) t.flags += src_[pos_++];
  // Flags are every identifier-part byte right after the closing slash, copied without validation.
  t.end = pos_;
  return t;
}

}  // namespace scriptc::compiler
