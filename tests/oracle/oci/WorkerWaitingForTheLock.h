// Sets the scene of a call of the session's thread that fails while it holds the connection's
// lock and a worker of the session waits for that lock: the worker's nth fetch (a fetch of
// rows in the background) or its nth execute (a non-blocking statement's) gives the lock up
// and parks until the session's thread is inside its next execute or commit; there, under the
// lock, that call waits until the worker asks for the lock again, and then goes on to the
// client (whose server the case has told to fail it). A rollback takes no lock: once the
// client has answered a failed rollback, or once the library has read its error, the parked
// worker is let go and makes its call, and the rollback goes on only once that worker has
// ended (the worker meets a loss of the link the rollback met first, and takes it first).
// Version 8 call level. Used by the session end tests and the tests of the application's
// handlers.
#pragma once

#include <windows.h>

#include <atomic>
#include <utility>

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
    oci::OCITransRollbackProc rollback = nullptr;
    oci::OCIErrorGetProc errorGet = nullptr;
    // The session's thread's rollback failed with the worker parked: the worker goes on at
    // the rollback's answer, or once its error has been read.
    bool letGoAtTheAnswer = false;
    bool letGoAtTheErrorRead = false;
};

class TWorkerWaitingForTheLock {
public:
    enum TParkedCall { ParkAFetch, ParkAnExecute };
    enum TRollbackLetsGo { AtTheRollbacksErrorRead, AtTheRollbacksAnswer };

    TWorkerWaitingForTheLock(TOCIConnection& connection, int nth, TParkedCall parked = ParkAFetch,
                             TRollbackLetsGo rollbackLetsGo = AtTheRollbacksErrorRead)
        : fetch_(Oci.OCIStmtFetch, Arm(connection, nth, parked, rollbackLetsGo)),
          execute_(Oci.OCIStmtExecute, &Execute),
          commit_(Oci.OCITransCommit, &Commit),
          rollback_(Oci.OCITransRollback, &Rollback),
          errorGet_(Oci.OCIErrorGet, &ErrorGet) {}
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
    static oci::OCIStmtFetchProc Arm(TOCIConnection& connection, int nth, TParkedCall parked,
                                     TRollbackLetsGo rollbackLetsGo) {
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
        state_.rollback = Oci.OCITransRollback;
        state_.errorGet = Oci.OCIErrorGet;
        state_.letGoAtTheAnswer = rollbackLetsGo == AtTheRollbacksAnswer;
        state_.letGoAtTheErrorRead = false;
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
    // A call of the session's thread while the worker is parked and not yet let go.
    static bool OwnerCallsWhileTheWorkerIsParked() {
        return GetCurrentThreadId() == state_.owner && WaitForSingleObject(state_.parked.Get(), 0) == WAIT_OBJECT_0 &&
               WaitForSingleObject(state_.ownerInside.Get(), 0) != WAIT_OBJECT_0;
    }
    static void WorkerWaits() {
        if (!OwnerCallsWhileTheWorkerIsParked()) return;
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

    static oci::sword OCI_CALL Rollback(oci::OCISvcCtx* context, oci::OCIError* error, oci::ub4 flags) {
        const oci::sword status = state_.rollback(context, error, flags);
        const bool letGo = status != OCI_SUCCESS && OwnerCallsWhileTheWorkerIsParked();
        if (letGo && state_.letGoAtTheAnswer)
            LetTheWorkerGoBesideTheRollback();
        else
            state_.letGoAtTheErrorRead = letGo;
        return status;
    }
    static oci::sword OCI_CALL ErrorGet(oci::dvoid* handle, oci::ub4 record, oci::OraText* sqlState,
                                        oci::sb4* code, oci::OraText* text, oci::ub4 size, oci::ub4 type) {
        const oci::sword status = state_.errorGet(handle, record, sqlState, code, text, size, type);
        if (GetCurrentThreadId() == state_.owner && std::exchange(state_.letGoAtTheErrorRead, false))
            LetTheWorkerGoBesideTheRollback();
        return status;
    }
    static void LetTheWorkerGoBesideTheRollback() {
        SetEvent(state_.ownerInside.Get());
        EXPECT_TRUE(AwaitTheParkedWorkersEnd(20000)) << "the worker let go beside the rollback ended";
    }

    static inline TLockSceneState state_;
    TEntryOverride<oci::OCIStmtFetchProc> fetch_;
    TEntryOverride<oci::OCIStmtExecuteProc> execute_;
    TEntryOverride<oci::OCITransCommitProc> commit_;
    TEntryOverride<oci::OCITransRollbackProc> rollback_;
    TEntryOverride<oci::OCIErrorGetProc> errorGet_;
};

}  // namespace oracle::testing
