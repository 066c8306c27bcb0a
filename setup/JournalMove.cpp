// MoveJourSh2Oracle: the card journal JOUR.SH of a data directory copied into a new Oracle
// table of the caller's naming, one row per record. The table is only ever new: an existing
// one is left as it is.
//
// The database is asked first (log-on, the table's existence). Then the journal is read
// whole, and only for that time does the move hold the editor alias's lock (with the
// dictionary installed); it lets the lock go before it sends a row. Talking to a slow or
// frozen server therefore holds up this move alone, never another program's use of the
// alias. The records wait meanwhile in a scratch file (JournalCopy) that the system deletes
// when the move ends, however it ends, and the rows go over one at a time from there, none
// kept once sent: the move's memory does not grow with the journal. The file lies in the
// user's temporary folder; where that folder takes no file, or fills, the copy goes on in
// the data directory, which the move writes into anyway. A directory where the dictionary
// cannot be installed is found only after the database has answered.
//
// The table appears under its name whole or not at all: the rows fill a working table of
// the move's own, which the rename to the caller's name commits. Each move holds its
// working table locked from its creation to the rename, which tells it from a dead move's:
// a move killed at any moment, or one that lost its server, leaves at most its working
// table, which every later move of the same name removes once the server has let go of
// the dead move's lock. Two moves of one name at once fill a table each; the one that
// renames its table first answers 1, and the other finds the name taken and answers 2.
#include <windows.h>

#include <bcrypt.h>

#include <memory>
#include <optional>
#include <vector>

#include "btrieve/engines/QbTable.h"
#include "oracle/oci/OraError.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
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
#include "setup/JournalCopy.h"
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

// The server's errors the working-table handling answers.
constexpr int32_t ResourceBusy = 54;  // another session holds a lock on the table
constexpr int32_t NoSuchTable = 942;
constexpr int32_t NameTaken = 955;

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
    // Another table of the same owner.
    JournalTableName Sibling(const AnsiString& table) const { return {Owner, table}; }
    // How the names of the tables the moves of this name gather their rows in begin: in the
    // same schema, so that a rename gives one of them the name, and alike for every move of
    // the name, so that a later move finds what dead ones left. The name's checksum keeps
    // them within the length of a plain name whatever the length of this one. (A move of
    // earlier versions named its table with this beginning alone.)
    AnsiString WorkingPrefix() const {
        const AnsiString upper = platform::AnsiUpperCase(Table);
        const uint32_t crc = ~UpdateCRC32(0xFFFFFFFFu, upper.data(), upper.size());
        return "STX_JOURNAL_MOVE_" + platform::IntToHex(crc, 8);
    }
};

