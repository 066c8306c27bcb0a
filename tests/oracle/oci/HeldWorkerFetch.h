// Holds a worker's nth fetch (a fetch of rows in the background) in the client until the
// session breaks it, the test lets it go or a time the test set has passed: a slow fetch the
// test interrupts while it runs. Counts the worker fetches that reach the client once the
// test says its interruption (a disconnect) has returned, and waits for the end of the worker
// that reached the held fetch. Both call levels: OCIStmtFetch and
// OCIBreak, ofen and obreak. Used by the session end tests and the non-blocking soak.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

#include "oracle/oci/OciLoader.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/support/DelayedCall.h"

namespace oracle::testing {

// What a held fetch saw; the entry points it goes on to.
struct THeldFetchState {
    int nth = 0;
    std::atomic<int> calls{0};
    DWORD owner = 0;
    DWORD letGoAfterHeld = INFINITE;
    HANDLE released = nullptr;
    // Set once the held fetch is reached; the thread that reached it.
    HANDLE reached = nullptr;
    HANDLE worker = nullptr;
    std::atomic<bool> holding{false};
    std::atomic<bool> broken{false};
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
    ~THeldWorkerFetch() {
        Release();
        letGo_.reset();
        CloseHandle(state_.released);
        CloseHandle(state_.reached);
        if (state_.worker) CloseHandle(state_.worker);
    }
    THeldWorkerFetch(const THeldWorkerFetch&) = delete;
    THeldWorkerFetch& operator=(const THeldWorkerFetch&) = delete;

    // The worker has reached the held fetch (it may have been let go since).
    bool Holding() const { return state_.holding; }
    bool Broken() const { return state_.broken; }
    void Release() { SetEvent(state_.released); }
    // The held fetch, also one reached only later, goes on by itself after the time.
    void LetGoAfter(DWORD milliseconds) {
        letGo_.emplace(milliseconds, [] { SetEvent(state_.released); });
    }
    void DisconnectReturned() { state_.disconnected = true; }
    // Returns once the worker that reached the held fetch has ended (its end report posted,
    // not dispatched).
    void AwaitTheWorkersEnd() const {
        WaitForSingleObject(state_.reached, INFINITE);
        WaitForSingleObject(state_.worker, INFINITE);
    }
    int FetchesSinceDisconnect() const { return state_.fetchesSince; }

private:
    static oci::OCIStmtFetchProc Arm(int nth, DWORD letGoAfterHeld) {
        state_.nth = nth;
        state_.calls = 0;
        state_.owner = GetCurrentThreadId();
        state_.letGoAfterHeld = letGoAfterHeld;
        state_.released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        state_.reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        state_.worker = nullptr;
        state_.holding = state_.broken = state_.disconnected = false;
        state_.fetchesSince = 0;
        state_.fetch = Oci.OCIStmtFetch;
        state_.fetch7 = Oci.ofen;
        state_.breakCall = Oci.OCIBreak;
        state_.break7 = Oci.obreak;
        return &Fetch;
    }
    // The worker's nth fetch waits; the owner hears of it through its message queue.
    static void OnWorkerFetch() {
        if (GetCurrentThreadId() == state_.owner) return;
        if (++state_.calls == state_.nth) {
            state_.worker = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
            SetEvent(state_.reached);
            state_.holding = true;
            PostThreadMessageA(state_.owner, WM_NULL, 0, 0);
            WaitForSingleObject(state_.released, state_.letGoAfterHeld);
        }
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
        if (state_.holding) {
            state_.broken = true;
            SetEvent(state_.released);
        }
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
