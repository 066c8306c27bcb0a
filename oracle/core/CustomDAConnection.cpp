#include "oracle/core/CustomDAConnection.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "oracle/core/Assertion.h"
#include "oracle/core/CustomConnectDialog.h"
#include "oracle/core/CustomDADataSet.h"
#include "oracle/core/CustomDASQL.h"
#include "oracle/core/DASQLMonitor.h"
#include "oracle/core/ThreadWork.h"
#include "oracle/core/WaitCursor.h"
#include "platform/DataSet.h"
#include "platform/ScopeExit.h"
#include "platform/TestPoints.h"

namespace oracle {

using namespace platform;

Variant ErrorReportArgument(TDAErrorReport& report) {
    return Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(&report)));
}

TDAErrorReport& ErrorReportOf(const Variant& argument) {
    return *reinterpret_cast<TDAErrorReport*>(static_cast<intptr_t>(argument.AsInt64()));
}

TCustomDAConnection::TCustomDAConnection(TComponent* owner) : TCustomConnection(owner) { SetLoginPrompt(true); }

void TCustomDAConnection::AfterConstruction() {
    TCustomConnection::AfterConstruction();
    NewConnectionObject();
}

void TCustomDAConnection::DisconnectForDestruction() {
    if (freedInWork_ || freeTurn_) return;
    destroying_ = true;
    // Freed by a handler of work of the session on this thread: the work goes on using the
    // connection object.
    if (HeldHere() && ObjectConnected()) {
        freedInWork_ = true;
        EndFreedInWork();
        return;
    }
    // The free is an end that lasts until the session is gone: from here on no thread starts
    // work of it or logs it on again. Another thread's end runs to its end first.
    while (true) {
        freeTurn_.emplace(this, connectionObject_.get());
        if (freeTurn_->Turn() != TSessionEndTurn::AfterAnother) break;
        freeTurn_.reset();
    }
    const bool ends = freeTurn_->Turn() == TSessionEndTurn::Taken && (ObjectConnected() || endPending_);
    if (ends) {
        std::exception_ptr failure;
        // A destructor must not throw; the connection object goes all the same.
        try {
            EndSession(*freeTurn_, TEndKind::Required, failure);
        } catch (...) {
        }
    }
    freeTurn_->CloseToAll();
}

namespace {

// The innermost end watch of the calling thread; each links to the one begun before it.
thread_local TSessionEndWatch* innermostEndWatch = nullptr;

}  // namespace

TSessionEndWatch::TSessionEndWatch(const TCustomDAConnection* session)
    : session_(session),
      alive_(session ? session->LifeWatch() : platform::TLifeToken().Watch()),
      outer_(innermostEndWatch) {
    innermostEndWatch = this;
}

TSessionEndWatch::~TSessionEndWatch() { innermostEndWatch = outer_; }

bool TSessionEndWatch::Ended() const { return ended_ || (session_ && !alive_.Alive()); }

void TSessionEndWatch::EndAsked(const TCustomDAConnection* session) {
    for (TSessionEndWatch* watch = innermostEndWatch; watch; watch = watch->outer_)
        if (watch->session_ == session) watch->ended_ = true;
}

TCustomDAConnection::~TCustomDAConnection() {
    DisconnectForDestruction();
    platform::TestPoint("session-end.free-ended");
    if (connectDialog_) connectDialog_->RemoveConnectionUser(this);
    // The clients unprepare and close as they let go; a failure there stops none of them.
    for (TCustomDASQL* statement : std::vector<TCustomDASQL*>(statementClients_))
        platform::CleanUpStep([&] { statement->SetConnection(nullptr); });
    while (ClientDataSetCount() > 0) {
        TDataSet* client = ClientDataSets(ClientDataSetCount() - 1);
        if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(client))
            platform::CleanUpStep([&] { dataSet->SetConnection(nullptr); });
        if (ClientDataSetCount() > 0 && ClientDataSets(ClientDataSetCount() - 1) == client)
            TCustomConnection::DetachClient(client);
    }
    statementClients_.clear();
    // Another thread's end call (one that waited for this thread's end, the free's own among
    // them) may still be leaving; the session stays closed meanwhile.
    if (freeTurn_) freeTurn_->LeaveKeepingTheGate();
    TSessionEndTurn::AwaitNoCaller(this);
    if (!freedInWork_) {
        connectionObject_.reset();
        freeTurn_.reset();
        return;
    }
    // After the clients the work left, which close then too.
    std::shared_ptr<TQdConnection> object(connectionObject_.release());
    TThreadWork::AfterWork([object] { platform::CleanUpStep([&] { object->Disconnect(); }); });
}

