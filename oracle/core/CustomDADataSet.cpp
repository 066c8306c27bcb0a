/*
 * Runs SQL-backed datasets on top of the memory dataset base, with an inner SQL object for text,
 * parameters and macros, a record store made by the session's connection object, a link to a
 * master dataset, and a scratch dataset for generated insert, update, delete, refresh and check
 * statements. AfterConstruction builds the inner SQL, the options and a first store;
 * SetConnection, JoinSession and RequireConnection attach the dataset to a session and swap the
 * store when its kind differs. Prepare, open, refresh and execute each write the parameters and
 * notify the SQL monitor before the base class does the work. The store and command report back
 * through RecordSetExecuted, CommandExecuted and AllFetchedHandler, which share unprepareOnClose_,
 * openPending_ and fetchPending_ with the open and close paths. Life watches, thread work and
 * session-use guards order closes against a session ending, and PerformSQL binds update parameters
 * from fields, runs the statement and reads refreshed values back.
 */
#include "oracle/core/CustomDADataSet.h"

#include <cstring>
#include <typeinfo>
#include <utility>

#include "oracle/core/Assertion.h"
#include "oracle/core/CustomDAConnection.h"
#include "oracle/core/DAError.h"
#include "oracle/core/DASQLMonitor.h"
#include "oracle/core/MemData.h"
#include "oracle/core/WaitCursor.h"
#include "platform/Field.h"
#include "platform/ScopeExit.h"

namespace oracle {

using namespace platform;

// ---------------------------------------------------------------- options

void TDADataSetOptions::SetRequiredFields(bool value) {
    requiredFields_ = value;
    if (!owner_) return;
    // Marking the owner's field definitions not updated makes them be built again, so the new
    // constraint setting reaches the fields.
    owner_->LocalConstraints = value;
    owner_->FieldDefs().SetUpdated(false);
}

void TDADataSetOptions::SetNumberRange(bool value) {
    numberRange_ = value;
    if (owner_) owner_->NumberRange = value;
}

void TDADataSetOptions::SetTrimFixedChar(bool value) {
    trimFixedChar_ = value;
    // Only a store that already exists gets the flag here; AttachRecordStore copies it again onto
    // every store it attaches.
    if (owner_ && owner_->Data()) owner_->Data()->TrimFixedChar = value;
}

void TDADataSetOptions::SetLongStrings(bool value) {
    // The closed-state check runs before the flag is stored, so a refused change leaves
    // longStrings_ as it was.
    if (owner_) owner_->RequireClosedForChange();
    longStrings_ = value;
    if (!owner_) return;
    // The record set gets the new setting as a property; field definitions are then marked for a
    // rebuild because string field kinds may change.
    if (owner_->RecordSet()) owner_->RecordSet()->SetProp(prLongStrings, Variant(value));
    owner_->FieldDefs().SetUpdated(false);
}

const TClassInfo& TDADataSetOptions::StaticClassInfo() {
    // Registers the streamable properties once; entries with a setter go through it so the owner
    // is updated, while FieldProperty entries read and write the public member directly.
    static const TClassInfo info = [] {
        TClassInfo i("TDADataSetOptions", &TPersistent::StaticClassInfo());
        i.Property("RequiredFields", &TDADataSetOptions::RequiredFields, &TDADataSetOptions::SetRequiredFields);
        i.FieldProperty("StrictUpdate", &TDADataSetOptions::StrictUpdate);
        i.Property("NumberRange", &TDADataSetOptions::NumberRange, &TDADataSetOptions::SetNumberRange);
        i.FieldProperty("QueryRecCount", &TDADataSetOptions::QueryRecCount);
        i.FieldProperty("ReturnParams", &TDADataSetOptions::ReturnParams);
        i.Property("TrimFixedChar", &TDADataSetOptions::TrimFixedChar, &TDADataSetOptions::SetTrimFixedChar);
        i.Property("LongStrings", &TDADataSetOptions::LongStrings, &TDADataSetOptions::SetLongStrings);
        return i;
    }();
    return info;
}

// Setters are used rather than plain assignment so the target's owning dataset sees each change,
// and a target of another class falls back to the base copy.
void TDADataSetOptions::CopyToTarget(TPersistent& target) const {
    auto* options = dynamic_cast<TDADataSetOptions*>(&target);
    if (!options) {
        TPersistent::CopyToTarget(target);
        return;
    }
    options->SetRequiredFields(requiredFields_);
    options->StrictUpdate = StrictUpdate;
    options->SetNumberRange(numberRange_);
    options->QueryRecCount = QueryRecCount;
    options->ReturnParams = ReturnParams;
    options->SetTrimFixedChar(trimFixedChar_);
    // SetLongStrings demands a closed owner, so it is called only when the value really differs;
    // copying an equal value into an open dataset then does not fail.
    if (options->LongStrings() != longStrings_) options->SetLongStrings(longStrings_);
}

// ---------------------------------------------------------------- detail link

void TDADetailDataLink::ActiveChanged() {
    // Refreshes the detail when the master link turns active, but only for an open detail that is
    // not being destroyed.
    if (detail_->Active() && !detail_->InState(csDestroying) && Active()) detail_->RefreshDetail();
}

void TDADetailDataLink::RecordChanged(TField* field) {
    // A null field stands for a change of the whole master record rather than of one field, and
    // only that refreshes the detail.
    if (!field && detail_->Active()) detail_->RefreshDetail();
}

void TDADetailDataLink::CheckBrowseMode() {
    if (!detail_->Active()) return;
    TDataSet* master = DataSet();
    const bool detailPending = detail_->State() == dsEdit || detail_->State() == dsInsert;
    // While the master is inserting, a detail record being edited or inserted is left pending
    // rather than put through the detail's own browse-mode check.
    if (master && master->State() == dsInsert && detailPending) return;
    detail_->CheckBrowseMode();
}

// ---------------------------------------------------------------- update object

void TDADataSetUpdateObject::SetRefreshSQL(const TStrings& lines) {
    // The refresh text is replaced as a whole, not merged with the old lines.
    refreshSQL_.Clear();
    refreshSQL_.AddStrings(lines);
}

// ---------------------------------------------------------------- construction

TCustomDADataSet::TCustomDADataSet(TComponent* owner)
    : TMemDataSet(owner), detailLink_(std::make_unique<TDADetailDataLink>(this)) {}

// The inner SQL and the options must exist before the store is created, because AttachRecordStore
// reads options_ and innerSQL_ to configure it.
void TCustomDADataSet::AfterConstruction() {
    TMemDataSet::AfterConstruction();
    innerSQL_ = NewInnerSQL();
    options_ = NewDataSetOptions();
    CreateRecordStore();
}

// Teardown goes close, unprepare, leave the session, release the update object, drop the scratch
// dataset, leave the master, and frees the inner SQL last since the earlier steps may still use
// it.
TCustomDADataSet::~TCustomDADataSet() {
    try {
        CloseBeforeDestruction();
    } catch (...) {
        // A destructor must not throw; the store is freed below all the same.
    }
    try {
        UnprepareDataSet();
    } catch (...) {
    }
    if (TCustomDAConnection* session = UsedConnection()) session->DetachClient(this);
    // The update object may already belong to another dataset (SetUpdateObject moves it), so its
    // back reference is cleared only if it still names this one.
    if (updateObject_ && updateObject_->DataSet() == this) updateObject_->SetDataSet(nullptr);
    updateDataSet_.reset();
    detailLink_->SetDataSource(nullptr);
    innerSQL_.reset();
}

namespace {

// RefreshOptions, a plain set member, written [roAfterInsert, roBeforeEdit].
TPropertyInfo RefreshOptionsProperty() {
    // Describes RefreshOptions to the streaming system as a set of three named bits, read and
    // written through the dataset's public member.
    return detail::SetPropertyInfo(
        "RefreshOptions",
        [](const TPersistent& object) { return static_cast<const TCustomDADataSet&>(object).RefreshOptions; },
        [](TPersistent& object, int bits) { static_cast<TCustomDADataSet&>(object).RefreshOptions = bits; },
        {{"roAfterInsert", roAfterInsert}, {"roAfterUpdate", roAfterUpdate}, {"roBeforeEdit", roBeforeEdit}});
}

}  // namespace

// Registers the dataset's published properties; SQL maps to the text accessors, and MasterSource
// and UpdateObject are registered through their setters.
const TClassInfo& TCustomDADataSet::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i("TCustomDADataSet", &TMemDataSet::StaticClassInfo());
        i.Property("ParamCheck", &TCustomDADataSet::ParamCheck, &TCustomDADataSet::SetParamCheck);
        i.Property("SQL", &TCustomDADataSet::SQLText, &TCustomDADataSet::SetSQLText);
        i.ObjectProperty("Params", &TCustomDADataSet::Params);
        i.ObjectProperty("Macros", &TCustomDADataSet::Macros);
        i.ComponentProperty("MasterSource", &TCustomDADataSet::SetMasterSource);
        i.Property("MasterFields", &TCustomDADataSet::MasterFields, &TCustomDADataSet::SetMasterFields);
        i.Property("DetailFields", &TCustomDADataSet::DetailFields, &TCustomDADataSet::SetDetailFields);
        i.FieldProperty("Debug", &TCustomDADataSet::Debug);
        i.FieldProperty("ReadOnly", &TCustomDADataSet::ReadOnly);
        i.Property("FetchRows", &TCustomDADataSet::FetchRows, &TCustomDADataSet::SetFetchRows);
        i.Property("FetchAll", &TCustomDADataSet::FetchAll, &TCustomDADataSet::SetFetchAll);
        i.Property("UniDirectional", &TCustomDADataSet::UniDirectional, &TCustomDADataSet::SetUniDirectional);
        i.Property("AutoCommit", &TCustomDADataSet::AutoCommit, &TCustomDADataSet::SetAutoCommit);
        i.Property("FilterSQL", &TCustomDADataSet::FilterSQL, &TCustomDADataSet::SetFilterSQL);
        i.AddProperty(RefreshOptionsProperty());
        i.ObjectProperty("Options", &TCustomDADataSet::Options);
        i.ComponentProperty("UpdateObject", &TCustomDADataSet::SetUpdateObject);
        return i;
    }();
    return info;
}

