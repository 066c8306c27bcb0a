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
// after its tests passed or skipped (FaultsEndTheProgram); one that loaded a DLL of its tree
// that it does not depend on fails (ModulesOfTheTree).
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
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

// The DLLs of the build tree the program loads, against those it depends on in CMake: the
// list beside the program (<program>.exe.modules, written by setrix_write_module_lists,
// cmake/SetrixTesting.cmake) names each DLL the tree builds, marked "depends" or "built". A
// test that loads one its program does not depend on passes in a whole build but fails in a
// build of that program alone, which lacks the DLL; so the run that loaded it fails. Without
// the list (a program copied out of its tree) nothing is checked.
class ModulesOfTheTree {
public:
    ModulesOfTheTree() {
        wchar_t program[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        if (length == 0 || length == MAX_PATH) return;
        const std::filesystem::path path(program);
        std::filesystem::path listPath = path;
        listPath += L".modules";
        std::ifstream list(listPath);
        std::string mark, relative;
        while (list >> mark >> relative)
            if (mark == "built")
                notDependedOn_.push_back((path.parent_path() / relative).lexically_normal().make_preferred().wstring());
        if (notDependedOn_.empty()) return;
        using Register = NTSTATUS(NTAPI*)(ULONG, Notification, void*, void**);
        const auto registerNotification = reinterpret_cast<Register>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification")));
        if (registerNotification) registerNotification(0, Loaded, this, &cookie_);
    }
    ~ModulesOfTheTree() {
        using Unregister = NTSTATUS(NTAPI*)(void*);
        const auto unregisterNotification = reinterpret_cast<Unregister>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrUnregisterDllNotification")));
        if (cookie_ && unregisterNotification) unregisterNotification(cookie_);
    }
    ModulesOfTheTree(const ModulesOfTheTree&) = delete;
    ModulesOfTheTree& operator=(const ModulesOfTheTree&) = delete;

    // Whether every DLL of the tree the program loaded is one it depends on; names the others
    // on the standard error.
    bool LoadedOnlyDependencies() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fflush(stdout);  // after what the tests said
        for (const std::wstring& module : loaded_)
            std::fprintf(stderr,
                         "test program: loaded %ls, which the tree builds but this program does not depend on in "
                         "CMake (add_dependencies): built alone, the program would lack it\n",
                         module.c_str());
        return loaded_.empty();
    }

private:
    // The system's report of a DLL loaded (LDR_DLL_LOADED_NOTIFICATION_DATA).
    struct LoadedModule {
        ULONG flags;
        const UNICODE_STRING* fullName;
        const UNICODE_STRING* baseName;
        void* base;
        ULONG size;
    };
    static constexpr ULONG kLoaded = 1;
    using Notification = void(CALLBACK*)(ULONG, const LoadedModule*, void*);

    // Called by the loader, with its lock held, on the thread that loads the DLL.
    static void CALLBACK Loaded(ULONG reason, const LoadedModule* module, void* context) {
        if (reason != kLoaded) return;
        auto& self = *static_cast<ModulesOfTheTree*>(context);
        const std::wstring name(module->fullName->Buffer, module->fullName->Length / sizeof(wchar_t));
        for (const std::wstring& listed : self.notDependedOn_) {
            if (CompareStringOrdinal(name.c_str(), -1, listed.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
            const std::lock_guard<std::mutex> lock(self.mutex_);
            self.loaded_.push_back(name);
        }
    }

    std::vector<std::wstring> notDependedOn_;
    void* cookie_ = nullptr;
    std::mutex mutex_;
    std::vector<std::wstring> loaded_;
};

#else

struct FaultsEndTheProgram {
    static void OnTheWayOut() {}
};

struct ModulesOfTheTree {
    bool LoadedOnlyDependencies() { return true; }
};

#endif

}  // namespace

int main(int argc, char** argv) {
    [[maybe_unused]] FaultsEndTheProgram faultsEndTheProgram;
    ModulesOfTheTree modulesOfTheTree;
    std::printf("Running main() from %s\n", __FILE__);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (result == 0 && GTEST_FLAG_GET(list_tests)) {
        std::printf("%s\n", kListingEnd);
        std::fflush(stdout);
    }
    if (!modulesOfTheTree.LoadedOnlyDependencies()) result = 1;
    FaultsEndTheProgram::OnTheWayOut();
    return result;
}
