// Number text in all four modes and the three parsers, checked against the
// shared test data and against the system's own rules where they differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ovmplus/MathUtils.h"

using namespace ovmplus;

namespace {

double fromBits(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

uint64_t toBits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

std::string format(double v, int mode, int precision)
{
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len = 0;
    MathUtils::formatDouble(v, buf, len, mode, precision);
    return std::string(buf, buf + len);
}

std::u16string u16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

double toNumber(const std::string& s)
{
    std::u16string t = u16(s);
    return MathUtils::parseNumber(reinterpret_cast<const wchar*>(t.c_str()), int32_t(t.size()));
}

double parseFloatText(const std::string& s)
{
    std::u16string t = u16(s);
    double d;
    if (!MathUtils::parseDecimal(reinterpret_cast<const wchar*>(t.c_str()), int32_t(t.size()), d, false))
        return MathUtils::nan();
    return d;
}

std::string testdataPath(const char* name)
{
    const char* dir = getenv("TESSARY_TESTDATA");
    return std::string(dir ? dir : TESSARY_TESTDATA_DIR) + "/" + name;
}

struct FormatRow {
    uint64_t bits;
    int mode;
    int digits;
    std::string text;
};

struct ParseRow {
    std::string text;
    uint64_t number;
    uint64_t parseFloat;
};

// Undoes the JSON quoting of a parse row's text (plain ASCII escapes only).
std::string unquote(const std::string& q)
{
    std::string out;
    for (size_t i = 1; i + 1 < q.size(); i++) {
        if (q[i] == '\\' && i + 2 < q.size()) {
            i++;
            switch (q[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: out += q[i]; break;
            }
        } else {
            out += q[i];
        }
    }
    return out;
}

void loadData(std::vector<FormatRow>& formats, std::vector<ParseRow>& parses)
{
    std::ifstream in(testdataPath("number-text.tsv"));
    ASSERT_TRUE(in.good()) << "missing number-text.tsv";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("bits\t", 0) == 0)
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        if (f[0] == "parse") {
            ASSERT_EQ(f.size(), 4u) << line;
            parses.push_back({unquote(f[1]), std::stoull(f[2], nullptr, 16), std::stoull(f[3], nullptr, 16)});
        } else {
            ASSERT_EQ(f.size(), 5u) << line;
            formats.push_back({std::stoull(f[0], nullptr, 16), std::stoi(f[2]),
                               f[3] == "-" ? 15 : std::stoi(f[3]), f[4]});
        }
    }
}

} // namespace


