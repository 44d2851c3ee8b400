// replace with a string pattern: the first occurrence only, the
// replacement text taken literally, or a function's result.
package {
  var s:String = "aXbXc";
  print("first", s.replace("X", "-"));
  print("dollar", "abc".replace("b", "$&$$$1"));
  print("not found", "abc".replace("z", "-"));
  print("empty pattern", "abc".replace("", "-"));
  print("whole", "abc".replace("abc", ""));
  print("number", "a1b1".replace(1, 2));
  print("undefined", "abc".replace("b"), "aundefinedb".replace(undefined, "-"));
  print("null", "a null b".replace(null, "nil"));
  print("function", "abcb".replace("b", function (m, i, subject) { return "[" + m + i + subject + "]"; }));
  print("function result", "abc".replace("b", function (...args) { return args.length; }),
        "abc".replace("b", function (...args) { return undefined; }));
  var u:* = "1+1";
  print("proto", u.replace("+", "-"), u.replace("1", function (m, i, subject) { return i; }));
  var calls:int = 0;
  "xyz".replace("q", function (...args) { calls++; return ""; });
  print("not called", calls);
  try {
    "abc".replace("b", function (...args) { throw new Error("from replacer"); });
    print("no error");
  } catch (e:Error) {
    print("error", e.message);
  }
}
