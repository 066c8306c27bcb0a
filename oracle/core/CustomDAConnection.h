// TCustomDAConnection: the engine-neutral session component. It holds the log-on
// values, owns one back-end connection object, connects and disconnects through the
// platform's connection component, runs transactions, receives the back end's errors
// (ErrorHook) and keeps its statements and datasets bound to its connection object.
// The Oracle session derives from it and fills the factory operations.
#pragma once

#include <atomic>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "oracle/core/DAError.h"
#include "oracle/core/QdAccess.h"
#include "oracle/core/ThreadWork.h"
#include "platform/CustomConnection.h"
#include "platform/LifeToken.h"

namespace oracle {

class TCustomConnectDialog;
class TCustomDADataSet;
class TCustomDASQL;
class TDASQLMonitorClass;

// Event of the connection object that reports its errors: the argument carries the
// address of a TDAErrorReport.
inline constexpr int evConnectionError = 101;

// The steps of an error's report: the session takes the error where it was raised (its
// monitor hears of it, a lost link ends the session), and the application's handler hears
// of it on the session's thread: a worker's error there, from the worker's end report.
enum class TErrorStep { TakeAndTell, Take, Tell };

// What the connection object hands ErrorHook: the error, the flag that decides whether it
// re-raises it (true) or turns it into a silent abort (cleared), and the steps to take.
struct TDAErrorReport {
    const EDAError* Error;
    bool Fail;
    TErrorStep Step = TErrorStep::TakeAndTell;
};
// The event argument that carries a report, and the report it carries.
platform::Variant ErrorReportArgument(TDAErrorReport& report);
TDAErrorReport& ErrorReportOf(const platform::Variant& argument);

class TCustomDAConnection;

// Whether a session was asked to end on the calling thread, or was freed, since the watch
// began (an end a worker asks for comes with its end report). Watches live on the stack of
// the thread they watch from.
class TSessionEndWatch {
public:
    explicit TSessionEndWatch(const TCustomDAConnection* session);
    ~TSessionEndWatch();
    TSessionEndWatch(const TSessionEndWatch&) = delete;
    TSessionEndWatch& operator=(const TSessionEndWatch&) = delete;
    bool Ended() const;
    // The calling thread asks for the session's end.
    static void EndAsked(const TCustomDAConnection* session);

private:
    const TCustomDAConnection* const session_;
    const platform::TLifeWatch alive_;
    TSessionEndWatch* const outer_;
    bool ended_ = false;
};

class TCustomDAConnection : public platform::TCustomConnection {
public:
    using TDAConnectionErrorEvent = std::function<void(TCustomDAConnection&, const EDAError&, bool& fail)>;

    explicit TCustomDAConnection(platform::TComponent* owner);
    // Runs NewConnectionObject, which a derived session fills.
    void AfterConstruction() override;
    ~TCustomDAConnection() override;
    static const platform::TClassInfo& StaticClassInfo();
    const platform::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Connected: the connection object's state, false as soon as the session is to end
    // (its end waits for work of the session this thread is at) and while it ends, but to
    // the end's own handlers until the end stops what they left; the write accessor connects
    // (with the log-on dialog when needed) or disconnects.
    //
    // A session ends only while the calling thread holds nothing of it (no work of its
    // stores, statements or workers, no hold of its connection's or a command's lock:
    // TThreadWork::Holds), on the thread it is used on: every worker of its datasets and
    // statements is broken and joined, its clients are closed, and then its handles go.
    // Asked for while the thread holds some of it, by a lost link (ErrorHook) or by a
    // disconnect from the session's error handler, the end waits until the thread's
    // outermost work has unwound, and the failing call raises its own error; a worker's
    // waits for its end report. A deliberate disconnect inside such work otherwise (a
    // handler of a fetch or a post) is refused: the work would go on over what the end
    // frees.
    bool Connected() const override;
    void SetConnected(bool value) override;
    void Connect() { SetConnected(true); }
    void Disconnect() { SetConnected(false); }
    // Connects without the log-on dialog.
    void PerformConnect();
    // A pending end runs before the session connects again; not while the thread holds
    // some of the session.
    void FinishPendingEnd();

    // Each is a use of the session (TSessionUse): another thread's end waits for it, or it is
    // refused while such an end runs.
    void Commit();
    void Rollback();
    virtual void BeginTransaction();
    bool InTransaction() const { return inTransaction_; }

    const platform::AnsiString& Username() const { return username_; }
    void SetUsername(const platform::AnsiString& value);
    const platform::AnsiString& Password() const { return password_; }
    void SetPassword(const platform::AnsiString& value);
    const platform::AnsiString& Server() const { return server_; }
    void SetServer(const platform::AnsiString& value);
    bool AutoCommit() const { return autoCommit_; }
    void SetAutoCommit(bool value);
    // Puts log-on values back without disconnecting (a cancelled log-on dialog).
    void RestoreLogOnValues(const platform::AnsiString& username, const platform::AnsiString& password,
                            const platform::AnsiString& server);
    virtual platform::AnsiString ConnectString() const { return platform::AnsiString(); }
    virtual void SetConnectString(const platform::AnsiString&) {}
    TCustomConnectDialog* ConnectDialog() const { return connectDialog_; }
    void SetConnectDialog(TCustomConnectDialog* dialog);
    TDAConnectionErrorEvent OnError;

    // The back-end connection object (none until a session creates one).
    TQdConnection* ConnectionObject() const { return connectionObject_.get(); }
    // Takes the object; the statements and datasets working on the session are bound to it.
    virtual void AttachConnectionObject(std::unique_ptr<TQdConnection> object);

