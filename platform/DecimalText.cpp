#include "DecimalText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace platform {

namespace {

// ---- exact integers ----

// An unsigned integer of any size in 32-bit limbs, least significant first, with the few
// operations exact conversions need. No floating point anywhere.
class BigUnsigned {
public:
    explicit BigUnsigned(uint64_t value = 0) {
        while (value) {
            limbs_.push_back(static_cast<uint32_t>(value));
            value >>= 32;
        }
    }

    bool IsZero() const { return limbs_.empty(); }

    int BitLength() const {
        if (limbs_.empty()) return 0;
        return static_cast<int>(limbs_.size() - 1) * 32 + static_cast<int>(std::bit_width(limbs_.back()));
    }

    // this × factor + addend.
    void MultiplyAdd(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (uint32_t& limb : limbs_) {
            const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
    }

    void MultiplyByPowerOfTen(int power) {
        for (; power >= 9; power -= 9) MultiplyAdd(1000000000u, 0);
        if (power > 0) MultiplyAdd(SmallPowerOfTen(power), 0);
    }

    void MultiplyByPowerOfFive(int power) {
        constexpr uint32_t FiveToThe13 = 1220703125u;
        for (; power >= 13; power -= 13) MultiplyAdd(FiveToThe13, 0);
        uint32_t rest = 1;
        while (power-- > 0) rest *= 5;
        MultiplyAdd(rest, 0);
    }

    void ShiftLeft(int bits) {
        if (limbs_.empty() || bits <= 0) return;
        const size_t whole = static_cast<size_t>(bits / 32);
        const int part = bits % 32;
        if (part) {
            uint32_t carry = 0;
            for (uint32_t& limb : limbs_) {
                const uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry) limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), whole, 0u);
    }

    void ShiftRightOne() {
        for (size_t i = 0; i < limbs_.size(); ++i) {
            limbs_[i] >>= 1;
            if (i + 1 < limbs_.size()) limbs_[i] |= limbs_[i + 1] << 31;
        }
        Trim();
    }

    // this ÷ divisor; answers the remainder.
    uint32_t DivideBy(uint32_t divisor) {
        uint64_t remainder = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            const uint64_t part = (remainder << 32) | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(part / divisor);
            remainder = part % divisor;
        }
        Trim();
        return static_cast<uint32_t>(remainder);
    }

    int Compare(const BigUnsigned& other) const {
        if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
        for (size_t i = limbs_.size(); i-- > 0;)
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
        return 0;
    }

    // this - other, for other <= this.
    void Subtract(const BigUnsigned& other) {
        uint64_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            const uint64_t take = (i < other.limbs_.size() ? other.limbs_[i] : 0) + borrow;
            borrow = limbs_[i] < take ? 1 : 0;
            limbs_[i] = static_cast<uint32_t>((static_cast<uint64_t>(limbs_[i]) + (borrow << 32)) - take);
        }
        Trim();
    }

    // The 64 bits from bit `from` up.
    uint64_t BitsFrom(int from) const {
        uint64_t bits = 0;
        for (int i = 63; i >= 0; --i) bits = (bits << 1) | Bit(from + i);
        return bits;
    }

    bool AnyBitBelow(int bit) const {
        for (int i = 0; i < bit; ++i)
            if (Bit(i)) return true;
        return false;
    }

private:
    static uint32_t SmallPowerOfTen(int power) {
        uint32_t p = 1;
        while (power-- > 0) p *= 10;
        return p;
    }

    uint64_t Bit(int at) const {
        const size_t limb = static_cast<size_t>(at / 32);
        return limb < limbs_.size() ? (limbs_[limb] >> (at % 32)) & 1u : 0u;
    }

    void Trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

// ---- decimal to binary ----

// An IEEE binary format: the bits of its significand (the hidden one counted), the
// exponent of the last place of its least and largest values, and the decimal exponents
// beyond which every value is infinite or zero: d.ddd × 10^(n-1) >= 10^Overflow passes the
// largest value, below 10^Underflow lies under half the least.
struct BinaryFormat {
    int significandBits;
    int leastUnit;
    int largestUnit;
    int totalBits;
    int overflowDecimal;
    int underflowDecimal;

    uint64_t Infinity() const {
        return static_cast<uint64_t>(largestUnit - leastUnit + 2) << (significandBits - 1);
    }
    uint64_t SignBit() const { return uint64_t(1) << (totalBits - 1); }
};

constexpr BinaryFormat DoubleFormat{53, -1074, 971, 64, 310, -324};
constexpr BinaryFormat SingleFormat{24, -149, 104, 32, 40, -46};

