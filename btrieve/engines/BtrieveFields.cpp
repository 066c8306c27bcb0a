/*
 * Converts single Btrieve record fields between their stored byte layouts and the fixed-width
 * logical values the engine hands out. ReadBtrieveField decodes a field into a caller buffer and
 * reports whether it is blank, and WriteBtrieveField encodes such a buffer back into the field.
 * Each stored type picks its own codec from the helpers above them: calendar dates and times,
 * 100-ns time stamps shifted between UTC and local time, packed and text decimals, and other float
 * layouts. Foreign date, time and number formats go through the optional entry points of
 * GetConversionFunctions via an 8-byte intermediate. MapBtrieveType and DictFieldToDesc give a
 * field's logical type and width from its dictionary record, and BlankValueSize gives how many
 * value bytes a blank clears. All paths share the process-wide BtrieveSettings, and failures go
 * through ReadFailed or WriteFailed, which raise kConversionFailed unless the matching tolerance
 * setting is on.
 */
#include "btrieve/engines/BtrieveFields.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "btrieve/base/BaseUtils.h"
#include "btrieve/engines/BtrieveApi.h"
#include "btrieve/engines/BtrieveEngineError.h"
#include "btrieve/engines/ConversionFunctions.h"
#include "platform/DateTime.h"
#include "platform/DecimalText.h"
#include "platform/FormatSettings.h"
#include "platform/Rounding.h"
#include "platform/SysUtils.h"

