/*
 * Implements the Oracle session component. At module start its classes are registered, and each
 * session joins a shared list whose first-created member acts as the default. TOraSessionOptions
 * holds per-session settings that the session forwards to its TOCIConnection. A connect runs the
 * base log-on, then AdaptNewSession applies string size, charset, character length and date
 * settings, and drops the log-on again if any step throws. Small statements such as the charset
 * lookup, savepoints and compile-error listings all run on one lazily created internal TOraSQL,
 * whose parameters are filled by position and whose :Result is returned. The server version and
 * session date settings are cached per connection and cleared on every connect and disconnect.
 */
#include "oracle/oci/OraSession.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "oracle/core/CustomDADataSet.h"
#include "oracle/core/DAError.h"
#include "oracle/core/DASQLMonitor.h"
#include "oracle/core/WaitCursor.h"
#include "oracle/oci/ConnectDialog.h"
#include "oracle/oci/ConnectForm.h"
#include "oracle/oci/OraDataSet.h"
#include "oracle/oci/OraError.h"
#include "oracle/oci/OraFields.h"
#include "oracle/oci/OraNestedTable.h"
#include "oracle/oci/OraParser.h"
#include "oracle/oci/OraQuery.h"
#include "oracle/oci/OraSQL.h"
#include "oracle/oci/OraSQLMonitor.h"
#include "oracle/oci/OraSqlText.h"
#include "platform/Field.h"
#include "platform/Forms.h"
#include "platform/ScreenCursors.h"

