// try/catch/finally: typed catches, rethrow, finally on every way out of a
// block, values of any type thrown, errors of our own classes, and the
// errors the VM throws with their ids.
package {
  class AppError extends Error {
    public var code:int;
    public function AppError(message:String, code:int) {
      super(message, 500 + code);
      this.code = code;
    }
  }
  class Sealed {
    public var known:int = 1;
  }

  // The first catch clause whose type matches takes the value.
  print("typed", classify(new TypeError("t")), classify(new RangeError("r")), classify(new Error("e")),
        classify(new AppError("a", 1)), classify("text"), classify(42), classify(4.5), classify(null), classify(new Sealed()));

  // finally runs on every way out.
  var log:String = "";
  try {
    log += "try ";
  } finally {
    log += "finally";
  }
  print("normal", log);
  print("return", returnInTry(), fromFinally());
  print("loop", breakAndContinue());
  print("rethrow", rethrown());
  print("nested", nested());
  print("replaced", replacedInFinally());

  // Errors made by script.
  var plain:Error = new Error();
  print("plain", plain.message == "", plain.errorID, plain.name, plain.toString());
  var msg:Error = new Error("boom", 7);
  print("with message", msg.message, msg.errorID, msg.toString());
  var app:AppError = new AppError("bad input", 2);
  print("subclass", app.message, app.errorID, app.code, app is Error, app.name);
  print("error subclass names", new TypeError("x").toString(), new ArgumentError().toString(), new ReferenceError("y").name);

  // Errors the VM throws.
  var none:Object = null;
  var undef:* = undefined;
  var holder:Object = {notFunction: 5};
  var sealed:Sealed = new Sealed();
  var loose:Object = sealed;
  var stranger:* = new AppError("s", 0);
  vmError("null property", function():void { none.foo; });
  vmError("null call", function():void { none.foo(); });
  vmError("undefined property", function():void { undef.foo; });
  vmError("not a function", function():void { holder.notFunction(); });
  vmError("call undefined", function():void { holder.nothing(); });
  vmError("coercion", function():void { var s:Sealed = stranger; });
  vmError("sealed read", function():void { loose.unknown; });
  vmError("sealed write", function():void { loose.unknown = 1; });
  vmError("argument count", function():void { var f:Function = twoArgs; f(1); });
  vmError("too many", function():void { var f:Function = twoArgs; f(1, 2, 3); });
  vmError("instanceof", function():void { var r:* = 1 instanceof holder.notFunction; });
  print("full message", messageOf(function():void { none.foo; }));
}

function classify(value:*):String {
  try {
    throw value;
  } catch (e:TypeError) {
    return "TypeError";
  } catch (e:AppError) {
    return "AppError" + e.code;
  } catch (e:Error) {
    return "Error(" + e.message + ")";
  } catch (e:String) {
    return "String(" + e + ")";
  } catch (e:int) {
    return "int(" + e + ")";
  } catch (e:Number) {
    return "Number(" + e + ")";
  } catch (e:*) {
    return "any(" + e + ")";
  }
  return "unreached";
}

var trail:String = "";
function returnInTry():String {
  trail = "";
  try {
    trail += "t";
    return "value:" + trail;
  } finally {
    trail += "f";
  }
  return "unreached";
}

function fromFinally():String {
  try {
    return "try";
  } finally {
    return "finally+" + trail;
  }
}

function breakAndContinue():String {
  var s:String = "";
  for (var i:int = 0; i < 4; i++) {
    try {
      if (i == 1) continue;
      if (i == 3) break;
      s += "b" + i;
    } finally {
      s += "f" + i + " ";
    }
  }
  return s;
}

function rethrown():String {
  var s:String = "";
  try {
    try {
      throw new RangeError("inner");
    } catch (e:RangeError) {
      s += "caught:" + e.message + " ";
      throw e;
    } finally {
      s += "finally ";
    }
  } catch (again:Error) {
    s += "outer:" + (again is RangeError) + ":" + again.message;
  }
  return s;
}

function nested():String {
  var s:String = "";
  try {
    try {
      throw "first";
    } catch (e:String) {
      try {
        throw "second";
      } catch (e2:String) {
        s += e + "+" + e2 + " ";
      }
      throw "third";
    }
  } catch (e3:*) {
    s += e3;
  }
  return s;
}

function replacedInFinally():String {
  try {
    try {
      throw "original";
    } finally {
      throw "replacement";
    }
  } catch (e:*) {
    return e;
  }
  return "unreached";
}

function twoArgs(a:int, b:int):int { return a + b; }

function vmError(label:String, f:Function):void {
  try {
    f();
    print(label, "no error");
  } catch (e:Error) {
    print(label, e.errorID, e.name, e is TypeError, e is ReferenceError, e is ArgumentError);
  }
}

function messageOf(f:Function):String {
  try {
    f();
  } catch (e:Error) {
    return e.message + " | " + e.toString();
  }
  return "no error";
}
