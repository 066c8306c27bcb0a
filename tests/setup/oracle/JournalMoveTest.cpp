// MoveJourSh2Oracle through setrix.dll: the card journal JOUR.SH of a data directory,
// written by the fixture writer, copied into a new table on the stand-in server and read
// back through GetSQLResult.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "btrieve/engines/AliasLock.h"
#include "platform/TestPoints.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/setup/ProductFiles.h"
#include "tests/setup/SetrixLibrary.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/NamesOutsideAscii.h"

namespace {

using oracle::testing::OracleRegistryTest;
using oracle::testing::ProgramFolder;

const char* const kServer = "SETRIX_TEST";
const char* const kUser = "STX_JOURNAL";
const char* const kPassword = "JOURNAL";
const char* const kTable = "STX_JOUR_MOVE";

using ExecSqlFn = int(const char*, const char*, const char*, const char*);
using SqlResultFn = const char*(const char*, const char*, const char*, const char*);
using MoveFn = int(const char*, const char*, const char*, const char*, const char*);

// Two records as the product writes them: a 16-digit card number, a line of text.
const char* const kTwoRecords =
    "row 730486 0 4276001234567891 501 \"first line\" 7\n"
    "row 730487 43200 9999999999999998 502 \"second line\" 8\n";

// JOUR.SH of that many records, each with that line of text.
std::string Records(int count, const std::string& line = "line") {
    std::string records;
    for (int i = 0; i < count; ++i)
        records += "row 730486 " + std::to_string(i) + " " + std::to_string(1000 + i) + " 7 \"" + line + "\" 3\n";
    return records;
}

// The scratch files setrix.dll makes (the files it makes to go when closed), by the folder
// each went in, seen as they are made through either form of the file function; those of
// the folders named refused, as a folder the account may not write refuses them (the tests
// run as an account every folder lets write).
class ScratchFilesWatched {
public:
    explicit ScratchFilesWatched(std::vector<std::wstring> refused) {
        refused_ = std::move(refused);
        made_.clear();
    }
    bool Applied() const { return wide_.Applied() || ansi_.Applied(); }
    static const std::vector<std::wstring>& Made() { return made_; }

private:
    static HANDLE WINAPI CreateWide(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
        return Watched(path, flags, [&] { return CreateFileW(path, access, share, security, disposition, flags, model); });
    }
    static HANDLE WINAPI CreateAnsi(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
        return Watched(platform::AnsiToWide(path), flags,
                       [&] { return CreateFileA(path, access, share, security, disposition, flags, model); });
    }
    template <class Create>
    static HANDLE Watched(const std::wstring& path, DWORD flags, Create create) {
        if (!(flags & FILE_FLAG_DELETE_ON_CLOSE)) return create();
        const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
        for (const std::wstring& refused : refused_)
            if (folder == refused) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        const HANDLE file = create();
        if (file != INVALID_HANDLE_VALUE) made_.push_back(folder);
        return file;
    }

    static inline std::vector<std::wstring> refused_;
    static inline std::vector<std::wstring> made_;
    testsupport::ImportPatch wide_{"setrix.dll", "CreateFileW", reinterpret_cast<const void*>(&CreateWide)};
    testsupport::ImportPatch ansi_{"setrix.dll", "CreateFileA", reinterpret_cast<const void*>(&CreateAnsi)};
};

// The journals of the full-disk test, written in SETRIX_PREPARED_FOLDER before the file-size
// limit is set (no process under it could write them): one whose copy is a quarter larger
// than a file may grow, and one larger than two such files.
struct FullDiskJournals {
    // A record takes its four numbers, its line's length and its line in the copy.
    static constexpr size_t LineLength = 60;
    static constexpr size_t CopiedBytes = 4 * 8 + 4 + LineLength;

    FullDiskJournals() {
        const char* limitText = std::getenv("SETRIX_FILE_SIZE_LIMIT");
        const char* folderText = std::getenv("SETRIX_PREPARED_FOLDER");
        if (!limitText || !folderText) return;
        limit = std::stoul(limitText);
        folder = std::string(folderText) + "\\";
    }
    bool Given() const { return limit > 0; }
    // The number of records whose copy takes that many files of the limit.
    int Records(double files) const { return static_cast<int>(files * limit / CopiedBytes) + 1; }
    std::string OneAndAQuarter() const { return folder + "OneAndAQuarter\\"; }
    std::string TwoAndAHalf() const { return folder + "TwoAndAHalf\\"; }

    size_t limit = 0;
    std::string folder;
};

class JournalMove : public OracleRegistryTest {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\oci.dll");
        Exec("SYSTEM", "MANAGER", "CREATE USER " + std::string(kUser) + " IDENTIFIED BY " + kPassword);
        Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
    }
    void TearDown() override {
        // A move held or killed in a host process would hold its uncommitted rows, and with
        // them every later writer, indefinitely.
        EndSessions();
        RemoveTree(root);
        OracleRegistryTest::TearDown();
    }

