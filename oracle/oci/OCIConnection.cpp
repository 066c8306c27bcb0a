#include "oracle/oci/OCIConnection.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "oracle/core/Assertion.h"
#include "oracle/core/ThreadWork.h"
#include "oracle/oci/OCICommand.h"
#include "oracle/oci/OCIRecordSet.h"
#include "oracle/oci/OciLoader.h"
#include "platform/Application.h"
#include "platform/DataSetTypes.h"
#include "platform/FloatingPointGuard.h"
#include "platform/ScopeExit.h"
#include "platform/SysUtils.h"
#include "platform/TestPoints.h"

namespace oracle {

using namespace oracle::oci;
using platform::Attempt;

namespace {

const OraText* Text(const std::string& value) { return reinterpret_cast<const OraText*>(value.c_str()); }

// The error of a version 7 call's status, its text as oerhms gives it for the log-on data area.
EOraError Oci7Error(Lda_Def* area, sword status) {
    if (status == -9) status = OCI_ERROR;
    char buffer[512] = {};
    Oci.oerhms(area, static_cast<sb2>(status), reinterpret_cast<OraText*>(buffer), sizeof buffer);
    return EOraError(std::abs(status), platform::TrimRight(std::string(buffer, strnlen(buffer, sizeof buffer))));
}

// A log-on data area that never logs on: the client keeps no call's error with it, so oerhms
// gives for it the message of a code alone. Static, so that it never has the address of an
// area that once logged on; oerhms only reads it.
Lda_Def* AreaWithoutErrors() {
    static Lda_Def area{};
    return &area;
}

}  // namespace

void EnsureOCIInit() { InitOCI(); }

void TConnectionMutex::Acquire() {
    const DWORD self = GetCurrentThreadId();
    AcquireSRWLockExclusive(&guard_);
    if (owner_ != 0 && owner_ != self) {
        ++waiting_;
        while (owner_ != 0) SleepConditionVariableSRW(&released_, &guard_, INFINITE, 0);
        --waiting_;
    }
    if (depth_ == 0) ++holds_;
    owner_ = self;
    ++depth_;
    ReleaseSRWLockExclusive(&guard_);
}

bool TConnectionMutex::TryAcquire() {
    const DWORD self = GetCurrentThreadId();
    AcquireSRWLockExclusive(&guard_);
    const bool free = owner_ == 0 || owner_ == self;
    if (free) {
        if (depth_ == 0) ++holds_;
        owner_ = self;
        ++depth_;
    }
    ReleaseSRWLockExclusive(&guard_);
    return free;
}

void TConnectionMutex::AwaitRelease(DWORD milliseconds) {
    AcquireSRWLockExclusive(&guard_);
    if (owner_ != 0 && owner_ != GetCurrentThreadId()) {
        ++waiting_;
        SleepConditionVariableSRW(&released_, &guard_, milliseconds, 0);
        --waiting_;
    }
    ReleaseSRWLockExclusive(&guard_);
}

unsigned TConnectionMutex::Waiting() {
    AcquireSRWLockShared(&guard_);
    const unsigned waiting = waiting_;
    ReleaseSRWLockShared(&guard_);
    return waiting;
}

DWORD TConnectionMutex::Owner() {
    AcquireSRWLockShared(&guard_);
    const DWORD owner = owner_;
    ReleaseSRWLockShared(&guard_);
    return owner;
}

void TConnectionMutex::Release() {
    AcquireSRWLockExclusive(&guard_);
    bool wake = false;
    if (owner_ == GetCurrentThreadId() && --depth_ == 0) {
        owner_ = 0;
        wake = waiting_ > 0;
    }
    ReleaseSRWLockExclusive(&guard_);
    if (wake) WakeConditionVariable(&released_);
}

std::optional<uint64_t> TConnectionMutex::Mark() {
    AcquireSRWLockShared(&guard_);
    const bool another = owner_ != 0 && owner_ != GetCurrentThreadId();
    const uint64_t holds = holds_;
    ReleaseSRWLockShared(&guard_);
    if (another) return std::nullopt;
    return holds;
}

TOCIConnection::TOCIConnection() { autoCommit_ = true; }

TOCIConnection::~TOCIConnection() {
    try {
        Disconnect();
    } catch (...) {
        // A destructor reports nothing; Disconnect released everything it held.
    }
    if (utilWindow_) DestroyWindow(utilWindow_);
    // Freed by a handler of a call that holds its lock: the call takes nothing back.
    TLockHold::Forget(this);
}

void TOCIConnection::CheckOCI() const {
    if (ociVersion_ != 1 && ociVersion_ != 2) RaiseLibraryError("OCI is not inizialized");
}

void TOCIConnection::CheckOCI80() const {
    if (ociVersion_ != 2) RaiseLibraryError("Need Oracle 8 Call Interface");
}

void TOCIConnection::Check(sword status) {
    if (status != OCI_SUCCESS) ProcessError(ociVersion_, status);
}

void TOCIConnection::ProcessError(uint8_t ociVersion, sword status, OCIError* errorHandle) {
    int32_t code = 0;
    std::string message;
    if (ociVersion == 1) {
        RaiseError(Oci7Error(lda_.get(), status));
    } else if (ociVersion == 2) {
        code = GetOraError(status, message, errorHandle ? errorHandle : errorHandle_);
        lastErrorCode_ = code;
        // Warnings pass, except a statement compiled with errors.
        if (status == OCI_SUCCESS_WITH_INFO && code != 24344) return;
    } else {
        CheckOCI();
    }
    RaiseError(EOraError(code, message));
}

void TOCIConnection::RaiseError(const EOraError& error) {
    lastErrorCode_ = error.ErrorCode();
    // A copy: a handler may free the session, and this connection with it.
    const TQdEventHandler hook = onError_;
    if (TThreadWork::WithinAWorkersRun()) {
        const bool moot = Ending() || EndPending();
        TDAErrorReport report{&error, true, TErrorStep::Take};
        if (hook) hook(ErrorReportArgument(report));
        throw EUnreportedOraError(error, moot);
    }
    TDAErrorReport report{&error, true};
    {
        // The handler may stop a worker that waits for a lock the failing call holds.
        const TLocksGivenBack givenBack;
        if (hook) hook(ErrorReportArgument(report));
    }
    if (report.Fail) throw error;
    platform::Abort();
}

bool TOCIConnection::TellError(const EOraError& error) {
    TDAErrorReport report{&error, true, TErrorStep::Tell};
    const TLocksGivenBack givenBack;
    // A copy: a handler may free the session, and this connection with it.
    const TQdEventHandler hook = onError_;
    if (hook) hook(ErrorReportArgument(report));
    return report.Fail;
}

void TOCIConnection::AllocHandle(void** handle, ub4 type) {
    if (*handle == nullptr) Check(Oci.OCIHandleAlloc(OciClient().Environment, handle, type, 0, nullptr));
}

void TOCIConnection::Connect() {
    if (connected_) return;
    if (!OciClient().EnvironmentReady) EnsureOCIInit();
    if (ociVersion_ == 0) ociVersion_ = OciClient().CallInterface;
    statementOciVersion_ = ociVersion_;
    if (ociVersion_ == 1)
        ConnectOci7();
    else if (ociVersion_ == 2)
        ConnectOci8();
    else
        CheckOCI();
    connected_ = true;
}

void TOCIConnection::ConnectOci7() {
    try {
        if (!lda_) lda_ = std::make_unique<Lda_Def>();
        if (!hda_) hda_ = std::make_unique<std::array<ub1, HdaSize>>();
        hda_->fill(0);
        Check(Oci.olog(lda_.get(), hda_->data(), Text(username_), -1, Text(password_), -1, Text(server_), -1, 0));
        if (threadSafety_ && !OCI7ThreadInitDone()) InitOCI7Thread(true);
        maxStringSize_ = 2000;
    } catch (...) {
        ReleaseOci7Areas();
        throw;
    }
}

void TOCIConnection::ConnectOci8() {
    errorHandle_ = OciClient().ErrorHandle;
    bool attached = false;
    try {
        AllocHandle(reinterpret_cast<void**>(&svcCtx_), OCI_HTYPE_SVCCTX);
        AllocHandle(reinterpret_cast<void**>(&serverHandle_), OCI_HTYPE_SERVER);
        AllocHandle(reinterpret_cast<void**>(&sessionHandle_), OCI_HTYPE_SESSION);
        Check(Oci.OCIServerAttach(serverHandle_, errorHandle_, Text(server_), static_cast<sb4>(server_.size()), OCI_DEFAULT));
        attached = true;
        Check(Oci.OCIAttrSet(svcCtx_, OCI_HTYPE_SVCCTX, serverHandle_, 0, OCI_ATTR_SERVER, errorHandle_));
        ub4 credentials = OCI_CRED_EXT;
        if (!username_.empty()) {
            Check(Oci.OCIAttrSet(sessionHandle_, OCI_HTYPE_SESSION, username_.data(), static_cast<ub4>(username_.size()),
                                 OCI_ATTR_USERNAME, errorHandle_));
            Check(Oci.OCIAttrSet(sessionHandle_, OCI_HTYPE_SESSION, password_.data(), static_cast<ub4>(password_.size()),
                                 OCI_ATTR_PASSWORD, errorHandle_));
            credentials = OCI_CRED_RDBMS;
        }
        const ub4 mode = connectMode_ == cmSysOper ? OCI_SYSOPER : connectMode_ == cmSysDBA ? OCI_SYSDBA : OCI_DEFAULT;
        Check(Oci.OCISessionBegin(svcCtx_, errorHandle_, sessionHandle_, credentials, mode));
        Check(Oci.OCIAttrSet(svcCtx_, OCI_HTYPE_SVCCTX, sessionHandle_, 0, OCI_ATTR_SESSION, errorHandle_));
        // A failed version query leaves the buffer empty: the server counts as not Oracle7.
        char banner[8] = {};
        const bool oracle7 = Oci.OCIServerVersion(svcCtx_, errorHandle_, reinterpret_cast<OraText*>(banner),
                                                  sizeof banner, OCI_HTYPE_SVCCTX) == OCI_SUCCESS &&
                             banner[6] == '7';
        maxStringSize_ = oracle7 ? 2000 : 4000;
        if ((OciClient().EntryGroups & egOCI7) && oracle7) statementOciVersion_ = 1;
    } catch (...) {
        // Clean-up failures are secondary: the log-on error is the one to report.
        if (attached) Oci.OCIServerDetach(serverHandle_, errorHandle_, OCI_DEFAULT);
        FreeOci8Handles();
        errorHandle_ = nullptr;
        throw;
    }
}

sword TOCIConnection::FreeOci8Handles() {
    sword first = OCI_SUCCESS;
    const auto release = [&first](void* handle, ub4 type) {
        if (handle == nullptr) return;
        const sword status = Oci.OCIHandleFree(handle, type);
        if (first == OCI_SUCCESS) first = status;
    };
    release(sessionHandle_, OCI_HTYPE_SESSION);
    release(serverHandle_, OCI_HTYPE_SERVER);
    release(svcCtx_, OCI_HTYPE_SVCCTX);
    release(rollbackErrorHandle_, OCI_HTYPE_ERROR);
    sessionHandle_ = nullptr;
    serverHandle_ = nullptr;
    svcCtx_ = nullptr;
    rollbackErrorHandle_ = nullptr;
    return first;
}

void TOCIConnection::ReleaseOci7Areas() {
    lda_.reset();
    hda_.reset();
    ldaFromSvcCtx_ = false;
}

void TOCIConnection::Disconnect() {
    if (!connected_) return;
    std::exception_ptr failure;
    if (ociVersion_ == 1) {
        Attempt(failure, [&] { Check(Oci.ologof(lda_.get())); });
        ReleaseOci7Areas();
    } else if (ociVersion_ == 2) {
        DisconnectOci8();
        return;
    } else {
        CheckOCI();
    }
    connected_ = false;
    if (failure) std::rethrow_exception(failure);
}

void TOCIConnection::DisconnectOci8() {
    std::exception_ptr failure;
    Attempt(failure, [&] { Check(Oci.OCISessionEnd(svcCtx_, errorHandle_, sessionHandle_, OCI_DEFAULT)); });
    Attempt(failure, [&] { Check(Oci.OCIServerDetach(serverHandle_, errorHandle_, OCI_DEFAULT)); });
    const sword freed = FreeOci8Handles();
    Attempt(failure, [&] { Check(freed); });
    errorHandle_ = nullptr;
    ReleaseOci7Areas();
    connected_ = false;
    if (failure) std::rethrow_exception(failure);
}

void TOCIConnection::Commit() {
    if (!connected_) return;
    TConnectionLock lock(*this);
    if (ociVersion_ == 1)
        Check(Oci.ocom(lda_.get()));
    else if (ociVersion_ == 2)
        Check(Oci.OCITransCommit(svcCtx_, errorHandle_, OCI_DEFAULT));
    else
        CheckOCI();
}

void TOCIConnection::Rollback() {
    if (!connected_) return;
    if (ociVersion_ == 1)
        RollbackOci7();
    else if (ociVersion_ == 2)
        RollbackOci8();
    else
        CheckOCI();
}

void TOCIConnection::RollbackOci7() {
    // Of the rollback's error only the status is its own: it gives the code (the area's
    // return code is written by every call on the area, a break from another thread among
    // them). For the text, oerhms gives the log-on's last error where that is of the code, and
    // a worker's call failing between the rollback's answer and the read puts its own there.
    // A worker calls the client only under the connection's lock, which the rollback does not
    // take (nor wait for): so the rollback keeps the log-on's text only where no other thread
    // has held the lock since before its call, and else takes the message of its code alone.
    const std::optional<uint64_t> before = mutex_.Mark();
    const sword status = Oci.orol(lda_.get());
    if (status == OCI_SUCCESS) return;
    const EOraError logonsError = Oci7Error(lda_.get(), status);
    const bool alone = before && mutex_.Mark() == before;
    RaiseError(alone ? logonsError : Oci7Error(AreaWithoutErrors(), status));
}

void TOCIConnection::RollbackOci8() {
    AllocHandle(reinterpret_cast<void**>(&rollbackErrorHandle_), OCI_HTYPE_ERROR);
    const sword status = Oci.OCITransRollback(svcCtx_, rollbackErrorHandle_, OCI_DEFAULT);
    if (status != OCI_SUCCESS) ProcessError(ociVersion_, status, rollbackErrorHandle_);
}

void TOCIConnection::StartTransaction() { Commit(); }

Lda_Def* TOCIConnection::GetLDA() {
    if (ociVersion_ == 1) return lda_.get();
    if (ociVersion_ != 2) CheckOCI();
    if (!lda_) {
        lda_ = std::make_unique<Lda_Def>();
        ldaFromSvcCtx_ = true;
    }
    Check(Oci.OCISvcCtxToLda(svcCtx_, errorHandle_, lda_.get()));
    return lda_.get();
}

OCISvcCtx* TOCIConnection::GetSvcCtx() const {
    CheckOCI80();
    return svcCtx_;
}

void TOCIConnection::BreakExec() {
    if (!connected_) return;
    if (ociVersion_ == 1)
        Check(Oci.obreak(lda_.get()));
    else if (ociVersion_ == 2)
        Check(Oci.OCIBreak(svcCtx_, errorHandle_));
    else
        CheckOCI();
}

bool TOCIConnection::TryBreak() noexcept {
    if (!connected_) return false;
    try {
        if (ociVersion_ == 1) return Oci.obreak(lda_.get()) == OCI_SUCCESS;
        if (ociVersion_ == 2) return Oci.OCIBreak(svcCtx_, errorHandle_) == OCI_SUCCESS;
    } catch (...) {
        // The client is gone (its entry points unbound): nothing runs to interrupt.
    }
    return false;
}

void TOCIConnection::BreakRunningCall() {
    // With thread safety a call runs under the lock: one of the calling thread's own is not
    // another's, and without a holder nothing runs.
    if (threadSafety_) {
        const DWORD owner = mutex_.Owner();
        if (owner == 0 || owner == GetCurrentThreadId()) return;
    }
    TryBreak();
}

void TOCIConnection::Lock() {
    if (!threadSafety_) return;
    if (!EndingHere()) {
        mutex_.Acquire();
        return;
    }
    // The thread that ends the session breaks whatever call holds the lock it waits for (a
    // worker's that the server holds would keep the end waiting for good), again until the
    // lock is free: a break sent before the call reached the server is lost.
    while (!mutex_.TryAcquire()) {
        TryBreak();
        mutex_.AwaitRelease(100);
    }
}

bool TOCIConnection::TryLock() { return !threadSafety_ || mutex_.TryAcquire(); }

void TOCIConnection::Unlock() {
    if (threadSafety_) mutex_.Release();
}

unsigned TOCIConnection::LockWaiters() { return threadSafety_ ? mutex_.Waiting() : 0; }

bool TOCIConnection::CallToBreakFor(HANDLE worker) {
    if (!threadSafety_) return true;
    const DWORD owner = mutex_.Owner();
    return owner != 0 && (owner == GetThreadId(worker) || (Ending() && owner != GetCurrentThreadId()));
}

void TOCIConnection::SetOCIVersion(uint8_t value) {
    if (value == ociVersion_) return;
    Disconnect();
    ociVersion_ = value;
}

bool TOCIConnection::SetProp(int id, const platform::Variant& value) {
    switch (id) {
        case prThreadSafety:
            threadSafety_ = value.AsBoolean();
            return true;
        case prCharsetId:
            charsetId_ = static_cast<uint16_t>(value.AsInteger());
            return true;
        case prDateFormat:
            dateFormat_ = value.AsString();
            return true;
        case prConnectMode:
            connectMode_ = static_cast<TConnectMode>(value.AsInteger());
            return true;
        case prCharLength:
            charLength_ = static_cast<uint16_t>(value.AsInteger());
            return true;
        default:
            return TQdConnection::SetProp(id, value);
    }
}

bool TOCIConnection::AssignEvent(int id, TQdEventHandler handler) {
    if (id != evConnectionError) return TQdConnection::AssignEvent(id, std::move(handler));
    onError_ = std::move(handler);
    return true;
}

bool TOCIConnection::GetProp(int id, platform::Variant& value) {
    if (id == prMaxStringSize) {
        value = platform::Variant(maxStringSize_);
        return true;
    }
    return TQdConnection::GetProp(id, value);
}

// Background operations

namespace {

const char* const UtilWindowClass = "VimbraUtilWnd";
constexpr UINT WM_THREAD_DONE = WM_USER;
constexpr UINT WM_THREAD_FAILED = WM_USER + 1;

struct TThreadRecord {
    void* Object;
    // The session whose work the worker's run is.
    TOCIConnection* Session;
    std::function<void()> Routine;
    std::function<void(bool)> EndRoutine;
    HWND Window;
    // What waits for the worker's work (a session to disconnect after a call lost its link):
    // it runs on the window's thread after the end routine.
    TThreadWork::TActions Waiting;
};

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleInstance), &module);
    return module;
}

