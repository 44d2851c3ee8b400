// Date.parse and construction from text, under TZ=UTC.
// Written by expected.py, which also computes parse-utc.out; edit the cases there.
package {

  // Each text through Date.parse and new Date(text); offsets give UTC, their absence local time.
  var cases1:Array = [
    "Tue Jun 5 12:00:00 GMT-0700 2007",
    "Tue Jun 5 19:00:00 2007 UTC",
    "Tue Jun 5 2007 12:00:00 PM",
    "Tue Jun 5 2007",
    "Jun 5 2007 12:00:00 GMT+0200",
    "6/5/2007",
    "6/5/07",
    "6/5/69",
    "2007/6/5",
    "6/5/2007 3:04:05",
    "6/5/2007 3:04",
    "06/05/2007, 23:59:59",
    "5 Jun 2007",
    "Jun 5, 2007 10:20",
    "Jun 5 70",
    "Jun 5 69",
    "Feb 30 2007",
    "Jun 5 2007 25:00",
    "Jun 5 2007 12:30 AM",
    "Jun 5 2007 12:30 PM",
    "Jun 5 2007 1:30 PM",
    "Jun 5 2007 0:30 AM",
    "Jun 5 2007 11:59:59 PM",
    "Jun 5 2007 13:00 PM",
    "PM Jun 5 2007 12:00",
    "Jun 5 2007 pm 1:00",
    "Jun 5 2007 1:00 PX",
    "Jun 5 2007 12:00 +0130",
    "Jun 5 2007 12:00 -0130",
    "Jun 5 2007 12:00 +1",
    "Jun 5 2007 12:00 +23",
    "Jun 5 2007 12:00 +24",
    "Jun 5 2007 12:00 UTC",
    "Jun 5 2007 12:00 GMT",
    "Jun 5 2007 12:00 GMT+0100 +0200",
    "Jun 5 2007 12:00 UTC+0100",
    "Jun 5 2007 12:00 +0100 UTC",
    "Jun 5 2007 12:00 +0000 +0100",
    "Jun 5 2007 12:00 + 0100",
    "Jun 5 2007 12:00 GMT-1",
    "Jun	5	2007",
    "Jun Jul 5 2007",
    "Jun 5 2007 2008",
    "2007-06-05",
    "2007 Jun 5",
    "jun 5 2007",
    "JUN 5 2007",
    "June 5 2007",
    "Jun 5",
    "Jun 5 07",
    "Jun 2007",
    "5 2007",
    "Jun 5 2007 12:00 EST",
    "Jun 5 2007 12:00 Z",
    "Jun 5 2007 1:2:3:4",
    "6/5/4/2007",
    "Jun 5 2007.",
    "Jun 5 2007 12.30",
    "",
    "x"
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("parse", "[" + v + "]", Date.parse(v), new Date(v).getTime());
  }

  // The argument of Date.parse is converted to a string first.
  print("convert", Date.parse(new Date(2007, 5, 5)), Date.parse(1181044800000), Date.parse(undefined));
}
