// Closures (capturing loop variables, counters, nested scopes), recursion,
// default parameters, `arguments` and rest parameters.
package {
  main();
}

// The program runs in a function: its variables are locals.
function main():void {
  // A `var` belongs to the whole function: closures made in a loop share it.
  var shared:Array = [];
  for (var i:int = 0; i < 3; i++) shared.push(function():int { return i; });
  print("shared", shared[0](), shared[1](), shared[2]());
  // A factory gives each closure a variable of its own.
  var own:Array = [];
  for (var j:int = 0; j < 3; j++) own.push(constant(j * 10));
  print("own", own[0](), own[1](), own[2]());

  var c1:Function = counter(5);
  var c2:Function = counter(100);
  c1(); c1();
  print("counters", c1(), c2(), c1());

  print("nested", adder(1)(2)(3));

  // Recursion.
  print("fib", fib(1), fib(2), fib(10), fib(20));
  print("factorial", factorial(12), factorial(13), factorial(20));
  print("even/odd", isEven(10), isOdd(10), isEven(7), isOdd(7));
  print("deep", sumTo(1000));
  print("hanoi", hanoi(10, "a", "b", "c"));

  // Defaults, rest parameters and arguments.
  print("defaults", scaled(3), scaled(3, 4), scaled(3, 4, "x"));
  print("rest", restCount(), restCount(1), restCount(1, "two", null), restSum(1, 2, 3, 4.5));
  print("arguments", argInfo(), argInfo(1), argInfo("a", "b", "c"));
  print("arguments write", argWrite(1, 2));
  print("callee", calleeFact(6));
}

function constant(v:int):Function {
  return function():int { return v; };
}

function counter(start:int):Function {
  var n:int = start;
  return function():int { return n++; };
}

function adder(a:int):Function {
  return function(b:int):Function {
    return function(c:int):int { return a * 100 + b * 10 + c; };
  };
}

function fib(n:int):int {
  return n < 3 ? 1 : fib(n - 1) + fib(n - 2);
}

function factorial(n:int):Number {
  if (n <= 1) return 1;
  return n * factorial(n - 1);
}

function isEven(n:uint):Boolean { return n == 0 ? true : isOdd(n - 1); }
function isOdd(n:uint):Boolean { return n == 0 ? false : isEven(n - 1); }

function sumTo(n:int):int { return n == 0 ? 0 : n + sumTo(n - 1); }

function hanoi(n:int, from:String, to:String, via:String):int {
  if (n == 0) return 0;
  return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from);
}

function scaled(a:int, b:int = 10, c:String = "default"):String {
  return a * b + " " + c;
}

function restCount(...rest):String {
  return rest.length + ":" + (rest.length > 0 ? rest[rest.length - 1] : "none");
}

function restSum(first:Number, ...more):Number {
  var total:Number = first;
  for (var k:int = 0; k < more.length; k++) total += more[k];
  return total;
}

// Using `arguments` lets a function take any number of arguments.
function argInfo():String {
  return "" + arguments.length + (arguments.length > 0 ? arguments[0] : "-");
}

function argWrite(a:int, b:int):String {
  arguments[0] = 10;
  return arguments[0] + "," + arguments[1] + "," + arguments.length;
}

function calleeFact(n:int):int {
  return n <= 1 ? 1 : n * arguments.callee(n - 1);
}
