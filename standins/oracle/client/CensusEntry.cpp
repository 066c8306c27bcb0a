// The census export of the stand-in client DLLs (oci.dll and ociw32.dll): what this DLL holds
// and what it refused, read by ReadClientCensus (StandinControl.h) in the process's tests.
#include <type_traits>

#include "standins/oracle/client/CensusCounters.h"
#include "standins/oracle/client/OciHandles.h"
#include "standins/oracle/client/StandinControl.h"

using namespace orastandin;

extern "C" __declspec(dllexport) void StandinClientCensus(ClientCensus* census) {
  if (!census) return;
  oci::HandleRegistry& handles = oci::Handles();
  census->liveLocators =
      static_cast<std::int64_t>(handles.Count(oracle::oci::OCI_DTYPE_LOB) + handles.Count(oracle::oci::OCI_DTYPE_FILE));
  census->liveRefs = static_cast<std::int64_t>(handles.Count(oci::StandinRef));
  census->liveInstances = Counters().liveInstances.load();
  census->refusedCalls = Counters().refusedCalls.load();
  census->doubleFrees = Counters().doubleFrees.load();
}
static_assert(std::is_same_v<decltype(&StandinClientCensus), ClientCensusProc>);
