// The compiler's output verifies: a program with the shapes compilers
// produce (classes with super calls, loops with continue, switch, try with
// typed catches and finally, closures capturing loop variables) is read
// and every method reached from its script is verified.
#include "VerifierSupport.h"
#include "VerifyEveryMethod.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Traits.h"
#include "scriptc/compiler/CodeGen.h"

using namespace ovmplus;

namespace {

const std::string kProgram = std::string(kCoreClassesSource) + R"(
package {
  public class Shape {
    protected var sides:int;
    public function Shape(n:int) { sides = n; }
    public function count():int { return sides; }
    public function get area():Number { return sides * 1.5; }
  }
  public class Square extends Shape {
    public function Square() { super(4); }
    override public function count():int { return super.count() + 0; }
  }

  public function sum(n:int):int {
    var total:int = 0;
    outer: for (var i:int = 0; i < n; i++) {
      for (var j:int = 0; j < i; j++) {
        if (j == 2) continue outer;
        if (j == 5) break outer;
        total += j;
      }
    }
    var k:uint = 0;
    while (k < 3) k++;
    do { total--; } while (total > 100);
    return total;
  }

  public function guarded(x:*):String {
    try {
      if (x == null) throw x;
      return "ok";
    } catch (e:String) {
      return e;
    } catch (e2:*) {
      var f:Function = function():* { return e2; };
      return "other";
    } finally {
      sum(1);
    }
    return "end";
  }

  public function pick(k:int):int {
    switch (k) {
      case 1: return 10;
      case 2: return 20;
      default: return 0;
    }
  }

  public function closures(...rest):Array {
    var out:Array = [];
    for (var i:int = 0; i < 3; i++) {
      out.push(function():int { return i; });
    }
    for (var key:* in rest) out.push(key);
    for each (var v:* in rest) out.push(v);
    return out;
  }

  public function compare(a:Number, b:int, s:String):Boolean {
    var o:Object = {x: 1, y: s};
    return a < b && s != null && !(o is Shape) && (o as Shape) == null && typeof o == "object";
  }

  var s:Shape = new Square();
  sum(5);
}
)";

class CompiledProgramTest : public VerifierTest {
protected:
    // Reads the program and verifies every method reached from its script.
    void verifyProgram(bool stress)
    {
        ASSERT_TRUE(loadBlock(scriptc::compiler::compileSource(kProgram)));

        if (stress)
            gc->setStressInterval(7);
        std::vector<uint32_t> unreached;
        uint32_t verified = verifyEveryMethod(
            gc, pool,
            [&](MethodInfo* m, uint32_t i) { EXPECT_EQ(verify(m), 0) << "method " << i << " " << text(m->name()); },
            unreached);
        for (uint32_t i : unreached)
            ADD_FAILURE() << "never reached: " << i << " " << text(pool->getMethodInfo(i)->name());
        gc->setStressInterval(0);
        EXPECT_GT(verified, 30u);
    }
};

TEST_F(CompiledProgramTest, EveryReachedMethodVerifies)
{
    verifyProgram(false);
}

// The same with a collection before every few allocations: block states,
// exception tables and captured scopes stay reachable while verifying.
TEST_F(CompiledProgramTest, VerifiesUnderCollections)
{
    verifyProgram(true);
}

} // namespace
