// The application's handlers run on the session's thread holding none of the session's
// locks, so that a handler may stop what it likes: the error of a call that fails under the
// connection's lock is reported once the lock is given back, and a worker's failure reaches
// the session's error handler through its end report, on the session's thread. A handler that
// closes, frees or refreshes a background query, unprepares or frees a background statement,
// or reads a background query to its end returns in bounded time. The cases run each in a
// process of their own under Wine's heap checks (a case that hangs fails when its run is cut
// short).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oracle/core/WaitCursor.h"
#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/SysUtils.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/HeldWorkerFetch.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/oracle/oci/WorkerWaitingForTheLock.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TWorkerWaitingForTheLock;

class OraHandlerStopTest : public testing::SessionEndTest {
protected:
    // A non-blocking statement of the session, its execute let through unless held.
    std::unique_ptr<TOraSQL> BackgroundStatement(TOraSession& session) {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(&session);
        statement->SetNonBlocking(true);
        statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'updated' WHERE ID = 1");
        return statement;
    }
};

// What a handler works on: the background query and the background statement of the case.
struct TBackground {
    std::unique_ptr<TOraQuery> query;
    std::unique_ptr<TOraSQL> statement;
};

// ---------------------------------------------------------------- a failure under the lock

// A statement of the session's thread fails at its execute, under the connection's lock,
// while a worker of the session waits for that lock: a non-blocking query's fetch of all rows
// or a non-blocking statement's execute. The session's error handler stops that worker's work,
// or reads the query to its end. The failing call raises its own error, the handler's stop
// is done by the time it returns, and the client holds what it held before. The handler ran
// inside the failing call's lock: its stop waited for a worker that waited for that lock, for
// good.
TEST_F(OraHandlerStopTest, AHandlerOfAFailureUnderTheLockStopsWhatWaitsForTheLock) {
    const struct {
        const char* handler;
        bool onAStatement;
        const char* hook;
        int code;
        std::function<void(TBackground&)> handling;
        bool activeAfter;
    } cases[] = {
        {"a close of the query after ORA-00942", false, "", 942, [](TBackground& b) { b.query->CloseDataSet(); }, false},
        {"the query freed after ORA-00942", false, "", 942, [](TBackground& b) { b.query.reset(); }, false},
        {"a refresh of the query after ORA-00942", false, "", 942, [](TBackground& b) { b.query->RefreshRecords(); },
         true},
        {"a read of the query to its end after ORA-00942", false, "", 942, [](TBackground& b) { b.query->MoveToLast(); },
         true},
        {"a close of the query after an execute that lost the link", false, "execute:1:drop", 3113,
         [](TBackground& b) { b.query->CloseDataSet(); }, false},
        {"the statement unprepared after ORA-00942", true, "", 942, [](TBackground& b) { b.statement->Unprepare(); },
         false},
        {"the statement freed after ORA-00942", true, "", 942, [](TBackground& b) { b.statement.reset(); }, false},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].handler; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.handler);
    auto session = ConnectLinkUser();
    MakeRows(*session, 40, false);
    TBackground background;
    // The handler hears of a lost link once: its own stop failing at the dead link is the same
    // failure.
    std::vector<int> handled;
    session->OnError = [&](TCustomDAConnection&, const EDAError& error, bool&) {
        handled.push_back(error.ErrorCode());
        if (handled.size() == 1) c.handling(background);
    };
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    {
        auto& connection = static_cast<TOCIConnection&>(*session->ConnectionObject());
        // A query's open fetches the first block on its worker, its fetch of all rows the
        // second and parks at the third; a statement's worker parks at its execute.
        TWorkerWaitingForTheLock scene(connection, c.onAStatement ? 1 : 3,
                                       c.onAStatement ? TWorkerWaitingForTheLock::ParkAnExecute
                                                      : TWorkerWaitingForTheLock::ParkAFetch);
        if (c.onAStatement) {
            background.statement = BackgroundStatement(*session);
            background.statement->Execute();
        } else {
            background.query = Query(*session);
            background.query->SetNonBlocking(true);
            background.query->SetFetchAll(true);
            background.query->OpenDataSet();
        }
        PumpUntilDone([&] { return scene.WorkerParked(); });
        if (*c.hook) Hook(c.hook);
        try {
            Exec(*session, c.code == 942 ? "INSERT INTO NO_SUCH_TABLE VALUES (1)"
                                         : "UPDATE " + table_ + " SET NAME = 'lost' WHERE ID = 2");
            ADD_FAILURE() << "the statement fails";
        } catch (const EOraError& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
        }
        ASSERT_FALSE(handled.empty());
        EXPECT_EQ(handled.front(), c.code);
        EXPECT_EQ(session->Connected(), c.code != 3113);
        if (background.query) {
            EXPECT_EQ(background.query->Active(), c.activeAfter);
        }
        if (background.statement) {
            EXPECT_FALSE(background.statement->Executing());
        }
    }
    PumpPending();
    background.query.reset();
    background.statement.reset();
    ExpectTheClientAsBefore(before);
    // The stopped work reports no failure of its own.
    EXPECT_EQ(reported_, std::vector<std::string>{});
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- a worker's failure