void TCustomDAConnection::EndFreedInWork() {
    // Freed by a handler of its own end (its log-off's error handler): that end has told the
    // clients, and nothing of it runs once the session is gone.
    const bool ending = endRunning_;
    endRunning_ = true;
    TSessionEndWatch::EndAsked(this);
    // The session is gone: its object reports to no one any more.
    connectionObject_->AssignEvent(evConnectionError, nullptr);
    if (ending) return;
    platform::CleanUpStep([this] { NotifyClientsOfDisconnect(); });
    platform::CleanUpStep([this] {
        if (BeforeDisconnect) BeforeDisconnect(*this);
    });
    platform::CleanUpStep([this] { NotifyClients(false); });
    platform::CleanUpStep([this] {
        if (inTransaction_) Commit();
    });
    platform::CleanUpStep([this] { TCustomDASQLMonitor::NotifyDisconnect(SQLMonitorClass(), *this); });
    platform::CleanUpStep([this] {
        if (AfterDisconnect) AfterDisconnect(*this);
    });
}

const TClassInfo& TCustomDAConnection::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i("TCustomDAConnection", &TCustomConnection::StaticClassInfo());
        i.Property("Username", &TCustomDAConnection::Username, &TCustomDAConnection::SetUsername);
        i.Property("Password", &TCustomDAConnection::Password, &TCustomDAConnection::SetPassword);
        i.Property("Server", &TCustomDAConnection::Server, &TCustomDAConnection::SetServer);
        i.Property("AutoCommit", &TCustomDAConnection::AutoCommit, &TCustomDAConnection::SetAutoCommit);
        i.ComponentProperty("ConnectDialog", &TCustomDAConnection::SetConnectDialog);
        return i;
    }();
    return info;
}

const TDASQLMonitorClass& TCustomDAConnection::SQLMonitorClass() const { return DASQLMonitorClass(); }

std::unique_ptr<TCustomConnectDialog> TCustomDAConnection::NewConnectDialog() {
    return NewUnownedComponent<TCustomConnectDialog>();
}

std::unique_ptr<TCustomDADataSet> TCustomDAConnection::NewDataSet() {
    auto dataSet = NewUnownedComponent<TDADataSet>();
    dataSet->SetConnection(this);
    return dataSet;
}

std::unique_ptr<TCustomDASQL> TCustomDAConnection::NewSQLObject() {
    auto statement = NewUnownedComponent<TDASQL>();
    statement->SetConnection(this);
    return statement;
}

// ---------------------------------------------------------------- log-on values

void TCustomDAConnection::SetUsername(const AnsiString& value) {
    if (value == username_) return;
    Disconnect();
    username_ = value;
    if (connectionObject_) connectionObject_->SetUsername(value.c_str());
}

void TCustomDAConnection::SetPassword(const AnsiString& value) {
    if (value == password_) return;
    Disconnect();
    password_ = value;
    if (connectionObject_) connectionObject_->SetPassword(value.c_str());
}

void TCustomDAConnection::SetServer(const AnsiString& value) {
    if (value == server_) return;
    Disconnect();
    server_ = value;
    if (connectionObject_) connectionObject_->SetServer(value.c_str());
}

void TCustomDAConnection::RestoreLogOnValues(const AnsiString& username, const AnsiString& password,
                                             const AnsiString& server) {
    username_ = username;
    password_ = password;
    server_ = server;
    if (!connectionObject_) return;
    connectionObject_->SetUsername(username.c_str());
    connectionObject_->SetPassword(password.c_str());
    connectionObject_->SetServer(server.c_str());
}

void TCustomDAConnection::SetAutoCommit(bool value) {
    autoCommit_ = value;
    if (connectionObject_) connectionObject_->SetProp(prAutoCommit, Variant(value));
}

void TCustomDAConnection::SetConnectDialog(TCustomConnectDialog* dialog) {
    if (connectDialog_) connectDialog_->RemoveConnectionUser(this);
    connectDialog_ = dialog;
    if (connectDialog_) connectDialog_->AddConnectionUser(this);
}

// ---------------------------------------------------------------- clients

void TCustomDAConnection::AttachClient(TDataSet* dataSet) { TCustomConnection::AttachClient(dataSet); }

