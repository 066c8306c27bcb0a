/*
 * TDataSet keeps a sliding window of record buffers over a storage cursor that it reaches through
 * the Storage* virtuals. buffers_ holds bufferCount_ window slots plus one spare at the back.
 * recordCount_ counts the filled slots, activeRecord_ is the shown record, and currentRecord_ is
 * where the storage cursor sits (-1 when unknown). Navigation, editing and posting reshape this
 * window and broadcast data events to attached TDataSources, which forward them to links. The
 * links' BufferCount feeds back into the window size. Fields are bound to field definitions at
 * open, and calculated fields get an area after the storage part of each buffer.
 */
#include "platform/DataSet.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/DataLink.h"
#include "platform/ScopeExit.h"
#include "platform/Streams.h"

namespace platform {


TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this), fieldDefs_(this) {}

// Iterates over a copy because SetDataSet(nullptr) calls DetachDataSource. The nested-dataset
// field is unhooked only if it still points here. AssignDataSetField(nullptr) keeps the global
// nested count balanced.
TDataSet::~TDataSet() {
    // The most-derived class has closed the dataset; what remains are links and fields.
    // Detaching tells the linked datasets, whose handlers may fail.
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_))
        CleanUpStep([&] { source->SetDataSet(nullptr); });
    if (dataSetField_ && dataSetField_->NestedDataSet() == this)
        CleanUpStep([&] { dataSetField_->SetNestedDataSet(nullptr); });
    AssignDataSetField(nullptr);
    fields_.RemoveAll();
}

// ---------------------------------------------------------------- open and close

