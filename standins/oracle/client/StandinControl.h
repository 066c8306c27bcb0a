// Test control of the stand-in server from Windows programs: installs a hook that fails,
// drops or delays the n-th call of an operation ("execute:2:fail:942", "commit:1:drop",
// "logon:1:delay:3000"), or holds it until released ("execute:1:hold@USER", then
// "execute:0:release@USER"; a break ends the held call with ORA-01013), or ends at once the
// connections of a user's sessions ("session:0:disconnect@USER"), which then roll back.
// A user's fetches and LOB reads, which the client serves itself, fail or lose the link the
// same way ("fetch:2:drop@USER", "lobread:1:fail:3113@USER"), counted from the server's next
// reply to a session of the user.
// And the census of the stand-in client DLLs loaded in the process: what they hold and what
// they refused, for tests of a program's order of calls around the end of a session.
// Used by tests of the client and of the Oracle layer.
#pragma once
#include <cstdint>
#include <string>

namespace orastandin {

// serverName is resolved like a log-on's server name. Throws OraError.
void InstallServerHook(const std::string& serverName, const std::string& spec);

struct ClientCensus {
  std::int64_t liveLocators = 0;   // LOB and file locators not freed
  std::int64_t liveInstances = 0;  // object instances and collections, also those held inside others
  std::int64_t liveRefs = 0;       // REFs, also those held inside object instances
  std::int64_t refusedCalls = 0;   // calls refused because the session of their handle had ended
  std::int64_t doubleFrees = 0;    // object instances and REFs freed when they were freed already
};

// The census summed over the client DLLs loaded in this process (oci.dll, client817\oci.dll,
// ociw32.dll, copies elsewhere); zeros when none is. A DLL's counts start when it is loaded.
ClientCensus ReadClientCensus();

// The export by which each client DLL gives its own census.
constexpr const char ClientCensusExport[] = "StandinClientCensus";
using ClientCensusProc = void (*)(ClientCensus*);

}  // namespace orastandin
