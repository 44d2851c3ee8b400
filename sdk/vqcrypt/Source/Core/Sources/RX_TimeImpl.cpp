/*
 * Time values are handles to TimeRecord objects that wrap an ovmplus::Date holding milliseconds;
 * they are made in globalAlloc storage and destroyed by timeImplDestroy. parseTime reads UTCTime
 * or GeneralizedTime text strictly into milliseconds. timeImplToText writes it back in UTC with a
 * Z suffix and a trailing zero byte. CTime owns one handle and makes a new one on copy and
 * assignment.
 */
#include <cmath>
#include <cstdio>
#include <new>

#include "ovmplus/Date.h"
#include "vqutil/Time.h"

namespace VQUtil {

struct TimeRecord {
    ovmplus::Date date;
};

namespace {
const char kFile[] = "RX_TimeImpl";

TimeHandle newRecord(double ms) noexcept {
    void* p = globalAlloc(sizeof(TimeRecord));
    if (!p) return nullptr;
    // The milliseconds pass through Date::timeClip before being stored.
    return new (p) TimeRecord{ovmplus::Date(ovmplus::Date::timeClip(ms))};
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be in 1..12; parseTime checks it with field(1, 12) first.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// A strict reader of UTCTime and GeneralizedTime text.
class TimeText {
public:
    TimeText(const uint8_t* s, uint32_t n) : s_(s), n_(n) {}
    bool digit() const { return pos_ < n_ && s_[pos_] >= '0' && s_[pos_] <= '9'; }
    // Reads exactly `digits` digits and fails at a non-digit or at the end; pos_ stays past the
    // digits already taken.
    bool number(int digits, int& out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            if (!digit()) return false;
            out = out * 10 + (s_[pos_++] - '0');
        }
        return true;
    }
    bool field(int lo, int hi, int& out) { return number(2, out) && out >= lo && out <= hi; }
    bool atEnd() const { return pos_ == n_; }
    uint8_t peek() const { return pos_ < n_ ? s_[pos_] : 0; }
    void skip() { ++pos_; }
    uint32_t left() const { return n_ - pos_; }

private:
    const uint8_t* s_;
    uint32_t n_;
    uint32_t pos_ = 0;
};

bool parseTime(const uint8_t* bytes, uint32_t length, int type, double& ms) {
    uint32_t n = 0;
    while (n < length && bytes[n] != 0) ++n;
    TimeText t(bytes, n);
    int year, month, day, hour, minute = 0, second = 0;
    if (type == kUTCTime) {
        if (n < 3 || !t.number(2, year)) return false;
        // Two-digit years below 50 are 20xx and the rest 19xx: "49" is 2049 and "50" is 1950.
        year += year < 50 ? 2000 : 1900;
    } else {
        if (n < 5 || !t.number(4, year)) return false;
    }
    if (!t.field(1, 12, month)) return false;
    // The day is checked against the month of the parsed year, so 29 February passes only in leap
    // years.
    if (!t.number(2, day) || day < 1 || day > daysInMonth(year, month)) return false;
    if (!t.field(0, 23, hour)) return false;
    // Minutes are optional and seconds may follow only minutes. Fraction digits after '.' or ','
    // are skipped and do not change the value.
    if (t.digit()) {
        if (!t.field(0, 59, minute)) return false;
        if (t.digit()) {
            if (!t.field(0, 59, second)) return false;
            if (t.peek() == '.' || t.peek() == ',') {
                t.skip();
                while (t.digit()) t.skip();
            }
        }
    }
    int differential = 0;
    if (t.atEnd()) {
        // no suffix: UTC
    } else if (t.peek() == 'Z') {
        t.skip();
        if (!t.atEnd()) return false;
    } else if (t.peek() == '+' || t.peek() == '-') {
        int sign = t.peek() == '-' ? -1 : 1;
        t.skip();
        int dh, dm;
        // The offset must be four digits, hh 0..23 and mm 0..59.
        if (t.left() < 4 || !t.field(0, 23, dh) || !t.field(0, 59, dm)) return false;
        differential = sign * (dh * 60 + dm);
    } else {
        return false;
    }
    ovmplus::Date d(0.0);
    // Date months start at 0, hence month - 1.
    d.setFromComponents(year, month - 1, day, hour, minute, second, 0, true);
    // The offset is taken away to reach UTC: 1200+0100 is read as 12:00 and becomes 11:00 UTC.
    if (differential) d.setTime(d.getTime() - differential * 60000.0);
    ms = d.getTime();
    // Date reports components it cannot use as NaN, which counts as a parse failure.
    return !std::isnan(ms);
}
}  // namespace

TimeHandle timeImplCreate(uint32_t seconds) noexcept {
    // Zero seconds means the current time; any other value is scaled to milliseconds.
    TimeHandle h = newRecord(seconds * 1000.0);
    if (h && seconds == 0) h->date.setToNow();
    return h;
}

TimeHandle timeImplCopy(TimeHandle h) noexcept { return h ? newRecord(h->date.getTime()) : nullptr; }

TimeHandle timeImplFromText(const uint8_t* bytes, uint32_t length, int type) noexcept {
    if (type != kUTCTime && type != kGeneralizedTime) return nullptr;
    double ms;
    if (!parseTime(bytes, length, type, ms)) return nullptr;
    return newRecord(ms);
}

void timeImplToText(TimeHandle h, CMemBlob& out, int type) {
    throwUnless(type == kUTCTime || type == kGeneralizedTime, Err::TimeType, kFile, 621);
    char text[32];
    int len = 0;
    if (h && !std::isnan(h->date.getTime())) {
        using D = ovmplus::Date;
        const ovmplus::Date& d = h->date;
        int year = int(d.getComponent(D::kUTCFullYear));
        int month = int(d.getComponent(D::kUTCMonth)) + 1;
        int day = int(d.getComponent(D::kUTCDate));
        int hh = int(d.getComponent(D::kUTCHours));
        int mm = int(d.getComponent(D::kUTCMinutes));
        int ss = int(d.getComponent(D::kUTCSeconds));
        if (type == kGeneralizedTime) {
            // Years outside 0..9999 have no four-digit form: no text.
            if (year >= 0 && year <= 9999)
                len = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, month, day, hh, mm, ss);
        } else {
            // Two-digit years come from year mod 100 made non-negative: year -1 gives ((-1 % 100)
            // + 100) % 100 = 99.
            len = std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", ((year % 100) + 100) % 100, month,
                                day, hh, mm, ss);
        }
    }
    // A null handle, a NaN time or a GeneralizedTime year outside 0..9999 leaves len at 0 and
    // throws InvalidArg.
    throwUnless(len > 0, Err::InvalidArg, kFile, 624);
    // The length plus one keeps snprintf's zero byte in the blob.
    out.assign(text, uint32_t(len) + 1);
}

