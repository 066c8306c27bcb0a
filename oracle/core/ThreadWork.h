// TThreadWork: marks work in progress on the calling thread for its scope: the work of a
// record store (TData::TOperation) and the whole run of a worker thread. Such work goes on
// using the records and blocks it fills or links until it has finished or unwound, so what
// must not run under it (closing a store, a session ending after its link was lost at the
// work's own call) waits with AfterWork until the thread's outermost work has ended. Used
// by the record stores, the datasets, the session base and the OCI layer's workers.
#pragma once

#include <functional>
#include <vector>

#include "platform/ScopeExit.h"

namespace oracle {

class TThreadWork {
public:
    using TAction = std::function<void()>;
    using TActions = std::vector<TAction>;

    // Work on subject (a record store), nested in the thread's work so far.
    explicit TThreadWork(const void* subject);
    // A worker's whole run: what waits for it goes to handOff instead of running on the
    // worker, for the thread the worker reports its end to.
    explicit TThreadWork(TActions& handOff);
    // While the work unwinds, its own error is the one reported.
    ~TThreadWork() noexcept(false);
    TThreadWork(const TThreadWork&) = delete;
    TThreadWork& operator=(const TThreadWork&) = delete;

    // Whether the calling thread is at work on subject; at any work.
    static bool On(const void* subject);
    static bool Any();
    // Runs the action once the calling thread's outermost work has ended, at once when the
    // thread is at no work. Run at once, its error passes on; run after the work, the first
    // error of the waiting actions passes on, unless the work is unwinding with its own.
    static void AfterWork(TAction action);
    static void AfterWork(TActions actions);

private:
    const void* const subject_;
    TThreadWork* const outer_;
    TActions* const handOff_;
    TActions waiting_;
    platform::TUnwindGuard unwind_;
};

}  // namespace oracle
