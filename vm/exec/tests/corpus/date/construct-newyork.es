// Date construction, calling the class, Date.UTC and arithmetic through valueOf, under TZ=America/New_York.
// Written by expected.py, which also computes construct-newyork.out; edit the cases there.
package {

  // No argument: the current time (only its kind is stable).
  var now:Date = new Date();
  print("now", isNaN(now.getTime()), now.getTime() > 1.6e12, now.getFullYear() >= 2020);

  // Called as a function: the current time as text; arguments are ignored.
  print("call", isNaN(Date.parse(Date())), Date.parse(Date(2007, 0)) > 1.6e12, Date.length);

  // One number: a time value, clipped to 8.64e15 either way.
  var cases1:Array = [
    0,
    1181044800000,
    -1,
    1.9,
    -1.9,
    8.64e15,
    -8.64e15,
    8.64e15 + 1,
    NaN,
    Infinity,
    -Infinity,
    -0,
    "x"
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("number", "[" + v + "]", new Date(v).getTime(), new Date(v).toUTCString());
  }
  print("number-string", new Date(true).getTime(), new Date(undefined).getTime());
  var copy:Date = new Date(new Date(86400000));
  print("date-arg", copy.getTime());

  // One string: parsed (a string holding a number is not a time value).
  var cases2:Array = [
    "Tue Jun 5 12:00:00 GMT-0700 2007",
    "6/5/2007",
    "86400000",
    ""
  ];
  for (var i2:int = 0; i2 < cases2.length; i2++) {
    v = cases2[i2];
    print("string", "[" + v + "]", new Date(v).getTime());
  }

  // Two to seven fields in local time; date defaults to 1, the rest to 0.
  print("fields", new Date(2007, 0).getTime(), new Date(2007, 5, 5).getTime(), new Date(2007, 5, 5, 12).getTime(), new Date(2007, 5, 5, 12, 30).getTime(), new Date(2007, 5, 5, 12, 30, 45).getTime(), new Date(2007, 5, 5, 12, 30, 45, 678).getTime(), new Date(2007, 5, 5, 12, 30, 45, 678, 999).getTime());
  print("fields-text", new Date(2007, 0), "|", new Date(2007, 5, 5, 12, 30, 45, 678));

  // Years below 100 have 1900 added, negative ones too.
  var cases3:Array = [
    99,
    0,
    -5,
    100,
    -101,
    1899.9
  ];
  for (var i3:int = 0; i3 < cases3.length; i3++) {
    v = cases3[i3];
    print("year", "[" + v + "]", new Date(v, 0).getFullYear(), Date.UTC(v, 0));
  }

  // Fields overflow into the next larger field; fractions are cut toward zero.
  print("overflow", new Date(2007, 12, 1).toDateString(), new Date(2007, -1, 1).toDateString(), new Date(2007, 1, 29).toDateString(), new Date(2008, 1, 29).toDateString(), new Date(2007, 0, 0).toDateString(), new Date(2007, 0, 1, 25, 61, 61, 1001).toString(), new Date(2007, 5.9, 5.9, 12.9).toString());

  // A non-finite field or a time beyond the clip gives an invalid date.
  print("invalid", new Date(2007, NaN).getTime(), new Date(2007, 0, undefined).getTime(), new Date(2007, 0, 1, Infinity).getTime(), new Date(275760, 8, 14).getTime(), new Date(275760, 8, 12).getTime(), new Date(-273721, 3, 19).getTime(), new Date(-273721, 3, 20, 23).getTime(), new Date(2007, 0, 1, 0, 0, 0, 8.64e15 * 2));

  // Date.UTC takes the fields in UTC and clips.
  print("UTC", Date.UTC(2007, 0), Date.UTC(2007, 5, 5), Date.UTC(2007, 5, 5, 19, 0, 0, 1), Date.UTC(99, 11, 31), Date.UTC(-1, 0), Date.UTC(1969, 11, 31, 23, 59, 59, 999), Date.UTC(2007, 13, 1), Date.UTC(2007, NaN), Date.UTC(275760, 8, 13, 24), Date.UTC(275760, 8, 13, 24, 0, 0, 1), Date.UTC("2007", "5", "5"));

  // Arithmetic goes through valueOf; + with a date joins texts.
  var d1:Date = new Date(2007, 5, 5, 12);
  var d2:Date = new Date(2007, 5, 4, 12);
  var d3:Date = new Date(2007, 5, 5, 12);
  print("minus", d1 - d2, d2 - d1, d1 - 0, 1000 - d1, d1 * 1, Number(d1), d1.valueOf());
  print("plus", d1 + 0);
  print("plus-string", "at " + d2);
  print("plus-dates", d1 + d2);
  print("compare", d1 > d2, d1 < d2, d1 >= d3, d1 <= d3, d1 == d3, d1 == d1, d1 == d1.getTime());
  print("invalid-arith", new Date(NaN) - d1, new Date(NaN) < d1, new Date(NaN) >= d1, isNaN(new Date(NaN)), isNaN(d1));
}
