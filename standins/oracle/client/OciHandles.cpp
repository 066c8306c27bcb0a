/*
 * Implements the registry's freeing, retiring and counting under its one mutex; freeing a handle
 * first frees, depth first, every live handle it owns, then erases it.
 */
#include "standins/oracle/client/OciHandles.h"

namespace orastandin::oci {

bool HandleRegistry::Free(const void* h, ub4 type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(h);
  // A type mismatch is refused like an unknown pointer, so no handle is freed as another kind.
  if (it == entries_.end() || it->second->type != type) return false;
  FreeLocked(h);
  return true;
}

bool HandleRegistry::Retire(const void* h, ub4 type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(h);
  if (it == entries_.end() || it->second->type != type) return false;
  FreeOwnedLocked(h);
  // Moving the entry keeps its storage alive, so the address is never reused.
  retired_[h] = std::move(it->second);
  entries_.erase(it);
  return true;
}

std::size_t HandleRegistry::Count(ub4 type) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, entry] : entries_) count += entry->type == type ? 1 : 0;
  return count;
}

void HandleRegistry::FreeOwnedLocked(const void* h) {
  // Keys are gathered first because FreeLocked erases from entries_ while walking it otherwise.
  std::vector<const void*> owned;
  for (const auto& [key, entry] : entries_)
    if (entry->owner == h) owned.push_back(key);
  for (const void* child : owned) FreeLocked(child);
}

void HandleRegistry::FreeLocked(const void* h) {
  FreeOwnedLocked(h);
  entries_.erase(h);
}

HandleRegistry& Handles() {
  static HandleRegistry registry;
  return registry;
}

}  // namespace orastandin::oci
