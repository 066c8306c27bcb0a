#include "tests/support/FaultModule.h"

#include <windows.h>

namespace {

volatile int* volatile nowhere = nullptr;
int armed = 0;

// Destroyed by the DLL's C runtime in the DLL's detach, after DllMain.
class FaultingStatic {
public:
    ~FaultingStatic() {
        if (armed == kFaultInStaticDestructor) *nowhere = 1;
    }
};

FaultingStatic moduleStatic;

}  // namespace

extern "C" __declspec(dllexport) void ArmFault(int where) { armed = where; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH && armed == kFaultInDetach) *nowhere = 1;
    return TRUE;
}
