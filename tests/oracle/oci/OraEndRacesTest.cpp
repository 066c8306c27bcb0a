// Races between a session's end on another thread and the session's thread, each met at the
// moment that decides it: the session's thread is held at a test point of the gate
// (platform/TestPoints.h, watched and held from inside the process), in a handler of its
// own work, or the end is held in the client at its log-off, until the other side has
// reached the step the race turns on. The session's thread's work begun before the end goes
// on with what it starts, and the end waits for it, a move over the rows included; a close or
// an unprepare begun while the end runs waits for it; a free waits for another thread's end
// call of the session to leave. Each case runs in a process of its own under Wine's heap
// checks, and the client holds what it held before.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/TextFile.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/setup/SetrixLibrary.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TEntryOverride;
using testing::TSignal;

// The gate's test points.
// A worker's end report has begun, counted as a use of the session.
constexpr const char* ReportBegun = "session-end.worker-report-begun";
// An end waits for another thread's work of the session, closed to new work.
constexpr const char* EndAwaitsOthers = "session-end.awaiting-other-threads";
// A use that lets go of what the end lets go of (a close, an unprepare) waits for an end.
constexpr const char* UseAwaitsTheEnd = "session-end.use-awaits";
// An end call waits for another thread's end of the session, and is back after it.
constexpr const char* TurnAwaitsAnother = "session-end.turn-awaits-another-end";
constexpr const char* TurnAfterAnother = "session-end.turn-after-another-end";
// A free waits for other threads' end calls of the session to leave.
constexpr const char* FreeAwaitsEndCalls = "session-end.free-awaits-end-calls";
// A free has ended the session; its clients and its connection are still to go.
constexpr const char* FreeEnded = "session-end.free-ended";

// The test points of this process, watched (an event each, signalled once a thread reached
// the point) and held (a thread waits there until released) for the scope. Every hold is
// released when the scope ends, so that no thread stays at a point past the test.
class TPointsHere {
public:
    TPointsHere(std::initializer_list<const char*> watched, std::initializer_list<const char*> held) {
        // Made before a thread can reach a point, as a point passed before its event exists
        // is not seen: the events' table is only read from here on.
        for (const char* point : watched) events_.Reached(point);
        for (const char* point : held) {
            events_.Hold(point);
            held_.push_back(point);
        }
        const std::string variable = events_.Environment();
        const size_t equals = variable.find('=');
        SetEnvironmentVariableA(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str());
    }
    ~TPointsHere() {
        SetEnvironmentVariableA("SETRIX_TEST_EVENTS", nullptr);
        for (const char* point : held_) events_.Release(point);
    }
    TPointsHere(const TPointsHere&) = delete;
    TPointsHere& operator=(const TPointsHere&) = delete;

    HANDLE Reached(const char* point) { return events_.Reached(point); }
    void Release(const char* point) { events_.Release(point); }

private:
    TestPointEvents events_;
    std::vector<const char*> held_;
};

// Holds the first session log-off (OCISessionEnd) that a thread other than the test's sends,
// in the client, until the given event is signalled or the test lets it go: an end held at
// its last step, the session's clients closed and the end's turn still held.
class THeldLogOff {
public:
    explicit THeldLogOff(HANDLE until) : sessionEnd_(Oci.OCISessionEnd, Arm(until)) {}
    ~THeldLogOff() { Release(); }
    THeldLogOff(const THeldLogOff&) = delete;
    THeldLogOff& operator=(const THeldLogOff&) = delete;

