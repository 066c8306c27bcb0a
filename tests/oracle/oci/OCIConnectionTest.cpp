#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciLoader.h"
#include "platform/DataSetTypes.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle {
namespace {

using testing::OracleRegistryTest;
using testing::ProgramFolder;

// The stand-in client found through OCIDLL, and the stand-in server's aliases.
class OCIConnectionTest : public OracleRegistryTest {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\" + library_);
    }

    void Logon(TOCIConnection& connection, const char* user, const char* password, const char* server = "SETRIX_TEST") {
        connection.SetUsername(user);
        connection.SetPassword(password);
        connection.SetServer(server);
        connection.Connect();
    }

    // Runs one statement on the connection's own handles (commands are another class).
    void Execute(TOCIConnection& connection, const std::string& sql) {
        OCIStmt* statement = AllocStatement(connection, sql);
        const sword status = Oci.OCIStmtExecute(connection.GetSvcCtx(), statement, connection.ErrorHandle(), 1, 0,
                                                nullptr, nullptr, OCI_DEFAULT);
        Oci.OCIHandleFree(statement, OCI_HTYPE_STMT);
        connection.Check(status);
    }

    int CountRows(TOCIConnection& connection, const std::string& table) {
        OCIStmt* statement = AllocStatement(connection, "SELECT COUNT(*) FROM " + table);
        int32_t count = -1;
        OCIDefine* define = nullptr;
        connection.Check(Oci.OCIDefineByPos(statement, &define, connection.ErrorHandle(), 1, &count, sizeof count,
                                            SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT));
        const sword status = Oci.OCIStmtExecute(connection.GetSvcCtx(), statement, connection.ErrorHandle(), 1, 0,
                                                nullptr, nullptr, OCI_DEFAULT);
        Oci.OCIHandleFree(statement, OCI_HTYPE_STMT);
        connection.Check(status);
        return count;
    }

    const char* library_ = "oci.dll";

private:
    OCIStmt* AllocStatement(TOCIConnection& connection, const std::string& sql) {
        void* statement = nullptr;
        connection.Check(Oci.OCIHandleAlloc(OciClient().Environment, &statement, OCI_HTYPE_STMT, 0, nullptr));
        connection.Check(Oci.OCIStmtPrepare(static_cast<OCIStmt*>(statement), connection.ErrorHandle(),
                                            reinterpret_cast<const OraText*>(sql.c_str()),
                                            static_cast<ub4>(sql.size() + 1), OCI_NTV_SYNTAX, OCI_DEFAULT));
        return static_cast<OCIStmt*>(statement);
    }
};

TEST_F(OCIConnectionTest, LogsOnAndOffWithTheVersion8Interface) {
    TOCIConnection connection;
    EXPECT_TRUE(connection.AutoCommit());
    EXPECT_TRUE(connection.ThreadSafety());
    Logon(connection, "scott", "tiger");
    EXPECT_TRUE(connection.GetConnected());
    EXPECT_EQ(connection.OCIVersion(), 2);
    EXPECT_EQ(connection.StatementOCIVersion(), 2);
    platform::Variant size;
    ASSERT_TRUE(connection.GetProp(prMaxStringSize, size));
    EXPECT_EQ(size.AsInteger(), 4000);
    EXPECT_NE(connection.GetSvcCtx(), nullptr);
    connection.Connect();  // connected already: nothing happens
    connection.Disconnect();
    EXPECT_FALSE(connection.GetConnected());
    connection.Disconnect();
}

TEST_F(OCIConnectionTest, LogOnFailuresLeaveTheConnectionClean) {
    const struct {
        const char* user;
        const char* password;
        const char* server;
        int32_t code;
    } cases[] = {{"scott", "wrong", "SETRIX_TEST", 1017},
                 {"scott", "tiger", "NO_SUCH_ALIAS", 12154},
                 // No user name: external credentials, which the server refuses (database
                 // credentials without a password would be refused with 1005).
                 {"", "", "SETRIX_TEST", 1017}};
    TOCIConnection connection;
    for (const auto& c : cases) {
        try {
            Logon(connection, c.user, c.password, c.server);
            ADD_FAILURE() << c.password << "@" << c.server << " logged on";
        } catch (const EOraError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", c.code);
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
            EXPECT_EQ(connection.LastErrorCode(), c.code);
        }
        EXPECT_FALSE(connection.GetConnected());
        EXPECT_EQ(connection.GetSvcCtx(), nullptr);
    }
    Logon(connection, "scott", "tiger");
    EXPECT_TRUE(connection.GetConnected());
}

