// sort: the string order by default, numeric and case-insensitive options,
// descending order, comparators, unique sorts, indexed results, holes and
// undefined elements, and the errors of bad arguments.
package {
  print("default", [10, 9, 1, 100].sort());
  print("numeric", [10, 9, 1, 100].sort(Array.NUMERIC));
  print("numeric descending", [10, 9, 1, 100].sort(Array.NUMERIC | Array.DESCENDING));
  print("numeric strings", ["10", "9", "-1.5"].sort(Array.NUMERIC));
  print("NaN last", [NaN, 2, -Infinity, 1].sort(Array.NUMERIC));
  print("code units", ["b", "A", "c", "D", "aa", "a"].sort());
  print("case-insensitive", ["b", "A", "c", "D"].sort(Array.CASEINSENSITIVE));
  print("descending", ["b", "a", "c"].sort(Array.DESCENDING));
  print("comparator", [3, 1, 2, 5, 4].sort(function (x:*, y:*):Number { return y - x; }));
  var byWeight:Array = [{n: "c", w: 3}, {n: "a", w: 1}, {n: "b", w: 2}];
  byWeight.sort(function (x:Object, y:Object):int { return x.w - y.w; });
  print("comparator on objects", byWeight[0].n + byWeight[1].n + byWeight[2].n);

  var same:Array = [2, 1];
  print("returns the array", same.sort() == same, same);

  var dup:Array = [3, 1, 3];
  print("unique with equal", dup.sort(Array.UNIQUESORT), dup);
  print("unique", [3, 1, 2].sort(Array.UNIQUESORT | Array.NUMERIC));
  var order:Array = [30, 10, 20];
  print("indexed", order.sort(Array.RETURNINDEXEDARRAY | Array.NUMERIC), order);
  print("indexed descending", order.sort(Array.RETURNINDEXEDARRAY | Array.DESCENDING));

  var h:Array = ["c", undefined, "a"];
  h[5] = "b";
  print("holes", h.sort(), h.length, 3 in h, 4 in h, 5 in h, h[3]);

  var unchanged:Array = [3, 2, 1];
  try {
    unchanged.sort(function (x:*, y:*):Number { if (x == 1 || y == 1) throw "stop"; return x - y; });
  } catch (e:String) {
    print("throwing comparator", e, unchanged);
  }
  try {
    [1, undefined, 2].sort(Array.NUMERIC);
    print("numeric undefined", "no error");
  } catch (e:TypeError) {
    print("numeric undefined", e.errorID);
  }
  try {
    [1, 2].sort("x");
    print("string argument", "no error");
  } catch (e:TypeError) {
    print("string argument", e.errorID);
  }
  try {
    [1, 2].sort(function (x:*, y:*):int { return 0; }, "x");
    print("string options", "no error");
  } catch (e:TypeError) {
    print("string options", e.errorID);
  }
  var big:Array = [];
  for (var i:int = 0; i < 2000; i++) big.push((i * 7919) % 2000);
  big.sort(Array.NUMERIC);
  var ok:Boolean = true;
  for (i = 0; i < 2000; i++) if (big[i] != i) ok = false;
  var flat:Array = [];
  for (i = 0; i < 2000; i++) flat.push(5);
  flat.sort(Array.NUMERIC);
  print("large", ok, flat.length, flat[0], flat[1999]);
}
