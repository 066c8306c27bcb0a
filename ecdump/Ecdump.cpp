// ecdump: writes the card-processing centre's issuer, branch and owner issuer
// identifiers from its configuration tables in its own directory into the INI file
// named by its first argument. Shows no window; ends with exit code 0, also when its work
// fails. A fault that nothing handles, or that the system's loader would catch as the Btrieve
// library stops and the program ends, ends it at once with the fault's code, and without a
// crash dialog that would hold up the installation running it (platform/FaultExit.h); a fault
// that the code raising it handles itself (the record manager probing memory under a guard of
// its own) does not.
#include <windows.h>

#include <cstdio>

#include "btrieve/engines/QbSession.h"
#include "btrieve/engines/SqlEngine.h"
#include "ecdump/MainForm.h"
#include "platform/CommandLine.h"
#include "platform/FaultExit.h"
#include "platform/Field.h"
#include "platform/SysUtils.h"

namespace {

// The directory of the program's own file, without a trailing backslash.
platform::AnsiString ProgramDirectory() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    platform::AnsiString directory(path, length);
    const size_t slash = directory.find_last_of('\\');
    return slash == platform::AnsiString::npos ? platform::AnsiString() : directory.substr(0, slash);
}

void Run() {
    platform::RegisterFieldClasses();
    auto form = platform::NewUnownedComponent<ecdump::TForm1>();
    try {
        form->LoadFromResource();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ecdump: form: %s\n", error.what());
        return;
    }
    form->FormCreate(ProgramDirectory(), platform::ParamStr(1));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    platform::EndTheProcessAtUnhandledFaults("ecdump");
    // The Btrieve library's module start (COM for this main thread included), then the
    // work, then the module end in reverse.
    try {
        // The tool asks for the relational engine once per process, whatever it answers.
        btrieve::SetSqlEngineCheckedOnce(true);
        btrieve::StartBtrieveLibrary(true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ecdump: start: %s\n", error.what());
        return 0;
    }
    try {
        Run();
    } catch (const std::exception& error) {
        // Registry or INI writes that fail after their key or file opened.
        std::fprintf(stderr, "ecdump: %s\n", error.what());
    }
    // From here on the loader catches a fault in a DLL's detach (the record manager's as the
    // library stops, every DLL's as the process ends) and goes on: the program would end with
    // 0 having faulted. A fault the DLL handles itself is its own business.
    platform::EndTheProcessAtFaultsTheSystemCatches();
    try {
        btrieve::StopBtrieveLibrary();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ecdump: stop: %s\n", error.what());
    }
    return 0;
}
