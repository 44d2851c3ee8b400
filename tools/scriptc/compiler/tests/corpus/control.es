// Statements: every loop form, labels, switch (dense and sparse), try with
// typed catches and finally, throw of any value.
function classify(v) {
  switch (typeof v) {
    case "number": return v % 2 == 0 ? "even" : "odd";
    case "string": return "text";
    case "object": return v === null ? "null" : "object";
    default: return "other";
  }
}

function weekday(n:int):String {
  switch (n) {
    case 0: return "sun";
    case 1: return "mon";
    case 2: return "tue";
    case 3: return "wed";
    case 4: return "thu";
    case 5: return "fri";
    case 6: return "sat";
  }
  return "?";
}

function search(grid:Array, want):Object {
  var found = null;
  rows: for (var r:int = 0; r < grid.length; r++) {
    var row:Array = grid[r];
    for (var c:int = 0; c < row.length; c++) {
      if (row[c] === undefined) continue rows;
      if (row[c] == want) {
        found = {row: r, col: c};
        break rows;
      }
    }
  }
  return found;
}

function careful(f:Function, log:Array):* {
  var attempts = 0;
  do {
    try {
      attempts++;
      return f(attempts);
    } catch (e:RangeError) {
      log.push("range " + e.message);
      continue;
    } catch (e:TypeError) {
      log.push("type");
      throw e;
    } catch (other) {
      log.push(other);
      break;
    } finally {
      log.push("done " + attempts);
    }
  } while (attempts < 3);
  return undefined;
}

function keys(o):String {
  var s = "";
  for (var k in o) {
    if (k.charAt(0) == "_") continue;
    s += k + ";";
  }
  var i = 0;
  while (true) {
    if (++i > 10) break;
  }
  return s;
}

try {
  throw {code: 7};
} catch (x) {
  trace(x.code);
}
