/*
 * Tests the OCI command class in two parts. The first part checks SQL text normalisation and
 * placeholder scanning without a server. The second part uses the OCICommandTest fixture, where
 * each test creates its own tables, runs statements through the Run helper and drops the tables
 * again. Run creates a command from a connection, lets a callback bind parameters after SetSQL has
 * scanned the placeholders, executes, and returns the rows-processed property. Derived fixtures
 * set a library or server name before calling the base SetUp, so the same checks also run under
 * those settings. The final tests run commands in the background and check that their end events
 * and errors come back to the test's own thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oracle/core/Blob.h"
#include "oracle/oci/OCICommand.h"
#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraLob.h"
#include "oracle/oci/OraParamDesc.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/ScopeExit.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/support/CommaLocale.h"

namespace oracle {
namespace {

using testing::PumpUntilDone;

using platform::Variant;

TEST(NormalizeSQL, LineEndsOutsideStringLiterals) {
    const struct {
        const char* text;
        const char* normalized;
    } cases[] = {
        {"SELECT *\r\nFROM DUAL", "SELECT *\nFROM DUAL"},
        {"A\rB", "A\nB"},
        {"'x\r\ny'\r\n", "'x\r\ny'\n"},
        {"A -- it's\r\n'B\r'", "A -- it's\n'B\r'"},
        {"/* '\r */ X\r", "/* '\n */ X\r"},
        {"/* c */", "/* c */"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // An offset of -1 passes through unchanged, so callers with no position to map can pass
        // it.
        int offset = -1;
        EXPECT_EQ(NormalizeSQL(c.text, offset), c.normalized) << c.text;
        EXPECT_EQ(offset, -1);
    }
}

// The offset starts as a position in the normalized text and comes back as the position in the
// caller's text. In "SELECT\r\n1 FROM X" one \r was dropped before position 10, so 10 becomes 11;
// "ABCDEF" has nothing to drop, so 3 stays 3.
TEST(NormalizeSQL, OffsetsMapBackToTheCallersText) {
    int offset = 10;
    NormalizeSQL("SELECT\r\n1 FROM X", offset);
    EXPECT_EQ(offset, 11);
    offset = 3;
    NormalizeSQL("ABCDEF", offset);
    EXPECT_EQ(offset, 3);
}

// Lists the command's parameter names in order. A leading double quote marks a name written in
// quotes, so an expectation like "\"Name" tells quoted names from plain ones.
std::vector<std::string> ParamNames(TOCICommand& command) {
    std::vector<std::string> names;
    for (int i = 0; i < command.ParamCount(); ++i) {
        auto* param = static_cast<TOraParamDesc*>(command.ParamAt(i));
        names.push_back((param->QuotedName() ? "\"" : "") + param->GetName());
    }
    return names;
}

// A placeholder repeated in other case (:a, :A) gives one parameter, and :begin is reported as
// BEGIN. The := assignment in a block is not a placeholder. Text in literals and comments, and the
// trigger's :new and :old references, add no parameters.
TEST(OCICommandParams, PlaceholdersOfTheText) {
    const struct {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :a OR B = :A", {"a"}},
        {"UPDATE T SET A = :1, B = :\"Name\" WHERE C = :begin", {"1", "\"Name", "BEGIN"}},
        {"BEGIN x := 1; :out := 2; END;", {"out"}},
        {"SELECT ':no' /* :nor */ FROM DUAL -- :neither", {}},
        {"CREATE TRIGGER TR BEFORE INSERT ON T FOR EACH ROW BEGIN :new.A := :old.A; END;", {}},
    };
    for (const auto& c : cases) {
        TOCICommand command;
        command.SetSQL(c.sql);
        EXPECT_EQ(ParamNames(command), c.names) << c.sql;
    }
    // With prScanParams switched off before SetSQL, the placeholder in the text creates no
    // parameter.
    TOCICommand command;
    ASSERT_TRUE(command.SetProp(prScanParams, Variant(false)));
    command.SetSQL("SELECT :a FROM DUAL");
    EXPECT_EQ(command.ParamCount(), 0);
}

// Without a connection, Prepare refuses, and cursor operations refuse before any cursor exists.
// Once an unconnected connection is attached, Prepare fails with a different message.
TEST(OCICommandParams, StateChecksWithoutASession) {
    TOCICommand command;
    command.SetSQL("SELECT 1 FROM DUAL");
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { command.Prepare(); }, "Session is not defined"},
        {[&] { command.CloseCursor(); }, "Cursor must be opened"},
        {[&] { command.GetRowId(); }, "Cursor must be opened"},
    };
    // A call that returns normally fails the test with its expected message, so a missing state
    // check cannot pass unnoticed.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    TOCIConnection connection;
    command.SetConnection(&connection);
    try {
        command.Prepare();
        ADD_FAILURE() << "not connected";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Session is not connected");
    }
}

