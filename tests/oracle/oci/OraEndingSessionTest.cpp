// A session's end is one gate. From the moment it begins (a disconnect, a lost link's end,
// another thread's end) until it has finished, nothing new starts on the session: an execute,
// an open, a fetch, a worker or a connect is refused with its own error, also from a handler
// the end itself runs (the report of the statement it stopped, a close handler), and the end
// returns with nothing of the session running. Two ends of one session at once are one: the
// second waits for the first, and so does a free. Another thread may end the session while
// its thread is at work on it: the end breaks the call that thread runs and waits for its work
// to unwind, a handler's included, and what that thread starts during the end is refused and
// after it runs on a fresh log-on. The stand-in client refuses every call on a handle of an
// ended session, so its census shows what ran on; the cases run each in a process of their own
// under Wine's heap checks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/TextFile.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/ExecuteSent.h"
#include "tests/oracle/oci/HeldWorkerFetch.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::ConnectRefused;
using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TExecuteSent;
using testing::THeldWorkerExecute;
using testing::THeldWorkerFetch;
using testing::TSignal;
using testing::WorkRefused;

class OraEndingSessionTest : public testing::SessionEndTest {};

// ---------------------------------------------------------------- nothing new starts

// A non-blocking statement's execute is held when the session ends: by a disconnect, or by
// the end that another call's lost link asks for (a rollback). The end stops the statement
// and reports its execute failed, and the report's handler starts new work there: it runs the
// statement again (the retry-on-failure pattern), runs another statement, opens the query the
// end has closed or connects the session again. Each is refused with its own error, since a
// retry there would have the end stop it again and again. The query's own close handler, by
// contrast, may reopen it while the end closes its clients (or meets the dead link); the end
// then closes it once more, and that last close handler's reopen is refused. Either way the
// end returns with the session disconnected and nothing of it running, nothing reaches the
// client afterwards, and the session then connects and runs the statement as any
// disconnected session does. The retry used to start a worker on the ending session, which
// still read connected: the worker's calls reached the client on the freed handles after the
// disconnect had returned, or logged the session on again behind the application's back.
TEST_F(OraEndingSessionTest, NoWorkStartsOnASessionWhileItEnds) {
    struct TScene {
        TOraSession& session;
        TOraSQL& running;
        TOraSQL& other;
        TOraQuery& query;
    };
    // What the handler met each time it ran: "ran", or the error it was refused with.
    using TMet = std::vector<std::string>;
    const TMet lastReopenRefused{"ran", "ran", "ran", "ran", WorkRefused};
    const TMet deadLink{"ORA-03114: not connected to ORACLE"};
    const struct {
        const char* handler;
        TMet disconnectMet;
        TMet lostLinkMet;
        bool onClose;  // else on the stopped statement's report
        std::function<void(TScene&)> starting;
    } handlers[] = {
        {"the stopped statement run again", {WorkRefused}, {WorkRefused}, false,
         [](TScene& s) { s.running.Execute(); }},
        {"another statement run", {WorkRefused}, {WorkRefused}, false, [](TScene& s) { s.other.Execute(); }},
        {"the closed query opened", {WorkRefused}, {WorkRefused}, false, [](TScene& s) { s.query.OpenDataSet(); }},
        {"the session connected", {ConnectRefused}, {ConnectRefused}, false, [](TScene& s) { s.session.Connect(); }},
        // Each notice closes and unprepares the query: two closes each, then the last one.
        {"the query reopened by its close handler", lastReopenRefused, deadLink, true,
         [](TScene& s) { s.query.OpenDataSet(); }},
    };
    // The server holds the execute for a disconnect, whose break it then fails; for a lost
    // link the client holds it, since it sends one call of a connection at a time and the
    // rollback that loses the link must reach the server.
    const struct {
        const char* end;
        bool heldByTheServer;
        std::function<void(TOraSession&)> ending;
    } ends[] = {
        {"a disconnect", true, [](TOraSession& session) { session.Disconnect(); }},
        {"a lost link", false,
         [](TOraSession& session) {
             Hook("rollback:1:drop");
             EXPECT_THROW(session.Rollback(), EOraError);
         }},
    };
    const size_t endCount = std::size(ends);
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(handlers) * endCount,
        [&](size_t i) { return std::string(handlers[i / endCount].handler) + ", " + ends[i % endCount].end; });
    if (!only) return;
    const auto& h = handlers[*only / endCount];
    const auto& e = ends[*only % endCount];
    SCOPED_TRACE(std::string(h.handler) + ", " + e.end);
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->OpenDataSet();
    auto running = Statement(*session, "UPDATE " + table_ + " SET NAME = 'held' WHERE ID = 1", true);
    auto other = Statement(*session, "UPDATE " + table_ + " SET NAME = 'other' WHERE ID = 2", false);
    TScene scene{*session, *running, *other, *query};
    TMet met;
    const auto start = [&] {
        try {
            h.starting(scene);
            met.push_back("ran");
        } catch (const platform::EDatabaseError& error) {
            met.push_back(platform::TrimRight(error.what()));
        }
    };
    std::vector<bool> executed;
    running->AfterExecute = [&](platform::TComponent&, bool success) {
        executed.push_back(success);
        if (!h.onClose && !success) start();
    };
    if (h.onClose) query->AfterClose = [&](platform::TDataSet&) { start(); };
    if (e.heldByTheServer) {
        TExecuteSent sent;
        Hook("execute:1:hold");
        running->Execute();
        sent.Await();
        e.ending(*session);
    } else {
        THeldWorkerExecute held;
        running->Execute();
        held.AwaitHolding();
        e.ending(*session);
    }
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(running->Executing());
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(met, e.heldByTheServer ? h.disconnectMet : h.lostLinkMet);
    EXPECT_EQ(executed, std::vector<bool>{false});
    PumpPending();
    EXPECT_EQ(executed, std::vector<bool>{false});

    query->AfterClose = nullptr;
    session->Connect();
    running->Execute();
    PumpUntilDone([&] { return executed.size() == 2; });
    EXPECT_EQ(executed, (std::vector<bool>{false, true}));
    EXPECT_EQ(Count(*session, table_, "NAME = 'held'"), 1);
    query.reset();
    running.reset();
    other.reset();
    session->Disconnect();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// A non-blocking statement fails on its worker while its session reads ending, so that the
