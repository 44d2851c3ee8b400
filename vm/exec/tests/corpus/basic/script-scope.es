// Variables declared at package level, in loop heads too, are properties of
// the script's global object, and closures see their current values.
package {
  var total:int = 0;
  for (var i:int = 0; i < 4; i++) total += i;
  print("for", total, i);
  var names:String = "";
  for (var k:String in {a: 1}) names += k;
  print("for-in", names, k);
  var f:Function = function():int { return i * 10; };
  i = 7;
  print("closure", f());
}