    void AwaitHolding() const { WaitForSingleObject(holding_.Get(), INFINITE); }
    void Release() const { SetEvent(released_.Get()); }
    // The held log-off has returned from the client.
    bool Done() const { return done_; }

private:
    static oci::OCISessionEndProc Arm(HANDLE until) {
        owner_ = GetCurrentThreadId();
        until_ = until;
        held_ = false;
        done_ = false;
        holding_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        released_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        saved_ = Oci.OCISessionEnd;
        return &SessionEnd;
    }
    static oci::sword OCI_CALL SessionEnd(oci::OCISvcCtx* context, oci::OCIError* error, oci::OCISession* session,
                                          oci::ub4 mode) {
        const bool hold = GetCurrentThreadId() != owner_ && !held_.exchange(true);
        if (hold) {
            SetEvent(holding_.Get());
            const HANDLE either[] = {until_, released_.Get()};
            WaitForMultipleObjects(2, either, FALSE, INFINITE);
        }
        const oci::sword status = saved_(context, error, session, mode);
        if (hold) done_ = true;
        return status;
    }
    static inline DWORD owner_ = 0;
    static inline HANDLE until_ = nullptr;
    static inline std::atomic<bool> held_{false};
    static inline std::atomic<bool> done_{false};
    static inline platform::THandleOwner holding_;
    static inline platform::THandleOwner released_;
    static inline oci::OCISessionEndProc saved_ = nullptr;
    TEntryOverride<oci::OCISessionEndProc> sessionEnd_;
};

class OraEndRacesTest : public testing::SessionEndTest {};

// ---------------------------------------------------------------- the session's thread goes on

