// Decimal texts of binary floating-point numbers, read and written in the one form that
// depends on no locale: an optional sign, digits with a full stop, an optional exponent
// ("-12.5", "1e-7"). Every number text of the libraries, and of the stand-in clients that
// share the host's process, goes through these.
//
// The C runtime's conversions (strtod, printf and their kin) follow the LC_NUMERIC of the
// runtime that every module of a process shares: once any module of the host sets a locale
// with a decimal comma, strtod read "2.5" as 2 and printf wrote 2.5 as "2,5". These work on
// the digits in integers: they answer the same whatever locale the process runs under and
// whatever precision the x87 unit keeps, and they round as the runtime does in the "C"
// locale (to the nearest, ties to even, on the exact values).
//
// Plain standard C++: the native stand-in server builds it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The whole text as a decimal number: an optional sign, digits with at most one full stop
// among or around them (at least one digit), then optionally "e" or "E", an optional sign
// and digits. The nearest value, ties to even; beyond the largest finite value the infinity
// of the sign, below the least one a zero of the sign, as strtod reads. False, leaving value
// as it was, for any other text: blanks, a comma, hexadecimal, "inf", anything left over.
bool ReadDecimal(std::string_view text, double& value);
bool ReadDecimal(std::string_view text, float& value);

// digits × 10^exponent as the nearest double: what a decimal field's digits and scale hold.
// `digits` holds decimal digits only, as many as the field has. (A quotient of the digits
// by a power of ten, rounded in the x87 unit's 64-bit registers and again when stored, came
// out a unit in the last place off: 0.002877 from 2877 and six decimals.)
double DecimalToDouble(std::string_view digits, int exponent);
double DecimalToDouble(uint64_t digits, int exponent);

// A finite value's magnitude rounded to `count` significant digits: 0.Digits × 10^Exponent,
// exactly `count` digits (trailing zeros kept). Zero gives zeros and exponent 1.
struct TDecimalDigits {
    std::string Digits;
    int Exponent = 1;
};
TDecimalDigits SignificantDigits(double value, int count);

// printf's %.*e, %.*f and %.*g in the "C" locale: ScientificText(2.5, 3) = "2.500e+00",
// FixedText(2.5, 2) = "2.50", GeneralText(2.5, 15) = "2.5". A negative sign shows on every
// value whose sign bit is set ("-0.00"); infinities and NaN give "inf" and "nan" with it.
std::string ScientificText(double value, int decimals);
std::string FixedText(double value, int decimals);
std::string GeneralText(double value, int significant);

}  // namespace platform
