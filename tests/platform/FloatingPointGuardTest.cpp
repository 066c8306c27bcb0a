// TFloatingPointGuard: the library's environment inside, whatever the host set; the host's
// back after, its own masked flags kept and none of the library's work left pending.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/FloatingPointGuard.h"
#include "standins/host/FloatingPointEnvironment.h"

using host::FloatingPointEnvironment;
using host::FloatingPointState;
using platform::TFloatingPointGuard;

namespace {

struct HostEnvironment {
    const char* name;
    FloatingPointEnvironment environment;
};

const HostEnvironment kHostEnvironments[] = {
    {"ToolchainDefault", {0x037F, 0x1F80}},
    {"X87InvalidZeroDivideOverflowUnmasked", {0x1332, 0x1F80}},
    {"X87RoundTowardZero", {0x0F7F, 0x1F80}},
    {"X87DoublePrecisionRoundingUp", {0x0A7F, 0x1F80}},
    {"X87EveryExceptionUnmasked", {0x0340, 0x1F80}},
    {"SseEveryExceptionUnmaskedRoundingDown", {0x037F, 0x2000}},
    {"SseFlushingDenormals", {0x037F, 0x9FC0}},
};

class FloatingPointGuard : public testing::TestWithParam<HostEnvironment> {};
INSTANTIATE_TEST_SUITE_P(HostEnvironments, FloatingPointGuard, testing::ValuesIn(kHostEnvironments),
                         [](const testing::TestParamInfo<HostEnvironment>& info) { return info.param.name; });

// xmm0 is named as the scratch register where the compiler itself uses the SSE registers
// (an i686 build without SSE code has none of its values there).
#ifdef __SSE__
#define SCRATCH_XMM0 : "xmm0"
#else
#define SCRATCH_XMM0
#endif

// Work that raises every exception the units have: invalid operation, zero divide,
// overflow, underflow and inexact, in the x87 unit and in the SSE unit.
void RaiseEveryException() {
    volatile double zero = 0, huge = 1e308, tiny = 1e-308;
    volatile double results[] = {zero / zero, 1 / zero, huge * 10, tiny / 1e10};
    volatile float single = 0;
    __asm__ volatile("cvtsd2ss %1, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(single) : "m"(huge) SCRATCH_XMM0);
    __asm__ volatile("divss %%xmm0, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(single) : SCRATCH_XMM0);
    (void)results;
}

FloatingPointState Library() {
    FloatingPointState state;
    state.environment = {TFloatingPointGuard::LibraryX87ControlWord, TFloatingPointGuard::LibraryMxcsr};
    return state;
}

TEST_P(FloatingPointGuard, TheLibraryWorksInItsOwnEnvironmentAndTheHostGetsItsOwnBack) {
    FloatingPointState inside;
    // The environment as the units hold it (the x87 control word's reserved bit 6 reads 1).
    const FloatingPointState expected = host::StateAfter(GetParam().environment, [] {});
    const FloatingPointState left = host::StateAfter(GetParam().environment, [&] {
        const TFloatingPointGuard guard;
        inside = host::CurrentFloatingPoint();
        RaiseEveryException();
    });
    EXPECT_EQ(inside, Library()) << inside.Text();
    EXPECT_EQ(left, expected) << left.Text();
}

// Flags the host's own work set under its masks are its own to read later; flags its control
// word does not mask are an exception pending, which the guard never hands back.
TEST(FloatingPointGuardFlags, TheHostsMaskedFlagsStayAndNoneComesBackPending) {
    enum Raise { Invalid = 1, ZeroDivide = 2, Inexact = 4, Underflow = 8 };
    struct Case {
        const char* what;
        int raised;
        uint16_t x87ControlWord;
        uint16_t flagsBefore;
        uint16_t flagsAfter;
    } cases[] = {
        {"underflow and inexact, masked", Underflow, 0x1332, 0x30, 0x30},
        {"invalid operation, masked", Invalid, 0x037F, 0x01, 0x01},
        {"invalid operation, pending", Invalid, 0x1332, 0x01, 0x00},
        {"zero divide pending, inexact masked", ZeroDivide | Inexact, 0x1332, 0x24, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloatingPointState before, left;
        host::StateAfter({0x037F, 0x1F80}, [&] {
            // The flags are raised with every exception masked; the host's word comes after,
            // and no instruction that would raise what it leaves pending follows it.
            volatile double zero = 0, one = 1, three = 3, small = 1e-300;
            [[maybe_unused]] volatile double result;
            if (c.raised & Invalid) result = zero / zero;
            if (c.raised & ZeroDivide) result = one / zero;
            if (c.raised & Inexact) result = one / three;
            if (c.raised & Underflow) result = small / 1e10;
            __asm__ volatile("fldcw %0" : : "m"(c.x87ControlWord) : "memory");
            before = host::CurrentFloatingPoint();
            {
                const TFloatingPointGuard guard;
                RaiseEveryException();
            }
            left = host::CurrentFloatingPoint();
            __asm__ volatile("fnclex" : : : "memory");
        });
        EXPECT_EQ(before.x87ExceptionFlags, c.flagsBefore);
        EXPECT_EQ(left.environment.x87ControlWord, before.environment.x87ControlWord);
        EXPECT_EQ(left.x87ExceptionFlags, c.flagsAfter);
    }
}

}  // namespace