// A non-blocking query that fetches all its rows has opened on its worker, and the session's
// thread has begun the worker's end report when another thread disconnects the session: the
// end closes the session to new work and waits for the report, which goes on to start the
// worker that fetches the rest of the rows. That worker is the report's own work, begun
// before the end: it starts, the report ends with the open's success, and the end then
// closes the query and stops the worker. It used to be refused as new work while the session
// ends, and the refusal reached the application from the report (the query's open reported
// nothing).
TEST_F(OraEndRacesTest, AWorkersReportBegunBeforeAnotherThreadsEndGoesOnWithWhatItStarts) {
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(1, [](size_t) { return "a non-blocking open's report starts its fetch"; });
    if (!only) return;
    auto session = ConnectLinkUser();
    // One row, fewer than a block: the open's worker fetches them all, and the worker its
    // report starts sends no call that the end's breaks could meet.
    MakeRows(*session, 1, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->SetNonBlocking(true);
    query->SetFetchAll(true);
    std::vector<bool> executed;
    query->AfterExecute = [&executed](platform::TComponent&, bool success) { executed.push_back(success); };
    {
        TPointsHere points({EndAwaitsOthers}, {ReportBegun});
        const DWORD sessionsThread = GetCurrentThreadId();
        std::atomic<bool> ended{false};
        std::string raised;
        // The end begins once the report holds the session, and the report goes on once the
        // end waits for it.
        std::thread ending([&] {
            if (::FirstSignalled({points.Reached(ReportBegun)}) == 0) {
                try {
                    session->Disconnect();
                } catch (const std::exception& error) {
                    raised = platform::TrimRight(error.what());
                }
            }
            ended = true;
            PostThreadMessageA(sessionsThread, WM_NULL, 0, 0);
        });
        std::atomic<bool> endAwaitedTheReport{false};
        std::thread reportGoesOn([&] {
            endAwaitedTheReport = ::FirstSignalled({points.Reached(EndAwaitsOthers)}) == 0;
            points.Release(ReportBegun);
        });
        query->OpenDataSet();
        PumpUntilDone([&ended] { return ended.load(); });
        ending.join();
        reportGoesOn.join();
        EXPECT_TRUE(endAwaitedTheReport);
        EXPECT_EQ(raised, "");
    }
    PumpPending();
    EXPECT_EQ(executed, std::vector<bool>{true});
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(query->Active());
    query.reset();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// Another thread disconnects the session while the session's thread is in the scroll handler
// of a move over a query's rows other than to its last record: to the next record (the
// second block's first, fetched by the move), to the prior one, by three, to the first, to a
// record number, or by a locate. The move is a use of the session: the end waits for it to
// return, the handler seeing the query open, and only then closes the query. The end used to
// wait only for the store's fetch within the move, and closed the query under the rest of it
// (a move that went on filling the buffer window after its fetch wrote into the blocks the
// close had freed).
TEST_F(OraEndRacesTest, AnotherThreadsEndWaitsForAMoveOverTheRows) {
    const struct {
        const char* move;
        bool fromTheSecond;  // else from the first record
        std::function<void(TOraQuery&)> moving;
    } cases[] = {
        {"to the next record, in the next block", true, [](TOraQuery& q) { q.MoveToNext(); }},
        {"to the prior record", true, [](TOraQuery& q) { q.MoveToPrior(); }},
        {"by three records", false, [](TOraQuery& q) { q.MoveBy(3); }},
        {"to the first record", true, [](TOraQuery& q) { q.MoveToFirst(); }},
        {"to a record number", true, [](TOraQuery& q) { q.MoveToRecordNumber(1); }},
        {"by a locate", false, [](TOraQuery& q) { EXPECT_TRUE(q.LocateByValues("ID", platform::Variant(2), 0)); }},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].move; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.move);
    auto session = ConnectLinkUser();
    MakeRows(*session, 5, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->OpenDataSet();
    if (c.fromTheSecond) query->MoveToNext();
    TPointsHere points({EndAwaitsOthers}, {});
    TSignal endReturned;
    std::optional<std::thread> ending;
    std::string raised;
    int handled = 0;
    bool endAwaitedTheMove = false;
    bool openInTheHandler = false;
    query->AfterScroll = [&](platform::TDataSet&) {
        if (handled++ > 0) return;
        ending.emplace([&] {
            try {
                session->Disconnect();
            } catch (const std::exception& error) {
                raised = platform::TrimRight(error.what());
            }
            endReturned.Set();
        });
        // Either the end waits for the move, or it runs to its end without it.
        endAwaitedTheMove = ::FirstSignalled({points.Reached(EndAwaitsOthers), endReturned.Handle()}) == 0;
        openInTheHandler = query->Active();
    };
    c.moving(*query);
    ASSERT_TRUE(ending);
    ending->join();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(endAwaitedTheMove) << "the end returned while the move's scroll handler ran";
    EXPECT_TRUE(openInTheHandler);
    EXPECT_EQ(raised, "");
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(query->Active());
    query.reset();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// ---------------------------------------------------------------- while the end runs

// Another thread's disconnect has closed the query and unprepared the statement, and is
// logging the session off (held there), when the session's thread closes the query or
// unprepares the statement itself. That call lets go of nothing the end does not: it waits
// for the end and returns once the session is disconnected, without an error. It used to be
// refused with "Cannot start work while the session is ending".
TEST_F(OraEndRacesTest, ACloseOrUnprepareBegunWhileAnotherThreadsEndRunsWaitsForIt) {
    const struct {
        const char* call;
        std::function<void(TOraQuery&, TOraSQL&)> letGo;
    } cases[] = {
        {"the query closed", [](TOraQuery& q, TOraSQL&) { q.CloseDataSet(); }},
        {"the statement unprepared", [](TOraQuery&, TOraSQL& s) { s.Unprepare(); }},
    };
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].call; });
    if (!only) return;
    const auto& c = cases[*only];
    SCOPED_TRACE(c.call);
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    query->OpenDataSet();
    auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'prepared' WHERE ID = 1", false);
    statement->Prepare();
    TPointsHere points({UseAwaitsTheEnd}, {});
    // The log-off goes on once the session's thread's call waits for the end.
    THeldLogOff held(points.Reached(UseAwaitsTheEnd));
    std::string raised;
    std::thread ending([&] {
        try {
            session->Disconnect();
        } catch (const std::exception& error) {
            raised = platform::TrimRight(error.what());
        }
    });
    held.AwaitHolding();
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(statement->Prepared());
    std::string refused;
    try {
        c.letGo(*query, *statement);
    } catch (const platform::EDatabaseError& error) {
        refused = error.what();
    }
    const bool endDone = held.Done();
    held.Release();
    ending.join();
    EXPECT_EQ(refused, "");
    EXPECT_TRUE(endDone) << "the call returned before the end it met";
    EXPECT_EQ(raised, "");
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(statement->Prepared());
    query.reset();
    statement.reset();
    ExpectNothingLeft(before);
    session.reset();
    DropRows();
}

