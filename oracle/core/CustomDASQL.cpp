/*
 * Implements the statement component. It keeps SQL text, macros and parameters, builds the final
 * text from them, hands that text to a back-end command, and runs prepare, execute and unprepare
 * on that command. A standalone statement creates its own command from its session and owns it in
 * ownedCommand_. An inner statement defers text, macro and close handling to its owning dataset
 * and is given that dataset's command through AttachCommand. A text change runs SQLChanged, then
 * ScanSQLMacros, then StatementTextChanged, which rebuilds the parameters and passes them to the
 * command. ExecuteN prepares if needed and writes the parameter values; the command's
 * after-execute event then reaches CommandExecuted, which reads values back and undoes a prepare
 * that the execute made.
 */
#include "oracle/core/CustomDASQL.h"

#include <cmath>
#include <typeinfo>

#include "oracle/core/Assertion.h"
#include "oracle/core/CustomDAConnection.h"
#include "oracle/core/CustomDADataSet.h"
#include "oracle/core/DAError.h"
#include "oracle/core/DASQLMonitor.h"
#include "oracle/core/MemDataSet.h"
#include "oracle/core/ThreadWork.h"
#include "oracle/core/WaitCursor.h"

namespace oracle {

using namespace platform;

TCustomDASQL::TCustomDASQL(TComponent* owner, TCustomDADataSet* owningDataSet)
    : TComponent(owner), owningDataSet_(owningDataSet) {
    // Every edit of sql_ goes through SQLChanged, so a text change always unprepares and rebuilds
    // the parameters.
    sql_.OnChange = [this](TStringList&) { SQLChanged(); };
    // An inner statement lets its dataset react to a macro change, because the dataset's effective
    // text is what reaches the command; a standalone statement only recomputes its own final text.
    macros_.OnChanged = [this] {
        if (owningDataSet_)
            owningDataSet_->MacrosChanged();
        else
            StatementTextChanged();
    };
}

// The parameters are created here rather than in the constructor, so NewParamsObject dispatches to
// a derived class's override.
void TCustomDASQL::AfterConstruction() {
    TComponent::AfterConstruction();
    params_ = NewParamsObject();
    // An inner statement gets no command here; its dataset attaches one later through
    // AttachCommand.
    if (!owningDataSet_) NewCommand();
}

TCustomDASQL::~TCustomDASQL() {
    // The handlers are cleared first so that tearing down sql_ and macros_ later cannot call back
    // into this half-destroyed object.
    sql_.OnChange = nullptr;
    macros_.OnChanged = nullptr;
    try {
        // Only a standalone statement unprepares here; an inner statement's command belongs to its
        // dataset.
        if (command_ && !owningDataSet_ && command_->GetPrepared()) Unprepare();
    } catch (...) {
        // A destructor must not throw; the command goes anyway.
    }
    // The statement leaves the list it is in through listedIn_, before the command pointers are
    // dropped.
    ListIn(nullptr);
    command_ = nullptr;
    ownedCommand_.reset();
}

// The class description is built once, on first use, as a function-local static; it lists the
// published properties with their getters and setters, and Debug as a plain field.
const TClassInfo& TCustomDASQL::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i("TCustomDASQL", &TComponent::StaticClassInfo());
        i.Property("ParamCheck", &TCustomDASQL::ParamCheck, &TCustomDASQL::SetParamCheck);
        i.Property("SQL", &TCustomDASQL::SQLText, &TCustomDASQL::SetSQLText);
        i.ObjectProperty("Params", &TCustomDASQL::Params);
        i.ObjectProperty("Macros", &TCustomDASQL::Macros);
        i.Property("AutoCommit", &TCustomDASQL::AutoCommit, &TCustomDASQL::SetAutoCommit);
        i.FieldProperty("Debug", &TCustomDASQL::Debug);
        return i;
    }();
    return info;
}

// Adds Connection as a published component property on top of everything TCustomDASQL publishes.
const TClassInfo& TDASQL::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i = TClassInfo::Of<TDASQL>("TDASQL", &TCustomDASQL::StaticClassInfo());
        i.ComponentProperty("Connection", &TCustomDASQL::SetConnection);
        return i;
    }();
    return info;
}

std::unique_ptr<TParams> TCustomDASQL::NewParamsObject() { return std::make_unique<TParams>(this); }

// ---------------------------------------------------------------- session and command

