// The runner's host library: what test programs may call besides the VM
// library.
package {
  // Writes the arguments converted to strings, joined by one space, and a
  // line feed to standard output.
  [native(kind="4")]
  public native function print(...args):void;
}