// The format's nearest value to q × 2^exponent, a little more when `beyond` (a remainder
// below q's last bit), ties to even; as the bits of the format, without a sign.
uint64_t RoundToFormat(uint64_t q, int exponent, bool beyond, const BinaryFormat& format) {
    if (q == 0) return 0;
    int unit = std::max(exponent + static_cast<int>(std::bit_width(q)) - format.significandBits, format.leastUnit);
    const int shift = unit - exponent;
    uint64_t significand;
    if (shift <= 0) {
        significand = q << -shift;  // q fits the significand: exact
    } else if (shift > 64) {
        significand = 0;  // below half the last place
    } else {
        significand = shift == 64 ? 0 : q >> shift;
        const uint64_t rest = shift == 64 ? q : q & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (beyond || (significand & 1)))) ++significand;
    }
    if (significand >> format.significandBits) {  // rounded up into a new leading bit
        significand >>= 1;
        ++unit;
    }
    if (unit > format.largestUnit) return format.Infinity();
    // A normal value's exponent field sits right above its significand without the hidden
    // bit, which adds the one the field needs; a subnormal one has unit leastUnit and no
    // hidden bit, so that both come out of the same sum.
    return (static_cast<uint64_t>(unit - format.leastUnit) << (format.significandBits - 1)) + significand;
}

// digits × 10^exponent in the format, for at most 19 digits and a power of ten below 10^19:
// exact in 64 bits, without the big numbers. False where they do not fit.
bool SmallDecimalToBits(std::string_view digits, int64_t exponent, const BinaryFormat& format, uint64_t& bits) {
    if (digits.size() > 19 || exponent < -18 || exponent > 19) return false;
    uint64_t number = 0;
    for (const char c : digits) number = number * 10 + static_cast<uint64_t>(c - '0');
    if (exponent >= 0) {
        for (int64_t i = 0; i < exponent; ++i) {
            if (number > UINT64_MAX / 10) return false;
            number *= 10;
        }
        bits = RoundToFormat(number, 0, false, format);
        return true;
    }
    uint64_t divisor = 1;
    for (int64_t i = 0; i < -exponent; ++i) divisor *= 10;  // below 2^60
    // number ÷ divisor = (quotient + remainder ÷ divisor) × 2^binaryExponent, the quotient
    // doubled bit by bit until it has 64 bits.
    uint64_t quotient = number / divisor, remainder = number % divisor;
    int binaryExponent = 0;
    while (quotient < (uint64_t(1) << 63)) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
        --binaryExponent;
    }
    bits = RoundToFormat(quotient, binaryExponent, remainder != 0, format);
    return true;
}

// Digits beyond these cannot change the rounding of a double (its halfway values have 767
// significant digits at most): the rest counts only as "more than nothing".
constexpr size_t MostSignificantDigits = 800;

// digits × 10^exponent in the format, as its bits without a sign.
uint64_t DecimalToBits(std::string_view digits, int64_t exponent, const BinaryFormat& format) {
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return 0;
    digits.remove_prefix(first);
    const size_t last = digits.find_last_not_of('0');
    exponent += static_cast<int64_t>(digits.size() - last - 1);
    digits = digits.substr(0, last + 1);
    bool truncated = false;
    if (digits.size() > MostSignificantDigits) {
        exponent += static_cast<int64_t>(digits.size() - MostSignificantDigits);
        digits = digits.substr(0, MostSignificantDigits);
        truncated = true;  // nonzero digits went: the last one kept is not zero either
    }
    const int64_t magnitude = static_cast<int64_t>(digits.size()) + exponent;
    if (magnitude >= format.overflowDecimal) return format.Infinity();
    if (magnitude <= format.underflowDecimal) return 0;
    if (uint64_t bits; SmallDecimalToBits(digits, exponent, format, bits)) return bits;

    BigUnsigned number;
    for (const char c : digits) number.MultiplyAdd(10, static_cast<uint32_t>(c - '0'));
    if (truncated) {
        // One more digit stands for the dropped ones: the value stays strictly between the
        // same two halfway values.
        number.MultiplyAdd(10, 1);
        --exponent;
    }

    if (exponent >= 0) {
        number.MultiplyByPowerOfTen(static_cast<int>(exponent));
        const int width = number.BitLength();
        if (width <= 64) return RoundToFormat(number.BitsFrom(0), 0, false, format);
        return RoundToFormat(number.BitsFrom(width - 64), width - 64, number.AnyBitBelow(width - 64), format);
    }

    // number ÷ 10^-exponent: scaled by a power of two so that the quotient has 63 or 64 bits,
    // found bit by bit; the remainder tells whether more follows.
    BigUnsigned divisor(1);
    divisor.MultiplyByPowerOfTen(static_cast<int>(-exponent));
    const int scale = 63 + divisor.BitLength() - number.BitLength();
    if (scale >= 0) number.ShiftLeft(scale);
    else divisor.ShiftLeft(-scale);
    divisor.ShiftLeft(63);
    uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        if (number.Compare(divisor) >= 0) {
            number.Subtract(divisor);
            quotient |= uint64_t(1) << bit;
        }
        divisor.ShiftRightOne();
    }
    return RoundToFormat(quotient, -scale, !number.IsZero(), format);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a decimal text: its digits without the point, and the power of ten they