const TClassInfo& TDADataSet::StaticClassInfo() {
    static const TClassInfo info = [] {
        // The concrete dataset adds Connection on top of the inherited properties, so only this
        // class streams its session.
        TClassInfo i = TClassInfo::Of<TDADataSet>("TDADataSet", &TCustomDADataSet::StaticClassInfo());
        i.ComponentProperty("Connection", &TCustomDADataSet::SetConnection);
        return i;
    }();
    return info;
}

void TCustomDADataSet::DeclareStreamedValues(TStreamedValues& values) {
    TMemDataSet::DeclareStreamedValues(values);
    // The inner SQL declares its own streamed values next to the dataset's, so they are read and
    // written with the dataset.
    innerSQL_->DeclareStreamedValues(values);
}

std::unique_ptr<TCustomDASQL> TCustomDADataSet::NewInnerSQL() {
    // Factory used by AfterConstruction for the inner SQL object, which the dataset owns through
    // innerSQL_.
    return NewUnownedComponent<TCustomDASQL>(this);
}

std::unique_ptr<TDADataSetOptions> TCustomDADataSet::NewDataSetOptions() {
    // Factory used by AfterConstruction for the options object, created with this dataset as its
    // owner.
    return std::make_unique<TDADataSetOptions>(this);
}

// ---------------------------------------------------------------- session and record set

void TCustomDADataSet::SetConnection(TCustomDAConnection* session) {
    // Nothing to do when the requested session is already both the explicit connection and the one
    // in use.
    if (session == connection_ && session == UsedConnection()) return;
    // The session it already works on (the default one) becoming its own changes nothing
    // for the dataset: it stays open, and an Active read from a form is kept.
    TCustomDAConnection* old = UsedConnection();
    // Only a switch away from a different session closes and detaches; passing the same session
    // through changes just the explicit reference.
    if (old && old != session) {
        // While its description is read the dataset is neither open nor prepared, and a
        // close would only drop the Active it was given.
        if (!InState(csReading)) {
            // A close handler may free the dataset, which then has left the session itself.
            const TLifeWatch alive = life_.Watch();
            DisconnectDataSet();
            // If the dataset was freed during the disconnect, no member may be touched any more.
            if (!alive.Alive()) return;
        }
        old->DetachClient(this);
    }
    // JoinSession finds the session through UsedConnection, so connection_ is set before it runs.
    connection_ = session;
    // The store at work here (its session freed by a handler of that work) follows the new
    // session once the work has unwound.
    if (AtWorkHere())
        TThreadWork::AfterWork([this, alive = life_.Watch()] {
            // The deferred join checks that the dataset still lives, since the work it waited for
            // may have freed it.
            if (alive.Alive()) JoinSession();
        });
    else
        JoinSession();
    // Tells linked controls and sources that a property changed.
    DataEvent(dePropertyChange, 0);
}

void TCustomDADataSet::JoinSession() {
    // Joining is idempotent: no session, or a session that already lists the dataset as a client,
    // leaves everything as it is.
    TCustomDAConnection* now = UsedConnection();
    if (!now || now->HasClient(this)) return;
    now->AttachClient(this);
    // The store is rebuilt only when the session's connection object makes a different kind of
    // record set, then pointed at that connection object.
    RebindRecordSet();
    if (recordSet_) recordSet_->SetConnection(now->ConnectionObject());
}

void TCustomDADataSet::RequireConnection() {
    TCustomDAConnection* session = UsedConnection();
    // A dataset with neither an explicit nor a default session cannot run anything and reports
    // SConnectionNotDefined.
    if (!session) DADatabaseError(SConnectionNotDefined);
    // The session is connected on demand, so opening a dataset can open its session too.
    if (!session->Connected()) session->Connect();
    // With no explicit connection the dataset joins the session in use here, lazily, the first
    // time it needs one.
    if (!connection_ && !session->HasClient(this)) {
        session->AttachClient(this);
        RebindRecordSet();
        if (recordSet_) recordSet_->SetConnection(session->ConnectionObject());
    }
}

void TCustomDADataSet::DisconnectDataSet() {
    // When this thread is inside work on the dataset or its store, the disconnect waits until that
    // work has unwound instead of closing under it.
    if (AtWorkHere()) {
        TThreadWork::AfterWork([this, alive = life_.Watch()] {
            if (alive.Alive()) DisconnectDataSet();
        });
        return;
    }
    // A close handler may free the dataset (an end of the session closes it too).
    const TLifeWatch alive = life_.Watch();
    CloseDataSet();
    if (!alive.Alive()) return;
    UnprepareDataSet();
    // After the close and unprepare, field definitions are marked for a rebuild, since the next
    // session may describe the columns differently.
    FieldDefs().SetUpdated(false);
}

void TCustomDADataSet::RebindRecordSet() {
    TCustomDAConnection* session = UsedConnection();
    if (session && session->ConnectionObject() && recordSet_) {
        // A throwaway record set is created only to compare its dynamic type with the current
        // store's; the same type means the store can stay.
        const std::unique_ptr<TQdRecordSet> probe = session->ConnectionObject()->CreateRecordSet();
        if (probe && typeid(*probe) == typeid(*recordSet_)) return;
    }
    // Any other case, including no session or no connection object, closes, unprepares and builds
    // a fresh store.
    if (Active()) CloseDataSet();
    UnprepareDataSet();
    CreateRecordStore();
}