// A thread frees the session, whose end (logging the session off, held there) another
// thread's disconnect meets: the disconnect waits for that end and is then held, back from
// its wait but still in its end call. The free waits for the disconnect to leave that call
// before the session goes, and the disconnect returns without an error. The free used to
// return at once, the session gone under the other thread's end call.
TEST_F(OraEndRacesTest, AFreeWaitsForAnotherThreadsEndCallToLeave) {
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(1, [](size_t) { return "a free beside another thread's disconnect"; });
    if (!only) return;
    auto session = ConnectLinkUser();
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    TOraSession* const shared = session.get();
    {
        TPointsHere points({TurnAwaitsAnother, FreeAwaitsEndCalls}, {TurnAfterAnother});
        // The free's log-off goes on once the disconnect waits for the free's end.
        THeldLogOff held(points.Reached(TurnAwaitsAnother));
        TSignal freed;
        std::thread freeing([&] {
            session.reset();
            freed.Set();
        });
        held.AwaitHolding();
        std::string raised;
        std::thread disconnecting([&] {
            try {
                shared->Disconnect();
            } catch (const std::exception& error) {
                raised = platform::TrimRight(error.what());
            }
        });
        EXPECT_EQ(::FirstSignalled({points.Reached(FreeAwaitsEndCalls), freed.Handle()}), 0)
            << "the free returned while another thread's disconnect was still in its end call";
        points.Release(TurnAfterAnother);
        freeing.join();
        disconnecting.join();
        EXPECT_EQ(raised, "");
    }
    EXPECT_EQ(session, nullptr);
    ExpectNothingLeft(before);
}

// Another thread frees the session while the session's thread goes on with a query and a
// statement of it. The free is an end that lasts until the session is gone: held once it has
// ended the session, before it lets go of the session's clients and its connection, it still
// refuses the session's thread an open of the query and an execute of the statement. Once the
// free is over the components are the session's no more, and the session's thread leaves
// them alone but to free them. The free's end used to open the session again as it returned,
// and the query's open then logged the dying session on: the free went on to let go of its
// clients and its connection under that log-on (an access violation most runs).
TEST_F(OraEndRacesTest, AnotherThreadsFreeKeepsTheSessionClosedUntilItIsGone) {
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(1, [](size_t) { return "a free beside the session's thread"; });
    if (!only) return;
    auto session = ConnectLinkUser();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();
    auto query = Query(*session);
    auto statement = Statement(*session, "UPDATE " + table_ + " SET NAME = 'freed' WHERE ID = 1", false);
    query->OpenDataSet();
    std::vector<std::string> met;
    const auto attempt = [&met](const std::function<void()>& call) {
        try {
            call();
            met.push_back("ran");
        } catch (const std::exception& error) {
            met.push_back(platform::TrimRight(error.what()));
        }
    };
    {
        TPointsHere points({}, {FreeEnded});
        std::thread freeing([&session] { session.reset(); });
        ASSERT_EQ(::FirstSignalled({points.Reached(FreeEnded)}), 0);
        EXPECT_FALSE(query->Active());
        attempt([&] { query->OpenDataSet(); });
        attempt([&] { statement->Execute(); });
        points.Release(FreeEnded);
        freeing.join();
    }
    EXPECT_EQ(met, (std::vector<std::string>{testing::WorkRefused, testing::WorkRefused}));
    EXPECT_EQ(session, nullptr);
    query.reset();
    statement.reset();
    ExpectNothingLeft(before);
    DropRows();
}

}  // namespace
}  // namespace oracle