TEST_F(OCIConnectionTest, SysdbaLogOn) {
    TOCIConnection connection;
    ASSERT_TRUE(connection.SetProp(prConnectMode, platform::Variant(static_cast<int32_t>(cmSysDBA))));
    Logon(connection, "SYS", "change_on_install");
    EXPECT_TRUE(connection.GetConnected());
}

TEST_F(OCIConnectionTest, CommitAndRollbackAreSeenByAnotherSession) {
    TOCIConnection writer, reader;
    Logon(writer, "scott", "tiger");
    Logon(reader, "scott", "tiger");
    Execute(writer, "CREATE TABLE OCI_CONN_TX (N NUMBER)");
    Execute(writer, "INSERT INTO OCI_CONN_TX VALUES (1)");
    EXPECT_EQ(CountRows(reader, "OCI_CONN_TX"), 0);
    writer.Commit();
    EXPECT_EQ(CountRows(reader, "OCI_CONN_TX"), 1);
    Execute(writer, "INSERT INTO OCI_CONN_TX VALUES (2)");
    writer.Rollback();
    EXPECT_EQ(CountRows(writer, "OCI_CONN_TX"), 1);
    Execute(writer, "INSERT INTO OCI_CONN_TX VALUES (3)");
    writer.StartTransaction();  // commits what is pending
    EXPECT_EQ(CountRows(reader, "OCI_CONN_TX"), 2);
    Execute(writer, "DROP TABLE OCI_CONN_TX");
    // Transactions of a closed connection do nothing.
    writer.Disconnect();
    writer.Commit();
    writer.Rollback();
}

TEST_F(OCIConnectionTest, OnErrorSeesErrorsAndMayTurnThemIntoTheSilentAbort) {
    TOCIConnection connection;
    int32_t seen = 0;
    bool keepFailing = true;
    ASSERT_TRUE(connection.AssignEvent(evConnectionError, [&](const platform::Variant& argument) {
        TDAErrorReport& report = ErrorReportOf(argument);
        seen = report.Error->ErrorCode();
        EXPECT_NE(dynamic_cast<const EOraError*>(report.Error), nullptr);
        EXPECT_TRUE(report.Fail);
        report.Fail = keepFailing;
    }));
    Logon(connection, "scott", "tiger");
    EXPECT_THROW(Execute(connection, "SELECT * FROM NO_SUCH_TABLE"), EOraError);
    EXPECT_EQ(seen, 942);
    keepFailing = false;
    seen = 0;
    EXPECT_THROW(Execute(connection, "SELECT * FROM NO_SUCH_TABLE"), platform::EAbort);
    EXPECT_EQ(seen, 942);
}

TEST_F(OCIConnectionTest, WarningsPassExceptCompilationErrors) {
    TOCIConnection connection;
    Logon(connection, "HOOKED", "HOOKED");
    orastandin::InstallServerHook("SETRIX_TEST", "execute:1:info:24344@HOOKED");
    try {
        Execute(connection, "CREATE TABLE OCI_CONN_INFO (A NUMBER)");
        ADD_FAILURE() << "ORA-24344 is raised";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 24344);
    }
    orastandin::InstallServerHook("SETRIX_TEST", "execute:1:info:28002@HOOKED");
    EXPECT_NO_THROW(Execute(connection, "DROP TABLE OCI_CONN_INFO"));
    EXPECT_EQ(connection.LastErrorCode(), 28002);
}

TEST_F(OCIConnectionTest, FailedLogOffStillReleasesEverything) {
    TOCIConnection connection;
    Logon(connection, "HOOKED", "HOOKED");
    orastandin::InstallServerHook("SETRIX_TEST", "logoff:1:fail:3113@HOOKED");
    try {
        connection.Disconnect();
        ADD_FAILURE() << "the log-off failure is reported";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 3113);
    }
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(connection.GetSvcCtx(), nullptr);
    Logon(connection, "HOOKED", "HOOKED");
    EXPECT_TRUE(connection.GetConnected());
}

// The service context, server and session handles of a session, as the client knows them.
std::vector<std::pair<void*, oci::ub4>> SessionHandles(TOCIConnection& connection) {
    void* server = nullptr;
    void* session = nullptr;
    Oci.OCIAttrGet(connection.GetSvcCtx(), oci::OCI_HTYPE_SVCCTX, &server, nullptr, oci::OCI_ATTR_SERVER,
                   connection.ErrorHandle());
    Oci.OCIAttrGet(connection.GetSvcCtx(), oci::OCI_HTYPE_SVCCTX, &session, nullptr, oci::OCI_ATTR_SESSION,
                   connection.ErrorHandle());
    return {{connection.GetSvcCtx(), oci::OCI_HTYPE_SVCCTX},
            {server, oci::OCI_HTYPE_SERVER},
            {session, oci::OCI_HTYPE_SESSION}};
}