namespace oracle {

using namespace platform;

namespace {

// Oracle errors that mean the link to the server is gone.
constexpr std::array<int32_t, 5> FatalConnectionErrors = {28, 1012, 3113, 3114, 12203};
// The largest PL/SQL string: the bind size of the compile-error listing.
constexpr int CompileErrorsSize = 32767;
// "PL/SQL: compilation error": the banner query of an OCI 7 client may meet it.
constexpr int32_t OraPlsqlCompilationError = 6550;

// Created by the first session's AfterConstruction and deleted only by the module's start and
// stop; deleting it frees the vector, never the sessions in it.
std::vector<TOraSession*>* sessionList = nullptr;
// The first session constructed; when it is destroyed, the front of the list takes over, or null
// when the list is empty.
TOraSession* defaultSession = nullptr;

// Its parameters are bound by position in ExecuteStatement, so the charset value comes first and
// :Result second.
const char* const CharsetIdBlock = "begin SELECT NLS_CHARSET_ID(:Charset) INTO :Result FROM Dual; end;";
const char* const CharLengthBlock =
    "begin SELECT Nvl(Lengthb(Chr(65536)), Nvl(Lengthb(Chr(65536)), 1)) INTO :Result FROM Dual; end;";
const char* const VersionBlock =
    "begin SELECT Version INTO :Result FROM SYS.PRODUCT_COMPONENT_VERSION WHERE Upper(Product) LIKE '%ORACLE%'; "
    "end;";
// Both rows are ordered by parameter name, so NLS_DATE_FORMAT comes before NLS_DATE_LANGUAGE;
// TryReadSessionNLS depends on that order.
const char* const SessionNLSQuery =
    "SELECT * FROM nls_session_parameters WHERE parameter = 'NLS_DATE_FORMAT' or parameter = "
    "'NLS_DATE_LANGUAGE'ORDER BY parameter";

// The error listing of a stored unit, one line per message, each ending with "\r".
const char* const CompileErrorsBlock =
    "declare\rCURSOR Cur IS\rSELECT Line,Position,Text\rFROM User_Errors\rWHERE Name = :Name and Type = :Type\r"
    "ORDER BY Sequence;\rRec User_Errors%ROWTYPE;\rStartPos INTEGER;\rEndPos INTEGER;\rbegin\r:Res := '';\r"
    "for Rec in Cur loop\r:Res := :Res || RPad(Rec.Line || '/' || Rec.Position, 8);\rStartPos := 1;\rEndPos := 1;\r"
    "while EndPos > 0 and StartPos <= Length(Rec.Text) loop\rEndPos := InStr(Rec.Text, Chr(10), StartPos);\r"
    "if EndPos > 0 then\rif EndPos <> StartPos then\rif StartPos > 1 then\r:Res := :Res || RPad(' ', 10);\r"
    "end if;\r:Res := :Res || LTrim(SubStr(Rec.Text, StartPos, EndPos - StartPos)) || Chr(13);\rend if;\relse\r"
    "if StartPos > 1 then\r:Res := :Res || RPad(' ', 10);\rend if;\r"
    ":Res := :Res || LTrim(SubStr(Rec.Text, StartPos)) || Chr(13);\rend if;\rStartPos := EndPos + 1;\r"
    "end loop;\rend loop;\rend;";

// Restores a flag on leaving the scope.
class TFlagScope {
public:
    // Saves the flag's current value before overwriting it, so the destructor restores it even
    // when an exception leaves the scope.
    TFlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = saved_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

// A static empty vector answers while no session has created the list, so callers can always
// iterate.
const std::vector<TOraSession*>& SessionList() {
    static const std::vector<TOraSession*> none;
    return sessionList ? *sessionList : none;
}

TOraSession* DefaultSession() { return defaultSession; }

void DisconnectAllSessions() {
    // The loop walks a copy, so sessions added to or removed from the shared list during a
    // disconnect do not disturb it.
    for (TOraSession* session : std::vector<TOraSession*>(SessionList())) {
        try {
            session->Disconnect();
        } catch (...) {
            // One session's failure does not keep the others connected.
        }
    }
}

// Example: in "Oracle Database 10.2.0.1.0 Production" the first dot follows "10"; the scan walks
// back over "1" to the blank, and the text up to the next blank gives "10.2.0.1.0". A banner with
// no dot, a dot at the start, or no blank after the dot gives empty.
AnsiString ExtractVersionNumber(const AnsiString& banner) {
    const size_t dot = banner.find('.');
    if (dot == AnsiString::npos || dot == 0) return AnsiString();
    const size_t blank = banner.find(' ', dot);
    if (blank == AnsiString::npos) return AnsiString();
    // The whole major number: one character before the "." would make 10.2 read as 0.2.
    size_t start = dot - 1;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(banner[start - 1]))) --start;
    return banner.substr(start, blank - start);
}

// An empty version, as when the version query was skipped after ORA-06550, counts as a server
// without charset ids.
bool ServerKnowsCharsetIds(const AnsiString& serverVersion) {
    // Compared as numbers: as texts "10.2" would sort below "8" and the charset be
    // ignored on every later server.
    return !serverVersion.empty() && CompareVersionText(serverVersion, "8") > 0;
}

namespace {

// One list shared by registration and unregistration, so both handle the same classes.
std::vector<const TClassInfo*> OraComponentClasses() {
    return {&TOraSession::StaticClassInfo(), &TOraQuery::StaticClassInfo(), &TOraSQL::StaticClassInfo(),
            &TConnectDialog::StaticClassInfo(), &TOraNestedTable::StaticClassInfo()};
}

}  // namespace

// The first lambda runs at module start, the second at module stop, which undoes the start's steps
// in reverse order.
void AddOraSessionUnit(TModuleUnits& units) {
    units.Add(
        "Ora",
        [] {
            // Discards any list and default left over, so sessions begin from an empty state.
            defaultSession = nullptr;
            delete std::exchange(sessionList, nullptr);
            // The module's own look for pending non-blocking work; without the resource the
            // background cursor stays the screen's default. It is made at its first use.
            ScreenCursors().SetResource(crBackground, HInstance(), "SQLARROW");
            RegisterComponentClass(TConnectForm::StaticClassInfo());
            // The components a form description of the program may declare.
            for (const TClassInfo* info : OraComponentClasses()) RegisterComponentClass(*info);
            // Forms of a program may name the Oracle field classes; a DLL has no forms of its own.
            if (platform::ModuleIsProgram()) RegisterOraFieldClasses();
        },
        [] {
            // Field classes are unregistered only under the same condition that registered them.
            if (platform::ModuleIsProgram()) UnregisterOraFieldClasses();
            for (const TClassInfo* info : OraComponentClasses()) UnregisterComponentClass(*info);
            UnregisterComponentClass(TConnectForm::StaticClassInfo());
            ScreenCursors().Remove(crBackground);
            // Sessions are disconnected while the list still exists; the list is deleted only
            // afterwards.
            DisconnectAllSessions();
            delete std::exchange(sessionList, nullptr);
            defaultSession = nullptr;
        });
}

// ================================================================ TOraSessionOptions

const TClassInfo& TOraSessionOptions::StaticClassInfo() {
    // Built once, on first use, in a function-local static; these property names are the ones a
    // form description stores.
    static const TClassInfo info = [] {
        TClassInfo i("TOraSessionOptions", &TPersistent::StaticClassInfo());
        // NeverConnect and Net are plain fields with no setter, so loading them has no side
        // effects.
        i.FieldProperty("NeverConnect", &TOraSessionOptions::NeverConnect);
        i.Property("UseOCI7", &TOraSessionOptions::UseOCI7, &TOraSessionOptions::SetUseOCI7);
        i.Property("Charset", &TOraSessionOptions::Charset, &TOraSessionOptions::SetCharset);
        i.Property("CharLength", &TOraSessionOptions::CharLength, &TOraSessionOptions::SetCharLength);
        i.Property("DateFormat", &TOraSessionOptions::DateFormat, &TOraSessionOptions::SetDateFormat);
        i.Property("DateLanguage", &TOraSessionOptions::DateLanguage, &TOraSessionOptions::SetDateLanguage);
        i.FieldProperty("Net", &TOraSessionOptions::Net);
        return i;
    }();
    return info;
}

// With a session, the session applies the change, which disconnects first; without one, only the
// stored flag changes.
void TOraSessionOptions::SetUseOCI7(bool value) {
    if (value == useOCI7_) return;
    if (session_)
        session_->ApplyUseOCI7(value);
    else
        useOCI7_ = value;
}

void TOraSessionOptions::SetCharset(const AnsiString& value) {
    if (value == charset_) return;
    charset_ = value;
    // When not connected, the new charset takes effect at the next connect through
    // AdaptNewSession.
    if (session_ && session_->Connected()) session_->ApplyCharset();
}

AnsiString TOraSessionOptions::DateFormat() const {
    // The explicit value wins; otherwise the session's value is read lazily, once, while its cache
    // is empty.
    if (!dateFormat_.empty()) return dateFormat_;
    // ReadSessionNLS swallows failures and does nothing when disconnected, so the result can still
    // be empty.
    if (sessionDateFormat_.empty() && session_) session_->ReadSessionNLS();
    return sessionDateFormat_;
}

AnsiString TOraSessionOptions::DateLanguage() const {
    if (!dateLanguage_.empty()) return dateLanguage_;
    if (sessionDateLanguage_.empty() && session_) session_->ReadSessionNLS();
    return sessionDateLanguage_;
}

void TOraSessionOptions::SetDateFormat(const AnsiString& value) {
    // An empty argument falls back to the server session's own format, so the explicit value
    // becomes whatever was last read.
    const AnsiString format = value.empty() ? sessionDateFormat_ : value;
    // The ALTER SESSION runs before the field is set, so if it throws, the stored format is left
    // unchanged.
    if (session_) session_->SetSessionParameter("NLS_DATE_FORMAT", format);
    dateFormat_ = format;
    // The connection also receives the format, keeping it the same as the one the server session
    // uses.
    if (session_ && session_->OraConnection()) session_->OraConnection()->SetProp(prDateFormat, Variant(format));
}

void TOraSessionOptions::SetDateLanguage(const AnsiString& value) {
    // Same fallback as for the date format, but the connection gets no language property.
    const AnsiString language = value.empty() ? sessionDateLanguage_ : value;
    if (session_) session_->SetSessionParameter("NLS_DATE_LANGUAGE", language);
    dateLanguage_ = language;
}

void TOraSessionOptions::CopyToTarget(TPersistent& target) const {
    // A target of another type falls back to the base copy.
    auto* options = dynamic_cast<TOraSessionOptions*>(&target);
    if (!options) {
        TPersistent::CopyToTarget(target);
        return;
    }
    options->NeverConnect = NeverConnect;
    // Copies go through the target's setters, so a connected target session applies them right
    // away, with the disconnects and ALTER SESSION statements that involves.
    options->SetUseOCI7(useOCI7_);
    options->SetCharset(charset_);
    options->SetCharLength(charLength_);
    // The effective format is copied, so a source with no explicit value may query its own session
    // first; only the explicit language is copied.
    options->SetDateFormat(DateFormat());
    options->SetDateLanguage(dateLanguage_);
}

// ================================================================ TOraSession

TOraSession::TOraSession(TComponent* owner) : TCustomDAConnection(owner), options_(this) {}

void TOraSession::AfterConstruction() {
    TCustomDAConnection::AfterConstruction();
    // The first session constructed becomes the default.
    if (!defaultSession) defaultSession = this;
    if (!sessionList)
        sessionList = new std::vector<TOraSession*>();
    else if (!sessionList->empty())
        home_ = sessionList->front()->home_;
    sessionList->push_back(this);
}

TOraSession::~TOraSession() {
    // Here, not in the base: the Oracle steps of the disconnect must still run. First of all:
    // another thread's end of the session may be running, and goes on to its end first.
    DisconnectForDestruction();
    // The internal statement is freed after the disconnect that may still use it.
    internalSQL_.reset();
    if (sessionList) {
        sessionList->erase(std::remove(sessionList->begin(), sessionList->end(), this), sessionList->end());
        // When the default goes away, the oldest remaining session takes its place.
        if (defaultSession == this) defaultSession = sessionList->empty() ? nullptr : sessionList->front();
    } else if (defaultSession == this) {
        defaultSession = nullptr;
    }
}

const TClassInfo& TOraSession::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i = TClassInfo::Of<TOraSession>("TOraSession", &TCustomDAConnection::StaticClassInfo());
        // The names map the enum values as stored in form descriptions.
        i.EnumProperty("Home", &TOraSession::Home, &TOraSession::SetHome,
                       {{"ohDefault", ohDefault}, {"ohHome0", ohHome0}, {"ohHome1", ohHome1}, {"ohHome2", ohHome2},
                        {"ohHome3", ohHome3}, {"ohHome4", ohHome4}, {"ohHome5", ohHome5}});
        i.Property("Debug", &TOraSession::Debug, &TOraSession::SetDebug);
        i.Property("ThreadSafety", &TOraSession::ThreadSafety, &TOraSession::SetThreadSafety);
        i.Property("ConnectPrompt", &TOraSession::ConnectPrompt, &TOraSession::SetConnectPrompt);
        i.EnumProperty("ConnectMode", &TOraSession::ConnectMode, &TOraSession::SetConnectMode,
                       {{"cmNormal", cmNormal}, {"cmSysOper", cmSysOper}, {"cmSysDBA", cmSysDBA}});
        i.ObjectProperty("Options", &TOraSession::Options);
        i.Property("Username", &TOraSession::Username, &TOraSession::SetUsername);
        i.Property("Password", &TOraSession::Password, &TOraSession::SetPassword);
        i.Property("Server", &TOraSession::Server, &TOraSession::SetServer);
        i.Property("ConnectString", &TOraSession::ConnectString, &TOraSession::SetConnectString);
        i.Property("AutoCommit", &TOraSession::AutoCommit, &TOraSession::SetAutoCommit);
        return i;
    }();
    return info;
}