const TClassInfo& TDataSet::StaticClassInfo() {
    // Built once on first call. FilterOptions is published as a set whose elements carry names.
    static const TClassInfo info = [] {
        TClassInfo i("TDataSet", &TComponent::StaticClassInfo());
        i.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
        i.Property("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields);
        i.Property("Filter", &TDataSet::Filter, &TDataSet::SetFilter);
        i.Property("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered);
        i.SetProperty("FilterOptions", &TDataSet::FilterOptions, &TDataSet::SetFilterOptions,
                      {{"foCaseInsensitive", foCaseInsensitive}, {"foNoPartialCompare", foNoPartialCompare}});
        i.Property("ObjectView", &TDataSet::ObjectView, &TDataSet::SetObjectView);
        return i;
    }();
    return info;
}

void TDataSet::StreamingCompleted() {
    TComponent::StreamingCompleted();
    // The flag is cleared before opening, so an open that fails is not attempted again by a later
    // call.
    if (streamedActive_) {
        streamedActive_ = false;
        SetActive(true);
    }
}

void TDataSet::SetActive(bool value) {
    // While reading or loading, only the wish is recorded, and StreamingCompleted applies it
    // afterwards.
    if (InState(csReading) || InState(csLoading)) {
        streamedActive_ = value;
        return;
    }
    if (value == (state_ != dsInactive)) return;
    if (value) {
        OpenNow();
    } else {
        CloseNow();
    }
}

// The state is dsOpening while the cursor activates. On failure the cursor is closed again, and
// the close's own failure is swallowed so the open's error propagates. defaultFields_ is true when
// no persistent fields existed before opening.
void TDataSet::OpenNow() {
    Notify(BeforeOpen);
    state_ = dsOpening;
    WhileOpeningCursor([this] {
        try {
            defaultFields_ = fields_.Count() == 0;
            ActivateCursor(false);
        } catch (...) {
            state_ = dsInactive;
            try {
                DeactivateCursor();
            } catch (...) {
                // The open's own failure is the one to report.
            }
            throw;
        }
    });
    // The state is put back without an event, so SetState broadcasts a transition from inactive to
    // browse.
    state_ = dsInactive;
    SetState(dsBrowse);
    FireAfterOpen();
    // AfterScroll fires only when the first fetch produced a record.
    if (!IsEmpty()) FireAfterScroll();
}

void TDataSet::CloseNow() {
    // While destroying, BeforeClose and AfterClose are skipped.
    bool destroying = destroying_ || InState(csDestroying);
    if (!destroying) {
        // BeforeClose may free the dataset, whose destruction closes it.
        const TLifeWatch alive = life_.Watch();
        Notify(BeforeClose);
        if (!alive.Alive()) return;
    }
    // Modified blob fields are released and links see dsInactive before the buffers and storage go
    // away in DeactivateCursor.
    ReleaseModifiedFields();
    SetState(dsInactive);
    DeactivateCursor();
    if (!destroying) Notify(AfterClose);
}

void TDataSet::CloseBeforeDestruction() {
    // destroying_ makes CloseNow skip the close events.
    destroying_ = true;
    CleanUpStep([this] { SetActive(false); });
}

// infoOnly just loads field definitions. A full open sizes the window from the links, empties it,
// fills it forward from the start, and marks bof_.
void TDataSet::ActivateCursor(bool infoOnly) {
    if (infoOnly) {
        StorageLoadFieldDefs();
        return;
    }
    StorageOpen();
    UpdateBufferCount();
    ClearBuffers();
    StorageToStart();
    GetNextRecords();
    bof_ = true;
}

void TDataSet::DeactivateCursor() {
    blockReadSize_ = 0;
    // Frees every buffer, which also empties the window, before the storage closes.
    SetBufferListSize(0);
    StorageClose();
}

void TDataSet::RequireOpen() const {
    if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::RequireClosed() const {
    if (state_ != dsInactive) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    // Every real transition clears modified_. Setting the same state again sends no event.
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Changes state silently. The caller must pass the result to RestoreState, as FieldValueInState
// does even on failure.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
    TDataSetState previous = state_;
    state_ = state;
    return previous;
}

void TDataSet::RestoreState(TDataSetState previous) { state_ = previous; }

// ---------------------------------------------------------------- record buffers

char* TDataSet::NewRecordBuffer() {
    // Storage bytes come first, then the calc area. For example, a 40-byte record with a 12-byte
    // calc area gets 52 zeroed bytes, with calc fields at offset 40. At least one byte is always
    // requested.
    size_t size = static_cast<size_t>(RecordBufferSize() + calcFieldsSize_);
    return static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
}

// Nulls the caller's pointer so it cannot be freed twice.
void TDataSet::DisposeRecordBuffer(char*& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

void TDataSet::ResetRecordBuffer(char* buffer) {
    StorageInitRecord(buffer);
    ResetCalcFieldArea(buffer);
    // A reset buffer is marked bfInserted, a record not yet in storage.
    WriteBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ResetCalcFieldArea(char* buffer) {
    if (calcFieldsSize_ > 0)
        std::memset(buffer + RecordBufferSize(), 0, static_cast<size_t>(calcFieldsSize_));
}

char* TDataSet::ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(activeRecord_)];
}

char* TDataSet::TempBuffer() const {
    // The spare buffer beyond the window takes fetches that land outside it and new records.
    return buffers_.empty() ? nullptr : buffers_.back();
}

// count includes the spare, so bufferCount_ becomes count - 1. For example, count 4 on a window
// with five records gives bufferCount_ 3 and recordCount_ 3, pulls activeRecord_ 4 back to 2, and
// sets currentRecord_ 4 to -1. With count 0 every buffer is freed and the window is emptied.
void TDataSet::SetBufferListSize(int count) {
    if (count < 0) count = 0;
    size_t wanted = static_cast<size_t>(count);
    while (buffers_.size() > wanted) {
        char* buffer = buffers_.back();
        buffers_.pop_back();
        DisposeRecordBuffer(buffer);
    }
    while (buffers_.size() < wanted) buffers_.push_back(NewRecordBuffer());
    if (count == 0) {
        // The window keeps its size; the records must be read again.
        ClearBuffers();
        return;
    }
    bufferCount_ = count - 1;
    if (recordCount_ > bufferCount_) recordCount_ = bufferCount_;
    if (activeRecord_ >= std::max(recordCount_, 1)) activeRecord_ = std::max(recordCount_ - 1, 0);
    if (currentRecord_ >= recordCount_) currentRecord_ = -1;
}

// The window size is the largest BufferCount of any link on any source, and at least 1. A spare is
// added on top. For example, a link wanting 10 gives 11 buffers. When browsing with records, the
// storage is moved to the active record and Resync refills the window around it.
void TDataSet::UpdateBufferCount() {
    int wanted = 1;
    for (TDataSource* source : dataSources_) wanted = std::max(wanted, source->LinkBufferCount());
    if (wanted != bufferCount_ || buffers_.empty()) {
        SetBufferListSize(wanted + 1);
        if (state_ == dsBrowse && recordCount_ > 0) {
            UpdateCursorPos();
            Resync(0);
        }
    }
}

// An empty window is at both ends.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers() {
    // One record, active and under the cursor, with neither end reached.
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Removes the pointer and then inserts it, so `to` counts positions after the removal. For
// example, MoveBuffer(0, 3) on [a,b,c,d] gives [b,c,d,a].
void TDataSet::MoveBuffer(int from, int to) {
    if (from == to) return;
    char* buffer = buffers_[static_cast<size_t>(from)];
    buffers_.erase(buffers_.begin() + from);
    buffers_.insert(buffers_.begin() + to, buffer);
}

// Moves the storage cursor to match the buffer by its flag. Stored and inserted records go to
// their bookmark, and BOF and EOF buffers go to the storage ends. Nothing happens if the cursor is
// already there.
void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    char* buffer = buffers_[static_cast<size_t>(index)];
    switch (ReadBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
        StorageToRecord(buffer);
        break;
    case bfBOF:
        StorageToStart();
        break;
    case bfEOF:
        StorageToEnd();
        break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// The storage is first placed on the last window record, and the fetch goes into the slot after
// it, which is the spare when the window is full. When full, the first record rotates out to
// become the spare. For example, with bufferCount_ 3, [r0,r1,r2,new] becomes [r1,r2,new,r0], and
// activeRecord_ drops by one to stay on its record. A failed fetch leaves the cursor position
// unknown.
bool TDataSet::GetNextRecord() {
    if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
    bool ok = FetchRecord(buffers_[static_cast<size_t>(recordCount_)], gmNext, true) == grOK;
    if (!ok) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
        return true;
    }
    if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else {
        MoveBuffer(0, recordCount_);
        if (activeRecord_ > 0) --activeRecord_;
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

// The storage is placed on the first window record, and the fetched record moves to the front. For
// example, [r0,r1,r2,new] becomes [new,r0,r1,r2], and with a full window r2 is now the spare.
// activeRecord_ rises by one while it stays below the last slot.
bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    bool ok = FetchRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) == grOK;
    if (!ok) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
        return true;
    }
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) ++recordCount_;
    if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
    currentRecord_ = 0;
    return true;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
    return count;
}

// rmExact needs the cursor's own record, or it raises "Record not found". Otherwise it falls back
// to the next record, then the prior one, and if there is none it leaves the window empty. The
// found record becomes the only one. Up to `before` records are read in front of it, then the
// window fills forward, then backward if room remains. For example, rmCenter with bufferCount_ 5
// keeps up to 2 records before it.
void TDataSet::Resync(TResyncMode mode) {
    char* target = buffers_[static_cast<size_t>(recordCount_)];
    if (mode & rmExact) {
        CursorPosChanged();
        if (FetchRecord(target, gmCurrent, true) != grOK) DatabaseError("Record not found");
    } else if (FetchRecord(target, gmCurrent, false) != grOK &&
               FetchRecord(target, gmNext, false) != grOK &&
               FetchRecord(target, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    int before = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
    DataEvent(deDataSetChange, 0);
}

// ---------------------------------------------------------------- navigation

bool TDataSet::IsEmpty() const { return recordCount_ == 0; }

void TDataSet::MoveToFirst() { MoveToEnd(true); }
void TDataSet::MoveToLast() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool first) {
    WhileBrowsing([this, first] { MoveToEndNow(first); });
}

// Pending edits are settled before leaving the record. For "last", the window is filled backward
// from the end and its last record made active. bof_ or eof_ is set after the fills because
// ActivateBuffers clears both flags. On failure, links still get the rebuilt window before the
// error propagates, but AfterScroll does not fire.
void TDataSet::MoveToEndNow(bool first) {
    CheckBrowseMode();
    FireBeforeScroll();
    ClearBuffers();
    try {
        if (first) {
            StorageToStart();
            GetNextRecord();
            GetNextRecords();
        } else {
            StorageToEnd();
            GetPriorRecord();
            GetPriorRecords();
            if (recordCount_ > 0) activeRecord_ = recordCount_ - 1;
        }
    } catch (...) {
        (first ? bof_ : eof_) = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    (first ? bof_ : eof_) = true;
    DataEvent(deDataSetChange, 0);
    FireAfterScroll();
}

void TDataSet::MoveToNext() {
    // In block-read mode, moving forward goes through NextInBlockRead.
    if (state_ == dsBlockRead)
        NextInBlockRead();
    else
        MoveBy(1);
}

void TDataSet::MoveToPrior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
    int moved = 0;
    WhileBrowsing([this, distance, &moved] { moved = MoveByNow(distance); });
    return moved;
}

// Returns the signed number of records actually moved. It does nothing (no events, no scroll
// handlers) when already at the end in the direction of travel. shifted counts records that
// scrolled through a full window. For example, with bufferCount_ 3, full and active 2, MoveBy(2)
// fetches twice, giving moved 2 and deDataSetScroll(2). If only one more record exists, eof_ is
// set and moved is 1. A grown window sends deDataSetChange instead.
int TDataSet::MoveByNow(int distance) {
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        FireBeforeScroll();
        bof_ = false;
        eof_ = false;
        int oldRecordCount = recordCount_;
        int shifted = 0;  // records the window moved by (forward positive)
        while (distance > 0) {
            if (activeRecord_ < recordCount_ - 1) {
                ++activeRecord_;
            } else {
                bool full = recordCount_ == bufferCount_;
                if (!GetNextRecord()) {
                    eof_ = true;
                    break;
                }
                if (full) ++shifted;
                activeRecord_ = recordCount_ - 1;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (activeRecord_ > 0) {
                --activeRecord_;
            } else {
                bool full = recordCount_ == bufferCount_;
                if (!GetPriorRecord()) {
                    bof_ = true;
                    break;
                }
                if (full) --shifted;
                activeRecord_ = 0;
            }
            ++distance;
            --moved;
        }
        if (recordCount_ != oldRecordCount)
            DataEvent(deDataSetChange, 0);
        else
            DataEvent(deDataSetScroll, shifted);
        FireAfterScroll();
    }
    return moved;
}

void TDataSet::RefreshRecords() {
    WhileBrowsing([this] {
        CheckBrowseMode();
        // The cursor is placed on the active record first, so that Resync rebuilds the window
        // around the same record after the refresh.
        UpdateCursorPos();
        Notify(BeforeRefresh);
        StorageRefresh();
        Resync(0);
        Notify(AfterRefresh);
    });
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    // An empty bookmark is ignored. Otherwise the target must exist exactly, and it is centred in
    // the window.
    if (bookmark.empty()) return;
    WhileBrowsing([this, &bookmark] {
        CheckBrowseMode();
        FireBeforeScroll();
        StorageToBookmark(bookmark);
        Resync(rmExact | rmCenter);
        FireAfterScroll();
    });
}

bool TDataSet::SearchRecord(bool, bool) { return false; }

void TDataSet::NextInBlockRead() { MoveBy(1); }

// A positive size enters dsBlockRead, where the scroll handlers are silent. A pending edit is
// settled first. Zero or a negative size returns to browse.
void TDataSet::ChangeBlockReadSize(int size) {
    if (size == blockReadSize_) return;
    if (size > 0) {
        RequireOpen();
        CheckBrowseMode();
        SetState(dsBlockRead);
    } else if (state_ == dsBlockRead) {
        SetState(dsBrowse);
    }
    blockReadSize_ = size;
}

// ---------------------------------------------------------------- editing

bool TDataSet::IsModifiable() { return true; }

// Already editing or inserting does nothing, and an empty dataset turns the edit into an insert.
// StorageEdit goes through OnEditError, so the handler can retry or abort. Links see the new state
// before the record change.
void TDataSet::BeginEdit() {
    WhileBrowsing([this] {
        if (state_ == dsEdit || state_ == dsInsert) return;
        if (recordCount_ == 0) {
            BeginInsert();
            return;
        }
        CheckBrowseMode();
        if (!IsModifiable()) DatabaseError("Cannot modify a read-only dataset");
        FireBeforeEdit();
        UpdateCursorPos();
        RunWithErrorEvent(OnEditError, [this] { StorageEdit(); });
        SetState(dsEdit);
        DataEvent(deRecordChange, 0);
        Notify(AfterEdit);
    });
}

void TDataSet::BeginInsert() { BeginInsertOrAppend(false); }
void TDataSet::BeginAppend() { BeginInsertOrAppend(true); }

// Insert places the spare, carrying the active record's bookmark, at the active slot. For example,
// [r0,r1,r2,spare] with active 1 becomes [r0,new,r1,r2], and in a full window r2 drops to spare.
// Append, or insert into an empty window, puts the new record alone at slot 0. Append then fills
// in front of it from the storage end, so the new record is last and active. Any failure before
// the state change rebuilds the window from storage.
void TDataSet::BeginInsertOrAppend(bool append) {
    WhileBrowsing([this, append] {
        CheckBrowseMode();
        if (!IsModifiable()) DatabaseError("Cannot modify a read-only dataset");
        FireBeforeInsert();
        FireBeforeScroll();
        // The new record is prepared in the spare buffer first, so that a failure there
        // leaves the window as it was.
        char* fresh = TempBuffer();
        ResetRecordBuffer(fresh);
        try {
            if (!append && recordCount_ > 0) {
                // The new buffer takes the active record's place; the storage is brought
                // to that record so that the post inserts before it.
                UpdateCursorPos();
                TBookmark before;
                ReadBookmarkData(ActiveBuffer(), before);
                WriteBookmarkData(fresh, before);
                WriteBookmarkFlag(fresh, bfInserted);
                MoveBuffer(static_cast<int>(buffers_.size()) - 1, activeRecord_);
                if (recordCount_ < bufferCount_) ++recordCount_;
                currentRecord_ = activeRecord_;
            } else {
                // Appending (or inserting into an empty window): the new record follows
                // the last one; the window shows the records before it.
                WriteBookmarkFlag(fresh, append ? bfEOF : bfBOF);
                ClearBuffers();
                MoveBuffer(static_cast<int>(buffers_.size()) - 1, 0);
                recordCount_ = 1;
                activeRecord_ = 0;
                bof_ = false;
                eof_ = false;
                if (append) {
                    SetCurrentRecord(0);
                    GetPriorRecords();
                    activeRecord_ = recordCount_ - 1;
                }
            }
            StorageInsert();
        } catch (...) {
            CursorPosChanged();
            Resync(0);
            throw;
        }
        // A failure in OnNewRecord returns to browse and rebuilds the window.
        SetState(dsInsert);
        try {
            FireOnNewRecord();
        } catch (...) {
            SetState(dsBrowse);
            CursorPosChanged();
            Resync(0);
            throw;
        }
        // Cleared after OnNewRecord, so defaults the handler set do not count. CheckBrowseMode
        // then cancels an untouched new record instead of posting it.
        modified_ = false;
        DataEvent(deDataSetChange, 0);
        Notify(AfterInsert);
        FireAfterScroll();
    });
}

void TDataSet::PostChanges() {
    WhileBrowsing([this] {
        if (state_ != dsEdit && state_ != dsInsert) return;
        // Links write pending control values into the fields before BeforePost runs, and
        // BeforePost can still raise an error to stop the post.
        DataEvent(deUpdateRecord, 0);
        Notify(BeforePost);
        RunWithErrorEvent(OnPostError, [this] {
            UpdateCursorPos();
            StoragePost();
        });
        ReleaseModifiedFields();
        SetState(dsBrowse);
        Resync(0);
        FireAfterPost();
    });
}

// By default, posting only checks required fields.
void TDataSet::StoragePost() { CheckRequiredFields(); }

void TDataSet::CancelChanges() {
    WhileBrowsing([this] {
        if (state_ != dsEdit && state_ != dsInsert) return;
        Notify(BeforeCancel);
        bool inserting = state_ == dsInsert;
        UpdateCursorPos();
        StorageCancel();
        ReleaseModifiedFields();
        SetState(dsBrowse);
        // An inserted record that was cancelled never reached storage, so the cursor position is
        // no longer valid.
        if (inserting) CursorPosChanged();
        Resync(0);
        Notify(AfterCancel);
    });
}

void TDataSet::DeleteRecord() {
    WhileBrowsing([this] {
        RequireOpen();
        // Deleting an unposted insert just cancels it.
        if (state_ == dsInsert) {
            CancelChanges();
            return;
        }
        if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset");
        // Only the links hear the browse check. A pending edit is not posted, and
        // SetState(dsBrowse) afterwards drops it.
        DataEvent(deCheckBrowseMode, 0);
        FireBeforeDelete();
        FireBeforeScroll();
        RunWithErrorEvent(OnDeleteError, [this] {
            UpdateCursorPos();
            StorageDelete();
        });
        ReleaseModifiedFields();
        SetState(dsBrowse);
        CursorPosChanged();
        Resync(0);
        Notify(AfterDelete);
        FireAfterScroll();
    });
}

// Nested datasets settle first. Then, in edit or insert, links push their values and the record is
// posted only if some data field changed, otherwise it is cancelled. For example, an insert with
// no field changes is cancelled. dsSetKey is always posted.
void TDataSet::CheckBrowseMode() {
    RequireOpen();
    // A nested dataset's pending change belongs to this dataset's current record: it is
    // posted (and marks this record modified) before the record is posted or left.
    for (TDataSet* nested : NestedDataSets())
        if (nested->Active()) nested->CheckBrowseMode();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
    case dsEdit:
    case dsInsert:
        DataEvent(deUpdateRecord, 0);
        if (modified_)
            PostChanges();
        else
            CancelChanges();
        break;
    case dsSetKey:
        PostChanges();
        break;
    default:
        break;
    }
}

// Walks into object fields recursively, so modified child fields are released too.
void TDataSet::ReleaseModifiedFields() {
    std::function<void(TFields&)> release = [&](TFields& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TField* field = list.FieldAt(i);
            if (field->Modified()) {
                ReleaseBlobField(field);
                field->SetModified(false);
            }
            if (auto* object = dynamic_cast<TObjectField*>(field)) release(object->Fields());
        }
    };
    release(fields_);
}

