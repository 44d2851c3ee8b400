// The methods every object inherits from Object.prototype: own properties
// of dynamic and sealed objects and of primitives, enumerability, prototype
// chains and the "[object X]" / "[class X]" forms of toString.
package {
  class Sealed {
    public var field:int = 1;
    public function method():int { return field; }
  }
  dynamic class Open {
    public var fixed:int = 2;
  }
  class Base {}
  class Derived extends Base {}

  var o:Object = {a: 1};
  o.b = 2;
  print("own dynamic", o.hasOwnProperty("a"), o.hasOwnProperty("b"), o.hasOwnProperty("c"),
        o.hasOwnProperty("toString"));
  var s:Sealed = new Sealed();
  print("own sealed", s.hasOwnProperty("field"), s.hasOwnProperty("method"), s.hasOwnProperty("other"));
  var open:Open = new Open();
  open.extra = 3;
  print("own open", open.hasOwnProperty("fixed"), open.hasOwnProperty("extra"), open.hasOwnProperty("missing"));
  var n:Namespace = new Namespace("http://a.example/");
  print("own primitive", n.hasOwnProperty("uri"), n.hasOwnProperty("nothing"));
  o[7] = "seven";
  print("own index", o.hasOwnProperty("7"), o.hasOwnProperty(7), o.hasOwnProperty("8"));

  print("enumerable", o.propertyIsEnumerable("a"), o.propertyIsEnumerable("zz"),
        Object.prototype.propertyIsEnumerable("toString"), Object.prototype.propertyIsEnumerable("hasOwnProperty"),
        Object.prototype.propertyIsEnumerable("valueOf"), Object.prototype.propertyIsEnumerable("toLocaleString"));
  print("enumerable namespace", n.propertyIsEnumerable("uri"), n.propertyIsEnumerable("prefix"),
        n.propertyIsEnumerable("toString"));
  print("enumerable sealed", s.propertyIsEnumerable("field"));

  delete o[7];
  o.setPropertyIsEnumerable("a", false);
  print("hidden", o.propertyIsEnumerable("a"), o.a, keysOf(o));
  o.setPropertyIsEnumerable("a", true);
  print("shown again", o.propertyIsEnumerable("a"));
  print("nothing inherited is enumerated", keysOf(new Object()) == "");

  try {
    s.setPropertyIsEnumerable("field", false);
    print("sealed flag", "no error");
  } catch (e:ReferenceError) {
    print("sealed flag", e.errorID, e.name);
  }
  try {
    n.setPropertyIsEnumerable("uri", false);
    print("primitive flag", "no error");
  } catch (e2:ReferenceError) {
    print("primitive flag", e2.errorID, e2.name);
  }

  var d:Derived = new Derived();
  print("isPrototypeOf", Object.prototype.isPrototypeOf(o), o.isPrototypeOf(Object.prototype),
        Base.prototype.isPrototypeOf(d), Derived.prototype.isPrototypeOf(new Base()),
        Object.prototype.isPrototypeOf(d),
        Namespace.prototype.isPrototypeOf(n), Object.prototype.isPrototypeOf(null),
        Object.prototype.isPrototypeOf(undefined), d.isPrototypeOf(d));

  // Object.prototype's functions are functions like any other.
  var toStr:Function = Object.prototype.toString;
  var hasOwn:Function = Object.prototype.hasOwnProperty;
  print("prototype functions", toStr is Function, Function.prototype.isPrototypeOf(toStr), hasOwn.call(o, "a"),
        hasOwn.apply(s, ["field"]));
  print("toString", o.toString(), String(s), toStr.call(d), toStr.call(5), toStr.call(2.5), toStr.call("text"),
        toStr.call(true), toStr.call(n), toStr.call(new Error()));
  print("class toString", String(Sealed), toStr.call(Derived), toStr.call(Object), toStr.call(Error));
  print("toLocaleString", o.toLocaleString(), open.toLocaleString());
  print("valueOf", o.valueOf() === o, s.valueOf() === s);
}

function keysOf(o:Object):String {
  var keys:String = "";
  for (var k:String in o) keys += k;
  return keys;
}
