// An error raised by a native class and caught by no handler ends the
// program with the error's string.
package {
  print("start");
  var ns:Namespace = new Namespace("p", "");
  print("never printed");
}
