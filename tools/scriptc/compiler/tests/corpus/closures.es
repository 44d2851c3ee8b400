// Plain ECMAScript: constructors, prototypes, closures, arguments, rest and
// default parameters, named function expressions, and regular expressions.
function Counter(start) {
  this.value = start || 0;
}
Counter.prototype.next = function () {
  return ++this.value;
};
Counter.prototype.toString = function () {
  return "Counter(" + this.value + ")";
};

function makeAdders(n) {
  var adders = [];
  for (var i = 0; i < n; i++) {
    adders.push((function (k) {
      return function (x) { return x + k; };
    })(i));
  }
  return adders;
}

function sum() {
  var total = 0;
  for (var i = 0; i < arguments.length; i++) total += arguments[i];
  return total;
}

function join(sep = ",", ...items):String {
  return items.join(sep);
}

var fib = function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); };

function memo(fn) {
  var cache = {};
  return function (x) {
    if (x in cache) return cache[x];
    return cache[x] = fn(x);
  };
}

function words(text) {
  var re = /\b([a-z]+)\b/gi;
  var out = [];
  var m;
  while ((m = re.exec(text)) != null) out.push(m[1].toLowerCase());
  return out.length > 0 && /^\d+$/.test("123") ? out : null;
}

var c = new Counter(3);
c.next();
var a = makeAdders(3)[2](10);
var s = sum(1, 2, 3) + join("-", "a", "b").length + fib(10);
delete c.value;
var kind = typeof c, check = c instanceof Counter, bits = (s << 2) >>> 1 ^ ~s & 0xff | 1;
void memo(fib)(5);