    // Datasets (the platform's client list) and statements (StatementClients).
    void AttachClient(platform::TDataSet* dataSet) override;
    void DetachClient(platform::TDataSet* dataSet) override;
    void AttachStatement(TCustomDASQL* statement);
    void DetachStatement(TCustomDASQL* statement);
    bool HasStatementClient(const TCustomDASQL* statement) const;
    bool HasClient(const platform::TDataSet* dataSet) const;
    int StatementClientCount() const { return static_cast<int>(statementClients_.size()); }

    virtual const TDASQLMonitorClass& SQLMonitorClass() const;
    virtual bool IsFatalConnectionError(const EDAError&) const { return false; }
    // New components working on this session; the caller keeps them.
    virtual std::unique_ptr<TCustomDADataSet> NewDataSet();
    virtual std::unique_ptr<TCustomDASQL> NewSQLObject();

    // To another session: the log-on values and the log-on prompt flag.
    void CopyToTarget(platform::TPersistent& target) const override;
    void StreamingCompleted() override;

    // Whether the session still lives (TSessionEndWatch).
    platform::TLifeWatch LifeWatch() const { return life_.Watch(); }

    // The error hook the connection object calls (event 101): the steps the report asks for.
    void ErrorHook(const EDAError& error, bool& fail, TErrorStep step = TErrorStep::TakeAndTell);

protected:
    virtual void NewConnectionObject() { AttachConnectionObject(nullptr); }
    // Makes ErrorHook see every error of the object: by default as its event 101.
    virtual void InstallErrorHook(TQdConnection& object);
    // The dialog class made when the session has no ConnectDialog of its own.
    virtual std::unique_ptr<TCustomConnectDialog> NewConnectDialog();
    virtual bool NeedsLoginPrompt() const;
    void EstablishConnection() override;
    void ReleaseConnection() override;
    // For the most-derived destructor: disconnects while the session's own operations
    // still exist; a fatal error of the commit or disconnect is dropped, nothing is raised.
    void DisconnectForDestruction();

private:
    bool ObjectConnected() const { return connectionObject_ && connectionObject_->GetConnected(); }
    // Whether the calling thread is at work of the session (TThreadWork).
    bool HeldHere() const { return TThreadWork::Holds(connectionObject_.get()); }
    // Which clients a notice goes to: all, or those that hold something of the session (an
    // open, prepared or executing dataset, a prepared or executing statement).
    enum class TClients { All, InUse };
    // The datasets and statements hear of the connect or disconnect.
    void NotifyClients(bool connecting, TClients clients = TClients::All);
    // The disconnect notice; a fatal error a client raises is dropped and the notice
    // repeated once.
    void NotifyClientsOfDisconnect();
    // A disconnect asked for (Connected := false): ends the session now, or once the
    // thread's work of it has unwound; AfterDisconnect runs once the end is over.
    void EndOnRequest();
    // Whether a BeforeDisconnect that raises stops the end (a disconnect asked for) or the
    // end goes on (a lost link's end, a free).
    enum class TEndKind { Requested, Required };
    // The session's end, now, in the turn the caller took: the clients told and closed,
    // BeforeDisconnect, the clients closed again and what their handlers left closed and
    // stopped, the connection released; whatever end was pending is done with it. Then, the
    // end over (but for a free, which stays closed until the session is gone), AfterDisconnect;
    // not while the session is read, nor once a handler freed it. The failures of its steps
    // go to `failure`, the first kept.
    void EndSession(TSessionEndTurn& turn, TEndKind kind, std::exception_ptr& failure);
    // The commit of Commit, without its use of the session: also the end's own, once the
    // session is closed to the end's handlers.
    void CommitTransaction();
    // "Cannot connect while the session is ending" while an end of the session runs.
    void RefuseConnectWhileEnding() const;
    // Another thread at work on the session, or using it (a statement it runs), unwinds
    // first: the call it runs is broken until it has, and only then do the session's clients
    // close and its handles go. Workers of the session are stopped by their clients' close.
    void AwaitOtherThreads();
    // The end asked for while the thread holds some of the session: the session reads
    // disconnected at once and ends once the thread's outermost work has ended (a worker's
    // end report brings it to the thread the session is used on).
    void EndAfterWork();
    // The end a failure asks for, with the errors of its own steps dropped.
    void EndIgnoringErrors();
    // The end of a session freed while the thread is at work of it (a handler freed it): its
    // clients are told at once (those at work on this thread close once their work has
    // unwound), and its connection object, which the work goes on using, is disconnected and
    // freed once the work has unwound.
    void EndFreedInWork();
    bool ConnectOnLoad() const { return StreamedConnected(); }
    void SetConnectOnLoad(bool value) { SetStreamedConnected(value); }

    std::vector<TCustomDASQL*> statementClients_;
    platform::AnsiString username_;
    platform::AnsiString server_;
    platform::AnsiString password_;
    bool autoCommit_ = true;
    bool inTransaction_ = false;
    // The end runs (on the session's thread); the fatal errors of its own steps, or of the
    // workers it stops, ask for no other.
    std::atomic<bool> endRunning_{false};
    // The session is to end once work of it has unwound (a worker's failing call reaches
    // ErrorHook on the worker).
    std::atomic<bool> endPending_{false};
    // A lost link of the session's current link has reached the application's error
    // handler (or would have, had it one): later reports of it are that same loss.
    std::atomic<bool> lossTold_{false};
    bool destroying_ = false;
    // Freed while the thread was at work of it (EndFreedInWork).
    bool freedInWork_ = false;
    // The free's turn: the session stays closed to every thread until it is gone.
    std::optional<TSessionEndTurn> freeTurn_;
    TCustomConnectDialog* connectDialog_ = nullptr;
    std::unique_ptr<TQdConnection> connectionObject_;
    platform::TLifeToken life_;
};

}  // namespace oracle
