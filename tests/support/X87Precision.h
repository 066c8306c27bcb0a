// The x87 unit's precision control, set for a test and put back after it. setrix.dll runs
// with whatever its host program set: a host may keep the unit at extended precision (64-bit
// mantissas, the unit's own default and this toolchain's) or at double precision (53 bits).
// Arithmetic compiled for the x87 unit (the i686 builds; the 64-bit tests are compiled with
// -mfpmath=387 for this) must give the same answers under either.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace testsupport {

enum class X87Precision : uint16_t { Double = 0x200, Extended = 0x300 };

inline std::ostream& operator<<(std::ostream& out, X87Precision precision) {
    return out << (precision == X87Precision::Double ? "Double" : "Extended");
}

inline constexpr X87Precision kX87Precisions[] = {X87Precision::Extended, X87Precision::Double};

// Whether arithmetic on doubles in this translation unit runs in the x87 unit at all: the
// precision control means nothing elsewhere.
inline constexpr bool kArithmeticInX87 = __FLT_EVAL_METHOD__ == 2;

class ScopedX87Precision {
    static_assert(kArithmeticInX87, "the tests' arithmetic must run in the x87 unit, as the shipping build's does");

public:
    explicit ScopedX87Precision(X87Precision precision) {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        const uint16_t word = static_cast<uint16_t>((saved_ & ~0x300u) | static_cast<uint16_t>(precision));
        __asm__ volatile("fldcw %0" : : "m"(word));
    }
    ~ScopedX87Precision() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
    ScopedX87Precision(const ScopedX87Precision&) = delete;
    ScopedX87Precision& operator=(const ScopedX87Precision&) = delete;

    // Whether the unit now rounds its results to doubles: 1 + 2^-60 keeps its tail only in
    // extended precision.
    static bool RoundsToDouble() {
        volatile double one = 1.0, tail = 0x1p-60;
        return (one + tail) - one == 0.0;
    }

private:
    uint16_t saved_ = 0;
};

// The fixture of tests that run once under each precision:
//   class Suite : public testsupport::UnderEachX87Precision {};
//   INSTANTIATE_TEST_SUITE_P(X87, Suite, testing::ValuesIn(testsupport::kX87Precisions),
//                            testing::PrintToStringParamName());
class UnderEachX87Precision : public testing::TestWithParam<X87Precision> {
    ScopedX87Precision precision_{GetParam()};
};

}  // namespace testsupport