// Adds helpers that run statements and bind parameters on the fixture's connection_, plus two
// checks shared by several fixtures.
class OCICommandTest : public testing::StandinLogOnTest {
protected:
    // Runs a statement; answers property 13 (rows processed).
    int Run(const std::string& sql, std::function<void(TOCICommand&)> bind = {}, int iterations = 1,
            TOCIConnection* connection = nullptr) {
        // The command is owned by this function and destroyed on return, so callers see results
        // only through bound parameters and the returned count.
        std::unique_ptr<TQdCommand> created = (connection ? connection : &connection_)->CreateCommand();
        auto& command = static_cast<TOCICommand&>(*created);
        command.SetSQL(sql);
        // Binding runs after SetSQL, so the parameters scanned from the text already exist for the
        // callback to find.
        if (bind) bind(command);
        command.Execute(iterations);
        Variant rows;
        command.GetProp(prRowsProcessed, rows);
        return rows.AsInteger();
    }

    // The name must be a placeholder of the command's text, because the parameter FindParam
    // returns is dereferenced directly.
    TOraParamDesc& Param(TOCICommand& command, const char* name) {
        return *static_cast<TOraParamDesc*>(command.FindParam(name));
    }

    // A PL/SQL table goes in with its elements and comes back with the block's.
    void CheckTableParameters() {
        std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
        auto& command = static_cast<TOCICommand&>(*created);
        command.SetSQL(
            "BEGIN :total := 0; FOR i IN 1 .. :t.COUNT LOOP :total := :total + :t(i); :t(i) := :t(i) * 10; END LOOP; "
            "END;");
        // The block sums the elements into :total and multiplies each element by ten. With 1, 2
        // and 3 going in, total is 6 and the elements come back as 10, 20 and 30.
        auto& table = Param(command, "t");
        table.SetIsTable(true);
        table.SetParamType(pdInputOutput);
        table.SetValue(Variant::ArrayOf({Variant(1), Variant(2), Variant(3)}));
        auto& total = Param(command, "total");
        total.SetDataType(dtInteger);
        total.SetParamType(pdOutput);
        command.Execute(1);
        // Output items are indexed from 1.
        EXPECT_EQ(total.GetItemAsInteger(1), 6);
        EXPECT_EQ(*table.CurrentElementCount(), 3u);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(table.GetItemAsInteger(i), 10 * i) << i;
    }

