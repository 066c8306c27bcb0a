#include "platform/FaultExit.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// Fixed storage: the handler may run on a broken heap.
char programName[64] = "program";

// The activity in two slots: the one not shown is written, then shown, so that a fault on
// another thread reads a whole text (unless the activity changes twice while it does).
char activities[2][160] = {};
std::atomic<int> shownActivity{0};

// The exceptions of a program gone wrong; not those raised to be handled, such as the C++
// runtime's own, a debugger's output or a thread's name.
bool IsFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        case EXCEPTION_INVALID_DISPOSITION:
        case STATUS_HEAP_CORRUPTION:
        case STATUS_STACK_BUFFER_OVERRUN:
            return true;
        default:
            return false;
    }
}

// The module whose code or data lies at the address; null for none.
HMODULE ModuleAt(const void* address) {
    HMODULE owner = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &owner);
    return owner;
}

[[noreturn]] void End(const EXCEPTION_RECORD& record) {
    // A pending x87 exception would raise again in the code below.
    __asm__ volatile("fnclex");
    char module[MAX_PATH] = "an unknown module";
    const HMODULE owner = ModuleAt(record.ExceptionAddress);
    if (owner) GetModuleFileNameA(owner, module, sizeof module);
    const unsigned long long offset = static_cast<unsigned long long>(
        static_cast<const char*>(record.ExceptionAddress) - reinterpret_cast<const char*>(owner));
    const char* activity = activities[shownActivity.load()];
    char text[sizeof programName + MAX_PATH + sizeof activities[0] + 64];
    const int length = std::snprintf(text, sizeof text, "%s: exception %08lX at %s+0x%llx%s%s\n", programName,
                                     static_cast<unsigned long>(record.ExceptionCode), module, offset,
                                     *activity ? ", " : "", activity);
    DWORD written = 0;
    if (length > 0)
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::min<size_t>(length, sizeof text - 1)),
                  &written, nullptr);
    // Linux keeps only the last byte of the code.
    const DWORD code = record.ExceptionCode;
    TerminateProcess(GetCurrentProcess(), (code & 0xFF) != 0 ? code : code | 0xFF);
    for (;;) Sleep(INFINITE);  // TerminateProcess on the own process does not return
}

