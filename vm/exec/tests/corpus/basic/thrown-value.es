// A value that is not an error, thrown and not caught, is reported as its
// string form.
package {
  class Token {
    public function toString():String { return "token 42"; }
  }
  print("start");
  throw new Token();
}