    // LONG parameters in both directions: a long input value is stored and read back whole
    // into an output parameter, next to a short input value and a null one.
    void CheckLongParameters() {
        // The suffix gives each fixture that runs this check its own table name.
        const std::string table = "OCI_CMD_LONGIO" + testing::UniqueNameSuffix();
        Run("CREATE TABLE " + table + " (N NUMBER, L LONG)");
        std::string text(150000, 'x');
        // Every thousandth character is replaced by a letter cycling through the alphabet;
        // position 27000, for example, gets 'a' + 27 % 26 = 'b'. A piece that is lost, repeated or
        // out of order therefore changes the value read back.
        for (size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('a' + i / 1000 % 26);
        // Blobs are shared objects, so the test releases each one explicitly once its runs are
        // done.
        TBlob* input = NewShared<TBlob>();
        TBlob* output = NewShared<TBlob>();
        const auto longParam = [&](TOCICommand& c, const char* name, uint8_t direction, TBlob* blob) {
            auto& param = Param(c, name);
            param.SetDataType(dtMemo);
            param.SetParamType(direction);
            param.SetObject(blob);
        };
        input->SetAsString(text);
        EXPECT_EQ(Run("INSERT INTO " + table + " VALUES (1, :l)", [&](TOCICommand& c) { longParam(c, "l", pdInput, input); }),
                  1);
        // The cleared blob stores a null LONG in row 2, which the later UPDATE ... WHERE L IS NULL
        // finds as exactly one row.
        input->Clear();
        EXPECT_EQ(Run("INSERT INTO " + table + " VALUES (2, :l)", [&](TOCICommand& c) { longParam(c, "l", pdInput, input); }),
                  1);
        input->SetAsString("short");
        // Seeding the output with stale text shows that the read replaces the blob's content
        // instead of appending to it or keeping it.
        output->SetAsString("stale");
        TBlob* echo = NewShared<TBlob>();
        Run("BEGIN SELECT L INTO :o FROM " + table + " WHERE N = 1; :e := :i || '!'; END;", [&](TOCICommand& c) {
            longParam(c, "o", pdOutput, output);
            longParam(c, "i", pdInput, input);
            longParam(c, "e", pdOutput, echo);
        });
        EXPECT_EQ(output->AsString(), text);
        EXPECT_EQ(echo->AsString(), "short!");
        // The input blob is unchanged after the run, so the input direction does not write back.
        EXPECT_EQ(input->AsString(), "short");
        echo->Release();
        EXPECT_EQ(Run("UPDATE " + table + " SET N = 3 WHERE L IS NULL"), 1);
        // Reading the null LONG of row 3 must empty the output blob, leaving size 0 instead of the
        // stale text.
        output->SetAsString("stale");
        Run("BEGIN SELECT L INTO :o FROM " + table + " WHERE N = 3; END;",
            [&](TOCICommand& c) { longParam(c, "o", pdOutput, output); });
        EXPECT_EQ(output->GetSize(), 0u);
        input->Release();
        output->Release();
        Run("DROP TABLE " + table);
    }
};

// The reader session checks what the main session committed: its update sees the row only if the
// insert was committed.
TEST_F(OCICommandTest, AutoCommitAfterDmlAndRowCounts) {
    TOCIConnection reader;
    LogOn(reader);
    Run("CREATE TABLE OCI_CMD_AC (N NUMBER)");
    EXPECT_EQ(Run("INSERT INTO OCI_CMD_AC VALUES (1)"), 1);
    EXPECT_EQ(Run("UPDATE OCI_CMD_AC SET N = 2", {}, 1, &reader), 1);  // the insert was committed
    // Four more inserts make five rows, and the following update counts all of them.
    for (int i = 0; i < 4; ++i) Run("INSERT INTO OCI_CMD_AC VALUES (3)");
    EXPECT_EQ(Run("UPDATE OCI_CMD_AC SET N = 5"), 5);
    // With auto-commit off, the delete stays in the open transaction. The rollback then restores
    // all five rows, which the reader deletes afterwards.
    connection_.SetProp(prAutoCommit, Variant(false));
    EXPECT_EQ(Run("DELETE FROM OCI_CMD_AC"), 5);
    connection_.Rollback();  // the delete was not committed
    connection_.SetProp(prAutoCommit, Variant(true));
    EXPECT_EQ(Run("DELETE FROM OCI_CMD_AC WHERE N = 5", {}, 1, &reader), 5);
    Run("DROP TABLE OCI_CMD_AC");
}

// Prepare puts the cursor into the prepared state and fixes the statement type. Preparing again
// without Unprepare is refused.
TEST_F(OCICommandTest, StatementTypesAndPreparedState) {
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    command.SetSQL("SELECT * FROM DUAL");
    command.Prepare();
    EXPECT_TRUE(command.GetPrepared());
    EXPECT_EQ(command.GetCursorState(), csPrepared);
    EXPECT_EQ(command.SQLType(), SQL_SELECT);
    EXPECT_TRUE(command.RowsReturned());
    try {
        command.Prepare();
        ADD_FAILURE() << "prepared twice";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Cursor has been opened");
    }
    // Unprepare returns the cursor to inactive, so the command can take new text and be prepared
    // again.
    command.Unprepare();
    EXPECT_EQ(command.GetCursorState(), csInactive);
    command.SetSQL("BEGIN NULL; END;");
    command.Prepare();
    EXPECT_EQ(command.SQLType(), SQL_PLSQL);
    try {
        // CheckRowsReturned raises for a statement type that yields no rows, here a PL/SQL block.
        command.CheckRowsReturned();
        ADD_FAILURE() << "a block returns no rows";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "SQL statement doesn't return rows");
    }
    command.Unprepare();
}

TEST_F(OCICommandTest, BoundValuesReachTheServer) {
    Run("CREATE TABLE OCI_CMD_BIND (N NUMBER, S VARCHAR2(20), D DATE, F NUMBER)");
    // The date carries a time of day, so the UPDATE's D = :d match also shows that hours and
    // minutes survive binding.
    const platform::TDateTime when = platform::EncodeDate(2001, 1, 15) + platform::EncodeTime(12, 30, 0, 0);
    const auto bindAll = [&](TOCICommand& command) {
        Param(command, "n").SetValue(Variant(int32_t{42}));
        Param(command, "s").SetValue(Variant("forty-two"));
        Param(command, "d").SetValue(Variant::FromDateTime(when));
        Param(command, "f").SetValue(Variant(2.5));
    };
    EXPECT_EQ(Run("INSERT INTO OCI_CMD_BIND VALUES (:n, :s, :d, :f)", bindAll), 1);
    // The same four values must match the inserted row exactly, which gives a count of 1.
    EXPECT_EQ(Run("UPDATE OCI_CMD_BIND SET N = N WHERE N = :n AND S = :s AND D = :d AND F = :f", bindAll), 1);
    // A null parameter without a type binds as a null text.
    EXPECT_EQ(Run("UPDATE OCI_CMD_BIND SET S = :s", [&](TOCICommand& c) { Param(c, "s").SetNull(true); }), 1);
    EXPECT_EQ(Run("DELETE FROM OCI_CMD_BIND WHERE S IS NULL"), 1);
    try {
        Run("INSERT INTO OCI_CMD_BIND (N) VALUES (:n)", [&](TOCICommand& c) {
            auto& param = Param(c, "n");
            // An untyped, non-null parameter cannot be bound, and the error names the parameter.
            param.SetDataType(dtUnknown);
            param.SetNull(false);
        });
        ADD_FAILURE() << "an untyped value is refused";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown type of parameter n");
    }
    Run("DROP TABLE OCI_CMD_BIND");
}