    int Exec(const std::string& user, const std::string& password, const std::string& sql) {
        return setrix_.Fn<ExecSqlFn>("ExecSQL")(user.c_str(), password.c_str(), kServer, sql.c_str());
    }
    std::string Query(const std::string& sql) {
        return setrix_.Fn<SqlResultFn>("GetSQLResult")(kUser, kPassword, kServer, sql.c_str());
    }
    // The number of the table's rows that meet the condition, as text ("" without the table).
    std::string Rows(const std::string& condition = "1 = 1") {
        return Query("SELECT COUNT(*) FROM " + std::string(kTable) + " WHERE " + condition);
    }
    bool TableExists() {
        return Query("SELECT COUNT(*) FROM USER_TABLES WHERE TABLE_NAME = '" + std::string(kTable) + "'") == "1";
    }
    int Move(const std::string& dataDir, const std::string& table = kTable, const char* password = kPassword) {
        return setrix_.Fn<MoveFn>("MoveJourSh2Oracle")(dataDir.c_str(), table.c_str(), kUser, password, kServer);
    }
    // The working tables of the table's moves: none once the moves are done, whatever became
    // of them. Only the table's own count: other test programs move journals on the same
    // server meanwhile, and the server keeps every user's tables in one namespace.
    std::string WorkingTables() { return Query("SELECT COUNT(*) FROM USER_TABLES WHERE " + IsWorkingTable()); }
    // The name of the table's one working table.
    std::string WorkingTable() { return Query("SELECT TABLE_NAME FROM USER_TABLES WHERE " + IsWorkingTable()); }
    static std::string IsWorkingTable() {
        const std::string prefix = WorkingTablePrefix();
        return "SUBSTR(TABLE_NAME, 1, " + std::to_string(prefix.size()) + ") = '" + prefix + "'";
    }
    // How the names of the tables the rows gather in begin: "STX_JOURNAL_MOVE_" and the
    // CRC-32 of the table's name, computed here by the system's own CRC-32.
    static std::string WorkingTablePrefix() {
        using Crc32Fn = DWORD(WINAPI*)(DWORD, const BYTE*, INT);
        const auto crc32 = reinterpret_cast<Crc32Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlComputeCrc32")));
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X",
                      static_cast<unsigned>(crc32(0, reinterpret_cast<const BYTE*>(kTable), std::strlen(kTable))));
        return std::string("STX_JOURNAL_MOVE_") + hex;
    }
    // The move run by the script host in a process of its own.
    static std::unique_ptr<HostProcess> HostMove(const std::string& dataDir, const std::vector<std::string>& environment) {
        return std::make_unique<HostProcess>(
            std::vector<std::string>{"MoveJourSh2Oracle", dataDir, kTable, kUser, kPassword, kServer}, environment);
    }
    // Ends the user's sessions on the server, as an administrator would a dead client's: they
    // roll back, a held call with them. Wine may keep a killed process's socket open for a
    // long while, so the server cannot count on seeing a killed client's connection end.
    static void EndSessions() { orastandin::InstallServerHook(kServer, "session:0:disconnect@" + std::string(kUser)); }

    // root\<folder>\ with the product's files, JOUR.SH holding the given records.
    std::string DataDirectory(const std::string& records, const std::string& folder = "Data") const {
        const std::string dataDir = root + folder + "\\";
        CreateDirectoryA(dataDir.c_str(), nullptr);
        productfiles::Write(dataDir, productfiles::WithRows(productfiles::Description(), {{"JOUR.SH", records}}));
        return dataDir;
    }

    // The move's temporary folder, a folder of the test's own: only the test's move puts
    // files there.
    std::vector<std::string> WithScratchFolder(std::vector<std::string> environment) const {
        environment.push_back("TMP=" + scratch);
        environment.push_back("TEMP=" + scratch);
        return environment;
    }
    std::set<std::string> ScratchFiles() const { return FileNames(scratch); }
    // The names of the folder's files.
    static std::set<std::string> FileNames(const std::string& folder) {
        std::set<std::string> files;
        productfiles::ForEachEntry(folder, [&](const WIN32_FIND_DATAA& found) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.insert(found.cFileName);
        });
        return files;
    }

    static std::string ShortPathWithoutBackslash(const std::string& directory) {
        char shortPath[MAX_PATH] = {};
        GetShortPathNameA(directory.c_str(), shortPath, MAX_PATH);
        std::string path = shortPath;
        if (!path.empty() && path.back() == '\\') path.pop_back();
        return path;
    }

    SetrixLibrary setrix_;
    std::string root = TempDirectory();
    std::string scratch = TempDirectory(root);
};

