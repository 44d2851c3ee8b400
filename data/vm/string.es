// The String class. String values are atoms; the class object converts when
// called or constructed (native). The text operations are natives: typed
// ones in the OD3 namespace for compiled code, private static ones taking
// the subject first for the prototype functions, which accept any receiver.

package {

  public final class String {
    public static const length:int = 1;

    public function String(value = "") {}

    [native(handler="String_length_get")]
    public native function get length():int;

    [native(handler="String_fromCharCode")]
    OD3 native static function fromCharCode(...charCodes):String;

    [native(handler="String_indexOf")]
    OD3 native function indexOf(s:String = "undefined", i:Number = 0):int;
    [native(handler="String_lastIndexOf")]
    OD3 native function lastIndexOf(s:String = "undefined", i:Number = 0x7FFFFFFF):int;
    [native(handler="String_charAt")]
    OD3 native function charAt(i:Number = 0):String;
    [native(handler="String_charCodeAt")]
    OD3 native function charCodeAt(i:Number = 0):Number;
    [native(handler="String_localeCompare")]
    OD3 native function localeCompare(other:* = undefined):int;
    [native(handler="String_slice")]
    OD3 native function slice(start:Number = 0, end:Number = 0x7fffffff):String;
    [native(handler="String_substring")]
    OD3 native function substring(start:Number = 0, end:Number = 0x7fffffff):String;
    [native(handler="String_substr")]
    OD3 native function substr(start:Number = 0, len:Number = 0x7fffffff):String;
    [native(handler="String_toLowerCase")]
    OD3 native function toLowerCase():String;
    [native(handler="String_toUpperCase")]
    OD3 native function toUpperCase():String;

    // The same operations for the prototype functions, subject first.
    [native(handler="String_private_indexOf")]
    private static native function _indexOf(s:String, sub:String, start:Number):int;
    [native(handler="String_private_lastIndexOf")]
    private static native function _lastIndexOf(s:String, sub:String, start:Number):int;
    [native(handler="String_private_charAt")]
    private static native function _charAt(s:String, i:Number):String;
    [native(handler="String_private_charCodeAt")]
    private static native function _charCodeAt(s:String, i:Number):Number;
    [native(handler="String_private_substring")]
    private static native function _substring(s:String, start:Number, end:Number):String;
    [native(handler="String_private_slice")]
    private static native function _slice(s:String, start:Number, end:Number):String;
    [native(handler="String_private_substr")]
    private static native function _substr(s:String, start:Number, len:Number):String;
    [native(handler="String_private_replace")]
    private static native function _replace(s:String, pattern:*, replacement:*):String;
    [native(handler="String_private_split")]
    private static native function _split(s:String, delim:*, limit:uint):Array;
    [native(handler="String_private_match")]
    private static native function _match(s:String, pattern:*):Array;
    [native(handler="String_private_search")]
    private static native function _search(s:String, pattern:*):int;

    // ECMAScript code reaches the character-code constructor on the class.
    public static function fromCharCode(...charCodes):String {
      return String.OD3::fromCharCode.apply(String, charCodes);
    }

    OD3 function concat(...args):String {
      var s:String = this;
      for (var i:uint = 0, n:uint = args.length; i < n; i++) s = s + String(args[i]);
      return s;
    }

    OD3 function match(p = undefined):Array {
      return _match(this, p);
    }

    OD3 function replace(p = undefined, repl = undefined):String {
      return _replace(this, p, repl);
    }

    OD3 function search(p = undefined):int {
      return _search(this, p);
    }

    OD3 function split(delim = undefined, limit = 0xffffffff):Array {
      return _split(this, delim, limit === undefined ? 0xffffffff : uint(limit));
    }

    OD3 function toLocaleLowerCase():String {
      return this.OD3::toLowerCase();
    }

    OD3 function toLocaleUpperCase():String {
      return this.OD3::toUpperCase();
    }

    OD3 function toString():String {
      return this;
    }

    OD3 function valueOf():String {
      return this;
    }

    prototype.indexOf = function (s:String = "undefined", i:Number = 0):int {
      return _indexOf(String(this), s, i);
    };
    prototype.lastIndexOf = function (s:String = "undefined", i:Number = 0x7fffffff):int {
      return _lastIndexOf(String(this), s, i);
    };
    prototype.charAt = function (i:Number = 0):String {
      return _charAt(String(this), i);
    };
    prototype.charCodeAt = function (i:Number = 0):Number {
      return _charCodeAt(String(this), i);
    };
    prototype.concat = function (...args):String {
      var s:String = String(this);
      for (var i:uint = 0, n:uint = args.length; i < n; i++) s = s + String(args[i]);
      return s;
    };
    prototype.localeCompare = function (other = undefined):int {
      return String(this).OD3::localeCompare(other);
    };
    prototype.match = function (p = undefined):Array {
      return _match(String(this), p);
    };
    prototype.replace = function (p = undefined, repl = undefined):String {
      return _replace(String(this), p, repl);
    };
    prototype.search = function (p = undefined):int {
      return _search(String(this), p);
    };
    prototype.slice = function (start:Number = 0, end:Number = 0x7fffffff):String {
      return _slice(String(this), start, end);
    };
    prototype.split = function (delim = undefined, limit = 0xffffffff):Array {
      return _split(String(this), delim, limit === undefined ? 0xffffffff : uint(limit));
    };
    prototype.substring = function (start:Number = 0, end:Number = 0x7fffffff):String {
      return _substring(String(this), start, end);
    };
    prototype.substr = function (start:Number = 0, len:Number = 0x7fffffff):String {
      return _substr(String(this), start, len);
    };
    prototype.toLowerCase = prototype.toLocaleLowerCase = function ():String {
      return String(this).OD3::toLowerCase();
    };
    prototype.toUpperCase = prototype.toLocaleUpperCase = function ():String {
      return String(this).OD3::toUpperCase();
    };
    prototype.toString = function ():String {
      if (this === prototype) return "";
      if (!(this is String)) Error.throwError(TypeError, 1004, "String.prototype.toString");
      return this;
    };
    prototype.valueOf = function ():String {
      if (this === prototype) return "";
      if (!(this is String)) Error.throwError(TypeError, 1004, "String.prototype.valueOf");
      return this;
    };

    _dontEnumPrototype(prototype);
  }
}