// The client converts between numbers and texts where a value's type and its buffer's
// differ; a real client's conversions ignore the C locale that the host's process, and with
// it the client, runs under, and so do the stand-in's.
using OCICommandConversions = OCICommandTest;
TEST_F(OCICommandConversions, NumbersAndTextsConvertTheSameWhateverTheRuntimesLocale) {
    // The assertion stops the test if the scoped locale could not be put into effect; the guard
    // object ends its effect when the test leaves.
    testsupport::ScopedCommaLocale hostLocale;
    ASSERT_TRUE(hostLocale.InEffect());
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    command.SetSQL("BEGIN :f := '-0.002877'; :t := 2.5; END;");
    auto& number = Param(command, "f");
    number.SetDataType(dtFloat);
    number.SetParamType(pdOutput);
    auto& text = Param(command, "t");
    text.SetDataType(dtString);
    text.SetSize(20);
    text.SetParamType(pdOutput);
    command.Execute(1);
    // The text '-0.002877' becomes exactly that double, and 2.5 becomes the text "2.5" with a
    // point, even with the host locale switched.
    EXPECT_EQ(number.GetItemAsFloat(1), -0.002877);
    EXPECT_EQ(text.GetItemAsString(1), "2.5");

    // Setting new text rescans the placeholders, so the parameter's type and direction are set
    // again before the second run.
    command.SetSQL("BEGIN :f := '2.5x'; END;");
    Param(command, "f").SetDataType(dtFloat);
    Param(command, "f").SetParamType(pdOutput);
    try {
        command.Execute(1);
        ADD_FAILURE() << "a text with more than a number is not one";
    } catch (const platform::Exception& e) {
        // Only the first nine characters, the error code, are compared, so the message text after
        // it may vary.
        EXPECT_EQ(std::string(e.what()).substr(0, 9), "ORA-01722");
    }
}

// Each iteration takes the array element at its index. An array shorter than the iteration count
// is refused, and the final DELETE still counting 3 rows shows that the refused run inserted
// nothing.
TEST_F(OCICommandTest, ArrayDmlNeedsLongEnoughTables) {
    Run("CREATE TABLE OCI_CMD_ARRAY (N NUMBER)");
    EXPECT_EQ(Run(
                  "INSERT INTO OCI_CMD_ARRAY VALUES (:n)",
                  [&](TOCICommand& c) { Param(c, "n").SetValue(Variant::ArrayOf({Variant(1), Variant(2), Variant(3)})); },
                  3),
              3);
    try {
        Run("INSERT INTO OCI_CMD_ARRAY VALUES (:n)",
            [&](TOCICommand& c) { Param(c, "n").SetValue(Variant::ArrayOf({Variant(1), Variant(2)})); }, 3);
        ADD_FAILURE() << "two values for three iterations";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "n parameter must be array with length 3");
    }
    EXPECT_EQ(Run("DELETE FROM OCI_CMD_ARRAY"), 3);
    Run("DROP TABLE OCI_CMD_ARRAY");
}

TEST_F(OCICommandTest, ParseErrorsKeepTheirOffsetInTheCallersText) {
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    command.SetSQL("  SELECT\r\nNO_SUCH_COLUMN FROM DUAL");
    try {
        command.Execute(1);
        ADD_FAILURE() << "the column is missing";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 904);
    }
    // A failed execution leaves the cursor inactive rather than prepared.
    EXPECT_EQ(command.GetCursorState(), csInactive);
    Variant offset;
    ASSERT_TRUE(command.GetProp(prErrorOffset, offset));
    // The client points at the column in "SELECT\nNO_SUCH_COLUMN FROM DUAL" (offset 7); the
    // caller's text has two blanks and a carriage return more before it.
    EXPECT_EQ(offset.AsInteger(), 10);
}