void TCustomDASQL::SetConnection(TCustomDAConnection* session) {
    // The early return needs both checks to match, because a derived CommandConnection can answer
    // with a session other than connection_, for example a default one.
    if (session == connection_ && session == CommandConnection()) return;
    // The old session is closed for this statement before it leaves the list, so an inner dataset
    // disconnects and a standalone command unprepares against the session it was prepared on.
    if (CommandConnection()) ConnectionClosed();
    ListIn(nullptr);
    connection_ = session;
    // With a session, the statement joins that session's list and may get a command of the
    // session's class; without one, the command keeps nothing to run on.
    if (TCustomDAConnection* now = CommandConnection()) {
        ListIn(now);
        RebindCommand();
        if (command_) command_->SetConnection(now->ConnectionObject());
    } else if (command_) {
        command_->SetConnection(nullptr);
    }
}

void TCustomDASQL::NewCommand() {
    TCustomDAConnection* session = CommandConnection();
    // With no session, or a session that has no connection object yet, the statement has no
    // command; CheckConnection later calls RebindCommand, which creates one.
    if (session && session->ConnectionObject()) {
        ownedCommand_ = session->ConnectionObject()->CreateCommand();
        AttachCommand(ownedCommand_.get());
    } else {
        AttachCommand(nullptr);
    }
}

// command_ is cleared before the owned command is destroyed, so nothing can reach the freed object
// through command_.
void TCustomDASQL::FreeCommand() {
    command_ = nullptr;
    ownedCommand_.reset();
}

// Brings any new command up to date with the statement: the session's connection, the final text,
// the AutoCommit setting, and a handler that reports completion to CommandExecuted.
void TCustomDASQL::AttachCommand(TQdCommand* command) {
    command_ = command;
    if (!command_) return;
    TCustomDAConnection* session = CommandConnection();
    command_->SetConnection(session ? session->ConnectionObject() : nullptr);
    command_->SetSQL(finalText_);
    command_->SetProp(prAutoCommit, Variant(autoCommit_));
    // An execution report with no argument counts as a success.
    command_->AssignEvent(evAfterExecute, [this](const Variant& argument) {
        CommandExecuted(argument.IsClear() || argument.AsBoolean());
    });
    // The prCommandHasCursor property is read here as the flag for a command that scans its own
    // text.
    Variant scans;
    command_->GetProp(prCommandHasCursor, scans);
    // During AfterConstruction the parameters may not exist yet; AfterConstruction creates them
    // right after the command.
    if (!params_) return;
    // A command that scans its text itself describes the parameters from now on.
    if (scans.AsBoolean())
        StatementTextChanged();
    else
        ParamsToCommand();
}

void TCustomDASQL::RebindCommand() {
    if (owningDataSet_) return;  // the dataset's record set brings its command
    TCustomDAConnection* session = CommandConnection();
    if (session && session->ConnectionObject() && command_) {
        // A throwaway command from the session shows the class the session makes. If the current
        // command has the same dynamic type, it is kept together with its prepared state;
        // otherwise it is replaced.
        const std::unique_ptr<TQdCommand> probe = session->ConnectionObject()->CreateCommand();
        if (probe && typeid(*probe) == typeid(*command_)) return;
    }
    FreeCommand();
    NewCommand();
}

// Throws through the noreturn DADatabaseError when there is no session, so the session is never
// null after that line. Connects on demand.
void TCustomDASQL::CheckConnection() {
    TCustomDAConnection* session = CommandConnection();
    if (!session) DADatabaseError(SConnectionNotDefined);
    if (!session->Connected()) session->Connect();
    // connection_ being null means the session came from a derived CommandConnection; the
    // statement registers with that session only once.
    if (!connection_ && !session->HasStatementClient(this)) {
        ListIn(session);
        RebindCommand();
        if (command_) command_->SetConnection(session->ConnectionObject());
    }
}

// Leaving the old list always comes before joining the new one; calling again with the same
// session does nothing.
void TCustomDASQL::ListIn(TCustomDAConnection* session) {
    if (session == listedIn_) return;
    if (listedIn_) listedIn_->DetachStatement(this);
    listedIn_ = session;
    if (session) session->AttachStatement(this);
}

// Only a disconnect needs action; a new connection is taken up lazily by the next Prepare.
void TCustomDASQL::ConnectChanged(bool connecting) {
    if (!connecting) ConnectionClosed();
}

