// Strings: concatenation with every kind of value, conversion in both
// directions, comparison and typeof.
package {
  class Named {
    private var label:String;
    public function Named(l:String) { label = l; }
    public function toString():String { return "Named(" + label + ")"; }
  }

  main();
}

// The program runs in a function: its variables are locals.
function main():void {
  print("concat", "a" + 1 + 2, 1 + 2 + "a", "x" + 1.5, "x" + -0, "" + 1e21);
  print("concat special", "x" + null, "x" + undefined, "x" + true, "x" + NaN, null + "x");
  var s:String = "ab";
  s += "cd";
  s += 5;
  print("append", s);
  var built:String = "";
  for (var i:int = 0; i < 5; i++) built += i;
  print("built", built);
  print("object", "<" + new Named("n") + ">", String(new Named("m")));

  // Numeric operators convert strings to numbers; + with a string concatenates.
  print("to number", "3" * "4", "10" / "4", "5" - 2, "5" + 2, -"7", +"1e3", "0x1F" * 1, " 8 " * 2, "8px" * 2);
  print("plus", 1 + true, 1 + null, 1 + undefined, true + true);

  // Conversions to String.
  print("String()", String(null), String(true), String(false), String(12), String(-2.5), String(""));
  var typed:String = null;
  print("null String", typed, typed == null, "[" + typed + "]");
  var fromInt:String = String(int(-42));
  print("from int", fromInt, typeof fromInt);

  // Equality and ordering of strings.
  var abc:String = "ab" + "c";
  print("equal", abc == "abc", abc === "abc", abc != "abd", "" == "", "a" == "A");
  print("order", "abc" < "abd", "Z" < "a", "10" < "9", "a" < "ab", "" < "a", "b" > "abc", "abc" <= "abc", "abc" >= "abd");
  print("string vs number", "10" < 9, "10" > 9, "abc" < 1, "abc" > 1, "2" == 2, "2" === 2, "1e1" == 10);

  // typeof.
  print("typeof", typeof "s", typeof 1, typeof 1.5, typeof true, typeof undefined, typeof null, typeof new Named("t"), typeof function():void {}, typeof s);
  var noValue:*;
  print("unset any", noValue, typeof noValue);
}
