// Both daylight-saving switches of 2010 under TZ=Australia/Sydney: the hour skipped on
// October 3 and the hour repeated on April 4.
// Written by expected.py, which also computes transition-sydney.out; edit the cases there.
package {

  // Instants around the switch: local fields, offset and text.
  var cases1:Array = [
    Date.UTC(2010, 9, 2, 16) - 5400000,
    Date.UTC(2010, 9, 2, 16) - 3600000,
    Date.UTC(2010, 9, 2, 16) - 1800000,
    Date.UTC(2010, 9, 2, 16) - 60000,
    Date.UTC(2010, 9, 2, 16) + 0,
    Date.UTC(2010, 9, 2, 16) + 60000,
    Date.UTC(2010, 9, 2, 16) + 1800000,
    Date.UTC(2010, 9, 2, 16) + 3540000,
    Date.UTC(2010, 9, 2, 16) + 3600000,
    Date.UTC(2010, 9, 2, 16) + 3660000,
    Date.UTC(2010, 9, 2, 16) + 5400000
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
    print("local", "[" + v + "]", new Date(2010, 9, 3, 0, v).getTime(), new Date(2010, 9, 3, 0, v).toString(), new Date(2010, 9, 3, 0, v).toUTCString());
  }

  // Setters that land on the switch.
  var s:Date = new Date(2010, 9, 2, 12);
  print("setDate", s.setDate(3), s);
  print("setHours-0", s.setHours(0), s);
  print("setHours-switch", s.setHours(2, 30), s);
  print("setUTCHours", s.setUTCHours(16), s);
  print("hours-prop", s.hours, s.hoursUTC, s.timezoneOffset);

  // Whole days across the switch: 23, 24 or 25 hours apart.
  print("day-length", (new Date(2010, 9, 3 + 1) - new Date(2010, 9, 3)) / 3600000, (new Date(2010, 9, 3) - new Date(2010, 9, 3 - 1)) / 3600000);

  // Parsed local text on that day.
  var cases3:Array = [
    "Oct 3 2010 00:30:00",
    "Oct 3 2010 02:30:00",
    "Oct 3 2010 04:00:00",
    "Oct 3 2010 12:00:00"
  ];
  for (var i3:int = 0; i3 < cases3.length; i3++) {
    v = cases3[i3];
    print("parse", "[" + v + "]", Date.parse(v), new Date(Date.parse(v)).toString());
  }

  // Instants around the switch: local fields, offset and text.
  var cases4:Array = [
    Date.UTC(2010, 3, 3, 16) - 5400000,
    Date.UTC(2010, 3, 3, 16) - 3600000,
    Date.UTC(2010, 3, 3, 16) - 1800000,
    Date.UTC(2010, 3, 3, 16) - 60000,
    Date.UTC(2010, 3, 3, 16) + 0,
    Date.UTC(2010, 3, 3, 16) + 60000,
    Date.UTC(2010, 3, 3, 16) + 1800000,
    Date.UTC(2010, 3, 3, 16) + 3540000,
    Date.UTC(2010, 3, 3, 16) + 3600000,
    Date.UTC(2010, 3, 3, 16) + 3660000,
    Date.UTC(2010, 3, 3, 16) + 5400000
  ];
  for (var i4:int = 0; i4 < cases4.length; i4++) {
    v = cases4[i4];
    print("instant", "[" + v + "]", new Date(v).getHours(), new Date(v).getMinutes(), new Date(v).getSeconds(), new Date(v).getTimezoneOffset(), new Date(v).toString());
  }

  // Local fields on that day, in minutes after midnight, through UTC().
  var cases5:Array = [
    60,
    119,
    120,
    150,
    180,
    210
  ];
  for (var i5:int = 0; i5 < cases5.length; i5++) {
    v = cases5[i5];
    print("local", "[" + v + "]", new Date(2010, 3, 4, 0, v).getTime(), new Date(2010, 3, 4, 0, v).toString(), new Date(2010, 3, 4, 0, v).toUTCString());
  }

  // Setters that land on the switch.
  s = new Date(2010, 3, 3, 12);
  print("setDate", s.setDate(4), s);
  print("setHours-0", s.setHours(0), s);
  print("setHours-switch", s.setHours(2, 30), s);
  print("setUTCHours", s.setUTCHours(16), s);
  print("hours-prop", s.hours, s.hoursUTC, s.timezoneOffset);

  // Whole days across the switch: 23, 24 or 25 hours apart.
  print("day-length", (new Date(2010, 3, 4 + 1) - new Date(2010, 3, 4)) / 3600000, (new Date(2010, 3, 4) - new Date(2010, 3, 4 - 1)) / 3600000);

  // Parsed local text on that day.
  var cases6:Array = [
    "Apr 4 2010 00:30:00",
    "Apr 4 2010 02:30:00",
    "Apr 4 2010 04:00:00",
    "Apr 4 2010 12:00:00"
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
    print("years", "[" + v + "]", new Date(v, 9, 3, 12).getTimezoneOffset(), new Date(v, 3, 4, 12).getTimezoneOffset());
  }

  // New Year in daylight time: the rule is taken from the UTC year of the instant.
  print("new-year", new Date(Date.UTC(2010, 11, 31, 13, 30)), "|", new Date(Date.UTC(2011, 0, 1, 13, 30)));
}
