#include "oracle/core/ThreadWork.h"

#include <exception>
#include <utility>

namespace oracle {

namespace {

// The innermost work of the calling thread; each work links to the one around it.
thread_local TThreadWork* innermostWork = nullptr;

// Runs every action; the first failure passes on once all have run.
void RunEach(TThreadWork::TActions& actions) {
    std::exception_ptr failure;
    for (TThreadWork::TAction& action : actions) platform::Attempt(failure, action);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

TThreadWork::TThreadWork(const void* session, const void* object)
    : session_(session), object_(object), outer_(innermostWork), handOff_(nullptr) {
    innermostWork = this;
}

TThreadWork::TThreadWork(TActions& handOff, const void* session)
    : session_(session), outer_(innermostWork), handOff_(&handOff) {
    innermostWork = this;
}

TThreadWork::~TThreadWork() noexcept(false) {
    // The thread's work has ended with the outermost: what waited may close stores and
    // start work of its own.
    innermostWork = outer_;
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
