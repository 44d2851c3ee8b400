// Closures share the variables they capture with the function that made
// them and with each other, also after that function returned: a local
// captured by two closures, and the variable of a catch clause. A named
// function expression sees its own name.
package {
  var pair:Object = cell();
  pair.write(7);
  print("cell", pair.read());
  pair.write("changed");
  print("cell again", pair.read());
  print("catch scope", catchScope());
  var fact:Function = function f(n:int):Number { return n <= 1 ? 1 : n * f(n - 1); };
  print("named expression", fact(5), fact(13));
}

function cell():Object {
  var value:* = undefined;
  return { read: function():* { return value; }, write: function(v:*):void { value = v; } };
}

function catchScope():String {
  var f:Function;
  try {
    throw "kept";
  } catch (e:String) {
    f = function():String { return e; };
  }
  return f();
}
