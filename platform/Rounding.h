// Rounding of doubles to whole numbers in plain arithmetic. The C library's functions are
// slow on this toolchain (nearbyint switches the x87 control word twice, llround takes a
// long path) and sit on every read of a date or of a float as an integer; its round gives
// 1 for the largest double below a half.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

namespace rounding {
// From here on every double is a whole number.
inline constexpr double kAllWhole = 4503599627370496.0;  // 2^52

// A 128-bit whole number, enough for a double's 53-bit mantissa times a 64-bit scale.
struct Wide {
    uint64_t high = 0, low = 0;
};

inline Wide Multiply(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

inline int BitLength(const Wide& w) {
    if (w.high) return 128 - __builtin_clzll(w.high);
    return w.low ? 64 - __builtin_clzll(w.low) : 0;
}

// Bits count and up (count < 128).
inline Wide ShiftedRight(const Wide& w, int count) {
    if (count == 0) return w;
    if (count >= 64) return {0, w.high >> (count - 64)};
    return {w.high >> count, (w.low >> count) | (w.high << (64 - count))};
}

// Bits below count (0 < count < 128).
inline Wide BitsBelow(const Wide& w, int count) {
    if (count >= 64) return {count == 64 ? 0 : w.high & ((uint64_t(1) << (count - 64)) - 1), w.low};
    return {0, w.low & ((uint64_t(1) << count) - 1)};
}

inline Wide Bit(int n) { return n >= 64 ? Wide{uint64_t(1) << (n - 64), 0} : Wide{0, uint64_t(1) << n}; }

inline int Compare(const Wide& a, const Wide& b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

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

// value × scale as arithmetic in doubles gives it: the exact product rounded once to 53 bits,
// halves to even. Whole numbers are rounded from this product (milliseconds of a day, the
// units of a currency, the digits of a decimal), so that a value a double shows as a tie
// (0.00025 of a currency, a day's fraction at half a millisecond) rounds as one, whatever
// precision the x87 unit keeps: its 64-bit registers hold the product more exactly than a
// double, or round it twice (to 64 bits, then to 53 when it is stored), and the whole number
// came out one apart. Computed in integers, so no precision control touches it.
inline double ProductInDoubles(double value, uint64_t scale) {
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude) || magnitude == 0 || scale == 0) return value * static_cast<double>(scale);
    int exponent;
    // magnitude = mantissa × 2^(exponent - 53), exactly.
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(std::frexp(magnitude, &exponent), 53));
    const rounding::Wide product = rounding::Multiply(mantissa, scale);
    const int dropped = std::max(rounding::BitLength(product) - 53, 0);
    uint64_t kept = rounding::ShiftedRight(product, dropped).low;
    if (dropped > 0) {
        const int againstHalf = rounding::Compare(rounding::BitsBelow(product, dropped), rounding::Bit(dropped - 1));
        if (againstHalf > 0 || (againstHalf == 0 && (kept & 1))) ++kept;  // 2^53 at most: still exact
    }
    return std::copysign(std::ldexp(static_cast<double>(kept), exponent - 53 + dropped), value);
}

}  // namespace platform