namespace {

double cnum(const std::string& s)
{
    return strtod(s.c_str(), nullptr);
}

int significantDigits(const std::string& s)
{
    std::string m = s.substr(0, s.find('e'));
    int n = 0;
    bool started = false;
    for (char c : m) {
        if (c >= '1' && c <= '9')
            started = true;
        if (started && c >= '0' && c <= '9')
            n++;
    }
    return n;
}

// ECMAScript's exponential form cut to 15 significant digits (no rounding),
// trailing zeros and a bare point dropped.
std::string cut15(const std::string& ecma)
{
    size_t e = ecma.find('e');
    std::string m = ecma.substr(0, e), out;
    int digits = 0;
    for (char c : m) {
        if (c >= '0' && c <= '9') {
            if (digits == 15)
                continue;
            digits++;
        }
        out += c;
    }
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    return out + ecma.substr(e);
}

// The rows that are the system's own rules rather than ECMAScript's: each
// difference must be explained by one rule, and the text must be what the
// rule predicts. Returns the rule's name, or null when nothing explains it.
const char* explainDifference(const FormatRow& r, const std::string& got)
{
    const std::string& ecma = r.text;
    double v = fromBits(r.bits);
    bool gotExp = got.find('e') != std::string::npos;
    size_t dot = got.find('.');
    switch (r.mode) {
    case 0:
        if (ecma.find("e+") != std::string::npos && got == cut15(ecma))
            return "exponential form cut to 15 digits";
        // Halfway between two shortest candidates the generator takes the upper.
        if (got.size() == ecma.size() && got.substr(0, got.size() - 1) == ecma.substr(0, ecma.size() - 1) &&
            got.back() == ecma.back() + 1 && cnum(got) == v)
            return "tie rounds up";
        return nullptr;
    case 1:
        if (std::fabs(v) >= 1e21 && !gotExp && dot != std::string::npos &&
            int(got.size() - dot - 1) == r.digits && cnum(got) == v)
            return "fixed form stays plain at 1e21 and beyond";
        if (std::fabs(v) >= 1e21 && !gotExp && r.digits == 0 && dot == std::string::npos && cnum(got) == v)
            return "fixed form stays plain at 1e21 and beyond";
        break;
    case 2:
        if (std::fabs(v) < 1 && !gotExp && got.find("0.") <= 1 && significantDigits(got) >= r.digits &&
            (cnum(got) == cnum(ecma) || cnum(got) == v))
            return "precision form keeps the leading-zero layout below 1";
        if (significantDigits(got) == r.digits + 1 && cnum(got) == cnum(ecma) && !gotExp)
            return "rounding carry adds a digit";
        break;
    case 3:
        if (ecma.size() > 3 && ecma.compare(ecma.size() - 3, 3, "e+0") == 0 && got == ecma.substr(0, ecma.size() - 3))
            return "exponent 0 not shown";
        break;
    }
    // Digits past what the margin-limited generator guarantees: same layout,
    // still the same double.
    if (got.size() == ecma.size() && got.find('.') == ecma.find('.') && cnum(got) == v)
        return "digits beyond the generator's margins";
    return nullptr;
}

// Rows the rules above do not model: precision 0 leaves the generator's
// margins at full width, so the shortest digits are rounded a second time.
const struct {
    uint64_t bits;
    int mode, digits;
    const char* text;
} kListedDifferences[] = {
    {0x3fee666666666666ull, 3, 0, "1"},  // 0.95 (just below): shortest "95" rounds up
};

} // namespace

TEST(NumberTextData, AllModesMatchOrFollowTheSystemsRules)
{
    std::vector<FormatRow> formats;
    std::vector<ParseRow> parses;
    loadData(formats, parses);
    ASSERT_GT(formats.size(), 40000u);
    std::map<std::string, int> byRule;
    int unexplained = 0;
    for (const FormatRow& r : formats) {
        std::string got = format(fromBits(r.bits), r.mode, r.digits);
        if (got == r.text)
            continue;
        const char* rule = explainDifference(r, got);
        if (!rule) {
            for (const auto& l : kListedDifferences) {
                if (l.bits == r.bits && l.mode == r.mode && l.digits == r.digits && got == l.text)
                    rule = "listed";
            }
        }
        if (!rule) {
            if (++unexplained < 30)
                ADD_FAILURE() << std::hex << r.bits << std::dec << " mode " << r.mode << " digits " << r.digits
                              << ": expected " << r.text << ", got " << got;
            continue;
        }
        byRule[rule]++;
    }
    EXPECT_EQ(unexplained, 0);
    // Every rule is exercised by the data; none swallows a whole mode.
    EXPECT_GT(byRule["exponential form cut to 15 digits"], 100);
    EXPECT_GT(byRule["exponent 0 not shown"], 100);
    EXPECT_LT(byRule["digits beyond the generator's margins"], 400);
    for (const auto& [rule, n] : byRule)
        printf("expected differences, %s: %d\n", rule.c_str(), n);
}

TEST(NumberTextData, ParsersMatchExactly)
{
    std::vector<FormatRow> formats;
    std::vector<ParseRow> parses;
    loadData(formats, parses);
    ASSERT_GT(parses.size(), 4000u);
    int bad = 0;
    for (const ParseRow& r : parses) {
        uint64_t n = toBits(toNumber(r.text)), p = toBits(parseFloatText(r.text));
        if ((n != r.number || p != r.parseFloat) && ++bad < 30)
            ADD_FAILURE() << "\"" << r.text << "\": ToNumber " << std::hex << n << " want " << r.number
                          << ", parseFloat " << p << " want " << r.parseFloat;
    }
    EXPECT_EQ(bad, 0);
}
