// Dynamic objects: adding, reading, deleting and testing properties, and
// for-in / for-each over objects, arrays and instances of dynamic classes.
// Hashtable order is not defined, so loops over objects report what they
// saw as counts, sums and membership rather than in order.
package {
  dynamic class Bag {
    public var fixed:int = 1;
  }

  main();
}

// The program runs in a function: its variables are locals.
function main():void {
  var o:Object = {a: 1, b: 2, c: 3};
  o.d = 4;
  o["e" + 1] = 5;
  o[7] = 6;
  print("read", o.a, o["b"], o.e1, o[7], o["7"], o.missing);
  print("in", "a" in o, "zz" in o, 7 in o, "7" in o);
  print("delete", delete o.b, "b" in o, o.b, delete o.nothing);

  var keys:Object = {};
  var count:int = 0;
  var sum:Number = 0;
  for (var k:String in o) {
    count++;
    keys[k] = true;
    sum += o[k];
  }
  print("for-in", count, sum, keys.a, keys.c, keys.d, keys.e1, keys["7"], keys.b);
  var values:Number = 0;
  var n:int = 0;
  for each (var v:* in o) {
    n++;
    values += v;
  }
  print("for-each", n, values);

  // Arrays enumerate their elements in index order.
  var arr:Array = ["x", "y", "z"];
  var names:String = "";
  for (var i:* in arr) names += i + " ";
  var items:String = "";
  for each (var item:String in arr) items += item;
  print("array", names, items);

  // Instances of a dynamic class enumerate only their dynamic properties,
  // then the enumerable properties their prototype chain holds.
  var bag:Bag = new Bag();
  bag.x = 10;
  bag.y = 20;
  var bagKeys:Object = {};
  var bagCount:int = 0;
  for (var bk:String in bag) {
    bagCount++;
    bagKeys[bk] = bag[bk];
  }
  print("bag", bagCount, bagKeys.x, bagKeys.y, "fixed" in bagKeys, bag.fixed);
  Bag.prototype.shared = 5;
  var withProto:int = 0;
  var protoSum:Number = 0;
  for each (var bv:* in bag) {
    withProto++;
    protoSum += bv;
  }
  print("bag with prototype", withProto, protoSum, bag.shared, new Bag().shared);

  // Loops over null and undefined run no iteration.
  var nothing:Object = null;
  var runs:int = 0;
  for (var nk:* in nothing) runs++;
  for each (var nv:* in undefined) runs++;
  print("empty", runs);

  // Deleting during enumeration does not revisit properties.
  var big:Object = {};
  for (var j:int = 0; j < 20; j++) big["p" + j] = j;
  var seen:int = 0;
  for (var bk2:String in big) {
    seen++;
    delete big[bk2];
  }
  var left:int = 0;
  for (var bk3:String in big) left++;
  print("delete while enumerating", seen, left);

  // Nested objects and values of every kind.
  var nested:Object = {inner: {deep: {value: "found"}}, list: [1, [2, 3]], f: function():String { return "called"; }};
  print("nested", nested.inner.deep.value, nested.list[1][0], nested.f(), nested["inner"]["deep"]["value"]);
}
