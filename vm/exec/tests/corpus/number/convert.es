// Calling or constructing Number, int, uint and Boolean converts and never
// makes an object; the classes' constants.
package {
  print("Number", Number(), Number("12.5"), new Number(3), Number(true), Number(null), Number(undefined));
  print("int", int(), int(3.7), int(-3.7), int(4294967296 + 5), int(2147483648), int("0x10"), int(NaN), new int(9));
  print("uint", uint(), uint(-1), uint(4294967296 + 7), uint(3.9), new uint(-2));
  print("Boolean", Boolean(), Boolean(""), Boolean("x"), Boolean(0), Boolean(NaN), Boolean(null), Boolean({}), new Boolean(1));
  print("typeof", typeof new Number(1), typeof new int(1), typeof new Boolean(0), typeof Number("x"));
  print("is", new int(5) is int, new uint(5) is uint, new Number(1.5) is int, new Boolean(1) is Boolean);
  print("int limits", int.MIN_VALUE, int.MAX_VALUE, int.MAX_VALUE + 1, int(int.MAX_VALUE + 1));
  print("uint limits", uint.MIN_VALUE, uint.MAX_VALUE, uint(uint.MAX_VALUE + 1));
  print("Number limits", Number.MAX_VALUE == 1.7976931348623157e308, Number.MAX_VALUE * 2,
        Number.MIN_VALUE > 0, Number.MIN_VALUE / 2, Number.MIN_VALUE == 5e-324);
  print("Number specials", isNaN(Number.NaN), Number.NaN == Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY);
  print("lengths", Number.length, int.length, uint.length, Boolean.length);
  print("Boolean methods", true.toString(), false.valueOf(), Boolean.prototype.toString(), Boolean.prototype.valueOf());
  print("Number methods", Number.prototype.toString(), Number.prototype.valueOf(), (12).valueOf(), (7.5).toString());
}
