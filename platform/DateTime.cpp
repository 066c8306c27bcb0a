/*
 * Converts TDateTime doubles to and from calendar fields, time stamps and text. Encoding goes
 * through DayNumber, and SplitDateTime feeds DecodeDate, DecodeTime, DayOfWeek and
 * DateTimeToTimeStamp by splitting a value into a day number and rounded milliseconds.
 * DateTimeWriter decodes a value once, then walks a format string and recurses into the settings'
 * own date and time formats. TextScanner feeds ScanDate and ScanTime, and the Try and throwing
 * readers wrap those two. Texts depend on the process-wide FormatSettings(), and reading a date
 * also depends on the local clock.
 */
#include "DateTime.h"

#include <windows.h>

#include <cmath>
#include <cstdio>

#include "Rounding.h"

namespace platform {

namespace {

// Cumulative days before each month, common years in row 0 and leap years in row 1; index 12 is
// the length of the year. Callers index it with a bool from IsLeapYear.
constexpr int kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Day number (1 = 1 January of year 1) of a valid date.
int32_t DayNumber(int year, int month, int day) {
    const int y = year - 1;
    // Worked example: 30 December 1899 gives y = 1898, so 692770 + 474 - 18 + 4 + 334 + 30 =
    // 693594, which is DateDelta.
    return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year)][month - 1] + day;
}

void DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day) {
    // Count whole 400-, 100-, 4- and 1-year periods from 1 January of year 1.
    int32_t d = dayNumber - 1;
    // These are the days in 400, 100 and 4 Gregorian years, leap days included.
    const int32_t d400 = 146097, d100 = 36524, d4 = 1461;
    int y = 1;
    y += 400 * (d / d400);
    d %= d400;
    int32_t n = d / d100;
    // Only the last day of a 400-year cycle gives 4. For d = 146096, clamping to 3 leaves d =
    // 36524, and the later steps end at 31 December of year 400.
    if (n == 4) n = 3;
    y += 100 * n;
    d -= n * d100;
    y += 4 * (d / d4);
    d %= d4;
    n = d / 365;
    // In the same way, 4 here means the 366th day of the leap year closing a 4-year cycle.
    if (n == 4) n = 3;
    y += n;
    d -= n * 365;
    const bool leap = IsLeapYear(y);
    // No month has more than 31 days, so d / 32 never passes the month: at most one step on
    // (a walk from January takes a step per month).
    int m = d / 32 + 1;
    while (d >= kDaysBefore[leap][m]) ++m;
    year = y;
    month = m;
    day = d - kDaysBefore[leap][m - 1] + 1;
}

// The days either side of 30 December 1899 whose day numbers a time stamp holds.
constexpr double kTimeStampDays = 2147483647.0 - DateDelta;

// Whole day number and milliseconds of a date-time, the milliseconds rounded and
// carried into the day. The fraction of the day is exact; its milliseconds are rounded from
// the product as doubles hold it, so that a value a double shows at half a millisecond
// rounds up under any precision of the x87 unit. A value beyond the day numbers (NaN, an
// infinity, a garbage field's 1e300) is refused: its conversion to an integer would be
// undefined, and on the x87 unit raises the invalid-operation exception.
void SplitDateTime(TDateTime value, int32_t& dayNumber, int32_t& msecs) {
    // The negated comparison also refuses NaN, since every comparison with it is false.
    if (!(std::fabs(value) < kTimeStampDays)) throw EConvertError("Invalid date-time value " + FloatToStr(value));
    // For a negative value the fraction counts forwards in magnitude. For -1.25, whole is -1, ms
    // is 21600000 and days is 693593: 29 December 1899 at 06:00.
    const double whole = std::trunc(value);
    int64_t ms = static_cast<int64_t>(RoundHalfAway(ProductInDoubles(std::fabs(value - whole), MSecsPerDay)));
    int64_t days = static_cast<int64_t>(whole) + DateDelta;
    // A fraction that rounds to a full day, such as 0.9999999999, carries into the next day with
    // ms 0.
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        ++days;
    }
    dayNumber = static_cast<int32_t>(days);
    msecs = static_cast<int32_t>(ms);
}

}  // namespace