TEST_F(JournalMove, CopiesEveryRecordWithItsMomentAndExactNumbers) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    ASSERT_EQ(Move(dataDir), 1);
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM ALL_TAB_COLUMNS WHERE TABLE_NAME = '" + std::string(kTable) +
                    "' AND NULLABLE = 'N'"),
              "5");
    // Numbers beyond the fifteen digits of a number's text form arrive whole.
    EXPECT_EQ(Rows("DATE_TIME = TO_DATE('2001-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS') AND "
                   "CARD_NUMBER = 4276001234567891 AND CLIENT_NUMBER = 501 AND STROKA = 'first line' AND "
                   "PERSONNEL_ID = 7"),
              "1");
    EXPECT_EQ(Rows("DATE_TIME = TO_DATE('2001-01-02 12:00:00', 'YYYY-MM-DD HH24:MI:SS') AND "
                   "CARD_NUMBER = 9999999999999998 AND CLIENT_NUMBER = 502 AND PERSONNEL_ID = 8"),
              "1");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
}

// The rows fill a table of another name: until every one of them is committed, no table
// carries the name. They go over in one transaction, which the rename commits: until then
// another session sees none of them, even once every row is sent.
TEST_F(JournalMove, TheTableTakesItsNameOnlyWithEveryRowCommitted) {
    TestPointEvents events;
    const char* const points[] = {"journal-move.working-table-locked", "journal-move.rows-sent"};
    for (const char* point : points) events.Hold(point);
    auto move = HostMove(DataDirectory(Records(60)), {events.Environment()});
    for (const char* point : points) {
        SCOPED_TRACE(point);
        ASSERT_EQ(FirstSignalled({events.Reached(point), move->Handle()}), 0);
        EXPECT_FALSE(TableExists());
        EXPECT_EQ(WorkingTables(), "1");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM " + WorkingTable()), "0");
        events.Release(point);
    }
    EXPECT_EQ(move->Output(), "1\n");
    EXPECT_EQ(Rows(), "60");
    EXPECT_EQ(WorkingTables(), "0");
}

