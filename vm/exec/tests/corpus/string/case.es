// Case mapping (ASCII, Latin-1 and the paired letters beyond it) and
// character codes in and out of strings.
package {
  function codes(s:String):String {
    var r:String = "";
    for (var i:int = 0; i < s.length; i++) r += (i ? "," : "") + s.charCodeAt(i);
    return r;
  }

  var mixed:String = "Hello, World 42!";
  print("upper", mixed.toUpperCase());
  print("lower", mixed.toLowerCase());
  var u:* = "MiXeD";
  print("proto", u.toUpperCase(), u.toLowerCase(), u.toLocaleUpperCase(), u.toLocaleLowerCase());
  print("latin1", codes("\u00e9\u00c9".toUpperCase()), codes("\u00e9\u00c9".toLowerCase()));
  print("y-diaeresis", codes("\u00ff".toUpperCase()), codes("\u0178".toLowerCase()));
  print("dotted I", codes("\u0130".toLowerCase()));
  print("micro", codes("\u00b5".toUpperCase()));
  print("greek", codes("\u03b1\u03b2".toUpperCase()), codes("\u0391\u0392".toLowerCase()));
  print("unchanged", "abc".toLowerCase() == "abc", "123".toUpperCase());

  print("fromCharCode", String.fromCharCode(88, 89, 65536 + 90), String.fromCharCode(72, "105", 33.9));
  print("empty", String.fromCharCode().length);
  print("wrap", codes(String.fromCharCode(-1, 65535 + 2, 4294967296 + 66, NaN)));
  print("round trip", String.fromCharCode(0x263a).charCodeAt(0));
}