const TDASQLMonitorClass& TOraSession::SQLMonitorClass() const { return OraSQLMonitorClass(); }

std::unique_ptr<TCustomConnectDialog> TOraSession::NewConnectDialog() {
    return NewUnownedComponent<TConnectDialog>();
}

// Goes through AttachConnectionObject, so the new connection gets the thread-safety and
// connect-mode settings.
void TOraSession::NewConnectionObject() { AttachConnectionObject(std::make_unique<TOCIConnection>()); }

void TOraSession::AttachConnectionObject(std::unique_ptr<TQdConnection> object) {
    TCustomDAConnection::AttachConnectionObject(std::move(object));
    // connection_ is a cached, non-owning pointer; a connection object of another type leaves it
    // null and skips the settings below.
    connection_ = dynamic_cast<TOCIConnection*>(ConnectionObject());
    if (!connection_) return;
    // Values set while no connection existed are applied here.
    connection_->SetProp(prThreadSafety, Variant(threadSafety_));
    connection_->SetProp(prConnectMode, Variant(static_cast<int32_t>(connectMode_)));
}

oci::OCISvcCtx* TOraSession::OCIServiceContext() const {
    // Only a connection whose OCI version is 2 has a service context to return; otherwise null.
    return connection_ && connection_->OCIVersion() == 2 ? connection_->GetSvcCtx() : nullptr;
}