// worker keeps the failure to itself (a stop reports it): the worker's end report tells the
// statement's handler it failed. It said the statement had run.
TEST_F(OraEndingSessionTest, AWorkersFailureKeptForAnEndIsReportedAsAFailure) {
    auto session = ConnectLinkUser();
    auto statement = Statement(*session, "INSERT INTO NO_SUCH_TABLE VALUES (1)", true);
    std::vector<bool> executed;
    statement->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
    session->ConnectionObject()->SetEnding(true);
    statement->Execute();
    PumpUntilDone([&] { return !executed.empty(); });
    session->ConnectionObject()->SetEnding(false);
    EXPECT_EQ(executed, std::vector<bool>{false});
    EXPECT_FALSE(statement->Executing());
    EXPECT_EQ(reported_, std::vector<std::string>{});
}

// ---------------------------------------------------------------- logging on again

// A statement's execute loses the link, blocking or on its worker, and the application logs
// the session on again: from OnError, from AfterDisconnect, or by running the next statement,
// which connects by itself. OnError hears of a blocking call's loss while the failing call
// still holds the session, whose end waits for that call to unwind: a log-on there is refused,
// and the session ends as the call unwinds (AfterDisconnect, or the next call, logs on).
// A worker's loss reaches OnError from its end report, where the end runs first. AfterDisconnect
// runs once the end is over: a log-on there works, and so does a disconnect after it, which is
// an end of its own. AfterDisconnect's log-on used to be refused as made while the session
// ends, and its disconnect taken for the end that was running.
TEST_F(OraEndingSessionTest, ALostLinksSessionLogsOnAgainFromItsHandlersOrTheNextCall) {
    enum TRoad { FromOnError, FromAfterDisconnect, OnAndOffInAfterDisconnect, ByTheNextCall };
    const struct {
        const char* road;
        TRoad kind;
        std::string blockingMet;  // what the log-on met: "ran", or its refusal
        std::string workerMet;
    } roads[] = {
        {"OnError connects", FromOnError, ConnectRefused, "ran"},
        {"AfterDisconnect connects", FromAfterDisconnect, "ran", "ran"},
        {"AfterDisconnect connects and disconnects", OnAndOffInAfterDisconnect, "ran", "ran"},
        {"the next statement connects by itself", ByTheNextCall, "ran", "ran"},
    };
    const struct {
        const char* loss;
        bool worker;
    } losses[] = {{"a blocking execute", false}, {"a worker's execute", true}};
    const size_t lossCount = std::size(losses);
    const std::optional<size_t> only = testsupport::HeapCheckedCase(std::size(roads) * lossCount, [&](size_t i) {
        return std::string(roads[i / lossCount].road) + ", " + losses[i % lossCount].loss;
    });
    if (!only) return;
    const auto& r = roads[*only / lossCount];
    const auto& l = losses[*only % lossCount];
    SCOPED_TRACE(std::string(r.road) + ", " + l.loss);
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    std::vector<std::string> met;
    const auto logOn = [&] {
        try {
            session->Connect();
            met.push_back(session->Connected() ? "ran" : "not connected");
        } catch (const platform::EDatabaseError& error) {
            met.push_back(platform::TrimRight(error.what()));
        }
    };
    int afterDisconnects = 0;
    session->OnError = [&](TCustomDAConnection&, const EDAError&, bool&) {
        if (r.kind == FromOnError && met.empty()) logOn();
    };
    session->AfterDisconnect = [&](platform::TCustomConnection&) {
        if (++afterDisconnects > 1) return;
        if (r.kind == FromAfterDisconnect || r.kind == OnAndOffInAfterDisconnect) logOn();
        if (r.kind == OnAndOffInAfterDisconnect) session->Disconnect();
    };
    auto lost = Statement(*session, "UPDATE " + table_ + " SET NAME = 'lost' WHERE ID = 1", l.worker);
    std::vector<bool> executed;
    lost->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
    Hook("execute:1:drop");
    if (l.worker) {
        lost->Execute();
        PumpUntilDone([&] { return !executed.empty(); });
    } else {
        EXPECT_THROW(lost->Execute(), EOraError);
    }
    EXPECT_EQ(executed, std::vector<bool>{false});
    if (r.kind == ByTheNextCall) {
        EXPECT_FALSE(session->Connected());
        auto next = Statement(*session, "UPDATE " + table_ + " SET NAME = 'next' WHERE ID = 2", false);
        next->Execute();
        met.push_back(session->Connected() ? "ran" : "not connected");
    }
    EXPECT_EQ(met, std::vector<std::string>{l.worker ? r.workerMet : r.blockingMet});
    EXPECT_EQ(afterDisconnects, r.kind == OnAndOffInAfterDisconnect ? 2 : 1);
    // Where the log-on was refused the session has ended; else it runs on the new link, but
    // where AfterDisconnect ended it again.
    const bool connected = met.front() == "ran" && r.kind != OnAndOffInAfterDisconnect;
    EXPECT_EQ(session->Connected(), connected);
    if (!session->Connected()) session->Connect();
    lost->Execute();
    PumpUntilDone([&] { return executed.size() == 2; });
    EXPECT_EQ(executed, (std::vector<bool>{false, true}));
    PumpPending();
    lost.reset();
    session->Disconnect();
    ExpectTheClientAsBefore(before);
    EXPECT_EQ(reported_, l.worker ? std::vector<std::string>{"ORA-03113: end-of-file on communication channel"}
                                  : std::vector<std::string>{});
    testsupport::ExpectHeapsWhole();
    session.reset();
    DropRows();
}

