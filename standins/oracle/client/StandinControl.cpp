#include "standins/oracle/client/StandinControl.h"

#include <windows.h>
#include <tlhelp32.h>

#include "standins/oracle/client/ServerConnection.h"
#include "standins/oracle/client/TnsNames.h"

namespace orastandin {

void InstallServerHook(const std::string& serverName, const std::string& spec) {
  // Uses a short connection of its own, closed on return; a server error throws from Call.
  ServerConnection connection(ResolveServerName(serverName));
  WireWriter w;
  w.U8(static_cast<std::uint8_t>(Request::SetHook));
  w.Str(spec);
  connection.Call(w);
}

namespace {

// A snapshot of the process's modules, closed however the walk ends.
class ModuleSnapshot {
 public:
  // Process id 0 means the current process. A failed snapshot visits nothing, so the census comes
  // out as zeros.
  ModuleSnapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0)) {}
  ~ModuleSnapshot() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ModuleSnapshot(const ModuleSnapshot&) = delete;
  ModuleSnapshot& operator=(const ModuleSnapshot&) = delete;
  template <class Visit>
  void ForEach(Visit&& visit) const {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(handle_, &entry); more; more = Module32Next(handle_, &entry)) visit(entry.hModule);
  }

 private:
  HANDLE handle_;
};

}  // namespace

ClientCensus ReadClientCensus() {
  ClientCensus total;
  ModuleSnapshot().ForEach([&](HMODULE module) {
    // Modules without the export are skipped; each DLL fills its own struct, which is added to the
    // total field by field.
    auto census = reinterpret_cast<ClientCensusProc>(reinterpret_cast<void*>(GetProcAddress(module, ClientCensusExport)));
    if (!census) return;
    ClientCensus own;
    census(&own);
    total.liveLocators += own.liveLocators;
    total.liveInstances += own.liveInstances;
    total.liveRefs += own.liveRefs;
    total.refusedCalls += own.refusedCalls;
    total.doubleFrees += own.doubleFrees;
  });
  return total;
}

}  // namespace orastandin
