// faulting-cases: a test program whose cases pass or skip having left a fault where something
// may catch it, for the check that such a program fails every time (tests/scripts/run-checks,
// faulting-cases). SETRIX_CASE_FAULT says where the fault lies: "static" (the destructor of
// one of the program's statics, run by the C runtime's exit), "detach" (a DLL's detach, run
// by the system as the process ends), "dll-static" (the destructor of one of that DLL's
// statics, run in its detach) or "freed" (the detach of a DLL the case itself frees, which
// the system's loader catches before the case goes on); none without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/FaultModule.h"

namespace {

std::string FaultPlace() {
    char place[32] = {};
    GetEnvironmentVariableA("SETRIX_CASE_FAULT", place, sizeof place);
    return place;
}

// Writes through a null pointer when destroyed, once armed.
class FaultingStatic {
public:
    void Arm() { armed_ = true; }
    ~FaultingStatic() {
        if (armed_) *nowhere_ = 1;
    }

private:
    bool armed_ = false;
    static inline volatile int* volatile nowhere_ = nullptr;
};

FaultingStatic programStatic;

// Loads fault-module.dll and arms its fault at the given place.
HMODULE ArmedFaultModule(FaultInModule where) {
    HMODULE module = LoadLibraryA("fault-module.dll");
    if (!module) return nullptr;
    const auto arm = reinterpret_cast<ArmFaultProc>(reinterpret_cast<void*>(GetProcAddress(module, "ArmFault")));
    if (arm) arm(where);
    return module;
}

// Leaves the fault the environment names: armed for the program's way out (the DLL stays
// loaded until the process ends), or met at once in the case.
void LeaveTheFault() {
    const std::string place = FaultPlace();
    if (place == "static") {
        programStatic.Arm();
    } else if (place == "detach" || place == "dll-static") {
        ASSERT_NE(ArmedFaultModule(place == "detach" ? kFaultInDetach : kFaultInStaticDestructor), nullptr)
            << "fault-module.dll cannot be loaded";
    } else if (place == "freed") {
        const HMODULE module = ArmedFaultModule(kFaultInDetach);
        ASSERT_NE(module, nullptr) << "fault-module.dll cannot be loaded";
        FreeLibrary(module);
    } else {
        ASSERT_EQ(place, "") << "SETRIX_CASE_FAULT names no place";
    }
}

TEST(FaultingCase, Passes) { LeaveTheFault(); }

TEST(FaultingCase, Skips) {
    LeaveTheFault();
    GTEST_SKIP() << "skipped, as a case whose premise fails";
}

}  // namespace