void TDataSet::CheckRequiredFields() {
    // Only top-level fields are checked. A field fails when it is required, writable, a data
    // field, and null.
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* field = fields_.FieldAt(i);
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", field->DisplayName());
    }
}

// Only EDatabaseError reaches the handler, and its decision starts at daFail. daFail rethrows, and
// daAbort calls Abort(). Any other decision runs the action again, looping until it succeeds or
// the handler picks fail or abort. Without a handler, the error propagates as is.
void TDataSet::RunWithErrorEvent(const TDataSetErrorEvent& event, const std::function<void()>& action) {
    for (;;) {
        try {
            action();
            return;
        } catch (const EDatabaseError& error) {
            if (!event) throw;
            TDataAction decision = daFail;
            event(*this, error, decision);
            if (decision == daFail) throw;
            if (decision == daAbort) Abort();
            // daRetry: run the action again.
        }
    }
}

// ---------------------------------------------------------------- bookmarks and counts

TBookmark TDataSet::CurrentBookmarkString() {
    TBookmark bookmark;
    // Empty when closed, when the window is empty, or when the active buffer is an inserted or end
    // marker and not a stored record.
    if (Active() && recordCount_ > 0 && ReadBookmarkFlag(ActiveBuffer()) == bfCurrent)
        ReadBookmarkData(ActiveBuffer(), bookmark);
    return bookmark;
}