void TCustomDADataSet::CreateRecordStore() {
    // The store comes from the session's connection object when there is one, so its kind matches
    // the session.
    TCustomDAConnection* session = UsedConnection();
    if (session && session->ConnectionObject())
        AttachRecordStore(session->ConnectionObject()->CreateRecordSet());
    else
        // Without a session the dataset keeps an empty store of its own.
        AttachRecordStore(std::make_unique<TMemData>());
}

void TCustomDADataSet::AttachRecordStore(std::unique_ptr<TData> store) {
    TMemDataSet::AttachRecordStore(std::move(store));
    // recordSet_ and command_ are null for a store that is not a record set, such as the plain
    // memory store, and the code below then skips the record set setup.
    recordSet_ = dynamic_cast<TQdRecordSet*>(Data());
    command_ = nullptr;
    if (recordSet_) {
        command_ = recordSet_->Command();
        // Settings cached in the dataset are pushed onto each new record set, so they survive a
        // change of store.
        recordSet_->SetProp(prUniDirectional, Variant(uniDirectional_));
        recordSet_->SetProp(prFetchRows, Variant(fetchRows_));
        recordSet_->SetProp(prFetchAll, Variant(fetchAll_));
        if (options_) recordSet_->SetProp(prLongStrings, Variant(options_->LongStrings()));
        recordSet_->AssignEvent(evRecordSetExecuted, [this](const Variant& argument) {
            // An event argument that is clear counts as success; otherwise its boolean value
            // decides.
            RecordSetExecuted(argument.IsClear() || argument.AsBoolean());
        });
        recordSet_->AssignEvent(evAllRowsFetched, [this](const Variant&) { AllFetchedHandler(); });
        recordSet_->AssignEvent(evBlockFetch, [this](const Variant& starting) {
            // The start of a block fetch shows the SQL wait cursor only in blocking mode.
            if (!NonBlocking && starting.AsBoolean()) SetWaitCursor(crSQLWait);
        });
        if (TCustomDAConnection* session = UsedConnection())
            recordSet_->SetConnection(session->ConnectionObject());
    }
    // The trim setting is applied to any store, record set or not.
    if (options_ && Data()) Data()->TrimFixedChar = options_->TrimFixedChar();
    if (innerSQL_) {
        // The inner SQL is pointed at the new command, or at none, so its parameters go to the
        // statement the store really runs.
        innerSQL_->AttachCommand(command_);
        if (command_) {
            command_->SetProp(prAutoCommit, Variant(autoCommit_));
            command_->AssignEvent(evAfterExecute, [this](const Variant& argument) {
                CommandExecuted(argument.IsClear() || argument.AsBoolean());
            });
        }
    }
    // The scratch update dataset was made for the old store and session; NewUpdateDataSet builds a
    // new one on the next update statement.
    updateDataSet_.reset();
}

void TCustomDADataSet::DispatchDataEvent(TDataEvent event, intptr_t info) {
    // The session ends only while this thread holds nothing of it (no work of this store
    // among it): the close stops the store's workers and frees what it holds.
    if (event == deConnectChange && info == 0) {
        const TLifeWatch alive = life_.Watch();
        DisconnectDataSet();
        if (!alive.Alive()) return;
    }
    TMemDataSet::DispatchDataEvent(event, info);
}

// ---------------------------------------------------------------- text

AnsiString TCustomDADataSet::FinalSQL() const { return innerSQL_->FinalStatementText(); }

std::vector<std::pair<AnsiString, AnsiString>> TCustomDADataSet::LinkFieldPairs() const {
    // Master and detail names pair up by position; extra names on the longer list are dropped, so
    // two master names and one detail name give one pair.
    const std::vector<AnsiString> masters = SplitFieldNames(masterFields_);
    const std::vector<AnsiString> details = SplitFieldNames(detailFields_);
    std::vector<std::pair<AnsiString, AnsiString>> pairs;
    for (size_t i = 0; i < masters.size() && i < details.size(); ++i) pairs.emplace_back(masters[i], details[i]);
    return pairs;
}

bool TCustomDADataSet::LinkedToMaster() const {
    // A link needs all three parts; without any of them the detail SQL gets no link condition and
    // parameters are not filled from the master.
    return MasterSource() && !masterFields_.empty() && !detailFields_.empty();
}

AnsiString TCustomDADataSet::EffectiveSQL() {
    // The filter is added first and the link condition after it, each as a where condition on the
    // final statement text.
    AnsiString text = innerSQL_->FinalStatementText();
    if (!filterSQL_.empty()) text = AddWhereCondition(text, filterSQL_);
    if (LinkedToMaster()) {
        AnsiString condition;
        for (const auto& [master, detail] : LinkFieldPairs()) {
            if (!condition.empty()) condition += " and ";
            // Each pair becomes a detail column compared with a master-named parameter, so detail
            // DEPT_ID and master ID give "DEPT_ID = :ID", joined with " and ".
            condition += detail + " = :" + master;
        }
        if (!condition.empty()) text = AddWhereCondition(text, condition);
    }
    return text;
}

// Macros are found in the joined SQL text.
void TCustomDADataSet::ScanMacros() { Macros().Scan(SQL().JoinedText()); }

void TCustomDADataSet::MacrosChanged() {
    // After a text change an open dataset keeps its statement until it closes (DeactivateCursor
    // unprepares then), while a closed one unprepares at once.
    innerSQL_->StatementTextChanged();
    if (Active())
        unprepareOnClose_ = true;
    else
        UnprepareDataSet();
}

void TCustomDADataSet::ReapplyText() {
    // The dataset reopens only if it was open before; CloseForChange does not close while reading
    // or loading.
    const bool wasActive = Active();
    CloseForChange();
    UnprepareDataSet();
    MacrosChanged();
    if (wasActive) OpenDataSet();
}

// ---------------------------------------------------------------- properties

void TCustomDADataSet::SetFetchRows(int value) {
    // The range is checked before anything is stored, so a value outside 1 to 10000 leaves the old
    // setting in force.
    if (value < 1 || value > 10000) DADatabaseError(SInvalidFetchRows);
    fetchRows_ = value;
    if (recordSet_) recordSet_->SetProp(prFetchRows, Variant(value));
}

void TCustomDADataSet::SetFetchAll(bool value) {
    // A unidirectional store keeps only its newest block, so it cannot hold all rows: it
    // turns bidirectional first, which an open dataset refuses before anything has changed.
    if (value) SetUniDirectional(false);
    fetchAll_ = value;
    if (recordSet_) recordSet_->SetProp(prFetchAll, Variant(value));
    if (!value) return;
    // Turning fetch all on for an open dataset fetches the remaining rows now and resyncs the
    // buffers over them.
    if (Active() && recordSet_) {
        recordSet_->FetchAllRows();
        Resync(0);
    }
}

void TCustomDADataSet::SetUniDirectional(bool value) {
    // An unchanged value returns before the closed-state check, so SetFetchAll(true) on a
    // bidirectional open dataset does not fail here.
    if (value == uniDirectional_) return;
    RequireClosedForChange();
    uniDirectional_ = value;
    if (recordSet_) recordSet_->SetProp(prUniDirectional, Variant(value));
    // Unidirectional and fetch all exclude each other; SetFetchAll(false) does not call back into
    // this setter, so there is no recursion.
    if (value) SetFetchAll(false);
}

void TCustomDADataSet::SetAutoCommit(bool value) {
    autoCommit_ = value;
    // The command gets the flag now; AttachRecordStore gives it to any later command.
    if (command_) command_->SetProp(prAutoCommit, Variant(value));
}

void TCustomDADataSet::SetFilterSQL(const AnsiString& value) {
    // The raw value is compared with the trimmed one kept, so " a=1 " after "a=1" still goes
    // through and is stored trimmed again.
    if (value == filterSQL_) return;
    // The old filter is kept so a failed reopen can restore it.
    const AnsiString old = filterSQL_;
    const bool wasActive = Active();
    filterSQL_ = Trim(value);
    CloseForChange();
    UnprepareDataSet();
    MacrosChanged();
    if (!wasActive) return;
    try {
        OpenDataSet();
    } catch (...) {
        // On a failed reopen the filter text is restored and marked changed again, but the dataset
        // stays closed and the error is rethrown.
        filterSQL_ = old;
        MacrosChanged();
        throw;
    }
}