// A failure nobody waits for goes to the application's exception handler (or its display),
// which keeps the silent abort silent.
void HandleBackgroundFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        platform::ApplicationHandleException(nullptr, error);
    } catch (...) {
        platform::ApplicationHandleException(nullptr, platform::Exception("Background operation failed"));
    }
}

// The application's handler hears of a worker's error the session took on the worker;
// answers whether the failure goes on to the application (the fail flag). A failure the
// session's end, asked for before it, caused goes nowhere.
bool TellWorkersError(TOCIConnection& connection, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EUnreportedOraError& error) {
        return !error.Moot() && connection.TellError(error);
    } catch (...) {
        return true;
    }
}

LRESULT CALLBACK UtilWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return 0;
    if (message != WM_THREAD_DONE && message != WM_THREAD_FAILED) return DefWindowProcA(window, message, wParam, lParam);
    std::unique_ptr<TThreadRecord> record(reinterpret_cast<TThreadRecord*>(wParam));
    std::unique_ptr<std::exception_ptr> workerFailure(reinterpret_cast<std::exception_ptr*>(lParam));
    // Another thread's end of the session stops the worker and reports in its place: a report
    // that comes while that end runs waits for it (and is dropped as overtaken), and an end
    // that comes while the report runs waits for it, its handlers included.
    const TSessionUse use(static_cast<const TQdConnection*>(record->Session), TSessionUse::AwaitTheEnd);
    platform::TestPoint("session-end.worker-report-begun");
    // Each step runs whatever the one before did: an error handler that raises (translating
    // the error into the application's own) still leaves the end routine and what waited for
    // the work (a pending end) to run. The first failure goes to the application's handler,
    // as nothing may leave a window procedure.
    std::exception_ptr failure = workerFailure ? *workerFailure : nullptr;
    // The session's error handler hears of the worker's error first; one it cleared the fail
    // flag of goes no further, and one it raised goes on in its place.
    if (failure) {
        try {
            if (!TellWorkersError(*record->Session, failure)) failure = nullptr;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    platform::Attempt(failure, [&record, message] {
        const platform::TScopeExit waited([&record] { TThreadWork::AfterWork(std::move(record->Waiting)); });
        if (record->EndRoutine) record->EndRoutine(message == WM_THREAD_DONE);
    });
    platform::CleanUpStep([&record] { record.reset(); });
    if (failure) platform::CleanUpStep([&failure] { HandleBackgroundFailure(failure); });
    return 0;
}

DWORD WINAPI WorkerThreadProc(LPVOID parameter) {
    // A new thread starts in the system's floating-point environment (or one a DLL of the
    // host set at its start), not in the library's that its starter runs under.
    const platform::TFloatingPointGuard floatingPoint;
    auto* record = static_cast<TThreadRecord*>(parameter);
    try {
        {
            const TThreadWork work(record->Waiting, record->Session);
            record->Routine();
        }
        PostMessageA(record->Window, WM_THREAD_DONE, reinterpret_cast<WPARAM>(record), 0);
    } catch (...) {
        // Every failure, not only the runtime's exceptions, reaches the window's thread.
        auto failure = std::make_unique<std::exception_ptr>(std::current_exception());
        PostMessageA(record->Window, WM_THREAD_FAILED, reinterpret_cast<WPARAM>(record),
                     reinterpret_cast<LPARAM>(failure.release()));
    }
    return 0;
}

HWND CreateUtilWindow() {
    const HINSTANCE instance = ModuleInstance();
    WNDCLASSA registered{};
    const bool known = GetClassInfoA(instance, UtilWindowClass, &registered) != 0;
    if (!known || registered.lpfnWndProc != &UtilWndProc) {
        if (known) UnregisterClassA(UtilWindowClass, instance);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &UtilWndProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = UtilWindowClass;
        RegisterClassA(&windowClass);
    }
    // A message-only window: it only receives posted messages and needs no display.
    const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, UtilWindowClass, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, instance, nullptr);
    if (window == nullptr) AssertionFailed(UnitOraClasses);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UtilWndProc));
    return window;
}

}  // namespace

