// The relational engine through our stand-in WSSQL32.DLL and WDBNM32.DLL beside the tests:
// loading and binding, the mapping of its statuses, the relational session and its
// database list, log-in over a dictionary directory, statements and result cursors.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "btrieve/base/SqlStmt.h"
#include "btrieve/engines/BtrSqlBaseTable.h"
#include "btrieve/engines/BtrSqlDatabase.h"
#include "btrieve/engines/BtrSqlProcTable.h"
#include "btrieve/engines/BtrSqlSession.h"
#include "btrieve/engines/SSQLSqlStmt.h"
#include "btrieve/engines/SqlEngine.h"
#include "btrieve/engines/WinBtr.h"
#include "platform/DateTime.h"
#include "tests/btrieve/engines/EngineTestSupport.h"

using namespace btrieve;

namespace {

const char* const kPeople =
    "table PEOPLE PEOPLE.DAT\n"
    "field ID integer 4\n"
    "field NAME string 12\n"
    "field BORN date 4\n"
    "field SALARY float 8\n"
    "key ID\n"
    "row 1 Anna 1980-05-01 1500.5\n"
    "row 2 Boris 1975-12-31 2000\n"
    "row 3 Clara 1990-01-15 1750.25\n"
    "row 4 Dmitri 2001-01-02 900\n"
    "row 5 Eva 1985-06-07 1200\n"
    "row 6 Fedor 1970-03-04 800\n";

// Reads four bytes at any alignment without type punning; result records put their first column at
// offset 2, so the pointers passed here are often not 4-aligned.
int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Same as I32 for an eight-byte double, used for SALARY and for SUM results read at offset 2 of a
// result record.
double F64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// Restores the engine's module state after a test that changes it.
class EngineStateGuard {
public:
    // Runs after the fixture's TearDown, since it is a member. The engine is stopped only while it
    // is still loaded, and before UnloadSqlEngine releases it. Every module-wide setting a test
    // may have changed is put back: library names, reporter, checked-once flag and settings.
    // Without this, a later test would inherit a missing library name or a sticky first answer.
    ~EngineStateGuard() {
        if (SqlEngineLoaded()) SqlEngine().stop();
        UnloadSqlEngine();
        ClearSqlEngineLoadedFlag();
        SetSqlLibraryNames(kSqlStatementLibrary, kSqlNameLibrary);
        SetSqlLoadErrorReporter(nullptr);
        SetSqlEngineCheckedOnce(false);
        BtrieveSettings() = TBtrieveSettings{};
    }
};

// Each test starts from default settings and collects every load-failure message instead of
// letting the library report it, so tests can count and compare the reports.
class SqlLoader : public ::testing::Test {
protected:
    void SetUp() override {
        BtrieveSettings() = TBtrieveSettings{};
        // The reporter captures this fixture, and each failed load appends one message. This is
        // what lets a test expect exactly two reports after two failing calls.
        SetSqlLoadErrorReporter([this](const AnsiString& message) { reports.push_back(message); });
    }
    EngineStateGuard guard;
    std::vector<std::string> reports;
};

// A good load binds entry points from both libraries, passes the version check without a single
// report, and a single UnloadSqlEngine releases both libraries again.
TEST_F(SqlLoader, BindsBothLibrariesAndPassesTheVersionCheck) {
    EXPECT_EQ(LoadSqlEngine(), 0);
    EXPECT_TRUE(SqlEngineLoaded());
    EXPECT_TRUE(SqlNameLibraryLoaded());
    EXPECT_NE(SqlEngine().login, nullptr);
    EXPECT_NE(SqlEngine().countRemoteDatabaseNames, nullptr);
    EXPECT_TRUE(CheckSqlEngine());
    EXPECT_TRUE(reports.empty());
    UnloadSqlEngine();
    EXPECT_FALSE(SqlEngineLoaded());
    EXPECT_FALSE(SqlNameLibraryLoaded());
}

// A failed load is not remembered as final. EnsureSqlEngineLoaded keeps failing while the name is
// wrong, and it loads as soon as the name points at a real library again.
TEST_F(SqlLoader, AMissingStatementLibraryIsReportedAndTriedAgain) {
    SetSqlLibraryNames("no-such-wssql32.dll", kSqlNameLibrary);
    EXPECT_EQ(LoadSqlEngine(), SqlStatusEngineNotLoaded);
    EXPECT_FALSE(EnsureSqlEngineLoaded());
    EXPECT_FALSE(CheckSqlEngine());
    SetSqlLibraryNames(kSqlStatementLibrary, kSqlNameLibrary);
    EXPECT_TRUE(EnsureSqlEngineLoaded());
    EXPECT_TRUE(SqlEngineLoadedFlag());
}

TEST_F(SqlLoader, ALibraryWithoutAnEntryPointIsNotTheEngine) {
    // A library that loads but has none of the engine's names.
    SetSqlLibraryNames("kernel32.dll", kSqlNameLibrary);
    // The library itself loads here, so the failure must come from the entry-point lookup, which
    // leaves the login pointer null.
    EXPECT_EQ(LoadSqlEngine(), SqlStatusEngineNotLoaded);
    EXPECT_FALSE(SqlEngineLoaded());
    EXPECT_EQ(SqlEngine().login, nullptr);
    EXPECT_FALSE(EnsureSqlEngineLoaded());
    // Two reports, one from LoadSqlEngine and one from the retry inside EnsureSqlEngineLoaded. The
    // first one names the entry point that was not found and the fixed library name, not the file
    // actually loaded.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Error Loading Dynamic Function _xGetSessionID from WSSQL32.DLL");
}

// Closes and counts the windows a thread shows while it runs, as nobody would in an
// unattended installation.
class WindowWatch {
public:
    // thread_ is read on the constructing thread, so only the test thread's windows are watched.
    // watcher_ is declared last, so done_ and captions_ are already built when the watching thread
    // starts and touches them.
    WindowWatch() : thread_(GetCurrentThreadId()), watcher_([this] { Watch(); }) {}
    ~WindowWatch() { Stop(); }
    // Safe to call twice, because the destructor calls it again and joinable() is false after the
    // first join. captions_ is returned only after the join, so the watcher no longer writes to
    // it.
    std::vector<std::string> Stop() {
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
        return captions_;
    }

private:
    void Watch() {
        // Polls every 20 ms until Stop. A message box would hold the test thread in its modal
        // loop, so only another thread can notice and dismiss it.
        while (!done_) {
            EnumThreadWindows(thread_, &CloseWindow, reinterpret_cast<LPARAM>(this));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Hidden windows are skipped, so only what someone at the screen would see is counted.
    // Returning TRUE keeps the enumeration going over the thread's other windows.
    static BOOL CALLBACK CloseWindow(HWND window, LPARAM self) {
        if (!IsWindowVisible(window)) return TRUE;
        char caption[256] = {};
        GetWindowTextA(window, caption, sizeof caption);
        reinterpret_cast<WindowWatch*>(self)->captions_.push_back(caption);
        // Posted rather than sent, so the watcher never waits on the test thread, which may itself
        // be blocked inside the dialog.
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }

    DWORD thread_;
    std::atomic<bool> done_{false};
    std::vector<std::string> captions_;
    std::thread watcher_;
};

TEST_F(SqlLoader, AMissingEntryPointShowsNoWindow) {
    // The library's own report, in a process that may run with nobody at the screen.
    SetSqlLoadErrorReporter(nullptr);
    SetSqlLibraryNames("kernel32.dll", kSqlNameLibrary);
    WindowWatch watch;
    EXPECT_EQ(LoadSqlEngine(), SqlStatusEngineNotLoaded);
    EXPECT_EQ(watch.Stop(), std::vector<std::string>{});
}

// Loading still succeeds without the name library. It switches ignoreSqlDatabases on, and the
// database list is then taken from the registry.
TEST_F(SqlLoader, WithoutTheNameLibraryTheDatabaseListComesFromTheRegistry) {
    SetSqlLibraryNames(kSqlStatementLibrary, "no-such-wdbnm32.dll");
    EXPECT_EQ(LoadSqlEngine(), 0);
    EXPECT_FALSE(SqlNameLibraryLoaded());
    EXPECT_TRUE(BtrieveSettings().ignoreSqlDatabases);
    UnloadSqlEngine();
    // Once set, the name library is not asked for again.
    SetSqlLibraryNames(kSqlStatementLibrary, kSqlNameLibrary);
    // UnloadSqlEngine does not reset that setting. So even with the real name restored, the second
    // load leaves the name library unloaded.
    EXPECT_EQ(LoadSqlEngine(), 0);
    EXPECT_FALSE(SqlNameLibraryLoaded());
}

// With checked-once set, the first failing check is kept even after the library becomes available,
// and nothing gets loaded. Clearing the flag lets the next check load and pass.
TEST_F(SqlLoader, ACheckedOnceProgramKeepsTheFirstAnswer) {
    SetSqlEngineCheckedOnce(true);
    SetSqlLibraryNames("no-such-wssql32.dll", kSqlNameLibrary);
    EXPECT_FALSE(CheckSqlEngine());
    SetSqlLibraryNames(kSqlStatementLibrary, kSqlNameLibrary);
    EXPECT_FALSE(CheckSqlEngine());
    EXPECT_FALSE(SqlEngineLoaded());
    SetSqlEngineCheckedOnce(false);
    EXPECT_TRUE(CheckSqlEngine());
}


// The fake statement library beside the tests: version 3, log-in answered with 51.
constexpr const char* kUntrustedEngine = "fakesql.dll";

// GetModuleHandleA finds the library only if it is already loaded; it does not load it. The result
// is -1 when the module or its counter export is absent. The cast goes through void* to turn the
// FARPROC into the counter's signature.
LONG FakeVersionCalls() {
    HMODULE module = GetModuleHandleA(kUntrustedEngine);
    if (!module) return -1;
    auto calls = reinterpret_cast<LONG(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module, "FakeVersionCalls")));
    return calls ? calls() : -1;
}

// Counts how often the check reaches the library's version call. Without checked-once, two checks
// make two calls (before + 2). After the flag is set, one more call is made and its answer is then
// reused (before + 3). So a result is cached only once the flag is on.
TEST_F(SqlLoader, AnEngineOfAnotherVersionFailsTheCheck) {
    SetSqlLibraryNames(kUntrustedEngine, kSqlNameLibrary);
    ASSERT_EQ(LoadSqlEngine(), 0);
    const LONG before = FakeVersionCalls();
    EXPECT_FALSE(CheckSqlEngine());
    EXPECT_FALSE(CheckSqlEngine());
    EXPECT_EQ(FakeVersionCalls(), before + 2);
    // Checked once: the second call does not reach the engine.
    SetSqlEngineCheckedOnce(true);
    EXPECT_FALSE(CheckSqlEngine());
    EXPECT_FALSE(CheckSqlEngine());
    EXPECT_EQ(FakeVersionCalls(), before + 3);
}

// Statuses 0, -109, -101 and -116 pass silently. End of data becomes the end-of-file error. Every
// other status becomes an engine error carrying code, status and text.
TEST(SqlStatus, StatusesBecomeTheLibrarysErrors) {
    for (int16_t status : {0, -109, -101, -116}) EXPECT_NO_THROW(CheckSqlStatus(status)) << status;
    EXPECT_THROW(CheckSqlStatus(SqlStatusEndOfData), EQuillonEOFError);
    // Each case pairs a status with the code and native text it must produce. Status 802 has no
    // text of its own, so its code is the status itself and its text is generic.
    struct Case {
        int16_t status;
        uint16_t code;
        const char* text;
    } cases[] = {
        {205, 0x271F, "Btrieve Status 205 - The user name or password is not valid."},
        {285, 0x2A0E, "Btrieve Status 285 - The operation is not allowed on a dictionary in use."},
        {802, 802, "Btrieve Error 802."},
    };
    // ADD_FAILURE catches a status that did not throw. Only the engine error is caught here, so
    // any other exception type escapes and fails the test.
    for (const Case& c : cases) {
        try {
            CheckSqlStatus(c.status);
            ADD_FAILURE() << c.status;
        } catch (const EScalableSQLEngineError& e) {
            EXPECT_EQ(e.Code(), c.code) << c.status;
            EXPECT_EQ(e.Status(), c.status);
            EXPECT_EQ(e.GetNativeText(), c.text);
        }
    }
}

// A relational session over a fixture directory, its database, and the engine's state
// restored afterwards.
class RelationalFixture : public ::testing::Test {
protected:
    // The order matters. Engines start and configuration is cleared before anything is written.
    // Each test gets a scratch directory named after itself, so fixtures never share files. The
    // session is registered in sessions so TearDown can free it. The ASSERT ends the test if the
    // opened database is not the relational kind.
    void SetUp() override {
        StartBtrieveEngines();
        BtrieveSettings() = TBtrieveSettings{};
        btrtest::ClearBtrieveConfiguration();
        SetSqlLoadErrorReporter([](const AnsiString&) {});
        dir = btrtest::ScratchDirectory(std::string("sql-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        btrtest::WriteFixture(dir, Tables());
        session = CreateSessionOf<TBtrSqlSession>(nullptr, nullptr, "Test", &sessions);
        TBaseDatabase* opened = nullptr;
        session->OpenDatabase(dir.c_str(), 0, 0, nullptr, 0, nullptr, nullptr, opened);
        db = dynamic_cast<TBtrSqlDatabase*>(opened);
        ASSERT_NE(db, nullptr);
    }
    // Sessions and their databases are freed before the engines stop. The guard's restore runs
    // after this, when the fixture object is destroyed.
    void TearDown() override {
        sessions.FreeAll();
        StopBtrieveEngines();
        SetSqlLoadErrorReporter(nullptr);
    }
    // Virtual so a derived fixture can add tables to the same directory before the session opens
    // it.
    virtual std::string Tables() const { return kPeople; }

    // 2 is the language value that PrepareStmtExt accepts here; 1 is refused further down. Execute
    // stores the result cursor through the pointer.
    TBaseTable* Query(const char* text) {
        TBaseTable* cursor = nullptr;
        TSqlStmt* statement = nullptr;
        db->PrepareStmtExt(2, text, statement);
        statement->Execute(&cursor);
        return cursor;
    }
    // Walks the cursor from the beginning until it throws EQuillonBoundryError past the last row.
    // It reads the first column as a 4-byte ID at offset 2 of each record.
    static std::vector<int32_t> Ids(TBaseTable* cursor) {
        std::vector<int32_t> ids;
        std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
        cursor->SetToBegin();
        try {
            for (;;) {
                cursor->GetNextRecord(0, record.data(), nullptr);
                ids.push_back(I32(record.data() + 2));
            }
        } catch (const EQuillonBoundryError&) {
        }
        return ids;
    }

    EngineStateGuard guard;
    std::string dir;
    TQuillonCollection sessions;
    TBaseSession* session = nullptr;
    TBtrSqlDatabase* db = nullptr;
};

// The database reports type SQL, yet tables open through the record manager. Neither a log-in nor
// a library load happens until a statement is asked for.
TEST_F(RelationalFixture, TheDatabaseIsABtrieveDatabaseUntilSqlIsAsked) {
    EXPECT_EQ(db->GetDbType(), "SQL");
    EXPECT_FALSE(db->LoggedIn());
    EXPECT_FALSE(SqlEngineLoadedFlag());
    TBaseTable* cursor = nullptr;
    db->OpenTable("PEOPLE", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr, cursor);
    ASSERT_NE(cursor, nullptr);
    uint32_t count = 0;
    cursor->GetRecordCount(count);
    EXPECT_EQ(count, 6u);
    // A transaction before any statement is the record manager's.
    db->BeginTran(0);
    EXPECT_FALSE(db->LoggedIn());
    db->EndTran(0);
    // The second EndTran has no transaction left to end, so it must throw.
    EXPECT_THROW(db->EndTran(0), EQuillonEngineError);

    // A commit the record manager refuses: the abort that follows goes to the record
    // manager too, and nothing logs in to the relational engine.
    db->BeginTran(0);
    // Stopping the record manager for this database's client makes the commit fail. TranState
    // stays 1, so the transaction is still counted as open.
    TWinBtr stopper(db->ClientId());
    stopper.Stop();
    EXPECT_THROW(db->EndTran(0), EBtrieveEngineError);
    EXPECT_EQ(db->TranState(), 1);
    // Three outcomes are told apart: no exception, a relational error, or the expected
    // record-manager error. Only the last passes.
    try {
        db->EndTran(2);
        ADD_FAILURE() << "an abort of a transaction the client no longer has";
    } catch (const EScalableSQLEngineError& e) {
        ADD_FAILURE() << "the abort went to the relational engine: " << e.Status();
    } catch (const EBtrieveEngineError&) {
    }
    EXPECT_EQ(db->TranState(), 0);
    EXPECT_FALSE(db->LoggedIn());
}

// The missing library is only noticed when a statement is asked for. The error carries
// SqlStatusEngineMissing, and plain tables keep opening.
TEST_F(RelationalFixture, WithoutTheEngineStatementsFailAndTablesStillOpen) {
    SetSqlLibraryNames("no-such-wssql32.dll", kSqlNameLibrary);
    try {
        Query("SELECT * FROM PEOPLE");
        ADD_FAILURE();
    } catch (const EScalableSQLEngineError& e) {
        EXPECT_EQ(e.Status(), SqlStatusEngineMissing);
    }
    TBaseTable* cursor = nullptr;
    db->OpenTable("PEOPLE", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr, cursor);
    EXPECT_NE(cursor, nullptr);
    // The database list falls back to the registry for the rest of the process.
    TBaseTable* list = nullptr;
    session->OpenDatabaseList(list);
    EXPECT_EQ(dynamic_cast<TSSQLDatabaseTable*>(list), nullptr);
    EXPECT_TRUE(BtrieveSettings().ignoreSqlDatabases);
}

// The first statement logs in and yields a non-negative session id. ID > 4 in descending order
// gives 6 then 5. After deleting 6 and inserting 7, the ordered IDs are 1 to 5 then 7.
TEST_F(RelationalFixture, LogsInOnTheFirstStatementAndRunsIt) {
    TBaseTable* cursor = Query("SELECT ID, NAME FROM PEOPLE WHERE ID > 4 ORDER BY ID DESC");
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(db->LoggedIn());
    EXPECT_GE(db->SessionId(), 0);
    EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{6, 5}));
    db->ExecDirect(2, "DELETE FROM PEOPLE WHERE ID = 6", nullptr);
    db->ExecDirect(2, "INSERT INTO PEOPLE (ID, NAME, BORN, SALARY) VALUES (7, 'Gleb', '2000-01-01', 1)", nullptr);
    EXPECT_EQ(Ids(Query("SELECT ID FROM PEOPLE ORDER BY ID")), (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
}

// The first Query logs in, so this transaction is relational. Nesting a second BeginTran throws.
// The delete is seen inside the transaction, and after the abort all six rows are back.
TEST_F(RelationalFixture, ARelationalTransactionRollsBack) {
    Query("SELECT ID FROM PEOPLE");
    db->BeginTran(0);
    EXPECT_THROW(db->BeginTran(0), EQuillonEngineError);
    db->ExecDirect(2, "DELETE FROM PEOPLE", nullptr);
    EXPECT_TRUE(Ids(Query("SELECT ID FROM PEOPLE")).empty());
    db->EndTran(2);
    EXPECT_EQ(Ids(Query("SELECT ID FROM PEOPLE")).size(), 6u);
}

// Opening a directory without a dictionary succeeds. The failure only comes at Connect, with
// SqlStatusDatabaseNotFound and the directory as key text, and the database stays logged out.
TEST_F(RelationalFixture, AFailedLogInLeavesTheDatabaseLoggedOutAndSaysWhy) {
    TBaseDatabase* opened = nullptr;
    const std::string empty = btrtest::ScratchDirectory("sql-empty-dictionary");
    session->OpenDatabase(empty.c_str(), 0, 0, nullptr, 0, nullptr, nullptr, opened);
    auto* other = static_cast<TBtrSqlDatabase*>(opened);
    try {
        other->Connect();
        ADD_FAILURE();
    } catch (const EScalableSQLEngineError& e) {
        EXPECT_EQ(e.Status(), SqlStatusDatabaseNotFound);
        EXPECT_EQ(e.KeyText(), empty);
    }
    EXPECT_FALSE(other->LoggedIn());
}

// The rewritten text holds @QVAR0000 for the ? and @QVAR0002 for :QVAR0002. An unnamed descriptor
// at place n binds QVAR000n, so fields[0] gives 2 and fields[2] gives 4. Result: IDs 2, 3, 4.
TEST_F(RelationalFixture, ParametersAreBoundByTheirPlaceAmongAllDescriptors) {
    TSqlStmt* statement = nullptr;
    db->PrepareStmtExt(2, "SELECT ID FROM PEOPLE WHERE ID >= ? AND ID <= :QVAR0002 ORDER BY ID", statement);
    // Three descriptors, the second named (and so not bound here): the first and the
    // third become QVAR0000 and QVAR0002.
    TEngineFieldDesc fields[3] = {};
    fields[0].fieldType = fldtype::Int32, fields[0].offset = 0, fields[0].length = 4;
    std::strcpy(fields[1].name, "WHO");
    fields[1].fieldType = fldtype::ZString, fields[1].offset = 4, fields[1].length = 8;
    fields[2].fieldType = fldtype::Int16, fields[2].offset = 12, fields[2].length = 2;
    // 16 bytes hold the Int32 at 0, the 8-byte text at 4 and the Int16 at 12; only the first and
    // last are filled.
    uint8_t record[16] = {};
    const int32_t from = 2;
    const int16_t to = 4;
    std::memcpy(record, &from, 4);
    std::memcpy(record + 12, &to, 2);
    statement->SetParams(3, fields, record);
    TBaseTable* cursor = nullptr;
    statement->Execute(&cursor);
    EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{2, 3, 4}));
}

// ParameterValueText turns raw field bytes into the text sent to the engine. Cases that can't be
// shown as a value give an empty text.
TEST_F(RelationalFixture, ParameterValuesAreEngineTexts) {
    struct Case {
        uint16_t type;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    auto bytesOf = [](auto value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    const int32_t day = platform::DateTimeToTimeStamp(platform::EncodeDate(2001, 1, 2)).Date;
    // Milliseconds since midnight: (605 * 60 + 3) * 1000 + 450 = 36303450. The 450 ms shows as 45
    // after the seconds, and a time with no milliseconds ends at the seconds.
    const int32_t time = ((10 * 60 + 5) * 60 + 3) * 1000 + 450;
    // A stamp counts milliseconds: day number times 86400000 plus the same 36303450. Its text
    // stops at the seconds.
    const double stamp = (static_cast<double>(day) * 86400000.0) + (10 * 3600 + 5 * 60 + 3) * 1000.0 + 450;
    const Case cases[] = {
        {fldtype::Date, bytesOf(day), "2001-01-02"},
        {fldtype::Time, bytesOf(time), "10:05:03:45"},
        {fldtype::Time, bytesOf(int32_t(time - 450)), "10:05:03"},
        {fldtype::Timestamp, bytesOf(stamp), "2001-01-02 10:05:03"},
        // A garbage stamp beyond every day number has no text, as an impossible date has none.
        {fldtype::Timestamp, bytesOf(std::numeric_limits<double>::quiet_NaN()), ""},
        {fldtype::Timestamp, bytesOf(1e300), ""},
        {fldtype::Bool, {1}, "true"},
        {fldtype::Bool, {0}, "false"},
        {fldtype::Int16, bytesOf(int16_t(-12)), "-12"},
        {fldtype::UInt32, bytesOf(uint32_t(4000000000u)), "4000000000"},
        {fldtype::Float, bytesOf(1.5), "1.5"},
        {fldtype::Bytes, {1, 2}, ""},
        {fldtype::ZString, {'A', 'n', 'n', 'a', 0, 'x'}, "Anna"},
        // A text that fills its field ends there.
        {fldtype::ZString, {'A', 'n', 'n', 'a'}, "Anna"},
    };
    for (const Case& c : cases) {
        TEngineFieldDesc desc{};
        desc.fieldType = c.type;
        // The length comes from the case's bytes. So the unterminated four-byte text is read only
        // up to its fourth byte.
        desc.length = static_cast<uint16_t>(c.bytes.size());
        EXPECT_EQ(ParameterValueText(*session, desc, c.bytes.data()), c.text) << c.type;
    }
    // A float with a comma as the decimal separator still reaches the engine with a dot.
    const char separator = platform::FormatSettings().DecimalSeparator;
    platform::FormatSettings().DecimalSeparator = ',';
    TEngineFieldDesc desc{};
    desc.fieldType = fldtype::FloatIeee;
    desc.length = 8;
    const auto value = bytesOf(-2.25);
    EXPECT_EQ(ParameterValueText(*session, desc, value.data()), "-2.25");
    platform::FormatSettings().DecimalSeparator = separator;
}


// The record is 2 + 4 + 12 + 8 + 4 = 30 bytes for ID, NAME and SALARY. Bookmarks are 100 bytes,
// which is why the bookmark test uses buffers of that size.
TEST_F(RelationalFixture, AResultCursorDescribesItsColumns) {
    TBaseTable* cursor = Query("SELECT ID, NAME, SALARY FROM PEOPLE");
    TCursorProps props{};
    cursor->GetCursorProps(props);
    EXPECT_EQ(props.fieldCount, 3);
    EXPECT_EQ(props.recordSize, 2 + 4 + 12 + 8 + 4);
    EXPECT_EQ(props.bookmarkSize, 100);
    // The update mode the dataset layer sets lands in property 0; the cursor id is read-only.
    EXPECT_NO_THROW(cursor->CheckPropWritable(0x4050000, true));
    cursor->SetProp(0x4050000, 2);
    uint8_t mode = 0;
    uint16_t length = 0;
    cursor->GetProp(0, &mode, length, sizeof mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(length, 1);
    int16_t cursorId = -1;
    cursor->GetProp(1, &cursorId, length, sizeof cursorId);
    EXPECT_EQ(cursorId, static_cast<TBtrSqlBaseTable*>(cursor)->CursorId());
    EXPECT_THROW(cursor->CheckPropWritable(1, true), EQuillonEngineError);
    struct Expected {
        const char* name;
        uint16_t type;
        uint16_t offset;
        uint16_t length;
    } expected[] = {{"ID", fldtype::Int32, 2, 4}, {"NAME", fldtype::ZString, 6, 12}, {"SALARY", fldtype::Float, 18, 8}};
    // Field numbers start at 1. Offsets run on from 2: ID at 2, NAME at 2 + 4 = 6, SALARY at 6 +
    // 12 = 18.
    for (uint16_t n = 1; n <= 3; ++n) {
        const TEngineFieldDesc& d = cursor->FieldCache().Item(n).Desc();
        EXPECT_STREQ(d.name, expected[n - 1].name);
        EXPECT_EQ(d.fieldType, expected[n - 1].type) << n;
        EXPECT_EQ(d.offset, expected[n - 1].offset) << n;
        EXPECT_EQ(d.length, expected[n - 1].length) << n;
    }
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, record.data(), nullptr);
    char name[32] = {};
    bool blank = false;
    cursor->GetField(2, record.data(), blank, name);
    EXPECT_STREQ(name, "Anna");
    double salary = 0;
    cursor->GetField(3, record.data(), blank, &salary);
    EXPECT_DOUBLE_EQ(salary, 1500.5);
}

// COUNT(*) is described as a 4-byte Int32 and gives 6. SUM(ID) is described as an 8-byte Float and
// gives 1 + 2 + ... + 6 = 21.
TEST_F(RelationalFixture, ComputedColumnsDescribeAsTheirValues) {
    TBaseTable* count = Query("SELECT COUNT(*) FROM PEOPLE");
    const TEngineFieldDesc& c = count->FieldCache().Item(1).Desc();
    EXPECT_EQ(c.fieldType, fldtype::Int32);
    EXPECT_EQ(c.length, 4);
    std::vector<uint8_t> record(count->GetRecordSize(), 0);
    count->SetToBegin();
    count->GetNextRecord(0, record.data(), nullptr);
    EXPECT_EQ(I32(record.data() + 2), 6);
    TBaseTable* sum = Query("SELECT SUM(ID) FROM PEOPLE");
    const TEngineFieldDesc& s = sum->FieldCache().Item(1).Desc();
    EXPECT_EQ(s.fieldType, fldtype::Float);
    EXPECT_EQ(s.length, 8);
    record.assign(sum->GetRecordSize(), 0);
    sum->SetToBegin();
    sum->GetNextRecord(0, record.data(), nullptr);
    EXPECT_DOUBLE_EQ(F64(record.data() + 2), 21.0);
}

// No row matches ID > 100. Moving to the start or backwards gives the beginning-of-file error, and
// moving to the end or forwards gives the end-of-file error. The record buffer is set first so the
// Phys calls have a buffer of the cursor's record size.
TEST_F(RelationalFixture, AnEmptyResultEndsBothWays) {
    auto* cursor = static_cast<TBtrSqlBaseTable*>(Query("SELECT ID FROM PEOPLE WHERE ID > 100"));
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetRecBuf(record.data());
    EXPECT_THROW(cursor->PhysFirst(), EQuillonBOFError);
    EXPECT_THROW(cursor->PhysPrior(), EQuillonBOFError);
    EXPECT_THROW(cursor->PhysLast(), EQuillonEOFError);
    EXPECT_THROW(cursor->PhysNext(), EQuillonEOFError);
}

// Marks are taken on the second and fourth rows, so the earlier compares as -1 and a mark with
// itself as 0. Reading at the second mark gives ID 2. Setting to the fourth and then reading next
// gives ID 5, so the following read moves past the marked row.
TEST_F(RelationalFixture, BookmarksFindTheirRowsAgain) {
    TBaseTable* cursor = Query("SELECT ID FROM PEOPLE ORDER BY ID");
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    std::vector<uint8_t> second(100), fourth(100);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, record.data(), nullptr);
    cursor->GetNextRecord(0, record.data(), nullptr);
    cursor->GetBookMark(second.data());
    cursor->GetNextRecord(0, record.data(), nullptr);
    cursor->GetNextRecord(0, record.data(), nullptr);
    cursor->GetBookMark(fourth.data());
    int32_t order = 0;
    cursor->CompareBookMarks(second.data(), fourth.data(), order);
    EXPECT_EQ(order, -1);
    cursor->CompareBookMarks(fourth.data(), fourth.data(), order);
    EXPECT_EQ(order, 0);
    cursor->ReadAtBookmark(second.data(), record.data(), 0);
    EXPECT_EQ(I32(record.data() + 2), 2);
    cursor->SetToBookMark(fourth.data());
    cursor->GetNextRecord(0, record.data(), nullptr);
    EXPECT_EQ(I32(record.data() + 2), 5);
    // Bookmarks of different lengths are not comparable.
    std::vector<uint8_t> other = fourth;
    other[0] = 8;
    EXPECT_THROW(cursor->CompareBookMarks(second.data(), other.data(), order), EQuillonEngineError);
    // A length word beyond a position's size is not trusted.
    other[0] = 0xFF, other[1] = 0xFF;
    EXPECT_THROW(cursor->SetToBookMark(other.data()), EQuillonEngineError);
}

// This cursor's bookmark is a 4-byte row number, 1-based. Four reads after the first land on row
// 5, whose bookmark is 5. Reading at that bookmark from row 1 fetches ID 5 and moves RowNumber to
// 5.
TEST_F(RelationalFixture, AnAggregateCursorCountsItsRows) {
    // A statement with property 16 set hands back a cursor that numbers its rows.
    TSqlStmt* statement = nullptr;
    db->PrepareStmtExt(2, "SELECT ID FROM PEOPLE ORDER BY ID", statement);
    statement->SetProp(16, 1);
    TBaseTable* result = nullptr;
    statement->Execute(&result);
    auto* cursor = dynamic_cast<TBtrSqlAggTable*>(result);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetBookmarkSize(), 4);
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, record.data(), nullptr);
    EXPECT_THROW(cursor->GetPriorRecord(0, record.data(), nullptr), EQuillonBOFError);
    for (int i = 0; i < 4; ++i) cursor->GetNextRecord(0, record.data(), nullptr);
    EXPECT_EQ(I32(record.data() + 2), 5);
    int32_t bookmark = 0;
    cursor->GetBookMark(&bookmark);
    EXPECT_EQ(bookmark, 5);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, record.data(), nullptr);
    std::vector<uint8_t> read(cursor->GetRecordSize(), 0);
    cursor->ReadAtBookmark(&bookmark, read.data(), 0);
    EXPECT_EQ(I32(read.data() + 2), 5);
    EXPECT_EQ(cursor->RowNumber(), 5);
    // From the end: the rows keep their numbers.
    cursor->SetToEnd();
    cursor->GetPriorRecord(0, record.data(), nullptr);
    cursor->GetPriorRecord(0, record.data(), nullptr);
    EXPECT_EQ(I32(record.data() + 2), 5);
    cursor->GetBookMark(&bookmark);
    EXPECT_EQ(bookmark, 5);
    cursor->SetToBegin();
    cursor->ReadAtBookmark(&bookmark, read.data(), 0);
    EXPECT_EQ(I32(read.data() + 2), 5);
}

