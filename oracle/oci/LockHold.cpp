#include "oracle/oci/LockHold.h"

namespace oracle {

namespace {

// The innermost hold of the calling thread; each links to the one taken before it.
thread_local TLockHold* innermostHold = nullptr;
// Holds of the calling thread that are not given back.
thread_local int heldNow = 0;

}  // namespace

TLockHold::TLockHold(void* lock, TLockCall acquire, TLockCall release)
    : lock_(lock), acquire_(acquire), release_(release), outer_(innermostHold) {
    acquire_(lock_);
    innermostHold = this;
    ++heldNow;
}

TLockHold::~TLockHold() {
    innermostHold = outer_;
    if (givenBack_) return;
    --heldNow;
    if (lock_) release_(lock_);
}

bool TLockHold::AnyHeld() { return heldNow > 0; }

void TLockHold::Forget(const void* lock) {
    for (TLockHold* hold = innermostHold; hold; hold = hold->outer_)
        if (hold->lock_ == lock) hold->lock_ = nullptr;
}

TLocksGivenBack::TLocksGivenBack() {
    for (TLockHold* hold = innermostHold; hold; hold = hold->outer_) {
        if (hold->givenBack_) continue;
        hold->givenBack_ = true;
        --heldNow;
        if (hold->lock_) hold->release_(hold->lock_);
        givenBack_.push_back(hold);
    }
}

TLocksGivenBack::~TLocksGivenBack() {
    for (auto hold = givenBack_.rbegin(); hold != givenBack_.rend(); ++hold) {
        if ((*hold)->lock_) (*hold)->acquire_((*hold)->lock_);
        (*hold)->givenBack_ = false;
        ++heldNow;
    }
}

}  // namespace oracle
