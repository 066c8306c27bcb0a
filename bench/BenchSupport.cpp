/*
 * Provides the Windows side of the benchmark helpers: a fatal exit, timing and cost reports, a
 * counter of one module's C runtime heap use, peak-memory runs of this program as a child,
 * argument parsing, the record manager's entry point, scratch folders and a registry value held
 * for an object's lifetime. The heap counter keeps its state in file-level globals (the runtime's
 * own functions and two atomic counts), so only one counter works at a time. Its constructor
 * rewrites the module's import slots and its destructor writes the runtime's functions back. Peak
 * memory travels as labelled lines printed by ReportPeakMemory in the child and found again by
 * PeakMemoryOf in the parent.
 */
#include "bench/BenchSupport.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace bench {

namespace {

// The registry key under HKEY_LOCAL_MACHINE that OracleClientRegistration opens in both its
// constructor and destructor.
constexpr const char* kOracleKey = "SOFTWARE\\ORACLE";

// The path of a loaded module's file (nullptr: this program's).
std::string ModuleFile(HMODULE module) {
    char path[MAX_PATH];
    // The call answers the number of characters copied, without the terminator, and that count
    // bounds the string; on failure it answers 0, giving an empty string.
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, length);
}

// Expects a folder path ending in a backslash, because it appends "*" and file names directly. It
// deletes the files, recurses into subfolders (each given its own trailing backslash), then
// removes the emptied folder. Errors are ignored, so a missing folder simply ends with nothing
// done.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Without this skip the recursion would descend into the folder itself or climb into
            // its parent.
            if (name == "." || name == "..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + name + "\\");
            else
                DeleteFileA((folder + name).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

void Die(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    // std::exit does not unwind the stack, so destructors of local objects such as a ScratchFolder
    // or OracleClientRegistration do not run here.
    std::exit(1);
}

double Stopwatch::Seconds() const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The floor keeps Report's raw.wall / product.wall from dividing by zero.
    return s > 0 ? s : 1e-9;
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) Die("GetProcessTimes failed");
    auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100-nanosecond units in two 32-bit halves; here they are durations, so
        // 25,000,000 units joined and divided by 1e7 give 2.5 s.
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

void Report(const std::string& what, const Cost& product, const Cost& raw) {
    // The CPU clock ticks coarsely: a run too short to register reads as one tick.
    constexpr double kTick = 0.01;
    // Only the product's CPU time is floored, because it is the divisor: product cpu 0 against raw
    // cpu 0.02 prints a cpu ratio of 2.00.
    const double productCpu = product.cpu > 0 ? product.cpu : kTick;
    std::printf("%s: product %.3f s (cpu %.3f s), raw %.3f s (cpu %.3f s), ratio %.2f, cpu ratio %.2f\n",
                what.c_str(), product.wall, product.cpu, raw.wall, raw.cpu, raw.wall / product.wall,
                raw.cpu / productCpu);
    std::fflush(stdout);
}

namespace {

// The child prints each label followed by a decimal number and ReportedValue searches for the same
// text, so both sides must use these constants.
const char* const kPeakLine = "peak working set ";
const char* const kModuleHeapLine = "peak module heap ";

// ---- the module heap counter's state: the runtime's own functions and the counts ----

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
using StrdupFn = char*(__cdecl*)(const char*);
using MsizeFn = size_t(__cdecl*)(void*);

// The runtime's real heap functions, read from msvcrt.dll's exports by the counter's constructor;
// the Counted functions forward to them and the destructor writes them back into the slots.
struct RuntimeHeap {
    MallocFn malloc = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
    StrdupFn strdup = nullptr;
    MsizeFn msize = nullptr;
};
RuntimeHeap runtime;
// Sizes come from _msize of each block, not from the size requested, so they can exceed it.
std::atomic<int64_t> heldBytes{0};
std::atomic<int64_t> peakBytes{0};

void Count(int64_t change) {
    // The atomic += answers the new total, so each thread compares its own result even when
    // several count at once.
    const int64_t now = heldBytes += change;
    // On failure compare_exchange_weak reloads peak, so the loop ends once this thread has stored
    // its total or another has stored one at least as large: with peak 100, a total of 150 stores
    // 150, but if another thread stored 200 meanwhile, peak reloads to 200 and the loop stops.
    for (int64_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
}
// A null block counts as zero, so a failed allocation or free(nullptr) leaves the counts alone.
int64_t SizeOf(void* block) { return block ? static_cast<int64_t>(runtime.msize(block)) : 0; }

void* __cdecl CountedMalloc(size_t size) {
    void* block = runtime.malloc(size);
    Count(SizeOf(block));
    return block;
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
    void* block = runtime.calloc(count, size);
    Count(SizeOf(block));
    return block;
}
void* __cdecl CountedRealloc(void* block, size_t size) {
    // The size is read before the call, since the old block may be released by it. A 64-byte block
    // grown to 100 counts +36. A null answer for size 0 is counted as a release; a null answer for
    // any other size leaves the counts as they were.
    const int64_t before = SizeOf(block);
    void* moved = runtime.realloc(block, size);
    if (moved)
        Count(SizeOf(moved) - before);
    else if (size == 0)
        Count(-before);
    return moved;
}
void __cdecl CountedFree(void* block) {
    // Measured before the block goes, as _msize cannot be asked about it afterwards.
    Count(-SizeOf(block));
    runtime.free(block);
}
char* __cdecl CountedStrdup(const char* text) {
    char* copy = runtime.strdup(text);
    Count(SizeOf(copy));
    return copy;
}

// The module's import slots for the runtime's heap functions, each set to the given
// function; answers what the slot held.
void RerouteHeapImports(HMODULE module, const std::function<void*(const char* name, void* current)>& replacement) {
    // Walks the module's PE import directory; only msvcrt.dll entries imported by name are offered
    // to the replacement, and a slot is written only when the answer differs from what it holds.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends at the entry whose Name is 0.
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // Imports by ordinal carry no name to match, so they are left alone.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            void* current = reinterpret_cast<void*>(slots->u1.Function);
            void* wanted = replacement(name, current);
            if (wanted == current) continue;
            DWORD protection = 0;
            // The slot's page is made writable for the one write, then given back its previous
            // protection.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(wanted);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

std::string CommandLineOf(const std::vector<std::string>& arguments) {
    std::string line = '"' + ModuleFile(nullptr) + '"';
    for (const std::string& argument : arguments) {
        // Only trailing backslashes are escaped below, so an argument holding a quote ends the
        // program.
        if (argument.find('"') != std::string::npos) Die("a child's argument holds a quote: " + argument);
        // Backslashes before the closing quote are doubled, else the last would escape it.
        const size_t trailing = argument.size() - (argument.find_last_not_of('\\') + 1);
        line.append(" \"").append(argument).append(trailing, '\\').append(1, '"');
    }
    return line;
}

int64_t ReportedValue(const std::string& output, const char* label) {
    // rfind takes the last occurrence, so a label printed twice yields the final value; strtoll
    // gives 0 when no digits follow.
    const size_t at = output.rfind(label);
    return at == std::string::npos ? -1 : std::strtoll(output.c_str() + at + std::strlen(label), nullptr, 10);
}

}  // namespace

ModuleHeapCounter::ModuleHeapCounter(HMODULE module) : module_(module) {
    // GetModuleHandleA does not load the library, so msvcrt.dll must already be loaded in the
    // process.
    const HMODULE crt = GetModuleHandleA("msvcrt.dll");
    if (!crt) Die("msvcrt.dll is not loaded");
    runtime.malloc = Export<MallocFn>(crt, "malloc");
    runtime.calloc = Export<CallocFn>(crt, "calloc");
    runtime.realloc = Export<ReallocFn>(crt, "realloc");
    runtime.free = Export<FreeFn>(crt, "free");
    runtime.strdup = Export<StrdupFn>(crt, "_strdup");
    runtime.msize = Export<MsizeFn>(crt, "_msize");
    // The counts are reset before the slots change. A block the module allocated earlier still
    // subtracts its size when freed through CountedFree, so the held count can drop below zero
    // while the peak stays at least 0.
    heldBytes = 0;
    peakBytes = 0;
    // Five names map to counting functions; every other import answers its current address, which
    // RerouteHeapImports leaves untouched.
    RerouteHeapImports(module_, [](const char* name, void* current) -> void* {
        const std::string n = name;
        if (n == "malloc") return reinterpret_cast<void*>(&CountedMalloc);
        if (n == "calloc") return reinterpret_cast<void*>(&CountedCalloc);
        if (n == "realloc") return reinterpret_cast<void*>(&CountedRealloc);
        if (n == "free") return reinterpret_cast<void*>(&CountedFree);
        if (n == "_strdup") return reinterpret_cast<void*>(&CountedStrdup);
        return current;
    });
}

ModuleHeapCounter::~ModuleHeapCounter() {
    // Blocks allocated while the counter lived are later released by the plain free, which now
    // sits in the slot again.
    RerouteHeapImports(module_, [](const char* name, void* current) -> void* {
        const std::string n = name;
        if (n == "malloc") return reinterpret_cast<void*>(runtime.malloc);
        if (n == "calloc") return reinterpret_cast<void*>(runtime.calloc);
        if (n == "realloc") return reinterpret_cast<void*>(runtime.realloc);
        if (n == "free") return reinterpret_cast<void*>(runtime.free);
        if (n == "_strdup") return reinterpret_cast<void*>(runtime.strdup);
        return current;
    });
}

// Reads the shared global, so it reports whichever counter last reset the counts.
int64_t ModuleHeapCounter::PeakBytes() const { return peakBytes; }

void ReportPeakMemory(const ModuleHeapCounter* moduleHeap) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) Die("GetProcessMemoryInfo failed");
    // The module heap line appears only when a counter is given; PeakMemoryOf reads its absence as
    // 0.
    if (moduleHeap) std::printf("%s%lld\n", kModuleHeapLine, static_cast<long long>(moduleHeap->PeakBytes()));
    std::printf("%s%llu\n", kPeakLine, static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    std::fflush(stdout);
}

PeakMemory PeakMemoryOf(const std::vector<std::string>& arguments) {
    // Both pipe ends start inheritable so the child can receive the write end; the read end is
    // then made non-inheritable so the child holds no copy of it.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) Die("CreatePipe failed");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child = {};
    std::string commandLine = CommandLineOf(arguments);
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    // The parent's copy of the write end is closed before the start is checked, because while it
    // stays open ReadFile would never see the pipe end after the child exits.
    CloseHandle(writeEnd);
    if (!started) Die("cannot start " + commandLine);
    std::string output;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    // Starting at 1 makes a failed GetExitCodeProcess count as a failed child.
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    PeakMemory peak;
    peak.workingSet = ReportedValue(output, kPeakLine);
    // The -1 of a missing module heap line becomes 0.
    peak.moduleHeap = std::max<int64_t>(0, ReportedValue(output, kModuleHeapLine));
    // A negative working set means the child never printed its peak line.
    if (exitCode != 0 || peak.workingSet < 0)
        Die(commandLine + " ended with " + std::to_string(exitCode) + " having printed: " + output);
    return peak;
}

// 3,145,728 bytes give 3.0.
double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

HMODULE LoadedLibrary(const char* file) {
    const HMODULE module = LoadLibraryA(file);
    if (!module) Die(std::string("cannot load ") + file);
    return module;
}

void* ExportAddress(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address) {
        const std::string file = ModuleFile(module);
        // With no backslash in the path, npos + 1 wraps to 0 and the whole path is used.
        Die(file.substr(file.find_last_of('\\') + 1) + " has no " + name);
    }
    return reinterpret_cast<void*>(address);
}

uint32_t SizeArgument(int argc, char** argv, int index, uint32_t fallback) {
    if (argc <= index) return fallback;
    const unsigned long value = std::strtoul(argv[index], nullptr, 10);
    // strtoul answers 0 for text that is not a number, so both "0" and "abc" end the program,
    // while "12x" reads as 12.
    if (value == 0) Die(std::string("not a size: ") + argv[index]);
    return static_cast<uint32_t>(value);
}

std::vector<uint32_t> SizeArguments(int argc, char** argv, std::vector<uint32_t> fallback) {
    if (argc <= 1) return fallback;
    std::vector<uint32_t> sizes;
    // The fallback of 0 is never used, as every index is below argc.
    for (int i = 1; i < argc; ++i) sizes.push_back(SizeArgument(argc, argv, i, 0));
    return sizes;
}

// module_ is declared before call_, so it is loaded before Export reads from it.
BtrieveClient::BtrieveClient()
    : module_(LoadedLibrary(btrieve::kDefaultClientLibrary)),
      call_(Export<btrieve::BtrCallFn>(module_, btrieve::kBtrCallName)) {}

BtrieveClient::~BtrieveClient() { FreeLibrary(module_); }

void BtrieveClient::Check(int16_t status, const char* what) {
    if (status != btrieve::StatusOk) Die(std::string(what) + " answered status " + std::to_string(status));
}

ScratchFolder::ScratchFolder(const std::string& name) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // The process id keeps concurrent runs apart, and the trailing backslash is what RemoveTree
    // expects.
    path_ = std::string(base) + "setrix-bench-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    // Leftovers under the same name are removed first, so CreateDirectoryA meets no existing
    // folder.
    RemoveTree(path_);
    if (!CreateDirectoryA(path_.c_str(), nullptr)) Die("cannot create " + path_);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ProgramFolder() {
    const std::string file = ModuleFile(nullptr);
    return file.substr(0, file.find_last_of('\\') + 1);
}

std::string StandinServer() {
    char folder[MAX_PATH];
    // The call answers 0 when the variable is unset and the needed size when MAX_PATH is too
    // small; both cases end the program.
    const DWORD length = GetEnvironmentVariableA("SETRIX_ORACLE_STANDIN", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) Die("SETRIX_ORACLE_STANDIN names no stand-in server");
    // This sets the variable in this process's environment, which child processes started
    // afterwards inherit.
    SetEnvironmentVariableA("TNS_ADMIN", folder);
    return "SETRIX_TEST";
}

OracleClientRegistration::OracleClientRegistration() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOracleKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        Die("cannot open HKLM\\SOFTWARE\\ORACLE");
    char value[MAX_PATH] = {};
    // One byte is held back so the zero-filled buffer stays terminated even when the stored string
    // lacks a terminator.
    DWORD size = sizeof value - 1;
    hadValue_ = RegQueryValueExA(key, "OCIDLL", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS;
    if (hadValue_) previous_ = value;
    const std::string client = ProgramFolder() + "oci.dll";
    // The length counts the terminating zero, as REG_SZ data should.
    RegSetValueExA(key, "OCIDLL", 0, REG_SZ, reinterpret_cast<const BYTE*>(client.c_str()),
                   static_cast<DWORD>(client.size() + 1));
    RegCloseKey(key);
}

OracleClientRegistration::~OracleClientRegistration() {
    HKEY key = nullptr;
    // Ends silently if the key cannot be opened. Otherwise it puts back the value found at
    // construction, or deletes the one the constructor added.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOracleKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    if (hadValue_)
        RegSetValueExA(key, "OCIDLL", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_.c_str()),
                       static_cast<DWORD>(previous_.size() + 1));
    else
        RegDeleteValueA(key, "OCIDLL");
    RegCloseKey(key);
}

}  // namespace bench
