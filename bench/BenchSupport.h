// What the benchmarks share: stopping with a message, timing, peak memory measured in a
// child process, the record manager's entry point, a scratch folder, the stand-in Oracle
// server and client, and the one line each benchmark prints: the product's wall and CPU
// time, the raw floor's measured in the same run, and their ratios (raw / product: 1.0
// means no overhead). The CPU time is the whole process's (user and system, every thread)
// over the measured call: the wall time swings with the machine's load and I/O, the CPU
// time much less. Under Wine the CPU time counts in ticks of 10 ms, so a work of a few
// tenths of a second is measured in several rounds.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "btrieve/engines/BtrieveApi.h"

namespace bench {

[[noreturn]] void Die(const std::string& why);

// A library loaded for the rest of the program (or until FreeLibrary); dies when it cannot
// be loaded.
HMODULE LoadedLibrary(const char* file);
// A loaded module's export; dies when the module has none.
void* ExportAddress(HMODULE module, const char* name);
// The same as a function of the given type: Export<int(WINAPI*)(const char*)>(module, "Name").
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(ExportAddress(module, name));
}

// Seconds since construction.
class Stopwatch {
public:
    double Seconds() const;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// User and system time of every thread of this process so far, in seconds (under Wine in
// steps of 10 ms).
double ProcessCpuSeconds();

// What one run of the work cost: wall time and the process's CPU time.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost& operator+=(const Cost& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
    Cost MeanOf(int runs) const { return {wall / runs, cpu / runs}; }
};

// Times one run of the work.
template <class Work>
Cost CostOf(Work&& work) {
    const double cpuBefore = ProcessCpuSeconds();
    Stopwatch watch;
    work();
    Cost cost;
    cost.wall = watch.Seconds();
    cost.cpu = ProcessCpuSeconds() - cpuBefore;
    return cost;
}

// "<what>: product 1.234 s (cpu 1.100 s), raw 0.617 s (cpu 0.550 s), ratio 0.50, cpu ratio 0.50"
void Report(const std::string& what, const Cost& product, const Cost& raw);

// Runs the product's work and the raw floor's twice each per round, in the order product,
// raw, raw, product, so that a machine growing busier or quieter meanwhile weighs on both
// alike, and reports the mean costs over all rounds. Each run answers the cost of its own
// work (CostOf).
template <class Product, class Raw>
void Compare(const std::string& what, Product&& product, Raw&& raw, int rounds = 1) {
    Cost productCost, rawCost;
    for (int round = 0; round < rounds; ++round) {
        productCost += product();
        rawCost += raw();
        rawCost += raw();
        productCost += product();
    }
    Report(what, productCost.MeanOf(2 * rounds), rawCost.MeanOf(2 * rounds));
}

// The heap bytes one loaded module holds through the C runtime (its imports of malloc,
// calloc, realloc, _strdup and free from msvcrt.dll, rerouted while the object lives), and
// the most it held at once since the object was made: what the module itself keeps, apart
// from the memory of the other libraries in the process. One at a time.
class ModuleHeapCounter {
public:
    explicit ModuleHeapCounter(HMODULE module);
    ~ModuleHeapCounter();
    ModuleHeapCounter(const ModuleHeapCounter&) = delete;
    ModuleHeapCounter& operator=(const ModuleHeapCounter&) = delete;
    int64_t PeakBytes() const;

private:
    HMODULE module_;
};

// Peak memory is measured in a fresh process for each work: the benchmark's own program
// started again with arguments that name the work, which does it and ends with
// ReportPeakMemory. The process's peak is its largest working set (under Wine the
// high-water mark of its resident memory; Wine's peak page-file usage is only the current
// one); with a counter, the peak of the module's own heap too.
void ReportPeakMemory(const ModuleHeapCounter* moduleHeap = nullptr);
struct PeakMemory {
    int64_t workingSet = 0;
    int64_t moduleHeap = 0;  // 0 when the child counted none
};
// Runs this program with the arguments and answers the peaks the child reported; dies when
// the child fails or reports none.
PeakMemory PeakMemoryOf(const std::vector<std::string>& arguments);
// Bytes as megabytes, for the report lines.
double Megabytes(int64_t bytes);

// The size a benchmark works on: the first argument, else its default.
uint32_t SizeArgument(int argc, char** argv, int index, uint32_t fallback);
// The sizes a benchmark works on in turn: every argument, else its defaults.
std::vector<uint32_t> SizeArguments(int argc, char** argv, std::vector<uint32_t> fallback);

// The record manager (wbtrv32.dll) called as a program calls it.
class BtrieveClient {
public:
    BtrieveClient();
    ~BtrieveClient();
    BtrieveClient(const BtrieveClient&) = delete;
    BtrieveClient& operator=(const BtrieveClient&) = delete;

    int16_t Call(uint16_t op, void* block, void* data, uint32_t* length, void* key, int8_t keyNumber) const {
        return call_(op, block, data, length, key, btrieve::kMaxKeyLength, keyNumber);
    }
    // Dies unless the status is 0.
    static void Check(int16_t status, const char* what);

private:
    HMODULE module_;
    btrieve::BtrCallFn call_ = nullptr;
};

// A fresh folder under the temporary directory (with a trailing backslash), removed with
// what it holds when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The folder of the running program (with a trailing backslash): the deliverables, the
// stand-in DLLs and the fixture descriptions lie there.
std::string ProgramFolder();

// The stand-in Oracle server that scripts/bench (or the test fixture) started: its
// tnsnames.ora folder is named by SETRIX_ORACLE_STANDIN and becomes TNS_ADMIN. Answers the
// server name to log on to; dies without a server.
std::string StandinServer();

// The stand-in oci.dll registered as the machine's Oracle client (HKLM\SOFTWARE\ORACLE,
// OCIDLL) while the object lives, as the product finds a client; the value found before
// is put back.
class OracleClientRegistration {
public:
    OracleClientRegistration();
    ~OracleClientRegistration();
    OracleClientRegistration(const OracleClientRegistration&) = delete;
    OracleClientRegistration& operator=(const OracleClientRegistration&) = delete;

private:
    bool hadValue_ = false;
    std::string previous_;
};

}  // namespace bench
