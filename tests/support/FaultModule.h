// fault-module.dll: a DLL that faults in its detach (when freed, or as the process ends) once
// armed; for the check that a test program whose fault something may catch fails
// (FaultingCases.cpp).
#pragma once

enum FaultInModule : int { kFaultInDetach = 1, kFaultInStaticDestructor = 2 };

// The DLL's one export, "ArmFault".
using ArmFaultProc = void (*)(int where);
