/*
 * Builds the syntax tree by recursive descent over Lexer tokens, keeping the current token in tok_
 * and at most one lookahead token in peeked_. parseDirective is the hub: it handles package,
 * import, use namespace and private-namespace directives, metadata and attributes, and
 * definitions, and routes each result either into the caller's statement list or into the
 * enclosing ClassNode according to the Ctx it receives. Anything else goes to parseStatement, and
 * expressions descend by precedence from parseExpression through assignment, conditional, binary,
 * unary, postfix and member levels down to parsePrimary. package_ and functionDepth_ carry
 * enclosing context into nested calls, and every syntax error is thrown as a CompileError at the
 * current token.
 */
#include "scriptc/compiler/Parser.h"

#include "scriptc/compiler/ConstFold.h"

namespace scriptc::compiler {

namespace {

ExprPtr mkExpr(ExprKind k, SourceLoc loc) { return std::make_unique<Expr>(k, loc); }
StmtPtr mkStmt(StmtKind k, SourceLoc loc) { return std::make_unique<Stmt>(k, loc); }

bool isAccessKeyword(Tok k) {
  return k == Tok::KwPublic || k == Tok::KwPrivate || k == Tok::KwProtected || k == Tok::KwInternal;
}

// Words that act as attributes only where an attribute can stand.
bool isContextualAttribute(const Token& t) {
  // A contextual word written with an escape is an ordinary identifier and never acts as an
  // attribute.
  if (t.kind != Tok::Identifier || t.escapedIdent) return false;
  return t.text == "static" || t.text == "final" || t.text == "dynamic" || t.text == "native" ||
         t.text == "override";
}

// A reserved word usable as a property name after '.', in object literals and after '::'.
bool isNameToken(Tok k) { return k == Tok::Identifier || (k >= Tok::KwAs && k <= Tok::KwWith); }

// Returns 0 for tokens that are not binary operators; a higher level binds tighter, so in "a || b
// && c" Or is 1 and And is 2, grouping as a || (b && c). With noIn set, 'in' is no operator, which
// leaves it free to separate a for-in head.
int binaryPrec(Tok k, bool noIn, Op& op) {
  switch (k) {
    case Tok::OrOr: op = Op::Or; return 1;
    case Tok::AndAnd: op = Op::And; return 2;
    case Tok::BitOr: op = Op::BitOr; return 3;
    case Tok::BitXor: op = Op::BitXor; return 4;
    case Tok::BitAnd: op = Op::BitAnd; return 5;
    case Tok::Eq: op = Op::Eq; return 6;
    case Tok::Ne: op = Op::Ne; return 6;
    case Tok::StrictEq: op = Op::StrictEq; return 6;
    case Tok::StrictNe: op = Op::StrictNe; return 6;
    case Tok::Lt: op = Op::Lt; return 7;
    case Tok::Gt: op = Op::Gt; return 7;
    case Tok::Le: op = Op::Le; return 7;
    case Tok::Ge: op = Op::Ge; return 7;
    case Tok::KwInstanceof: op = Op::InstanceOf; return 7;
    case Tok::KwIs: op = Op::Is; return 7;
    case Tok::KwAs: op = Op::As; return 7;
    case Tok::KwIn: if (noIn) return 0; op = Op::In; return 7;
    case Tok::Shl: op = Op::Shl; return 8;
    case Tok::Sar: op = Op::Sar; return 8;
    case Tok::Shr: op = Op::Shr; return 8;
    case Tok::Plus: op = Op::Add; return 9;
    case Tok::Minus: op = Op::Sub; return 9;
    case Tok::Star: op = Op::Mul; return 10;
    case Tok::Div: op = Op::Div; return 10;
    case Tok::Percent: op = Op::Mod; return 10;
    default: return 0;
  }
}

// Plain '=' and any non-assignment token give Op::None; parseAssignment tells '=' apart by testing
// the token itself.
Op assignOp(Tok k) {
  switch (k) {
    case Tok::PlusAssign: return Op::Add;
    case Tok::MinusAssign: return Op::Sub;
    case Tok::StarAssign: return Op::Mul;
    case Tok::DivAssign: return Op::Div;
    case Tok::PercentAssign: return Op::Mod;
    case Tok::ShlAssign: return Op::Shl;
    case Tok::SarAssign: return Op::Sar;
    case Tok::ShrAssign: return Op::Shr;
    case Tok::AndAssign: return Op::BitAnd;
    case Tok::OrAssign: return Op::BitOr;
    case Tok::XorAssign: return Op::BitXor;
    default: return Op::None;
  }
}

// Only names and member accesses can be assigned, incremented or used as a for-in target.
bool isReference(const Expr& e) {
  return e.kind == ExprKind::Name || e.kind == ExprKind::Member || e.kind == ExprKind::SuperMember;
}

}  // namespace

// The table is indexed by the Op value, so its entries must stay in the order of the Op
// enumerators.
const char* opName(Op op) {
  static const char* const names[] = {
      "", "neg", "plus", "!", "~", "typeof", "void", "delete", "++pre", "--pre", "post++", "post--",
      "+", "-", "*", "/", "%", "<<", ">>", ">>>", "&", "|", "^",
      "<", ">", "<=", ">=", "==", "!=", "===", "!==", "in", "instanceof", "is", "as",
      "&&", "||"};
  return names[size_t(op)];
}

// The constructor reads the first token, so tok_ is valid before any parse method runs.
Parser::Parser(std::string_view src, uint32_t file) : lex_(src, file) { advance(); }

Program parse(std::string_view src, uint32_t file) { return Parser(src, file).parseProgram(); }

// A token already peeked is consumed before the lexer is asked again, which keeps the lookahead
// order intact.
void Parser::advance() {
  if (peeked_) {
    tok_ = std::move(*peeked_);
    peeked_.reset();
  } else {
    tok_ = lex_.next();
  }
}

// At most one token is lexed ahead; parsePrimary drops it before rescanning a '/' as a regular
// expression, because it was lexed as if the slash were division.
const Token& Parser::peek() {
  if (!peeked_) peeked_ = lex_.next();
  return *peeked_;
}

bool Parser::accept(Tok k) {
  if (tok_.kind != k) return false;
  advance();
  return true;
}

void Parser::fail(const std::string& msg) const { throw CompileError(tok_.loc, msg); }

// The message quotes the exact source text of the offending token, taken from its begin and end
// offsets.
void Parser::failUnexpected() const {
  if (tok_.kind == Tok::Eof) fail("unexpected end of input");
  std::string_view s = lex_.source().substr(tok_.begin, tok_.end - tok_.begin);
  fail("unexpected '" + std::string(s) + "'");
}

void Parser::expect(Tok k) {
  if (tok_.kind != k) {
    if (tok_.kind == Tok::Eof) fail(std::string("expected ") + tokName(k) + " before end of input");
    std::string_view s = lex_.source().substr(tok_.begin, tok_.end - tok_.begin);
    fail(std::string("expected ") + tokName(k) + " but found '" + std::string(s) + "'");
  }
  advance();
}

std::string Parser::expectIdentifier() {
  if (tok_.kind != Tok::Identifier) {
    if (tok_.kind == Tok::Eof) fail("expected identifier before end of input");
    fail("expected identifier");
  }
  std::string s = tok_.text;
  advance();
  return s;
}

// Automatic semicolon insertion, as ECMAScript 3 defines it: a missing ';' is
// supplied before '}', at the end of input, or before a token that starts a
// new line.
void Parser::consumeSemicolon() {
  if (accept(Tok::Semicolon)) return;
  if (at(Tok::RBrace) || at(Tok::Eof) || tok_.nlBefore) return;
  failUnexpected();
}

// ---------------------------------------------------------------------------
// Directives

Program Parser::parseProgram() {
  // Top-level code is read as directives in program context until the end of input.
  Program p;
  while (!at(Tok::Eof)) parseDirective(Ctx::Program, p.body, nullptr);
  return p;
}

// Rejects anything left after one complete expression, so "1 2" fails at the "2".
ExprPtr Parser::parseExpressionOnly() {
  ExprPtr e = parseExpression(false);
  if (!at(Tok::Eof)) failUnexpected();
  return e;
}

// 'namespace' is a definition only when an identifier follows on the same line; otherwise it is an
// ordinary name.
bool Parser::atDefinitionKeyword() {
  switch (tok_.kind) {
    case Tok::KwVar: case Tok::KwConst: case Tok::KwFunction: case Tok::KwClass: case Tok::KwInterface:
      return true;
    default:
      break;
  }
  return atIdent("namespace") && peek().kind == Tok::Identifier && !peek().nlBefore;
}

// An access keyword followed by '::', '.', '[' or '(' starts an expression such as public::x, not
// an attribute. An identifier counts as an attribute only when the next token is a definition
// keyword, an access keyword or an unescaped identifier.
bool Parser::isAttributeStart() {
  if (isAccessKeyword(tok_.kind)) {
    Tok n = peek().kind;
    return n != Tok::ColonColon && n != Tok::Dot && n != Tok::LBracket && n != Tok::LParen;
  }
  if (tok_.kind != Tok::Identifier || tok_.escapedIdent) return false;
  if (atIdent("namespace")) return false;  // a definition, not an attribute
  const Token& n = peek();
  bool defOrAttr = n.kind == Tok::KwVar || n.kind == Tok::KwConst || n.kind == Tok::KwFunction ||
                   n.kind == Tok::KwClass || n.kind == Tok::KwInterface || isAccessKeyword(n.kind) ||
                   (n.kind == Tok::Identifier && !n.escapedIdent);
  if (!defOrAttr) return false;
  // A keyword-like attribute may stand on its own line; a namespace used as
  // an attribute must share the line with what follows (otherwise `a` newline
  // `var x` is two statements).
  return isContextualAttribute(tok_) || !n.nlBefore;
}

// Any identifier that is not one of the five contextual words is kept as a namespace attribute by
// name.
void Parser::parseAttribute(Attributes& a) {
  switch (tok_.kind) {
    case Tok::KwPublic: a.isPublic = true; break;
    case Tok::KwPrivate: a.isPrivate = true; break;
    case Tok::KwProtected: a.isProtected = true; break;
    case Tok::KwInternal: a.isInternal = true; break;
    default: {
      const std::string& s = tok_.text;
      if (s == "static") a.isStatic = true;
      else if (s == "final") a.isFinal = true;
      else if (s == "dynamic") a.isDynamic = true;
      else if (s == "native") a.isNative = true;
      else if (s == "override") a.isOverride = true;
      else a.namespaces.push_back(s);
    }
  }
  advance();
}

// Parses ahead speculatively and rewinds with mark and reset: "[1, 2];" fails on the 1, and "[a]
// x();" parses as metadata but no definition follows, so both stay array-literal statements.
bool Parser::looksLikeMetadata() {
  if (!at(Tok::LBracket)) return false;
  Mark m = mark();
  bool ok = false;
  try {
    parseMetadata();
    while (at(Tok::LBracket)) parseMetadata();
    ok = atDefinitionKeyword() || isAccessKeyword(tok_.kind) || isAttributeStart();
  } catch (const CompileError&) {
    ok = false;
  }
  reset(m);
  return ok;
}

Metadata Parser::parseMetadata() {
  expect(Tok::LBracket);
  Metadata md;
  // The name may be a reserved word as well as an identifier.
  if (!isNameToken(tok_.kind)) fail("expected metadata name");
  md.name = tok_.text;
  advance();
  if (accept(Tok::LParen)) {
    while (!at(Tok::RParen)) {
      MetadataItem item;
      auto value = [&]() -> std::string {
        if (at(Tok::String) || isNameToken(tok_.kind)) {
          std::string v = tok_.text;
          advance();
          return v;
        }
        if (at(Tok::Number)) {
          // A numeric value is stored as text produced by numberToString.
          std::string v = numberToString(tok_.number);
          advance();
          return v;
        }
        fail("expected metadata value");
      };
      // The peeked '=' tells "key=value" apart from a bare value, so [M(a=1, b)] yields one item
      // with key a and one without a key.
      if (isNameToken(tok_.kind) && peek().kind == Tok::Assign) {
        item.key = tok_.text;
        advance();
        advance();
      }
      item.value = value();
      md.items.push_back(std::move(item));
      if (!accept(Tok::Comma)) break;
    }
    expect(Tok::RParen);
  }
  expect(Tok::RBracket);
  return md;
}

// The order of the checks matters: package, import and use namespace, and the private namespace
// come before attributes, and definitions are tried before falling back to a statement. ctx
// selects which forms are allowed and where each result is stored.
void Parser::parseDirective(Ctx ctx, StmtList& out, ClassNode* cls) {
  SourceLoc loc = tok_.loc;
  if (at(Tok::KwPackage)) {
    if (ctx != Ctx::Program) fail("a package may only appear at the top level of a file");
    out.push_back(parsePackage());
    return;
  }
  // "use namespace" is recognized from two identifier tokens; in a class or interface body the
  // directive becomes a member.
  if (at(Tok::KwImport) || (atIdent("use") && peek().kind == Tok::Identifier && peek().text == "namespace")) {
    StmtPtr s = at(Tok::KwImport) ? parseImport() : parseUseNamespace();
    if (ctx == Ctx::Class || ctx == Ctx::Interface) cls->members.push_back(std::move(s));
    else out.push_back(std::move(s));
    return;
  }
  // In a class body the private namespace is stored on the class and may be set only once;
  // elsewhere it stays in the statement list.
  if (atIdent("namespace") && peek().kind == Tok::KwPrivate) {
    if (ctx != Ctx::Program && ctx != Ctx::Package && ctx != Ctx::Class)
      fail("the private namespace is set at the top level, in a package or in a class");
    StmtPtr s = parsePrivateNamespace();
    if (ctx == Ctx::Class) {
      if (!cls->privateNamespace.empty()) fail("the class's private namespace is already set");
      cls->privateNamespace = s->nsValue->text;
    } else {
      out.push_back(std::move(s));
    }
    return;
  }
  Attributes attrs;
  bool sawAttr = false;
  // At the top level or in a package, '[' may open an array literal, so metadata is parsed only
  // after looksLikeMetadata confirms it.
  bool metaAllowed = ctx == Ctx::Class || ctx == Ctx::Interface ||
                     ((ctx == Ctx::Program || ctx == Ctx::Package) && looksLikeMetadata());
  if (metaAllowed) {
    while (at(Tok::LBracket)) {
      attrs.metadata.push_back(parseMetadata());
      sawAttr = true;
    }
  }
  // In block context no attributes are read, so words such as "static" there parse as ordinary
  // names.
  if (ctx != Ctx::Block) {
    while (isAttributeStart()) {
      parseAttribute(attrs);
      sawAttr = true;
    }
  }
  if (sawAttr && !atDefinitionKeyword()) fail("attributes must be followed by a definition");
  // Inside a function, only native, namespace and metadata attributes get past this check.
  if (sawAttr && (ctx == Ctx::Function)) {
    if (attrs.accessCount() || attrs.isStatic || attrs.isOverride || attrs.isFinal || attrs.isDynamic)
      fail("attributes are not allowed on local definitions");
  }

  switch (tok_.kind) {
    case Tok::KwVar:
    case Tok::KwConst: {
      StmtPtr s = parseVar(false, std::move(attrs));
      consumeSemicolon();
      if (ctx == Ctx::Class) cls->members.push_back(std::move(s));
      else if (ctx == Ctx::Interface) fail("interfaces may not declare variables");
      else out.push_back(std::move(s));
      return;
    }
    case Tok::KwFunction: {
      StmtPtr s = parseFunctionDecl(ctx, std::move(attrs));
      if (ctx == Ctx::Class || ctx == Ctx::Interface) {
        FunctionNode& f = *s->fn;
        f.isMethod = true;
        // A plain, non-static method named like its class is the constructor; it goes to cls->ctor
        // instead of members, and a second one fails.
        if (ctx == Ctx::Class && f.name == cls->name && !f.attrs.isStatic && f.kind == FunctionNode::Plain) {
          if (cls->ctor) fail("a class has only one constructor");
          if (f.returnType.present()) fail("a constructor has no return type");
          f.isConstructor = true;
          cls->ctor = s->fn;
        } else {
          cls->members.push_back(std::move(s));
        }
      } else {
        out.push_back(std::move(s));
      }
      return;
    }
    case Tok::KwClass:
    case Tok::KwInterface:
      if (ctx != Ctx::Program && ctx != Ctx::Package) fail("classes and interfaces are defined in packages or at the top level");
      out.push_back(parseClass(std::move(attrs), at(Tok::KwInterface)));
      return;
    default:
      break;
  }
  // The only definition keyword left at this point is "namespace N".
  if (atDefinitionKeyword()) {  // namespace N = "..."
    StmtPtr s = parseNamespaceDef(std::move(attrs));
    if (ctx == Ctx::Class) cls->members.push_back(std::move(s));
    else out.push_back(std::move(s));
    return;
  }
  (void)loc;
  if (ctx == Ctx::Interface) fail("interfaces may only declare methods");
  // Statements in a class body run in the class's static initializer, so they are appended to its
  // body.
  StmtPtr s = parseStatement(ctx == Ctx::Class ? Ctx::Block : ctx);
  if (ctx == Ctx::Class) cls->staticInit->body.push_back(std::move(s));
  else out.push_back(std::move(s));
}

// The package name is optional; package_ holds it while the body is parsed so that classes can
// record it, and it is cleared afterwards.
StmtPtr Parser::parsePackage() {
  StmtPtr s = mkStmt(StmtKind::Package, tok_.loc);
  expect(Tok::KwPackage);
  std::string name;
  if (at(Tok::Identifier)) {
    name = expectIdentifier();
    while (accept(Tok::Dot)) {
      // Segments after the first dot may be reserved words, but the first must be a plain
      // identifier.
      if (!isNameToken(tok_.kind)) fail("expected package name");
      name += "." + tok_.text;
      advance();
    }
  }
  s->name = name;
  package_ = name;
  expect(Tok::LBrace);
  while (!at(Tok::RBrace)) {
    if (at(Tok::Eof)) fail("expected '}' at the end of the package");
    parseDirective(Ctx::Package, s->stmts, nullptr);
  }
  advance();
  package_.clear();
  return s;
}

StmtPtr Parser::parseImport() {
  StmtPtr s = mkStmt(StmtKind::Import, tok_.loc);
  expect(Tok::KwImport);
  std::string name = expectIdentifier();
  while (accept(Tok::Dot)) {
    // ".*" ends an import name, as in a.b.*.
    if (accept(Tok::Star)) {
      name += ".*";
      break;
    }
    if (!isNameToken(tok_.kind)) fail("expected name in import");
    name += "." + tok_.text;
    advance();
  }
  s->name = name;
  consumeSemicolon();
  return s;
}

StmtPtr Parser::parseUseNamespace() {
  StmtPtr s = mkStmt(StmtKind::UseNamespace, tok_.loc);
  advance();  // use
  advance();  // namespace
  s->name = expectIdentifier();
  while (accept(Tok::Dot)) s->name += "." + expectIdentifier();
  consumeSemicolon();
  return s;
}

// namespace private = "uri"; names the private namespace of the file or
// class it stands in.
StmtPtr Parser::parsePrivateNamespace() {
  StmtPtr s = mkStmt(StmtKind::PrivateNamespace, tok_.loc);
  advance();  // namespace
  advance();  // private
  expect(Tok::Assign);
  if (!at(Tok::String)) fail("the private namespace is named by a string");
  s->nsValue = mkExpr(ExprKind::String, tok_.loc);
  s->nsValue->text = tok_.text;
  if (tok_.text.empty()) fail("the private namespace needs a name");
  advance();
  consumeSemicolon();
  return s;
}

// A string literal becomes the namespace value directly; any other form is kept as an assignment
// expression.
StmtPtr Parser::parseNamespaceDef(Attributes attrs) {
  StmtPtr s = mkStmt(StmtKind::Namespace, tok_.loc);
  s->attrs = std::move(attrs);
  advance();  // namespace
  s->name = expectIdentifier();
  if (accept(Tok::Assign)) {
    if (at(Tok::String)) {
      s->nsValue = mkExpr(ExprKind::String, tok_.loc);
      s->nsValue->text = tok_.text;
      advance();
    } else {
      s->nsValue = parseAssignment(false);
    }
  }
  consumeSemicolon();
  return s;
}

// '*' is the any type, void is accepted only where allowVoid is set, and anything else is a dotted
// name.
TypeRef Parser::parseTypeRef(bool allowVoid) {
  TypeRef t;
  t.loc = tok_.loc;
  if (accept(Tok::Star)) {
    t.kind = TypeRef::Any;
    return t;
  }
  if (at(Tok::KwVoid)) {
    if (!allowVoid) fail("void is only a return type");
    advance();
    t.kind = TypeRef::Void;
    return t;
  }
  t.kind = TypeRef::Named;
  t.name = expectIdentifier();
  // The dot is consumed only when a name token follows it, so a trailing dot is left for the
  // caller.
  while (at(Tok::Dot) && isNameToken(peek().kind)) {
    advance();
    t.name += "." + tok_.text;
    advance();
  }
  return t;
}

TypeRef Parser::parseOptionalAnnotation(bool allowVoid) {
  if (accept(Tok::Colon)) return parseTypeRef(allowVoid);
  return {};
}

StmtPtr Parser::parseClass(Attributes attrs, bool isInterface) {
  StmtPtr s = mkStmt(isInterface ? StmtKind::Interface : StmtKind::Class, tok_.loc);
  advance();
  auto cls = std::make_shared<ClassNode>();
  cls->loc = s->loc;
  cls->isInterface = isInterface;
  cls->attrs = std::move(attrs);
  cls->packageName = package_;
  cls->name = expectIdentifier();
  cls->staticInit->loc = cls->loc;
  cls->staticInit->isStaticInit = true;
  // The static initializer is named after the class with a "$cinit" suffix.
  cls->staticInit->name = cls->name + "$cinit";
  // An interface lists its parents after "extends"; a class takes one base after "extends" and
  // then its interfaces after "implements".
  if (isInterface) {
    if (accept(Tok::KwExtends)) {
      do cls->interfaces.push_back(parseTypeRef(false));
      while (accept(Tok::Comma));
    }
  } else {
    if (accept(Tok::KwExtends)) cls->base = parseTypeRef(false);
    if (accept(Tok::KwImplements)) {
      do cls->interfaces.push_back(parseTypeRef(false));
      while (accept(Tok::Comma));
    }
  }
  expect(Tok::LBrace);
  StmtList unused;
  while (!at(Tok::RBrace)) {
    if (at(Tok::Eof)) fail("expected '}' at the end of the class");
    // Stray semicolons between members are skipped.
    if (accept(Tok::Semicolon)) continue;
    // The class node is passed along so that parseDirective can store members, the constructor and
    // static statements on it.
    parseDirective(isInterface ? Ctx::Interface : Ctx::Class, unused, cls.get());
  }
  advance();
  s->cls = std::move(cls);
  return s;
}

StmtPtr Parser::parseFunctionDecl(Ctx ctx, Attributes attrs) {
  SourceLoc loc = tok_.loc;
  expect(Tok::KwFunction);
  bool member = ctx == Ctx::Class || ctx == Ctx::Interface;
  bool bodyOptional = ctx == Ctx::Interface || attrs.isNative;
  // Accessors are allowed for members and at program or package level; a declaration nested in a
  // block or function cannot be a getter or setter.
  auto fn = parseFunctionRest(loc, member || ctx == Ctx::Program || ctx == Ctx::Package, bodyOptional);
  if (fn->name.empty()) fail("a function declaration needs a name");
  if (ctx == Ctx::Interface && fn->hasBody) fail("interface methods have no body");
  if (!fn->hasBody && !bodyOptional) fail("function body expected");
  if (attrs.isNative && fn->hasBody) fail("a native function has no body");
  fn->attrs = std::move(attrs);
  StmtPtr s = mkStmt(StmtKind::Function, loc);
  s->fn = std::move(fn);
  return s;
}

std::shared_ptr<FunctionNode> Parser::parseFunctionRest(SourceLoc loc, bool allowAccessor, bool bodyOptional) {
  auto fn = std::make_shared<FunctionNode>();
  fn->loc = loc;
  // `function get x()` declares an accessor; `function get()` a function named get.
  if (allowAccessor && (atIdent("get") || atIdent("set")) && isNameToken(peek().kind)) {
    fn->kind = tok_.text == "get" ? FunctionNode::Getter : FunctionNode::Setter;
    advance();
  }
  // An accessor's name may be a reserved word; a plain function needs an identifier or no name at
  // all.
  if (at(Tok::Identifier) || (fn->kind != FunctionNode::Plain && isNameToken(tok_.kind))) {
    fn->name = tok_.text;
    advance();
  }
  expect(Tok::LParen);
  bool sawDefault = false;
  while (!at(Tok::RParen)) {
    // A rest parameter must come last, so the loop stops after it.
    if (accept(Tok::Ellipsis)) {
      fn->hasRest = true;
      fn->restName = expectIdentifier();
      fn->restType = parseOptionalAnnotation();
      if (fn->restType.present() && !(fn->restType.kind == TypeRef::Named && fn->restType.name == "Array"))
        fail("a rest parameter is an Array");
      break;
    }
    Param p;
    p.loc = tok_.loc;
    p.name = expectIdentifier();
    p.type = parseOptionalAnnotation();
    // Defaults must be trailing: in "(a, b = 1, c)" the parameter c fails.
    if (accept(Tok::Assign)) {
      p.init = parseAssignment(false);
      sawDefault = true;
    } else if (sawDefault) {
      fail("a parameter without a default value follows one with a default value");
    }
    fn->params.push_back(std::move(p));
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RParen);
  fn->returnType = parseOptionalAnnotation(true);
  if (fn->kind == FunctionNode::Getter && !fn->params.empty()) fail("a getter takes no parameters");
  if (fn->kind == FunctionNode::Setter && (fn->params.size() != 1 || fn->hasRest))
    fail("a setter takes exactly one parameter");
  if (at(Tok::LBrace)) {
    advance();
    // The depth tells parseStatement whether "return" stands inside a function.
    ++functionDepth_;
    parseBlockBody(fn->body, Ctx::Function);
    --functionDepth_;
    expect(Tok::RBrace);
  } else if (bodyOptional) {
    // A bodiless function ends with a semicolon, which automatic insertion may supply.
    fn->hasBody = false;
    consumeSemicolon();
  } else {
    expect(Tok::LBrace);
  }
  return fn;
}

// ---------------------------------------------------------------------------
// Statements

void Parser::parseBlockBody(StmtList& out, Ctx ctx) {
  while (!at(Tok::RBrace) && !at(Tok::Eof)) parseDirective(ctx, out, nullptr);
}

StmtPtr Parser::parseBlock() {
  StmtPtr s = mkStmt(StmtKind::Block, tok_.loc);
  expect(Tok::LBrace);
  parseBlockBody(s->stmts, Ctx::Block);
  expect(Tok::RBrace);
  return s;
}

StmtPtr Parser::parseStatement(Ctx ctx) {
  SourceLoc loc = tok_.loc;
  switch (tok_.kind) {
    case Tok::LBrace: return parseBlock();
    case Tok::Semicolon: advance(); return mkStmt(StmtKind::Empty, loc);
    case Tok::KwVar:
    case Tok::KwConst: {
      StmtPtr s = parseVar(false, {});
      consumeSemicolon();
      return s;
    }
    case Tok::KwFunction: return parseFunctionDecl(Ctx::Block, {});
    case Tok::KwIf: return parseIf();
    case Tok::KwFor: return parseFor({});
    case Tok::KwWhile: return parseWhile({});
    case Tok::KwDo: return parseDoWhile({});
    case Tok::KwTry: return parseTry();
    case Tok::KwSwitch: return parseSwitch({});
    // fail throws, so this case never falls through into the next one.
    case Tok::KwWith: fail("the with statement is not supported");
    case Tok::KwContinue:
    case Tok::KwBreak: {
      StmtPtr s = mkStmt(at(Tok::KwBreak) ? StmtKind::Break : StmtKind::Continue, loc);
      advance();
      // No line terminator may stand between the keyword and its label.
      if (at(Tok::Identifier) && !tok_.nlBefore) s->label = expectIdentifier();
      consumeSemicolon();
      return s;
    }
    case Tok::KwReturn: {
      if (functionDepth_ == 0) fail("return outside a function");
      StmtPtr s = mkStmt(StmtKind::Return, loc);
      advance();
      // "return" followed by a newline returns nothing, and the next line becomes its own
      // statement.
      if (!at(Tok::Semicolon) && !at(Tok::RBrace) && !at(Tok::Eof) && !tok_.nlBefore) s->expr = parseExpression(false);
      consumeSemicolon();
      return s;
    }
    case Tok::KwThrow: {
      StmtPtr s = mkStmt(StmtKind::Throw, loc);
      advance();
      if (tok_.nlBefore || at(Tok::Eof)) fail("no line break is allowed between 'throw' and its expression");
      s->expr = parseExpression(false);
      consumeSemicolon();
      return s;
    }
    case Tok::Identifier:
      // For "a: b: while (...)", labels a and b both go to the loop, which is wrapped as
      // Labeled(a, Labeled(b, While)): the backward loop wraps b first.
      if (peek().kind == Tok::Colon) {
        // Labelled statement; a chain of labels all name the same statement.
        std::vector<std::string> labels;
        while (at(Tok::Identifier) && peek().kind == Tok::Colon) {
          labels.push_back(tok_.text);
          advance();
          advance();
        }
        StmtPtr inner;
        switch (tok_.kind) {
          case Tok::KwFor: inner = parseFor(labels); break;
          case Tok::KwWhile: inner = parseWhile(labels); break;
          case Tok::KwDo: inner = parseDoWhile(labels); break;
          case Tok::KwSwitch: inner = parseSwitch(labels); break;
          default: inner = parseStatement(ctx);
        }
        for (size_t i = labels.size(); i-- > 0;) {
          StmtPtr l = mkStmt(StmtKind::Labeled, loc);
          l->label = labels[i];
          l->body = std::move(inner);
          inner = std::move(l);
        }
        return inner;
      }
      break;
    default:
      break;
  }
  StmtPtr s = mkStmt(StmtKind::Expr, loc);
  s->expr = parseExpression(false);
  consumeSemicolon();
  return s;
}

// noIn is set only from for heads, so that an initializer stops before 'in'.
StmtPtr Parser::parseVar(bool noIn, Attributes attrs) {
  StmtPtr s = mkStmt(StmtKind::Var, tok_.loc);
  s->isConst = at(Tok::KwConst);
  s->attrs = std::move(attrs);
  advance();
  do {
    VarDecl d;
    d.loc = tok_.loc;
    d.name = expectIdentifier();
    d.type = parseOptionalAnnotation();
    if (accept(Tok::Assign)) d.init = parseAssignment(noIn);
    s->decls.push_back(std::move(d));
  } while (accept(Tok::Comma));
  return s;
}

StmtPtr Parser::parseIf() {
  StmtPtr s = mkStmt(StmtKind::If, tok_.loc);
  advance();
  expect(Tok::LParen);
  s->expr = parseExpression(false);
  expect(Tok::RParen);
  s->body = parseStatement(Ctx::Block);
  if (accept(Tok::KwElse)) s->alt = parseStatement(Ctx::Block);
  return s;
}

StmtPtr Parser::parseWhile(std::vector<std::string> labels) {
  StmtPtr s = mkStmt(StmtKind::While, tok_.loc);
  s->labels = std::move(labels);
  advance();
  expect(Tok::LParen);
  s->expr = parseExpression(false);
  expect(Tok::RParen);
  s->body = parseStatement(Ctx::Block);
  return s;
}

StmtPtr Parser::parseDoWhile(std::vector<std::string> labels) {
  StmtPtr s = mkStmt(StmtKind::DoWhile, tok_.loc);
  s->labels = std::move(labels);
  advance();
  s->body = parseStatement(Ctx::Block);
  expect(Tok::KwWhile);
  expect(Tok::LParen);
  s->expr = parseExpression(false);
  expect(Tok::RParen);
  // ECMAScript 3 implementations accept a missing ';' after do-while.
  accept(Tok::Semicolon);
  return s;
}

StmtPtr Parser::parseFor(std::vector<std::string> labels) {
  SourceLoc loc = tok_.loc;
  advance();
  bool each = false;
  // "for each" is recognized only when '(' follows "each".
  if (atIdent("each") && peek().kind == Tok::LParen) {
    each = true;
    advance();
  }
  expect(Tok::LParen);
  StmtPtr init;
  // The head is parsed with noIn, leaving 'in' free to mark a for-in loop.
  if (at(Tok::KwVar) || at(Tok::KwConst)) {
    init = parseVar(true, {});
  } else if (!at(Tok::Semicolon)) {
    init = mkStmt(StmtKind::Expr, tok_.loc);
    init->expr = parseExpression(true);
  }
  if (init && accept(Tok::KwIn)) {
    if (init->kind == StmtKind::Var) {
      // "for (var a, b in o)" fails; a for-in declares exactly one variable or assigns to a name
      // or member.
      if (init->decls.size() != 1) fail("a for-in loop declares one variable");
    } else if (!isReference(*init->expr)) {
      fail("invalid for-in target");
    }
    StmtPtr s = mkStmt(StmtKind::ForIn, loc);
    s->labels = std::move(labels);
    s->forEach = each;
    s->init = std::move(init);
    s->expr = parseExpression(false);
    expect(Tok::RParen);
    s->body = parseStatement(Ctx::Block);
    return s;
  }
  // A for-each head must turn out to be for-in; a for-each without 'in' fails here.
  if (each) fail("expected 'in' in a for-each loop");
  StmtPtr s = mkStmt(StmtKind::For, loc);
  s->labels = std::move(labels);
  s->init = std::move(init);
  expect(Tok::Semicolon);
  if (!at(Tok::Semicolon)) s->expr = parseExpression(false);
  expect(Tok::Semicolon);
  if (!at(Tok::RParen)) s->update = parseExpression(false);
  expect(Tok::RParen);
  s->body = parseStatement(Ctx::Block);
  return s;
}

StmtPtr Parser::parseTry() {
  StmtPtr s = mkStmt(StmtKind::Try, tok_.loc);
  advance();
  // The try body's statements are taken straight out of the parsed block, and the block node
  // itself is dropped.
  StmtPtr block = parseBlock();
  s->stmts = std::move(block->stmts);
  while (at(Tok::KwCatch)) {
    CatchClause c;
    c.loc = tok_.loc;
    advance();
    expect(Tok::LParen);
    c.name = expectIdentifier();
    c.type = parseOptionalAnnotation();
    expect(Tok::RParen);
    StmtPtr b = parseBlock();
    c.body = std::move(b->stmts);
    s->catches.push_back(std::move(c));
  }
  if (accept(Tok::KwFinally)) {
    s->hasFinally = true;
    StmtPtr b = parseBlock();
    s->finallyBody = std::move(b->stmts);
  }
  // Any number of catch clauses may precede an optional finally, but at least one of them is
  // required.
  if (s->catches.empty() && !s->hasFinally) fail("try needs a catch or a finally");
  return s;
}

StmtPtr Parser::parseSwitch(std::vector<std::string> labels) {
  StmtPtr s = mkStmt(StmtKind::Switch, tok_.loc);
  s->labels = std::move(labels);
  advance();
  expect(Tok::LParen);
  s->expr = parseExpression(false);
  expect(Tok::RParen);
  expect(Tok::LBrace);
  bool sawDefault = false;
  while (!at(Tok::RBrace)) {
    SwitchCase c;
    c.loc = tok_.loc;
    if (accept(Tok::KwCase)) {
      c.test = parseExpression(false);
    } else if (at(Tok::KwDefault)) {
      if (sawDefault) fail("a switch has only one default clause");
      sawDefault = true;
      advance();
    } else {
      failUnexpected();
    }
    expect(Tok::Colon);
    // A case body runs until the next case, default or closing brace; its statements are parsed in
    // block context.
    while (!at(Tok::KwCase) && !at(Tok::KwDefault) && !at(Tok::RBrace)) {
      if (at(Tok::Eof)) fail("expected '}' at the end of the switch");
      parseDirective(Ctx::Block, c.body, nullptr);
    }
    s->cases.push_back(std::move(c));
  }
  advance();
  return s;
}

// ---------------------------------------------------------------------------
// Expressions

ExprPtr Parser::parseExpression(bool noIn) {
  // A single expression comes back unwrapped; only a comma makes a Comma node, which holds every
  // operand in order.
  ExprPtr e = parseAssignment(noIn);
  if (!at(Tok::Comma)) return e;
  ExprPtr c = mkExpr(ExprKind::Comma, e->loc);
  c->list.push_back(std::move(e));
  while (accept(Tok::Comma)) c->list.push_back(parseAssignment(noIn));
  return c;
}

// Right-associative: "a = b = c" assigns b = c first. The target is checked only after a full
// conditional expression is parsed, so "a + b = c" fails. Compound forms store their operator in
// op, and plain '=' stores Op::None.
ExprPtr Parser::parseAssignment(bool noIn) {
  ExprPtr lhs = parseConditional(noIn);
  Op op = assignOp(tok_.kind);
  if (!at(Tok::Assign) && op == Op::None) return lhs;
  if (!isReference(*lhs)) fail("invalid assignment target");
  ExprPtr e = mkExpr(ExprKind::Assign, tok_.loc);
  e->op = op;
  advance();
  e->a = std::move(lhs);
  e->b = parseAssignment(noIn);
  return e;
}

ExprPtr Parser::parseConditional(bool noIn) {
  ExprPtr test = parseBinary(1, noIn);
  if (!at(Tok::Question)) return test;
  ExprPtr e = mkExpr(ExprKind::Conditional, tok_.loc);
  advance();
  e->a = std::move(test);
  // The middle operand ignores noIn because the ':' already ends it; the last operand keeps the
  // caller's setting.
  e->b = parseAssignment(false);
  expect(Tok::Colon);
  e->c = parseAssignment(noIn);
  return e;
}

// Precedence climbing: the right side is parsed at prec + 1, which makes operators
// left-associative. For a - b - c, the right side of the first '-' stops at the second one (9 <
// 10), giving (a - b), and the loop then builds ((a - b) - c).
ExprPtr Parser::parseBinary(int minPrec, bool noIn) {
  ExprPtr lhs = parseUnary();
  for (;;) {
    Op op = Op::None;
    int prec = binaryPrec(tok_.kind, noIn, op);
    if (prec == 0 || prec < minPrec) return lhs;
    SourceLoc loc = tok_.loc;
    advance();
    ExprPtr rhs = parseBinary(prec + 1, noIn);
    // && and || become Logical nodes, apart from the other binary operators.
    ExprPtr e = mkExpr(op == Op::And || op == Op::Or ? ExprKind::Logical : ExprKind::Binary, loc);
    e->op = op;
    e->a = std::move(lhs);
    e->b = std::move(rhs);
    lhs = std::move(e);
  }
}

ExprPtr Parser::parseUnary() {
  SourceLoc loc = tok_.loc;
  Op op = Op::None;
  switch (tok_.kind) {
    case Tok::KwDelete: op = Op::Delete; break;
    case Tok::KwVoid: op = Op::Void; break;
    case Tok::KwTypeof: op = Op::TypeOf; break;
    case Tok::PlusPlus: op = Op::PreInc; break;
    case Tok::MinusMinus: op = Op::PreDec; break;
    case Tok::Plus: op = Op::Plus; break;
    case Tok::Minus: op = Op::Neg; break;
    case Tok::BitNot: op = Op::BitNot; break;
    case Tok::Not: op = Op::Not; break;
    default: return parsePostfix();
  }
  advance();
  ExprPtr e = mkExpr(ExprKind::Unary, loc);
  e->op = op;
  // Unary operators nest to the right, so "- - x" is Neg(Neg(x)); only ++ and -- demand a
  // reference operand.
  e->a = parseUnary();
  if ((op == Op::PreInc || op == Op::PreDec) && !isReference(*e->a)) fail("invalid increment target");
  return e;
}

ExprPtr Parser::parsePostfix() {
  ExprPtr e = parseMemberExpr(true);
  // Restricted production: no line terminator before a postfix ++ or --.
  if ((at(Tok::PlusPlus) || at(Tok::MinusMinus)) && !tok_.nlBefore) {
    if (!isReference(*e)) fail("invalid increment target");
    ExprPtr u = mkExpr(ExprKind::Unary, tok_.loc);
    u->op = at(Tok::PlusPlus) ? Op::PostInc : Op::PostDec;
    advance();
    u->a = std::move(e);
    return u;
  }
  return e;
}

void Parser::parseArguments(std::vector<ExprPtr>& out) {
  expect(Tok::LParen);
  // A trailing comma is accepted: after "f(a," the loop sees ')' and stops.
  while (!at(Tok::RParen)) {
    out.push_back(parseAssignment(false));
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RParen);
}

// The name after '.', '..' or '@': identifier, '*', ns::name, @name, @[expr].
void Parser::parsePropName(PropName& p, bool afterDot) {
  // An '@' marks an attribute name. "*::" means any namespace, and any other prefix before '::'
  // becomes a Name qualifier. A bracketed runtime name may follow '@' or '::'.
  if (accept(Tok::At)) {
    p.attribute = true;
    if (at(Tok::LBracket)) {
      advance();
      p.runtimeName = parseExpression(false);
      expect(Tok::RBracket);
      return;
    }
  }
  SourceLoc loc = tok_.loc;
  std::string first;
  if (accept(Tok::Star)) {
    first = "*";
  } else if (isNameToken(tok_.kind)) {
    first = tok_.text;
    advance();
  } else {
    fail("expected a property name");
  }
  if (at(Tok::ColonColon)) {
    advance();
    if (first == "*") {
      p.anyNamespace = true;
    } else {
      p.qualifier = mkExpr(ExprKind::Name, loc);
      p.qualifier->prop.name = first;
    }
    if (at(Tok::LBracket)) {
      advance();
      p.runtimeName = parseExpression(false);
      expect(Tok::RBracket);
      return;
    }
    if (accept(Tok::Star)) {
      p.name = "*";
    } else if (isNameToken(tok_.kind)) {
      p.name = tok_.text;
      advance();
    } else {
      fail("expected a name after '::'");
    }
    return;
  }
  (void)afterDot;
  p.name = first;
}

// The callee of "new" is parsed without calls, so "new A.b(c)" constructs A.b with c and "new A"
// takes no arguments. After that, member accesses and, where allowCall is set, calls chain on the
// result in source order.
ExprPtr Parser::parseMemberExpr(bool allowCall) {
  ExprPtr e;
  if (at(Tok::KwNew)) {
    SourceLoc loc = tok_.loc;
    advance();
    ExprPtr callee = parseMemberExpr(false);
    e = mkExpr(ExprKind::New, loc);
    e->a = std::move(callee);
    if (at(Tok::LParen)) parseArguments(e->list);
  } else {
    e = parsePrimary();
  }
  for (;;) {
    SourceLoc loc = tok_.loc;
    if (at(Tok::Dot) || at(Tok::DotDot)) {
      bool desc = at(Tok::DotDot);
      advance();
      ExprPtr m = mkExpr(ExprKind::Member, loc);
      m->access = desc ? Expr::Descendants : Expr::Dot;
      parsePropName(m->prop, true);
      m->a = std::move(e);
      e = std::move(m);
    } else if (at(Tok::LBracket)) {
      advance();
      ExprPtr m = mkExpr(ExprKind::Member, loc);
      m->access = Expr::Bracket;
      m->prop.runtimeName = parseExpression(false);
      expect(Tok::RBracket);
      m->a = std::move(e);
      e = std::move(m);
    } else if (allowCall && at(Tok::LParen)) {
      ExprPtr c = mkExpr(ExprKind::Call, loc);
      parseArguments(c->list);
      c->a = std::move(e);
      e = std::move(c);
    } else {
      return e;
    }
  }
}

ExprPtr Parser::parseQualifiedAfter(ExprPtr qualifier, SourceLoc loc) {
  ExprPtr e = mkExpr(ExprKind::Name, loc);
  e->prop.qualifier = std::move(qualifier);
  if (at(Tok::LBracket)) {
    advance();
    e->prop.runtimeName = parseExpression(false);
    expect(Tok::RBracket);
  } else if (accept(Tok::Star)) {
    e->prop.name = "*";
  } else if (isNameToken(tok_.kind)) {
    e->prop.name = tok_.text;
    advance();
  } else {
    fail("expected a name after '::'");
  }
  return e;
}

ExprPtr Parser::parsePrimary() {
  SourceLoc loc = tok_.loc;
  switch (tok_.kind) {
    case Tok::KwThis: advance(); return mkExpr(ExprKind::This, loc);
    case Tok::KwNull: advance(); return mkExpr(ExprKind::Null, loc);
    case Tok::KwTrue: advance(); return mkExpr(ExprKind::True, loc);
    case Tok::KwFalse: advance(); return mkExpr(ExprKind::False, loc);
    case Tok::Number: {
      ExprPtr e = mkExpr(ExprKind::Number, loc);
      e->number = tok_.number;
      advance();
      return e;
    }
    case Tok::String: {
      ExprPtr e = mkExpr(ExprKind::String, loc);
      e->text = tok_.text;
      advance();
      return e;
    }
    case Tok::Div:
    case Tok::DivAssign: {
      // An operand is expected here, so '/' opens a regular-expression literal.
      peeked_.reset();
      tok_ = lex_.rescanRegExp(tok_);
      ExprPtr e = mkExpr(ExprKind::RegExp, loc);
      e->text = tok_.text;
      e->flags = tok_.flags;
      advance();
      return e;
    }
    case Tok::LParen: {
      advance();
      ExprPtr e = parseExpression(false);
      expect(Tok::RParen);
      // The flag keeps parentheses visible to later stages, since no node is built for them.
      e->parenthesized = true;
      return e;
    }
    case Tok::LBracket: return parseArrayLiteral();
    case Tok::LBrace: return parseObjectLiteral();
    case Tok::KwFunction: return parseFunctionExpr();
    // "super(...)" is a constructor call; otherwise super must be followed by '.' or '['.
    case Tok::KwSuper: {
      advance();
      if (at(Tok::LParen)) {
        ExprPtr e = mkExpr(ExprKind::SuperCall, loc);
        parseArguments(e->list);
        return e;
      }
      ExprPtr e = mkExpr(ExprKind::SuperMember, loc);
      if (accept(Tok::Dot)) {
        parsePropName(e->prop, true);
      } else if (accept(Tok::LBracket)) {
        e->access = Expr::Bracket;
        e->prop.runtimeName = parseExpression(false);
        expect(Tok::RBracket);
      } else {
        fail("expected '.', '[' or '(' after super");
      }
      return e;
    }
    case Tok::At: {
      ExprPtr e = mkExpr(ExprKind::Name, loc);
      parsePropName(e->prop, false);
      return e;
    }
    case Tok::Star:
      // *::name
      if (peek().kind == Tok::ColonColon) {
        advance();
        advance();
        ExprPtr e = parseQualifiedAfter(nullptr, loc);
        e->prop.anyNamespace = true;
        return e;
      }
      break;
    case Tok::KwPublic:
    case Tok::KwPrivate:
    case Tok::KwProtected:
    case Tok::KwInternal:
    case Tok::Identifier: {
      ExprPtr id = mkExpr(ExprKind::Name, loc);
      id->prop.name = tok_.text;
      bool keyword = tok_.kind != Tok::Identifier;
      advance();
      if (at(Tok::ColonColon)) {
        advance();
        return parseQualifiedAfter(std::move(id), loc);
      }
      // An access keyword is a primary expression only as a qualifier, as in public::x; an
      // identifier may stand alone.
      if (keyword) fail("expected '::' after " + id->prop.name);
      return id;
    }
    default:
      break;
  }
  failUnexpected();
}

ExprPtr Parser::parseArrayLiteral() {
  ExprPtr e = mkExpr(ExprKind::ArrayLit, tok_.loc);
  expect(Tok::LBracket);
  while (!at(Tok::RBracket)) {
    // Each comma with no element before it is a hole: [1,,2] yields 1, a hole and 2, [,] one hole,
    // and [1,] just 1.
    if (at(Tok::Comma)) {
      advance();
      e->list.push_back(nullptr);  // hole
      continue;
    }
    e->list.push_back(parseAssignment(false));
    if (!at(Tok::RBracket)) expect(Tok::Comma);
  }
  advance();
  return e;
}

ExprPtr Parser::parseObjectLiteral() {
  ExprPtr e = mkExpr(ExprKind::ObjectLit, tok_.loc);
  expect(Tok::LBrace);
  while (!at(Tok::RBrace)) {
    Property p;
    // Keys may be strings, reserved words or numbers, and numbers are stored as text; a trailing
    // comma before '}' is accepted.
    if (at(Tok::String) || isNameToken(tok_.kind)) p.key = tok_.text;
    else if (at(Tok::Number)) p.key = numberToString(tok_.number);
    else fail("expected a property name");
    advance();
    expect(Tok::Colon);
    p.value = parseAssignment(false);
    e->props.push_back(std::move(p));
    if (!accept(Tok::Comma)) break;
  }
  expect(Tok::RBrace);
  return e;
}

ExprPtr Parser::parseFunctionExpr() {
  SourceLoc loc = tok_.loc;
  expect(Tok::KwFunction);
  ExprPtr e = mkExpr(ExprKind::Function, loc);
  // A function expression's name is optional, it cannot be an accessor and it must have a body.
  e->fn = parseFunctionRest(loc, false, false);
  e->fn->isExpression = true;
  return e;
}

}  // namespace scriptc::compiler
