// The global object's own definitions. The global functions (isNaN,
// parseInt, the URI coders and the rest) are natives of the script.

package {

  public const NaN:Number = 0 / 0;
  public const Infinity:Number = 1 / 0;
  public const undefined = void 0;
}
