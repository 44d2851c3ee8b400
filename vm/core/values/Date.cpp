// Calendar arithmetic of time values, in UTC and in local time.
#include "ovmplus/Date.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ovmplus/MathUtils.h"

namespace ovmplus {

namespace {

// Days before each month's first, in a common year (row 0) and a leap year (row 1). Entry 12 is
// the year's length, and the row is chosen by daysInYear(y) == 366.
const int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Three letters per name: the months, the week days, "GMT" and "UTC".
const char kNames[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
// Index of "Sun" in kNames, after the twelve months; weekDay 0 is Sunday.
constexpr int kDayNames = 12;

inline bool finite(double d)
{
    return std::isfinite(d);
}

// 2^52, from which every double is an integer.
constexpr double kTwo52 = 4503599627370496.0;

// floor without a library call: values from 2^52 on are integers already,
// below it adding and taking away 2^52 rounds to an integer.
inline double floorOf(double x)
{
    if (!(std::fabs(x) < kTwo52) || x == 0)
        return x;  // NaN, infinities, zeros and integers stay
    // For example, x = 2.7 gives r = 3, which is above x, so the result is 2. x = -2.5 rounds to r
    // = -2, which is above x, so the result is -3.
    double r = x > 0 ? (x + kTwo52) - kTwo52 : (x - kTwo52) + kTwo52;
    return r > x ? r - 1 : r;
}

// a modulo b made non-negative (b > 0), never -0. Below 2^52 the remainder
// a - floor(a / b) * b is exact once a quotient rounded by one is corrected.
inline double positiveMod(double a, double b)
{
    double r;
    if (std::fabs(a) < kTwo52) {
        // For example, a = -1 and b = 7 give floor(-1/7) = -1, so r = -1 + 7 = 6.
        r = a - floorOf(a / b) * b;
        if (r < 0)
            r += b;
        else if (r >= b)
            r -= b;
    } else {
        r = std::fmod(a, b);  // NaN for NaN and infinities
        if (r < 0)
            r += b;
    }
    return r + 0.0;
}

// Day numbers of valid time values (and a margin) fit 32 bits.
constexpr double kMaxCivilDay = 4.0e8;

// Year, month (0..11) and date (1..31) of a day number, |day| <= kMaxCivilDay,
// in the proleptic Gregorian calendar (the same as the bisection over
// DayFromYear and the month-start table), in whole 400-year eras.
void civilFromDay(int32_t day, int32_t& year, int32_t& month, int32_t& date)
{
    // For example, day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, so date
    // = 1, month = 0 and year = 369 + 1600 + 1 = 1970.
    const int32_t z = day + 719468;  // days from 0000-03-01
    // Subtracting 146096 from a negative z makes the integer division round toward negative
    // infinity.
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t doe = z - era * 146097;                                      // 0 .. 146096
    const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0 .. 399
    const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // from 1 March
    const int32_t mp = (5 * doy + 2) / 153;                                    // 0 March .. 11 February
    date = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 2 : mp - 10;
    year = yoe + era * 400 + (month <= 1 ? 1 : 0);
}

// Fails for NaN, infinities and days beyond kMaxCivilDay, which sends callers to the slower double
// arithmetic.
inline bool civilDay(double t, int32_t& day)
{
    double d = floorOf(t / DateMath::kMsPerDay);
    if (!(std::fabs(d) <= kMaxCivilDay))
        return false;
    day = int32_t(d);
    return true;
}

} // namespace

namespace DateMath {

// floor puts times before 1970 in the earlier day: t = -1 gives -1.
double day(double t)
{
    return floorOf(t / kMsPerDay);
}

double timeWithinDay(double t)
{
    return positiveMod(t, kMsPerDay);
}

double dayFromYear(double y)
{
    // For example, y = 2000 gives 10950 + 7 - 0 + 0 = 10957, and y = 1970 gives 0.
    return 365 * (y - 1970) + floorOf((y - 1969) / 4) - floorOf((y - 1901) / 100) + floorOf((y - 1601) / 400);
}

double timeFromYear(double y)
{
    return dayFromYear(y) * kMsPerDay;
}

int daysInYear(double y)
{
    // Integral years in int32 range take integer arithmetic; all others take fmod.
    if (std::fabs(y) < 2147483648.0 && y == double(int32_t(y))) {
        int32_t i = int32_t(y);
        return (i % 4 == 0 && i % 100 != 0) || i % 400 == 0 ? 366 : 365;
    }
    bool leap = (std::fmod(y, 4) == 0 && std::fmod(y, 100) != 0) || std::fmod(y, 400) == 0;
    return leap ? 366 : 365;
}

double yearFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
    int32_t civil, year, month, date;
    if (civilDay(t, civil)) {
        civilFromDay(civil, year, month, date);
        return year;
    }
    // Bisection looks for the largest year whose start is not after t.
    double d = day(t);
    // The year lies between these estimates (divisors swapped for negative t).
    double lo, hi;
    if (t >= 0) {
        lo = 1970 + std::floor(d / 366);
        hi = 1970 + std::ceil(d / 365);
    } else {
        lo = 1970 + std::floor(d / 365);
        hi = 1970 + std::ceil(d / 366);
    }
    while (lo < hi) {
        // mid rounds up, so lo = mid still moves when hi = lo + 1 and the loop ends.
        double mid = std::floor((lo + hi + 1) / 2);
        if (timeFromYear(mid) <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

double dayWithinYear(double t)
{
    // Zero-based: 1 January gives 0.
    return day(t) - dayFromYear(yearFromTime(t));
}

double monthFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
    int32_t civil, year, month, date;
    if (civilDay(t, civil)) {
        civilFromDay(civil, year, month, date);
        return month;
    }
    // Scans the month-start table of the year for the last month starting on or before the day.
    double y = yearFromTime(t);
    const int* starts = kMonthStart[daysInYear(y) == 366];
    double dwy = day(t) - dayFromYear(y);
    int m = 0;
    while (m < 11 && starts[m + 1] <= dwy)
        m++;
    return m;
}

// One-based, unlike the day within the year.
double dateFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
    int32_t civil, year, month, date;
    if (civilDay(t, civil)) {
        civilFromDay(civil, year, month, date);
        return date;
    }
    double y = yearFromTime(t);
    const int* starts = kMonthStart[daysInYear(y) == 366];
    double dwy = day(t) - dayFromYear(y);
    int m = int(monthFromTime(t));
    return dwy - starts[m] + 1;
}

double weekDay(double t)
{
    // Day 0 was a Thursday, so adding 4 makes 0 Sunday.
    return positiveMod(day(t) + 4, 7);
}

double hourFromTime(double t)
{
    return positiveMod(floorOf((t + 0.5) / kMsPerHour), 24);
}

double minFromTime(double t)
{
    return positiveMod(floorOf(t / kMsPerMinute), 60);
}

double secFromTime(double t)
{
    return positiveMod(floorOf(t / kMsPerSecond), 60);
}

double msFromTime(double t)
{
    return positiveMod(t, kMsPerSecond);
}

// Any non-finite part gives NaN. Parts are not range-checked, so 90 minutes simply adds 5400000
// ms.
double makeTime(double hour, double min, double sec, double ms)
{
    if (!finite(hour) || !finite(min) || !finite(sec) || !finite(ms))
        return MathUtils::nan();
    return MathUtils::toInteger(hour) * kMsPerHour + MathUtils::toInteger(min) * kMsPerMinute +
           MathUtils::toInteger(sec) * kMsPerSecond + MathUtils::toInteger(ms);
}

// A month outside 0..11 carries into the year: month -1 gives floorOf(-1/12) = -1 year and month
// 11, and month 13 gives one year more and month 1.
double makeDay(double year, double month, double date)
{
    if (!finite(year) || !finite(month) || !finite(date))
        return MathUtils::nan();
    year = MathUtils::toInteger(year);
    month = MathUtils::toInteger(month);
    date = MathUtils::toInteger(date);
    double ym = year + floorOf(month / 12);
    int mn = int(positiveMod(month, 12));
    return dayFromYear(ym) + kMonthStart[daysInYear(ym) == 366][mn] + date - 1;
}

// Integer inverse of civilFromDay. For example, (1970, 0, 1) gives year 1969 from March, era 4,
// yoe 369, mp 10, doy 306 and doe 135080, so the result is 584388 + 135080 - 719468 = 0.
int32_t dayFromCivil(int32_t year, int32_t month, int32_t date)
{
    year += month / 12;
    // C++ % truncates toward zero, so month -1 stays -1 until 12 is added and a year is borrowed.
    month %= 12;
    if (month < 0) {
        month += 12;
        year--;
    }
    if (month <= 1)
        year--;  // years counted from March
    const int32_t era = (year >= 0 ? year : year - 399) / 400;
    const int32_t yoe = year - era * 400;                         // 0 .. 399
    const int32_t mp = month >= 2 ? month - 2 : month + 10;        // 0 March .. 11 February
    const int32_t doy = (153 * mp + 2) / 5;                        // first of the month from 1 March
    const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;     // 0 .. 146096
    return era * 146097 + doe - 719468 + date - 1;
}

double makeDate(double day, double time)
{
    if (!finite(day) || !finite(time))
        return MathUtils::nan();
    return day * kMsPerDay + time;
}

double localTime(double t)
{
    // Both conversions go through the process-wide time zone.
    return TimeZone::process().localTime(t);
}

double utc(double t)
{
    return TimeZone::process().utc(t);
}

} // namespace DateMath

Date::Date()
{
    setToNow();
}

// 8.64e15 ms is 100,000,000 days on each side of 1970. Adding 0.0 turns -0 into +0.
double Date::timeClip(double t)
{
    if (!finite(t) || std::fabs(t) > 8.64e15)
        return MathUtils::nan();
    return MathUtils::toInteger(t) + 0.0;
}

double Date::fromFields(double year, double month, double date, double hours, double minutes, double seconds,
                        double ms, bool utcFlag)
{
    // Every year below 100, negative ones included, gets 1900 added; setFromComponents adds it
    // only for 0..99. The result here is not passed through timeClip.
    if (year < 100)
        year += 1900;
    double t = DateMath::makeDate(DateMath::makeDay(year, month, date), DateMath::makeTime(hours, minutes, seconds, ms));
    // t == t is false only for NaN.
    if (!utcFlag && t == t)
        t = DateMath::utc(t);
    return t;
}

void Date::setToNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Milliseconds since 1970 UTC, with the part below a millisecond truncated.
    m_time = double(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void Date::setFromComponents(double year, double month, double day, double hours, double minutes, double seconds,
                             double ms, bool utcFlag)
{
    if (year >= 0 && year <= 99)
        year += 1900;
    double t = DateMath::makeDate(DateMath::makeDay(year, month, day), DateMath::makeTime(hours, minutes, seconds, ms));
    if (!utcFlag && t == t)
        t = DateMath::utc(t);
    m_time = timeClip(t);
}

double Date::getComponent(int kind) const
{
    double t = m_time;
    if (t != t)
        return MathUtils::nan();
    // Subtracting kFullYear maps a local kind onto the UTC kind at the same offset, so the UTC
    // kinds must start at zero in the same order.
    if (kind >= kFullYear && kind <= kMilliseconds) {
        t = DateMath::localTime(t);
        kind -= kFullYear;
    }
    switch (kind) {
    case kUTCFullYear: return DateMath::yearFromTime(t);
    case kUTCMonth: return DateMath::monthFromTime(t);
    case kUTCDate: return DateMath::dateFromTime(t);
    case kUTCDay: return DateMath::weekDay(t);
    case kUTCHours: return DateMath::hourFromTime(t);
    case kUTCMinutes: return DateMath::minFromTime(t);
    case kUTCSeconds: return DateMath::secFromTime(t);
    case kUTCMilliseconds: return DateMath::msFromTime(t);
    // UTC minus local in minutes, so zones west of UTC are positive: local = UTC - 5h gives 300.
    case kTimezoneOffset: return (m_time - DateMath::localTime(m_time)) / DateMath::kMsPerMinute;
    case kTime: return m_time;
    default: return 0;
    }
}

// index > 0 sets local fields and index < 0 sets UTC fields. values fill consecutive fields from
// the first one, and the time of day is kept from base.
double Date::setDateFields(int index, const double* values, int count)
{
    const int first = std::abs(index);  // 1 year, 2 month, 3 date
    for (int i = 0; i < count && first + i <= 7; i++) {
        if (values[i] != values[i]) {
            m_time = MathUtils::nan();
            return m_time;
        }
    }
    double base;
    if (m_time != m_time) {
        // Only a new year revives an invalid date, from time 0 as it stands.
        if (first != 1 || count == 0)
            return m_time;
        base = 0;
    } else {
        base = index > 0 ? DateMath::localTime(m_time) : m_time;
    }
    double fields[3] = {DateMath::yearFromTime(base), DateMath::monthFromTime(base), DateMath::dateFromTime(base)};
    // For example, index 2 with values {5, 10} sets month 5 and date 10 and keeps the year.
    for (int i = 0; i < count && first - 1 + i < 3; i++)
        fields[first - 1 + i] = values[i];
    double t = DateMath::makeDate(DateMath::makeDay(fields[0], fields[1], fields[2]), DateMath::timeWithinDay(base));
    if (index > 0)
        t = DateMath::utc(t);
    m_time = timeClip(t);
    return m_time;
}

// Same scheme for the time fields, with the day kept from base. An invalid date stays invalid
// here.
double Date::setTimeFields(int index, const double* values, int count)
{
    const int first = std::abs(index);  // 4 hours ... 7 milliseconds
    for (int i = 0; i < count && first + i <= 7; i++) {
        if (values[i] != values[i]) {
            m_time = MathUtils::nan();
            return m_time;
        }
    }
    if (m_time != m_time)
        return m_time;
    double base = index > 0 ? DateMath::localTime(m_time) : m_time;
    double fields[4] = {DateMath::hourFromTime(base), DateMath::minFromTime(base), DateMath::secFromTime(base),
                        DateMath::msFromTime(base)};
    // For example, index -5 with {30} sets the UTC minutes to 30 and keeps the other fields.
    for (int i = 0; i < count && first - 4 + i < 4; i++)
        fields[first - 4 + i] = values[i];
    double t = DateMath::makeDate(DateMath::day(base), DateMath::makeTime(fields[0], fields[1], fields[2], fields[3]));
    if (index > 0)
        t = DateMath::utc(t);
    m_time = timeClip(t);
    return m_time;
}

namespace {

// The calendar fields of a valid time value, split once.
struct Fields {
    // month is 0..11 and weekDay is 0 for Sunday.
    int32_t year, month, date, weekDay, hours, minutes, seconds;
};

Fields splitTime(double t)
{
    Fields f;
    // A day is at most 8.64e15 / 86400000 = 1e8, inside the range civilFromDay accepts.
    if (std::fabs(t) <= 8.64e15 && t == double(int64_t(t))) {
        // Valid time values are whole milliseconds: split them in integers.
        int64_t ms = int64_t(t);
        int64_t day = ms / 86400000;
        int32_t inDay = int32_t(ms - day * 86400000);
        // Integer division truncates toward zero, so ms = -1 first gives day 0 and inDay -1, which
        // are then fixed to day -1 and 86399999.
        if (inDay < 0) {
            inDay += 86400000;
            day--;
        }
        civilFromDay(int32_t(day), f.year, f.month, f.date);
        f.weekDay = int32_t((day + 4) % 7);
        if (f.weekDay < 0)
            f.weekDay += 7;
        f.hours = inDay / 3600000;
        f.minutes = inDay / 60000 % 60;
        f.seconds = inDay / 1000 % 60;
        return f;
    }
    f.year = MathUtils::truncateToInt(DateMath::yearFromTime(t));
    f.month = MathUtils::truncateToInt(DateMath::monthFromTime(t));
    f.date = MathUtils::truncateToInt(DateMath::dateFromTime(t));
    f.weekDay = MathUtils::truncateToInt(DateMath::weekDay(t));
    f.hours = MathUtils::truncateToInt(DateMath::hourFromTime(t));
    f.minutes = MathUtils::truncateToInt(DateMath::minFromTime(t));
    f.seconds = MathUtils::truncateToInt(DateMath::secFromTime(t));
    return f;
}

// Writes the pattern's pieces: %3 a name, %2 two digits at least, %d a
// decimal number, %c one character.
class TextWriter {
public:
    // Writes with no bound check; the caller's buffer must hold the whole text.
    explicit TextWriter(char* out) : m_out(out), m_p(out) {}
    int length() const { return int(m_p - m_out); }

    TextWriter& name(int index)
    {
        std::memcpy(m_p, kNames + 3 * index, 3);
        m_p += 3;
        return *this;
    }
    TextWriter& two(int n)
    {
        // Only 0..9 are padded: 7 gives "07", while 123 and negative numbers go to decimal.
        if (n < 10 && n >= 0) {
            *m_p++ = '0';
            *m_p++ = char('0' + n);
            return *this;
        }
        return decimal(n);
    }
    TextWriter& decimal(int n)
    {
        // Negating in unsigned arithmetic keeps INT_MIN's magnitude, 2147483648, representable.
        unsigned u = n < 0 ? 0u - unsigned(n) : unsigned(n);
        if (n < 0)
            *m_p++ = '-';
        char digits[12];
        int k = 0;
        do {
            digits[k++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        while (k)
            *m_p++ = digits[--k];
        return *this;
    }
    TextWriter& ch(char c)
    {
        *m_p++ = c;
        return *this;
    }
    TextWriter& text(const char* s)
    {
        while (*s)
            *m_p++ = *s++;
        return *this;
    }
    // hh:mm:ss
    TextWriter& clock(int h, int m, int s) { return two(h).ch(':').two(m).ch(':').two(s); }
    // GMT, the offset's sign, hours and minutes
    TextWriter& gmt(int offset)
    {
        // For example, offset -330 gives "GMT-0530".
        unsigned u = offset < 0 ? 0u - unsigned(offset) : unsigned(offset);
        return text("GMT").ch(offset < 0 ? '-' : '+').two(int(u / 60)).two(int(u % 60));
    }

private:
    char* m_out;
    char* m_p;
};

} // namespace

// Writes no terminating zero and returns the length. Form 6 writes, for example, "Thu Jan 1
// 00:00:00 1970 UTC", and the default form writes "Thu Jan 1 00:00:00 GMT+0000 1970".
int Date::format(int form, char* out) const
{
    static const char kInvalid[] = "Invalid Date";
    if (m_time != m_time) {
        std::memcpy(out, kInvalid, sizeof kInvalid - 1);
        return int(sizeof kInvalid - 1);
    }
    TextWriter w(out);
    if (form == 6) {
        Fields f = splitTime(m_time);
        w.name(kDayNames + f.weekDay).ch(' ').name(f.month).ch(' ').decimal(f.date).ch(' ');
        w.clock(f.hours, f.minutes, f.seconds).ch(' ').decimal(f.year).text(" UTC");
        return w.length();
    }
    double local = DateMath::localTime(m_time);
    Fields f = splitTime(local);
    // Local minus UTC, positive east of UTC: the opposite sign of kTimezoneOffset.
    int offset = MathUtils::truncateToInt((local - m_time) / DateMath::kMsPerMinute);
    // Hour 0 gives 12, hour 12 gives 12 with PM, and hour 13 gives 1 with PM.
    int hour12 = f.hours % 12 == 0 ? 12 : f.hours % 12;
    char meridiem = f.hours < 12 ? 'A' : 'P';
    switch (form) {
    case 1:
    case 4:
        w.name(kDayNames + f.weekDay).ch(' ').name(f.month).ch(' ').decimal(f.date).ch(' ').decimal(f.year);
        break;
    case 2:
        w.clock(f.hours, f.minutes, f.seconds).ch(' ').gmt(offset);
        break;
    case 3:
        w.name(kDayNames + f.weekDay).ch(' ').name(f.month).ch(' ').decimal(f.date).ch(' ').decimal(f.year).ch(' ');
        w.clock(hour12, f.minutes, f.seconds).ch(' ').ch(meridiem).ch('M');
        break;
    case 5:
        w.clock(hour12, f.minutes, f.seconds).ch(' ').ch(meridiem).ch('M');
        break;
    default:
        w.name(kDayNames + f.weekDay).ch(' ').name(f.month).ch(' ').decimal(f.date).ch(' ');
        w.clock(f.hours, f.minutes, f.seconds).ch(' ').gmt(offset).ch(' ').decimal(f.year);
        break;
    }
    return w.length();
}

} // namespace ovmplus
