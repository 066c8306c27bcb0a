// MoveJourSh2Oracle through setrix.dll: the card journal JOUR.SH of a data directory,
// written by the fixture writer, copied into a new table on the stand-in server and read
// back through GetSQLResult.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "btrieve/engines/AliasLock.h"
#include "platform/TestPoints.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/setup/ProductFiles.h"
#include "tests/setup/SetrixLibrary.h"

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
    // JOUR.SH of that many records, each with that line of text.
    static std::string Records(int count, const std::string& line = "line") {
        std::string records;
        for (int i = 0; i < count; ++i)
            records += "row 730486 " + std::to_string(i) + " " + std::to_string(1000 + i) + " 7 \"" + line + "\" 3\n";
        return records;
    }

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
    std::vector<std::string> ScratchFiles() const {
        std::vector<std::string> files;
        productfiles::ForEachEntry(scratch, [&](const WIN32_FIND_DATAA& found) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(found.cFileName);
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

// The records wait for the server in a scratch file of the move's temporary folder, not in
// memory: no other program opens it, and it goes with the move, also with one killed while
// it waits.
TEST_F(JournalMove, TheRecordsWaitInAScratchFileThatGoesWithTheMove) {
    const std::string dataDir = DataDirectory(Records(60));
    const char* const waiting = "journal-move.working-table-created";
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "to its end");
        Exec(kUser, kPassword, "DROP TABLE " + std::string(kTable));
        TestPointEvents events;
        events.Hold(waiting);
        auto move = HostMove(dataDir, WithScratchFolder({events.Environment()}));
        ASSERT_EQ(FirstSignalled({events.Reached(waiting), move->Handle()}), 0);
        const std::vector<std::string> files = ScratchFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(HeldOpen(scratch + files[0], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                         .Valid());
        if (kill) {
            move->Kill();
            EndSessions();
        } else {
            events.Release(waiting);
            EXPECT_EQ(move->Output(), "1\n");
            EXPECT_EQ(Rows(), "60");
        }
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// A temporary folder that takes no copy of the journal stops the move before it holds the
// alias or creates a table.
TEST_F(JournalMove, ATemporaryFolderThatTakesNoCopyStopsTheMove) {
    const std::string dataDir = DataDirectory(kTwoRecords);
    const std::string missing = root + "no such folder\\";
    auto move = HostMove(dataDir, {"TMP=" + missing, "TEMP=" + missing});
    EXPECT_EQ(move->Output(), "0\n");
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(WorkingTables(), "0");
    EXPECT_TRUE(productfiles::DictionaryRemoved(dataDir));
    EXPECT_EQ(Move(dataDir), 1);
}

// A move killed at each of its points in turn (the lock, the dictionary, the journal read,
// the working table, the rows sent, committed, renamed): the table is then under its name
// whole or not at all, and the next move makes it whole or finds it so; the scratch file
// the records waited in is gone.
TEST_F(JournalMove, AMoveKilledAtAnyPointLeavesTheWholeTableOrNone) {
    const std::string dataDir = DataDirectory(Records(20));
    for (int point = 1; point < 100; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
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
        if (HasFailure()) return;
        if (!killed) {
            EXPECT_EQ(output, "1\n");
            // The lock, the dictionary's installation, the alias, the read, the dictionary's
            // removal, the removal of dead moves' tables, and the table's four steps.
            EXPECT_GE(point, 20);
            return;
        }
    }
    ADD_FAILURE() << "the move never ended";
}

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

