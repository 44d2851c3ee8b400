/*
 * Assembles the text form of a block into a Block model, reporting errors by source line. The text
 * is first split into lines and tokenized. A pre-pass then numbers every named .method, .class and
 * .metadata declaration, so any line can refer to them by name regardless of order. Each line is
 * then run as a statement in a context that a directive opens and .end closes; a bad line throws
 * AsmFailure, which is recorded and skipped so later lines are still checked. Body code goes
 * through a CodeWriter with named labels, and try ranges are resolved at .end. Limits that were
 * not given are computed last, once every method signature exists.
 */
#include "scriptc/Assembler.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include <ovmplus/Opcodes.h>

#include "TextSyntax.h"
#include "scriptc/Builder.h"
#include "scriptc/Code.h"
#include "scriptc/Writer.h"

namespace scriptc {

using ovmplus::OperandShape;

namespace {

// Raw is a '#N' token that gives a table index or offset directly, bypassing the constant pools
// and symbol tables.
enum class TokKind { Ident, Number, String, Raw, Punct, End };

struct Token {
  TokKind kind = TokKind::End;
  // For strings this holds the bytes after escapes are decoded, so it may contain NUL or other
  // control bytes.
  std::string text;  // identifier, number text, decoded string bytes, punctuation
  // Set only for Raw tokens.
  int64_t raw = 0;   // #N
};

// Thrown out of any parsing helper. It is caught per line in splitLines and run, so one bad line
// costs only that line.
struct AsmFailure {
  std::string message;
};

[[noreturn]] void failWith(std::string message) { throw AsmFailure{std::move(message)}; }

// A ';' outside a string ends the line, so everything after it is a comment. '.', '$' and '_' are
// identifier characters, which keeps a directive such as ".method" and a name such as "a.b$c" as
// one token.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  auto isIdentStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.'; };
  auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.'; };
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.kind = TokKind::String;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          t.text += d;
          continue;
        }
        // A backslash as the last character leaves the string unclosed, so it is reported as
        // unterminated.
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case '0': t.text += '\0'; break;
          // Exactly two following characters are read as hex; "\x4g" fails because strtol stops at
          // 'g'.
          case 'x': {
            if (i + 2 > line.size()) failWith("bad \\x escape");
            std::string hex(line.substr(i, 2));
            char* endp;
            long v = std::strtol(hex.c_str(), &endp, 16);
            if (*endp) failWith("bad \\x escape");
            t.text += static_cast<char>(v);
            i += 2;
            break;
          }
          default: t.text += e; break;
        }
      }
      if (!closed) failWith("unterminated string");
    } else if (c == '#') {
      size_t j = i + 1;
      // The tokenizer accepts a minus sign here, but rawIndex later rejects negative values
      // wherever an index is needed. Raw branch offsets read t.raw directly and may be negative.
      if (j < line.size() && line[j] == '-') ++j;
      while (j < line.size() && std::isalnum(static_cast<unsigned char>(line[j]))) ++j;
      std::string num(line.substr(i + 1, j - i - 1));
      char* endp;
      errno = 0;
      // Base 0 lets raw indices be written in hex or octal, e.g. "#0x10" gives 16.
      t.raw = std::strtoll(num.c_str(), &endp, 0);
      if (num.empty() || *endp || errno) failWith("bad raw index #" + num);
      t.kind = TokKind::Raw;
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               ((c == '-' || c == '+') && i + 1 < line.size() &&
                (std::isdigit(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '.'))) {
      size_t j = i + 1;
      // An exponent sign is taken as part of the number only after 'e' or 'E', so "1e-5" is one
      // token while "1-5" splits at the minus.
      while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '.' ||
                                 ((line[j] == '-' || line[j] == '+') && (line[j - 1] == 'e' || line[j - 1] == 'E'))))
        ++j;
      t.kind = TokKind::Number;
      t.text = std::string(line.substr(i, j - i));
      i = j;
    } else if (isIdentStart(c) || (c == '-' && i + 1 < line.size() && std::isalpha(static_cast<unsigned char>(line[i + 1])))) {
      size_t j = i + 1;
      while (j < line.size() && isIdent(line[j])) ++j;
      t.kind = TokKind::Ident;
      t.text = std::string(line.substr(i, j - i));
      i = j;
    } else {
      // Every other character, such as ':', '(', ',', '*', '[' or '=', becomes a one-character
      // punctuation token.
      t.kind = TokKind::Punct;
      t.text = std::string(1, c);
      ++i;
    }
    out.push_back(std::move(t));
  }
  return out;
}