// ---------------------------------------------------------------- properties

void TOraSession::SetDebug(bool value) {
    debug_ = value;
    // Calling InternalSQL creates the internal statement if it does not exist yet.
    InternalSQL().Debug = value;
}

void TOraSession::SetThreadSafety(bool value) {
    threadSafety_ = value;
    // Stored for later connection objects and passed to the current one.
    if (connection_) connection_->SetProp(prThreadSafety, Variant(value));
}

void TOraSession::SetConnectMode(TConnectMode value) {
    connectMode_ = value;
    if (connection_) connection_->SetProp(prConnectMode, Variant(static_cast<int32_t>(value)));
}

void TOraSession::SetHome(TOracleHome value) {
    if (value == home_) return;
    // The home must not change under a live connection; every session is disconnected, because all
    // of them share one home.
    Disconnect();
    DisconnectAllSessions();
    // The OCI library is freed, except while loading with a client library path already set.
    if (!(InState(csLoading) && !OciClient().ClientLibraryPath.empty())) FreeOCI();
    home_ = value;
    OciClient().SelectedHome = value;
    // Keeps every session on the same home, matching what AfterConstruction copies.
    for (TOraSession* session : SessionList()) session->home_ = value;
}

void TOraSession::ApplyUseOCI7(bool value) {
    // The OCI version may only change while disconnected; 1 is the OCI 7 interface, otherwise the
    // client's own call interface.
    Disconnect();
    options_.useOCI7_ = value;
    if (connection_) connection_->SetOCIVersion(value ? 1 : OciClient().CallInterface);
}

