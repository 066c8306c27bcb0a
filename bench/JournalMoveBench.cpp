// The journal move: MoveJourSh2Oracle through setrix.dll on a JOUR.SH of N records,
// against a raw program doing the same work per row: the records read through BTRCALL in
// the order of the journal's key, one prepared INSERT per row through oci.dll with the
// five values bound, one commit at the end. One line per size.
//
//   bench_journal_move [records ...]    (default 20000 40000; needs SETRIX_ORACLE_STANDIN)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/JournalFixture.h"
#include "tests/standins/oracle/OciLibrary.h"

namespace {

using namespace orastandin::testing;
using bench::Die;
using bench::JournalRecord;

// This log-on is used by both the product call and the raw program, and by RowsOf's count.
const char* const kUser = "SCOTT";
const char* const kPassword = "TIGER";

// Builds the table the raw program creates for itself. Its five columns match the insert's five
// binds in order.
std::string CreateTableText(const std::string& table) {
    return "CREATE TABLE " + table +
           " (DATE_TIME DATE NOT NULL, CARD_NUMBER NUMBER NOT NULL, CLIENT_NUMBER NUMBER NOT NULL, "
           "STROKA VARCHAR(100) NOT NULL, PERSONNEL_ID NUMBER NOT NULL)";
}

// The 7 bytes of an Oracle DATE for a journal day number (1 = 0001-01-01) and second.
void OracleDate(int32_t dayNumber, int32_t second, uint8_t date[7]) {
    // Days since 0000-03-01, then the civil date by 400-year eras.
    const int64_t z = dayNumber - 1 + 306;
    // Eras are 400 years, or 146097 days, long. doe is the day within the era, and yoe is the year
    // within it counted from March. mp counts months from March too, which is why month and year
    // are shifted back at the end.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Century and year are each stored plus 100: year 2024 gives 120 and 124.
    date[0] = static_cast<uint8_t>(year / 100 + 100);
    date[1] = static_cast<uint8_t>(year % 100 + 100);
    date[2] = static_cast<uint8_t>(month);
    date[3] = static_cast<uint8_t>(day);
    // Hour, minute and second are each stored plus one: second 3661 gives 2, 2 and 2.
    date[4] = static_cast<uint8_t>(second / 3600 + 1);
    date[5] = static_cast<uint8_t>(second / 60 % 60 + 1);
    date[6] = static_cast<uint8_t>(second % 60 + 1);
}

// Any status other than OCI_SUCCESS ends the program with the library's last error text prefixed
// by what.
void Check(OciLibrary& oci, sword status, const char* what) {
    if (status == OCI_SUCCESS) return;
    std::string text;
    oci.LastError(&text);
    Die(std::string(what) + ": " + text);
}

// The raw floor: what the move has to do, with nothing between the program and the two
// client libraries.
void RawMove(OciLibrary& oci, const std::string& server, const std::string& journal, const std::string& table) {
    OciConnection db(oci, server, kUser, kPassword);
    Check(oci, db.logonStatus, "log-on");
    Check(oci, db.Run(CreateTableText(table)), "create table");
    const std::string insert = "INSERT INTO " + table +
                               " (DATE_TIME, CARD_NUMBER, CLIENT_NUMBER, STROKA, PERSONNEL_ID) VALUES "
                               "(:DATE_TIME, :CARD_NUMBER, :CLIENT_NUMBER, :STROKA, :PERSONNEL_ID)";
    // The insert is prepared once and executed once per record.
    Check(oci,
          oci.StmtPrepare(db.stmt, oci.err, reinterpret_cast<const OraText*>(insert.c_str()),
                          static_cast<ub4>(insert.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
          "prepare");
    // The bound buffers are refilled for each record before its execute. The binds point at these
    // locals, which live for the whole read loop.
    uint8_t date[7] = {};
    double card = 0, client = 0, personnel = 0;
    // Holds 101 bytes: up to 100 characters from TextLine plus the terminating zero that SQLT_STR
    // reads up to.
    char text[101] = {};
    OCIBind* binds[5] = {};
    const struct {
        void* value;
        sb4 size;
        ub2 type;
    } values[] = {{date, 7, SQLT_DAT},
                  {&card, sizeof card, SQLT_FLT},
                  {&client, sizeof client, SQLT_FLT},
                  {text, sizeof text, SQLT_STR},
                  {&personnel, sizeof personnel, SQLT_FLT}};
    // Bind position i + 1 follows the order of the placeholders in the insert.
    for (ub4 i = 0; i < 5; ++i)
        Check(oci,
              oci.BindByPos(db.stmt, &binds[i], oci.err, i + 1, values[i].value, values[i].size, values[i].type,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              "bind");

    const bench::BtrieveClient btrieve;
    bench::ReadJournalRecords(btrieve, journal, [&](const JournalRecord& r) {
        OracleDate(r.day, r.second, date);
        card = r.card;
        client = r.client;
        const std::string line = r.TextLine();
        // Copies the terminator along with the text; TextLine never returns more than 100
        // characters, so this fits.
        std::memcpy(text, line.c_str(), line.size() + 1);
        personnel = r.personnel;
        // Executes one iteration with OCI_DEFAULT, so rows are not committed one by one.
        Check(oci, oci.StmtExecute(db.svc, db.stmt, oci.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), "insert");
    });
    // All rows are committed together once the journal has been read to its end.
    Check(oci, oci.TransCommit(db.svc, oci.err, 0), "commit");
}

using MoveFn = int(WINAPI*)(const char*, const char*, const char*, const char*, const char*);

// The rows of the table, which then goes.
uint32_t RowsOf(OciLibrary& oci, const std::string& server, const std::string& table) {
    // Counts the rows over a connection of its own, then drops the table.
    OciConnection db(oci, server, kUser, kPassword);
    Check(oci, db.logonStatus, "log-on");
    const std::string count = "SELECT COUNT(*) FROM " + table;
    Check(oci,
          oci.StmtPrepare(db.stmt, oci.err, reinterpret_cast<const OraText*>(count.c_str()),
                          static_cast<ub4>(count.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
          "prepare count");
    int rows = 0;
    OCIDefine* define = nullptr;
    // Puts the single COUNT(*) column into rows as a native integer.
    oci.DefineByPos(db.stmt, &define, oci.err, 1, &rows, sizeof rows, SQLT_INT, nullptr, nullptr, nullptr,
                    OCI_DEFAULT);
    Check(oci, oci.StmtExecute(db.svc, db.stmt, oci.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), "count");
    // Drops the table after counting, so each measured run leaves no table behind.
    db.Run("DROP TABLE " + table);
    return static_cast<uint32_t>(rows);
}

}  // namespace

int main(int argc, char** argv) {
    // Record counts come from the arguments, with 20000 and 40000 when none are given.
    const std::vector<uint32_t> sizes = bench::SizeArguments(argc, argv, {20000, 40000});
    const std::string server = bench::StandinServer();
    bench::OracleClientRegistration client;
    // setrix.dll is loaded once, and its MoveJourSh2Oracle export is called for every size.
    const HMODULE setrix = bench::LoadedLibrary("setrix.dll");
    const auto move = bench::Export<MoveFn>(setrix, "MoveJourSh2Oracle");
    OciLibrary oci;

    // Raised for every new table, so the two sides of each size never share a table name.
    int run = 0;
    for (const uint32_t records : sizes) {
        // Each size gets a fresh folder holding a journal of exactly that many records, with no
        // dictionary.
        bench::ScratchFolder data("journal");
        bench::WriteJournal(data.Path(), records, false);
        const std::string journal = data.Path() + "JOUR.SH";
        // Runs after the timed part of each side, so the count and drop are not in the measured
        // cost.
        auto checkRows = [&](const std::string& table, const char* who) {
            const uint32_t rows = RowsOf(oci, server, table);
            if (rows != records)
                Die(std::string(who) + " moved " + std::to_string(rows) + " of " + std::to_string(records) + " records");
        };
        // Combines the process id and run counter, e.g. BENCH_JOUR_4120_3 for this process's third
        // table.
        auto newTable = [&] { return "BENCH_JOUR_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++run); };
        // The product side is passed first and the raw side second; each returns the cost measured
        // around its work.
        bench::Compare(
            "journal move, " + std::to_string(records) + " records",
            [&] {
                const std::string table = newTable();
                int result = 0;
                // Only the export call is measured; the product gets the folder, while the raw
                // side gets the JOUR.SH path.
                const bench::Cost cost = bench::CostOf(
                    [&] { result = move(data.Path().c_str(), table.c_str(), kUser, kPassword, server.c_str()); });
                // Any answer other than 1 ends the benchmark before its rows are counted.
                if (result != 1) Die("MoveJourSh2Oracle answered " + std::to_string(result));
                checkRows(table, "MoveJourSh2Oracle");
                return cost;
            },
            [&] {
                const std::string table = newTable();
                // The whole raw move is measured, including its log-on, table creation and
                // prepare.
                const bench::Cost cost = bench::CostOf([&] { RawMove(oci, server, journal, table); });
                checkRows(table, "the raw move");
                return cost;
            });
    }
    // The library is freed only after every size has run.
    FreeLibrary(setrix);
    return 0;
}
