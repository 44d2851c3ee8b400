#pragma once
// Constant folding and the ECMAScript conversions it needs.

#include <cstdint>
#include <functional>
#include <string>

#include "scriptc/compiler/Ast.h"

namespace scriptc::compiler {

// Number to string as ECMAScript's ToString defines it (shortest digits that
// read back to the same value).
std::string numberToString(double d);
// String to number as ECMAScript's ToNumber reads a string.
double stringToNumber(const std::string& s);
// ECMAScript ToInt32 / ToUint32 (modulo 2^32; NaN and infinities give 0).
int32_t toInt32(double d);
uint32_t toUint32(double d);

// Decides whether a Name expression denotes the global NaN, Infinity or
// undefined (i.e. nothing in scope shadows it). Without one, names are not folded.
using GlobalNameTest = std::function<bool(const Expr&)>;

// Folds constant sub-expressions of `e` in place and returns the (possibly
// replaced) expression. Only operations whose result cannot depend on the
// run-time environment are folded.
ExprPtr foldExpr(ExprPtr e, const GlobalNameTest& isGlobal = nullptr);
// Folds every expression in the program.
void foldProgram(Program& p, const GlobalNameTest& isGlobal = nullptr);
// Folds every expression of one function (parameters' defaults and body).
void foldFunction(FunctionNode& f, const GlobalNameTest& isGlobal = nullptr);

// Whether `e` is a literal that folding can use (number, string, boolean, null).
bool isConstantLiteral(const Expr& e);

}  // namespace scriptc::compiler
