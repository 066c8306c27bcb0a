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
    // Set once the parked call, the lock taken again, has come back from the client; the
    // thread that made it.
    platform::THandleOwner parkedCallReturned;
    platform::THandleOwner worker;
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
    // Returns once the parked call has taken the lock again, come back from the client, and
    // its worker has ended (its end report posted, not dispatched); false past the time.
    static bool AwaitTheParkedWorkersEnd(DWORD milliseconds) {
        return WaitForSingleObject(state_.parkedCallReturned.Get(), milliseconds) == WAIT_OBJECT_0 &&
               WaitForSingleObject(state_.worker.Get(), milliseconds) == WAIT_OBJECT_0;
    }

private:
    static oci::OCIStmtFetchProc Arm(TOCIConnection& connection, int nth, TParkedCall parked) {
        state_.connection = &connection;
        state_.nth = nth;
        state_.parkedCall = parked;
        state_.calls = 0;
        state_.owner = GetCurrentThreadId();
        state_.parked.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.ownerInside.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.parkedCallReturned.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.worker.Reset();
        state_.fetch = Oci.OCIStmtFetch;
        state_.execute = Oci.OCIStmtExecute;
        state_.commit = Oci.OCITransCommit;
        return &Fetch;
    }
    // The worker's nth call of the kind parked gives the lock up until the session's thread
    // is inside its call; answers whether it did.
    static bool ParkWorker(TParkedCall call) {
        if (GetCurrentThreadId() == state_.owner || call != state_.parkedCall || ++state_.calls != state_.nth)
            return false;
        state_.connection->Unlock();
        SetEvent(state_.parked.Get());
        PostThreadMessageA(state_.owner, WM_NULL, 0, 0);
        WaitForSingleObject(state_.ownerInside.Get(), INFINITE);
        state_.connection->Lock();
        return true;
    }
    // The client's answer to a call, said to the test where the call was the parked one.
    static oci::sword Returned(bool parked, oci::sword status) {
        if (!parked) return status;
        state_.worker.Reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
        SetEvent(state_.parkedCallReturned.Get());
        return status;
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
        const bool parked = ParkWorker(ParkAFetch);
        return Returned(parked, state_.fetch(statement, error, rows, orientation, mode));
    }
    static oci::sword OCI_CALL Execute(oci::OCISvcCtx* context, oci::OCIStmt* statement, oci::OCIError* error,
                                       oci::ub4 iterations, oci::ub4 offset, const oci::OCISnapshot* in,
                                       oci::OCISnapshot* out, oci::ub4 mode) {
        const bool parked = ParkWorker(ParkAnExecute);
        WorkerWaits();
        return Returned(parked, state_.execute(context, statement, error, iterations, offset, in, out, mode));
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
