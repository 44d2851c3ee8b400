// The global object's own definitions. The global functions (isNaN,
// parseInt, the URI coders and the rest) are natives of the script.

package {

  public const NaN:Number = 0 / 0;
  public const Infinity:Number = 1 / 0;
  public const undefined = void 0;

  public native function isNaN(n:Number = NaN):Boolean;
  public native function isFinite(n:Number = NaN):Boolean;
  public native function parseInt(s:String = "NaN", radix:int = 0):Number;
  public native function parseFloat(s:String = "NaN"):Number;
  public native function escape(s:String = "undefined"):String;
  public native function unescape(s:String = "undefined"):String;
  public native function encodeURI(uri:String = "undefined"):String;
  public native function encodeURIComponent(uri:String = "undefined"):String;
  public native function decodeURI(uri:String = "undefined"):String;
  public native function decodeURIComponent(uri:String = "undefined"):String;
  public native function isXMLName(str = undefined):Boolean;
}
