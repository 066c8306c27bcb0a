/*
 * End and AtEnd share one lock, so an action is either in the list when End takes it or runs at
 * once in AtEnd. End runs the actions it took outside the lock, so an action may call AtEnd or
 * Ended without waiting on itself.
 */
#include "standins/oracle/client/SessionLife.h"

namespace orastandin {

void SessionLife::End() {
  std::vector<std::pair<const void*, std::function<void(SessionLife&)>>> actions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // exchange lets only the first End run the actions; any later call returns at once.
    if (ended_.exchange(true)) return;
    actions.swap(actions_);
  }
  for (auto& [key, action] : actions) action(*this);
}

void SessionLife::AtEnd(const void* key, std::function<void(SessionLife&)> action) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) {
      for (const auto& registered : actions_)
        if (registered.first == key) return;
      actions_.emplace_back(key, std::move(action));
      return;
    }
  }
  action(*this);
}

}  // namespace orastandin
