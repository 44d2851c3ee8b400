// Time values: milliseconds since 1970-01-01T00:00:00 UTC as one double, with
// the calendar arithmetic that splits and builds them in UTC and local time.
#pragma once
#include <cstdint>

namespace ovmplus {

// Calendar arithmetic on time values (all doubles, NaN for invalid).
namespace DateMath {
constexpr double kMsPerDay = 8.64e7;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;

double day(double t);
double timeWithinDay(double t);
double dayFromYear(double y);
double timeFromYear(double y);
int daysInYear(double y);
double yearFromTime(double t);
double dayWithinYear(double t);
double monthFromTime(double t);
double dateFromTime(double t);
double weekDay(double t);
double hourFromTime(double t);
double minFromTime(double t);
double secFromTime(double t);
double msFromTime(double t);
double makeTime(double hour, double min, double sec, double ms);
double makeDay(double year, double month, double date);
double makeDate(double day, double time);
// MakeDay in 32-bit integers for years within a million of 0 (month and
// date may overflow their ranges as in makeDay).
int32_t dayFromCivil(int32_t year, int32_t month, int32_t date);
// Local time of a UTC time value and back, through the process time zone.
double localTime(double t);
double utc(double t);
} // namespace DateMath

// One time value. Other subsystems keep it as a plain record of one double.
class Date {
public:
    // Component kinds of getComponent.
    enum Component {
        kUTCFullYear = 0, kUTCMonth, kUTCDate, kUTCDay, kUTCHours, kUTCMinutes, kUTCSeconds, kUTCMilliseconds,
        kFullYear = 8, kMonth, kDate, kDay, kHours, kMinutes, kSeconds, kMilliseconds,
        kTimezoneOffset = 16,
        kTime = 17
    };

    // The current time.
    Date();
    explicit Date(double time) : m_time(time) {}

    // NaN for NaN, infinities and magnitudes above 8.64e15; else the integer
    // part (-0 becomes +0).
    static double timeClip(double t);

    // Time value of calendar fields: a year below 100 (negative ones too)
    // has 1900 added; without the UTC flag the fields are local time.
    static double fromFields(double year, double month, double date, double hours, double minutes,
                             double seconds, double ms, bool utc);

    // Sets the current system time in UTC.
    void setToNow();
    // Sets the time value from components (month 0..11, day 1..31); a year
    // from 0 to 99 is taken as 1900 plus the year; any NaN or infinite
    // component gives NaN. Without the flag the components are local time.
    void setFromComponents(double year, double month, double day, double hours, double minutes, double seconds,
                           double ms, bool utc);
    // One component (see Component); another kind gives 0; an invalid date NaN.
    double getComponent(int kind) const;
    // Sets the time clip of t.
    void setTime(double t) { m_time = timeClip(t); }
    double getTime() const { return m_time; }

    // Setters of calendar fields. |index| is the first field given (1 year,
    // 2 month, 3 date for setDateFields; 4 hours, 5 minutes, 6 seconds,
    // 7 milliseconds for setTimeFields), a positive index local time, a
    // negative one UTC; values[0..count) fill that field and the next ones
    // (values beyond milliseconds are ignored), the other fields keep theirs.
    // A NaN value makes the date invalid. Stores and answers the time clip.
    double setDateFields(int index, const double* values, int count);
    double setTimeFields(int index, const double* values, int count);

    // Text forms: 0 toString, 1 and 4 the date, 2 the time, 3 the locale
    // form, 5 the locale time, 6 the UTC form; "Invalid Date" for an invalid
    // date. Writes at most kFormatSize bytes (no terminator) and answers the
    // length; another form gives form 0.
    static constexpr int kFormatSize = 64;
    int format(int form, char* out) const;

private:
    double m_time;
};

static_assert(sizeof(Date) == 8, "a time value is one double");

// The process time zone: the standard offset, the daylight rules and the
// daylight bias of the zone named by TZ (or /etc/localtime), re-read at most
// once a minute.
class TimeZone {
public:
    // A transition rule: either the n-th (1..5, 5 the last) week day of a
    // month, or a fixed date (year != 0: that year only; julianDay: every year).
    struct Rule {
        int year = 0;       // fixed date of that year
        int month = 0;      // 1..12; 0 when there is no rule
        int dayOfWeek = 0;  // 0 Sunday
        int day = 0;        // week number 1..5, or the day of a fixed date
        int hour = 2, minute = 0, second = 0, milliseconds = 0;
        bool everyYear = false;  // a fixed day of the month in every year
    };
    struct Info {
        int bias = 0;          // minutes: UTC = local standard time + bias
        Rule standardDate;     // change back to standard time (in daylight time)
        Rule daylightDate;     // change to daylight time (in standard time)
        int daylightBias = 0;  // minutes added to bias while daylight time runs
    };

    static TimeZone& process();

    // Re-reads the zone unless it was read in the current minute.
    void refresh();
    // Forgets the cached zone so the next refresh reads it again.
    void invalidate() { m_lastMinute = -1; }

    // LocalTZA in milliseconds.
    double localTZA();
    // DaylightSavingTA(t) in milliseconds.
    double daylightSavingTA(double t);
    // LocalTime(t) and UTC(t), reading the zone once.
    double localTime(double t);
    double utc(double t);

    const Info& info() const { return m_info; }

    // Reads a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"); false when malformed.
    static bool parsePosixRule(const char* rule, Info& out);
    // Reads the zone from the TZ database (TZ, else /etc/localtime); UTC when
    // nothing can be read.
    static Info readSystemZone();
    // The time value at which a rule takes effect in a year (local clock).
    static double transitionTime(const Rule& rule, double year);

private:
    // transitionTime by MakeDay and MakeDate in doubles, for any year.
    static double transitionTimeOf(const Rule& rule, double year, double time);
    // DaylightSavingTA(t) on the zone as last read.
    double daylightAdjustment(double t);

    Info m_info;
    int64_t m_lastMinute = -1;
    // The daylight period of the year last asked for (NaN: none yet).
    double m_transitionYear = __builtin_nan("");
    double m_daylightStart = 0;
    double m_daylightEnd = 0;
};

} // namespace ovmplus
