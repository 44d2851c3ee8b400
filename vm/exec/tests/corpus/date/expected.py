#!/usr/bin/env python3
"""Writes the Date programs of this folder and their expected output.

    python3 expected.py            write every NAME.es (or NAME.es.pending when
                                   that file exists), NAME.out and NAME.env
    python3 expected.py --check    only compare the local-time model below with
                                   the zone database (Python's zoneinfo)

Each program is a list of cases in a small subset of the script language that
this file can also evaluate in Python: `new Date(...)` becomes `new_Date(...)`,
a call of `Date(...)` becomes `call_Date(...)`, `var NAME:TYPE = ` becomes an
assignment. The model (class Date below) computes every expected value from
the rules of the VM's Date class, never from what the VM prints:

- time values are doubles of milliseconds since 1970-01-01 UTC; the calendar
  arithmetic (Day, DayFromYear, YearFromTime, MakeTime, MakeDay, MakeDate,
  the time clip) is the edition-3 arithmetic of the VM's Date class;
- local time is t + LocalTZA + DaylightSavingTA(t), and UTC(t) is
  t - LocalTZA - DaylightSavingTA(t - LocalTZA);
- the daylight adjustment follows the zone's current rule for every year (the
  POSIX rule in the footer of its zone file): for the year of t, daylight time
  holds while d = t + LocalTZA lies between the daylight transition and the
  standard transition minus one hour, both in local wall-clock time.

Where the model deliberately differs from history:
- the current rule applies to every year: New York used the first Sunday of
  April to the last Sunday of October until 2006, so a date such as
  1999-03-20 is daylight time here (GMT-0400) but was standard time then;
  Berlin ended daylight time in September before 1996;
- local fields inside the skipped hour of spring go through UTC() with the
  standard offset in d, which lands one hour earlier in standard time
  (Berlin 2007-03-25 02:30 becomes 01:30 GMT+0100); local fields inside the
  repeated hour of autumn give the later (standard-time) instant.
`--check` confirms that the model's local offsets agree with the zone
database for every hour of the years where the current rules hold (Berlin
since 1996, New York since 2007) and, as a sanity check, disagree for 1999 in
New York.

The parser reads "the seconds when those are unset" as: a bare number sets
the minutes when hours are set and minutes are not, else the seconds when
minutes are set and seconds are not, else the date. The other reading would
reject the text "Tue Jun 5 12:00:00 GMT-0700 2007", whose value is 19:00 UTC.
"""

import math
import os
import re
import sys
import time

NaN = float("nan")
Infinity = float("inf")
undefined = None
true = True
false = False

MS_PER_DAY = 8.64e7
MS_PER_HOUR = 3600000.0
MS_PER_MINUTE = 60000.0

MONTH_START = (
    (0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365),
    (0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366),
)
NAMES = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC"

# Zones: standard offset in minutes west of UTC (the bias) and the daylight
# and standard transitions as (month, week 1-5, week day, hour) of the rules
# "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0" and
# "AEST-10AEDT,M10.1.0,M4.1.0/3". Lagos ("WAT-1") keeps no daylight time;
# Lord Howe ("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0") shifts by half an hour,
# which the VM does not support, so it gets no daylight adjustment either.
ZONES = {
    "UTC": (0, None, None),
    "Europe/Berlin": (-60, (3, 5, 0, 2), (10, 5, 0, 3)),
    "America/New_York": (300, (3, 2, 0, 2), (11, 1, 0, 2)),
    "Australia/Sydney": (-600, (10, 1, 0, 2), (4, 1, 0, 3)),
    "Africa/Lagos": (-60, None, None),
    "Australia/Lord_Howe": (-630, None, None),
}
zone = ZONES["UTC"]


def is_nan(x):
    return x != x


def finite(x):
    return not (math.isnan(x) or math.isinf(x))


def to_integer(x):
    if is_nan(x):
        return 0.0
    if math.isinf(x):
        return x
    return float(math.trunc(x))


# --- calendar arithmetic ---------------------------------------------------

def day(t):
    return float(math.floor(t / MS_PER_DAY))


def time_within_day(t):
    return t % MS_PER_DAY


