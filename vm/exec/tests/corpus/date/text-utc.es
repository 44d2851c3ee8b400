// The seven text forms of Date, under TZ=UTC.
// Written by expected.py, which also computes text-utc.out; edit the cases there.
package {

  // All seven forms of instants in summer, winter, around midnight and noon, and at the limits.
  var cases1:Array = [
    Date.UTC(2007, 5, 5, 19),
    Date.UTC(2007, 0, 1),
    Date.UTC(2007, 11, 31, 23, 59, 59, 999),
    Date.UTC(2007, 5, 5, 11, 5, 9),
    Date.UTC(2007, 5, 5, 12),
    0,
    -1,
    Date.UTC(1900, 0, 1),
    8.64e15,
    -8.64e15,
    NaN
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("form", "[" + v + "]", new Date(v).toString(), "|", new Date(v).toDateString(), "|", new Date(v).toTimeString(), "|", new Date(v).toLocaleString(), "|", new Date(v).toLocaleDateString(), "|", new Date(v).toLocaleTimeString(), "|", new Date(v).toUTCString());
  }

  // Local hours across the day in the 12-hour forms.
  var cases2:Array = [
    0,
    1,
    11,
    12,
    13,
    23
  ];
  for (var i2:int = 0; i2 < cases2.length; i2++) {
    v = cases2[i2];
    print("12h", "[" + v + "]", new Date(2007, 0, 1, v, 7, 8).toLocaleTimeString(), new Date(2007, 0, 1, v).toTimeString());
  }

  // Years of any size and sign print in full.
  var y:Date = new Date(2007, 0, 1);
  print("year-5", y.setFullYear(5), y);
  print("year--50", y.setFullYear(-50), y.toUTCString());
  print("year-12345", y.setFullYear(12345), y.toDateString());

  // The text of the date itself, by conversion.
  var d:Date = new Date(2007, 5, 5, 12);
  print("convert", d, "|", String(d), "|", "" + d, "|", Date.prototype.toUTCString.call(d));
  print("invalid", new Date(NaN), String(new Date(NaN)), new Date(NaN).toUTCString(), new Date(NaN).toLocaleTimeString());
}
