// The process time zone, taken from the TZ database: the zone named by TZ,
// else /etc/localtime. The POSIX rule in a zone file's footer (for example
// "CET-1CEST,M3.5.0,M10.5.0/3") gives the standard offset, the two
// transition rules and the daylight bias.
#include "ovmplus/Date.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ovmplus/MathUtils.h"

namespace ovmplus {

namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo/";
// Zone files larger than 1 MiB are refused.
constexpr long kMaxZoneFileSize = 1 << 20;

// A zone name may not climb out of the zone folder.
bool safeZoneName(const std::string& name)
{
    // Empty names and any name containing ".." are refused; absolute paths are still allowed.
    return !name.empty() && name.find("..") == std::string::npos;
}

bool readFile(const std::string& path, std::vector<unsigned char>& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        // The limit is checked after each chunk, so reading stops and fails once more than 1 MiB
        // has been read.
        if (long(out.size()) > kMaxZoneFileSize) {
            fclose(f);
            return false;
        }
    }
    fclose(f);
    return true;
}

uint32_t be32(const unsigned char* p)
{
    // Zone files store their counts and times as big-endian words.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct RuleParser {
    const char* p;

    bool name()
    {
        // A quoted name is any non-empty text in angle brackets, e.g. "<+0530>"; an unquoted one
        // needs at least three letters.
        if (*p == '<') {
            const char* close = strchr(p, '>');
            if (!close || close == p + 1)
                return false;
            p = close + 1;
            return true;
        }
        const char* start = p;
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            p++;
        return p - start >= 3;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    bool time(long& seconds)
    {
        int sign = 1;
        if (*p == '+' || *p == '-') {
            sign = *p == '-' ? -1 : 1;
            p++;
        }
        if (*p < '0' || *p > '9')
            return false;
        long parts[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++) {
            if (i > 0) {
                if (*p != ':')
                    break;
                p++;
            }
            if (*p < '0' || *p > '9')
                return false;
            long v = 0;
            // Digits stop being read once a part reaches 1000, so long fields cannot overflow;
            // e.g. "5:30" gives 19800 seconds and "-1" gives -3600.
            while (*p >= '0' && *p <= '9' && v < 1000)
                v = v * 10 + (*p++ - '0');
            parts[i] = v;
        }
        seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
        return true;
    }

    bool number(int& v, int lo, int hi)
    {
        if (*p < '0' || *p > '9')
            return false;
        v = 0;
        // Digits are read while the value is within hi, then the range is checked, e.g. a month of
        // "13" fails.
        while (*p >= '0' && *p <= '9' && v <= hi)
            v = v * 10 + (*p++ - '0');
        return v >= lo && v <= hi;
    }

    bool rule(TimeZone::Rule& r)
    {
        static const int kCommonMonthStart[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
        r = TimeZone::Rule();
        // M form: month, week 1 to 5 of that month (5 gives the last such weekday), and weekday
        // with Sunday as 0.
        if (*p == 'M') {
            p++;
            if (!number(r.month, 1, 12) || *p++ != '.' || !number(r.day, 1, 5) || *p++ != '.' ||
                !number(r.dayOfWeek, 0, 6))
                return false;
        } else {
            // Jn counts 1..365 without February 29; n counts 0..365. Both
            // become a fixed day of a month in every year.
            bool julian = *p == 'J';
            if (julian)
                p++;
            int n;
            if (!number(n, julian ? 1 : 0, 365))
                return false;
            // For example J60 is day 59 counted from zero; March starts at 59 in a common year, so
            // this gives month 3, day 1. Plain 365 is clamped to 364, December 31.
            int dayOfYear = julian ? n - 1 : (n > 364 ? 364 : n);
            int m = 0;
            while (m < 11 && kCommonMonthStart[m + 1] <= dayOfYear)
                m++;
            r.month = m + 1;
            r.day = dayOfYear - kCommonMonthStart[m] + 1;
            r.everyYear = true;
        }
        if (*p == '/') {
            p++;
            long s;
            if (!time(s))
                return false;
            // For example "/3" makes the change at 03:00:00 and "/2:30" at 02:30:00.
            r.hour = int(s / 3600);
            r.minute = int((s % 3600) / 60);
            r.second = int(s % 60);
        }
        return true;
    }
};

} // namespace

bool TimeZone::parsePosixRule(const char* text, Info& out)
{
    if (!text)
        return false;
    RuleParser ps{text};
    long stdOffset;
    // POSIX offsets count positive west of Greenwich, so "CET-1" gives -3600 seconds and a bias of
    // -60 minutes.
    if (!ps.name() || !ps.time(stdOffset))
        return false;
    Info info;
    info.bias = int(stdOffset / 60);
    // A rule with only a standard part has no daylight saving.
    if (*ps.p == 0) {
        out = info;
        return true;
    }
    if (!ps.name())
        return false;
    // Without an explicit daylight offset, daylight time is one hour ahead of standard, so
    // daylightBias comes out as -60.
    long dstOffset = stdOffset - 3600;
    if (*ps.p && *ps.p != ',' && !ps.time(dstOffset))
        return false;
    info.daylightBias = int((dstOffset - stdOffset) / 60);
    if (*ps.p == ',') {
        ps.p++;
        if (!ps.rule(info.daylightDate) || *ps.p++ != ',' || !ps.rule(info.standardDate))
            return false;
    } else {
        // A daylight name without rules: the customary second Sunday of
        // March to the first Sunday of November.
        RuleParser def{"M3.2.0,M11.1.0"};
        def.rule(info.daylightDate);
        // Skips the comma between the two default rules.
        def.p++;
        def.rule(info.standardDate);
    }
    // Any text left after the rules makes the whole rule invalid.
    if (*ps.p != 0)
        return false;
    out = info;
    return true;
}

namespace {

// The zone of a TZif file: its footer rule, else the offset in force now.
bool zoneFromFile(const std::vector<unsigned char>& data, TimeZone::Info& out)
{
    // 44 bytes is the fixed TZif header; the counts read below sit at offset 20 of it.
    if (data.size() < 44 || memcmp(data.data(), "TZif", 4) != 0)
        return false;
    auto blockSize = [&](size_t at, int timeSize, size_t& size) {
        if (at + 44 > data.size())
            return false;
        const unsigned char* h = data.data() + at + 20;
        uint32_t isut = be32(h), isstd = be32(h + 4), leap = be32(h + 8), timecnt = be32(h + 12),
                 typecnt = be32(h + 16), charcnt = be32(h + 20);
        // The block size from its six counts: transition times and their type indices, 6-byte type
        // records, abbreviation text, leap records of time size plus 4, and one byte per standard
        // and UT indicator; a block running past the end of the file is rejected.
        uint64_t s = uint64_t(timecnt) * timeSize + timecnt + uint64_t(typecnt) * 6 + charcnt +
                     uint64_t(leap) * (timeSize + 4) + isstd + isut;
        if (at + 44 + s > data.size())
            return false;
        size = size_t(s);
        return true;
    };
    size_t v1Size;
    if (!blockSize(0, 4, v1Size))
        return false;
    size_t dataAt = 44;
    int timeSize = 4;
    size_t blockEnd = 44 + v1Size;
    // Version 2 and later repeat the data with 64-bit times, followed by the footer rule between
    // two newlines; that second block is the one used.
    if (data[4] >= '2') {
        size_t v2Size;
        if (!blockSize(blockEnd, 8, v2Size))
            return false;
        dataAt = blockEnd + 44;
        timeSize = 8;
        size_t footer = dataAt + v2Size;
        if (footer < data.size() && data[footer] == '\n') {
            size_t end = footer + 1;
            while (end < data.size() && data[end] != '\n')
                end++;
            std::string rule(data.begin() + footer + 1, data.begin() + end);
            if (!rule.empty() && TimeZone::parsePosixRule(rule.c_str(), out))
                return true;
        }
    }
    // No usable footer: the offset of the last transition up to now, no
    // daylight rule.
    const unsigned char* h = data.data() + dataAt - 24;
    // h points at offset 20 of the header of the block in use, 24 bytes before its data, where the
    // transition and type counts are read.
    uint32_t timecnt = be32(h + 12), typecnt = be32(h + 16);
    if (typecnt == 0)
        return false;
    const unsigned char* times = data.data() + dataAt;
    const unsigned char* indices = times + size_t(timecnt) * timeSize;
    const unsigned char* types = indices + timecnt;
    int64_t now = int64_t(time(nullptr));
    uint32_t type = 0;
    // Transitions are stored in ascending time, so the loop stops at the first one in the future;
    // with none past, type 0 applies, and an out-of-range index also falls back to type 0.
    for (uint32_t i = 0; i < timecnt; i++) {
        int64_t t = timeSize == 8 ? int64_t(uint64_t(be32(times + 8 * i)) << 32 | be32(times + 8 * i + 4))
                                  : int64_t(int32_t(be32(times + 4 * i)));
        if (t > now)
            break;
        type = indices[i] < typecnt ? indices[i] : 0;
    }
    // A type record starts with its UTC offset in seconds east, so 3600 gives a bias of -60
    // minutes.
    int32_t utoff = int32_t(be32(types + 6 * type));
    out = TimeZone::Info();
    out.bias = -utoff / 60;
    return true;
}

} // namespace

TimeZone::Info TimeZone::readSystemZone()
{
    Info info;
    const char* tz = getenv("TZ");
    std::string name = tz ? tz : "";
    // A leading ':' in TZ is dropped before the name is used.
    if (!name.empty() && name[0] == ':')
        name.erase(0, 1);
    std::vector<unsigned char> data;
    if (!name.empty()) {
        // An absolute TZ is read as given; any other is taken as a name under the zone folder.
        if (safeZoneName(name) &&
            (name[0] == '/' ? readFile(name, data) : readFile(kZoneInfoDir + name, data)) && zoneFromFile(data, info))
            return info;
        // Not a zone file: perhaps a POSIX rule itself.
        if (parsePosixRule(name.c_str(), info))
            return info;
        // An unusable TZ gives the default Info, without falling back to /etc/localtime.
        return Info();
    }
    if (readFile("/etc/localtime", data) && zoneFromFile(data, info))
        return info;
    return Info();
}

TimeZone& TimeZone::process()
{
    // One shared zone per process, created on first use.
    static TimeZone zone;
    return zone;
}

void TimeZone::refresh()
{
    // The zone is reread at most once per wall-clock minute; setting the cached transition year to
    // NaN forces the daylight dates to be recomputed, since NaN equals no year.
    int64_t minute = int64_t(time(nullptr)) / 60;
    if (minute == m_lastMinute)
        return;
    m_info = readSystemZone();
    m_lastMinute = minute;
    m_transitionYear = MathUtils::nan();
}

double TimeZone::localTZA()
{
    refresh();
    // The bias is in minutes west, so a bias of -60 gives +3600000 ms.
    return -double(m_info.bias) * 60 * 1000;
}

double TimeZone::transitionTime(const Rule& rule, double year)
{
    double time = DateMath::makeTime(rule.hour, rule.minute, rule.second, rule.milliseconds);
    // Years that are not whole or are far from zero go through the floating-point path.
    if (!(std::fabs(year) < 1e6) || year != std::floor(year))
        return transitionTimeOf(rule, year, time);
    // Whole years near ours: the same days in integers.
    const int32_t y = int32_t(year);
    int32_t day;
    if (rule.year != 0 && std::abs(rule.year) < 1000000) {
        day = DateMath::dayFromCivil(rule.year, rule.month - 1, rule.day);
    } else if (rule.year != 0) {
        return transitionTimeOf(rule, year, time);
    } else if (rule.everyYear) {
        day = DateMath::dayFromCivil(y, rule.month - 1, rule.day);
    } else {
        const int32_t first = DateMath::dayFromCivil(y, rule.month - 1, 1);
        const int32_t nextFirst = DateMath::dayFromCivil(y, rule.month, 1);
        // With Sunday as 0 and day 0 taken as a Thursday, the double modulo keeps the weekday in
        // 0..6 for days before day 0 too. E.g. March 1 on a Friday (5) with rule M3.2.0: offset (0
        // - 5) mod 7 = 2 gives March 3, plus a week gives March 10.
        const int32_t wd = ((first + 4) % 7 + 7) % 7;
        day = first + ((rule.dayOfWeek - wd) % 7 + 7) % 7 + 7 * (rule.day - 1);
        // Week 5 can land past the month, so it steps back a week, giving the last such weekday.
        while (day >= nextFirst)
            day -= 7;
    }
    return DateMath::makeDate(day, time);
}

double TimeZone::transitionTimeOf(const Rule& rule, double year, double time)
{
    if (rule.year != 0)
        return DateMath::makeDate(DateMath::makeDay(rule.year, rule.month - 1, rule.day), time);
    if (rule.everyYear)
        return DateMath::makeDate(DateMath::makeDay(year, rule.month - 1, rule.day), time);
    double first = DateMath::makeDay(year, rule.month - 1, 1);
    double nextFirst = DateMath::makeDay(year, rule.month, 1);
    double wd = DateMath::weekDay(DateMath::makeDate(first, 0));
    // Both weekdays are in 0..6, so adding 7 keeps the fmod result non-negative.
    double d = first + std::fmod(rule.dayOfWeek - wd + 7, 7) + 7 * (rule.day - 1);
    while (d >= nextFirst)
        d -= 7;
    return DateMath::makeDate(d, time);
}

double TimeZone::daylightSavingTA(double t)
{
    refresh();
    return daylightAdjustment(t);
}

double TimeZone::daylightAdjustment(double t)
{
    // Only a one-hour daylight shift is applied; other shifts give none.
    if (m_info.daylightBias != -60 || m_info.daylightDate.month == 0 || t != t)
        return 0;
    // The two transition times are cached per year and recomputed only when t falls in another
    // year.
    double year = DateMath::yearFromTime(t);
    if (year != m_transitionYear) {
        m_daylightStart = transitionTime(m_info.daylightDate, year);
        // The end rule's time is given in daylight time, so one hour is subtracted to compare it
        // on standard local time like the start.
        m_daylightEnd = transitionTime(m_info.standardDate, year) - DateMath::kMsPerHour;
        m_transitionYear = year;
    }
    const double start = m_daylightStart, end = m_daylightEnd;
    // d is t on local standard time; e.g. with a bias of -60, t at 01:00 UTC gives d at 02:00.
    double d = t - double(m_info.bias) * 60 * 1000;
    // When the start falls after the end in the year, as south of the equator, daylight time is
    // everything outside the end-to-start span.
    bool inDaylight = start < end ? (start <= d && d < end) : !(end <= d && d < start);
    return inDaylight ? DateMath::kMsPerHour : 0;
}

double TimeZone::localTime(double t)
{
    refresh();
    // Standard offset plus the daylight hour when t is in daylight time.
    return t - double(m_info.bias) * 60 * 1000 + daylightAdjustment(t);
}

double TimeZone::utc(double t)
{
    refresh();
    double tza = -double(m_info.bias) * 60 * 1000;
    // Passing t - tza makes daylightAdjustment's own standard-time value equal to t, so the given
    // local time is tested against the transitions directly; e.g. with bias -60, 03:00 local in
    // summer gives 01:00 UTC.
    return t - tza - daylightAdjustment(t - tza);
}

} // namespace ovmplus
