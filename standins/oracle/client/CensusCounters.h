// The counts of the client's census that no registry holds: live object instances, calls
// refused because their session had ended, object instances and REFs freed twice. Each client
// DLL has its own; the census export (CensusEntry.cpp) reads them.
#pragma once
#include <atomic>
#include <cstdint>

namespace orastandin {

struct CensusCounters {
  std::atomic<std::int64_t> liveInstances{0};
  std::atomic<std::int64_t> refusedCalls{0};
  std::atomic<std::int64_t> doubleFrees{0};
};

CensusCounters& Counters();

}  // namespace orastandin
