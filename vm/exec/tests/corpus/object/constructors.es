// The Object and Class class objects called and constructed.
package {
  class Thing {}

  print("Object(5)", Object(5) === 5, typeof Object(5), Object("s") === "s", Object(true) === true);
  var fromNull:Object = Object(null);
  var fromUndefined:Object = Object(undefined);
  var fromNothing:Object = Object();
  fromNull.x = 1;
  print("Object(null)", typeof fromNull, fromNull.x, fromNull != fromUndefined, fromNothing is Object,
        Object.prototype.isPrototypeOf(fromNull));
  var t:Thing = new Thing();
  print("Object(object)", Object(t) === t, new Object(t) === t, new Object(7) === 7, typeof new Object(null));
  var plain:Object = new Object();
  plain.y = 2;
  print("new Object", plain.y, plain.toString(), plain.constructor === Object);
  try {
    new Class();
    print("new Class", "no error");
  } catch (e:TypeError) {
    print("new Class", e.errorID, e.name);
  }
  print("Class", Thing is Class, Object is Class, Class is Class, Class.prototype !== undefined,
        Object.prototype.isPrototypeOf(Class.prototype));
  print("class prototype", Thing.prototype.constructor === Thing, Class.prototype.isPrototypeOf(Thing));
  print("delegates", Function.prototype.isPrototypeOf(Object), Class.prototype.isPrototypeOf(Object),
        Object.prototype.isPrototypeOf(Function.prototype));
}