bool TDataSet::IsBookmarkValid(const TBookmark&) { return false; }

int TDataSet::OrderBookmarks(const TBookmark& a, const TBookmark& b) {
    // Empty bookmarks sort before others. Two non-empty bookmarks compare equal here.
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    return 0;
}

// -1 stands for "count unknown".
int TDataSet::CountRecords() { return -1; }
int TDataSet::CurrentRecordNumber() { return -1; }
void TDataSet::MoveToRecordNumber(int) {}
bool TDataSet::HasSequenceNumbers() { return false; }
TUpdateStatus TDataSet::RecordUpdateStatus() { return usUnmodified; }
bool TDataSet::CopyCurrentRecord(char*) { return false; }

// ---------------------------------------------------------------- fields

TField* TDataSet::FindField(const AnsiString& name) const { return fields_.FindField(name); }

// The "not found" message is prefixed with the dataset's name when it has one.
TField* TDataSet::FieldNamed(const AnsiString& name) const {
    TField* field = FindField(name);
    if (!field) {
        AnsiString message = "Field '" + name + "' not found";
        if (!Name().empty()) message = Name() + ": " + message;
        DatabaseError(message);
    }
    return field;
}

// Keeps the order of the names and any duplicates. The first missing name raises an error.
std::vector<TField*> TDataSet::FieldList(const AnsiString& names) const {
    std::vector<TField*> result;
    for (const AnsiString& name : SplitFieldNames(names)) result.push_back(FieldNamed(name));
    return result;
}

