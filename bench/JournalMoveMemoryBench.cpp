// The journal move's memory: the peak working set of a process that calls MoveJourSh2Oracle
// through setrix.dll on a JOUR.SH of N records, against that of a raw program that only
// reads the same file straight through the record manager (wbtrv32.dll), in a fresh
// process each. The record manager keeps an open file's records in memory itself, so both
// grow with the journal; the move's excess over the raw program is what the product adds
// (the Oracle client, setrix.dll and what it holds), and it should not grow with the
// journal. The record manager frees its copy when the move closes the journal, and what the
// move allocates after takes that memory again without raising the peak: the line also
// gives the peak of the heap that setrix.dll itself holds (ModuleHeapCounter), which shows
// the move's own memory whatever the record manager does. One line per size, then the
// growth of both from the first size to the last.
//
//   bench_journal_move_memory [records ...]   (default 30000 300000; needs SETRIX_ORACLE_STANDIN)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/JournalFixture.h"

namespace {

using bench::Die;
using bench::Export;

const char* const kUser = "SCOTT";
const char* const kPassword = "TIGER";

using MoveFn = int(WINAPI*)(const char*, const char*, const char*, const char*, const char*);
using ExecSqlFn = int(WINAPI*)(const char*, const char*, const char*, const char*);
using SqlResultFn = const char*(WINAPI*)(const char*, const char*, const char*, const char*);

// The child of the product: the move into a new table, the peak it took, then the table
// checked for every record and dropped.
int MoveChild(const std::string& dataDirectory, const std::string& table, const std::string& records) {
    const std::string server = bench::StandinServer();
    const HMODULE setrix = bench::LoadedLibrary("setrix.dll");
    int result = 0;
    {
        const bench::ModuleHeapCounter heap(setrix);
        result = Export<MoveFn>(setrix, "MoveJourSh2Oracle")(dataDirectory.c_str(), table.c_str(), kUser, kPassword,
                                                              server.c_str());
        bench::ReportPeakMemory(&heap);
    }
    if (result != 1) Die("MoveJourSh2Oracle answered " + std::to_string(result));
    const std::string count = "SELECT COUNT(*) FROM " + table;
    const std::string rows = Export<SqlResultFn>(setrix, "GetSQLResult")(kUser, kPassword, server.c_str(), count.c_str());
    Export<ExecSqlFn>(setrix, "ExecSQL")(kUser, kPassword, server.c_str(), ("DROP TABLE " + table).c_str());
    if (rows != records) Die("MoveJourSh2Oracle moved " + rows + " of " + records + " records");
    return 0;
}

// The child of the raw program: every record read, and the peak that took.
int ReadChild(const std::string& journal, const std::string& records) {
    const bench::BtrieveClient btrieve;
    const uint32_t read = bench::ReadJournalRecords(btrieve, journal, [](const bench::JournalRecord&) {});
    if (std::to_string(read) != records) Die("the raw read found " + std::to_string(read) + " of " + records + " records");
    bench::ReportPeakMemory();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 4 && arguments[0] == "--move") return MoveChild(arguments[1], arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[0] == "--read") return ReadChild(arguments[1], arguments[2]);

    const std::vector<uint32_t> sizes = bench::SizeArguments(argc, argv, {30000, 300000});
    bench::StandinServer();
    bench::OracleClientRegistration client;

    struct Measured {
        int64_t excess, ownHeap;
    };
    std::vector<Measured> measured;
    for (const uint32_t records : sizes) {
        bench::ScratchFolder data("journal-memory");
        bench::WriteJournal(data.Path(), records, false);
        const std::string count = std::to_string(records);
        const std::string table = "BENCH_JOUR_MEM_" + std::to_string(GetCurrentProcessId());
        const bench::PeakMemory product = bench::PeakMemoryOf({"--move", data.Path(), table, count});
        const bench::PeakMemory raw = bench::PeakMemoryOf({"--read", data.Path() + "JOUR.SH", count});
        measured.push_back({product.workingSet - raw.workingSet, product.moduleHeap});
        std::printf("journal move memory, %u records: product peak %.1f MB, raw peak %.1f MB, excess %.1f MB; "
                    "setrix.dll's own heap peak %.1f MB\n",
                    records, bench::Megabytes(product.workingSet), bench::Megabytes(raw.workingSet),
                    bench::Megabytes(measured.back().excess), bench::Megabytes(product.moduleHeap));
        std::fflush(stdout);
    }
    if (sizes.size() > 1)
        std::printf("journal move memory, growth from %u to %u records: excess %.1f MB, setrix.dll's own heap %.1f MB\n",
                    sizes.front(), sizes.back(), bench::Megabytes(measured.back().excess - measured.front().excess),
                    bench::Megabytes(measured.back().ownHeap - measured.front().ownHeap));
    return 0;
}
