// The string orders of sort and sortOn: values that are not objects are
// converted once before sorting; objects at every comparison, since their
// toString may do anything. Both give the order of the strings.
package {
  print("mixed", [true, 10, null, "b", 9.5, false, "B", -1].sort());
  print("case-insensitive descending", ["b", "A", "c", "D"].sort(Array.CASEINSENSITIVE | Array.DESCENDING));
  print("indexed", ["b", "c", "a"].sort(Array.RETURNINDEXEDARRAY));
  // The unique test compares across the undefined elements too.
  var u:Array = ["undefined", "a", undefined];
  print("unique undefined", u.sort(Array.UNIQUESORT), u.length, u[0]);
  var v:Array = ["b", "a", undefined];
  print("unique", v.sort(Array.UNIQUESORT) == v, v.length, v[0], v[2]);

  var calls:int = 0;
  function named(s:String):Object {
    return {toString: function ():String { calls++; return s; }};
  }
  var objects:Array = [named("c"), named("a"), "b", named("d")];
  objects.sort();
  print("objects", calls > 3, objects);

  var records:Array = [{k: "b"}, {k: "A"}, 5, {k: "a"}];
  records.sortOn("k");
  print("sortOn", records[0].k, records[1].k, records[2].k, records[3]);
  var more:Array = [{k: "b"}, {k: "A"}, {k: "c"}];
  more.sortOn("k", Array.CASEINSENSITIVE | Array.DESCENDING);
  print("sortOn descending", more[0].k, more[1].k, more[2].k);
}
