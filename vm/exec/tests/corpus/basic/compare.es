// Comparison corner cases: NaN, null and undefined, mixed types, objects
// with valueOf, and strict equality across int, uint and Number.
package {
  class Valued {
    private var v:Number;
    public function Valued(n:Number) { v = n; }
    public function valueOf():Number { return v; }
  }

  var nan:Number = NaN;
  print("NaN", nan == nan, nan != nan, nan === nan, nan < 1, nan > 1, nan <= nan, nan >= 1, !(nan < 1) && !(nan >= 1));
  print("NaN vs undefined", undefined == nan, undefined < 1, undefined >= 0, undefined == undefined);

  print("null/undefined", null == undefined, null === undefined, null != undefined, null !== undefined);
  print("null vs 0", null == 0, undefined == 0, null == false, undefined == false, null == "", null === null);
  print("null order", null < 1, null > -1, null >= 0, null <= 0, null > 0, null < 0);

  print("loose", "" == 0, "0" == false, "1" == true, "2" == true, true == 1, false == 0, " \t1 " == 1);
  print("strict", "1" === 1, true === 1, 0 === -0, 1 === 1.0, "" === "");
  var i:int = 5;
  var u:uint = 5;
  var n:Number = 5;
  var any:* = 5;
  print("int/uint/Number", i == u, i === u, u === n, i === n, any === i, i < n, u >= i);
  var big:uint = 4294967295;
  var neg:int = -1;
  print("uint vs int", big == neg, big > neg, neg < big, uint(neg) == big);

  print("infinities", Infinity > 1e308, -Infinity < -1e308, Infinity == Infinity, Infinity === -(-Infinity), 1 / 0 == Infinity);

  // Objects compare by identity, and with primitives through valueOf.
  var a:Object = new Valued(3);
  var b:Object = new Valued(3);
  var c:Object = a;
  print("identity", a == b, a === b, a == c, a === c, a != b);
  print("valueOf", a == 3, a === 3, a < 4, a > b, a >= b, a + 1, a * b);
  print("null object", a == null, a == undefined, null == a);

  // Boolean conversion in conditions.
  var values:Object = {};
  var truthy:String = "";
  truthy += (0 ? "T" : "f") + (-0 ? "T" : "f") + (nan ? "T" : "f") + ("" ? "T" : "f") + (null ? "T" : "f") + (undefined ? "T" : "f");
  truthy += (1 ? "T" : "f") + (-1 ? "T" : "f") + ("0" ? "T" : "f") + (" " ? "T" : "f") + (values ? "T" : "f") + (Infinity ? "T" : "f");
  print("truthy", truthy);
  print("not", !0, !"", !"a", !null, !values, !!values);
  print("logical", 0 || "x", 1 && "y", null || undefined, "" && "z", 0 || null || 3);
}
