#include "platform/TestPointFault.h"

#ifdef SETRIX_TEST_POINTS

#include <windows.h>

#include <cstdint>

// setrix_test_point_write writes a byte through the pointer it is given, at the instruction
// setrix_test_point_write_at. A guard that handles its fault goes on at
// setrix_test_point_write_done, past the write, whatever the fault's code (under qemu's
// user-mode emulation an i686 program gets an illegal instruction for it).
extern "C" void setrix_test_point_write(volatile char* address);
extern "C" const char setrix_test_point_write_at[];
extern "C" const char setrix_test_point_write_done[];

#if defined(__x86_64__)
asm(R"(
    .text
    .globl setrix_test_point_write, setrix_test_point_write_at, setrix_test_point_write_done
setrix_test_point_write:
setrix_test_point_write_at:
    movb $1, (%rcx)
setrix_test_point_write_done:
    ret
)");
// The same under a handler frame of its own: the x86_64 code registers a frame's handler in
// the unwind tables of its function.
extern "C" void setrix_test_point_guarded_write(volatile char* address);
asm(R"(
    .text
    .globl setrix_test_point_guarded_write
    .def setrix_test_point_guarded_write; .scl 2; .type 32; .endef
    .seh_proc setrix_test_point_guarded_write
setrix_test_point_guarded_write:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    call setrix_test_point_write
    nop  # a return into the epilogue would not count as in the frame: no handler is called there
    addq $40, %rsp
    ret
    .seh_handler setrix_test_point_guard, @except
    .seh_endproc
)");
#elif defined(__i386__)
asm(R"(
    .text
    .globl _setrix_test_point_write, _setrix_test_point_write_at, _setrix_test_point_write_done
_setrix_test_point_write:
    movl 4(%esp), %ecx
_setrix_test_point_write_at:
    movb $1, (%ecx)
_setrix_test_point_write_done:
    ret
)");
#else
#error "test point faults are written for x86_64 and i686"
#endif

namespace {

// Moves a fault of the write past it; false for another fault.
bool GoOnPastTheWrite(CONTEXT& context) {
#if defined(__x86_64__)
    DWORD64& instruction = context.Rip;
#else
    DWORD& instruction = context.Eip;
#endif
    if (instruction != reinterpret_cast<uintptr_t>(setrix_test_point_write_at)) return false;
    instruction = reinterpret_cast<uintptr_t>(setrix_test_point_write_done);
    return true;
}

LONG CALLBACK GoOnPastTheWriteVectored(EXCEPTION_POINTERS* exception) {
    return GoOnPastTheWrite(*exception->ContextRecord) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// A vectored handler for as long as the object lives.
class VectoredHandler {
public:
    VectoredHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler)
        : registration_(AddVectoredExceptionHandler(first, handler)) {}
    ~VectoredHandler() {
        if (registration_) RemoveVectoredExceptionHandler(registration_);
    }
    VectoredHandler(const VectoredHandler&) = delete;
    VectoredHandler& operator=(const VectoredHandler&) = delete;

private:
    void* registration_;
};

}  // namespace

// The handler of the module's own guard frame.
extern "C" EXCEPTION_DISPOSITION NTAPI setrix_test_point_guard(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                                               void*) {
    const bool unwinding = (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
    return !unwinding && GoOnPastTheWrite(*context) ? ExceptionContinueExecution : ExceptionContinueSearch;
}

#if defined(__i386__)
namespace {

// A frame of the thread's chain of handlers (fs:[0]) for as long as the object lives, on the
// stack as the chain requires.
class HandlerFrame {
public:
    explicit HandlerFrame(PEXCEPTION_ROUTINE handler) : handler_(handler) {
        __asm__ volatile("movl %%fs:0, %0" : "=r"(next_));
        __asm__ volatile("movl %0, %%fs:0" : : "r"(this) : "memory");
    }
    ~HandlerFrame() { __asm__ volatile("movl %0, %%fs:0" : : "r"(next_) : "memory"); }
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

private:
    // The chain's record: the next frame, then the handler.
    void* next_;
    PEXCEPTION_ROUTINE handler_;
};

void setrix_test_point_guarded_write(volatile char* address) {
    const HandlerFrame frame(setrix_test_point_guard);
    setrix_test_point_write(address);
}

}  // namespace
#endif

namespace platform {

void RaiseTestPointFault(const std::string& guard) {
    static volatile char* const nowhere = nullptr;
    if (guard == "frame") {
        setrix_test_point_guarded_write(nowhere);
    } else if (guard == "vectored") {
        const VectoredHandler handler(0, GoOnPastTheWriteVectored);
        setrix_test_point_write(nowhere);
    } else {
        setrix_test_point_write(nowhere);
    }
}

}  // namespace platform

#endif
