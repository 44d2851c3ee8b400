// Array elements: dense runs, writes past the end that leave holes, deletes
// in the middle, refills, the length cutting and extending, and indexes up
// to the largest one (2^32 - 2).
package {
  var a:Array = [];
  a[0] = "a"; a[1] = "b"; a[2] = "c";
  print("dense", a.length, a);
  a[5] = "f";
  print("gap", a.length, a, 3 in a, 5 in a);
  a[3] = "d"; a[4] = "e";
  print("filled", a.length, a);
  delete a[1];
  print("delete", a.length, a, a[1], 1 in a, 2 in a);
  a[1] = "B";
  print("refill", a.length, a);

  var b:Array = [0, 1, 2, 3, 4];
  b.length = 2;
  print("cut", b.length, b, 2 in b);
  b.length = 5;
  print("extend", b.length, b, 3 in b);
  b[2] = 2;
  print("no comeback", b);

  print("new 3", new Array(3).length, new Array(3), 0 in new Array(3));
  print("new elements", new Array(1, 2, 3).length, new Array(1, 2, 3));
  print("new string", new Array("x").length, new Array("x"));
  print("call", Array(2, 3));

  var s:Array = [];
  s[2] = 2; s[0] = 0; s[1] = 1;
  print("filled downward", s.length, s);

  var big:Array = [];
  big[4294967294] = "last";
  print("largest index", big.length, big[4294967294]);
  var name:String = "length";
  print("length by name", big[name], big[name] > 2147483647);
  big[4294967295] = "plain";
  print("not an index", big.length, big["4294967295"]);
  big.length = 1;
  print("cut big", big.length, big[4294967294]);

  var d:Array = [1, 2, 3];
  var keys:String = "";
  for (var k:String in d) keys += k;
  var sum:int = 0;
  for each (var v:int in d) sum += v;
  print("enumerate", keys, sum);
}
