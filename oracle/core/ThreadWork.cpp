#include "oracle/core/ThreadWork.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "oracle/core/DAError.h"
#include "platform/TestPoints.h"

namespace oracle {

namespace {

// The innermost work of the calling thread; each work links to the one around it.
thread_local TThreadWork* innermostWork = nullptr;

// The threads at work on each session (or using it), for another thread's end of the session
// to wait for. A thread counts once per session however deep its work nests: the outermost
// of its entries for the session counts it. Also the turns of the sessions' ends, and the
// sessions closed to new work of other threads while their end runs.
class TSessionCensus {
public:
    static TSessionCensus& Instance() {
        // Never freed: a thread may leave its work while the process ends.
        static TSessionCensus* const census = new TSessionCensus;
        return *census;
    }
    void Enter(TCensusEntry& entry) {
        entry.counted = entry.session && !HereAlready(entry.session);
        if (entry.counted) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Work the thread already does goes on (the end waits for it); none begins.
            if (ClosedToCaller(entry.session)) {
                if (!entry.awaitsAnEnd) DADatabaseError(SWorkWhileEnding);
                PointOutsideTheLock(lock, "session-end.use-awaits");
                changed_.wait(lock, [&] { return !ClosedToCaller(entry.session); });
            }
            ++threads_[entry.session];
        }
        entry.outer = innermostEntry;
        innermostEntry = &entry;
    }
    void Leave(TCensusEntry& entry) {
        innermostEntry = entry.outer;
        if (!entry.counted) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto counted = threads_.find(entry.session);
            if (counted != threads_.end() && --counted->second == 0) threads_.erase(counted);
        }
        changed_.notify_all();
    }
    bool AwaitNoOther(const void* session, std::chrono::milliseconds time) {
        const int own = HereAlready(session) ? 1 : 0;
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, time, [&] {
            const auto counted = threads_.find(session);
            return (counted == threads_.end() ? 0 : counted->second) <= own;
        });
    }

    TSessionEndTurn::TTurn TakeTurn(const void* session, const void* connectionObject) {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex_);
        TTurnState& turn = turns_[session];
        turn.callers.push_back(self);
        if (turn.holder == std::thread::id()) {
            turn.holder = self;
            turn.depth = 1;
            turn.over = false;
            return TSessionEndTurn::Taken;
        }
        if (turn.holder == self) {
            // The caller's end is over and runs its last handler (AfterDisconnect): a new end
            // of the session asked there is one of its own.
            if (!turn.over) return TSessionEndTurn::Nested;
            ++turn.depth;
            turn.over = false;
            return TSessionEndTurn::Taken;
        }
        // The other end waits for this thread's work of the session to unwind.
        if (connectionObject && HereAlready(connectionObject)) return TSessionEndTurn::BesideAnother;
        const uint64_t running = turn.ends;
        PointOutsideTheLock(lock, "session-end.turn-awaits-another-end");
        changed_.wait(lock, [&] { return turns_[session].ends != running; });
        return TSessionEndTurn::AfterAnother;
    }
    void MarkOver(const void* session) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = turns_.find(session);
        if (found != turns_.end()) found->second.over = true;
    }
    void LeaveTurn(const void* session, TSessionEndTurn::TTurn kind) {
        const std::thread::id self = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto found = turns_.find(session);
            if (found == turns_.end()) return;
            TTurnState& turn = found->second;
            if (kind == TSessionEndTurn::Taken) {
                if (--turn.depth == 0) {
                    turn.holder = std::thread::id();
                    ++turn.ends;
                } else {
                    // Back in the last handler of the end around it.
                    turn.over = true;
                }
            }
            turn.callers.erase(std::find(turn.callers.begin(), turn.callers.end(), self));
            if (turn.callers.empty()) turns_.erase(found);
        }
        changed_.notify_all();
    }
    void AwaitNoCaller(const void* session) {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex_);
        const auto noOtherCaller = [&] {
            const auto found = turns_.find(session);
            return found == turns_.end() ||
                   std::all_of(found->second.callers.begin(), found->second.callers.end(),
                               [self](std::thread::id caller) { return caller == self; });
        };
        if (noOtherCaller()) return;
        PointOutsideTheLock(lock, "session-end.free-awaits-end-calls");
        changed_.wait(lock, noOtherCaller);
    }
    // The gate of the connection object closes to every thread but the calling one, whose
    // handlers of the end may still start work of the session; then (CloseToAll) to it too.
    void Close(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_[connectionObject] = TGate{std::this_thread::get_id(), true};
    }
    void CloseToAll(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = closed_.find(connectionObject);
        if (found == closed_.end())
            closed_[connectionObject] = TGate{std::this_thread::get_id(), false};
        else
            found->second.openToCloser = false;
    }
    void Open(const void* connectionObject) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_.erase(connectionObject);
        }
        changed_.notify_all();
    }
    bool Closed(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return closed_.count(connectionObject) != 0;
    }
    // The calling thread ends the session and no longer lets its handlers use it.
    bool ClosedToAllHere(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const TGate* const gate = OwnGate(connectionObject);
        return gate && !gate->openToCloser;
    }
    bool OpenToCaller(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const TGate* const gate = OwnGate(connectionObject);
        return gate && gate->openToCloser;
    }
    // On the ending thread, what asks is a handler the end runs: it may start work until the
    // end stops what its handlers left. On another thread, work it began before the end closed
    // the session goes on, with what that work starts (a worker's end report filling its
    // dataset): the end waits for it. Only new work of its is refused.
    bool RefusesNewWork(const void* connectionObject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = closed_.find(connectionObject);
        if (found == closed_.end()) return false;
        if (const TGate* const gate = OwnGate(connectionObject)) return !gate->openToCloser;
        return !HereAlready(connectionObject);
    }

