// Function objects: the Function class called and constructed, length,
// prototype get and set, and call and apply with receivers and arguments.
package {
  var made:Function = new Function();
  var called:Function = Function();
  print("empty", typeof made, made() === undefined, called() === undefined, made.length, made is Function);
  try {
    new Function("return 1");
    print("body", "no error");
  } catch (e:EvalError) {
    print("body", e.errorID, e.name, e.message);
  }
  try {
    Function("a", "return a");
    print("body call", "no error");
  } catch (e2:EvalError) {
    print("body call", e2.errorID);
  }

  print("length", none.length, two.length, withDefault.length, withRest.length,
        function(a, b, c):void {}.length, Function.length, Object.length);

  var Point:Function = function(x:* = 0, y:* = 0):void {
    this.x = x;
    this.y = y;
  };
  Point.prototype.sum = function():* { return this.x + this.y; };
  var p:* = new Point(2, 3);
  print("prototype", p.sum(), Point.prototype.isPrototypeOf(p), p instanceof Point, p.constructor === Point);
  var shared:Object = {kind: "shared"};
  Point.prototype = shared;
  var q:* = new Point(1, 1);
  print("replaced prototype", Point.prototype === shared, q.kind, q.sum === undefined, p.sum());
  try {
    Point.prototype = 5;
    print("primitive prototype", "no error");
  } catch (e3:TypeError) {
    print("primitive prototype", e3.errorID, Point.prototype === shared);
  }
  Point.prototype = null;
  print("cleared prototype", Point.prototype === undefined, new Point(4, 5).x);
  Point.prototype = undefined;
  print("undefined prototype", Point.prototype === undefined);

  var show:Function = function(a:* = "-", b:* = "-"):String {
    return this.tag + ":" + a + "," + b;
  };
  var t:Object = {tag: "T"};
  var u:Object = {tag: "U"};
  print("call", show.call(t, 1, 2), show.call(u), show.call(t, "only"));
  print("apply", show.apply(t, [3, 4]), show.apply(u, []), show.apply(u, null), show.apply(t, undefined),
        show.apply(t, ["x"]));
  try {
    show.apply(t, 5);
    print("apply non-array", "no error");
  } catch (e4:TypeError) {
    print("apply non-array", e4.errorID, e4.name);
  }
  try {
    show.apply(t, {length: 1, 0: "a"});
    print("apply array-like", "no error");
  } catch (e5:TypeError) {
    print("apply array-like", e5.errorID);
  }
  var big:Array = numbers(300);
  var count:Function = function(...rest):int { return rest.length; };
  print("apply long", count.apply(null, big), count.call(null), count.call(null, 1, 2, 3));
  var self:Function = function():* { return this; };
  print("receiver", self.call(t) === t, self.apply(u, []) === u);
  try {
    two.call(null, 1);
    print("count check", "no error");
  } catch (e6:ArgumentError) {
    print("count check", e6.errorID, e6.name);
  }
}

function none():void {}
function two(a:int, b:int):int { return a + b; }
function withDefault(a:int, b:int = 2):int { return a + b; }
function withRest(a:int, ...rest):int { return a; }
function numbers(n:int):Array {
  var a:Array = [];
  for (var i:int = 0; i < n; i++) a.push(i);
  return a;
}
