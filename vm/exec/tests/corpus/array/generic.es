// The prototype's Array functions on an object that is not an Array: they
// work through its length and its element properties.
package {
  var o:Object = {length: 2, 0: "a", 1: "b"};
  var p:Object = Array.prototype;
  print("push", p.push.call(o, "c", "d"), o.length, o[3]);
  print("pop", p.pop.call(o), o.length, 3 in o);
  print("join", p.join.call(o, "+"), p.toString.call(o));
  print("reverse", p.reverse.call(o) == o, p.join.call(o));
  print("shift", p.shift.call(o), o.length, p.join.call(o));
  print("unshift", p.unshift.call(o, "x"), p.join.call(o));
  print("slice", p.slice.call(o, 1));
  print("splice", p.splice.call(o, 0, 1), o.length, p.join.call(o));
  print("indexOf", p.indexOf.call(o, "a"), p.lastIndexOf.call(o, "b"));
  print("concat", p.concat.call(o, 1).length);
  print("sort", p.sort.call(o) == o, p.join.call(o));
  print("map", p.map.call(o, function (x:*, i:uint, arr:*):* { return x + i; }));
  var empty:Object = {};
  print("pop empty", p.pop.call(empty), empty.length);
  var holes:Object = {length: 3, 2: "z"};
  print("unshift holes", p.unshift.call(holes, "w"), 1 in holes, 2 in holes, holes[3]);
}
