// Both daylight-saving switches of 2007 under TZ=America/New_York: the hour skipped on
// March 11 and the hour repeated on November 4.
// Written by expected.py, which also computes transition-newyork.out; edit the cases there.
package {

  // Instants around the switch: local fields, offset and text.
  var cases1:Array = [
    Date.UTC(2007, 2, 11, 7) - 5400000,
    Date.UTC(2007, 2, 11, 7) - 3600000,
    Date.UTC(2007, 2, 11, 7) - 1800000,
    Date.UTC(2007, 2, 11, 7) - 60000,
    Date.UTC(2007, 2, 11, 7) + 0,
    Date.UTC(2007, 2, 11, 7) + 60000,
    Date.UTC(2007, 2, 11, 7) + 1800000,
    Date.UTC(2007, 2, 11, 7) + 3540000,
    Date.UTC(2007, 2, 11, 7) + 3600000,
    Date.UTC(2007, 2, 11, 7) + 3660000,
    Date.UTC(2007, 2, 11, 7) + 5400000
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("instant", "[" + v + "]", new Date(v).getHours(), new Date(v).getMinutes(), new Date(v).getSeconds(), new Date(v).getTimezoneOffset(), new Date(v).toString());
  }

  // Local fields on that day, in minutes after midnight, through UTC().
  var cases2:Array = [
    60,
    119,
    120,
    150,
    180,
    210
  ];
  for (var i2:int = 0; i2 < cases2.length; i2++) {
    v = cases2[i2];
    print("local", "[" + v + "]", new Date(2007, 2, 11, 0, v).getTime(), new Date(2007, 2, 11, 0, v).toString(), new Date(2007, 2, 11, 0, v).toUTCString());
  }

  // Setters that land on the switch.
  var s:Date = new Date(2007, 2, 10, 12);
  print("setDate", s.setDate(11), s);
  print("setHours-0", s.setHours(0), s);
  print("setHours-switch", s.setHours(2, 30), s);
  print("setUTCHours", s.setUTCHours(7), s);
  print("hours-prop", s.hours, s.hoursUTC, s.timezoneOffset);

  // Whole days across the switch: 23, 24 or 25 hours apart.
  print("day-length", (new Date(2007, 2, 11 + 1) - new Date(2007, 2, 11)) / 3600000, (new Date(2007, 2, 11) - new Date(2007, 2, 11 - 1)) / 3600000);

  // Parsed local text on that day.
  var cases3:Array = [
    "Mar 11 2007 00:30:00",
    "Mar 11 2007 02:30:00",
    "Mar 11 2007 04:00:00",
    "Mar 11 2007 12:00:00"
  ];
  for (var i3:int = 0; i3 < cases3.length; i3++) {
    v = cases3[i3];
    print("parse", "[" + v + "]", Date.parse(v), new Date(Date.parse(v)).toString());
  }

  // Instants around the switch: local fields, offset and text.
  var cases4:Array = [
    Date.UTC(2007, 10, 4, 6) - 5400000,
    Date.UTC(2007, 10, 4, 6) - 3600000,
    Date.UTC(2007, 10, 4, 6) - 1800000,
    Date.UTC(2007, 10, 4, 6) - 60000,
    Date.UTC(2007, 10, 4, 6) + 0,
    Date.UTC(2007, 10, 4, 6) + 60000,
    Date.UTC(2007, 10, 4, 6) + 1800000,
    Date.UTC(2007, 10, 4, 6) + 3540000,
    Date.UTC(2007, 10, 4, 6) + 3600000,
    Date.UTC(2007, 10, 4, 6) + 3660000,
    Date.UTC(2007, 10, 4, 6) + 5400000
  ];
  for (var i4:int = 0; i4 < cases4.length; i4++) {
    v = cases4[i4];
    print("instant", "[" + v + "]", new Date(v).getHours(), new Date(v).getMinutes(), new Date(v).getSeconds(), new Date(v).getTimezoneOffset(), new Date(v).toString());
  }

  // Local fields on that day, in minutes after midnight, through UTC().
  var cases5:Array = [
    0,
    59,
    60,
    90,
    120,
    150
  ];
  for (var i5:int = 0; i5 < cases5.length; i5++) {
    v = cases5[i5];
    print("local", "[" + v + "]", new Date(2007, 10, 4, 0, v).getTime(), new Date(2007, 10, 4, 0, v).toString(), new Date(2007, 10, 4, 0, v).toUTCString());
  }

  // Setters that land on the switch.
  s = new Date(2007, 10, 3, 12);
  print("setDate", s.setDate(4), s);
  print("setHours-0", s.setHours(0), s);
  print("setHours-switch", s.setHours(1, 30), s);
  print("setUTCHours", s.setUTCHours(6), s);
  print("hours-prop", s.hours, s.hoursUTC, s.timezoneOffset);

  // Whole days across the switch: 23, 24 or 25 hours apart.
  print("day-length", (new Date(2007, 10, 4 + 1) - new Date(2007, 10, 4)) / 3600000, (new Date(2007, 10, 4) - new Date(2007, 10, 4 - 1)) / 3600000);

  // Parsed local text on that day.
  var cases6:Array = [
    "Nov 4 2007 00:30:00",
    "Nov 4 2007 01:30:00",
    "Nov 4 2007 04:00:00",
    "Nov 4 2007 12:00:00"
  ];
  for (var i6:int = 0; i6 < cases6.length; i6++) {
    v = cases6[i6];
    print("parse", "[" + v + "]", Date.parse(v), new Date(Date.parse(v)).toString());
  }

  // Days near the switches, whose side changes with the year; years out of order.
  var cases7:Array = [
    2007,
    2008,
    2007,
    2012,
    2009,
    2012,
    2037,
    2008
  ];
  for (var i7:int = 0; i7 < cases7.length; i7++) {
    v = cases7[i7];
    print("years", "[" + v + "]", new Date(v, 2, 10, 12).getTimezoneOffset(), new Date(v, 10, 3, 12).getTimezoneOffset());
  }

  // Outside the years of today's rule the rule still applies: in 1999 daylight time began in April,

  // but here March 20 1999 is already daylight time.
  print("old-rule", new Date(Date.UTC(1999, 2, 20, 12)), "|", new Date(Date.UTC(1999, 10, 2, 12)));
}
