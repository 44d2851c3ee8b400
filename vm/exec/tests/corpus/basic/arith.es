// Arithmetic on int, uint and Number: results that leave the 32-bit range
// become doubles; stores into int and uint variables wrap.
package {
  var imax:int = 2147483647;
  var imin:int = -2147483648;
  var umax:uint = 4294967295;

  print("int+1", imax + 1);
  print("int-1", imin - 1);
  print("int+int", imax + imax);
  print("neg min", -imin);
  var sq:int = 65536;
  print("int*int", sq * sq);
  print("uint+1", umax + 1);
  var uz:uint = 0;
  print("uint-1", uz - 1);

  // Stores wrap to the variable's type.
  var wi:int = imax;
  wi++;
  print("int++", wi);
  var wi2:int = imin;
  wi2 -= 1;
  print("int-=1", wi2);
  var wu:uint = 0;
  wu--;
  print("uint--", wu);
  wu++;
  print("uint++", wu);
  var prod:int = sq * sq;
  print("int=2^32", prod);

  // Conversions.
  print("int()", int(3.7), int(-3.7), int(4294967295), int("12"), int("x"), int(2147483648));
  print("uint()", uint(-1), uint(3.9), uint(-2147483648));
  print("Number()", Number("  12.5 "), Number(""), Number("abc"), Number(null), Number(undefined), Number(true), Number("0x10"));

  // Division and remainder.
  print("div", 7 / 2, -7 / 2, 1 / 3);
  var seven:int = 7;
  var two:int = 2;
  print("int div", seven / two);
  print("mod", 7 % 3, -7 % 3, 7 % -3, 5.5 % 2, 7 % 0);
  var zero:Number = 0;
  print("zero", 1 / zero, -1 / zero, zero / zero, 1 / -zero);

  // Bitwise operators work on 32-bit integers.
  print("bits", 5 & 3, 5 | 3, 5 ^ 3, ~5, ~-1);
  var one:int = 1;
  print("shifts", one << 31, one << 32, -16 >> 2, -16 >>> 28, -1 >>> 0, 1.9 << 1);
  print("bits of doubles", 4294967296 | 0, 4294967297 | 0, 2147483648 | 0);

  // Number results print in their shortest exact form.
  print("format", 0.1 + 0.2, 1e21, 1e20, 123456789012345680000, 0.000001, 0.0000001, -0, 1.5e-10, 100 * 1.1);
  // The exponential form shows at most 15 significant digits, cut off.
  print("long exponent", 12345678901234567890123, -1.5e300);
  print("specials", Infinity, -Infinity, NaN, Infinity - Infinity, Infinity * 0);

  // Increments and compound assignments on untyped variables.
  var n:* = 2147483647;
  n++;
  print("any++", n);
  var s:* = "5";
  s++;
  print("string++", s, typeof s);
  var c:Number = 10;
  c *= 2.5;
  c -= 5;
  c /= 4;
  c %= 4;
  print("compound", c);
  var b:int = 6;
  b <<= 2;
  b |= 1;
  b &= 29;
  b ^= 4;
  b >>= 1;
  print("compound bits", b);

  // Mixed int, uint and Number operands.
  var i:int = -1;
  var u:uint = 1;
  print("mixed", i + u, i * u, u - 2, i < u, u / 2);
  print("precedence", 2 + 3 * 4, (2 + 3) * 4, 2 - 3 - 4, 2 * 3 % 4, -2 * -3);
}
