// Decimal texts of doubles and floats: read as the nearest value and written as the C
// runtime writes them in its "C" locale, while the test process's runtime has a locale with
// a decimal comma and under each precision a host may keep the x87 unit at.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/DecimalText.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/X87Precision.h"

using namespace platform;

namespace {

class DecimalConversions : public testsupport::UnderEachX87Precision {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ScopedCommaLocale::InEffect());
        // What the runtime itself now makes of a full stop.
        ASSERT_EQ(std::strtod("2.5", nullptr), 2.0);
    }

private:
    testsupport::ScopedCommaLocale locale_;
};
INSTANTIATE_TEST_SUITE_P(X87, DecimalConversions, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

// The runtime's own conversions in the "C" locale, the reference for the generated cases.
class DecimalConversionsAgainstTheRuntime : public testsupport::UnderEachX87Precision {};
INSTANTIATE_TEST_SUITE_P(X87, DecimalConversionsAgainstTheRuntime, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

uint64_t BitsOf(double value) { return std::bit_cast<uint64_t>(value); }
uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// The exact value halfway between 1 and the next double, 1 + 2^-53.
const std::string kHalfwayAboveOne = "1.00000000000000011102230246251565404236316680908203125";

}  // namespace

TEST_P(DecimalConversions, TextsReadAsTheNearestDouble) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"2.5", 2.5},
        {"-0.002877", -0.002877},
        {"0.1263665", 0.1263665},
        {"5.", 5.0},
        {".5", 0.5},
        {"+1E3", 1000.0},
        {"1e23", 1e23},
        // The product of the digits and a power of ten lands right on a halfway value when
        // rounded to 64 bits first.
        {"7144595163910627e5", 7144595163910627e5},
        {"6035636933009029e16", 6035636933009029e16},
        // A hair above halfway, where a 64-bit quotient of the digits by their power of ten
        // ends in exactly half a unit and only its remainder tells it is more.
        {"580243395.5568433404", 580243395.5568433404},
        {"588538090.6998484731", 588538090.6998484731},
        // Ties go to the even neighbour.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {kHalfwayAboveOne, 1.0},
        {kHalfwayAboveOne + std::string(900, '0') + "1", std::nextafter(1.0, 2.0)},  // past the 800 digits
        {"1.000000000000000111022302462515654042363166809082031249999", 1.0},
        // More digits than 64 bits hold, as packed decimals have.
        {"12345678901234567890123e-2", 123456789012345678901.23},
        {"0.99999999999999999999999999", 1.0},
        // The ends of the range: the least subnormal and half of it, the largest value and
        // past half a unit above it.
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"2.4703282292062327e-324", 0.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623158e308", DBL_MAX},
        {"1.7976931348623159e308", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-99999999999", 0.0},
        {"-0", -0.0},
        {"-0.0e-400", -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        double value = 0;
        ASSERT_TRUE(ReadDecimal(c.text, value));
        EXPECT_EQ(BitsOf(value), BitsOf(c.value)) << std::hexfloat << value << " instead of " << c.value;
    }
}

TEST_P(DecimalConversions, TextsReadAsTheNearestFloat) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},  // a tie, to the even neighbour
        {"16777219", 16777220.0f},
        {"3.4028235e38", FLT_MAX},
        {"3.4028236e38", HUGE_VALF},
        {"1.4e-45", 1.4e-45f},
        {"7e-46", 0.0f},
        {"-2.5", -2.5f},
    };
    for (const Case& c : cases) {
        float value = 0;
        ASSERT_TRUE(ReadDecimal(c.text, value)) << c.text;
        EXPECT_EQ(BitsOf(value), BitsOf(c.value)) << c.text;
    }
}

TEST_P(DecimalConversions, OtherTextsAreRefused) {
    for (const char* text : {"", " 2.5", "2.5 ", "2,5", "2.5x", "1.2.3", "inf", "nan", "0x10", "1e", "1e+", ".", "-",
                             "+-1", "e5", "--1", "1 000"}) {
        double value = 7;
        float single = 7;
        EXPECT_FALSE(ReadDecimal(text, value)) << text;
        EXPECT_FALSE(ReadDecimal(text, single)) << text;
        EXPECT_EQ(value, 7);
        EXPECT_EQ(single, 7);
    }
}

TEST_P(DecimalConversions, DigitsAndScaleReadAsTheNearestDouble) {
    EXPECT_EQ(DecimalToDouble(uint64_t{2877}, -6), 0.002877);
    EXPECT_EQ(DecimalToDouble(uint64_t{18446744073709551615u}, 0), 18446744073709551615.0);
    EXPECT_EQ(DecimalToDouble("000123456789012345678901234567", -10), 12345678901234567.8901234567);
    EXPECT_EQ(DecimalToDouble("99999999999999999999", -20), 1.0);
    EXPECT_EQ(DecimalToDouble("15", 307), 1.5e308);
    EXPECT_EQ(DecimalToDouble("0000", 5), 0.0);
    EXPECT_EQ(DecimalToDouble("1", -400), 0.0);
}