void TCustomDAConnection::DetachClient(TDataSet* dataSet) { TCustomConnection::DetachClient(dataSet); }

void TCustomDAConnection::AttachStatement(TCustomDASQL* statement) {
    if (statement && !HasStatementClient(statement)) statementClients_.push_back(statement);
}

void TCustomDAConnection::DetachStatement(TCustomDASQL* statement) {
    statementClients_.erase(std::remove(statementClients_.begin(), statementClients_.end(), statement),
                            statementClients_.end());
}

bool TCustomDAConnection::HasStatementClient(const TCustomDASQL* statement) const {
    return std::find(statementClients_.begin(), statementClients_.end(), statement) != statementClients_.end();
}

bool TCustomDAConnection::HasClient(const TDataSet* dataSet) const {
    for (int i = 0; i < ClientDataSetCount(); ++i)
        if (ClientDataSets(i) == dataSet) return true;
    return false;
}

void TCustomDAConnection::NotifyClients(bool connecting, TClients clients) {
    // A client's handler may free another client, or the session itself.
    const TLifeWatch alive = life_.Watch();
    std::exception_ptr failure;
    // A connect stops at the first client that fails; a disconnect tells every client, so
    // that none is left open on the handles the end frees.
    const auto tell = [&failure, connecting](const std::function<void()>& notice) {
        if (connecting)
            notice();
        else
            platform::Attempt(failure, notice);
    };
    std::vector<TDataSet*> dataSets;
    for (int i = 0; i < ClientDataSetCount(); ++i) dataSets.push_back(ClientDataSets(i));
    const bool all = clients == TClients::All;
    for (TDataSet* dataSet : dataSets) {
        if (!alive.Alive()) break;
        if (!HasClient(dataSet)) continue;
        const auto* store = dynamic_cast<const TCustomDADataSet*>(dataSet);
        if (all || dataSet->Active() || (store && (store->Prepared() || store->Executing())))
            tell([dataSet, connecting] { dataSet->DataEvent(deConnectChange, connecting ? 1 : 0); });
    }
    for (TCustomDASQL* statement : std::vector<TCustomDASQL*>(statementClients_)) {
        if (!alive.Alive()) break;
        if (!HasStatementClient(statement)) continue;
        if (all || statement->Prepared() || statement->Executing())
            tell([statement, connecting] { statement->ConnectChanged(connecting); });
    }
    if (failure) std::rethrow_exception(failure);
}

void TCustomDAConnection::AttachConnectionObject(std::unique_ptr<TQdConnection> object) {
    connectionObject_ = std::move(object);
    if (!connectionObject_) return;
    connectionObject_->SetProp(prAutoCommit, Variant(autoCommit_));
    InstallErrorHook(*connectionObject_);
    for (TCustomDASQL* statement : std::vector<TCustomDASQL*>(statementClients_)) {
        statement->RebindCommand();
        if (statement->Command()) statement->Command()->SetConnection(connectionObject_.get());
    }
    for (int i = 0; i < ClientDataSetCount(); ++i)
        if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(ClientDataSets(i))) {
            dataSet->RebindRecordSet();
            if (dataSet->RecordSet()) dataSet->RecordSet()->SetConnection(connectionObject_.get());
        }
}

void TCustomDAConnection::InstallErrorHook(TQdConnection& object) {
    object.AssignEvent(evConnectionError, [this](const Variant& argument) {
        TDAErrorReport& report = ErrorReportOf(argument);
        ErrorHook(*report.Error, report.Fail, report.Step);
    });
}

// ---------------------------------------------------------------- connect and disconnect

namespace {

// The session whose error handler (OnError) runs on this thread: a disconnect it asks for
// while the failing work holds the session waits for that work to unwind.
thread_local const TCustomDAConnection* reportingSession = nullptr;

}  // namespace

bool TCustomDAConnection::Connected() const {
    if (!ObjectConnected()) return false;
    if (!endRunning_) return !endPending_;
    // The end's own handlers find the session as it was until the end stops what they left,
    // but for the report of work the end stopped, which starts nothing of it.
    const TQdConnection* const object = connectionObject_.get();
    return TThreadWork::EndOpenHere(object) && !TStopReport::Reporting(object);
}

bool TCustomDAConnection::NeedsLoginPrompt() const {
    if (!InState(csDesigning)) return LoginPrompt();
    if (InState(csReading) || ConnectOnLoad()) return false;
    return LoginPrompt() || username_.empty() || password_.empty();
}