// Disconnecting gives every handle of the session back to the client, also when the log-off
// fails; the client then refuses them as handles it no longer knows.
TEST_F(OCIConnectionTest, DisconnectReleasesTheSessionsHandles) {
    for (const bool failing : {false, true}) {
        TOCIConnection connection;
        Logon(connection, "HOOKED", "HOOKED");
        connection.GetLDA();  // an area of the version 7 functions, made of the session
        const auto handles = SessionHandles(connection);
        for (const auto& [handle, type] : handles) ASSERT_NE(handle, nullptr) << type;
        if (failing) orastandin::InstallServerHook("SETRIX_TEST", "logoff:1:fail:3113@HOOKED");
        try {
            connection.Disconnect();
            EXPECT_FALSE(failing);
        } catch (const EOraError& e) {
            EXPECT_TRUE(failing);
            EXPECT_EQ(e.ErrorCode(), 3113);
        }
        for (const auto& [handle, type] : handles)
            EXPECT_EQ(Oci.OCIHandleFree(handle, type), oci::OCI_INVALID_HANDLE) << type << " " << failing;
    }
}

TEST_F(OCIConnectionTest, ChangingTheCallLevelDisconnects) {
    TOCIConnection connection;
    Logon(connection, "scott", "tiger");
    connection.SetOCIVersion(2);
    EXPECT_TRUE(connection.GetConnected());
    connection.SetOCIVersion(1);
    EXPECT_FALSE(connection.GetConnected());
    try {
        connection.GetSvcCtx();
        ADD_FAILURE() << "a version 7 connection has no service context";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Need Oracle 8 Call Interface");
    }
    connection.SetOCIVersion(3);
    try {
        connection.Connect();
        ADD_FAILURE() << "call level 3 does not exist";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "OCI is not inizialized");
    }
    EXPECT_FALSE(connection.GetConnected());
}

// Whether another thread finds the connection's lock free: it tries without waiting and
// says whether it got in (giving the lock back at once).
bool FreeForAnotherThread(TOCIConnection& connection) {
    bool free = false;
    std::thread([&] {
        free = connection.TryLock();
        if (free) connection.Unlock();
    }).join();
    return free;
}

// Another thread waiting for the connection's lock; it notes when it got in.
class LockWaiter {
public:
    explicit LockWaiter(TOCIConnection& connection)
        : connection_(connection), thread_([this] {
              TConnectionLock lock(connection_);
              entered_ = true;
          }) {}
    ~LockWaiter() { Join(); }
    // Returns once the thread waits for the lock, as the lock counts its waiters (or, with a
    // lock that lets it pass, once it got in).
    void AwaitAttempt() {
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (!entered_ && connection_.LockWaiters() == 0 && GetTickCount64() < deadline) Sleep(1);
    }
    bool Entered() const { return entered_; }
    // Waits until it got in (and has gone again).
    bool Join() {
        if (thread_.joinable()) thread_.join();
        return entered_;
    }

private:
    TOCIConnection& connection_;
    std::atomic<bool> entered_{false};
    std::thread thread_;
};

TEST(ConnectionLock, SerialisesThreadsAndNestsOnOne) {
    TOCIConnection connection;
    EXPECT_TRUE(FreeForAnotherThread(connection));
    connection.Lock();
    connection.Lock();
    EXPECT_FALSE(FreeForAnotherThread(connection));
    connection.Unlock();
    // Still held: it was taken twice.
    EXPECT_FALSE(FreeForAnotherThread(connection));
    connection.Unlock();
    EXPECT_TRUE(FreeForAnotherThread(connection));

    // A thread that asks while the lock is held waits, and gets in once it is given back.
    connection.Lock();
    {
        LockWaiter waiter(connection);
        waiter.AwaitAttempt();
        EXPECT_EQ(connection.LockWaiters(), 1u);
        EXPECT_FALSE(waiter.Entered());
        connection.Unlock();
        EXPECT_TRUE(waiter.Join());
    }
    EXPECT_EQ(connection.LockWaiters(), 0u);

    // Without thread safety nothing is held.
    connection.SetProp(prThreadSafety, platform::Variant(false));
    connection.Lock();
    EXPECT_TRUE(FreeForAnotherThread(connection));
    EXPECT_TRUE(LockWaiter(connection).Join());
    connection.Unlock();
}

