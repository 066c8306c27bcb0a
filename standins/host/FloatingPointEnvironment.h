// The floating-point environment a host program calls setrix.dll under: the x87 unit's
// control word and the SSE unit's MXCSR. Programs built with other tools run with exceptions
// unmasked (0x1332), another rounding or precision, or denormals flushed to zero. setrix-host
// sets one on request (--x87, --mxcsr) and checks that the library leaves it as it was; the
// tests of the library's guard set them around their own calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

struct FloatingPointEnvironment {
    uint16_t x87ControlWord = 0x037F;
    uint32_t mxcsr = 0x1F80;
};

// The environment the thread runs under, with the x87 status word's exception flags (a flag
// the control word does not mask is an exception pending for the next x87 instruction).
struct FloatingPointState {
    FloatingPointEnvironment environment;
    uint16_t x87ExceptionFlags = 0;

    bool operator==(const FloatingPointState& other) const {
        return environment.x87ControlWord == other.environment.x87ControlWord &&
               environment.mxcsr == other.environment.mxcsr && x87ExceptionFlags == other.x87ExceptionFlags;
    }
    std::string Text() const {
        char text[96];
        std::snprintf(text, sizeof text, "x87 control word 0x%04X, x87 exception flags 0x%02X, MXCSR 0x%04X",
                      environment.x87ControlWord, x87ExceptionFlags, static_cast<unsigned>(environment.mxcsr));
        return text;
    }
};

inline FloatingPointState CurrentFloatingPoint() {
    FloatingPointState state;
    uint16_t statusWord;
    __asm__ volatile("fnstcw %0" : "=m"(state.environment.x87ControlWord));
    __asm__ volatile("fnstsw %0" : "=m"(statusWord));
    __asm__ volatile("stmxcsr %0" : "=m"(state.environment.mxcsr));
    state.x87ExceptionFlags = statusWord & 0x3F;
    return state;
}

// Sets the environment with no x87 exception flag set (MXCSR's flags are as given).
inline void SetFloatingPoint(const FloatingPointEnvironment& environment) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(environment.x87ControlWord) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(environment.mxcsr) : "memory");
}

// Runs the call in the environment and answers the state the call left; the caller's own
// environment comes back after. The call itself must do no floating-point work of its own.
template <class Call>
FloatingPointState StateAfter(const FloatingPointEnvironment& environment, Call&& call) {
    const FloatingPointEnvironment own = CurrentFloatingPoint().environment;
    SetFloatingPoint(environment);
    call();
    const FloatingPointState left = CurrentFloatingPoint();
    SetFloatingPoint(own);
    return left;
}

}  // namespace host
