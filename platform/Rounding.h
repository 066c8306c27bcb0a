// Rounding of doubles to whole numbers in plain arithmetic. The C library's functions are
// slow on this toolchain (nearbyint switches the x87 control word twice, llround takes a
// long path) and sit on every read of a date or of a float as an integer; its round gives
// 1 for the largest double below a half.
#pragma once

#include <cmath>

namespace platform {

namespace rounding {
// From here on every double is a whole number.
inline constexpr double kAllWhole = 4503599627370496.0;  // 2^52
}  // namespace rounding

// To the nearest whole number, halves to the even one (nearbyint in the default mode).
// Exact whatever precision the arithmetic runs in: below 2^52 the whole part fits an
// integer and the fraction left is exact, in doubles as in the x87 unit's 64-bit registers
// (where the sum with 2^52 would keep the fraction instead of rounding it away).
inline double RoundHalfEven(double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < rounding::kAllWhole)) return value;
    long long whole = static_cast<long long>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    return std::copysign(static_cast<double>(whole), value);
}

// To the nearest whole number, halves away from zero (round, llround).
inline double RoundHalfAway(double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < rounding::kAllWhole)) return value;
    double whole = static_cast<double>(static_cast<long long>(magnitude));
    // Exact: both lie within one whole number of each other.
    if (magnitude - whole >= 0.5) whole += 1;
    return std::copysign(whole, value);
}

}  // namespace platform