// One name gives a plain value. For example, "A;B" gives an array of two values.
Variant TDataSet::FieldValues(const AnsiString& names) const {
    std::vector<TField*> list = FieldList(names);
    if (list.size() == 1) return list[0]->ReadAsVariant();
    std::vector<Variant> values;
    for (TField* field : list) values.push_back(field->ReadAsVariant());
    return Variant::ArrayOf(values);
}

bool TDataSet::ReadFieldData(TField*, void*) { return false; }
bool TDataSet::ReadFieldDataByNumber(int, void*) { return false; }

void TDataSet::StoreFieldData(TField*, const void*) {
    DatabaseError("Dataset not in edit or insert mode");
}

// The vector grows to the blob size but never shrinks. Returns the bytes read, or 0 when the field
// or stream is missing.
int TDataSet::ReadBlobFieldData(int fieldNo, std::vector<char>& data) {
    TField* field = fields_.FieldByNumber(fieldNo);
    if (!field) return 0;
    std::unique_ptr<TStream> stream = OpenBlobStream(field, bmRead);
    if (!stream) return 0;
    int64_t size = stream->Size();
    if (static_cast<int64_t>(data.size()) < size) data.resize(static_cast<size_t>(size));
    stream->SetPosition(0);
    return static_cast<int>(stream->StreamRead(data.data(), static_cast<int32_t>(size)));
}

