// Sets the scene of a call of the session's thread that fails while it holds the connection's
// lock and a worker of the session waits for that lock: the worker's nth fetch (a fetch of
// rows in the background) or its nth execute (a non-blocking statement's) gives the lock up
// and parks until the session's thread is inside its next execute or commit; there, under the
// lock, that call waits until the worker asks for the lock again, and then goes on to the
// client (whose server the case has told to fail it). A rollback takes no lock: once the
// client has answered a failed rollback, or once the library has read its error, the parked
// worker is let go and makes its call, and the rollback goes on only once that worker has
// ended (the worker meets a loss of the link the rollback met first, and takes it first).
// Either call level: the version 7 interface's fetch, execute, commit, rollback and error text
// stand for the version 8 one's. Used by the session end tests and the tests of the
// application's handlers.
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
    oci::ofenProc fetch7 = nullptr;
    oci::oexnProc execute7 = nullptr;
    oci::ocomProc commit7 = nullptr;
    oci::orolProc rollback7 = nullptr;
    oci::oerhmsProc errorText7 = nullptr;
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
        : fetch_(Oci.OCIStmtFetch, IfBound(Arm(connection, nth, parked, rollbackLetsGo), &Fetch)),
          execute_(Oci.OCIStmtExecute, IfBound(Oci.OCIStmtExecute, &Execute)),
          commit_(Oci.OCITransCommit, IfBound(Oci.OCITransCommit, &Commit)),
          rollback_(Oci.OCITransRollback, IfBound(Oci.OCITransRollback, &Rollback)),
          errorGet_(Oci.OCIErrorGet, IfBound(Oci.OCIErrorGet, &ErrorGet)),
          fetch7_(Oci.ofen, IfBound(Oci.ofen, &Fetch7)),
          execute7_(Oci.oexn, IfBound(Oci.oexn, &Execute7)),
          commit7_(Oci.ocom, IfBound(Oci.ocom, &Commit7)),
          rollback7_(Oci.orol, IfBound(Oci.orol, &Rollback7)),
          errorText7_(Oci.oerhms, IfBound(Oci.oerhms, &ErrorText7)) {}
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
    // Answers the client's fetch (nil where the client lacks it).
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
        state_.fetch7 = Oci.ofen;
        state_.execute7 = Oci.oexn;
        state_.commit7 = Oci.ocom;
        state_.rollback7 = Oci.orol;
        state_.errorText7 = Oci.oerhms;
        state_.letGoAtTheAnswer = rollbackLetsGo == AtTheRollbacksAnswer;
        state_.letGoAtTheErrorRead = false;
        return Oci.OCIStmtFetch;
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
        return RollbackAnswered(state_.rollback(context, error, flags));
    }
    static oci::sword OCI_CALL ErrorGet(oci::dvoid* handle, oci::ub4 record, oci::OraText* sqlState,
                                        oci::sb4* code, oci::OraText* text, oci::ub4 size, oci::ub4 type) {
        return ErrorRead(state_.errorGet(handle, record, sqlState, code, text, size, type));
    }
    static oci::sword OCI_CALL Fetch7(oci::Cda_Def* cursor, oci::sword rows) {
        const bool parked = ParkWorker(ParkAFetch);
        return Returned(parked, state_.fetch7(cursor, rows));
    }
    static oci::sword OCI_CALL Execute7(oci::Cda_Def* cursor, oci::sword iterations, oci::sword offset) {
        const bool parked = ParkWorker(ParkAnExecute);
        WorkerWaits();
        return Returned(parked, state_.execute7(cursor, iterations, offset));
    }
    static oci::sword OCI_CALL Commit7(oci::Lda_Def* area) {
        WorkerWaits();
        return state_.commit7(area);
    }
    static oci::sword OCI_CALL Rollback7(oci::Lda_Def* area) { return RollbackAnswered(state_.rollback7(area)); }
    static oci::sword OCI_CALL ErrorText7(oci::Lda_Def* area, oci::sb2 code, oci::OraText* text, oci::sword size) {
        return ErrorRead(state_.errorText7(area, code, text, size));
    }
    // The client has answered the session's thread's rollback: a failure lets the parked
    // worker go now, or once the rollback's error is read.
    static oci::sword RollbackAnswered(oci::sword status) {
        const bool letGo = status != OCI_SUCCESS && OwnerCallsWhileTheWorkerIsParked();
        if (letGo && state_.letGoAtTheAnswer)
            LetTheWorkerGoBesideTheRollback();
        else
            state_.letGoAtTheErrorRead = letGo;
        return status;
    }
    static oci::sword ErrorRead(oci::sword status) {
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
    TEntryOverride<oci::ofenProc> fetch7_;
    TEntryOverride<oci::oexnProc> execute7_;
    TEntryOverride<oci::ocomProc> commit7_;
    TEntryOverride<oci::orolProc> rollback7_;
    TEntryOverride<oci::oerhmsProc> errorText7_;
};

}  // namespace oracle::testing
