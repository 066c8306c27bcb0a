#include "FloatingPointGuard.h"

#if !(defined(__x86_64__) || defined(__SSE__))
#include <cpuid.h>
#endif

namespace platform {

namespace {

// The x87 environment as fnstenv stores it (the 28-byte form, in 32-bit and 64-bit mode).
struct X87Environment {
    uint16_t controlWord;
    uint16_t unused0;
    uint16_t statusWord;
    uint16_t unused1;
    uint32_t rest[5];  // tag word, instruction and operand pointers
};
static_assert(sizeof(X87Environment) == 28);

// Status word: the six exception flags; with the stack fault, the summary and the busy
// bit, what a pending exception consists of. Condition codes and stack top stay.
constexpr uint16_t kExceptionFlags = 0x003F;
constexpr uint16_t kPendingState = 0x80FF;

// Every x86_64 processor has the SSE unit; an i686 one may predate it, and there MXCSR
// does not exist.
bool HasMxcsr() {
#if defined(__x86_64__) || defined(__SSE__)
    return true;
#else
    static const bool present = [] {
        unsigned eax, ebx, ecx, edx;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE) != 0;
    }();
    return present;
#endif
}

}  // namespace

TFloatingPointGuard::TFloatingPointGuard() noexcept {
    // Neither store waits: a host that left an exception pending does not raise it here.
    uint16_t statusWord;
    __asm__ volatile("fnstcw %0" : "=m"(hostControlWord_));
    __asm__ volatile("fnstsw %0" : "=m"(statusWord));
    hostExceptionFlags_ = statusWord & kExceptionFlags;
    const uint16_t controlWord = LibraryX87ControlWord;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(controlWord) : "memory");
    if (HasMxcsr()) {
        const uint32_t mxcsr = LibraryMxcsr;
        __asm__ volatile("stmxcsr %0" : "=m"(hostMxcsr_));
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
    }
}

TFloatingPointGuard::~TFloatingPointGuard() {
    if (HasMxcsr()) __asm__ volatile("ldmxcsr %0" : : "m"(hostMxcsr_) : "memory");
    // The status word can only be written with the whole environment; the one in force now
    // keeps the register stack as it is.
    X87Environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment.controlWord = hostControlWord_;
    environment.statusWord = static_cast<uint16_t>((environment.statusWord & ~kPendingState) |
                                                   (hostExceptionFlags_ & hostControlWord_ & kExceptionFlags));
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

}  // namespace platform