TEST_F(OCICommandTest, RowIdOfTheInsertedRow) {
    Run("CREATE TABLE OCI_CMD_ROWID (N NUMBER)");
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    command.SetSQL("INSERT INTO OCI_CMD_ROWID VALUES (1)");
    // Each execution of the prepared statement reports its own row, also after the
    // statement was closed and prepared again.
    std::vector<std::string> rowids;
    for (int preparation = 0; preparation < 2; ++preparation) {
        command.Prepare();
        for (int execution = 0; execution < 2; ++execution) {
            command.Execute(1);
            rowids.push_back(command.GetRowId());
        }
        command.Unprepare();
    }
    for (size_t i = 0; i < rowids.size(); ++i) {
        // Each rowid is an 18-character text that differs from all earlier ones. Deleting by each
        // finds exactly one row, so all four executions inserted their own row.
        EXPECT_EQ(rowids[i].size(), 18u) << rowids[i];
        for (size_t j = 0; j < i; ++j) EXPECT_NE(rowids[i], rowids[j]);
        EXPECT_EQ(Run("DELETE FROM OCI_CMD_ROWID WHERE ROWID = :r",
                      [&](TOCICommand& c) { Param(c, "r").SetValue(Variant(rowids[i])); }),
                  1);
    }
    Run("DROP TABLE OCI_CMD_ROWID");
}

