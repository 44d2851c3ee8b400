// Array operations against Lua 5.4 tables doing the same work: pushing
// elements, sorting numbers (default order, numeric option and a compare
// function against table.sort with and without one), sorting strings and
// joining (strings are checked by comparison only). Each program is a function of one argument on both sides, loaded
// once; before timing every pair runs once and must give the same result.
// After the runs the ratios (our time / Lua's time) are printed.
#include <iterator>

#include "ScriptVsLua.h"

namespace {

// Every program fills its input with a fixed permutation of 0 .. n - 1
// (k * 7919 mod n, n not a multiple of 7919) and answers a number that
// depends on the result's order.
const char* kScript = R"(
package {
  function numbers(n:int):Array {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push((i * 7919) % n);
    return a;
  }
  function check(a:Array):Number {
    return a[0] * 3 + a[a.length >> 1] * 5 + a[a.length - 1] * 7;
  }

  public function push(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push(i);
    return a.length;
  }

  public function sortNumeric(n:int):Number {
    var a:Array = numbers(n);
    a.sort(Array.NUMERIC);
    return check(a);
  }

  public function sortCompare(n:int):Number {
    var a:Array = numbers(n);
    a.sort(function (x:int, y:int):int { return x - y; });
    return check(a);
  }

  public function sortStrings(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push("k" + (i * 7919) % n);
    a.sort();
    return (a[0] == "k0" ? 3 : 0) + (a[n - 1] == "k999" ? 7 : 0);
  }

  public function join(n:int):Number {
    var a:Array = numbers(n);
    var s:String = a.join(",");
    return s < "1" ? 1 : 2;
  }
}
)";

const char* kLua = R"(
local function numbers(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = (i * 7919) % n end
  return a
end
local function check(a)
  return a[1] * 3 + a[(#a >> 1) + 1] * 5 + a[#a] * 7 + 0.0
end

function push(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = i end
  return #a + 0.0
end

function sortNumeric(n)
  local a = numbers(n)
  table.sort(a)
  return check(a)
end

function sortCompare(n)
  local a = numbers(n)
  table.sort(a, function (x, y) return x < y end)
  return check(a)
end

function sortStrings(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = "k" .. ((i * 7919) % n) end
  table.sort(a)
  return (a[1] == "k0" and 3 or 0) + (a[n] == "k999" and 7 or 0) + 0.0
end

function join(n)
  local a = numbers(n)
  local s = table.concat(a, ",")
  return (s < "1" and 1 or 2) + 0.0
end
)";


const benchsupport::ScriptProgram kPrograms[] = {
    {"push", 20000}, {"sortNumeric", 5000}, {"sortCompare", 5000}, {"sortStrings", 5000}, {"join", 20000},
};

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runScriptVsLua(argc, argv, "array_bench", kScript, kLua, kPrograms, std::size(kPrograms));
}