// Field 4 of the first row is set to 99.5 and written back, the second row fetched is deleted, and
// a new row with ID 9 is inserted. Ordered IDs: 1, 3, 4, 5, 6, 9.
TEST_F(RelationalFixture, ResultRowsAreWrittenThroughTheCursor) {
    TBaseTable* cursor = Query("SELECT * FROM PEOPLE ORDER BY ID");
    std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, record.data(), nullptr);
    double salary = 99.5;
    cursor->PutField(4, record.data(), &salary);
    cursor->ModifyRecord(record.data(), false);
    cursor->GetNextRecord(0, record.data(), nullptr);
    cursor->DeleteRecord(record.data());
    std::vector<uint8_t> added(cursor->GetRecordSize(), 0);
    const int32_t id = 9;
    cursor->PutField(1, added.data(), &id);
    cursor->PutField(2, added.data(), "Ivan");
    cursor->InsertRecord(0, added.data());
    EXPECT_EQ(Ids(Query("SELECT ID FROM PEOPLE ORDER BY ID")), (std::vector<int32_t>{1, 3, 4, 5, 6, 9}));
    TBaseTable* first = Query("SELECT SALARY FROM PEOPLE WHERE ID = 1");
    first->SetToBegin();
    first->GetNextRecord(0, record.data(), nullptr);
    EXPECT_DOUBLE_EQ(F64(record.data() + 2), 99.5);
}

