// The fault a test point raises (TestPoints.h): a write through a null pointer, bare, or under a
// guard of the module's own that handles it and goes on past the write, as a module that probes
// memory does. Used by TestPoints.cpp; test builds only.
#pragma once

#ifdef SETRIX_TEST_POINTS

#include <string>

namespace platform {

// Raises the fault under the guard named: "" for none; "frame", a handler frame of the
// module's own; "vectored", a vectored handler of the module's own, registered behind those
// the program has. Any other name raises it bare.
void RaiseTestPointFault(const std::string& guard);

}  // namespace platform

#endif