// Letters and digits drawn at random: they make the name of a move's working table its own.
AnsiString RandomNameCharacters(size_t count) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<UCHAR> drawn(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, drawn.data(), static_cast<ULONG>(drawn.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw platform::Exception("No random numbers for a working table's name");
    AnsiString characters;
    for (UCHAR byte : drawn) characters += alphabet[byte % (sizeof alphabet - 1)];
    return characters;
}

// A name for a working table of this move's own: the names' common beginning, filled up to
// a plain name's length at random (36 to the fifth choices; the server refuses a name in
// use, and the move then draws another).
JournalTableName NewWorkingName(const JournalTableName& name) {
    const AnsiString prefix = name.WorkingPrefix();
    return name.Sibling(prefix + RandomNameCharacters(MaxPlainIdentifierLength - prefix.size()));
}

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

// The database keeps an empty text as null, which the STROKA column refuses: an empty
// journal line goes over as one blank, so that the move does not stop at it.
AnsiString StoredTextLine(const AnsiString& line) { return line.empty() ? AnsiString(" ") : line; }

// Every record of the directory's JOUR.SH, read through the editor alias under its lock
// into a copy that the move sends from once the lock is let go. A record without a valid
// moment stops the read.
std::unique_ptr<JournalCopy> ReadJournal(const AnsiString& directory) {
    // Where no place takes a scratch file the move fails before the alias is held.
    auto records = std::make_unique<JournalCopy>(
        std::vector<std::wstring>{platform::TemporaryFolder(), platform::AnsiToWide(directory)});
    BtrieveWorkspace workspace(directory, BtrieveWorkspace::TAccess::AliasName);
    if (!workspace.Prepared()) throw platform::Exception("The dictionary cannot be installed in " + directory);
    btrieve::TQbTable& journal = workspace.Table("JOUR.SH");
    journal.OpenDataSet();
    platform::FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    auto field = [&](int position) { return journal.Fields().FieldAt(position); };
    for (journal.MoveToFirst(); !journal.Eof(); journal.MoveToNext()) {
        records->Append({JournalDateTime(field(DayNumber)->ReadAsInteger(), field(SecondOfDay)->ReadAsInteger()),
                         field(CardNumber)->ReadAsFloat(), field(ClientNumber)->ReadAsFloat(),
                         field(PersonnelId)->ReadAsFloat(), StoredTextLine(field(TextLine)->ReadAsString())});
    }
    records->Rewind();
    platform::TestPoint("journal-move.journal-read");
    return records;
}

// One row of the table per record, each inserted by one execution of the same statement
// with the record's values bound as the fields of a query on the table would give them: a
// date-time, three floats (exact to the last digit of a card number) and a string of the
// column's 100 characters. Nothing keeps a row once it is sent.
void InsertRows(oracle::TOraSession& session, const AnsiString& table, JournalCopy& records) {
    auto insert = platform::NewUnownedComponent<oracle::TOraSQL>();
    insert->SetSession(&session);
    platform::TStrings& text = insert->SQL();
    text.Add("INSERT INTO " + table);
    text.Add("(DATE_TIME, CARD_NUMBER, CLIENT_NUMBER, STROKA, PERSONNEL_ID) VALUES ");
    text.Add("(:DATE_TIME, :CARD_NUMBER, :CLIENT_NUMBER, :STROKA, :PERSONNEL_ID)");
    oracle::TOraParam& moment = insert->ParamByName("DATE_TIME");
    oracle::TOraParam& card = insert->ParamByName("CARD_NUMBER");
    oracle::TOraParam& client = insert->ParamByName("CLIENT_NUMBER");
    oracle::TOraParam& line = insert->ParamByName("STROKA");
    oracle::TOraParam& personnel = insert->ParamByName("PERSONNEL_ID");
    line.SetSize(100);  // STROKA VARCHAR(100)
    for (oracle::TOraParam* param : {&moment, &card, &client, &line, &personnel}) param->SetParamType(platform::ptInput);
    insert->Prepare();
    JournalRecord record;
    while (records.ReadNext(record)) {
        moment.SetAsDateTime(record.Moment);
        card.SetAsFloat(record.Card);
        client.SetAsFloat(record.Client);
        line.SetAsString(record.Line);
        personnel.SetAsFloat(record.Personnel);
        insert->Execute();
    }
}

// The working tables of the moves of the name, live ones and what dead ones left.
std::vector<AnsiString> WorkingTables(oracle::TOraSession& session, const JournalTableName& name) {
    const AnsiString prefix = name.WorkingPrefix();
    const AnsiString begins = "SUBSTR(TABLE_NAME, 1, " + platform::IntToStr(static_cast<int>(prefix.size())) +
                              ") = '" + prefix + "'";
    auto query = OpenQuery(session, name.Owner.empty()
                                        ? "SELECT TABLE_NAME FROM USER_TABLES WHERE " + begins
                                        : "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER='" +
                                              platform::AnsiUpperCase(name.Owner) + "' AND " + begins);
    std::vector<AnsiString> tables;
    for (query->MoveToFirst(); !query->Eof(); query->MoveToNext())
        tables.push_back(query->FieldNamed("TABLE_NAME")->ReadAsString());
    return tables;
}

// The working tables dead moves of the name left are removed: whatever they hold may be
// incomplete. A live move holds its own locked until the rename, and the server drops no
// table another session holds a lock on: such a table is left to its move. One that
// another move removed meanwhile is gone already.
void RemoveDeadWorkingTables(oracle::TOraSession& session, const JournalTableName& name) {
    for (const AnsiString& table : WorkingTables(session, name)) {
        try {
            RunStatement(session, "DROP TABLE " + name.Sibling(table).Qualified());
        } catch (const oracle::EOraError& error) {
            if (error.ErrorCode() != ResourceBusy && error.ErrorCode() != NoSuchTable) throw;
        }
    }
    platform::TestPoint("journal-move.dead-tables-removed");
}

// A move that failed after creating its working table takes it away again, but only over
// the connection it still has: once the link is gone, the session would log on anew for
// the statement, and a log-on may wait without end. A table left behind is no longer
// locked once the server has ended the dead session, and a later move removes it.
void DropQuietly(oracle::TOraSession& session, const AnsiString& table) noexcept {
    if (!session.Connected()) return;
    try {
        session.Rollback();
    } catch (...) {
    }
    // The rollback may have found the link gone.
    if (!session.Connected()) return;
    try {
        RunStatement(session, "DROP TABLE " + table);
    } catch (...) {
    }
}

// A working table of the move's own, created and locked in the move's transaction: the lock
// tells it from a dead move's until the rename. Between the creation and the lock another
// move may take it for a dead one's and remove it: the lock then finds no table, and the
// move makes another, as it does when the name it drew is in use.
JournalTableName CreateWorkingTable(oracle::TOraSession& session, const JournalTableName& name) {
    constexpr int Attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const JournalTableName working = NewWorkingName(name);
        try {
            RunStatement(session, CreateTableText(working.Qualified()));
        } catch (const oracle::EOraError& error) {
            if (error.ErrorCode() != NameTaken || attempt == Attempts) throw;
            continue;
        }
        platform::TestPoint("journal-move.working-table-created");
        try {
            RunStatement(session, "LOCK TABLE " + working.Qualified() + " IN EXCLUSIVE MODE");
            return working;
        } catch (const oracle::EOraError& error) {
            if (error.ErrorCode() != NoSuchTable || attempt == Attempts) {
                DropQuietly(session, working.Qualified());
                throw;
            }
        } catch (...) {
            DropQuietly(session, working.Qualified());
            throw;
        }
    }
}

