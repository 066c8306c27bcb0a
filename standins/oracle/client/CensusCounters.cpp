/*
 * Gives every caller the one shared set of census counters in this DLL.
 */
#include "standins/oracle/client/CensusCounters.h"

namespace orastandin {

CensusCounters& Counters() {
  // A function-local static is built once, thread-safely, on the first call.
  static CensusCounters counters;
  return counters;
}

}  // namespace orastandin
