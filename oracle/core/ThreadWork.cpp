#include "oracle/core/ThreadWork.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace oracle {

namespace {

// The innermost work of the calling thread; each work links to the one around it.
thread_local TThreadWork* innermostWork = nullptr;

// The threads at work on each session (or using it), for another thread's end of the session
// to wait for. A thread counts once per session however deep its work nests: the outermost
// of its entries for the session counts it.
class TSessionCensus {
public:
    static TSessionCensus& Instance() {
        // Never freed: a thread may leave its work while the process ends.
        static TSessionCensus* const census = new TSessionCensus;
        return *census;
    }
    void Enter(TCensusEntry& entry) {
        entry.counted = entry.session && !HereAlready(entry.session);
        entry.outer = innermostEntry;
        innermostEntry = &entry;
        if (!entry.counted) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        ++threads_[entry.session];
    }
    void Leave(TCensusEntry& entry) {
        innermostEntry = entry.outer;
        if (!entry.counted) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto counted = threads_.find(entry.session);
            if (counted != threads_.end() && --counted->second == 0) threads_.erase(counted);
        }
        left_.notify_all();
    }
    bool AwaitNoOther(const void* session, std::chrono::milliseconds time) {
        const int own = HereAlready(session) ? 1 : 0;
        std::unique_lock<std::mutex> lock(mutex_);
        return left_.wait_for(lock, time, [&] {
            const auto counted = threads_.find(session);
            return (counted == threads_.end() ? 0 : counted->second) <= own;
        });
    }

private:
    static bool HereAlready(const void* session) {
        for (const TCensusEntry* entry = innermostEntry; entry; entry = entry->outer)
            if (entry->counted && entry->session == session) return true;
        return false;
    }

    // The calling thread's entries, the innermost first (a plain pointer: a thread-local
    // with a destructor would keep the module loaded).
    static thread_local TCensusEntry* innermostEntry;
    std::mutex mutex_;
    std::condition_variable left_;
    std::map<const void*, int> threads_;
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

TSessionUse::TSessionUse(const void* session) {
    census_.session = session;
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
