// MoveJourSh2Oracle: the card journal JOUR.SH of a data directory copied into a new Oracle
// table of the caller's naming, one row per record. The table is only ever new: an existing
// one is left as it is.
//
// The database is asked first (log-on, the table's existence). Then the journal is read
// whole, and only for that time does the move hold the editor alias's lock (with the
// dictionary installed); it lets the lock go before it sends a row. Talking to a slow or
// frozen server therefore holds up this move alone, never another program's use of the
// alias. The records are kept in memory meanwhile, some 60 bytes and the text line each: a
// million records take 100 to 200 MB. A directory where the dictionary cannot be installed
// is therefore found only after the database has answered.
//
// The table appears under its name whole or not at all: the rows fill a working table,
// which is committed and only then renamed to the caller's name. A move killed at any
// moment, or one that lost its server, leaves at most the working table, which the next
// move of the same name removes before it starts.
#include <optional>
#include <vector>

#include "btrieve/engines/QbTable.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSession.h"
#include "platform/Field.h"
#include "platform/FormatSettings.h"
#include "platform/TestPoints.h"
#include "platform/TextFile.h"
#include "setup/BtrieveDictionary.h"
#include "setup/BtrieveWorkspace.h"
#include "setup/Crc32.h"
#include "setup/ExportBoundary.h"
#include "setup/Exports.h"
#include "setup/JournalDate.h"
#include "setup/OracleAccess.h"

using namespace setrix;
using platform::AnsiString;

namespace {

constexpr int Failed = 0;
constexpr int Moved = 1;
constexpr int TableExists = 2;
constexpr int NoConnection = 3;
constexpr int NoJournal = 4;

// Field positions of JOUR.SH.
constexpr int DayNumber = 0;     // "Дата"
constexpr int SecondOfDay = 1;   // "Время"
constexpr int CardNumber = 2;    // "Номер карты"
constexpr int ClientNumber = 3;  // "ID клиента"
constexpr int TextLine = 4;      // "Строка"
constexpr int PersonnelId = 5;   // "ID персонала"

// The journal table's name as the caller gives it, pasted into the statements: a plain
// name, or an owner's plain name, a dot and a plain name. Nothing else is taken.
struct JournalTableName {
    AnsiString Owner;  // empty: the logged-on user's own table
    AnsiString Table;

