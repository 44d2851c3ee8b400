// Calendar arithmetic of time values, in UTC and in local time.
#include "ovmplus/Date.h"

#include <cmath>
#include <ctime>

#include "ovmplus/MathUtils.h"

namespace ovmplus {

namespace {

const int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

inline bool finite(double d)
{
    return std::isfinite(d);
}

inline double positiveMod(double a, double b)
{
    double r = std::fmod(a, b);
    if (r < 0)
        r += b;
    return r + 0.0;  // never -0
}

} // namespace

namespace DateMath {

double day(double t)
{
    return std::floor(t / kMsPerDay);
}

double timeWithinDay(double t)
{
    return positiveMod(t, kMsPerDay);
}

double dayFromYear(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double timeFromYear(double y)
{
    return dayFromYear(y) * kMsPerDay;
}

int daysInYear(double y)
{
    bool leap = (std::fmod(y, 4) == 0 && std::fmod(y, 100) != 0) || std::fmod(y, 400) == 0;
    return leap ? 366 : 365;
}

double yearFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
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
    return day(t) - dayFromYear(yearFromTime(t));
}

double monthFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
    double y = yearFromTime(t);
    const int* starts = kMonthStart[daysInYear(y) == 366];
    double dwy = day(t) - dayFromYear(y);
    int m = 0;
    while (m < 11 && starts[m + 1] <= dwy)
        m++;
    return m;
}

double dateFromTime(double t)
{
    if (!finite(t))
        return MathUtils::nan();
    double y = yearFromTime(t);
    const int* starts = kMonthStart[daysInYear(y) == 366];
    double dwy = day(t) - dayFromYear(y);
    int m = int(monthFromTime(t));
    return dwy - starts[m] + 1;
}

double weekDay(double t)
{
    return positiveMod(day(t) + 4, 7);
}

double hourFromTime(double t)
{
    return positiveMod(std::floor((t + 0.5) / kMsPerHour), 24);
}

double minFromTime(double t)
{
    return positiveMod(std::floor(t / kMsPerMinute), 60);
}

double secFromTime(double t)
{
    return positiveMod(std::floor(t / kMsPerSecond), 60);
}

double msFromTime(double t)
{
    return positiveMod(t, kMsPerSecond);
}

double makeTime(double hour, double min, double sec, double ms)
{
    if (!finite(hour) || !finite(min) || !finite(sec) || !finite(ms))
        return MathUtils::nan();
    return MathUtils::toInteger(hour) * kMsPerHour + MathUtils::toInteger(min) * kMsPerMinute +
           MathUtils::toInteger(sec) * kMsPerSecond + MathUtils::toInteger(ms);
}

double makeDay(double year, double month, double date)
{
    if (!finite(year) || !finite(month) || !finite(date))
        return MathUtils::nan();
    year = MathUtils::toInteger(year);
    month = MathUtils::toInteger(month);
    date = MathUtils::toInteger(date);
    double ym = year + std::floor(month / 12);
    int mn = int(positiveMod(month, 12));
    return dayFromYear(ym) + kMonthStart[daysInYear(ym) == 366][mn] + date - 1;
}

double makeDate(double day, double time)
{
    if (!finite(day) || !finite(time))
        return MathUtils::nan();
    return day * kMsPerDay + time;
}

double localTime(double t)
{
    TimeZone& tz = TimeZone::process();
    return t + tz.localTZA() + tz.daylightSavingTA(t);
}

double utc(double t)
{
    TimeZone& tz = TimeZone::process();
    double tza = tz.localTZA();
    return t - tza - tz.daylightSavingTA(t - tza);
}

} // namespace DateMath

Date::Date()
{
    setToNow();
}

double Date::timeClip(double t)
{
    if (!finite(t) || std::fabs(t) > 8.64e15)
        return MathUtils::nan();
    return MathUtils::toInteger(t) + 0.0;
}

double Date::fromFields(double year, double month, double date, double hours, double minutes, double seconds,
                        double ms, bool utcFlag)
{
    if (year < 100)
        year += 1900;
    double t = DateMath::makeDate(DateMath::makeDay(year, month, date), DateMath::makeTime(hours, minutes, seconds, ms));
    if (!utcFlag && t == t)
        t = DateMath::utc(t);
    return t;
}

void Date::setToNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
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
    case kTimezoneOffset: return (m_time - DateMath::localTime(m_time)) / DateMath::kMsPerMinute;
    case kTime: return m_time;
    default: return 0;
    }
}

} // namespace ovmplus
