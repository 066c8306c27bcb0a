// Fixture of the Oracle dataset and query tests: a session logged on to the stand-in
// server, statements run on it, tables made and counted, queries created the way the
// installation exports create them, and the statement texts a monitor receives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oracle/core/DASQLMonitor.h"
#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/DBScreen.h"
#include "tests/oracle/oci/OciFixtures.h"

namespace oracle::testing {

class OraQueryTest : public OracleRegistryTest {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\" + ClientLibrary());
        session_ = Connect();
    }

    void TearDown() override {
        session_.reset();
        OracleRegistryTest::TearDown();
    }

    // The client library the sessions load (the first a process loads stays its client).
    virtual std::string ClientLibrary() const { return "oci.dll"; }

    // A session of its own; another user's where the server is to treat it apart (a hook).
    static std::unique_ptr<TOraSession> Connect(const std::string& user = "scott", const std::string& password = "tiger") {
        auto session = platform::NewUnownedComponent<TOraSession>();
        session->SetConnectPrompt(false);
        session->SetUsername(user);
        session->SetPassword(password);
        session->SetServer("SETRIX_TEST");
        session->Connect();
        return session;
    }

    // The user whose calls the server and the client are made to drop (sessions of its own,
    // so that the hooks fire for these tests only), logged on; another such user where a
    // hook must not outlive some part of a test (the server keeps a hook until it fires).
    static constexpr const char* LinkUser = "ORQ_LINK_LOST";
    static std::unique_ptr<TOraSession> ConnectLinkUser(const std::string& user = LinkUser) {
        try {
            Exec(*Connect("SYSTEM", "MANAGER"), "CREATE USER " + user + " IDENTIFIED BY LOST");
        } catch (const EOraError&) {  // made by an earlier run
        }
        return Connect(user, "LOST");
    }

    static void Exec(TOraSession& session, const std::string& sql) {
        auto statement = platform::NewUnownedComponent<TOraSQL>();
        statement->SetSession(&session);
        statement->SetSQLText(sql);
        statement->Execute();
    }
    void Exec(const std::string& sql) { Exec(*session_, sql); }

    // A table made afresh (dropped first when it exists).
    void MakeTable(const std::string& name, const std::string& columns) {
        try {
            Exec("DROP TABLE " + name);
        } catch (const EOraError&) {
        }
        Exec("CREATE TABLE " + name + " (" + columns + ")");
    }

    static int Count(TOraSession& session, const std::string& table, const std::string& where = "") {
        return session
            .ExecuteStatement("begin SELECT COUNT(*) INTO :Result FROM " + table + (where.empty() ? "" : " WHERE " + where) +
                                  "; end;",
                              {})
            .AsInteger();
    }

    // Posts a new row (ID 9, NAME "inserted") through the query's insert text.
    static void PostInsertedRow(TOraQuery& query) {
        query.BeginInsert();
        query.FieldNamed("ID")->WriteAsInteger(9);
        query.FieldNamed("NAME")->WriteAsString("inserted");
        query.PostChanges();
    }

    // A query without owner on the session, its text given as the exports give it.
    std::unique_ptr<TOraQuery> NewQuery(const std::string& sql) {
        auto query = platform::NewUnownedComponent<TOraQuery>();
        query->SetSession(session_.get());
        query->SQL().AssignText(sql);
        return query;
    }

    std::unique_ptr<TOraSession> session_;
};

// A screen whose cursor the wait cursor sets, for a test's time.
class TTestScreen {
public:
    TTestScreen() { platform::SetDBScreen(std::make_shared<TScreen>()); }
    ~TTestScreen() { platform::SetDBScreen(nullptr); }
    TTestScreen(const TTestScreen&) = delete;
    TTestScreen& operator=(const TTestScreen&) = delete;

private:
    struct TScreen : platform::IDBScreen {
        platform::TDBScreenCursor Cursor = platform::dcrDefault;
        platform::TDBScreenCursor GetCursor() override { return Cursor; }
        void SetCursor(platform::TDBScreenCursor cursor) override { Cursor = cursor; }
    };
};

// Captures the texts the monitor receives.
class TTextCapture {
public:
    TTextCapture() : monitor_(platform::NewUnownedComponent<TDASQLMonitor>()) {
        monitor_->OnSQL = [this](void*, const platform::AnsiString& text, TDATraceFlag) { texts_.push_back(text); };
        monitor_->SetOptions(moCustom);
        monitor_->SetActive(true);
    }
    bool Saw(const std::string& part) const {
        for (const std::string& text : texts_)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    // Every text, line breaks shown as \r and \n.
    std::string All() const {
        std::string all;
        for (const std::string& text : texts_) {
            for (char c : text) all += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
            all += "\n";
        }
        return all;
    }

private:
    std::unique_ptr<TDASQLMonitor> monitor_;
    std::vector<std::string> texts_;
};

}  // namespace oracle::testing
