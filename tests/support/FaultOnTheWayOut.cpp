// crash-on-exit: a test program whose cases pass or skip and then leave a fault for the
// program's way out, for the check that such a program fails every time
// (tests/scripts/run-checks, crash-on-exit). SETRIX_FAULT_ON_EXIT says where the fault lies:
// "static" (the destructor of one of the program's statics, run by the C runtime's exit),
// "detach" (a DLL's detach, run by the system as the process ends) or "dll-static" (the
// destructor of one of that DLL's statics, run in its detach); none without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/FaultModule.h"

namespace {

std::string FaultPlace() {
    char place[32] = {};
    GetEnvironmentVariableA("SETRIX_FAULT_ON_EXIT", place, sizeof place);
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

// Arms the fault the environment names. The DLL stays loaded until the process ends.
void LeaveTheFault() {
    const std::string place = FaultPlace();
    if (place == "static") {
        programStatic.Arm();
    } else if (place == "detach" || place == "dll-static") {
        HMODULE module = LoadLibraryA("fault-module.dll");
        ASSERT_NE(module, nullptr) << "fault-module.dll cannot be loaded";
        const auto arm = reinterpret_cast<ArmFaultProc>(reinterpret_cast<void*>(GetProcAddress(module, "ArmFault")));
        ASSERT_NE(arm, nullptr);
        arm(place == "detach" ? kFaultInDetach : kFaultInStaticDestructor);
    } else {
        ASSERT_EQ(place, "") << "SETRIX_FAULT_ON_EXIT names no place";
    }
}

TEST(OnTheWayOut, Passes) { LeaveTheFault(); }

TEST(OnTheWayOut, Skips) {
    LeaveTheFault();
    GTEST_SKIP() << "skipped, as a case whose premise fails";
}

}  // namespace