// BeforeDisconnect raises. A disconnect asked for stops there, as the platform's disconnect
// does: it raises the handler's error and leaves the session connected (its query closed by
// the notice before), on this thread or another. An end that must happen goes on past it: a
// lost link's, whose failing call raises the loss and whose AfterDisconnect runs, and a
// free's. A lost link's end used to stop there too, the session reading connected on the dead
// link and AfterDisconnect never told.
TEST_F(OraEndingSessionTest, ARaisingBeforeDisconnectStopsOnlyADisconnectAskedFor) {
    enum TEnd { Disconnect, AnotherThreadsDisconnect, LostLink, Free };
    const struct {
        const char* end;
        TEnd kind;
        std::string raised;
        bool connectedAfter;
    } ends[] = {
        {"a disconnect", Disconnect, "the handler's veto", true},
        {"another thread's disconnect", AnotherThreadsDisconnect, "the handler's veto", true},
        {"a lost link", LostLink, "ORA-3113", false},
        {"a free", Free, "", false},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(ends), [&](size_t i) { return ends[i].end; });
    if (!only) return;
    const auto& e = ends[*only];
    SCOPED_TRACE(e.end);
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->OpenDataSet();
    int afterDisconnects = 0;
    session->BeforeDisconnect = [](platform::TCustomConnection&) { throw platform::EDatabaseError("the handler's veto"); };
    session->AfterDisconnect = [&afterDisconnects](platform::TCustomConnection&) { ++afterDisconnects; };
    std::string raised;
    try {
        switch (e.kind) {
            case Disconnect:
                session->Disconnect();
                break;
            case AnotherThreadsDisconnect:
                raised = DisconnectFromAnotherThread(*session);
                break;
            case LostLink: {
                auto lost = Statement(*session, "UPDATE " + table_ + " SET NAME = 'lost' WHERE ID = 1", false);
                Hook("execute:1:drop");
                lost->Execute();
                break;
            }
            case Free:
                session.reset();
                break;
        }
    } catch (const EOraError& error) {
        raised = "ORA-" + std::to_string(error.ErrorCode());
    } catch (const std::exception& error) {
        raised = platform::TrimRight(error.what());
    }
    EXPECT_EQ(raised, e.raised);
    EXPECT_FALSE(query->Active());
    if (session) {
        EXPECT_EQ(session->Connected(), e.connectedAfter);
        EXPECT_EQ(afterDisconnects, e.connectedAfter ? 0 : 1);
        // The session works on, logged on as it was or anew.
        Exec(*session, "UPDATE " + table_ + " SET NAME = 'on' WHERE ID = 2");
        session->BeforeDisconnect = nullptr;
        session->Disconnect();
    }
    query.reset();
    session.reset();
    ExpectNothingLeft(before);
    DropRows();
}

