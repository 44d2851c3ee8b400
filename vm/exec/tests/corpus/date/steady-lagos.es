// Offsets under TZ=Africa/Lagos, a zone without a supported daylight rule.
// Written by expected.py, which also computes steady-lagos.out; edit the cases there.
package {

  // Offsets and texts in every season and across midnight.
  var cases1:Array = [
    Date.UTC(2010, 0, 15, 12),
    Date.UTC(2010, 3, 4, 15, 30),
    Date.UTC(2010, 6, 15, 12),
    Date.UTC(2010, 9, 3, 16, 30),
    Date.UTC(2010, 11, 31, 23)
  ];
  for (var i1:int = 0; i1 < cases1.length; i1++) {
    var v:* = cases1[i1];
    print("instant", "[" + v + "]", new Date(v).getTimezoneOffset(), new Date(v).getHours(), new Date(v).getMinutes(), new Date(v).toString(), new Date(v).toLocaleTimeString());
  }

  // Local fields and local text through UTC().
  print("local", new Date(2010, 0, 1).getTime(), new Date(2010, 6, 1).getTime(), Date.parse("Jul 1 2010 00:00:00"), new Date(2010, 6, 1).timezoneOffset);
}