// The records wait for the server in a scratch file, not in memory: in the move's temporary
// folder, or in the data directory where that folder is missing. No other program opens it,
// and it goes with the move, also with one killed while it waits.
TEST_F(JournalMove, TheRecordsWaitInAScratchFileThatGoesWithTheMove) {
    const std::string dataDir = DataDirectory(Records(60));
    const std::string missing = root + "no such folder\\";
    const struct {
        const char* label;
        std::string temporary;
        std::string place;
    } places[] = {{"in the temporary folder", scratch, scratch},
                  {"in the data directory, the temporary folder missing", missing, dataDir}};
    const char* const waiting = "journal-move.working-table-created";
    for (const auto& p : places)
        for (const bool kill : {false, true}) {
            SCOPED_TRACE(std::string(p.label) + (kill ? ", killed" : ", to its end"));
            Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
            const std::set<std::string> before = FileNames(p.place);
            TestPointEvents events;
            events.Hold(waiting);
            auto move = HostMove(dataDir, {events.Environment(), "TMP=" + p.temporary, "TEMP=" + p.temporary});
            ASSERT_EQ(FirstSignalled({events.Reached(waiting), move->Handle()}), 0);
            std::vector<std::string> added;
            for (const std::string& name : FileNames(p.place))
                if (!before.count(name)) added.push_back(name);
            ASSERT_EQ(added.size(), 1u);
            EXPECT_FALSE(
                HeldOpen(p.place + added[0], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                    .Valid());
            if (kill) {
                move->Kill();
                EndSessions();
            } else {
                events.Release(waiting);
                EXPECT_EQ(move->Output(), "1\n");
                EXPECT_EQ(Rows(), "60");
            }
            EXPECT_EQ(FileNames(p.place), before);
        }
}

// Wherever the system gives the move a place for its copy of the records, the move goes on:
// in the user's temporary folder under any name, and where that folder takes no file, in
// the data directory. Where no place takes one, the move answers 0 before it holds the
// alias, having created nothing. No scratch file stays behind in any place.
TEST_F(JournalMove, TheRecordsWaitWhereverTheSystemGivesThemAPlace) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    const std::wstring data = platform::AnsiToWide(dataDir);
    enum Place { Temporary, Data, Nowhere };
    const struct {
        const char* label;
        const wchar_t* name;  // the temporary folder's, in the test's folder
        bool made;
        std::vector<Place> refusing;
        Place copy;
    } cases[] = {
        {"a name in the ANSI code page", L"Временные файлы", true, {}, Temporary},
        {"a Greek name, outside it", L"Προσωρινά αρχεία", true, {}, Temporary},
        {"a Chinese name", L"临时文件", true, {}, Temporary},
        {"no such folder", L"no such folder", false, {}, Data},
        {"a folder that refuses files", L"refusing", true, {Temporary}, Data},
        {"no such folder, a data directory that refuses files", L"no such folder", false, {Data}, Nowhere},
        {"both refuse files", L"refusing both", true, {Temporary, Data}, Nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
        const std::wstring temporary = platform::AnsiToWide(root) + c.name + L"\\";
        if (c.made) {
            ASSERT_TRUE(testsupport::FolderMade(temporary));
        }
        const std::wstring places[] = {temporary, data};
        std::vector<std::wstring> refused;
        for (const Place place : c.refusing) refused.push_back(places[place]);
        const auto before = productfiles::Contents(dataDir);
        TestPointEvents events;
        const HANDLE aliasTaken = events.Reached("alias-lock.taken");
        {
            const std::string announce = events.Environment();
            const testsupport::EnvironmentValue announced(announce.substr(0, announce.find('=')).c_str(),
                                                          announce.substr(announce.find('=') + 1));
            const testsupport::TemporaryFolderSetTo folder(temporary);
            const ScratchFilesWatched watched(refused);
            ASSERT_TRUE(watched.Applied());
            EXPECT_EQ(Move(dataDir), c.copy == Nowhere ? 0 : 1);
            EXPECT_EQ(watched.Made(), c.copy == Nowhere ? std::vector<std::wstring>{}
                                                        : std::vector<std::wstring>{places[c.copy]});
        }
        EXPECT_EQ(WaitForSingleObject(aliasTaken, 0) == WAIT_OBJECT_0, c.copy != Nowhere) << "the alias held";
        if (c.copy == Nowhere) {
            EXPECT_FALSE(TableExists());
        } else {
            EXPECT_EQ(Rows(), "2");
        }
        EXPECT_EQ(WorkingTables(), "0");
        // Neither the scratch file nor the dictionary is left in the data directory, nor
        // anything in the temporary folder.
        EXPECT_EQ(productfiles::Contents(dataDir), before);
        if (c.made) {
            EXPECT_TRUE(RemoveDirectoryW(temporary.c_str()));
        }
        if (HasFatalFailure()) return;
    }
}

// Run by CTest with every file the process writes limited to SETRIX_FILE_SIZE_LIMIT bytes
// (tests/support/file-size-limit.sh), as on a full disk: the temporary folder fills while
// the records are copied. The copy goes on in the data directory, and the move answers 1
// with every record; where the data directory fills too, it answers 0 having created
// nothing. No scratch file stays behind in either.
TEST_F(JournalMove, DISABLED_ATemporaryFolderThatFillsLeavesTheRestToTheDataDirectory) {
    const FullDiskJournals journals;
    ASSERT_TRUE(journals.Given()) << "run through file-size-limit.sh, the journals prepared first";
    {
        const std::string dataDir = journals.OneAndAQuarter();
        const auto before = productfiles::Contents(dataDir);
        TestPointEvents events;
        const char* const waiting = "journal-move.working-table-created";
        events.Hold(waiting);
        auto move = HostMove(dataDir, WithScratchFolder({events.Environment()}));
        ASSERT_EQ(FirstSignalled({events.Reached(waiting), move->Handle()}), 0);
        // The records wait in both places, the dictionary gone already.
        EXPECT_EQ(ScratchFiles().size(), 1u);
        EXPECT_EQ(productfiles::Contents(dataDir).size(), before.size() + 1);
        events.Release(waiting);
        EXPECT_EQ(move->Output(), "1\n");
        const std::string records = std::to_string(journals.Records(1.25));
        EXPECT_EQ(Rows(), records);
        // Each record once: no block of the copy was lost or read twice where the places met.
        EXPECT_EQ(Query("SELECT COUNT(DISTINCT CARD_NUMBER) FROM " + std::string(kTable)), records);
        EXPECT_TRUE(ScratchFiles().empty());
        EXPECT_EQ(productfiles::Contents(dataDir), before);
    }
    Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
    {
        const std::string dataDir = journals.TwoAndAHalf();
        const auto before = productfiles::Contents(dataDir);
        auto move = HostMove(dataDir, WithScratchFolder({}));
        EXPECT_EQ(move->Output(), "0\n");
        EXPECT_FALSE(TableExists());
        EXPECT_EQ(WorkingTables(), "0");
        EXPECT_TRUE(ScratchFiles().empty());
        EXPECT_EQ(productfiles::Contents(dataDir), before);
    }
}

// Writes the journals of the test above where it finds them, before the limit is set.
TEST(JournalMoveOnAFullDisk, DISABLED_JournalsLargerThanAFileMayGrowAreWrittenFirst) {
    const FullDiskJournals journals;
    ASSERT_TRUE(journals.Given()) << "run through file-size-limit.sh --prepare";
    const std::string line(FullDiskJournals::LineLength, 'j');
    const std::pair<std::string, double> journalFiles[] = {{journals.OneAndAQuarter(), 1.25},
                                                           {journals.TwoAndAHalf(), 2.5}};
    for (const auto& [dataDir, files] : journalFiles) {
        ASSERT_TRUE(CreateDirectoryA(dataDir.c_str(), nullptr)) << dataDir;
        productfiles::Write(dataDir, productfiles::WithRows(productfiles::Description(),
                                                            {{"JOUR.SH", Records(journals.Records(files), line)}}));
    }
}

// A move killed at each of its points in turn (the lock, the dictionary, the journal read,
// the working table, the rows sent, committed, renamed): the table is then under its name
// whole or not at all, and the next move makes it whole or finds it so; the scratch file
// the records waited in is gone. The points are counted as the process reaches them, and
// each starts the move twice: a case kills the move at a few of them, from its first point
// to the next case's, and the last case goes on until the move runs to its end. The move
// must not end before kLeastMovePoints; from there on a case may find it ended. Each point
// prints a line, so that a run cut short shows how far it came.
//
// The move has at least this many points before its end: the lock, the dictionary's
// installation, the alias, the read, the dictionary's removal, the removal of dead moves'
// tables, and the table's four steps.
constexpr int kLeastMovePoints = 20;
constexpr int kFirstKillPoints[] = {1, 5, 9, 13, 17, kLeastMovePoints, 24, 28, 32};
// The last case's bound: a point no move comes near.
constexpr int kPastEveryMove = 100;

// Whether the cases, each from its first point up to the next case's (the last up to the
// bound), kill at every point from 1 on once, in their order, with the point from which the
// move may have ended inside one of them. A first point out of order, repeated or past 1
// would leave points that no case kills at, and each case would still pass.
constexpr bool CoverEachPointOnce(std::span<const int> firsts, int least, int bound) {
    return !firsts.empty() && firsts.front() == 1 &&
           std::adjacent_find(firsts.begin(), firsts.end(), std::greater_equal<>()) == firsts.end() &&
           firsts.back() < bound && least >= 1 && least < bound;
}
static_assert(CoverEachPointOnce(kFirstKillPoints, kLeastMovePoints, kPastEveryMove),
              "the kill cases skip or repeat points");
// Slips the check refuses: a first case past 1, a point repeated, one out of order, a last
// case past the bound, the least point past the bound.
constexpr int kFromTwo[] = {2, 5, 9}, kRepeated[] = {1, 5, 5, 9}, kOutOfOrder[] = {1, 9, 5, 13},
              kPastTheBound[] = {1, 5, kPastEveryMove};
static_assert(!CoverEachPointOnce(kFromTwo, 5, kPastEveryMove));
static_assert(!CoverEachPointOnce(kRepeated, 5, kPastEveryMove));
static_assert(!CoverEachPointOnce(kOutOfOrder, 5, kPastEveryMove));
static_assert(!CoverEachPointOnce(kPastTheBound, 5, kPastEveryMove));
static_assert(!CoverEachPointOnce(kFirstKillPoints, kPastEveryMove, kPastEveryMove));

class JournalMoveKilled : public JournalMove, public ::testing::WithParamInterface<int> {
protected:
    // The move killed at the point, or run to its end where it has no such point, then
    // again in the test's process. True when it was killed.
    bool KilledAt(int point, const std::string& dataDir) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        const ULONGLONG started = GetTickCount64();
        Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
        auto move = HostMove(dataDir, WithScratchFolder({"SETRIX_TEST_KILL_AT=" + std::to_string(point)}));
        const std::string output = move->Output();
        const bool killed = move->ExitCode() == platform::TestPointKillCode;
        EndSessions();
        // Nor is the copy of the records left behind.
        EXPECT_TRUE(ScratchFiles().empty());
        const bool whole = TableExists();
        if (whole) {
            EXPECT_EQ(Rows(), "20");
        }
        EXPECT_EQ(Move(dataDir), whole ? 2 : 1);
        EXPECT_EQ(Rows(), "20");
        EXPECT_EQ(WorkingTables(), "0");
        EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
        if (!killed) {
            EXPECT_EQ(output, "1\n");
        }
        std::printf("point %d: exit code %lu, %llu ms\n", point, move->ExitCode(), GetTickCount64() - started);
        std::fflush(stdout);
        return killed;
    }
};

