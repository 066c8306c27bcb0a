// The Oracle SQL monitor: parameter lines of every Oracle parameter kind, the savepoint
// notices, and the session naming the Oracle monitor class.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraObject.h"
#include "oracle/oci/OraParams.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSQLMonitor.h"
#include "oracle/oci/OraSession.h"
#include "oracle/oci/OraType.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/ScopeExit.h"
#include "tests/oracle/oci/FakeObjectClient.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle {
namespace {

using namespace platform;

// A monitor that records what OnSQL hears.
class RecordingMonitor {
public:
    // Each OnSQL event appends its trace flag and text to Events and the calling thread's id to
    // Threads, so the two vectors stay index-aligned; the worker-error test pairs them by index.
    RecordingMonitor() : monitor_(NewUnownedComponent<TOraSQLMonitor>()) {
        monitor_->OnSQL = [this](void*, const AnsiString& text, TDATraceFlag flag) {
            Events.emplace_back(flag, text);
            Threads.push_back(GetCurrentThreadId());
        };
    }
    // Pairs of trace flag, stored as int, and event text, in the order they were heard.
    std::vector<std::pair<int, std::string>> Events;
    // The thread each event was heard on.
    std::vector<DWORD> Threads;

private:
    // Owns the monitor, so destroying a RecordingMonitor destroys its monitor; the savepoint test
    // relies on this when it expects no current monitor once its scope ends.
    std::unique_ptr<TOraSQLMonitor> monitor_;
};

// Builds parameters in one Oracle parameter list and renders each through the Oracle monitor
// class.
class OraParamLinesTest : public ::testing::Test {
protected:
    // The list is Oracle's, so each added parameter is cast to TOraParam; name, type and direction
    // are set first so a case's fill can then give the value. The reference stays valid as long as
    // params_ does.
    TOraParam& Add(const char* name, TFieldType type, TParamType direction) {
        auto& param = static_cast<TOraParam&>(params_.AddParam());
        param.SetName(name);
        param.SetDataType(type);
        param.SetParamType(direction);
        return param;
    }
    // A fresh Oracle monitor class object renders each line; no fixture state is needed, hence
    // static.
    static AnsiString Line(const TParam& param) { return OraSQLMonitorClass().ParamToText(param); }

