// Sets the scene of a call of the session's thread that fails while it holds the connection's
// lock and a worker of the session waits for that lock: the worker's nth fetch (a fetch of
// rows in the background) or its nth execute (a non-blocking statement's) gives the lock up
// and parks until the session's thread is inside its next execute or commit; there, under the
// lock, that call waits until the worker asks for the lock again, and then goes on to the
// client (whose server the case has told to fail it). Version 8 call level. Used by the
// session end tests and the tests of the application's handlers.
#pragma once

#include <windows.h>

#include <atomic>

#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciLoader.h"
#include "platform/TextFile.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle::testing {

// What the scene arranged; the entry points it goes on to.
struct TLockSceneState {
    TOCIConnection* connection = nullptr;
    int nth = 0;
    int parkedCall = 0;
    std::atomic<int> calls{0};
    DWORD owner = 0;
    platform::THandleOwner parked;
    platform::THandleOwner ownerInside;
    oci::OCIStmtFetchProc fetch = nullptr;
    oci::OCIStmtExecuteProc execute = nullptr;
    oci::OCITransCommitProc commit = nullptr;
};

class TWorkerWaitingForTheLock {
public:
    enum TParkedCall { ParkAFetch, ParkAnExecute };

    TWorkerWaitingForTheLock(TOCIConnection& connection, int nth, TParkedCall parked = ParkAFetch)
        : fetch_(Oci.OCIStmtFetch, Arm(connection, nth, parked)),
          execute_(Oci.OCIStmtExecute, &Execute),
          commit_(Oci.OCITransCommit, &Commit) {}
    ~TWorkerWaitingForTheLock() { SetEvent(state_.ownerInside.Get()); }
    TWorkerWaitingForTheLock(const TWorkerWaitingForTheLock&) = delete;
    TWorkerWaitingForTheLock& operator=(const TWorkerWaitingForTheLock&) = delete;

    // Whether the worker has given the lock up and waits (the session's thread hears of it
    // through its message queue).
    bool WorkerParked() const { return WaitForSingleObject(state_.parked.Get(), 0) == WAIT_OBJECT_0; }

private:
    static oci::OCIStmtFetchProc Arm(TOCIConnection& connection, int nth, TParkedCall parked) {
        state_.connection = &connection;
        state_.nth = nth;
        state_.parkedCall = parked;
        state_.calls = 0;
        state_.owner = GetCurrentThreadId();
        state_.parked.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.ownerInside.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.fetch = Oci.OCIStmtFetch;
        state_.execute = Oci.OCIStmtExecute;
        state_.commit = Oci.OCITransCommit;
        return &Fetch;
    }
    // The worker's nth call of the kind parked gives the lock up until the session's thread
    // is inside its call.
    static void ParkWorker(TParkedCall call) {
        if (GetCurrentThreadId() == state_.owner || call != state_.parkedCall || ++state_.calls != state_.nth) return;
        state_.connection->Unlock();
        SetEvent(state_.parked.Get());
        PostThreadMessageA(state_.owner, WM_NULL, 0, 0);
        WaitForSingleObject(state_.ownerInside.Get(), INFINITE);
        state_.connection->Lock();
    }
    // The session's thread, under the lock: the worker is let go and asks for the lock.
    static void WorkerWaits() {
        if (GetCurrentThreadId() != state_.owner || WaitForSingleObject(state_.parked.Get(), 0) != WAIT_OBJECT_0 ||
            WaitForSingleObject(state_.ownerInside.Get(), 0) == WAIT_OBJECT_0)
            return;
        SetEvent(state_.ownerInside.Get());
        while (state_.connection->LockWaiters() == 0) Sleep(1);
    }
    static oci::sword OCI_CALL Fetch(oci::OCIStmt* statement, oci::OCIError* error, oci::ub4 rows,
                                     oci::ub2 orientation, oci::ub4 mode) {
        ParkWorker(ParkAFetch);
        return state_.fetch(statement, error, rows, orientation, mode);
    }
    static oci::sword OCI_CALL Execute(oci::OCISvcCtx* context, oci::OCIStmt* statement, oci::OCIError* error,
                                       oci::ub4 iterations, oci::ub4 offset, const oci::OCISnapshot* in,
                                       oci::OCISnapshot* out, oci::ub4 mode) {
        ParkWorker(ParkAnExecute);
        WorkerWaits();
        return state_.execute(context, statement, error, iterations, offset, in, out, mode);
    }
    static oci::sword OCI_CALL Commit(oci::OCISvcCtx* context, oci::OCIError* error, oci::ub4 flags) {
        WorkerWaits();
        return state_.commit(context, error, flags);
    }

    static inline TLockSceneState state_;
    TEntryOverride<oci::OCIStmtFetchProc> fetch_;
    TEntryOverride<oci::OCIStmtExecuteProc> execute_;
    TEntryOverride<oci::OCITransCommitProc> commit_;
};

}  // namespace oracle::testing