// A worker's call fails: a non-blocking query's fetch of all rows, or a non-blocking
// statement's execute. The session's error handler hears of it on the session's thread, when
// that thread dispatches the worker's end report, and may stop the work, free it, refresh the
// query, clear the fail flag, disconnect or connect anew; the failure then reaches the
// application's exception handler unless the flag was cleared. The handler ran on the worker:
// a close there joined the worker's own thread, for good.
TEST_F(OraHandlerStopTest, AWorkersFailureReachesTheErrorHandlerOnTheSessionsThread) {
    const struct {
        const char* handler;
        bool onAStatement;
        std::function<void(TBackground&, TOraSession&, bool& fail)> handling;
        bool connectedAfter;
        bool activeAfter;
        bool reported;
    } cases[] = {
        {"nothing", false, [](TBackground&, TOraSession&, bool&) {}, true, true, true},
        {"the fail flag cleared", false, [](TBackground&, TOraSession&, bool& fail) { fail = false; }, true, true, false},
        {"a close of the query", false, [](TBackground& b, TOraSession&, bool&) { b.query->CloseDataSet(); }, true, false,
         true},
        {"the query freed", false, [](TBackground& b, TOraSession&, bool&) { b.query.reset(); }, true, false, true},
        {"a refresh of the query", false, [](TBackground& b, TOraSession&, bool&) { b.query->RefreshRecords(); }, true,
         true, true},
        {"a disconnect", false, [](TBackground&, TOraSession& s, bool&) { s.Disconnect(); }, false, false, true},
        {"a reconnect", false,
         [](TBackground&, TOraSession& s, bool&) {
             s.Disconnect();
             s.Connect();
         },
         true, false, true},
        {"the statement unprepared", true, [](TBackground& b, TOraSession&, bool&) { b.statement->Unprepare(); }, true,
         false, true},
        {"the statement freed", true, [](TBackground& b, TOraSession&, bool&) { b.statement.reset(); }, true, false,
         true},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].handler; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.handler);
    auto session = ConnectLinkUser();
    MakeRows(*session, 12, true);
    TBackground background;
    std::vector<DWORD> handlerThreads;
    session->OnError = [&](TCustomDAConnection&, const EDAError& error, bool& fail) {
        handlerThreads.push_back(GetCurrentThreadId());
        EXPECT_EQ(error.ErrorCode(), 942);
        c.handling(background, *session, fail);
    };
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    if (c.onAStatement) {
        background.statement = BackgroundStatement(*session);
        background.statement->SetSQLText("INSERT INTO NO_SUCH_TABLE VALUES (1)");
        background.statement->Execute();
    } else {
        background.query = Query(*session);
        background.query->SetNonBlocking(true);
        background.query->SetFetchAll(true);
        // The client counts the fetches from the reply to the open's execute: the open's first
        // block, the fetch of all rows' first, and its second, which fails.
        Hook("fetch:3:fail:942");
        background.query->OpenDataSet();
    }
    PumpUntilDone([&] { return !handlerThreads.empty(); });
    EXPECT_EQ(handlerThreads, std::vector<DWORD>{GetCurrentThreadId()});
    PumpPending();
    EXPECT_EQ(session->Connected(), c.connectedAfter);
    if (background.query) {
        EXPECT_EQ(background.query->Active(), c.activeAfter);
    }
    if (background.statement) {
        EXPECT_FALSE(background.statement->Executing());
    }
    EXPECT_EQ(reported_, c.reported ? std::vector<std::string>{"ORA-00942: table or view does not exist"}
                                    : std::vector<std::string>{});
    background.query.reset();
    background.statement.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// A worker of the session waits for the connection's lock, which the session's thread holds
