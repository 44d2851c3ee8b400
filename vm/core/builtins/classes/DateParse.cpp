// The parser of date texts behind Date.parse and single-string construction.
// It scans the text once, filling year, month, date, hours, minutes, seconds
// and a zone offset from numbers (told apart by the separators around them)
// and from three-letter names and AM/PM.
#include <cmath>

#include "ovmplus/DateClass.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {

// The months, the week days, "GMT" and "UTC", three letters each.
const char kNames[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int kUTC = 20;

// The value of a field not yet set (a month read from "0/" is -1).
constexpr double kUnset = -2;

inline bool isDigit(wchar c) { return c >= '0' && c <= '9'; }
inline bool isLetter(wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// White space and control characters.
inline bool isBlank(wchar c) { return c <= ' '; }

} // namespace

double DateClass::parse(const wchar* s, int32_t length)
{
    const double nan = MathUtils::nan();
    double year = kUnset, month = kUnset, date = kUnset, hours = kUnset, minutes = kUnset, seconds = kUnset;
    double offset = 0;
    bool haveOffset = false;
    wchar separator = 0;
    int32_t i = 0;
    while (i < length) {
        wchar c = s[i];
        if (isBlank(c) || c == ',' || c == '-') {
            if (c == '-' && i + 1 < length && isDigit(s[i + 1]))
                separator = '-';
            i++;
            continue;
        }
        if (c == '+' || c == '/' || c == ':') {
            separator = c;
            i++;
            continue;
        }
        if (isDigit(c)) {
            double n = 0;
            while (i < length && isDigit(s[i]))
                n = n * 10 + (s[i++] - '0');
            // The character after the number, 0 at the end of the text.
            wchar next = i < length ? s[i] : 0;
            wchar before = separator;
            separator = 0;
            if (before == '+' || before == '-') {
                double minutesOff = n > 23 ? std::floor(n / 100) * 60 + std::fmod(n, 100) : n * 60;
                if (haveOffset && offset != 0)
                    return nan;
                offset = before == '+' ? -minutesOff : minutesOff;
                haveOffset = true;
            } else if (n >= 70 || (before == '/' && month != kUnset && date != kUnset && year == kUnset)) {
                if (year != kUnset || !(next == 0 || isBlank(next) || next == ',' || next == '/'))
                    return nan;
                year = n < 100 ? n + 1900 : n;
            } else if (next == '/') {
                if (month == kUnset)
                    month = n - 1;
                else if (date == kUnset)
                    date = n;
                else
                    return nan;
            } else if (next == ':') {
                if (hours == kUnset)
                    hours = n;
                else if (minutes == kUnset)
                    minutes = n;
                else
                    return nan;
            } else {
                if (!(next == 0 || isBlank(next) || next == ',' || next == '-'))
                    return nan;
                if (hours != kUnset && minutes == kUnset)
                    minutes = n;
                else if (minutes != kUnset && seconds == kUnset)
                    seconds = n;
                else if (date == kUnset)
                    date = n;
                else
                    return nan;
            }
            continue;
        }
        // A word: this character and the ASCII letters after it.
        int32_t start = i++;
        while (i < length && isLetter(s[i]))
            i++;
        int32_t len = i - start;
        if (len == 3) {
            int found = -1;
            for (int k = 0; k < 21 && found < 0; k++) {
                if (s[start] == wchar(kNames[3 * k]) && s[start + 1] == wchar(kNames[3 * k + 1]) &&
                    s[start + 2] == wchar(kNames[3 * k + 2]))
                    found = k;
            }
            if (found < 0)
                return nan;
            if (found < 12) {
                month = found;
            } else if (found == kUTC) {
                offset = 0;
                haveOffset = true;
            }
            // Day names and GMT are accepted and ignored.
        } else if (len == 2 && s[start + 1] == 'M' && (s[start] == 'A' || s[start] == 'P')) {
            if (hours < 0 || hours > 12)
                return nan;
            if (s[start] == 'A') {
                if (hours == 12)
                    hours = 0;
            } else if (hours != 12) {
                hours += 12;
            }
        } else {
            return nan;
        }
    }
    if (year == kUnset || month == kUnset || date == kUnset)
        return nan;
    if (hours == kUnset)
        hours = 0;
    if (minutes == kUnset)
        minutes = 0;
    if (seconds == kUnset)
        seconds = 0;
    double t = DateMath::makeDate(DateMath::makeDay(year, month, date), DateMath::makeTime(hours, minutes, seconds, 0));
    if (haveOffset)
        return t + offset * DateMath::kMsPerMinute;
    return DateMath::utc(t);
}

double DateClass::parse(String* text)
{
    if (!text)
        return MathUtils::nan();
    return parse(text->c_str(), text->length());
}

} // namespace ovmplus