bool IsLastCase(int first) { return first == *(std::end(kFirstKillPoints) - 1); }

// The point after a case's last: the next case's first; for the last case a bound no move
// comes near.
int PointAfterCase(int first) {
    return IsLastCase(first) ? kPastEveryMove
                             : *(std::find(std::begin(kFirstKillPoints), std::end(kFirstKillPoints), first) + 1);
}

TEST_P(JournalMoveKilled, LeavesTheWholeTableOrNone) {
    const int first = GetParam();
    const std::string dataDir = DataDirectory(Records(20));
    for (int point = first; point < PointAfterCase(first); ++point) {
        const bool killed = KilledAt(point, dataDir);
        if (HasFailure()) return;
        if (!killed) {
            EXPECT_GE(point, kLeastMovePoints) << "the move ran to its end";
            return;
        }
    }
    if (IsLastCase(first)) ADD_FAILURE() << "the move never ended";
}

// "From1To4", and "From32On" for the last case.
std::string KillPointsName(const ::testing::TestParamInfo<int>& info) {
    const int first = info.param;
    return "From" + std::to_string(first) +
           (IsLastCase(first) ? std::string("On") : "To" + std::to_string(PointAfterCase(first) - 1));
}

INSTANTIATE_TEST_SUITE_P(Points, JournalMoveKilled, ::testing::ValuesIn(kFirstKillPoints), KillPointsName);

