// Index and clamping rules of the extraction and search methods, on a typed
// String and on an untyped value (which goes through the prototype).
package {
  var s:String = "hello world";
  var u:* = "hello world";

  print("charAt", s.charAt(0), s.charAt(1.7), "[" + s.charAt(-1) + "]", "[" + s.charAt(11) + "]",
        s.charAt(NaN), "[" + s.charAt(Infinity) + "]", s.charAt());
  print("charAt*", u.charAt(4), "[" + u.charAt(-1) + "]", u.charAt());
  print("charCodeAt", s.charCodeAt(0), s.charCodeAt(11), s.charCodeAt(-1), s.charCodeAt(NaN));
  print("charCodeAt*", u.charCodeAt(1), u.charCodeAt(99));

  print("indexOf", s.indexOf("o"), s.indexOf("o", 5), s.indexOf("o", -5), s.indexOf("o", NaN),
        s.indexOf("xyz"), s.indexOf(""), s.indexOf("", 20), s.indexOf("world", 6), s.indexOf("world", 7));
  print("indexOf*", u.indexOf("o", 5), u.indexOf("", 99), "abc".indexOf("", 5), u.indexOf("undefined"));
  print("lastIndexOf", s.lastIndexOf("o"), s.lastIndexOf("o", 6), s.lastIndexOf("o", NaN),
        s.lastIndexOf("o", -1), s.lastIndexOf("h", -5), s.lastIndexOf(""), s.lastIndexOf("hello world!!"),
        s.lastIndexOf("o", Infinity));
  print("lastIndexOf*", u.lastIndexOf("l"), u.lastIndexOf("l", 3), u.lastIndexOf("l", undefined));

  print("substring", s.substring(3), s.substring(4, 1), s.substring(1, 4), s.substring(-3, 2),
        s.substring(NaN, 3), s.substring(3, Infinity), "[" + s.substring(20) + "]");
  print("substring*", u.substring(4, 1), u.substring(-Infinity, 2));
  print("slice", "[" + s.slice(2, 1) + "]", s.slice(-5), s.slice(-5, -2), s.slice(0, -1),
        s.slice(-100, 3), s.slice(3, 100), s.slice(NaN));
  print("slice*", u.slice(-3), "[" + u.slice(5, 5) + "]");
  print("substr", s.substr(-5, 3), s.substr(2), "[" + s.substr(2, -1) + "]", "[" + s.substr(20, 2) + "]",
        s.substr(-100, 2), s.substr(0, Infinity), s.substr(NaN, 2));
  print("substr*", u.substr(-5), u.substr(6, 2));

  print("length", s.length, u.length, "".length, "\u00ff\u0100".length);
}