class Cursor {
 public:
  explicit Cursor(const std::vector<Token>& toks) : toks_(toks) {}
  // Past the end, peek returns a static End token, so callers can test its kind without checking
  // bounds. next, by contrast, fails.
  const Token& peek() const {
    static const Token end;
    return pos_ < toks_.size() ? toks_[pos_] : end;
  }
  Token next() {
    if (pos_ >= toks_.size()) failWith("unexpected end of line");
    return toks_[pos_++];
  }
  bool atEnd() const { return pos_ >= toks_.size(); }
  bool isPunct(char c) const { return peek().kind == TokKind::Punct && peek().text[0] == c; }
  bool isIdent(std::string_view s) const { return peek().kind == TokKind::Ident && peek().text == s; }
  void expect(char c) {
    if (!isPunct(c)) failWith(std::string("expected '") + c + "'");
    ++pos_;
  }
  bool accept(char c) {
    if (!isPunct(c)) return false;
    ++pos_;
    return true;
  }
  // Commas between operands are optional, because this only skips one if it is present.
  void skipComma() { accept(','); }
  void expectEnd() {
    if (!atEnd()) failWith("unexpected '" + peek().text + "'");
  }
  std::string ident() {
    Token t = next();
    if (t.kind != TokKind::Ident) failWith("expected a name");
    return t.text;
  }

 private:
  const std::vector<Token>& toks_;
  size_t pos_ = 0;
};

// Base 0 applies here too, so "0x1F" is 31 and "010" is octal 8. Out-of-range and trailing
// characters both fail.
int64_t parseInteger(const std::string& text, int64_t lo, int64_t hi) {
  char* endp;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &endp, 0);
  if (*endp || errno || v < lo || v > hi) failWith("bad integer '" + text + "'");
  return v;
}

class Assembler {
 public:
  // The order matters: symbols must be numbered before any statement can name them, and limits can
  // be computed only after all bodies and signatures are filled. The partial block is handed out
  // even when errors exist; the return value says whether there were none.
  bool run(std::string_view text, Block& out, std::vector<AsmError>* errors) {
    splitLines(text);
    declareSymbols();
    for (current_ = 0; current_ < lines_.size(); ++current_) {
      try {
        statement(lines_[current_]);
      } catch (const AsmFailure& f) {
        error(f.message);
      }
    }
    // Reported with line number 0, because current_ has run past the last line.
    if (ctx_ != Ctx::Top) error("missing .end");
    finishBodies();
    if (errors) *errors = errors_;
    out = b_.take();
    return errors_.empty();
  }

 private:
  enum class Ctx { Top, Method, Class, Script, Body };
  struct Line {
    int no;
    std::vector<Token> toks;
  };
  // The handler's tokens are kept rather than offsets, because labels may be bound later in the
  // body. They are resolved in endBlock.
  struct PendingTry {
    int line;
    Token from, to, target;
    ExceptionInfo info;
  };
  struct BodyState {
    CodeWriter code;
    std::map<std::string, CodeWriter::Label> labels;
    std::vector<PendingTry> tries;
    // An unset limit means it was not written in the text and is computed in finishBodies.
    std::optional<uint32_t> maxStack, localCount, maxScope;
    uint32_t index = 0;
    int line = 0;
  };
  struct BodyLimitsWanted {
    uint32_t body;
    int line;
    // Each flag is true when that limit must be computed for the body.
    bool maxStack, localCount, maxScope;
  };

  void error(const std::string& message) {
    // After the statement loop, and for the finishing passes, no current line exists, so 0 is
    // used.
    int no = current_ < lines_.size() ? lines_[current_].no : 0;
    errors_.push_back({no, message});
  }

