/*
 * Exercises TOraSession and TOraSQL in two groups. Tests without a server check connect-string
 * parsing, the version and charset helpers, default-session bookkeeping and parameter handling.
 * The OraSessionTest fixture points the registry's OCIDLL value at a client library in the program
 * folder and logs on to the SETRIX_TEST alias. Sessions come from NewSession as unowned components
 * held by unique_ptr, so each test decides when a session is freed, and the default-session checks
 * rely on every earlier test having freed its sessions. Several tests attach a TDASQLMonitor to
 * see what a session sends, and an installed server hook makes statements fail with chosen codes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oracle/core/DASQLMonitor.h"
#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraParamDesc.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/DateTime.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle {
namespace {

using platform::AnsiString;
using platform::Variant;
using testing::OracleRegistryTest;
using testing::ProgramFolder;

// Freeing the returned pointer is what removes a session from SessionList and moves DefaultSession
// on, so tests reset these pointers on purpose.
std::unique_ptr<TOraSession> NewSession() { return platform::NewUnownedComponent<TOraSession>(); }

// ---------------------------------------------------------------- without a server

TEST(OraSessionValues, ConnectStringBothWays) {
    const struct {
        const char* text;
        const char* user;
        const char* password;
        const char* server;
    } cases[] = {
        {"scott/tiger@ORCL", "scott", "tiger", "ORCL"},
        {"scott@ORCL", "scott", "", "ORCL"},
        {"scott/tiger", "scott", "tiger", ""},
        {"scott", "scott", "", ""},
        // A slash after the at-sign is part of the server ("host:port/service").
        {"scott@db:1521/SVC", "scott", "", "db:1521/SVC"},
        {"scott/tiger@db:1521/SVC", "scott", "tiger", "db:1521/SVC"},
    };
    // One session is reused for every case, so each SetConnectString must also clear fields an
    // earlier case set: after "scott/tiger@ORCL", the text "scott" must leave password and server
    // empty.
    auto session = NewSession();
    for (const auto& c : cases) {
        session->SetConnectString(c.text);
        EXPECT_EQ(session->Username(), c.user) << c.text;
        EXPECT_EQ(session->Password(), c.password) << c.text;
        EXPECT_EQ(session->Server(), c.server) << c.text;
        // ConnectString gives back the exact text set, not a string rebuilt from the three parts.
        EXPECT_EQ(session->ConnectString(), c.text);
    }
}

// The cases show that a version is the word holding the first dot, found only when that word has a
// blank before and after it. "Release 9.2.0.1.0" yields nothing, because no blank follows it, and
// ".1 x" yields nothing, because no blank comes before it.
TEST(OraSessionValues, ExtractVersionNumber) {
    const struct {
        const char* banner;
        const char* version;
    } cases[] = {
        {"Oracle9i Enterprise Edition Release 9.2.0.1.0 - Production", "9.2.0.1.0"},
        {"Setrix9 database stand-in Release 10.2.0.1.0 - Production", "10.2.0.1.0"},
        {"Oracle7 Server Release 7.3.4.0.0 - Production", "7.3.4.0.0"},
        {"Release 9.2.0.1.0", ""},  // no blank after the first "."
        {".1 x", ""},
        {"no version", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractVersionNumber(c.banner), c.version) << c.banner;
}

// "10.2.0.1.0" and "11.2" count as known, so the major number is compared as a number: compared as
// text, "10" would sort below "8". A bare "8" or "8.0" is below 8.1 and is not known.
TEST(OraSessionValues, CharsetIdsFromVersion81On) {
    const struct {
        const char* version;
        bool known;
    } cases[] = {{"8.1.7", true}, {"9.2.0.1.0", true}, {"10.2.0.1.0", true}, {"11.2", true},
                 {"8", false},    {"8.0", false},      {"7.3.4", false},      {"", false}};
    for (const auto& c : cases) EXPECT_EQ(ServerKnowsCharsetIds(c.version), c.known) << c.version;
}

TEST(OraSessionValues, DefaultSessionPassesToTheOldestRemaining) {
    // Any session left alive by an earlier test would fail this check.
    ASSERT_EQ(DefaultSession(), nullptr);
    auto first = NewSession();
    auto second = NewSession();
    // The first session created stays the default while later ones are only appended to
    // SessionList in creation order.
    EXPECT_EQ(DefaultSession(), first.get());
    ASSERT_EQ(SessionList().size(), 2u);
    EXPECT_EQ(SessionList()[1], second.get());
    // Freeing the default hands the role to the oldest remaining session, and freeing the last one
    // leaves no default at all.
    first.reset();
    EXPECT_EQ(DefaultSession(), second.get());
    second.reset();
    EXPECT_EQ(DefaultSession(), nullptr);
    EXPECT_TRUE(SessionList().empty());
}

TEST(OraSessionValues, DefaultsAndConnectionProperties) {
    auto session = NewSession();
    EXPECT_TRUE(session->ConnectPrompt());
    EXPECT_TRUE(session->AutoCommit());
    EXPECT_TRUE(session->ThreadSafety());
    // A new session starts with a char length of 1 before any connection has reported its own
    // value.
    EXPECT_EQ(session->Options().CharLength(), 1);
    ASSERT_NE(session->OraConnection(), nullptr);
    // The statement the session creates is a TOraSQL already bound to this session, so no
    // SetSession call is needed before it is used.
    const auto statement = session->NewSQLObject();
    ASSERT_NE(dynamic_cast<TOraSQL*>(statement.get()), nullptr);
    EXPECT_EQ(statement->Connection(), session.get());
    // Connect mode and thread safety are passed straight through to the underlying OraConnection
    // when they are set, not only when the session connects.
    session->SetConnectMode(cmSysDBA);
    EXPECT_EQ(session->OraConnection()->ConnectMode(), cmSysDBA);
    session->SetThreadSafety(false);
    EXPECT_FALSE(session->OraConnection()->ThreadSafety());
}

TEST(OraSessionValues, CompileErrorsOnlyForStoredUnits) {
    auto session = NewSession();
    // None of these texts creates a stored unit, so each yields an empty string without touching
    // the server; this includes the malformed "CREATE OR PROCEDURE P".
    for (const char* text : {"SELECT * FROM DUAL", "CREATE TABLE T (A NUMBER)", "CREATE OR PROCEDURE P", ""})
        EXPECT_EQ(session->GetCompileErrors(text), "") << text;
}

TEST(OraSQLValues, WorksOnTheDefaultSessionWhenItNamesNone) {
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    // With no session set and no session alive, the statement has no connection to work on.
    EXPECT_EQ(statement->CommandConnection(), nullptr);
    auto session = NewSession();
    // Once a session exists, the statement picks it up as the default without being told.
    EXPECT_EQ(statement->CommandConnection(), session.get());
    statement->SetSQLText("UPDATE T SET A = :A WHERE B = :B");
    // Parameters are parsed from the text in order of appearance, so index 1 is the second name,
    // B.
    ASSERT_EQ(statement->Params().Count(), 2);
    EXPECT_EQ(statement->Params().Items(1).Name(), "B");
    // A debug session debugs its own statement.
    session->SetDebug(true);
    // SetDebug reaches the session's own internal statement as well.
    EXPECT_TRUE(session->InternalSQL().Debug);
    // Frees the statement while its default session still exists; left to scope, the
    // later-declared session would be destroyed first.
    statement.reset();
}

// A statement whose own session goes works on the default session, listed among its
// statements; freed, it leaves that list. It stayed there (the base's destructor asked the
// statement for its session, which by then was none of its own), and the default session's
// next disconnect notified the freed statement.
TEST(OraSQLValues, AStatementFreedAfterItsSessionLeavesTheDefaultSessionsList) {
    auto fallback = NewSession();
    auto own = NewSession();
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(own.get());
    // The count is taken before the own session goes, since the fallback may already list
    // statements of its own.
    const int listed = fallback->StatementClientCount();
    own.reset();
    // When its own session is freed, the statement falls back to the default and is counted among
    // its clients.
    EXPECT_EQ(fallback->StatementClientCount(), listed + 1);
    statement.reset();
    EXPECT_EQ(fallback->StatementClientCount(), listed);
}

// Changing the SQL text rebuilds the parameter list, but a parameter whose name survives keeps
// both its LOB type and its value.
TEST(OraSQLValues, LobValuesSurviveANewText) {
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSQLText("UPDATE T SET DOC = :DOC");
    TOraParam& doc = statement->ParamByName("DOC");
    doc.SetDataType(platform::ftOraClob);
    doc.SetValue(Variant(AnsiString("a long text")));
    statement->SetSQLText("UPDATE T SET DOC = :DOC WHERE ID = :ID");
    ASSERT_EQ(statement->Params().Count(), 2);
    EXPECT_EQ(statement->ParamByName("DOC").DataType(), platform::ftOraClob);
    EXPECT_EQ(statement->ParamByName("DOC").ValueAsString(), "a long text");
}

// ---------------------------------------------------------------- against the stand-in server

class OraSessionTest : public OracleRegistryTest {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        // Tests in this fixture need the server; the macro stops the test when it is not
        // available.
        REQUIRE_STANDIN_SERVER();
        // OraSession7Test sets library_ before calling this SetUp, so that the registry value
        // names its own client library.
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\" + library_);
    }

    // The library named here decides which call interface a session uses: with this one, sessions
    // report OCIVersion 2; with "ociw32.dll", they report 1.
    const char* library_ = "oci.dll";

    // The way the installation exports use a session.
    std::unique_ptr<TOraSession> Connect(const char* user = "scott", const char* password = "tiger") {
        auto session = NewSession();
        session->SetConnectPrompt(false);
        session->SetUsername(user);
        session->SetPassword(password);
        session->SetServer("SETRIX_TEST");
        // Only these two account names log on with SYSDBA mode; every other user keeps the default
        // mode.
        if (AnsiString(user) == "SYS" || AnsiString(user) == "SYSTEM") session->SetConnectMode(cmSysDBA);
        session->Connect();
        return session;
    }

    // A fresh statement per call, freed on return, so no prepared state carries over between
    // calls.
    void Exec(TOraSession& session, const std::string& sql) {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(&session);
        statement->SetSQLText(sql);
        statement->Execute();
    }

    // The drop fails on a first run, when the table is absent, so its EOraError is ignored to keep
    // the test repeatable.
    void DropTable(TOraSession& session, const std::string& table) {
        try {
            Exec(session, "DROP TABLE " + table);
        } catch (const EOraError&) {
        }
    }

    int Count(TOraSession& session, const std::string& table) {
        // The anonymous block's :Result output parameter is what ExecuteStatement returns; the
        // empty list binds no input values.
        return session.ExecuteStatement("begin SELECT COUNT(*) INTO :Result FROM " + table + "; end;", {}).AsInteger();
    }
};

TEST_F(OraSessionTest, ExecSqlRoadCommitsWhatAnotherSessionSees) {
    auto session = Connect();
    EXPECT_TRUE(session->Connected());
    // 4000 is the largest string this session allows with the default library, against 2000 on the
    // version-7 interface.
    EXPECT_EQ(session->MaxStringSize(), 4000);
    DropTable(*session, "ORS_ROAD");
    Exec(*session, "CREATE TABLE ORS_ROAD (ID NUMBER(10), NAME VARCHAR2(30))");
    {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(session.get());
        statement->SQL().Add("INSERT INTO ORS_ROAD (ID, NAME)");
        statement->SQL().Add("VALUES (:ID, :NAME)");
        ASSERT_EQ(statement->Params().Count(), 2);
        statement->ParamByName("ID").SetAsInteger(1);
        statement->ParamByName("NAME").SetAsString("first");
        statement->Execute();
        EXPECT_EQ(statement->RowsAffected(), 1);
        // Execute prepared the statement only for that run: it is left unprepared afterwards.
        EXPECT_FALSE(statement->Prepared());
        // A string parameter without a size binds with the session's largest string.
        EXPECT_EQ(statement->Command()->FindParam("NAME")->GetSize(), 4000);
    }
    // From here on, changes wait for Commit, while the first row was already committed by
    // auto-commit.
    session->SetAutoCommit(false);
    Exec(*session, "INSERT INTO ORS_ROAD VALUES (2, 'second')");
    session->Commit();
    auto reader = Connect();
    // A second session sees both rows: the auto-committed one and the one committed explicitly.
    EXPECT_EQ(Count(*reader, "ORS_ROAD"), 2);
    reader.reset();
    session->Disconnect();
    EXPECT_FALSE(session->Connected());
}

TEST_F(OraSessionTest, DefaultLogOnRunsOnlyTheDateSettingsQuery) {
    auto monitor = platform::NewUnownedComponent<TDASQLMonitor>();
    std::vector<std::string> statements;
    // Only prepare and execute events are kept, so that every statement the log-on itself runs is
    // seen.
    monitor->OnSQL = [&](void*, const AnsiString& text, TDATraceFlag flag) {
        if (flag == tfQPrepare || flag == tfQExecute) statements.push_back(text);
    };
    // moCustom is set so that the OnSQL handler is called.
    monitor->SetOptions(moCustom);
    monitor->SetActive(true);
    auto session = Connect();
    ASSERT_FALSE(statements.empty());
    // rfind with a start of 0 checks that each text begins with the date-settings query, the only
    // statement the log-on may send.
    for (const std::string& text : statements)
        EXPECT_EQ(text.rfind("SELECT * FROM nls_session_parameters WHERE parameter = 'NLS_DATE_FORMAT' or "
                             "parameter = 'NLS_DATE_LANGUAGE'ORDER BY parameter",
                             0),
                  0u)
            << text;
    // The server's settings, read in that order, and the format handed to the connection.
    EXPECT_EQ(session->Options().DateFormat(), "DD-MON-RR");
    // The query orders by parameter name, so the date format is read before the date language.
    EXPECT_EQ(session->Options().DateLanguage(), "AMERICAN");
    EXPECT_EQ(session->OraConnection()->DateFormat(), "DD-MON-RR");
    // They belong to that connection.
    session->Disconnect();
    // After the disconnect, the settings read from that connection are cleared.
    EXPECT_EQ(session->Options().DateFormat(), "");
}

TEST_F(OraSessionTest, LogOnFailuresAreOraErrors) {
    auto session = NewSession();
    session->SetConnectPrompt(false);
    // The wrong password makes the log-on itself fail, before any session setup runs.
    session->SetConnectString("scott/wrong@SETRIX_TEST");
    try {
        session->Connect();
        ADD_FAILURE() << "logged on with a wrong password";
    } catch (const EOraError& e) {
        // The error code matches the number in the ORA prefix of the message.
        EXPECT_EQ(e.ErrorCode(), 1017);
        EXPECT_EQ(std::string(e.what()).rfind("ORA-01017: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(session->Connected());
}

TEST_F(OraSessionTest, SysdbaAndServerVersion) {
    auto session = Connect("SYS", "change_on_install");
    EXPECT_TRUE(session->Connected());
    // GetServerVersion gives only the version number taken from the server banner, not the whole
    // banner.
    EXPECT_EQ(session->GetServerVersion(), "9.2.0.1.0");
    // A SYSDBA log-on still uses the newer call interface, and with it comes a service context.
    EXPECT_EQ(session->OCIVersion(), 2);
    EXPECT_NE(session->OCIServiceContext(), nullptr);
}

TEST_F(OraSessionTest, ExecuteStatementFillsMissingValuesWithNull) {
    auto session = Connect();
    // Values bind in the order the names appear, starting with :Result: Variant() fills Result,
    // "x" fills A, and B, having no value, becomes null, giving "x-none".
    const Variant joined = session->ExecuteStatement(
        "begin :Result := Nvl(:A, 'none') || '-' || Nvl(:B, 'none'); end;", {Variant(), Variant(AnsiString("x"))});
    EXPECT_EQ(joined.AsString(), "x-none");
    // A block without :Result still runs and returns a null value.
    EXPECT_TRUE(session->ExecuteStatement("begin NULL; end;", {}).IsNull());
}

TEST_F(OraSessionTest, DateParametersCarryWholeDays) {
    auto session = Connect();
    // Adding 0.5 to the encoded date makes noon on 5 March 2024.
    const platform::TDateTime noon = platform::EncodeDate(2024, 3, 5) + 0.5;
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetSQLText("begin :Result := TO_CHAR(:D, 'YYYY-MM-DD HH24:MI:SS'); end;");
    // Binding as ftDate carries whole days only, so the 0.5 is dropped and the server sees
    // midnight, as the expected text shows.
    statement->ParamByName("D").SetDataType(platform::ftDate);
    statement->ParamByName("D").TParam::SetValue(Variant::FromDateTime(noon));
    statement->ParamByName("Result").SetDataType(platform::ftString);
    statement->Execute();
    EXPECT_EQ(statement->ParamByName("Result").ValueAsString(), "2024-03-05 00:00:00");
}

TEST_F(OraSessionTest, TransactionsAndSavepoints) {
    auto session = Connect();
    DropTable(*session, "ORS_SAVE");
    Exec(*session, "CREATE TABLE ORS_SAVE (ID NUMBER)");
    session->BeginTransaction();
    try {
        // A second BeginTransaction while one is open is refused with an EDatabaseError rather
        // than nesting.
        session->BeginTransaction();
        ADD_FAILURE() << "nested transaction";
    } catch (const platform::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "User transaction is already in progress");
    }
    Exec(*session, "INSERT INTO ORS_SAVE VALUES (1)");
    session->Savepoint("ORS_SP");
    Exec(*session, "INSERT INTO ORS_SAVE VALUES (2)");
    // Rolling back to ORS_SP undoes only the second insert, so the commit keeps exactly one row.
    session->RollbackToSavepoint("ORS_SP");
    session->Commit();
    EXPECT_FALSE(session->InTransaction());
    auto reader = Connect();
    EXPECT_EQ(Count(*reader, "ORS_SAVE"), 1);
}

TEST_F(OraSessionTest, SavepointsAreReportedToTheMonitorBeforeTheyRun) {
    auto session = Connect();
    auto monitor = platform::NewUnownedComponent<TDASQLMonitor>();
    std::vector<std::pair<std::string, TDATraceFlag>> lines;
    // Every event is kept, with its flag, so that notices and statement texts can be checked for
    // order.
    monitor->OnSQL = [&](void*, const AnsiString& text, TDATraceFlag flag) { lines.emplace_back(text, flag); };
    monitor->SetOptions(moCustom);
    monitor->SetActive(true);
    session->BeginTransaction();
    session->Savepoint("ORS_MON");
    session->RollbackToSavepoint("ORS_MON");
    session->Rollback();
    const std::pair<std::string, TDATraceFlag> expected[] = {
        {"Savepoint ORS_MON: scott@SETRIX_TEST", tfTransact},
        {"Rollback to savepoint ORS_MON: scott@SETRIX_TEST", tfTransact},
    };
    size_t found = 0;
    for (const auto& line : lines) {
        // found counts how many expected notices have been seen, in order. The "Savepoint ORS_MON:
        // ..." line raises it to 1 before the SAVEPOINT statement shows up.
        if (found < std::size(expected) && line == expected[found]) ++found;
        // Each notice comes before its statement.
        if (line.first.find("SAVEPOINT ORS_MON") != std::string::npos) {
            const bool rollback = line.first.find("ROLLBACK TO") != std::string::npos;
            // The SAVEPOINT statement must see found == 1 and the ROLLBACK TO statement found ==
            // 2; this proves that each notice was logged before its statement ran.
            EXPECT_EQ(found, rollback ? 2u : 1u) << line.first;
        }
    }
    EXPECT_EQ(found, std::size(expected));
}

TEST_F(OraSessionTest, CharsetOption) {
    auto session = NewSession();
    session->SetConnectPrompt(false);
    session->SetConnectString("scott/tiger@SETRIX_TEST");
    // The charset is set before Connect, so that the log-on uses it.
    session->Options().SetCharset("CL8MSWIN1251");
    session->Connect();
    // The connection reports the id for the charset name that was asked for.
    EXPECT_EQ(session->OraConnection()->CharsetId(), 171);
    session->Disconnect();
    // The session is disconnected first, because the charset takes effect only on the next
    // connect.
    session->Options().SetCharset("NO_SUCH_SET");
    try {
        session->Connect();
        ADD_FAILURE() << "unknown charset accepted";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot find charset NO_SUCH_SET");
    }
    // A failed connect leaves no server session behind.
    EXPECT_FALSE(session->Connected());
    // With char length 0 and no charset, the next connect must still end up with a char length of
    // at least one.
    session->Options().SetCharLength(0);
    session->Options().SetCharset("");
    session->Disconnect();
    session->Connect();
    EXPECT_GE(session->OraConnection()->CharLength(), 1);
}

TEST_F(OraSessionTest, DateFormatOptionAltersTheSession) {
    auto session = Connect();
    // Setting the date format on a connected session changes the live session at once, not only
    // the stored option.
    session->Options().SetDateFormat("YYYY.MM.DD");
    EXPECT_EQ(session->OraConnection()->DateFormat(), "YYYY.MM.DD");
    // TO_DATE is given no format, so it parses '2024.01.02' with the session's new format as 2
    // January.
    const Variant text = session->ExecuteStatement(
        "begin :Result := TO_CHAR(TO_DATE('2024.01.02'), 'DD/MM/YYYY'); end;", {});
    EXPECT_EQ(text.AsString(), "02/01/2024");
}

TEST_F(OraSessionTest, CompilationErrorsBecomeTheMessage) {
    auto session = Connect();
    try {
        // The procedure lacks an END IF, so the server reports it as created with compilation
        // errors.
        Exec(*session, "CREATE OR REPLACE PROCEDURE scott.ORS_BROKEN AS\nBEGIN\n  IF 1 = 1 THEN\n    NULL;\nEND;");
        ADD_FAILURE() << "broken procedure compiled";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), OraSuccessWithCompilationErrors);
        // The exception text is replaced by the compile error listing, including its trailing
        // carriage return.
        EXPECT_STREQ(e.what(), "5/1     PLS-00103: Encountered the symbol \"END\"\r");
    }
    Exec(*session, "CREATE OR REPLACE PROCEDURE ORS_FINE AS BEGIN NULL; END;");
    // A unit that compiled cleanly gives "No errors" rather than an empty string.
    EXPECT_EQ(session->GetCompileErrors("create procedure ORS_FINE as begin null; end;"), "No errors");
    // Units are looked up by kind and name, without a schema; bodies by their own kind.
    const struct {
        const char* text;
        const char* type;
        const char* name;
    } cases[] = {
        {"CREATE OR REPLACE PACKAGE BODY scott.Pkg AS END;", "PACKAGE BODY", "PKG"},
        {"CREATE TYPE BODY Shape AS END;", "TYPE BODY", "SHAPE"},
        {"create function f return number", "FUNCTION", "F"},
        // The dictionary keeps a quoted name as written, without the quotes.
        {"CREATE PROCEDURE \"Mixed Case\" AS BEGIN NULL; END;", "PROCEDURE", "Mixed Case"},
        {"CREATE OR REPLACE PACKAGE BODY scott.\"Pkg\" AS END;", "PACKAGE BODY", "Pkg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session->GetCompileErrors(c.text), "No errors") << c.text;
        // GetCompileErrors leaves its lookup values in the session's internal statement, so they
        // can be read back after each call.
        EXPECT_EQ(session->InternalSQL().ParamByName("Type").ValueAsString(), c.type) << c.text;
        EXPECT_EQ(session->InternalSQL().ParamByName("Name").ValueAsString(), c.name) << c.text;
    }
}

TEST_F(OraSessionTest, CompileErrorsOfTheSessionsOwnStatement) {
    auto session = Connect();
    try {
        // The session's own ExecuteStatement also turns compilation errors into the message.
        session->ExecuteStatement("CREATE OR REPLACE PROCEDURE ORS_OWN AS\nBEGIN\n  IF 1 = 1 THEN\n    NULL;\nEND;", {});
        ADD_FAILURE() << "broken procedure compiled";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), OraSuccessWithCompilationErrors);
        EXPECT_STREQ(e.what(), "5/1     PLS-00103: Encountered the symbol \"END\"\r");
    }
    // The internal statement still works after that failure.
    EXPECT_EQ(session->ExecuteStatement("begin :Result := 'after'; end;", {}).AsString(), "after");
}

TEST_F(OraSessionTest, LostConnectionDisconnectsTheSession) {
    auto session = Connect("HOOKED", "HOOKED");
    // The hook is installed only after the log-on, so that the failure lands on the next execute
    // by the HOOKED user.
    orastandin::InstallServerHook("SETRIX_TEST", "execute:1:fail:3113@HOOKED");
    try {
        Exec(*session, "begin NULL; end;");
        ADD_FAILURE() << "the hook did not fire";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 3113);
    }
    // This failure code leaves the session disconnected instead of merely failing the statement.
    EXPECT_FALSE(session->Connected());
}

// The date settings' query is the first statement after the log-on. Its failure leaves the
// settings empty, but one that loses the link leaves no session: the connect then fails
// with it, instead of reporting a connection (whose next statement would log on again).
TEST_F(OraSessionTest, ALinkLostWhileTheSessionIsSetUpFailsTheConnect) {
    const struct {
        int code;
        bool connects;
    } cases[] = {{942, true}, {3113, false}};
    for (const auto& c : cases) {
        // Adds the code to every failure message of this pass.
        SCOPED_TRACE(c.code);
        orastandin::InstallServerHook("SETRIX_TEST", "execute:1:fail:" + std::to_string(c.code) + "@HOOKED");
        auto session = NewSession();
        session->SetConnectPrompt(false);
        session->SetConnectString("HOOKED/HOOKED@SETRIX_TEST");
        std::vector<bool> changes;
        // Records each connect-state change so that the last one can be compared with the outcome.
        session->OnConnectChange = [&](TOraSession&, bool connected) { changes.push_back(connected); };
        bool afterConnect = false;
        session->AfterConnect = [&](platform::TCustomConnection&) { afterConnect = true; };
        int failure = 0;
        try {
            session->Connect();
        } catch (const EOraError& e) {
            failure = e.ErrorCode();
        }
        EXPECT_EQ(failure, c.connects ? 0 : c.code);
        EXPECT_EQ(session->Connected(), c.connects);
        EXPECT_EQ(afterConnect, c.connects);
        // changes may be empty when no connect was ever reported, which counts as not connected.
        EXPECT_EQ(!changes.empty() && changes.back(), c.connects);
        // The date settings are filled only on a connect that survives.
        EXPECT_EQ(session->Options().DateFormat(), c.connects ? "DD-MON-RR" : "");
    }
}

TEST_F(OraSessionTest, StatementsAreUnpreparedWhenTheSessionDisconnects) {
    auto session = Connect();
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetSQLText("begin NULL; end;");
    statement->Prepare();
    EXPECT_TRUE(statement->Prepared());
    session->Disconnect();
    // A disconnect unprepares the session's statements.
    EXPECT_FALSE(statement->Prepared());
    session.reset();
    // Freeing the session detaches the statement from it, and the statement keeps running.
    EXPECT_EQ(statement->Session(), nullptr);
}

TEST_F(OraSessionTest, ConnectChangeEventsAndNewSessionsTakeTheHome) {
    auto session = NewSession();
    std::vector<bool> changes;
    session->OnConnectChange = [&](TOraSession&, bool connected) { changes.push_back(connected); };
    session->SetConnectPrompt(false);
    session->SetConnectString("scott/tiger@SETRIX_TEST");
    session->Connect();
    session->Disconnect();
    // One event per change: true on connect, then false on disconnect.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // A changed home reaches every session and the loader; the next session starts with it.
    session->Connect();
    // second is created before the home changes, to show that existing sessions are updated too.
    auto second = NewSession();
    session->SetHome(ohHome1);
    // Changing the home disconnects a connected session.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(second->Home(), ohHome1);
    EXPECT_EQ(OciClient().SelectedHome, ohHome1);
    EXPECT_EQ(NewSession()->Home(), ohHome1);
    // Restores the default home, which is shared by every session and by the loader, so later
    // tests start from it.
    session->SetHome(ohDefault);
}

TEST_F(OraSessionTest, SessionSettingsAreQuotedAndHousekeepingIsUntraced) {
    auto monitor = platform::NewUnownedComponent<TDASQLMonitor>();
    std::vector<std::string> texts;
    monitor->OnSQL = [&](void*, const AnsiString& text, TDATraceFlag) { texts.push_back(text); };
    monitor->SetOptions(moCustom);
    monitor->SetActive(true);
    auto session = NewSession();
    session->SetConnectPrompt(false);
    session->SetConnectString("scott/tiger@SETRIX_TEST");
    session->Options().SetCharset("UTF8");
    session->Connect();
    // The charset lookup run during the log-on is not traced, so no monitored text names
    // NLS_CHARSET_ID.
    for (const std::string& text : texts) EXPECT_EQ(text.find("NLS_CHARSET_ID"), std::string::npos) << text;
    // A quote in a value stays inside the literal instead of ending it.
    try {
        session->Options().SetDateLanguage("AMERICAN' x");
    } catch (const EOraError&) {
        // The server may refuse such a language; the text sent is what matters.
    }
    bool quoted = false;
    // The quote in "AMERICAN' x" is doubled, giving 'AMERICAN'' x', so the value stays one
    // literal.
    for (const std::string& text : texts) quoted |= text.find("NLS_DATE_LANGUAGE = 'AMERICAN'' x'") != std::string::npos;
    EXPECT_TRUE(quoted);
}

TEST_F(OraSessionTest, UseOCI7SwitchesTheCallInterfaceAndDisconnects) {
    auto session = Connect();
    EXPECT_EQ(session->OCIVersion(), 2);
    session->Options().SetUseOCI7(true);
    // Switching the call interface disconnects a connected session.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->OCIVersion(), 1);
    session->Options().SetUseOCI7(false);
    // Switching back gives whatever call interface the loaded client library offers.
    EXPECT_EQ(session->OCIVersion(), OciClient().CallInterface);
}

class OraSession7Test : public OraSessionTest {
protected:
    void SetUp() override {
        // Must be set before the base SetUp writes library_ into the registry.
        library_ = "ociw32.dll";
        OraSessionTest::SetUp();
    }
};

TEST_F(OraSession7Test, ExecSqlRoadOnTheVersion7Interface) {
    auto session = Connect();
    EXPECT_EQ(session->OCIVersion(), 1);
    // The version-7 interface has no service context, so the session reports none.
    EXPECT_EQ(session->OCIServiceContext(), nullptr);
    // On this interface the largest string is 2000, and unsized string parameters bind with that
    // size.
    EXPECT_EQ(session->MaxStringSize(), 2000);
    DropTable(*session, "ORS_OCI7");
    Exec(*session, "CREATE TABLE ORS_OCI7 (NAME VARCHAR2(10))");
    auto statement = platform::NewUnownedComponent<TOraSQL>();
    statement->SetSession(session.get());
    statement->SetSQLText("INSERT INTO ORS_OCI7 VALUES (:NAME)");
    statement->ParamByName("NAME").SetAsString("seven");
    statement->Execute();
    session->Commit();
    // Counts from the same session after the commit, using the version-7 interface for the
    // anonymous block too.
    EXPECT_EQ(Count(*session, "ORS_OCI7"), 1);
}

}  // namespace
}  // namespace oracle