// An inner statement closes its whole dataset; a standalone statement just unprepares its command.
void TCustomDASQL::ConnectionClosed() {
    if (owningDataSet_)
        owningDataSet_->DisconnectDataSet();
    else
        Unprepare();
}

// ---------------------------------------------------------------- properties

void TCustomDASQL::SetSQLText(const AnsiString& text) {
    // The incoming text is split into lines and rejoined, so texts that differ only in line breaks
    // compare equal and raise no change.
    TStringList lines;
    lines.AssignText(text);
    if (lines.JoinedText() == sql_.JoinedText()) return;
    TStringsUpdate update(sql_);
    sql_.Clear();
    sql_.AddStrings(lines);
}

void TCustomDASQL::SetParams(const TParams& values) { params_->AssignValues(values); }

// With ParamCheck off, a designing component still scans parameters; scan is the effective
// setting.
void TCustomDASQL::SetParamCheck(bool value) {
    paramCheck_ = value;
    // For example, ParamCheck false at run time gives scan false: the parameter list is left
    // untouched and a self-scanning command stops scanning too.
    const bool scan = value || InState(csDesigning);
    if (command_) {
        // Only a command that scans its text itself takes the setting.
        Variant scans;
        command_->GetProp(prCommandHasCursor, scans);
        if (scans.AsBoolean()) command_->SetProp(prCommandHasCursor, Variant(scan));
    }
    if (scan) StatementTextChanged();
}

// The setting is kept in autoCommit_ so that AttachCommand can give it to any later command.
void TCustomDASQL::SetAutoCommit(bool value) {
    autoCommit_ = value;
    if (command_) command_->SetProp(prAutoCommit, Variant(value));
}

bool TCustomDASQL::Prepared() const { return command_ && command_->GetPrepared(); }

// Without a command, the statement counts as not executing.
bool TCustomDASQL::Executing() const {
    if (!command_) return false;
    Variant value;
    command_->GetProp(prExecuting, value);
    return value.AsBoolean();
}

// Without a command the result is 0; otherwise the command's prRowsProcessed count is returned.
int TCustomDASQL::RowsAffected() const {
    if (!command_) return 0;
    Variant value;
    command_->GetProp(prRowsProcessed, value);
    return value.AsInteger();
}

// ---------------------------------------------------------------- text and parameters

void TCustomDASQL::SQLChanged() {
    if (owningDataSet_) {
        owningDataSet_->CloseForChange();
        owningDataSet_->UnprepareDataSet();
        owningDataSet_->FieldDefs().SetUpdated(false);
    } else {
        Unprepare();
    }
    // Macros are scanned before the final text is built, because FinalStatementText expands them.
    ScanSQLMacros();
    StatementTextChanged();
}

// An inner statement's macros are scanned by its dataset.
void TCustomDASQL::ScanSQLMacros() {
    if (owningDataSet_)
        owningDataSet_->ScanMacros();
    else
        macros_.Scan(sql_.JoinedText());
}

// With no macros the text is returned without expansion.
AnsiString TCustomDASQL::FinalStatementText() const {
    AnsiString text = sql_.JoinedText();
    if (macros_.Count() > 0) macros_.Expand(text);
    return text;
}

// Both paths keep the existing parameter values by name: a parameter that survives the change
// keeps its value, a new one starts empty.
void TCustomDASQL::StatementTextChanged() {
    finalText_ = owningDataSet_ ? owningDataSet_->EffectiveSQL() : FinalStatementText();
    if (!params_) return;
    // scans stays false when there is no command, so the branch below that uses command_ is
    // reached only when a command exists.
    Variant scans(false);
    if (command_) command_->GetProp(prCommandHasCursor, scans);
    // When parameter checking is off at run time, only the text moves to the command and the
    // parameter list is kept as the user set it.
    if (!(paramCheck_ || InState(csDesigning))) {
        if (command_) command_->SetSQL(finalText_);
        return;
    }
    std::unique_ptr<TParams> fresh = NewParamsObject();
    // A self-scanning command describes the parameters itself: the old values are saved in fresh,
    // the list is rebuilt from the command, and the values are put back by name.
    if (scans.AsBoolean()) {
        fresh->CopyFromSource(params_.get());
        command_->SetSQL(finalText_);
        ParamsFromCommand();
        params_->AssignValues(*fresh);
        return;
    }
    // For example, after a change from "where a=:x" to "where a=:x and b=:y", fresh lists x and y,
    // and x gets the value it had before.
    ParseParams(finalText_, *fresh);
    fresh->AssignValues(*params_);
    // The update brackets are closed on failure too, so params_ is never left in update mode.
    params_->BeginUpdate();
    try {
        params_->Clear();
        params_->CopyFromSource(fresh.get());
    } catch (...) {
        params_->EndUpdate();
        throw;
    }
    params_->EndUpdate();
    // The command learns the new text first and then the rebuilt parameter descriptions.
    if (command_) {
        command_->SetSQL(finalText_);
        ParamsToCommand();
    }
}

