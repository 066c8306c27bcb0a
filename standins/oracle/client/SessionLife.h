// The life of one session of the stand-in client: begun by OCISessionBegin or olog, ended by
// OCISessionEnd or ologof, or with the handle, service context or server that carries it.
// Whatever a program got from a session (statements' rows, locators, object instances,
// cursors of a log-on data area) holds its life, so that a call on it once the session has
// ended is refused as a real client refuses it; what goes with the session is released by
// the actions registered for its end.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orastandin {

class SessionLife {
 public:
  bool Ended() const { return ended_.load(); }
  // Marks the session ended and runs the actions registered for its end, once.
  void End();
  // Registers an action for the session's end; one per key (a later one with the same key is
  // dropped). An action registered after the end runs at once.
  void AtEnd(const void* key, std::function<void(SessionLife&)> action);

 private:
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::vector<std::pair<const void*, std::function<void(SessionLife&)>>> actions_;
};

using SessionRef = std::shared_ptr<SessionLife>;

// True when the handle's session has ended (a handle without a session has none to end).
inline bool HasEnded(const SessionRef& life) { return life && life->Ended(); }

}  // namespace orastandin
