// Holds a worker's nth fetch (a fetch of rows in the background) in the client until the
// session breaks it, the test lets it go or a time the test set has passed: a slow fetch the
// test interrupts while it runs. On request it also holds the worker's next fetch, whichever
// it is, until a break ends it: a hold that begins only once an interruption whose own call
// needed the connection's lock has it no more. Counts the worker fetches that reach the
// client once the test says its interruption (a disconnect) has returned, and waits for the
// end of the worker that reached the held fetch. Both call levels: OCIStmtFetch and OCIBreak,
// ofen and obreak. Used by the session end tests and the non-blocking soak.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

#include "oracle/oci/OciLoader.h"
#include "platform/TextFile.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/support/DelayedCall.h"

namespace oracle::testing {

// One hold of a worker's fetch: reached (an event, and the thread that reached it), let go
// by a break or the test.
struct TFetchHold {
    platform::THandleOwner reached;
    platform::THandleOwner released;
    platform::THandleOwner worker;
    std::atomic<bool> holding{false};
    std::atomic<bool> broken{false};

    void Arm() {
        reached.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        released.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        worker.Reset();
        holding = broken = false;
    }
    // On the worker: says so to the owner's message queue, then waits to be let go.
    void Hold(DWORD owner, DWORD atMost) {
        worker.Reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
        SetEvent(reached.Get());
        holding = true;
        PostThreadMessageA(owner, WM_NULL, 0, 0);
        WaitForSingleObject(released.Get(), atMost);
    }
    void OnBreak() {
        if (!holding) return;
        broken = true;
        SetEvent(released.Get());
    }
};

// What the held fetches saw; the entry points they go on to.
struct THeldFetchState {
    int nth = 0;
    std::atomic<int> calls{0};
    DWORD owner = 0;
    DWORD letGoAfterHeld = INFINITE;
    TFetchHold nthHold;
    // The worker's next fetch is to be held until a break (HoldTheNextUntilBroken).
    std::atomic<bool> nextAsked{false};
    TFetchHold nextHold;
    std::atomic<bool> disconnected{false};
    std::atomic<int> fetchesSince{0};
    oci::OCIStmtFetchProc fetch = nullptr;
    oci::ofenProc fetch7 = nullptr;
    oci::OCIBreakProc breakCall = nullptr;
    oci::obreakProc break7 = nullptr;
};

class THeldWorkerFetch {
public:
    // nth 0 holds none. letGoAfterHeld: the held fetch goes on by itself that long after it
    // began to wait, for a fetch that the thread that would interrupt it is waiting for.
    explicit THeldWorkerFetch(int nth, DWORD letGoAfterHeld = INFINITE)
        : fetch_(Oci.OCIStmtFetch, IfBound(Oci.OCIStmtFetch, Arm(nth, letGoAfterHeld))),
          fetch7_(Oci.ofen, IfBound(Oci.ofen, &Fetch7)),
          break_(Oci.OCIBreak, IfBound(Oci.OCIBreak, &Break)),
          break7_(Oci.obreak, IfBound(Oci.obreak, &Break7)) {}
    // The holds let go; then the let-go not yet run is cancelled (letGo_ goes first).
    ~THeldWorkerFetch() { Release(); }
    THeldWorkerFetch(const THeldWorkerFetch&) = delete;
    THeldWorkerFetch& operator=(const THeldWorkerFetch&) = delete;

    // The worker has reached the held fetch (it may have been let go since).
    bool Holding() const { return state_.nthHold.holding; }
    bool Broken() const { return state_.nthHold.broken; }
    // Lets both holds go, also one reached only later.
    void Release() {
        SetEvent(state_.nthHold.released.Get());
        SetEvent(state_.nextHold.released.Get());
    }
    // The held fetch, also one reached only later, goes on by itself after the time.
    void LetGoAfter(DWORD milliseconds) {
        letGo_.emplace(milliseconds, [] { SetEvent(state_.nthHold.released.Get()); });
    }
    // The worker's next fetch from now on, whichever it is, waits until a break ends it (or
    // Release): no time and no letting go of the nth fetch lets it go.
    void HoldTheNextUntilBroken() { state_.nextAsked = true; }
    // Signalled once the worker's next fetch holds.
    HANDLE NextHeldEvent() const { return state_.nextHold.reached.Get(); }
    bool NextHolding() const { return state_.nextHold.holding; }
    bool NextBroken() const { return state_.nextHold.broken; }
    // Takes back the hold of the next fetch, unless a fetch has reached it already.
    void ForgoTheNextHold() { state_.nextAsked = false; }
    void DisconnectReturned() { state_.disconnected = true; }
    // Returns once the worker that reached the held fetch has ended (its end report posted,
    // not dispatched).
    void AwaitTheWorkersEnd() const {
        WaitForSingleObject(state_.nthHold.reached.Get(), INFINITE);
        WaitForSingleObject(state_.nthHold.worker.Get(), INFINITE);
    }
    int FetchesSinceDisconnect() const { return state_.fetchesSince; }

private:
    static oci::OCIStmtFetchProc Arm(int nth, DWORD letGoAfterHeld) {
        state_.nth = nth;
        state_.calls = 0;
        state_.owner = GetCurrentThreadId();
        state_.letGoAfterHeld = letGoAfterHeld;
        state_.nthHold.Arm();
        state_.nextAsked = false;
        state_.nextHold.Arm();
        state_.disconnected = false;
        state_.fetchesSince = 0;
        state_.fetch = Oci.OCIStmtFetch;
        state_.fetch7 = Oci.ofen;
        state_.breakCall = Oci.OCIBreak;
        state_.break7 = Oci.obreak;
        return &Fetch;
    }
    // The worker's next fetch asked for, or else its nth, waits.
    static void OnWorkerFetch() {
        if (GetCurrentThreadId() == state_.owner) return;
        const int call = ++state_.calls;
        if (state_.nextAsked.exchange(false))
            state_.nextHold.Hold(state_.owner, INFINITE);
        else if (call == state_.nth)
            state_.nthHold.Hold(state_.owner, state_.letGoAfterHeld);
        if (state_.disconnected) ++state_.fetchesSince;
    }
    static oci::sword OCI_CALL Fetch(oci::OCIStmt* statement, oci::OCIError* error, oci::ub4 rows,
                                     oci::ub2 orientation, oci::ub4 mode) {
        OnWorkerFetch();
        return state_.fetch(statement, error, rows, orientation, mode);
    }
    static oci::sword OCI_CALL Fetch7(oci::Cda_Def* cursor, oci::sword rows) {
        OnWorkerFetch();
        return state_.fetch7(cursor, rows);
    }
    static void OnBreak() {
        state_.nthHold.OnBreak();
        state_.nextHold.OnBreak();
    }
    static oci::sword OCI_CALL Break(void* handle, oci::OCIError* error) {
        const oci::sword status = state_.breakCall(handle, error);
        OnBreak();
        return status;
    }
    static oci::sword OCI_CALL Break7(oci::Lda_Def* logOn) {
        const oci::sword status = state_.break7(logOn);
        OnBreak();
        return status;
    }

    static inline THeldFetchState state_;
    TEntryOverride<oci::OCIStmtFetchProc> fetch_;
    TEntryOverride<oci::ofenProc> fetch7_;
    TEntryOverride<oci::OCIBreakProc> break_;
    TEntryOverride<oci::obreakProc> break7_;
    std::optional<testsupport::DelayedCall> letGo_;
};

}  // namespace oracle::testing