// ":name" outside strings and comments names a parameter; "::" is not one, nor is a
// name that is already listed.
void TCustomDASQL::ParseParams(const AnsiString& text, TParams& params) const {
    // Blanks are kept as tokens, so ": a" names no parameter: the blank right after the colon
    // clears afterColon.
    TParser parser(text);
    parser.OmitBlank = false;
    parser.OmitComment = true;
    parser.Uppercase = false;
    std::string token;
    bool afterColon = false;
    // For ":id = :id" the first "id" creates a parameter, and the second is found by FindParam and
    // not added again.
    for (int code = parser.GetNext(token); code != lcEnd; code = parser.GetNext(token)) {
        // A token right after a colon is a name when it is an identifier, a number, or has a code
        // above the lexer's symbol count.
        if (afterColon && (code == lcIdent || code == lcNumber || code > parser.Lexemes().SymbolCount)) {
            if (!params.FindParam(token)) params.CreateParam(ftUnknown, token, ptUnknown);
        }
        afterColon = token == ":" && !afterColon;  // the second colon of "::" marks nothing
    }
}

// The list is replaced by the command's descriptions in the command's order, with data types
// mapped to field types.
void TCustomDASQL::ParamsFromCommand() {
    params_->BeginUpdate();
    try {
        params_->Clear();
        for (int i = 0; i < command_->ParamCount(); ++i) {
            const TParamDesc* desc = command_->ParamAt(i);
            params_->CreateParam(FieldTypeForDataType(desc->GetDataType()), desc->GetName(),
                                 static_cast<TParamType>(desc->GetParamType()));
        }
    } catch (...) {
        params_->EndUpdate();
        throw;
    }
    params_->EndUpdate();
}

// Descriptions are rebuilt one per parameter in list order, so index i means the same parameter to
// ParamValueIn and ParamValueOut.
void TCustomDASQL::ParamsToCommand() {
    if (!command_) return;
    command_->ClearParams();
    for (int i = 0; i < params_->Count(); ++i) {
        const TParam& param = params_->Items(i);
        TParamDesc* desc = command_->AddParam();
        desc->SetName(param.Name());
        desc->SetDataType(DataTypeForFieldType(param.DataType()));
        desc->SetParamType(static_cast<uint8_t>(param.ParamType()));
    }
}

// Indexes past the command's parameter count are skipped, so a list longer than the command's list
// writes only the shared prefix.
void TCustomDASQL::ParamValueIn(int index) {
    // The type and direction are sent again before the value, since they may have changed after
    // ParamsToCommand.
    if (index >= command_->ParamCount()) return;
    const TParam& param = params_->Items(index);
    TParamDesc* desc = command_->ParamAt(index);
    desc->SetDataType(DataTypeForFieldType(param.DataType()));
    desc->SetParamType(static_cast<uint8_t>(param.ParamType()));
    const Variant& value = param.Value();
    // A date parameter carries whole days only.
    if (param.DataType() == ftDate && !value.IsClear())
        desc->SetValue(Variant::FromDateTime(std::trunc(value.AsDateTime())));
    else
        desc->SetValue(value);
}

// Values come back by position, including for input parameters.
void TCustomDASQL::ParamValueOut(int index) {
    if (index >= command_->ParamCount()) return;
    Variant value;
    command_->ParamAt(index)->GetValue(value);
    params_->Items(index).SetValue(value);
}

// Writes each parameter's value into the command's description at the same index.
void TCustomDASQL::WriteParams() {
    for (int i = 0; i < params_->Count(); ++i) ParamValueIn(i);
}

void TCustomDASQL::ReadParams() {
    for (int i = 0; i < params_->Count(); ++i) ParamValueOut(i);
}

// ---------------------------------------------------------------- prepare and execute

