// Math at special values: signed zeros, NaN, infinities, rounding halves,
// the atan2 quadrants, pow's special cases, min and max, and random's range.
package {
  function sign(x:Number):String { return x == 0 ? (1 / x > 0 ? "+0" : "-0") : String(x); }
  function fixed(x:Number):String { return x.toFixed(6); }

  print("abs", Math.abs(-3), Math.abs(-Infinity), sign(Math.abs(-0)), Math.abs(NaN));
  print("ceil floor", sign(Math.ceil(-0.5)), Math.ceil(1.2), Math.floor(-0.5), Math.floor(1.8), Math.ceil(-Infinity), Math.floor(NaN));
  print("round", sign(Math.round(-0.5)), Math.round(2.5), Math.round(-2.5), Math.round(-2.6), Math.round(0.49), Math.round(NaN), Math.round(Infinity));
  print("min max", Math.min(), Math.max(), sign(Math.min(0, -0)), sign(Math.max(-0, 0)), Math.max(1, NaN), Math.min(NaN, 1),
        Math.min(3, 1, 2), Math.max(3, "7", 2), Math.min(5), Math.max(-Infinity, -1));
  print("sqrt", Math.sqrt(16), Math.sqrt(-1), sign(Math.sqrt(-0)), Math.sqrt(Infinity));
  print("atan2", fixed(Math.atan2(1, 1)), fixed(Math.atan2(1, -1)), fixed(Math.atan2(-1, -1)), fixed(Math.atan2(-1, 1)),
        sign(Math.atan2(0, 0)), sign(Math.atan2(-0, 0)), fixed(Math.atan2(0, -0)), fixed(Math.atan2(-0, -0)), fixed(Math.atan2(1, 0)),
        fixed(Math.atan2(Infinity, Infinity)), Math.atan2(NaN, 1));
  print("pow", Math.pow(-8, 1 / 3), Math.pow(-2, 3), Math.pow(7, 0), Math.pow(NaN, 0), Math.pow(1, Infinity), Math.pow(-Infinity, 1.5),
        Math.pow(2, -2), Math.pow(0, -1), Math.pow(-0, -1), Math.pow(0.5, Infinity), Math.pow(2, -Infinity), Math.pow(0.5, -Infinity),
        Math.pow(Infinity, -2), Math.pow(Infinity, 0.5), Math.pow(-2, 0.5), Math.pow(2, NaN), fixed(Math.pow(2, 0.5)), Math.pow(-3, 2), Math.pow(10, 21));
  print("exp log", Math.exp(0), Math.exp(-Infinity), Math.exp(Infinity), fixed(Math.exp(1)), Math.log(1), Math.log(0), Math.log(-1), fixed(Math.log(Math.E)), Math.exp(NaN));
  print("trig", Math.sin(0), Math.cos(0), Math.tan(0), fixed(Math.sin(Math.PI / 2)), fixed(Math.cos(Math.PI)), Math.sin(Infinity),
        Math.acos(1), Math.acos(2), fixed(Math.acos(-1)), Math.asin(0), fixed(Math.asin(1)), fixed(Math.atan(Infinity)), sign(Math.atan(-0)));
  // The x87 results: beyond 2^63 the trigonometric instructions return the
  // argument; exp and log at their limits; pow's last step keeps the 64-bit
  // exponent product and integral powers multiply step by step.
  print("x87 trig", sign(Math.sin(-0)), sign(Math.tan(-0)), Math.cos(-0), Math.sin(1e300), Math.cos(-1e300), Math.tan(18446744073709551616),
        Math.cos(Infinity), Math.tan(-Infinity), Math.sin(NaN), Math.sin(Number.MIN_VALUE));
  print("x87 exp log", Math.exp(1) == Math.E, Math.exp(-1), Math.exp(710), Math.exp(-745.1), Math.exp(-746), Math.log(Number.MIN_VALUE),
        Math.log(Number.MAX_VALUE), sign(Math.log(-0)), Math.log(-Infinity), Math.log(10) == Math.LN10);
  print("x87 pow", Math.pow(43 / 7, 12.1), Math.pow(1.1, 10), Math.pow(3, -5), Math.pow(2, 0.5) == Math.SQRT2, sign(Math.pow(-0.5, 2147483649)),
        Math.pow(-2, 4294967297), Math.pow(0.5, 1e10));
  print("constants", Math.PI == 3.141592653589793, Math.E == 2.718281828459045, fixed(Math.LN2), fixed(Math.LN10), fixed(Math.LOG2E),
        fixed(Math.LOG10E), fixed(Math.SQRT2), fixed(Math.SQRT1_2));
  var inRange:Boolean = true;
  var distinct:Boolean = false;
  var first:Number = Math.random();
  for (var i:int = 0; i < 1000; i++) {
    var r:Number = Math.random();
    if (!(r >= 0 && r < 1)) inRange = false;
    if (r != first) distinct = true;
  }
  print("random", inRange, distinct);
  var m:* = Math;
  try { m(1); } catch (e:TypeError) { print("call", e.toString()); }
  try { new m(); } catch (e:TypeError) { print("construct", e.toString()); }
}