    TOraParams params_;
};

// Table-driven: each case adds its parameter, applies its fill, and compares the rendered line
// with the expected text.
TEST_F(OraParamLinesTest, EachKindOfValue) {
    const TDateTime day = EncodeDate(2003, 5, 17);
    // Half a day past midnight gives the moment a nonzero time part. The expected texts are built
    // with FloatToStr, DateToStr and DateTimeToStr, so they follow the same formatting as the
    // rendered lines.
    const TDateTime moment = day + 0.5;
    const struct {
        const char* name;
        TFieldType type;
        TParamType direction;
        std::function<void(TOraParam&)> fill;
        std::string expected;
    } cases[] = {
        {"EMPNO", ftInteger, ptInput, [](TOraParam& p) { p.SetValue(Variant(7369)); }, ":EMPNO (Integer,IN) = 7369"},
        // Oracle lists results without a direction.
        {"R", ftInteger, ptResult, [](TOraParam& p) { p.SetValue(Variant(5)); }, ":R (Integer) = 5"},
        {"N", ftFloat, ptUnknown, [](TOraParam& p) { p.SetValue(Variant(1.5)); }, ":N (Float) = " + FloatToStr(1.5)},
        {"NOTHING", ftInteger, ptOutput, [](TOraParam&) {}, ":NOTHING (Integer,OUT) = <NULL>"},
        // Single texts show the length of their value, quoted; an empty text is null.
        {"JOB", ftString, ptInputOutput, [](TOraParam& p) { p.SetValue(Variant("CLERK")); },
         ":JOB (String[5],IN/OUT) = 'CLERK'"},
        {"ENAME", ftString, ptInput, [](TOraParam& p) { p.SetSize(30); }, ":ENAME (String[0],IN) = <NULL>"},
        {"EMPTY", ftString, ptInput, [](TOraParam& p) { p.SetValue(Variant("")); }, ":EMPTY (String[0],IN) = <NULL>"},
        {"CODE", ftFixedChar, ptInput, [](TOraParam& p) { p.SetValue(Variant("AB")); },
         ":CODE (FixedChar[2],IN) = 'AB'"},
        // Arrays show their bind size (when there is one) and their length.
        {"NAMES", ftString, ptInput, [](TOraParam& p) {
             // Size 20 shows as the bind size in String[20], and length 3 makes the value an array
             // of three, <ARRAY[3]>.
             p.SetSize(20);
             p.SetLength(3);
         },
         ":NAMES (String[20],IN) = <ARRAY[3]>"},
        {"TAGS", ftFixedChar, ptInput, [](TOraParam& p) { p.SetLength(2); }, ":TAGS (FixedChar,IN) = <ARRAY[2]>"},
        {"IDS", ftInteger, ptInput, [](TOraParam& p) { p.SetLength(4); }, ":IDS (Integer,IN) = <ARRAY[4]>"},
        {"KEYS", ftInteger, ptInput, [](TOraParam& p) {
             // The table flag changes the array label to PL/SQL TABLE while keeping the length of
             // 4.
             p.SetTable(true);
             p.SetLength(4);
         },
         ":KEYS (Integer,IN) = <PL/SQL TABLE[4]>"},
        {"ONE", ftString, ptOutput,
         [](TOraParam& p) {
             // A table with no length set still reports one element: <PL/SQL TABLE[1]>.
             p.SetSize(10);
             p.SetTable(true);
         },
         ":ONE (String[10],OUT) = <PL/SQL TABLE[1]>"},
        // Days unquoted, moments quoted.
        {"HIRED", ftDate, ptOutput, [&](TOraParam& p) { p.SetValue(Variant::FromDateTime(day)); },
         ":HIRED (Date,OUT) = " + DateToStr(day)},
        {"AT", ftDateTime, ptInput, [&](TOraParam& p) { p.SetValue(Variant::FromDateTime(moment)); },
         ":AT (DateTime,IN) = '" + DateTimeToStr(moment) + "'"},
        {"DOC", ftBlob, ptInput, [](TOraParam& p) { p.SetValue(Variant("abc")); }, ":DOC (Blob,IN) = <BLOB:3>"},
        {"NOTE", ftMemo, ptInput, [](TOraParam& p) { p.AssignText("hello"); }, ":NOTE (Memo,IN) = <BLOB:5>"},
        {"BLANK", ftBlob, ptInput, [](TOraParam&) {}, ":BLANK (Blob,IN) = <NULL>"},
        {"PIC", ftOraBlob, ptInput, [](TOraParam& p) { p.SetValue(Variant("wxyz")); }, ":PIC (BLOB,IN) = <LOB:4>"},
        {"TEXT", ftOraClob, ptInputOutput, [](TOraParam& p) { p.SetValue(Variant("ab")); },
         ":TEXT (CLOB,IN/OUT) = <LOB:2>"},
        {"NOLOB", ftOraClob, ptOutput, [](TOraParam&) {}, ":NOLOB (CLOB,OUT) = <NULL>"},
        // Before a file is bound its locator names nothing; nothing is asked of a server.
        {"F", FieldTypeBFile, ptOutput, [](TOraParam&) {}, ":F (BFile,OUT) = <BFileName('' ,'')>"},
        {"CUR", ftCursor, ptOutput, [](TOraParam&) {}, ":CUR (Cursor,OUT) = <CURSOR>"},
        {"L", FieldTypeLabel, ptInput, [](TOraParam& p) { p.SetValue(Variant("x")); }, ":L (Label,IN) = x"},
        // Objects without a type.
        {"O", ftADT, ptInput, [](TOraParam&) {}, ":O (Object:unknown,IN) = <OBJECT of unknown>"},
        {"REF", ftReference, ptOutput, [](TOraParam&) {}, ":REF (Ref:unknown,OUT) = <REF of unknown>"},
        {"VA", ftArray, ptInput, [](TOraParam&) {}, ":VA (Array:unknown,IN) = <VARRAY[0]>"},
        {"NT", ftDataSet, ptInput, [](TOraParam&) {}, ":NT (Table:unknown,IN) = <TABLE[0]>"},
    };
    // Parameters accumulate in params_ across cases, each under its own name; streaming c.name
    // identifies the failing case.
    for (const auto& c : cases) {
        TOraParam& param = Add(c.name, c.type, c.direction);
        c.fill(param);
        EXPECT_EQ(Line(param), c.expected) << c.name;
    }
}

// ParamsToText joins the lines, ending each one, including the last, with a space and CRLF.
TEST_F(OraParamLinesTest, ParameterListsAndPlainParameters) {
    Add("A", ftInteger, ptInput).SetValue(Variant(1));
    Add("B", ftString, ptOutput).SetValue(Variant("x"));
    EXPECT_EQ(OraSQLMonitorClass().ParamsToText(&params_), ":A (Integer,IN) = 1 \r\n:B (String[1],OUT) = 'x' \r\n");
    // A parameter of the framework's own keeps the engine-neutral form, result and all.
    TParams plain;
    // A plain TParams parameter of result direction keeps RESULT in its line, whereas the Oracle
    // form in case R lists a result without any direction.
    TParam& cursor = plain.CreateParam(ftCursor, "C", ptResult);
    cursor.SetValue(Variant(1));
    EXPECT_EQ(Line(cursor), ":C (Cursor,RESULT) = <CURSOR>");
    // The Oracle monitor class and the engine-neutral class report different product names.
    EXPECT_EQ(OraSQLMonitorClass().ProductName(), "Vimbra");
    EXPECT_EQ(DASQLMonitorClass().ProductName(), "DataAccess");
}

// Typed objects and collections over the fake object calls.
class OraObjectParamLinesTest : public OraParamLinesTest {
protected:
    // Installs the fake client, keeping the previous entry points for TearDown, then registers
    // three types: an object with two attributes, a varray of numbers, and a nested table.
    void SetUp() override {
        saved_ = InstallFakeObjectClient(client_);
        FakeParam person;
        person.typeCode = OCI_TYPECODE_OBJECT;
        person.attributes = {Attribute("NAME", SQLT_CHR, 20), Attribute("AGE", SQLT_NUM, 22, 3, 0)};
        client_.types["PERSON_T"] = person;
        FakeParam numbers;
        numbers.typeCode = OCI_TYPECODE_NAMEDCOLLECTION;
        numbers.collectionCode = OCI_TYPECODE_VARRAY;
        numbers.element = {Attribute("", SQLT_NUM, 22, 0, -127)};
        numbers.element.front().elementCount = 10;
        client_.types["NUMBERS_T"] = numbers;
        // Copied from the varray so both collections share the same element description; only the
        // collection code differs.
        FakeParam numberTable = numbers;
        numberTable.collectionCode = OCI_TYPECODE_TABLE;
        client_.types["NUMTAB_T"] = numberTable;
    }
    void TearDown() override { RemoveFakeObjectClient(saved_); }