void TCustomDASQL::Prepare() {
    // An already prepared statement returns here and sends no monitor notice.
    if (Prepared()) return;
    CheckConnection();
    Check(command_ != nullptr, UnitDBAccess, "Statement has no command");
    // The monitor learns whether this prepare was started by an execute.
    if (!Untraced)
        TCustomDASQLMonitor::NotifyPrepare(CommandConnection()->SQLMonitorClass(), this, finalText_,
                                           preparedByExecute_, params_.get());
    PrepareStatement();
}

void TCustomDASQL::Unprepare() {
    // Another thread's end of the session unprepares the statement too: an unprepare begun
    // meanwhile waits for it, and such an end waits for an unprepare in progress.
    TCustomDAConnection* const session = CommandConnection();
    const TSessionUse use(session ? session->ConnectionObject() : nullptr, TSessionUse::AwaitTheEnd);
    // The report of an execution the unprepare stops may free the statement.
    const platform::TLifeWatch alive = life_.Watch();
    if (Prepared()) UnprepareStatement();
    // The flag is reset only when the statement still exists after the unprepare.
    if (alive.Alive()) preparedByExecute_ = false;
}

void TCustomDASQL::ExecuteN(int iterations) {
    TCustomDAConnection* const session = CommandConnection();
    // Not while the session ends: a handler the end runs (the report of the execute the end
    // stopped) would start it over the handles the end frees.
    if (session) TThreadWork::RefuseNewWork(session->ConnectionObject());
    // A second execute while one is running returns without doing anything.
    if (Executing()) return;
    // Another thread's end of the session waits for the whole execute, its reports included.
    const TSessionUse use(session ? session->ConnectionObject() : nullptr);
    // Records whether this execute has to prepare, so the completion report or the failure path
    // can undo exactly that prepare.
    preparedByExecute_ = !Prepared();
    // The background cursor counts this statement from here until the command reports
    // its completion; a failure before the command took it over gives it back here.
    bool backgroundCursorHeld = false;
    try {
        Prepare();
        if (!Untraced)
            TCustomDASQLMonitor::NotifyExecute(CommandConnection()->SQLMonitorClass(), this, finalText_, "",
                                               params_.get());
        SetWaitCursor(NonBlocking ? crBackground : crSQLWait);
        // For example, with NonBlocking true the background cursor is set and the flag is true
        // while the values are written; if WriteParams throws, the handler below restores the
        // default cursor.
        backgroundCursorHeld = NonBlocking;
        WriteParams();
        // Once ExecuteIterations starts, the cursor is restored by CommandExecuted, not here.
        backgroundCursorHeld = false;
        ExecuteIterations(iterations);
    } catch (...) {
        if (backgroundCursorHeld) SetWaitCursor(crDefault);
        // The command reports no completion for a statement that failed on its way.
        if (preparedByExecute_) {
            // An unprepare failure is swallowed so that the execute's own exception is the one
            // rethrown.
            try {
                Unprepare();
            } catch (...) {
            }
        }
        throw;
    }
}

// Order matters: values are read back while the command is still prepared, and the user's event
// comes last, after the unprepare.
void TCustomDASQL::CommandExecuted(bool success) {
    if (success) ReadParams();
    if (NonBlocking) SetWaitCursor(crDefault);
    if (preparedByExecute_) Unprepare();
    if (AfterExecute) AfterExecute(*this, success);
}

// Both the parameters and the macros are streamed as item collections, and each can also be read
// in binary form from its Data property.
void TCustomDASQL::DeclareStreamedValues(TStreamedValues& values) {
    TComponent::DeclareStreamedValues(values);
    values.DefineCollection("ParamData", *params_, TStreamedValues::BinaryOf(*params_, "Data"));
    values.DefineCollection("MacroData", macros_, TStreamedValues::BinaryOf(macros_, "Data"));
}

// A target that is not a statement falls back to the component's copy.
void TCustomDASQL::CopyToTarget(TPersistent& target) const {
    auto* statement = dynamic_cast<TCustomDASQL*>(&target);
    if (!statement) {
        TComponent::CopyToTarget(target);
        return;
    }
    // The connection is set first, so the text given next is checked against the new session's
    // command.
    statement->SetConnection(connection_);
    statement->SetParamCheck(paramCheck_);
    statement->SetSQLText(sql_.JoinedText());
    statement->SetMacros(macros_);
    // Parameters are copied last and replace the list that setting the text just parsed.
    statement->Params().CopyFromSource(params_.get());
    statement->Debug = Debug;
    statement->SetAutoCommit(autoCommit_);
}

}  // namespace oracle