// The 150000-character value is bound as a LONG input both to insert it and as the WHERE value.
// The update counting one row shows the whole value arrived in both runs.
TEST_F(OCICommandTest, LongValuesTravelInPieces) {
    Run("CREATE TABLE OCI_CMD_LONG (N NUMBER, L LONG)");
    TBlob* blob = NewShared<TBlob>();
    std::string text(150000, 'x');
    for (size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('a' + i / 1000 % 26);
    blob->SetAsString(text);
    EXPECT_EQ(Run("INSERT INTO OCI_CMD_LONG VALUES (1, :l)",
                  [&](TOCICommand& c) {
                      auto& param = Param(c, "l");
                      param.SetDataType(dtMemo);
                      param.SetParamType(pdInput);
                      param.SetObject(blob);
                  }),
              1);
    EXPECT_EQ(Run("UPDATE OCI_CMD_LONG SET N = 2 WHERE L = :l", [&](TOCICommand& c) {
                  auto& param = Param(c, "l");
                  param.SetDataType(dtMemo);
                  param.SetParamType(pdInput);
                  param.SetObject(blob);
              }),
              1);
    blob->Release();
    Run("DROP TABLE OCI_CMD_LONG");
}

TEST_F(OCICommandTest, LobParametersMoveTheirValue) {
    Run("CREATE TABLE OCI_CMD_LOB (ID NUMBER, BODY CLOB)");
    TOraLob* written = NewShared<TOraLob>();
    written->SetAsString("hello, large object");
    // Returns a binder that attaches the given LOB to :body with the given direction. The binder
    // captures the LOB pointer, and the LOB stays owned by the test.
    const auto bindLob = [](TOraLob* lob, uint8_t direction) {
        return [lob, direction](TOCICommand& c) {
            auto& param = *static_cast<TOraParamDesc*>(c.FindParam("body"));
            param.SetDataType(dtOraClob);
            param.SetParamType(direction);
            param.SetObject(lob);
        };
    };
    // With an input direction, the RETURNING locator is written from the LOB's content, so the
    // empty CLOB receives the text.
    EXPECT_EQ(Run("INSERT INTO OCI_CMD_LOB VALUES (1, EMPTY_CLOB()) RETURNING BODY INTO :body",
                  bindLob(written, pdInput)),
              1);
    TOraLob* read = NewShared<TOraLob>();
    // With an output direction, the returned locator's content is read into the second LOB.
    EXPECT_EQ(Run("UPDATE OCI_CMD_LOB SET ID = 2 RETURNING BODY INTO :body", bindLob(read, pdOutput)), 1);
    EXPECT_EQ(read->AsString(), "hello, large object");
    try {
        // The input/output direction is refused for LOB parameters.
        Run("UPDATE OCI_CMD_LOB SET ID = 3 RETURNING BODY INTO :body", bindLob(read, pdInputOutput));
        ADD_FAILURE() << "an input/output LOB";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Lob parameter should be Input or Output");
    }
    written->Release();
    read->Release();
    Run("DROP TABLE OCI_CMD_LOB");
}

TEST_F(OCICommandTest, RefCursorParametersBecomeTheFetchCursor) {
    TOraCursor* refCursor = NewShared<TOraCursor>();
    {
        std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
        auto& command = static_cast<TOCICommand&>(*created);
        command.SetSQL("BEGIN OPEN :c FOR SELECT 41 + 1 FROM DUAL; END;");
        auto& param = Param(command, "c");
        param.SetDataType(dtCursor);
        param.SetObject(refCursor);
        command.Execute(1);
        // Executing the block opens the cursor behind the parameter, so it is already executed and
        // holds a result set.
        EXPECT_EQ(refCursor->State(), csExecuted);
        // SetCursor makes the ref cursor the command's fetch cursor, so the command now reports
        // rows.
        command.SetCursor(refCursor);
        EXPECT_EQ(command.Cursor(), refCursor);
        EXPECT_TRUE(command.RowsReturned());
        int32_t value = 0;
        OCIDefine* define = nullptr;
        // The value is fetched through the client's entry points directly. Column 1 is defined as
        // an integer buffer on the cursor's statement handle, and one row is fetched.
        ASSERT_EQ(Oci.OCIDefineByPos(refCursor->OCIStmt(), &define, connection_.ErrorHandle(), 1, &value, sizeof value,
                                     SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT),
                  OCI_SUCCESS);
        EXPECT_EQ(Oci.OCIStmtFetch(refCursor->OCIStmt(), connection_.ErrorHandle(), 1, OCI_FETCH_NEXT, OCI_DEFAULT),
                  OCI_SUCCESS);
        EXPECT_EQ(value, 42);
        // Clearing the cursor drops the command's reference, leaving only the test's own, which
        // Release then gives up.
        command.SetCursor(nullptr);
        EXPECT_NE(command.Cursor(), refCursor);
        EXPECT_EQ(refCursor->RefCount(), 1);
    }
    refCursor->Release();
}

TEST_F(OCICommandTest, PlsqlTableParameters) { CheckTableParameters(); }

TEST_F(OCICommandTest, LongParametersThroughTheCallbacks) { CheckLongParameters(); }

// A client without dynamic binds asks for the values of data-at-execution binds (and hands
// out what a block returns to them) through status 99 and the piece information calls.
oci::sword OCI_CALL NoBindCallbacks(oci::OCIBind*, oci::OCIError*, void*, oci::OCICallbackInBind, void*,
                                    oci::OCICallbackOutBind) {
    return oci::OCI_SUCCESS;
}

TEST_F(OCICommandTest, LongParametersThroughNeedDataStatuses) {
    // The override replaces the dynamic-bind entry for this test's scope, so the long check runs
    // without bind callbacks.
    testing::TEntryOverride<oci::OCIBindDynamicProc> noCallbacks(Oci.OCIBindDynamic, NoBindCallbacks);
    CheckLongParameters();
}

class OCI7CommandTest : public OCICommandTest {
protected:
    void SetUp() override {
        // The library name is set before calling the base SetUp, so that set-up sees it.
        library_ = "ociw32.dll";
        OCICommandTest::SetUp();
    }
};

TEST_F(OCI7CommandTest, StatementsOfTheVersion7Interface) {
    Run("CREATE TABLE OCI_CMD_SEVEN (N NUMBER, S VARCHAR2(10))");
    const auto bind = [&](TOCICommand& c) {
        Param(c, "n").SetValue(Variant(int32_t{7}));
        Param(c, "s").SetValue(Variant("seven"));
    };
    EXPECT_EQ(Run("INSERT INTO OCI_CMD_SEVEN VALUES (:n, :s)", bind), 1);
    EXPECT_EQ(Run("UPDATE OCI_CMD_SEVEN SET N = 8 WHERE N = :n AND S = :s", bind), 1);
    try {
        Run("SELECT * FROM NO_SUCH_TABLE");
        ADD_FAILURE() << "the table is missing";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 942);
        EXPECT_EQ(e.Message().rfind("ORA-00942", 0), 0u);
    }
    Run("DROP TABLE OCI_CMD_SEVEN");
}

// A version 8 connection to an Oracle7 server: strings of at most 2000 bytes, and statements
// on the version 7 level through the log-on data area the client makes of the session.
class OCIOracle7ServerTest : public OCICommandTest {
protected:
    void SetUp() override {
        // The server name is set before calling the base SetUp, so that set-up sees it.
        server_ = "SETRIX_SEVEN";
        OCICommandTest::SetUp();
    }
};