std::unique_ptr<TStream> TDataSet::OpenBlobStream(TField*, TBlobStreamMode) { return nullptr; }

void TDataSet::ReleaseBlobField(TField*) {}

// The previous state is restored on both paths, so a failing read does not leave the dataset in
// the temporary state.
Variant TDataSet::FieldValueInState(TDataSetState state, TField* field) {
    TDataSetState previous = SetTempState(state);
    try {
        Variant value = field->ReadAsVariant();
        RestoreState(previous);
        return value;
    } catch (...) {
        RestoreState(previous);
        throw;
    }
}

void TDataSet::StoreFieldValueInState(TDataSetState state, TField* field, const Variant& value) {
    TDataSetState previous = SetTempState(state);
    try {
        field->WriteAsVariant(value);
    } catch (...) {
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
}

// Prefixes parent names with dots, for example "Address.City".
AnsiString TDataSet::QualifiedFieldName(TField* field) {
    AnsiString name = field->FieldName();
    for (TField* parent = field->ParentField(); parent; parent = parent->ParentField())
        name = parent->FieldName() + "." + name;
    return name;
}

bool TDataSet::IsIndexedField(TField*) { return false; }

// By default, copies the bytes including the terminator, or leaves them in place when dest is
// source. Returns the length without the terminator.
int TDataSet::ConvertCharset(const char* source, char* dest, bool) {
    size_t length = std::strlen(source);
    if (dest != source) std::memcpy(dest, source, length + 1);
    return static_cast<int>(length);
}

// The previous buffer and state come back when work ends or throws, so nested calls unwind in
// order.
void TDataSet::InCalcFieldsState(char* buffer, const std::function<void()>& work) {
    const TDataSetState previous = SetTempState(dsCalcFields);
    char* const previousBuffer = calcBuffer_;
    calcBuffer_ = buffer;
    TScopeExit restore([&] {
        calcBuffer_ = previousBuffer;
        RestoreState(previous);
    });
    work();
}

// Does nothing without a calc area. The area is zeroed, then each lookup field with an open lookup
// dataset fetches its result by the current key values, and finally OnCalcFields runs.
void TDataSet::FillCalcFields(char* buffer) {
    if (calcFieldsSize_ == 0) return;
    InCalcFieldsState(buffer, [&] {
        ResetCalcFieldArea(buffer);
        for (int i = 0; i < fields_.Count(); ++i) {
            TField* field = fields_.FieldAt(i);
            if (field->FieldKind() != fkLookup || !field->LookupDataSet()) continue;
            TDataSet* lookup = field->LookupDataSet();
            if (!lookup->Active()) continue;
            Variant keys = FieldValues(field->KeyFields);
            field->WriteAsVariant(lookup->LookupValues(field->LookupKeyFields, keys, field->LookupResultField));
        }
        Notify(OnCalcFields);
    });
}

Variant TDataSet::CalculatedFieldValues(char* buffer, const AnsiString& names) {
    Variant values;
    // Values are read while still in the calc state, so they come from the given buffer.
    InCalcFieldsState(buffer, [&] {
        FillCalcFields(buffer);
        values = FieldValues(names);
    });
    return values;
}

// Counts only blob data fields, in list order. For example, fields [Id, Memo, Name, Pic] with two
// blobs give Pic index 1. Returns -1 for any field that is not one of them.
int TDataSet::BlobFieldIndex(const TField* field) const {
    int index = 0;
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_.FieldAt(i);
        if (!f->IsBlob() || f->FieldKind() != fkData) continue;
        if (f == field) return index;
        ++index;
    }
    return -1;
}