void TCustomDADataSet::CloseForChange() {
    // While reading or loading, nothing is open yet, and a close would only drop the streamed
    // Active value.
    if (InState(csReading) || InState(csLoading)) return;
    CloseDataSet();
}

void TCustomDADataSet::RequireClosedForChange() {
    // While reading, loading or designing the dataset is simply closed for the change; otherwise
    // RequireClosed handles it.
    if (InState(csReading) || InState(csLoading) || InState(csDesigning))
        CloseForChange();
    else
        RequireClosed();
}

void TCustomDADataSet::SetMasterFields(const AnsiString& value) {
    if (value == masterFields_) return;
    masterFields_ = value;
    // The SQL is reapplied only once the master source and both field lists are set.
    if (LinkedToMaster()) ReapplyText();
}

void TCustomDADataSet::SetDetailFields(const AnsiString& value) {
    if (value == detailFields_) return;
    detailFields_ = value;
    if (LinkedToMaster()) ReapplyText();
}

void TCustomDADataSet::SetMasterSource(TDataSource* source) {
    if (source == MasterSource()) return;
    // Linking to a source that already leads back to this dataset is rejected before the link
    // changes.
    if (source && IsLinkedTo(source)) DatabaseError("Circular datalinks are not allowed");
    // The detail link's source is the master source, so its change events reach ActiveChanged and
    // RecordChanged.
    detailLink_->SetDataSource(source);
    if (LinkedToMaster()) ReapplyText();
}

void TCustomDADataSet::SetUpdateObject(TDADataSetUpdateObject* value) {
    if (value == updateObject_) return;
    // The old update object is let go only if it still points at this dataset.
    if (updateObject_ && updateObject_->DataSet() == this) updateObject_->SetDataSet(nullptr);
    updateObject_ = value;
    if (!value) return;
    // The new update object is first taken from any other dataset; that call clears the other
    // dataset's reference and the object's back reference.
    if (TCustomDADataSet* other = value->DataSet(); other && other != this) other->SetUpdateObject(nullptr);
    value->SetDataSet(this);
}

// ---------------------------------------------------------------- prepare, open, execute

void TCustomDADataSet::PrepareDataSet() {
    // A prepared statement is left alone; preparing connects first, so a closed session is opened
    // here.
    if (Prepared()) return;
    RequireConnection();
    if (!Untraced)
        TCustomDASQLMonitor::NotifyPrepare(UsedConnection()->SQLMonitorClass(), this, EffectiveSQL(),
                                           unprepareOnClose_, &Params());
    SetWaitCursor(crSQLWait);
    // Parameters are written to the statement before the base prepare so the prepare sees their
    // types.
    innerSQL_->WriteParams();
    TMemDataSet::PrepareDataSet();
}

void TCustomDADataSet::UnprepareDataSet() {
    // Unpreparing a statement that is not prepared does nothing, and then the deferred-unprepare
    // flag is not cleared either.
    if (!Prepared()) return;
    TMemDataSet::UnprepareDataSet();
    unprepareOnClose_ = false;
}

void TCustomDADataSet::ActivateCursor(bool infoOnly) {
    RequireConnection();
    // An open for field information only connects and hands over to the base class, with no
    // parameters, count query or monitor notice.
    if (infoOnly) {
        TMemDataSet::ActivateCursor(true);
        return;
    }
    // Parameters come from the master only when the master dataset is open.
    if (MasterSource() && MasterSource()->DataSet() && MasterSource()->DataSet()->Active()) ParamsFromMaster();
    // With QueryRecCount on, a separate count query supplies the total that CountRecords uses
    // before all rows are fetched; otherwise the value is zero.
    queriedRecordCount_ = options_->QueryRecCount ? CountRecordsByQuery() : 0;
    if (!Untraced)
        TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, EffectiveSQL(), "", &Params());
    if (!NonBlocking) {
        SetWaitCursor(crSQLWait);
    } else {
        SetWaitCursor(crBackground);
        DisableControls();
        // In non-blocking mode the controls stay disabled until RecordSetExecuted or
        // EndPendingBackgroundWork re-enables them, and openPending_ marks that.
        openPending_ = true;
    }
    try {
        // A set unprepareOnClose_ marks a statement that ExecuteDataSet prepared for this run,
        // whose PrepareDataSet already wrote the parameters.
        if (!unprepareOnClose_) innerSQL_->WriteParams();
        TMemDataSet::ActivateCursor(false);
        // Minus one marks that the last operation was an open, not a statement with an
        // affected-row count.
        rowsAffected_ = -1;
        // A handler of the open's own work ended the session under it (the end waits for the
        // open): the open fails and closes the store while the session's connection object
        // still lives.
        if (opening_ && opening_->Ended()) DADatabaseError(SSessionEndedInOpen);
    } catch (...) {
        // A failed non-blocking open undoes its own setup, since no executed event will come to do
        // it.
        if (NonBlocking) {
            openPending_ = false;
            EnableControls();
            SetWaitCursor(crDefault);
        }
        throw;
    }
}

void TCustomDADataSet::DeactivateCursor() {
    // Pending background work is ended when the method leaves, even if the base deactivate throws.
    platform::TScopeExit pending([this] { EndPendingBackgroundWork(); });
    TMemDataSet::DeactivateCursor();
    // A statement marked for unpreparing at close, by MacrosChanged or ExecuteDataSet, is
    // unprepared here.
    if (unprepareOnClose_) UnprepareDataSet();
}

void TCustomDADataSet::StorageClose() {
    try {
        TMemDataSet::StorageClose();
    } catch (const EDAError& error) {
        // Closing a dataset whose connection is lost succeeds.
        TCustomDAConnection* session = UsedConnection();
        // Only a fatal connection error of the session in use is swallowed; any other error, or
        // any error without a session, is rethrown.
        if (!session || !session->IsFatalConnectionError(error)) throw;
    }
}

void TCustomDADataSet::ExecuteDataSet() {
    // As in SetActive, new work on a session that is ending is refused before anything else.
    if (TCustomDAConnection* session = UsedConnection()) TThreadWork::RefuseNewWork(session->ConnectionObject());
    // A call made while Executing() reports true returns at once.
    if (Executing()) return;
    RequireConnection();
    if (Active()) CloseDataSet();
    if (!NonBlocking) SetWaitCursor(crSQLWait);
    try {
        // The statement is marked for unpreparing at close exactly when this execution has to
        // prepare it.
        unprepareOnClose_ = !Prepared();
        if (!Prepared()) {
            const bool saved = WaitCursorEnabled;
            // The prepare runs with the wait cursor switched off, since this method has already
            // set one; the saved setting is restored on both paths.
            WaitCursorEnabled = false;
            try {
                PrepareDataSet();
            } catch (...) {
                WaitCursorEnabled = saved;
                throw;
            }
            WaitCursorEnabled = saved;
        }
        // A statement that returns rows is opened as a cursor; any other is run as a command,
        // whose end reaches CommandExecuted.
        if (CursorReturnsRows()) {
            OpenDataSet();
        } else {
            if (!Untraced)
                TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, EffectiveSQL(), "",
                                                   &Params());
            if (NonBlocking) SetWaitCursor(crBackground);
            // Parameters are written here only for a statement that was already prepared, since a
            // fresh prepare has just written them.
            if (!unprepareOnClose_) innerSQL_->WriteParams();
            ExecuteCommand();
        }
    } catch (...) {
        if (NonBlocking) SetWaitCursor(crDefault);
        // A statement prepared for this execution does not stay prepared after a failure.
        if (unprepareOnClose_ && !Active()) {
            try {
                // An error while unpreparing is swallowed so the original error is the one
                // rethrown.
                UnprepareDataSet();
            } catch (...) {
            }
        }
        throw;
    }
}