// The points where a move meets the server about working tables, in their order.
const char* const kMeetingPoints[] = {"journal-move.dead-tables-removed", "journal-move.working-table-created",
                                      "journal-move.working-table-locked", "journal-move.rows-sent"};

// Two moves of one name at once, held at a pair of those points: the first (the test's
// parameter) holds at its point while the second goes to its own, then one of them goes on
// to its end and only then the other. Whichever way they meet, the one that goes on first
// answers 1 and the name has its whole journal, the other answers 2 (the name was taken),
// and the user's next move answers 2 and leaves no working table.
class TwoJournalMoves : public JournalMove, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoJournalMoves, GiveTheNameOneWholeJournal) {
    const char* const firstPoint = GetParam();
    const char* const rowsSent = kMeetingPoints[3];
    const struct {
        std::string directory;
        int rows;
        const char* line;
    } journals[] = {{DataDirectory(Records(30, "first"), "First"), 30, "first"},
                    {DataDirectory(Records(20, "second"), "Second"), 20, "second"}};
    for (const char* secondPoint : kMeetingPoints)
        for (const int goesOnFirst : {0, 1}) {
            // The stand-in serialises writes database-wide: a move held with its rows sent holds
            // up every writer of the server, so the other move does not write while it is held
            // there.
            if (firstPoint == rowsSent && (secondPoint != kMeetingPoints[0] || goesOnFirst != 0)) continue;
            if (secondPoint == rowsSent && goesOnFirst != 1) continue;
            SCOPED_TRACE(std::string("second held at ") + secondPoint + ", " + (goesOnFirst == 0 ? "first" : "second") +
                         " goes on first");
            Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
            const char* const held[] = {firstPoint, secondPoint};
            TestPointEvents events[2];
            std::unique_ptr<HostProcess> moves[2];
            for (int m = 0; m < 2; ++m) {
                events[m].Hold(held[m]);
                moves[m] = HostMove(journals[m].directory, {events[m].Environment()});
                ASSERT_EQ(FirstSignalled({events[m].Reached(held[m]), moves[m]->Handle()}), 0);
            }
            std::string answers[2];
            for (const int m : {goesOnFirst, 1 - goesOnFirst}) {
                events[m].Release(held[m]);
                answers[m] = moves[m]->Output();
            }
            EndSessions();
            // The one that went on first met nothing of the held one in its way: neither did
            // the held one's look for dead moves' tables take its table, nor does the held one
            // keep anything it needs.
            EXPECT_EQ(answers[goesOnFirst], "1\n");
            EXPECT_EQ(answers[1 - goesOnFirst], "2\n");
            const auto& moved = journals[goesOnFirst];
            EXPECT_EQ(Rows(), std::to_string(moved.rows));
            EXPECT_EQ(Rows("STROKA = '" + std::string(moved.line) + "'"), std::to_string(moved.rows));
            EXPECT_EQ(Move(journals[0].directory), 2);
            EXPECT_EQ(WorkingTables(), "0");
            if (HasFailure()) return;
        }
}

// "journal-move.working-table-created" as "WorkingTableCreated".
std::string PointName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = std::strchr(info.param, '.') + 1; *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FirstHeldAt, TwoJournalMoves, ::testing::ValuesIn(kMeetingPoints), PointName);

// The link dies once the move has its working table: the move answers its failure without
// logging on again to take the table away (such a log-on may wait without end), and the next
// move removes what it left.
TEST_F(JournalMove, AMoveThatLostItsLinkLogsOnNoMore) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    TestPointEvents events;
    const char* const point = "journal-move.working-table-locked";
    events.Hold(point);
    auto move = HostMove(dataDir, {events.Environment()});
    ASSERT_EQ(FirstSignalled({events.Reached(point), move->Handle()}), 0);
    // The user's next log-on is refused, whoever makes it.
    orastandin::InstallServerHook(kServer, "logon:1:fail:1017@" + std::string(kUser));
    EndSessions();
    events.Release(point);
    EXPECT_EQ(move->Output(), "0\n");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
    // The refusal was still there for the test's log-on.
    EXPECT_EQ(Query("SELECT 1 FROM DUAL"), "");
    EXPECT_EQ(Query("SELECT 1 FROM DUAL"), "1");
    EXPECT_EQ(WorkingTables(), "1");
    EXPECT_EQ(Move(dataDir), 1);
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(WorkingTables(), "0");
}