// (as a handler running under that lock would): a non-blocking query's fetch of all rows or a
// non-blocking statement's execute. The thread frees the query or the statement there. A free
// cannot be refused as a close is: the lock is given back while the worker is stopped, and the
// free returns with nothing of the worker running on. The query's free went on past the
// refused stop and freed the store under its waiting worker; the statement's refused stop left
// its destructor: the process ended.
TEST_F(OraHandlerStopTest, AQueryOrStatementFreedUnderTheLockStopsItsWorkerFirst) {
    const struct {
        const char* freed;
        bool statement;
    } cases[] = {
        {"a query fetching all rows in the background", false},
        {"a statement executing in the background", true},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].freed; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.freed);
    auto session = ConnectLinkUser();
    MakeRows(*session, 40, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto& connection = static_cast<TOCIConnection&>(*session->ConnectionObject());
    TBackground background;
    {
        // A query's open fetches the first block on its worker, its fetch of all rows the
        // second and parks at the third; a statement's worker parks at its execute. Under the
        // lock the session's commit lets the worker go on to ask for the lock.
        TWorkerWaitingForTheLock scene(connection, c.statement ? 1 : 3,
                                       c.statement ? TWorkerWaitingForTheLock::ParkAnExecute
                                                   : TWorkerWaitingForTheLock::ParkAFetch);
        if (c.statement) {
            background.statement = BackgroundStatement(*session);
            background.statement->Execute();
        } else {
            background.query = Query(*session);
            background.query->SetNonBlocking(true);
            background.query->SetFetchAll(true);
            background.query->OpenDataSet();
        }
        PumpUntilDone([&] { return scene.WorkerParked(); });
        const TConnectionLock held(connection);
        session->Commit();
        background.query.reset();
        background.statement.reset();
    }
    PumpPending();
    EXPECT_TRUE(session->Connected());
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// A worker's call fails and the session's error handler raises an error of the application's
// own in its place (the common idiom): a non-blocking statement's execute, a query's fetch of
// all rows, or that fetch losing the link. The worker's end is not lost with the handler's
// error: the statement reports its failed execute and runs again when asked, the fetch's end
// gives the screen's cursor back, and the session whose link was lost ends with its query
// closed. The application hears of the handler's error. The handler's error used to skip the
// end report and what waited for it: the statement stayed executing for good (every later
// execute returned at once, doing nothing), the cursor stayed the background one, and the
// session read disconnected while its end never ran, its query left open.
TEST_F(OraHandlerStopTest, AnErrorHandlerThatRaisesLosesNothingOfTheWorkersEnd) {
    enum TWork { Execute, FetchAll, FetchAllLosingTheLink };
    const struct {
        const char* work;
        TWork kind;
        int code;
    } cases[] = {
        {"a statement's execute", Execute, 942},
        {"a query's fetch of all rows", FetchAll, 942},
        {"a query's fetch of all rows losing the link", FetchAllLosingTheLink, 3113},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].work; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.work);
    const testing::TTestScreen screen;
    auto session = ConnectLinkUser();
    MakeRows(*session, 12, true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    std::vector<int> heard;
    session->OnError = [&heard](TCustomDAConnection&, const EDAError& error, bool&) {
        heard.push_back(error.ErrorCode());
        throw platform::Exception("the application's own error");
    };
    TBackground background;
    std::vector<bool> executed;
    // No SQL-wait cursor left from the statements before: the background work sets its own.
    WaitCursorTimerCheck(true);
    ASSERT_EQ(ScreenCursor(), crDefault);
    if (c.kind == Execute) {
        background.statement = BackgroundStatement(*session);
        background.statement->SetSQLText("INSERT INTO NO_SUCH_TABLE VALUES (1)");
        background.statement->AfterExecute = [&executed](platform::TComponent&, bool success) {
            executed.push_back(success);
        };
        background.statement->Execute();
    } else {
        background.query = Query(*session);
        background.query->SetNonBlocking(true);
        background.query->SetFetchAll(true);
        // The open's first block, the fetch of all rows' first, and its second, which fails.
        Hook(c.kind == FetchAll ? "fetch:3:fail:942" : "fetch:3:drop");
        background.query->OpenDataSet();
    }
    EXPECT_EQ(ScreenCursor(), crBackground);
    PumpUntilDone([&] { return !reported_.empty(); });
    PumpPending();
    EXPECT_EQ(heard, std::vector<int>{c.code});
    EXPECT_EQ(reported_, std::vector<std::string>{"the application's own error"});
    EXPECT_EQ(ScreenCursor(), crDefault);
    if (c.kind == Execute) {
        EXPECT_EQ(executed, std::vector<bool>{false});
        EXPECT_FALSE(background.statement->Executing());
        background.statement->SetSQLText("UPDATE " + table_ + " SET NAME = 'again' WHERE ID = 1");
        background.statement->Execute();
        PumpUntilDone([&] { return executed.size() == 2; });
        EXPECT_EQ(executed, (std::vector<bool>{false, true}));
    } else {
        EXPECT_EQ(session->Connected(), c.kind == FetchAll);
        EXPECT_EQ(background.query->Active(), c.kind == FetchAll);
    }
    background.query.reset();
    background.statement.reset();
    session->OnError = nullptr;
    session->Disconnect();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

}  // namespace
}  // namespace oracle

