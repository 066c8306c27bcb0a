/*
 * Implements the runtime's text helpers on top of the Win32 ANSI and locale calls: case mapping
 * and comparison in the user's locale, ANSI/wide conversion, trimming, integer and float parsing,
 * float formatting and the %-directive formatter. The Try parsers report failure as false and
 * leave their output untouched. StrToInt, StrToInt64 and StrToFloat wrap them and raise
 * EConvertError instead. Float text is built from the rounded decimal digits and exponent that
 * SignificantDigits returns. The overloads without a TFormatSettings argument, and every float
 * directive of FormatWithArgs, use FormatSettings().
 */
#include "SysUtils.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "DecimalText.h"
#include "FormatSettings.h"

namespace platform {

namespace {

// Works on a copy and converts its bytes in place with the user-locale Win32 call, passing the
// explicit length so embedded NULs are converted too; the empty string skips the call.
AnsiString MapCase(const AnsiString& s, bool upper) {
    AnsiString out = s;
    if (!out.empty()) {
        const DWORD n = static_cast<DWORD>(out.size());
        upper ? CharUpperBuffA(out.data(), n) : CharLowerBuffA(out.data(), n);
    }
    return out;
}

int Compare(const AnsiString& a, const AnsiString& b, DWORD flags) {
    const int r = CompareStringA(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()),
                                 b.data(), static_cast<int>(b.size()));
    // CompareStringA returns 1, 2 or 3 for less, equal and greater, so subtracting CSTR_EQUAL
    // gives -1, 0 or 1; a failed call returns 0, which comes out as -2.
    return r - CSTR_EQUAL;
}

// The cast to unsigned makes bytes 128 to 255, such as Cyrillic letters, never blank; only codes 0
// to 32 are.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Printable ASCII without the hyphen and the apostrophe, which the locale's word sort weighs
// apart: two such texts are the same text to the locale, case ignored, exactly when they
// are the same ignoring ASCII case. Names of fields, parameters and tables are such texts,
// and the locale's comparison costs a conversion of both texts on every call.
bool IsPlainAsciiText(const AnsiString& s) {
    // Bytes above 127 are rejected either way: as negative values they fail c < ' ' when char is
    // signed, and they fail c > '~' when char is unsigned.
    for (const char c : s)
        if (c < ' ' || c > '~' || c == '-' || c == '\'') return false;
    return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check first makes the per-byte loop safe; only A to Z are folded, which matches the
// locale only for the texts IsPlainAsciiText admits.
bool SameAsciiTextIgnoringCase(const AnsiString& a, const AnsiString& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace

AnsiString AnsiUpperCase(const AnsiString& s) { return MapCase(s, true); }
AnsiString AnsiLowerCase(const AnsiString& s) { return MapCase(s, false); }
int AnsiCompareText(const AnsiString& a, const AnsiString& b) { return Compare(a, b, NORM_IGNORECASE); }
int AnsiCompareStr(const AnsiString& a, const AnsiString& b) { return Compare(a, b, 0); }
bool AnsiSameText(const AnsiString& a, const AnsiString& b) {
    // The byte loop serves only when both texts pass IsPlainAsciiText; one non-ASCII byte, hyphen
    // or apostrophe in either text sends the pair to the locale comparison.
    if (IsPlainAsciiText(a) && IsPlainAsciiText(b)) return SameAsciiTextIgnoringCase(a, b);
    return AnsiCompareText(a, b) == 0;
}

std::wstring AnsiToWide(const AnsiString& s) {
    if (s.empty()) return std::wstring();
    const int size = static_cast<int>(s.size());
    // The first call, with a null buffer, only measures; the second fills. Passing the exact byte
    // count means no terminator is counted, so the result holds no trailing NUL. The empty case
    // returns early because a zero length is not a valid input to these calls.
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, s.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

AnsiString WideToAnsi(const std::wstring& s) {
    if (s.empty()) return AnsiString();
    const int size = static_cast<int>(s.size());
    // The same measure-then-fill pattern as AnsiToWide; the null default-character arguments leave
    // unmappable characters to the system's default.
    AnsiString ansi(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, s.data(), size, nullptr, 0, nullptr, nullptr)),
                    '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), size, ansi.data(), static_cast<int>(ansi.size()), nullptr, nullptr);
    return ansi;
}

AnsiString TrimLeft(const AnsiString& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

AnsiString TrimRight(const AnsiString& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

// Trimming the right first means an all-blank text is emptied before TrimLeft sees it.
AnsiString Trim(const AnsiString& s) { return TrimLeft(TrimRight(s)); }

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

AnsiString IntToHex(int64_t value, int digits) {
    char buf[32];
    // A negative width request is clamped to 0. The value is printed as its unsigned 64-bit
    // pattern, so IntToHex(-1, 4) gives sixteen F's.
    std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : digits, static_cast<unsigned long long>(value));
    return buf;
}

// ---- text to number ----

bool TryStrToInt64(const AnsiString& text, int64_t& value) {
    const AnsiString t = Trim(text);
    size_t i = 0;
    bool negative = false;
    // The sign may only come first, before any "$" or "0x" prefix, so "-$10" reads as -16 and
    // "$-10" fails.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') base = 16, ++i;
    else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) base = 16, i += 2;
    // A text that is empty after the sign and prefix fails, so "", "-" and "0x" alone are
    // rejected.
    if (i >= t.size()) return false;
    uint64_t magnitude = 0;
    // A negative magnitude may reach 2^63 because that is the size of INT64_MIN.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // This is magnitude * base + digit > limit, rearranged so it cannot overflow. A positive
        // hex text may go on up to 2^64 - 1, so "$FFFFFFFFFFFFFFFF" becomes -1 through the cast
        // below.
        if (magnitude > (limit - digit) / base) {
            // Hexadecimal texts may spell the full 64-bit pattern of a negative number.
            if (base != 16 || negative || magnitude > (~uint64_t(0) - digit) / base) return false;
        }
        magnitude = magnitude * base + digit;
    }
    // Negating in unsigned arithmetic keeps 2^63 exact: "-9223372036854775808" gives INT64_MIN.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool TryStrToInt(const AnsiString& text, int32_t& value) {
    int64_t wide;
    if (!TryStrToInt64(text, wide)) return false;
    const AnsiString t = Trim(text);
    // After a successful parse, "$", "x" and "X" can only come from the hex prefix.
    const bool hex = t.find_first_of("$xX") != AnsiString::npos;
    // A hex value up to 0xFFFFFFFF is taken as its 32-bit pattern, so "$FFFFFFFF" gives -1. A
    // negative hex value such as "-$1" falls through to the ordinary range check.
    if (hex && wide >= 0 && wide <= 0xFFFFFFFFLL) {
        value = static_cast<int32_t>(static_cast<uint32_t>(wide));
        return true;
    }
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

int64_t StrToInt64(const AnsiString& text) {
    int64_t v;
    // The message quotes the text as given, blanks included.
    if (!TryStrToInt64(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

int32_t StrToInt(const AnsiString& text) {
    int32_t v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(const AnsiString& text, int32_t fallback) {
    int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

bool TryStrToFloat(const AnsiString& text, double& value) { return TryStrToFloat(text, value, FormatSettings()); }

bool TryStrToFloat(const AnsiString& text, double& value, const TFormatSettings& settings) {
    // The decimal form with the given separator for the full stop; a full stop is then no
    // separator of the text's.
    AnsiString plain = Trim(text);
    // With a separator other than the full stop, any full stop rejects the text, and only the
    // first separator is turned into the full stop ReadDecimal reads. With ',' as the separator,
    // "1,5" reads as 1.5 and "1.5" fails.
    if (settings.DecimalSeparator != '.') {
        if (plain.find('.') != AnsiString::npos) return false;
        const size_t separator = plain.find(settings.DecimalSeparator);
        if (separator != AnsiString::npos) plain[separator] = '.';
    }
    double v;
    // Non-finite results are rejected, so a text ReadDecimal accepts but that gives infinity or
    // NaN fails here.
    if (!ReadDecimal(plain, v) || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double StrToFloat(const AnsiString& text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(const AnsiString& text, const TFormatSettings& settings) {
    double v;
    if (!TryStrToFloat(text, v, settings)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

// ---- number to text ----

namespace {

// Decimal digits of a finite non-zero value rounded to `precision` significant digits,
// trailing zeros removed; `exponent` places the point: value = 0.DIGITS * 10^exponent.
void DecimalDigits(double value, int precision, AnsiString& digits, int& exponent) {
    // At least one digit is kept, so a result of "0" keeps its zero.
    TDecimalDigits rounded = SignificantDigits(value, precision);
    digits = std::move(rounded.Digits);
    exponent = rounded.Exponent;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

AnsiString ExponentText(int exponent, int minDigits) {
    // The sign is written for negative exponents, and for the others only when a minimum width is
    // asked: (-5, 0) gives "E-5", (15, 3) gives "E+015" and (15, 0) gives "E15".
    AnsiString out = "E";
    if (exponent < 0) out += '-';
    else if (minDigits > 0) out += '+';
    AnsiString n = std::to_string(std::abs(exponent));
    while (static_cast<int>(n.size()) < minDigits) n.insert(n.begin(), '0');
    return out + n;
}

AnsiString SpecialText(double value) {
    // Only called for non-finite values: NaN first, then infinity by its sign.
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

AnsiString GroupThousands(const AnsiString& fixed, char decimal, char thousand) {
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t end = fixed.find(decimal);
    if (end == AnsiString::npos) end = fixed.size();
    AnsiString out = fixed.substr(0, start);
    // A separator follows each integer digit with a positive multiple of three digits still to its
    // right. "-1234567.89" with ',' gives "-1,234,567.89"; a zero thousand separator adds nothing.
    // The callers always pass non-empty text, which fixed[0] needs.
    for (size_t i = start; i < end; ++i) {
        out += fixed[i];
        const size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0 && thousand) out += thousand;
    }
    return out + fixed.substr(end);
}

}  // namespace

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    // Infinities and NaN leave before the precision is clamped to 1 through 18.
    if (!std::isfinite(value)) return SpecialText(value);
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    // Negative zero counts as non-negative, so -0.0 never prints a sign.
    const bool negative = std::signbit(value) && value != 0;

    AnsiString d;
    int exponent = 0;
    // Zero is given the form 0.0 * 10^1, so the fixed branch below sees one integer digit.
    if (value != 0) DecimalDigits(value, precision, d, exponent);
    else d = "0", exponent = 1;

    switch (format) {
    case TFloatFormat::ffGeneral: {
        if (value == 0) return "0";
        AnsiString out = negative ? "-" : "";
        // Since value = 0.DIGITS * 10^exponent, the scientific exponent is exponent - 1. With 1e15
        // and precision 15, the digits are "1" and exponent is 16 > 15, so the result is "1E15".
        // With 1.5e-5, exponent is -4 < -3, so it is "1,5E-5" under a comma.
        if (exponent > precision || exponent < -3) {
            out += d[0];
            if (d.size() > 1) out += fs.DecimalSeparator + d.substr(1);
            return out + ExponentText(exponent - 1, digits);
        }
        // Examples: 0.00123 has exponent -2, so it becomes "0." + "00" + "123"; 1200 has digits
        // "12" and exponent 4, so it is zero-filled to "1200"; 12.5 has exponent 2, so it splits
        // into "12" and "5".
        if (exponent <= 0) {
            out += '0';
            out += fs.DecimalSeparator;
            out += AnsiString(-exponent, '0') + d;
        } else if (static_cast<int>(d.size()) <= exponent) {
            out += d + AnsiString(exponent - d.size(), '0');
        } else {
            out += d.substr(0, exponent) + fs.DecimalSeparator + d.substr(exponent);
        }
        return out;
    }
    case TFloatFormat::ffExponent: {
        // Unlike DecimalDigits, the digits here keep their trailing zeros, so all `precision`
        // digits show.
        const TDecimalDigits rounded = SignificantDigits(value, precision);
        const AnsiString& full = rounded.Digits;
        const int e = value == 0 ? 0 : rounded.Exponent - 1;
        AnsiString out = negative ? "-" : "";
        out += full[0];
        if (full.size() > 1) out += fs.DecimalSeparator + full.substr(1);
        if (digits > 4) digits = 4;
        AnsiString exp = ExponentText(e, digits);
        // ExponentText writes no "+" when the width is 0, so it is inserted after the "E"; the
        // exponent is therefore always signed in this form, as in "1.23E+3".
        if (e >= 0 && digits == 0) exp.insert(1, "+");
        return out + exp;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
        // Values with more integer digits than `precision` fall back to exponent form, not general
        // form.
        if (exponent > precision) return FloatToStrF(value, TFloatFormat::ffExponent, precision, 0, fs);
        if (digits < 0) digits = 0;
        if (digits > 18) digits = 18;
        // Round the significant digits half away from zero at the asked decimal.
        AnsiString padded = (exponent < 0 ? AnsiString(-exponent, '0') : AnsiString()) + d;
        // `padded` holds the digits starting from the first decimal place when exponent <= 0;
        // point is the count of integer digits. One extra zero-filled digit follows the kept ones
        // and decides the rounding.
        size_t point = exponent > 0 ? static_cast<size_t>(exponent) : 0;
        if (padded.size() < point + digits + 1) padded.append(point + digits + 1 - padded.size(), '0');
        AnsiString keep = padded.substr(0, point + digits);
        // Example: 9.995 with 2 decimals has digits "9995" and point 1, so keep is "999" and the
        // next digit is '5'. The carry turns keep into "000", then prepends "1" and moves the
        // point to 2, giving "10.00".
        if (padded[point + digits] >= '5') {
            int i = static_cast<int>(keep.size()) - 1;
            while (i >= 0 && keep[i] == '9') keep[i--] = '0';
            if (i >= 0) ++keep[i];
            else keep.insert(0, "1"), ++point;
        }
        AnsiString whole = keep.substr(0, point);
        const AnsiString fraction = keep.substr(point);
        const size_t firstNonZero = whole.find_first_not_of('0');
        whole = firstNonZero == AnsiString::npos ? AnsiString("0") : whole.substr(firstNonZero);
        // A value that rounds to zero loses its sign: -0.001 with 2 decimals gives "0.00".
        const bool zero = whole == "0" && fraction.find_first_not_of('0') == AnsiString::npos;
        AnsiString out = (negative && !zero) ? "-" + whole : whole;
        if (digits > 0) out += fs.DecimalSeparator + fraction;
        if (format == TFloatFormat::ffFixed) return out;
        out = GroupThousands(out, fs.DecimalSeparator, fs.ThousandSeparator);
        // The currency string is appended after grouping, with one blank between.
        if (format == TFloatFormat::ffCurrency) out += " " + fs.CurrencyString;
        return out;
    }
    }
    // Reached only for a format value outside the listed enumerators.
    return AnsiString();
}

AnsiString FloatToStr(double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }
AnsiString FloatToStr(double value, const TFormatSettings& settings) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

// ---- Format ----

namespace {

[[noreturn]] void FormatError(const AnsiString& format) {
    throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

AnsiString Pad(const AnsiString& text, int width, bool left) {
    // A width of -1 (none given) or one no larger than the text leaves it as is; padding never
    // cuts the text.
    if (width <= static_cast<int>(text.size())) return text;
    const AnsiString fill(width - text.size(), ' ');
    return left ? text + fill : fill + text;
}

AnsiString ZeroExtend(AnsiString digits, int minimum) {
    if (minimum > static_cast<int>(digits.size())) digits.insert(0, minimum - digits.size(), '0');
    return digits;
}

}  // namespace

// Only `count` entries are read. Format passes one trailing entry beyond that count, so the array
// is never empty. `next` is the running argument index, which an explicit index resets.
AnsiString FormatWithArgs(const AnsiString& format, const FormatArg* args, size_t count) {
    AnsiString out;
    size_t next = 0;
    size_t i = 0;
    auto takeArg = [&]() -> const FormatArg& {
        // Running out of arguments raises EConvertError with the whole format in the message.
        if (next >= count) FormatError(format);
        return args[next++];
    };
    auto takeInt = [&]() -> int {
        const FormatArg& a = takeArg();
        if (a.GetKind() != FormatArg::Kind::Integer && a.GetKind() != FormatArg::Kind::Unsigned) FormatError(format);
        return static_cast<int>(a.Int());
    };
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        bool left = false;
        int width = -1, precision = -1;
        auto readNumber = [&](int& value) -> bool {
            if (i < format.size() && format[i] == '*') {
                ++i;
                value = takeInt();
                return true;
            }
            if (i >= format.size() || !std::isdigit(static_cast<unsigned char>(format[i]))) return false;
            value = 0;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                value = value * 10 + (format[i++] - '0');
            return true;
        };
        int number;
        const size_t mark = i;
        // An index moves `next`, so later directives without an index go on from index + 1; the
        // index is checked against `count` only when an argument is taken.
        if (readNumber(number) && i < format.size() && format[i] == ':') {
            next = static_cast<size_t>(number);
            ++i;
        } else {
            // Digits not followed by ':' are scanned again as the width, so "%10d" still has width
            // 10.
            i = mark;
            // A "*" consumed as a would-be index was the width: undo by rescanning.
            if (i < format.size() && format[i] == '*') --next;
        }
        if (i < format.size() && format[i] == '-') left = true, ++i;
        readNumber(width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A "." with no number means precision 0.
            if (!readNumber(precision)) precision = 0;
        }
        if (i >= format.size()) FormatError(format);
        // The type letter is case-insensitive; the argument is taken before the letter is checked,
        // so an unknown letter fails only after consuming one.
        const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i++])));
        const FormatArg& arg = takeArg();
        const bool integral = arg.GetKind() == FormatArg::Kind::Integer || arg.GetKind() == FormatArg::Kind::Unsigned;
        AnsiString text;
        switch (type) {
        case 'd':
        case 'u': {
            if (!integral) FormatError(format);
            int64_t v = arg.Int();
            uint64_t magnitude;
            bool negative = false;
            // Unsigned output uses only the low 32 bits of a narrow argument, so Format("%u", -1)
            // gives "4294967295".
            if (type == 'u' || arg.GetKind() == FormatArg::Kind::Unsigned) {
                magnitude = arg.Narrow() ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
            } else {
                negative = v < 0;
                // Negating in unsigned arithmetic keeps INT64_MIN exact. The zeros for precision
                // go in before the sign, so "%.4d" of -5 gives "-0005".
                magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            }
            text = ZeroExtend(std::to_string(magnitude), precision);
            if (negative) text.insert(0, "-");
            break;
        }
        case 'x': {
            if (!integral) FormatError(format);
            // A narrow negative shows its 32-bit pattern: -1 as an int gives "FFFFFFFF", as a long
            // long sixteen F's.
            const uint64_t v = arg.Narrow() ? static_cast<uint32_t>(arg.Int()) : static_cast<uint64_t>(arg.Int());
            char buf[32];
            std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
            text = ZeroExtend(buf, precision);
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            double v;
            // Integer arguments are accepted too, with Unsigned ones read as their unsigned 64-bit
            // value.
            if (arg.GetKind() == FormatArg::Kind::Float) v = arg.Float();
            else if (arg.GetKind() == FormatArg::Kind::Integer) v = static_cast<double>(arg.Int());
            else if (arg.GetKind() == FormatArg::Kind::Unsigned) v = static_cast<double>(static_cast<uint64_t>(arg.Int()));
            else FormatError(format);
            switch (type) {
            case 'e': text = FloatToStrF(v, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3); break;
            case 'f': text = FloatToStrF(v, TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision); break;
            case 'g': text = FloatToStrF(v, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3); break;
            case 'n': text = FloatToStrF(v, TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision); break;
            default:
                // Without a precision, the decimals come from the process settings'
                // CurrencyDecimals.
                text = FloatToStrF(v, TFloatFormat::ffCurrency, 18,
                                   precision < 0 ? FormatSettings().CurrencyDecimals : precision);
                break;
            }
            break;
        }
        case 's':
            if (arg.GetKind() != FormatArg::Kind::Text) FormatError(format);
            text = arg.Text();
            // A char argument is stored as one-character text, so %s takes it; precision cuts the
            // text to that many characters.
            if (precision >= 0 && precision < static_cast<int>(text.size())) text.resize(precision);
            break;
        case 'p': {
            if (arg.GetKind() != FormatArg::Kind::Pointer) FormatError(format);
            char buf[32];
            // The digits are zero-padded to twice the pointer size: 16 digits on 64-bit builds and
            // 8 on 32-bit ones.
            std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                          static_cast<unsigned long long>(arg.Int()));
            text = buf;
            break;
        }
        default:
            FormatError(format);
        }
        out += Pad(text, width, left);
    }
    return out;
}

}  // namespace platform
