// Classes, interfaces, accessors, statics, super calls and namespaces.
package geometry {
  public namespace detail = "urn:tessary:test:detail";

  public interface Shape {
    function area():Number;
    function get name():String;
  }

  public interface Scalable extends Shape {
    function scale(k:Number):void;
  }

  public class Base implements Shape {
    public static const UNIT:Number = 1.0;
    public static var created:int = 0;
    protected var label:String;
    private var id:uint;

    public function Base(label:String = "shape") {
      this.label = label;
      id = ++created;
    }
    public function area():Number { return 0; }
    public function get name():String { return label + "#" + id; }
    protected function describe(prefix:String, ...parts):String {
      return prefix + ":" + parts.join(",");
    }
    detail function secret():uint { return id; }
  }

  public class Rect extends Base implements Scalable {
    private var w:Number, h:Number;
    public function Rect(w:Number, h:Number) {
      super("rect");
      this.w = w;
      this.h = h;
    }
    override public function area():Number { return w * h; }
    public function scale(k:Number):void { w *= k; h *= k; }
    override public function get name():String { return "R" + super.name; }
    public function text():String { return describe("rect", w, h, area()); }
  }

  public final class Square extends Rect {
    public function Square(side:Number = 1) { super(side, side); }
    public function peek():uint {
      use namespace detail;
      return secret() + this.detail::secret();
    }
  }
}

package {
  import geometry.*;

  public function totalArea(shapes:Array):Number {
    var sum:Number = 0;
    for each (var s:Shape in shapes) sum += s.area();
    return sum;
  }

  var all:Array = [new geometry.Rect(2, 3), new Square(4), new Square()];
  var t = totalArea(all);
  var isShape = all[0] is Shape, asRect = all[1] as Rect;
}
