// Method closures: reading a method gives a function bound to the object it
// was read from; the same method of the same object gives the same closure.
package {
  class Counter {
    public var n:int;
    public function Counter(start:int) { n = start; }
    public function add(a:int, b:int = 0):int {
      n += a + b;
      return n;
    }
    public function none():int { return n; }
    public function rest(first:*, ...others):int { return others.length; }
  }

  var c1:Counter = new Counter(1);
  var c2:Counter = new Counter(10);
  var m1:Function = c1.add;
  print("identity", c1.add === c1.add, m1 === c1.add, c1.add === c2.add, c1.add == c1.none);
  print("bound receiver", m1(1), m1.call(c2, 5), m1.apply(c2, [1, 1]), c1.n, c2.n);
  print("through a callback", callWith(c2.add, 3), c2.n);
  print("length", m1.length, c1.none.length, c1.rest.length);
  print("types", typeof m1, m1 is Function, m1 is Object, m1 instanceof Function);
  print("prototype", m1.prototype === null);
  try {
    new m1(1);
    print("construct", "no error");
  } catch (e:TypeError) {
    print("construct", e.errorID, e.name);
  }
  var kept:Array = [new Counter(0).none, new Counter(1).none, new Counter(2).none];
  print("distinct receivers", kept[0](), kept[1](), kept[2](), kept[0] === kept[1]);
  var fromObject:Object = c1;
  print("late bound", fromObject.none === c1.none, fromObject.none());
  print("many receivers", manyReceivers(300));
}

// Closures of one method read from many objects: each is bound to its own
// object and reading again gives the same one.
function manyReceivers(n:int):Boolean {
  var objects:Array = [];
  var closures:Array = [];
  for (var i:int = 0; i < n; i++) {
    var c:Counter = new Counter(i);
    objects.push(c);
    closures.push(c.none);
  }
  var ok:Boolean = true;
  for (var j:int = 0; j < n; j++) ok = ok && closures[j] === objects[j].none && closures[j]() == j;
  return ok;
}

function callWith(f:Function, v:int):int {
  return f(v);
}
