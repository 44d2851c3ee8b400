// Writing the prototype of a method closure is refused through Error's
// byte-code throwError: the message is filled, the id stays 0.
package {
  class Holder {
    public function method():void {}
  }
  var m:Function = new Holder().method;
  try {
    m.prototype = {};
    print("set prototype", "no error");
  } catch (e:ReferenceError) {
    print("set prototype", e.errorID, e.message);
  }
  try {
    Error.throwError(TypeError, 1034, "a", "b");
  } catch (e2:TypeError) {
    print("throwError", e2.errorID, e2.message);
  }
  try {
    Error.throwError(RangeError, 1063, "f", 1);
  } catch (e3:RangeError) {
    print("missing argument", e3.message);
  }
}