HANDLE RunThread(TOCIConnection& connection, void* object, std::function<void()> routine,
                 std::function<void(bool)> endRoutine) {
    // No worker starts on a session whose end runs: the end would not stop it.
    TThreadWork::RefuseNewWork(static_cast<const TQdConnection*>(&connection));
    // A window goes with the thread it was made on: once that thread has ended (another
    // thread's end of the session ran the first background work from its AfterDisconnect),
    // reports come to a new one on this thread, not nowhere.
    if (connection.utilWindow_ == nullptr || !IsWindow(connection.utilWindow_))
        connection.utilWindow_ = CreateUtilWindow();
    auto record = std::make_unique<TThreadRecord>(
        TThreadRecord{object, &connection, std::move(routine), std::move(endRoutine), connection.utilWindow_, {}});
    const HANDLE thread = CreateThread(nullptr, 0, &WorkerThreadProc, record.get(), 0, nullptr);
    if (thread == nullptr) AssertionFailed(UnitOraClasses, "Cannot start a worker thread");
    record.release();  // the utility window frees it
    return thread;
}

void StopThread(TOCIConnection& connection, HANDLE worker) {
    // The worker may be waiting for a lock this thread holds: waiting for it would never end.
    if (TLockHold::AnyHeld()) throw EStopRefused("Cannot stop background work while holding a lock it may wait for");
    // A worker asked to stop ends by itself at its next pause. A break interrupts whatever
    // call of the session the server runs, or runs next when none does: it is sent only for a
    // call of the worker's that outlasts the wait, so that a short call ending meanwhile
    // leaves no break behind for another component's next call.
    while (WaitForSingleObject(worker, 100) == WAIT_TIMEOUT)
        if (connection.CallToBreakFor(worker)) connection.TryBreak();
}

std::unique_ptr<TQdCommand> TOCIConnection::CreateCommand() { return std::make_unique<TOCICommand>(this); }

std::unique_ptr<TQdRecordSet> TOCIConnection::CreateRecordSet() {
    auto recordSet = std::make_unique<TOCIRecordSet>();
    recordSet->SetConnection(this);
    return recordSet;
}

}  // namespace oracle