namespace btrieve {

namespace {

// Status passed to RaiseBtrieveError when a conversion fails and the matching tolerance setting is
// off.
constexpr int32_t kConversionFailed = 2999;
constexpr double kMsPerDay = 86400000.0;
// Numbers in their text forms use a full stop, whatever the user's settings.
const platform::TFormatSettings kFullStop{};

// Writes v's bytes through memcpy, so p needs no particular alignment, as record fields at any
// offset do.
template <class T>
void Store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Float-typed reads store their result as an 8-byte double, whatever the field's stored width.
void StoreDouble(void* value, double v) { Store<double>(value, v); }

// ---- Calendar ----

bool DayNumberOfDate(int year, int month, int day, int32_t& dayNumber) {
    platform::TDateTime dt;
    // A date the calendar refuses, such as 31 February, returns false and leaves dayNumber as it
    // was.
    if (!platform::TryEncodeDate(year, month, day, dt)) return false;
    dayNumber = platform::DateTimeToTimeStamp(dt).Date;
    return true;
}

bool DateOfDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
    // Day numbers at or below zero, or past the last day the calendar holds, return false so
    // callers can zero the field instead.
    if (dayNumber <= 0 || dayNumber > 3652059) return false;  // 31 December 9999
    platform::TTimeStamp stamp;
    stamp.Date = dayNumber;
    stamp.Time = 0;
    platform::DecodeDate(platform::TimeStampToDateTime(stamp), year, month, day);
    return true;
}

// Day number of a Btrieve date (day, month, year); false for a date the calendar refuses.
bool ReadBtrieveDate(const uint8_t* field, int32_t& dayNumber) {
    // Day is in byte 0, month in byte 1 and the year in the unaligned 16-bit word at byte 2.
    const int day = field[0], month = field[1], year = LoadUnaligned<uint16_t>(field + 2);
    dayNumber = 0;
    // Out-of-range parts are not an error: they give day number 0 with true, so only a well-formed
    // but impossible date such as 31/2/2021 fails.
    if (month == 0 || month > 12 || day == 0 || day > 31 || year == 0) return true;
    return DayNumberOfDate(year, month, day, dayNumber);
}

bool WriteBtrieveDate(uint8_t* field, int32_t dayNumber) {
    int year, month, day;
    // A day number outside the calendar clears all four bytes and reports failure; the caller
    // decides whether that raises.
    if (!DateOfDayNumber(dayNumber, year, month, day)) {
        std::memset(field, 0, 4);
        return false;
    }
    field[0] = static_cast<uint8_t>(day);
    field[1] = static_cast<uint8_t>(month);
    Store<uint16_t>(field + 2, static_cast<uint16_t>(year));
    return true;
}

int32_t ReadBtrieveTime(const uint8_t* field) {
    const int hundredths = field[0], seconds = field[1], minutes = field[2], hours = field[3];
    // Any part out of range reads the whole time as midnight, 0 ms.
    if (hundredths > 99 || seconds > 59 || minutes > 59 || hours > 23) return 0;
    // Hundredths become tens of ms: 12:34:56.78 gives ((12*60+34)*60+56)*1000+780 = 45296780.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
}

void WriteBtrieveTime(uint8_t* field, int32_t msecs) {
    // Negative times clamp to midnight and anything past a day wraps, so hours stay 0..23;
    // 45296780 writes back as 78, 56, 34, 12.
    if (msecs < 0) msecs = 0;
    msecs %= 86400000;
    // Precision finer than 10 ms is dropped: 45296789 also writes 78 hundredths.
    field[0] = static_cast<uint8_t>(msecs % 1000 / 10);
    field[1] = static_cast<uint8_t>(msecs / 1000 % 60);
    field[2] = static_cast<uint8_t>(msecs / 60000 % 60);
    field[3] = static_cast<uint8_t>(msecs / 3600000);
}

// ---- Time stamps ----

bool StampToSystemTime(double msecs, SYSTEMTIME& st) {
    // The floor keeps a stamp on the day it falls in, with rest counted from that day's midnight
    // and so never negative.
    const double days = std::floor(msecs / kMsPerDay);
    int year, month, day;
    // Years before 1601 are refused before any Windows call; DateOfDayNumber already caps the top
    // at 9999.
    if (!DateOfDayNumber(static_cast<int32_t>(days), year, month, day) || year < 1601 || year > 30827) return false;
    const int64_t rest = static_cast<int64_t>(msecs - days * kMsPerDay);
    st = SYSTEMTIME{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return true;
}

double SystemTimeToStamp(const SYSTEMTIME& st) {
    int32_t dayNumber = 0;
    // A date the calendar refuses leaves dayNumber 0, so the result is only the time of day.
    DayNumberOfDate(st.wYear, st.wMonth, st.wDay, dayNumber);
    // Inverse of StampToSystemTime: whole days times kMsPerDay plus the clock time in ms.
    return dayNumber * kMsPerDay + ((st.wHour * 60.0 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
}

// A time stamp field holds 100-ns units. Milliseconds of a stamp times 10,000 pass 2^53,
// where a double holds no longer every whole number: the whole milliseconds are scaled and
// divided as integers, so that a stamp written and read back is the same in any precision
// (the x87 unit's 64-bit quotient kept a tail below the millisecond that a double's
// rounding hid, and the floor took a millisecond off).
int64_t HundredNanosecondsOf(double msecs) {
    // Example: 1.5 ms gives 1*10000 + round(0.5*10000) = 15000, and -0.25 ms gives -1*10000 +
    // round(0.75*10000) = -2500.
    const double whole = std::floor(msecs);
    return static_cast<int64_t>(whole) * 10000 +
           static_cast<int64_t>(platform::RoundHalfAway(platform::ProductInDoubles(msecs - whole, 10000)));
}

double WholeMsecsOf(int64_t hundredNanoseconds) {
    // Integer division truncates toward zero; stepping down on a negative remainder makes it a
    // floor, so -2500 gives -1 ms and 15000 gives 1 ms, dropping the part below a millisecond.
    int64_t msecs = hundredNanoseconds / 10000;
    if (hundredNanoseconds % 10000 < 0) --msecs;
    return static_cast<double>(msecs);
}

double StandardBiasMsecs() {
    TIME_ZONE_INFORMATION tz;
    // Only the standard Bias in minutes is used, not the daylight bias; Windows defines UTC as
    // local time plus Bias, so a Bias of -60 gives -3600000 ms.
    GetTimeZoneInformation(&tz);
    return tz.Bias * 60000.0;
}

// ---- Packed decimal, numeric texts ----

// |value| × 10^decimals as doubles hold the product, whatever precision the x87 unit keeps
// (in its registers 0.1263665 × 10^6 was rounded twice, to 126366.5, and written as 0.126367).
// Past 10^19, which 64 bits hold, the power of ten is the nearest double: its 53-bit
// mantissa times a power of two, which scales the product exactly.
double ScaledMagnitude(double value, int decimals) {
    // A negative decimal count divides by a power of ten through pow.
    if (decimals < 0) return std::fabs(value) * std::pow(10.0, decimals);
    if (decimals > 19) {
        const double power = platform::DecimalToDouble(uint64_t{1}, decimals);
        // An infinite power gives infinity, or NaN for a zero value, and ScaledDigits rejects both
        // as not finite.
        if (!std::isfinite(power)) return std::fabs(value) * power;
        int exponent;
        // frexp gives a fraction in [0.5, 1); scaling it by 2^53 yields the power's 53-bit integer
        // mantissa, and the final ldexp restores the exponent.
        const auto mantissa = static_cast<uint64_t>(std::ldexp(std::frexp(power, &exponent), 53));
        return std::ldexp(platform::ProductInDoubles(std::fabs(value), mantissa), exponent - 53);
    }
    uint64_t scale = 1;
    // 10^19 is the largest power of ten below 2^64, so the loop cannot overflow for decimals up to
    // 19.
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return platform::ProductInDoubles(std::fabs(value), scale);
}

// The digits of a decimal number as they are read. Their value is the nearest double to all
// the digits and the scale: past the 19 digits 64 bits hold, a double that gathered the
// digits and was scaled by a power of ten came out a few units in the last place off, and
// apart under each precision of the x87 unit.
class DecimalDigits {
public:
    // Digits are kept as text, leading zeros included, so Value converts the whole string once
    // instead of building up a rounded double.
    void Add(int digit) { digits_ += static_cast<char>('0' + digit); }
    // The digits × 10^exponent.
    double Value(int exponent) const { return platform::DecimalToDouble(digits_, exponent); }

private:
    // Every digit added so far, most significant first.
    std::string digits_;
};

// Digits of |value| scaled by decimals, right-aligned in count digits; false when they do not fit.
bool ScaledDigits(double value, int decimals, size_t count, std::string& digits) {
    // Example: -1.25 with decimals 2 and count 5 scales to 125 and gives "00125"; the sign is
    // dropped here, and each caller writes it in its own way.
    const double scaled = platform::RoundHalfAway(ScaledMagnitude(value, decimals));
    if (!std::isfinite(scaled)) return false;
    const std::string text = platform::FixedText(scaled, 0);
    // A value that needs more digits than the field holds fails instead of losing its high digits.
    if (text.size() > count) return false;
    digits.assign(count - text.size(), '0');
    digits += text;
    return true;
}

// A currency field's ten-thousandths.
double CurrencyValue(int64_t units) {
    // The magnitude is taken in unsigned arithmetic so that the most negative int64 also has a
    // value; -123456 reads as -12.3456.
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    const double v = platform::DecimalToDouble(magnitude, -4);
    return units < 0 ? -v : v;
}

double ReadPacked(const uint8_t* field, uint16_t length, int decimals) {
    DecimalDigits digits;
    // Reads 2*length-1 nibbles, high nibble first; the low nibble of the last byte is the sign,
    // not a digit.
    for (int i = 0; i < 2 * length - 1; ++i) {
        const uint8_t byte = field[i / 2];
        digits.Add(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    }
    const double v = digits.Value(-decimals);
    // Only a sign nibble of 0x0D reads as negative; any other nibble reads as positive.
    return (field[length - 1] & 0x0F) == 0x0D ? -v : v;
}

bool WritePacked(uint8_t* field, uint16_t length, int decimals, double value) {
    std::string digits;
    // A zero-length field, or a value too wide for 2*length-1 digits, leaves the field zeroed and
    // returns false.
    if (length == 0 || !ScaledDigits(value, decimals, 2 * length - 1, digits)) {
        std::memset(field, 0, length);
        return false;
    }
    std::memset(field, 0, length);
    for (size_t i = 0; i < digits.size(); ++i) {
        const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
        // Example: length 3, decimals 2, value -12.34 gives digits "01234" and bytes 0x01 0x23
        // 0x40 before the sign.
        field[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
    }
    // A negative value whose digits round to all zeros gets 0x0F, so no negative zero is written;
    // -12.34 ends as 0x4D.
    field[length - 1] |= value < 0 && digits.find_first_not_of('0') != std::string::npos ? 0x0D : 0x0F;
    return true;
}

bool ReadNumeric(const uint8_t* field, uint16_t length, int decimals, double& value) {
    if (length == 0) return false;
    DecimalDigits digits;
    // All bytes but the last must be digits or spaces; spaces are skipped wherever they stand, and
    // any other byte fails.
    for (uint16_t i = 0; i + 1 < length; ++i) {
        const char c = static_cast<char>(field[i]);
        if (c == ' ') continue;
        if (c < '0' || c > '9') return false;
        digits.Add(c - '0');
    }
    const char last = static_cast<char>(field[length - 1]);
    bool negative = false;
    int digit;
    // The last byte carries the sign as an overpunched digit: '0'-'9', '{' and 'A'-'I' are
    // positive, '}' and 'J'-'R' negative; "012J" with decimals 2 reads digits 0121, giving -1.21.
    if (last >= '0' && last <= '9') digit = last - '0';
    else if (last == '{') digit = 0;
    else if (last >= 'A' && last <= 'I') digit = last - 'A' + 1;
    else if (last == '}') digit = 0, negative = true;
    else if (last >= 'J' && last <= 'R') digit = last - 'J' + 1, negative = true;
    else return false;
    digits.Add(digit);
    const double v = digits.Value(-decimals);
    value = negative ? -v : v;
    return true;
}

bool WriteNumeric(uint8_t* field, uint16_t length, int decimals, double value) {
    std::string digits;
    if (length == 0 || !ScaledDigits(value, decimals, length, digits)) return false;
    // As in WritePacked, a value whose digits round to all zeros is written unsigned.
    const bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;
    const int lastDigit = digits.back() - '0';
    // Negative last digits become '}' or 'J'-'R', positive nonzero ones 'A'-'I', and a positive 0
    // stays '0'; -1.21 with decimals 2 and length 4 writes "012J".
    if (negative) digits.back() = lastDigit == 0 ? '}' : static_cast<char>('J' + lastDigit - 1);
    else if (lastDigit != 0) digits.back() = static_cast<char>('A' + lastDigit - 1);
    std::memcpy(field, digits.data(), length);
    return true;
}

// The digits of a number in text, scaled by decimals.
bool ReadDigits(const uint8_t* field, size_t count, int decimals, double& v) {
    // Spaces are skipped and any other non-digit fails; the caller reads the sign from its own
    // place in the field.
    DecimalDigits digits;
    for (size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(field[i]);
        if (c == ' ') continue;
        if (c < '0' || c > '9') return false;
        digits.Add(c - '0');
    }
    v = digits.Value(-decimals);
    return true;
}

// ---- Binary floats of other formats ----

bool ReadBFloat(const uint8_t* field, uint16_t length, double& value) {
    if (length == 4) {
        // Bytes 0-1 hold the mantissa's low 16 bits, byte 2 its top 7 bits plus the sign in bit 7,
        // and byte 3 the exponent, 2 above a float's.
        const uint8_t exponent = field[3];
        // Exponent 0 is zero whatever the mantissa holds.
        if (exponent <= 2) {
            value = 0.0;
            return true;
        }
        // Example: bytes 00 00 00 81 rebuild the float bits 0x3F800000, which is 1.0f.
        const uint32_t bits = (static_cast<uint32_t>(field[2] & 0x80) << 24) |
                              (static_cast<uint32_t>(exponent - 2) << 23) |
                              (static_cast<uint32_t>(field[2] & 0x7F) << 16) | (field[1] << 8) | field[0];
        value = LoadUnaligned<float>(&bits);
        return true;
    }
    if (length == 8) {
        const uint8_t exponent = field[7];
        if (exponent == 0) {
            value = 0.0;
            return true;
        }
        uint64_t mantissa = 0;
        // Bytes 6 down to 0 are gathered little-endian; the mask keeps 55 bits, dropping byte 6's
        // sign bit, and the shift right by 3 leaves the 52 mantissa bits of a double.
        for (int i = 6; i >= 0; --i) mantissa = (mantissa << 8) | field[i];
        mantissa &= (uint64_t(1) << 55) - 1;
        const uint64_t bits = (static_cast<uint64_t>(field[6] & 0x80) << 56) |
                              (static_cast<uint64_t>(exponent + 894) << 52) | (mantissa >> 3);
        value = LoadUnaligned<double>(&bits);
        return true;
    }
    return false;
}

bool WriteBFloat(uint8_t* field, uint16_t length, double value) {
    std::memset(field, 0, length);
    if (length == 4) {
        // Seven significant digits first, as the format's writer rounds.
        float single;
        // ScientificText with 6 decimals keeps 7 significant digits; text that does not parse, or
        // a float that comes out infinite, fails.
        if (!platform::ReadDecimal(platform::ScientificText(value, 6), single) || !std::isfinite(single)) return false;
        if (single == 0.0f) return true;
        const uint32_t bits = LoadUnaligned<uint32_t>(&single);
        const uint32_t exponent = (bits >> 23) & 0xFF;
        // A float with exponent bits 0 is written as zero.
        if (exponent == 0) return true;  // too small for the format: zero
        // The field's exponent is the float's plus 2, so float exponents of 254 and 255 do not
        // fit.
        if (exponent + 2 > 255) return false;
        field[0] = static_cast<uint8_t>(bits);
        field[1] = static_cast<uint8_t>(bits >> 8);
        // Byte 2 keeps mantissa bits 16-22 and puts the sign where the float's lowest exponent bit
        // was.
        field[2] = static_cast<uint8_t>(((bits >> 16) & 0x7F) | ((bits >> 24) & 0x80));
        field[3] = static_cast<uint8_t>(exponent + 2);
        return true;
    }
    if (length == 8) {
        if (!std::isfinite(value)) return false;
        if (value == 0.0) return true;
        const uint64_t bits = LoadUnaligned<uint64_t>(&value);
        // The double's biased exponent is shifted to the field's; a result at or below zero is too
        // small and leaves the field zero, and one above 255 fails.
        const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 894;
        if (exponent <= 0) return true;
        if (exponent > 255) return false;
        // The 52 mantissa bits move up 3 to fill bits 3-54 of bytes 0-6, leaving bit 55, the top
        // of byte 6, for the sign.
        const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) << 3;
        for (int i = 0; i < 7; ++i) field[i] = static_cast<uint8_t>(mantissa >> (8 * i));
        field[6] = static_cast<uint8_t>((field[6] & 0x7F) | ((bits >> 56) & 0x80));
        field[7] = static_cast<uint8_t>(exponent);
        return true;
    }
    return false;
}

double ReadExtended(const uint8_t* field) {
    // Ten-byte layout: a 64-bit mantissa whose leading bit is stored, then a 16-bit word of sign
    // and 15-bit exponent; mantissa 2^63 with exponent 16383 reads as 2^63 × 2^-63 = 1.0.
    const uint64_t mantissa = LoadUnaligned<uint64_t>(field);
    const uint16_t signExponent = LoadUnaligned<uint16_t>(field + 8);
    const int exponent = signExponent & 0x7FFF;
    if (exponent == 0 && mantissa == 0) return 0.0;
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (signExponent & 0x8000) ? -v : v;
}

void WriteExtended(uint8_t* field, double value) {
    std::memset(field, 0, 10);
    // Zero, NaN and infinity leave all ten bytes zero.
    if (value == 0.0 || !std::isfinite(value)) return;
    int exponent;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // The fraction times 2^64 gives a mantissa with its top bit set; 1.0 gives fraction 0.5,
    // exponent 1, mantissa 2^63 and exponent word 16383, which ReadExtended reads back as 1.0.
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    Store<uint64_t>(field, mantissa);
    Store<uint16_t>(field + 8, static_cast<uint16_t>((exponent - 1 + 16383) | (value < 0 ? 0x8000 : 0)));
}

double ReadDecimalFloat(const uint8_t* field) {
    DecimalDigits digits;
    // The seventeen digits run from the high nibble of byte 9 down to the high nibble of byte 1;
    // the low nibble of byte 1 is not read.
    for (int i = 0; i < 17; ++i) {
        const uint8_t byte = field[9 - i / 2];
        digits.Add(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    }
    // d.dddddddddddddddd × 10^exponent
    const int exponent = (field[0] & 0x7F) - 64;
    // Example: digits 10000000000000000 with exponent byte 64 give 10^16 × 10^-16 = 1.0; bit 7 of
    // byte 0 is the sign.
    const double v = digits.Value(exponent - 16);
    return (field[0] & 0x80) ? -v : v;
}

void WriteDecimalFloat(uint8_t* field, double value) {
    std::memset(field, 0, 10);
    // Magnitudes under 1e-16, NaN and infinity write as all zeros.
    if (!std::isfinite(value) || std::fabs(value) < 1e-16) return;
    const platform::TDecimalDigits rounded = platform::SignificantDigits(value, 17);  // 0.ddddddddddddddddd × 10^e
    const std::string& digits = rounded.Digits;
    const int exponent = rounded.Exponent - 1;  // d.dddddddddddddddd × 10^exponent
    // An exponent outside -64..63 does not fit in 7 bits and leaves the field zeroed.
    if (exponent + 64 < 0 || exponent + 64 > 127) return;
    for (int i = 0; i < 17; ++i) {
        const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
        field[9 - i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
    }
    field[0] = static_cast<uint8_t>((exponent + 64) | (value < 0 ? 0x80 : 0));
}

double ReadReal48(const uint8_t* field) {
    // An exponent byte of 0 reads as zero, whatever the mantissa bytes hold.
    if (field[0] == 0) return 0.0;
    uint64_t mantissa = 0;
    // Bytes 5 down to 1 give 40 bits; the mask keeps 39 of them, because bit 7 of byte 5 is the
    // sign.
    for (int i = 5; i >= 1; --i) mantissa = (mantissa << 8) | field[i];
    mantissa &= (uint64_t(1) << 39) - 1;
    // The value is 1.mantissa × 2^(byte 0 - 129): byte 0 of 129 with a zero mantissa reads 1.0.
    const double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa), -39), field[0] - 129);
    return (field[5] & 0x80) ? -v : v;
}

bool WriteReal48(uint8_t* field, double value) {
    std::memset(field, 0, 6);
    if (!std::isfinite(value)) return false;
    if (value == 0.0) return true;
    int exponent;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    int stored = exponent - 1 + 129;
    // fraction*2-1 is the part after the leading 1, in [0, 1); rounding to 39 bits can reach 2^39,
    // which the next step turns into a zero mantissa one exponent higher. Example: 1.0 gives
    // fraction 0.5, exponent 1, stored 129 and mantissa 0.
    uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(fraction * 2 - 1, 39)));
    if (mantissa >> 39) {
        mantissa = 0;
        ++stored;
    }
    // Values too small for the exponent byte write zero and succeed; values too large fail.
    if (stored <= 0) return true;
    if (stored > 255) return false;
    field[0] = static_cast<uint8_t>(stored);
    for (int i = 1; i <= 5; ++i) field[i] = static_cast<uint8_t>(mantissa >> (8 * (i - 1)));
    field[5] = static_cast<uint8_t>((field[5] & 0x7F) | (value < 0 ? 0x80 : 0));
    return true;
}

// ---- Conversion library ----

bool IsExtendedDate(uint8_t type) {
    // The range test admits every code from MagicDate2 to TasProDate inclusive.
    return type == exttype::LongYMD || type == exttype::MagicDate || type == exttype::CTime ||
           (type >= exttype::MagicDate2 && type <= exttype::TasProDate);
}

// Decodes a foreign date into the library's 8-byte intermediate; -1 stands for a missing entry
// point or an unknown type, and callers treat any nonzero status as failure. The two magic-date
// cases share one entry point and differ only in its last argument.
int16_t GetIntermediateDate(TConversionFunctions& f, uint8_t type, const uint8_t* field, uint8_t* out) {
    switch (type) {
    case exttype::LongYMD: return f.GetLongYMD ? f.GetLongYMD(field, out) : -1;
    case exttype::MagicDate: return f.GetMagicDate ? f.GetMagicDate(field, out, -693594) : -1;
    case exttype::MagicDate2: return f.GetMagicDate ? f.GetMagicDate(field, out, 367) : -1;
    case exttype::CTime: return f.GetCtime ? f.GetCtime(field, out) : -1;
    case exttype::YMD: return f.GetYMD ? f.GetYMD(field, out) : -1;
    case exttype::YYMMDD: return f.GetYYMMDD ? f.GetYYMMDD(field, out) : -1;
    case exttype::YYYYMMDD: return f.GetYYYYMMDD ? f.GetYYYYMMDD(field, out) : -1;
    case exttype::TasProDate: return f.GetTasProDate ? f.GetTasProDate(field, out) : -1;
    default: return -1;
    }
}

// Inverse of GetIntermediateDate, taking the intermediate as its two 32-bit halves.
int16_t SetFieldFromDate(TConversionFunctions& f, uint8_t type, uint8_t* field, uint16_t length, uint32_t low,
                         uint32_t high) {
    switch (type) {
    case exttype::LongYMD: return f.SetLongDate ? f.SetLongDate(field, low, high) : -1;
    case exttype::MagicDate: return f.SetMagicDate ? f.SetMagicDate(field, low, high, -693594) : -1;
    case exttype::MagicDate2: return f.SetMagicDate ? f.SetMagicDate(field, low, high, 367) : -1;
    case exttype::CTime: return f.SetCtime ? f.SetCtime(field, low, high) : -1;
    case exttype::YMD: return f.SetYMD ? f.SetYMD(field, low, high) : -1;
    case exttype::YYMMDD: {
        // The entry writes a terminator after the six digits.
        if (!f.SetYYMMDD) return -1;
        // The scratch buffer has room for that terminator, and only up to six bytes reach the
        // record, fewer for a shorter field.
        uint8_t scratch[7] = {};
        const int16_t status = f.SetYYMMDD(scratch, low, high);
        std::memcpy(field, scratch, std::min<size_t>(6, length));
        return status;
    }
    case exttype::YYYYMMDD: return f.SetYYYYMMDD ? f.SetYYYYMMDD(field, low, high) : -1;
    case exttype::TasProDate: return f.SetTasProDate ? f.SetTasProDate(field, low, high) : -1;
    default: return -1;
    }
}

// Low and High split an 8-byte intermediate or value into the two 32-bit halves that the Set entry
// points take.
uint32_t Low(const uint8_t* v) { return LoadUnaligned<uint32_t>(v); }
uint32_t High(const uint8_t* v) { return LoadUnaligned<uint32_t>(v + 4); }

// Decodes a foreign number through the library into an 8-byte result, copied to value only on
// status 0. An unknown type or a missing entry point keeps status -1 and goes to ReadFailed. The
// three binary cases share GetBinary and differ only in its last two flags.
void ReadExtendedNumber(uint8_t type, uint16_t length, int16_t decimals, void* value, const uint8_t* field) {
    TConversionFunctions& f = GetConversionFunctions();
    uint8_t result[8] = {};
    int16_t status = -1;
    switch (type) {
    case exttype::Binary1:
        if (f.GetBinary) status = f.GetBinary(field, length, decimals, result, 1, 0);
        break;
    case exttype::Binary2:
        if (f.GetBinary) status = f.GetBinary(field, length, decimals, result, 0, 1);
        break;
    case exttype::Binary3:
        if (f.GetBinary) status = f.GetBinary(field, length, decimals, result, 0, 0);
        break;
    case exttype::MagicNum:
    case exttype::MagicNum2:
        if (f.GetMagicNum100) status = f.GetMagicNum100(field, length, result);
        break;
    case exttype::TasProNum:
    case exttype::TasProNum2:
        if (f.GetTasProNum) status = f.GetTasProNum(field, length, decimals, result);
        break;
    case exttype::UDecimal:
        if (f.GetUDecimal) status = f.GetUDecimal(field, length, decimals, result);
        break;
    case exttype::Currency:
        if (f.GetVBCurrency) status = f.GetVBCurrency(field, result);
        break;
    }
    if (status != 0) return ReadFailed(value, 8);
    std::memcpy(value, result, 8);
}

// Mirrors ReadExtendedNumber: the 8-byte value is copied out and split into halves, and any
// nonzero status, -1 included, goes to WriteFailed.
void WriteExtendedNumber(uint8_t type, uint16_t length, int16_t decimals, uint8_t* field, const void* value) {
    TConversionFunctions& f = GetConversionFunctions();
    uint8_t v[8];
    std::memcpy(v, value, 8);
    int16_t status = -1;
    switch (type) {
    case exttype::Binary1:
        if (f.SetBinary) status = f.SetBinary(field, length, decimals, Low(v), High(v), 1, 0);
        break;
    case exttype::Binary2:
        if (f.SetBinary) status = f.SetBinary(field, length, decimals, Low(v), High(v), 0, 1);
        break;
    case exttype::Binary3:
        if (f.SetBinary) status = f.SetBinary(field, length, decimals, Low(v), High(v), 0, 0);
        break;
    case exttype::MagicNum:
    case exttype::MagicNum2:
        if (f.SetMagicNum100) status = f.SetMagicNum100(field, length, Low(v), High(v));
        break;
    case exttype::TasProNum:
    case exttype::TasProNum2:
        if (f.SetTasProNum) status = f.SetTasProNum(field, length, decimals, Low(v), High(v));
        break;
    case exttype::UDecimal:
        if (f.SetUDecimal) status = f.SetUDecimal(field, length, decimals, Low(v), High(v));
        break;
    case exttype::Currency:
        if (f.SetVBCurrency) status = f.SetVBCurrency(field, Low(v), High(v));
        break;
    }
    if (status != 0) WriteFailed();
}

AnsiString TextOfField(const uint8_t* field, size_t length) {
    return FieldText(reinterpret_cast<const char*>(field), length);
}

// The field's text up to its first NUL, right-trimmed when asked, copied zero-terminated
// straight from the record: a field read makes no string on the heap.
void CopyFieldText(void* value, const uint8_t* field, size_t length, bool trimRight) {
    // A field with no NUL uses its full length.
    const void* end = std::memchr(field, '\0', length);
    size_t n = end ? static_cast<const uint8_t*>(end) - field : length;
    // Trimming drops every trailing byte up to and including a space, control bytes included.
    if (trimRight)
        while (n > 0 && field[n - 1] <= ' ') --n;  // the blanks TrimRight takes off
    // value must hold n + 1 bytes; memmove also allows it to overlap the field.
    std::memmove(value, field, n);
    static_cast<char*>(value)[n] = '\0';
}

// Integers of 1, 2, 4 or 8 bytes; false for other lengths.
bool ReadInteger(const uint8_t* field, uint16_t length, bool unsignedByte, void* value, bool& zero) {
    switch (length) {
    case 1: {
        // One-byte integers widen to 16 bits, zero- or sign-extended by the flag, so value gets 2
        // bytes: 0xFF gives 255 unsigned and -1 signed.
        const int16_t v = unsignedByte ? static_cast<int16_t>(field[0]) : static_cast<int16_t>(static_cast<int8_t>(field[0]));
        Store(value, v);
        zero = v == 0;
        return true;
    }
    // zero tells the caller whether the integer was 0, for its blank rule.
    case 2: Store(value, LoadUnaligned<int16_t>(field)); zero = LoadUnaligned<int16_t>(field) == 0; return true;
    case 4: Store(value, LoadUnaligned<int32_t>(field)); zero = LoadUnaligned<int32_t>(field) == 0; return true;
    case 8: Store(value, LoadUnaligned<int64_t>(field)); zero = LoadUnaligned<int64_t>(field) == 0; return true;
    default: return false;
    }
}

}  // namespace

// A function-local static: one settings object per process, built on first use.
TBtrieveSettings& BtrieveSettings() {
    static TBtrieveSettings settings;
    return settings;
}

TLogicalType MapBtrieveType(uint8_t type, uint16_t length) {
    TLogicalType t;
    t.units = static_cast<int16_t>(length);
    // Fills type, units and subType and returns the whole result, so each case ends in one return;
    // units keeps the field's length until a case sets it.
    auto set = [&](uint16_t logical, int units, uint16_t subType = 0) {
        t.type = logical;
        t.units = static_cast<int16_t>(units);
        t.subType = subType;
        return t;
    };
    switch (type) {
    case TypeString:
        // Strings of 256 bytes or more become memo blobs one unit shorter.
        return length < 256 ? set(fldtype::ZString, length) : set(fldtype::Blob, length - 1, fldsubtype::Memo);
    case TypeInteger:
        switch (length) {
        // One-byte integers report 2 units because reads widen them to 16 bits; smallIntAsByte
        // decides whether they are unsigned.
        case 1: return set(BtrieveSettings().smallIntAsByte ? fldtype::UInt16 : fldtype::Int16, 2);
        case 2: return set(fldtype::Int16, 2);
        case 4: return set(fldtype::Int32, 4);
        case 8: return set(fldtype::Int64, 8);
        }
        break;
    case TypeFloat:
    case TypeDecimal:
    case TypeNumeric:
    case TypeBFloat:
    case TypeNumericSts:
    case TypeNumericSa: return set(fldtype::Float, length);
    case TypeDate: return set(fldtype::Date, length);
    case TypeTime: return set(fldtype::Time, length);
    case TypeMoney:
    case TypeCurrency: return set(fldtype::Float, length, fldsubtype::Money);
    case TypeLogical:
    case TypeBit: return set(fldtype::Bool, 4);
    // Byte 0 holds the length, so the text has one unit less.
    case TypeLString: return set(fldtype::ZString, length - 1);
    case TypeZString:
        // A one-byte zero-terminated string has room only for its terminator and is exposed as raw
        // bytes; lengths 2-256 leave the terminator out of the units.
        if (length == 1) return set(fldtype::Bytes, length);
        if (length >= 2 && length <= 256) return set(fldtype::ZString, length - 1);
        if (length > 256) return set(fldtype::Blob, length - 1, fldsubtype::Memo);
        break;
    case TypeNote: return length == 1 ? set(fldtype::Bytes, length) : set(fldtype::Blob, length - 1, fldsubtype::Memo);
    case TypeLVar: return set(fldtype::Bytes, length);
    case TypeUnsignedBinary:
        switch (length) {
        case 1: return set(fldtype::UInt16, 2);
        case 2: return set(fldtype::UInt16, length);
        case 4: return set(fldtype::UInt32, length);
        case 6: return set(fldtype::Bytes, length);
        case 8: return set(fldtype::UInt64, 8);
        }
        break;
    case TypeAutoIncrement:
        switch (length) {
        case 1: return set(fldtype::Int16, 2, fldsubtype::AutoInc);
        case 2: return set(fldtype::Int16, length, fldsubtype::AutoInc);
        case 4: return set(fldtype::Int32, length, fldsubtype::AutoInc);
        case 6: return set(fldtype::Bytes, length, fldsubtype::AutoInc);
        case 8: return set(fldtype::Int64, length, fldsubtype::AutoInc);
        }
        break;
    case TypeTimestamp:
    case exttype::DateTimeFloat: return set(fldtype::Timestamp, length);
    case exttype::LongYMD:
    case exttype::MagicDate:
    case exttype::CTime:
    case exttype::MagicDate2:
    case exttype::YMD:
    case exttype::YYMMDD:
    case exttype::YYYYMMDD:
    case exttype::TasProDate: return set(fldtype::Date, length);
    case exttype::TasProTime:
    case exttype::MagicTime: return set(fldtype::Time, length);
    case exttype::Binary1:
    case exttype::Binary2:
    case exttype::Binary3:
    case exttype::Numeric:
    case exttype::MagicNum:
    case exttype::TasProNum:
    case exttype::DecimalFloat:
    case exttype::MagicNum2:
    case exttype::TasProNum2:
    case exttype::UDecimal:
    case exttype::Real48: return set(fldtype::Float, length);
    case exttype::Currency: return set(fldtype::Float, length, fldsubtype::Money);
    }
    // Any type, or length of a listed type, not matched above maps to Unknown with the field's
    // length as units.
    return set(fldtype::Unknown, length);
}

TEngineFieldDesc DictFieldToDesc(const uint8_t* record, uint16_t fieldNumber) {
    TEngineFieldDesc desc{};
    desc.fieldNumber = fieldNumber;
    // The dictionary name is trimmed and cut to 31 characters before it is copied into desc.name.
    const AnsiString name = platform::Trim(TextOfField(record + fieldddf::Name, fieldddf::NameSize)).substr(0, 31);
    CopyToField(desc.name, sizeof desc.name, name);
    const uint16_t size = LoadUnaligned<uint16_t>(record + fieldddf::Size);
    const TLogicalType logical = MapBtrieveType(record[fieldddf::DataType], size);
    desc.fieldType = logical.type;
    desc.subType = logical.subType;
    desc.length = size;
    desc.units1 = logical.units;
    // A memo blob whose name contains "111" or "222" is reported as graphic or binary with units1
    // 0; "111" is tested first.
    if (logical.type == fldtype::Blob) {
        if (name.find("111") != AnsiString::npos) {
            desc.subType = fldsubtype::Graphic;
            desc.units1 = 0;
        } else if (name.find("222") != AnsiString::npos) {
            desc.subType = fldsubtype::Binary;
            desc.units1 = 0;
        }
    }
    desc.units2 = record[fieldddf::Dec];
    desc.offset = LoadUnaligned<uint16_t>(record + fieldddf::Offset);
    desc.valCheck = 2;
    desc.rights = 3;
    return desc;
}

uint16_t BlankValueSize(uint16_t logicalType, uint16_t length) {
    // Fixed-width values clear their own width, whatever the field's physical length:
    // a 4-byte bit field must not clear more than its 16-bit value.
    switch (logicalType) {
    case fldtype::Blob: return 255;
    case fldtype::Bool:
    case fldtype::Int16:
    case fldtype::UInt16: return 2;
    case fldtype::Int32:
    case fldtype::UInt32:
    case fldtype::Date:
    case fldtype::Time: return 4;
    case fldtype::Float:
    case fldtype::Timestamp:
    case fldtype::Int64:
    case fldtype::UInt64: return 8;
    // Variable-width types clear the field's own length.
    default: return length;
    }
}

void ReadFailed(void* value, size_t size) {
    // Raises kConversionFailed unless reads are tolerant; in tolerant mode the size bytes of value
    // are zeroed, a null value skipping that, and the read goes on.
    if (!BtrieveSettings().readTolerant) RaiseBtrieveError(kConversionFailed);
    if (value) std::memset(value, 0, size);
}

void WriteFailed() {
    // Raises only when writes are not tolerant; callers that must clear the field do so
    // themselves, as the fail lambda below does.
    if (!BtrieveSettings().writeTolerant) RaiseBtrieveError(kConversionFailed);
}

double LocalStampToUtc(double msecs) {
    SYSTEMTIME local, utc;
    // The local stamp goes through Windows' time-zone rules for its own date, so daylight time
    // applies; outside the years StampToSystemTime accepts, or if the Windows call fails, only the
    // standard bias is added.
    if (StampToSystemTime(msecs, local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return SystemTimeToStamp(utc);
    return msecs + StandardBiasMsecs();
}

double UtcStampToLocal(double msecs) {
    SYSTEMTIME utc, local;
    // Reverse of LocalStampToUtc: UTC to local by the rules for that date, falling back to taking
    // off the standard bias.
    if (StampToSystemTime(msecs, utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return SystemTimeToStamp(local);
    return msecs - StandardBiasMsecs();
}

void ReadBtrieveField(uint8_t type, uint16_t length, int16_t decimals, bool& blank, void* value,
                      const uint8_t* field) {
    // blank starts false. Blank string, date, time and text cases return with value untouched,
    // while currency and time stamps also store 0.
    blank = false;
    const TBtrieveSettings& settings = BtrieveSettings();
    // zero covers the field's full length and is worked out once; note fields check only their
    // first 255 bytes below.
    const bool zero = IsZeroBuf(field, length);
    switch (type) {
    case TypeString:
        if (zero) {
            blank = true;
            return;
        }
        // Strings are copied up to their first NUL, with trailing blanks trimmed.
        CopyFieldText(value, field, length, true);
        return;
    case TypeInteger:
    case TypeAutoIncrement: {
        bool isZero = false;
        if (!ReadInteger(field, length, settings.smallIntAsByte, value, isZero))
            return ReadFailed(value, length);
        // A zero integer reads as blank unless integersShowAsZero is set; value still holds the 0.
        if (isZero && !settings.integersShowAsZero) blank = true;
        return;
    }
    case TypeFloat:
        switch (length) {
        // 4-byte floats widen to double, 8-byte ones copy as they are and 10-byte ones go through
        // ReadExtended; other lengths fail.
        case 4: StoreDouble(value, LoadUnaligned<float>(field)); return;
        case 8: std::memcpy(value, field, 8); return;
        case 10: StoreDouble(value, ReadExtended(field)); return;
        default: return ReadFailed(value, 8);
        }
    case TypeDate: {
        if (zero) {
            blank = true;
            return;
        }
        int32_t dayNumber = 0;
        // A day, month and year the calendar refuses fail; parts out of range read as day number
        // 0.
        if (!ReadBtrieveDate(field, dayNumber)) return ReadFailed(value, 4);
        Store(value, dayNumber);
        return;
    }
    case TypeTime:
        if (zero) {
            blank = true;
            return;
        }
        Store(value, ReadBtrieveTime(field));
        return;
    case TypeDecimal:
        // An all-zero packed field reads 0 without looking at its sign nibble; money fields always
        // have 2 decimals.
        StoreDouble(value, zero ? 0.0 : ReadPacked(field, length, decimals));
        return;
    case TypeMoney:
        StoreDouble(value, zero ? 0.0 : ReadPacked(field, length, 2));
        return;
    // A logical field reads -1 for true, from any nonzero byte, and 0 for false.
    case TypeLogical: Store<int16_t>(value, zero ? 0 : -1); return;
    case TypeNumeric:
    case exttype::Numeric: {
        double v = 0;
        // An all-zero numeric field reads 0 instead of failing, though zero bytes are not digits.
        if (!zero && !ReadNumeric(field, length, decimals, v)) return ReadFailed(value, 8);
        StoreDouble(value, v);
        return;
    }
    case TypeBFloat: {
        double v = 0;
        if (!zero && !ReadBFloat(field, length, v)) return ReadFailed(value, 8);
        StoreDouble(value, v);
        return;
    }
    case TypeLString:
        if (zero) {
            blank = true;
            return;
        }
        // Byte 0 is the length, capped at length-1 bytes so that a bad count cannot read past the
        // field.
        CopyFieldText(value, field + 1, std::min<size_t>(field[0], length > 0 ? length - 1 : 0), false);
        return;
    case TypeZString:
    case TypeNote: {
        // Note fields look at no more than 255 bytes; both types leave out the last byte, which
        // holds the terminator.
        const uint16_t capped = type == TypeNote ? std::min<uint16_t>(length, 255) : length;
        if (IsZeroBuf(field, capped)) {
            blank = true;
            return;
        }
        CopyFieldText(value, field, capped > 0 ? capped - 1u : 0u, false);
        return;
    }
    // LVar copies raw bytes, so value must hold length bytes.
    case TypeLVar: std::memcpy(value, field, length); return;
    case TypeUnsignedBinary:
        switch (length) {
        // A 1-byte unsigned field widens to 16 bits; other lengths copy raw, so 6-byte values stay
        // as bytes.
        case 1: Store<uint16_t>(value, field[0]); return;
        case 2:
        case 4:
        case 6:
        case 8: std::memcpy(value, field, length); return;
        default: return ReadFailed(value, length);
        }
    // decimals holds the bit mask; any set bit under it reads as -1.
    case TypeBit: Store<int16_t>(value, (field[0] & static_cast<uint8_t>(decimals)) ? -1 : 0); return;
    case TypeNumericSts: {
        double v = 0;
        if (!zero) {
            if (length < 1 || !ReadDigits(field, length - 1u, decimals, v)) return ReadFailed(value, 8);
            // Any last byte other than '+' makes the number negative.
            if (field[length - 1] != '+') v = -v;
        }
        StoreDouble(value, v);
        return;
    }
    case TypeNumericSa: {
        double v = 0;
        if (!zero && length > 0) {
            std::vector<uint8_t> digits(field, field + length);
            // A negative number's last digit is moved up by 64, from '0'-'9' to 'p'-'y', and
            // taking 64 off restores it: "12s" reads -123 with no decimals.
            const bool negative = digits.back() >= 'p' && digits.back() <= 'y';
            if (negative) digits.back() = static_cast<uint8_t>(digits.back() - 64);
            if (!ReadDigits(digits.data(), length, decimals, v)) return ReadFailed(value, 8);
            if (negative) v = -v;
        }
        StoreDouble(value, v);
        return;
    }
    case TypeCurrency:
        if (length != 8) return ReadFailed(value, 8);
        // An all-zero currency field is blank and also stores 0.
        blank = zero;
        StoreDouble(value, zero ? 0.0 : CurrencyValue(LoadUnaligned<int64_t>(field)));
        return;
    case TypeTimestamp: {
        if (length != 8) return ReadFailed(value, 8);
        blank = zero;
        const int64_t stored = LoadUnaligned<int64_t>(field);
        if (stored == 0) {
            StoreDouble(value, 0.0);
            return;
        }
        // Stored: 100-ns units since 1 January of year 1, UTC.
        const double utc = WholeMsecsOf(stored) + kMsPerDay;
        const double local = UtcStampToLocal(utc);
        // Results below two days read as 0.
        StoreDouble(value, local < 2 * kMsPerDay ? 0.0 : local);
        return;
    }
    case exttype::DateTimeFloat: {
        if (zero) {
            blank = true;
            return;
        }
        if (length < 8) return ReadFailed(value, 8);
        // The field holds a TDateTime double, which goes through TTimeStamp to the engine's ms
        // count.
        const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(LoadUnaligned<double>(field));
        StoreDouble(value, platform::TimeStampToMSecs(stamp));
        return;
    }
    case exttype::DecimalFloat:
        // Fields too short for the format read 0 instead of failing.
        StoreDouble(value, zero || length < 10 ? 0.0 : ReadDecimalFloat(field));
        return;
    case exttype::Real48:
        StoreDouble(value, zero || length < 6 ? 0.0 : ReadReal48(field));
        return;
    case exttype::TasProTime:
    case exttype::MagicTime: {
        if (zero) {
            blank = true;
            return;
        }
        TConversionFunctions& f = GetConversionFunctions();
        uint8_t intermediate[8] = {};
        // Foreign time to intermediate to Btrieve time bytes to ms; a failed first step is a read
        // failure, and a failed second step goes through the write tolerance and leaves midnight.
        auto get = type == exttype::TasProTime ? f.GetTasProTime : f.GetMagicTime;
        if (!get || get(field, intermediate) != 0) return ReadFailed(value, 4);
        uint8_t time[4] = {};
        if (!f.SetBtrieveTime || f.SetBtrieveTime(time, Low(intermediate), High(intermediate)) != 0) {
            WriteFailed();
            std::memset(time, 0, sizeof time);
        }
        Store(value, ReadBtrieveTime(time));
        return;
    }
    case exttype::Binary1:
    case exttype::Binary2:
    // Binary types skip the zero shortcut, so an all-zero field is still passed to the library.
    case exttype::Binary3: ReadExtendedNumber(type, length, decimals, value, field); return;
    case exttype::MagicNum:
    case exttype::MagicNum2:
    case exttype::TasProNum:
    case exttype::TasProNum2:
    case exttype::UDecimal:
    case exttype::Currency:
        // All-zero fields of these types read 0 without calling the library.
        if (zero) {
            StoreDouble(value, 0.0);
            return;
        }
        ReadExtendedNumber(type, length, decimals, value, field);
        return;
    default:
        // A type that is not an extended date leaves value untouched and blank false.
        if (!IsExtendedDate(type)) return;
        if (zero) {
            blank = true;
            return;
        }
        TConversionFunctions& f = GetConversionFunctions();
        uint8_t intermediate[8] = {};
        // The same chain as for times: foreign date to intermediate to Btrieve date bytes to day
        // number.
        if (GetIntermediateDate(f, type, field, intermediate) != 0) return ReadFailed(value, 4);
        uint8_t date[4] = {};
        if (!f.SetBtrieveDate || f.SetBtrieveDate(date, Low(intermediate), High(intermediate)) != 0) {
            WriteFailed();
            std::memset(date, 0, sizeof date);
        }
        int32_t dayNumber = 0;
        if (!ReadBtrieveDate(date, dayNumber)) return ReadFailed(value, 4);
        Store(value, dayNumber);
        return;
    }
}

void WriteBtrieveField(uint8_t type, uint16_t length, int16_t decimals, uint8_t* field, const void* value) {
    const TBtrieveSettings& settings = BtrieveSettings();
    // fail clears the whole field before WriteFailed, so a tolerant write leaves zeros instead of
    // a partial value.
    auto fail = [&] {
        std::memset(field, 0, length);
        WriteFailed();
    };
    switch (type) {
    case TypeString: {
        // The text is limited to length bytes and the rest padded with spaces or NULs by
        // stringPaddedSpaces; no terminator is added when the text fills the field.
        const AnsiString text = FieldText(static_cast<const char*>(value), length);
        std::memset(field, settings.stringPaddedSpaces ? ' ' : 0, length);
        std::memcpy(field, text.data(), text.size());
        return;
    }
    case TypeInteger:
    case TypeAutoIncrement:
        switch (length) {
        // A one-byte field takes the low byte of the 16-bit value.
        case 1: field[0] = static_cast<uint8_t>(LoadUnaligned<int16_t>(value)); return;
        case 2: std::memcpy(field, value, 2); return;
        case 4: std::memcpy(field, value, 4); return;
        // The logical type of an 8-byte integer is 64-bit: store all of it.
        case 8: std::memcpy(field, value, 8); return;
        default: return fail();
        }
    case TypeFloat: {
        const double v = LoadUnaligned<double>(value);
        switch (length) {
        case 4: {
            // A single holds 7 significant digits; the text also keeps at most 7
            // decimals, so that tiny fractions do not come back as noise.
            double rounded = 0;
            // Fixed text with 7 decimals rounds the value before it becomes a single, e.g.
            // 0.12345678 becomes 0.1234568; kFullStop keeps the text independent of the user's
            // settings.
            if (!platform::TryStrToFloat(platform::FloatToStrF(v, platform::TFloatFormat::ffFixed, 7, 7, kFullStop),
                                         rounded, kFullStop))
                return fail();
            const float single = static_cast<float>(rounded);
            if (!std::isfinite(single)) return fail();
            Store(field, single);
            return;
        }
        case 8: std::memcpy(field, value, 8); return;
        case 10: WriteExtended(field, v); return;
        default: return fail();
        }
    }
    case TypeDate:
        // A day number outside the calendar writes zeros, then goes through WriteFailed.
        if (!WriteBtrieveDate(field, LoadUnaligned<int32_t>(value))) WriteFailed();
        return;
    // Times do not fail here: WriteBtrieveTime clamps and wraps them.
    case TypeTime: WriteBtrieveTime(field, LoadUnaligned<int32_t>(value)); return;
    case TypeDecimal:
        if (!WritePacked(field, length, decimals, LoadUnaligned<double>(value))) WriteFailed();
        return;
    case TypeMoney:
        // Money always has 2 decimals.
        if (!WritePacked(field, length, 2, LoadUnaligned<double>(value))) WriteFailed();
        return;
    case TypeLogical: {
        const bool truth = LoadUnaligned<int16_t>(value) != 0;
        // The field is cleared first, so false writes zeros at any length, and true sets only byte
        // 0 to 1.
        std::memset(field, 0, length);
        if (!truth) return;
        if (length != 1 && length != 2 && length != 4) return fail();
        field[0] = 1;
        return;
    }
    case TypeNumeric:
    case exttype::Numeric:
        if (!WriteNumeric(field, length, decimals, LoadUnaligned<double>(value))) fail();
        return;
    case TypeBFloat:
        if (!WriteBFloat(field, length, LoadUnaligned<double>(value))) fail();
        return;
    case TypeLString: {
        std::memset(field, 0, length);
        if (length == 0) return;
        // The text is limited to length-1 bytes, byte 0 takes its length, and the bytes after it
        // stay zero.
        const AnsiString text = FieldText(static_cast<const char*>(value), length - 1u);
        field[0] = static_cast<uint8_t>(text.size());
        std::memcpy(field + 1, text.data(), text.size());
        return;
    }
    case TypeZString: {
        // Cleared first, so the text always ends with at least one NUL; a zero-length field fails.
        std::memset(field, 0, length);
        if (length == 0) return fail();
        const AnsiString text = FieldText(static_cast<const char*>(value), length - 1u);
        std::memcpy(field, text.data(), text.size());
        return;
    }
    // Note fields are not written here; fail clears them.
    case TypeNote: return fail();
    case TypeLVar: std::memcpy(field, value, length); return;
    case TypeUnsignedBinary:
        switch (length) {
        case 1: field[0] = static_cast<uint8_t>(LoadUnaligned<uint16_t>(value)); return;
        case 2:
        case 4:
        case 6:
        case 8: std::memcpy(field, value, length); return;
        default: return fail();
        }
    case TypeBit: {
        const uint8_t mask = static_cast<uint8_t>(decimals);
        // Only the bits under the mask change and the rest of byte 0 is kept, so bit fields
        // sharing a byte can be written one at a time.
        if (LoadUnaligned<int16_t>(value) != 0) field[0] |= mask;
        else field[0] &= static_cast<uint8_t>(~mask);
        return;
    }
    case TypeNumericSts: {
        std::string digits;
        const double v = LoadUnaligned<double>(value);
        if (length < 1 || !ScaledDigits(v, decimals, length - 1u, digits)) return fail();
        std::memcpy(field, digits.data(), digits.size());
        // The sign byte is '-' for any negative value, even one whose digits round to zero.
        field[length - 1] = v < 0 ? '-' : '+';
        return;
    }
    case TypeNumericSa: {
        std::string digits;
        const double v = LoadUnaligned<double>(value);
        if (length < 1 || !ScaledDigits(v, decimals, length, digits)) return fail();
        // Negative nonzero digits move the last digit up by 64: -123 with no decimals writes
        // "12s".
        if (v < 0 && digits.find_first_not_of('0') != std::string::npos) digits.back() = static_cast<char>(digits.back() + 64);
        std::memcpy(field, digits.data(), length);
        return;
    }
    case TypeCurrency: {
        // Example: 12.3456 scales to 123456 ten-thousandths; the bound keeps the cast below
        // int64's maximum of about 9.22e18.
        const double scaled = platform::RoundHalfAway(platform::ProductInDoubles(LoadUnaligned<double>(value), 10000));
        if (length != 8 || !std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return fail();
        Store<int64_t>(field, static_cast<int64_t>(scaled));
        return;
    }
    case TypeTimestamp: {
        if (length != 8) return fail();
        const double v = LoadUnaligned<double>(value);
        // Stamps under one day write as zero, which reads back as 0.
        if (v < kMsPerDay) {
            std::memset(field, 0, 8);
            return;
        }
        // Local to UTC, then one day taken off, undoing the shift the read path adds.
        const double m = LocalStampToUtc(v) - kMsPerDay;
        Store<int64_t>(field, HundredNanosecondsOf(m));
        return;
    }
    case exttype::DateTimeFloat: {
        if (length < 8) return fail();
        // The ms count goes back through TTimeStamp to a TDateTime double.
        const platform::TTimeStamp stamp = platform::MSecsToTimeStamp(LoadUnaligned<double>(value));
        Store<double>(field, platform::TimeStampToDateTime(stamp));
        return;
    }
    case exttype::DecimalFloat:
        if (length < 10) return fail();
        WriteDecimalFloat(field, LoadUnaligned<double>(value));
        return;
    case exttype::Real48:
        if (length < 6 || !WriteReal48(field, LoadUnaligned<double>(value))) fail();
        return;
    case exttype::TasProTime:
    case exttype::MagicTime: {
        TConversionFunctions& f = GetConversionFunctions();
        uint8_t time[4];
        // The reverse chain: ms to Btrieve time bytes to intermediate to foreign time.
        WriteBtrieveTime(time, LoadUnaligned<int32_t>(value));
        uint8_t intermediate[8] = {};
        if (!f.GetBtrieveTime || f.GetBtrieveTime(time, intermediate) != 0) return ReadFailed(intermediate, 8);
        auto set = type == exttype::TasProTime ? f.SetTasProTime : f.SetMagicTime;
        if (!set || set(field, Low(intermediate), High(intermediate)) != 0) WriteFailed();
        return;
    }
    case exttype::Binary1:
    case exttype::Binary2:
    case exttype::Binary3:
    case exttype::MagicNum:
    case exttype::MagicNum2:
    case exttype::TasProNum:
    case exttype::TasProNum2:
    case exttype::UDecimal:
    case exttype::Currency: WriteExtendedNumber(type, length, decimals, field, value); return;
    default: {
        // Any other type is not written, and the field keeps its bytes.
        if (!IsExtendedDate(type)) return;
        TConversionFunctions& f = GetConversionFunctions();
        uint8_t date[4];
        // Day number to Btrieve date bytes to intermediate to foreign date; a day number outside
        // the calendar stops before the library is called.
        if (!WriteBtrieveDate(date, LoadUnaligned<int32_t>(value))) return WriteFailed();
        uint8_t intermediate[8] = {};
        if (!f.GetBtrieveDate || f.GetBtrieveDate(date, intermediate) != 0) return ReadFailed(intermediate, 8);
        if (SetFieldFromDate(f, type, field, length, Low(intermediate), High(intermediate)) != 0) WriteFailed();
        return;
    }
    }
}

}  // namespace btrieve