def day_from_year(y):
    y = int(y)
    return float(365 * (y - 1970) + (y - 1969) // 4 - (y - 1901) // 100 + (y - 1601) // 400)


def time_from_year(y):
    return day_from_year(y) * MS_PER_DAY


def leap(y):
    y = int(y)
    return 1 if (y % 4 == 0 and y % 100 != 0) or y % 400 == 0 else 0


def year_from_time(t):
    y = 1970 + int(day(t) // 365.2425)
    while time_from_year(y) > t:
        y -= 1
    while time_from_year(y + 1) <= t:
        y += 1
    return float(y)


def month_from_time(t):
    y = year_from_time(t)
    within = day(t) - day_from_year(y)
    table = MONTH_START[leap(y)]
    m = 0
    while m < 11 and table[m + 1] <= within:
        m += 1
    return float(m)


def date_from_time(t):
    y = year_from_time(t)
    within = day(t) - day_from_year(y)
    return within - MONTH_START[leap(y)][int(month_from_time(t))] + 1


def week_day(t):
    return (day(t) + 4) % 7


def hour_from_time(t):
    return float(math.floor((t + 0.5) / MS_PER_HOUR) % 24)


def min_from_time(t):
    return float(math.floor(t / MS_PER_MINUTE) % 60)


def sec_from_time(t):
    return float(math.floor(t / 1000) % 60)


def ms_from_time(t):
    return t % 1000


def make_time(h, m, s, ms):
    if not all(finite(v) for v in (h, m, s, ms)):
        return NaN
    return to_integer(h) * MS_PER_HOUR + to_integer(m) * MS_PER_MINUTE + to_integer(s) * 1000 + to_integer(ms)


def make_day(y, m, d):
    if not all(finite(v) for v in (y, m, d)):
        return NaN
    y, m, d = to_integer(y), to_integer(m), to_integer(d)
    ym = y + math.floor(m / 12)
    mn = int(m % 12)
    return day_from_year(ym) + MONTH_START[leap(ym)][mn] + d - 1


def make_date(dy, tm):
    if not (finite(dy) and finite(tm)):
        return NaN
    return dy * MS_PER_DAY + tm


def time_clip(v):
    if not finite(v) or abs(v) > 8.64e15:
        return NaN
    return to_integer(v) + 0.0


# --- time zone ---------------------------------------------------------------

def local_tza():
    return -zone[0] * MS_PER_MINUTE


def transition(rule, year):
    month, week, wday, hour = rule
    first = make_day(year, month - 1, 1)
    next_first = make_day(year, month, 1)
    d = first + (wday - week_day(make_date(first, 0)) + 7) % 7 + 7 * (week - 1)
    while d >= next_first:
        d -= 7
    return make_date(d, make_time(hour, 0, 0, 0))


def daylight_saving_ta(t):
    if zone[1] is None or is_nan(t):
        return 0.0
    y = year_from_time(t)
    start = transition(zone[1], y)
    end = transition(zone[2], y) - MS_PER_HOUR
    d = t + local_tza()
    if start < end:
        inside = start <= d < end
    else:
        inside = not (end <= d < start)
    return MS_PER_HOUR if inside else 0.0


def local_time(t):
    return t + local_tza() + daylight_saving_ta(t)


def utc(t):
    return t - local_tza() - daylight_saving_ta(t - local_tza())


# --- conversions of the script language -----------------------------------------

NUMBER_TEXT = re.compile(r"[+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?|Infinity)")


def to_number(v):
    if isinstance(v, Date):
        return v.valueOf()
    if v is None:
        return NaN
    if isinstance(v, bool):
        return 1.0 if v else 0.0
    if isinstance(v, (int, float)):
        return float(v)
    s = v.strip()
    if s == "":
        return 0.0
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", s):
        return float(int(s, 16))
    if NUMBER_TEXT.fullmatch(s):
        return float(s.replace("Infinity", "inf"))
    return NaN


def number_text(x):
    if is_nan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    if x == int(x) and abs(x) < 1e21:
        return str(int(x))
    text = repr(x)
    return re.sub(r"e([+-])0*(\d)", r"e\1\2", text).replace("e+", "e+")


def to_string(v):
    if isinstance(v, Date):
        return v.toString()
    if v is None:
        return "undefined"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return number_text(float(v))
    return v


def isNaN(v):
    return is_nan(to_number(v))


def Number(v):
    return to_number(v)


def String(v):
    return to_string(v)


# --- the Date class ------------------------------------------------------------

class Method:
    def __init__(self, name, owner):
        self.name, self.owner = name, owner

    def call(self, this, *args):
        return getattr(this, self.name)(*args)

    def __call__(self, *args):
        return getattr(self.owner, self.name)(*args)


class Prototype:
    """Date.prototype: a date whose time is NaN, reached through its functions."""
    def __getattr__(self, name):
        return Method(name, Date(NaN))


def field_property(getter, setter):
    return property(lambda self: getattr(self, getter)(), lambda self, v: getattr(self, setter)(v))


class Date:
    length = 7
    prototype = Prototype()

    def __init__(self, t):
        self.t = t

    # Statics.
    @staticmethod
    def UTC(*args):
        f = [to_number(a) for a in args[:7]]
        f += [NaN, NaN, 1.0, 0.0, 0.0, 0.0, 0.0][len(f):]
        return time_clip(from_fields(*f, True))

    @staticmethod
    def parse(v):
        return parse(to_string(v))

    # Arithmetic through the default value.
    def valueOf(self):
        return self.t

    def __add__(self, other):
        return self.toString() + to_string(other)

    def __radd__(self, other):
        return to_string(other) + self.toString()

    def __sub__(self, other):
        return self.t - to_number(other)

    def __rsub__(self, other):
        return to_number(other) - self.t

    def __mul__(self, other):
        return self.t * to_number(other)

    def __lt__(self, other):
        return self.t < to_number(other)

    def __le__(self, other):
        return self.t <= to_number(other)

    def __gt__(self, other):
        return self.t > to_number(other)

    def __ge__(self, other):
        return self.t >= to_number(other)

    def __eq__(self, other):
        if isinstance(other, Date):
            return self is other
        return self.t == to_number(other)

    __hash__ = object.__hash__

    def __getitem__(self, name):
        return getattr(self, name)

    # Getters.
    def _local(self):
        return local_time(self.t)

    def _field(self, t, fn):
        return NaN if is_nan(t) else fn(t)

    def getUTCFullYear(self): return self._field(self.t, year_from_time)
    def getUTCMonth(self): return self._field(self.t, month_from_time)
    def getUTCDate(self): return self._field(self.t, date_from_time)
    def getUTCDay(self): return self._field(self.t, week_day)
    def getUTCHours(self): return self._field(self.t, hour_from_time)
    def getUTCMinutes(self): return self._field(self.t, min_from_time)
    def getUTCSeconds(self): return self._field(self.t, sec_from_time)
    def getUTCMilliseconds(self): return self._field(self.t, ms_from_time)
    def getFullYear(self): return self._field(self._local(), year_from_time)
    def getMonth(self): return self._field(self._local(), month_from_time)
    def getDate(self): return self._field(self._local(), date_from_time)
    def getDay(self): return self._field(self._local(), week_day)
    def getHours(self): return self._field(self._local(), hour_from_time)
    def getMinutes(self): return self._field(self._local(), min_from_time)
    def getSeconds(self): return self._field(self._local(), sec_from_time)
    def getMilliseconds(self): return self._field(self._local(), ms_from_time)

    def getTimezoneOffset(self):
        return (self.t - self._local()) / MS_PER_MINUTE

    def getTime(self):
        return self.t

    # Setters.
    def setTime(self, v=None):
        self.t = time_clip(to_number(v))
        return self.t

    def _set(self, index, args):
        is_utc = index < 0
        first = abs(index) - 1
        base = self.t if is_utc else local_time(self.t)
        fields = [year_from_time, month_from_time, date_from_time, hour_from_time,
                  min_from_time, sec_from_time, ms_from_time]
        given = {}
        for i, a in enumerate(args):
            if first + i > 6:
                break
            v = to_number(a)
            if is_nan(v):
                self.t = NaN
                return NaN
            given[first + i] = v
        if first <= 2:
            if is_nan(self.t):
                if 0 not in given:
                    return NaN
                base = 0.0
            f = [given[k] if k in given else fields[k](base) for k in range(3)]
            result = make_date(make_day(*f), time_within_day(base))
        else:
            if is_nan(base):
                return NaN
            f = [given[k] if k in given else fields[k](base) for k in range(3, 7)]
            result = make_date(day(base), make_time(*f))
        if not is_utc:
            result = utc(result)
        self.t = time_clip(result)
        return self.t

    def setFullYear(self, *a): return self._set(1, a)
    def setMonth(self, *a): return self._set(2, a)
    def setDate(self, *a): return self._set(3, a)
    def setHours(self, *a): return self._set(4, a)
    def setMinutes(self, *a): return self._set(5, a)
    def setSeconds(self, *a): return self._set(6, a)
    def setMilliseconds(self, *a): return self._set(7, a)
    def setUTCFullYear(self, *a): return self._set(-1, a)
    def setUTCMonth(self, *a): return self._set(-2, a)
    def setUTCDate(self, *a): return self._set(-3, a)
    def setUTCHours(self, *a): return self._set(-4, a)
    def setUTCMinutes(self, *a): return self._set(-5, a)
    def setUTCSeconds(self, *a): return self._set(-6, a)
    def setUTCMilliseconds(self, *a): return self._set(-7, a)

    fullYear = field_property("getFullYear", "setFullYear")
    fullYearUTC = field_property("getUTCFullYear", "setUTCFullYear")
    month = field_property("getMonth", "setMonth")
    monthUTC = field_property("getUTCMonth", "setUTCMonth")
    date = field_property("getDate", "setDate")
    dateUTC = field_property("getUTCDate", "setUTCDate")
    hours = field_property("getHours", "setHours")
    hoursUTC = field_property("getUTCHours", "setUTCHours")
    minutes = field_property("getMinutes", "setMinutes")
    minutesUTC = field_property("getUTCMinutes", "setUTCMinutes")
    seconds = field_property("getSeconds", "setSeconds")
    secondsUTC = field_property("getUTCSeconds", "setUTCSeconds")
    milliseconds = field_property("getMilliseconds", "setMilliseconds")
    millisecondsUTC = field_property("getUTCMilliseconds", "setUTCMilliseconds")
    day = property(lambda self: self.getDay())
    dayUTC = property(lambda self: self.getUTCDay())
    time = field_property("getTime", "setTime")
    timezoneOffset = property(lambda self: self.getTimezoneOffset())

    # Text forms.
    def _format(self, form):
        t = self.t
        if is_nan(t):
            return "Invalid Date"
        lt = t if form == 6 else local_time(t)
        offset = math.trunc((lt - t) / MS_PER_MINUTE)
        sign = "+" if offset >= 0 else "-"
        oh, om = divmod(abs(offset), 60)
        wd = NAMES[(12 + int(week_day(lt))) * 3:][:3]
        mo = NAMES[int(month_from_time(lt)) * 3:][:3]
        date, year = int(date_from_time(lt)), int(year_from_time(lt))
        h, m, s = int(hour_from_time(lt)), int(min_from_time(lt)), int(sec_from_time(lt))
        clock = "%02d:%02d:%02d" % (h, m, s)
        gmt = "GMT%s%02d%02d" % (sign, oh, om)
        h12 = "%02d:%02d:%02d %sM" % (h % 12 or 12, m, s, "A" if h < 12 else "P")
        return [
            "%s %s %d %s %s %d" % (wd, mo, date, clock, gmt, year),
            "%s %s %d %d" % (wd, mo, date, year),
            "%s %s" % (clock, gmt),
            "%s %s %d %d %s" % (wd, mo, date, year, h12),
            "%s %s %d %d" % (wd, mo, date, year),
            h12,
            "%s %s %d %s %d UTC" % (wd, mo, date, clock, year),
        ][form]

    def toString(self): return self._format(0)
    def toDateString(self): return self._format(1)
    def toTimeString(self): return self._format(2)
    def toLocaleString(self): return self._format(3)
    def toLocaleDateString(self): return self._format(4)
    def toLocaleTimeString(self): return self._format(5)
    def toUTCString(self): return self._format(6)


def from_fields(year, month, date, hours, minutes, seconds, ms, is_utc):
    if year < 100:
        year += 1900
    t = make_date(make_day(year, month, date), make_time(hours, minutes, seconds, ms))
    return t if is_utc else utc(t)


def now():
    return float(math.floor(time.time() * 1000))


def new_Date(*args):
    if not args:
        return Date(now())
    if len(args) == 1:
        a = args[0]
        return Date(time_clip(parse(a) if isinstance(a, str) else to_number(a)))
    f = [to_number(a) for a in args[:7]]
    f += [NaN, NaN, 1.0, 0.0, 0.0, 0.0, 0.0][len(f):]
    return Date(time_clip(from_fields(*f, False)))


def call_Date(*args):
    return Date(now()).toString()


# --- the parser --------------------------------------------------------------

def parse(s):
    year = month = date = hours = minutes = seconds = None
    offset = None
    sep = None
    i, n = 0, len(s)

    def blank(c):
        return c <= " "

    while i < n:
        c = s[i]
        if blank(c) or c in ",-":
            if c == "-" and i + 1 < n and s[i + 1].isdigit():
                sep = "-"
            i += 1
            continue
        if c in "+/:":
            sep = c
            i += 1
            continue
        if "0" <= c <= "9":
            j = i
            while j < n and "0" <= s[j] <= "9":
                j += 1
            num = int(s[i:j])
            after = s[j] if j < n else ""
            i = j
            if sep in ("+", "-"):
                minutes_off = (num // 100) * 60 + num % 100 if num > 23 else num * 60
                if offset is not None and offset != 0:
                    return NaN
                offset = -minutes_off if sep == "+" else minutes_off
            elif num >= 70 or (sep == "/" and month is not None and date is not None and year is None):
                if year is not None:
                    return NaN
                if after and not (blank(after) or after in ",/"):
                    return NaN
                year = num + 1900 if num < 100 else num
            elif after == "/":
                if month is None:
                    month = num - 1
                elif date is None:
                    date = num
                else:
                    return NaN
            elif after == ":":
                if hours is None:
                    hours = num
                elif minutes is None:
                    minutes = num
                else:
                    return NaN
            else:
                if after and not (blank(after) or after in ",-"):
                    return NaN
                if hours is not None and minutes is None:
                    minutes = num
                elif minutes is not None and seconds is None:
                    seconds = num
                elif date is None:
                    date = num
                else:
                    return NaN
            sep = None
            continue
        j = i + 1
        while j < n and s[j].isascii() and s[j].isalpha():
            j += 1
        word = s[i:j]
        i = j
        if len(word) == 3:
            k = NAMES.find(word)
            if k < 0 or k % 3:
                return NaN
            k //= 3
            if k < 12:
                month = k
            elif word == "UTC":
                offset = 0
        elif len(word) == 2 and word in ("AM", "PM"):
            if hours is None or not 0 <= hours <= 12:
                return NaN
            if word == "AM" and hours == 12:
                hours = 0
            elif word == "PM" and hours != 12:
                hours += 12
        else:
            return NaN
    if year is None or month is None or date is None:
        return NaN
    t = make_date(make_day(year, month, date), make_time(hours or 0, minutes or 0, seconds or 0, 0))
    if offset is not None:
        return t + offset * MS_PER_MINUTE
    return utc(t)


# --- programs ------------------------------------------------------------------

class C:
    """A comment line."""
    def __init__(self, text):
        self.text = text


class S:
    """A statement."""
    def __init__(self, code):
        self.code = code


class P:
    """print(label, expressions...)."""
    def __init__(self, label, *exprs):
        self.label, self.exprs = label, exprs


class T:
    """A table: for each value, print(label, "[" + value + "]", expressions of it...)."""
    def __init__(self, label, var, values, *exprs):
        self.label, self.var, self.values, self.exprs = label, var, values, exprs


def q(s):
    return '"' + s + '"'


def to_python(code):
    code = code.replace("new Date(", "new_Date(")
    code = re.sub(r"(?<![\w.])Date\(", "call_Date(", code)
    code = re.sub(r"\bvar (\w+)(:[\w*]+)? = ", r"\1 = ", code)
    return code


def es_source(name, description, cases):
    lines = ["// " + l for l in description] + [
        "// Written by expected.py, which also computes " + name + ".out; edit the cases there.",
        "package {",
    ]
    tables = 0
    declared = set()

    def declare(code):
        m = re.match(r"var (\w+)(:[\w*]+)? = ", code)
        if m and m.group(1) in declared:
            return code[len("var "):].replace(m.group(2) or "", "", 1)
        if m:
            declared.add(m.group(1))
        return code

    for case in cases:
        if isinstance(case, C):
            lines.append("")
            lines.append("  // " + case.text)
        elif isinstance(case, S):
            lines.append("  " + declare(case.code) + ";")
        elif isinstance(case, P):
            lines.append("  print(" + ", ".join([q(case.label)] + list(case.exprs)) + ");")
        else:
            tables += 1
            arr, idx = "cases%d" % tables, "i%d" % tables
            lines.append("  var %s:Array = [" % arr)
            lines += ["    " + v + "," for v in case.values[:-1]] + ["    " + case.values[-1]]
            lines.append("  ];")
            lines.append("  for (var %s:int = 0; %s < %s.length; %s++) {" % (idx, idx, arr, idx))
            lines.append("    " + declare("var %s:* = %s[%s]" % (case.var, arr, idx)) + ";")
            args = [q(case.label), '"[" + %s + "]"' % case.var] + list(case.exprs)
            lines.append("    print(" + ", ".join(args) + ");")
            lines.append("  }")
    lines.append("}")
    return "\n".join(lines) + "\n"


def run(cases):
    env = dict(globals())
    out = []

    # print receives every argument before it converts any: a date printed
    # after a setter in the same call shows the date after that setter.
    def emit(head, exprs):
        values = [eval(to_python(e), env) for e in exprs]
        out.append(" ".join(head + [to_string(v) for v in values]))

    for case in cases:
        if isinstance(case, S):
            exec(to_python(case.code), env)
        elif isinstance(case, P):
            emit([case.label], case.exprs)
        elif isinstance(case, T):
            for v in case.values:
                env[case.var] = eval(to_python(v), env)
                emit([case.label, "[" + to_string(env[case.var]) + "]"], case.exprs)
    return "".join(l + "\n" for l in out)


def utc_ms(*fields):
    """Date.UTC as script text."""
    return "Date.UTC(" + ", ".join(str(f) for f in fields) + ")"


# Construction, calling the class, Date.UTC and arithmetic through valueOf.
CONSTRUCT = [
    C("No argument: the current time (only its kind is stable)."),
    S("var now:Date = new Date()"),
    P("now", "isNaN(now.getTime())", "now.getTime() > 1.6e12", "now.getFullYear() >= 2020"),
    C("Called as a function: the current time as text; arguments are ignored."),
    P("call", "isNaN(Date.parse(Date()))", "Date.parse(Date(2007, 0)) > 1.6e12", "Date.length"),
    C("One number: a time value, clipped to 8.64e15 either way."),
    T("number", "v",
      ["0", "1181044800000", "-1", "1.9", "-1.9", "8.64e15", "-8.64e15", "8.64e15 + 1", "NaN", "Infinity",
       "-Infinity", "-0", '"x"'],
      "new Date(v).getTime()", "new Date(v).toUTCString()"),
    P("number-string", 'new Date(true).getTime()', 'new Date(undefined).getTime()'),
    S("var copy:Date = new Date(new Date(86400000))"),
    P("date-arg", "copy.getTime()"),
    C("One string: parsed (a string holding a number is not a time value)."),
    T("string", "v",
      ['"Tue Jun 5 12:00:00 GMT-0700 2007"', '"6/5/2007"', '"86400000"', '""'],
      "new Date(v).getTime()"),
    C("Two to seven fields in local time; date defaults to 1, the rest to 0."),
    P("fields", "new Date(2007, 0).getTime()", "new Date(2007, 5, 5).getTime()",
      "new Date(2007, 5, 5, 12).getTime()", "new Date(2007, 5, 5, 12, 30).getTime()",
      "new Date(2007, 5, 5, 12, 30, 45).getTime()", "new Date(2007, 5, 5, 12, 30, 45, 678).getTime()",
      "new Date(2007, 5, 5, 12, 30, 45, 678, 999).getTime()"),
    P("fields-text", "new Date(2007, 0)", '"|"', "new Date(2007, 5, 5, 12, 30, 45, 678)"),
    C("Years below 100 have 1900 added, negative ones too."),
    T("year", "v", ["99", "0", "-5", "100", "-101", "1899.9"],
      "new Date(v, 0).getFullYear()", "Date.UTC(v, 0)"),
    C("Fields overflow into the next larger field; fractions are cut toward zero."),
    P("overflow", "new Date(2007, 12, 1).toDateString()", "new Date(2007, -1, 1).toDateString()",
      "new Date(2007, 1, 29).toDateString()", "new Date(2008, 1, 29).toDateString()",
      "new Date(2007, 0, 0).toDateString()", "new Date(2007, 0, 1, 25, 61, 61, 1001).toString()",
      "new Date(2007, 5.9, 5.9, 12.9).toString()"),
    C("A non-finite field or a time beyond the clip gives an invalid date."),
    P("invalid", "new Date(2007, NaN).getTime()", "new Date(2007, 0, undefined).getTime()",
      "new Date(2007, 0, 1, Infinity).getTime()", "new Date(275760, 8, 14).getTime()",
      "new Date(275760, 8, 12).getTime()", "new Date(-273721, 3, 19).getTime()",
      "new Date(-273721, 3, 20, 23).getTime()", "new Date(2007, 0, 1, 0, 0, 0, 8.64e15 * 2)"),
    C("Date.UTC takes the fields in UTC and clips."),
    P("UTC", utc_ms(2007, 0), utc_ms(2007, 5, 5), utc_ms(2007, 5, 5, 19, 0, 0, 1), utc_ms(99, 11, 31),
      utc_ms(-1, 0), utc_ms(1969, 11, 31, 23, 59, 59, 999), utc_ms(2007, 13, 1), utc_ms(2007, "NaN"),
      utc_ms(275760, 8, 13, 24), utc_ms(275760, 8, 13, 24, 0, 0, 1), utc_ms('"2007"', '"5"', '"5"')),
    C("Arithmetic goes through valueOf; + with a date joins texts."),
    S("var d1:Date = new Date(2007, 5, 5, 12)"),
    S("var d2:Date = new Date(2007, 5, 4, 12)"),
    S("var d3:Date = new Date(2007, 5, 5, 12)"),
    P("minus", "d1 - d2", "d2 - d1", "d1 - 0", "1000 - d1", "d1 * 1", "Number(d1)", "d1.valueOf()"),
    P("plus", "d1 + 0"),
    P("plus-string", '"at " + d2'),
    P("plus-dates", "d1 + d2"),
    P("compare", "d1 > d2", "d1 < d2", "d1 >= d3", "d1 <= d3", "d1 == d3", "d1 == d1", "d1 == d1.getTime()"),
    P("invalid-arith", "new Date(NaN) - d1", "new Date(NaN) < d1", "new Date(NaN) >= d1",
      "isNaN(new Date(NaN))", "isNaN(d1)"),
]

# Getters, the field properties and the setters.
FIELDS = [
    C("Every getter of one instant, in UTC and local time."),
    S("var d:Date = new Date(" + utc_ms(2007, 5, 5, 19, 4, 5, 6) + ")"),
    P("utc", "d.getUTCFullYear()", "d.getUTCMonth()", "d.getUTCDate()", "d.getUTCDay()", "d.getUTCHours()",
      "d.getUTCMinutes()", "d.getUTCSeconds()", "d.getUTCMilliseconds()"),
    P("local", "d.getFullYear()", "d.getMonth()", "d.getDate()", "d.getDay()", "d.getHours()", "d.getMinutes()",
      "d.getSeconds()", "d.getMilliseconds()"),
    P("offset-time", "d.getTimezoneOffset()", "d.getTime()", "d.valueOf()"),
    P("props-utc", "d.fullYearUTC", "d.monthUTC", "d.dateUTC", "d.dayUTC", "d.hoursUTC", "d.minutesUTC",
      "d.secondsUTC", "d.millisecondsUTC"),
    P("props-local", "d.fullYear", "d.month", "d.date", "d.day", "d.hours", "d.minutes", "d.seconds",
      "d.milliseconds", "d.time", "d.timezoneOffset"),
    C("Around midnight, New Year and the epoch in UTC and local time."),
    T("instant", "v", [utc_ms(2006, 11, 31, 23, 59, 59, 999), utc_ms(2007, 0, 1), "0", "-1", utc_ms(2007, 0, 1, 3),
                       utc_ms(2000, 1, 29, 12), utc_ms(1900, 1, 28, 12), utc_ms(1600, 1, 29, 12),
                       utc_ms(2008, 11, 31, 12), utc_ms(1896, 11, 31, 12), utc_ms(2100, 1, 28, 12) + " + 86400000",
                       utc_ms(-1, 0, 1), "8.64e15", "-8.64e15"],
      "new Date(v).getUTCFullYear()", "new Date(v).getUTCMonth()", "new Date(v).getUTCDate()",
      "new Date(v).getUTCDay()", "new Date(v).getUTCHours()", "new Date(v).getFullYear()",
      "new Date(v).getMonth()", "new Date(v).getDate()", "new Date(v).getDay()", "new Date(v).getHours()",
      "new Date(v).getMilliseconds()", "new Date(v).getTimezoneOffset()"),
    C("Winter and summer offsets."),
    P("offsets", "new Date(2007, 0, 15).getTimezoneOffset()", "new Date(2007, 6, 15).getTimezoneOffset()"),
    C("An invalid date answers NaN everywhere."),
    S("var bad:Date = new Date(NaN)"),
    P("invalid", "bad.getFullYear()", "bad.getUTCMonth()", "bad.getDay()", "bad.getHours()",
      "bad.getUTCMilliseconds()", "bad.getTimezoneOffset()", "bad.getTime()", "bad.fullYear", "bad.time"),
    C("Local setters: overflow, fewer and more arguments."),
    S("var s:Date = new Date(2007, 0, 31, 10, 20, 30, 400)"),
    P("setMonth-1", "s.setMonth(1)", "s"),
    S("s = new Date(2007, 0, 31, 10, 20, 30, 400)"),
    P("setMonth-2", "s.setMonth(13, 5)", "s"),
    P("setFullYear", "s.setFullYear(2008, 1, 30)", "s"),
    P("setFullYear-99", "s.setFullYear(99)", "s.getFullYear()", "s"),
    P("setFullYear-neg", "s.setFullYear(-50)", "s.getFullYear()", "s"),
    S("s = new Date(2007, 0, 31, 10, 20, 30, 400)"),
    P("setDate-0", "s.setDate(0)", "s"),
    P("setDate-32", "s.setDate(32)", "s"),
    P("setHours-25", "s.setHours(25)", "s"),
    P("setHours-4", "s.setHours(-1, 59, 59, 999)", "s"),
    P("setMinutes-90", "s.setMinutes(90)", "s"),
    P("setMinutes-2", "s.setMinutes(0, 0)", "s"),
    P("setSeconds-3600", "s.setSeconds(3600)", "s"),
    P("setSeconds-3", "s.setSeconds(1, 2, 3)", "s.getMilliseconds()"),
    P("setMilliseconds--1", "s.setMilliseconds(-1)", "s"),
    P("setMilliseconds-2", "s.setMilliseconds(1000, 5)", "s"),
    P("setHours-more", "s.setHours(1, 2, 3, 4, 5)", "s.getMilliseconds()", "s"),
    P("setters-none", "s.setMonth()", "s.setHours()", "s.setMilliseconds()", "s.setUTCDate()", "s"),
    P("setters-strings", 's.setMonth("3")', 's.setHours("7", "8")', "s"),
    P("setter-clip", "new Date(0).setUTCFullYear(275761)", "new Date(0).setUTCMilliseconds(1.7)",
      "new Date(0).setUTCMilliseconds(-1.7)", "new Date(8.64e15).setUTCMilliseconds(1)"),
    C("UTC setters keep the other fields of the time value itself."),
    S("var u:Date = new Date(" + utc_ms(2007, 0, 31, 23, 30) + ")"),
    P("setUTCMonth", "u.setUTCMonth(1)", "u.toUTCString()"),
    P("setUTCFullYear", "u.setUTCFullYear(2008, 1, 29)", "u.toUTCString()"),
    P("setUTCDate", "u.setUTCDate(366)", "u.toUTCString()"),
    P("setUTCHours", "u.setUTCHours(48, 1, 2, 3)", "u.toUTCString()", "u.getUTCMilliseconds()"),
    P("setUTCMinutes", "u.setUTCMinutes(-1)", "u.toUTCString()"),
    P("setUTCSeconds", "u.setUTCSeconds(59, 999)", "u.toUTCString()"),
    P("setUTCMilliseconds", "u.setUTCMilliseconds(86400000)", "u.toUTCString()"),
    C("A NaN argument makes the date invalid at once."),
    T("nan-arg", "v", ['"setFullYear"', '"setMonth"', '"setDate"', '"setHours"', '"setMinutes"', '"setSeconds"',
                       '"setMilliseconds"', '"setUTCFullYear"', '"setUTCHours"'],
      "new Date(2007, 0)[v](NaN)", 'new Date(2007, 0)[v](1, "x")'),
    S("var n:Date = new Date(2007, 0)"),
    P("nan-then", "n.setHours(NaN)", "n.getTime()", "n.setHours(5)", "n.getTime()"),
    C("Setters on an invalid date: date fields need a year, time fields stay invalid."),
    S("var inv:Date = new Date(NaN)"),
    P("invalid-setMonth", "inv.setMonth(5)", "inv.setDate(1)", "inv.setUTCMonth(5)", "inv.setHours(1)",
      "inv.setUTCMinutes(1)", "inv.setMilliseconds(1)"),
    P("invalid-setFullYear", "inv.setFullYear(2000)", "inv"),
    S("inv = new Date(NaN)"),
    P("invalid-setFullYear-2", "inv.setFullYear(2000, 5)", "inv"),
    S("inv = new Date(NaN)"),
    P("invalid-setUTCFullYear", "inv.setUTCFullYear(2000)", "inv.toUTCString()"),
    S("inv = new Date(NaN)"),
    P("invalid-setFullYear-NaN", "inv.setFullYear(NaN)", "inv.setFullYear()", "inv.getTime()"),
    C("setTime clips."),
    S("var c:Date = new Date(0)"),
    T("setTime", "v", ["1.5", "-1.5", "8.64e15", "8.64e15 + 1", "-8.64e15 - 1", "NaN", '"1000"', "undefined"],
      "c.setTime(v)", "c.getTime()"),
    P("setTime-none", "c.setTime()", "c.getTime()"),
    C("Field properties set through the setters."),
    S("var p:Date = new Date(2007, 0, 1)"),
    S("p.fullYear = 2008"),
    S("p.month = 1"),
    S("p.date = 29"),
    S("p.hours = 13"),
    S("p.minutes = 14"),
    S("p.seconds = 15"),
    S("p.milliseconds = 16"),
    P("props-set", "p", "p.getMilliseconds()"),
    S("p.monthUTC = 2"),
    S("p.dateUTC = 1"),
    S("p.hoursUTC = 0"),
    S("p.minutesUTC = 0"),
    S("p.secondsUTC = 0"),
    S("p.millisecondsUTC = 0"),
    S("p.fullYearUTC = 2009"),
    P("props-set-utc", "p.toUTCString()", "p.getTime()"),
    S("p.time = 86400000"),
    P("props-time", "p.getTime()"),
    C("The prototype functions reach the same natives."),
    S("var pr:Date = new Date(2007, 5, 5)"),
    P("prototype", "Date.prototype.getTime.call(pr)", "Date.prototype.getDate.call(pr)",
      "Date.prototype.setHours.call(pr, 5, 6)", "Date.prototype.toString.call(pr)",
      "Date.prototype.valueOf.call(pr)"),
    P("prototype-object", "Date.prototype.getTime()", "Date.prototype.getFullYear()", "Date.prototype.toString()"),
    S("var o:* = new Date(2007, 5, 5)"),
    P("untyped", "o.getMonth()", "o.setDate(6)", "o.toDateString()", "o.fullYear", "o.time"),
]

TEXT_INSTANTS = [utc_ms(2007, 5, 5, 19), utc_ms(2007, 0, 1), utc_ms(2007, 11, 31, 23, 59, 59, 999),
                 utc_ms(2007, 5, 5, 11, 5, 9), utc_ms(2007, 5, 5, 12), "0", "-1",
                 utc_ms(1900, 0, 1),
                 "8.64e15", "-8.64e15", "NaN"]

# The seven text forms.
TEXT = [
    C("All seven forms of instants in summer, winter, around midnight and noon, and at the limits."),
    T("form", "v", TEXT_INSTANTS,
      "new Date(v).toString()", '"|"', "new Date(v).toDateString()", '"|"', "new Date(v).toTimeString()",
      '"|"', "new Date(v).toLocaleString()", '"|"', "new Date(v).toLocaleDateString()", '"|"',
      "new Date(v).toLocaleTimeString()", '"|"', "new Date(v).toUTCString()"),
    C("Local hours across the day in the 12-hour forms."),
    T("12h", "v", ["0", "1", "11", "12", "13", "23"],
      "new Date(2007, 0, 1, v, 7, 8).toLocaleTimeString()", "new Date(2007, 0, 1, v).toTimeString()"),
    C("Years of any size and sign print in full."),
    S("var y:Date = new Date(2007, 0, 1)"),
    P("year-5", "y.setFullYear(5)", "y"),
    P("year--50", "y.setFullYear(-50)", "y.toUTCString()"),
    P("year-12345", "y.setFullYear(12345)", "y.toDateString()"),
    C("The text of the date itself, by conversion."),
    S("var d:Date = new Date(2007, 5, 5, 12)"),
    P("convert", "d", '"|"', "String(d)", '"|"', '"" + d', '"|"', "Date.prototype.toUTCString.call(d)"),
    P("invalid", "new Date(NaN)", "String(new Date(NaN))", "new Date(NaN).toUTCString()",
      "new Date(NaN).toLocaleTimeString()"),
]

# Date.parse and construction from text.
PARSE_TEXTS = [
    # The forms the class writes, read back.
    "Tue Jun 5 12:00:00 GMT-0700 2007",
    "Tue Jun 5 19:00:00 2007 UTC",
    "Tue Jun 5 2007 12:00:00 PM",
    "Tue Jun 5 2007",
    "Jun 5 2007 12:00:00 GMT+0200",
    # Numbers with slashes; the year position.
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
    # AM and PM.
    "Jun 5 2007 12:30 AM",
    "Jun 5 2007 12:30 PM",
    "Jun 5 2007 1:30 PM",
    "Jun 5 2007 0:30 AM",
    "Jun 5 2007 11:59:59 PM",
    "Jun 5 2007 13:00 PM",
    "PM Jun 5 2007 12:00",
    "Jun 5 2007 pm 1:00",
    "Jun 5 2007 1:00 PX",
    # Offsets: hhmm, hh, UTC and GMT words, two offsets.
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
    # Tabs separate like spaces; a second month name replaces the first.
    "Jun\t5\t2007",
    "Jun Jul 5 2007",
    # Failures: a second year, missing fields, unknown words and characters.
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
    "x",
]

PARSE = [
    C("Each text through Date.parse and new Date(text); offsets give UTC, their absence local time."),
    T("parse", "v", [q(t) for t in PARSE_TEXTS], "Date.parse(v)", "new Date(v).getTime()"),
    C("The argument of Date.parse is converted to a string first."),
    P("convert", "Date.parse(new Date(2007, 5, 5))", "Date.parse(1181044800000)", "Date.parse(undefined)"),
]


MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
               "October", "November", "December"]


def transition_program(day_fields, switch_utc, local_minutes):
    y, m, d = day_fields
    instants = []
    for minutes in (-90, -60, -30, -1, 0, 1, 30, 59, 60, 61, 90):
        instants.append("%s + %d" % (utc_ms(*switch_utc), minutes * 60000) if minutes >= 0
                        else "%s - %d" % (utc_ms(*switch_utc), -minutes * 60000))
    return [
        C("Instants around the switch: local fields, offset and text."),
        T("instant", "v", instants, "new Date(v).getHours()", "new Date(v).getMinutes()",
          "new Date(v).getSeconds()", "new Date(v).getTimezoneOffset()", "new Date(v).toString()"),
        C("Local fields on that day, in minutes after midnight, through UTC()."),
        T("local", "v", [str(x) for x in local_minutes],
          "new Date(%d, %d, %d, 0, v).getTime()" % (y, m, d),
          "new Date(%d, %d, %d, 0, v).toString()" % (y, m, d),
          "new Date(%d, %d, %d, 0, v).toUTCString()" % (y, m, d)),
        C("Setters that land on the switch."),
        S("var s:Date = new Date(%d, %d, %d, 12)" % (y, m, d - 1)),
        P("setDate", "s.setDate(%d)" % d, "s"),
        P("setHours-0", "s.setHours(0)", "s"),
        P("setHours-switch", "s.setHours(%d, 30)" % (local_minutes[3] // 60), "s"),
        P("setUTCHours", "s.setUTCHours(%d)" % switch_utc[3], "s"),
        P("hours-prop", "s.hours", "s.hoursUTC", "s.timezoneOffset"),
        C("Whole days across the switch: 23, 24 or 25 hours apart."),
        P("day-length", "(new Date(%d, %d, %d + 1) - new Date(%d, %d, %d)) / 3600000" % (y, m, d, y, m, d),
          "(new Date(%d, %d, %d) - new Date(%d, %d, %d - 1)) / 3600000" % (y, m, d, y, m, d)),
        C("Parsed local text on that day."),
        T("parse", "v", [q("%s %d %d %s" % (NAMES[m * 3:m * 3 + 3], d, y, hm)) for hm in
                         ("00:30:00", "%02d:30:00" % (local_minutes[3] // 60), "04:00:00", "12:00:00")],
          "Date.parse(v)", "new Date(Date.parse(v)).toString()"),
    ]


def years_table(*month_days):
    """Offsets at noon of days whose side of the switch changes from year to year, years visited out of order."""
    return [C("Days near the switches, whose side changes with the year; years out of order."),
            T("years", "v", ["2007", "2008", "2007", "2012", "2009", "2012", "2037", "2008"],
              *["new Date(v, %d, %d, 12).getTimezoneOffset()" % md for md in month_days])]


BERLIN_EXTRA = years_table((2, 26), (9, 26)) + [
    C("Outside the years of today's rule the rule still applies (history differed before 1996)."),
    P("old-rule", "new Date(" + utc_ms(1995, 9, 15, 12) + ")"),
]

NEW_YORK_EXTRA = years_table((2, 10), (10, 3)) + [
    C("Outside the years of today's rule the rule still applies: in 1999 daylight time began in April,"),
    C("but here March 20 1999 is already daylight time."),
    P("old-rule", "new Date(" + utc_ms(1999, 2, 20, 12) + ")", '"|"', "new Date(" + utc_ms(1999, 10, 2, 12) + ")"),
]

ZONE_FILES = {"UTC": "utc", "Europe/Berlin": "berlin", "America/New_York": "newyork"}

PROGRAMS = []
for zname, suffix in ZONE_FILES.items():
    for topic, text, cases in (
            ("construct", "Date construction, calling the class, Date.UTC and arithmetic through valueOf",
             CONSTRUCT),
            ("fields", "Date getters, field properties and setters", FIELDS),
            ("text", "The seven text forms of Date", TEXT),
            ("parse", "Date.parse and construction from text", PARSE)):
        PROGRAMS.append(("%s-%s" % (topic, suffix), zname, ["%s, under TZ=%s." % (text, zname)], cases))
# Transition days: (day fields, UTC fields of the switch, local minutes after
# midnight to build), the skipped hour first. Sydney's daylight time spans the
# turn of the year.
SKIPPED_MINUTES = [60, 119, 120, 150, 180, 210]
for name, zname, days, extra in (
        ("transition-berlin", "Europe/Berlin",
         [((2007, 2, 25), (2007, 2, 25, 1), SKIPPED_MINUTES), ((2007, 9, 28), (2007, 9, 28, 1), SKIPPED_MINUTES)],
         BERLIN_EXTRA),
        ("transition-newyork", "America/New_York",
         [((2007, 2, 11), (2007, 2, 11, 7), SKIPPED_MINUTES), ((2007, 10, 4), (2007, 10, 4, 6), [0, 59, 60, 90, 120, 150])],
         NEW_YORK_EXTRA),
        ("transition-sydney", "Australia/Sydney",
         [((2010, 9, 3), (2010, 9, 2, 16), SKIPPED_MINUTES), ((2010, 3, 4), (2010, 3, 3, 16), SKIPPED_MINUTES)],
         years_table((9, 3), (3, 4)) + [C("New Year in daylight time: the rule is taken from the UTC year of the instant."),
          P("new-year", "new Date(" + utc_ms(2010, 11, 31, 13, 30) + ")", '"|"',
            "new Date(" + utc_ms(2011, 0, 1, 13, 30) + ")")])):
    (spring, _, _), (autumn, _, _) = days
    description = ["Both daylight-saving switches of %d under TZ=%s: the hour skipped on" % (spring[0], zname),
                   "%s %d and the hour repeated on %s %d." % (MONTH_NAMES[spring[1]], spring[2],
                                                             MONTH_NAMES[autumn[1]], autumn[2])]
    PROGRAMS.append((name, zname, description, sum((transition_program(*d) for d in days), []) + extra))

# Zones without a supported daylight rule: the standard offset all year.
STEADY = [
    C("Offsets and texts in every season and across midnight."),
    T("instant", "v", [utc_ms(2010, 0, 15, 12), utc_ms(2010, 3, 4, 15, 30), utc_ms(2010, 6, 15, 12),
                       utc_ms(2010, 9, 3, 16, 30), utc_ms(2010, 11, 31, 23)],
      "new Date(v).getTimezoneOffset()", "new Date(v).getHours()", "new Date(v).getMinutes()",
      "new Date(v).toString()", "new Date(v).toLocaleTimeString()"),
    C("Local fields and local text through UTC()."),
    P("local", "new Date(2010, 0, 1).getTime()", "new Date(2010, 6, 1).getTime()",
      'Date.parse("Jul 1 2010 00:00:00")', "new Date(2010, 6, 1).timezoneOffset"),
]
for name, zname in (("steady-lagos", "Africa/Lagos"), ("steady-lordhowe", "Australia/Lord_Howe")):
    PROGRAMS.append((name, zname, ["Offsets under TZ=%s, a zone without a supported daylight rule." % zname],
                     STEADY))

# --- comparison with the zone database ---------------------------------------------

def check():
    from datetime import datetime, timezone
    from zoneinfo import ZoneInfo
    global zone
    problems = 0
    for zname, years in (("Europe/Berlin", range(1996, 2031)), ("America/New_York", range(2007, 2031)),
                         ("Australia/Sydney", range(2008, 2031)), ("Africa/Lagos", range(1980, 2031))):
        zone = ZONES[zname]
        info = ZoneInfo(zname)
        for year in years:
            t = time_from_year(year)
            end = time_from_year(year + 1)
            while t < end:
                for probe in (t, t - 1):
                    off = datetime.fromtimestamp(probe / 1000, timezone.utc).astimezone(info).utcoffset()
                    if local_time(probe) - probe != off.total_seconds() * 1000:
                        problems += 1
                        print("differs:", zname, probe, local_time(probe) - probe, off)
                t += MS_PER_HOUR
    # Dates before today's rules: the model keeps today's rule, history differs.
    for zname, fields in (("America/New_York", (1999, 2, 20, 12)), ("America/New_York", (1999, 10, 2, 12)),
                          ("Europe/Berlin", (1995, 9, 15, 12)), ("Australia/Lord_Howe", (2010, 0, 15, 12))):
        zone = ZONES[zname]
        probe = Date.UTC(*fields)
        off = datetime.fromtimestamp(probe / 1000, timezone.utc).astimezone(ZoneInfo(zname)).utcoffset()
        if local_time(probe) - probe == off.total_seconds() * 1000:
            problems += 1
            print("should differ from history:", zname, fields)
    print("check:", "ok" if problems == 0 else "%d differences" % problems)
    return problems == 0


def main():
    global zone
    if "--check" in sys.argv[1:]:
        sys.exit(0 if check() else 1)
    here = os.path.dirname(os.path.abspath(__file__))
    for name, zname, description, cases in PROGRAMS:
        zone = ZONES[zname]
        base = os.path.join(here, name)
        # A new program starts pending; it loses the suffix once it passes.
        source = base + ".es" if os.path.exists(base + ".es") else base + ".es.pending"
        with open(source, "w") as f:
            f.write(es_source(name, description, cases))
        with open(base + ".out", "w") as f:
            f.write(run(cases))
        with open(base + ".env", "w") as f:
            f.write("TZ=%s\n" % zname)


if __name__ == "__main__":
    main()
