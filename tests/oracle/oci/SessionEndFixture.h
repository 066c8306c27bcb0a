// Fixture of the tests of a session's end around its datasets' work (the session end tests
// and the non-blocking soak): sessions through the client library a case's own process was
// started with (oci.dll by default), as a user whose calls the server and the client are
// made to fail or drop; a table of rows and the query the tests open over it; another
// thread's disconnect; the failures the application is told of; the client's census
// compared with what it was.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "platform/TextFile.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/OraQueryFixture.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle::testing {

// The refusals of an ending session.
inline constexpr const char* WorkRefused = "Cannot start work while the session is ending";
inline constexpr const char* ConnectRefused = "Cannot connect while the session is ending";

// An event the test's threads meet at, closed with the test.
class TSignal {
public:
    TSignal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    void Set() const { SetEvent(event_.Get()); }
    void Await() const { WaitForSingleObject(event_.Get(), INFINITE); }
    bool AwaitFor(DWORD milliseconds) const { return WaitForSingleObject(event_.Get(), milliseconds) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return event_.Get(); }

private:
    platform::THandleOwner event_;
};

class SessionEndTest : public OraQueryTest {
protected:
    // The client library of a case's own process.
    static constexpr const char* ClientVariable = "SETRIX_TEST_SESSION_END_CLIENT";

    void SetUp() override {
        OraQueryTest::SetUp();
        platform::SetApplicationOnException(
            [this](platform::TComponent*, const std::exception& error) { reported_.push_back(platform::TrimRight(error.what())); });
    }
    void TearDown() override {
        platform::SetApplicationOnException({});
        OraQueryTest::TearDown();
    }
    // What a case's own process is started with to log on through library.
    static std::vector<std::string> ThroughClient(const std::string& library) {
        return {std::string(ClientVariable) + "=" + library};
    }
    std::string ClientLibrary() const override {
        char library[64] = "oci.dll";
        GetEnvironmentVariableA(ClientVariable, library, sizeof library);
        return library;
    }
    // A server hook on the calls of the user's sessions alone.
    static void Hook(const std::string& hook, const std::string& user = LinkUser) {
        orastandin::InstallServerHook("SETRIX_TEST", hook + "@" + user);
    }

    // A table of rows (with a CLOB and an object column where the client has them), committed.
    void MakeRows(TOraSession& session, int rows, bool lobsAndObjects) {
        const std::string suffix = UniqueNameSuffix();
        table_ = "ORQ_ENDS" + suffix;
        point_ = "ORQ_ENDS_POINT" + suffix;
        if (lobsAndObjects) {
            Exec(session, "CREATE TYPE " + point_ + " AS OBJECT (X NUMBER(5), Y NUMBER(5))");
            Exec(session, "CREATE TABLE " + table_ + " (ID NUMBER(10), NAME VARCHAR2(30), DOC CLOB, P " + point_ + ")");
        } else {
            Exec(session, "CREATE TABLE " + table_ + " (ID NUMBER(10), NAME VARCHAR2(30))");
        }
        for (int id = 1; id <= rows; ++id) {
            const std::string n = std::to_string(id);
            Exec(session, "INSERT INTO " + table_ + " VALUES (" + n + ", 'row " + n + "'" +
                              (lobsAndObjects ? ", 'text of row " + n + "', " + point_ + "(" + n + ", 0)" : "") + ")");
        }
        // A dropped link rolls back what the session had not committed.
        session.Commit();
        lobsAndObjects_ = lobsAndObjects;
    }
    std::unique_ptr<TOraQuery> Query(TOraSession& session) {
        auto query = platform::NewUnownedComponent<TOraQuery>();
        query->SetSession(&session);
        query->SQL().AssignText("SELECT ID, NAME" + std::string(lobsAndObjects_ ? ", DOC, P" : "") + " FROM " + table_ +
                                " ORDER BY ID");
        query->SetFetchRows(2);
        query->SQLInsert().AssignText("INSERT INTO " + table_ + " (ID, NAME) VALUES (:ID, :NAME)");
        query->SQLRefresh().AssignText("WHERE ID = :ID");
        query->ReadOnly = false;
        return query;
    }
    std::unique_ptr<TOraSQL> Statement(TOraSession& session, const std::string& sql, bool nonBlocking) {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(&session);
        statement->SetNonBlocking(nonBlocking);
        statement->SetSQLText(sql);
        return statement;
    }
    // The client holds no more locators or object instances than before, has refused no call
    // and has been handed no instance twice.
    static void ExpectTheClientAsBefore(const orastandin::ClientCensus& before) {
        const orastandin::ClientCensus after = orastandin::ReadClientCensus();
        EXPECT_EQ(after.liveLocators, before.liveLocators);
        EXPECT_EQ(after.liveInstances, before.liveInstances);
        EXPECT_EQ(after.refusedCalls, before.refusedCalls);
        EXPECT_EQ(after.doubleFrees, before.doubleFrees);
    }
    // What a case leaves once its session's components are gone: the client holds what it
    // held before, nothing reached the application's exception handler, every heap is whole.
    void ExpectNothingLeft(const orastandin::ClientCensus& before) {
        ExpectTheClientAsBefore(before);
        EXPECT_EQ(reported_, std::vector<std::string>{});
        testsupport::ExpectHeapsWhole();
    }
    // Another thread disconnects the session while this one goes on dispatching its messages
    // (the end reports of the session's workers among them) until the disconnect has
    // returned; answers what the disconnect raised (nothing: empty).
    static std::string DisconnectFromAnotherThread(TOraSession& session) {
        std::string raised;
        std::atomic<bool> returned{false};
        const DWORD sessionsThread = GetCurrentThreadId();
        std::thread ending([&] {
            try {
                session.Disconnect();
            } catch (const std::exception& error) {
                raised = platform::TrimRight(error.what());
            }
            returned = true;
            PostThreadMessageA(sessionsThread, WM_NULL, 0, 0);
        });
        PumpUntilDone([&returned] { return returned.load(); });
        ending.join();
        return raised;
    }
    void DropRows(TOraSession& session) {
        Exec(session, "DROP TABLE " + table_);
        if (lobsAndObjects_) Exec(session, "DROP TYPE " + point_);
    }
    void DropRows() { DropRows(*ConnectLinkUser()); }

    std::string table_;
    std::string point_;
    bool lobsAndObjects_ = false;
    std::vector<std::string> reported_;
};

}  // namespace oracle::testing