// Builds "user[/password][@server]", skipping empty parts; for example "scott/tiger@orcl".
AnsiString TOraSession::ConnectString() const {
    AnsiString text = Username();
    if (!Password().empty()) text += "/" + Password();
    if (!Server().empty()) text += "@" + Server();
    return text;
}

void TOraSession::SetConnectString(const AnsiString& value) {
    // Comparing with the rebuilt string skips work when nothing changes.
    if (value == ConnectString()) return;
    Disconnect();
    const size_t slash = value.find('/');
    const size_t at = value.find('@');
    // Example: "scott/tiger@orcl" gives slash 5 and at 11, so the user is "scott", the password is
    // the 5 characters from index 6, "tiger", and the server is "orcl". For "scott@host:1521/svc"
    // the slash comes after the at-sign, so the user becomes "scott" and the server
    // "host:1521/svc".
    SetUsername(slash == AnsiString::npos ? AnsiString() : value.substr(0, slash));
    SetPassword(AnsiString());
    SetServer(AnsiString());
    // With no at-sign, "scott/tiger" sets user and password, and "scott" sets only the user.
    if (at == AnsiString::npos) {
        if (slash != AnsiString::npos)
            SetPassword(value.substr(slash + 1));
        else
            SetUsername(value);
        return;
    }
    // A slash after the at-sign belongs to the server ("host:port/service").
    if (slash != AnsiString::npos && slash < at)
        SetPassword(value.substr(slash + 1, at - slash - 1));
    else
        SetUsername(value.substr(0, at));
    SetServer(value.substr(at + 1));
}

void TOraSession::SetConnected(bool value) {
    // When NeverConnect is set, a stored Connected=true is ignored while a form loads at run time;
    // at design time the session still connects.
    if (InState(csReading) && value && options_.NeverConnect && !InState(csDesigning))
        return;
    TCustomDAConnection::SetConnected(value);
}

// ---------------------------------------------------------------- connect and disconnect

void TOraSession::EstablishConnection() {
    // Clearing the cached version makes GetServerVersion ask the newly connected server.
    serverVersion_.clear();
    TCustomDAConnection::EstablishConnection();
    try {
        AdaptNewSession();
    } catch (...) {
        // A connect that fails must not leave a server session behind that reads as connected.
        try {
            // Errors from this disconnect are ignored so that the adaptation error is the one that
            // propagates.
            connection_->Disconnect();
        } catch (...) {
        }
        serverVersion_.clear();
        options_.sessionDateFormat_.clear();
        options_.sessionDateLanguage_.clear();
        throw;
    }
    // Raised only after the whole adaptation succeeded.
    if (OnConnectChange) OnConnectChange(*this, true);
}

