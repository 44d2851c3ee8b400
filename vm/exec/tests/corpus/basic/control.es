// Loops with break, continue and labels; switch with fall-through, default
// in the middle, strict matching and string cases.
package {
  main();
}

// The program runs in a function: its variables are locals.
function main():void {
  var out:String = "";
  for (var i:int = 0; i < 10; i++) {
    if (i == 2) continue;
    if (i == 6) break;
    out += i;
  }
  print("for", out, i);

  out = "";
  var k:int = 0;
  while (true) {
    k++;
    if (k % 2 == 0) continue;
    if (k > 7) break;
    out += k;
  }
  print("while", out, k);

  out = "";
  var d:int = 10;
  do {
    out += d;
    d -= 3;
  } while (d > 0);
  print("do", out, d);
  var once:int = 0;
  do once++; while (false);
  print("do once", once);

  // Labels: continue and break the outer loop from the inner one.
  out = "";
  outer: for (var a:int = 0; a < 4; a++) {
    for (var b:int = 0; b < 4; b++) {
      if (b > a) continue outer;
      if (a == 3) break outer;
      out += a + "" + b + " ";
    }
  }
  print("labels", out, a);
  // A labelled block left with break.
  out = "";
  block: {
    out += "in ";
    if (out != "") break block;
    out += "never";
  }
  print("block", out);
  // Nested while loops with a label on the outer one.
  var pairs:int = 0;
  rows: while (pairs < 100) {
    var col:int = 0;
    while (true) {
      col++;
      pairs++;
      if (col == 3) continue rows;
      if (pairs > 10) break rows;
    }
  }
  print("rows", pairs);

  // for with several variables and an empty body.
  var x:int, y:int;
  for (x = 0, y = 10; x < y; x++, y--) {}
  print("meet", x, y);

  // switch.
  print("switch", sw(1), sw(2), sw(3), sw(4), sw(5), sw("1"), sw(1.0));
  print("strings", name("a"), name("b"), name("c"), name(null));
  print("no default", quiet(1), quiet(9));
  // The discriminant once, then the case expressions in order up to the match.
  trace = "";
  switch (effect("x")) {
    case effectCase("a"): trace += "!a"; break;
    case effectCase("x"): trace += "!x"; break;
    case effectCase("y"): trace += "!y"; break;
  }
  print("case order", trace);
  // break inside a switch inside a loop leaves only the switch; continue
  // goes to the loop.
  out = "";
  for (var j:int = 0; j < 4; j++) {
    switch (j) {
      case 1: continue;
      case 2: out += "two "; break;
      default: out += j + " ";
    }
    out += "| ";
  }
  print("loop switch", out);
}

function sw(v:*):String {
  var r:String = "";
  switch (v) {
    case 1: r += "one ";
    case 2: r += "two "; break;
    default: r += "default ";
    case 3: r += "three "; break;
    case 4: return "four";
  }
  return r;
}

function name(s:String):String {
  switch (s) {
    case "a": return "A";
    case "b": return "B";
    case null: return "null";
  }
  return "?";
}

function quiet(v:int):String {
  var r:String = "start";
  switch (v) {
    case 1: r += "-one";
  }
  return r;
}

var trace:String;
function effect(v:String):String { trace += "d"; return v; }
function effectCase(v:String):String { trace += v; return v; }
