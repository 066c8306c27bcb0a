// Whole-number rounding at the ties, next to them, at the edge where every double is whole,
// and beyond; under either precision a host may keep the x87 unit at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Rounding.h"
#include "tests/support/X87Precision.h"

using namespace platform;
using testsupport::X87Precision;

class Rounding : public testsupport::UnderEachX87Precision {};

INSTANTIATE_TEST_SUITE_P(X87, Rounding, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

TEST_P(Rounding, TheTestsArithmeticRunsAtTheChosenPrecision) {
    EXPECT_EQ(testsupport::ScopedX87Precision::RoundsToDouble(), GetParam() == X87Precision::Double);
}

TEST_P(Rounding, TiesGoToTheEvenNumberOrAwayFromZero) {
    const double justBelowHalf = std::nextafter(0.5, 0.0);
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double halfEven;
        double halfAway;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {-0.0, -0.0, -0.0},
        {0.5, 0.0, 1.0},
        {1.5, 2.0, 2.0},
        {2.5, 2.0, 3.0},
        {-2.5, -2.0, -3.0},
        {-3.5, -4.0, -4.0},
        {-0.25, -0.0, -0.0},  // the sign stays, as the library keeps it
        {justBelowHalf, 0.0, 0.0},  // a sum with a half would round up to 1
        {-justBelowHalf, -0.0, -0.0},
        {std::nextafter(2.5, 0.0), 2.0, 2.0},
        {std::nextafter(2.5, 3.0), 3.0, 3.0},
        {86399999.5, 86400000.0, 86400000.0},
        {86399998.5, 86399998.0, 86399999.0},
        {4503599627370495.5, 4503599627370496.0, 4503599627370496.0},  // the last tie below 2^52
        {4503599627370494.5, 4503599627370494.0, 4503599627370495.0},
        {9007199254740993.0, 9007199254740993.0, 9007199254740993.0},
        {-1e300, -1e300, -1e300},
        {infinity, infinity, infinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        const double even = RoundHalfEven(c.value), away = RoundHalfAway(c.value);
        EXPECT_EQ(even, c.halfEven);
        EXPECT_EQ(std::signbit(even), std::signbit(c.halfEven));
        EXPECT_EQ(away, c.halfAway);
        EXPECT_EQ(std::signbit(away), std::signbit(c.halfAway));
    }
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""))));
    EXPECT_TRUE(std::isnan(RoundHalfAway(std::nan(""))));
}

// Scaled values are rounded to whole numbers from their product as doubles hold it: the
// x87 unit's 64-bit registers keep what a double drops (0.00025 × 10,000 is 2.5 in doubles
// and a hair above it in the registers) or round twice, to 64 bits and again to 53.
TEST_P(Rounding, ProductsAreTheOnesDoublesHold) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        uint64_t scale;
        double product;
    };
    const Case cases[] = {
        {0.00005, 10000, 0.5},  // a currency's ties: a hair above in 64 bits
        {0.00025, 10000, 2.5},
        {-0.00025, 10000, -2.5},
        {0x1.48b30f1517005p-15, 86400000, 0x1.a72ffffffffffp+11},  // 3.3855 s: 3385.4999999999995 ms
        {0x1.f32df7a1e6c58p-4, 86400000, 0x1.415641ae11097p+23},   // rounded twice: 0x1.415641ae11098p+23
        {0x1.8df6a39d9p-1, 86400000, 67156329.5},                  // exact
        {0.1263665, 1000000, 0x1.ed9e7ffffffffp+16},               // rounded twice: 126366.5
        {1.0 / 3, 10000000000000000000u, 0x1.7213080c1a6aap+61},
        {0x1.0000000000001p+52, 3, 0x1.8000000000002p+53},
        {1e300, 1000000000000000000u, infinity},
        {0.0, 10000, 0.0},
        {-0.0, 10000, -0.0},
        {-infinity, 10, -infinity},
        {2.5, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value << " x " << c.scale);
        const double product = ProductInDoubles(c.value, c.scale);
        EXPECT_EQ(product, c.product) << std::hexfloat << product;
        EXPECT_EQ(std::signbit(product), std::signbit(c.product));
    }
    EXPECT_TRUE(std::isnan(ProductInDoubles(std::nan(""), 10)));
}