void TCustomDADataSet::ExecuteCommand() {
    // A dataset whose store is not a record set has no command and cannot execute.
    Check(command_ != nullptr, UnitDBAccess, "Dataset has no command");
    command_->Execute(1);
}

void TCustomDADataSet::CommandExecuted(bool success) {
    // Output parameters and the processed-row count are read only after a successful run; after a
    // failure rowsAffected_ keeps its old value.
    if (success) {
        innerSQL_->ReadParams();
        Variant rows;
        command_->GetProp(prRowsProcessed, rows);
        rowsAffected_ = rows.AsInteger();
    }
    if (NonBlocking) SetWaitCursor(crDefault);
    // A command that ran for an open leaves unpreparing to the close.
    if (unprepareOnClose_ && !Active() && State() != dsOpening) UnprepareDataSet();
    // The user handler runs last, after the wait cursor and any unprepare are settled.
    if (AfterExecute) AfterExecute(*this, success);
}

void TCustomDADataSet::RecordSetExecuted(bool success) {
    // The flag is captured and cleared first so a second executed event does not count as a
    // background open.
    const bool background = openPending_;
    openPending_ = false;
    // The fetch of all rows that follows resets the cursor when it ends.
    fetchPending_ = background && success && fetchAll_;
    if (success) innerSQL_->ReadParams();
    if (NonBlocking) {
        // A failed non-blocking open closes the dataset; a successful one resyncs the buffers over
        // the rows now available.
        if (!success)
            CloseDataSet();
        else if (Active())
            Resync(0);
    }
    // After a successful open with fetch all the wait cursor stays until the last rows arrive.
    if (!(success && fetchAll_)) SetWaitCursor(crDefault);
    // Pairs with the DisableControls of a non-blocking open in ActivateCursor.
    if (NonBlocking) EnableControls();
    if (AfterExecute) AfterExecute(*this, success);
}

void TCustomDADataSet::AllFetchedHandler() {
    // Ends the fetch started after a background open and, in non-blocking mode, drops its wait
    // cursor.
    fetchPending_ = false;
    if (NonBlocking) SetWaitCursor(crDefault);
}

void TCustomDADataSet::EndPendingBackgroundWork() {
    // Each pending state is undone once: controls re-enabled and cursor reset for an open, cursor
    // reset for a fetch.
    if (openPending_) {
        openPending_ = false;
        EnableControls();
        SetWaitCursor(crDefault);
    }
    if (fetchPending_) {
        fetchPending_ = false;
        SetWaitCursor(crDefault);
    }
}

void TCustomDADataSet::SetActive(bool value) {
    if (!value) {
        // Another thread's end of the session closes the dataset too: a close begun meanwhile
        // waits for it, and such an end waits for a close in progress.
        TCustomDAConnection* session = UsedConnection();
        // The session-use guard lasts until the method returns, so the whole close runs under it.
        const TSessionUse use(session ? session->ConnectionObject() : nullptr, TSessionUse::AwaitTheEnd);
        // A close from inside this thread's own work on the dataset or its store is refused before
        // the base class starts closing.
        RefuseStopInWork();
        TMemDataSet::SetActive(false);
        return;
    }
    // A dataset already open or opening, or being streamed in, goes straight to the base class,
    // which records or ignores the value.
    if (State() != dsInactive || InState(csReading) || InState(csLoading)) {
        TMemDataSet::SetActive(true);
        return;
    }
    TCustomDAConnection* session = UsedConnection();
    if (session) {
        // Not while the session ends: a handler the end runs (a close handler that reopens)
        // would open the dataset over the handles the end frees.
        TThreadWork::RefuseNewWork(session->ConnectionObject());
        // An end the session waits with goes first: once the open holds the session it could
        // only come after the open, over the dataset just opened.
        session->FinishPendingEnd();
    }
    // Another thread's end of the session waits for the whole open, its handlers included.
    const TSessionUse use(session ? session->ConnectionObject() : nullptr);
    // The base open runs while the session-use guard is held, so a session end from another thread
    // waits for it.
    TMemDataSet::SetActive(true);
}

void TCustomDADataSet::WhileOpeningCursor(const std::function<void()>& opening) {
    // The store's opening is work of the session and of the dataset; the open's handlers
    // (BeforeOpen, AfterOpen, the first AfterScroll) run outside it and may close, refresh or
    // disconnect as anywhere else.
    TCustomDAConnection* session = UsedConnection();
    // The thread-work guard registers the session's connection object and the dataset for as long
    // as the store opens.
    const TThreadWork work(session ? session->ConnectionObject() : nullptr, this);
    // opening_ records the session for the duration of the open; ActivateCursor checks it for an
    // end that came meanwhile.
    opening_.emplace(session);
    // The record is dropped on every exit, normal or thrown.
    const platform::TScopeExit opened([this] { opening_.reset(); });
    opening();
}

void TCustomDADataSet::WhileBrowsing(const std::function<void()>& browse) {
    // Another thread's end of the session closes the dataset: it waits for the whole move,
    // which goes on writing the buffer window after the store's fetch has returned.
    TCustomDAConnection* session = UsedConnection();
    const TSessionUse use(session ? session->ConnectionObject() : nullptr);
    browse();
}

void TCustomDADataSet::RefuseStopInWork() const {
    // Only an open dataset that is not being destroyed and whose work is on this thread's stack is
    // refused.
    if (State() != dsInactive && !Destroying() && AtWorkHere()) DADatabaseError(SStopInWork);
}

// Work counts as here when it is on the dataset itself or on its store.
bool TCustomDADataSet::AtWorkHere() const { return TThreadWork::AtWorkOn(this) || TThreadWork::AtWorkOn(Data()); }

void TCustomDADataSet::StorageRefresh() {
    // A refresh is refused inside the dataset's own work and on a session that is ending, then
    // repeats the open's steps: count, monitor notice, wait cursor and parameters.
    RefuseStopInWork();
    if (TCustomDAConnection* session = UsedConnection()) TThreadWork::RefuseNewWork(session->ConnectionObject());
    queriedRecordCount_ = options_->QueryRecCount ? CountRecordsByQuery() : 0;
    if (!Untraced)
        TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, EffectiveSQL(), "Refresh",
                                           &Params());
    SetWaitCursor(crSQLWait);
    innerSQL_->WriteParams();
    TMemDataSet::StorageRefresh();
    rowsAffected_ = -1;
}

bool TCustomDADataSet::AllRowsFetched() const { return recordSet_ && recordSet_->AllFetched(); }

int TCustomDADataSet::CountRecords() {
    // Before all rows are fetched, the count query's total is used, corrected by rows the store
    // holds but the command has not counted.
    if (Active() && !AllRowsFetched() && options_->QueryRecCount && queriedRecordCount_ != 0 && command_) {
        Variant fetched;
        command_->GetProp(prRowsProcessed, fetched);
        // For example with a queried total of 500, 100 rows in the store and 100 processed, the
        // result is 100 + 500 - 100 = 500.
        return Data()->GetRecordCount() + queriedRecordCount_ - fetched.AsInteger();
    }
    return TMemDataSet::CountRecords();
}

void TCustomDADataSet::StorageEdit() {
    // The hook runs before the base class starts the edit.
    BeforeEditHook();
    TMemDataSet::StorageEdit();
}

void TCustomDADataSet::WhilePosting(const std::function<void()>& post) {
    // The post's steps around the store's own work use the record too.
    const TData::TOperation operation(*Data());
    // While set, ReadRefreshedRecord writes refreshed values through the fields and does not put
    // the record back to the store.
    postingRecord_ = true;
    platform::TScopeExit posted([this] { postingRecord_ = false; });
    post();
}

