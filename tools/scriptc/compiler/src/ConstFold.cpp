/*
 * Folds constant subexpressions of the parsed syntax tree in place, using JavaScript-style
 * conversions between numbers, strings, booleans, null and undefined. The Folder walks statements
 * and expressions bottom-up, so children are folded before their parent is checked; a unary,
 * binary, logical or conditional node whose operands are all literals is replaced by its result.
 * Global NaN, Infinity and undefined names become literals only when the caller's isGlobal test
 * accepts them. numberToString and stringToNumber supply the number-to-text and text-to-number
 * rules that string folding relies on.
 */
#include "scriptc/compiler/ConstFold.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scriptc::compiler {

std::string numberToString(double d) {
  if (std::isnan(d)) return "NaN";
  if (d == 0) return "0";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  // Negative values reuse the positive path, so the digit search below only sees values that are
  // positive and finite.
  if (d < 0) return "-" + numberToString(-d);
  // Shortest decimal digits that read back to d.
  char buf[40];
  int k = 1;
  for (; k <= 17; ++k) {
    // A precision of k-1 gives k significant digits. For 123, k=1 gives 1e+02 and k=2 gives
    // 1.2e+02, but k=3 gives 1.23e+02, which reads back exactly, so the loop stops there.
    std::snprintf(buf, sizeof buf, "%.*e", k - 1, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  // buf is "d.ddde±xx": split into digits and exponent.
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp10 = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  k = int(digits.size());
  // For 123 the digits are "123" with exp10 2, so n=3 and the first branch gives "123". For
  // 0.00015 the digits are "15" with exp10 -4, so n=-3 and the third branch gives "0.00015". For
  // 1e21, n=22 falls through to exponent form and gives "1e+21".
  int n = exp10 + 1;  // the value is 0.digits × 10^n
  std::string r;
  if (k <= n && n <= 21) {
    r = digits + std::string(n - k, '0');
  } else if (0 < n && n <= 21) {
    r = digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    r = "0." + std::string(-n, '0') + digits;
  } else {
    std::string e = (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
    r = k == 1 ? digits + "e" + e : digits.substr(0, 1) + "." + digits.substr(1) + "e" + e;
  }
  return r;
}

namespace {

bool isStrWhite(const std::string& s, size_t i, size_t& len) {
  unsigned char c = s[i];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') { len = 1; return true; }
  // Besides ASCII white space, the function accepts a few multi-byte UTF-8 sequences and reports
  // their length in len so that callers can step over them.
  if (c == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] == 0xA0) { len = 2; return true; }
  if (c == 0xE2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80 &&
      ((unsigned char)s[i + 2] == 0xA8 || (unsigned char)s[i + 2] == 0xA9)) { len = 3; return true; }
  if (c == 0xEF && i + 2 < s.size() && (unsigned char)s[i + 1] == 0xBB && (unsigned char)s[i + 2] == 0xBF) { len = 3; return true; }
  return false;
}

}  // namespace

double stringToNumber(const std::string& str) {
  size_t b = 0, e = str.size(), len = 0;
  while (b < e && isStrWhite(str, b, len)) b += len;
  // Trim from the end: step back over white space sequences.
  for (;;) {
    bool trimmed = false;
    for (size_t l = 1; l <= 3 && l <= e - b; ++l) {
      size_t w;
      // Requiring w == l means the sequence that starts l bytes before e ends exactly at e, so
      // only a complete trailing sequence is removed.
      if (isStrWhite(str, e - l, w) && w == l) {
        e -= l;
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  std::string s = str.substr(b, e - b);
  // A string that is empty or made only of white space converts to 0, not NaN.
  if (s.empty()) return 0;
  // Hex form takes no sign and needs at least one digit after the prefix. A bare "0x" fails the
  // length test, goes to the decimal path and becomes NaN at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (size_t i = 2; i < s.size(); ++i)
      if (!std::isxdigit((unsigned char)s[i])) return NAN;
    return std::strtod(s.c_str(), nullptr);
  }
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  // The whole remainder must be exactly "Infinity", so "Infinityx" and "infinity" are both handled
  // by the decimal path and become NaN.
  if (s.compare(i, std::string::npos, "Infinity") == 0) return neg ? -INFINITY : INFINITY;
  // StrDecimalLiteral: digits [. digits] [e[+-]digits], at least one digit in the mantissa.
  size_t start = i;
  size_t mant = 0;
  while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i, ++mant;
  }
  // A mantissa needs a digit on one side of the point: ".5" and "5." are accepted, but "." and
  // "e5" give NaN.
  if (mant == 0) return NAN;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t d = i;
    while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i;
    if (d == i) return NAN;
  }
  if (i != s.size()) return NAN;
  // The sign has already been consumed, so strtod parses only the unsigned text, and "-0" yields
  // negative zero.
  double v = std::strtod(s.c_str() + start, nullptr);
  return neg ? -v : v;
}

// Reinterprets the unsigned result, so 4294967295 becomes -1 and 2147483648 becomes -2147483648.
int32_t toInt32(double d) { return int32_t(toUint32(d)); }

uint32_t toUint32(double d) {
  if (!std::isfinite(d) || d == 0) return 0;
  double t = std::trunc(d);
  // fmod keeps the sign of t, so -1 gives -1 here and is moved to 4294967295 by the next line.
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return uint32_t(m);
}

bool isConstantLiteral(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: case ExprKind::String: case ExprKind::True: case ExprKind::False:
    case ExprKind::Null: case ExprKind::Undefined:
      return true;
    default:
      return false;
  }
}

namespace {

// Called only on constant literals, so the default case is reached only for undefined.
double toNumber(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: return e.number;
    case ExprKind::String: return stringToNumber(e.text);
    case ExprKind::True: return 1;
    case ExprKind::False: return 0;
    case ExprKind::Null: return 0;
    default: return NAN;  // undefined
  }
}

bool toBoolean(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: return !(e.number == 0 || std::isnan(e.number));
    case ExprKind::String: return !e.text.empty();
    case ExprKind::True: return true;
    // Null, undefined and false all fall to this default.
    default: return false;
  }
}

