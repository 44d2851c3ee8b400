// Time values from components and back, in UTC and in local time under
// several zones of the TZ database, transition days included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ovmplus/Date.h"
#include "ovmplus/MathUtils.h"

using namespace ovmplus;

namespace {

// Builds a UTC time value from fields with a zero-based month, so utcTime(2021, 2, 28, 2, 0) is 28
// March 2021 02:00. The tests use it as the reference that the Date results must equal.
double utcTime(double y, double mo, double d, double h, double mi, double s = 0, double ms = 0)
{
    return DateMath::makeDate(DateMath::makeDay(y, mo, d), DateMath::makeTime(h, mi, s, ms));
}

// Switches the process zone for the duration of a test.
class ZoneScope {
public:
    // Saves the current TZ and sets the new one. An unset TZ is remembered apart from an empty
    // one, so the destructor can restore exactly what was there.
    explicit ZoneScope(const char* tz)
    {
        const char* old = getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // Invalidates the process zone after each change of TZ, so later conversions do not keep
        // zone data from the previous value.
        TimeZone::process().invalidate();
    }
    ~ZoneScope()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        TimeZone::process().invalidate();
    }

private:
    // True only when getenv returned non-null; when false the destructor calls unsetenv instead of
    // restoring m_old.
    bool m_hadOld;
    std::string m_old;
};

// The TZ-database tests skip when the zone file is not readable under /usr/share/zoneinfo.
bool haveZone(const char* name)
{
    return access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0;
}

} // namespace

TEST(DateMathTest, ComponentsInUTC)
{
    Date d;
    // Month is zero-based, so 1 is February and day 29 exists only because 2024 is a leap year.
    d.setFromComponents(2024, 1, 29, 23, 59, 58, 999, true);  // leap day
    EXPECT_EQ(d.getTime(), 1709251198999.0);
    // Kinds 0 to 7 are year, month, date, weekday, hours, minutes, seconds and milliseconds;
    // weekday 4 is Thursday.
    const double expected[] = {2024, 1, 29, 4, 23, 59, 58, 999};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(d.getComponent(k), expected[k]) << "kind " << k;
    EXPECT_EQ(d.getComponent(Date::kTime), 1709251198999.0);
    // Kind 18 reads 0 for this valid time, but NaN further down once the time is invalid.
    EXPECT_EQ(d.getComponent(18), 0);

    // Before 1970 the components are still non-negative.
    d.setFromComponents(1969, 11, 31, 23, 59, 59, 999, true);
    // One millisecond before the epoch: the fields come out as 31 Dec 1969 23:59:59.999 rather
    // than negative remainders.
    EXPECT_EQ(d.getTime(), -1);
    EXPECT_EQ(d.getComponent(Date::kUTCFullYear), 1969);
    EXPECT_EQ(d.getComponent(Date::kUTCMilliseconds), 999);
    EXPECT_EQ(d.getComponent(Date::kUTCDay), 3);  // Wednesday

    // Year 0..99 means 1900 + year; month overflow carries into the year.
    d.setFromComponents(99, 0, 1, 0, 0, 0, 0, true);
    EXPECT_EQ(d.getComponent(Date::kUTCFullYear), 1999);
    d.setFromComponents(2000, 12, 1, 0, 0, 0, 0, true);
    // Month 12 of 2000 carries into January 2001, and month -1 borrows to December 1999.
    EXPECT_EQ(d.getComponent(Date::kUTCFullYear), 2001);
    EXPECT_EQ(d.getComponent(Date::kUTCMonth), 0);
    d.setFromComponents(2000, -1, 1, 0, 0, 0, 0, true);
    EXPECT_EQ(d.getComponent(Date::kUTCMonth), 11);
    EXPECT_EQ(d.getComponent(Date::kUTCFullYear), 1999);

    // Any NaN or infinite component gives NaN, and every kind is NaN then.
    d.setFromComponents(2000, 0, 1, NAN, 0, 0, 0, true);
    EXPECT_TRUE(std::isnan(d.getTime()));
    d.setFromComponents(2000, 0, INFINITY, 0, 0, 0, 0, true);
    EXPECT_TRUE(std::isnan(d.getTime()));
    for (int k = 0; k < 20; k++)
        EXPECT_TRUE(std::isnan(d.getComponent(k))) << "kind " << k;

    // Beyond the time range: NaN.
    d.setFromComponents(275760, 8, 13, 0, 0, 0, 1, true);
    EXPECT_TRUE(std::isnan(d.getTime()));
    d.setFromComponents(275760, 8, 13, 0, 0, 0, 0, true);
    EXPECT_EQ(d.getTime(), 8.64e15);
}

