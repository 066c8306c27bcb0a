// TOCIConnection: the Oracle back-end connection. Logs on and off through the version 7
// call interface (a log-on data area) or the version 8 one (server attach and session
// begin), runs commits and rollbacks, turns client statuses into EOraError (with the
// OnError hook) and serialises the statement work of its commands and record sets on its
// own lock. Created by the Oracle session component.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "oracle/core/CustomDAConnection.h"
#include "oracle/core/QdAccess.h"
#include "oracle/core/ThreadWork.h"
#include "oracle/oci/LockHold.h"
#include "oracle/oci/OciApi.h"
#include "oracle/oci/OraError.h"
#include "platform/TextFile.h"

namespace oracle {

enum TConnectMode : uint8_t { cmNormal, cmSysOper, cmSysDBA };

// Property and event identifiers the Oracle connection adds.
inline constexpr int prThreadSafety = 51;
inline constexpr int prCharsetId = 56;
inline constexpr int prMaxStringSize = 58;
inline constexpr int prDateFormat = 60;
inline constexpr int prConnectMode = 62;
inline constexpr int prCharLength = 63;

inline constexpr const char* UnitOraClasses = "OraClasses";

// The lock of a connection: recursive like a mutex, but held and released in user mode,
// so that the uncontended case, every OCI call of a single-threaded program, costs no
// round trip to the system.
class TConnectionMutex {
public:
    void Acquire();
    // Takes the lock only when no other thread holds it; answers whether it did.
    bool TryAcquire();
    // Returns once another thread's hold is given back, or when the time (ms) has passed.
    void AwaitRelease(DWORD milliseconds);
    void Release();
    // Threads waiting in Acquire at this moment.
    unsigned Waiting();
    // The thread that holds the lock (0: none).
    DWORD Owner();
    // The holds taken so far, or nothing while a thread other than the caller holds the lock:
    // the same mark at two moments tells the caller that no other thread held it at or
    // between them.
    std::optional<uint64_t> Mark();

private:
    SRWLOCK guard_ = SRWLOCK_INIT;
    CONDITION_VARIABLE released_ = CONDITION_VARIABLE_INIT;
    DWORD owner_ = 0;
    unsigned depth_ = 0;
    unsigned waiting_ = 0;
    uint64_t holds_ = 0;
};

// An error of a worker's call that the session has taken but that the application's error
// handler has not heard of yet: it hears of it from the worker's end report.
class EUnreportedOraError : public EOraError {
public:
    EUnreportedOraError(const EOraError& error, bool moot)
        : EOraError(error.ErrorCode(), error.what()), moot_(moot) {}
    // The session's end had been asked for before the call failed (another call lost the
    // link): the failure is that end's doing, and the application hears of none. A lost link
    // that another call met and told of first, the session drops when the report tells it.
    bool Moot() const { return moot_; }

private:
    bool moot_;
};

class TOCIConnection : public TQdConnection {
public:
    TOCIConnection();
    ~TOCIConnection() override;

    void Connect() override;
    void Disconnect() override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool SetProp(int id, const platform::Variant& value) override;
    bool GetProp(int id, platform::Variant& value) override;
    // evConnectionError: the handler gets the address of a TDAErrorReport; clearing its
    // Fail flag turns the error into the silent abort.
    bool AssignEvent(int id, TQdEventHandler handler) override;
    std::unique_ptr<TQdCommand> CreateCommand() override;
    std::unique_ptr<TQdRecordSet> CreateRecordSet() override;
    void BreakRunningCall() override;

    // Nothing for status 0, else ProcessError with the connection's call level.
    void Check(oci::sword status);
    // Raises EOraError for the status (or the silent abort when OnError clears the fail
    // flag); a success with information passes unless it reports a compilation error. A
    // version 8 error is read from the error handle given, else from the connection's.
    void ProcessError(uint8_t ociVersion, oci::sword status, oci::OCIError* errorHandle = nullptr);
    // Raises an error a call on the session's handles failed with that did not pass through
    // Check (a LOB's), as Check raises its own: the session's error handler sees it first,
    // with every lock of the thread given back. On a worker the session takes the error
    // (a lost link ends the session once the worker's work has unwound) and the handler hears
    // of it from the worker's end report (EUnreportedOraError).
    [[noreturn]] void RaiseError(const EOraError& error);
    // The application's handler hears of a worker's error, on the thread of the worker's end
    // report; answers the fail flag.
    bool TellError(const EOraError& error);
    // "OCI is not inizialized" unless the call level is 7 or 8.
    void CheckOCI() const;
    // "Need Oracle 8 Call Interface" unless the call level is 8.
    void CheckOCI80() const;

