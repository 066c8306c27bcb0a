/*
 * Builds and drives the Oracle sessions the exports use. NewLogOnSession makes an unconnected
 * session, and RunStatement, NewQuery and OpenQuery each attach a fresh component to a session the
 * caller keeps. The remaining helpers check names before they are pasted into SQL text, quote
 * literals, and sort failure messages by their code.
 */
#include "setup/OracleAccess.h"

#include "oracle/oci/OraSQL.h"
#include "platform/Classes.h"
#include "platform/TestPoints.h"

namespace setrix {

namespace {

// Only ASCII a to z change, so other letters pass through as they are; IsSystemUser compares
// against ASCII names only.
AnsiString AsciiUpper(AnsiString text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool IsSystemUser(const AnsiString& user) {
    // Upper-casing and trimming: " sys " becomes "SYS".
    const AnsiString name = platform::Trim(AsciiUpper(user));
    return name == "SYS" || name == "SYSTEM";
}

std::unique_ptr<oracle::TOraSession> NewLogOnSession(const AnsiString& user, const AnsiString& password,
                                                     const AnsiString& server, TSysdbaRule rule) {
    auto session = platform::NewUnownedComponent<oracle::TOraSession>();
    session->SetConnectPrompt(false);
    session->SetUsername(user);
    session->SetPassword(password);
    session->SetServer(server);
    // SYSDBA only when the rule asks for it and the name is SYS or SYSTEM; ForSystemUsers with any
    // other user logs on normally.
    if (rule == TSysdbaRule::ForSystemUsers && IsSystemUser(user)) session->SetConnectMode(oracle::cmSysDBA);
    // Every export logs the session on right after: from here on it talks to the server.
    platform::TestPoint("oracle-session.made");
    return session;
}

void RunStatement(oracle::TOraSession& session, const AnsiString& text) {
    auto statement = platform::NewUnownedComponent<oracle::TOraSQL>();
    statement->SetSession(&session);
    statement->SQL().AssignText(text);
    statement->Execute();
}

std::unique_ptr<oracle::TOraQuery> NewQuery(oracle::TOraSession& session, const AnsiString& text) {
    auto query = platform::NewUnownedComponent<oracle::TOraQuery>();
    query->SetSession(&session);
    query->SQL().AssignText(text);
    return query;
}

std::unique_ptr<oracle::TOraQuery> OpenQuery(oracle::TOraSession& session, const AnsiString& text) {
    auto query = NewQuery(session, text);
    query->OpenDataSet();
    return query;
}

bool IsPlainIdentifier(const AnsiString& name) {
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The first character must be a letter, so "1ABC" and "_X" fail; a 31-character name fails on
    // its length alone.
    if (name.empty() || name.size() > MaxPlainIdentifierLength || !isLetter(name.front())) return false;
    for (char c : name)
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
    return true;
}

AnsiString QuoteSQLString(const AnsiString& text) {
    AnsiString quoted;
    for (char c : text) {
        quoted += c;
        // Each quote is kept and a second one added, so O'Neil becomes O''Neil; the enclosing
        // quotes are the caller's to add.
        if (c == '\'') quoted += '\'';
    }
    return quoted;
}

TOraFailure ClassifyFailure(const AnsiString& message) {
    // The first nine characters hold the "ORA-nnnnn" code; a shorter message is compared whole and
    // ends as Other.
    const AnsiString code = message.substr(0, 9);
    if (code == "ORA-01017") return TOraFailure::WrongLogOn;
    if (code == "ORA-12154" || code == "ORA-12535") return TOraFailure::ServerUnreachable;
    if (code == "ORA-00942") return TOraFailure::NoTable;
    if (code == "ORA-00904") return TOraFailure::NoColumn;
    return TOraFailure::Other;
}

}  // namespace setrix
