// A session ends after its clients, and only while the thread ending it holds nothing of it:
// a disconnect first stops the background work of its datasets and statements and closes
// them, and only then ends the session and frees its handles; a link lost at a call that
// holds some of the session (a dataset's fetch or post, a call under the connection's lock)
// ends it, as a whole, once that work has unwound, and a disconnect from inside the
// session's own work is refused. The stand-in client refuses every call on a handle of an
// ended session and reports an object instance freed twice (instances of the session's
// duration go with it), so the order shows in its census; the cases that lose a link run
// each in a process of their own under Wine's heap checks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSQLMonitor.h"
#include "oracle/oci/OraSession.h"
#include "standins/oracle/client/StandinControl.h"
#include "standins/oracle/protocol/OraError.h"
#include "tests/oracle/oci/ExecuteSent.h"
#include "tests/oracle/oci/HeldWorkerFetch.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/oracle/oci/WorkerWaitingForTheLock.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TEntryOverride;
using testing::TExecuteSent;
using testing::THeldWorkerFetch;
using testing::TWorkerWaitingForTheLock;

class OraSessionEndTest : public testing::SessionEndTest {};

// ---------------------------------------------------------------- a disconnect stops the work

// A non-blocking query fetches all its rows on a worker when its session disconnects:
// deliberately, or because another call of the session lost the link (a rollback, which
// does not wait for the worker's hold on the connection). The disconnect breaks the worker's
// call, waits for the worker and closes the query before it ends the session: when it
// returns the query is closed, no fetch reaches the client after it, and the client refused
// no call. Waiting instead for the worker's end report left the worker fetching on the ended
// session's freed handles, the query open.
TEST_F(OraSessionEndTest, ADisconnectStopsItsDatasetsBackgroundWorkBeforeTheSessionEnds) {
    const struct {
        const char* disconnect;
        std::function<void(TOraSession&)> disconnecting;
    } cases[] = {
        {"a deliberate disconnect", [](TOraSession& session) { session.Disconnect(); }},
        {"a rollback that loses the link",
         [](TOraSession& session) {
             Hook("rollback:1:drop");
             EXPECT_THROW(session.Rollback(), EOraError);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disconnect);
        auto session = ConnectLinkUser();
        MakeRows(*session, 40, false);
        auto query = Query(*session);
        query->SetNonBlocking(true);
        query->SetFetchAll(true);
        const orastandin::ClientCensus before = orastandin::ReadClientCensus();
        {
            // The open's worker fetches the first block, the fetch of all rows the second (the
            // open's report waits for it) and then the third, held.
            THeldWorkerFetch held(3);
            query->OpenDataSet();
            PumpUntilDone([&] { return held.Holding(); });
            c.disconnecting(*session);
            held.DisconnectReturned();
            EXPECT_FALSE(session->Connected());
            EXPECT_TRUE(held.Broken());
            EXPECT_FALSE(query->Active());
            held.Release();
            query.reset();
            EXPECT_EQ(held.FetchesSinceDisconnect(), 0);
        }
        PumpPending();
        ExpectTheClientAsBefore(before);
        // The stopped work reports no failure of its own.
        EXPECT_EQ(reported_, std::vector<std::string>{});
        DropRows();
    }
}

// ---------------------------------------------------------------- a lost link under the session's lock

// A call of the session's thread fails under the connection's lock while a worker of the
// session (a query's fetch of all rows) waits for that lock: the link drops at a statement's
// execute, at a commit, at another query's open, or the statement fails and the session's
// error handler disconnects. The failing call raises its own error; the session ends once
// the call has given the lock back: the worker is broken and joined, the query closed, and
// the session reads disconnected when the call returns. Ending the session at once, inside
// the call, waited without limit for the worker, which waited for the call's lock. The
// report of the lost link gives the lock back before the session asks for its end: a worker
// that takes the lock then meets the same loss, which is the failing call's and reaches the
// application once (the SQL monitor, which hears of the error first, waits here until that
// worker has ended). The worker's failure used to reach it as a failure of its own, from
// the worker's end report that the end dispatched. A rollback takes no lock: the worker may
// meet the loss the rollback met (ORA-03114, not connected) and take it before the rollback
// reports it; the rollback's ORA-03113 is still the one the error handler hears, and the
// worker's end report drops its own. The error handler used to hear nothing (the worker had
// asked for the end first), and the worker's ORA-03114 reached the application; a worker's
// failing call between the rollback's answer and the read of its error made the rollback
// raise the worker's error.
TEST_F(OraSessionEndTest, AFailureUnderTheSessionsLockEndsItOnceTheLockIsGivenBack) {
    const auto execute = [this](TOraSession& session) {
        Exec(session, "INSERT INTO " + table_ + " (ID, NAME) VALUES (100, 'one more')");
    };
    const struct {
        const char* call;
        const char* hook;
        int code;
        bool disconnectOnError;
        bool workerTakesTheLockFirst;
        std::function<void(TOraSession&)> failing;
        TWorkerWaitingForTheLock::TRollbackLetsGo rollbackLetsGo = TWorkerWaitingForTheLock::AtTheRollbacksErrorRead;
        const char* library = "oci.dll";
    } cases[] = {
        {"a statement's execute", "execute:1:drop", 3113, false, false, execute},
        {"a statement's execute, the worker taking the lock while the loss is reported", "execute:1:drop", 3113,
         false, true, execute},
        {"a commit", "commit:1:drop", 3113, false, false, [](TOraSession& session) { session.Commit(); }},
        {"a rollback, the worker meeting the loss before the rollback reports it", "rollback:1:drop", 3113, false,
         false, [](TOraSession& session) { session.Rollback(); }},
        {"a rollback, the worker meeting the loss before the rollback's error is read", "rollback:1:drop", 3113,
         false, false, [](TOraSession& session) { session.Rollback(); },
         TWorkerWaitingForTheLock::AtTheRollbacksAnswer},
        {"a rollback, the worker meeting the loss before the rollback reports it, version 7", "rollback:1:drop", 3113,
         false, false, [](TOraSession& session) { session.Rollback(); },
         TWorkerWaitingForTheLock::AtTheRollbacksErrorRead, "ociw32.dll"},
        {"a rollback, the worker meeting the loss before the rollback's error is read, version 7", "rollback:1:drop",
         3113, false, false, [](TOraSession& session) { session.Rollback(); },
         TWorkerWaitingForTheLock::AtTheRollbacksAnswer, "ociw32.dll"},
        {"another query's open", "execute:1:drop", 3113, false, false,
         [this](TOraSession& session) { Query(session)->OpenDataSet(); }},
        {"a disconnect from the error handler", "", 942, true, false,
         [](TOraSession& session) { Exec(session, "INSERT INTO NO_SUCH_TABLE VALUES (1)"); }},
    };
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].call; },
        [&](size_t i) { return ThroughClient(cases[i].library); });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.call);
    auto session = ConnectLinkUser();
    MakeRows(*session, 40, false);
    std::vector<int> heard;
    session->OnError = [&heard, &c](TCustomDAConnection& failing, const EDAError& error, bool&) {
        heard.push_back(error.ErrorCode());
        if (c.disconnectOnError) failing.Disconnect();
    };
    auto query = Query(*session);
    query->SetNonBlocking(true);
    query->SetFetchAll(true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    {
        // The open's worker fetches the first block, the fetch of all rows the second and then
        // parks at the third.
        TWorkerWaitingForTheLock scene(static_cast<TOCIConnection&>(*session->ConnectionObject()), 3,
                                       TWorkerWaitingForTheLock::ParkAFetch, c.rollbackLetsGo);
        std::unique_ptr<TOraSQLMonitor> monitor;
        if (c.workerTakesTheLockFirst) {
            monitor = platform::NewUnownedComponent<TOraSQLMonitor>();
            monitor->OnSQL = [](void*, const platform::AnsiString&, TDATraceFlag flag) {
                if (flag != tfError) return;
                EXPECT_TRUE(TWorkerWaitingForTheLock::AwaitTheParkedWorkersEnd(20000));
            };
        }
        query->OpenDataSet();
        PumpUntilDone([&] { return scene.WorkerParked(); });
        if (*c.hook) Hook(c.hook);
        try {
            c.failing(*session);
            ADD_FAILURE() << "the call fails";
        } catch (const EOraError& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
        }
        EXPECT_FALSE(session->Connected());
        EXPECT_FALSE(query->Active());
    }
    query.reset();
    PumpPending();
    ExpectTheClientAsBefore(before);
    // The failing call's error, once; the stopped work reports no failure of its own.
    EXPECT_EQ(heard, std::vector<int>{c.code});
    EXPECT_EQ(reported_, std::vector<std::string>{});
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// A rollback takes no lock: a worker's statement may fail between the rollback's answer and
// the read of the rollback's error, with the rollback's code (here ORA-00904, which the server
// answers the rollback with) and a text of its own. The rollback raises its own error, code
// and text, and the worker's failure reaches the error handler and the application with its
// own, from the worker's end report. On the version 7 interface, which keeps one error text
// per log-on for every call on it, the rollback raised the worker's text.
TEST_F(OraSessionEndTest, ARollbackRaisesItsOwnErrorWhenAWorkersCallFailsBesideIt) {
    const struct {
        const char* client;
        const char* library;
    } cases[] = {{"version 8", "oci.dll"}, {"version 7", "ociw32.dll"}};
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].client; },
        [&](size_t i) { return ThroughClient(cases[i].library); });
    if (!only) return;
    SCOPED_TRACE(cases[*only].client);
    auto session = ConnectLinkUser();
    MakeRows(*session, 1, false);
    // The texts as the client gives them, less a version 8 text's line end.
    std::vector<std::string> heard;
    session->OnError = [&heard](TCustomDAConnection&, const EDAError& error, bool&) {
        heard.push_back(platform::TrimRight(error.what()));
    };
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetNonBlocking(true);
    statement->SetSQLText("UPDATE " + table_ + " SET NO_SUCH_COLUMN = 1");
    const std::string rollbacks = platform::TrimRight(orastandin::OraError(904).Text());
    const std::string workers = "ORA-00904: \"NO_SUCH_COLUMN\": invalid identifier";
    {
        // The statement's worker parks at its execute; the rollback's failure lets it go, and
        // the rollback goes on once the worker has ended.
        TWorkerWaitingForTheLock scene(static_cast<TOCIConnection&>(*session->ConnectionObject()), 1,
                                       TWorkerWaitingForTheLock::ParkAnExecute,
                                       TWorkerWaitingForTheLock::AtTheRollbacksAnswer);
        statement->Execute();
        PumpUntilDone([&] { return scene.WorkerParked(); });
        Hook("rollback:1:fail:904");
        try {
            session->Rollback();
            ADD_FAILURE() << "the rollback fails";
        } catch (const EOraError& error) {
            EXPECT_EQ(error.ErrorCode(), 904);
            EXPECT_EQ(platform::TrimRight(error.Message()), rollbacks);
        }
    }
    PumpPending();
    EXPECT_EQ(heard, (std::vector<std::string>{rollbacks, workers}));
    EXPECT_EQ(reported_, std::vector<std::string>{workers});
    EXPECT_TRUE(session->Connected());
    statement.reset();
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a running statement stopped

