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
#include "platform/SysUtils.h"

namespace oracle {

// A thread's entry in the census of threads at work on a session (TSessionCensus): on the
// thread's stack, in a TThreadWork or a TSessionUse.
struct TCensusEntry {
    const void* session = nullptr;
    TCensusEntry* outer = nullptr;
    bool counted = false;
    // Begun while another thread ends the session: waits for that end instead of being refused.
    bool awaitsAnEnd = false;
};

// A stop of background work refused because that work may be waiting for a lock the stopping
// thread holds: nothing was stopped, so nothing the work uses may be freed (a close that meets
// it ends there, its store as it was).
class EStopRefused : public platform::Exception {
public:
    using platform::Exception::Exception;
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
    // Raises "Cannot start work while the session is ending" while an end of session runs
    // (TSessionEndTurn) and the calling thread may not start work of it: the entry points of
    // new work (an execute, an open, a refresh or a fetch, a worker) ask first. On the ending
    // thread the end's handlers may start work until the end stops what they left
    // (TSessionEndTurn::CloseToAll); on another thread, only work outside what the thread did
    // of the session before the end began (which the end waits for) is refused.
    static void RefuseNewWork(const void* session);
    // Whether an end of session runs.
    static bool Ending(const void* session);
    // Whether an end of session runs on the calling thread and its handlers may still use the
    // session: they find it connected.
    static bool EndOpenHere(const void* session);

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

// A thread's turn to end a session: one end of a session runs at a time. A thread that asks
// while another ends it waits for that end, its last handler (AfterDisconnect) included, and
// then has none of its own to run (two ends at once are one), unless it is at work on the
// session itself (the other end waits for that work to unwind, so it cannot wait in turn): it
// then leaves the end to the other at once. The turn's holder, once it closes the session
// (CloseToOthers), runs the end's steps while no other thread starts work of the session:
// their outermost work of it (TThreadWork, TSessionUse) is refused with "Cannot start work
// while the session is ending" until the end is over (EndOver). The holder's own handlers of
// the end may use the session until the end stops what they left (CloseToAll). An end asked
// for inside the holder's own end is that end (Nested), unless the end is over: AfterDisconnect
// may connect and end the session anew. Turns are keyed by the session component, the census
// by its connection object.
class TSessionEndTurn {
public:
    enum TTurn {
        Taken,         // the caller ends the session
        Nested,        // the caller's own end runs already (a handler the end runs asked)
        AfterAnother,  // another thread's end ran meanwhile; the caller may be gone (freed)
        BesideAnother  // another thread ends it and waits for the caller's work to unwind
    };
    TSessionEndTurn(const void* session, const void* connectionObject);
    ~TSessionEndTurn();
    TSessionEndTurn(const TSessionEndTurn&) = delete;
    TSessionEndTurn& operator=(const TSessionEndTurn&) = delete;

    TTurn Turn() const { return turn_; }
    // The taken turn's end begins: no thread but this one starts work of the connection
    // object until the end is over.
    void CloseToOthers();
    // The end stops what its handlers left and releases the session: no thread, this one
    // included, starts work of the connection object until the end is over. A nested turn
    // (a free from a handler of the end) closes the end's gate around it.
    void CloseToAll();
    // The taken turn's end is over: the session opens to every thread, and the last handler
    // runs in a turn that a new end may take.
    void EndOver();
    // The turn ends before the object does, its gate still closed until then: a free lets the
    // end calls that wait for its turn leave before the session goes, and keeps every thread
    // out of the session meanwhile.
    void LeaveKeepingTheGate();
    // Returns once no thread holds or waits for a turn of session: its destructor, before the
    // members another thread's end call may still read go.
    static void AwaitNoCaller(const void* session);

private:
    const void* const session_;
    const void* const connectionObject_;
    TTurn turn_;
    bool closed_ = false;
    bool left_ = false;
};

// The report of background work a stop ended (a statement's execute reported failed), for
// its scope on the calling thread: while an end of session runs, the report's handler starts
// no work of it (refused with "Cannot start work while the session is ending"), also on the
// ending thread, whose other handlers may. A handler that runs the stopped statement again
// (the retry-on-failure pattern) would otherwise have the end stop it again and again. Used
// by the OCI layer's commands.
class TStopReport {
public:
    explicit TStopReport(const void* session);
    ~TStopReport();
    TStopReport(const TStopReport&) = delete;
    TStopReport& operator=(const TStopReport&) = delete;

    // Whether the calling thread reports a stop of work of session.
    static bool Reporting(const void* session);

private:
    const void* const session_;
    TStopReport* const outer_;
};

// A thread's use of a session for the whole of an application's call (a statement's
// execute, a dataset's open or close, a log-on, a commit): another thread's end of the session
// waits for it as for work of the session (TThreadWork::AwaitNoOtherThread), but the thread's
// own handlers may still end the session. Begun while another thread ends the session, a use
// is refused ("Cannot start work while the session is ending"), or one that only lets go of
// what the end lets go of too (a close) waits for that end first. On the ending thread a use
// is refused once the end releases the session (TSessionEndTurn::CloseToAll).
class TSessionUse {
public:
    enum TWhileEnding { Refuse, AwaitTheEnd };
    explicit TSessionUse(const void* session, TWhileEnding whileEnding = Refuse);
    ~TSessionUse();
    TSessionUse(const TSessionUse&) = delete;
    TSessionUse& operator=(const TSessionUse&) = delete;

private:
    TCensusEntry census_;
};

}  // namespace oracle
