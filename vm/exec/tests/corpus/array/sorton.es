// sortOn: one field with its options, several fields with an options array,
// elements that lack the field or are not objects, unique and indexed sorts.
package {
  function names(list:Array):String {
    var s:String = "";
    for (var i:int = 0; i < list.length; i++) {
      var e:* = list[i];
      s += (i ? "," : "") + (e is Number ? String(e) : e.name);
    }
    return s;
  }

  var people:Array = [{name: "bob", age: 30}, {name: "Al", age: 4}, {name: "cy", age: 22}];
  people.sortOn("name");
  print("name", names(people));
  people.sortOn("age");
  print("age as text", names(people));
  people.sortOn("age", Array.NUMERIC);
  print("age numeric", names(people));
  people.sortOn("age", Array.NUMERIC | Array.DESCENDING);
  print("age descending", names(people));
  people.sortOn("name", Array.CASEINSENSITIVE);
  print("name case-insensitive", names(people));
  print("indexed", people.sortOn("age", Array.NUMERIC | Array.RETURNINDEXEDARRAY), names(people));
  print("returns the array", people.sortOn("name") == people);

  var rows:Array = [{name: "1y", a: 1, b: "y"}, {name: "0z", a: 0, b: "z"}, {name: "1x", a: 1, b: "x"}];
  rows.sortOn(["a", "b"], [Array.NUMERIC, 0]);
  print("two fields", names(rows));
  rows.sortOn(["a", "b"], [Array.NUMERIC | Array.DESCENDING, Array.DESCENDING]);
  print("two fields descending", names(rows));
  rows.sortOn(["b", "a"], Array.DESCENDING);
  print("shared options", names(rows));

  var partial:Array = [{name: "p", k: 2}, {name: "q"}, {name: "r", k: 1}];
  partial.sortOn("k", Array.NUMERIC);
  print("missing field", names(partial));
  partial.sortOn(["k", "name"]);
  print("missing field, two names", names(partial));

  var mixed:Array = [{name: "b"}, 5, {name: "a"}];
  mixed.sortOn("name");
  print("non-objects last", names(mixed));

  var twins:Array = [{name: "t", k: 1}, {name: "u", k: 1}];
  print("unique with equal", twins.sortOn("k", Array.UNIQUESORT), names(twins));
}