// A non-blocking statement's execute is held by the server (as one waiting for another
// session's row lock would be) when the statement is closed, freed or its session
// disconnected: the execute is broken, the worker joined and the execute reported failed
// before that call returns, and nothing of it is reported afterwards. The close used to
// wait for the execute's lock without breaking it (for good, with the server holding it),
// and a disconnect ended the session under the running execute, whose success was then
// reported.
TEST_F(OraSessionEndTest, ARunningNonBlockingStatementIsBrokenByItsCloseFreeOrDisconnect) {
    const struct {
        const char* stop;
        std::function<void(TOraSession&, std::unique_ptr<TOraSQL>&)> stopping;
        bool connectedAfter;
    } cases[] = {
        {"a disconnect", [](TOraSession& session, std::unique_ptr<TOraSQL>&) { session.Disconnect(); }, false},
        {"the statement closed", [](TOraSession&, std::unique_ptr<TOraSQL>& s) { s->Unprepare(); }, true},
        {"the statement freed", [](TOraSession&, std::unique_ptr<TOraSQL>& s) { s.reset(); }, true},
        {"the session freed", [](TOraSession&, std::unique_ptr<TOraSQL>&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        auto session = ConnectLinkUser();
        MakeRows(*session, 1, false);
        const orastandin::ClientCensus before = orastandin::ReadClientCensus();
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(session.get());
        statement->SetNonBlocking(true);
        statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'held' WHERE ID = 1");
        std::vector<bool> executed;
        statement->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
        {
            TExecuteSent sent;
            Hook("execute:1:hold");
            statement->Execute();
            sent.Await();
            if (std::string(c.stop) == "the session freed") {
                session.reset();
                EXPECT_FALSE(statement->Executing());
            } else {
                c.stopping(*session, statement);
                EXPECT_EQ(session->Connected(), c.connectedAfter);
            }
            EXPECT_EQ(executed, std::vector<bool>{false});
            if (statement) {
                EXPECT_FALSE(statement->Executing());
            }
        }
        PumpPending();
        EXPECT_EQ(executed, std::vector<bool>{false});
        statement.reset();
        ExpectTheClientAsBefore(before);
        EXPECT_EQ(reported_, std::vector<std::string>{});
        session.reset();
        DropRows();
    }
}

// A non-blocking statement's execute has succeeded, and its worker has ended, when the
// statement is closed, freed or its session disconnected before the worker's end report is
// dispatched: the statement reports what the server did, a success, once, and the change it
// made stays. The stop reported a failure, and an application that runs a failed statement
// again applied a committed change twice.
TEST_F(OraSessionEndTest, AStoppedStatementReportsWhatTheServerDid) {
    const struct {
        const char* stop;
        std::function<void(TOraSession&, std::unique_ptr<TOraSQL>&)> stopping;
    } cases[] = {
        {"a disconnect", [](TOraSession& session, std::unique_ptr<TOraSQL>&) { session.Disconnect(); }},
        {"the statement closed", [](TOraSession&, std::unique_ptr<TOraSQL>& s) { s->Unprepare(); }},
        {"the statement freed", [](TOraSession&, std::unique_ptr<TOraSQL>& s) { s.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        auto session = ConnectLinkUser();
        MakeRows(*session, 1, false);
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(session.get());
        statement->SetNonBlocking(true);
        statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'done' WHERE ID = 1");
        statement->SetAutoCommit(true);
        std::vector<bool> executed;
        statement->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
        {
            TExecuteSent sent;
            statement->Execute();
            sent.AwaitTheSendersEnd();
        }
        c.stopping(*session, statement);
        EXPECT_EQ(executed, std::vector<bool>{true});
        PumpPending();
        EXPECT_EQ(executed, std::vector<bool>{true});
        statement.reset();
        session.reset();
        EXPECT_EQ(Count(*ConnectLinkUser(), table_, "NAME = 'done'"), 1);
        DropRows();
    }
}

// ---------------------------------------------------------------- another thread's end

// The session's thread runs a blocking statement whose execute the server holds (as one
// waiting for another session's row lock would be) when a second thread disconnects the
// session or frees it. The second thread breaks the execute and waits for the session's
// thread to unwind its work before the session's handles go: the statement fails with the
// break's error, and the heap and the client hold what they held before. The end used to wait
// for the connection's lock and then end the session beside the finishing statement.
TEST_F(OraSessionEndTest, AnotherThreadsEndBreaksTheSessionsWorkFirst) {
    const struct {
        const char* end;
        bool freeTheSession;
    } cases[] = {
        {"a disconnect", false},
        {"the session freed", true},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].end; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.end);
    auto session = ConnectLinkUser();
    MakeRows(*session, 1, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'held' WHERE ID = 1");
    {
        TExecuteSent sent(TExecuteSent::ThisThread);
        Hook("execute:1:hold");
        std::thread ending([&] {
            sent.Await();
            if (c.freeTheSession)
                session.reset();
            else
                session->Disconnect();
        });
        try {
            statement->Execute();
            ADD_FAILURE() << "the execute is broken";
        } catch (const EOraError& error) {
            EXPECT_EQ(error.ErrorCode(), 1013);
        }
        ending.join();
    }
    EXPECT_FALSE(session && session->Connected());
    EXPECT_FALSE(statement->Executing());
    statement.reset();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a disconnect inside the work

// The query's AfterFetch handler disconnects the session, over rows with LOBs and objects
// (with the version 7 interface, plain rows): at the open's first block, at a later one read
// row by row, or at the end of the rest of the rows fetched at once.
// The disconnect is refused with its own error, which fails the fetch; the session and the
// query stay as they were and close normally afterwards. The session used to end inside the
// fetch, under the block being filled: the query's close then freed the object instances
// that had gone with the session a second time (or closed a version 7 cursor on a logged-off
// area), and at the first block the open went on and left the query active.
TEST_F(OraSessionEndTest, ADisconnectFromInsideTheQuerysOwnFetchIsRefused) {
    const auto walk = [](TOraQuery& q) {
        while (!q.Eof()) q.MoveToNext();
    };
    const auto last = [](TOraQuery& q) { q.MoveToLast(); };
    const struct {
        const char* block;
        const char* library;
        bool lobsAndObjects;
        bool openFirst;
        std::function<void(TOraQuery&)> reading;
    } cases[] = {
        {"the open's first block", "oci.dll", true, false, {}},
        {"a later block, row by row", "oci.dll", true, true, walk},
        {"the rest of the rows at once", "oci.dll", true, true, last},
        {"a later block, row by row, version 7", "ociw32.dll", false, true, walk},
        {"the rest of the rows at once, version 7", "ociw32.dll", false, true, last},
    };
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].block; },
        [&](size_t i) { return ThroughClient(cases[i].library); });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.block);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, c.lobsAndObjects);
    auto query = Query(*session);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    if (c.openFirst) query->OpenDataSet();
    query->AfterFetch = [&session](platform::TDataSet&) { session->Disconnect(); };
    try {
        if (c.openFirst)
            c.reading(*query);
        else
            query->OpenDataSet();
        ADD_FAILURE() << "the disconnect is refused";
    } catch (const platform::EDatabaseError& error) {
        EXPECT_STREQ(error.what(), "Cannot disconnect while the session is at work on this thread");
    }
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(query->Active(), c.openFirst);
    query->AfterFetch = nullptr;
    session->Disconnect();
    EXPECT_FALSE(query->Active());
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- no dataset outlives its session

// The session ends inside the query's open, at its first block, from the query's fetch
// handler: a statement of the session loses the link there and the handler goes on past its
// error, or the session's error handler disconnects at a failed statement there, or the
// handler frees the session. The open ends with the query closed and an error that says its
// session ended, and the client holds what it held before. The open went on and returned
// with the query active on the ended session (or on none), and a later disconnect left it so.
TEST_F(OraSessionEndTest, AnOpenWhoseSessionEndedUnderItEndsClosed) {
    const struct {
        const char* end;
        const char* library;
        bool lobsAndObjects;
        const char* statement;
        const char* hook;
        bool disconnectOnError;
        bool freeTheSession;
    } cases[] = {
        {"a statement losing the link", "oci.dll", true, "UPDATE {} SET NAME = 'lost' WHERE ID = 1", "execute:1:drop",
         false, false},
        {"a statement losing the link, version 7", "ociw32.dll", false, "UPDATE {} SET NAME = 'lost' WHERE ID = 1",
         "execute:1:drop", false, false},
        {"the error handler disconnecting at a failed statement", "oci.dll", true,
         "INSERT INTO NO_SUCH_TABLE VALUES (1)", "", true, false},
        {"the session freed", "oci.dll", true, "", "", false, true},
    };
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].end; },
        [&](size_t i) { return ThroughClient(cases[i].library); });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.end);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, c.lobsAndObjects);
    auto query = Query(*session);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    std::vector<int> heard;
    session->OnError = [&heard, &c](TCustomDAConnection& failing, const EDAError& error, bool&) {
        heard.push_back(error.ErrorCode());
        if (c.disconnectOnError) failing.Disconnect();
    };
    bool ended = false;
    query->AfterFetch = [&](platform::TDataSet&) {
        if (std::exchange(ended, true)) return;
        if (c.freeTheSession) {
            session.reset();
            return;
        }
        if (*c.hook) Hook(c.hook);
        std::string statement = c.statement;
        const size_t table = statement.find("{}");
        if (table != std::string::npos) statement.replace(table, 2, table_);
        try {
            Exec(*session, statement);
            ADD_FAILURE() << "the statement fails";
        } catch (const EOraError&) {
        }
    };
    try {
        query->OpenDataSet();
        ADD_FAILURE() << "the open fails";
    } catch (const platform::EDatabaseError& error) {
        EXPECT_STREQ(error.what(), "The session ended while the dataset was opening");
    }
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(session && session->Connected());
    if (session) session->Disconnect();
    EXPECT_FALSE(query->Active());
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- the open's own handlers

