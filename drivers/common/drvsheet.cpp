// drvsheet.cpp - what the spreadsheet drivers share (drvsheet.h).
#include "drvsheet.h"

#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace drvsheet {

namespace {

// Exclusive upper bound for serials shown as dates: 2958465.99 still falls on 9999-12-31, and from
// 2958466 on FormatValue shows a plain number, so the year never needs five digits in the 1900
// system.
constexpr double kLastSerial = 2958466; // 10000-01-01 in the 1900 system
const char *const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
// Indexed by FormatDate's weekday, where 0 is Sunday; the order has to match that sum.
const char *const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

// The section of a format code for the value: positive;negative;zero;text.
std::string_view Section(std::string_view code, double v, bool &negativeSection) {
    // The parts are views into code, so the section returned is valid only as long as the caller's
    // text is.
    std::vector<std::string_view> parts;
    size_t from = 0;
    bool quoted = false;
    for (size_t i = 0; i < code.size(); i++) {
        // A semicolon inside quotes or after a backslash is text and does not end a section.
        if (code[i] == '"')
            quoted = !quoted;
        else if (code[i] == '\\')
            i++;
        else if (code[i] == ';' && !quoted) {
            parts.push_back(code.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(code.substr(from));
    // Only a code with a second section has one for negatives. The flag tells FormatNumber to drop
    // the minus, as that section brings its own sign: -5 under "0.00;(0.00)" becomes (5.00), while
    // under "0.00" alone it stays -5.00.
    negativeSection = v < 0 && parts.size() > 1;
    if (negativeSection)
        return parts[1];
    // A third section takes zeros, and it may be empty: under "0;-0;" a zero shows as no text at
    // all.
    if (v == 0 && parts.size() > 2)
        return parts[2];
    return parts[0];
}

// Looks for a date or time letter outside quotes, escapes and brackets. FormatValue passes the
// chosen section rather than the whole code, so a date section and a number section can stand side
// by side.
bool IsDateFormat(std::string_view code) {
    bool quoted = false;
    for (size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\\')
            i++;
        else if (c == '[') {
            // A bracket is judged by its first letter and otherwise skipped whole; without the
            // skip the d of [Red] would turn "[Red]0.00" into a date format.
            size_t close = code.find(']', i);
            std::string_view in =
                code.substr(i + 1, close == code.npos ? code.npos : close - i - 1);
            if (!in.empty() && (in[0] == 'h' || in[0] == 'H' || in[0] == 'm' || in[0] == 'M' ||
                                in[0] == 's' || in[0] == 'S'))
                return true; // [h] elapsed time
            i = close == code.npos ? code.size() : close;
        } else if (std::strchr("yYdDhHsS", c))
            return true;
        else if ((c == 'm' || c == 'M'))
            return true;
    }
    return false;
}

// A date serial (days since 1899-12-30, the 1900 system's day 60 being its invented
// 29 February) as year, month, day, and the time of day in seconds.
void FromSerial(double serial, bool date1904, int &y, int &m, int &d, double &seconds) {
    // floor rather than truncation keeps the time of day in 0 to 86400 seconds: 1.75 is day 1 and
    // 64800 seconds, 18:00.
    double days = std::floor(serial);
    seconds = (serial - days) * 86400.0;
    // Serial 0 of the 1904 system is 1904-01-01, day 1462 of the 1900 system; after the shift both
    // systems share the arithmetic below. Serial 1 of the 1900 system becomes 2 below, which is
    // 1900-01-01 counted from 1899-12-30.
    long n = (long)days + (date1904 ? 1462 : 0);
    if (!date1904 && n < 61)
        n += 1; // before the invented day the serials count from 1899-12-31
    // civil from days since 1970-01-01 (Howard Hinnant's algorithm)
    long z = n - 25569 + 719468;
    // Eras are 400 years of 146097 days, counted from 1 March of year 0. The subtraction makes the
    // division round down for days before that, where C++ would round towards zero.
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, which puts the leap day at the end of the year; January
    // and February come out as 10 and 11 and so belong to the following calendar year, hence the m
    // <= 2 added to y.
    long mp = (5 * doy + 2) / 153;
    d = (int)(doy - (153 * mp + 2) / 5 + 1);
    m = (int)(mp < 10 ? mp + 3 : mp - 9);
    y = (int)(yoe + era * 400 + (m <= 2));
}

std::string FormatDate(std::string_view code, double serial, bool date1904) {
    int y, mo, d;
    double secs;
    FromSerial(serial, date1904, y, mo, d, secs);
    // When the code prints decimals of a second, the whole seconds are cut off instead of rounded:
    // 12.7 under "ss.0" is 12 and .7, where rounding would give 13.7.
    bool fraction = code.find(".0") != code.npos;
    // Rounding may reach 86400, which would read as 24:00:00 because the date is already fixed.
    // The cap shows 23:59:59 of the same day: 0.999999 is 86399.91 seconds and rounds up to 86400.
    long total = fraction ? (long)std::floor(secs) : std::lround(secs);
    if (total >= 86400)
        total = 86399;
    int hour = (int)(total / 3600), minute = (int)(total / 60 % 60), second = (int)(total % 60);
    bool ampm = false;
    // The whole code is searched beforehand because the hour usually stands before its AM/PM mark
    // and must already be written on the 12-hour clock.
    for (size_t i = 0; i + 1 < code.size(); i++)
        if ((code[i] == 'A' || code[i] == 'a') &&
            (code[i + 1] == 'M' || code[i + 1] == 'm' || code[i + 1] == '/'))
            ampm = true;
    // Uses the serial itself, not the date worked out from it, so days before March 1900 keep the
    // sheet's own weekdays. Serial 25569, 1970-01-01, gives 25575 % 7 = 4, Thursday.
    long weekday =
        ((long)std::floor(serial) + (date1904 ? 1462 : 0) + 6) % 7; // 1900-01-01 serial 1: Sunday
    std::string out;
    char buf[32];
    // Tells whether an m that follows means minutes: set by an hour, kept across separators such
    // as ':', cleared by a day, a year or the m that used it.
    bool lastWasHour = false;
    for (size_t i = 0; i < code.size();) {
        char c = code[i];
        // Length of a run of one letter in either case, which selects the form (m, mm, mmm).
        // Anything but a letter is a run of 1.
        size_t run = 1;
        while (i + run < code.size() && (code[i + run] | 0x20) == (c | 0x20) &&
               std::isalpha((unsigned char)c))
            run++;
        char lc = (char)(c | 0x20);
        if (c == '"') {
            // A quote that is never closed takes the rest of the code as text.
            size_t close = code.find('"', i + 1);
            out.append(code.substr(i + 1, close == code.npos ? code.npos : close - i - 1));
            i = close == code.npos ? code.size() : close + 1;
            continue;
        }
        if (c == '\\' && i + 1 < code.size()) {
            out += code[i + 1];
            i += 2;
            continue;
        }
        if (c == '[') {
            size_t close = code.find(']', i);
            std::string_view in =
                code.substr(i + 1, close == code.npos ? code.npos : close - i - 1);
            // Elapsed hours count the whole days too: 1.5 under "[h]:mm" is 24 + 12, so 36:00. The
            // number of letters is the least width, padded with zeros.
            if (!in.empty() && (in[0] | 0x20) == 'h') {
                std::snprintf(buf, sizeof buf, "%0*ld", (int)in.size(),
                              (long)(std::floor(serial) * 24 + hour));
                out += buf;
                lastWasHour = true;
            } else if (!in.empty() && (in[0] | 0x20) == 'm') {
                // Elapsed minutes work the same way: 1.5 under "[m]" is 1440 + 720 = 2160.
                std::snprintf(buf, sizeof buf, "%0*ld", (int)in.size(),
                              (long)(std::floor(serial) * 1440 + hour * 60 + minute));
                out += buf;
            }
            // Other brackets, such as the colour [Red], leave no text.
            i = close == code.npos ? code.size() : close + 1;
            continue;
        }
        if (lc == 'a' && (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm")) {
            out += hour < 12 ? "AM" : "PM";
            i += 5;
            continue;
        }
        if (lc == 'y') {
            std::snprintf(buf, sizeof buf, run <= 2 ? "%02d" : "%04d", run <= 2 ? y % 100 : y);
            out += buf;
        } else if (lc == 'm') {
            // after an hour or before seconds: minutes
            size_t next = i + run;
            // Finds the next letter beyond separators, so that in "mm:ss" the s makes the mm
            // minutes although no hour came before.
            while (next < code.size() && !std::isalpha((unsigned char)code[next]))
                next++;
            // In "yyyy-mm-dd h:mm" the first mm is followed by d and is the month, the second
            // follows h and is the minutes. Three or more letters are a month name wherever they
            // stand.
            bool minutes =
                run <= 2 && (lastWasHour || (next < code.size() && (code[next] | 0x20) == 's'));
            if (minutes)
                std::snprintf(buf, sizeof buf, run == 1 ? "%d" : "%02d", minute);
            else if (run <= 2)
                std::snprintf(buf, sizeof buf, run == 1 ? "%d" : "%02d", mo);
            else if (run == 3)
                std::snprintf(buf, sizeof buf, "%.3s", kMonths[mo - 1]);
            else if (run == 5)
                std::snprintf(buf, sizeof buf, "%.1s", kMonths[mo - 1]);
            else
                std::snprintf(buf, sizeof buf, "%s", kMonths[mo - 1]);
            out += buf;
            lastWasHour = false;
        } else if (lc == 'd') {
            if (run <= 2)
                std::snprintf(buf, sizeof buf, run == 1 ? "%d" : "%02d", d);
            else if (run == 3)
                std::snprintf(buf, sizeof buf, "%.3s", kDays[weekday]);
            else
                std::snprintf(buf, sizeof buf, "%s", kDays[weekday]);
            out += buf;
        } else if (lc == 'h') {
            // Hours 0 and 12 both read 12 on the 12-hour clock, and 13 reads 1.
            int h = ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            std::snprintf(buf, sizeof buf, run == 1 ? "%d" : "%02d", h);
            out += buf;
            lastWasHour = true;
            // Leaves the loop body here so that the flag just set reaches the next letter.
            i += run;
            continue;
        } else if (lc == 's') {
            std::snprintf(buf, sizeof buf, run == 1 ? "%d" : "%02d", second);
            out += buf;
            if (i + run + 1 < code.size() && code[i + run] == '.' && code[i + run + 1] == '0') {
                size_t zeros = 0;
                while (i + run + 1 + zeros < code.size() && code[i + run + 1 + zeros] == '0')
                    zeros++;
                // The fraction comes from the unrounded seconds and is printed as "0.7"; skipping
                // the first character leaves the ".7" to follow the whole seconds.
                double frac = secs - std::floor(secs);
                std::snprintf(buf, sizeof buf, "%.*f", (int)zeros, frac);
                out += buf + 1; // ".5"
                i += run + 1 + zeros;
                continue;
            }
        } else if (c == '_' || c == '*') {
            // An underscore stands for a gap as wide as the next character and becomes one space;
            // a star repeats the next character to fill the cell and becomes nothing. Either way
            // that character is passed over too.
            out += c == '_' ? " " : "";
            i += 2;
            continue;
        } else {
            out.append(code.substr(i, run));
        }
        if (lc != 'm')
            lastWasHour = lastWasHour && lc != 'd' && lc != 'y';
        i += run;
    }
    return out;
}

// Expects digits alone, without sign or point. A comma follows a digit when the count of digits
// after it is a multiple of 3 and not 0: 1234567 becomes 1,234,567.
std::string Group(std::string digits) {
    std::string out;
    int n = (int)digits.size();
    for (int i = 0; i < n; i++) {
        out += digits[(size_t)i];
        if ((n - i - 1) % 3 == 0 && i != n - 1)
            out += ',';
    }
    return out;
}

// A number by the numeric part of a format code: decimals from the zeros after the point,
// grouping by a comma between digit places, a percent sign, an exponent, literal text and
// currency symbols ([$€-407]) kept where they stand.
std::string FormatNumber(std::string_view code, double v, bool negativeSection) {
    // The code is read once to collect the literal text and the digit rules; the number is written
    // only after that, between prefix and suffix.
    std::string prefix, suffix;
    int decimals = 0, intDigits = 0;
    bool grouping = false, percent = false, exponent = false, inDigits = false, afterPoint = false;
    bool seenDigits = false;
    for (size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        // Chosen anew for each character: text before the first digit place goes to the prefix,
        // later text to the suffix.
        std::string &lit = seenDigits ? suffix : prefix;
        if (c == '"') {
            size_t close = code.find('"', i + 1);
            lit.append(code.substr(i + 1, close == code.npos ? code.npos : close - i - 1));
            i = close == code.npos ? code.size() : close;
        } else if (c == '\\' && i + 1 < code.size()) {
            lit += code[++i];
        } else if (c == '[') {
            size_t close = code.find(']', i);
            std::string_view in =
                code.substr(i + 1, close == code.npos ? code.npos : close - i - 1);
            if (!in.empty() && in[0] == '$') {
                // The symbol lies between the '$' and the '-' of the locale: [$€-407] gives €. A
                // bracket without '$' adds nothing.
                std::string_view symbol =
                    in.substr(1, in.find('-') == in.npos ? in.npos : in.find('-') - 1);
                lit.append(symbol);
            }
            i = close == code.npos ? code.size() : close;
        } else if (c == '_') {
            lit += ' ';
            i++;
        } else if (c == '*') {
            i++;
        } else if (c == '0' || c == '#' || c == '?') {
            seenDigits = inDigits = true;
            // Only a 0 before the point demands a digit; # and ? there add nothing to the least
            // width.
            if (afterPoint)
                decimals++;
            else if (c == '0')
                intDigits++;
        } else if (c == '.' && inDigits && !exponent) {
            afterPoint = true;
        } else if (c == '.' && !seenDigits && i + 1 < code.size() &&
                   (code[i + 1] == '0' || code[i + 1] == '#')) {
            // A code that begins with the point, such as ".00", has no digit place before it to
            // set inDigits.
            seenDigits = inDigits = afterPoint = true;
        } else if (c == ',' && inDigits && !afterPoint) {
            grouping = true;
        } else if (c == '%') {
            percent = true;
            lit += '%';
        } else if ((c == 'E' || c == 'e') && i + 1 < code.size() &&
                   (code[i + 1] == '+' || code[i + 1] == '-')) {
            exponent = true;
            i++;
            // The exponent's own digit places are consumed here, or they would be counted as
            // decimals or leading zeros of the number.
            while (i + 1 < code.size() && (code[i + 1] == '0' || code[i + 1] == '#'))
                i++;
        } else if (c == '@') {
            lit += General(v);
        } else {
            // Text after the whole digits ends them, so a later point or comma is text: 5 under "0
            // kg." gives "5 kg." with its full stop.
            if (inDigits && !afterPoint && c != ',')
                inDigits = false;
            lit += c;
        }
    }
    // Without a digit place the section is text alone; an '@' has already put the number into it.
    if (!seenDigits)
        return prefix + suffix;
    double x = percent ? v * 100 : v;
    if (negativeSection)
        x = std::fabs(x);
    // The largest double has 309 digits before the point, which leaves room for sign, point and up
    // to 88 decimals; snprintf cuts off more than that.
    char buf[400];
    if (exponent) {
        std::snprintf(buf, sizeof buf, "%.*E", decimals, x);
        std::string s = buf; // 1.23E+004 -> 1.23E+04 as the sheet shows it
        size_t e = s.find('E');
        if (e != s.npos && s.size() > e + 4 && s[e + 2] == '0')
            s.erase(e + 2, 1);
        return prefix + s + suffix;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    // The sign is taken off so that padding and grouping below see digits only.
    bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.erase(0, 1);
    size_t point = s.find('.');
    std::string whole = s.substr(0, point), frac = point == s.npos ? "" : s.substr(point);
    // 0.5 under "#.00" is .50, because no 0 asks for a whole digit.
    if (whole == "0" && intDigits == 0)
        whole.clear();
    // 7 under "000" becomes 007. This comes before the grouping so that the added zeros are
    // grouped as well.
    if ((int)whole.size() < intDigits)
        whole.insert(0, (size_t)(intDigits - (int)whole.size()), '0');
    if (grouping)
        whole = Group(whole);
    // A value that rounds to zero loses its minus: -0.004 under "0.00" is 0.00.
    if (negative && std::stod(s) == 0)
        negative = false;
    // The minus goes before the prefix: -5 under "$0.00" is -$5.00.
    return (negative ? "-" : "") + prefix + whole + frac + suffix;
}

} // namespace

// The format codes of the built-in number formats ECMA-376 lists (part 1, 18.8.30) that
// workbooks use without writing them out. 14 is the locale's short date: shown as ISO 8601.
const char *BuiltinFormat(unsigned id) {
    // The texts are static. Every id not listed, 0 included, answers "General", which FormatValue
    // shows without reading a section.
    switch (id) {
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/?\?";
    case 14:
        return "yyyy-mm-dd";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "yyyy-mm-dd h:mm";
    case 37:
        // The space after the positive number matches the closing bracket of the negative one, so
        // that digits line up.
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        return "General";
    }
}

// The shortest text that reads back as the number (at most 15 significant digits, as the
// program that wrote it shows a General cell: 0.1 + 0.2 is 0.3).
std::string General(double v) {
    // The longest result, such as -1.23456789012345e-308, has 22 characters.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The section is chosen before the test for a date, since each section may be of a different kind.
// Negative serials, and those from kLastSerial on, fall back to General even under a date format.
std::string FormatValue(const std::string &code, double v, bool date1904) {
    if (code.empty() || code == "General" || code == "@")
        return General(v);
    bool negativeSection = false;
    std::string_view section = Section(code, v, negativeSection);
    // Dates from 1900 (or 1904) to 9999-12-31; the sheet shows others as ####, we as numbers.
    if (IsDateFormat(section))
        return v >= 0 && v < kLastSerial ? FormatDate(section, v, date1904) : General(v);
    std::string s = FormatNumber(section, v, negativeSection);
    return s;
}

// Takes the sheet's name from a "TABLE=" or "SHEET=" setting. With any other key it answers 0 and
// leaves wanted as it was, so a caller can go on to try its own keys.
int SheetOption(const char *setting, std::string &wanted) {
    const char *v = DrvSettingValue(setting, "TABLE");
    if (!v)
        v = DrvSettingValue(setting, "SHEET");
    if (!v)
        return 0;
    wanted = v;
    return 1;
}

// Answers SVC_TABLENAME with the sheet at index, counted from 0, and any other code with 0, as a
// table's Service slot must. The null check is needed here because this code is not among those
// the dispatcher screens for a null Buffer.
intptr_t SheetName(const std::vector<std::string> &sheets, uint16_t message, int32_t index,
                   char *buffer, uint16_t count) {
    if (message != SVC_TABLENAME || !buffer || index < 0 || (size_t)index >= sheets.size())
        return 0;
    const std::string &name = sheets[(size_t)index];
    DrvStoreText(buffer, count, name.data(), name.size());
    return 1;
}

} // namespace drvsheet