namespace oracle {
namespace {

// ---------------------------------------------------------------- a stop inside the work

// A handler inside the query's own work (a fetch handler, or the error handler of the
// query's own failing fetch or post) closes or refreshes the query, over rows with LOBs and
// objects: the stop is refused with its own error, and the query stays as it was.
TEST_F(OraHandlerStopTest, AStopFromInsideTheQuerysOwnWorkIsRefused) {
    const auto walk = [](TOraQuery& q) {
        while (!q.Eof()) q.MoveToNext();
    };
    const struct {
        const char* handler;
        // A fetch's failure counts from the open's reply, a post's from the open's end.
        const char* fetchHook;
        const char* postHook;
        bool fromTheErrorHandler;
        std::function<void(TOraQuery&)> stopping;
        std::function<void(TOraQuery&)> working;
    } cases[] = {
        {"a close from the open's fetch handler", "", "", false, [](TOraQuery& q) { q.CloseDataSet(); }, {}},
        {"a close from a later block's fetch handler", "", "", false, [](TOraQuery& q) { q.CloseDataSet(); }, walk},
        {"a refresh from a later block's fetch handler", "", "", false, [](TOraQuery& q) { q.RefreshRecords(); },
         walk},
        {"a close from the error handler of a failing fetch", "fetch:2:fail:942", "", true,
         [](TOraQuery& q) { q.CloseDataSet(); }, walk},
        {"a refresh from the error handler of a failing fetch", "fetch:2:fail:942", "", true,
         [](TOraQuery& q) { q.RefreshRecords(); }, walk},
        {"a close from the error handler of a failing post", "", "execute:1:fail:942", true,
         [](TOraQuery& q) { q.CloseDataSet(); }, PostInsertedRow},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].handler; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.handler);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, true);
    auto query = Query(*session);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    std::vector<std::string> refused;
    const auto stop = [&] {
        try {
            c.stopping(*query);
        } catch (const platform::EDatabaseError& error) {
            refused.push_back(error.what());
            throw;
        }
    };
    const auto handle = [&] {
        if (c.fromTheErrorHandler)
            session->OnError = [&](TCustomDAConnection&, const EDAError&, bool&) { stop(); };
        else
            query->AfterFetch = [&](platform::TDataSet&) { stop(); };
    };
    if (*c.fetchHook) Hook(c.fetchHook);
    if (c.working) {
        query->OpenDataSet();
        handle();
    } else {
        handle();
    }
    if (*c.postHook) Hook(c.postHook);
    try {
        if (c.working)
            c.working(*query);
        else
            query->OpenDataSet();
        ADD_FAILURE() << "the stop is refused";
    } catch (const platform::EDatabaseError& error) {
        EXPECT_STREQ(error.what(), "Cannot close or refresh the dataset while it is at work on this thread");
    }
    EXPECT_EQ(refused, std::vector<std::string>{"Cannot close or refresh the dataset while it is at work on this thread"});
    EXPECT_EQ(query->Active(), static_cast<bool>(c.working));
    query->AfterFetch = nullptr;
    session->OnError = nullptr;
    query->CloseDataSet();
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

}  // namespace
}  // namespace oracle

