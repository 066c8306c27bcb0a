// fault-module.dll: a DLL that faults in its detach, as the process ends, once armed; for the
// check that a test program faulting on its way out fails (FaultOnTheWayOut.cpp).
#pragma once

enum FaultInModule : int { kFaultInDetach = 1, kFaultInStaticDestructor = 2 };

// The DLL's one export, "ArmFault".
using ArmFaultProc = void (*)(int where);
