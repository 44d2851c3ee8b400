// The Array class. Elements live in the native ArrayObject; the generic
// operations are private static natives that take the receiver first, so
// that the prototype functions work on any object with a length and
// elements, and the OD3 methods of arrays call the same natives.

//
// OD3 is not opened here: the class initialiser stores public prototype
// properties whose names the OD3 methods share.

package {

  public dynamic class Array {
    public static const length:int = 1;

    // Options of sort and sortOn.
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;

    // The length and the element operations of arrays.
    public native function get length():uint;
    public native function set length(n:uint):void;
    OD3 native function pop():*;
    OD3 native function push(...args):uint;
    OD3 native function unshift(...args):uint;

    // The generic operations: the receiver comes first and may be any object.
    private static native function _concat(o:*, args:Array):Array;
    private static native function _pop(o:*):*;
    private static native function _reverse(o:*):*;
    private static native function _shift(o:*):*;
    private static native function _slice(o:*, A:Number, B:Number):Array;
    private static native function _splice(o:*, args:Array):*;
    private static native function _sort(o:*, args:Array):*;
    private static native function _sortOn(o:*, names:*, options:*):*;
    private static native function _indexOf(o:*, searchElement:*, fromIndex:int):int;
    private static native function _lastIndexOf(o:*, searchElement:*, fromIndex:int = 0):int;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _filter(o:*, callback:Function, thisObject:*):Array;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _map(o:*, callback:Function, thisObject:*):Array;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;

    // One Number argument gives an empty array of that length; any other
    // arguments become the elements.
    public function Array(...args) {
      var n:uint = args.length;
      if (n == 1 && (args[0] is Number)) {
        var dlen:Number = args[0];
        var ulen:uint = dlen;
        if (ulen != dlen) Error.throwError(RangeError, 1005, dlen);
        this.length = ulen;
      } else {
        for (var i:uint = 0; i < n; i++) this[i] = args[i];
        this.length = n;
      }
    }

    // The elements' strings joined by the separator; null and undefined
    // elements write nothing.
    private static function _join(o, sep):String {
      var s:String = sep === undefined ? "," : String(sep);
      var out:String = "";
      // Typed locals convert as uint() and String() do, without looking
      // the class up by name for every element.
      var n:uint = o.length;
      var text:String;
      for (var i:uint = 0; i < n; i++) {
        var x = o[i];
        if (x != null) {
          text = x;
          out += text;
        }
        if (i + 1 < n) out += s;
      }
      return out;
    }

    OD3 function join(sep = undefined):String {
      return _join(this, sep);
    }

    OD3 function concat(...args):Array {
      return _concat(this, args);
    }

    OD3 function reverse():Array {
      return _reverse(this);
    }

    OD3 function shift() {
      return _shift(this);
    }

    OD3 function slice(A = 0, B = 4294967295):Array {
      return _slice(this, Number(A), Number(B));
    }

    OD3 function splice(...args) {
      return _splice(this, args);
    }

    OD3 function sort(...args) {
      return _sort(this, args);
    }

    OD3 function sortOn(names = undefined, options = 0) {
      return _sortOn(this, names, options);
    }

    OD3 function indexOf(searchElement = undefined, fromIndex = 0):int {
      return _indexOf(this, searchElement, int(fromIndex));
    }

    OD3 function lastIndexOf(searchElement = undefined, fromIndex = 0x7fffffff):int {
      return _lastIndexOf(this, searchElement, int(fromIndex));
    }

    OD3 function every(callback:Function = null, thisObject = null):Boolean {
      return _every(this, callback, thisObject);
    }

    OD3 function filter(callback:Function = null, thisObject = null):Array {
      return _filter(this, callback, thisObject);
    }

    OD3 function forEach(callback:Function = null, thisObject = null):void {
      _forEach(this, callback, thisObject);
    }

    OD3 function map(callback:Function = null, thisObject = null):Array {
      return _map(this, callback, thisObject);
    }

    OD3 function some(callback:Function = null, thisObject = null):Boolean {
      return _some(this, callback, thisObject);
    }

    prototype.join = function (sep = undefined):String {
      return _join(this, sep);
    };
    prototype.toString = prototype.toLocaleString = function ():String {
      return _join(this, ",");
    };
    prototype.concat = function (...args):Array {
      return _concat(this, args);
    };
    prototype.pop = function () {
      return _pop(this);
    };
    // push and unshift work on any object through its length and elements.
    prototype.push = function (...args):uint {
      var n:uint = this.length;
      // The length never passes 2^32 - 1: no index wraps round to 0. Only
      // a length near the top can get there with the arguments there are.
      if (n >= 0xF0000000) {
        var total:Number = n + args.length;
        if (total > 4294967295) Error.throwError(RangeError, 1005, total);
      }
      for each (var value in args) this[n++] = value;
      this.length = n;
      return n;
    };
    prototype.unshift = function (...args):uint {
      var len:uint = this.length;
      var argc:uint = args.length;
      // As for push: no index or length wraps round past 2^32 - 1.
      var total:Number = len + argc;
      if (total > 4294967295) Error.throwError(RangeError, 1005, total);
      for (var k:uint = len; k > 0; ) {
        k--;
        var d:uint = k + argc;
        if (k in this) this[d] = this[k];
        else delete this[d];
      }
      for (var i:uint = 0; i < argc; i++) this[i] = args[i];
      len += argc;
      this.length = len;
      return len;
    };
    prototype.reverse = function () {
      return _reverse(this);
    };
    prototype.shift = function () {
      return _shift(this);
    };
    prototype.slice = function (A = 0, B = 4294967295):Array {
      return _slice(this, Number(A), Number(B));
    };
    prototype.splice = function (...args) {
      return _splice(this, args);
    };
    prototype.sort = function (...args) {
      return _sort(this, args);
    };
    prototype.sortOn = function (names = undefined, options = 0) {
      return _sortOn(this, names, options);
    };
    prototype.indexOf = function (searchElement = undefined, fromIndex = 0):int {
      return _indexOf(this, searchElement, int(fromIndex));
    };
    prototype.lastIndexOf = function (searchElement = undefined, fromIndex = 0x7fffffff):int {
      return _lastIndexOf(this, searchElement, int(fromIndex));
    };
    prototype.every = function (callback:Function = null, thisObject = null):Boolean {
      return _every(this, callback, thisObject);
    };
    prototype.filter = function (callback:Function = null, thisObject = null):Array {
      return _filter(this, callback, thisObject);
    };
    prototype.forEach = function (callback:Function = null, thisObject = null):void {
      _forEach(this, callback, thisObject);
    };
    prototype.map = function (callback:Function = null, thisObject = null):Array {
      return _map(this, callback, thisObject);
    };
    prototype.some = function (callback:Function = null, thisObject = null):Boolean {
      return _some(this, callback, thisObject);
    };

    _dontEnumPrototype(prototype);
  }
}
