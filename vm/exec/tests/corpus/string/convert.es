// String() and new String() of every kind of value, concatenation and
// comparison of strings.
package {
  print("undefined", String(undefined), "null", String(null));
  print("boolean", String(true), String(false));
  print("number", String(42), String(-0), String(1.5), String(-7), String(NaN), String(Infinity),
        String(-Infinity), String(0.1), String(1e21), String(123456789012));
  var i:int = -5;
  var n:uint = 4294967295;
  print("int uint", String(i), String(n));
  print("string", String("x"), "[" + String() + "]", String().length, String("").length);
  var o:Object = new Object();
  o.toString = function ():String { return "custom"; };
  print("object", String(o));
  var made:* = new String("abc");
  print("new", made, typeof made, made === "abc", typeof new String(), "[" + new String() + "]");
  print("typeof", typeof String(1), typeof String(null));
  print("extra args", String(1, 2));

  print("concat", "a" + 1 + 2, 1 + 2 + "a", "x" + null, "x" + undefined, "x" + true, "x" + 1.5);
  print("concat()", "a".concat("b", 1, null, undefined), "a".concat(), "[" + "".concat("") + "]");
  var u:* = "p";
  print("concat*", u.concat("q", 2));
  var acc:String = "";
  for (var k:int = 0; k < 5; k++) acc += k;
  print("append", acc, acc.length, acc.charAt(3));

  print("less", "a" < "b", "B" < "a", "abc" < "abd", "ab" < "abc", "abc" < "ab", "10" < "9", "" < "a");
  print("greater", "b" > "a", "b" >= "b", "a" <= "a", "a" > "a");
  print("equal", "a" == "a", "a" === "a", "a" != "b", "1" == 1, "1" === 1, ("ab" + "c") == "abc");
  print("localeCompare", "a".localeCompare("b") < 0, "b".localeCompare("a") > 0, "a".localeCompare("a"),
        "null".localeCompare(null), "undefined".localeCompare());
  var v:* = "m";
  print("localeCompare*", v.localeCompare("n") < 0, v.localeCompare("m"));
  print("valueOf", "s".valueOf(), "s".toString(), u.valueOf(), u.toString());
}