// are to be multiplied by.
struct DecimalParts {
    bool negative = false;
    std::string_view integer, fraction;
    int64_t exponent = 0;
};

bool SplitDecimal(std::string_view text, DecimalParts& parts) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) parts.negative = text[i++] == '-';
    const size_t integerStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    parts.integer = text.substr(integerStart, i - integerStart);
    if (i < text.size() && text[i] == '.') {
        const size_t fractionStart = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        parts.fraction = text.substr(fractionStart, i - fractionStart);
    }
    if (parts.integer.empty() && parts.fraction.empty()) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const size_t exponentStart = i;
        int64_t exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1000000000);  // far past any format
        if (i == exponentStart) return false;
        parts.exponent = negativeExponent ? -exponent : exponent;
    }
    parts.exponent -= static_cast<int64_t>(parts.fraction.size());
    return i == text.size();
}

template <class Float, class Bits>
bool ReadDecimalAs(std::string_view text, Float& value, const BinaryFormat& format) {
    DecimalParts parts;
    if (!SplitDecimal(text, parts)) return false;
    std::string digits;
    digits.reserve(parts.integer.size() + parts.fraction.size());
    digits.append(parts.integer).append(parts.fraction);
    Bits bits = static_cast<Bits>(DecimalToBits(digits, parts.exponent, format));
    if (parts.negative) bits |= static_cast<Bits>(format.SignBit());
    value = std::bit_cast<Float>(bits);
    return true;
}

// ---- binary to decimal ----

// The exact decimal digits of a finite double's magnitude: 0.digits × 10^point, without
// leading or trailing zeros (none for zero).
struct ExactDecimal {
    std::string digits;
    int point = 1;
};

ExactDecimal ExactDigits(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    uint64_t significand = bits & ((uint64_t(1) << 52) - 1);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    int unit = -1074;
    if (field != 0) {
        significand |= uint64_t(1) << 52;
        unit = field - 1075;
    }
    ExactDecimal exact;
    if (significand == 0) return exact;
    while ((significand & 1) == 0) {
        significand >>= 1;
        ++unit;
    }
    // significand × 2^unit = (significand × 5^-unit) × 10^unit for a negative unit.
    BigUnsigned number(significand);
    int decimalExponent = 0;
    if (unit >= 0) {
        number.ShiftLeft(unit);
    } else {
        number.MultiplyByPowerOfFive(-unit);
        decimalExponent = unit;
    }
    std::string reversed;
    while (!number.IsZero()) {
        uint32_t group = number.DivideBy(1000000000u);
        for (int i = 0; i < 9; ++i, group /= 10) reversed += static_cast<char>('0' + group % 10);
    }
    while (!reversed.empty() && reversed.back() == '0') reversed.pop_back();
    size_t trailingZeros = 0;
    while (reversed[trailingZeros] == '0') ++trailingZeros;
    exact.digits.assign(reversed.rbegin(), reversed.rend() - static_cast<std::ptrdiff_t>(trailingZeros));
    exact.point = static_cast<int>(reversed.size()) + decimalExponent;
    return exact;
}

// The first `keep` digits of an exact decimal, rounded to the nearest, ties to even; padded
// with zeros. A carry out of the first digit gives one digit more and moves the point:
// 0.996 kept to 2 digits is "100" with the point one place further. A negative `keep`
// rounds at a place left of the first digit, where the value is less than half: no digits.
ExactDecimal RoundedDigits(const ExactDecimal& exact, int keep) {
    if (keep < 0) return {std::string(), exact.point};
    ExactDecimal rounded{exact.digits, exact.point};
    const size_t kept = static_cast<size_t>(keep);
    if (kept >= rounded.digits.size()) {
        rounded.digits.append(kept - rounded.digits.size(), '0');
        return rounded;
    }
    const char next = rounded.digits[kept];
    const bool moreAfter = kept + 1 < rounded.digits.size();  // the exact digits end in no zero
    const bool lastOdd = kept > 0 && (rounded.digits[kept - 1] - '0') % 2 == 1;
    rounded.digits.resize(kept);
    if (next > '5' || (next == '5' && (moreAfter || lastOdd))) {
        size_t i = kept;
        while (i > 0 && rounded.digits[i - 1] == '9') rounded.digits[--i] = '0';
        if (i > 0) {
            ++rounded.digits[i - 1];
        } else {
            rounded.digits.insert(rounded.digits.begin(), '1');
            ++rounded.point;
        }
    }
    return rounded;
}

