// The classes of the primitive values: Boolean, Number, int and uint, and
// Math. Their instances are atoms; calling or constructing the classes
// converts (native class objects). Formatting rests on two Number natives.

package {

  public final class Boolean {
    public static const length:int = 1;

    public function Boolean(value = undefined) {}

    OD3 function toString():String {
      return this ? "true" : "false";
    }

    OD3 function valueOf():Boolean {
      return this;
    }

    prototype.toString = function ():String {
      if (this === prototype) return "false";
      if (!(this is Boolean)) Error.throwError(TypeError, 1004, "Boolean.prototype.toString");
      return this ? "true" : "false";
    };
    prototype.valueOf = function ():Boolean {
      if (this === prototype) return false;
      if (!(this is Boolean)) Error.throwError(TypeError, 1004, "Boolean.prototype.valueOf");
      return this;
    };

    _dontEnumPrototype(prototype);
  }

  public final class Number {
    public static const length:int = 1;

    public static const NaN:Number = 0 / 0;
    public static const NEGATIVE_INFINITY:Number = -1 / 0;
    public static const POSITIVE_INFINITY:Number = 1 / 0;
    public static const MIN_VALUE:Number = 5e-324;
    public static const MAX_VALUE:Number = 1.7976931348623157e+308;

    // Modes of the conversion native.
    private static const DTOSTR_FIXED:int = 1;
    private static const DTOSTR_PRECISION:int = 2;
    private static const DTOSTR_EXPONENTIAL:int = 3;

    public function Number(value = 0) {}

    // The text of n in a mode (fixed, precision, exponential) with a digit count.
    private static native function _convert(n:Number, precision:int, mode:int):String;
    // The text of n in a radix (10: the shortest form; others: the integer part).
    private static native function _toString(n:Number, radix:int):String;

    OD3 function toString(radix = 10):String {
      return _toString(this, radix);
    }

    OD3 function valueOf():Number {
      return this;
    }

    OD3 function toLocaleString():String {
      return this.OD3::toString();
    }

    OD3 function toFixed(fractionDigits = 0):String {
      return _convert(this, int(fractionDigits), DTOSTR_FIXED);
    }

    OD3 function toExponential(fractionDigits = 0):String {
      return _convert(this, int(fractionDigits), DTOSTR_EXPONENTIAL);
    }

    OD3 function toPrecision(precision = 0):String {
      if (precision === undefined) return this.OD3::toString();
      return _convert(this, int(precision), DTOSTR_PRECISION);
    }

    prototype.toLocaleString = prototype.toString = function (radix = 10):String {
      if (this === prototype) return "0";
      if (!(this is Number)) Error.throwError(TypeError, 1004, "Number.prototype.toString");
      return _toString(this, radix);
    };
    prototype.valueOf = function () {
      if (this === prototype) return 0;
      if (!(this is Number)) Error.throwError(TypeError, 1004, "Number.prototype.valueOf");
      return this;
    };
    prototype.toFixed = function (fractionDigits = 0):String {
      return _convert(Number(this), int(fractionDigits), DTOSTR_FIXED);
    };
    prototype.toExponential = function (fractionDigits = 0):String {
      return _convert(Number(this), int(fractionDigits), DTOSTR_EXPONENTIAL);
    };
    prototype.toPrecision = function (precision = 0):String {
      if (precision === undefined) return Number(this).OD3::toString();
      return _convert(Number(this), int(precision), DTOSTR_PRECISION);
    };

    _dontEnumPrototype(prototype);
  }

  public final class int {
    public static const length:int = 1;

    public static const MIN_VALUE:int = -0x80000000;
    public static const MAX_VALUE:int = 0x7fffffff;

    public function int(value = 0) {}

    OD3 function toString(radix = 10):String {
      return Number(this).OD3::toString(radix);
    }

    OD3 function valueOf():int {
      return this;
    }

    OD3 function toLocaleString():String {
      return Number(this).OD3::toString();
    }

    OD3 function toFixed(fractionDigits = 0):String {
      return Number(this).OD3::toFixed(fractionDigits);
    }

    OD3 function toExponential(fractionDigits = 0):String {
      return Number(this).OD3::toExponential(fractionDigits);
    }

    OD3 function toPrecision(precision = 0):String {
      return Number(this).OD3::toPrecision(precision);
    }

    prototype.toLocaleString = prototype.toString = function (radix = 10):String {
      if (this === prototype) return "0";
      if (!(this is int)) Error.throwError(TypeError, 1004, "int.prototype.toString");
      return Number(this).OD3::toString(radix);
    };
    prototype.valueOf = function () {
      if (this === prototype) return 0;
      if (!(this is int)) Error.throwError(TypeError, 1004, "int.prototype.valueOf");
      return this;
    };
    prototype.toFixed = function (fractionDigits = 0):String {
      return Number(this).OD3::toFixed(fractionDigits);
    };
    prototype.toExponential = function (fractionDigits = 0):String {
      return Number(this).OD3::toExponential(fractionDigits);
    };
    prototype.toPrecision = function (precision = 0):String {
      return Number(this).OD3::toPrecision(precision);
    };

    _dontEnumPrototype(prototype);
  }

  public final class uint {
    public static const length:int = 1;

    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 0xffffffff;

    public function uint(value = 0) {}

    OD3 function toString(radix = 10):String {
      return Number(this).OD3::toString(radix);
    }

    OD3 function valueOf():uint {
      return this;
    }

    OD3 function toLocaleString():String {
      return Number(this).OD3::toString();
    }

    OD3 function toFixed(fractionDigits = 0):String {
      return Number(this).OD3::toFixed(fractionDigits);
    }

    OD3 function toExponential(fractionDigits = 0):String {
      return Number(this).OD3::toExponential(fractionDigits);
    }

    OD3 function toPrecision(precision = 0):String {
      return Number(this).OD3::toPrecision(precision);
    }

    prototype.toLocaleString = prototype.toString = function (radix = 10):String {
      if (this === prototype) return "0";
      if (!(this is uint)) Error.throwError(TypeError, 1004, "uint.prototype.toString");
      return Number(this).OD3::toString(radix);
    };
    prototype.valueOf = function () {
      if (this === prototype) return 0;
      if (!(this is uint)) Error.throwError(TypeError, 1004, "uint.prototype.valueOf");
      return this;
    };
    prototype.toFixed = function (fractionDigits = 0):String {
      return Number(this).OD3::toFixed(fractionDigits);
    };
    prototype.toExponential = function (fractionDigits = 0):String {
      return Number(this).OD3::toExponential(fractionDigits);
    };
    prototype.toPrecision = function (precision = 0):String {
      return Number(this).OD3::toPrecision(precision);
    };

    _dontEnumPrototype(prototype);
  }

  // Calling or constructing Math fails (native class object); its functions
  // are natives over Number arguments.
  public final class Math {
    public static const E:Number = 2.718281828459045;
    public static const LN10:Number = 2.302585092994046;
    public static const LN2:Number = 0.6931471805599453;
    public static const LOG10E:Number = 0.4342944819032518;
    public static const LOG2E:Number = 1.4426950408889634;
    public static const PI:Number = 3.141592653589793;
    public static const SQRT1_2:Number = 0.7071067811865476;
    public static const SQRT2:Number = 1.4142135623730951;

    public static native function abs(x:Number):Number;
    public static native function acos(x:Number):Number;
    public static native function asin(x:Number):Number;
    public static native function atan(x:Number):Number;
    public static native function ceil(x:Number):Number;
    public static native function cos(x:Number):Number;
    public static native function exp(x:Number):Number;
    public static native function floor(x:Number):Number;
    public static native function log(x:Number):Number;
    public static native function round(x:Number):Number;
    public static native function sin(x:Number):Number;
    public static native function sqrt(x:Number):Number;
    public static native function tan(x:Number):Number;
    public static native function atan2(y:Number, x:Number):Number;
    public static native function pow(x:Number, y:Number):Number;
    public static native function random():Number;
    public static native function min(...rest):Number;
    public static native function max(...rest):Number;
    private static native function _min(x:Number, y:Number):Number;
    private static native function _max(x:Number, y:Number):Number;
  }
}