// This is the Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    // Month must be 1..12, because nothing here checks it.
    return kDaysBefore[IsLeapYear(year)][month] - kDaysBefore[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // Subtracting DateDelta makes 30 December 1899 zero, so 1 January 1900 encodes as 2.0.
    result = static_cast<double>(DayNumber(year, month, day) - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
        msec >= 1000)
        return false;
    // The integer product is at most 86399999, so it fits an int. For example, 06:00:00.000 gives
    // 21600000 / 86400000 = 0.25.
    result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int32_t dayNumber, ms;
    SplitDateTime(value, dayNumber, ms);
    // Values at or before day number 0 decode as all zeros, and the writer then prints empty month
    // names for them.
    if (dayNumber <= 0) {
        year = month = day = 0;
        return;
    }
    DayNumberToDate(dayNumber, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int32_t dayNumber, ms;
    SplitDateTime(value, dayNumber, ms);
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

int DayOfWeek(TDateTime value) {
    int32_t dayNumber, ms;
    // With 1 = Sunday, day number 1 gives 2 (Monday). C++ % can be negative, so day number -1
    // gives (-1 + 7) % 7 + 1 = 7.
    SplitDateTime(value, dayNumber, ms);
    // Day 1 (1 January of year 1) was a Monday. Days before it count back through the week
    // too, so that a garbage date still names one of its days.
    return (dayNumber % 7 + 7) % 7 + 1;
}

TDateTime Now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    // Both parts are non-negative, so their sum keeps the time as the fraction.
    return EncodeDate(st.wYear, st.wMonth, st.wDay) + EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// Now lies after 1899, so trunc keeps the date and Time keeps the fraction.
TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() {
    const TDateTime now = Now();
    return now - std::trunc(now);
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    TTimeStamp stamp;
    // An out-of-range value throws here, as it does when decoding.
    SplitDateTime(value, stamp.Date, stamp.Time);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
        throw EConvertError("'" + IntToStr(stamp.Date) + "." + IntToStr(stamp.Time) + "' is not a valid timestamp");
    // A date before 1899 subtracts the time, mirroring SplitDateTime. Date 693593 with Time
    // 21600000 gives -1 - 0.25 = -1.25.
    const double days = static_cast<double>(stamp.Date - DateDelta);
    const double time = static_cast<double>(stamp.Time) / MSecsPerDay;
    return days >= 0 ? days + time : days - time;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
    // For years 1..9999 the product stays far below 2^53, so the double holds it exactly.
    return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
    if (!(std::fabs(msecs) < 2147483647.0 * MSecsPerDay))
        throw EConvertError("Invalid time stamp of " + FloatToStr(msecs) + " ms");
    // Integer division truncates toward zero, so 86400001 gives Date 1 and Time 1.
    const int64_t total = static_cast<int64_t>(RoundHalfAway(msecs));
    TTimeStamp stamp;
    stamp.Date = static_cast<int32_t>(total / MSecsPerDay);
    stamp.Time = static_cast<int32_t>(total % MSecsPerDay);
    return stamp;
}

// ---- formatting ----

namespace {

AnsiString Padded(int value, int width) {
    char buf[16];
    // %0* takes the width from the argument, so Padded(7, 2) is "07". 16 bytes hold any int.
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

bool StartsWithNoCase(const AnsiString& s, size_t pos, const char* what) {
    // A match running past the end of s fails. An empty `what` always matches, so callers must
    // refuse empty words themselves.
    for (size_t i = 0; what[i]; ++i)
        if (pos + i >= s.size() || std::toupper(static_cast<unsigned char>(s[pos + i])) !=
                                       std::toupper(static_cast<unsigned char>(what[i])))
            return false;
    return true;
}

class DateTimeWriter {
public:
    // An out-of-range value throws EConvertError from this constructor, before any formatting.
    explicit DateTimeWriter(TDateTime value) : value_(value) {
        DecodeDate(value, year_, month_, day_);
        DecodeTime(value, hour_, minute_, second_, msec_);
    }

    AnsiString Write(const AnsiString& format) {
        // Clearing out_ lets Write be called again on the same writer.
        out_.clear();
        Append(format, 0);
        return out_;
    }

private:
    // Whether an am/pm marker follows in the format, which makes hours 12-based.
    static bool HasAmPm(const AnsiString& format) {
        for (size_t i = 0; i < format.size(); ++i)
            if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
                StartsWithNoCase(format, i, "ampm"))
                return true;
        return false;
    }

    void Append(const AnsiString& format, int depth) {
        // c, t and ddddd expand into setting formats that may contain them again. Depth 0 to 2 are
        // expanded, and a fourth level is dropped.
        if (depth > 2) return;  // nested c/ddddd/t forms cannot recurse for ever
        const TFormatSettings& fs = FormatSettings();
        // This is checked per format, so a nested setting format decides its own 12-hour mode.
        const bool twelve = HasAmPm(format);
        bool lastWasHour = false;
        size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // A run joins equal letters regardless of case, so "dddd" and "DdDd" both have run 4.
            size_t run = 1;
            while (i + run < format.size() &&
                   std::toupper(static_cast<unsigned char>(format[i + run])) == u)
                ++run;
            switch (u) {
            case '\'':
            case '"': {
                // Text up to the matching quote is copied raw. An unquoted end takes the rest, and
                // i then passes the end.
                size_t end = format.find(c, i + 1);
                if (end == AnsiString::npos) end = format.size();
                out_ += format.substr(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            case '/': out_ += fs.DateSeparator; i += 1; continue;
            case ':': out_ += fs.TimeSeparator; i += 1; continue;
            case 'Y':
                // yy prints year % 100 padded to two, so 5 prints "05". Three or more letters
                // print four digits.
                out_ += run <= 2 ? Padded(year_ % 100, 2) : Padded(year_, 4);
                break;
            case 'M':
                // m or mm right after an hour prints minutes. Longer runs always print month
                // names.
                if (lastWasHour && run <= 2) {
                    out_ += run == 1 ? IntToStr(minute_) : Padded(minute_, 2);
                } else if (run == 1) out_ += IntToStr(month_);
                else if (run == 2) out_ += Padded(month_, 2);
                else if (run == 3) out_ += month_ ? fs.ShortMonthNames[month_ - 1] : "";
                else out_ += month_ ? fs.LongMonthNames[month_ - 1] : "";
                break;
            case 'D':
                if (run == 1) out_ += IntToStr(day_);
                else if (run == 2) out_ += Padded(day_, 2);
                else if (run == 3) out_ += fs.ShortDayNames[DayOfWeek(value_) - 1];
                else if (run == 4) out_ += fs.LongDayNames[DayOfWeek(value_) - 1];
                else if (run == 5) Append(fs.ShortDateFormat, depth + 1);
                else Append(fs.LongDateFormat, depth + 1);
                break;
            case 'H': {
                int h = hour_;
                if (twelve) {
                    // In 12-hour mode, 0 prints 12 and 13 prints 1.
                    h %= 12;
                    if (h == 0) h = 12;
                }
                out_ += run == 1 ? IntToStr(h) : Padded(h, 2);
                break;
            }
            case 'N': out_ += run == 1 ? IntToStr(minute_) : Padded(minute_, 2); break;
            case 'S': out_ += run == 1 ? IntToStr(second_) : Padded(second_, 2); break;
            // z prints the milliseconds unpadded. zzz and longer pad to three, so 5 prints "005".
            case 'Z': out_ += run < 3 ? IntToStr(msec_) : Padded(msec_, 3); break;
            case 'T':
                Append(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth + 1);
                break;
            case 'C':
                Append(fs.ShortDateFormat, depth + 1);
                // The time follows only when it is not exactly midnight.
                if (hour_ || minute_ || second_ || msec_) {
                    out_ += ' ';
                    Append(fs.LongTimeFormat, depth + 1);
                }
                break;
            case 'A':
                // The case of the first letter picks the case of the output. ampm uses the setting
                // strings instead.
                if (StartsWithNoCase(format, i, "am/pm")) {
                    const bool upper = std::isupper(static_cast<unsigned char>(c));
                    out_ += hour_ < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
                    i += 5;
                    continue;
                }
                if (StartsWithNoCase(format, i, "a/p")) {
                    const bool upper = std::isupper(static_cast<unsigned char>(c));
                    out_ += hour_ < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
                    i += 3;
                    continue;
                }
                if (StartsWithNoCase(format, i, "ampm")) {
                    out_ += hour_ < 12 ? fs.TimeAMString : fs.TimePMString;
                    i += 4;
                    continue;
                }
                // A lone a is copied literally.
                out_ += c;
                i += 1;
                continue;
            default:
                // Any other run, spaces included, is copied as written.
                out_ += format.substr(i, run);
                break;
            }
            // Quotes, separators and the am/pm forms continue above, so they leave the hour flag
            // untouched. Spaces keep it too, so "hh:mm" and "hh mm" print minutes.
            if (u == 'H') lastWasHour = true;
            else if (u != ' ' && u != ':' ) lastWasHour = false;
            i += run;
        }
    }

    TDateTime value_;
    int year_, month_, day_, hour_, minute_, second_, msec_;
    AnsiString out_;
};

}  // namespace

AnsiString FormatDateTime(const AnsiString& format, TDateTime value) {
    // An empty format falls back to "c".
    return DateTimeWriter(value).Write(format.empty() ? AnsiString("c") : format);
}

AnsiString DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
AnsiString TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
AnsiString DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

// ---- reading ----

namespace {

enum class DateOrder { DMY, MDY, YMD };

// The first of Y, M or D in the short date format sets the reading order. A format without them
// reads day first.
DateOrder OrderOf(const AnsiString& format) {
    for (char c : format) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        case 'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::DMY;
}

class TextScanner {
public:
    // The scanner keeps a reference, so the text must outlive it.
    TextScanner(const AnsiString& text, size_t pos) : text_(text), pos_(pos) {}
    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    bool Number(int& value, int& digits) {
        SkipBlanks();
        digits = 0;
        value = 0;
        // The cap of nine digits keeps the value below 10^9, within an int. Digits counts what was
        // read, for the year width and the millisecond scaling.
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && digits < 9) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        return digits > 0;
    }
    bool Char(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool Word(const AnsiString& word) {
        SkipBlanks();
        // StartsWithNoCase would accept an empty word, so it is refused here.
        if (word.empty() || !StartsWithNoCase(text_, pos_, word.c_str())) return false;
        pos_ += word.size();
        return true;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }
    size_t Pos() const { return pos_; }

private:
    const AnsiString& text_;
    size_t pos_;
};

bool ScanDate(TextScanner& scan, TDateTime& result) {
    const TFormatSettings& fs = FormatSettings();
    int n1, n2, n3 = 0, d1, d2, d3 = 0;
    // Day and month are both required. A missing year is allowed.
    if (!scan.Number(n1, d1) || !scan.Char(fs.DateSeparator) || !scan.Number(n2, d2)) return false;
    const bool third = scan.Char(fs.DateSeparator);
    if (third && !scan.Number(n3, d3)) return false;

    SYSTEMTIME now;
    GetLocalTime(&now);
    int year, month, day, yearDigits;
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    // With two numbers, a YMD format reads them as month then day.
    if (!third) {
        // Two numbers: day and month in the format's order, this year.
        year = now.wYear;
        yearDigits = 4;
        if (order == DateOrder::MDY) month = n1, day = n2;
        else if (order == DateOrder::DMY) day = n1, month = n2;
        else month = n1, day = n2;
    } else {
        switch (order) {
        case DateOrder::MDY: month = n1, day = n2, year = n3, yearDigits = d3; break;
        case DateOrder::DMY: day = n1, month = n2, year = n3, yearDigits = d3; break;
        default: year = n1, yearDigits = d1, month = n2, day = n3; break;
        }
    }
    // One- or two-digit years land in the range (now - 50, now + 50]. Sixty years into a century,
    // 5 gives 105 years into it and 20 stays at 20.
    if (yearDigits <= 2) {
        // Two-digit years fall within the 50 years either side of now.
        const int century = now.wYear - now.wYear % 100;
        year += century;
        if (year > now.wYear + 50) year -= 100;
        else if (year <= now.wYear - 50) year += 100;
    }
    // TryEncodeDate rejects impossible fields such as month 13 or day 31 in April.
    return TryEncodeDate(year, month, day, result);
}

bool ScanTime(TextScanner& scan, TDateTime& result) {
    const TFormatSettings& fs = FormatSettings();
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!scan.Number(hour, digits)) return false;
    // Minutes are required, so a bare hour is not a time.
    if (!scan.Char(fs.TimeSeparator) || !scan.Number(minute, digits)) return false;
    if (scan.Char(fs.TimeSeparator)) {
        if (!scan.Number(second, digits)) return false;
        if (scan.Char(fs.DecimalSeparator) || scan.Char('.')) {
            // Fraction digits scale to three places: "5" gives 500 and "1234" gives 123.
            if (!scan.Number(msec, digits)) return false;
            while (digits < 3) msec *= 10, ++digits;
            while (digits > 3) msec /= 10, --digits;
        }
    }
    int pm = -1;
    // The setting strings are tried first, then literal AM or PM in any case.
    if (scan.Word(fs.TimeAMString) || scan.Word("AM")) pm = 0;
    else if (scan.Word(fs.TimePMString) || scan.Word("PM")) pm = 1;
    if (pm >= 0) {
        if (hour < 1 || hour > 12) return false;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    return TryEncodeTime(hour, minute, second, msec, result);
}

}  // namespace

bool TryStrToDate(const AnsiString& text, TDateTime& result) {
    TextScanner scan(text, 0);
    TDateTime value;
    // Trailing blanks are allowed. Anything else fails, and result is then left unchanged.
    if (!ScanDate(scan, value) || !scan.AtEnd()) return false;
    result = value;
    return true;
}

bool TryStrToTime(const AnsiString& text, TDateTime& result) {
    TextScanner scan(text, 0);
    TDateTime value;
    if (!ScanTime(scan, value) || !scan.AtEnd()) return false;
    result = value;
    return true;
}

bool TryStrToDateTime(const AnsiString& text, TDateTime& result) {
    TextScanner dateScan(text, 0);
    TDateTime date;
    // A date followed by text that is not a time fails outright, without a time-only retry.
    if (ScanDate(dateScan, date)) {
        if (dateScan.AtEnd()) {
            result = date;
            return true;
        }
        TDateTime time;
        if (!ScanTime(dateScan, time) || !dateScan.AtEnd()) return false;
        // A time after a date before 1899 is subtracted, matching SplitDateTime.
        result = date >= 0 ? date + time : date - time;
        return true;
    }
    // A fresh scan from the start reads the whole text as a time.
    return TryStrToTime(text, result);
}

TDateTime StrToDate(const AnsiString& text) {
    TDateTime r;
    if (!TryStrToDate(text, r)) throw EConvertError("'" + text + "' is not a valid date");
    return r;
}

TDateTime StrToTime(const AnsiString& text) {
    TDateTime r;
    if (!TryStrToTime(text, r)) throw EConvertError("'" + text + "' is not a valid time");
    return r;
}

TDateTime StrToDateTime(const AnsiString& text) {
    TDateTime r;
    if (!TryStrToDateTime(text, r)) throw EConvertError("'" + text + "' is not a valid date and time");
    return r;
}

}  // namespace platform
