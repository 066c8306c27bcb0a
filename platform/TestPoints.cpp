/*
 * Each point reached reads the test's settings afresh from the environment, takes its number
 * across the process, and then acts in a fixed order: end the process, fault, throw, and last
 * announce and hold. TestWaitBound swaps a wait's bound for the test's number when one is set.
 */
#include "platform/TestPoints.h"

#ifdef SETRIX_TEST_POINTS

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/TestPointFault.h"

namespace platform {

namespace {

// A setting that is missing, or of 256 characters or more, reads as empty and so steers nothing;
// when the value does not fit, the call answers with the size it needs.
std::string Environment(const char* name) {
    char value[256];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

// Whether the point is the one the setting names: its number in the process, or its name.
bool IsNamedPoint(const std::string& when, const char* name, long reached) {
    if (when.empty()) return false;
    char* end = nullptr;
    // A setting made only of digits is a count: "3" names the third point reached, while "3x" or
    // "Save" is compared as a name.
    const long n = std::strtol(when.c_str(), &end, 10);
    return *end == '\0' ? n == reached : when == name;
}

// Sets the test's event for the point, then waits for its go-ahead when it asked to hold.
void Announce(const std::string& prefix, const char* name) {
    const std::string event = prefix + "." + name;
    if (HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, event.c_str())) {
        SetEvent(reached);
        CloseHandle(reached);
    }
    if (HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (event + ".go").c_str())) {
        WaitForSingleObject(go, INFINITE);
        CloseHandle(go);
    }
}

}  // namespace

void TestPoint(const char* name) {
    static std::atomic<long> reached{0};
    // Every point takes a number, even when no setting names it, and the atomic gives threads that
    // reach points together distinct numbers.
    const long count = ++reached;
    if (IsNamedPoint(Environment("SETRIX_TEST_KILL_AT"), name, count))
        TerminateProcess(GetCurrentProcess(), TestPointKillCode);
    if (IsNamedPoint(Environment("SETRIX_TEST_FAULT_AT"), name, count))
        RaiseTestPointFault(Environment("SETRIX_TEST_FAULT_GUARD"));
    if (IsNamedPoint(Environment("SETRIX_TEST_THROW_AT"), name, count))
        throw std::runtime_error(std::string("failure at test point ") + name);
    const std::string prefix = Environment("SETRIX_TEST_EVENTS");
    if (!prefix.empty()) Announce(prefix, name);
}

unsigned long TestWaitBound(unsigned long bound) {
    const std::string text = Environment("SETRIX_TEST_WAIT_BOUND");
    char* end = nullptr;
    // An empty text parses with its end at its start, so the empty check is what keeps the own
    // bound; "250" gives 250, and "25ms" keeps the bound.
    const unsigned long test = std::strtoul(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' ? bound : test;
}

}  // namespace platform

#endif