void TCustomDADataSet::StoragePost() {
    // Both post paths run inside WhilePosting, so a refresh fired during either sees
    // postingRecord_ set.
    WhilePosting([this] { TMemDataSet::StoragePost(); });
}

void TCustomDADataSet::PostRecordChanges() {
    WhilePosting([this] { TMemDataSet::PostRecordChanges(); });
}

void TCustomDADataSet::FireOnNewRecord() {
    TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    // A new detail record takes the current master values for each linked pair, before the base
    // class runs the user's new-record handler.
    if (LinkedToMaster() && master && master->Active()) {
        for (const auto& [masterName, detailName] : LinkFieldPairs()) {
            TField* from = master->FindField(masterName);
            TField* to = FindField(detailName);
            // Pairs whose master or detail field cannot be found are skipped.
            if (from && to) to->SetValue(from->Value());
        }
    }
    TMemDataSet::FireOnNewRecord();
}

bool TCustomDADataSet::IsModifiable() {
    // Read-only always wins; otherwise local updates, cached updates with an update-record
    // handler, or an update object make the dataset modifiable.
    return !ReadOnly && (LocalUpdate || (CachedUpdates() && OnUpdateRecord) || updateObject_);
}

TSharedObject* TCustomDADataSet::GetBlob(const AnsiString& fieldName) {
    TField* field = FieldNamed(fieldName);
    // A field with no positive field number, such as a calculated one, has no store description
    // and is reported as not a blob.
    const TFieldDesc* desc = field->FieldNo() > 0 ? &Data()->FieldAt(field->FieldNo()) : nullptr;
    // Only complex types of the store count as blobs.
    if (!desc || !Data()->GetComplexTypes().Contains(desc->DataType)) DADatabaseError(SNotBlob);
    return ValueObjectOf(*desc);
}

TSharedObject* TCustomDADataSet::ValueObjectOf(const TFieldDesc& desc) {
    char* buffer = StateBuffer();
    // Without a current record buffer there is no value object, and the result is null.
    if (!buffer) return nullptr;
    TSharedObject* value = nullptr;
    // The buffer slot holds a pointer to the shared value object; it is read with memcpy because
    // the offset need not be aligned, and no reference is taken.
    std::memcpy(&value, buffer + desc.Offset, sizeof(value));
    return value;
}

void TCustomDADataSet::CopyToTarget(TPersistent& target) const {
    TMemDataSet::CopyToTarget(target);
    auto* dataSet = dynamic_cast<TCustomDADataSet*>(&target);
    if (!dataSet) return;
    // The connection is copied first so the rest of the settings land on a dataset joined to its
    // session.
    dataSet->SetConnection(connection_);
    dataSet->SetParamCheck(ParamCheck());
    dataSet->SetSQLText(innerSQL_->SQL().JoinedText());
    dataSet->SetFilterSQL(filterSQL_);
    dataSet->innerSQL_->SetMacros(innerSQL_->Macros());
    // Parameters are copied after the SQL text, whose setting can rebuild the parameter list.
    dataSet->Params().CopyFromSource(&Params());
    dataSet->Debug = Debug;
    dataSet->SetFetchRows(fetchRows_);
    dataSet->SetUniDirectional(uniDirectional_);
    dataSet->SetAutoCommit(autoCommit_);
    dataSet->RefreshOptions = RefreshOptions;
}

// ---------------------------------------------------------------- provider interface

void TCustomDADataSet::ProviderBeginTransaction() {
    TCustomDAConnection* session = UsedConnection();
    // A transaction is begun only when both the dataset and the session auto-commit, and the
    // finish below checks the same pair.
    if (session && autoCommit_ && session->AutoCommit()) session->BeginTransaction();
}

void TCustomDADataSet::ProviderFinishTransaction(bool commit) {
    TCustomDAConnection* session = UsedConnection();
    if (!session || !autoCommit_ || !session->AutoCommit()) return;
    // The same condition decides whether anything is finished, with commit or rollback chosen by
    // the argument.
    if (commit)
        session->Commit();
    else
        session->Rollback();
}

bool TCustomDADataSet::ProviderInTransaction() const {
    TCustomDAConnection* session = UsedConnection();
    return session && session->InTransaction();
}

// "?" marks outside strings and comments become ":1", ":2"... in order.
int TCustomDADataSet::ProviderRunStatement(const AnsiString& text, const TParams* params) {
    RequireConnection();
    // The statement runs on a fresh SQL object of the session, not through the dataset's own
    // command.
    std::unique_ptr<TCustomDASQL> statement = UsedConnection()->NewSQLObject();
    statement->Debug = Debug;
    TParser parser(text);
    // Blanks, comments and case are kept so the text is rebuilt token by token unchanged apart
    // from the markers; "a = ? and b = '?'" becomes "a = :1 and b = '?'".
    parser.OmitBlank = false;
    parser.OmitComment = false;
    parser.Uppercase = false;
    parser.QuotedString = true;
    AnsiString numbered;
    int number = 0;
    std::string token;
    for (int code = parser.GetNext(token); code != lcEnd; code = parser.GetNext(token))
        numbered += code != lcString && code != lcComment && token == "?" ? ":" + IntToStr(++number) : token;
    statement->SetSQLText(numbered);
    TParams& own = statement->Params();
    // Parameters are matched by position up to the shorter list, renamed "1", "2" and so on to
    // match the markers, and a parameter of unknown kind becomes input.
    for (int i = 0; params && i < own.Count() && i < params->Count(); ++i) {
        TParam& param = own.Items(i);
        param.CopyFromSource(&params->Items(i));
        param.SetName(IntToStr(i + 1));
        if (param.ParamType() == ptUnknown) param.SetParamType(ptInput);
    }
    statement->Execute();
    return statement->RowsAffected();
}

void TCustomDADataSet::ProviderResetCursor() {
    if (!Active()) return;
    // Resetting reopens only an open dataset, so the cursor starts again from a fresh execution.
    CloseDataSet();
    OpenDataSet();
}

void TCustomDADataSet::ProviderAssignParams(const TParams& params) {
    // An empty list keeps the current parameters; the dataset is closed either way.
    if (params.Count() > 0) Params().CopyFromSource(&params);
    CloseDataSet();
}

void TCustomDADataSet::ProviderAssignCommandText(const AnsiString& text) {
    // An empty text leaves the current SQL in place.
    if (!text.empty()) SetSQLText(text);
}

// ---------------------------------------------------------------- master/detail

bool TCustomDADataSet::ParamsFromMaster() {
    TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    if (!master) return false;
    bool changed = false;
    TParams& params = Params();
    for (int i = 0; i < params.Count(); ++i) {
        TParam& param = params.Items(i);
        // Parameters are matched to master fields by name.
        TField* field = master->FindField(param.Name());
        // Other parameters keep the direction the user gave them.
        if (!field) continue;
        const Variant value = field->Value();
        // A parameter counts as changed when it was unbound or its value differs; the result lets
        // RefreshDetail skip a reopen when nothing changed.
        if (!param.Bound() || VarCompareValue(param.Value(), value) != TVariantRelationship::vrEqual) {
            param.AssignFieldValue(*field, value);
            changed = true;
        }
        // Every parameter fed from the master becomes an input parameter.
        param.SetParamType(ptInput);
    }
    return changed;
}

