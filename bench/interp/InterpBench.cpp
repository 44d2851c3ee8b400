// The interpreter against Lua 5.4's interpreter on the same small programs:
// recursive fib, an integer loop, string building, array fill and sum,
// property access on class instances and method calls. Each program is a
// function of one argument in both languages; both sides are loaded once and
// each iteration calls the function. Before timing, every pair is run once
// and must give the same result. After the runs the ratios (our time / Lua's
// time) are printed.
#include <iterator>

#include "ScriptVsLua.h"

namespace {

// ---- the programs ----

const char* kScript = R"(
package {
  public function fib(n:int):int {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
  }

  public function loop(n:int):int {
    var s:int = 0;
    for (var i:int = 0; i < n; i++) {
      s = (s + i * 3) % 1000003;
    }
    return s;
  }

  public function strings(n:int):String {
    var s:String = "";
    for (var i:int = 0; i < n; i++) {
      s += "ab" + i;
    }
    return s;
  }

  public function arrays(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) {
      a[i] = i;
    }
    var sum:Number = 0;
    for (var j:int = 0; j < n; j++) {
      sum += a[j];
    }
    return sum;
  }

  class Point {
    public var x:int;
    public var y:int;
    public function Point(x:int, y:int) { this.x = x; this.y = y; }
  }

  public function props(n:int):int {
    var p:Point = new Point(1, 2);
    for (var i:int = 0; i < n; i++) {
      p.x = p.x + p.y;
      p.y = (p.x + i) % 1000;
    }
    return p.x % 1000003 + p.y;
  }

  class Counter {
    private var total:int = 0;
    public function add(k:int):void { total = (total + k) % 1000003; }
    public function get value():int { return total; }
  }

  public function calls(n:int):int {
    var c:Counter = new Counter();
    for (var i:int = 0; i < n; i++) {
      c.add(i);
    }
    return c.value;
  }
}
)";

const char* kLua = R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

function loop(n)
  local s = 0
  for i = 0, n - 1 do
    s = (s + i * 3) % 1000003
  end
  return s
end

function strings(n)
  local s = ""
  for i = 0, n - 1 do
    s = s .. ("ab" .. i)
  end
  return s
end

function arrays(n)
  local a = {}
  for i = 0, n - 1 do
    a[i + 1] = i
  end
  local sum = 0.0
  for j = 0, n - 1 do
    sum = sum + a[j + 1]
  end
  return sum
end

local Point = {}
Point.__index = Point
function Point.new(x, y)
  return setmetatable({x = x, y = y}, Point)
end

function props(n)
  local p = Point.new(1, 2)
  for i = 0, n - 1 do
    p.x = p.x + p.y
    p.y = (p.x + i) % 1000
  end
  return p.x % 1000003 + p.y
end

local Counter = {}
Counter.__index = Counter
function Counter.new()
  return setmetatable({total = 0}, Counter)
end
function Counter:add(k)
  self.total = (self.total + k) % 1000003
end
function Counter:value()
  return self.total
end

function calls(n)
  local c = Counter.new()
  for i = 0, n - 1 do
    c:add(i)
  end
  return c:value()
end
)";


// Sizes that make one call take about a millisecond in Lua.
const benchsupport::ScriptProgram kPrograms[] = {
    {"fib", 20}, {"loop", 100000}, {"strings", 2000}, {"arrays", 20000}, {"props", 50000}, {"calls", 50000},
};

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runScriptVsLua(argc, argv, "interp_bench", kScript, kLua, kPrograms, std::size(kPrograms));
}