void TOraSession::AdaptNewSession() {
    Variant size;
    // The property is optional; if the connection has none, the previous size is kept.
    if (connection_->GetProp(prMaxStringSize, size)) maxStringSize_ = static_cast<uint16_t>(size.AsInteger());
    // The charset goes first; it may need the server version.
    ApplyCharset();
    ApplyCharLength();
    std::exception_ptr nlsFailure = TryReadSessionNLS();
    if (!options_.dateFormat_.empty()) {
        options_.SetDateFormat(options_.dateFormat_);
    } else {
        if (options_.sessionDateFormat_.empty()) {
            // A second try only when the first read left the format empty; the first failure is
            // kept for reporting.
            std::exception_ptr again = TryReadSessionNLS();
            if (!nlsFailure) nlsFailure = again;
        }
        // With no explicit format, the session's own format is given to the connection, even if
        // empty.
        connection_->SetProp(prDateFormat, Variant(options_.sessionDateFormat_));
    }
    if (!options_.dateLanguage_.empty()) options_.SetDateLanguage(options_.dateLanguage_);
    // A failed date query only leaves the settings empty, unless it lost the link (a dead
    // channel, a client timeout): reported as connected, the session would log on again at
    // its next statement. The connect fails with the first failure, the one that cost it.
    if (!Connected()) {
        if (nlsFailure) std::rethrow_exception(nlsFailure);
        // Without a recorded failure, the lost link is reported with a generic cannot-connect
        // error.
        DADatabaseError(SCannotConnect);
    }
}

void TOraSession::ReleaseConnection() {
    // Caches are cleared before the log-off, so the next connect never sees the old server's
    // values.
    serverVersion_.clear();
    options_.sessionDateFormat_.clear();
    options_.sessionDateLanguage_.clear();
    // The error handler of the log-off may free the session.
    const TLifeWatch alive = LifeWatch();
    TCustomDAConnection::ReleaseConnection();
    // The event fires only if the session survived the log-off.
    if (alive.Alive() && OnConnectChange) OnConnectChange(*this, false);
}

void TOraSession::ApplyCharset() {
    // Reset first, so a charset id from a previous connect never carries over when the charset is
    // empty or the server is old.
    connection_->SetProp(prCharsetId, Variant(int32_t{0}));
    if (options_.charset_.empty()) return;
    if (!ServerKnowsCharsetIds(GetServerVersion())) return;
    // Runs without monitor notices; :Charset gets the option and :Result starts as 0.
    const Variant id = ExecuteUntraced(CharsetIdBlock, {Variant(options_.charset_), Variant(int32_t{0})});
    if (id.IsClear()) throw Exception("Cannot find charset " + options_.charset_);
    connection_->SetProp(prCharsetId, Variant(id.AsInteger()));
}

void TOraSession::ApplyCharLength() {
    int32_t length = options_.charLength_;
    if (length == 0) {
        const Variant result = ExecuteUntraced(CharLengthBlock, {Variant(int32_t{0})});
        // A clear answer from the server counts as 1 byte per character.
        length = result.IsClear() ? 1 : result.AsInteger();
    }
    // Narrowed through uint16_t, so the value passed to the connection is always within 0..65535.
    connection_->SetProp(prCharLength, Variant(static_cast<int32_t>(static_cast<uint16_t>(length))));
}

void TOraSession::ReadSessionNLS() { TryReadSessionNLS(); }

std::exception_ptr TOraSession::TryReadSessionNLS() {
    // Returns nothing and reads nothing when disconnected or on the Lite client, where the query
    // is skipped.
    if (!Connected() || OciClient().LiteClient) return nullptr;
    try {
        auto query = NewDataSet();
        query->SetSQLText(SessionNLSQuery);
        query->OpenDataSet();
        // The first row holds the date format and the second the language, because of the ORDER
        // BY.
        options_.sessionDateFormat_ = query->FieldNamed("Value")->ReadAsString();
        query->MoveToNext();
        options_.sessionDateLanguage_ = query->FieldNamed("Value")->ReadAsString();
        return nullptr;
    } catch (...) {
        // The date settings then stay empty; the session works all the same, unless the
        // failure lost its link, which a connect in progress answers (AdaptNewSession).
        return std::current_exception();
    }
}