void TCustomDADataSet::RefreshDetail() {
    // The controls stay disabled for the whole refresh and are re-enabled on every exit.
    DisableControls();
    try {
        TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
        // The detail reopens only for an open master outside key entry whose values changed the
        // parameters.
        if (master && master->Active() && master->State() != dsSetKey && ParamsFromMaster()) {
            if (!Untraced)
                TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, EffectiveSQL(),
                                                   "Refresh", &Params());
            SetWaitCursor(crSQLWait);
            innerSQL_->WriteParams();
            if (BeforeRefresh) BeforeRefresh(*this);
            // A pending detail edit is resolved and the cursor position synced before the store
            // reopens.
            CheckBrowseMode();
            UpdateCursorPos();
            try {
                Data()->Reopen();
            } catch (...) {
                // A failed reopen still resyncs the buffers and runs AfterRefresh before the error
                // is rethrown.
                Resync(0);
                if (AfterRefresh) AfterRefresh(*this);
                throw;
            }
            Resync(0);
            if (AfterRefresh) AfterRefresh(*this);
            rowsAffected_ = -1;
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

}  // namespace oracle

// ---------------------------------------------------------------- update statements

namespace oracle {

using namespace platform;

namespace {

// The prefix is matched without regard to case and needs four characters, so "OLD_ID" and "old_id"
// match but "OLD" does not.
bool IsOldValueName(const AnsiString& name) { return name.size() >= 4 && AnsiSameText(name.substr(0, 4), "OLD_"); }

AnsiString KindNames(TStatementTypes kinds) {
    // Each set bit from 0 to 7 adds its name in bit order, so bits 1 and 5 give "Insert,Refresh".
    static const char* const names[] = {"Query", "Insert", "Update", "Delete", "Lock", "Refresh", "Check", "Custom"};
    AnsiString text;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(kinds & (1 << bit))) continue;
        if (!text.empty()) text += ",";
        text += names[bit];
    }
    return text;
}


// Makes a read-only field writable while a value is assigned.
void AssignToField(TField& field, const Variant& value) {
    // The read-only flag is restored on both the normal and the thrown path.
    const bool readOnly = field.ReadOnly();
    field.SetReadOnly(false);
    try {
        field.SetValue(value);
    } catch (...) {
        field.SetReadOnly(readOnly);
        throw;
    }
    field.SetReadOnly(readOnly);
}

}  // namespace

// WriteBackParams skips fields of these types, whose values are objects rather than plain values.
bool FieldTypeHoldsObject(TFieldType type) {
    switch (type) {
        case ftBlob: case ftMemo: case ftCursor: case ftADT: case ftArray: case ftReference: case ftDataSet:
        case ftOraBlob: case ftOraClob:
            return true;
        default:
            return false;
    }
}

AnsiString TCustomDADataSet::InsertSQLText() {
    // Without an update object the text is empty, and PerformSQL then runs nothing and returns
    // false.
    return updateObject_ ? updateObject_->SQL(platform::ukInsert).JoinedText() : AnsiString();
}

AnsiString TCustomDADataSet::DeleteSQLText() {
    return updateObject_ ? updateObject_->SQL(platform::ukDelete).JoinedText() : AnsiString();
}

AnsiString TCustomDADataSet::UpdateSQLText() {
    return updateObject_ ? updateObject_->SQL(platform::ukModify).JoinedText() : AnsiString();
}

AnsiString TCustomDADataSet::RefreshSQLText() {
    return updateObject_ ? updateObject_->RefreshSQL().JoinedText() : AnsiString();
}

void TCustomDADataSet::ApplyInsert() {
    // The hook and the optional refresh follow only when an insert statement actually ran.
    if (!PerformSQL(InsertSQLText(), stInsert)) return;
    AfterInsertHook();
    if (RefreshOptions & roAfterInsert) RefreshCurrentRecord();
}

void TCustomDADataSet::ApplyDelete() { PerformSQL(DeleteSQLText(), stDelete); }

void TCustomDADataSet::ApplyUpdate() {
    // The refresh follows only an update statement that ran and only with roAfterUpdate set.
    if (PerformSQL(UpdateSQLText(), stUpdate) && (RefreshOptions & roAfterUpdate)) RefreshCurrentRecord();
}

void TCustomDADataSet::RefreshCurrentRecord() { PerformSQL(RefreshSQLText(), stRefresh); }

void TCustomDADataSet::NewUpdateDataSet() {
    // The scratch dataset is built once per store; AttachRecordStore drops it.
    if (!updateDataSet_) {
        RequireConnection();
        updateDataSet_ = UsedConnection()->NewDataSet();
        // It is untraced because PerformSQL sends the monitor notice itself with the statement
        // kinds.
        updateDataSet_->Untraced = true;
    }
    // The trim setting is copied on every call so it follows the current options.
    updateDataSet_->Options().SetTrimFixedChar(options_->TrimFixedChar());
}

void TCustomDADataSet::ParamFromField(TParam& param, TField& field, bool old) {
    // Either the field's old value or its current value is bound, with the field's type.
    param.AssignFieldValue(field, old ? field.OldValue() : field.Value());
}

const TFieldDesc* TCustomDADataSet::ParamFieldDesc(const TField& field) const {
    // A data field is described by its store column; a field with no dataset is looked up as a
    // top-level object or array column.
    if (field.FieldNo() > 0) return &Data()->FieldAt(field.FieldNo());
    return field.DataSet() ? nullptr : TopLevelObjectColumn(field.FieldName());
}

const TFieldDesc* TCustomDADataSet::TopLevelObjectColumn(const AnsiString& name) const {
    const TFieldDescs& descs = Data()->Fields();
    for (int i = 0; i < descs.Count(); ++i) {
        const TFieldDesc* desc = descs.Items(i);
        // Only columns without a parent, of object or array type, match, by name without regard to
        // case.
        if (!desc->ParentField && (desc->DataType == dtObject || desc->DataType == dtArray) &&
            AnsiSameText(desc->Name, name))
            return desc;
    }
    return nullptr;
}

bool TCustomDADataSet::FireBeforeUpdateExecute(TStatementTypes kinds, bool askOnly) {
    // With askOnly the handler is not called; the result only says whether one exists.
    if (!BeforeUpdateExecute) return false;
    if (!askOnly) BeforeUpdateExecute(*this, kinds, updateDataSet_->Params());
    return true;
}

void TCustomDADataSet::FireAfterUpdateExecute(TStatementTypes kinds) {
    if (AfterUpdateExecute) AfterUpdateExecute(*this, kinds, updateDataSet_->Params());
}

void TCustomDADataSet::BindUpdateParams(TStatementTypes kinds, std::vector<bool>& oldParams) {
    TParams& params = updateDataSet_->Params();
    // The flags line up with the parameters by index, and WriteBackParams reads them later.
    oldParams.assign(static_cast<size_t>(params.Count()), false);
    for (int i = 0; i < params.Count(); ++i) {
        TParam& param = params.Items(i);
        AnsiString name = param.Name();
        const bool oldValue = IsOldValueName(name);
        // The OLD_ prefix is stripped to find the field, so "OLD_ID" binds field ID.
        if (oldValue) name = name.substr(4);
        oldParams[static_cast<size_t>(i)] = oldValue;
        if (TField* field = FindField(name)) {
            // An old value is taken except while inserting, when the current value is bound.
            ParamFromField(param, *field, oldValue && State() != dsInsert);
        } else if (const TFieldDesc* column = TopLevelObjectColumn(name)) {
            // An object or array column without a field of its own (persistent fields
            // leaving it out) still gives its value: through a field made for the moment.
            std::unique_ptr<TField> temporary;
            if (column->DataType == dtObject)
                temporary = NewUnownedComponent<TADTField>();
            else
                temporary = NewUnownedComponent<TArrayField>();
            temporary->SetFieldName(column->Name);
            ParamFromField(param, *temporary, false);
        } else if (TParam* own = FindParam(name); own && (kinds & stRefresh)) {
            const AnsiString keep = param.Name();
            param.CopyFromSource(own);
            param.SetName(keep);
        } else if (!FireBeforeUpdateExecute(kinds, true)) {
            DADatabaseErrorFmt(SNoCorrespondParam, param.Name());
        }
        param.SetParamType(ptInput);
    }
    // After the handler has run, no parameter may still lack a data type.
    if (FireBeforeUpdateExecute(kinds, false)) {
        for (int i = 0; i < params.Count(); ++i)
            if (params.Items(i).DataType() == ftUnknown) DADatabaseErrorFmt(SUnknownParamDataType, params.Items(i).Name());
    }
}

