// A seeded soak of the non-blocking mode. Each round runs background work on a fresh session
// (a non-blocking open that fetches all rows, a background fetch of all rows of an open
// query, a non-blocking statement that the server holds or delays, or a query and a
// statement in the background at once) and interrupts it once, at a moment the seed chooses
// (while a worker's fetch or execute is held, just after it was let go, after a short delay
// with or without the owner dispatching end reports, or from the run's own end report): a
// disconnect, a reconnect, a close, a refresh, the component or the session freed, or a call
// of the session that loses its link. The interruption comes from the test itself, from
// another thread that disconnects the session while the session's thread goes on dispatching
// the run's reports, or from one of the application's handlers: the error handler of a call
// that fails under the connection's lock, the error handler of a worker's failure (a query's
// fetch or a statement's execute, also with the other run beside it), the fetch handler of
// another query, the after-execute handler of another statement (which may also run a
// statement that fails and catch its error). Some rounds never let the held call go, so that
// only a break ends it: where the test or another thread stops it, or the handler of a
// worker's failure, which runs outside any call of the session; a handler whose own call
// needs the connection's lock first holds the query worker's next fetch itself, once its call
// has run, and stops the query where the stop waits for no lock. Fixes for single orders of a
// session's end each exposed the next order; the soak tries them all against each other, so
// that the order is shown to hold instead of one more case. After each round the session and
// its components agree with what was done, the application heard of no failure it did not
// cause, and the client holds and refused nothing more than before. The rounds run per client
// library in a process of their own under Wine's heap checks. Every phase of a process (its
// setup, each round, the checks after them, its teardown) has a bound: one that runs past it
// ends the process with its replay data and step, and the test's own process kills a run that
// reports no progress for a while, naming the phase it reported last.
//
// SETRIX_SOAK_SEED=<n> replays a soak (the seed is printed first, and with every failure);
// SETRIX_SOAK_ROUNDS=<n> asks for another number of rounds per client library,
// SETRIX_SOAK_FIRST_ROUND=<r> starts at a later round (each round's choices come from the
// seed and its index alone), SETRIX_SOAK_KEEP_GOING=1 goes on past a failing round (by
// hand: a process stops at its first failing round otherwise).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/TextFile.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/HeldWorkerFetch.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/support/DelayedCall.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::IfBound;
using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TEntryOverride;
using testing::THeldWorkerFetch;

// ---------------------------------------------------------------- settings

