// Classes: inheritance with super calls, overrides, getters and setters,
// static members, interfaces, is/as/instanceof and bound methods.
package {
  interface Shape {
    function area():Number;
    function get name():String;
  }
  interface Solid extends Shape {
    function volume():Number;
  }

  class Base implements Shape {
    public static var made:int = 0;
    public static const KIND:String = "base";
    protected var w:Number;
    private var _label:String = "unset";

    public function Base(w:Number) {
      this.w = w;
      made++;
    }
    public function area():Number { return w * w; }
    public function get name():String { return "Base"; }
    public function get label():String { return _label; }
    public function set label(v:String):void { _label = "<" + v + ">"; }
    public function describe():String { return name + " " + area() + " " + label; }
    public static function count():String { return KIND + ":" + made; }
    public function toString():String { return "[" + name + "]"; }
  }

  class Cube extends Base implements Solid {
    private var depth:Number;
    public function Cube(w:Number, d:Number) {
      super(w);
      depth = d;
    }
    override public function area():Number { return super.area() * 6; }
    override public function get name():String { return "Cube"; }
    override public function set label(v:String):void { super.label = v + "!"; }
    public function volume():Number { return w * w * depth; }
    override public function describe():String { return "cube(" + super.describe() + ")"; }
  }

  class Tiny extends Cube {
    public function Tiny() { super(1, 1); }
    override public function get name():String { return "Tiny<" + super.name + ">"; }
  }

  class Other {}

  var b:Base = new Base(2);
  var c:Cube = new Cube(2, 3);
  var t:Tiny = new Tiny();
  print("areas", b.area(), c.area(), c.volume(), t.area());
  print("names", b.name, c.name, t.name);
  b.label = "b";
  c.label = "c";
  print("labels", b.label, c.label, t.label);
  print("describe", b.describe(), "|", c.describe());
  print("static", Base.made, Base.count(), Base.KIND);
  Base.made = 10;
  new Tiny();
  print("static after", Base.count());
  print("toString", b, c, "" + t);

  // Calls through a base-typed variable and through an interface reach the
  // override.
  var asBase:Base = c;
  var asShape:Shape = t;
  print("virtual", asBase.area(), asBase.name, asShape.area(), asShape.name);

  // is, as and instanceof.
  var o:Object = c;
  var other:Object = new Other();
  print("is", o is Cube, o is Base, o is Shape, o is Solid, o is Tiny, o is Object, other is Shape, b is Solid);
  print("as", (o as Base) == c, o as Tiny, other as Base, (t as Solid) == t);
  print("instanceof", o instanceof Cube, o instanceof Base, o instanceof Object, o instanceof Tiny, other instanceof Base);
  print("primitives", 5 is int, 5 is uint, -5 is uint, 5.5 is int, 5.5 is Number, "s" is String, null is Object, undefined is Object, true is Boolean);
  print("primitive as", 5 as String, "5" as String, 5.0 as int, null as Base);

  // A method taken from its object stays bound to it.
  var m:Function = c.describe;
  print("bound", m());
  var getArea:Function = t.area;
  print("bound area", getArea());
  print("class objects", Base, Cube == Cube, Cube != Base);
}
