// A host library whose natives take every kind of parameter the native
// tables know: the adapter must pass exactly the generated prototypes.
package {
  public class Probe {
    public native function all(i:int, u:uint, n:Number, b:Boolean, s:String, ns:Namespace, o:Probe, x:*, ...rest):Number;
    [native(kind="2", extra="7")]
    public native function extra(a:int, b:int = 40):int;
    public native function flag(s:String = "dflt"):Boolean;
    public native function name(n:Number = 2.25):String;
    [native(kind="5", extra="3")]
    public native function atoms(a:int):Number;
    public static native function stat(a:int):int;
  }
}
