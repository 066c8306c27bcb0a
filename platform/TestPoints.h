// Named points in the work of the deliverables where a test can watch, hold, fail or end the
// process, to see what another process or a kill finds at that moment. Test builds only
// (SETRIX_TEST_POINTS); elsewhere a point costs nothing. Used by the Btrieve exports'
// dictionary and alias handling, the Oracle exports' log-on, the journal move, setrix.dll's
// unload, ecdump, the stand-in record manager's stop and detach, and the Oracle library's
// session end where it meets another thread (reached only then, at a non-blocking worker's
// report, or as a session is freed); a test may also steer the points of its own process,
// setting the variable there.
//
// A test steers a process it starts through its environment:
//   SETRIX_TEST_KILL_AT=<n>     the process ends at once (exit code TestPointKillCode) on
//                               reaching its n-th point, counted from 1 across the process;
//   SETRIX_TEST_KILL_AT=<name>  ... on reaching the first point of that name;
//   SETRIX_TEST_FAULT_AT=<n> or <name>
//                               the process faults there instead (writes through a null
//                               pointer), as a fault in the code at that point would;
//   SETRIX_TEST_THROW_AT=<n> or <name>
//                               the code at that point fails instead: it raises a C++
//                               exception (std::runtime_error), as a failure there (no
//                               memory, a lost file) would;
//   SETRIX_TEST_FAULT_GUARD=<guard>
//                               ... under a guard of the module's own that handles the fault
//                               and goes on past the write, as a module probing memory does:
//                               "frame" (a handler frame of its own) or "vectored" (a vectored
//                               handler of its own, behind those the program has);
//   SETRIX_TEST_EVENTS=<prefix> on reaching point P the process sets the named event
//                               "<prefix>.P" when the test made one, then, when the test
//                               made an event "<prefix>.P.go", waits until the test sets it;
//   SETRIX_TEST_WAIT_BOUND=<ms> every bounded wait of the process (TestWaitBound) gives up
//                               after that many milliseconds instead of its own bound, so
//                               that a test sees the give-up without waiting it out.
#pragma once

namespace platform {

// The exit code of a process ended at a point.
inline constexpr unsigned TestPointKillCode = 0x7E57;

#ifdef SETRIX_TEST_POINTS
void TestPoint(const char* name);
// The bound of a wait in milliseconds: the given one, or the test's.
unsigned long TestWaitBound(unsigned long bound);
#else
inline void TestPoint(const char*) {}
inline unsigned long TestWaitBound(unsigned long bound) { return bound; }
#endif

}  // namespace platform