    // The name as the statements give it, with its owner.
    AnsiString Qualified() const { return Owner.empty() ? Table : Owner + "." + Table; }
    // The table the rows are gathered in before it takes this name: in the same schema, so
    // that a rename gives it the name, and of a name that follows from this one, so that a
    // later move of the same name finds what a killed one left. The name's checksum keeps
    // it within the length of a plain name whatever the length of this one.
    JournalTableName Working() const {
        const AnsiString upper = platform::AnsiUpperCase(Table);
        const uint32_t crc = ~UpdateCRC32(0xFFFFFFFFu, upper.data(), upper.size());
        return {Owner, "STX_JOURNAL_MOVE_" + platform::IntToHex(crc, 8)};
    }
};

std::optional<JournalTableName> ParseTableName(const AnsiString& text) {
    const size_t dot = text.find('.');
    if (dot == AnsiString::npos) {
        if (!IsPlainIdentifier(text)) return std::nullopt;
        return JournalTableName{AnsiString(), text};
    }
    JournalTableName name{text.substr(0, dot), text.substr(dot + 1)};
    if (!IsPlainIdentifier(name.Owner) || !IsPlainIdentifier(name.Table)) return std::nullopt;
    return name;
}

// The existence check looks among the tables of the owner the name gives, the user's own
// tables when it gives none.
bool TableExistsAlready(oracle::TOraSession& session, const JournalTableName& name) {
    const AnsiString table = platform::AnsiUpperCase(name.Table);
    auto query = OpenQuery(session, name.Owner.empty()
                                        ? "SELECT COUNT(*) CNT FROM USER_TABLES WHERE TABLE_NAME='" + table + "'"
                                        : "SELECT COUNT(*) CNT FROM ALL_TABLES WHERE OWNER='" +
                                              platform::AnsiUpperCase(name.Owner) + "' AND TABLE_NAME='" +
                                              table + "'");
    return query->FieldNamed("CNT")->ReadAsInteger() != 0;
}

AnsiString CreateTableText(const AnsiString& table) {
    return "CREATE TABLE " + table + " \r\n" +
           "(   DATE_TIME DATE NOT NULL, \r\n"
           "    CARD_NUMBER NUMBER NOT NULL, \r\n"
           "    CLIENT_NUMBER NUMBER NOT NULL, \r\n"
           "    STROKA VARCHAR(100) NOT NULL, \r\n"
           "    PERSONNEL_ID NUMBER NOT NULL \r\n"
           ")";
}

// One record of JOUR.SH as its row gets it.
struct JournalRecord {
    platform::TDateTime Moment;
    // The numbers go over as numbers: their text form has 15 digits, one short of a card
    // number's.
    double Card, Client, Personnel;
    AnsiString Line;
};

// The database keeps an empty text as null, which the STROKA column refuses: an empty
// journal line goes over as one blank, so that the move does not stop at it.
AnsiString StoredTextLine(const AnsiString& line) { return line.empty() ? AnsiString(" ") : line; }

// Every record of the directory's JOUR.SH, read through the editor alias under its lock.
// A record without a valid moment stops the read.
std::vector<JournalRecord> ReadJournal(const AnsiString& directory) {
    BtrieveWorkspace workspace(directory, BtrieveWorkspace::TAccess::AliasName);
    if (!workspace.Prepared()) throw platform::Exception("The dictionary cannot be installed in " + directory);
    btrieve::TQbTable& journal = workspace.Table("JOUR.SH");
    journal.OpenDataSet();
    platform::FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    auto field = [&](int position) { return journal.Fields().FieldAt(position); };
    std::vector<JournalRecord> records;
    for (journal.MoveToFirst(); !journal.Eof(); journal.MoveToNext()) {
        records.push_back({JournalDateTime(field(DayNumber)->ReadAsInteger(), field(SecondOfDay)->ReadAsInteger()),
                           field(CardNumber)->ReadAsFloat(), field(ClientNumber)->ReadAsFloat(),
                           field(PersonnelId)->ReadAsFloat(), StoredTextLine(field(TextLine)->ReadAsString())});
    }
    platform::TestPoint("journal-move.journal-read");
    return records;
}

// One row of the table per record, inserted through the query's insert text.
void InsertRows(oracle::TOraSession& session, const AnsiString& table, const std::vector<JournalRecord>& records) {
    auto rows = NewQuery(session, "SELECT DATE_TIME, CARD_NUMBER, CLIENT_NUMBER, STROKA, PERSONNEL_ID FROM " + table);
    platform::TStrings& insert = rows->SQLInsert();
    insert.Clear();
    insert.Add("INSERT INTO " + table);
    insert.Add("(DATE_TIME, CARD_NUMBER, CLIENT_NUMBER, STROKA, PERSONNEL_ID) VALUES ");
    insert.Add("(:DATE_TIME, :CARD_NUMBER, :CLIENT_NUMBER, :STROKA, :PERSONNEL_ID)");
    rows->ReadOnly = false;
    rows->OpenDataSet();
    auto column = [&](int index) { return rows->Fields().FieldAt(index); };
    for (const JournalRecord& record : records) {
        rows->BeginInsert();
        column(0)->WriteAsDateTime(record.Moment);
        column(1)->WriteAsFloat(record.Card);
        column(2)->WriteAsFloat(record.Client);
        column(3)->WriteAsString(record.Line);
        column(4)->WriteAsFloat(record.Personnel);
        rows->PostChanges();
    }
}

// A working table a killed move left is removed: whatever it holds may be incomplete. The
// server refuses to drop one that another move is filling right now (rows another session
// holds): this move then fails rather than take the table from under that one.
void RemoveLeftWorkingTable(oracle::TOraSession& session, const JournalTableName& working) {
    if (TableExistsAlready(session, working)) RunStatement(session, "DROP TABLE " + working.Qualified());
}

// A move that failed after creating its working table takes it away again where the server
// still answers; where it does not, the next move does.
void DropQuietly(oracle::TOraSession& session, const AnsiString& table) noexcept {
    try {
        session.Rollback();
    } catch (...) {
    }
    try {
        RunStatement(session, "DROP TABLE " + table);
    } catch (...) {
    }
}

// The rows in the working table, committed, and then the table under its name: nothing
// carries the name before every row is there.
void MoveRecords(oracle::TOraSession& session, const JournalTableName& name,
                 const std::vector<JournalRecord>& records) {
    const JournalTableName working = name.Working();
    RemoveLeftWorkingTable(session, working);
    RunStatement(session, CreateTableText(working.Qualified()));
    platform::TestPoint("journal-move.working-table-created");
    try {
        // One transaction for all the rows: a move that dies on the way leaves none of them.
        session.BeginTransaction();
        InsertRows(session, working.Qualified(), records);
        platform::TestPoint("journal-move.rows-sent");
        session.Commit();
        platform::TestPoint("journal-move.rows-committed");
        RunStatement(session, "ALTER TABLE " + working.Qualified() + " RENAME TO " + name.Table);
        platform::TestPoint("journal-move.renamed");
    } catch (...) {
        DropQuietly(session, working.Qualified());
        throw;
    }
}

}  // namespace

SETRIX_API int MoveJourSh2Oracle(const char* dataDirectory, const char* tableName, const char* user,
                                 const char* password, const char* server) {
    return Guarded(Failed, [&] {
        const AnsiString directory = DataDirectoryOf(PathArg(dataDirectory));
        if (!platform::FileExists(directory + "jour.sh")) return NoJournal;
        const std::optional<JournalTableName> name = ParseTableName(Arg(tableName));
        if (!name) return Failed;

        auto session = NewLogOnSession(Arg(user), Arg(password), Arg(server), TSysdbaRule::Off);
        try {
            session->OpenConnection();
        } catch (const platform::Exception&) {
            return NoConnection;
        }
        if (TableExistsAlready(*session, *name)) return TableExists;
        MoveRecords(*session, *name, ReadJournal(directory));
        return Moved;
    });
}
