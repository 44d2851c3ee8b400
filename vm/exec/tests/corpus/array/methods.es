// The Array methods on dense and sparse arrays: push, pop, shift, unshift,
// splice, slice, concat, reverse, join, indexOf and lastIndexOf.
package {
  var a:Array = [1, 2, 3];
  print("push", a.push(4, 5), a);
  print("pop", a.pop(), a);
  print("shift", a.shift(), a);
  print("unshift", a.unshift(0, 1), a);
  var r:Array = a.splice(1, 2);
  print("splice", r, a);
  r = a.splice(1, 0, "x", "y");
  print("insert", r.length, a);
  r = a.splice(-2, 1, "z");
  print("replace", r, a);
  print("splice none", a.splice());
  r = a.splice(2);
  print("splice from", r, a);
  r = a.splice(0, -3, "w");
  print("negative count", r.length, a);

  var b:Array = [0, 1, 2, 3, 4];
  print("slice", b.slice(1, 3), b.slice(-2), b.slice(3, 1).length, b.slice(), b.slice(-99, 99));
  print("concat", b.concat(5, [6, 7], [[8]]).length, [1].concat([2], 3, [[4, 5]]));
  print("reverse", b.reverse(), b);
  print("join", b.join("-"), b.join(), [null, undefined, 1].join(":"), [].join(), [7].join(undefined));
  print("indexOf", b.indexOf(2), b.indexOf(9), b.indexOf(4, 1), b.indexOf(0, -1), b.indexOf(4, -10));
  var c:Array = [1, 2, 1, 2];
  print("lastIndexOf", c.lastIndexOf(2), c.lastIndexOf(2, 2), c.lastIndexOf(1, -2), c.lastIndexOf(3), c.lastIndexOf(1, -9));
  print("strict", [1, "1"].indexOf("1"), [1, "1"].indexOf(1), [null].indexOf(undefined));
  var e:Array = [];
  print("empty", e.pop(), e.shift(), e.length, e.reverse().length);

  var s:Array = [];
  s[0] = "a"; s[3] = "d";
  print("sparse push", s.push("e"), s);
  print("sparse pop", s.pop(), s.length);
  print("sparse shift", s.shift(), s.length, s);
  print("sparse unshift", s.unshift("z"), s);
  var t:Array = [];
  t[1] = 1; t[4] = 4;
  print("sparse splice", t.splice(1, 2, "x"), t.length, t);
  var u:Array = [];
  u[1] = "b"; u[3] = "d";
  print("sparse reverse", u.reverse(), 0 in u, 1 in u);
  print("sparse slice", u.slice(0, 3), u.slice(0, 3).length);
  print("sparse concat", [0].concat(u), [0].concat(u).length);
}
