/*
 * Tests a data-access session against a FakeServer that records each call as a line of text. The
 * tests cover connecting, changes to log-on values, transactions, disconnecting on errors,
 * rebinding and detaching clients, the log-on dialog with its registry-stored values and label
 * sets, and the wait cursor. Every fixture first installs a RecordingScreen and then calls
 * InitializeWaitCursor, so the cursor the code sets can be read back as a plain value. TearDown
 * undoes both steps in reverse order. Dialog tests also install an application with a fixed title
 * and use a registry path of their own, which TearDown removes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "DAFixtures.h"
#include "oracle/core/CustomConnectDialog.h"
#include "oracle/core/DASQLMonitor.h"
#include "oracle/core/WaitCursor.h"
#include "platform/DBScreen.h"
#include "platform/DateTime.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace oracle {
namespace {

using namespace oracle::test;
using platform::AnsiString;

// Returns a copy of log without every line that begins with prefix, and keeps the order of the
// rest. rfind(prefix, 0) can match only at position 0, so "autocommit off" is dropped for the
// prefix "autocommit" while "x autocommit" stays.
std::vector<std::string> Without(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.rfind(prefix, 0) != 0) out.push_back(line);
    return out;
}

// A screen whose cursor is a plain value.
class RecordingScreen : public platform::IDBScreen {
public:
    // Starts at dcrDefault, so a test that sets no cursor reads the default back.
    platform::TDBScreenCursor Cursor = platform::dcrDefault;
    platform::TDBScreenCursor GetCursor() override { return Cursor; }
    void SetCursor(platform::TDBScreenCursor cursor) override { Cursor = cursor; }
};

class ScreenFixture : public ::testing::Test {
protected:
    // The screen is installed before the wait cursor is initialized. TearDown clears the screen
    // only after FinalizeWaitCursor, which is the reverse order.
    void SetUp() override {
        platform::SetDBScreen(screen);
        InitializeWaitCursor();
    }
    void TearDown() override {
        FinalizeWaitCursor();
        platform::SetDBScreen(nullptr);
    }
    // The fixture keeps its own shared pointer, so the screen outlives SetDBScreen(nullptr) and
    // its Cursor stays readable.
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
};

using SessionTest = ScreenFixture;

// Connect passes all three log-on values, which the fake logs as user/password@server. At that
// moment the screen shows crSQLWait.
TEST_F(SessionTest, ConnectsWithItsLogOnValuesUnderTheWaitCursor) {
    FakeServer server;
    auto session = NewSession(server);
    session->SetUsername("scott");
    session->SetPassword("tiger");
    session->SetServer("orcl");
    session->Connect();
    EXPECT_TRUE(session->Connected());
    // Only the connect line is compared; any autocommit lines the connect produced are dropped
    // first.
    EXPECT_EQ(Without(server.Log, "autocommit"), (std::vector<std::string>{"connect scott/tiger@orcl"}));
    EXPECT_EQ(server.CursorAtConnect, crSQLWait);
    // The cursor the session found is put back.
    EXPECT_EQ(ScreenCursor(), crDefault);
}

// With no values set and no prompt, Connect still reaches the server with an empty user, password
// and server, which are logged as "connect /@".
TEST_F(SessionTest, WithoutPromptAnEmptyUserNameStillConnects) {
    FakeServer server;
    auto session = NewSession(server);
    session->Connect();
    EXPECT_EQ(Without(server.Log, "autocommit"), (std::vector<std::string>{"connect /@"}));
}

// Each case connects as scott/tiger@orcl and then calls one setter through a member pointer. A
// changed value disconnects exactly once, and an equal one keeps the connection. "SCOTT" counts as
// a change, so the comparison of user names is case-sensitive.
TEST_F(SessionTest, ChangedLogOnValuesDisconnectEqualOnesDoNot) {
    struct Case {
        const char* what;
        void (TCustomDAConnection::*set)(const AnsiString&);
        const char* value;
        bool disconnects;
    } cases[] = {
        {"same user", &TCustomDAConnection::SetUsername, "scott", false},
        {"user in other case", &TCustomDAConnection::SetUsername, "SCOTT", true},
        {"other password", &TCustomDAConnection::SetPassword, "lion", true},
        {"same password", &TCustomDAConnection::SetPassword, "tiger", false},
        {"other server", &TCustomDAConnection::SetServer, "prod", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh server and session, so the disconnect count starts at zero.
        FakeServer server;
        auto session = NewSession(server);
        session->SetUsername("scott");
        session->SetPassword("tiger");
        session->SetServer("orcl");
        session->Connect();
        ((*session).*c.set)(c.value);
        EXPECT_EQ(session->Connected(), !c.disconnects);
        EXPECT_EQ(server.Count("disconnect"), c.disconnects ? 1 : 0);
    }
    // A user name set on a session that is not connected is passed on to its fake connection
    // object.
    FakeServer server;
    auto session = NewSession(server);
    session->SetUsername("scott");
    EXPECT_EQ(session->Fake().Username(), "scott");
}

TEST_F(SessionTest, TransactionsSwitchAutoCommitOfTheConnectionObject) {
    FakeServer server;
    auto session = NewSession(server);
    session->Connect();
    // The log is cleared after Connect, so only transaction traffic is compared. The trace runs as
    // follows: BeginTransaction logs start and autocommit off, and Commit logs commit and then
    // autocommit on to restore AutoCommit true. SetAutoCommit(false) logs autocommit off, and the
    // next BeginTransaction logs start and autocommit off. Rollback logs rollback and then
    // autocommit off, because AutoCommit is now false.
    server.Log.clear();
    session->BeginTransaction();
    EXPECT_TRUE(session->InTransaction());
    session->Commit();
    EXPECT_FALSE(session->InTransaction());
    session->SetAutoCommit(false);
    session->BeginTransaction();
    session->Rollback();
    EXPECT_EQ(server.Log, (std::vector<std::string>{"start", "autocommit off", "commit", "autocommit on",
                                                    "autocommit off", "start", "autocommit off", "rollback",
                                                    "autocommit off"}));
    EXPECT_TRUE(session->AutoCommit() == false);
}

// Disconnecting inside a transaction commits it first. In the second half the commit fails with
// 1555: the EDAError reaches the caller, yet the session ends up disconnected and out of its
// transaction.
TEST_F(SessionTest, DisconnectCommitsAnOpenTransactionAndClosesEvenWhenThatFails) {
    FakeServer server;
    auto session = NewSession(server);
    session->Connect();
    session->BeginTransaction();
    session->Disconnect();
    EXPECT_EQ(server.Count("commit"), 1);
    EXPECT_FALSE(session->Connected());

    session->Connect();
    session->BeginTransaction();
    server.FailCommit = 1555;
    EXPECT_THROW(session->Disconnect(), EDAError);
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(session->InTransaction());
}

// RaiseError(3113) calls OnError once, and the session disconnects once. The handler clears fail,
// so the caller sees EAbort instead of EDAError. After reconnecting, error 942 keeps fail true, so
// it surfaces as EDAError and the connection stays open.
TEST_F(SessionTest, AFatalErrorDisconnectsOnceAndOnErrorMayClearFail) {
    FakeServer server;
    auto session = NewSession(server);
    session->Connect();
    session->BeginTransaction();
    // The commit on the way out meets the dead link again: no second disconnect, and the
    // handler is not told of the lost link a second time.
    server.FailCommit = 3113;
    int reported = 0;
    // fail is cleared only for code 3113; every other code keeps the error raised as EDAError.
    session->OnError = [&](TCustomDAConnection&, const EDAError& error, bool& fail) {
        ++reported;
        fail = error.ErrorCode() != 3113;
    };
    EXPECT_THROW(session->Fake().RaiseError(3113), platform::EAbort);
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(server.Count("disconnect"), 1);
    EXPECT_EQ(reported, 1);

    session->Connect();
    EXPECT_THROW(session->Fake().RaiseError(942), EDAError);
    EXPECT_TRUE(session->Connected());
}

// A statement whose link is dead: every disconnect notice raises the fatal error.
struct DeadLinkStatement : TCustomDASQL {
    using TCustomDASQL::TCustomDASQL;
    // Counts every ConnectionClosed call, including each one that throws.
    int Notices = 0;
    // Each call throws the fatal error, so the session has to finish closing even though a client
    // keeps failing.
    void ConnectionClosed() override {
        ++Notices;
        throw EDAError(3113, "ORA-03113: end-of-file on communication channel");
    }
};

// Disconnect passes on the client's EDAError, yet the session still ends up disconnected after
// exactly one disconnect at the server.
TEST_F(SessionTest, AClientThatKeepsFailingWithAFatalErrorStillLetsTheSessionClose) {
    FakeServer server;
    auto session = NewSession(server);
    auto statement = platform::NewUnownedComponent<DeadLinkStatement>();
    statement->SetConnection(session.get());
    session->Connect();
    EXPECT_THROW(session->Disconnect(), EDAError);
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(server.Count("disconnect"), 1);
    // The notice, its one repetition, and the notice of the disconnect sequence.
    EXPECT_EQ(statement->Notices, 3);
}

// Renew gives the session a new connection object. The statement keeps its TQdCommand but points
// it at the new object, and the data set's record-set command follows too. StatementClientCount
// stays 1, so the statement is not registered twice.
TEST_F(SessionTest, ANewConnectionObjectRebindsStatementsAndDataSets) {
    FakeServer server;
    auto session = NewSession(server);
    auto statement = platform::NewUnownedComponent<TDASQL>();
    statement->SetConnection(session.get());
    auto dataSet = platform::NewUnownedComponent<TDADataSet>();
    dataSet->SetConnection(session.get());
    TQdCommand* oldCommand = statement->Command();
    session->Renew();
    // Same kind of command: the statement keeps it and follows the new object.
    EXPECT_EQ(statement->Command(), oldCommand);
    EXPECT_EQ(statement->Command()->Connection(), session->ConnectionObject());
    EXPECT_EQ(dataSet->RecordSet()->Command()->Connection(), session->ConnectionObject());
    EXPECT_EQ(session->StatementClientCount(), 1);
    EXPECT_TRUE(session->HasClient(dataSet.get()));
}

// Resetting the unique pointer destroys the session. This sets each client's Connection to nullptr
// and disconnects once at the server.
TEST_F(SessionTest, FreeingTheSessionDetachesItsClients) {
    FakeServer server;
    auto session = NewSession(server);
    auto statement = platform::NewUnownedComponent<TDASQL>();
    auto dataSet = platform::NewUnownedComponent<TDADataSet>();
    statement->SetConnection(session.get());
    dataSet->SetConnection(session.get());
    session->Connect();
    session.reset();
    EXPECT_EQ(statement->Connection(), nullptr);
    EXPECT_EQ(dataSet->Connection(), nullptr);
    EXPECT_EQ(server.Count("disconnect"), 1);
}

// ---------------------------------------------------------------- log-on prompt and dialog

class ScriptedDialog : public TCustomConnectDialog {
public:
    using TCustomConnectDialog::TCustomConnectDialog;
    // Returned by RegistryPath, so each test reads and writes only its own key.
    AnsiString Path;
    // Added to the list by FillServerList in this order, which the history test then finds as
    // Server1, Server2 and so on.
    std::vector<AnsiString> Servers;
    // What the log-on form does: connect (OK) or not (cancel).
    bool Accept = true;
    // Snapshot of the connection's log-on values when the form would show, after the dialog has
    // applied any stored values.
    AnsiString SeenUser, SeenPassword, SeenServer;

    AnsiString RegistryPath() const override { return Path; }
    void FillServerList(platform::TStrings& list) override {
        for (const auto& s : Servers) list.Add(s);
    }

protected:
    // Records the values and then behaves like the form: on cancel it returns mrCancel without
    // connecting; otherwise it calls PerformConnect and returns mrOk.
    int RunLogOnForm() override {
        SeenUser = Connection()->Username();
        SeenPassword = Connection()->Password();
        SeenServer = Connection()->Server();
        if (!Accept) return platform::mrCancel;
        Connection()->PerformConnect();
        return platform::mrOk;
    }
};

class TitledApplication : public platform::IDBApplication {
public:
    // Matches the subkey name that Store writes under, Connect\SetrixTest.
    AnsiString GetTitle() override { return "SetrixTest"; }
    void SetTitle(const AnsiString&) override {}
    void ProcessMessages() override {}
};

class DialogTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        platform::SetDBApplication(std::make_shared<TitledApplication>());
        // The process id and test name keep keys apart between runs and tests. The trailing
        // backslash lets "Connect" and similar names be appended directly.
        path = "\\SOFTWARE\\SetrixTest\\LogOn" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    }
    void TearDown() override {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        // The trailing backslash is cut before RemoveKey.
        registry.RemoveKey(path.substr(0, path.size() - 1));
        platform::SetDBApplication(nullptr);
        ScreenFixture::TearDown();
    }
    // Creates the key if it is missing (the true argument) and writes the stored user and server.
    // A failed ASSERT here returns only from Store.
    void Store(const AnsiString& user, const AnsiString& server) {
        platform::TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.EnterKey(path + "Connect\\SetrixTest", true));
        registry.PutString("Username", user);
        registry.PutString("Server", server);
    }
    AnsiString path;
};

// The stored user scott always replaces the session's user, and the stored server orcl replaces
// test. The password survives only with SavePassword on and a session user equal to the stored one
// ignoring case. So "adams" with save gives an empty password, "SCOTT" with save keeps tiger, and
// "scott" without save gives an empty password.
TEST_F(DialogTest, StoredUserNameWinsAndThePasswordFollowsSavePassword) {
    struct Case {
        const char* sessionUser;
        bool savePassword;
        const char* expectedPassword;
    } cases[] = {{"scott", false, ""}, {"adams", true, ""}, {"SCOTT", true, "tiger"}, {"scott", true, "tiger"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionUser + std::string(c.savePassword ? " save" : ""));
        // Rewritten for every case, so each case starts from scott and orcl.
        Store("scott", "orcl");
        FakeServer server;
        auto session = NewSession(server);
        auto dialog = platform::NewUnownedComponent<ScriptedDialog>();
        dialog->Path = path;
        dialog->SetSavePassword(c.savePassword);
        session->SetUsername(c.sessionUser);
        session->SetPassword("tiger");
        session->SetServer("test");
        session->SetConnectDialog(dialog.get());
        session->SetLoginPrompt(true);
        session->Connect();
        EXPECT_EQ(dialog->SeenUser, "scott");
        EXPECT_EQ(dialog->SeenPassword, c.expectedPassword);
        EXPECT_EQ(dialog->SeenServer, "orcl");
        EXPECT_TRUE(session->Connected());
    }
}

// Execute is called directly on a dialog bound to the session. The history gets the servers from
// FillServerList as Server1 to Server3 with no Server4. The per-application key gets Username and
// Server but no Password.
TEST_F(DialogTest, ALogOnWritesTheServerHistoryButNoPassword) {
    FakeServer server;
    auto session = NewSession(server);
    auto dialog = platform::NewUnownedComponent<ScriptedDialog>();
    dialog->Path = path;
    dialog->Servers = {"A", "B", "C"};
    dialog->SetConnection(session.get());
    session->SetUsername("scott");
    session->SetPassword("tiger");
    session->SetServer("A");
    platform::TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.MakeKey(path + "Connect"));
    ASSERT_TRUE(dialog->Execute());
    ASSERT_TRUE(registry.EnterKey(path + "Connect", false));
    EXPECT_EQ(registry.GetString("Server1"), "A");
    EXPECT_EQ(registry.GetString("Server2"), "B");
    EXPECT_EQ(registry.GetString("Server3"), "C");
    EXPECT_FALSE(registry.ValueExists("Server4"));
    ASSERT_TRUE(registry.EnterKey(path + "Connect\\SetrixTest", false));
    EXPECT_EQ(registry.GetString("Username"), "scott");
    EXPECT_EQ(registry.GetString("Server"), "A");
    EXPECT_FALSE(registry.ValueExists("Password"));
}

// On cancel the dialog has still shown the stored user adams. Connect throws a silent EAbort, and
// the session's own log-on values are put back unchanged.
TEST_F(DialogTest, ACancelledLogOnRestoresTheValuesAndAbortsSilently) {
    Store("adams", "prod");
    FakeServer server;
    auto session = NewSession(server);
    auto dialog = platform::NewUnownedComponent<ScriptedDialog>();
    dialog->Path = path;
    dialog->Accept = false;
    session->SetUsername("scott");
    session->SetPassword("tiger");
    session->SetServer("orcl");
    session->SetConnectDialog(dialog.get());
    session->SetLoginPrompt(true);
    EXPECT_THROW(session->Connect(), platform::EAbort);
    EXPECT_EQ(dialog->SeenUser, "adams");
    EXPECT_EQ(session->Username(), "scott");
    EXPECT_EQ(session->Password(), "tiger");
    EXPECT_EQ(session->Server(), "orcl");
    EXPECT_FALSE(session->Connected());

    auto alone = platform::NewUnownedComponent<ScriptedDialog>();
    // A dialog with no connection refuses to execute and raises a database error.
    ExpectDatabaseError([&] { alone->Execute(); }, "Connection is not defined");
}

// SetConnectDialog registers the session as a user of the dialog. Freeing the dialog clears the
// session's ConnectDialog to nullptr.
TEST_F(DialogTest, FreeingADialogLeavesItsSessionsWithout) {
    FakeServer server;
    auto session = NewSession(server);
    auto dialog = platform::NewUnownedComponent<ScriptedDialog>();
    session->SetConnectDialog(dialog.get());
    EXPECT_EQ(dialog->ConnectionUserCount(), 1);
    dialog.reset();
    EXPECT_EQ(session->ConnectDialog(), nullptr);
}

// The label set defaults to English, and each set loads its own caption and cancel text. Writing
// one text switches the set to lsCustom; the other texts stay as the last set loaded them, French
// here.
TEST(ConnectDialog, LabelSetsLoadTheirTextsAndAWrittenTextMakesTheSetCustom) {
    auto dialog = platform::NewUnownedComponent<TCustomConnectDialog>();
    EXPECT_EQ(dialog->LabelSet(), lsEnglish);
    EXPECT_EQ(dialog->Caption(), "Connect");
    EXPECT_EQ(dialog->CancelButton(), "Cancel");
    struct Case {
        TLabelSet set;
        const char* caption;
        const char* cancel;
    } cases[] = {{lsGerman, "Anmeldung", "Abbrechen"},
                 {lsRussian, "\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5", "\xCE\xF2\xEC\xE5\xED\xE0"},
                 {lsSpanish, "Conectar", "Cancelar"},
                 {lsFrench, "Ouverture de session", "Annuler"}};
    for (const Case& c : cases) {
        dialog->SetLabelSet(c.set);
        EXPECT_EQ(dialog->Caption(), c.caption);
        EXPECT_EQ(dialog->CancelButton(), c.cancel);
    }
    dialog->SetCaption("Log on");
    EXPECT_EQ(dialog->LabelSet(), lsCustom);
    EXPECT_EQ(dialog->Caption(), "Log on");
    EXPECT_EQ(dialog->CancelButton(), "Annuler");
}

// ---------------------------------------------------------------- wait cursor

using WaitCursorTest = ScreenFixture;

// Trace: two background starts make a count of 2, and the first crDefault leaves 1, so the cursor
// stays on background. crSQLWait then shows, and the crDefault that follows falls back to
// background without counting down. The next crDefault brings the count to 0 and shows crDefault,
// and -11 is ignored.
TEST_F(WaitCursorTest, BackgroundCursorStaysUntilEveryOperationEnded) {
    SetWaitCursor(crBackground);
    SetWaitCursor(crBackground);
    SetWaitCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crBackground);
    // An end reported while the SQL-wait cursor shows does not count down.
    SetWaitCursor(crSQLWait);
    SetWaitCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crBackground);
    SetWaitCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crDefault);
    // Another cursor value changes nothing.
    SetWaitCursor(-11);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

// A non-blocking statement counts on the background cursor until its command reports the
// end; one that fails before the command has it (its parameters cannot be written) gives
// the cursor back itself.
TEST_F(WaitCursorTest, ANonBlockingStatementGivesTheBackgroundCursorBackHoweverItEnds) {
    // Both cases execute the same insert. The text value cannot become a date and fails before
    // reaching the server; the date runs. Either way the cursor ends at crDefault, and only one
    // statement is recorded at the server.
    FakeServer server;
    auto session = NewSession(server);
    auto statement = platform::NewUnownedComponent<TDASQL>();
    statement->SetConnection(session.get());
    statement->NonBlocking = true;
    statement->SetSQLText("insert into t values (:d)");
    session->Connect();
    WaitCursorTimerCheck(true);  // no SQL-wait cursor left from the log-on
    ASSERT_EQ(ScreenCursor(), crDefault);
    const struct {
        Variant value;
        bool fails;
    } cases[] = {{Variant(AnsiString("not a date")), true},
                 {Variant::FromDateTime(platform::EncodeDate(2003, 5, 17)), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fails ? "failing" : "running");
        platform::TParam& param = statement->Params().ParamByName("d");
        param.SetValue(c.value);
        param.SetDataType(platform::ftDate);
        bool failed = false;
        // Any std::exception counts as a failure here, whatever its type.
        try {
            statement->Execute();
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(ScreenCursor(), crDefault);
    }
    EXPECT_EQ(server.Executed.size(), 1u);
}

// The first crSQLWait starts the hold timer. A second one while it runs, and
// WaitCursorTimerCheck(false), do not release the cursor. The 60 ms sleep outlasts the hold the
// test's name states.
TEST_F(WaitCursorTest, TheSQLWaitCursorIsHeldAtLeastThirtyMilliseconds) {
    SetWaitCursor(crSQLWait);
    EXPECT_TRUE(WaitCursorTimerRunning());
    SetWaitCursor(crSQLWait);
    WaitCursorTimerCheck(false);
    EXPECT_EQ(ScreenCursor(), crSQLWait);
    Sleep(60);
    // The timer of the main thread's message loop lets it go.
    MSG message;
    const DWORD start = GetTickCount();
    // The 2000 ms bound turns a timer that never fires into a failed test instead of a hang.
    // Unsigned subtraction of tick counts stays correct across a wraparound.
    while (WaitCursorTimerRunning() && GetTickCount() - start < 2000) {
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
        Sleep(5);
    }
    EXPECT_FALSE(WaitCursorTimerRunning());
    EXPECT_EQ(ScreenCursor(), crDefault);
}

// With WaitCursorEnabled off, the cursor does not change. From another thread there is no change
// and no timer starts. WaitCursorEnabled is set back to true before the thread part and left that
// way.
TEST_F(WaitCursorTest, OnlyTheMainThreadAndOnlyWhenEnabled) {
    WaitCursorEnabled = false;
    SetWaitCursor(crSQLWait);
    EXPECT_EQ(ScreenCursor(), crDefault);
    WaitCursorEnabled = true;
    HANDLE thread = CreateThread(
        nullptr, 0, [](void*) WINAPI -> DWORD {
            SetWaitCursor(crSQLWait);
            return 0;
        },
        nullptr, 0, nullptr);
    // The test waits for the thread to end, so its call has finished before the checks.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_FALSE(WaitCursorTimerRunning());
}

}  // namespace
}  // namespace oracle
