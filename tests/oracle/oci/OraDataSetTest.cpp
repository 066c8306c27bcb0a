#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oracle/core/WaitCursor.h"
#include "oracle/oci/OCICommand.h"
#include "oracle/oci/OCIRecordSet.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraDataSet.h"
#include "oracle/oci/OraFields.h"
#include "oracle/oci/OraNestedTable.h"
#include "oracle/oci/OraSQL.h"
#include "platform/Application.h"
#include "platform/DBScreen.h"
#include "platform/Field.h"
#include "platform/ScopeExit.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OraQueryFixture.h"

namespace oracle {
namespace {

using platform::AnsiString;
using platform::Variant;
using testing::OraQueryTest;
using testing::TTextCapture;

// Each test owns its dataset through the returned pointer, so its lifetime is the pointer's scope.
std::unique_ptr<TOraDataSet> NewDataSet() { return platform::NewUnownedComponent<TOraDataSet>(); }

// Reads one boolean property of the dataset's record set by its id, so a test can see whether a
// dataset option was passed on.
bool RecordSetProp(TOraDataSet& dataSet, int id) {
    Variant value;
    dataSet.OraRecordSet()->GetProp(id, value);
    return value.AsBoolean();
}

// ---------------------------------------------------------------- without a server

TEST(OraDataSetValues, DefaultsOfTheDataSetAndItsOptions) {
    auto dataSet = NewDataSet();
    EXPECT_EQ(dataSet->LockMode(), lmNone);
    EXPECT_EQ(dataSet->SequenceMode(), smPost);
    EXPECT_EQ(dataSet->FetchRows(), 25);
    EXPECT_TRUE(dataSet->AutoCommit());
    EXPECT_NE(dataSet->OraRecordSet(), nullptr);
    EXPECT_NE(dataSet->OraCommand(), nullptr);
    EXPECT_NE(dynamic_cast<TOraSQL*>(&dataSet->InnerSQL()), nullptr);
    const TOraDataSetOptions& options = dataSet->OptionsDS();
    // Every option is read once before the loop and compared with its expected default;
    // StrictUpdate, QueryRecCount and ReturnParams are plain fields rather than getters.
    const struct {
        const char* name;
        bool value;
        bool expected;
    } cases[] = {
        {"KeepPrepared", options.KeepPrepared(), false},   {"AutoClose", options.AutoClose(), false},
        {"FieldsOrigin", options.FieldsOrigin(), false},   {"DefaultValues", options.DefaultValues(), false},
        {"FieldsAsString", options.FieldsAsString(), false}, {"DeferredLobRead", options.DeferredLobRead(), false},
        {"CacheLobs", options.CacheLobs(), true},          {"RequiredFields", options.RequiredFields(), true},
        {"StrictUpdate", options.StrictUpdate, true},      {"TrimFixedChar", options.TrimFixedChar(), true},
        {"LongStrings", options.LongStrings(), true},      {"NumberRange", options.NumberRange(), false},
        {"QueryRecCount", options.QueryRecCount, false},   {"ReturnParams", options.ReturnParams, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Options set on a closed dataset reach its record set and command at once, with no open in
// between.
TEST(OraDataSetValues, OptionsReachTheRecordSetAndCommandAtOnce) {
    auto dataSet = NewDataSet();
    TOraDataSetOptions& options = dataSet->OptionsDS();
    options.SetKeepPrepared(true);
    options.SetAutoClose(true);
    options.SetDeferredLobRead(true);
    options.SetFieldsAsString(true);
    options.SetCacheLobs(false);
    dataSet->SetNonBlocking(true);
    EXPECT_TRUE(RecordSetProp(*dataSet, prKeepPrepared));
    EXPECT_TRUE(RecordSetProp(*dataSet, prAutoClose));
    EXPECT_TRUE(RecordSetProp(*dataSet, prDeferredLobRead));
    EXPECT_TRUE(dataSet->OraCommand()->FieldsAsString());
    EXPECT_FALSE(dataSet->OraCommand()->CacheLobs());
    EXPECT_TRUE(dataSet->OraCommand()->NonBlocking());
    // A session's record set takes the values the dataset holds.
    auto session = platform::NewUnownedComponent<TOraSession>();
    dataSet->SetSession(session.get());
    EXPECT_TRUE(RecordSetProp(*dataSet, prAutoClose));
    EXPECT_FALSE(dataSet->OraCommand()->CacheLobs());
    // The dataset is destroyed before the session it points at; otherwise locals go in reverse
    // order and the session would go first.
    dataSet.reset();
}

// Assigning one options object to another dataset copies each flag set here except
// DeferredLobRead, which the target keeps at its default false.
TEST(OraDataSetValues, OptionsCopyLeavesDeferredLobReadBehind) {
    auto source = NewDataSet();
    auto target = NewDataSet();
    TOraDataSetOptions& options = source->OptionsDS();
    options.SetKeepPrepared(true);
    options.SetAutoClose(true);
    options.SetFieldsOrigin(true);
    options.SetDefaultValues(true);
    options.SetFieldsAsString(true);
    options.SetCacheLobs(false);
    options.SetDeferredLobRead(true);
    options.QueryRecCount = true;
    target->SetOptionsDS(options);
    const TOraDataSetOptions& copied = target->OptionsDS();
    EXPECT_TRUE(copied.KeepPrepared());
    EXPECT_TRUE(copied.AutoClose());
    EXPECT_TRUE(copied.FieldsOrigin());
    EXPECT_TRUE(copied.DefaultValues());
    EXPECT_TRUE(copied.FieldsAsString());
    EXPECT_FALSE(copied.CacheLobs());
    EXPECT_TRUE(copied.QueryRecCount);
    EXPECT_FALSE(copied.DeferredLobRead());
    // The copy reaches the target's command, not only its flags.
    EXPECT_TRUE(target->OraCommand()->FieldsAsString());
}

// The stored text is trimmed at both ends but keeps its inner spaces and empty parts; the parsed
// names are trimmed, and empty parts between semicolons are dropped.
TEST(OraDataSetValues, KeyFieldsAreTrimmedAndSplitAtSemicolons) {
    const struct {
        const char* value;
        const char* stored;
        std::vector<std::string> names;
    } cases[] = {
        {"ID", "ID", {"ID"}},
        {"  ID ; CODE  ", "ID ; CODE", {"ID", "CODE"}},
        {"A;B;C", "A;B;C", {"A", "B", "C"}},
        {"A;;B;", "A;;B;", {"A", "B"}},
        {"", "", {}},
    };
    // One dataset serves every case, so each SetKeyFields replaces the previous list, and the
    // empty case must clear it.
    auto dataSet = NewDataSet();
    for (const auto& c : cases) {
        dataSet->SetKeyFields(c.value);
        EXPECT_EQ(dataSet->KeyFields(), c.stored) << c.value;
        std::vector<std::string> names;
        for (int i = 0; i < dataSet->KeyFieldDescs().Count(); ++i)
            names.push_back(dataSet->KeyFieldDescs().Items(i)->Name);
        EXPECT_EQ(names, c.names) << c.value;
    }
    // KeySequence is trimmed the same way.
    dataSet->SetKeySequence("  SEQ_ID ");
    EXPECT_EQ(dataSet->KeySequence(), "SEQ_ID");
}

// The savepoint is LOCK_ plus at most the last 25 characters of the name, which keeps it within
// 30: a 25-character name fits whole, while a 26-character one loses its first character.
TEST(OraDataSetValues, LockSavepointNameKeepsTheLast25Characters) {
    const struct {
        const char* name;
        const char* savepoint;
    } cases[] = {
        {"Q1", "LOCK_Q1"},
        {"A234567890123456789012345", "LOCK_A234567890123456789012345"},
        {"A2345678901234567890123456", "LOCK_2345678901234567890123456"},
        {"Journal_Query_For_The_Installation_Step1", "LOCK_or_The_Installation_Step1"},
    };
    for (const auto& c : cases) {
        auto dataSet = NewDataSet();
        dataSet->SetName(c.name);
        EXPECT_EQ(dataSet->LockSavepointName(), c.savepoint) << c.name;
        EXPECT_LE(dataSet->LockSavepointName().size(), 30u);
    }
    // Unnamed datasets do not share one savepoint.
    auto first = NewDataSet();
    auto second = NewDataSet();
    // With no name the part after LOCK_ is still non-empty and differs per dataset, so two unnamed
    // datasets get different savepoints.
    EXPECT_EQ(first->LockSavepointName().substr(0, 5), "LOCK_");
    EXPECT_GT(first->LockSavepointName().size(), 5u);
    EXPECT_NE(first->LockSavepointName(), second->LockSavepointName());
}

// The first check makes sure no earlier test left a default session behind; the dataset then
// follows whichever session exists, so destroying one and creating another switches it over.
TEST(OraDataSetValues, WithoutASessionTheDefaultSessionServes) {
    ASSERT_EQ(DefaultSession(), nullptr);
    auto dataSet = NewDataSet();
    EXPECT_EQ(dataSet->UsedConnection(), nullptr);
    auto first = platform::NewUnownedComponent<TOraSession>();
    // The session just created becomes the one UsedConnection answers, while Session() stays null
    // because the dataset has no link of its own.
    EXPECT_EQ(dataSet->UsedConnection(), first.get());
    EXPECT_EQ(dataSet->Session(), nullptr);
    first.reset();
    EXPECT_EQ(dataSet->UsedConnection(), nullptr);
    auto next = platform::NewUnownedComponent<TOraSession>();
    EXPECT_EQ(dataSet->UsedConnection(), next.get());
    // A named session wins over the default one.
    auto own = platform::NewUnownedComponent<TOraSession>();
    dataSet->SetSession(own.get());
    EXPECT_EQ(dataSet->UsedConnection(), own.get());
    // Released before the sessions, for the same reason as in the options test.
    dataSet.reset();
}

// Only a plain table name at the head of the FROM list counts, and it comes back upper-cased; a
// subquery there, or a block with no FROM, gives an empty name.
TEST(OraDataSetValues, ProviderTableIsTheFirstOfTheFromList) {
    const struct {
        const char* sql;
        const char* table;
    } cases[] = {
        {"select * from scott.emp e, dept d where e.deptno = d.deptno", "SCOTT.EMP"},
        {"SELECT ID FROM journal", "JOURNAL"},
        {"SELECT 1 FROM (SELECT ID FROM T)", ""},
        {"BEGIN NULL; END;", ""},
    };
    for (const auto& c : cases) {
        auto dataSet = NewDataSet();
        dataSet->SetSQLText(c.sql);
        EXPECT_EQ(dataSet->ProviderTableName(), c.table) << c.sql;
    }
}

TEST(OraDataSetValues, SessionsMakeOracleDataSets) {
    auto session = platform::NewUnownedComponent<TOraSession>();
    const auto dataSet = session->NewDataSet();
    auto* oracleDataSet = dynamic_cast<TOraDataSet*>(dataSet.get());
    ASSERT_NE(oracleDataSet, nullptr);
    EXPECT_EQ(oracleDataSet->Session(), session.get());
}

// A ftDataSet field bound to an Oracle dataset creates its nested dataset on demand as a
// TOraNestedTable, whose DataSetField points back at the field.
TEST(OraDataSetValues, DataSetFieldsShowTheirRowsInNestedTables) {
    auto dataSet = NewDataSet();
    const auto field = OraFieldForType(platform::ftDataSet);
    field->SetFieldName("ITEMS");
    field->BindToDataSet(dataSet.get());
    auto& items = static_cast<platform::TDataSetField&>(*field);
    platform::TDataSet* nested = items.NestedDataSetOrNew();
    ASSERT_NE(nested, nullptr);
    EXPECT_NE(dynamic_cast<TOraNestedTable*>(nested), nullptr);
    EXPECT_EQ(nested->DataSetField(), &items);
}

// ---------------------------------------------------------------- against the stand-in server

using testing::TTestScreen;

// The failures that background work reports to the application's handler, for a test's time.
class TBackgroundReports {
public:
    // Collects the text of each exception handed to the application's handler while this object
    // lives.
    TBackgroundReports() {
        platform::SetApplicationOnException(
            [this](platform::TComponent*, const std::exception& error) { texts_.push_back(error.what()); });
    }
    // The lambda captures this, so the handler is cleared before the object and its texts go.
    ~TBackgroundReports() { platform::SetApplicationOnException({}); }
    TBackgroundReports(const TBackgroundReports&) = delete;
    TBackgroundReports& operator=(const TBackgroundReports&) = delete;
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    std::vector<std::string> texts_;
};

// Adds dataset helpers to the query fixture, which supplies session_, MakeTable, Exec and Connect.
class OraDataSetTest : public OraQueryTest {
protected:
    // Opens the query at once on the fixture's session; the caller owns the result.
    std::unique_ptr<TOraDataSet> Open(const std::string& sql) {
        auto dataSet = NewDataSet();
        dataSet->SetSession(session_.get());
        dataSet->SetSQLText(sql);
        dataSet->OpenDataSet();
        return dataSet;
    }

    // Creates the table with one ID column and inserts 1 to count, one statement per row.
    void FillNumbers(const std::string& table, int count) {
        MakeTable(table, "ID NUMBER(10)");
        for (int i = 1; i <= count; ++i) Exec("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ")");
    }

    // A non-blocking dataset over the IDs of a table in order.
    std::unique_ptr<TOraDataSet> NonBlockingIds(const std::string& table, int fetchRows) {
        auto dataSet = NewDataSet();
        dataSet->SetSession(session_.get());
        dataSet->SetSQLText("SELECT ID FROM " + table + " ORDER BY ID");
        dataSet->SetFetchRows(fetchRows);
        dataSet->SetNonBlocking(true);
        return dataSet;
    }

    // An inclusive range, to compare with what ReadIds returns.
    static std::vector<int> Numbers(int from, int to) {
        std::vector<int> numbers;
        for (int i = from; i <= to; ++i) numbers.push_back(i);
        return numbers;
    }

    // The ID values from the current record to the end.
    static std::vector<int> ReadIds(TOraDataSet& dataSet) {
        std::vector<int> ids;
        // Reading moves the cursor, so a second call starts where the first ended; tests move to
        // the first record first when they need every row.
        for (; !dataSet.Eof(); dataSet.MoveToNext()) ids.push_back(dataSet.FieldNamed("ID")->ReadAsInteger());
        return ids;
    }
};

// ROWID is fetched and has a value, but its default field is created hidden.
TEST_F(OraDataSetTest, RowIdColumnIsHiddenAmongDefaultFields) {
    MakeTable("ORD_HIDE", "ID NUMBER(10), NAME VARCHAR2(20)");
    Exec("INSERT INTO ORD_HIDE VALUES (1, 'one')");
    auto dataSet = Open("SELECT ROWID, ID, NAME FROM ORD_HIDE");
    EXPECT_FALSE(dataSet->FieldNamed("ROWID")->Visible());
    EXPECT_FALSE(dataSet->FieldNamed("ROWID")->ReadAsString().empty());
    EXPECT_TRUE(dataSet->FieldNamed("ID")->Visible());
    EXPECT_TRUE(dataSet->FieldNamed("NAME")->Visible());
}

// With FetchRows 5 over 30 rows the dataset opens with rows still unfetched, so the count must
// come from a separate Count(*) query wrapped around the statement, which the capture records.
TEST_F(OraDataSetTest, ServerCountServesBeforeAllRowsAreFetched) {
    FillNumbers("ORD_COUNT", 30);
    const struct {
        const char* sql;
        int count;
        const char* countSQL;
    } cases[] = {
        {"SELECT ID FROM ORD_COUNT ORDER BY ID DESC", 30, "SELECT Count(*) FROM (\rSELECT ID FROM ORD_COUNT\r\n)"},
        {"SELECT ID FROM ORD_COUNT WHERE ID > :LOW", 20,
         "SELECT Count(*) FROM (\rSELECT ID FROM ORD_COUNT WHERE ID > :LOW\r\n)"},
        // A counting query may not lock: the clause stays with the query itself.
        {"SELECT ID FROM ORD_COUNT FOR UPDATE", 30, "SELECT Count(*) FROM (\rSELECT ID FROM ORD_COUNT)"},
        {"SELECT ID FROM ORD_COUNT WHERE ID IN (SELECT ID FROM ORD_COUNT) for update nowait", 30,
         "SELECT Count(*) FROM (\rSELECT ID FROM ORD_COUNT WHERE ID IN (SELECT ID FROM ORD_COUNT))"},
        // The closing parenthesis stays out of the line comment.
        {"SELECT ID FROM ORD_COUNT -- every row", 30, "SELECT Count(*) FROM (\rSELECT ID FROM ORD_COUNT -- every row\r\n)"},
    };
    for (const auto& c : cases) {
        // Captures the SQL text sent during this case only.
        TTextCapture capture;
        auto dataSet = NewDataSet();
        dataSet->SetSession(session_.get());
        dataSet->SetSQLText(c.sql);
        // Only the second case has a :LOW parameter; FindParam answers null for the others.
        if (platform::TParam* low = dataSet->FindParam("LOW")) low->SetValue(Variant(int32_t{10}));
        dataSet->SetFetchRows(5);
        dataSet->Options().QueryRecCount = true;
        dataSet->OpenDataSet();
        EXPECT_FALSE(dataSet->AllRowsFetched()) << c.sql;
        EXPECT_EQ(dataSet->CountRecords(), c.count) << c.sql;
        EXPECT_TRUE(capture.Saw(c.countSQL)) << capture.All();
    }
}

// With three rows per fetch over ten rows, every fetch call, including the last one that finds no
// rows, must be bracketed by BeforeFetch and AfterFetch with no nesting.
TEST_F(OraDataSetTest, FetchEventsSurroundEveryBlock) {
    FillNumbers("ORD_FETCH", 10);
    auto dataSet = NewDataSet();
    dataSet->SetSession(session_.get());
    dataSet->SetSQLText("SELECT ID FROM ORD_FETCH");
    dataSet->SetFetchRows(3);
    std::string order;
    dataSet->BeforeFetch = [&](platform::TDataSet&) { order += "("; };
    dataSet->AfterFetch = [&](platform::TDataSet&) { order += ")"; };
    dataSet->OpenDataSet();
    while (!dataSet->Eof()) dataSet->MoveToNext();
    // Four blocks with rows and the call that finds the end, each wrapped.
    EXPECT_GE(order.size(), 8u);
    // Strictly alternating parentheses show that no fetch was nested or left open; GE allows an
    // extra fetch after the end.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i % 2 == 0 ? '(' : ')') << order;
}

// With NonBlocking and FetchAll the background cursor and the disabled controls last until
// the fetch of all rows has ended, or until the dataset is closed before that.
TEST_F(OraDataSetTest, ANonBlockingFetchOfAllRowsGivesTheCursorBackAtItsEnd) {
    TTestScreen screen;
    // The unique suffix keeps a run on the shared server from meeting a table another process left
    // behind.
    const std::string table = "ORD_BACKGROUND" + testing::UniqueNameSuffix();
    FillNumbers(table, 30);
    // The same steps run twice: once waiting for the whole fetch, and once closing right after the
    // open.
    for (const bool closeEarly : {false, true}) {
        auto dataSet = NonBlockingIds(table, 4);
        dataSet->SetFetchAll(true);
        dataSet->PrepareDataSet();
        WaitCursorTimerCheck(true);  // no SQL-wait cursor left from the statements before
        ASSERT_EQ(ScreenCursor(), crDefault);
        dataSet->OpenDataSet();
        // Right after a non-blocking open the background cursor is up and the controls are
        // disabled, while the worker still fetches.
        EXPECT_EQ(ScreenCursor(), crBackground);
        EXPECT_TRUE(dataSet->ControlsDisabled());
        if (closeEarly) {
            dataSet->CloseDataSet();
            testing::PumpPending();  // the reports of the stopped work, if any, are dropped
        } else {
            // Dispatches messages until the record set reports every row fetched: 30 rows at four
            // per block.
            testing::PumpUntilDone([&] { return dataSet->OraRecordSet()->AllFetched(); });
            EXPECT_EQ(dataSet->OraRecordSet()->GetRecordCount(), 30);
        }
        EXPECT_EQ(ScreenCursor(), crDefault) << (closeEarly ? "closed early" : "all fetched");
        EXPECT_FALSE(dataSet->ControlsDisabled());
        // In the early-close case the dataset is already closed here, so this second close must
        // also be accepted.
        dataSet->CloseDataSet();
    }
    Exec("DROP TABLE " + table);
}

// A non-blocking open that fails closes the dataset and gives the cursor and the controls
// back, whether the failure comes at once on the caller's side or later from the worker (and
// reaches the application's handler).
TEST_F(OraDataSetTest, AFailedNonBlockingOpenGivesTheCursorAndTheControlsBack) {
    TTestScreen screen;
    // The worker's failure reaches the application's handler rather than being thrown to the
    // caller of OpenDataSet.
    TBackgroundReports reports;
    const std::string table = "ORD_BGFAIL" + testing::UniqueNameSuffix();
    FillNumbers(table, 3);
    const struct {
        const char* name;
        bool threadSafe;
        // Run once the statement is prepared.
        std::function<void()> beforeOpen;
        const char* error;
    } cases[] = {
        {"no thread safety", false, [] {}, "Session must be Thread Safety"},
        // Described before, gone when the worker runs the statement.
        {"the worker's statement fails", true, [&] { Exec("DROP TABLE " + table); }, "ORA-00942"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With thread safety off, OpenDataSet refuses at once on the caller's side with the
        // session message; with it on, the open goes to the worker.
        session_->SetThreadSafety(c.threadSafe);
        auto dataSet = NonBlockingIds(table, 25);
        std::vector<bool> executed;
        dataSet->AfterExecute = [&](platform::TComponent&, bool success) { executed.push_back(success); };
        dataSet->PrepareDataSet();
        // In the second case the table is dropped after the prepare, so the described statement
        // fails only when the worker executes it.
        c.beforeOpen();
        WaitCursorTimerCheck(true);
        ASSERT_EQ(ScreenCursor(), crDefault);
        std::string raised;
        // A synchronous exception is kept as text, so both cases reach the common checks below.
        try {
            dataSet->OpenDataSet();
        } catch (const std::exception& e) {
            raised = e.what();
        }
        // With a thread-safe session the open itself returns without error, AfterExecute reports
        // false once, and the handler's text starts with the server code.
        if (c.threadSafe) {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(ScreenCursor(), crBackground);
            EXPECT_TRUE(dataSet->ControlsDisabled());
            // The end report and the failure come together.
            testing::PumpUntilDone([&] { return !executed.empty() || !reports.Texts().empty(); });
            EXPECT_EQ(executed, std::vector<bool>{false});
            ASSERT_EQ(reports.Texts().size(), 1u);
            // rfind from position 0 matches only at the start, so this checks that the text begins
            // with the code.
            EXPECT_EQ(reports.Texts()[0].rfind(c.error, 0), 0u) << reports.Texts()[0];
        } else {
            EXPECT_EQ(raised, c.error);
        }
        // Either way the dataset ends up closed, with the cursor and the controls given back.
        EXPECT_FALSE(dataSet->Active());
        EXPECT_EQ(ScreenCursor(), crDefault);
        EXPECT_FALSE(dataSet->ControlsDisabled());
    }
    // Makes the fixture's session thread-safe again for the tests that follow.
    session_->SetThreadSafety(true);
}

// Makes the client's third fetch fail (the open fetches the first block, the background
// fetch of all rows the second): it answers as the client does to a fetch on a statement
// that was never executed (ORA-01002).
class TFailingThirdFetch {
public:
    // Arm runs in the member initialiser, so the real entry point is saved and the counter reset
    // before the override installs Fetch.
    TFailingThirdFetch() : override_(Oci.OCIStmtFetch, Arm()) {}

private:
    static oci::OCIStmtFetchProc Arm() {
        fetch_ = Oci.OCIStmtFetch;
        calls_ = 0;
        return &Fetch;
    }
    static oci::sword OCI_CALL Fetch(oci::OCIStmt* statement, oci::OCIError* error, oci::ub4 rows,
                                     oci::ub2 orientation, oci::ub4 mode) {
        // Every call other than the third goes to the saved entry point unchanged.
        if (++calls_ != 3) return fetch_(statement, error, rows, orientation, mode);
        // For the third call, a new statement handle that was never executed is fetched from and
        // then freed, so the error handle gets the client's own error for that situation.
        void* unexecuted = nullptr;
        Oci.OCIHandleAlloc(OciClient().Environment, &unexecuted, oci::OCI_HTYPE_STMT, 0, nullptr);
        const oci::sword status = fetch_(static_cast<oci::OCIStmt*>(unexecuted), error, rows, orientation, mode);
        Oci.OCIHandleFree(unexecuted, oci::OCI_HTYPE_STMT);
        return status;
    }

    // Static because a plain function pointer carries no state; the counter is atomic because the
    // background fetch calls it off the test thread.
    static inline oci::OCIStmtFetchProc fetch_ = nullptr;
    static inline std::atomic<int> calls_{0};
    // Puts the saved entry point back when the object goes.
    testing::TEntryOverride<oci::OCIStmtFetchProc> override_;
};

// A background fetch of all rows that fails gives the cursor and the controls back and
// leaves the rows fetched before it; the reader fetches the rest itself.
TEST_F(OraDataSetTest, AFailedNonBlockingFetchOfAllRowsGivesTheCursorBack) {
    TTestScreen screen;
    TBackgroundReports reports;
    const std::string table = "ORD_BGFETCH" + testing::UniqueNameSuffix();
    FillNumbers(table, 30);
    // Seven rows per block: the open's block and the background's first block give 14 rows before
    // the third fetch fails.
    auto dataSet = NonBlockingIds(table, 7);
    dataSet->SetFetchAll(true);
    std::vector<bool> executed;
    dataSet->AfterExecute = [&](platform::TComponent&, bool success) { executed.push_back(success); };
    dataSet->PrepareDataSet();
    WaitCursorTimerCheck(true);
    {
        // The failing fetch is installed only while opening and waiting, so the later reads use
        // the real client.
        TFailingThirdFetch failing;
        dataSet->OpenDataSet();
        // Waits until both the end report and the handler's text have arrived.
        testing::PumpUntilDone([&] { return !executed.empty() && !reports.Texts().empty(); });
    }
    // The execute itself succeeded; only the background fetch failed.
    EXPECT_EQ(executed, std::vector<bool>{true});
    ASSERT_EQ(reports.Texts().size(), 1u);
    EXPECT_EQ(reports.Texts()[0].rfind("ORA-01002", 0), 0u) << reports.Texts()[0];
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_FALSE(dataSet->ControlsDisabled());
    ASSERT_TRUE(dataSet->Active());
    EXPECT_FALSE(dataSet->OraRecordSet()->AllFetched());
    // 14 rows remain: two blocks of seven.
    EXPECT_EQ(dataSet->OraRecordSet()->GetRecordCount(), 14);
    dataSet->MoveToFirst();
    // Reading from the first record fetches the remaining 16 rows on this thread.
    EXPECT_EQ(ReadIds(*dataSet), Numbers(1, 30));
    dataSet->CloseDataSet();
    Exec("DROP TABLE " + table);
}

// A unidirectional dataset keeps one block: it never fetches all rows, in the background or
// not, and asking for that while it is open is refused with nothing changed.
TEST_F(OraDataSetTest, AUniDirectionalNonBlockingDataSetNeverFetchesAllRows) {
    const std::string table = "ORD_BGUNI" + testing::UniqueNameSuffix();
    FillNumbers(table, 30);
    auto dataSet = NonBlockingIds(table, 4);
    dataSet->SetFetchAll(true);
    dataSet->SetUniDirectional(true);
    // Making the dataset unidirectional clears the FetchAll set just before, on both the dataset
    // and its record set.
    EXPECT_FALSE(dataSet->FetchAll());
    EXPECT_FALSE(dataSet->OraRecordSet()->FetchAll());
    std::vector<bool> executed;
    dataSet->AfterExecute = [&](platform::TComponent&, bool success) { executed.push_back(success); };
    // Opens the dataset, waits for the end report, then reads every ID; clearing executed means
    // the next wait needs a new report.
    const auto readAll = [&] {
        dataSet->OpenDataSet();
        testing::PumpUntilDone([&] { return !executed.empty(); });
        executed.clear();
        return ReadIds(*dataSet);
    };
    EXPECT_EQ(readAll(), Numbers(1, 30));
    dataSet->CloseDataSet();

    dataSet->OpenDataSet();
    testing::PumpUntilDone([&] { return !executed.empty(); });
    executed.clear();
    // While the dataset is open, asking for FetchAll raises and leaves both flags and the
    // unidirectional mode as they were.
    EXPECT_THROW(dataSet->SetFetchAll(true), platform::EDatabaseError);
    EXPECT_FALSE(dataSet->FetchAll());
    EXPECT_FALSE(dataSet->OraRecordSet()->FetchAll());
    EXPECT_TRUE(dataSet->UniDirectional());
    dataSet->CloseDataSet();
    // After closing, the unchanged dataset still reads all 30 rows.
    EXPECT_EQ(readAll(), Numbers(1, 30));
    dataSet->CloseDataSet();
    Exec("DROP TABLE " + table);
}

// The missing END IF makes the compile fail, and the dataset throws an EOraError with the
// success-with-compilation-errors code; its message is the error line of the listing.
TEST_F(OraDataSetTest, CompileErrorsBecomeTheMessageOfAnExecutedStatement) {
    auto dataSet = NewDataSet();
    dataSet->SetSession(session_.get());
    dataSet->SetSQLText("CREATE OR REPLACE PROCEDURE ORD_BROKEN AS\nBEGIN\n  IF 1 = 1 THEN\n    NULL;\nEND;");
    try {
        dataSet->ExecuteDataSet();
        ADD_FAILURE() << "broken procedure compiled";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), OraSuccessWithCompilationErrors);
        EXPECT_STREQ(e.what(), "5/1     PLS-00103: Encountered the symbol \"END\"\r");
    }
}

// While the dataset is open, a different key list is refused and leaves no key fields behind; once
// the list has been set while closed, the same value with other spacing counts as no change.
TEST_F(OraDataSetTest, KeyFieldsChangeOnlyWhileClosed) {
    FillNumbers("ORD_KEYS", 1);
    auto dataSet = Open("SELECT ID FROM ORD_KEYS");
    EXPECT_THROW(dataSet->SetKeyFields("ID"), platform::EDatabaseError);
    EXPECT_EQ(dataSet->KeyFieldDescs().Count(), 0);
    dataSet->CloseDataSet();
    dataSet->SetKeyFields(" ID ");
    dataSet->OpenDataSet();
    // The same value after trimming is no change.
    EXPECT_NO_THROW(dataSet->SetKeyFields("ID "));
    EXPECT_THROW(dataSet->SetKeyFields("ID;CODE"), platform::EDatabaseError);
    EXPECT_EQ(dataSet->KeyFields(), "ID");
}

TEST_F(OraDataSetTest, DataSetWithoutSessionWorksOnTheDefaultOne) {
    // The fixture's session is the default one, so a dataset with no session of its own uses it.
    ASSERT_EQ(DefaultSession(), session_.get());
    auto dataSet = NewDataSet();
    dataSet->SetSQLText("SELECT 7 AS N FROM DUAL");
    dataSet->OpenDataSet();
    EXPECT_EQ(dataSet->FieldNamed("N")->ReadAsInteger(), 7);
    // The session going away closes the dataset instead of leaving it on a dead link.
    session_.reset();
    EXPECT_FALSE(dataSet->Active());
    // The new connection becomes the default again, so the dataset reopens without being told
    // which session to use.
    session_ = Connect();
    dataSet->OpenDataSet();
    EXPECT_EQ(dataSet->FieldNamed("N")->ReadAsInteger(), 7);
    // Naming the session it works on changes nothing: the dataset stays open on its row,
    // and the session still closes it when it goes.
    dataSet->SetSession(session_.get());
    EXPECT_TRUE(dataSet->Active());
    EXPECT_EQ(dataSet->FieldNamed("N")->ReadAsInteger(), 7);
    session_->Disconnect();
    EXPECT_FALSE(dataSet->Active());
}

// A BFILE column gets the Oracle BFILE field class and cannot be modified.
TEST_F(OraDataSetTest, DefaultFieldsAreOfTheOracleClasses) {
    MakeTable("ORD_CLASSES", "ID NUMBER(10), DOC BFILE");
    Exec("INSERT INTO ORD_CLASSES VALUES (1, NULL)");
    auto dataSet = Open("SELECT ID, DOC FROM ORD_CLASSES");
    EXPECT_NE(dynamic_cast<TBFileField*>(dataSet->FieldNamed("DOC")), nullptr);
    EXPECT_FALSE(dataSet->FieldNamed("DOC")->FieldIsModifiable());
}

// Uses a separate session that logs on as HOOKED/HOOKED without a prompt.
TEST_F(OraDataSetTest, CompileErrorsWithoutAListingLeaveTheServerMessage) {
    auto hooked = platform::NewUnownedComponent<TOraSession>();
    hooked->SetConnectPrompt(false);
    hooked->SetConnectString("HOOKED/HOOKED@SETRIX_TEST");
    hooked->Connect();
    const struct {
        const char* name;
        const char* sql;
        bool listingFails;
    } cases[] = {
        // The listing query itself fails.
        {"listing fails", "CREATE OR REPLACE PROCEDURE ORD_FINE AS BEGIN NULL; END;", true},
        // A statement that creates no stored unit has no listing: an empty message says nothing.
        {"no stored unit", "CREATE TABLE ORD_NOUNIT (A NUMBER)", false},
    };
    for (const auto& c : cases) {
        auto dataSet = NewDataSet();
        dataSet->SetSession(hooked.get());
        dataSet->SetSQLText(c.sql);
        // Hooks are installed in each case just before ExecuteDataSet; in both cases the raised
        // error keeps OraSuccessWithCompilationErrors, and its message keeps the server's number
        // rather than an empty listing.
        orastandin::InstallServerHook("SETRIX_TEST", "execute:1:info:24344@HOOKED");
        if (c.listingFails) orastandin::InstallServerHook("SETRIX_TEST", "execute:2:fail:942@HOOKED");
        try {
            dataSet->ExecuteDataSet();
            ADD_FAILURE() << c.name << ": compile errors were not reported";
        } catch (const EOraError& e) {
            EXPECT_EQ(e.ErrorCode(), OraSuccessWithCompilationErrors) << c.name;
            EXPECT_NE(std::string(e.what()).find("24344"), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// Executing a query opens it on its first row; a statement without rows runs, leaves the dataset
// closed and sets RowsAffected, here 2 for the two rows.
TEST_F(OraDataSetTest, ExecutingAQueryOpensIt) {
    FillNumbers("ORD_EXEC", 2);
    auto dataSet = NewDataSet();
    dataSet->SetSession(session_.get());
    dataSet->SetSQLText("SELECT ID FROM ORD_EXEC ORDER BY ID");
    dataSet->ExecuteDataSet();
    EXPECT_TRUE(dataSet->Active());
    EXPECT_EQ(dataSet->FieldNamed("ID")->ReadAsInteger(), 1);
    // A statement without rows runs and leaves the dataset closed.
    dataSet->SetSQLText("UPDATE ORD_EXEC SET ID = ID + 10");
    dataSet->ExecuteDataSet();
    EXPECT_FALSE(dataSet->Active());
    EXPECT_EQ(dataSet->RowsAffected(), 2);
}

// Origins stay empty until FieldsOrigin is set; the option takes effect at the next open and gives
// TABLE.COLUMN, mapping an alias back to its column.
TEST_F(OraDataSetTest, FieldOriginsAreReadWhenAsked) {
    MakeTable("ORD_ORIGIN", "ID NUMBER(10), NAME VARCHAR2(20)");
    auto dataSet = NewDataSet();
    dataSet->SetSession(session_.get());
    dataSet->SetSQLText("SELECT ID, NAME AS LABEL FROM ORD_ORIGIN");
    dataSet->OpenDataSet();
    EXPECT_EQ(dataSet->FieldNamed("LABEL")->Origin(), "");
    dataSet->CloseDataSet();
    dataSet->OptionsDS().SetFieldsOrigin(true);
    dataSet->OpenDataSet();
    EXPECT_EQ(dataSet->FieldNamed("ID")->Origin(), "ORD_ORIGIN.ID");
    EXPECT_EQ(dataSet->FieldNamed("LABEL")->Origin(), "ORD_ORIGIN.NAME");
}

}  // namespace
}  // namespace oracle