// ---------------------------------------------------------------- two ends at once

// Two threads end one session at once, round after round: an idle session, a session whose
// query fetches all its rows on a worker (held in the client, so that both ends meet it), or
// the session's thread frees the session while another thread's disconnect runs. The second
// end waits for the first and returns with it, the free waits for the disconnect, and the
// client holds what it held before. Both ends used to run side by side: an access violation in
// the client in the first or second round.
TEST_F(OraEndingSessionTest, TwoEndsOfOneSessionAtOnceAreOne) {
    enum TScene { Idle, Fetching, Freed };
    const struct {
        const char* ends;
        TScene scene;
        int rounds;
    } cases[] = {
        {"two disconnects of an idle session", Idle, 20},
        {"two disconnects while a worker fetches", Fetching, 5},
        {"the session freed while another thread disconnects", Freed, 20},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].ends; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.ends);
    MakeRows(*ConnectLinkUser(), 12, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    for (int round = 0; round < c.rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto session = ConnectLinkUser();
        auto query = Query(*session);
        std::optional<THeldWorkerFetch> held;
        if (c.scene == Fetching) {
            query->SetNonBlocking(true);
            query->SetFetchAll(true);
            // The open's first block, the fetch of all rows' first, and its second, held.
            held.emplace(3);
            query->OpenDataSet();
            PumpUntilDone([&] { return held->Holding(); });
        } else {
            query->OpenDataSet();
        }
        std::atomic<int> failed{0};
        const auto disconnect = [&] {
            try {
                session->Disconnect();
            } catch (const std::exception&) {
                ++failed;
            }
        };
        if (c.scene == Freed) {
            TSignal ending;
            session->BeforeDisconnect = [&ending](platform::TCustomConnection&) { ending.Set(); };
            std::thread other(disconnect);
            ending.Await();
            session.reset();
            other.join();
        } else {
            TSignal go;
            std::thread first([&] {
                go.Await();
                disconnect();
            });
            std::thread second([&] {
                go.Await();
                disconnect();
            });
            go.Set();
            first.join();
            second.join();
            EXPECT_FALSE(session->Connected());
        }
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(query->Active());
        if (held) {
            EXPECT_TRUE(held->Broken());
            held.reset();
        }
        PumpPending();
        query.reset();
        session.reset();
    }
    ExpectNothingLeft(before);
    DropRows();
}