std::string toString(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: return numberToString(e.number);
    case ExprKind::String: return e.text;
    case ExprKind::True: return "true";
    case ExprKind::False: return "false";
    case ExprKind::Null: return "null";
    default: return "undefined";
  }
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

ExprPtr number(double v, SourceLoc loc) {
  auto e = std::make_unique<Expr>(ExprKind::Number, loc);
  e->number = v;
  return e;
}
ExprPtr string(std::string v, SourceLoc loc) {
  auto e = std::make_unique<Expr>(ExprKind::String, loc);
  e->text = std::move(v);
  return e;
}
ExprPtr boolean(bool v, SourceLoc loc) { return std::make_unique<Expr>(v ? ExprKind::True : ExprKind::False, loc); }

// Strict equality of two literals; returns -1 when it cannot be decided here.
int strictEquals(const Expr& a, const Expr& b) {
  bool an = a.kind == ExprKind::Number, bn = b.kind == ExprKind::Number;
  // Numbers compare by value, so NaN never equals itself and 0 equals -0. A number never equals a
  // non-number.
  if (an || bn) return an && bn ? int(a.number == b.number) : 0;
  if (a.kind != b.kind) return 0;
  if (a.kind == ExprKind::String) return int(a.text == b.text);
  return 1;  // true/true, false/false, null/null, undefined/undefined
}

// Abstract equality of two literals (ECMAScript 11.9.3).
int looseEquals(const Expr& a, const Expr& b) {
  auto nullish = [](const Expr& e) { return e.kind == ExprKind::Null || e.kind == ExprKind::Undefined; };
  if (nullish(a) || nullish(b)) return int(nullish(a) && nullish(b));
  if (a.kind == b.kind || (a.kind == ExprKind::True && b.kind == ExprKind::False) ||
      (a.kind == ExprKind::False && b.kind == ExprKind::True))
    return strictEquals(a, b);
  // Different primitive kinds compare as numbers.
  return int(toNumber(a) == toNumber(b));
}

ExprPtr foldUnary(ExprPtr e) {
  const Expr& a = *e->a;
  // A node whose operand is not a literal, or whose operator is not listed below, is returned
  // unchanged.
  if (!isConstantLiteral(a)) return e;
  switch (e->op) {
    case Op::Neg: return number(-toNumber(a), e->loc);
    case Op::Plus: return number(toNumber(a), e->loc);
    case Op::Not: return boolean(!toBoolean(a), e->loc);
    // For example ~5 folds to -6 and ~"3" to -4.
    case Op::BitNot: return number(double(~toInt32(toNumber(a))), e->loc);
    case Op::TypeOf:
      switch (a.kind) {
        case ExprKind::Number: return string("number", e->loc);
        case ExprKind::String: return string("string", e->loc);
        case ExprKind::Null: return string("object", e->loc);
        case ExprKind::Undefined: return string("undefined", e->loc);
        // Only true and false reach this default.
        default: return string("boolean", e->loc);
      }
    // The operand is a literal, so dropping it removes no side effect.
    case Op::Void: return std::make_unique<Expr>(ExprKind::Undefined, e->loc);
    default: return e;
  }
}