TEST_F(OCIOracle7ServerTest, StatementsOfTheVersion7LevelOverTheSession) {
    // The connection reports level 2 while its statements report level 1, and strings are limited
    // to 2000 bytes.
    EXPECT_EQ(connection_.OCIVersion(), 2);
    EXPECT_EQ(connection_.StatementOCIVersion(), 1);
    Variant maxSize;
    ASSERT_TRUE(connection_.GetProp(prMaxStringSize, maxSize));
    EXPECT_EQ(maxSize.AsInteger(), 2000);

    const std::string table = "OCI_SEVEN_SERVER" + testing::UniqueNameSuffix();
    Run("CREATE TABLE " + table + " (N NUMBER(9), S VARCHAR2(2000), L LONG)");
    const std::string text(2000, 's');
    TBlob* blob = NewShared<TBlob>();
    blob->SetAsString(std::string(70000, 'l'));
    EXPECT_EQ(Run("INSERT INTO " + table + " VALUES (:n, :s, :l)",
                  [&](TOCICommand& c) {
                      EXPECT_EQ(c.OCIVersion(), 2);  // until prepared
                      Param(c, "n").SetValue(Variant(int32_t{1}));
                      Param(c, "s").SetValue(Variant(text));
                      auto& l = Param(c, "l");
                      l.SetDataType(dtMemo);
                      l.SetParamType(pdInput);
                      l.SetObject(blob);
                  }),
              1);
    blob->Release();
    // On a client of two bytes per character a string parameter holds half as many bytes.
    connection_.SetProp(prCharLength, Variant(2));
    // Per the expectations below, this second row keeps only 999 of the 2000 characters.
    EXPECT_EQ(Run("INSERT INTO " + table + " (N, S) VALUES (2, :s)",
                  [&](TOCICommand& c) { Param(c, "s").SetValue(Variant(text)); }),
              1);
    // Restoring one byte per character keeps the setting from affecting the rest of the test.
    connection_.SetProp(prCharLength, Variant(1));

    // Auto-commit ran through the session: another session sees the rows.
    TOCIConnection other;
    LogOn(other);
    // The other session reads through a record set whose command reports level 1, fetching each
    // row into one record buffer.
    std::unique_ptr<TQdRecordSet> created = other.CreateRecordSet();
    auto& rows = static_cast<TOCIRecordSet&>(*created);
    rows.SetSQL("SELECT N, LENGTH(S) SL, L FROM " + table + " ORDER BY N");
    rows.Open();
    EXPECT_EQ(rows.OCICommand()->OCIVersion(), 1);
    TRecordBuffer record = rows.AllocRecBuf();
    const struct {
        int n;
        int stringLength;
        size_t longLength;
    } expected[] = {{1, 2000, 70000}, {2, 999, 0}};
    for (const auto& e : expected) {
        // The buffer is refilled for each row, and Eof is checked after each fetch; fields are
        // numbered from 1.
        rows.GetNextRecord(record.data());
        ASSERT_FALSE(rows.Eof());
        Variant value;
        rows.GetFieldAsVariant(1, record.data(), value);
        EXPECT_EQ(value.AsInteger(), e.n);
        rows.GetFieldAsVariant(2, record.data(), value);
        EXPECT_EQ(value.AsInteger(), e.stringLength);
        // The LONG column comes back as a blob: 70000 bytes for the first row, and empty for the
        // second, which never set L.
        EXPECT_EQ(rows.GetBlob(3, record.data())->GetSize(), e.longLength);
    }
    rows.Close();
    other.Disconnect();

    try {
        // Errors still carry the numeric code and a message that starts with the ORA code.
        Run("SELECT * FROM NO_SUCH_TABLE");
        ADD_FAILURE() << "the table is missing";
    } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), 942);
        EXPECT_EQ(e.Message().rfind("ORA-00942", 0), 0u) << e.Message();
    }
    Run("DROP TABLE " + table);
}

TEST_F(OCI7CommandTest, PlsqlTableParameters) { CheckTableParameters(); }

TEST_F(OCI7CommandTest, LongParametersThroughPieceRequests) { CheckLongParameters(); }

TEST_F(OCI7CommandTest, ArrayDmlNeedsLongEnoughTables) {
    const std::string table = "OCI_CMD_ARRAY7" + testing::UniqueNameSuffix();
    Run("CREATE TABLE " + table + " (N NUMBER)");
    // Builds a binder that holds its own copy of the items, so the array outlives the call that
    // built the binder.
    const auto values = [&](std::vector<Variant> items) {
        return [&, items](TOCICommand& c) { Param(c, "n").SetValue(Variant::ArrayOf(items)); };
    };
    EXPECT_EQ(Run("INSERT INTO " + table + " VALUES (:n)", values({Variant(1), Variant(2), Variant(3)}), 3), 3);
    try {
        Run("INSERT INTO " + table + " VALUES (:n)", values({Variant(1), Variant(2)}), 3);
        ADD_FAILURE() << "two values for three iterations";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "n parameter must be array with length 3");
    }
    EXPECT_EQ(Run("DELETE FROM " + table), 3);
    Run("DROP TABLE " + table);
}

}  // namespace
}  // namespace oracle