// A number from the environment, when it holds one.
std::optional<uint64_t> EnvironmentNumber(const char* name) {
    char text[32] = {};
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (length == 0 || length >= sizeof text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

struct TSoakSettings {
    static constexpr const char* SeedVariable = "SETRIX_SOAK_SEED";
    static constexpr const char* RoundsVariable = "SETRIX_SOAK_ROUNDS";
    static constexpr const char* FirstRoundVariable = "SETRIX_SOAK_FIRST_ROUND";
    static constexpr const char* KeepGoingVariable = "SETRIX_SOAK_KEEP_GOING";
    // Per client library: a few hundred rounds in all, a minute or two on the win64 tree.
    static constexpr int DefaultRounds = 150;

    uint64_t seed = 0;
    int firstRound = 0;
    int rounds = DefaultRounds;
    bool keepGoing = false;

    // A seed not given is drawn from the clock.
    static TSoakSettings FromEnvironment() {
        TSoakSettings settings;
        if (const auto seed = EnvironmentNumber(SeedVariable)) {
            settings.seed = *seed;
        } else {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            settings.seed = (static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId()) % 1000000007ull;
        }
        if (const auto first = EnvironmentNumber(FirstRoundVariable)) settings.firstRound = static_cast<int>(*first);
        if (const auto rounds = EnvironmentNumber(RoundsVariable)) settings.rounds = static_cast<int>(*rounds);
        settings.keepGoing = EnvironmentNumber(KeepGoingVariable).value_or(0) != 0;
        return settings;
    }
    std::string Replay() const { return std::string(SeedVariable) + "=" + std::to_string(seed); }
    std::string ReplayOf(int round) const {
        return Replay() + " (this round alone: " + FirstRoundVariable + "=" + std::to_string(round) + " " +
               RoundsVariable + "=1)";
    }
};

// ---------------------------------------------------------------- what a round does

enum class TRunKind { OpenFetchingAll, FetchAllOfAnOpenQuery, Statement, QueryAndStatement };
// Who interrupts: the test, another thread, or a handler of the application's on the
// session's thread.
enum class TSource { TheTest, AnotherThread, ErrorUnderTheLock, WorkersError, FetchHandler, ExecuteHandler };
enum class TInterruption {
    Disconnect,
    Reconnect,
    Close,
    Refresh,
    ComponentFreed,
    SessionFreed,
    CaughtError,
    LinkLostAtExecute,
    LinkLostAtCommit,
    LinkLostAtRollback,
    LinkLostAtOpen,
    LinkLostAtPost,
    LinkLostAtLobRead,
};
enum class TMoment { WhileHeld, AfterLettingGo, AfterDelay, WhilePumping, FromTheRunsReport };

const char* NameOf(TRunKind run) {
    switch (run) {
        case TRunKind::OpenFetchingAll: return "a non-blocking open fetching all rows";
        case TRunKind::FetchAllOfAnOpenQuery: return "a background fetch of all rows of an open query";
        case TRunKind::Statement: return "a non-blocking statement";
        case TRunKind::QueryAndStatement: return "a non-blocking statement and open at once";
    }
    return "?";
}

const char* NameOf(TSource source) {
    switch (source) {
        case TSource::TheTest: return "the test";
        case TSource::AnotherThread: return "another thread";
        case TSource::ErrorUnderTheLock: return "the error handler of a statement failing under the lock";
        case TSource::WorkersError: return "the error handler of the worker's failure";
        case TSource::FetchHandler: return "the fetch handler of another query";
        case TSource::ExecuteHandler: return "the after-execute handler of another statement";
    }
    return "?";
}

const char* NameOf(TInterruption interruption) {
    switch (interruption) {
        case TInterruption::Disconnect: return "a disconnect";
        case TInterruption::Reconnect: return "a disconnect and a connect";
        case TInterruption::Close: return "a close of the query";
        case TInterruption::Refresh: return "a refresh of the query";
        case TInterruption::ComponentFreed: return "the component freed";
        case TInterruption::SessionFreed: return "the session freed";
        case TInterruption::CaughtError: return "a failing statement whose error is caught";
        case TInterruption::LinkLostAtExecute: return "another statement's execute that loses the link";
        case TInterruption::LinkLostAtCommit: return "a commit that loses the link";
        case TInterruption::LinkLostAtRollback: return "a rollback that loses the link";
        case TInterruption::LinkLostAtOpen: return "another query's open that loses the link";
        case TInterruption::LinkLostAtPost: return "a post of an inserted row that loses the link";
        case TInterruption::LinkLostAtLobRead: return "a LOB read that loses the link";
    }
    return "?";
}

const char* NameOf(TMoment moment) {
    switch (moment) {
        case TMoment::WhileHeld: return "while the worker's call is held";
        case TMoment::AfterLettingGo: return "just after the worker's held call was let go";
        case TMoment::AfterDelay: return "after a delay, no report dispatched";
        case TMoment::WhilePumping: return "after a delay of dispatching reports";
        case TMoment::FromTheRunsReport: return "from the run's own end report";
    }
    return "?";
}

bool LosesTheLink(TInterruption interruption) { return interruption >= TInterruption::LinkLostAtExecute; }
bool Frees(TInterruption interruption) {
    return interruption == TInterruption::ComponentFreed || interruption == TInterruption::SessionFreed;
}
// A call that makes an execute request of the server (the query's open: its describe first).
bool LosesTheLinkAtAnExecute(TInterruption interruption) {
    return interruption == TInterruption::LinkLostAtExecute || interruption == TInterruption::LinkLostAtOpen ||
           interruption == TInterruption::LinkLostAtPost;
}
// Interruptions that stop every background run of the session (the query's alone: a close
// or a refresh).
bool StopsEveryRun(TInterruption interruption) {
    return interruption == TInterruption::Disconnect || interruption == TInterruption::Reconnect ||
           interruption == TInterruption::ComponentFreed || interruption == TInterruption::SessionFreed;
}
bool StopsTheQuery(TInterruption interruption) {
    return StopsEveryRun(interruption) || interruption == TInterruption::Close || interruption == TInterruption::Refresh;
}
// Whether the interruption, made from the source's handler, stops the query's worker there
// and then, without waiting for the connection's lock first: a close, a refresh or the
// components freed do. An end of the session does from the handler of a worker's failure or
// of another statement's execute, which run outside any call of the session; asked for from
// the error handler of a failing call it waits for that call to unwind, which takes the lock
// again first, and from a fetch handler it is refused.
bool StopsTheQueryAtOnceFrom(TSource source, TInterruption interruption) {
    switch (interruption) {
        case TInterruption::Close:
        case TInterruption::Refresh:
        case TInterruption::ComponentFreed: return true;
        case TInterruption::Disconnect:
        case TInterruption::Reconnect: return source == TSource::WorkersError || source == TSource::ExecuteHandler;
        case TInterruption::SessionFreed: return source == TSource::WorkersError;
        default: return false;
    }
}
// The interruption comes from a handler of the application's on the session's thread.
bool FromAHandler(TSource source) { return source != TSource::TheTest && source != TSource::AnotherThread; }
// The source is a handler whose own call takes the connection's lock before it runs.
bool HandlersCallTakesTheLock(TSource source) {
    return source == TSource::ErrorUnderTheLock || source == TSource::FetchHandler || source == TSource::ExecuteHandler;
}

// Rows per fetch and the most rows a query reads: a run takes a handful of fetches.
constexpr int RowsPerFetch = 2;
constexpr int MostRows = 24;

struct TRoundPlan {
    int round = 0;
    TRunKind run = TRunKind::OpenFetchingAll;
    TSource source = TSource::TheTest;
    TInterruption interruption = TInterruption::Disconnect;
    TMoment moment = TMoment::AfterDelay;
    int rows = 0;
    // The worker fetch held (queries), counted from the run's start; 0: none.
    int heldFetch = 0;
    // The held fetch goes on by itself this long after it began to wait (INFINITE: only when
    // let go or broken): one the owner waits for (the dataset's open waits for the open's
    // first block, the call that starts a fetch of all rows for the first block of it), or a
    // slow fetch that a delay may interrupt.
    DWORD heldAtMost = INFINITE;
    // Statements: the execute held in the server until it is let go or broken, else delayed.
    bool executeHeld = false;
    DWORD executeDelay = 0;
    // WorkersError: the worker fetch of the open that fails, counted from the open's reply;
    // 0: the statement's execute fails.
    int failingFetch = 0;
    // A held call goes on by itself this long after the interruption began (a slow call that
    // ends while the interruption runs), unless a break ends it first; INFINITE: never, only
    // a break ends it.
    DWORD letGo = 0;
    // AfterDelay and WhilePumping: the delay.
    DWORD delay = 0;
    // The handler holds the query worker's next fetch until a break ends it, before it
    // interrupts: its own call had the connection's lock until then.
    bool handlerHoldsTheNextFetch = false;
    // AfterLettingGo: the messages already posted dispatched between the letting go and the
    // interruption.
    int dispatched = 0;
    // Each worker fetch takes this much longer, as from a server farther away: the fetches
    // after the held one take a while too.
    DWORD pace = 0;

    bool WithAQuery() const { return run != TRunKind::Statement; }
    bool WithAStatement() const { return run == TRunKind::Statement || run == TRunKind::QueryAndStatement; }
    // The run's held call is a query's fetch (else the statement's execute in the server).
    bool HoldsAFetch() const { return run == TRunKind::OpenFetchingAll || run == TRunKind::FetchAllOfAnOpenQuery; }
    bool NeverLetGo() const { return letGo == INFINITE; }
    // A call of the run's is held until a break ends it: never let go, or held by the handler.
    bool HeldForGood() const { return NeverLetGo() || handlerHoldsTheNextFetch; }
    std::string Describe() const {
        std::string text = std::string(NameOf(run));
        if (WithAQuery()) text += " over " + std::to_string(rows) + " rows";
        text += ", interrupted by " + std::string(NameOf(interruption)) + " from " + NameOf(source);
        if (source == TSource::WorkersError)
            text += failingFetch > 0 ? " failing at worker fetch " + std::to_string(failingFetch) : " failing at the execute";
        else
            text += std::string(" ") + NameOf(moment);
        if (heldFetch > 0) text += ", worker fetch " + std::to_string(heldFetch) + " held";
        if (heldFetch > 0 && heldAtMost != INFINITE) text += " at most " + std::to_string(heldAtMost) + " ms";
        if (WithAStatement())
            text += executeHeld ? ", execute held" : ", execute delayed " + std::to_string(executeDelay) + " ms";
        text += NeverLetGo() ? ", never let go" : ", let go " + std::to_string(letGo) + " ms after the interruption began";
        if (handlerHoldsTheNextFetch) text += ", the worker's next fetch held from the handler until a break";
        if (moment == TMoment::AfterDelay || moment == TMoment::WhilePumping)
            text += ", delay " + std::to_string(delay) + " ms";
        if (moment == TMoment::AfterLettingGo) text += ", " + std::to_string(dispatched) + " messages dispatched";
        if (WithAQuery()) text += ", each fetch " + std::to_string(pace) + " ms slower";
        return text;
    }
};

// The seeded choices of one round: the same seed and round give the same plan, whatever
// rounds ran before it.
class TRoundChoices {
public:
    TRoundChoices(uint64_t seed, int round) : random_(Seeded(seed, round)) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    template <class T>
    T OneOf(const std::vector<T>& options) {
        return options[static_cast<size_t>(Between(0, static_cast<int>(options.size()) - 1))];
    }

private:
    static std::mt19937_64 Seeded(uint64_t seed, int round) {
        std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(round)};
        return std::mt19937_64(sequence);
    }

    std::mt19937_64 random_;
};

// The worker fetches of a query run: the open's block, then the fetch of all rows block by
// block up to the one that finds no more (a background fetch of an open query: these last).
int WorkerFetches(TRunKind run, int rows) {
    const int fetchAll = (rows - RowsPerFetch) / RowsPerFetch + 1;
    return run == TRunKind::FetchAllOfAnOpenQuery ? fetchAll : 1 + fetchAll;
}

// The worker fetches the owner waits for once (the open's report starts the fetch of all
// rows and waits for its first block; a fetch of all rows of an open query starts with its
// first block): one held there for good would hold the owner.
int FetchesTheOwnerWaitsFor(TRunKind run) { return run == TRunKind::FetchAllOfAnOpenQuery ? 1 : 2; }

// Who may interrupt a run of the kind: the test in about half of the rounds. A worker's
// failure: an open's fetch (the client counts it from the open's reply) or a statement's
// execute; with both runs, either of them, each as often as one failure of a single run.
std::vector<TSource> SourcesFor(TRunKind run) {
    std::vector<TSource> sources{TSource::TheTest,      TSource::TheTest,           TSource::TheTest,
                                 TSource::TheTest,      TSource::AnotherThread,     TSource::ErrorUnderTheLock,
                                 TSource::FetchHandler, TSource::ExecuteHandler};
    if (run != TRunKind::FetchAllOfAnOpenQuery) sources.push_back(TSource::WorkersError);
    if (run == TRunKind::QueryAndStatement) sources.push_back(TSource::WorkersError);
    return sources;
}


std::vector<TInterruption> InterruptionsFrom(TSource source, const TRoundPlan& plan, bool lobs) {
    // Another thread ends the session; the session's thread goes on with the run meanwhile.
    if (source == TSource::AnotherThread) return {TInterruption::Disconnect};
    std::vector<TInterruption> interruptions{TInterruption::Disconnect, TInterruption::Reconnect,
                                             TInterruption::ComponentFreed};
    if (plan.WithAQuery())
        for (TInterruption more : {TInterruption::Close, TInterruption::Refresh}) interruptions.push_back(more);
    // A session freed by a handler inside work of the session takes the work's components
    // with it: only the test and the handler of a worker's report, which runs outside any,
    // free it.
    if (source == TSource::TheTest || source == TSource::WorkersError) interruptions.push_back(TInterruption::SessionFreed);
    if (FromAHandler(source)) interruptions.push_back(TInterruption::CaughtError);
    // A call that loses the link: the test's own, beside the background runs.
    if (source == TSource::TheTest) {
        for (TInterruption more : {TInterruption::LinkLostAtExecute, TInterruption::LinkLostAtCommit,
                                   TInterruption::LinkLostAtRollback, TInterruption::LinkLostAtOpen})
            interruptions.push_back(more);
        if (plan.WithAQuery()) interruptions.push_back(TInterruption::LinkLostAtPost);
        if (plan.WithAQuery() && lobs) interruptions.push_back(TInterruption::LinkLostAtLobRead);
    }
    return interruptions;
}

// A worker's failure reaches the error handler from the worker's end report, outside any call
// of the session: its interruption meets whatever the other run holds, also a call that only
// a break ends.
void PlanTheWorkersFailure(TRoundPlan& plan, TRoundChoices& choose, bool neverLetGo) {
    const int fetches = WorkerFetches(TRunKind::OpenFetchingAll, plan.rows);
    const int waited = FetchesTheOwnerWaitsFor(TRunKind::OpenFetchingAll);
    if (plan.run == TRunKind::OpenFetchingAll) {
        plan.failingFetch = choose.Between(1, fetches);
        return;
    }
    if (plan.run != TRunKind::QueryAndStatement) return;
    // Both runs: a fetch of the query's after the owner's waits fails before the statement
    // starts, and the statement's execute is held when its report comes; or the statement's
    // execute fails while the query fetches.
    if (choose.Between(0, 1) == 1) {
        plan.failingFetch = choose.Between(waited + 1, fetches);
        plan.executeHeld = true;
        if (neverLetGo && StopsEveryRun(plan.interruption)) plan.letGo = INFINITE;
    } else {
        plan.handlerHoldsTheNextFetch = neverLetGo && StopsTheQueryAtOnceFrom(plan.source, plan.interruption);
    }
}

TRoundPlan PlanRound(uint64_t seed, int round, bool lobs) {
    TRoundChoices choose(seed, round);
    TRoundPlan plan;
    plan.round = round;
    plan.run = choose.OneOf(std::vector<TRunKind>{TRunKind::OpenFetchingAll, TRunKind::FetchAllOfAnOpenQuery,
                                                  TRunKind::Statement, TRunKind::QueryAndStatement});
    plan.source = choose.OneOf(SourcesFor(plan.run));
    plan.interruption = choose.OneOf(InterruptionsFrom(plan.source, plan, lobs));
    plan.rows = choose.Between(2 * RowsPerFetch, MostRows);
    plan.executeDelay = static_cast<DWORD>(choose.Between(20, 150));
    plan.letGo = static_cast<DWORD>(choose.Between(0, 60));
    plan.delay = static_cast<DWORD>(choose.Between(0, 30));
    plan.dispatched = choose.Between(0, 3);
    plan.pace = static_cast<DWORD>(choose.Between(0, 4));
    const DWORD slowFetch = static_cast<DWORD>(choose.Between(10, 60));
    // A held call that nothing but a break ends, where the interruption stops it without
    // waiting for the connection's lock first.
    const bool neverLetGo = choose.Between(0, 2) == 0;
    if (plan.source == TSource::WorkersError) {
        PlanTheWorkersFailure(plan, choose, neverLetGo);
        return plan;
    }
    // Beside a query the statement's execute is held (the query's worker waits for the
    // connection's lock meanwhile).
    plan.executeHeld = plan.WithAStatement() && (plan.run == TRunKind::QueryAndStatement || choose.Between(0, 1) == 1);
    // Most rounds interrupt a call under way.
    std::vector<TMoment> moments{TMoment::WhileHeld, TMoment::WhileHeld, TMoment::AfterDelay, TMoment::WhilePumping};
    if (plan.HoldsAFetch() || plan.executeHeld) moments.push_back(TMoment::AfterLettingGo);
    // From a report the test may stop the work, not free what reports.
    if (plan.source == TSource::TheTest &&
        (plan.run == TRunKind::OpenFetchingAll || plan.run == TRunKind::Statement) && !Frees(plan.interruption))
        moments.push_back(TMoment::FromTheRunsReport);
    plan.moment = choose.OneOf(moments);
    // The test and another thread stop a held call without waiting for the connection's lock
    // first, while it is held.
    const bool stoppedFromOutside = plan.source == TSource::TheTest || plan.source == TSource::AnotherThread;
    // A handler whose call needs the lock holds the next fetch itself, where the fetch of all
    // rows runs by then: it starts with the run (a fetch of all rows of an open query), from
    // the open's report dispatched at the start (both runs), or from the open's report the
    // owner dispatches while it waits for a held fetch past it.
    const bool fetchingAllByTheHandler = plan.run == TRunKind::FetchAllOfAnOpenQuery ||
                                         plan.run == TRunKind::QueryAndStatement ||
                                         plan.moment == TMoment::WhileHeld || plan.moment == TMoment::AfterLettingGo;
    plan.handlerHoldsTheNextFetch = neverLetGo && HandlersCallTakesTheLock(plan.source) && plan.WithAQuery() &&
                                    fetchingAllByTheHandler && StopsTheQueryAtOnceFrom(plan.source, plan.interruption);
    if (plan.HoldsAFetch()) {
        const int fetches = WorkerFetches(plan.run, plan.rows);
        const int waited = FetchesTheOwnerWaitsFor(plan.run);
        const bool forGood = neverLetGo && stoppedFromOutside && plan.moment == TMoment::WhileHeld &&
                             StopsTheQuery(plan.interruption);
        // Held past the open's report, so that the report comes while the fetch of all rows
        // runs; past what the owner waits for where only a break is to end it; before the
        // last where the handler is to meet a fetch of it held.
        const bool pastTheWaits = plan.moment == TMoment::FromTheRunsReport || forGood ||
                                  (plan.handlerHoldsTheNextFetch && plan.run == TRunKind::OpenFetchingAll);
        const int first = pastTheWaits ? std::min(waited + 1, fetches) : 1;
        const int last = plan.handlerHoldsTheNextFetch ? std::max(first, fetches - 1) : fetches;
        plan.heldFetch = choose.Between(first, last);
        if (plan.moment == TMoment::AfterDelay || plan.moment == TMoment::WhilePumping) plan.heldAtMost = slowFetch;
        if (plan.heldFetch <= waited) plan.heldAtMost = plan.letGo;
        if (forGood && plan.heldFetch > waited) {
            plan.heldAtMost = INFINITE;
            plan.letGo = INFINITE;
        }
    } else if (plan.executeHeld) {
        if (neverLetGo && StopsEveryRun(plan.interruption) && stoppedFromOutside &&
            plan.moment != TMoment::AfterLettingGo && plan.moment != TMoment::FromTheRunsReport)
            plan.letGo = INFINITE;
    }
    return plan;
}

// ---------------------------------------------------------------- watching the workers

// What the run's workers (every thread but the owner) did in the client; the entry points
// they go on to.
struct TWorkerCallState {
    DWORD owner = 0;
    std::mutex mutex;
    std::vector<DWORD> threadIds;
    std::vector<platform::THandleOwner> threads;
    // The first worker execute's thread (the statement's, started first where there is one).
    DWORD executor = 0;
    platform::THandleOwner executeEntered;
    platform::THandleOwner executeReturned;
    // Set once a worker fetch has found the end of the rows or failed.
    platform::THandleOwner queryOver;
    std::atomic<bool> executeSucceeded{false};
    std::atomic<bool> fetchedToTheEnd{false};
    std::atomic<bool> fetchFailed{false};
    std::atomic<bool> callFailed{false};
    DWORD pace = 0;
    oci::OCIStmtExecuteProc execute = nullptr;
    oci::oexnProc execute7 = nullptr;
    oci::OCIStmtFetchProc fetch = nullptr;
    oci::ofenProc fetch7 = nullptr;
};

// Watches the executes and fetches the run's workers make in the client: which threads they
// are (a round waits for them all to end), whether the first worker's execute (the
// statement's where the round has one) has begun, returned and succeeded, whether a fetch
// found the end of the rows or failed (the query's run has no fetch left), whether any call
// failed. The owner hears of each through its message queue, or an event. Each worker fetch
// takes pace ms longer. Both call levels.
class TWorkerCalls {
public:
    explicit TWorkerCalls(DWORD pace)
        : execute_(Oci.OCIStmtExecute, IfBound(Oci.OCIStmtExecute, Arm(pace))),
          execute7_(Oci.oexn, IfBound(Oci.oexn, &Execute7)),
          fetch_(Oci.OCIStmtFetch, IfBound(Oci.OCIStmtFetch, &Fetch)),
          fetch7_(Oci.ofen, IfBound(Oci.ofen, &Fetch7)) {}
    TWorkerCalls(const TWorkerCalls&) = delete;
    TWorkerCalls& operator=(const TWorkerCalls&) = delete;

    // The next worker execute of another thread becomes the one watched.
    void WatchTheNextExecute() {
        const std::lock_guard<std::mutex> lock(state_.mutex);
        state_.executor = 0;
        state_.executeSucceeded = false;
        ResetEvent(state_.executeEntered.Get());
        ResetEvent(state_.executeReturned.Get());
    }
    bool ExecuteEntered() const { return Signalled(state_.executeEntered); }
    bool ExecuteReturned() const { return Signalled(state_.executeReturned); }
    HANDLE ExecuteEnteredEvent() const { return state_.executeEntered.Get(); }
    HANDLE ExecuteReturnedEvent() const { return state_.executeReturned.Get(); }
    bool ExecuteSucceeded() const { return state_.executeSucceeded; }
    // Signalled once a worker fetch has found the end of the rows or failed.
    HANDLE QueryOverEvent() const { return state_.queryOver.Get(); }
    bool FetchedToTheEnd() const { return state_.fetchedToTheEnd; }
    bool FetchFailed() const { return state_.fetchFailed; }
    bool CallFailed() const { return state_.callFailed; }
    // The workers seen so far (the object keeps the handles).
    std::vector<HANDLE> Threads() const {
        const std::lock_guard<std::mutex> lock(state_.mutex);
        std::vector<HANDLE> threads;
        for (const platform::THandleOwner& thread : state_.threads) threads.push_back(thread.Get());
        return threads;
    }

private:
    static oci::OCIStmtExecuteProc Arm(DWORD pace) {
        const std::lock_guard<std::mutex> lock(state_.mutex);
        state_.owner = GetCurrentThreadId();
        state_.pace = pace;
        state_.threadIds.clear();
        state_.threads.clear();
        state_.executeEntered.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.executeReturned.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.queryOver.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        state_.executor = 0;
        state_.executeSucceeded = state_.fetchedToTheEnd = state_.fetchFailed = state_.callFailed = false;
        state_.execute = Oci.OCIStmtExecute;
        state_.execute7 = Oci.oexn;
        state_.fetch = Oci.OCIStmtFetch;
        state_.fetch7 = Oci.ofen;
        return &Execute;
    }
    static bool Signalled(const platform::THandleOwner& event) { return WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0; }
    static bool OnAWorker() {
        const DWORD self = GetCurrentThreadId();
        if (self == state_.owner) return false;
        const std::lock_guard<std::mutex> lock(state_.mutex);
        for (DWORD seen : state_.threadIds)
            if (seen == self) return true;
        state_.threadIds.push_back(self);
        state_.threads.emplace_back(OpenThread(SYNCHRONIZE, FALSE, self));
        return true;
    }
    static void Tell() { PostThreadMessageA(state_.owner, WM_NULL, 0, 0); }
    // Whether the calling worker's execute is the first worker's (the one watched).
    static bool Entered() {
        {
            const std::lock_guard<std::mutex> lock(state_.mutex);
            if (state_.executor != 0 && state_.executor != GetCurrentThreadId()) return false;
            state_.executor = GetCurrentThreadId();
        }
        SetEvent(state_.executeEntered.Get());
        Tell();
        return true;
    }
    static void Returned(bool watched, bool succeeded) {
        if (!succeeded) state_.callFailed = true;
        if (!watched) return;
        state_.executeSucceeded = succeeded;
        SetEvent(state_.executeReturned.Get());
        Tell();
    }
    static void Fetched(bool failed, bool atTheEnd) {
        if (failed) state_.fetchFailed = state_.callFailed = true;
        if (atTheEnd) state_.fetchedToTheEnd = true;
        if (!failed && !atTheEnd) return;
        SetEvent(state_.queryOver.Get());
        Tell();
    }
    static oci::sword OCI_CALL Execute(oci::OCISvcCtx* service, oci::OCIStmt* statement, oci::OCIError* error,
                                       oci::ub4 iterations, oci::ub4 offset, const oci::OCISnapshot* in,
                                       oci::OCISnapshot* out, oci::ub4 mode) {
        if (!OnAWorker()) return state_.execute(service, statement, error, iterations, offset, in, out, mode);
        const bool watched = Entered();
        const oci::sword status = state_.execute(service, statement, error, iterations, offset, in, out, mode);
        Returned(watched, status == oci::OCI_SUCCESS || status == oci::OCI_SUCCESS_WITH_INFO || status == oci::OCI_NEED_DATA);
        return status;
    }
    static oci::sword OCI_CALL Execute7(oci::Cda_Def* cursor, oci::sword iterations, oci::sword offset) {
        if (!OnAWorker()) return state_.execute7(cursor, iterations, offset);
        const bool watched = Entered();
        const oci::sword status = state_.execute7(cursor, iterations, offset);
        Returned(watched, status == oci::OCI_SUCCESS || status == oci::OCI7_NEED_PIECE_IN || status == oci::OCI7_NEED_PIECE_OUT);
        return status;
    }
    static oci::sword OCI_CALL Fetch(oci::OCIStmt* statement, oci::OCIError* error, oci::ub4 rows, oci::ub2 orientation,
                                     oci::ub4 mode) {
        const bool onAWorker = OnAWorker();
        if (onAWorker) Sleep(state_.pace);
        const oci::sword status = state_.fetch(statement, error, rows, orientation, mode);
        if (onAWorker)
            Fetched(status != oci::OCI_SUCCESS && status != oci::OCI_SUCCESS_WITH_INFO && status != oci::OCI_NO_DATA &&
                        status != oci::OCI_NEED_DATA,
                    status == oci::OCI_NO_DATA);
        return status;
    }
    static oci::sword OCI_CALL Fetch7(oci::Cda_Def* cursor, oci::sword rows) {
        const bool onAWorker = OnAWorker();
        if (onAWorker) Sleep(state_.pace);
        const oci::sword status = state_.fetch7(cursor, rows);
        if (onAWorker)
            Fetched(status != oci::OCI_SUCCESS && status != oci::OCI7_END_OF_FETCH && status != oci::OCI7_NEED_PIECE_OUT,
                    status == oci::OCI7_END_OF_FETCH);
        return status;
    }

    static inline TWorkerCallState state_;
    TEntryOverride<oci::OCIStmtExecuteProc> execute_;
    TEntryOverride<oci::oexnProc> execute7_;
    TEntryOverride<oci::OCIStmtFetchProc> fetch_;
    TEntryOverride<oci::ofenProc> fetch7_;
};

// Dispatches the messages already posted, at most count of them.
void DispatchPosted(int count) {
    MSG message;
    for (int i = 0; i < count && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&message);
}

// Dispatches messages one at a time until done: none that was posted after the one that
// made it done.
void DispatchUntilDone(const std::function<bool()>& done) {
    MSG message;
    while (!done()) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLPOSTMESSAGE);
    }
}