// ---------------------------------------------------------------- another thread's end

// Another thread disconnects the session while the session's thread goes on working: it runs
// a blocking statement (prepared anew each time, or kept prepared), or opens and closes a
// query, in a loop. Each call of the session's
// thread runs, is broken by the end (ORA-01013) or is refused while the end runs (a close
// waits for the end, which closes the query too); once the disconnect has returned, the calls
// log the session on again and run. Nothing reaches the
// client on the ended session's handles, and the heap stays whole. The session's thread's
// next call used to start between the end's wait for it and the release of the handles: an
// access violation in the first round.
TEST_F(OraEndingSessionTest, AnotherThreadsEndMeetsTheSessionsThreadGoingOn) {
    enum TWork { Statements, PreparedStatement, OpenAndClose };
    const struct {
        const char* work;
        TWork kind;
    } cases[] = {
        {"blocking statements in a loop", Statements},
        {"a prepared statement run in a loop", PreparedStatement},
        {"a query opened and closed in a loop", OpenAndClose},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].work; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.work);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'looped' WHERE ID = 1", false);
    auto query = Query(*session);
    const auto work = [&] {
        // A prepared statement runs without logging on: the end unprepares it.
        if (c.kind == PreparedStatement && !statement->Prepared()) statement->Prepare();
        if (c.kind != OpenAndClose) {
            statement->Execute();
            return;
        }
        query->OpenDataSet();
        query->CloseDataSet();
    };
    TSignal working;
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        working.Await();
        session->Disconnect();
        ended = true;
    });
    std::map<std::string, int> outcomes;
    int runsAfterTheEnd = 0;
    for (int round = 0; runsAfterTheEnd < 3 && round < 10000; ++round) {
        const bool after = ended;
        std::string outcome = "ran";
        try {
            work();
        } catch (const EOraError& error) {
            outcome = "ORA-" + std::to_string(error.ErrorCode());
        } catch (const platform::EDatabaseError& error) {
            outcome = error.what();
        }
        ++outcomes[outcome];
        if (after) {
            EXPECT_EQ(outcome, "ran") << "a call after the end";
            ++runsAfterTheEnd;
        }
        working.Set();
    }
    ending.join();
    const std::set<std::string> expected{"ran", "ORA-1013", WorkRefused, ConnectRefused};
    for (const auto& [outcome, count] : outcomes) EXPECT_TRUE(expected.count(outcome)) << outcome << " x" << count;
    EXPECT_EQ(runsAfterTheEnd, 3);
    EXPECT_TRUE(session->Connected());
    statement.reset();
    query.reset();
    session->Disconnect();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// Another thread disconnects the session while the session's thread is inside a handler of
// its work, not a server call: the fetch handler of the query's open or of a later block, the
// scroll handler of a move to the last record, or the after-execute handler of a blocking
// statement. No break can end that: the end waits for the handler to return and the work to
// unwind, and only then closes the query. The handler waits a while for a disconnect that
// would return under it. The end used to return while the handler still ran, having closed
// the query under it; after a later block's fetch it closed the query while the move went on
// filling the buffers the close had freed (a free block overwritten, seen under load).
TEST_F(OraEndingSessionTest, AnotherThreadsEndWaitsForTheSessionsThreadInAHandler) {
    enum TWork { OpenFetch, LaterFetch, LaterScroll, AfterExecute };
    const struct {
        const char* handler;
        TWork work;
    } cases[] = {
        {"the fetch handler of the open", OpenFetch},
        {"the fetch handler of a later block", LaterFetch},
        {"the scroll handler of a move to the last record", LaterScroll},
        {"the after-execute handler of a statement", AfterExecute},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].handler; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.handler);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, true);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'handled' WHERE ID = 1", false);
    if (c.work == LaterFetch || c.work == LaterScroll) query->OpenDataSet();
    TSignal inHandler, endCalled, endReturned;
    bool handled = false;
    bool endReturnedInTheHandler = false;
    const auto handler = [&] {
        if (std::exchange(handled, true)) return;
        inHandler.Set();
        endCalled.Await();
        endReturnedInTheHandler = endReturned.AwaitFor(500);
        if (c.work == LaterFetch || c.work == LaterScroll) {
            EXPECT_TRUE(query->Active());
        }
    };
    if (c.work == LaterScroll)
        query->AfterScroll = [&](platform::TDataSet&) { handler(); };
    else
        query->AfterFetch = [&](platform::TDataSet&) { handler(); };
    statement->AfterExecute = [&](platform::TComponent&, bool) { handler(); };
    std::thread ending([&] {
        inHandler.Await();
        endCalled.Set();
        session->Disconnect();
        endReturned.Set();
    });
    if (c.work == OpenFetch) query->OpenDataSet();
    if (c.work == LaterFetch || c.work == LaterScroll) query->MoveToLast();
    if (c.work == AfterExecute) statement->Execute();
    ending.join();
    EXPECT_TRUE(handled);
    EXPECT_FALSE(endReturnedInTheHandler);
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(query->Active());
    query.reset();
    statement.reset();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// Another thread disconnects the session while a non-blocking statement's execute takes a
