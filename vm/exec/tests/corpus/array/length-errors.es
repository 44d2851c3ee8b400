// The Array constructor's one-number form takes only valid lengths.
package {
  function make(v:*):void {
    try {
      var a:Array = new Array(v);
      print("length", a.length);
    } catch (e:RangeError) {
      print("RangeError", e.errorID, e.message);
    }
  }
  make(3);
  make(0);
  make(4294967295);
  make(-1);
  make(1.5);
  make(4294967296);
  make(NaN);
  make("5");
  var b:Array = new Array(-2);
}