void TCustomDAConnection::SetConnected(bool value) {
    if (!value) {
        EndOnRequest();
        return;
    }
    if (Connected()) return;
    // Only while its description is read: once every component is there (csLoading
    // alone), a dataset finishing its loading before the session may connect it.
    if (InState(csReading)) {
        SetConnectOnLoad(true);
        return;
    }
    RefuseConnectWhileEnding();
    if (!NeedsLoginPrompt()) {
        PerformConnect();
        return;
    }
    FinishPendingEnd();
    std::unique_ptr<TCustomConnectDialog> temporary;
    TCustomConnectDialog* dialog = connectDialog_;
    if (!dialog) {
        temporary = NewConnectDialog();
        dialog = temporary.get();
    }
    dialog->SetConnection(this);
    if (!dialog->Execute()) {
        if (ConnectOnLoad() || InState(csDesigning)) DADatabaseError(SCannotConnect);
        Abort();
    }
}

void TCustomDAConnection::RefuseConnectWhileEnding() const {
    if (endRunning_ || TThreadWork::Ending(connectionObject_.get())) DADatabaseError(SSessionEnding);
}

void TCustomDAConnection::EndOnRequest() {
    std::exception_ptr failure;
    // Taken before anything of the session is read: a thread that frees it waits for the
    // turns of other threads' end calls.
    TSessionEndTurn turn(this, connectionObject_.get());
    // Another thread's end ran meanwhile (this one may be gone), or runs and waits for this
    // thread's work; or this thread's own end runs already.
    if (turn.Turn() != TSessionEndTurn::Taken) return;
    if (!ObjectConnected() && !endPending_) return;
    if (HeldHere() && !destroying_) {
        if (!endPending_ && reportingSession != this) DADatabaseError(SDisconnectInWork);
        EndAfterWork();
        return;
    }
    // A lost link's end that was waiting runs now, whatever its handlers raise.
    EndSession(turn, endPending_ ? TEndKind::Required : TEndKind::Requested, failure);
    // AfterDisconnect may have freed the session: only the failure is left to pass on.
    if (failure) std::rethrow_exception(failure);
}

void TCustomDAConnection::EndSession(TSessionEndTurn& turn, TEndKind kind, std::exception_ptr& failure) {
    // From here until the end is over nothing new starts on the session on another thread.
    // The handlers the end runs (the close notices' and BeforeDisconnect) use the session as
    // an application's close or disconnect handlers always did; what they leave open or
    // running the end then closes and stops, with the gate closed to its own thread too, so
    // that nothing runs on over the handles the end frees.
    turn.CloseToOthers();
    // Whatever end was pending is this one; the workers it stops may ask for it again.
    endRunning_ = true;
    endPending_ = false;
    TSessionEndWatch::EndAsked(this);
    // A handler the end runs may free the session: its destructor then finishes the end,
    // and nothing here touches the session again.
    const TLifeWatch alive = life_.Watch();
    TQdConnection* const object = connectionObject_.get();
    if (object) object->SetEnding(true);
    bool over = false;
    const auto finish = [this, object, &over] {
        over = true;
        endPending_ = false;
        endRunning_ = false;
        if (!object) return;
        object->SetEndPending(false);
        object->SetEnding(false);
    };
    platform::TScopeExit ended([alive, &over, &finish] {
        if (!over && alive.Alive()) finish();
    });
    AwaitOtherThreads();
    platform::Attempt(failure, [this] { NotifyClientsOfDisconnect(); });
    if (!alive.Alive()) return;
    if (InState(csReading)) {
        SetConnectOnLoad(false);
        turn.EndOver();
        return;
    }
    if (BeforeDisconnect) {
        // A handler that raises stops a disconnect asked for, which leaves the session
        // connected, as the platform's disconnect does; an end that must happen goes on.
        if (kind == TEndKind::Requested)
            BeforeDisconnect(*this);
        else
            platform::Attempt(failure, [this] { BeforeDisconnect(*this); });
    }
    if (!alive.Alive()) return;
    // The connection closes even when a client fails to let go of it, and a failed log-off
    // has released everything all the same: the session is disconnected.
    platform::Attempt(failure, [this] { NotifyClients(false); });
    if (!alive.Alive()) return;
    // What the handlers of that notice opened or started, closed and stopped once more: their
    // handlers start nothing now.
    turn.CloseToAll();
    platform::Attempt(failure, [this] { NotifyClients(false, TClients::InUse); });
    if (!alive.Alive()) return;
    platform::Attempt(failure, [this] { ReleaseConnection(); });
    if (!alive.Alive()) return;
    finish();
    // A free keeps the session closed until it is gone.
    if (!destroying_) turn.EndOver();
    // It may free the session, or log it on and end it anew: nothing here touches it after.
    if (AfterDisconnect) platform::Attempt(failure, [this] { AfterDisconnect(*this); });
}

