// TAliasLock: the machine-wide lock of one alias of the library's registry. An alias is
// one registry key for the whole machine: a program that sets it and then opens a database
// through it would open whatever directory another program set in between. Every program
// that writes an alias and opens by it (setrix.dll's Btrieve exports, ecdump) holds the
// alias's lock from writing it until it is done with the database it named. The lock is a
// named mutex; one left by a program that was killed while holding it is taken over. A
// program waits for it a bounded time only: a holder that never lets go holds up no other
// program for good.
#pragma once

#include "platform/SysUtils.h"
#include "platform/TextFile.h"

namespace btrieve {

class TAliasLock {
public:
    // How long a program waits for another to let the alias go, in milliseconds. A holder
    // does local file work only and talks to no server: it writes the three dictionary files
    // (160 KB) and the alias, reads or writes a few records and deletes the files again, in
    // well under a second; the longest, the journal move, reads the whole card journal, some
    // 20,000 records in a third of a second. Two minutes is a journal of millions of records
    // on a slow disk: a holder still there then is stuck (a frozen network share, a program
    // stopped in a debugger), and waiting on would hold the installation with it.
    static constexpr unsigned long WaitBound = 120000;

    // Waits at most WaitBound while another program holds the alias; raises
    // platform::Exception when the lock cannot be had in that time or at all.
    explicit TAliasLock(const platform::AnsiString& aliasName);
    ~TAliasLock();
    TAliasLock(const TAliasLock&) = delete;
    TAliasLock& operator=(const TAliasLock&) = delete;

    // The mutex's name for an alias: one per alias key, whatever the letter case.
    static platform::AnsiString MutexName(const platform::AnsiString& aliasName);

private:
    platform::THandleOwner mutex_;
};

}  // namespace btrieve
