// What a statement's execute meets in the client, version 8 call level: TExecuteSent says when
// one has been sent (a worker's, or one of the thread that made the object) and waits for the
// end of the thread that sent it; THeldWorkerExecute holds a worker's execute before it
// reaches the server, until a break or the test lets it go. Used by the session end tests.
#pragma once

#include <windows.h>

#include <atomic>

#include "oracle/oci/OciLoader.h"
#include "platform/TextFile.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle::testing {

class TExecuteSent {
public:
    enum TSender { AWorker, ThisThread };

    explicit TExecuteSent(TSender sender = AWorker) : execute_(Oci.OCIStmtExecute, Arm(sender)) {}
    void Await() const { WaitForSingleObject(sent_.Get(), INFINITE); }
    void AwaitTheSendersEnd() const {
        Await();
        WaitForSingleObject(sender_thread_.Get(), INFINITE);
    }

private:
    static oci::OCIStmtExecuteProc Arm(TSender sender) {
        owner_ = GetCurrentThreadId();
        sender_ = sender;
        sent_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        sender_thread_.Reset();
        execute_saved_ = Oci.OCIStmtExecute;
        return &Execute;
    }
    static oci::sword OCI_CALL Execute(oci::OCISvcCtx* context, oci::OCIStmt* statement, oci::OCIError* error,
                                       oci::ub4 iterations, oci::ub4 offset, const oci::OCISnapshot* in,
                                       oci::OCISnapshot* out,
                                       oci::ub4 mode) {
        if ((GetCurrentThreadId() == owner_) == (sender_ == ThisThread) && !sender_thread_.Valid()) {
            sender_thread_.Reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
            SetEvent(sent_.Get());
        }
        return execute_saved_(context, statement, error, iterations, offset, in, out, mode);
    }
    static inline DWORD owner_ = 0;
    static inline TSender sender_ = AWorker;
    static inline platform::THandleOwner sent_;
    static inline platform::THandleOwner sender_thread_;
    static inline oci::OCIStmtExecuteProc execute_saved_ = nullptr;
    TEntryOverride<oci::OCIStmtExecuteProc> execute_;
};

// Holds the first execute a worker sends in the client, holding the connection's lock, until
// a break comes (the execute then goes on to the server, which finds its link broken or
// answers it) or the test releases it. A hold in the client, not the server: the client
// sends one request of a connection at a time, so the session's other calls (a rollback)
// still reach the server.
class THeldWorkerExecute {
public:
    THeldWorkerExecute()
        : execute_(Oci.OCIStmtExecute, Arm()), break_(Oci.OCIBreak, &Break) {}
    ~THeldWorkerExecute() { Release(); }
    THeldWorkerExecute(const THeldWorkerExecute&) = delete;
    THeldWorkerExecute& operator=(const THeldWorkerExecute&) = delete;

    void AwaitHolding() const { WaitForSingleObject(holding_.Get(), INFINITE); }
    void Release() const { SetEvent(released_.Get()); }

private:
    static oci::OCIStmtExecuteProc Arm() {
        owner_ = GetCurrentThreadId();
        held_ = false;
        holding_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        released_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        execute_saved_ = Oci.OCIStmtExecute;
        break_saved_ = Oci.OCIBreak;
        return &Execute;
    }
    static oci::sword OCI_CALL Execute(oci::OCISvcCtx* context, oci::OCIStmt* statement, oci::OCIError* error,
                                       oci::ub4 iterations, oci::ub4 offset, const oci::OCISnapshot* in,
                                       oci::OCISnapshot* out, oci::ub4 mode) {
        if (GetCurrentThreadId() != owner_ && !held_.exchange(true)) {
            SetEvent(holding_.Get());
            WaitForSingleObject(released_.Get(), INFINITE);
        }
        return execute_saved_(context, statement, error, iterations, offset, in, out, mode);
    }
    static oci::sword OCI_CALL Break(void* handle, oci::OCIError* error) {
        const oci::sword status = break_saved_(handle, error);
        SetEvent(released_.Get());
        return status;
    }
    static inline DWORD owner_ = 0;
    static inline std::atomic<bool> held_{false};
    static inline platform::THandleOwner holding_;
    static inline platform::THandleOwner released_;
    static inline oci::OCIStmtExecuteProc execute_saved_ = nullptr;
    static inline oci::OCIBreakProc break_saved_ = nullptr;
    TEntryOverride<oci::OCIStmtExecuteProc> execute_;
    TEntryOverride<oci::OCIBreakProc> break_;
};

}  // namespace oracle::testing