// A worker holding the connection's lock in a call the server keeps waiting (as a statement
// waiting for another session's row lock would) is stopped by breaking that call again and
// again until it has ended: StopThread returns with the worker ended, its call failed with
// ORA-01013 and the lock free. A worker used to be killed after a wait, inside the call,
// leaving the client's own locks held. Which call a stop breaks: the worker's own, and while
// the session ends whichever runs, not a call of the stopping thread itself.
TEST_F(OCIConnectionTest, StopThreadBreaksTheWorkersCallUntilItHasEnded) {
    TOCIConnection connection;
    Logon(connection, "HOOKED", "HOOKED");
    orastandin::InstallServerHook("SETRIX_TEST", "execute:1:hold@HOOKED");
    struct Context {
        TOCIConnection& connection;
        std::function<void()> heldCall;
        std::atomic<int> code{0};
    } context{connection, [this, &connection] { Execute(connection, "SELECT 1 FROM DUAL"); }};
    const platform::THandleOwner worker(CreateThread(
        nullptr, 0,
        [](LPVOID parameter) WINAPI -> DWORD {
            auto& context = *static_cast<Context*>(parameter);
            try {
                TConnectionLock lock(context.connection);
                context.heldCall();
            } catch (const EOraError& error) {
                context.code = error.ErrorCode();
            }
            return 0;
        },
        &context, 0, nullptr));
    // Held by the worker once another thread finds it taken.
    while (FreeForAnotherThread(connection)) Sleep(1);
    EXPECT_TRUE(connection.CallToBreakFor(worker.Get()));
    StopThread(connection, worker.Get());
    EXPECT_EQ(WaitForSingleObject(worker.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(context.code, 1013);
    EXPECT_TRUE(FreeForAnotherThread(connection));
    EXPECT_FALSE(connection.CallToBreakFor(worker.Get()));

    // Whose call a stop of the (ended) worker breaks, by who holds the lock, while the session
    // goes on and while it ends.
    enum THolder { nobody, thisThread, anotherThread };
    const struct {
        THolder holder;
        bool ending;
        bool broken;
    } cases[] = {{nobody, false, false},       {nobody, true, false},       {thisThread, false, false},
                 {thisThread, true, false},    {anotherThread, false, false}, {anotherThread, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "holder " << c.holder << ", ending " << c.ending);
        std::atomic<bool> held{false}, answered{false};
        std::thread other;
        if (c.holder == thisThread) connection.Lock();
        if (c.holder == anotherThread) {
            other = std::thread([&] {
                TConnectionLock otherLock(connection);
                held = true;
                while (!answered) Sleep(1);
            });
            while (!held) Sleep(1);
        }
        connection.SetEnding(c.ending);
        EXPECT_EQ(connection.CallToBreakFor(worker.Get()), c.broken);
        connection.SetEnding(false);
        answered = true;
        if (other.joinable()) other.join();
        if (c.holder == thisThread) connection.Unlock();
    }
}

// A worker waits for the connection's lock that the stopping thread holds: the stop is
// refused with its own error instead of waiting for good; with the thread's locks given
// back (as while the application's handlers run) the same stop lets the worker through and
// joins it.
TEST_F(OCIConnectionTest, StopThreadRefusesToWaitForAWorkerThatWaitsForItsLock) {
    TOCIConnection connection;
    Logon(connection, "scott", "tiger");
    struct Context {
        TOCIConnection& connection;
        platform::THandleOwner locked{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    } context{connection};
    std::optional<TConnectionLock> held;
    held.emplace(connection);
    const platform::THandleOwner worker(CreateThread(
        nullptr, 0,
        [](LPVOID parameter) WINAPI -> DWORD {
            auto& context = *static_cast<Context*>(parameter);
            const TConnectionLock lock(context.connection);
            SetEvent(context.locked.Get());
            return 0;
        },
        &context, 0, nullptr));
    while (connection.LockWaiters() == 0) Sleep(1);
    try {
        StopThread(connection, worker.Get());
        ADD_FAILURE() << "the stop is refused";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Cannot stop background work while holding a lock it may wait for");
    }
    EXPECT_EQ(WaitForSingleObject(context.locked.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    {
        const TLocksGivenBack givenBack;
        StopThread(connection, worker.Get());
    }
    EXPECT_EQ(WaitForSingleObject(worker.Get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(context.locked.Get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    held.reset();
}

class OCI7ConnectionTest : public OCIConnectionTest {
protected:
    void SetUp() override {
        library_ = "ociw32.dll";
        OCIConnectionTest::SetUp();
    }
};

TEST_F(OCI7ConnectionTest, LogsOnWithTheVersion7Interface) {
    TOCIConnection connection;
    Logon(connection, "scott", "tiger");
    EXPECT_EQ(connection.OCIVersion(), 1);
    EXPECT_EQ(connection.MaxStringSize(), 2000);
    EXPECT_NE(connection.GetLDA(), nullptr);
    EXPECT_TRUE(OCI7ThreadInitDone());
    connection.Commit();
    connection.Rollback();
    connection.Disconnect();
    EXPECT_FALSE(connection.GetConnected());
}

TEST_F(OCI7ConnectionTest, Version7ErrorTexts) {
    TOCIConnection connection;
    try {
        Logon(connection, "scott", "wrong");
        ADD_FAILURE() << "a wrong password logged on";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 1017);
        EXPECT_EQ(e.Message().rfind("ORA-01017", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().back(), '\n');
    }
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(connection.GetLDA(), nullptr);
}

// A client that fails every rollback with ORA-00600, and keeps the text of each log-on's last
// error as a version 7 client does: oerhms gives it for its code, with the arguments only the
// error itself carries, and the message of a code alone otherwise (for an area that never
// logged on). Where told, a worker's call fails with the same code after the rollback's
// answer, under the connection's lock as the library's calls run.
class TRollbackFailingClient {
public:
    TRollbackFailingClient(TOCIConnection& connection, bool workerFailsBeside)
        : rollback_(Oci.orol, &Rollback), errorText_(Oci.oerhms, &ErrorText) {
        connection_ = &connection;
        workerFailsBeside_ = workerFailsBeside;
        lastArea_ = nullptr;
    }
    TRollbackFailingClient(const TRollbackFailingClient&) = delete;
    TRollbackFailingClient& operator=(const TRollbackFailingClient&) = delete;

    static constexpr const char* RollbacksText = "ORA-00600: internal error code, arguments: [rollback]";
    static constexpr const char* WorkersText = "ORA-00600: internal error code, arguments: [worker]";
    static constexpr const char* Message = "ORA-00600: internal error code, arguments: []";

private:
    static sword OCI_CALL Rollback(Lda_Def* area) {
        Record(area, RollbacksText);
        if (workerFailsBeside_)
            std::thread([] {
                const TConnectionLock lock(*connection_);
                Record(connection_->GetLDA(), WorkersText);
            }).join();
        return -600;
    }
    static sword OCI_CALL ErrorText(Lda_Def* area, sb2 code, OraText* buffer, sword size) {
        const std::lock_guard<std::mutex> lock(guard_);
        const std::string text = area != nullptr && area == lastArea_ && code == -600 ? lastText_ : Message;
        const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), length);
        buffer[length] = 0;
        return static_cast<sword>(length);
    }
    static void Record(const Lda_Def* area, const std::string& text) {
        const std::lock_guard<std::mutex> lock(guard_);
        lastArea_ = area;
        lastText_ = text;
    }

    static inline TOCIConnection* connection_ = nullptr;
    static inline bool workerFailsBeside_ = false;
    static inline std::mutex guard_;
    static inline const Lda_Def* lastArea_ = nullptr;
    static inline std::string lastText_;
    testing::TEntryOverride<orolProc> rollback_;
    testing::TEntryOverride<oerhmsProc> errorText_;
};

// A version 7 rollback fails (it takes no lock). Alone on the connection it raises the text
// the client keeps for the log-on's last error, its own, arguments and all. Where a worker's
// call took the connection's lock and failed with the same code after the rollback's answer,
// that text is the worker's, and the rollback raises the message of its code instead: it
// used to raise the worker's text.
TEST_F(OCI7ConnectionTest, ARollbackRaisesItsOwnErrorTextAndNoWorkersText) {
    const struct {
        const char* beside;
        bool workerFails;
        const char* raised;
    } cases[] = {
        {"nothing", false, TRollbackFailingClient::RollbacksText},
        {"a worker's call failing with the same code", true, TRollbackFailingClient::Message},
    };
    TOCIConnection connection;
    Logon(connection, "scott", "tiger");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside);
        const TRollbackFailingClient client(connection, c.workerFails);
        try {
            connection.Rollback();
            ADD_FAILURE() << "the rollback fails";
        } catch (const EOraError& error) {
            EXPECT_EQ(error.ErrorCode(), 600);
            EXPECT_EQ(error.Message(), c.raised);
        }
    }
    connection.Disconnect();
}

}  // namespace
}  // namespace oracle