std::unique_ptr<TField> TDataSet::FieldClassForType(TFieldType type) { return DefaultFieldForType(type); }

// Hidden columns are skipped unless HiddenFields is set, and types without a field class are
// skipped. Object fields get child fields built from their child definitions.
void TDataSet::BuildDefaultFields() {
    std::function<void(TFieldDefs&, TObjectField*)> build = [&](TFieldDefs& defs, TObjectField* parent) {
        for (int i = 0; i < defs.Count(); ++i) {
            TFieldDef& def = defs.Items(i);
            if ((def.Attributes() & faHiddenCol) != 0 && !fieldDefs_.HiddenFields()) continue;
            std::unique_ptr<TField> made = FieldClassForType(def.DataType());
            if (!made) continue;
            made->SetFieldName(def.Name());
            made->SetSize(def.Size());
            made->SetRequired(def.Required());
            made->SetReadOnly((def.Attributes() & faReadonly) != 0);
            if (def.InternalCalcField()) made->SetFieldKind(fkInternalCalc);
            made->Bind(def);
            auto* object = dynamic_cast<TObjectField*>(made.get());
            TField* field = parent ? parent->AddChild(std::move(made)) : fields_.Add(std::move(made));
            if (object && def.HasChildDefs()) build(def.ChildDefs(), object);
            (void)field;
        }
    };
    build(fieldDefs_, nullptr);
    defaultFields_ = true;
}

// Data fields must match a definition, or an error is raised, and must keep their native width.
// Internal calc fields may lack one. Each calculated field gets DataSize + 1 bytes in the calc
// area. For example, sizes 4 and 8 give offsets 0 and 5 and a total of 14. Unbinding still walks
// the list but leaves calcFieldsSize_ at 0.
void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    blobFieldCount_ = 0;
    std::function<void(TFields&, TFieldDefs*)> bind = [&](TFields& list, TFieldDefs* defs) {
        for (int i = 0; i < list.Count(); ++i) {
            TField* field = list.FieldAt(i);
            if (binding && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) {
                TFieldDef* def = defs ? defs->Find(field->FieldName()) : nullptr;
                if (!def && field->FieldKind() == fkData) {
                    AnsiString message = "Field '" + field->DisplayName() + "' not found";
                    if (!Name().empty()) message = Name() + ": " + message;
                    DatabaseError(message);
                }
                if (def) {
                    field->fieldNo_ = def->FieldNo();
                    field->Bind(*def);
                    // The storage writes its column's native form into the field's
                    // buffers: a field of another width would overrun them.
                    int expected = NativeDataSize(def->DataType(), def->Size());
                    if (expected > 0 && field->FieldKind() == fkData && !field->IsBlob() &&
                        field->DataSize() != expected) {
                        AnsiString message = "Type mismatch for field '" + field->DisplayName() + "'";
                        if (!Name().empty()) message = Name() + ": " + message;
                        DatabaseError(message);
                    }
                }
                if (auto* object = dynamic_cast<TObjectField*>(field))
                    bind(object->Fields(), def && def->HasChildDefs() ? &def->ChildDefs() : nullptr);
            }
            if (field->IsCalculated()) {
                field->offset_ = calcFieldsSize_;
                calcFieldsSize_ += field->DataSize() + 1;
            }
            if (field->IsBlob() && field->FieldKind() == fkData) ++blobFieldCount_;
        }
    };
    bind(fields_, &fieldDefs_);
    if (!binding) calcFieldsSize_ = 0;
}

void TDataSet::DestroyFields() {
    fields_.RemoveAll();
    // After this, the next open treats the fields as not automatically created unless it builds
    // them again.
    defaultFields_ = false;
}

void TDataSet::PrepareFieldDefinitions() {
    // An open storage reloads its definitions directly. Otherwise a cursor is activated just to
    // read them.
    if (StorageIsOpen()) {
        StorageLoadFieldDefs();
        return;
    }
    ActivateCursor(true);
}

void TDataSet::ListDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    // By default, there are no master/detail link fields.
    masterFields.clear();
    detailFields.clear();
}

// ---------------------------------------------------------------- locate and lookup

bool TDataSet::LocateByValues(const AnsiString&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::LookupValues(const AnsiString&, const Variant&, const AnsiString&) { return Variant::Null(); }

// ---------------------------------------------------------------- filters

void TDataSet::SetFilter(const AnsiString& text) {
    // A pending edit is settled before the filter text or options change while filtering is on.
    // Changing Filtered settles it whenever the dataset is open.
    if (Active() && filtered_) CheckBrowseMode();
    filterText_ = text;
}

void TDataSet::SetFiltered(bool value) {
    if (Active()) CheckBrowseMode();
    filtered_ = value;
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    if (Active() && filtered_) CheckBrowseMode();
    filterOptions_ = options;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active() && filtered_) CheckBrowseMode();
    onFilterRecord_ = std::move(handler);
}