int timeImplCompare(TimeHandle a, TimeHandle b) noexcept {
    // A null handle compares equal to anything, and so does a NaN time, since neither test holds.
    if (!a || !b) return 0;
    double x = a->date.getTime(), y = b->date.getTime();
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

void timeImplAdd(TimeHandle h, uint32_t seconds) noexcept {
    if (h) h->date.setTime(h->date.getTime() + seconds * 1000.0);
}

void timeImplDestroy(TimeHandle h) noexcept {
    if (!h) return;
    h->date.setTime(NAN);
    h->~TimeRecord();
    ::operator delete(h);
}

double timeImplValue(TimeHandle h) noexcept { return h ? h->date.getTime() : NAN; }

// ---------------------------------------------------------------------------

CTime::CTime(uint32_t seconds) : handle_(timeImplCreate(seconds)) {}
CTime::CTime(const CTime& other) : handle_(timeImplCopy(other.handle_)) {}
CTime& CTime::operator=(const CTime& other) {
    if (this != &other) {
        // The copy is made before the old handle goes, so self-assignment is excluded and the
        // source stays intact. timeImplCopy can return null, which leaves handle_ null.
        TimeHandle h = timeImplCopy(other.handle_);
        timeImplDestroy(handle_);
        handle_ = h;
    }
    return *this;
}
CTime::~CTime() { timeImplDestroy(handle_); }

CMemBlob CTime::toBlob(int type) const {
    CMemBlob out;
    timeImplToText(handle_, out, type);
    return out;
}

// The blob is ASCII with a trailing zero, and reading it as UTF-8 stops at that zero.
CText CTime::toText(int type) const { return CText(toBlob(type), kUTF8String); }

bool CTime::fromBytes(const IConstMem& mem, int type) {
    TimeHandle h = timeImplFromText(mem.data(), mem.size(), type);
    // The old handle is destroyed even when parsing failed, leaving handle_ null and the result
    // false.
    timeImplDestroy(handle_);
    handle_ = h;
    return h != nullptr;
}

}  // namespace VQUtil