void TOraSession::SetSessionParameter(const AnsiString& name, const AnsiString& value) {
    // Does nothing when disconnected, for an empty value, or on the Lite client; the name is
    // inserted as given.
    if (!Connected() || value.empty() || OciClient().LiteClient) return;
    // A quote inside the value would end the literal early and let the rest run as SQL.
    AnsiString quoted;
    // Example: DD'MM becomes DD''MM, so the server reads one quote inside the literal.
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    ExecuteStatement("ALTER SESSION SET " + name + " = '" + quoted + "'", {});
}

// ---------------------------------------------------------------- statements

TOraSQL& TOraSession::InternalSQL() {
    // Created on first use and owned by the session; it picks up the Debug flag current at that
    // moment.
    if (!internalSQL_) {
        internalSQL_ = NewUnownedComponent<TOraSQL>();
        internalSQL_->SetSession(this);
        internalSQL_->Debug = debug_;
    }
    return *internalSQL_;
}

Variant TOraSession::ExecuteStatement(const AnsiString& text, const std::vector<Variant>& values) {
    TOraSQL& statement = InternalSQL();
    // Emptying the text first makes setting the new text a change even when it repeats the
    // previous one.
    statement.SetSQLText(AnsiString());
    statement.SetSQLText(text);
    TOraParams& params = statement.Params();
    // Values bind by position: missing ones become null, and extra ones are ignored.
    for (int i = 0; i < params.Count(); ++i)
        params.Items(i).SetValue(static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)]
                                                                        : Variant::Null());
    TOraParam* result = params.FindParam("Result");
    // An untyped :Result is bound as a string so that the block can write to it.
    if (result && result->DataType() == ftUnknown) result->SetDataType(ftString);
    statement.Execute();
    return result ? result->Value() : Variant::Null();
}

Variant TOraSession::ExecuteUntraced(const AnsiString& text, const std::vector<Variant>& values) {
    // Untraced is set only for this run and restored afterward, even if the statement throws.
    TFlagScope untraced(InternalSQL().Untraced, true);
    return ExecuteStatement(text, values);
}

std::unique_ptr<TCustomDASQL> TOraSession::NewSQLObject() {
    // The caller owns the object; the session only becomes its session.
    auto statement = NewUnownedComponent<TOraSQL>();
    statement->SetSession(this);
    return statement;
}

std::unique_ptr<TCustomDADataSet> TOraSession::NewDataSet() {
    auto dataSet = NewUnownedComponent<TOraDataSet>();
    dataSet->SetSession(this);
    return dataSet;
}

TOraParam& TOraSession::ParamByName(const AnsiString& name) { return InternalSQL().ParamByName(name); }

void TOraSession::Savepoint(const AnsiString& name) {
    // The monitor shows savepoints among the transaction lines, before the statement itself.
    TOraSQLMonitor::NotifySavepoint(SQLMonitorClass(), *this, name);
    // The statement has no parameters, so the null value is ignored.
    ExecuteStatement("SAVEPOINT " + name, {Variant::Null()});
}

void TOraSession::RollbackToSavepoint(const AnsiString& name) {
    TOraSQLMonitor::NotifyRollbackToSavepoint(SQLMonitorClass(), *this, name);
    ExecuteStatement("ROLLBACK TO SAVEPOINT " + name, {Variant::Null()});
}

