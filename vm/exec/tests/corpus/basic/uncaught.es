// An error that no handler catches ends the program: the output written
// before it stays, finally blocks on the way out run, and the runner
// reports the error and exits with 1.
package {
  print("before");
  try {
    fail(null);
  } finally {
    print("finally runs");
  }
  print("never printed");
}

function fail(o:Object):void {
  try {
    o.toString();
  } catch (e:RangeError) {
    print("not a RangeError");
  }
}