namespace oracle {
namespace {

// ---------------------------------------------------------------- a break that fails

// The client's break fails after it has done its work: with an error status at the version 8
// call level, with a lost link's code at the version 7 one.
class TFailingBreak {
public:
    TFailingBreak()
        : break_(Oci.OCIBreak, testing::IfBound(Oci.OCIBreak, Arm())),
          break7_(Oci.obreak, testing::IfBound(Oci.obreak, &Break7)) {}

private:
    static oci::OCIBreakProc Arm() {
        saved_ = Oci.OCIBreak;
        saved7_ = Oci.obreak;
        return &Break;
    }
    static oci::sword OCI_CALL Break(void* handle, oci::OCIError* error) {
        saved_(handle, error);
        return oci::OCI_ERROR;
    }
    static oci::sword OCI_CALL Break7(oci::Lda_Def* logOn) {
        saved7_(logOn);
        return -3113;
    }
    static inline oci::OCIBreakProc saved_ = nullptr;
    static inline oci::obreakProc saved7_ = nullptr;
    testing::TEntryOverride<oci::OCIBreakProc> break_;
    testing::TEntryOverride<oci::obreakProc> break7_;
};

// A close of a query whose worker's fetch the client holds breaks the fetch, and the break
// itself fails: the stop handles that failure itself. The close returns with the query
// closed, the session's error handler hears nothing and the session stays connected. The
// break's failure went through the session's error hook on the closing thread: its handler
// heard of it, and at the version 7 call level the lost link's code ended the session inside
// the close.
TEST_F(OraHandlerStopTest, ABreaksOwnFailureReachesNoErrorHandler) {
    const char* const libraries[] = {"oci.dll", "ociw32.dll"};
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(libraries), [&](size_t i) { return std::string("through ") + libraries[i]; },
        [&](size_t i) { return ThroughClient(libraries[i]); });
    if (!only) return;
    SCOPED_TRACE(libraries[*only]);
    auto session = ConnectLinkUser();
    MakeRows(*session, 12, false);
    std::vector<int> handled;
    session->OnError = [&handled](TCustomDAConnection&, const EDAError& error, bool&) {
        handled.push_back(error.ErrorCode());
    };
    auto query = Query(*session);
    query->SetNonBlocking(true);
    query->SetFetchAll(true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    {
        // The open's worker fetches the first block, the fetch of all rows the second and the
        // third, held until the close breaks it.
        testing::THeldWorkerFetch held(3);
        query->OpenDataSet();
        PumpUntilDone([&] { return held.Holding(); });
        const TFailingBreak failing;
        query->CloseDataSet();
        EXPECT_TRUE(held.Broken());
    }
    EXPECT_FALSE(query->Active());
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(handled, std::vector<int>{});
    PumpPending();
    EXPECT_EQ(reported_, std::vector<std::string>{});
    query.reset();
    ExpectTheClientAsBefore(before);
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

}  // namespace
}  // namespace oracle
