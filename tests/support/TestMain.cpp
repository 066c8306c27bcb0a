// The main of every test program (setrix_link_test_main, cmake/SetrixTesting.cmake): GoogleTest's
// own start and run, and a listing (--gtest_list_tests) that ends with a line of its own.
//
// A program killed from outside under Wine (the out-of-memory killer, an emulator that died) can
// end with 0 having printed only part of its listing, and CTest would keep that part as the
// program's tests. The last line says the listing is whole; the test runs require it
// (wine_run_checked, scripts/wine-env). CMake's listing parser takes it for a suite with no
// test, so it names no test of its own.
//
// A Windows test program that faults ends at once with the fault's code, wherever the fault
// lies, also where the system's loader would catch it and on the program's way out after its
// tests passed or skipped (FaultsEndTheProgram); one that loaded a DLL of its tree that it
// does not depend on fails (ModulesOfTheTree).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FaultExit.h"
#endif

namespace {

// Spelled the same in scripts/wine-env (setrix_listing_end).
constexpr char kListingEnd[] = "(end of the listing)";

#ifdef _WIN32

// Every fault ends the program at once with the fault's code, named on the standard error
// (platform/FaultExit.h), wherever it lies: in a case, in the attach or detach of a DLL a
// case loads or frees (which the system's loader would catch, letting the case pass), in a
// static destructor or a DLL's detach on the program's way out after its tests passed or
// skipped. The message names the case that ran, or says the tests are over: a listener of
// GoogleTest's events, which owns it once appended.
class FaultsEndTheProgram : public testing::EmptyTestEventListener {
public:
    FaultsEndTheProgram() { platform::EndTheProcessAtFaults("test program"); }

    static void OnTheWayOut() { platform::SetFaultActivity("on the program's way out, after its tests"); }

private:
    void OnTestStart(const testing::TestInfo& test) override { Name("in", test); }
    void OnTestEnd(const testing::TestInfo& test) override { Name("after", test); }

    static void Name(const char* when, const testing::TestInfo& test) {
        const std::string activity = std::string(when) + " " + test.test_suite_name() + "." + test.name();
        platform::SetFaultActivity(activity.c_str());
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

struct FaultsEndTheProgram : testing::EmptyTestEventListener {
    static void OnTheWayOut() {}
};

struct ModulesOfTheTree {
    bool LoadedOnlyDependencies() { return true; }
};

#endif

}  // namespace

int main(int argc, char** argv) {
    auto faultsEndTheProgram = std::make_unique<FaultsEndTheProgram>();
    ModulesOfTheTree modulesOfTheTree;
    std::printf("Running main() from %s\n", __FILE__);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(faultsEndTheProgram.release());
    int result = RUN_ALL_TESTS();
    if (result == 0 && GTEST_FLAG_GET(list_tests)) {
        std::printf("%s\n", kListingEnd);
        std::fflush(stdout);
    }
    if (!modulesOfTheTree.LoadedOnlyDependencies()) result = 1;
    FaultsEndTheProgram::OnTheWayOut();
    return result;
}