// A table whose last column is a memo (a text too long for a string field).
class RelationalMemo : public RelationalFixture {
protected:
    std::string Tables() const override {
        return std::string(kPeople) +
               "table NOTES NOTES.DAT\n"
               "field ID integer 4\n"
               "field REMARK string 300\n"
               "key ID\n"
               "row 1 first\n"
               "row 2 second\n";
    }
};

// PutField writes only into the buffer it is given; the fetched copy stays byte for byte as read.
// The leading byte of the value is not stored: the field reads back as the seven characters after
// it, at offset 2 + 4.
TEST_F(RelationalMemo, AMemoIsWrittenIntoTheRecordBeingEdited) {
    TBaseTable* cursor = Query("SELECT * FROM NOTES ORDER BY ID");
    std::vector<uint8_t> current(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    cursor->GetNextRecord(0, current.data(), nullptr);
    // The row is edited in a buffer of its own, as the dataset layer does.
    std::vector<uint8_t> edited = current;
    const std::vector<uint8_t> fetched = current;
    cursor->PutField(2, edited.data(), "\x07" "changed");
    EXPECT_EQ(current, fetched);
    EXPECT_STREQ(reinterpret_cast<const char*>(edited.data() + 2 + 4), "changed");
    cursor->ModifyRecord(edited.data(), true);

    TBaseTable* check = Query("SELECT REMARK FROM NOTES WHERE ID = 1");
    std::vector<uint8_t> row(check->GetRecordSize(), 0);
    check->SetToBegin();
    check->GetNextRecord(0, row.data(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(row.data() + 2), "changed");
}

// Sets one registry alias, one local and one remote database from the environment, and opens the
// list. Rows are joined as name, text, physical name and type.
TEST_F(RelationalFixture, TheDatabaseListOffersAliasesThenLocalThenRemoteDatabases) {
    {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.EnterKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlListAlias", true));
        registry.PutString("PhysicalName", dir);
    }
    SetEnvironmentVariableA("WSSQL_DATABASES", ("DEMO=" + dir).c_str());
    SetEnvironmentVariableA("WSSQL_REMOTE_DATABASES", ("FAR=" + dir).c_str());
    TBaseTable* list = nullptr;
    session->OpenDatabaseList(list);
    // The environment and the registry key are cleared before any ASSERT below, so a failing check
    // can't leave them for later tests.
    SetEnvironmentVariableA("WSSQL_DATABASES", nullptr);
    SetEnvironmentVariableA("WSSQL_REMOTE_DATABASES", nullptr);
    {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.RemoveKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlListAlias");
    }
    ASSERT_NE(dynamic_cast<TSSQLDatabaseTable*>(list), nullptr);
    std::vector<std::string> rows;
    try {
        for (;;) {
            TDatabaseDesc desc{};
            list->GetNextRecord(0, reinterpret_cast<uint8_t*>(&desc), nullptr);
            rows.push_back(std::string(desc.name) + "|" + desc.text + "|" + desc.physicalName + "|" + desc.dbType);
        }
    } catch (const EQuillonEOFError&) {
    }
    // Other tests leave aliases of their own in the machine's registry (the editor alias
    // stays registered by design): only the order of the three kinds is this test's.
    ASSERT_GE(rows.size(), 3u);
    // The local and remote entries are the last two rows, and aliases come before them. The search
    // for this test's alias is limited to that earlier part.
    const size_t local = rows.size() - 2;
    EXPECT_EQ(rows[local], "@DEMO|LOCAL|@DEMO|BTRIEVE");
    EXPECT_EQ(rows[local + 1], "@FAR|REMOTE|@FAR|BTRIEVE");
    // rfind with position 0 is a starts-with test on each row.
    const auto ours = std::find_if(rows.begin(), rows.begin() + static_cast<long>(local),
                                   [](const std::string& row) { return row.rfind("SqlListAlias|", 0) == 0; });
    EXPECT_NE(ours, rows.begin() + static_cast<long>(local));
}

// A database made from a descriptor whose name begins with @ refuses a table list. It fails with
// code 0x2A0E, the same code status 285 maps to above.
TEST_F(RelationalFixture, ANamedServerDatabaseRefusesATableList) {
    TDatabaseDesc desc{};
    std::strcpy(desc.name, "@DEMO");
    std::strcpy(desc.physicalName, "@DEMO");
    std::strcpy(desc.dbType, "BTRIEVE");
    TBaseDatabase* named = nullptr;
    const TEngineFieldDesc none{};
    session->CreateDatabaseObject(desc, named, 0, 0, nullptr, 0, &none, nullptr);
    TBaseTable* list = nullptr;
    try {
        named->OpenTableList(false, false, nullptr, list);
        ADD_FAILURE();
    } catch (const EScalableSQLEngineError& e) {
        EXPECT_EQ(e.Code(), 0x2A0E);
    }
}


// The log-in through kUntrustedEngine fails with SqlStatusLoginIgnored and the directory as key
// text. No statement is handed back, and the database stays logged out.
TEST_F(RelationalFixture, ALogInAnsweredWith51IsAFailure) {
    SetSqlLibraryNames(kUntrustedEngine, kSqlNameLibrary);
    TSqlStmt* statement = nullptr;
    try {
        db->PrepareStmtExt(2, "SELECT ID FROM PEOPLE", statement);
        ADD_FAILURE();
    } catch (const EScalableSQLEngineError& e) {
        EXPECT_EQ(e.Status(), SqlStatusLoginIgnored);
        EXPECT_EQ(e.KeyText(), dir);
    }
    EXPECT_EQ(statement, nullptr);
    EXPECT_FALSE(db->LoggedIn());
    // The transaction is then the record manager's, not a relational one.
    db->BeginTran(0);
    db->EndTran(2);
}

// Freeing a second session keeps the engine loaded while the first one lives. Freeing the last
// session unloads it and clears the loaded flag.
TEST_F(RelationalFixture, TheLastSessionStopsAndUnloadsTheEngine) {
    Query("SELECT ID FROM PEOPLE");
    TBaseSession* second = CreateSessionOf<TBtrSqlSession>(nullptr, nullptr, "Second", &sessions);
    FreeHandle(second);
    EXPECT_TRUE(SqlEngineLoaded());
    sessions.FreeAll();
    EXPECT_FALSE(SqlEngineLoaded());
    EXPECT_FALSE(SqlEngineLoadedFlag());
}

TEST_F(RelationalFixture, LogInNamesComeFromParametersOrTheAlias) {
    // Leading spaces in the user name are kept as given.
    db->SetParam("user", "  someone");
    EXPECT_EQ(db->UserName(), "  someone");
    // "USER NAME" also sets the user name, and 40 characters are cut to 31. An unrelated parameter
    // leaves the name as it was.
    db->SetParam("USER NAME", std::string(40, 'u').c_str());
    EXPECT_EQ(db->UserName(), std::string(31, 'u'));
    db->SetParam("Other", "x");
    EXPECT_EQ(db->UserName(), std::string(31, 'u'));
    {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.EnterKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlLoginAlias", true));
        registry.PutString("User", "master");
        registry.PutString("Password", "secret");
    }
    TDatabaseDesc desc{};
    std::strcpy(desc.name, "SqlLoginAlias");
    std::strcpy(desc.physicalName, dir.c_str());
    std::strcpy(desc.dbType, "BTRIEVE");
    TBaseDatabase* aliased = nullptr;
    // The alias's registry values are read while the database object is created. That is why the
    // key can be removed before the user name is checked.
    session->CreateDatabaseObject(desc, aliased, 0, 0, nullptr, 0, nullptr, nullptr);
    {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.RemoveKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlLoginAlias");
    }
    EXPECT_EQ(aliased->UserName(), "master");

    // Open parameters reach the log-in under the names this database knows; a password
    // given to the open wins over the parameter.
    const char values[] = "alice\0pw";
    TEngineFieldDesc params[2] = {};
    std::strcpy(params[0].name, "User");
    std::strcpy(params[1].name, "Password");
    params[1].offset = 6;
    struct {
        const char* password;
        const char* expected;
    } cases[] = {{nullptr, "pw"}, {"given", "given"}};
    for (const auto& c : cases) {
        TBaseDatabase* opened = nullptr;
        session->CreateDatabaseObject(desc, opened, 0, 0, c.password, 2, params, values);
        auto* withParams = static_cast<TBtrSqlDatabase*>(opened);
        EXPECT_EQ(withParams->UserName(), "alice");
        EXPECT_EQ(withParams->OwnerName(), c.expected);  // the password, when there is one
    }
}

TEST_F(RelationalFixture, StoredProceduresAreListedAndCalled) {
    // The fixture is written again with a procedure dictionary table added. Its text column holds
    // each procedure's statement.
    btrtest::WriteFixture(dir, std::string(kPeople) +
                                   "table X$Proc PROC.DDF\n"
                                   "field Xp$Name string 30\n"
                                   "field Xp$Text string 1031\n"
                                   "row Purge \"DELETE FROM PEOPLE WHERE ID > 2\"\n"
                                   "row Nothing \"DELETE FROM PEOPLE WHERE ID > 100\"\n");
    TBaseTable* list = nullptr;
    db->OpenProcList(false, false, nullptr, list);
    std::vector<std::string> names;
    try {
        for (;;) {
            char record[TBtrSqlProcTable::kNameRecordSize];
            // Filling with 'x' means a name that was not NUL-terminated would show trailing x's in
            // the pushed string.
            std::memset(record, 'x', sizeof record);
            list->GetNextRecord(0, reinterpret_cast<uint8_t*>(record), nullptr);
            names.push_back(record);
        }
    } catch (const EQuillonEOFError&) {
    }
    // Names come back in the order the rows were written.
    EXPECT_EQ(names, (std::vector<std::string>{"Purge", "Nothing"}));
    TSqlStmt* statement = nullptr;
    // Running the stored statement deletes IDs above 2. Execute gets no cursor pointer because no
    // result is wanted.
    db->PrepareProc("Purge", 0, statement, nullptr);
    statement->Execute(nullptr);
    EXPECT_EQ(Ids(Query("SELECT ID FROM PEOPLE ORDER BY ID")), (std::vector<int32_t>{1, 2}));
}

TEST_F(RelationalFixture, ARegisteredAliasOpensWithOrWithoutTheEngine) {
    {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.EnterKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlPlainAlias", true));
        registry.PutString("PhysicalName", dir);
    }
    // Each pass frees the database, unloads the engine and clears the flag. So the second pass
    // really runs without a loaded library.
    for (const char* library : {kSqlStatementLibrary, "no-such-wssql32.dll"}) {
        SCOPED_TRACE(library);
        SetSqlLibraryNames(library, kSqlNameLibrary);
        TBaseDatabase* opened = nullptr;
        session->OpenDatabase("SqlPlainAlias", 0, 0, nullptr, 0, nullptr, nullptr, opened);
        ASSERT_NE(dynamic_cast<TBtrSqlDatabase*>(opened), nullptr);
        EXPECT_EQ(FieldText(opened->Desc().physicalName, sizeof opened->Desc().physicalName), dir);
        TBaseTable* cursor = nullptr;
        opened->OpenTable("PEOPLE", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr, cursor);
        uint32_t count = 0;
        cursor->GetRecordCount(count);
        EXPECT_EQ(count, 6u);
        FreeHandle(opened);
        UnloadSqlEngine();
        ClearSqlEngineLoadedFlag();
    }
    // The pass without the library leaves ignoreSqlDatabases on.
    EXPECT_TRUE(BtrieveSettings().ignoreSqlDatabases);
    platform::TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    registry.RemoveKey("\\Software\\Quillon\\Btrieve\\Aliases\\SqlPlainAlias");
}

// A descriptor typed "@SERVER" becomes "STANDARD" for a plain name in a dictionary without a user
// table. It keeps its type for a name starting with @. Once the user table exists, a plain name
// keeps it too.
TEST_F(RelationalFixture, ADescriptorTypedWithAnAtSignKeepsItsTypeOnlyForADictionaryWithUsers) {
    auto typed = [&](const char* name) {
        TDatabaseDesc desc{};
        std::strcpy(desc.name, name);
        std::strcpy(desc.physicalName, dir.c_str());
        std::strcpy(desc.dbType, "@SERVER");
        session->SetDescDbType(false, desc);
        return std::string(desc.dbType);
    };
    EXPECT_EQ(typed("LOCAL"), "STANDARD");
    EXPECT_EQ(typed("@NAMED"), "@SERVER");
    btrtest::WriteFixture(dir, std::string(kPeople) + "table X$User USER.DDF\nfield Xu$Id integer 2\n");
    EXPECT_EQ(typed("LOCAL"), "@SERVER");
}

// Four rows fill the four-row buffer, and the fourth sits at 3 * rowSize with ID 4.
TEST_F(RelationalFixture, BlocksOfRowsAreReadInOneCall) {
    TBaseTable* cursor = Query("SELECT ID FROM PEOPLE ORDER BY ID");
    const size_t rowSize = cursor->GetRecordSize();
    std::vector<uint8_t> block(rowSize * 4, 0);
    uint32_t count = 4;
    cursor->SetToBegin();
    cursor->ReadBlock(count, block.data(), block.size());
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(I32(block.data() + 3 * rowSize + 2), 4);
    // A count beyond the buffer is cut to what it holds.
    count = 10;
    cursor->ReadBlock(count, block.data(), block.size());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(I32(block.data() + rowSize + 2), 6);
}

// Preparing again through the same statement pointer replaces the first text, so only ID 2 comes
// back. Language 1 is refused.
TEST_F(RelationalFixture, AStatementPreparedAgainRunsItsNewText) {
    TSqlStmt* statement = nullptr;
    db->PrepareStmtExt(2, "SELECT ID FROM PEOPLE WHERE ID = 1", statement);
    statement->Prepare(true);
    db->PrepareStmtExt(2, "SELECT ID FROM PEOPLE WHERE ID = 2", statement);
    TBaseTable* cursor = nullptr;
    statement->Execute(&cursor);
    EXPECT_EQ(Ids(cursor), (std::vector<int32_t>{2}));
    // Only SQL is understood.
    EXPECT_THROW(db->PrepareStmtExt(1, "SELECT ID FROM PEOPLE", statement), EQuillonEngineError);
}

// A change run through Query still hands back a cursor, and the inserted row exists exactly once,
// so fetching rows does not run the statement a second time.
TEST_F(RelationalFixture, AChangeAskedForRowsRunsOnce) {
    TBaseTable* cursor = Query("INSERT INTO PEOPLE (ID, NAME) VALUES (8, 'Hanna')");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Ids(Query("SELECT ID FROM PEOPLE WHERE ID = 8")), (std::vector<int32_t>{8}));
}

// Each ? becomes @QVAR followed by a four-digit number from 0000 in order of appearance, and :name
// becomes @name. Markers inside single or double quotes stay as they are, so the second ? in the
// first case is @QVAR0001. Six markers grow into 54 characters, and an empty text stays empty.
TEST(SqlStatementText, MarkersBecomeEngineVariables) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"select ? , ':x' , ? from t where a=:b", "select @QVAR0000 , ':x' , @QVAR0001 from t where a=@b"},
        {"\"a:b?\" = ?", "\"a:b?\" = @QVAR0000"},
        // Each marker grows by eight characters: nothing is cut.
        {"??????", "@QVAR0000@QVAR0001@QVAR0002@QVAR0003@QVAR0004@QVAR0005"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RewriteParameterMarkers(c.text), c.expected) << c.text;
}

}  // namespace
