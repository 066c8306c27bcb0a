// An action run on a pool thread once a time has passed: what ends a held call by itself (a
// slow call that finishes while the test's interruption runs) or places an interruption.
// The object's end cancels an action not yet run and waits for one under way, so that the
// action never outlives what it uses.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace testsupport {

class DelayedCall {
public:
    DelayedCall(DWORD milliseconds, std::function<void()> action) : action_(std::move(action)) {
        // A timer that could not be made runs the action at once: the held call goes on.
        if (!CreateTimerQueueTimer(&timer_, nullptr, &Fire, this, milliseconds, 0, WT_EXECUTEONLYONCE)) {
            timer_ = nullptr;
            action_();
        }
    }
    ~DelayedCall() {
        if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    }
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

private:
    // The system calls it as stdcall.
    static void CALLBACK Fire(void* self, BOOLEAN) { static_cast<DelayedCall*>(self)->action_(); }

    std::function<void()> action_;
    HANDLE timer_ = nullptr;
};

}  // namespace testsupport