TEST(DateMathTest, TimeClipAndSetTime)
{
    // timeClip truncates toward zero, so 1.9 gives 1 and -1.9 gives -1.
    EXPECT_EQ(Date::timeClip(1.9), 1);
    EXPECT_EQ(Date::timeClip(-1.9), -1);
    // A negative zero, or -0.5 truncated to zero, comes back as positive zero.
    EXPECT_FALSE(std::signbit(Date::timeClip(-0.0)));
    EXPECT_FALSE(std::signbit(Date::timeClip(-0.5)));
    EXPECT_EQ(Date::timeClip(-8.64e15), -8.64e15);
    EXPECT_TRUE(std::isnan(Date::timeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(Date::timeClip(INFINITY)));
    EXPECT_TRUE(std::isnan(Date::timeClip(NAN)));
    Date d(0.0);
    // setTime applies the same clip: 1e16 is out of range and 12.7 becomes 12.
    d.setTime(1e16);
    EXPECT_TRUE(std::isnan(d.getTime()));
    d.setTime(12.7);
    EXPECT_EQ(d.getTime(), 12);
}

TEST(DateMathTest, NowIsCurrent)
{
    Date d;
    double before = d.getTime();
    d.setToNow();
    EXPECT_GE(d.getTime(), before);
    EXPECT_GT(d.getTime(), 1.7e12);  // after 2023
    // setToNow stores a whole number of milliseconds.
    EXPECT_EQ(d.getTime(), std::floor(d.getTime()));
}

TEST(DateMathTest, YearFromTimeAtYearEdges)
{
    // Covers negative years, year 0, the century years 1600, 1900 and 2100, and both ends of the
    // range.
    for (double y : {-271821.0, -1.0, 0.0, 1600.0, 1899.0, 1900.0, 1969.0, 1970.0, 2000.0, 2100.0, 275759.0}) {
        double start = DateMath::timeFromYear(y);
        EXPECT_EQ(DateMath::yearFromTime(start), y);
        // start - 1 is the last millisecond of the previous year, which must fall on 31 December
        // (month 11).
        EXPECT_EQ(DateMath::yearFromTime(start - 1), y - 1);
        EXPECT_EQ(DateMath::monthFromTime(start - 1), 11);
        EXPECT_EQ(DateMath::dateFromTime(start - 1), 31);
    }
}

TEST(TimeZoneRules, PosixRulesMapOntoBiasAndTransitions)
{
    TimeZone::Info i;
    // The POSIX offset counts west as positive, so -1 gives bias -60 minutes. With no daylight
    // offset given, daylight time is one hour ahead (daylightBias -60). In M3.5.0, week 5 means
    // the last week, 0 is Sunday, and the hour defaults to 2; /3 sets the standard-time change to
    // 3.
    ASSERT_TRUE(TimeZone::parsePosixRule("CET-1CEST,M3.5.0,M10.5.0/3", i));
    EXPECT_EQ(i.bias, -60);
    EXPECT_EQ(i.daylightBias, -60);
    EXPECT_EQ(i.daylightDate.month, 3);
    EXPECT_EQ(i.daylightDate.day, 5);
    EXPECT_EQ(i.daylightDate.hour, 2);
    EXPECT_EQ(i.standardDate.month, 10);
    EXPECT_EQ(i.standardDate.hour, 3);

    // Offsets are hours:minutes: -10:30 is bias -630. The daylight offset -11 is 660 minutes, 30
    // more than standard, so daylightBias is -30.
    ASSERT_TRUE(TimeZone::parsePosixRule("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", i));
    EXPECT_EQ(i.bias, -630);
    EXPECT_EQ(i.daylightBias, -30);

    ASSERT_TRUE(TimeZone::parsePosixRule("EST5EDT", i));  // customary US rules
    EXPECT_EQ(i.bias, 300);
    EXPECT_EQ(i.daylightDate.month, 3);
    EXPECT_EQ(i.standardDate.month, 11);

    // A transition hour may be negative, as in /-1.
    ASSERT_TRUE(TimeZone::parsePosixRule("<-02>2<-01>,M3.5.0/-1,M10.5.0/0", i));
    EXPECT_EQ(i.daylightDate.hour, -1);
    // Jn counts days 1 to 365 without 29 February, so J79 is 79 - 31 - 28 = 20, that is 20 March,
    // on the same date every year.
    ASSERT_TRUE(TimeZone::parsePosixRule("<+0330>-3:30<+0430>,J79/24,J263/24", i));
    EXPECT_TRUE(i.daylightDate.everyYear);
    EXPECT_EQ(i.daylightDate.month, 3);
    EXPECT_EQ(i.daylightDate.day, 20);

    ASSERT_TRUE(TimeZone::parsePosixRule("UTC0", i));
    EXPECT_EQ(i.bias, 0);
    // With no daylight name there are no transitions, shown by a daylight month of 0.
    EXPECT_EQ(i.daylightDate.month, 0);

    // Rejected are an empty rule, a name of one letter, a missing offset, month 13, a daylight
    // zone with only one of its two rules, and trailing text after the name.
    for (const char* bad : {"", "C-1", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0", "CET-1x"})
        EXPECT_FALSE(TimeZone::parsePosixRule(bad, i)) << bad;
}

TEST(TimeZoneRules, LastAndNthWeekdayTransitions)
{
    // Rule months are one-based and day 5 means the last such weekday. The result is the
    // transition's wall-clock time expressed as a time value, with no offset applied, at the
    // default hour 2.
    TimeZone::Rule lastSunday;
    lastSunday.month = 3;
    lastSunday.day = 5;
    lastSunday.dayOfWeek = 0;
    EXPECT_EQ(TimeZone::transitionTime(lastSunday, 2021), utcTime(2021, 2, 28, 2, 0));
    EXPECT_EQ(TimeZone::transitionTime(lastSunday, 2024), utcTime(2024, 2, 31, 2, 0));
    TimeZone::Rule secondSunday = lastSunday;
    secondSunday.day = 2;
    EXPECT_EQ(TimeZone::transitionTime(secondSunday, 2021), utcTime(2021, 2, 14, 2, 0));
    TimeZone::Rule fixed;
    fixed.year = 2010;
    fixed.month = 4;
    fixed.day = 5;
    // A rule with a year is a fixed date: day is then the day of the month, and the year asked for
    // (2021) is ignored, giving 5 April 2010.
    EXPECT_EQ(TimeZone::transitionTime(fixed, 2021), utcTime(2010, 3, 5, 2, 0));
}

namespace {

// mo is zero-based like utcTime, and offsetMinutes counts west as positive, as getTimezoneOffset
// does.
struct LocalCase {
    double y, mo, d, h, mi;       // local fields
    double utcH, utcMi, utcDay;   // expected UTC hour, minute and day of month
    double offsetMinutes;         // getTimezoneOffset at that time
};

// year and month give the UTC month of every case in the batch, while utcDay may differ from the
// local day. Each case checks the converted time, the offset in force at that moment, and that the
// static fromFields gives the same time as setFromComponents.
void checkLocal(const LocalCase* cases, size_t n, double year, double month)
{
    for (size_t i = 0; i < n; i++) {
        const LocalCase& c = cases[i];
        Date d;
        d.setFromComponents(c.y, c.mo, c.d, c.h, c.mi, 0, 0, false);
        EXPECT_EQ(d.getTime(), utcTime(year, month, c.utcDay, c.utcH, c.utcMi))
            << "local " << c.mo + 1 << "/" << c.d << " " << c.h << ":" << c.mi;
        EXPECT_EQ(d.getComponent(Date::kTimezoneOffset), c.offsetMinutes) << "case " << i;
        EXPECT_EQ(Date::fromFields(c.y, c.mo, c.d, c.h, c.mi, 0, 0, false), d.getTime());
    }
}

} // namespace

TEST(LocalTime, UTCZone)
{
    ZoneScope z("UTC");
    Date d;
    d.setFromComponents(2021, 6, 1, 12, 0, 0, 0, false);
    EXPECT_EQ(d.getTime(), utcTime(2021, 6, 1, 12, 0));
    EXPECT_EQ(d.getComponent(Date::kTimezoneOffset), 0);
    EXPECT_EQ(d.getComponent(Date::kHours), 12);
}

TEST(LocalTime, BerlinBothTransitionDays)
{
    if (!haveZone("Europe/Berlin"))
        GTEST_SKIP() << "no TZ database";
    ZoneScope z("Europe/Berlin");
    // Berlin springs forward at 02:00 on 28 March 2021: 01:59 local is 00:59 UTC at -60, and 03:00
    // is 01:00 UTC at -120.
    const LocalCase spring[] = {
        {2021, 2, 28, 1, 59, 0, 59, 28, -60},
        {2021, 2, 28, 3, 0, 1, 0, 28, -120},
        {2021, 2, 28, 2, 30, 0, 30, 28, -60},  // the skipped hour reads as daylight time
    };
    checkLocal(spring, 3, 2021, 2);
    const LocalCase autumn[] = {
        {2021, 9, 31, 1, 59, 23, 59, 30, -120},
        {2021, 9, 31, 2, 30, 1, 30, 31, -60},  // the repeated hour reads as standard time
        {2021, 9, 31, 3, 0, 2, 0, 31, -60},
    };
    checkLocal(autumn, 3, 2021, 9);
    // From UTC to local across the autumn change: 02:30 twice.
    Date d(utcTime(2021, 9, 31, 0, 30));
    EXPECT_EQ(d.getComponent(Date::kHours), 2);
    EXPECT_EQ(d.getComponent(Date::kMinutes), 30);
    d.setTime(utcTime(2021, 9, 31, 1, 30));
    EXPECT_EQ(d.getComponent(Date::kHours), 2);
    EXPECT_EQ(d.getComponent(Date::kDate), 31);
    EXPECT_EQ(d.getComponent(Date::kDay), 0);
}

TEST(LocalTime, NewYorkBothTransitionDays)
{
    if (!haveZone("America/New_York"))
        GTEST_SKIP() << "no TZ database";
    ZoneScope z("America/New_York");
    // New York springs forward on 14 March 2021: 01:59 EST is 06:59 UTC and 03:00 EDT is 07:00
    // UTC.
    const LocalCase spring[] = {
        {2021, 2, 14, 1, 59, 6, 59, 14, 300},
        {2021, 2, 14, 3, 0, 7, 0, 14, 240},
    };
    checkLocal(spring, 2, 2021, 2);
    // On 7 November 2021, 01:30 occurs twice and is taken in standard time: 01:30 + 5 h is 06:30
    // UTC.
    const LocalCase autumn[] = {
        {2021, 10, 7, 0, 59, 4, 59, 7, 240},
        {2021, 10, 7, 1, 30, 6, 30, 7, 300},
        {2021, 10, 7, 2, 0, 7, 0, 7, 300},
    };
    checkLocal(autumn, 3, 2021, 10);
    // Local midnight of New Year's Day is still the previous day in UTC terms
    // plus five hours.
    Date d;
    // Midnight EST on 1 January 2007 is 05:00 UTC, so the local year stays 2007 while the UTC
    // hours read 5.
    d.setFromComponents(2007, 0, 1, 0, 0, 0, 0, false);
    EXPECT_EQ(d.getTime(), utcTime(2007, 0, 1, 5, 0));
    EXPECT_EQ(d.getComponent(Date::kFullYear), 2007);
    EXPECT_EQ(d.getComponent(Date::kUTCHours), 5);
}

TEST(LocalTime, LordHoweHalfHourShiftGetsNoDaylightTime)
{
    if (!haveZone("Australia/Lord_Howe"))
        GTEST_SKIP() << "no TZ database";
    ZoneScope z("Australia/Lord_Howe");
    // +10:30 all year: the zone's 30-minute daylight shift is not applied,
    // on neither transition day (first Sunday of October and of April).
    const LocalCase octoberDay[] = {
        {2021, 9, 3, 1, 59, 15, 29, 2, -630},
        {2021, 9, 3, 2, 30, 16, 0, 2, -630},
        {2021, 9, 3, 12, 0, 1, 30, 3, -630},
    };
    checkLocal(octoberDay, 3, 2021, 9);
    const LocalCase aprilDay[] = {
        {2021, 3, 4, 1, 30, 15, 0, 3, -630},
        {2021, 3, 4, 2, 30, 16, 0, 3, -630},
    };
    checkLocal(aprilDay, 2, 2021, 3);
}

TEST(LocalTime, FixedOffsetZonesAndFallbacks)
{
    {
        // -1 is one hour east, so the epoch reads 01:00 local with offset -60.
        ZoneScope z("XXX-1");  // one hour east, no daylight time
        Date d(0.0);
        EXPECT_EQ(d.getComponent(Date::kTimezoneOffset), -60);
        EXPECT_EQ(d.getComponent(Date::kHours), 1);
    }
    {
        // A zone name that cannot be read falls back to offset 0.
        ZoneScope z("No/Such_Zone");  // unreadable: UTC
        Date d(0.0);
        EXPECT_EQ(d.getComponent(Date::kTimezoneOffset), 0);
    }
    {
        ZoneScope z("../../etc/passwd");  // never read outside the zone folder
        Date d(0.0);
        EXPECT_EQ(d.getComponent(Date::kTimezoneOffset), 0);
    }
    {
        ZoneScope z("XXX-1");
        // Years below 100, negative ones too, count from 1900 in fromFields.
        EXPECT_EQ(DateMath::yearFromTime(Date::fromFields(99, 0, 1, 0, 0, 0, 0, true)), 1999);
        // -5 is below 100 and so becomes 1900 - 5 = 1895.
        EXPECT_EQ(DateMath::yearFromTime(Date::fromFields(-5, 0, 1, 0, 0, 0, 0, true)), 1895);
        // Local midnight at one hour east is 23:00 UTC on the previous day.
        EXPECT_EQ(Date::fromFields(2007, 0, 1, 0, 0, 0, 0, false), utcTime(2006, 11, 31, 23, 0));
    }
}

namespace {

// format returns the number of characters written into the kFormatSize buffer, and the string
// takes exactly that many, so no terminator is relied on.
std::string formatted(double t, int form)
{
    char buf[Date::kFormatSize];
    int n = Date(t).format(form, buf);
    return std::string(buf, size_t(n));
}

} // namespace

TEST(DateFormat, FormsInZonesEastAndWestOfUTC)
{
    struct Case {
        const char* zone;
        double t;
        // Forms 0 to 6 in order: full, date, time with zone, date and 12-hour time, date again,
        // 12-hour time, and a UTC form that ignores the zone.
        const char* forms[7];
    };
    const double summer = utcTime(2007, 5, 5, 19, 4, 5, 6);   // Tue 5 Jun 2007 19:04:05.006 UTC
    // In Berlin this is 00:30:59 on 2 January, while the UTC form still shows Monday 1 January.
    const double midnight = utcTime(2007, 0, 1, 23, 30, 59);  // local 00:30:59 in Berlin
    const Case cases[] = {
        {"UTC0",
         summer,
         {"Tue Jun 5 19:04:05 GMT+0000 2007", "Tue Jun 5 2007", "19:04:05 GMT+0000", "Tue Jun 5 2007 07:04:05 PM",
          "Tue Jun 5 2007", "07:04:05 PM", "Tue Jun 5 19:04:05 2007 UTC"}},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         summer,
         {"Tue Jun 5 21:04:05 GMT+0200 2007", "Tue Jun 5 2007", "21:04:05 GMT+0200", "Tue Jun 5 2007 09:04:05 PM",
          "Tue Jun 5 2007", "09:04:05 PM", "Tue Jun 5 19:04:05 2007 UTC"}},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         midnight,
         {"Tue Jan 2 00:30:59 GMT+0100 2007", "Tue Jan 2 2007", "00:30:59 GMT+0100", "Tue Jan 2 2007 12:30:59 AM",
          "Tue Jan 2 2007", "12:30:59 AM", "Mon Jan 1 23:30:59 2007 UTC"}},
        {"EST5EDT,M3.2.0,M11.1.0",
         summer,
         {"Tue Jun 5 15:04:05 GMT-0400 2007", "Tue Jun 5 2007", "15:04:05 GMT-0400", "Tue Jun 5 2007 03:04:05 PM",
          "Tue Jun 5 2007", "03:04:05 PM", "Tue Jun 5 19:04:05 2007 UTC"}},
        // Half-hour offsets show their minutes; noon is 12 PM.
        {"XXX-5:30",
         utcTime(2007, 5, 5, 6, 30, 0),
         {"Tue Jun 5 12:00:00 GMT+0530 2007", "Tue Jun 5 2007", "12:00:00 GMT+0530", "Tue Jun 5 2007 12:00:00 PM",
          "Tue Jun 5 2007", "12:00:00 PM", "Tue Jun 5 06:30:00 2007 UTC"}},
        // The edges of the time range, negative years included.
        {"UTC0",
         -8.64e15,
         {"Tue Apr 20 00:00:00 GMT+0000 -271821", "Tue Apr 20 -271821", "00:00:00 GMT+0000",
          "Tue Apr 20 -271821 12:00:00 AM", "Tue Apr 20 -271821", "12:00:00 AM", "Tue Apr 20 00:00:00 -271821 UTC"}},
        {"UTC0",
         8.64e15,
         {"Sat Sep 13 00:00:00 GMT+0000 275760", "Sat Sep 13 275760", "00:00:00 GMT+0000",
          "Sat Sep 13 275760 12:00:00 AM", "Sat Sep 13 275760", "12:00:00 AM", "Sat Sep 13 00:00:00 275760 UTC"}},
    };
    // Each case gets its own ZoneScope, which restores TZ at the end of its iteration.
    for (const Case& c : cases) {
        ZoneScope z(c.zone);
        for (int form = 0; form < 7; form++)
            EXPECT_EQ(formatted(c.t, form), c.forms[form]) << c.zone << " " << c.t << " form " << form;
    }
    ZoneScope z("UTC0");
    for (int form = 0; form < 7; form++)
        EXPECT_EQ(formatted(MathUtils::nan(), form), "Invalid Date");
}

TEST(DateSetters, FieldRules)
{
    const double nan = MathUtils::nan();
    const double base = utcTime(2007, 5, 5, 19, 4, 5, 6);
    // A negative index selects a UTC setter and a positive one a local setter. The absolute value
    // names the first field set: 1 year, 2 month, 3 date, 4 hours, 5 minutes, 6 seconds, 7
    // milliseconds. The values then fill that field and the ones after it.
    struct Case {
        const char* what;
        const char* zone;
        double start;
        int index;
        std::vector<double> values;
        double expected;
    };
    const Case cases[] = {
        // Given fields replace theirs, the rest keep theirs (UTC).
        {"utc year", "UTC0", base, -1, {2000}, utcTime(2000, 5, 5, 19, 4, 5, 6)},
        {"utc year month date", "UTC0", base, -1, {2000, 1, 29}, utcTime(2000, 1, 29, 19, 4, 5, 6)},
        {"utc month", "UTC0", base, -2, {0, 9}, utcTime(2007, 0, 9, 19, 4, 5, 6)},
        {"utc hours to ms", "UTC0", base, -4, {1, 2, 3, 4}, utcTime(2007, 5, 5, 1, 2, 3, 4)},
        {"utc seconds ms", "UTC0", base, -6, {30, 500}, utcTime(2007, 5, 5, 19, 4, 30, 500)},
        {"no value keeps all", "UTC0", base, -5, {}, base},
        // Values beyond milliseconds are ignored; date setters keep the time.
        {"beyond ms", "UTC0", base, -6, {1, 2, 3, 4}, utcTime(2007, 5, 5, 19, 4, 1, 2)},
        {"date setter keeps time", "UTC0", base, -1, {2000, 0, 1, 5, 5}, utcTime(2000, 0, 1, 19, 4, 5, 6)},
        // Overflowing and negative fields carry.
        {"month 12", "UTC0", base, -2, {12}, utcTime(2008, 0, 5, 19, 4, 5, 6)},
        {"month -1", "UTC0", base, -2, {-1}, utcTime(2006, 11, 5, 19, 4, 5, 6)},
        {"date 0", "UTC0", base, -3, {0}, utcTime(2007, 4, 31, 19, 4, 5, 6)},
        {"hours 25", "UTC0", base, -4, {25}, utcTime(2007, 5, 6, 1, 4, 5, 6)},
        {"minutes -1", "UTC0", base, -5, {-1}, utcTime(2007, 5, 5, 18, 59, 5, 6)},
        {"fractions truncate", "UTC0", base, -7, {999.9}, utcTime(2007, 5, 5, 19, 4, 5, 999)},
        // A NaN value invalidates, wherever it stands.
        {"nan year", "UTC0", base, -1, {nan}, nan},
        {"nan date", "UTC0", base, -2, {1, nan}, nan},
        {"nan beyond date", "UTC0", base, 1, {2000, 0, 1, nan}, nan},
        {"nan ms", "UTC0", base, 4, {1, 2, 3, nan}, nan},
        {"nan hours", "UTC0", base, -4, {nan}, nan},
        {"infinite hours", "UTC0", base, -4, {MathUtils::infinity()}, nan},
        // An invalid date: only a year revives it, from time 0 taken as is.
        {"invalid month", "UTC0", nan, 2, {5}, nan},
        {"invalid date", "UTC0", nan, -3, {1}, nan},
        {"invalid hours", "UTC0", nan, 4, {1}, nan},
        {"invalid ms", "UTC0", nan, -7, {1}, nan},
        {"invalid year no value", "UTC0", nan, 1, {}, nan},
        {"invalid utc year", "UTC0", nan, -1, {2000}, utcTime(2000, 0, 1, 0, 0)},
        {"invalid local year", "CET-1CEST,M3.5.0,M10.5.0/3", nan, 1, {2000, 5}, utcTime(2000, 4, 31, 22, 0)},
        // Local setters work on the local fields and convert back.
        {"local hours summer", "CET-1CEST,M3.5.0,M10.5.0/3", base, 4, {12}, utcTime(2007, 5, 5, 10, 4, 5, 6)},
        {"local date crosses day", "CET-1CEST,M3.5.0,M10.5.0/3", utcTime(2007, 5, 5, 23, 0), 3, {1},
         utcTime(2007, 4, 31, 23, 0)},
        {"local month into winter", "CET-1CEST,M3.5.0,M10.5.0/3", base, 2, {11}, utcTime(2007, 11, 5, 20, 4, 5, 6)},
        {"local utc setter ignores zone", "CET-1CEST,M3.5.0,M10.5.0/3", base, -4, {12}, utcTime(2007, 5, 5, 12, 4, 5, 6)},
        // The time clip applies to the result.
        {"beyond range", "UTC0", base, -1, {300000}, nan},
    };
    for (const Case& c : cases) {
        ZoneScope z(c.zone);
        Date d(c.start);
        int n = int(c.values.size());
        const double* v = c.values.data();
        // Indexes of magnitude 1 to 3 go to setDateFields, the rest to setTimeFields. Both return
        // the new time and store it, which is why r and getTime are checked alike.
        double r = std::abs(c.index) <= 3 ? d.setDateFields(c.index, v, n) : d.setTimeFields(c.index, v, n);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r)) << c.what;
            EXPECT_TRUE(std::isnan(d.getTime())) << c.what;
        } else {
            EXPECT_EQ(r, c.expected) << c.what;
            EXPECT_EQ(d.getTime(), c.expected) << c.what;
        }
    }
}

