#include "platform/FaultExit.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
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

[[noreturn]] void End(const EXCEPTION_RECORD& record) {
    // A pending x87 exception would raise again in the code below.
    __asm__ volatile("fnclex");
    char module[MAX_PATH] = "an unknown module";
    HMODULE owner = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record.ExceptionAddress), &owner))
        GetModuleFileNameA(owner, module, sizeof module);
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

}  // namespace

void EndTheProcessAtUnhandledFaults(const char* program) {
    std::snprintf(programName, sizeof programName, "%s", program);
    SetUnhandledExceptionFilter(EndAtAnUnhandledException);
}

void EndTheProcessAtEveryFault() {
    static const bool installed = AddVectoredExceptionHandler(1, EndAtAFault) != nullptr;
    (void)installed;
}

void EndTheProcessAtFaults(const char* program) {
    EndTheProcessAtUnhandledFaults(program);
    EndTheProcessAtEveryFault();
}

void SetFaultActivity(const char* activity) {
    const int hidden = 1 - shownActivity.load();
    std::snprintf(activities[hidden], sizeof activities[hidden], "%s", activity);
    shownActivity.store(hidden);
}

}  // namespace platform
