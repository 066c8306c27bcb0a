// What each handler that a session's end runs may do, in each kind of end: the table in the
// README ("What the handlers of a session's end may do"), read from there and run cell by cell.
// A row is a handler (BeforeDisconnect, a dataset's BeforeClose and AfterClose while the end
// closes it, AfterExecute(false) of a statement the end stops, OnError during the end,
// AfterDisconnect), a column what the handler does; a cell names what it gets in a disconnect
// on the session's thread, in the end of a lost link, and in another thread's disconnect. Each
// cell runs in a process of its own under Wine's heap checks, and whatever the handler did,
// the end returns with nothing of the session running, the client holds what it held before
// and the heap is whole. The handlers an application writes for an ordinary close or
// disconnect used to be refused the session in the end: a row written in BeforeDisconnect, or
// cached updates applied in BeforeClose, were lost.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSession.h"
#include "platform/SysUtils.h"
#include "standins/oracle/client/StandinControl.h"
#include "tests/oracle/oci/ExecuteSent.h"
#include "tests/oracle/oci/SessionEndFixture.h"
#include "tests/support/HeapCheckedCases.h"

namespace oracle {
namespace {

using testing::ConnectRefused;
using testing::PumpPending;
using testing::PumpUntilDone;
using testing::TExecuteSent;
using testing::THeldWorkerExecute;
using testing::WorkRefused;

// ---------------------------------------------------------------- the README's table

enum class TEnd { Disconnect, LostLink, OtherThread };
enum class THandler { BeforeDisconnect, BeforeClose, AfterClose, StoppedExecute, OnError, AfterDisconnect };
enum class TAction {
    BlockingStatement,
    ExecuteStatement,
    OpenQuery,
    Commit,
    ApplyCachedUpdates,
    StartNonBlocking,
    ReopenDataSet,
    Connect,
    Disconnect,
    FreeDataSet,
    FreeSession
};

const std::map<std::string, TEnd> EndNames{
    {"disconnect", TEnd::Disconnect}, {"lost link", TEnd::LostLink}, {"other thread", TEnd::OtherThread}};
const std::map<std::string, THandler> HandlerNames{
    {"BeforeDisconnect", THandler::BeforeDisconnect},       {"BeforeClose", THandler::BeforeClose},
    {"AfterClose", THandler::AfterClose},                   {"AfterExecute(false)", THandler::StoppedExecute},
    {"OnError", THandler::OnError},                         {"AfterDisconnect", THandler::AfterDisconnect}};
const std::map<std::string, TAction> ActionNames{
    {"a blocking statement", TAction::BlockingStatement},
    {"ExecuteStatement", TAction::ExecuteStatement},
    {"open and read a query", TAction::OpenQuery},
    {"commit", TAction::Commit},
    {"apply cached updates", TAction::ApplyCachedUpdates},
    {"start non-blocking work", TAction::StartNonBlocking},
    {"reopen the dataset", TAction::ReopenDataSet},
    {"connect", TAction::Connect},
    {"disconnect", TAction::Disconnect},
    {"free the dataset", TAction::FreeDataSet},
    {"free the session", TAction::FreeSession}};
// What a cell may say a handler gets.
const char* const Outcomes[] = {"works", "nothing", "dead link", "stopped", "closed again", "refused",
                                "refused connect"};

// Named in the test's name and its failures.
void PrintTo(THandler handler, std::ostream* out) {
    for (const auto& [name, named] : HandlerNames)
        if (named == handler) *out << name;
}

struct TCell {
    THandler handler;
    TAction action;
    TEnd end;
    std::string handlerName;
    std::string actionName;
    std::string endName;
    std::string outcome;
    std::string Name() const { return handlerName + " / " + actionName + " / " + endName; }
};

std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(" \t`*");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t`*\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> TableCells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line.substr(line.find('|') + 1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trimmed(cell));
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

// A cell's text: an outcome for every end, then "; <end>: <outcome>" for each end that gets
// another ("works; lost link: dead link").
std::map<TEnd, std::string> CellOutcomes(const std::string& text) {
    std::map<TEnd, std::string> outcomes;
    std::stringstream in(text);
    std::string part;
    std::getline(in, part, ';');
    for (const auto& [name, end] : EndNames) outcomes[end] = Trimmed(part);
    while (std::getline(in, part, ';')) {
        const size_t colon = part.find(':');
        const auto end = EndNames.find(Trimmed(part.substr(0, colon)));
        if (colon == std::string::npos || end == EndNames.end()) {
            ADD_FAILURE() << "a cell names no end before its colon: " << text;
            continue;
        }
        outcomes[end->second] = Trimmed(part.substr(colon + 1));
    }
    for (const auto& [end, outcome] : outcomes)
        EXPECT_NE(std::find(std::begin(Outcomes), std::end(Outcomes), outcome), std::end(Outcomes))
            << "an outcome the table does not know: " << text;
    return outcomes;
}

// The table under the README's heading, every cell of it, for each end.
std::vector<TCell> ReadmeTable() {
    std::ifstream readme(SETRIX_README);
    EXPECT_TRUE(readme.good()) << "cannot read " << SETRIX_README;
    std::string line;
    // The table's lines, without the indent of the list item that holds it.
    const auto next = [&readme, &line] {
        if (!std::getline(readme, line)) return false;
        line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
        return true;
    };
    while (next() && line.find("What the handlers of a session's end may do") == std::string::npos) {
    }
    while (next() && line.rfind("| handler", 0) != 0) {
    }
    const std::vector<std::string> header = TableCells(line);
    std::vector<TAction> columns;
    for (size_t i = 1; i < header.size(); ++i) {
        const auto action = ActionNames.find(header[i]);
        if (action == ActionNames.end()) {
            ADD_FAILURE() << "a column the test does not know: " << header[i];
            return {};
        }
        columns.push_back(action->second);
    }
    EXPECT_EQ(columns.size(), ActionNames.size()) << "a column of the table is missing";
    next();  // the rule under the header
    std::vector<TCell> cells;
    size_t rows = 0;
    while (next() && line.rfind("|", 0) == 0) {
        const std::vector<std::string> row = TableCells(line);
        const auto handler = HandlerNames.find(row.at(0));
        if (handler == HandlerNames.end()) {
            ADD_FAILURE() << "a row the test does not know: " << row.at(0);
            continue;
        }
        ++rows;
        EXPECT_EQ(row.size(), columns.size() + 1) << "a row of another width: " << line;
        for (size_t i = 1; i < row.size() && i <= columns.size(); ++i)
            for (const auto& [end, outcome] : CellOutcomes(row[i])) {
                const auto endName = std::find_if(EndNames.begin(), EndNames.end(),
                                                  [end = end](const auto& named) { return named.second == end; });
                cells.push_back(TCell{handler->second, columns[i - 1], end, row.at(0), header[i], endName->first, outcome});
            }
    }
    EXPECT_EQ(rows, HandlerNames.size()) << "a row of the table is missing";
    return cells;
}

// ---------------------------------------------------------------- one cell

class OraEndHandlersTest : public testing::SessionEndTest, public ::testing::WithParamInterface<THandler> {
protected:
    // Rows a handler's work writes, each under an ID of its own; counted on the fixture's
    // session, another user's.
    int RowsWithId(int id) { return Count(*session_, table_, "ID = " + std::to_string(id)); }
    void RunCell(const TCell& cell);
};

constexpr int StatementRow = 10;
constexpr int ExecuteStatementRow = 11;
constexpr int CachedRow = 12;
constexpr int BackgroundRow = 13;

// What a handler's call raised, as the table names it; "" when it raised nothing.
std::string RaisedOutcome(const std::exception& error) {
    if (const auto* oracle = dynamic_cast<const EOraError*>(&error))
        if (oracle->ErrorCode() == 3113 || oracle->ErrorCode() == 3114) return "dead link";
    const std::string text = platform::TrimRight(error.what());
    if (text == WorkRefused) return "refused";
    if (text == ConnectRefused) return "refused connect";
    return "raised " + text;
}

void OraEndHandlersTest::RunCell(const TCell& cell) {
    auto owned = ConnectLinkUser();
    TOraSession* const session = owned.get();
    MakeRows(*session, 2, false);
    const orastandin::ClientCensus before = orastandin::ReadClientCensus();

    // The query the end closes; with a pending cached insert where its own close handler is
    // to apply it.
    const auto openWithACachedInsert = [](TOraQuery& cachedQuery) {
        cachedQuery.SetCachedUpdates(true);
        cachedQuery.OpenDataSet();
        cachedQuery.BeginAppend();
        cachedQuery.FieldNamed("ID")->WriteAsInteger(CachedRow);
        cachedQuery.FieldNamed("NAME")->WriteAsString("cached");
        cachedQuery.PostChanges();
    };
    auto query = Query(*session);
    const bool closingAppliesItsOwn = cell.action == TAction::ApplyCachedUpdates && cell.handler == THandler::BeforeClose;
    if (closingAppliesItsOwn)
        openWithACachedInsert(*query);
    else
        query->OpenDataSet();
    // The statement the end stops, for its report's handler.
    std::unique_ptr<TOraSQL> stopped;
    if (cell.handler == THandler::StoppedExecute)
        stopped = Statement(*session, "UPDATE " + table_ + " SET NAME = 'held' WHERE ID = 1", true);
    // What the handler makes.
    std::unique_ptr<TOraQuery> read;
    std::unique_ptr<TOraQuery> cached;
    std::unique_ptr<TOraSQL> background;
    std::vector<bool> backgroundReports;
    bool reportedInTheEnd = false;

    std::atomic<bool> ending{false};
    std::atomic<bool> acted{false};
    std::string outcome = "did not run";
    const auto act = [&] {
        if (!ending || acted.exchange(true)) return;
        try {
            switch (cell.action) {
                case TAction::BlockingStatement: {
                    // Committed as it runs: a log-off does not commit.
                    auto statement = Statement(
                        *session, "INSERT INTO " + table_ + " VALUES (" + std::to_string(StatementRow) + ", 'handler')",
                        false);
                    statement->SetAutoCommit(true);
                    statement->Execute();
                    outcome = "works";
                    break;
                }
                case TAction::ExecuteStatement:
                    session->ExecuteStatement(
                        "INSERT INTO " + table_ + " VALUES (" + std::to_string(ExecuteStatementRow) + ", 'handler')", {});
                    session->Commit();
                    outcome = "works";
                    break;
                case TAction::OpenQuery:
                    read = Query(*session);
                    read->OpenDataSet();
                    outcome = read->CountRecords() >= 2 ? "works" : "read " + std::to_string(read->CountRecords());
                    break;
                case TAction::Commit:
                    session->Commit();
                    outcome = "works";
                    break;
                case TAction::ApplyCachedUpdates:
                    if (!closingAppliesItsOwn) {
                        cached = Query(*session);
                        openWithACachedInsert(*cached);
                    }
                    (closingAppliesItsOwn ? query : cached)->Data()->CommitUpdates();
                    outcome = "works";
                    break;
                case TAction::StartNonBlocking:
                    background = Statement(
                        *session, "INSERT INTO " + table_ + " VALUES (" + std::to_string(BackgroundRow) + ", 'handler')",
                        true);
                    background->SetAutoCommit(true);
                    background->AfterExecute = [&](platform::TComponent&, bool success) {
                        backgroundReports.push_back(success);
                        if (ending && cell.handler != THandler::AfterDisconnect) reportedInTheEnd = true;
                    };
                    background->Execute();
                    // Once the end is over the statement runs on: its report comes to the
                    // thread that started the session's first background work when it
                    // dispatches its messages (another thread's end: that thread).
                    if (cell.handler == THandler::AfterDisconnect)
                        PumpUntilDone([&] { return !backgroundReports.empty(); });
                    outcome = "started";
                    break;
                case TAction::ReopenDataSet: {
                    const bool open = query->Active();
                    query->OpenDataSet();
                    outcome = open ? "nothing" : query->Active() ? "opened" : "not opened";
                    break;
                }
                case TAction::Connect: {
                    const bool connected = session->Connected();
                    session->Connect();
                    outcome = connected ? "nothing" : session->Connected() ? "works" : "not connected";
                    break;
                }
                case TAction::Disconnect:
                    session->Disconnect();
                    outcome = "nothing";
                    break;
                case TAction::FreeDataSet:
                    query.reset();
                    outcome = "works";
                    break;
                case TAction::FreeSession:
                    owned.reset();
                    outcome = "works";
                    break;
            }
        } catch (const std::exception& error) {
            outcome = RaisedOutcome(error);
        }
    };
    switch (cell.handler) {
        case THandler::BeforeDisconnect:
            session->BeforeDisconnect = [&](platform::TCustomConnection&) { act(); };
            break;
        case THandler::BeforeClose:
            query->BeforeClose = [&](platform::TDataSet&) { act(); };
            break;
        case THandler::AfterClose:
            query->AfterClose = [&](platform::TDataSet&) { act(); };
            break;
        case THandler::StoppedExecute:
            stopped->AfterExecute = [&](platform::TComponent&, bool success) {
                if (!success) act();
            };
            break;
        case THandler::OnError:
            session->OnError = [&](TCustomDAConnection&, const EDAError&, bool&) { act(); };
            break;
        case THandler::AfterDisconnect:
            session->AfterDisconnect = [&](platform::TCustomConnection&) { act(); };
            break;
    }

    // The end. A disconnect's OnError hears of the end's own failure: a log-off that fails.
    if (cell.handler == THandler::OnError && cell.end != TEnd::LostLink) Hook("logoff:1:fail:60");
    std::optional<TExecuteSent> sent;
    std::optional<THeldWorkerExecute> held;
    if (stopped) {
        // The server holds the execute for a disconnect, whose break ends it; for a lost link
        // the client holds it, since it sends one call of a connection at a time and the
        // rollback that loses the link must reach the server.
        if (cell.end == TEnd::LostLink) {
            held.emplace();
            stopped->Execute();
            held->AwaitHolding();
        } else {
            sent.emplace();
            Hook("execute:1:hold");
            stopped->Execute();
            sent->Await();
        }
    }
    std::string raised;
    ending = true;
    try {
        switch (cell.end) {
            case TEnd::Disconnect:
                session->Disconnect();
                break;
            case TEnd::OtherThread:
                raised = DisconnectFromAnotherThread(*session);
                break;
            case TEnd::LostLink:
                if (stopped) {
                    // A rollback takes no lock: it goes beside the held execute, and the end
                    // it asks for runs at once, inside its report.
                    Hook("rollback:1:drop");
                    session->Rollback();
                } else {
                    // A blocking statement's: the end waits until the statement has unwound.
                    auto lost = Statement(*session, "UPDATE " + table_ + " SET NAME = 'lost' WHERE ID = 2", false);
                    Hook("execute:1:drop");
                    lost->Execute();
                }
                break;
        }
    } catch (const EOraError& error) {
        raised = "ORA-" + std::to_string(error.ErrorCode());
    } catch (const platform::EAbort&) {
        raised = "abort";
    } catch (const std::exception& error) {
        raised = error.what();
    }
    ending = false;
    const bool sessionAlive = owned != nullptr;

    // What the end raised: a lost link's failing call the loss; a disconnect nothing, but the
    // failure of its log-off where OnError hears of one.
    std::string expectedRaise;
    if (cell.end == TEnd::LostLink)
        expectedRaise = "ORA-3113";
    else if (cell.handler == THandler::OnError)
        expectedRaise = cell.end == TEnd::OtherThread ? "ORA-00060: deadlock detected while waiting for resource" : "ORA-60";
    EXPECT_EQ(raised, expectedRaise) << "the end raised";

    // Nothing of the session runs once the end has returned, but what AfterDisconnect did on a
    // session logged on anew.
    const bool afterTheEnd = cell.handler == THandler::AfterDisconnect;
    if (sessionAlive && !afterTheEnd) {
        EXPECT_FALSE(session->Connected());
    }
    if (stopped) {
        EXPECT_FALSE(stopped->Executing());
    }
    if (background && !afterTheEnd) {
        EXPECT_FALSE(background->Executing());
    }
    if (read && !afterTheEnd) {
        EXPECT_FALSE(read->Active());
    }
    if (cached && !afterTheEnd) {
        EXPECT_FALSE(cached->Active());
    }
    if (background) PumpUntilDone([&] { return !background->Executing(); });
    PumpPending();
    if (background && outcome == "started") {
        EXPECT_EQ(backgroundReports.size(), 1u) << "the background statement reports once";
    }
    if (background && owned) {
        // The session's thread runs background work on the session afterwards, and hears of it.
        if (!session->Connected()) session->Connect();
        auto after = Statement(*session, "UPDATE " + table_ + " SET NAME = 'after' WHERE ID = 1", true);
        std::vector<bool> afterReports;
        after->AfterExecute = [&](platform::TComponent&, bool success) { afterReports.push_back(success); };
        after->Execute();
        PumpUntilDone([&] { return !afterReports.empty(); });
        EXPECT_EQ(afterReports, std::vector<bool>{true});
    }

    // What the handler got, as the table names it.
    switch (cell.action) {
        case TAction::BlockingStatement:
        case TAction::ExecuteStatement:
        case TAction::ApplyCachedUpdates: {
            const int id = cell.action == TAction::BlockingStatement  ? StatementRow
                           : cell.action == TAction::ExecuteStatement ? ExecuteStatementRow
                                                                      : CachedRow;
            const int rows = RowsWithId(id);
            if (outcome == "works" && rows != 1) outcome = "ran but wrote " + std::to_string(rows) + " rows";
            if (outcome != "works") {
                EXPECT_EQ(rows, 0) << "a refused handler's row";
            }
            break;
        }
        case TAction::StartNonBlocking:
            if (outcome == "started") outcome = reportedInTheEnd ? "stopped" : "works";
            if (outcome == "works") {
                EXPECT_EQ(backgroundReports, std::vector<bool>{true});
                EXPECT_EQ(RowsWithId(BackgroundRow), 1);
            }
            break;
        case TAction::ReopenDataSet:
            if (outcome == "opened") outcome = query && query->Active() ? "works" : "closed again";
            break;
        default:
            break;
    }
    EXPECT_EQ(outcome, cell.outcome) << cell.Name() << ": the end raised [" << raised << "]";

    // The session's clients go; the client then holds what it held before, and the heap is
    // whole.
    read.reset();
    cached.reset();
    background.reset();
    stopped.reset();
    query.reset();
    held.reset();
    if (owned) owned->Disconnect();
    owned.reset();
    PumpPending();
    ExpectNothingLeft(before);
    DropRows();
}

TEST_P(OraEndHandlersTest, EachCallGetsWhatTheTableSays) {
    std::vector<TCell> cells;
    for (const TCell& cell : ReadmeTable())
        if (cell.handler == GetParam()) cells.push_back(cell);
    ASSERT_FALSE(cells.empty());
    const std::optional<size_t> only =
        testsupport::HeapCheckedCase(cells.size(), [&](size_t i) { return cells[i].Name() + ": " + cells[i].outcome; });
    if (!only) return;
    const TCell& cell = cells.at(*only);
    SCOPED_TRACE(cell.Name());
    RunCell(cell);
}

std::string HandlerName(const ::testing::TestParamInfo<THandler>& info) {
    for (const auto& [name, handler] : HandlerNames)
        if (handler == info.param) {
            std::string identifier;
            for (char c : name)
                if (isalnum(static_cast<unsigned char>(c))) identifier += c;
            return identifier;
        }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Handlers, OraEndHandlersTest,
                         ::testing::Values(THandler::BeforeDisconnect, THandler::BeforeClose, THandler::AfterClose,
                                           THandler::StoppedExecute, THandler::OnError, THandler::AfterDisconnect),
                         HandlerName);

}  // namespace
}  // namespace oracle