// The link dies as the move sends its second row (the server drops the connection at that
// insert). The session then disconnects inside the row's insert, with the statement and its
// bound values still in use: the move must answer its failure and leave the host's heap
// whole. The host runs with Wine's heap checks, which turn a corruption into a fault at the
// corruption itself rather than a crash later, in a free of the library's unloading.
TEST_F(JournalMove, AMoveThatLosesItsLinkAmongItsRowsEndsCleanly) {
    const std::string dataDir = DataDirectory(Records(3));
    TestPointEvents events;
    const char* const point = "journal-move.working-table-locked";
    events.Hold(point);
    auto move = HostMove(dataDir, {events.Environment(), "WINEDEBUG=warn+heap"});
    ASSERT_EQ(FirstSignalled({events.Reached(point), move->Handle()}), 0);
    // The first row, the second row.
    orastandin::InstallServerHook(kServer, "execute:2:drop@" + std::string(kUser));
    events.Release(point);
    EXPECT_EQ(move->Output(), "0\n");
    EXPECT_EQ(move->ExitCode(), 0u);
    EndSessions();
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(Move(dataDir), 1);
    EXPECT_EQ(Rows(), "3");
    EXPECT_EQ(WorkingTables(), "0");
}

TEST_F(JournalMove, RecordsAtTheEdgesOfTheirValues) {
    const struct {
        const char* records;
        const char* condition;
        const char* rows;
    } cases[] = {
        // An empty line of text would be a null the column refuses: it goes over as one blank.
        {"row 730486 59 1 2 \"\" 3\n", "STROKA = ' '", "1"},
        // Before 30 December 1899 a date-time value counts backwards; its time of day does not.
        {"row 693593 21600 1 2 \"x\" 3\n", "DATE_TIME = TO_DATE('1899-12-29 06:00:00', 'YYYY-MM-DD HH24:MI:SS')",
         "1"},
        {"row 1 0 1 2 \"x\" 3\n", "DATE_TIME = TO_DATE('0001-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS')", "1"},
        {"row 3652059 86399 1 2 \"x\" 3\n", "DATE_TIME = TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS')",
         "1"},
        // An empty journal still gets its table.
        {"", "1 = 1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
        ASSERT_EQ(Move(DataDirectory(c.records)), 1);
        EXPECT_EQ(Rows(c.condition), c.rows);
    }
}

TEST_F(JournalMove, ARecordWithoutAValidMomentFailsTheMoveAndLeavesNoTable) {
    const char* const damaged[] = {
        "row 730486 0 1 2 \"x\" 3\nrow 0 0 1 2 \"x\" 3\n",
        "row 730486 0 1 2 \"x\" 3\nrow -5 0 1 2 \"x\" 3\n",
        "row 730486 0 1 2 \"x\" 3\nrow 730486 86400 1 2 \"x\" 3\n",
        "row 3652060 0 1 2 \"x\" 3\n",
    };
    for (const char* records : damaged) {
        SCOPED_TRACE(records);
        EXPECT_EQ(Move(DataDirectory(records)), 0);
        // A table left half filled would make the next attempt answer "exists" and copy nothing.
        EXPECT_FALSE(TableExists());
    }
    EXPECT_EQ(Move(DataDirectory(kTwoRecords)), 1);
    EXPECT_EQ(Rows(), "2");
}

TEST_F(JournalMove, AnInsertTheServerRefusesLeavesNoTableBehind) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    // The tenth statement of the move's session is the second row's insert (after the
    // log-on's own four, the look for dead moves' tables, the table's count, the working
    // table's creation and lock and the first row's insert: the rows go over through one
    // prepared insert, with no query of the working table opened first).
    orastandin::InstallServerHook(kServer, "execute:10:fail:1653@" + std::string(kUser));
    EXPECT_EQ(Move(dataDir), 0);
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(WorkingTables(), "0");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
    EXPECT_EQ(Move(dataDir), 1);
    EXPECT_EQ(Rows(), "2");
}

TEST_F(JournalMove, AnExistingTableIsLeftAsItIs) {
    ASSERT_EQ(Exec(kUser, kPassword, "CREATE TABLE " + std::string(kTable) + " (X NUMBER)"), 1);
    ASSERT_EQ(Exec(kUser, kPassword, "INSERT INTO " + std::string(kTable) + " VALUES (42)"), 1);
    const std::string dataDir = DataDirectory(kTwoRecords);
    // The name is looked up upper-cased.
    EXPECT_EQ(Move(dataDir, "stx_jour_move"), 2);
    EXPECT_EQ(Rows("X = 42"), "1");
    EXPECT_EQ(Rows(), "1");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
}