void TCustomDADataSet::ReadRefreshedRecord(TStatementTypes kinds) {
    TData& source = *updateDataSet_->Data();
    TData& target = *Data();
    TRecordBuffer record = source.AllocRecBuf();
    source.SetToBegin();
    // Only the first row of the statement's result is read; none, or no current record buffer,
    // leaves the record as it was.
    source.GetNextRecord(record.data());
    char* current = StateBuffer();
    if (source.Eof() || !current) return;
    const TDataSetState state = State();
    // In edit, insert or key entry a check compares against the field's old value; otherwise
    // against its current value.
    const bool compareOld = state == dsEdit || state == dsInsert || state == dsSetKey;
    // The scratch record is a plain copy of the store's: it owns no value objects.
    for (int i = 0; i < source.FieldCount(); ++i) {
        const TFieldDesc& from = *source.Fields().Items(i);
        // Child columns of objects are skipped; only top-level columns present in the dataset's
        // store are taken over.
        if (from.ParentField) continue;
        const TFieldDesc* to = target.FindField(from.Name);
        if (!to) continue;
        if (!source.GetComplexTypes().Contains(from.DataType)) {
            Variant value;
            source.GetFieldAsVariant(from.FieldNo, record.data(), value);
            TField* field = FindField(from.Name);
            if (!field) continue;
            if (kinds & stCheck) {
                const Variant mine = compareOld ? field->OldValue() : field->Value();
                // A check fails on the first column whose value differs from the refreshed one.
                if (VarCompareValue(mine, value) != TVariantRelationship::vrEqual) DADatabaseError(SRecordChanged);
            } else if (!postingRecord_) {
                // Outside a post the value goes straight into the current buffer; during a post it
                // goes through the field, which is made writable for the moment.
                target.PutFieldAsVariant(to->FieldNo, current, value);
            } else {
                AssignToField(*field, value);
            }
        } else if ((kinds & stRefresh) && target.GetComplexTypes().Contains(to->DataType) &&
                   to->DataType == from.DataType) {
            // A value object is taken over only on a refresh, and only between columns of the same
            // complex type.
            TakeOverValueObject(record.data() + from.Offset, current, *to, state);
        }
    }
    // A cached change being applied goes back to the store with its record.
    if ((kinds & stRefresh) && !postingRecord_ && state != dsInsert && !ApplyingCachedChange()) {
        UpdateCursorPos();
        // The updated current record is written back to the store, except while inserting, posting
        // or applying a cached change.
        target.PutRecord(current);
    }
}

void TCustomDADataSet::TakeOverValueObject(const uint8_t* readSlot, char* current, const TFieldDesc& to,
                                           TDataSetState state) {
    TData& target = *Data();
    // The statement's record holds its own reference; the current record takes one too.
    TSharedObject* shared = nullptr;
    TSharedObject* previous = nullptr;
    std::memcpy(&shared, readSlot, sizeof(shared));
    std::memcpy(&previous, current + to.Offset, sizeof(previous));
    // Identical objects need no change and no reference-count work.
    if (shared == previous) return;
    // The new object gets one reference for the current record; the old one is released once
    // below.
    if (shared) shared->AddRef();
    std::memcpy(current + to.Offset, &shared, sizeof(shared));
    target.SetNull(to.FieldNo, current, shared == nullptr);
    // A record being edited shares its blobs with the store's record (a cancel finds
    // them there): the store takes the new value too, so the old one goes exactly once.
    if (state == dsEdit && previous) {
        if (!postingRecord_) UpdateCursorPos();
        TRecordBuffer stored = target.AllocRecBuf();
        target.GetRecord(stored.data());
        TSharedObject* storedObject = nullptr;
        std::memcpy(&storedObject, stored.data() + to.Offset, sizeof(storedObject));
        // The store's record is changed only if it still holds the old object, so it then shares
        // the new one with the current record.
        if (storedObject == previous) {
            std::memcpy(stored.data() + to.Offset, &shared, sizeof(shared));
            target.SetNull(to.FieldNo, stored.data(), shared == nullptr);
            target.PutRecord(stored.data());
        }
    }
    ReleaseObject(previous);
    if (state == dsEdit || state == dsInsert) {
        // A blob field taken over in edit or insert is marked modified so the change is seen as a
        // change of the record.
        if (auto* blob = dynamic_cast<TBlobField*>(FindField(to.Name))) blob->SetModified(true);
    }
}

void TCustomDADataSet::WriteBackParams(const std::vector<bool>& oldParams) {
    TParams& params = updateDataSet_->Params();
    for (int i = 0; i < params.Count(); ++i) {
        // Old-value parameters are never written back to fields.
        if (oldParams[static_cast<size_t>(i)]) continue;
        const TParam& param = params.Items(i);
        TField* field = FindField(param.Name());
        // Parameters without a matching field, fields not usable as parameters and object-valued
        // fields are skipped.
        if (!field || !FieldUsableAsParam(field) || FieldTypeHoldsObject(field->DataType())) continue;
        // The value is assigned even to read-only fields, so returned values such as generated
        // keys reach the record.
        AssignToField(*field, param.Value());
    }
}

bool TCustomDADataSet::PerformSQL(const AnsiString& text, TStatementTypes kinds) {
    // An empty statement text means no statement of that kind, and the caller's follow-up steps
    // are skipped.
    if (text.empty()) return false;
    NewUpdateDataSet();
    TCustomDADataSet& update = *updateDataSet_;
    update.SetSQLText(text);
    // Only insert, update and delete follow the dataset's auto-commit; refresh and check never
    // auto-commit.
    update.SetAutoCommit((kinds & (stInsert | stUpdate | stDelete)) ? autoCommit_ : false);

    std::vector<bool> oldParams;
    try {
        BindUpdateParams(kinds, oldParams);
    } catch (...) {
        // The monitor is notified even when binding fails, with the parameters bound so far,
        // before the error is rethrown.
        if (!Untraced)
            TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, text, KindNames(kinds),
                                               &update.Params());
        throw;
    }
    if (!Untraced)
        TCustomDASQLMonitor::NotifyExecute(UsedConnection()->SQLMonitorClass(), this, text, KindNames(kinds),
                                           &update.Params());

    update.PrepareDataSet();
    // A statement counts as returning rows when it says so or has fields after the prepare.
    const bool returnsRows = update.CursorReturnsRows() || update.Data()->FieldCount() > 0;
    if ((kinds & (stRefresh | stCheck)) && returnsRows) {
        try {
            update.OpenDataSet();
            const int found = update.Data()->GetRecordCount();
            rowsAffected_ = found;
            // With StrictUpdate a refresh or check must find exactly one row; finding 0 or 2
            // reports SRefreshFailed with that count.
            if (options_->StrictUpdate && found != 1) DADatabaseErrorFmt(SRefreshFailed, found);
            // An empty result changes nothing.
            if (found > 0) ReadRefreshedRecord(kinds);
        } catch (...) {
            // The scratch cursor is closed on both paths, so its result never stays open.
            update.CloseDataSet();
            throw;
        }
        update.CloseDataSet();
    } else {
        update.ExecuteDataSet();
        rowsAffected_ = update.RowsAffected();
        // With StrictUpdate any statement that is run must affect exactly one row; affecting 2
        // reports SUpdateFailed with 2.
        if (options_->StrictUpdate && rowsAffected_ != 1) DADatabaseErrorFmt(SUpdateFailed, rowsAffected_);
        // Parameter values are written back to fields when ReturnParams is on, or for a refresh
        // run as a plain statement.
        if (ReturnParamsOption() || (kinds & stRefresh)) WriteBackParams(oldParams);
    }
    // The after-update handler sees the scratch dataset's parameters as they stand after the run.
    FireAfterUpdateExecute(kinds);
    return true;
}

}  // namespace oracle