// The open's handlers (BeforeOpen, AfterOpen, the open's first AfterScroll) are not the
// store's work: from there the application closes, refreshes, disconnects or reconnects as
// from anywhere else, and the open returns without an error, the query and the session as
// the handler left them. Each was refused while the whole open counted as the store's work.
TEST_F(OraSessionEndTest, TheOpensOwnHandlersMayCloseRefreshOrDisconnect) {
    enum THandler { BeforeOpen, AfterOpen, AfterScroll };
    const struct {
        const char* handler;
        THandler when;
        const char* action;
        std::function<void(TOraSession&, TOraQuery&)> acting;
        bool activeAfter;
        bool connectedAfter;
    } cases[] = {
        {"BeforeOpen", BeforeOpen, "a disconnect", [](TOraSession& s, TOraQuery&) { s.Disconnect(); }, true, true},
        {"BeforeOpen", BeforeOpen, "a reconnect",
         [](TOraSession& s, TOraQuery&) {
             s.Disconnect();
             s.Connect();
         },
         true, true},
        {"AfterOpen", AfterOpen, "a close", [](TOraSession&, TOraQuery& q) { q.CloseDataSet(); }, false, true},
        {"AfterOpen", AfterOpen, "a refresh", [](TOraSession&, TOraQuery& q) { q.RefreshRecords(); }, true, true},
        {"AfterOpen", AfterOpen, "a disconnect", [](TOraSession& s, TOraQuery&) { s.Disconnect(); }, false, false},
        {"AfterOpen", AfterOpen, "a reconnect",
         [](TOraSession& s, TOraQuery&) {
             s.Disconnect();
             s.Connect();
         },
         false, true},
        {"AfterScroll", AfterScroll, "a close", [](TOraSession&, TOraQuery& q) { q.CloseDataSet(); }, false, true},
        {"AfterScroll", AfterScroll, "a refresh", [](TOraSession&, TOraQuery& q) { q.RefreshRecords(); }, true, true},
        {"AfterScroll", AfterScroll, "a disconnect", [](TOraSession& s, TOraQuery&) { s.Disconnect(); }, false,
         false},
        {"AfterScroll", AfterScroll, "a reconnect",
         [](TOraSession& s, TOraQuery&) {
             s.Disconnect();
             s.Connect();
         },
         false, true},
    };
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + c.handler);
        if (!session->Connected()) session->Connect();
        auto query = Query(*session);
        bool acted = false;
        const auto act = [&](platform::TDataSet&) {
            if (!std::exchange(acted, true)) c.acting(*session, *query);
        };
        if (c.when == BeforeOpen) query->BeforeOpen = act;
        if (c.when == AfterOpen) query->AfterOpen = act;
        if (c.when == AfterScroll) query->AfterScroll = act;
        try {
            query->OpenDataSet();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_TRUE(acted);
        EXPECT_EQ(query->Active(), c.activeAfter);
        EXPECT_EQ(session->Connected(), c.connectedAfter);
        if (query->Active()) {
            query->MoveToLast();
            EXPECT_EQ(query->FieldNamed("ID")->ReadAsInteger(), 5);
        }
        query.reset();
    }
    session->Disconnect();
    ExpectTheClientAsBefore(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- one end per lost link

// A worker's open loses the link at its first block and its end report is not dispatched.
// The session reads disconnected at once. Then a fetch of another query, on the session's own
// thread, meets the lost link inside that query's work: the session ends by the time the
// fetch's call returns, both queries closed, without waiting for the worker's report; and so
// does a later lost link inside work once the session has connected anew. The report,
// dispatched at last, leaves the new connection as it is. The first end asked for used to
// swallow every later one: the session read connected, its queries open, until the report
// came.
TEST_F(OraSessionEndTest, EachLostLinkEndsTheSessionWithoutWaitingForAWorkersReport) {
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto blocking = Query(*session);
    blocking->OpenDataSet();
    auto background = Query(*session);
    background->SetNonBlocking(true);
    // The client counts the fetches from the reply to the session's next request (the
    // background open's).
    Hook("fetch:1:drop");
    {
        // Back as soon as the worker runs; the session takes the worker's failing fetch on the
        // worker, whose end report is posted when it ends.
        THeldWorkerFetch worker(1, 0);
        background->OpenDataSet();
        worker.AwaitTheWorkersEnd();
    }
    EXPECT_FALSE(session->Connected());
    EXPECT_THROW(blocking->MoveToLast(), EOraError);
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(blocking->Active());
    EXPECT_FALSE(background->Active());

    session->Connect();
    Hook("fetch:2:drop");
    auto later = Query(*session);
    EXPECT_THROW(
        {
            later->OpenDataSet();
            later->MoveToLast();
        },
        EOraError);
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(later->Active());

    session->Connect();
    PumpPending();
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(reported_, std::vector<std::string>{"ORA-03113: end-of-file on communication channel"});
    session->Disconnect();
    blocking.reset();
    background.reset();
    later.reset();
    ExpectTheClientAsBefore(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a lost link waits for the work

// The link dies at a call of the query's work over rows with LOBs and objects (with the
// version 7 interface, plain rows): a block's fetch, a post, a refresh, a fetch on a worker,
// a LOB's read (whose client call reported its failure to nobody: the session stayed
// connected on a dead link).
// The session disconnects once the work has unwound, in its usual order: the query is
// closed and its statement, locators and object instances freed before the session ends.
// Disconnecting at once, inside the work, ended the session first: the query's close then
// freed the object instances that had gone with the session a second time, and with the
// version 7 interface closed its cursor on a log-on area already logged off.
TEST_F(OraSessionEndTest, ALinkLostInTheStoresWorkEndsTheSessionAfterItsClients) {
    const struct {
        const char* work;
        const char* library;
        bool lobsAndObjects;
        const char* hook;
        bool hookBeforeOpen;
        std::function<void(TOraQuery&)> failing;
    } cases[] = {
        {"the open's first block", "oci.dll", true, "fetch:1:drop", true, [](TOraQuery& q) { q.OpenDataSet(); }},
        {"a later block", "oci.dll", true, "fetch:2:drop", true,
         [](TOraQuery& q) {
             q.OpenDataSet();
             q.MoveToLast();
         }},
        {"the post of an insert", "oci.dll", true, "execute:1:drop", false, PostInsertedRow},
        {"a refresh", "oci.dll", true, "fetch:1:drop", false, [](TOraQuery& q) { q.RefreshRecords(); }},
        {"a background fetch of all rows", "oci.dll", true, "fetch:2:drop", true,
         [](TOraQuery& q) {
             q.SetNonBlocking(true);
             q.SetFetchAll(true);
             q.OpenDataSet();
         }},
        {"a later block, version 7", "ociw32.dll", false, "fetch:2:drop", true,
         [](TOraQuery& q) {
             q.OpenDataSet();
             q.MoveToLast();
         }},
        {"a LOB read", "oci.dll", true, "lobread:1:drop", true,
         [](TOraQuery& q) {
             q.OptionsDS().SetDeferredLobRead(true);
             q.OpenDataSet();
             q.FieldNamed("DOC")->ReadAsString();
         }},
    };
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].work; },
        [&](size_t i) { return ThroughClient(cases[i].library); });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.work);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, c.lobsAndObjects);
    auto query = Query(*session);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    if (!c.hookBeforeOpen) query->OpenDataSet();
    Hook(c.hook);
    try {
        c.failing(*query);
        // A worker's failure reaches the application from its end report.
        PumpUntilDone([&] { return !reported_.empty(); });
        EXPECT_EQ(reported_, std::vector<std::string>{"ORA-03113: end-of-file on communication channel"});
    } catch (const EOraError& error) {
        EXPECT_EQ(error.ErrorCode(), 3113);
    }
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(query->Active());
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a lost link told once