LONG CALLBACK EndAtAFault(EXCEPTION_POINTERS* exception) {
    if (IsFault(exception->ExceptionRecord->ExceptionCode)) End(*exception->ExceptionRecord);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI EndAtAnUnhandledException(EXCEPTION_POINTERS* exception) { End(*exception->ExceptionRecord); }

// The guard frames of the system's own module (ntdll) that a fault of other code reaches once
// that code's own handlers have declined it: the loader's around a DLL's entry point, which
// swallows the fault and goes on, or a thread's outermost, which hands it to the
// unhandled-exception filter. The next such frame above a fault takes a handler of ours
// (Reached), which ends the process when a fault reaches the frame and passes anything else
// (an exception of another kind, an unwind) on to the frame's own handler. The frame keeps it
// until its function ends: a later fault that reaches it ends the process too.
class SystemGuardFrames {
public:
    // Whether the fault's way runs through such a frame, now handed to Reached; false when the
    // fault lies in the system's module or no such frame lies above it (FaultExit.h).
    bool TakeTheNextOne(const EXCEPTION_RECORD& record, const CONTEXT& context) {
        const HMODULE system = GetModuleHandleA("ntdll.dll");
        if (!system || ModuleAt(record.ExceptionAddress) == system) return false;
#if defined(__x86_64__)
        const auto stackPointer = static_cast<uintptr_t>(context.Rsp);
#else
        const auto stackPointer = static_cast<uintptr_t>(context.Esp);
#endif
        const NT_TIB& thread = ThisThread();
        // The chain ends in a frame outside the stack (i686 marks its end with all bits set).
        for (EXCEPTION_REGISTRATION_RECORD* frame = thread.ExceptionList; OnTheStack(thread, frame);
             frame = frame->Next) {
            // Frames below the fault belong to the dispatch itself.
            if (reinterpret_cast<uintptr_t>(frame) < stackPointer) continue;
            if (frame->Handler == Reached) return true;
            if (ModuleAt(reinterpret_cast<const void*>(frame->Handler)) != system) continue;
            Take(*frame);
            return true;
        }
        return false;
    }

private:
    // A frame taken and the handler it had.
    struct Taken {
        std::atomic<const void*> frame{nullptr};
        std::atomic<PEXCEPTION_ROUTINE> handler{nullptr};
    };

    // The thread's information block, through its pointer to itself (NtCurrentTeb reads it so
    // too, but in a way GCC takes for a read through a null pointer).
    static const NT_TIB& ThisThread() {
        const NT_TIB* self = nullptr;
#if defined(__x86_64__)
        __asm__("movq %%gs:0x30, %0" : "=r"(self));
#else
        __asm__("movl %%fs:0x18, %0" : "=r"(self));
#endif
        return *self;
    }

    static bool OnTheStack(const NT_TIB& thread, const EXCEPTION_REGISTRATION_RECORD* frame) {
        const auto at = reinterpret_cast<uintptr_t>(frame);
        const auto base = reinterpret_cast<uintptr_t>(thread.StackBase);
        return at >= reinterpret_cast<uintptr_t>(thread.StackLimit) && at < base && base - at >= sizeof *frame;
    }

    void Take(EXCEPTION_REGISTRATION_RECORD& frame) {
        Taken& slot = taken_[next_++ % kTakenKept];
        slot.frame.store(nullptr);
        slot.handler.store(frame.Handler);
        slot.frame.store(&frame);
        frame.Handler = Reached;
    }

    // The handler a frame had; null for one no longer kept.
    PEXCEPTION_ROUTINE OwnHandler(const void* frame) const {
        for (const Taken& slot : taken_)
            if (slot.frame.load() == frame) return slot.handler.load();
        return nullptr;
    }

    static EXCEPTION_DISPOSITION NTAPI Reached(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                               void* dispatch);

    // The frames taken, the latest kept in a ring (fixed storage: the handler may run on a
    // broken heap). A run takes a handful; a frame whose own handler has dropped out of the ring
    // still ends the process at a fault, but hands anything else outward instead.
    static constexpr unsigned kTakenKept = 32;
    Taken taken_[kTakenKept];
    std::atomic<unsigned> next_{0};
};

SystemGuardFrames systemGuardFrames;

EXCEPTION_DISPOSITION NTAPI SystemGuardFrames::Reached(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                       void* dispatch) {
    const bool unwinding = (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
    if (!unwinding && IsFault(record->ExceptionCode)) End(*record);
    const PEXCEPTION_ROUTINE own = systemGuardFrames.OwnHandler(frame);
    return own ? own(record, frame, context, dispatch) : ExceptionContinueSearch;
}

// A fault that cannot be followed to the system's guards (FaultExit.h): the test builds end at
// it whoever would handle it; the shipping build leaves it to its handlers.
void EndAtAFaultNotFollowed(const EXCEPTION_RECORD& record) {
#ifdef SETRIX_TEST_POINTS
    End(record);
#else
    (void)record;
#endif
}

LONG CALLBACK EndWhereTheSystemWouldCatchAFault(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (IsFault(record.ExceptionCode) && !systemGuardFrames.TakeTheNextOne(record, *exception->ContextRecord))
        EndAtAFaultNotFollowed(record);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void EndTheProcessAtUnhandledFaults(const char* program) {
    std::snprintf(programName, sizeof programName, "%s", program);
    SetUnhandledExceptionFilter(EndAtAnUnhandledException);
}

void EndTheProcessAtFaultsTheSystemCatches() {
    static const bool installed = AddVectoredExceptionHandler(1, EndWhereTheSystemWouldCatchAFault) != nullptr;
    (void)installed;
}

void EndTheProcessAtFaults(const char* program) {
    EndTheProcessAtUnhandledFaults(program);
    static const bool installed = AddVectoredExceptionHandler(1, EndAtAFault) != nullptr;
    (void)installed;
}

void SetFaultActivity(const char* activity) {
    const int hidden = 1 - shownActivity.load();
    std::snprintf(activities[hidden], sizeof activities[hidden], "%s", activity);
    shownActivity.store(hidden);
}

}  // namespace platform