// ---------------------------------------------------------------- events and links

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    for (int depth = 0; dataSet && depth < 1000; ++depth) {
        if (dataSet == this) return true;
        TDataSource* master = dataSet->DataSource();
        dataSet = master ? master->DataSet() : nullptr;
    }
    return false;
}

void TDataSet::SetDataSetField(TDataSetField* field) {
    // Allowed only while closed. The old field is unhooked only if it still points here.
    RequireClosed();
    if (dataSetField_ && dataSetField_ != field && dataSetField_->NestedDataSet() == this)
        dataSetField_->SetNestedDataSet(nullptr);
    AssignDataSetField(field);
    if (field) field->SetNestedDataSet(this);
}

namespace {
// Datasets that show the rows of another dataset's field: while there are none (the usual
// case), a dataset's scrolling need not look for nested datasets among its fields.
std::atomic<int> nestedDataSetCount{0};
}  // namespace

void TDataSet::AssignDataSetField(TDataSetField* field) {
    // The count changes only between none and some, so swapping one field for another keeps it
    // steady.
    if (!dataSetField_ && field) ++nestedDataSetCount;
    if (dataSetField_ && !field) --nestedDataSetCount;
    dataSetField_ = field;
}

void TDataSet::DataSetFieldGone(TDataSetField* field) {
    if (dataSetField_ != field) return;
    // A failing close is swallowed so the pointer below is still cleared.
    try {
        CloseDataSet();
    } catch (...) {
        // The field is going away in any case; the dataset must not keep pointing at it.
    }
    AssignDataSetField(nullptr);
}

// When no dataset anywhere has a dataset field, the field walk is skipped. Otherwise it descends
// into object fields.
std::vector<TDataSet*> TDataSet::NestedDataSets() const {
    std::vector<TDataSet*> nested;
    if (nestedDataSetCount == 0) return nested;
    std::function<void(TFields&)> collect = [&](TFields& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TField* field = list.FieldAt(i);
            if (auto* dataSetField = dynamic_cast<TDataSetField*>(field); dataSetField && dataSetField->NestedDataSet())
                nested.push_back(dataSetField->NestedDataSet());
            if (auto* object = dynamic_cast<TObjectField*>(field)) collect(object->Fields());
        }
    };
    collect(const_cast<TFields&>(fields_));
    return nested;
}

void TDataSet::StorageHandleError(const std::exception&) {}

void TDataSet::FireOnNewRecord() { Notify(OnNewRecord); }
void TDataSet::FireAfterOpen() { Notify(AfterOpen); }
void TDataSet::FireBeforeDelete() { Notify(BeforeDelete); }
void TDataSet::FireBeforeEdit() { Notify(BeforeEdit); }
void TDataSet::FireBeforeInsert() { Notify(BeforeInsert); }
void TDataSet::FireAfterPost() { Notify(AfterPost); }
// Both scroll handlers stay silent in dsBlockRead.
void TDataSet::FireBeforeScroll() {
    if (state_ != dsBlockRead) Notify(BeforeScroll);
}
void TDataSet::FireAfterScroll() {
    if (state_ != dsBlockRead) Notify(AfterScroll);
}

// Calls nest, and the state is remembered only at the outermost call.
void TDataSet::DisableControls() {
    if (disableCount_++ == 0) {
        disableState_ = state_;
        pendingScrollEvent_ = false;
    }
}

void TDataSet::EnableControls() {
    // An unmatched enable is ignored. At the outermost enable, links get a state event only if the
    // state changed, then a full data change if the dataset is open.
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    if (state_ != disableState_) DataEvent(deUpdateState, 0);
    if (state_ != dsInactive) DataEvent(deDataSetChange, 0);
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) { DispatchDataEvent(event, info); }

// A field change marks the record modified for data and internal calc fields. Outside dsSetKey it
// refreshes calc fields while editing with AutoCalcFields on, then raises the field's change
// event. Nested datasets follow scrolls even while controls are disabled. Disabled controls still
// receive deUpdateState, and sources are iterated over a copy.
void TDataSet::DispatchDataEvent(TDataEvent event, intptr_t info) {
    if (event == deFieldChange) {
        auto* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
        if (state_ != dsSetKey) {
            if (autoCalcFields_ && calcFieldsSize_ > 0 && (state_ == dsEdit || state_ == dsInsert) &&
                field->FieldKind() == fkData)
                FillCalcFields(ActiveBuffer());
            field->Change();
        }
    }
    // Nested datasets follow the current record also while controls are disabled: what
    // they show is data, not display.
    if (event == deDataSetScroll || event == deDataSetChange)
        for (TDataSet* nested : NestedDataSets())
            if (nested->Active()) nested->DataEvent(deParentScroll, 0);
    if (disableCount_ > 0 && event != deUpdateState) return;
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) source->DataEvent(event, info);
}

void TDataSet::AttachDataSource(TDataSource* source) {
    // Attaching twice keeps one entry, and an open dataset resizes its window for the new source's
    // links.
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
    if (Active()) UpdateBufferCount();
}

void TDataSet::DetachDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

}  // namespace platform