TEST_P(DecimalConversions, NumbersWrittenAsTheCLocaleWritesThem) {
    enum Form { Scientific, Fixed, General };
    struct Case {
        double value;
        Form form;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {2.5, Fixed, 2, "2.50"},
        {2.5, Fixed, 0, "2"},  // exact halves to the even neighbour
        {3.5, Fixed, 0, "4"},
        {1.005, Fixed, 2, "1.00"},  // 1.00499999999999989...
        {0.006, Fixed, 2, "0.01"},
        {-0.001, Fixed, 2, "-0.00"},
        {99.996, Fixed, 2, "100.00"},
        {1e23, Fixed, 0, "99999999999999991611392"},
        {0.1, Fixed, 20, "0.10000000000000000555"},
        {123456789012345678.0, Fixed, 1, "123456789012345680.0"},
        {0.125, Scientific, 1, "1.2e-01"},
        {2.5, Scientific, 6, "2.500000e+00"},
        {-1234.5, Scientific, 3, "-1.234e+03"},  // a tie: 1234.5 is exact
        {9.9999, Scientific, 2, "1.00e+01"},
        {4.9406564584124654e-324, Scientific, 16, "4.9406564584124654e-324"},
        {DBL_MAX, Scientific, 16, "1.7976931348623157e+308"},
        {0.0, Scientific, 2, "0.00e+00"},
        {2.5, General, 15, "2.5"},
        {1.0 / 3, General, 17, "0.33333333333333331"},
        {99.96, General, 3, "100"},
        {0.0001, General, 15, "0.0001"},
        {0.00001, General, 15, "1e-05"},
        {123456789.0, General, 3, "1.23e+08"},
        {1e15, General, 15, "1e+15"},
        {-0.0, General, 15, "-0"},
        {HUGE_VAL, General, 15, "inf"},
        {-HUGE_VAL, Fixed, 2, "-inf"},
    };
    for (const Case& c : cases) {
        const std::string text = c.form == Scientific ? ScientificText(c.value, c.digits)
                               : c.form == Fixed      ? FixedText(c.value, c.digits)
                                                      : GeneralText(c.value, c.digits);
        EXPECT_EQ(text, c.text) << std::hexfloat << c.value;
    }
    const TDecimalDigits carried = SignificantDigits(-0.996, 2);
    EXPECT_EQ(carried.Digits, "10");
    EXPECT_EQ(carried.Exponent, 1);
}

// Generated cases of every length and size against the runtime's strtod and printf in the
// "C" locale, whose conversions are exact; among them texts of up to a thousand digits,
// subnormals and values past the ends of the range.
TEST_P(DecimalConversionsAgainstTheRuntime, ReadingAndWritingAgree) {
    std::mt19937_64 random(20240611);
    int wrong = 0;
    auto expectSame = [&](const std::string& mine, const std::string& runtimes) {
        if (mine != runtimes && wrong++ < 5) ADD_FAILURE() << mine.substr(0, 80) << " instead of " << runtimes.substr(0, 80);
    };
    auto hex = [](auto value) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
        return std::string(text);
    };
    for (int i = 0; i < 3000; ++i) {
        const size_t count = 1 + random() % (i % 20 == 0 ? 1000 : 25);
        std::string digits;
        for (size_t k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
        const size_t point = random() % (count + 1);
        std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        if (random() % 3) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        SCOPED_TRACE(text.substr(0, 80));
        double value = 0;
        float single = 0;
        EXPECT_TRUE(ReadDecimal(text, value) && ReadDecimal(text, single));
        expectSame(hex(value), hex(std::strtod(text.c_str(), nullptr)));
        expectSame(hex(single), hex(std::strtof(text.c_str(), nullptr)));
    }
    char expected[1500];
    for (int i = 0; i < 3000; ++i) {
        uint64_t bits = random();
        if (i % 2) bits = (bits & 0x800FFFFFFFFFFFFFu) | static_cast<uint64_t>(1023 + random() % 100 - 50) << 52;
        const double value = std::bit_cast<double>(bits);
        if (!std::isfinite(value)) continue;
        const int digits = static_cast<int>(random() % 20);
        std::snprintf(expected, sizeof expected, "%.*e", digits, value);
        expectSame(ScientificText(value, digits), expected);
        std::snprintf(expected, sizeof expected, "%.*g", digits, value);
        expectSame(GeneralText(value, digits), expected);
        const int decimals = static_cast<int>(random() % (i % 50 == 0 ? 400 : 12));
        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        expectSame(FixedText(value, decimals), expected);
    }
}
