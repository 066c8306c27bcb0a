// TLockHold: one hold of a lock that a worker of a session may wait for (a connection's or a
// command's), listed per thread. TLocksGivenBack: the thread's holds given back for a scope
// and taken again after it. The application's handlers run with every hold given back, so
// that a handler may stop a worker that waits for one; and no one waits for a worker while
// holding one (StopThread). Used by the connection's and the command's locks and by the
// connection's error report.
#pragma once

#include <vector>

namespace oracle {

class TLockHold {
public:
    using TLockCall = void (*)(void* lock);

    // Takes the lock and lists the hold on the calling thread.
    TLockHold(void* lock, TLockCall acquire, TLockCall release);
    // Gives the lock back (unless it was forgotten) and unlists the hold.
    ~TLockHold();
    TLockHold(const TLockHold&) = delete;
    TLockHold& operator=(const TLockHold&) = delete;

    // Whether the calling thread holds a lock (one given back for a handler counts not).
    static bool AnyHeld();
    // A lock going away: the calling thread's holds of it are forgotten, neither given back
    // nor taken again (a handler freed what the failing call held).
    static void Forget(const void* lock);

private:
    friend class TLocksGivenBack;

    void* lock_;
    const TLockCall acquire_;
    const TLockCall release_;
    TLockHold* const outer_;
    bool givenBack_ = false;
};

class TLocksGivenBack {
public:
    // Gives back every lock the calling thread holds, the innermost hold first.
    TLocksGivenBack();
    // Takes them again, the outermost first: in the order they were taken.
    ~TLocksGivenBack();
    TLocksGivenBack(const TLocksGivenBack&) = delete;
    TLocksGivenBack& operator=(const TLocksGivenBack&) = delete;

private:
    // Innermost first.
    std::vector<TLockHold*> givenBack_;
};

}  // namespace oracle
