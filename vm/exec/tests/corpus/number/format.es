// Number formatting: fixed, precision, exponential and radix forms, through
// Number, int and uint receivers and the prototype functions.
package {
  print("toFixed", (3.14159).toFixed(2), (0).toFixed(2), (1234.5678).toFixed(2), (1).toFixed(20), (-2.5).toFixed(1), (7).toFixed());
  print("toExponential", (123.456).toExponential(2), (0).toExponential(), (-5e-7).toExponential(1), (1).toExponential(3));
  print("toPrecision", (123.456).toPrecision(4), (0.000123).toPrecision(2), (123456).toPrecision(2), (1).toPrecision(21), (5).toPrecision(1));
  print("specials", NaN.toFixed(2), Infinity.toExponential(2), (-Infinity).toPrecision(3), NaN.toString(16), Infinity.toString(2));
  print("radix", (255).toString(16), (255.9).toString(16), (-0.5).toString(16), (-255).toString(2), (35).toString(36), (255).toString(), (0.5).toString(10));
  var i:int = -7;
  var u:uint = 4294967295;
  print("int", i.toString(2), i.toFixed(1), i.toExponential(1), i.toPrecision(2), i.valueOf());
  print("uint", u.toString(16), u.toFixed(0), u.toPrecision(3), u.valueOf());
  var f:Function = Number.prototype.toFixed;
  print("prototype", f.call("2.26", 1), Number.prototype.toString.call(10, 2), int.prototype.toString.call(255, 16));

  // Precision and radix outside their ranges.
  var cases:Array = [
    function ():* { return (1).toFixed(21); },
    function ():* { return (1).toFixed(-1); },
    function ():* { return (1).toExponential(21); },
    function ():* { return (1).toPrecision(); },
    function ():* { return (1).toPrecision(22); },
    function ():* { return (1).toString(1); },
    function ():* { return (1).toString(37); },
    function ():* { var n:int = 3; return n.toString(0); }
  ];
  for (var k:int = 0; k < cases.length; k++) {
    try {
      print("case", k, cases[k]());
    } catch (e:Error) {
      print("case", k, e.toString());
    }
  }
}