// while in the server, and the session's thread goes on dispatching its messages. The end
// stops the statement (it waits for the worker, whose execute ends meanwhile) and reports its
// execute; the worker's own end report, which the session's thread dispatches while the end
// runs, waits for that end and is then dropped: the statement reports its execute once. The
// session's thread used to run the worker's report beside the end's stop, which had not yet
// dropped it, and the statement reported twice, on both threads. Which of the two comes first
// is a race; the rounds make the double report all but certain where it can occur.
TEST_F(OraEndingSessionTest, AnotherThreadsEndReportsTheStatementItStopsOnce) {
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(1, [](size_t) { return "another thread's end of a delayed execute"; });
    if (!only) return;
    auto session = ConnectLinkUser();
    MakeRows(*session, 1, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    for (int round = 0; round < 10 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!session->Connected()) session->Connect();
        auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'delayed' WHERE ID = 1", true);
        // Reports come on either thread.
        std::mutex reportsLock;
        std::vector<bool> executed;
        statement->AfterExecute = [&](platform::TComponent&, bool success) {
            const std::lock_guard<std::mutex> lock(reportsLock);
            executed.push_back(success);
        };
        {
            TExecuteSent sent;
            Hook("execute:1:delay:50");
            statement->Execute();
            sent.Await();
        }
        EXPECT_EQ(DisconnectFromAnotherThread(*session), "");
        PumpPending();
        // Done, or broken where the server took longer than the stop's first wait.
        EXPECT_EQ(executed.size(), 1u);
        EXPECT_FALSE(session->Connected());
        EXPECT_FALSE(statement->Executing());
    }
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- the end's own reports

// A disconnect stops a non-blocking statement whose execute the server holds, and the
// statement's report of its failed execute, inside the end, frees the statement or the
// session. The end goes on without them: the disconnect returns, the client holds what it
// held before and the heap is whole. Both freed objects were used after the handler
// returned: an access violation.
TEST_F(OraEndingSessionTest, TheEndsReportMayFreeTheStatementOrTheSession) {
    const struct {
        const char* freed;
        bool session;
    } cases[] = {
        {"the statement", false},
        {"the session", true},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].freed; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.freed);
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->OpenDataSet();
    auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'held' WHERE ID = 1", true);
    TOraSession* const ended = session.get();
    std::vector<bool> executed;
    statement->AfterExecute = [&](platform::TComponent&, bool success) {
        executed.push_back(success);
        if (c.session)
            session.reset();
        else
            statement.reset();
    };
    {
        TExecuteSent sent;
        Hook("execute:1:hold");
        statement->Execute();
        sent.Await();
        ended->Disconnect();
    }
    EXPECT_EQ(executed, std::vector<bool>{false});
    EXPECT_EQ(session == nullptr, c.session);
    EXPECT_EQ(statement == nullptr, !c.session);
    if (session) {
        EXPECT_FALSE(session->Connected());
    }
    EXPECT_FALSE(query->Active());
    PumpPending();
    EXPECT_EQ(executed, std::vector<bool>{false});
    query.reset();
    statement.reset();
    session.reset();
    ExpectNothingLeft(before);
    DropRows();
}

}  // namespace
}  // namespace oracle