TEST_F(JournalMove, WhatStopsAMoveBeforeItCreatesAnything) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    const struct {
        std::string directory;
        std::string table;
        const char* password;
        int result;
    } cases[] = {
        {root, kTable, kPassword, 4},  // no jour.sh there
        {dataDir, kTable, "wrong", 3},
        // Names pasted into the statements must be plain names.
        {dataDir, "", kPassword, 0},
        {dataDir, std::string(kTable) + " (X NUMBER); --", kPassword, 0},
        {dataDir, "1STX", kPassword, 0},
        {dataDir, "STX JOUR", kPassword, 0},
        {dataDir, "\"STX_JOUR_MOVE\"", kPassword, 0},
        {dataDir, "STX_NAME_LONGER_THAN_THIRTY_CHARS", kPassword, 0},
        // An owner's name may come before the table's, each of them a plain name.
        {dataDir, std::string(kUser) + ".", kPassword, 0},
        {dataDir, std::string(".") + kTable, kPassword, 0},
        {dataDir, std::string(kUser) + ".." + kTable, kPassword, 0},
        {dataDir, std::string(kUser) + "." + kTable + ".X", kPassword, 0},
        {dataDir, std::string(kUser) + " ." + kTable, kPassword, 0},
        {dataDir, std::string(kUser) + ".1STX", kPassword, 0},
        {dataDir, "\"" + std::string(kUser) + "\"." + kTable, kPassword, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory + " " + c.table + " " + c.password);
        EXPECT_EQ(Move(c.directory, c.table, c.password), c.result);
        EXPECT_FALSE(TableExists());
        EXPECT_TRUE(productfiles::DictionaryRemoved(c.directory));
    }
}

TEST_F(JournalMove, ATableNameMayNameItsOwner) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    ASSERT_EQ(Move(dataDir, std::string(kUser) + "." + kTable), 1);
    EXPECT_EQ(Rows(), "2");
    // The owner's tables are where the name is looked for, whatever the case it is given in.
    EXPECT_EQ(Move(dataDir, "stx_journal.stx_jour_move"), 2);
    EXPECT_EQ(Rows(), "2");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
}

TEST_F(JournalMove, TheDatabaseAnswersBeforeTheJournalIsOpened) {
    // A JOUR.SH that is no data file at all: the log-on and the table's existence decide
    // first, and the alias is not turned to the directory before the journal is needed.
    const std::string dataDir = root + "Damaged\\";
    CreateDirectoryA(dataDir.c_str(), nullptr);
    WriteFileBytes(dataDir + "JOUR.SH", "not a data file");
    productfiles::SetEditorAliasPath("C:\\ELSEWHERE");

    EXPECT_EQ(Move(dataDir, kTable, "wrong"), 3);
    EXPECT_EQ(productfiles::EditorAliasPath(), "C:\\ELSEWHERE");
    ASSERT_EQ(Exec(kUser, kPassword, "CREATE TABLE " + std::string(kTable) + " (X NUMBER)"), 1);
    EXPECT_EQ(Move(dataDir), 2);
    EXPECT_EQ(productfiles::EditorAliasPath(), "C:\\ELSEWHERE");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));

    ASSERT_EQ(Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable)), 1);
    EXPECT_EQ(Move(dataDir), 0);
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(productfiles::EditorAliasPath(), ShortPathWithoutBackslash(dataDir));
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
}

TEST_F(JournalMove, ReadsTheJournalThroughTheAliasOfEachCallsDirectory) {
    // Two data directories one after the other: the second move reads its own journal,
    // not the first one's through a database still open on the alias.
    const std::string first = DataDirectory(kTwoRecords);
    ASSERT_EQ(Move(first), 1);
    const std::string second = root + "Second\\";
    CreateDirectoryA(second.c_str(), nullptr);
    productfiles::Write(second, productfiles::WithRows(productfiles::Description(),
                                                       {{"JOUR.SH", "row 730486 0 1 2 \"only\" 3\n"}}));
    ASSERT_EQ(Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable)), 1);
    ASSERT_EQ(Move(second), 1);
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(Rows("STROKA = 'only'"), "1");
    EXPECT_TRUE(productfiles::DictionaryRemoved(first));
    EXPECT_TRUE(productfiles::DictionaryRemoved(second));
}

// Another program holds the alias (here: the test) and never lets it go: the move gives up
// after its bound (shortened here) and creates nothing.
TEST_F(JournalMove, AMoveThatCannotHaveTheAliasInTimeCreatesNothing) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    const btrieve::TAliasLock held("BTI_edit");
    TestPointEvents events;
    const HANDLE contended = events.Reached("alias-lock.contended");
    auto move = HostMove(dataDir, {events.Environment(), "SETRIX_TEST_WAIT_BOUND=0"});
    EXPECT_EQ(move->Output(), "0\n");
    EXPECT_EQ(WaitForSingleObject(contended, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(WorkingTables(), "0");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
}

}  // namespace

