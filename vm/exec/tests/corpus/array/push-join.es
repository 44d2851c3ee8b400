// push and join on plain, sparse and subclassed arrays (a subclass with its
// own length accessors sees them called) and on other objects, and the
// elements' string conversions; no push or unshift takes the length past
// 2^32 - 1.
package {
  dynamic class Counted extends Array {
    public var gets:int = 0;
    public var sets:int = 0;
    override public function get length():uint { gets++; return super.length; }
    override public function set length(n:uint):void { sets++; super.length = n; }
  }

  var plain:Array = [1, 2];
  print("plain push", plain.push(3, "four"), plain.push(), plain.length, plain);
  var sparse:Array = [];
  sparse[2] = "c";
  print("sparse push", sparse.push("d", "e"), sparse.length, 0 in sparse, sparse);
  var sub:Counted = new Counted();
  sub.gets = sub.sets = 0;
  print("subclass push", sub.push(7, 8), sub.gets, sub.sets, sub[1]);
  print("subclass join", sub.join("+"), sub.gets);

  // Ints, strings, null and undefined; then values that need converting.
  var simple:Array = [1, -20, "a", null, undefined, "", 268435455, -268435456, 0];
  print("simple", simple.join("::"), simple.join(""), simple.join());
  print("separators", [1, 2].join(0), [1, 2].join(null), [1, 2].join(undefined), ["x"].join("-"), [].join("-"));
  var rich:Array = [1.5, true, {toString: function ():String { return "obj"; }}, NaN, -0, 1e21, 4294967296];
  print("converted", rich.join("/"));
  var holes:Array = [];
  holes[0] = "a"; holes[3] = "d";
  print("holes", holes.join("|"), holes.toString());
  // An element's string conversion changes the array: the length was read
  // once, every element is read at its turn.
  var changing:Array = [1, 2, 3];
  changing[1] = {toString: function ():String { changing[2] = "changed"; changing.push("late"); return "two"; }};
  print("changing", changing.join("-"), changing.length);

  var full:Array = [];
  full.length = 4294967294;
  print("last index", full.push("x"), full.length, full[4294967294]);
  try {
    full.push("y", "z");
  } catch (e:RangeError) {
    print("past the end", e.message, full.length, full[4294967294]);
  }
  print("nothing pushed", full.push(), full.length);
  try {
    full.unshift("w");
  } catch (e:RangeError) {
    print("unshift past the end", e.message, full.length, full[0]);
  }
  var object:Object = {length: 4294967295};
  try {
    Array.prototype.push.call(object, 1);
  } catch (e:RangeError) {
    print("object past the end", e.message, object.length, 4294967295 in object, 0 in object);
  }
}
