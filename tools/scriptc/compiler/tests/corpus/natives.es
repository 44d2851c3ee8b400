// Native declarations of every record kind beside byte-code members, as a
// library writes them.
namespace private = "corpus.natives$0";

package {
  public class Box {
    private var held:*;
    [native(handler="Box_width")] native public function get width():int;
    [native(kind="2", extra="1", handler="Box_side")] native public function get top():Number;
    [native(kind="2", extra="2", handler="Box_side")] native public function get left():Number;
    [native(kind="4", flags="4", handler="Box_pack")] native public static function pack(...values):Box;
    [native(kind="5", extra="3", flags="0x00480000", handler="Box_call")] native public function call(a:String, b:Boolean = false):*;
    public function area():Number { return width * top; }
    private native function rawSet(v:*):void;
  }
  private class Hidden extends Box {}
  [native(handler="global_hash")] public native function hash(s:String):uint;
}