private:
    struct TGate {
        std::thread::id closer;
        bool openToCloser;
    };
    struct TTurnState {
        std::thread::id holder;
        // Ends the holder runs, one inside the last handler of the other (AfterDisconnect).
        int depth = 0;
        // The holder's end is over: it runs AfterDisconnect.
        bool over = false;
        // The threads that hold or wait for a turn, each once per call.
        std::vector<std::thread::id> callers;
        // Ends run so far: a waiter's end ran when the count has moved on.
        uint64_t ends = 0;
    };

    // A test may hold the thread at the point: the census goes on meanwhile, and what the
    // caller waits for is checked again once it has the lock back.
    static void PointOutsideTheLock(std::unique_lock<std::mutex>& lock, const char* point) {
        lock.unlock();
        platform::TestPoint(point);
        lock.lock();
    }
    static bool HereAlready(const void* session) {
        for (const TCensusEntry* entry = innermostEntry; entry; entry = entry->outer)
            if (entry->counted && entry->session == session) return true;
        return false;
    }
    // The gate of the calling thread's own end of the connection object, if that end runs.
    const TGate* OwnGate(const void* connectionObject) const {
        const auto found = closed_.find(connectionObject);
        return found != closed_.end() && found->second.closer == std::this_thread::get_id() ? &found->second : nullptr;
    }
    bool ClosedToCaller(const void* connectionObject) const {
        const auto found = closed_.find(connectionObject);
        return found != closed_.end() && found->second.closer != std::this_thread::get_id();
    }

    // The calling thread's entries, the innermost first (a plain pointer: a thread-local
    // with a destructor would keep the module loaded).
    static thread_local TCensusEntry* innermostEntry;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const void*, int> threads_;
    std::map<const void*, TTurnState> turns_;
    // The connection objects whose end runs, the thread that ends each, and whether its
    // handlers may still start work.
    std::map<const void*, TGate> closed_;
};

thread_local TCensusEntry* TSessionCensus::innermostEntry = nullptr;