AnsiString TOraSession::GetServerVersion() {
    // The Lite client answers with its own version text without asking the server.
    if (OciClient().LiteClient) return OciClient().ClientVersionText + " Lite";
    // Cached until the next connect or disconnect clears it.
    if (!serverVersion_.empty()) return serverVersion_;
    TFlagScope untraced(InternalSQL().Untraced, true);
    try {
        if (OCIVersion() == 1) {
            ExecuteStatement(VersionBlock, {Variant::Null()});
            serverVersion_ = InternalSQL().ParamByName("Result").ValueAsString();
        } else {
            // Zero-filled with one byte to spare: the call may write at most 255, so the text
            // always ends in a zero.
            std::array<char, 256> banner{};
            connection_->Check(Oci.OCIServerVersion(connection_->GetSvcCtx(), connection_->ErrorHandle(),
                                                    reinterpret_cast<OraText*>(banner.data()), 255, OCI_HTYPE_SVCCTX));
            serverVersion_ = ExtractVersionNumber(banner.data());
        }
    } catch (const EOraError& error) {
        // Only ORA-06550 is swallowed; the version stays empty and uncached, so the next call asks
        // again.
        if (error.ErrorCode() != OraPlsqlCompilationError) throw;
    }
    return serverVersion_;
}

AnsiString TOraSession::GetCompileErrors(const AnsiString& text) {
    TOraSQL& statement = InternalSQL();
    // Debug is turned off for the listing and restored on exit.
    TFlagScope debugOff(statement.Debug, false);
    TOraParser parser(text);
    parser.OmitComment = true;
    std::string token;
    auto next = [&] {
        parser.GetNext(token);
        return AnsiUpperCase(token);
    };
    // Accepts "CREATE [OR REPLACE] kind [BODY] [schema.]name"; any other text gives an empty
    // result.
    if (next() != "CREATE") return AnsiString();
    AnsiString word = next();
    if (word == "OR") {
        if (next() != "REPLACE") return AnsiString();
        word = next();
    }
    if (word != "FUNCTION" && word != "PACKAGE" && word != "PROCEDURE" && word != "TRIGGER" && word != "TYPE")
        return AnsiString();
    AnsiString kind = word;
    // Tokens after the kind keep their spelling; only keywords are uppercased.
    parser.GetNext(token);
    // A type body is looked up as such, like a package body (else "BODY" were the name).
    if ((kind == "PACKAGE" || kind == "TYPE") && AnsiUpperCase(token) == "BODY") {
        kind += " BODY";
        parser.GetNext(token);
    }
    AnsiString name = token;
    parser.GetNext(token);
    // Example: "create or replace package body scott.pkg" gives kind "PACKAGE BODY"; "scott" is
    // replaced by "pkg" after the dot, since User_Errors lists only the user's own units.
    if (token == ".") {
        parser.GetNext(token);
        name = token;
    }
    statement.SetSQLText(AnsiString());
    statement.SetSQLText(CompileErrorsBlock);
    statement.ParamByName("Res").SetDataType(ftString);
    // Room for a long listing: the session's largest string would cut it with ORA-06502.
    statement.ParamByName("Res").SetSize(CompileErrorsSize);
    statement.ParamByName("Res").SetValue(Variant(AnsiString()));
    // A quoted name is stored as written, without its quotes; "No errors" would hide the real ones.
    statement.ParamByName("Name").SetValue(Variant(AnsiString(DictionarySpelling(name))));
    statement.ParamByName("Type").SetValue(Variant(AnsiUpperCase(kind)));
    statement.Execute();
    const AnsiString errors = statement.ParamByName("Res").ValueAsString();
    // An empty listing means the unit compiled cleanly.
    return errors.empty() ? AnsiString("No errors") : errors;
}

// ---------------------------------------------------------------- transactions and errors

void TOraSession::BeginTransaction() {
    // A transaction already in progress is an error here rather than being nested.
    if (InTransaction()) DatabaseError(OraMessage(SUserTransactionInProgress));
    TCustomDAConnection::BeginTransaction();
}

bool TOraSession::IsFatalConnectionError(const EDAError& error) const {
    // An error counts as fatal only when its code is one of the listed link-loss codes.
    return std::find(FatalConnectionErrors.begin(), FatalConnectionErrors.end(), error.ErrorCode()) !=
           FatalConnectionErrors.end();
}

void TOraSession::CopyToTarget(TPersistent& target) const {
    TCustomDAConnection::CopyToTarget(target);
    if (auto* session = dynamic_cast<TOraSession*>(&target)) {
        // Through SetHome, so a different home disconnects every session before the options are
        // copied.
        session->SetHome(home_);
        options_.CopyToTarget(session->options_);
    }
}

}  // namespace oracle
