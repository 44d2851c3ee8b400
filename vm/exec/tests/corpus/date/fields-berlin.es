// Date getters, field properties and setters, under TZ=Europe/Berlin.
// Written by expected.py, which also computes fields-berlin.out; edit the cases there.
package {

  // Every getter of one instant, in UTC and local time.
  var d:Date = new Date(Date.UTC(2007, 5, 5, 19, 4, 5, 6));
  print("utc", d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCDay(), d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds(), d.getUTCMilliseconds());
  print("local", d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds());
  print("offset-time", d.getTimezoneOffset(), d.getTime(), d.valueOf());
  print("props-utc", d.fullYearUTC, d.monthUTC, d.dateUTC, d.dayUTC, d.hoursUTC, d.minutesUTC, d.secondsUTC, d.millisecondsUTC);
  print("props-local", d.fullYear, d.month, d.date, d.day, d.hours, d.minutes, d.seconds, d.milliseconds, d.time, d.timezoneOffset);

  // Around midnight, New Year and the epoch in UTC and local time.
  var cases1:Array = [
    Date.UTC(2006, 11, 31, 23, 59, 59, 999),
    Date.UTC(2007, 0, 1),
    0,
    -1,
    Date.UTC(2007, 0, 1, 3),
    Date.UTC(2000, 1, 29, 12),
    Date.UTC(1900, 1, 28, 12),
    Date.UTC(1600, 1, 29, 12),
    Date.UTC(2008, 11, 31, 12),
    Date.UTC(1896, 11, 31, 12),
    Date.UTC(2100, 1, 28, 12) + 86400000,
    Date.UTC(-1, 0, 1),
    8.64e15,
    -8.64e15
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("instant", "[" + v + "]", new Date(v).getUTCFullYear(), new Date(v).getUTCMonth(), new Date(v).getUTCDate(), new Date(v).getUTCDay(), new Date(v).getUTCHours(), new Date(v).getFullYear(), new Date(v).getMonth(), new Date(v).getDate(), new Date(v).getDay(), new Date(v).getHours(), new Date(v).getMilliseconds(), new Date(v).getTimezoneOffset());
  }

  // Winter and summer offsets.
  print("offsets", new Date(2007, 0, 15).getTimezoneOffset(), new Date(2007, 6, 15).getTimezoneOffset());

  // An invalid date answers NaN everywhere.
  var bad:Date = new Date(NaN);
  print("invalid", bad.getFullYear(), bad.getUTCMonth(), bad.getDay(), bad.getHours(), bad.getUTCMilliseconds(), bad.getTimezoneOffset(), bad.getTime(), bad.fullYear, bad.time);

  // Local setters: overflow, fewer and more arguments.
  var s:Date = new Date(2007, 0, 31, 10, 20, 30, 400);
  print("setMonth-1", s.setMonth(1), s);
  s = new Date(2007, 0, 31, 10, 20, 30, 400);
  print("setMonth-2", s.setMonth(13, 5), s);
  print("setFullYear", s.setFullYear(2008, 1, 30), s);
  print("setFullYear-99", s.setFullYear(99), s.getFullYear(), s);
  print("setFullYear-neg", s.setFullYear(-50), s.getFullYear(), s);
  s = new Date(2007, 0, 31, 10, 20, 30, 400);
  print("setDate-0", s.setDate(0), s);
  print("setDate-32", s.setDate(32), s);
  print("setHours-25", s.setHours(25), s);
  print("setHours-4", s.setHours(-1, 59, 59, 999), s);
  print("setMinutes-90", s.setMinutes(90), s);
  print("setMinutes-2", s.setMinutes(0, 0), s);
  print("setSeconds-3600", s.setSeconds(3600), s);
  print("setSeconds-3", s.setSeconds(1, 2, 3), s.getMilliseconds());
  print("setMilliseconds--1", s.setMilliseconds(-1), s);
  print("setMilliseconds-2", s.setMilliseconds(1000, 5), s);
  print("setHours-more", s.setHours(1, 2, 3, 4, 5), s.getMilliseconds(), s);
  print("setters-none", s.setMonth(), s.setHours(), s.setMilliseconds(), s.setUTCDate(), s);
  print("setters-strings", s.setMonth("3"), s.setHours("7", "8"), s);
  print("setter-clip", new Date(0).setUTCFullYear(275761), new Date(0).setUTCMilliseconds(1.7), new Date(0).setUTCMilliseconds(-1.7), new Date(8.64e15).setUTCMilliseconds(1));

  // UTC setters keep the other fields of the time value itself.
  var u:Date = new Date(Date.UTC(2007, 0, 31, 23, 30));
  print("setUTCMonth", u.setUTCMonth(1), u.toUTCString());
  print("setUTCFullYear", u.setUTCFullYear(2008, 1, 29), u.toUTCString());
  print("setUTCDate", u.setUTCDate(366), u.toUTCString());
  print("setUTCHours", u.setUTCHours(48, 1, 2, 3), u.toUTCString(), u.getUTCMilliseconds());
  print("setUTCMinutes", u.setUTCMinutes(-1), u.toUTCString());
  print("setUTCSeconds", u.setUTCSeconds(59, 999), u.toUTCString());
  print("setUTCMilliseconds", u.setUTCMilliseconds(86400000), u.toUTCString());

  // A NaN argument makes the date invalid at once.
  var cases2:Array = [
    "setFullYear",
    "setMonth",
    "setDate",
    "setHours",
    "setMinutes",
    "setSeconds",
    "setMilliseconds",
    "setUTCFullYear",
    "setUTCHours"
  ];
  for (var i2:int = 0; i2 < cases2.length; i2++) {
    v = cases2[i2];
    print("nan-arg", "[" + v + "]", new Date(2007, 0)[v](NaN), new Date(2007, 0)[v](1, "x"));
  }
  var n:Date = new Date(2007, 0);
  print("nan-then", n.setHours(NaN), n.getTime(), n.setHours(5), n.getTime());

  // Setters on an invalid date: date fields need a year, time fields stay invalid.
  var inv:Date = new Date(NaN);
  print("invalid-setMonth", inv.setMonth(5), inv.setDate(1), inv.setUTCMonth(5), inv.setHours(1), inv.setUTCMinutes(1), inv.setMilliseconds(1));
  print("invalid-setFullYear", inv.setFullYear(2000), inv);
  inv = new Date(NaN);
  print("invalid-setFullYear-2", inv.setFullYear(2000, 5), inv);
  inv = new Date(NaN);
  print("invalid-setUTCFullYear", inv.setUTCFullYear(2000), inv.toUTCString());
  inv = new Date(NaN);
  print("invalid-setFullYear-NaN", inv.setFullYear(NaN), inv.setFullYear(), inv.getTime());

  // setTime clips.
  var c:Date = new Date(0);
  var cases3:Array = [
    1.5,
    -1.5,
    8.64e15,
    8.64e15 + 1,
    -8.64e15 - 1,
    NaN,
    "1000",
    undefined
  ];
  for (var i3:int = 0; i3 < cases3.length; i3++) {
    v = cases3[i3];
    print("setTime", "[" + v + "]", c.setTime(v), c.getTime());
  }
  print("setTime-none", c.setTime(), c.getTime());

  // Field properties set through the setters.
  var p:Date = new Date(2007, 0, 1);
  p.fullYear = 2008;
  p.month = 1;
  p.date = 29;
  p.hours = 13;
  p.minutes = 14;
  p.seconds = 15;
  p.milliseconds = 16;
  print("props-set", p, p.getMilliseconds());
  p.monthUTC = 2;
  p.dateUTC = 1;
  p.hoursUTC = 0;
  p.minutesUTC = 0;
  p.secondsUTC = 0;
  p.millisecondsUTC = 0;
  p.fullYearUTC = 2009;
  print("props-set-utc", p.toUTCString(), p.getTime());
  p.time = 86400000;
  print("props-time", p.getTime());

  // The prototype functions reach the same natives.
  var pr:Date = new Date(2007, 5, 5);
  print("prototype", Date.prototype.getTime.call(pr), Date.prototype.getDate.call(pr), Date.prototype.setHours.call(pr, 5, 6), Date.prototype.toString.call(pr), Date.prototype.valueOf.call(pr));
  print("prototype-object", Date.prototype.getTime(), Date.prototype.getFullYear(), Date.prototype.toString());
  var o:* = new Date(2007, 5, 5);
  print("untyped", o.getMonth(), o.setDate(6), o.toDateString(), o.fullYear, o.time);
}
