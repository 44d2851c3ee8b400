// The Error classes: construction with and without arguments, names,
// messages, ids, toString, the instanceof chain, errors thrown by the VM
// and the static text lookup.
package {
  describeAll([Error, DefinitionError, EvalError, RangeError, ReferenceError, SecurityError, SyntaxError,
               TypeError, URIError, VerifyError, UninitializedError, ArgumentError]);
  print("chain", new TypeError() is Error, new TypeError() is RangeError, new ArgumentError() is Object,
        new RangeError() instanceof Error, new Error() is TypeError);

  print("prototype", Error.prototype is Error, Error.prototype.name, Error.prototype.message,
        Error.prototype.toString(), Error.prototype.propertyIsEnumerable("toString"),
        TypeError.prototype is Error, TypeError.prototype.name);

  var custom:Error = new Error("custom");
  custom.name = "Renamed";
  print("renamed", custom.toString(), String(custom));
  custom.message = "";
  print("empty message", custom.toString());
  var numbered:Error = new Error(42);
  print("message not a string", numbered.message, numbered.message is int, numbered.toString());

  var none:Object = null;
  try {
    none.foo();
  } catch (vm:Error) {
    print("vm error", vm.errorID, vm.name, vm is TypeError);
    print("vm message", vm.message);
    print("vm toString", vm.toString());
    print("vm stack", vm.getStackTrace() == vm.toString() + "\n", vm.getStackTrace() > vm.toString() + "\n");
  }
  var undef:* = undefined;
  try {
    undef.bar;
  } catch (vm2:TypeError) {
    print("undefined", vm2.errorID, vm2.message);
  }

  print("text", Error.getErrorMessage(1009));
  print("text with placeholders", Error.getErrorMessage(1034));
  print("unknown id", Error.getErrorMessage(9999));
  print("thrown", thrownText(), thrownStack());
}

function thrownText():String {
  try {
    throw new SyntaxError("bad");
  } catch (e:SyntaxError) {
    return e.toString();
  }
  return "unreached";
}

// The trace of an error made in a method starts after its text and a line feed.
function thrownStack():Boolean {
  var e:Error = new URIError("u");
  var s:String = e.getStackTrace();
  return s > e.toString() + "\n";
}

function describeAll(classes:Array):void {
  for each (var C:Class in classes) describe(C);
}

function describe(C:Class):void {
  var e:Error = new C("m", 5);
  var bare:Error = new C();
  var called:* = C("c");
  print(e.name, e.message, e.errorID, e.toString(), "|", bare.message == "", bare.errorID, bare.toString(),
        "|", called is C, called.message, e is Error, e instanceof C, C.prototype.name, C.length);
}
