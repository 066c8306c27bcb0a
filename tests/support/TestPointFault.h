// How a process ends that faulted at a test point (SETRIX_TEST_FAULT_AT, platform/TestPoints.h),
// for the tests that a fault ends a program with the fault's code (platform/FaultExit.h).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <ios>

namespace testsupport {

// Whether the exit code is the fault's: the point writes through a null pointer, an access
// violation; under qemu-user's emulation an i686 program gets an illegal instruction for it.
inline ::testing::AssertionResult EndedWithTheTestPointFault(DWORD exitCode) {
    if (exitCode == EXCEPTION_ACCESS_VIOLATION) return ::testing::AssertionSuccess();
    if (sizeof(void*) == 4 && exitCode == EXCEPTION_ILLEGAL_INSTRUCTION) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the process ended with " << std::hex << std::uppercase << exitCode
                                         << ", not with the fault's code";
}

}  // namespace testsupport
