// The Error class and its subclasses. Natives raise script errors through
// the class objects (throwError below, or the native class's own raising);
// error objects are native instances that capture the call stack.

package {

  use namespace OD3;

  public dynamic class Error {
    public static const length:int = 1;

    public var message;
    public var name;
    private var _errorID:int;

    prototype.name = "Error";
    prototype.message = "Error";
    prototype.toString = function ():String {
      var e = this;
      return e.message !== "" ? e.name + ": " + e.message : e.name;
    };
    _setPropertyIsEnumerable(prototype, "toString", false);

    public function Error(message = "", id = 0) {
      this.message = message;
      _errorID = id;
      this.name = prototype.name;
    }

    public function get errorID():int {
      return _errorID;
    }

    // The error's string, a line feed and the stack captured at construction.
    [native(handler="Error_getStackTrace")]
    public native function getStackTrace():String;

    // "Error #" and the id, then ": " and the id's text when there is one;
    // the %1 to %6 placeholders are left in place.
    [native(handler="Error_getErrorMessage")]
    public static native function getErrorMessage(index:int):String;

    // Throws a new instance of the class whose message is the text of the
    // error id with each %1 to %6 replaced by the argument of that number.
    // Each "%" and digit, left to right and without overlap, is replaced
    // (what a global replace of /%[0-9]/ gives; %0 and numbers beyond the
    // arguments become empty).
    public static function throwError(type:Class, index:uint, ...rest) {
      var text:String = getErrorMessage(index);
      var out:String = "";
      var n:int = text.length;
      var i:int = 0;
      while (i < n) {
        var c:String = text.charAt(i);
        if (c == "%" && i + 1 < n) {
          var d:String = text.charAt(i + 1);
          if (d >= "0" && d <= "9") {
            var k:int = int(d);
            out += k >= 1 && k <= rest.length ? String(rest[k - 1]) : "";
            i += 2;
            continue;
          }
        }
        out += c;
        i++;
      }
      throw new type(out);
    }
  }

  public dynamic class DefinitionError extends Error {
    public static const length:int = 1;

    prototype.name = "DefinitionError";

    public function DefinitionError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class EvalError extends Error {
    public static const length:int = 1;

    prototype.name = "EvalError";

    public function EvalError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class RangeError extends Error {
    public static const length:int = 1;

    prototype.name = "RangeError";

    public function RangeError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class ReferenceError extends Error {
    public static const length:int = 1;

    prototype.name = "ReferenceError";

    public function ReferenceError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class SecurityError extends Error {
    public static const length:int = 1;

    prototype.name = "SecurityError";

    public function SecurityError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class SyntaxError extends Error {
    public static const length:int = 1;

    prototype.name = "SyntaxError";

    public function SyntaxError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class TypeError extends Error {
    public static const length:int = 1;

    prototype.name = "TypeError";

    public function TypeError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class URIError extends Error {
    public static const length:int = 1;

    prototype.name = "URIError";

    public function URIError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class VerifyError extends Error {
    public static const length:int = 1;

    prototype.name = "VerifyError";

    public function VerifyError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class UninitializedError extends Error {
    public static const length:int = 1;

    prototype.name = "UninitializedError";

    public function UninitializedError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }

  public dynamic class ArgumentError extends Error {
    public static const length:int = 1;

    prototype.name = "ArgumentError";

    public function ArgumentError(message = "", id = 0) {
      super(message, id);
      this.name = prototype.name;
    }
  }
}
