// The prototype functions of Number, int, uint and Boolean refuse receivers
// of another type.
package {
  var cases:Array = [
    function ():* { return Number.prototype.toString.call("x"); },
    function ():* { return Number.prototype.valueOf.call(true); },
    function ():* { return int.prototype.toString.call(1.5); },
    function ():* { return uint.prototype.valueOf.call(-1); },
    function ():* { return Boolean.prototype.toString.call(0); },
    function ():* { return Boolean.prototype.valueOf.call(1); }
  ];
  for (var k:int = 0; k < cases.length; k++) {
    try {
      print("case", k, cases[k]());
    } catch (e:TypeError) {
      print("case", k, e.toString());
    }
  }
}