namespace oracle {
namespace {

TEST_F(OCICommandTest, NonBlockingExecutionsReportOnTheOwnerThread) {
    Run("CREATE TABLE OCI_CMD_BACKGROUND (N NUMBER)");
    std::vector<std::string> reported;
    // Errors that no caller waits for go to the application's handler. This handler collects their
    // messages, and the scope-exit guard removes it however the test ends.
    platform::SetApplicationOnException(
        [&](platform::TComponent*, const std::exception& error) { reported.push_back(error.what()); });
    platform::TScopeExit noHandler([] { platform::SetApplicationOnException({}); });
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    ASSERT_TRUE(command.SetProp(prNonBlocking, Variant(true)));
    std::vector<bool> ends;
    DWORD endThread = 0;
    // The end event records whether the run succeeded and which thread reported it.
    command.AssignEvent(evAfterExecute, [&](const Variant& success) {
        ends.push_back(success.AsBoolean());
        endThread = GetCurrentThreadId();
    });

    command.SetSQL("INSERT INTO OCI_CMD_BACKGROUND VALUES (1)");
    command.Execute(1);
    // Pumps this thread's messages until the end event has fired, since the background run reports
    // back through them.
    PumpUntilDone([&] { return !ends.empty(); });
    EXPECT_EQ(ends, std::vector<bool>{true});
    // The end is reported on the test's thread, not on a worker's.
    EXPECT_EQ(endThread, GetCurrentThreadId());
    EXPECT_FALSE(command.Executing());
    // The connection's utility window exists after the first background run.
    const HWND window = connection_.UtilWindow();
    EXPECT_NE(window, nullptr);

    command.SetSQL("INSERT INTO NO_SUCH_TABLE VALUES (1)");
    command.Execute(1);
    PumpUntilDone([&] { return ends.size() == 2; });  // its failure is handled in the same report
    EXPECT_EQ(ends, (std::vector<bool>{true, false}));
    // The failure nobody waits for reaches the application's handler.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("ORA-00942", 0), 0u) << reported[0];
    EXPECT_EQ(connection_.UtilWindow(), window);  // the window serves every background run

    // An error the session's handler turned into the silent abort stays silent.
    connection_.AssignEvent(evConnectionError,
                            [](const Variant& argument) { ErrorReportOf(argument).Fail = false; });
    // The connection's error handler clears Fail, so this third run of the same failing insert
    // still ends with false but adds nothing to the application's handler.
    command.Execute(1);
    PumpUntilDone([&] { return ends.size() == 3; });
    EXPECT_EQ(ends.back(), false);
    EXPECT_EQ(reported.size(), 1u);
    connection_.AssignEvent(evConnectionError, {});

    command.SetProp(prNonBlocking, Variant(false));
    EXPECT_EQ(Run("DELETE FROM OCI_CMD_BACKGROUND"), 1);
    Run("DROP TABLE OCI_CMD_BACKGROUND");
}

TEST_F(OCICommandTest, NonBlockingNeedsAThreadSafeSession) {
    // With thread safety off, a non-blocking Execute throws at once. The end event still fires
    // with false, and no utility window is created.
    connection_.SetProp(prThreadSafety, Variant(false));
    std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
    auto& command = static_cast<TOCICommand&>(*created);
    command.SetProp(prNonBlocking, Variant(true));
    std::vector<bool> ends;
    command.AssignEvent(evAfterExecute, [&](const Variant& success) { ends.push_back(success.AsBoolean()); });
    command.SetSQL("SELECT * FROM DUAL");
    try {
        command.Execute(1);
        ADD_FAILURE() << "a session without thread safety runs nothing in the background";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Session must be Thread Safety");
    }
    EXPECT_EQ(ends, std::vector<bool>{false});
    EXPECT_EQ(connection_.UtilWindow(), nullptr);
}

TEST_F(OCICommandTest, ACommandFreedWhileItsEndIsPendingIsNotCalled) {
    bool ended = false;
    // Draining earlier messages first leaves this command's report as the only one in the queue.
    testing::PumpPending();
    {
        std::unique_ptr<TQdCommand> created = connection_.CreateCommand();
        created->SetProp(prNonBlocking, Variant(true));
        created->AssignEvent(evAfterExecute, [&](const Variant&) { ended = true; });
        created->SetSQL("SELECT * FROM DUAL");
        created->Execute(1);
        // The worker has ended once its report is in this thread's queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLPOSTMESSAGE);
        MSG report;
        // PM_NOREMOVE leaves the report queued, so it is still pending when the command is
        // destroyed at the end of the block.
        ASSERT_TRUE(PeekMessageA(&report, connection_.UtilWindow(), 0, 0, PM_NOREMOVE));
    }
    // Delivering the pending report after the command is gone must not run its end handler.
    testing::PumpPending();
    EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace oracle
