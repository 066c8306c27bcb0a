// TThreadWork: marks work in progress on the calling thread for its scope, and the session
// it holds: the work of a record store (TData::TOperation), a statement's execution, a hold
// of a connection's or a command's lock and the whole run of a worker thread. Such work goes
// on using the records, blocks and handles it fills or links until it has finished or
// unwound, and the thread holds locks a worker may be waiting for, so a session the thread
// holds must not end under it: its end waits with AfterWork until the thread's outermost
// work has ended. Used by the record stores, the statements, the session base and the OCI
// layer's locks and workers.
#pragma once

#include <functional>
#include <vector>

#include "platform/ScopeExit.h"

namespace oracle {

// A thread's entry in the census of threads at work on a session (TSessionCensus): on the
// thread's stack, in a TThreadWork or a TSessionUse.
struct TCensusEntry {
    const void* session = nullptr;
    TCensusEntry* outer = nullptr;
    bool counted = false;
};

class TThreadWork {
public:
    using TAction = std::function<void()>;
    using TActions = std::vector<TAction>;

    // Work of session (the back end's connection object; nil for work of no session: a
    // store of its own) on object (a record store; nil: the session's alone), nested in the
    // thread's work so far.
    explicit TThreadWork(const void* session, const void* object = nullptr);
    // A worker's whole run on session: what waits for it goes to handOff instead of running
    // on the worker, for the thread the worker reports its end to.
    TThreadWork(TActions& handOff, const void* session);
    // While the work unwinds, its own error is the one reported.
    ~TThreadWork() noexcept(false);
    TThreadWork(const TThreadWork&) = delete;
    TThreadWork& operator=(const TThreadWork&) = delete;

    // Whether the calling thread is at any work of session (never for nil).
    static bool Holds(const void* session);
    // Whether the calling thread runs a worker's run: the application's handlers never run
    // there, and the census leaves its work out.
    static bool WithinAWorkersRun();
    // Whether the calling thread is at work on object (never for nil): its handlers must
    // not close or refresh what the work fills.
    static bool AtWorkOn(const void* object);
    // Returns once no thread but the calling one is at work on session or uses it
    // (TSessionUse), or when the time (ms) has passed; answers whether none is. Workers of
    // background operations count not: the session's end stops them itself.
    static bool AwaitNoOtherThread(const void* session, unsigned long milliseconds);

    // Runs the action once the calling thread's outermost work has ended, at once when the
    // thread is at no work. Run at once, its error passes on; run after the work, the first
    // error of the waiting actions passes on, unless the work is unwinding with its own.
    static void AfterWork(TAction action);
    static void AfterWork(TActions actions);

private:

    const void* const session_;
    const void* const object_ = nullptr;
    TThreadWork* const outer_;
    TCensusEntry census_;
    TActions* const handOff_;
    TActions waiting_;
    platform::TUnwindGuard unwind_;
};

// A thread's use of a session for the whole of an application's call (a statement's
// execute): another thread's end of the session waits for it as for work of the session
// (TThreadWork::AwaitNoOtherThread), but the thread's own handlers may still end the session.
class TSessionUse {
public:
    explicit TSessionUse(const void* session);
    ~TSessionUse();
    TSessionUse(const TSessionUse&) = delete;
    TSessionUse& operator=(const TSessionUse&) = delete;

private:
    TCensusEntry census_;
};

}  // namespace oracle