// Dispatches messages as they come for the time.
void PumpFor(DWORD milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLPOSTMESSAGE);
        PumpPending();
    }
}

// Dispatches messages until each thread has ended, then those its end posted.
void PumpUntilEnded(const std::vector<HANDLE>& threads) {
    for (HANDLE thread : threads)
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLPOSTMESSAGE) != WAIT_OBJECT_0) PumpPending();
    PumpPending();
}

// ---------------------------------------------------------------- the phases' guard

// The phase of the process in progress (its setup, the rows made, each round, the checks
// after the rounds, its teardown), named by its replay data, and the step of it under way. A
// phase that runs past its bound ends the process with HungExitCode after printing both, so
// that a hang is a red test that says how to replay it, never a CTest timeout; a fault on any
// thread prints them before the process ends. In a case's own run each phase's start is
// reported as the run's progress, so that the test's own process, which bounds the run by the
// time between reports, names the phase where this process cannot end itself (its end). The
// watch reads the state each Begin and End leave (a phase's serial, name and deadline), so
// that no phase's start can be missed or mistaken for another's.
class TPhaseGuard {
public:
    static constexpr UINT HungExitCode = 0x50AC;

    TPhaseGuard(DWORD boundMs, bool reportsProgress) : bound_(boundMs), reportsProgress_(reportsProgress) {
        current_ = this;
        faults_ = AddVectoredExceptionHandler(1, &OnFault);
        watch_ = std::thread([this] { Watch(); });
    }
    ~TPhaseGuard() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        watch_.join();
        RemoveVectoredExceptionHandler(faults_);
        current_ = nullptr;
    }
    TPhaseGuard(const TPhaseGuard&) = delete;
    TPhaseGuard& operator=(const TPhaseGuard&) = delete;

    void Begin(const std::string& phase) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::snprintf(phase_, sizeof phase_, "%s", phase.c_str());
            std::snprintf(step_, sizeof step_, "%s", "its start");
            ++serial_;
            running_ = true;
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_);
        }
        changed_.notify_all();
        if (reportsProgress_) testsupport::ReportProgress(phase);
    }
    // The step of the phase under way; the phase's bound holds for all its steps.
    void Step(const char* step) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::snprintf(step_, sizeof step_, "%s", step);
    }
    void End() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            const uint64_t serial = serial_;
            const auto deadline = deadline_;
            changed_.wait_until(lock, deadline, [&] { return quit_ || !running_ || serial_ != serial; });
            if (quit_ || !running_ || serial_ != serial || std::chrono::steady_clock::now() < deadline) continue;
            char line[sizeof phase_ + sizeof step_ + 64];
            std::snprintf(line, sizeof line, "soak: HUNG (no end within %lu ms) at %s: %s\n",
                          static_cast<unsigned long>(bound_), step_, phase_);
            Say(line);
            TerminateProcess(GetCurrentProcess(), HungExitCode);
        }
    }
    // Faults end the process (or the case): the phase is said first. The handler is stdcall.
    static LONG WINAPI OnFault(EXCEPTION_POINTERS* fault) {
        const DWORD code = fault->ExceptionRecord->ExceptionCode;
        const bool fatal = code == EXCEPTION_ACCESS_VIOLATION || code == STATUS_HEAP_CORRUPTION ||
                           code == EXCEPTION_ILLEGAL_INSTRUCTION || code == EXCEPTION_STACK_OVERFLOW ||
                           code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_PRIV_INSTRUCTION;
        if (fatal && current_) {
            char line[sizeof phase_ + sizeof step_ + 96];
            std::snprintf(line, sizeof line, "soak: FAULT 0x%08lx at %p on thread %lu at %s: %s\n",
                          static_cast<unsigned long>(code), fault->ExceptionRecord->ExceptionAddress,
                          static_cast<unsigned long>(GetCurrentThreadId()), current_->step_, current_->phase_);
            Say(line);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Straight to the handles, past any buffer: the process may end right after.
    static void Say(const char* line) {
        DWORD written = 0;
        for (DWORD handle : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
            WriteFile(GetStdHandle(handle), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    }

    static inline TPhaseGuard* current_ = nullptr;
    const DWORD bound_;
    const bool reportsProgress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;
    bool running_ = false;
    uint64_t serial_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    char phase_[768] = {};
    char step_[96] = {};
    void* faults_ = nullptr;
    std::thread watch_;
};

// ---------------------------------------------------------------- the soak

// What a round met: whether the interruption found the run's worker still at work, and, where
// a call of the run's was to be held until a break, whether it was held and a break ended it.
struct TRoundOutcome {
    bool interruptedRunning = false;
    bool heldForGood = false;
    bool brokenForGood = false;
};

// How the rounds went, and what they tried.
struct TSoakCounts {
    int rounds = 0;
    int interruptedRunning = 0;
    int interruptedFinished = 0;
    std::map<std::string, int> runs;
    std::map<std::string, int> interruptions;
    std::map<std::string, int> moments;
    std::map<std::string, int> sources;
    // Rounds whose held call only a break ends, by who stops it; of them, those that found it
    // held and those whose break ended it.
    std::map<std::string, int> heldForGoodBy;
    int heldForGoodMet = 0;
    int heldForGoodBroken = 0;
    // Rounds of a statement and a query at once, by what interrupts them.
    std::map<std::string, int> bothRunsBy;

    void Count(const TRoundPlan& plan, const TRoundOutcome& outcome) {
        ++rounds;
        ++(outcome.interruptedRunning ? interruptedRunning : interruptedFinished);
        ++runs[NameOf(plan.run)];
        ++interruptions[NameOf(plan.interruption)];
        ++sources[NameOf(plan.source)];
        if (plan.source != TSource::WorkersError) ++moments[NameOf(plan.moment)];
        if (plan.HeldForGood()) {
            ++heldForGoodBy[NameOf(plan.source)];
            if (outcome.heldForGood) ++heldForGoodMet;
            if (outcome.brokenForGood) ++heldForGoodBroken;
        }
        if (plan.run == TRunKind::QueryAndStatement) ++bothRunsBy[BothRunsInterruptedBy(plan)];
    }
    std::string Tried() const {
        return "runs: " + Listed(runs) + "; interruptions: " + Listed(interruptions) + "; from: " + Listed(sources) +
               "; moments: " + Listed(moments) + "; held calls only a break ends: " + std::to_string(Total(heldForGoodBy)) +
               " (stopped by " + Listed(heldForGoodBy) + "), found held " + std::to_string(heldForGoodMet) +
               ", ended by a break " + std::to_string(heldForGoodBroken) + "; a statement and a query at once, interrupted by " +
               Listed(bothRunsBy);
    }

private:
    static std::string BothRunsInterruptedBy(const TRoundPlan& plan) {
        if (LosesTheLink(plan.interruption)) return "a lost link";
        if (plan.source == TSource::WorkersError)
            return plan.failingFetch > 0 ? "the query worker's failing fetch" : "the statement's failing execute";
        return NameOf(plan.source);
    }
    static int Total(const std::map<std::string, int>& counted) {
        int total = 0;
        for (const auto& entry : counted) total += entry.second;
        return total;
    }
    static std::string Listed(const std::map<std::string, int>& counted) {
        std::string text;
        for (const auto& [name, count] : counted) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
        return text;
    }
};

class NonBlockingSoakTest : public testing::SessionEndTest {
protected:
    // A phase's bound: the slowest round seen takes a few tenths of a second, a hang takes for
    // ever.
    static constexpr DWORD PhaseBoundMs = 20000;
    // The test's own process kills a run that reports no progress for this long: well past a
    // phase's bound, so that the run's own guard speaks first where it can.
    static constexpr DWORD QuietBoundMs = 3 * PhaseBoundMs;
    // Heap checks take a while on a large heap: every so many rounds, and at the end.
    static constexpr int HeapCheckEvery = 10;

    void SetUp() override {
        settings_ = TSoakSettings::FromEnvironment();
        guard_.emplace(PhaseBoundMs, testsupport::RunsAHeapCheckedCase());
        guard_->Begin(Phase("the fixture's setup (the default session's log-on)"));
        testing::SessionEndTest::SetUp();
        guard_->End();
    }
    void TearDown() override {
        guard_->Begin(Phase("the fixture's teardown (the default session's end)"));
        testing::SessionEndTest::TearDown();
        guard_->End();
        // What is left, the process's end, only the test's own process bounds.
        if (testsupport::RunsAHeapCheckedCase()) testsupport::ReportProgress(Phase("after the teardown, the process's end"));
        guard_.reset();
    }
    // A phase of this process (a client library's run, or the test's own) by what it is and
    // the replay data.
    std::string Phase(const std::string& what) const {
        const std::string process = testsupport::RunsAHeapCheckedCase() ? "soak " + ClientLibrary() : "soak";
        return process + ": " + what + "; replay: " + settings_.Replay();
    }

    class TRound;
    void Soak(const std::string& library);
    TSoakCounts RunRounds(const std::string& library, bool lobsAndObjects);

    TSoakSettings settings_;
    std::optional<TPhaseGuard> guard_;
};

// One round: its session, components and probes, the interruption, the checks.
class NonBlockingSoakTest::TRound {
public:
    TRound(NonBlockingSoakTest& soak, const TRoundPlan& plan) : soak_(soak), plan_(plan) {}
    TRound(const TRound&) = delete;
    TRound& operator=(const TRound&) = delete;

    TRoundOutcome Run() {
        soak_.reported_.clear();
        const orastandin::ClientCensus before = orastandin::ReadClientCensus();
        Step("the round's session logged on");
        // A user of the round's own: a hook the round installs and no call of it took, or a
        // release no held call took, dies with the round instead of firing in a later one.
        user_ = "SOAK" + testing::UniqueNameSuffix();
        session_ = ConnectLinkUser(user_);
        session_->AfterDisconnect = [this](platform::TCustomConnection&) { sessionEnded_ = true; };
        calls_.emplace(plan_.pace);
        if (plan_.source == TSource::WorkersError)
            session_->OnError = [this](TCustomDAConnection&, const EDAError& error, bool&) {
                if (error.ErrorCode() == 942 && !interrupted_) InterruptHere();
            };
        Step("the run's start");
        Start();
        Step("the moment");
        ReachTheMoment();
        Step("the interruption");
        if (!interrupted_) Interrupt();
        ExpectTheInterruptionsEffect();
        Step("the workers' end");
        Settle();
        ExpectTheStateSettled();
        Step("the round's components and session freed");
        FreeAll();
        Step("the reports and the client's census checked");
        ExpectTheReports();
        ExpectTheClientAsBefore(before);
        return outcome_;
    }

private:
    void Step(const char* step) { soak_.guard_->Step(step); }

    // ---- the run

    void Start() {
        if (plan_.run == TRunKind::QueryAndStatement) {
            // The query first, its open's report dispatched (the owner would wait in it for
            // the fetch of all rows' first block); then the statement, whose held execute
            // keeps the query's worker waiting for the connection's lock. A fetch of the
            // query's that is to fail comes first: the held execute would keep it from the
            // lock. Its report waits for the statement's execute (ReachTheMoment): the
            // open's report is dispatched alone, as the failure's may be posted already.
            StartOnAQuery();
            DispatchUntilDone([this] { return !queryReports_.empty(); });
            if (plan_.failingFetch > 0) WaitForSingleObject(calls_->QueryOverEvent(), INFINITE);
            calls_->WatchTheNextExecute();
            StartTheStatement();
        } else if (plan_.WithAStatement()) {
            StartTheStatement();
        } else {
            StartOnAQuery();
        }
        if (plan_.interruption == TInterruption::LinkLostAtExecute) {
            otherStatement_ = NewStatement();
        } else if (plan_.interruption == TInterruption::LinkLostAtOpen) {
            otherQuery_ = NewOtherQuery();
        }
        switch (plan_.source) {
            case TSource::FetchHandler:
                otherQuery_ = NewOtherQuery();
                otherQuery_->SetFetchRows(1);
                otherQuery_->AfterFetch = [this](platform::TDataSet&) {
                    if (!interrupted_) InterruptHere();
                };
                break;
            case TSource::ExecuteHandler:
                otherStatement_ = NewStatement();
                otherStatement_->AfterExecute = [this](platform::TComponent&, bool) {
                    if (!interrupted_) InterruptHere();
                };
                break;
            default:
                break;
        }
    }

    void StartOnAQuery() {
        query_ = soak_.Query(*session_);
        queriesMade_.push_back(query_.get());
        query_->SetFilterSQL("ID <= " + std::to_string(plan_.rows));
        query_->SetNonBlocking(true);
        query_->AfterExecute = [this](platform::TComponent&, bool success) { OnRunReport(queryReports_, success); };
        if (plan_.interruption == TInterruption::LinkLostAtLobRead) {
            // The workers read no LOB (only their lengths): the first read is the owner's,
            // counted from the open's reply, which brings the hook to the client.
            query_->OptionsDS().SetDeferredLobRead(true);
            Hook("lobread:1:drop", user_);
        }
        // Counted from the open's reply: the open's block, then the fetch of all rows'.
        if (plan_.failingFetch > 0) Hook("fetch:" + std::to_string(plan_.failingFetch) + ":fail:942", user_);
        if (plan_.run != TRunKind::FetchAllOfAnOpenQuery) {
            query_->SetFetchAll(true);
            held_.emplace(plan_.heldFetch, plan_.heldAtMost);
            query_->OpenDataSet();
            return;
        }
        query_->OpenDataSet();
        PumpUntilDone([this] { return !queryReports_.empty(); });
        held_.emplace(plan_.heldFetch, plan_.heldAtMost);
        query_->SetFetchAll(true);
    }

    std::unique_ptr<TOraSQL> NewStatement() {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(session_.get());
        statement->SetSQLText("begin null; end;");
        statementsMade_.push_back(statement.get());
        return statement;
    }

    std::unique_ptr<TOraQuery> NewOtherQuery() {
        auto query = platform::NewUnownedComponent<TOraQuery>();
        query->SetSession(session_.get());
        query->SQL().AssignText("SELECT ID FROM " + soak_.table_ + " WHERE ID <= 3");
        queriesMade_.push_back(query.get());
        return query;
    }

    void StartTheStatement() {
        statement_ = NewStatement();
        statement_->SetNonBlocking(true);
        // Its worker makes the one request, the execute: a commit of its own would take
        // a commit's hook.
        statement_->SetAutoCommit(false);
        statement_->AfterExecute = [this](platform::TComponent&, bool success) {
            OnRunReport(statementReports_, success);
        };
        statement_->Prepare();
        if (plan_.source == TSource::WorkersError && plan_.failingFetch == 0)
            Hook("execute:1:fail:942", user_);
        else
            Hook(plan_.executeHeld ? "execute:1:hold" : "execute:1:delay:" + std::to_string(plan_.executeDelay), user_);
        // The owner's execute comes after the worker's (it waits for it to begin): counted
        // from the same moment, it is the second.
        if (LosesTheLinkAtAnExecute(plan_.interruption)) Hook("execute:2:drop", user_);
        // A report the interruption waits for comes only once the held execute goes on.
        if (plan_.moment == TMoment::FromTheRunsReport && plan_.executeHeld) LetTheExecuteGoAfter(plan_.letGo);
        statement_->Execute();
    }

    // On the session's thread, or on another thread whose end of the session stops the run.
    void OnRunReport(std::vector<bool>& reports, bool success) {
        {
            const std::lock_guard<std::mutex> lock(reportsMutex_);
            reports.push_back(success);
        }
        if (sessionEnded_) ++reportsAfterTheSessionEnded_;
        if (plan_.moment == TMoment::FromTheRunsReport && plan_.source == TSource::TheTest && !interrupted_) Interrupt();
    }

    // ---- the moment

    void ReachTheMoment() {
        if (plan_.source == TSource::WorkersError) {
            // The worker's failure reaches the error handler from its end report; the query
            // worker's, once the statement's execute is under way beside it.
            if (plan_.run == TRunKind::QueryAndStatement && plan_.failingFetch > 0)
                WaitForSingleObject(calls_->ExecuteEnteredEvent(), INFINITE);
            PumpUntilDone([this] { return interrupted_; });
            return;
        }
        switch (plan_.moment) {
            case TMoment::WhileHeld:
                WaitForTheHeldCall();
                break;
            case TMoment::AfterLettingGo:
                WaitForTheHeldCall();
                LetGoNow();
                DispatchPosted(plan_.dispatched);
                break;
            case TMoment::AfterDelay:
                Sleep(plan_.delay);
                break;
            case TMoment::WhilePumping:
                PumpFor(plan_.delay);
                break;
            case TMoment::FromTheRunsReport:
                PumpUntilDone([this] { return interrupted_; });
                break;
        }
    }

    void WaitForTheHeldCall() {
        if (plan_.HoldsAFetch())
            PumpUntilDone([this] { return held_->Holding() || RunOver(); });
        else
            PumpUntilDone([this] { return calls_->ExecuteEntered(); });
    }

    void LetGoNow() {
        if (plan_.HoldsAFetch()) {
            held_->Release();
        } else if (plan_.executeHeld && !executeLetGo_) {
            executeLetGo_ = true;
            Hook("execute:0:release", user_);
        }
    }

    // Held calls go on by themselves a while after the interruption began, unless only a
    // break is to end them.
    void LetGoLater() {
        if (plan_.NeverLetGo()) return;
        if (held_) held_->LetGoAfter(plan_.letGo);
        if (plan_.executeHeld) LetTheExecuteGoAfter(plan_.letGo);
    }

    void LetTheExecuteGoAfter(DWORD milliseconds) {
        if (executeLetGo_) return;
        executeLetGo_ = true;
        const std::string user = user_;
        executeRelease_.emplace(milliseconds, [user] {
            try {
                Hook("execute:0:release", user);
            } catch (...) {
                // The server is gone; the round fails on its own.
            }
        });
    }

    // The run's workers have finished their last call to the client (or failed at one).
    bool RunOver() const {
        const bool queryOver = !plan_.WithAQuery() || calls_->FetchedToTheEnd() || calls_->FetchFailed();
        const bool statementOver = !plan_.WithAStatement() || calls_->ExecuteReturned();
        return queryOver && statementOver;
    }

    // ---- the interruption

    // At the moment: the test interrupts, or makes the call whose handler does.
    void Interrupt() {
        if (FromAHandler(plan_.source)) {
            // The call that reaches the handler needs the connection's lock: the held call
            // goes on first.
            LetGoLater();
            MakeTheHandlersCall();
            if (!interrupted_) ADD_FAILURE() << "the handler was not called";
            if (held_) held_->DisconnectReturned();
            return;
        }
        interrupted_ = true;
        PrepareTheCall();
        outcome_.interruptedRunning = !RunOver();
        LetGoLater();
        // Another thread's: nothing of the session is freed here meanwhile, and no handler
        // here waits for it (the end waits for this thread's handlers to return).
        if (plan_.source == TSource::AnotherThread)
            raised_ = DisconnectFromAnotherThread(*session_);
        else
            RaisedBy([this] { Call(); }, raisedCode_, raised_);
        if (held_) held_->DisconnectReturned();
    }

    // From the handler the round's source names (the session's thread).
    void InterruptHere() {
        interrupted_ = true;
        if (plan_.handlerHoldsTheNextFetch) HoldTheQuerysNextFetch();
        outcome_.interruptedRunning = !RunOver();
        LetGoLater();
        RaisedBy([this] { Call(); }, raisedCode_, raised_);
        // An end that a handler inside a call asks for comes once that call has unwound.
        if (held_ && plan_.source == TSource::WorkersError) held_->DisconnectReturned();
    }

    // The handler's own call has let go of the connection's lock: the query worker's next
    // fetch is held until a break ends it, and the interruption comes once it holds, or once
    // the run has found its end (no later run, a refresh's, meets the hold then). The handler
    // holds no lock the worker waits for.
    void HoldTheQuerysNextFetch() {
        held_->HoldTheNextUntilBroken();
        const HANDLE heldOrOver[] = {held_->NextHeldEvent(), calls_->QueryOverEvent()};
        WaitForMultipleObjects(2, heldOrOver, FALSE, INFINITE);
        held_->ForgoTheNextHold();
    }

    // The call whose handler interrupts; what it raised.
    void MakeTheHandlersCall() {
        RaisedBy(
            [this] {
                switch (plan_.source) {
                    case TSource::ErrorUnderTheLock:
                        session_->OnError = [this](TCustomDAConnection&, const EDAError& error, bool&) {
                            if (error.ErrorCode() == 942 && !interrupted_) InterruptHere();
                        };
                        Exec(*session_, "INSERT INTO NO_SUCH_TABLE VALUES (1)");
                        break;
                    case TSource::FetchHandler:
                        otherQuery_->OpenDataSet();
                        while (!otherQuery_->Eof()) otherQuery_->MoveToNext();
                        break;
                    case TSource::ExecuteHandler:
                        otherStatement_->Execute();
                        break;
                    default:
                        break;
                }
            },
            handlersCallCode_, handlersCallRaised_);
    }

    // Runs call, keeping what it raised.
    static void RaisedBy(const std::function<void()>& call, int& code, std::string& raised) {
        try {
            call();
        } catch (const EOraError& error) {
            code = error.ErrorCode();
            raised = platform::TrimRight(error.what());
        } catch (const std::exception& error) {
            code = -1;
            raised = platform::TrimRight(error.what());
        }
    }

    // What a call that loses the link needs before it: the hook for its request alone (the
    // run's own requests of the kind made by then), and what it reads or posts.
    void PrepareTheCall() {
        switch (plan_.interruption) {
            case TInterruption::LinkLostAtExecute:
            case TInterruption::LinkLostAtOpen:
            case TInterruption::LinkLostAtPost:
                if (plan_.interruption == TInterruption::LinkLostAtPost)
                    PumpUntilDone([this] { return !queryReports_.empty(); });
                // Where a statement runs, its execute is the first counted by the hook it
                // started with (StartTheStatement); else the query's execute (its open's)
                // has been made.
                if (plan_.WithAStatement()) {
                    WaitForSingleObject(calls_->ExecuteEnteredEvent(), INFINITE);
                } else {
                    WaitForSingleObject(calls_->ExecuteReturnedEvent(), INFINITE);
                    Hook("execute:1:drop", user_);
                }
                break;
            case TInterruption::LinkLostAtLobRead:
                PumpUntilDone([this] { return !queryReports_.empty(); });
                break;
            case TInterruption::LinkLostAtCommit:
                Hook("commit:1:drop", user_);
                break;
            case TInterruption::LinkLostAtRollback:
                Hook("rollback:1:drop", user_);
                break;
            default:
                break;
        }
    }

    void Call() {
        switch (plan_.interruption) {
            case TInterruption::Disconnect: session_->Disconnect(); break;
            case TInterruption::Reconnect:
                session_->Disconnect();
                session_->Connect();
                break;
            case TInterruption::Close: query_->CloseDataSet(); break;
            case TInterruption::Refresh: query_->RefreshRecords(); break;
            case TInterruption::ComponentFreed:
                // First the component whose held call only a break ends: the other's close
                // waits for the connection's lock, which that call keeps (a statement's
                // execute the server holds; the query worker's fetch the handler held, beside
                // a statement whose execute failed).
                if (plan_.handlerHoldsTheNextFetch) {
                    query_.reset();
                    statement_.reset();
                } else {
                    statement_.reset();
                    query_.reset();
                }
                break;
            case TInterruption::SessionFreed: session_.reset(); break;
            case TInterruption::CaughtError:
                try {
                    Exec(*session_, "INSERT INTO NO_SUCH_TABLE VALUES (1)");
                } catch (const EOraError&) {
                }
                break;
            case TInterruption::LinkLostAtExecute: otherStatement_->Execute(); break;
            case TInterruption::LinkLostAtCommit: session_->Commit(); break;
            case TInterruption::LinkLostAtRollback: session_->Rollback(); break;
            case TInterruption::LinkLostAtOpen: otherQuery_->OpenDataSet(); break;
            case TInterruption::LinkLostAtPost: PostInsertedRow(*query_); break;
            case TInterruption::LinkLostAtLobRead: query_->FieldNamed("DOC")->ReadAsString(); break;
        }
    }

    // ---- the checks

    // What the interruption itself raises: a deliberate disconnect inside the session's own
    // work (another query's fetch) is refused, and a connect while the end the failing call's
    // handler asked for waits for that call to unwind.
    std::string ExpectedRefusal() const {
        const bool ending = plan_.interruption == TInterruption::Disconnect || plan_.interruption == TInterruption::Reconnect;
        if (plan_.source == TSource::FetchHandler && ending)
            return "Cannot disconnect while the session is at work on this thread";
        if (plan_.source == TSource::ErrorUnderTheLock && plan_.interruption == TInterruption::Reconnect)
            return testing::ConnectRefused;
        return "";
    }
    bool Refused() const { return !ExpectedRefusal().empty(); }
    // The interruption leaves the session ended: a disconnect (but one refused), a session
    // freed, a lost link, or a reconnect from the handler of a failing call, whose connect is
    // refused while the end waits for that call.
    bool EndsTheSession() const {
        switch (plan_.interruption) {
            case TInterruption::Disconnect: return !Refused();
            case TInterruption::SessionFreed: return true;
            case TInterruption::Reconnect: return plan_.source == TSource::ErrorUnderTheLock;
            default: return LosesTheLink(plan_.interruption);
        }
    }
    // The interruption stops the query's run there and then (a refresh runs it again).
    bool StopsTheQueryHere() const {
        if (LosesTheLink(plan_.interruption)) return true;
        if (Refused() && plan_.source == TSource::FetchHandler) return false;
        return StopsTheQuery(plan_.interruption) && plan_.interruption != TInterruption::Refresh;
    }

    // Once the interruption has returned.
    void ExpectTheInterruptionsEffect() {
        if (LosesTheLink(plan_.interruption)) {
            EXPECT_EQ(raisedCode_, 3113) << "the call that lost the link raised: " << Raised();
        } else if (plan_.interruption == TInterruption::Refresh) {
            EXPECT_TRUE(!raised_.empty() || (query_ && query_->Active())) << "the refresh returned with the query closed";
        } else {
            EXPECT_EQ(raised_, ExpectedRefusal()) << "the interruption raised";
        }
        switch (plan_.source) {
            case TSource::ErrorUnderTheLock:
                EXPECT_EQ(handlersCallCode_, 942) << "the failing statement raised: " << handlersCallRaised_;
                break;
            case TSource::FetchHandler:
            case TSource::ExecuteHandler:
                EXPECT_EQ(handlersCallRaised_, "") << "the call whose handler interrupted raised";
                break;
            default:
                break;
        }
        ExpectTheState();
        // A stopped run reaches the client no more.
        if (held_ && StopsTheQueryHere()) {
            EXPECT_EQ(held_->FetchesSinceDisconnect(), 0) << "worker fetches after the interruption returned";
        }
    }

    // Once the workers have ended and their reports were dispatched (which may start more).
    void Settle() {
        if (held_) held_->Release();
        WaitForTheWorkers();
    }

    void WaitForTheWorkers() {
        for (size_t ended = 0, seen = calls_->Threads().size(); ended < seen; seen = calls_->Threads().size()) {
            PumpUntilEnded(calls_->Threads());
            ended = seen;
        }
    }

    void ExpectTheStateSettled() {
        SCOPED_TRACE("the workers ended and their reports dispatched");
        ExpectTheState();
    }

    void ExpectTheState() {
        if (EndsTheSession()) {
            // A disconnect, a session freed or a lost link: the session's end reached every
            // component.
            EXPECT_FALSE(session_ && session_->Connected()) << "the session is still connected";
            EXPECT_FALSE(query_ && query_->Active()) << "the query is active after its session ended";
            EXPECT_FALSE(statement_ && statement_->Executing()) << "the statement executes after its session ended";
            return;
        }
        EXPECT_TRUE(session_ && session_->Connected()) << "the session is not connected";
        if (Refused()) return;
        switch (plan_.interruption) {
            case TInterruption::Close: EXPECT_FALSE(query_->Active()) << "a closed query is active"; break;
            case TInterruption::Reconnect:
                // Connected anew: what ran on the old connection ended with it.
                EXPECT_FALSE(query_ && query_->Active()) << "the query is active after its session ended";
                EXPECT_FALSE(statement_ && statement_->Executing()) << "the statement executes after its session ended";
                break;
            default:
                break;
        }
    }

    void FreeAll() {
        otherQuery_.reset();
        otherStatement_.reset();
        query_.reset();
        statement_.reset();
        session_.reset();
        executeRelease_.reset();
        WaitForTheWorkers();
        executeSucceeded_ = calls_->ExecuteSucceeded();
        workerCallFailed_ = calls_->CallFailed();
        SeeTheHeldForGood();
        held_.reset();
        calls_.reset();
        PumpPending();
        // A component left without its session serves the default session meanwhile; freed,
        // it must leave it (else that session's next disconnect calls a freed component).
        if (TOraSession* fallback = DefaultSession()) {
            for (const platform::TDataSet* query : queriesMade_)
                EXPECT_FALSE(fallback->HasClient(query)) << "a freed query is still a client of the default session";
            for (const TCustomDASQL* statement : statementsMade_)
                EXPECT_FALSE(fallback->HasStatementClient(statement))
                    << "a freed statement is still a client of the default session";
        }
    }

    // Whether the call to be held until a break was held, and a break ended it: a fetch held
    // for good, the worker's next fetch the handler held, or the statement's execute, which
    // nothing but a break ends once never let go.
    void SeeTheHeldForGood() {
        if (plan_.handlerHoldsTheNextFetch) {
            outcome_.heldForGood = held_->NextHolding();
            outcome_.brokenForGood = held_->NextBroken();
        } else if (plan_.NeverLetGo() && plan_.HoldsAFetch()) {
            outcome_.heldForGood = held_->Holding();
            outcome_.brokenForGood = held_->Broken();
        } else if (plan_.NeverLetGo()) {
            outcome_.heldForGood = calls_->ExecuteEntered();
            outcome_.brokenForGood = calls_->ExecuteReturned() && !calls_->ExecuteSucceeded();
        }
    }

    void ExpectTheReports() {
        EXPECT_EQ(reportsAfterTheSessionEnded_.load(), 0) << "reports came after the session had ended";
        if (plan_.WithAStatement()) {
            // Its one report, of what the server did.
            ASSERT_EQ(statementReports_.size(), 1u) << "the statement's execute reports";
            EXPECT_EQ(statementReports_[0], executeSucceeded_) << "the statement reported otherwise than its execute went";
        }
        // A stopped run reports no failure of its own; a worker's own lost link, and the
        // worker's failure that the error handler heard of, are reported.
        const std::vector<std::string> lostLink{"ORA-03113: end-of-file on communication channel"};
        const std::vector<std::string> workersError{"ORA-00942: table or view does not exist"};
        if (plan_.source == TSource::WorkersError) {
            EXPECT_EQ(soak_.reported_, workersError) << "failures reported to the application";
        } else if (!(LosesTheLink(plan_.interruption) && workerCallFailed_ && soak_.reported_ == lostLink)) {
            EXPECT_EQ(soak_.reported_, std::vector<std::string>{}) << "failures reported to the application";
        }
    }

    std::string Raised() const { return raised_.empty() ? "nothing" : raised_; }

    NonBlockingSoakTest& soak_;
    const TRoundPlan plan_;
    std::string user_;
    // Before the held fetch, which calls on through it, and after it in ending.
    std::optional<TWorkerCalls> calls_;
    std::optional<THeldWorkerFetch> held_;
    bool executeLetGo_ = false;
    std::optional<testsupport::DelayedCall> executeRelease_;
    std::unique_ptr<TOraSession> session_;
    std::unique_ptr<TOraQuery> query_;
    std::unique_ptr<TOraSQL> statement_;
    std::unique_ptr<TOraSQL> otherStatement_;
    std::unique_ptr<TOraQuery> otherQuery_;
    // What the round made, by address alone once freed.
    std::vector<const platform::TDataSet*> queriesMade_;
    std::vector<const TCustomDASQL*> statementsMade_;
    // Set where the session's end tells AfterDisconnect, also on another thread.
    std::atomic<bool> sessionEnded_{false};
    // Reports come on the session's thread, or on another thread whose end stops the run.
    std::mutex reportsMutex_;
    std::vector<bool> queryReports_;
    std::vector<bool> statementReports_;
    std::atomic<int> reportsAfterTheSessionEnded_{0};
    bool interrupted_ = false;
    TRoundOutcome outcome_;
    int raisedCode_ = 0;
    std::string raised_;
    int handlersCallCode_ = 0;
    std::string handlersCallRaised_;
    bool executeSucceeded_ = false;
    bool workerCallFailed_ = false;
};

void NonBlockingSoakTest::Soak(const std::string& library) {
    const bool lobsAndObjects = library == "oci.dll";
    std::printf("soak %s: seed %llu, rounds %d to %d (replay: %s)\n", library.c_str(),
                static_cast<unsigned long long>(settings_.seed), settings_.firstRound,
                settings_.firstRound + settings_.rounds - 1, settings_.Replay().c_str());
    std::fflush(stdout);
    guard_->Begin(Phase("the rows made, before the rounds"));
    MakeRows(*session_, MostRows, lobsAndObjects);
    guard_->End();
    const ULONGLONG started = GetTickCount64();
    const TSoakCounts counts = RunRounds(library, lobsAndObjects);
    guard_->Begin(Phase("the heaps checked after the rounds"));
    testsupport::ExpectHeapsWhole();
    guard_->End();
    std::printf("soak %s: %d rounds in %.1f s; the interruption found the worker at work in %d, done in %d\n"
                "soak %s: %s\n",
                library.c_str(), counts.rounds, (GetTickCount64() - started) / 1000.0, counts.interruptedRunning,
                counts.interruptedFinished, library.c_str(), counts.Tried().c_str());
    std::fflush(stdout);
    // The fixture's session is the default session: what the rounds left with it shows when
    // it disconnects.
    guard_->Begin(Phase("after the rounds, the default session's end"));
    DropRows(*session_);
    session_.reset();
    guard_->End();
}

TSoakCounts NonBlockingSoakTest::RunRounds(const std::string& library, bool lobsAndObjects) {
    TSoakCounts counts;
    for (int round = settings_.firstRound; round < settings_.firstRound + settings_.rounds; ++round) {
        const TRoundPlan plan = PlanRound(settings_.seed, round, lobsAndObjects);
        const std::string replay = "soak " + library + " round " + std::to_string(round) + ": " + plan.Describe() +
                                   "; replay: " + settings_.ReplayOf(round);
        SCOPED_TRACE(replay);
        guard_->Begin(replay);
        try {
            counts.Count(plan, TRound(*this, plan).Run());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the round raised: " << platform::TrimRight(error.what());
        }
        if ((round + 1) % HeapCheckEvery == 0) {
            guard_->Step("the heap check");
            testsupport::ExpectHeapsWhole();
        }
        guard_->End();
        if (HasFailure() && !settings_.keepGoing) {
            std::printf("soak %s: stopped at round %d, the first to fail (replay: %s)\n", library.c_str(), round,
                        settings_.ReplayOf(round).c_str());
            break;
        }
    }
    return counts;
}

// The soak, once per client library: oci.dll over rows with a CLOB and an object column,
// ociw32.dll (the version 7 call level) over plain rows. Each in a process of its own under
// the heap checks, bounded by the time between its progress reports (any number of rounds
// may be asked for); this process prints the seed and what each said of its rounds.
TEST_F(NonBlockingSoakTest, EveryInterruptionOfABackgroundRunLeavesTheSessionAndTheClientConsistent) {
    std::printf("soak: seed %llu (replay: %s)\n", static_cast<unsigned long long>(settings_.seed),
                settings_.Replay().c_str());
    std::fflush(stdout);
    const char* const libraries[] = {"oci.dll", "ociw32.dll"};
    const std::optional<size_t> only = testsupport::HeapCheckedCase(
        std::size(libraries), [&](size_t i) { return std::string("the soak through ") + libraries[i]; },
        [&](size_t i) {
            std::vector<std::string> environment = ThroughClient(libraries[i]);
            environment.push_back(settings_.Replay());
            return environment;
        },
        [](size_t, const std::string& output) {
            size_t from = 0;
            for (size_t to = output.find('\n'); to != std::string::npos; from = to + 1, to = output.find('\n', from))
                if (output.compare(from, 5, "soak ") == 0) std::printf("%s\n", output.substr(from, to - from).c_str());
            std::fflush(stdout);
        },
        INFINITE, QuietBoundMs);
    if (!only) return;
    // The library this process loaded (a run by hand names it alone).
    Soak(ClientLibrary());
}

}  // namespace
}  // namespace oracle
