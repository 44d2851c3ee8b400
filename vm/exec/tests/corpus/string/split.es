// split with string delimiters and limits.
package {
  function show(label:String, a:Array):void {
    var r:String = "";
    for (var i:int = 0; i < a.length; i++) r += (i ? "|" : "") + a[i];
    print(label, a.length, "<" + r + ">");
  }

  var s:String = "a,b,,c";
  show("comma", s.split(","));
  show("limit 2", s.split(",", 2));
  show("limit 0", s.split(",", 0));
  show("limit big", s.split(",", 99));
  show("limit undefined", s.split(",", undefined));
  show("empty subject", "".split(","));
  show("empty both", "".split(""));
  show("empty delim", "abc".split(""));
  show("empty delim limit", "abc".split("", 2));
  show("not found", "abc".split("x"));
  show("whole", "abc".split("abc"));
  show("overlap", "aaaa".split("aa"));
  show("overlap odd", "aaa".split("aa"));
  show("two chars", "xabababy".split("ab"));
  show("edges", ",a,".split(","));
  show("number delim", "1020304".split(0));
  show("undefined delim", "xundefinedy".split(undefined));
  show("no delim", "abc".split());
  var u:* = "p-q-r";
  show("proto", u.split("-"));
  show("proto limit", u.split("-", 1));
  show("proto empty", u.split("", 3));
}