    oci::Lda_Def* GetLDA();
    oci::OCISvcCtx* GetSvcCtx() const;
    oci::OCIError* ErrorHandle() const { return errorHandle_; }
    // Interrupts a call another thread runs on this connection; takes no lock.
    void BreakExec();
    // The same for one who stops work (a worker's, another thread's): a failure to interrupt
    // only means waiting longer, and reaches no error handler. Answers whether it was sent.
    bool TryBreak() noexcept;
    void Lock();
    // Takes the lock unless another thread holds it, without waiting; answers whether it did.
    bool TryLock();
    void Unlock();
    // Threads waiting for the lock at this moment (0 without thread safety).
    unsigned LockWaiters();
    // Whether the call running on the connection, if any, is to be broken for one who waits
    // for worker to end: the worker's own call, and while the session ends whichever runs
    // (the worker may be waiting for its lock). Without thread safety the lock tells no one
    // apart: any call is.
    bool CallToBreakFor(HANDLE worker);

    uint8_t OCIVersion() const { return ociVersion_; }
    // A different call level disconnects first.
    void SetOCIVersion(uint8_t value);
    uint8_t StatementOCIVersion() const { return statementOciVersion_; }
    bool ThreadSafety() const { return threadSafety_; }
    uint16_t CharsetId() const { return charsetId_; }
    uint16_t MaxStringSize() const { return maxStringSize_; }
    const std::string& DateFormat() const { return dateFormat_; }
    TConnectMode ConnectMode() const { return connectMode_; }
    uint16_t CharLength() const { return charLength_; }
    int32_t LastErrorCode() const { return lastErrorCode_; }
    // The hidden window that reports background operations; nil until the first RunThread.
    HWND UtilWindow() const { return utilWindow_; }

private:
    void ConnectOci7();
    void ConnectOci8();
    void DisconnectOci8();
    void RollbackOci7();
    void RollbackOci8();
    void ReleaseOci7Areas();
    // Frees the session, server and service context handles and the rollback's error handle;
    // answers the first failure.
    oci::sword FreeOci8Handles();
    void AllocHandle(void** handle, oci::ub4 type);

    bool threadSafety_ = true;
    uint16_t charsetId_ = 0;
    uint16_t maxStringSize_ = 0;
    uint8_t ociVersion_ = 0;
    uint8_t statementOciVersion_ = 0;
    int32_t lastErrorCode_ = 0;
    std::string dateFormat_;
    TConnectMode connectMode_ = cmNormal;
    uint16_t charLength_ = 0;
    TQdEventHandler onError_;
    std::unique_ptr<oci::Lda_Def> lda_;
    std::unique_ptr<std::array<oci::ub1, oci::HdaSize>> hda_;
    bool ldaFromSvcCtx_ = false;
    oci::OCISvcCtx* svcCtx_ = nullptr;
    oci::OCIServer* serverHandle_ = nullptr;
    oci::OCISession* sessionHandle_ = nullptr;
    oci::OCIError* errorHandle_ = nullptr;
    // The rollback's own: it takes no lock, and a worker's call failing beside it would
    // overwrite its error on the connection's handle.
    oci::OCIError* rollbackErrorHandle_ = nullptr;
    TConnectionMutex mutex_;
    HWND utilWindow_ = nullptr;

    friend HANDLE RunThread(TOCIConnection&, void*, std::function<void()>, std::function<void(bool)>);
};

// Holds a connection's lock for a scope, as work of its session (TThreadWork): a worker may
// be waiting for the lock, so the session does not end before the hold has been given back.
class TConnectionLock {
public:
    explicit TConnectionLock(TOCIConnection& connection)
        : work_(static_cast<const TQdConnection*>(&connection)), hold_(&connection, &Acquire, &Release) {}
    TConnectionLock(const TConnectionLock&) = delete;
    TConnectionLock& operator=(const TConnectionLock&) = delete;

private:
    static void Acquire(void* connection) { static_cast<TOCIConnection*>(connection)->Lock(); }
    static void Release(void* connection) { static_cast<TOCIConnection*>(connection)->Unlock(); }

    // Given up after the lock: a session end waiting for the hold runs without it.
    TThreadWork work_;
    TLockHold hold_;
};

// Asks the loader for the shared environment (loading the client when needed).
void EnsureOCIInit();

// Runs routine on a worker thread of its own; its end routine (success flag) runs on the
// thread that created the connection's utility window, when that thread dispatches its
// messages. A failure of the routine is raised there again, after the end routine, and
// handed to the application's exception handler (the silent abort stays silent). Answers
// the thread.
HANDLE RunThread(TOCIConnection& connection, void* object, std::function<void()> routine,
                 std::function<void(bool success)> endRoutine);
// Waits for a worker of the connection to end, breaking a call it runs (CallToBreakFor) that
// outlasts a wait of 100 ms, again each 100 ms until it has: a break sent before the call
// reached the server is lost. The caller holds
// nothing of the session the worker could be waiting for (TThreadWork). A worker is never
// stopped by force: killed inside a call it would leave the client's and the heap's locks
// held for good.
void StopThread(TOCIConnection& connection, HANDLE worker);

}  // namespace oracle