ExprPtr foldBinary(ExprPtr e) {
  const Expr& a = *e->a;
  const Expr& b = *e->b;
  if (!isConstantLiteral(a) || !isConstantLiteral(b)) return e;
  SourceLoc loc = e->loc;
  switch (e->op) {
    case Op::Add:
      // Either operand being a string turns addition into concatenation: 1 + "2" gives "12", but 1
      // + true gives 2.
      if (a.kind == ExprKind::String || b.kind == ExprKind::String) return string(toString(a) + toString(b), loc);
      return number(toNumber(a) + toNumber(b), loc);
    case Op::Sub: return number(toNumber(a) - toNumber(b), loc);
    case Op::Mul: return number(toNumber(a) * toNumber(b), loc);
    case Op::Div: return number(toNumber(a) / toNumber(b), loc);
    case Op::Mod: return number(std::fmod(toNumber(a), toNumber(b)), loc);
    // Shift counts use their low five bits, so 1 << 33 folds to 2. The shift is done on the
    // unsigned value and cast back, so 1 << 31 gives -2147483648.
    case Op::Shl: return number(double(int32_t(toUint32(toNumber(a)) << (toUint32(toNumber(b)) & 31))), loc);
    case Op::Sar: return number(double(toInt32(toNumber(a)) >> (toUint32(toNumber(b)) & 31)), loc);
    // The unsigned shift keeps the result non-negative: -1 >>> 0 folds to 4294967295.
    case Op::Shr: return number(double(toUint32(toNumber(a)) >> (toUint32(toNumber(b)) & 31)), loc);
    case Op::BitAnd: return number(double(toInt32(toNumber(a)) & toInt32(toNumber(b))), loc);
    case Op::BitOr: return number(double(toInt32(toNumber(a)) | toInt32(toNumber(b))), loc);
    case Op::BitXor: return number(double(toInt32(toNumber(a)) ^ toInt32(toNumber(b))), loc);
    case Op::StrictEq: case Op::StrictNe: {
      int r = strictEquals(a, b);
      return boolean((r == 1) == (e->op == Op::StrictEq), loc);
    }
    case Op::Eq: case Op::Ne: {
      int r = looseEquals(a, b);
      return boolean((r == 1) == (e->op == Op::Eq), loc);
    }
    case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge: {
      if (a.kind == ExprKind::String && b.kind == ExprKind::String) {
        // Byte order equals code-unit order only for ASCII text.
        if (!isAscii(a.text) || !isAscii(b.text)) return e;
        int c = a.text.compare(b.text);
        bool r = e->op == Op::Lt ? c < 0 : e->op == Op::Gt ? c > 0 : e->op == Op::Le ? c <= 0 : c >= 0;
        return boolean(r, loc);
      }
      // Mixed operands compare as numbers, so "10" < 9 compares 10 with 9 and folds to false.
      double x = toNumber(a), y = toNumber(b);
      // Comparisons with NaN are false in every direction.
      bool r = e->op == Op::Lt ? x < y : e->op == Op::Gt ? x > y : e->op == Op::Le ? x <= y : x >= y;
      return boolean(r, loc);
    }
    default:
      return e;
  }
}

struct Folder {
  // Held by reference, so the test must outlive the Folder. Each entry point below builds a
  // temporary Folder for a single call.
  const GlobalNameTest& isGlobal;

