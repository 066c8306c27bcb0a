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
// process may hold DLLs that catch faults of their own, probing memory): from the first
// call on a fault nothing handles ends the process; from the second on, any fault, for the
// part of the run where the loader would swallow one (the program's unloads and its end).
void EndTheProcessAtUnhandledFaults(const char* program);
void EndTheProcessAtEveryFault();

// What the program is doing from now on, for the message of a fault ("in case X.Y",
// "unloading setrix.dll"); "" for nothing. Called by one thread; a fault may be named on
// any thread.
void SetFaultActivity(const char* activity);

}  // namespace platform