// The rows in a working table of the move's own, and then that table under the name:
// nothing carries the name before every row is there. Answers TableExists where another
// move gave the name its table first.
int MoveRecords(oracle::TOraSession& session, const JournalTableName& name, JournalCopy& records) {
    // One transaction from the lock to the rename: a move that dies on the way leaves none of
    // its rows, and its table stays locked as long as the move lives.
    session.BeginTransaction();
    const JournalTableName working = CreateWorkingTable(session, name);
    platform::TestPoint("journal-move.working-table-locked");
    try {
        InsertRows(session, working.Qualified(), records);
        platform::TestPoint("journal-move.rows-sent");
        // The server commits the rows as the rename begins, as it does before any DDL; a commit
        // of its own would leave the table unlocked, like a dead move's, until the rename.
        RunStatement(session, "ALTER TABLE " + working.Qualified() + " RENAME TO " + name.Table);
        platform::TestPoint("journal-move.renamed");
    } catch (const oracle::EOraError& error) {
        DropQuietly(session, working.Qualified());
        if (error.ErrorCode() == NameTaken) return TableExists;
        throw;
    } catch (...) {
        DropQuietly(session, working.Qualified());
        throw;
    }
    // The client's transaction ends too; the server has nothing left to commit, and the table
    // has its name whatever becomes of this call.
    try {
        session.Commit();
    } catch (...) {
    }
    return Moved;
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
        RemoveDeadWorkingTables(*session, *name);
        if (TableExistsAlready(*session, *name)) return TableExists;
        return MoveRecords(*session, *name, *ReadJournal(directory));
    });
}