    // Each described type is kept in types_, so it outlives the parameters and values that point
    // at it; the raw pointer returned is owned there.
    TOraType* Describe(const std::string& name) {
        types_.push_back(Hold(NewShared<TOraType>(svc_, name)));
        return types_.back().get();
    }
    // Binds the collection to count numbers kept by the fake.
    void Fill(TOraArray* collection, FakeCollection& elements, int count) {
        collection->SetSvcCtx(svc_);
        collection->SetInstance(&elements);
        collection->SetIndicator(&indicator_);
        for (int i = 0; i < count; ++i) {
            OCINumber number{};
            const double value = i;
            OCIInd present = IndNotNull;
            // Converts the double to an OCINumber through the fake call, passing null for its
            // handle argument.
            FakeNumberFromReal(nullptr, &value, sizeof value, &number);
            FakeCollAppend(nullptr, nullptr, &number, &present, reinterpret_cast<OCIColl*>(&elements));
        }
    }

    OCISvcCtx* const svc_ = reinterpret_cast<OCISvcCtx*>(uintptr_t{0x1000});
    FakeClient client_;
    // Shared by every collection bound through Fill, marking the collection itself as non-null.
    OCIInd indicator_ = IndNotNull;

private:
    // Entry points replaced by the fake, handed back to RemoveFakeObjectClient on TearDown.
    TOciEntryPoints saved_{};
    std::vector<std::unique_ptr<TOraType, void (*)(TOraType*)>> types_;
};

TEST_F(OraObjectParamLinesTest, TypedObjectsShowTheirTypeAndItemCount) {
    TOraParam& object = Add("O", ftADT, ptInput);
    // Setting the described type replaces "unknown" with the type name in both the type label and
    // the value.
    object.ObjectValue()->SetObjectType(Describe("PERSON_T"));
    EXPECT_EQ(Line(object), ":O (Object:PERSON_T,IN) = <OBJECT of PERSON_T>");

    TOraParam& ref = Add("R", ftReference, ptOutput);
    auto pointer = Hold(NewShared<TOraRef>(Describe("PERSON_T")));
    // Attaches an existing ref object instead of the parameter's own, so the line reports that
    // ref's type.
    ref.ShareValueObject(pointer.get());
    EXPECT_EQ(Line(ref), ":R (Ref:PERSON_T,OUT) = <REF of PERSON_T>");

    FakeCollection arrayElements, tableElements;
    TOraParam& array = Add("VA", ftArray, ptInput);
    auto numbers = Hold(NewShared<TOraArray>(Describe("NUMBERS_T")));
    Fill(numbers.get(), arrayElements, 3);
    array.ShareValueObject(numbers.get());
    EXPECT_EQ(Line(array), ":VA (Array:NUMBERS_T,IN) = <VARRAY[3]>");

    TOraParam& table = Add("NT", ftDataSet, ptInputOutput);
    auto rows = Hold(NewShared<TOraNestTable>(Describe("NUMTAB_T")));
    // Five elements, so the nested table line must read TABLE[5], independent of the varray's
    // three.
    Fill(rows.get(), tableElements, 5);
    table.ShareValueObject(rows.get());
    EXPECT_EQ(Line(table), ":NT (Table:NUMTAB_T,IN/OUT) = <TABLE[5]>");
}

TEST(OraSQLMonitorNotices, SavepointsReachOnlyACurrentMonitor) {
    auto session = NewUnownedComponent<TOraSession>();
    session->SetUsername("scott");
    session->SetServer("orcl");
    // Without a monitor the notices go nowhere.
    TOraSQLMonitor::NotifySavepoint(session->SQLMonitorClass(), *session, "SP0");
    {
        // The first monitor created becomes the current one.
        RecordingMonitor monitor;
        // A second monitor while the first is current hears nothing.
        RecordingMonitor second;
        // Both notices carry the transaction flag and name the session as user@server.
        TOraSQLMonitor::NotifySavepoint(session->SQLMonitorClass(), *session, "SP1");
        TOraSQLMonitor::NotifyRollbackToSavepoint(session->SQLMonitorClass(), *session, "SP1");
        EXPECT_EQ(monitor.Events, (std::vector<std::pair<int, std::string>>{
                                      {tfTransact, "Savepoint SP1: scott@orcl"},
                                      {tfTransact, "Rollback to savepoint SP1: scott@orcl"}}));
        EXPECT_TRUE(second.Events.empty());
    }
    // After both monitors are destroyed none is current, and the later rollback notice again has
    // nowhere to go.
    EXPECT_EQ(TCustomDASQLMonitor::CurrentMonitor(), nullptr);
    TOraSQLMonitor::NotifyRollbackToSavepoint(session->SQLMonitorClass(), *session, "SP2");
}

class OraSQLMonitorSessionTest : public testing::OracleRegistryTest {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        // Points the OCIDLL registry value at oci.dll in the program folder, so the session loads
        // that library when it connects.
        PutOracleValue("", "OCIDLL", testing::ProgramFolder() + "\\oci.dll");
    }
};

