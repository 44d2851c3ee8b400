// The date-text parser: a table of texts and the time values they give, in a
// fixed zone, with every way a text fails; the debug form of Date objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/Date.h"
#include "ovmplus/DateClass.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

using namespace ovmplus;

namespace {

double utcTime(double y, double mo, double d, double h = 0, double mi = 0, double s = 0)
{
    return DateMath::makeDate(DateMath::makeDay(y, mo, d), DateMath::makeTime(h, mi, s, 0));
}

double parse(const std::string& text)
{
    std::u16string units(text.begin(), text.end());
    return DateClass::parse(reinterpret_cast<const wchar*>(units.data()), int32_t(units.size()));
}

// Berlin's rules; local times in June are UTC+2, in January UTC+1. The
// program runs on its own, so the zone is not restored.
class DateInBerlin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        TimeZone::process().invalidate();
    }
};

} // namespace

TEST_F(DateInBerlin, ParseRecognisedTexts)
{
    struct Case {
        const char* text;
        double expected;
    };
    const double june5 = utcTime(2007, 5, 4, 22);  // local midnight of 5 June 2007
    const Case cases[] = {
        // The toString form, with an offset west and east of UTC.
        {"Tue Jun 5 12:00:00 GMT-0700 2007", utcTime(2007, 5, 5, 19)},
        {"Tue Jun 5 12:00:00 GMT+0200 2007", utcTime(2007, 5, 5, 10)},
        {"Tue Jun 5 12:00:00 GMT+0530 2007", utcTime(2007, 5, 5, 6, 30)},
        // An offset up to 23 counts hours, above it hhmm.
        {"Jun 5 2007 12:00 +5", utcTime(2007, 5, 5, 7)},
        {"Jun 5 2007 12:00 -23", utcTime(2007, 5, 6, 11)},
        {"Jun 5 2007 12:00 +130", utcTime(2007, 5, 5, 10, 30)},
        // UTC sets a zero offset, which a later offset may replace.
        {"Jun 5 2007 12:00 UTC", utcTime(2007, 5, 5, 12)},
        {"Jun 5 2007 12:00 UTC+0100", utcTime(2007, 5, 5, 11)},
        {"Tue Jun 5 19:04:05 2007 UTC", utcTime(2007, 5, 5, 19, 4, 5)},
        // Without an offset the fields are local time.
        {"6/5/2007", june5},
        {"6/5/2007 13:14:15", june5 + DateMath::makeTime(13, 14, 15, 0)},
        {"Jun 5 2007", june5},
        {"5 Jun 2007", june5},
        {"2007 Jun 5", june5},
        {"Tue, 5 Jun, 2007", june5},
        {"\t Jun\n5 \x01 2007 ", june5},
        {"Jan 1 2007 00:00", utcTime(2006, 11, 31, 23)},
        // A number below 70 after "/" with month and date set is the year.
        {"6/5/07", utcTime(1907, 5, 4, 22)},
        {"Jun 5 99", utcTime(1999, 5, 4, 22)},
        {"Jun 5 70", utcTime(1970, 5, 4, 22)},
        // A number without ":" after hours is the minutes, then the seconds.
        {"Jun 5 2007 10: 20 30", june5 + DateMath::makeTime(10, 20, 30, 0)},
        {"Jun 5 2007 10:20:30", june5 + DateMath::makeTime(10, 20, 30, 0)},
        {"Jun 5 2007 10:20-", june5 + DateMath::makeTime(10, 20, 0, 0)},
        // AM and PM.
        {"Jun 5 2007 12:30 AM", june5 + DateMath::makeTime(0, 30, 0, 0)},
        {"Jun 5 2007 12:30 PM", june5 + DateMath::makeTime(12, 30, 0, 0)},
        {"Jun 5 2007 1:30 PM", june5 + DateMath::makeTime(13, 30, 0, 0)},
        {"Jun 5 2007 0:30 AM", june5 + DateMath::makeTime(0, 30, 0, 0)},
        // Day names and GMT are ignored; the last month name wins.
        {"Sat Sun GMT Jun 5 2007", june5},
        {"Jan Jun 5 2007", june5},
        // Fields beyond their ranges carry.
        {"13/32/2007", utcTime(2008, 0, 31, 23)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST_F(DateInBerlin, ParseRejectedTexts)
{
    const char* const texts[] = {
        "",
        "   ",
        "2007-06-05",                      // a year followed by "-"
        "Jun 5 2007x",                     // a year followed by a letter
        "Jun 5 2007 2008",                 // a second year
        "PM Jun 5 2007 12:00",             // PM before any hours
        "Jun 5 2007 13:00 PM",             // hours above 12
        "Jun 5 2007 12:00 pm",             // lower-case PM
        "jun 5 2007",                      // lower-case month name
        "June 5 2007",                     // a word of four letters
        "Jun 5 2007 X",                    // a word of one character
        "Jun 5 2007 (CEST)",               // "(" starts a word of one character
        "Jun 5 2007 12:00.5",              // a number followed by "."
        "Jun 5 2007 12:00 +0100 +0200",    // a second offset
        "1/2/3/2007",                      // a third number before "/"
        "Jun 5 2007 1:2:3:",               // a third number before ":"
        "Jun 5 2007 1:2:3 4",              // a fifth number
        "Jun 5 6 2007",                    // a second date
        "Jun 2007",                        // no date
        "5 2007",                          // no month
        "Jun 5",                           // no year
        "Jun 5 2007 \xc3\xa9",             // a non-ASCII character is a word of one
    };
    for (const char* text : texts)
        EXPECT_TRUE(std::isnan(parse(text))) << text;
}

TEST_F(DateInBerlin, DebugFormatShowsTheTextAndTheAddress)
{
    KVgc::SizeClassMalloc::createInstance();
    auto* gc = new KVgc::GC(KVgc::PageHeap::instance());
    auto* core = new OvmCore(gc);
    {
        Traits* t = Traits::create(core, nullptr, 0, 0, sizeof(DateObject));
        t->setFlag(Traits::kResolved);
        VTable* vt = VTable::create(gc, t, nullptr, nullptr);
        const struct {
            double time;
            const char* text;
        } cases[] = {
            {utcTime(2007, 5, 5, 19, 4, 5), "<Tue Jun 5 21:04:05 GMT+0200 2007>@"},
            {MathUtils::nan(), "<Invalid Date>@"},
        };
        for (const auto& c : cases) {
            auto* d = new (gc, 0) DateObject(vt, nullptr, c.time);
            UTF8String* u = d->format(core)->toUTF8();
            char address[16];
            snprintf(address, sizeof address, "%x", unsigned(uintptr_t(d)));
            EXPECT_EQ(std::string(u->c_str(), size_t(u->length())), c.text + std::string(address));
        }
    }
    delete core;
    delete gc;
}
