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
  }

  public dynamic class Function {
    public static const length:int = 1;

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