TEST(DateMathTest, FieldsAgreeWithDayFromYearAndMakeDay)
{
    // Time values over the whole range, edges and both sides of 1970.
    std::vector<double> times = {-8.64e15, 8.64e15, -1, 0, 86399999, -86400000, -62135596800000.0,
                                 951782400000.0, 4107542400000.0, -2208988800001.0};
    // The state of this linear congruential generator wraps modulo 2^32. f lies in [-1, 1), scaled
    // by the full range on odd steps and by ±4e12 on even ones.
    uint32_t x = 12345;
    for (int i = 0; i < 2000; i++) {
        x = x * 1103515245u + 12345u;
        double f = double(x) / 4294967296.0 * 2 - 1;
        times.push_back(std::floor(f * (i % 2 ? 8.64e15 : 4e12)));
    }
    for (double t : times) {
        double y = DateMath::yearFromTime(t), m = DateMath::monthFromTime(t), d = DateMath::dateFromTime(t);
        EXPECT_LE(DateMath::timeFromYear(y), t) << t;
        EXPECT_GT(DateMath::timeFromYear(y + 1), t) << t;
        EXPECT_EQ(DateMath::makeDay(y, m, d), DateMath::day(t)) << t;
        EXPECT_TRUE(m >= 0 && m <= 11 && d >= 1 && d <= 31) << t;
        // Day 0 falls on weekday 4. The double fmod keeps the weekday in 0..6 for negative days as
        // well.
        EXPECT_EQ(DateMath::weekDay(t), std::fmod(std::fmod(DateMath::day(t) + 4, 7) + 7, 7)) << t;
        EXPECT_EQ(DateMath::timeWithinDay(t), t - DateMath::day(t) * DateMath::kMsPerDay) << t;
        // The integer MakeDay, with months beyond their range.
        int32_t iy = int32_t(y), im = int32_t(m) + int32_t(x % 40) - 20, id = int32_t(d) + int32_t(x % 70) - 35;
        EXPECT_EQ(DateMath::dayFromCivil(iy, im, id), DateMath::makeDay(iy, im, id)) << iy << " " << im << " " << id;
    }
}