  ExprPtr expr(ExprPtr e) {
    if (!e) return e;
    switch (e->kind) {
      case ExprKind::Name:
        if (e->prop.qualifier) e->prop.qualifier = expr(std::move(e->prop.qualifier));
        if (e->prop.runtimeName) e->prop.runtimeName = expr(std::move(e->prop.runtimeName));
        // Only a bare, unqualified name with no runtime name and no attribute qualifies, and
        // isGlobal must also confirm that a local binding does not shadow it.
        if (isGlobal && !e->prop.hasQualifier() && !e->prop.runtimeName && !e->prop.attribute &&
            (e->prop.name == "NaN" || e->prop.name == "Infinity" || e->prop.name == "undefined") && isGlobal(*e)) {
          if (e->prop.name == "undefined") return std::make_unique<Expr>(ExprKind::Undefined, e->loc);
          return number(e->prop.name == "NaN" ? NAN : INFINITY, e->loc);
        }
        return e;
      case ExprKind::Member:
      case ExprKind::SuperMember:
        e->a = expr(std::move(e->a));
        if (e->prop.qualifier) e->prop.qualifier = expr(std::move(e->prop.qualifier));
        if (e->prop.runtimeName) e->prop.runtimeName = expr(std::move(e->prop.runtimeName));
        return e;
      case ExprKind::Unary:
        e->a = expr(std::move(e->a));
        return foldUnary(std::move(e));
      case ExprKind::Binary:
        e->a = expr(std::move(e->a));
        e->b = expr(std::move(e->b));
        return foldBinary(std::move(e));
      case ExprKind::Logical: {
        e->a = expr(std::move(e->a));
        e->b = expr(std::move(e->b));
        // Only the left side has to be a literal. The chosen operand replaces the whole node even
        // when it is not constant, so 0 || x becomes x.
        if (!isConstantLiteral(*e->a)) return e;
        bool t = toBoolean(*e->a);
        // a && b is b when a is true, else a; a || b the reverse.
        bool takeRight = e->op == Op::And ? t : !t;
        return takeRight ? std::move(e->b) : std::move(e->a);
      }
      case ExprKind::Conditional:
        e->a = expr(std::move(e->a));
        e->b = expr(std::move(e->b));
        e->c = expr(std::move(e->c));
        // The chosen branch replaces the node, and the other branch is dropped together with the
        // node.
        if (isConstantLiteral(*e->a)) return toBoolean(*e->a) ? std::move(e->b) : std::move(e->c);
        return e;
      case ExprKind::Function:
        function(*e->fn);
        return e;
      default:
        // Any other kind has each of its child slots folded generically. A missing child stays
        // null because expr returns null unchanged.
        e->a = expr(std::move(e->a));
        e->b = expr(std::move(e->b));
        e->c = expr(std::move(e->c));
        for (auto& x : e->list) x = expr(std::move(x));
        for (auto& p : e->props) p.value = expr(std::move(p.value));
        return e;
    }
  }

  void stmts(StmtList& l) {
    for (auto& s : l) stmt(s.get());
  }

  void stmt(Stmt* s) {
    if (!s) return;
    // Every optional slot is visited whether or not this statement kind uses it; absent
    // expressions and statements pass through as null.
    s->expr = expr(std::move(s->expr));
    s->update = expr(std::move(s->update));
    s->nsValue = expr(std::move(s->nsValue));
    stmt(s->init.get());
    stmt(s->body.get());
    stmt(s->alt.get());
    stmts(s->stmts);
    for (auto& d : s->decls) d.init = expr(std::move(d.init));
    for (auto& c : s->catches) stmts(c.body);
    stmts(s->finallyBody);
    for (auto& c : s->cases) {
      c.test = expr(std::move(c.test));
      stmts(c.body);
    }
    if (s->fn) function(*s->fn);
    if (s->cls) {
      if (s->cls->ctor) function(*s->cls->ctor);
      stmts(s->cls->members);
      // staticInit is dereferenced without a null check, so every class statement reaching this
      // point must carry one.
      function(*s->cls->staticInit);
    }
  }

  void function(FunctionNode& f) {
    // Default parameter values are folded with the same rules as the body.
    for (auto& p : f.params) p.init = expr(std::move(p.init));
    stmts(f.body);
  }
};

}  // namespace

// Returns the folded root, which may be a new literal node in place of the one passed in.
ExprPtr foldExpr(ExprPtr e, const GlobalNameTest& isGlobal) { return Folder{isGlobal}.expr(std::move(e)); }

void foldProgram(Program& p, const GlobalNameTest& isGlobal) { Folder{isGlobal}.stmts(p.body); }

void foldFunction(FunctionNode& f, const GlobalNameTest& isGlobal) { Folder{isGlobal}.function(f); }

}  // namespace scriptc::compiler