// A non-blocking statement's execute loses the link on its worker. The session's error
// handler hears of it once (ORA-03113), the statement reports its failed execute, and the
// session ends wholly: its disconnect handlers run. The handler also heard ORA-03114 from the
// statement's close inside that report, and AfterDisconnect never ran (the failed log-off on
// the dead link cut the end short).
TEST_F(OraSessionEndTest, ALinkLostByABackgroundStatementIsToldOnceAndEndsTheSession) {
    auto session = ConnectLinkUser();
    MakeRows(*session, 1, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    std::vector<int> heard;
    session->OnError = [&heard](TCustomDAConnection&, const EDAError& error, bool&) { heard.push_back(error.ErrorCode()); };
    std::vector<std::string> disconnects;
    session->BeforeDisconnect = [&disconnects](platform::TCustomConnection&) { disconnects.push_back("before"); };
    session->AfterDisconnect = [&disconnects](platform::TCustomConnection&) { disconnects.push_back("after"); };
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetNonBlocking(true);
    statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'lost' WHERE ID = 1");
    std::vector<bool> executed;
    statement->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
    Hook("execute:1:drop");
    statement->Execute();
    PumpUntilDone([&] { return !executed.empty(); });
    PumpPending();
    EXPECT_EQ(heard, std::vector<int>{3113});
    EXPECT_EQ(executed, std::vector<bool>{false});
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(disconnects, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(reported_, std::vector<std::string>{"ORA-03113: end-of-file on communication channel"});
    statement.reset();
    ExpectTheClientAsBefore(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a pending close overtaken

// A worker's fetch of all rows fails with a fatal error over rows with LOBs and objects; the
// session's disconnect waits for the worker's end report. Before that report is dispatched
// the application closes the query, refreshes it or frees it. Each value the query holds is
// freed once, the query is left as the application asked, and the disconnect then runs when
// the report comes. A close that waited for the worker ran inside the later close (and the
// values of the fetched rows were never freed: the field list was gone by then), or inside
// the refresh, which then reopened the store under a closed query.
TEST_F(OraSessionEndTest, ACloseThatOvertakesAPendingOneFreesEachValueOnce) {
    const struct {
        const char* overtaking;
        std::function<void(std::unique_ptr<TOraQuery>&)> step;
        bool activeAfter;
    } cases[] = {
        {"a close", [](std::unique_ptr<TOraQuery>& q) { q->CloseDataSet(); }, false},
        {"a refresh", [](std::unique_ptr<TOraQuery>& q) { q->RefreshRecords(); }, true},
        {"the query freed", [](std::unique_ptr<TOraQuery>& q) { q.reset(); }, false},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].overtaking; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.overtaking);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, true);
    auto query = Query(*session);
    query->SetNonBlocking(true);
    query->SetFetchAll(true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    {
        // The open's worker fetches the first block, the fetch of all rows the second (the
        // open's report waits for it) and then the third, which fails: held until the open's
        // report has been dispatched, so that nothing but the failing fetch's report can be
        // pending when the query is closed.
        THeldWorkerFetch held(3);
        // A fatal code without a lost link: the refresh can still run.
        Hook("fetch:3:fail:3113");
        query->OpenDataSet();
        PumpUntilDone([&] { return held.Holding(); });
        held.Release();
        // The session takes the worker's failing call on the worker; its end report is
        // posted when it ends.
        held.AwaitTheWorkersEnd();
    }
    c.step(query);
    if (query) {
        EXPECT_EQ(query->Active(), c.activeAfter);
    }
    // The worker's end report, and the session's disconnect after it (the worker's failure is
    // reported only where the close came after the worker's end: a stopped run reports none).
    PumpUntilDone([&] { return !session->Connected(); });
    if (query) {
        EXPECT_FALSE(query->Active());
    }
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

}  // namespace
}  // namespace oracle
