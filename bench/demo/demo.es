// A small tour of what the script VM runs today: classes with inheritance
// and interfaces, closures, arrays and sorting, numbers, strings and errors.
package {
  interface Shape {
    function area():Number;
    function get name():String;
  }

  class Rect implements Shape {
    protected var w:Number, h:Number;
    public function Rect(w:Number, h:Number) { this.w = w; this.h = h; }
    public function area():Number { return w * h; }
    public function get name():String { return "rect " + w + "x" + h; }
  }

  class Square extends Rect {
    public function Square(side:Number) { super(side, side); }
    override public function get name():String { return "square " + w; }
  }

  function counter():Function {
    var n:int = 0;
    return function():int { return ++n; };
  }

  var shapes:Array = [new Rect(3, 4), new Square(2.5), new Rect(1, 10)];
  shapes.sortOn("name");
  for each (var s:Shape in shapes)
    print(s.name, "area", s.area());

  var next:Function = counter();
  next(); next();
  print("counter", next());

  var words:Array = "the quick brown fox jumps".split(" ");
  words.sort(function (a:String, b:String):int { return a.length - b.length || (a < b ? -1 : 1); });
  print("by length", words.join(","));

  print("2^53 + 1 =", Math.pow(2, 53) + 1, " 0.1 + 0.2 =", 0.1 + 0.2, " int overflow:", int(0x7fffffff) + 1);
  print("pi", Math.PI.toFixed(5), "parseInt", parseInt("ff", 16), "encodeURI", encodeURIComponent("a b&c"));

  try {
    var nothing:Object = null;
    nothing.field = 1;
  } catch (e:TypeError) {
    print("caught", e.errorID, e.message);
  }
}
