// How the system's programs end at a fault: at once, with the fault's code, the fault named
// on the standard error. Set first thing by ecdump, the script host, the test programs and
// the programs the tests start; never by setrix.dll, whose process belongs to its host.
//
// A program needs it under Wine twice over. An exception nothing handles starts Wine's
// debugger, which prints a backtrace and ends the program as often with 0 as with the
// fault's code. And the system's loader catches a fault in a DLL's attach or detach (a
// LoadLibrary, a FreeLibrary, the detach of every DLL as the process ends) and goes on, so
// that the program ends with the code it would have ended with anyway: a windowless program
// whose unload faulted would report success. A handler that sees every exception before
// anything else can catch it ends the process instead.
#pragma once

namespace platform {

// From the call on, a fault on any thread (an access violation, an illegal instruction, a
// trap of the arithmetic units, a broken heap or stack) ends the process at once with the
// fault's code, whatever would have caught it; so does any other exception nothing handles.
// The standard error gets "<program>: exception <code> at <module>+0x<offset>", followed by
// ", <activity>" while the program names one. A code whose last byte is 0 ends the process
// with that byte set to FF: Linux keeps only the last byte of a Windows program's exit
// code, and such a code would read as success. A later call changes the program's name only.
void EndTheProcessAtFaults(const char* program);

// The same in two steps, for a program that runs code of others (a shipped program, whose
// process holds DLLs that may raise faults and handle them themselves, probing memory under a
// guard of their own): from the first call on a fault nothing handles ends the process; from
// the second on also one that the system would catch for the code that raised it, once that
// code's own handlers have declined it (the loader's guard around a DLL's attach and detach),
// armed for the part of the run where the program unloads others' DLLs and ends. A fault that
// the code raising it handles itself (a handler frame of its own, a vectored handler that goes
// on past it, a system function that probes memory for it) ends nothing.
//
// The second step follows a fault to the guard frames the thread registers in its chain of
// handlers (fs:[0] on i686; Wine keeps its own guards there on x86_64 too), and gives the
// next frame of the system's own module (ntdll) above the fault a handler that ends the
// process when the fault reaches it. A fault it cannot follow so cannot be told from one its
// code handles: one raised in the system's module itself, whose own guards are frames of that
// module as well, and any where the chain holds no frame of the system (64-bit Windows keeps
// its guards in tables of the code, where no handler can be slipped in). The test builds
// (SETRIX_TEST_POINTS) end at such a fault at once, whoever would handle it, so that a test
// never passes over a fault the loader caught; the shipping build leaves it to its handlers.
void EndTheProcessAtUnhandledFaults(const char* program);
void EndTheProcessAtFaultsTheSystemCatches();

// What the program is doing from now on, for the message of a fault ("in case X.Y",
// "unloading setrix.dll"); "" for nothing. Called by one thread; a fault may be named on
// any thread.
void SetFaultActivity(const char* activity);

}  // namespace platform