void TCustomDAConnection::AwaitOtherThreads() {
    TQdConnection* const object = connectionObject_.get();
    if (!object) return;
    // A break sent before the call reached the server is lost: it is sent again.
    while (!TThreadWork::AwaitNoOtherThread(object, 0)) {
        platform::TestPoint("session-end.awaiting-other-threads");
        object->BreakRunningCall();
        TThreadWork::AwaitNoOtherThread(object, 100);
    }
}

void TCustomDAConnection::EndAfterWork() {
    endPending_ = true;
    if (connectionObject_) connectionObject_->SetEndPending(true);
    TSessionEndWatch::EndAsked(this);
    // Each request waits on its own thread: one pending on a worker's end report never
    // holds back the end this thread asks for.
    TThreadWork::AfterWork([this, session = life_.Watch()] {
        if (session.Alive() && endPending_ && !endRunning_) EndIgnoringErrors();
    });
}

void TCustomDAConnection::FinishPendingEnd() {
    if (!endPending_) return;
    if (HeldHere()) DADatabaseError(SSessionEnding);
    // What fails of an end a failure asked for is moot: the session connects anew.
    EndIgnoringErrors();
}

void TCustomDAConnection::EndIgnoringErrors() {
    // The session is going down after a failure; whatever else fails is moot.
    std::exception_ptr failure;
    TSessionEndTurn turn(this, connectionObject_.get());
    if (turn.Turn() != TSessionEndTurn::Taken) return;
    try {
        EndSession(turn, TEndKind::Required, failure);
    } catch (...) {
    }
}

void TCustomDAConnection::NotifyClientsOfDisconnect() {
    // A client that keeps raising the same fatal error (a dead link) is told once more,
    // not for ever.
    try {
        NotifyClients(false);
    } catch (const EDAError& error) {
        if (!IsFatalConnectionError(error)) throw;
        try {
            NotifyClients(false);
        } catch (const EDAError& again) {
            if (!IsFatalConnectionError(again)) throw;
        }
    }
}

void TCustomDAConnection::PerformConnect() {
    if (InState(csReading)) {
        SetConnectOnLoad(true);
        return;
    }
    if (Connected()) return;
    RefuseConnectWhileEnding();
    FinishPendingEnd();
    // Another thread's end waits for the log-on, or the log-on is refused while it runs.
    const TSessionUse use(connectionObject_.get());
    if (BeforeConnect) BeforeConnect(*this);
    EstablishConnection();
    NotifyClients(true);
    if (AfterConnect) AfterConnect(*this);
}

void TCustomDAConnection::EstablishConnection() {
    Check(connectionObject_ != nullptr, UnitDBAccess, "Session has no connection object");
    TCustomDASQLMonitor::NotifyConnect(SQLMonitorClass(), *this);
    TWaitCursorScope waitCursor;
    connectionObject_->SetUsername(username_.c_str());
    connectionObject_->SetPassword(password_.c_str());
    connectionObject_->SetServer(server_.c_str());
    // A new link: no loss of it told yet.
    lossTold_ = false;
    connectionObject_->Connect();
}

void TCustomDAConnection::ReleaseConnection() {
    // The error handler of the commit or the log-off may free the session: the connection
    // object lives until the call it runs has returned (its work, TThreadWork), and nothing
    // here touches the session after.
    const TLifeWatch alive = life_.Watch();
    std::exception_ptr commitError;
    if (inTransaction_) {
        try {
            // The end's own step: the session is closed to its handlers by now.
            CommitTransaction();
        } catch (...) {
            commitError = std::current_exception();
        }
        if (!alive.Alive()) {
            if (commitError) std::rethrow_exception(commitError);
            return;
        }
    }
    try {
        TCustomDASQLMonitor::NotifyDisconnect(SQLMonitorClass(), *this);
        if (TQdConnection* const object = connectionObject_.get()) {
            const TThreadWork work(object);
            object->Disconnect();
        }
    } catch (const EDAError& error) {
        if (!alive.Alive() || !(destroying_ && IsFatalConnectionError(error))) throw;
    }
    if (!alive.Alive()) return;
    inTransaction_ = false;
    if (!commitError) return;
    try {
        std::rethrow_exception(commitError);
    } catch (const EDAError& error) {
        if (!(destroying_ && IsFatalConnectionError(error))) throw;
    }
}