// The session's statements are listed in the Oracle form; a file parameter shows the
// names its locator carries after the statement.
TEST_F(OraSQLMonitorSessionTest, SessionStatementsUseTheOracleForm) {
    auto session = NewUnownedComponent<TOraSession>();
    session->SetConnectPrompt(false);
    session->SetConnectString("scott/tiger@SETRIX_TEST");
    // The session connects before any monitor exists; only the statement's events are examined.
    session->Connect();
    EXPECT_EQ(session->SQLMonitorClass().ProductName(), "Vimbra");
    RecordingMonitor monitor;
    auto statement = NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    // F receives a file locator built on the server from directory DOCS and the name bound to N.
    statement->SetSQLText("begin :F := BFILENAME('DOCS', :N); end;");
    statement->ParamByName("F").SetDataType(FieldTypeBFile);
    statement->ParamByName("F").SetParamType(ptOutput);
    statement->ParamByName("N").SetDataType(ftString);
    statement->ParamByName("N").SetParamType(ptInput);
    // The 10-character value gives N its String[10] label.
    statement->ParamByName("N").SetValue(Variant("report.txt"));
    statement->Execute();
    bool listed = false;
    // The execute event is traced before F is filled, so it shows an empty locator; after Execute,
    // rendering F again shows the directory and file name it received.
    for (const auto& event : monitor.Events)
        if (event.first == tfQExecute) {
            EXPECT_NE(event.second.find(":F (BFile,OUT) = <BFileName('' ,'')>"), std::string::npos) << event.second;
            EXPECT_NE(event.second.find(":N (String[10],IN) = 'report.txt'"), std::string::npos) << event.second;
            listed = true;
        }
    EXPECT_TRUE(listed);
    EXPECT_EQ(OraSQLMonitorClass().ParamToText(statement->ParamByName("F")),
              ":F (BFile,OUT) = <BFileName('DOCS' ,'report.txt')>");
}

