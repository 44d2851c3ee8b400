#pragma once
// Parser: source text to syntax tree.

#include <optional>
#include <string_view>

#include "scriptc/compiler/Ast.h"
#include "scriptc/compiler/Lexer.h"

namespace scriptc::compiler {

class Parser {
 public:
  // `file` is the index of the source in a multi-file compile; it goes into
  // every location.
  explicit Parser(std::string_view src, uint32_t file = 0);

  // Parses a whole file; throws CompileError on the first syntax error.
  Program parseProgram();
  // Parses one expression that must span the whole text (used by tests and tools).
  ExprPtr parseExpressionOnly();

 private:
  enum class Ctx : uint8_t { Program, Package, Class, Interface, Function, Block };

  // Token stream.
  void advance();
  const Token& peek();
  bool at(Tok k) const { return tok_.kind == k; }
  bool atIdent(const char* name) const { return tok_.kind == Tok::Identifier && !tok_.escapedIdent && tok_.text == name; }
  bool accept(Tok k);
  void expect(Tok k);
  std::string expectIdentifier();
  void consumeSemicolon();
  [[noreturn]] void fail(const std::string& msg) const;
  [[noreturn]] void failUnexpected() const;
  struct Mark {
    Lexer::State lex;
    Token tok;
    std::optional<Token> peeked;
  };
  Mark mark() const { return {lex_.save(), tok_, peeked_}; }
  void reset(const Mark& m) {
    lex_.restore(m.lex);
    tok_ = m.tok;
    peeked_ = m.peeked;
  }

  // Directives and statements.
  void parseDirective(Ctx ctx, StmtList& out, ClassNode* cls);
  StmtPtr parsePackage();
  StmtPtr parseImport();
  bool looksLikeMetadata();
  Metadata parseMetadata();
  bool isAttributeStart();
  void parseAttribute(Attributes& attrs);
  bool atDefinitionKeyword();
  StmtPtr parseStatement(Ctx ctx);
  StmtPtr parseBlock();
  void parseBlockBody(StmtList& out, Ctx ctx);
  StmtPtr parseVar(bool noIn, Attributes attrs);
  StmtPtr parseIf();
  StmtPtr parseFor(std::vector<std::string> labels);
  StmtPtr parseWhile(std::vector<std::string> labels);
  StmtPtr parseDoWhile(std::vector<std::string> labels);
  StmtPtr parseTry();
  StmtPtr parseSwitch(std::vector<std::string> labels);
  StmtPtr parseFunctionDecl(Ctx ctx, Attributes attrs);
  StmtPtr parseClass(Attributes attrs, bool isInterface);
  StmtPtr parseNamespaceDef(Attributes attrs);
  StmtPtr parseUseNamespace();
  StmtPtr parsePrivateNamespace();
  std::shared_ptr<FunctionNode> parseFunctionRest(SourceLoc loc, bool allowAccessor, bool bodyOptional);
  TypeRef parseTypeRef(bool allowVoid);
  TypeRef parseOptionalAnnotation(bool allowVoid = false);

  // Expressions.
  ExprPtr parseExpression(bool noIn);
  ExprPtr parseAssignment(bool noIn);
  ExprPtr parseConditional(bool noIn);
  ExprPtr parseBinary(int minPrec, bool noIn);
  ExprPtr parseUnary();
  ExprPtr parsePostfix();
  ExprPtr parseMemberExpr(bool allowCall);
  ExprPtr parsePrimary();
  ExprPtr parseQualifiedAfter(ExprPtr qualifier, SourceLoc loc);
  void parsePropName(PropName& p, bool afterDot);
  void parseArguments(std::vector<ExprPtr>& out);
  ExprPtr parseArrayLiteral();
  ExprPtr parseObjectLiteral();
  ExprPtr parseFunctionExpr();

  Lexer lex_;
  Token tok_;
  std::optional<Token> peeked_;
  std::string package_;  // package being parsed
  int functionDepth_ = 0;
};

// Parses `src` as a program (convenience for callers that hold the text).
Program parse(std::string_view src, uint32_t file = 0);

}  // namespace scriptc::compiler
