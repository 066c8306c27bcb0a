/*
 * TDataSource passes a dataset's data events on to every attached TDataLink and raises its own
 * OnStateChange, OnDataChange and OnUpdateData handlers. The dataset calls the source's DataEvent.
 * The source drops everything but state events while it is inactive and forwards the rest to its
 * links. Each link derives its active and editing flags from the source's State() and turns events
 * into virtual calls. TMasterDataLink turns master field names into fields while it is active and
 * calls OnMasterChange when the master moves or a link field changes. The largest link BufferCount
 * decides how many records the dataset keeps in memory.
 */
#include "platform/DataLink.h"

#include <algorithm>

#include "platform/DataSet.h"
#include "platform/ScopeExit.h"

namespace platform {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Iterates over a copy because each SetDataSource(nullptr) calls RemoveLink, which erases from
// links_. Each link is detached before the dataset.
TDataSource::~TDataSource() {
    // Each link hears of it (a detail dataset closes); their handlers may fail.
    for (TDataLink* link : std::vector<TDataLink*>(links_)) CleanUpStep([link] { link->SetDataSource(nullptr); });
    CleanUpStep([this] { SetDataSet(nullptr); });
}

const TClassInfo& TDataSource::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i = TClassInfo::Of<TDataSource>("TDataSource", &TComponent::StaticClassInfo());
        i.ComponentProperty("DataSet", &TDataSource::SetDataSet);
        i.Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled);
        return i;
    }();
    return info;
}

// Refuses a dataset that already follows this source. For example, if B's DataSource() is this
// source, then SetDataSet(B) raises an error. The old dataset is detached before the new one is
// attached. deUpdateState is always sent so links recompute Active().
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet && IsLinkedTo(dataSet)) DatabaseError("Circular datalinks are not allowed");
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    DataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const {
    // A disabled source reports dsInactive even when its dataset is open.
    return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

// Walks up the chain of masters from dataSet. If the walk is still going after 1000 steps, the
// chain counts as linked.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    for (int depth = 0; dataSet && depth < 1000; ++depth) {
        TDataSource* source = const_cast<TDataSet*>(dataSet)->DataSource();
        if (!source) return false;
        if (source == this) return true;
        dataSet = source->DataSet();
    }
    return dataSet != nullptr;
}

// deUpdateState always reaches the links, but OnStateChange fires only when State() differs from
// the last value seen. lastState_ is stored before the links are told. Any other event is dropped
// while inactive, and OnDataChange receives a field only for deFieldChange.
void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        TDataSetState state = State();
        if (state == lastState_) {
            NotifyLinks(event, info);
            return;
        }
        lastState_ = state;
        NotifyLinks(event, info);
        if (OnStateChange) OnStateChange(*this);
        return;
    }
    if (State() == dsInactive) return;
    NotifyLinks(event, info);
    if (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
        event == deDataSetScroll || event == deLayoutChange) {
        if (OnDataChange)
            OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
    } else if (event == deUpdateRecord) {
        if (OnUpdateData) OnUpdateData(*this);
    }
}

// Iterates over a copy and skips any link that an earlier link's handler has removed from links_.
void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
    for (TDataLink* link : std::vector<TDataLink*>(links_))
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

// Never below 1. For example, links with buffer counts 5 and 3 give 5.
int TDataSource::LinkBufferCount() const {
    int count = 1;
    for (TDataLink* link : links_) count = std::max(count, link->BufferCount());
    return count;
}

// An open dataset resizes its record window at once to fit the new link.
void TDataSource::AddLink(TDataLink* link) {
    links_.push_back(link);
    if (dataSet_ && dataSet_->Active()) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
    // Without this, the source would keep a dangling pointer to the destroyed link.
    if (dataSource_) dataSource_->RemoveLink(this);
}

// UpdateState runs after the switch, so ActiveChanged and EditingChanged fire against the new
// source.
void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_) dataSource_->AddLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int count) {
    // Values below 1 are raised to 1.
    if (count < 1) count = 1;
    bufferCount_ = count;
    TDataSet* ds = DataSet();
    if (ds && ds->Active()) ds->UpdateBufferCount();
}

// ActiveChanged fires before EditingChanged. Editing needs Active(), and dsSetKey counts as
// editing.
void TDataLink::UpdateState() {
    bool active = dataSource_ && dataSource_->State() != dsInactive;
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
    bool editing = active_ && (state == dsEdit || state == dsInsert || state == dsSetKey);
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    // Only deUpdateState gets through while the link is inactive.
    if (!active_) return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        // updating_ holds back the field changes that the link's own UpdateData causes.
        if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(static_cast<int>(info));
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        // updating_ is cleared on both the normal path and the failure path, so a throwing
        // UpdateData does not leave RecordChanged muted.
        updating_ = true;
        try {
            UpdateData();
        } catch (...) {
            updating_ = false;
            throw;
        }
        updating_ = false;
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField*>(info));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const AnsiString& names) {
    if (names == fieldNames_) return;
    fieldNames_ = names;
    ResolveFields();
    // Only an active link has resolved fields, so it alone reports the change.
    if (Active() && OnMasterChange) OnMasterChange();
}

void TMasterDataLink::ResolveFields() {
    fields_.clear();
    // FieldList raises an error for any name the master lacks. The list stays empty while inactive
    // or when no names are set.
    if (Active() && !fieldNames_.empty()) fields_ = DataSet()->FieldList(fieldNames_);
}

// Runs on every activation and deactivation, and on layout changes. Fields are re-resolved first
// so handlers see the current list.
void TMasterDataLink::ActiveChanged() {
    ResolveFields();
    if (Active()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    // Makes the detail post or cancel its pending change before the master leaves its record.
    if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// A change to one field matters only if it is a link field. A null field means a whole-record
// change and always reports.
void TMasterDataLink::RecordChanged(TField* field) {
    if (!OnMasterChange || !Active()) return;
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    OnMasterChange();
}

}  // namespace platform
