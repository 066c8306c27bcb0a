// A session ends after its clients: a disconnect first stops the background work of its
// datasets and closes them, and only then ends the session and frees its handles; a link
// lost at a call of some dataset's work (a fetch, a post) waits, as a whole, until that work
// has unwound. The stand-in client refuses every call on a handle of an ended session and
// reports an object instance freed twice (instances of the session's duration go with it),
// so the order shows in its census; the cases that lose a link run each in a process of
// their own under Wine's heap checks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSession.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/HeldWorkerFetch.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::PumpPending;
using testing::PumpUntilDone;
using testing::THeldWorkerFetch;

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

// ---------------------------------------------------------------- a lost link waits for the work

// The link dies at a call of the query's work over rows with LOBs and objects (with the
// version 7 interface, plain rows): a block's fetch, a post, a refresh, a fetch on a worker.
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
    };
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(cases), [&](size_t i) { return cases[i].work; },
        [&](size_t i) { return std::vector<std::string>{std::string(ClientVariable) + "=" + cases[i].library}; });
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
    // The worker's failing call reaches the session's error handler on the worker.
    platform::THandleOwner failed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    session->OnError = [&failed](TCustomDAConnection&, const EDAError&, bool&) { SetEvent(failed.Get()); };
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
        WaitForSingleObject(failed.Get(), INFINITE);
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
