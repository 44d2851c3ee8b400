// The compiler's stack and scope accounting on shapes where it is easy to
// get wrong: every body is checked against an independent walk of its code
// (exact max stack and scope depth, agreeing depths at every join, labels at
// backward branch targets), and a few results are pinned exactly.

#include <gtest/gtest.h>

#include "CompileCheck.h"

namespace scriptc::compiler {
namespace {

using namespace testing;

int countOps(const MethodBody& body, uint8_t op) {
  int n = 0;
  for (size_t pc = 0; pc < body.code.size();) {
    Instruction insn;
    if (!decodeInstruction(body.code.data(), body.code.size(), pc, insn) || insn.size == 0) break;
    n += insn.op == op;
    pc += insn.size;
  }
  return n;
}

TEST(Accounting, NestedTryFinallyWithReturn) {
  const char* shapes[] = {
      // return out of a try whose finally holds its own try/catch that returns
      "function f(o) { try { return o; } finally { try { throw 1; } catch (e) { return e; } } }",
      // a throw in finally
      "function f(o) { try { o(); } finally { throw 2; } }",
      // return through an inner finally, a catch and an outer finally
      "function f(o) { try { try { return o; } finally { o = 1; } } catch (e) { return e; } finally { o = 2; } }",
      // return out of a for-in inside try/finally
      "function f(o) { try { for (var k in o) return k; } finally {} }",
      // break out of a for-in nested in finally, inside a for-in
      "function f(o) { for (var k in o) { try { if (k) return k; } finally { for (var j in o) { if (j) break; } } } return null; }",
      // break inside try/finally that stands in a finally
      "function f(x) { try { } finally { for (var k in x) { try { break; } finally { } } } }",
      // return from a method with a scope of its own
      "class C { function m(o) { try { return super.toString(); } finally { o = this; } } }",
  };
  for (const char* s : shapes) compileChecked(s);

  // Two finally blocks: each protects its region with one catch-all handler;
  // the return passes both, so the outer continuation table has a case for it.
  Block b = compileChecked("function f() { try { try { return 1; } finally { a(); } } finally { b(); } }");
  const MethodBody& body = bodyOf(b, "f");
  EXPECT_EQ(body.exceptions.size(), 2u);
  for (auto& h : body.exceptions) EXPECT_EQ(h.type, 0u);
  EXPECT_EQ(countOps(body, OP_lookupswitch), 2);
  EXPECT_EQ(body.maxScopeDepth, 0u);
}

TEST(Accounting, BreakAndContinueOutOfSwitch) {
  const char* shapes[] = {
      "function f(x) { a: for (;;) { b: for (;;) { switch (x) { case 1: continue a; case 2: break b; case 3: break a; default: continue; } } } }",
      "function f(x) { while (x) { try { try { return 1; } catch (e) { continue; } finally { if (x) break; } } finally { x--; } } return 0; }",
      // dense switch (lookupswitch) with continue through finally in a for-each
      "function f(o) { for each (var v in o) { switch (v) { case 0: case 1: case 2: case 3: try { continue; } finally { o = null; } default: break; } } }",
      "function f(x) { try { switch (x) { case 'a': return 1; } } catch (e:TypeError) { return 2; } catch (e:Error) { throw e; } finally { x = 0; } return 3; }",
      "function f(x) { lbl: { try { if (x) break lbl; } finally { x++; } x--; } return x; }",
      "var i = 0; outer: while (i < 3) { try { i++; if (i == 2) continue outer; } finally { trace(i); } }",
      "function f() { do { try { break; } finally { } } while (true); }",
  };
  for (const char* s : shapes) compileChecked(s);
}

TEST(Accounting, ClosuresInLoops) {
  const char* shapes[] = {
      "function f(n) { var r = 0; for (var i = 0; i < n; i++) { var h = function () { return i; }; switch (i % 3) { case 0: r += h(); break; case 1: continue; } } return r; }",
      "function f(a, ...rest) { return function (b = 2) { try { return a + b + rest.length; } catch (e) { return function () { return e; }; } }; }",
      "function f(o) { var fs = []; for (var k in o) fs.push(function () { return k; }); for each (var v in o) fs.push(function () { return v; }); return fs; }",
  };
  for (const char* s : shapes) compileChecked(s);

  // A captured catch variable inside a loop: the catch scope sits on the
  // activation; break and continue leave it, the next handler rebuilds the
  // activation only.
  Block b = compileChecked(
      "function f() { var fs = []; for (var i = 0; i < 3; i++) { try { throw i; } catch (e) {"
      " fs.push(function () { return e + i; }); if (e) continue; break; } } return fs; }");
  const MethodBody& body = bodyOf(b, "f");
  EXPECT_EQ(body.maxScopeDepth, 2u);  // activation + catch scope
  EXPECT_EQ(countOps(body, OP_newcatch), 1);
  ASSERT_EQ(body.exceptions.size(), 1u);
  Instruction first, second, third;
  uint32_t at = body.exceptions[0].target;
  ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), at, first));
  ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), at + first.size, second));
  ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), at + first.size + second.size, third));
  EXPECT_EQ(second.op, OP_pushscope);
  EXPECT_EQ(third.op, OP_newcatch);
  // Each leaving jump pops the catch scope first.
  EXPECT_GE(countOps(body, OP_popscope), 2);
}

TEST(Accounting, ExpressionsThatBranch) {
  // Conditional and logical values leave one value of one type on every path.
  Block b = compileChecked("function f(x) { return x ? (x && x.y) || [x, {a: x}] : x..z.@w; }");
  EXPECT_EQ(bodyOf(b, "f").maxStack, 3u);  // x, "a", x for the object in the array
}

}  // namespace
}  // namespace scriptc::compiler