  void splitLines(std::string_view text) {
    int no = 0;
    size_t start = 0;
    // Using <= reads a last line that has no newline. Text ending in '\n' yields an empty final
    // line, which has no tokens and is dropped. Blank and comment-only lines are dropped too, but
    // they still advance the line number.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++no;
      std::string_view line = text.substr(start, end - start);
      try {
        auto toks = tokenize(line);
        if (!toks.empty()) lines_.push_back({no, std::move(toks)});
      } catch (const AsmFailure& f) {
        errors_.push_back({no, f.message});
      }
      start = end + 1;
    }
  }

  // Methods, classes and metadata are numbered in order of declaration, so
  // they can be named before they are declared.
  void declareSymbols() {
    // Every kept line has at least one token, so t[0] is valid. A declaration written with a raw
    // index, such as ".method #3", has no Ident second token and reserves nothing.
    for (const Line& l : lines_) {
      const auto& t = l.toks;
      if (t[0].kind != TokKind::Ident || t.size() < 2 || t[1].kind != TokKind::Ident) continue;
      std::map<std::string, uint32_t>* table = nullptr;
      uint32_t index = 0;
      if (t[0].text == ".method") {
        table = &methods_;
        index = b_.addMethod({});
      } else if (t[0].text == ".class") {
        table = &classes_;
        index = b_.addClass({}, {});
      } else if (t[0].text == ".metadata") {
        table = &metadata_;
        index = b_.addMetadata({});
      } else {
        continue;
      }
      // On a duplicate name, emplace keeps the first index; the later declaration is reported, and
      // its reserved entry remains in the block.
      if (!table->emplace(t[1].text, index).second) errors_.push_back({l.no, "duplicate symbol " + t[1].text});
    }
  }

  // --- operands ---
  uint32_t rawIndex(const Token& t) {
    // Indices are limited to 0..0xFFFFFFFF, so "#-1" fails here.
    if (t.raw < 0 || t.raw > 0xFFFFFFFFll) failWith("bad raw index");
    return static_cast<uint32_t>(t.raw);
  }

  // A negative value allowed by lo comes back as its two's-complement bit pattern, e.g. -1 becomes
  // 0xFFFFFFFF.
  uint32_t number(Cursor& c, int64_t lo = 0, int64_t hi = 0xFFFFFFFFll) {
    Token t = c.next();
    if (t.kind != TokKind::Number) failWith("expected a number");
    return static_cast<uint32_t>(parseInteger(t.text, lo, hi));
  }

  uint32_t nameRef(Cursor& c) {
    Token t = c.next();
    // Strings are entered into the string pool through the builder. '*' stands for index 0, and a
    // raw index is used as is.
    if (t.kind == TokKind::String) return b_.string(t.text);
    if (t.kind == TokKind::Raw) return rawIndex(t);
    if (t.kind == TokKind::Punct && t.text == "*") return 0;
    failWith("expected a string");
  }

  uint32_t nsRef(Cursor& c) {
    if (c.peek().kind == TokKind::Raw) return rawIndex(c.next());
    if (c.accept('*')) return 0;
    // Written as a kind name followed by a name reference; a raw index or '*' may replace the
    // whole pair.
    std::string kind = c.ident();
    auto k = nsKindByName(kind);
    if (!k) failWith("unknown namespace kind " + kind);
    return b_.nsByName(*k, nameRef(c));
  }

  std::vector<uint32_t> nsList(Cursor& c, char close) {
    std::vector<uint32_t> list;
    // Stops at the closing character or at the end of the line. .nsset passes '\0' so that its
    // list runs to the end of the line.
    while (!c.isPunct(close) && !c.atEnd()) {
      list.push_back(nsRef(c));
      c.skipComma();
    }
    return list;
  }

  uint32_t nssetRef(Cursor& c) {
    if (c.peek().kind == TokKind::Raw) return rawIndex(c.next());
    c.expect('[');
    auto list = nsList(c, ']');
    c.expect(']');
    return b_.nsset(list);
  }

  uint32_t mnRef(Cursor& c) {
    if (c.peek().kind == TokKind::Raw) return rawIndex(c.next());
    if (c.accept('*')) return 0;
    return b_.multiname(mnEntry(c));
  }

  // Operand syntax in the parentheses depends on the kind: QName(ns, name), Multiname(name,
  // nsset), RTQName(name), MultinameL(nsset). Every other kind takes empty parentheses.
  MultinameEntry mnEntry(Cursor& c) {
    std::string kind = c.ident();
    auto k = mnKindByName(kind);
    if (!k) failWith("unknown multiname kind " + kind);
    MultinameEntry m;
    m.kind = *k;
    c.expect('(');
    switch (m.kind) {
      case kMnQName:
      case kMnQNameA:
        m.ns = nsRef(c);
        c.expect(',');
        m.name = nameRef(c);
        break;
      case kMnMultiname:
      case kMnMultinameA:
        m.name = nameRef(c);
        c.expect(',');
        m.nsset = nssetRef(c);
        break;
      case kMnRTQName:
      case kMnRTQNameA:
        m.name = nameRef(c);
        break;
      case kMnMultinameL:
      case kMnMultinameLA:
        m.nsset = nssetRef(c);
        break;
      default:
        break;
    }
    c.expect(')');
    return m;
  }

  double doubleValue(Cursor& c) {
    Token t = c.next();
    if (t.kind == TokKind::Ident) {
      if (t.text == "NaN") return std::numeric_limits<double>::quiet_NaN();
      if (t.text == "Infinity") return std::numeric_limits<double>::infinity();
      if (t.text == "-Infinity") return -std::numeric_limits<double>::infinity();
      // "bits N" reinterprets a 64-bit integer as the double's bit pattern, so exact NaN payloads
      // and signed zeros can be written.
      if (t.text == "bits") {
        Token n = c.next();
        char* endp;
        errno = 0;
        unsigned long long bits = std::strtoull(n.text.c_str(), &endp, 0);
        if (n.kind != TokKind::Number || *endp || errno) failWith("bad double bits");
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
    }
    if (t.kind != TokKind::Number) failWith("expected a number");
    char* endp;
    double d = std::strtod(t.text.c_str(), &endp);
    if (*endp) failWith("bad number '" + t.text + "'");
    return d;
  }

  uint32_t symbol(Cursor& c, const std::map<std::string, uint32_t>& table, const char* what) {
    Token t = c.next();
    // A raw index bypasses the table and is not checked against the declared symbols.
    if (t.kind == TokKind::Raw) return rawIndex(t);
    if (t.kind != TokKind::Ident) failWith(std::string("expected a ") + what);
    auto it = table.find(t.text);
    if (it == table.end()) failWith(std::string("unknown ") + what + " " + t.text);
    return it->second;
  }

  // Two forms are accepted: "#K #I" gives kind and index both raw; otherwise a kind word is
  // followed by a literal or a raw index into that kind's pool.
  ValueRef value(Cursor& c) {
    Token t = c.next();
    ValueRef v;
    if (t.kind == TokKind::Raw) {
      v.kind = static_cast<uint8_t>(rawIndex(t));
      Token n = c.next();
      if (n.kind != TokKind::Raw) failWith("expected a raw index");
      v.index = rawIndex(n);
      return v;
    }
    if (t.kind != TokKind::Ident) failWith("expected a value kind");
    const std::string& k = t.text;
    bool raw = c.peek().kind == TokKind::Raw;
    if (k == "int") return {raw ? rawIndex(c.next()) : b_.intConst(static_cast<int32_t>(
                                                          parseInteger(c.next().text, INT32_MIN, INT32_MAX))),
                            kValInt};
    if (k == "uint") return {raw ? rawIndex(c.next()) : b_.uintConst(number(c)), kValUInt};
    if (k == "double") return {raw ? rawIndex(c.next()) : b_.doubleConst(doubleValue(c)), kValDouble};
    if (k == "utf8") return {nameRef(c), kValUtf8};
    if (k == "true" || k == "false" || k == "null" || k == "undefined") {
      v.kind = k == "true" ? kValTrue : k == "false" ? kValFalse : k == "null" ? kValNull : kValUndefined;
      // Without a raw index, these constant kinds use the kind value itself as their index.
      v.index = raw ? rawIndex(c.next()) : v.kind;
      return v;
    }
    if (auto nk = nsKindByName(k)) return {raw ? rawIndex(c.next()) : b_.nsByName(*nk, nameRef(c)), *nk};
    failWith("unknown value kind " + k);
  }

  Trait trait(Cursor& c) {
    Trait t;
    std::string kind = c.ident();
    auto k = traitKindByName(kind);
    if (!k) failWith("unknown trait kind " + kind);
    t.kind = *k;
    t.name = mnRef(c);
    while (!c.atEnd()) {
      std::string key = c.ident();
      // id and disp share one field. type, method and class all write t.index, so the last one
      // given wins.
      if (key == "id" || key == "disp") t.id = number(c);
      else if (key == "type") t.index = mnRef(c);
      else if (key == "value") t.value = value(c);
      else if (key == "method") t.index = symbol(c, methods_, "method");
      else if (key == "class") t.index = symbol(c, classes_, "class");
      else if (key == "final") t.attrs |= kAttrFinal;
      else if (key == "override") t.attrs |= kAttrOverride;
      else if (key == "attrs") t.attrs |= static_cast<uint8_t>(number(c, 0, 15));
      else if (key == "metadata") {
        t.attrs |= kAttrMetadata;
        // Keeps consuming tokens only while they are raw indices or names declared by a .metadata
        // line, so the list needs no delimiter.
        while (!c.atEnd() && (c.peek().kind == TokKind::Raw || metadata_.count(c.peek().text)))
          t.metadata.push_back(symbol(c, metadata_, "metadata"));
      } else {
        failWith("unknown trait field " + key);
      }
    }
    return t;
  }

  // --- statements ---
  void statement(const Line& line) {
    Cursor c(line.toks);
    // A label is a name followed by ':'. Names starting with '.' are excluded so that directives
    // can never be labels; the label must be alone on its line.
    if (line.toks.size() >= 2 && line.toks[0].kind == TokKind::Ident && line.toks[1].kind == TokKind::Punct &&
        line.toks[1].text == ":" && line.toks[0].text[0] != '.') {
      if (ctx_ != Ctx::Body) failWith("label outside a body");
      labelFor(line.toks[0].text, true);
      Cursor rest(line.toks);
      rest.next();
      rest.next();
      rest.expectEnd();
      return;
    }
    std::string word = c.ident();
    if (word == ".end") {
      c.expectEnd();
      endBlock();
      return;
    }
    switch (ctx_) {
      case Ctx::Top: topLevel(word, c); break;
      case Ctx::Method: methodLine(word, c); break;
      case Ctx::Class: classLine(word, c); break;
      case Ctx::Script: scriptLine(word, c); break;
      case Ctx::Body: bodyLine(word, c); break;
    }
    // Every handler leaves the cursor at the operands it used, so any tokens left over are
    // rejected here.
    c.expectEnd();
  }

  void topLevel(const std::string& word, Cursor& c) {
    if (word == ".version") {
      b_.block().major = static_cast<uint16_t>(number(c, 0, 0xFFFF));
      b_.block().minor = static_cast<uint16_t>(number(c, 0, 0xFFFF));
    } else if (word == ".int") {
      // These directives append pool entries in the order written, which fixes their indices;
      // .int, .uint, .double, .string and so on each add one entry.
      b_.appendInt(static_cast<int32_t>(parseInteger(c.next().text, INT32_MIN, INT32_MAX)));
    } else if (word == ".uint") {
      b_.appendUInt(number(c));
    } else if (word == ".double") {
      b_.appendDouble(doubleValue(c));
    } else if (word == ".string") {
      Token t = c.next();
      if (t.kind != TokKind::String) failWith("expected a string");
      b_.appendString(t.text);
    } else if (word == ".namespace") {
      std::string kind = c.ident();
      auto k = nsKindByName(kind);
      if (!k) failWith("unknown namespace kind " + kind);
      b_.appendNamespace({*k, nameRef(c)});
    } else if (word == ".nsset") {
      b_.appendNsSet(nsList(c, '\0'));
    } else if (word == ".multiname") {
      b_.appendMultiname(mnEntry(c));
    } else if (word == ".metadata") {
      // Fills the metadata entry reserved by declareSymbols; items are written as [key = value,
      // ...].
      MetadataInfo& md = b_.block().metadata[symbol(c, metadata_, "metadata")];
      md.name = nameRef(c);
      c.expect('[');
      while (!c.isPunct(']')) {
        uint32_t key = nameRef(c);
        c.expect('=');
        uint32_t val = nameRef(c);
        md.items.emplace_back(key, val);
        c.skipComma();
      }
      c.expect(']');
    } else if (word == ".method") {
      // The method entry already exists from the pre-pass; this only selects it for the following
      // lines.
      method_ = symbol(c, methods_, "method");
      ctx_ = Ctx::Method;
    } else if (word == ".class") {
      class_ = symbol(c, classes_, "class");
      ctx_ = Ctx::Class;
    } else if (word == ".script") {
      // Scripts are not pre-declared or named; each .script adds a new one.
      script_ = b_.addScript({});
      ctx_ = Ctx::Script;
    } else if (word == ".body") {
      // Resetting clears the labels and tries of the previous body, so label names are local to
      // each body.
      body_ = BodyState{};
      MethodBody mb;
      mb.method = symbol(c, methods_, "method");
      body_.index = b_.addBody(std::move(mb));
      // Remembered so that limit failures found after all lines can still point at this body.
      body_.line = lines_[current_].no;
      ctx_ = Ctx::Body;
    } else {
      failWith("unknown directive " + word);
    }
  }

  void methodLine(const std::string& word, Cursor& c) {
    // The reference is taken again for each line, since the pool appends in nameRef and friends do
    // not touch the methods vector but other builder calls may grow it.
    MethodInfo& m = b_.block().methods[method_];
    if (word == ".name") {
      m.name = nameRef(c);
    } else if (word == ".returns") {
      m.returnType = mnRef(c);
    } else if (word == ".param") {
      m.paramTypes.push_back(mnRef(c));
    } else if (word == ".optional") {
      m.optionals.push_back(value(c));
      // Giving optionals or parameter names also sets the matching method flag, so the text need
      // not repeat it.
      m.flags |= kHasOptional;
    } else if (word == ".paramname") {
      m.paramNames.push_back(nameRef(c));
      m.flags |= kHasParamNames;
    } else if (word == ".flags") {
      m.flags |= flagList(c, kMethodFlags, "method");
    } else {
      failWith("unknown method directive " + word);
    }
  }

  // Flag names of a table, or plain numbers, to the end of the line.
  template <size_t N>
  uint8_t flagList(Cursor& c, const Keyword (&table)[N], const char* what) {
    uint8_t flags = 0;
    while (!c.atEnd()) {
      if (c.peek().kind == TokKind::Number) {
        // Plain numbers are ORed in as they stand, so "native 0x40" mixes named flags with raw
        // bits.
        flags |= static_cast<uint8_t>(number(c, 0, 255));
        continue;
      }
      std::string f = c.ident();
      auto bit = keywordValue(table, f);
      if (!bit) failWith(std::string("unknown ") + what + " flag " + f);
      flags |= *bit;
    }
    return flags;
  }

  void classLine(const std::string& word, Cursor& c) {
    InstanceInfo& in = b_.block().instances[class_];
    // class_ indexes both vectors, because instances and classes are filled in parallel by
    // addClass.
    ClassInfo& cl = b_.block().classes[class_];
    if (word == ".name") {
      in.name = mnRef(c);
    } else if (word == ".super") {
      in.super = mnRef(c);
    } else if (word == ".flags") {
      in.flags |= flagList(c, kClassFlags, "class");
    } else if (word == ".protectedns") {
      // Naming a protected namespace also sets the flag that tells the writer to emit it.
      in.flags |= kClassProtectedNs;
      in.protectedNs = nsRef(c);
    } else if (word == ".interface") {
      in.interfaces.push_back(mnRef(c));
    } else if (word == ".iinit") {
      in.iinit = symbol(c, methods_, "method");
    } else if (word == ".cinit") {
      cl.cinit = symbol(c, methods_, "method");
    } else if (word == ".itrait") {
      in.traits.push_back(trait(c));
    } else if (word == ".ctrait") {
      cl.traits.push_back(trait(c));
    } else {
      failWith("unknown class directive " + word);
    }
  }

  void scriptLine(const std::string& word, Cursor& c) {
    ScriptInfo& s = b_.block().scripts[script_];
    if (word == ".init") s.init = symbol(c, methods_, "method");
    else if (word == ".trait") s.traits.push_back(trait(c));
    else failWith("unknown script directive " + word);
  }

  // The first mention of a name creates its label, so forward branches work. Binding fails if the
  // label is already bound, so each label is defined once.
  CodeWriter::Label labelFor(const std::string& name, bool bind) {
    auto it = body_.labels.find(name);
    CodeWriter::Label l;
    if (it == body_.labels.end()) {
      l = body_.code.newLabel();
      body_.labels.emplace(name, l);
    } else {
      l = it->second;
    }
    if (bind) {
      if (body_.code.isBound(l)) failWith("label " + name + " defined twice");
      body_.code.bind(l);
    }
    return l;
  }

  void bodyLine(const std::string& word, Cursor& c) {
    MethodBody& mb = b_.block().bodies[body_.index];
    if (word == ".maxstack") body_.maxStack = number(c);
    else if (word == ".localcount") body_.localCount = number(c);
    else if (word == ".initscope") mb.initScopeDepth = number(c);
    else if (word == ".maxscope") body_.maxScope = number(c);
    else if (word == ".trait") mb.traits.push_back(trait(c));
    else if (word == ".bytes") {
      std::vector<uint8_t> bytes;
      while (!c.atEnd()) bytes.push_back(static_cast<uint8_t>(number(c, 0, 255)));
      // Raw bytes go straight into the code stream and are not checked as instructions.
      body_.code.raw(bytes);
    } else if (word == ".try") {
      PendingTry t;
      t.line = lines_[current_].no;
      t.from = c.next();
      t.to = c.next();
      t.target = c.next();
      while (!c.atEnd()) {
        std::string key = c.ident();
        if (key == "type") t.info.type = mnRef(c);
        else if (key == "name") t.info.varName = mnRef(c);
        else failWith("unknown handler field " + key);
      }
      for (const Token* tok : {&t.from, &t.to, &t.target})
        if (tok->kind == TokKind::Ident) labelFor(tok->text, false);
      body_.tries.push_back(std::move(t));
    } else {
      instruction(word, c);
    }
  }

  void instruction(const std::string& mnemonic, Cursor& c) {
    auto op = opcodeByName(mnemonic);
    if (!op) failWith("unknown instruction " + mnemonic);
    const ovmplus::OpcodeInfo& info = ovmplus::opcodeInfo(*op);
    CodeWriter& w = body_.code;
    auto branchTarget = [&](auto emitLabel, auto emitRaw) {
      Token t = c.next();
      if (t.kind == TokKind::Raw) emitRaw(static_cast<int32_t>(t.raw));
      else if (t.kind == TokKind::Ident) emitLabel(labelFor(t.text, false));
      else failWith("expected a label");
    };
    // The opcode's operand shape decides the operand syntax and encoding.
    switch (info.shape) {
      case OperandShape::None: w.emit(*op); break;
      case OperandShape::U8: w.emit(*op, number(c, 0, 255)); break;
      // Accepting -128..255 lets a byte be written either signed or unsigned.
      case OperandShape::S8: w.emit(*op, number(c, -128, 255)); break;
      case OperandShape::S24:
        branchTarget([&](CodeWriter::Label l) { w.branch(*op, l); }, [&](int32_t off) { w.branchRaw(*op, off); });
        break;
      case OperandShape::Short: w.emit(*op, number(c, INT32_MIN, 0xFFFFFFFFll)); break;
      case OperandShape::String: w.emit(*op, nameRef(c)); break;
      case OperandShape::Int:
        if (c.peek().kind == TokKind::Raw) w.emit(*op, rawIndex(c.next()));
        else w.emit(*op, b_.intConst(static_cast<int32_t>(parseInteger(c.next().text, INT32_MIN, INT32_MAX))));
        break;
      case OperandShape::UInt:
        w.emit(*op, c.peek().kind == TokKind::Raw ? rawIndex(c.next()) : b_.uintConst(number(c)));
        break;
      case OperandShape::Double:
        w.emit(*op, c.peek().kind == TokKind::Raw ? rawIndex(c.next()) : b_.doubleConst(doubleValue(c)));
        break;
      case OperandShape::Namespace: w.emit(*op, nsRef(c)); break;
      case OperandShape::Multiname: w.emit(*op, mnRef(c)); break;
      case OperandShape::MultinameArgc: {
        uint32_t mn = mnRef(c);
        c.skipComma();
        w.emit(*op, mn, number(c));
        break;
      }
      case OperandShape::Method: w.emit(*op, symbol(c, methods_, "method")); break;
      case OperandShape::MethodArgc: {
        uint32_t m = symbol(c, methods_, "method");
        c.skipComma();
        w.emit(*op, m, number(c));
        break;
      }
      case OperandShape::Class: w.emit(*op, symbol(c, classes_, "class")); break;
      case OperandShape::LocalPair:
      case OperandShape::DispArgc:
      case OperandShape::AbsJump: {
        uint32_t a = number(c);
        c.skipComma();
        w.emit(*op, a, number(c));
        break;
      }
      case OperandShape::Switch: {
        std::optional<CodeWriter::Label> dflt;
        std::optional<int32_t> dfltRaw;
        // The default target comes first, followed by a bracketed case list.
        branchTarget([&](CodeWriter::Label l) { dflt = l; }, [&](int32_t off) { dfltRaw = off; });
        c.expect('[');
        std::vector<Token> cases;
        while (!c.isPunct(']')) {
          cases.push_back(c.next());
          c.skipComma();
        }
        c.expect(']');
        bool anyRaw = dfltRaw.has_value();
        for (const Token& t : cases) anyRaw |= t.kind == TokKind::Raw;
        if (cases.empty()) failWith("lookupswitch needs at least one case");
        if (anyRaw) {
          // Raw offsets (relative to the lookupswitch) with labels resolved later
          // are not supported together; write everything raw.
          ByteWriter bw;
          bw.u8(*op);
          if (!dfltRaw) failWith("mix of raw and label targets in lookupswitch");
          bw.s24(*dfltRaw);
          // The case count is written as one less than the number of cases. For example,
          // "lookupswitch #10 [#4, #8]" writes the opcode, s24 10, u30 1, then s24 4 and s24 8.
          bw.u30(static_cast<uint32_t>(cases.size() - 1));
          for (const Token& t : cases) {
            if (t.kind != TokKind::Raw) failWith("mix of raw and label targets in lookupswitch");
            bw.s24(static_cast<int32_t>(t.raw));
          }
          w.raw(bw.data());
        } else {
          std::vector<CodeWriter::Label> labels;
          for (const Token& t : cases) {
            if (t.kind != TokKind::Ident) failWith("expected a label");
            labels.push_back(labelFor(t.text, false));
          }
          w.lookupswitch(*dflt, labels);
        }
        break;
      }
      case OperandShape::Debug: {
        uint32_t kind = number(c, 0, 255);
        c.skipComma();
        uint32_t name = nameRef(c);
        c.skipComma();
        uint32_t reg = number(c, 0, 255);
        c.skipComma();
        // The four operands, in order, are a kind byte, a name reference, a register byte and a
        // final number.
        w.emitDebug(static_cast<uint8_t>(kind), name, static_cast<uint8_t>(reg), number(c));
        break;
      }
      case OperandShape::Illegal:
        // failWith does not return, so this case never falls through into the default.
        failWith(mnemonic + " is not allowed in byte code (use .bytes)");
      default:  // one plain U30
        w.emit(*op, number(c));
        break;
    }
  }

  uint32_t handlerOffset(const Token& t) {
    if (t.kind == TokKind::Raw) return rawIndex(t);
    // A plain number or a raw index is taken as the byte offset directly; only names are looked up
    // as labels.
    if (t.kind == TokKind::Number) return static_cast<uint32_t>(parseInteger(t.text, 0, 0xFFFFFFFFll));
    auto it = body_.labels.find(t.text);
    if (t.kind != TokKind::Ident || it == body_.labels.end() || !body_.code.isBound(it->second))
      failWith("undefined label " + t.text);
    return body_.code.labelOffset(it->second);
  }

  void endBlock() {
    if (ctx_ == Ctx::Top) failWith(".end without a block");
    if (ctx_ == Ctx::Body) {
      MethodBody& mb = b_.block().bodies[body_.index];
      std::string why;
      // finish runs first because it resolves the branches. Label offsets are read only after
      // that, and takeCode only then empties the writer.
      if (!body_.code.finish(&why)) failWith(why);
      for (const PendingTry& t : body_.tries) {
        ExceptionInfo e = t.info;
        e.from = handlerOffset(t.from);
        e.to = handlerOffset(t.to);
        e.target = handlerOffset(t.target);
        mb.exceptions.push_back(e);
      }
      mb.code = body_.code.takeCode();
      // Limits given explicitly are copied; any left unset are queued in wanted_ for finishBodies.
      if (body_.maxStack) mb.maxStack = *body_.maxStack;
      if (body_.localCount) mb.localCount = *body_.localCount;
      if (body_.maxScope) mb.maxScopeDepth = *body_.maxScope;
      wanted_.push_back({body_.index, body_.line, !body_.maxStack, !body_.localCount, !body_.maxScope});
    }
    ctx_ = Ctx::Top;
  }

  // Limits are computed once every method's signature is known.
  void finishBodies() {
    for (const BodyLimitsWanted& w : wanted_) {
      // Bodies whose three limits were all given need no computation.
      if (!w.maxStack && !w.localCount && !w.maxScope) continue;
      MethodBody& mb = b_.block().bodies[w.body];
      BodyLimits limits;
      std::string why;
      if (!computeBodyLimits(b_.block(), mb, limits, &why)) {
        errors_.push_back({w.line, "cannot compute the body's limits (give them explicitly): " + why});
        continue;
      }
      if (w.maxStack) mb.maxStack = limits.maxStack;
      if (w.localCount) mb.localCount = limits.localCount;
      // The computed depth is relative to the initial scope depth. For example, .initscope 1 with
      // a computed depth of 2 gives maxScopeDepth 3.
      if (w.maxScope) mb.maxScopeDepth = mb.initScopeDepth + limits.scopeDepth;
    }
  }

  BlockBuilder b_;
  std::vector<Line> lines_;
  size_t current_ = 0;
  std::vector<AsmError> errors_;
  // Declared names mapped to the indices reserved in declareSymbols.
  std::map<std::string, uint32_t> methods_, classes_, metadata_;
  Ctx ctx_ = Ctx::Top;
  // The method, class and script that the current context's lines fill.
  uint32_t method_ = 0, class_ = 0, script_ = 0;
  BodyState body_;
  std::vector<BodyLimitsWanted> wanted_;
};

}  // namespace

bool assemble(std::string_view text, Block& out, std::vector<AsmError>* errors) {
  // A fresh Assembler is made for each call, so no state carries over between calls.
  return Assembler().run(text, out, errors);
}

}  // namespace scriptc
