// The method closure class: the value of reading a method by name, a
// function bound to the method and its receiver. It lives in the library's
// private namespace, so scripts cannot name it; the toplevel reaches it
// through the library's own script.

namespace private = "builtin.od$0";

package {

  use namespace OD3;

  // A method closure has no prototype of its own.
  private final class MethodClosure extends Function {
    override public function get prototype():* {
      return null;
    }

    override public function set prototype(p:*):void {
      Error.throwError(ReferenceError, 1074, "prototype", "MethodClosure");
    }

    // The parameter count of the bound method.
    [native(handler="MethodClosure_length_get")]
    private native function get length():int;
  }
}