// ---------------------------------------------------------------- transactions

void TCustomDAConnection::BeginTransaction() {
    Check(connectionObject_ != nullptr, UnitDBAccess, "Session has no connection object");
    const TSessionUse use(connectionObject_.get());
    connectionObject_->StartTransaction();
    inTransaction_ = true;
    connectionObject_->SetProp(prAutoCommit, Variant(false));
}

void TCustomDAConnection::Commit() {
    Check(connectionObject_ != nullptr, UnitDBAccess, "Session has no connection object");
    const TSessionUse use(connectionObject_.get());
    CommitTransaction();
}

void TCustomDAConnection::CommitTransaction() {
    TCustomDASQLMonitor::NotifyCommit(SQLMonitorClass(), *this);
    connectionObject_->Commit();
    inTransaction_ = false;
    connectionObject_->SetProp(prAutoCommit, Variant(autoCommit_));
}

void TCustomDAConnection::Rollback() {
    Check(connectionObject_ != nullptr, UnitDBAccess, "Session has no connection object");
    const TSessionUse use(connectionObject_.get());
    TCustomDASQLMonitor::NotifyRollback(SQLMonitorClass(), *this);
    connectionObject_->Rollback();
    inTransaction_ = false;
    connectionObject_->SetProp(prAutoCommit, Variant(autoCommit_));
}

// ---------------------------------------------------------------- errors and streaming

void TCustomDAConnection::ErrorHook(const EDAError& error, bool& fail, TErrorStep step) {
    // A lost link is told once, by the first call that reaches the application's handler
    // with it: a fatal error of a later call (the end's own steps, a close of what the link
    // took with it, another thread's call that met the loss first but reports it after) is
    // that same failure. A call of the session's thread raises it to its caller alone; a
    // worker's, which has no caller, goes nowhere.
    const bool fatal = IsFatalConnectionError(error);
    const bool told = fatal && step != TErrorStep::Take && (lossTold_ || (step == TErrorStep::TakeAndTell && endRunning_));
    if (told && step == TErrorStep::Tell) fail = false;
    if (fatal && step != TErrorStep::Take && !told) lossTold_ = true;
    // The monitor and the error handler are the application's: they hear of a worker's error
    // on the session's thread, from the worker's end report, not on the worker.
    if (step != TErrorStep::Take) TCustomDASQLMonitor::NotifyError(SQLMonitorClass(), error);
    // A lost link ends the session: at once where the failing call holds nothing of it, else
    // once the failing work has unwound (a worker's, on the thread the session is used on).
    if (step != TErrorStep::Tell && !endRunning_ && fatal) {
        if (HeldHere()) {
            EndAfterWork();
        } else {
            // A handler of the end may free the session: the failing call raises its error
            // all the same, and nobody is left to hear of it.
            const TLifeWatch alive = life_.Watch();
            EndIgnoringErrors();
            if (!alive.Alive()) return;
        }
    }
    if (step == TErrorStep::Take || told || !OnError) return;
    const TCustomDAConnection* const outer = std::exchange(reportingSession, this);
    const platform::TScopeExit reported([outer] { reportingSession = outer; });
    // A copy: the handler may free the session.
    const TDAConnectionErrorEvent handler = OnError;
    handler(*this, error, fail);
}

void TCustomDAConnection::StreamingCompleted() {
    TComponent::StreamingCompleted();
    if (!ConnectOnLoad()) return;
    try {
        Connect();
    } catch (...) {
        SetConnectOnLoad(false);
        throw;
    }
    SetConnectOnLoad(false);
}

void TCustomDAConnection::CopyToTarget(TPersistent& target) const {
    auto* session = dynamic_cast<TCustomDAConnection*>(&target);
    if (!session) {
        TCustomConnection::CopyToTarget(target);
        return;
    }
    session->SetUsername(username_);
    session->SetPassword(password_);
    session->SetServer(server_);
    session->SetLoginPrompt(LoginPrompt());
}

}  // namespace oracle
