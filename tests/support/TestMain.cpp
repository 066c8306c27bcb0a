// The main of every test program (setrix_link_test_main, cmake/SetrixTesting.cmake): GoogleTest's
// own start and run, and a listing (--gtest_list_tests) that ends with a line of its own.
//
// A program killed from outside under Wine (the out-of-memory killer, an emulator that died) can
// end with 0 having printed only part of its listing, and CTest would keep that part as the
// program's tests. The last line says the listing is whole; the test runs require it
// (wine_run_checked, scripts/wine-env). CMake's listing parser takes it for a suite with no
// test, so it names no test of its own.
//
// A Windows test program that faults ends at once with the fault's code, also on its way out
// after its tests passed or skipped (FaultsEndTheProgram).
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Spelled the same in scripts/wine-env (setrix_listing_end).
constexpr char kListingEnd[] = "(end of the listing)";

#ifdef _WIN32

// Under Wine a fault nothing handles starts the debugger, which prints a backtrace and ends the
// program, as often with exit code 0 as with the fault's; a program that had passed or skipped
// its tests would then pass. Set first in main, the filter ends the program itself, with the
// fault's code, and names the fault on the standard error. Once the tests have run, the
// program is on its way out: the C runtime's exit runs the static destructors, and the system
// then detaches every DLL, running their static destructors too. The loader catches a fault
// in a DLL's detach and goes on ending the process with the code main returned, so no filter
// is asked then: a handler that sees every exception first ends the program at a fault from
// there on.
class FaultsEndTheProgram {
public:
    FaultsEndTheProgram() { SetUnhandledExceptionFilter(EndAtAnUnhandledFault); }
    FaultsEndTheProgram(const FaultsEndTheProgram&) = delete;
    FaultsEndTheProgram& operator=(const FaultsEndTheProgram&) = delete;

    static void OnTheWayOut() { AddVectoredExceptionHandler(1, EndAtAFaultOnTheWayOut); }

private:
    static LONG WINAPI EndAtAnUnhandledFault(EXCEPTION_POINTERS* exception) {
        End(*exception->ExceptionRecord, "nothing handled");
        return EXCEPTION_EXECUTE_HANDLER;
    }

    static LONG CALLBACK EndAtAFaultOnTheWayOut(EXCEPTION_POINTERS* exception) {
        if (IsFault(exception->ExceptionRecord->ExceptionCode))
            End(*exception->ExceptionRecord, "on the program's way out, after its tests");
        return EXCEPTION_CONTINUE_SEARCH;
    }

    // The exceptions of a program gone wrong; not those raised to be handled, such as the C++
    // runtime's own or a debugger's output.
    static bool IsFault(DWORD code) {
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

    static void End(const EXCEPTION_RECORD& record, const char* when) {
        // A pending x87 exception would raise again in the code below.
        __asm__ volatile("fnclex");
        char module[MAX_PATH] = "an unknown module";
        HMODULE owner = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(record.ExceptionAddress), &owner))
            GetModuleFileNameA(owner, module, sizeof module);
        const unsigned long long offset = static_cast<unsigned long long>(
            static_cast<const char*>(record.ExceptionAddress) - reinterpret_cast<const char*>(owner));
        char text[MAX_PATH + 160];
        const int length = std::snprintf(text, sizeof text, "test program: exception %08lX at %s+0x%llx, %s\n",
                                         static_cast<unsigned long>(record.ExceptionCode), module, offset, when);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
        // Linux keeps only the last byte of the code a Windows program ends with: one whose
        // last byte is 0 would read as success.
        const DWORD code = record.ExceptionCode;
        TerminateProcess(GetCurrentProcess(), (code & 0xFF) != 0 ? code : code | 0xFF);
    }
};

#else

struct FaultsEndTheProgram {
    static void OnTheWayOut() {}
};

#endif

}  // namespace

int main(int argc, char** argv) {
    [[maybe_unused]] FaultsEndTheProgram faultsEndTheProgram;
    std::printf("Running main() from %s\n", __FILE__);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && GTEST_FLAG_GET(list_tests)) {
        std::printf("%s\n", kListingEnd);
        std::fflush(stdout);
    }
    FaultsEndTheProgram::OnTheWayOut();
    return result;
}
