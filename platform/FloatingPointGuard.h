// TFloatingPointGuard: the library's floating-point environment on the calling thread for as
// long as the guard lives, and the caller's put back when it ends. The library runs inside
// another program, which may have unmasked the invalid-operation, zero-divide and overflow
// exceptions (a NaN read from a file then traps in the middle of the library's work), chosen
// another rounding (2.7 rounded by the current mode gives 2 under round toward zero), or
// flushed denormals to zero. Every entry from the host (each export, the module's load and
// unload, a timer or thread the library starts) runs its work under one.
#pragma once

#include <cstdint>

namespace platform {

class TFloatingPointGuard {
public:
    // The x87 unit: every exception masked, round to nearest, 64-bit mantissas. Extended
    // precision is the unit's own and the toolchain's: every test program and ecdump start
    // in it (the runtime's start-up sets it), so the suite tests the arithmetic under it
    // throughout, and the runtime's long double and x87 math routines count on it.
    static constexpr uint16_t LibraryX87ControlWord = 0x037F;
    // The SSE unit (the runtime's and the system's code may use it, also on i686): every
    // exception masked, round to nearest, denormals kept as they are.
    static constexpr uint32_t LibraryMxcsr = 0x1F80;

    TFloatingPointGuard() noexcept;
    // The caller's control word and MXCSR come back, and of the x87 exception flags only
    // those the caller had set before and masks: no exception of the library's work is left
    // pending for the caller's next floating-point instruction to raise.
    ~TFloatingPointGuard();
    TFloatingPointGuard(const TFloatingPointGuard&) = delete;
    TFloatingPointGuard& operator=(const TFloatingPointGuard&) = delete;

private:
    uint16_t hostControlWord_ = 0;
    uint16_t hostExceptionFlags_ = 0;
    uint32_t hostMxcsr_ = 0;
};

}  // namespace platform
