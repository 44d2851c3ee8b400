// escape/unescape, the four URI coders with their URIError cases, and
// isXMLName.
package {
  function code(name:String, text:String):String {
    if (name == "encodeURI") return encodeURI(text);
    if (name == "encodeURIComponent") return encodeURIComponent(text);
    if (name == "decodeURI") return decodeURI(text);
    return decodeURIComponent(text);
  }

  print("escape", escape("a b"), escape("\u20ac"), escape("@*_+-./azAZ09"), escape("\u00e4~!"), escape(), escape("\u0100\u00ff"));
  print("unescape", unescape("%u20AC") == "\u20ac", unescape("%u20ac") == "\u20ac", unescape("%41%62"), unescape("100%"), unescape("%4"),
        unescape("%zz"), unescape("%u20a"), unescape("%u004"), unescape(escape("\u20ac x\u00e4")) == "\u20ac x\u00e4", unescape());
  print("encodeURI", encodeURI("a b#c;/?"), encodeURI("\u20ac"), encodeURI(unescape("%uD83D%uDE00")), encodeURI("-_.!~*'()"), encodeURI("\u00e9"), encodeURI());
  print("encodeURIComponent", encodeURIComponent("a b#c;/?"), encodeURIComponent(unescape("%uD83D%uDE00")), encodeURIComponent("\u07ff"));
  print("decodeURI", decodeURI("%3B%3b"), decodeURI("%41%20"), decodeURI("%E2%82%AC") == "\u20ac", decodeURI("%F0%9F%98%80") == unescape("%uD83D%uDE00"),
        decodeURI("a%23b"), decodeURI());
  print("decodeURIComponent", decodeURIComponent("%3B%2F%23"), decodeURIComponent("%C3%A9") == "\u00e9",
        decodeURIComponent("%F0%9F%98%80") == unescape("%uD83D%uDE00"), decodeURIComponent(encodeURIComponent("x\u20ac" + unescape("%uD83D%uDE00") + " #")) == "x\u20ac" + unescape("%uD83D%uDE00") + " #");

  var failing:Array = [
    ["encodeURI", unescape("%uDC00")], ["encodeURI", unescape("%uD800x")], ["encodeURIComponent", unescape("a%uD800")],
    ["decodeURI", "%C0%80"], ["decodeURI", "%"], ["decodeURI", "%2"], ["decodeURIComponent", "%zz"],
    ["decodeURIComponent", "%80"], ["decodeURIComponent", "%E2%82"], ["decodeURIComponent", "%E2%82%41"],
    ["decodeURIComponent", "%F8%80%80%80%80"], ["decodeURIComponent", "%F4%90%80%80"]
  ];
  for (var i:int = 0; i < failing.length; i++) {
    try {
      print("fails", i, code(failing[i][0], failing[i][1]));
    } catch (e:URIError) {
      print("fails", i, e.toString());
    }
  }

  print("isXMLName", isXMLName("abc"), isXMLName("1a"), isXMLName("_a.b-c9"), isXMLName("a:b"), isXMLName(""), isXMLName(),
        isXMLName(null), isXMLName("-a"), isXMLName("a b"), isXMLName("\u00e9t\u00e9"), isXMLName(12));
}
