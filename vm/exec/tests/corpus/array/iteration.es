// every, some, filter, map and forEach: the callback's arguments and
// receiver, early stops, null callbacks and method closures with a this
// argument.
package {
  class Checker {
    public var calls:int = 0;
    public function positive(x:*, i:uint, arr:Array):Boolean { calls++; return x > 0; }
  }

  var a:Array = [1, 2, 3, 4];
  var visited:int = 0;
  print("every", a.every(function (x:*, i:uint, arr:Array):Boolean { return x > 0; }),
        a.every(function (x:*, i:uint, arr:Array):Boolean { visited++; return x < 2; }), visited);
  visited = 0;
  print("some", a.some(function (x:*, i:uint, arr:Array):Boolean { visited++; return x == 2; }), visited,
        a.some(function (x:*, i:uint, arr:Array):Boolean { return x > 9; }));
  print("not boolean", a.every(function (x:*, i:uint, arr:Array):* { return 1; }),
        a.some(function (x:*, i:uint, arr:Array):* { return "yes"; }));
  print("filter", a.filter(function (x:*, i:uint, arr:Array):Boolean { return x % 2 == 0; }));
  print("map", a.map(function (x:*, i:uint, arr:Array):* { return x * 10 + i; }));
  var seen:String = "";
  a.forEach(function (x:*, i:uint, arr:Array):void { seen += i + ":" + x + (arr == a ? ";" : "?"); });
  print("forEach", seen);
  print("null callback", a.every(null), a.some(null), a.filter(null).length, a.map(null).length);

  var total:Object = {n: 0};
  a.forEach(function (x:*, i:uint, arr:Array):void { this.n += x; }, total);
  print("this object", total.n);

  var sparse:Array = [];
  sparse[2] = "c";
  var args:String = "";
  sparse.forEach(function (x:*, i:uint, arr:Array):void { args += i + "=" + x + " "; });
  print("holes visited", args);

  var grow:Array = [1, 2];
  var n:int = 0;
  grow.forEach(function (x:*, i:uint, arr:Array):void { arr.push(x); n++; });
  print("length read once", n, grow.length);

  var c:Checker = new Checker();
  try {
    a.every(c.positive, {});
    print("every with this", "no error");
  } catch (e:TypeError) {
    print("every with this", e.errorID, c.calls);
  }
  try {
    a.filter(c.positive, c);
    print("filter with this", "no error");
  } catch (e:TypeError) {
    print("filter with this", e.errorID);
  }
  print("method closure", a.every(c.positive), c.calls);
  print("map with this", a.map(c.positive, {}), c.calls);
}