// Runs every action; the first failure passes on once all have run.
void RunEach(TThreadWork::TActions& actions) {
    std::exception_ptr failure;
    for (TThreadWork::TAction& action : actions) platform::Attempt(failure, action);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

TThreadWork::TThreadWork(const void* session, const void* object)
    : session_(session), object_(object), outer_(innermostWork), handOff_(nullptr) {
    // A worker's work counts not: the session's end stops the worker itself.
    census_.session = WithinAWorkersRun() ? nullptr : session;
    TSessionCensus::Instance().Enter(census_);
    innermostWork = this;
}

bool TThreadWork::WithinAWorkersRun() {
    for (const TThreadWork* work = innermostWork; work; work = work->outer_)
        if (work->handOff_) return true;
    return false;
}

TThreadWork::TThreadWork(TActions& handOff, const void* session)
    : session_(session), outer_(innermostWork), handOff_(&handOff) {
    TSessionCensus::Instance().Enter(census_);
    innermostWork = this;
}

TThreadWork::~TThreadWork() noexcept(false) {
    // The thread's work has ended with the outermost: what waited may close stores and
    // start work of its own.
    innermostWork = outer_;
    TSessionCensus::Instance().Leave(census_);
    if (outer_ || waiting_.empty()) return;
    TActions waiting = std::move(waiting_);
    if (handOff_) {
        for (TAction& action : waiting) handOff_->push_back(std::move(action));
        return;
    }
    unwind_.Run([&waiting] { RunEach(waiting); });
}

bool TThreadWork::Holds(const void* session) {
    if (!session) return false;
    for (const TThreadWork* work = innermostWork; work; work = work->outer_)
        if (work->session_ == session) return true;
    return false;
}

bool TThreadWork::AwaitNoOtherThread(const void* session, unsigned long milliseconds) {
    return TSessionCensus::Instance().AwaitNoOther(session, std::chrono::milliseconds(milliseconds));
}

void TThreadWork::RefuseNewWork(const void* session) {
    if (!session) return;
    TSessionCensus& census = TSessionCensus::Instance();
    if (census.RefusesNewWork(session) || (TStopReport::Reporting(session) && census.Closed(session)))
        DADatabaseError(SWorkWhileEnding);
}

namespace {

// The calling thread's innermost stop report; each links to the one around it.
thread_local TStopReport* innermostStopReport = nullptr;

}  // namespace

TStopReport::TStopReport(const void* session) : session_(session), outer_(innermostStopReport) {
    innermostStopReport = this;
}

TStopReport::~TStopReport() { innermostStopReport = outer_; }

bool TStopReport::Reporting(const void* session) {
    for (const TStopReport* report = innermostStopReport; report; report = report->outer_)
        if (report->session_ == session) return true;
    return false;
}

bool TThreadWork::Ending(const void* session) { return session && TSessionCensus::Instance().Closed(session); }

TSessionEndTurn::TSessionEndTurn(const void* session, const void* connectionObject)
    : session_(session), connectionObject_(connectionObject),
      turn_(TSessionCensus::Instance().TakeTurn(session, connectionObject)) {
    if (turn_ == AfterAnother) platform::TestPoint("session-end.turn-after-another-end");
}

TSessionEndTurn::~TSessionEndTurn() {
    if (closed_) TSessionCensus::Instance().Open(connectionObject_);
    if (!left_) TSessionCensus::Instance().LeaveTurn(session_, turn_);
}

void TSessionEndTurn::LeaveKeepingTheGate() {
    if (left_) return;
    left_ = true;
    TSessionCensus::Instance().LeaveTurn(session_, turn_);
}

void TSessionEndTurn::CloseToOthers() {
    if (turn_ != Taken || !connectionObject_ || closed_) return;
    TSessionCensus::Instance().Close(connectionObject_);
    closed_ = true;
}

void TSessionEndTurn::CloseToAll() {
    if ((turn_ != Taken && turn_ != Nested) || !connectionObject_) return;
    TSessionCensus::Instance().CloseToAll(connectionObject_);
    // A nested turn leaves the gate to the end around it, which opens it as it ends.
    if (turn_ == Taken) closed_ = true;
}

void TSessionEndTurn::EndOver() {
    if (turn_ != Taken) return;
    if (closed_) TSessionCensus::Instance().Open(connectionObject_);
    closed_ = false;
    TSessionCensus::Instance().MarkOver(session_);
}

bool TThreadWork::EndOpenHere(const void* session) {
    return session && TSessionCensus::Instance().OpenToCaller(session);
}

void TSessionEndTurn::AwaitNoCaller(const void* session) { TSessionCensus::Instance().AwaitNoCaller(session); }

TSessionUse::TSessionUse(const void* session, TWhileEnding whileEnding) {
    // The end's own handlers no longer use the session once the end releases it (a handler
    // of its log-off's failure).
    if (whileEnding == Refuse && session && TSessionCensus::Instance().ClosedToAllHere(session))
        DADatabaseError(SWorkWhileEnding);
    census_.session = session;
    census_.awaitsAnEnd = whileEnding == AwaitTheEnd;
    TSessionCensus::Instance().Enter(census_);
}

TSessionUse::~TSessionUse() { TSessionCensus::Instance().Leave(census_); }

bool TThreadWork::AtWorkOn(const void* object) {
    if (!object) return false;
    for (const TThreadWork* work = innermostWork; work; work = work->outer_)
        if (work->object_ == object) return true;
    return false;
}

void TThreadWork::AfterWork(TAction action) {
    TThreadWork* outermost = innermostWork;
    if (!outermost) {
        action();
        return;
    }
    while (outermost->outer_) outermost = outermost->outer_;
    outermost->waiting_.push_back(std::move(action));
}

void TThreadWork::AfterWork(TActions actions) {
    if (!innermostWork) {
        RunEach(actions);
        return;
    }
    for (TAction& action : actions) AfterWork(std::move(action));
}

}  // namespace oracle