bool SpecialText(double value, std::string& text) {
    if (value != value) text = std::signbit(value) ? "-nan" : "nan";
    else if (value - value != 0) text = value < 0 ? "-inf" : "inf";
    else return false;
    return true;
}

std::string ExponentText(int exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    std::string text(1, 'e');
    text += exponent < 0 ? '-' : '+';
    if (magnitude < 10) text += '0';
    return text += std::to_string(magnitude);
}

// d.ddd followed by the exponent, from digits rounded to their count.
std::string ScientificFromDigits(const TDecimalDigits& rounded, bool negative) {
    std::string text = negative ? "-" : "";
    text += rounded.Digits[0];
    if (rounded.Digits.size() > 1) text.append(".").append(rounded.Digits, 1);
    return text + ExponentText(rounded.Exponent - 1);
}

}  // namespace

bool ReadDecimal(std::string_view text, double& value) {
    return ReadDecimalAs<double, uint64_t>(text, value, DoubleFormat);
}

bool ReadDecimal(std::string_view text, float& value) {
    return ReadDecimalAs<float, uint32_t>(text, value, SingleFormat);
}

double DecimalToDouble(std::string_view digits, int exponent) {
    return std::bit_cast<double>(DecimalToBits(digits, exponent, DoubleFormat));
}

double DecimalToDouble(uint64_t digits, int exponent) { return DecimalToDouble(std::to_string(digits), exponent); }

TDecimalDigits SignificantDigits(double value, int count) {
    const size_t n = static_cast<size_t>(std::max(count, 1));
    const ExactDecimal exact = ExactDigits(value);
    if (exact.digits.empty()) return {std::string(n, '0'), 1};
    ExactDecimal rounded = RoundedDigits(exact, static_cast<int>(n));
    rounded.digits.resize(n);  // a carry added a trailing zero
    return {rounded.digits, rounded.point};
}

std::string ScientificText(double value, int decimals) {
    std::string text;
    if (SpecialText(value, text)) return text;
    return ScientificFromDigits(SignificantDigits(value, std::max(decimals, 0) + 1), std::signbit(value));
}

std::string FixedText(double value, int decimals) {
    std::string text;
    if (SpecialText(value, text)) return text;
    decimals = std::max(decimals, 0);
    const ExactDecimal exact = ExactDigits(value);
    // Digits up to the last decimal: as many as lie before the point, plus the decimals.
    const ExactDecimal rounded = exact.digits.empty() ? exact : RoundedDigits(exact, exact.point + decimals);
    // Every digit from the first whole one to the last decimal, the missing ones zeros.
    std::string all = rounded.digits;
    int point = rounded.point;
    if (point < 1) {
        all.insert(0, static_cast<size_t>(1 - point), '0');
        point = 1;
    }
    all.resize(static_cast<size_t>(point + decimals), '0');
    if (std::signbit(value)) text += '-';
    text.append(all, 0, static_cast<size_t>(point));
    if (decimals > 0) text.append(".").append(all, static_cast<size_t>(point), std::string::npos);
    return text;
}

std::string GeneralText(double value, int significant) {
    std::string text;
    if (SpecialText(value, text)) return text;
    const int precision = std::max(significant, 1);
    const TDecimalDigits rounded = SignificantDigits(value, precision);
    const int exponent = value == 0 ? 0 : rounded.Exponent - 1;
    text = precision > exponent && exponent >= -4 ? FixedText(value, precision - 1 - exponent)
                                                  : ScientificFromDigits(rounded, std::signbit(value));
    // No trailing zeros of the fraction, nor a point without one.
    const size_t point = text.find('.');
    if (point == std::string::npos) return text;
    const size_t exponentAt = std::min(text.find('e'), text.size());
    size_t end = exponentAt;
    while (end > point + 1 && text[end - 1] == '0') --end;
    if (end == point + 1) end = point;
    return text.erase(end, exponentAt - end);
}

}  // namespace platform
