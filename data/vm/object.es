// The root classes of the VM library: Object, Class, Function and Namespace.
// Their class objects are native; the byte code here fills the prototypes
// and provides the methods that are not native.
//
// Members in the OD3 namespace are the typed methods that compiled code
// binds to; the prototype functions stored by the class initialisers serve
// untyped code and work on any receiver. OD3 is not opened here: the class
// initialisers store public prototype properties whose names the OD3
// methods share.

package {

  // The VM's built-in namespace (its URI is the VM's own).
  internal namespace OD3;

  public dynamic class Object {
    public static const length:int = 1;

    // The natives behind the prototype methods; `o` is the object asked.
    [native(handler="Object_hasOwnProperty")]
    private static native function _hasOwnProperty(o:*, V:String):Boolean;
    [native(handler="Object_propertyIsEnumerable")]
    private static native function _propertyIsEnumerable(o:*, V:String):Boolean;
    [native(handler="Object_setPropertyIsEnumerable")]
    protected static native function _setPropertyIsEnumerable(o:*, V:String, enumerable:Boolean):void;
    [native(handler="Object_isPrototypeOf")]
    private static native function _isPrototypeOf(o:*, V:*):Boolean;
    [native(handler="Object_toString")]
    private static native function _toString(o:*):String;

    // Marks every property of a prototype not enumerable.
    protected static function _dontEnumPrototype(proto:Object):void {
      for (var name:String in proto) _setPropertyIsEnumerable(proto, name, false);
    }

    OD3 function hasOwnProperty(V = undefined):Boolean {
      return _hasOwnProperty(this, V);
    }

    OD3 function propertyIsEnumerable(V = undefined):Boolean {
      return _propertyIsEnumerable(this, V);
    }

    OD3 function isPrototypeOf(V = undefined):Boolean {
      return _isPrototypeOf(this, V);
    }

    prototype.hasOwnProperty = function (V = undefined):Boolean {
      return _hasOwnProperty(this, V);
    };
    prototype.propertyIsEnumerable = function (V = undefined):Boolean {
      return _propertyIsEnumerable(this, V);
    };
    prototype.setPropertyIsEnumerable = function (name:String, enumerable:Boolean):void {
      _setPropertyIsEnumerable(this, name, enumerable);
    };
    prototype.isPrototypeOf = function (V = undefined):Boolean {
      return _isPrototypeOf(this, V);
    };
    prototype.toString = prototype.toLocaleString = function ():String {
      return _toString(this);
    };
    prototype.valueOf = function () {
      return this;
    };

    _dontEnumPrototype(prototype);
  }

  public dynamic class Class {
    public static const length:int = 1;

    [native(handler="Class_prototype_get")]
    public native final function get prototype():*;
  }

  public dynamic class Function {
    public static const length:int = 1;

    [native(handler="Function_prototype_get")]
    public native function get prototype():*;
    [native(handler="Function_prototype_set")]
    public native function set prototype(p:*):void;
    [native(handler="Function_length_get")]
    public native function get length():int;
    [native(handler="Function_call")]
    OD3 native function call(thisArg:* = undefined, ...args):*;
    [native(handler="Function_apply")]
    OD3 native function apply(thisArg:* = undefined, argArray:* = undefined):*;

    // The body of every function made by the Function class: it does nothing.
    private static function emptyCtor():Function {
      return function () {};
    }

    prototype.call = function (thisArg = undefined, ...args) {
      return this.OD3::apply(thisArg, args);
    };
    prototype.apply = function (thisArg = undefined, argArray = undefined) {
      return this.OD3::apply(thisArg, argArray);
    };
    prototype.toString = prototype.toLocaleString = function ():String {
      return "function Function() {}";
    };

    _dontEnumPrototype(prototype);
  }

  public final class Namespace {
    public static const length:int = 2;

    public function Namespace(prefix = undefined, uri = undefined) {}

    [native(handler="Namespace_prefix_get")]
    public native function get prefix():*;
    [native(handler="Namespace_uri_get")]
    public native function get uri():String;

    OD3 function toString():String {
      return this.uri;
    }

    OD3 function valueOf():String {
      return this.uri;
    }

    prototype.toString = function ():String {
      if (this === prototype) return "";
      if (!(this is Namespace)) Error.throwError(TypeError, 1004, "Namespace.prototype.toString");
      return this.uri;
    };
    prototype.valueOf = function ():String {
      if (this === prototype) return "";
      if (!(this is Namespace)) Error.throwError(TypeError, 1004, "Namespace.prototype.valueOf");
      return this.uri;
    };

    _dontEnumPrototype(prototype);
  }
}