// A non-blocking statement fails on its worker: the monitor hears of the error once, on the
// session's thread when it dispatches the worker's end report, as the session's error handler
// does; an application's handler never runs on a worker under the session's locks. OnSQL used
// to hear it on the worker.
TEST_F(OraSQLMonitorSessionTest, AWorkersErrorReachesTheMonitorOnTheSessionsThread) {
    auto session = NewUnownedComponent<TOraSession>();
    session->SetConnectPrompt(false);
    session->SetConnectString("scott/tiger@SETRIX_TEST");
    session->Connect();
    RecordingMonitor monitor;
    auto statement = NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    // Non-blocking makes the statement run on a worker thread, while the test thread stays on the
    // session's thread.
    statement->SetNonBlocking(true);
    // The missing table makes execution fail on the worker.
    statement->SetSQLText("INSERT INTO NO_SUCH_TABLE VALUES (1)");
    bool executed = false;
    statement->AfterExecute = [&executed](TComponent&, bool) { executed = true; };
    // The empty handler swallows the application-level exception; the scope exit restores no
    // handler even if an assertion fails first.
    platform::SetApplicationOnException([](TComponent*, const std::exception&) {});
    const platform::TScopeExit reset([] { platform::SetApplicationOnException({}); });
    statement->Execute();
    // Pumping lets the session's thread dispatch the worker's end report, which triggers the error
    // notice and then AfterExecute.
    testing::PumpUntilDone([&] { return executed; });
    std::vector<DWORD> errorThreads;
    // Threads is index-aligned with Events, so each error event's thread is taken from the same
    // position.
    for (size_t i = 0; i < monitor.Events.size(); ++i)
        if (monitor.Events[i].first == tfError) errorThreads.push_back(monitor.Threads[i]);
    // Exactly one error event is expected, and it must arrive on the test's own thread rather than
    // the worker.
    EXPECT_EQ(errorThreads, std::vector<DWORD>{GetCurrentThreadId()});
}

}  // namespace
}  // namespace oracle
