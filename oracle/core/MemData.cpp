/*
 * Keeps a store's records in memory as items in a doubly linked list whose blocks come from
 * blockManager_. Navigation moves currentItem_ together with the bof_/eof_ flags. It skips each
 * item that OmitRecord hides through the update-status types or the filter. An insert, update or
 * delete either calls the Do*Record handler at once or, with cached updates, puts the item on
 * changes_ with a status and, for a modified item, a rollback copy. ApplyUpdates, CommitUpdates,
 * CancelUpdates and RevertRecord then work through that list. ReorderItems keeps record numbers
 * and recordCount_ in step, and bookmarks carry the generation and item serial.
 */
#include "oracle/core/MemData.h"

#include <cstdlib>
#include <utility>

#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "platform/ScopeExit.h"

namespace oracle {

namespace {

// Shared by every TMemData: each InitData takes the next value, so generations differ between
// stores and between successive loads of one store.
int32_t generationCounter = 1;

}  // namespace

// Because NewGeneration pre-increments, the first generation handed out after this reset is 2.
void InitializeMemData() { generationCounter = 1; }

// Gives a new store an empty list and its own generation before any use.
TMemData::TMemData() { InitData(); }

TMemData::~TMemData() {
    // Close is issued here while TMemData's overrides still apply; by the time ~TData runs,
    // virtual calls resolve to TData.
    platform::CleanUpStep([this] { Close(); });
}

int32_t TMemData::NewGeneration() { return ++generationCounter; }

// Resets only the links and the change list; owned objects are freed by FreeData. The new
// generation makes older bookmarks fall back to record numbers in SetToBookmark.
void TMemData::InitData() {
    TData::InitData();
    firstItem_ = lastItem_ = currentItem_ = nullptr;
    changes_.clear();
    blockManager_.ResetFreeList();
    generation_ = NewGeneration();
}

// Complex fields and rollback blobs are released item by item while the list still reaches them,
// before their blocks are freed.
void TMemData::FreeData() {
    if (HasComplexFields())
        for (PItemHeader item = firstItem_; item; item = item->Next) {
            FreeRecordObjects(item);
            if (item->Rollback) ReleaseBlobs(item->Rollback);
        }
    changes_.clear();
    blockManager_.FreeAllBlocks();
    InitData();
}

void TMemData::InitFields() {
    TData::InitFields();
    // The block manager sizes its items from the record size TData::InitFields fixes, so this call
    // must come after it.
    blockManager_.SetRecordSize(recordSize_);
}

void TMemData::FreeRecordObjects(PItemHeader item) {
    if (HasComplexFields()) FreeComplexFields(TBlockManager::ItemData(item), true);
}

// Releases the rollback's own blobs before its block, then clears the link so a second call does
// nothing.
void TMemData::FreeRollback(PItemHeader item) {
    if (!item->Rollback) return;
    ReleaseBlobs(item->Rollback);
    blockManager_.FreeItem(item->Rollback);
    item->Rollback = nullptr;
}

// A rollback starts as a byte copy of its item, so both hold the same blob pointers. Each slot in
// the rollback is replaced with CopyOriginal of that blob so the rollback owns its own; null slots
// stay null.
void TMemData::CopyRollbackBlobs(PItemHeader rollback) {
    ForEachBlobSlot(TBlockManager::ItemData(rollback), [](TBlob* blob) { return blob ? blob->CopyOriginal() : nullptr; });
}

void TMemData::ReleaseBlobs(PItemHeader item) {
    // Each slot is released and set to null so nothing is released twice.
    ForEachBlobSlot(TBlockManager::ItemData(item), [](TBlob* blob) -> TBlob* {
        ReleaseObject(blob);
        return nullptr;
    });
}

void TMemData::RestoreRollback(PItemHeader item) {
    // Only the blobs differ between the two versions; other owned values are shared.
    ReleaseBlobs(item);
    // The rollback's bytes, blob pointers included, overwrite the item, and its block is freed
    // without releasing those blobs, so the item takes them over.
    blockManager_.CopyData(item->Rollback, item);
    blockManager_.FreeItem(item->Rollback);
    item->Rollback = nullptr;
}

void TMemData::CopyOut(PItemHeader item, void* dest) const {
    // A null dest only moves the position, which the navigation methods rely on.
    if (dest) blockManager_.GetRecord(item, dest);
}

// Item list

bool TMemData::OmitRecord(PItemHeader item) {
    if (!item) return true;
    // With cached updates, an item whose status bit is missing from filterItemTypes_ is hidden
    // before the filter runs.
    if (cachedUpdates_ && !(filterItemTypes_ & ItemTypeBit(static_cast<TUpdateStatus>(item->Status)))) return true;
    // testedItem_ names the item under test while the filter runs, so GetTestedBookmark inside a
    // filter returns it. The guard puts back the outer value on return or throw, which lets tests
    // nest.
    const PItemHeader outer = std::exchange(testedItem_, item);
    platform::TScopeExit restore([this, outer] { testedItem_ = outer; });
    return !FilterAccepts(TBlockManager::ItemData(item));
}

// The new item goes before the current one; at Eof it goes after the last and at Bof before the
// first. It becomes current, and its number is left for ReorderItems.
void TMemData::InsertItem(PItemHeader item) {
    PItemHeader before = nullptr;
    if (Eof())
        before = nullptr;
    else if (Bof())
        before = firstItem_;
    else
        before = currentItem_;
    item->Next = before;
    item->Prev = before ? before->Prev : lastItem_;
    if (item->Prev)
        item->Prev->Next = item;
    else
        firstItem_ = item;
    if (before)
        before->Prev = item;
    else
        lastItem_ = item;
    currentItem_ = item;
    bof_ = eof_ = false;
}

void TMemData::AppendItem(PItemHeader item) {
    item->Prev = lastItem_;
    item->Next = nullptr;
    // Numbers the item one past the last, or 1 in an empty list; the position and flags are left
    // alone.
    item->RecordNo = lastItem_ ? lastItem_->RecordNo + 1 : 1;
    if (lastItem_)
        lastItem_->Next = item;
    else
        firstItem_ = item;
    lastItem_ = item;
}

// Current moves to the next item, or the previous when the last goes, and an emptied list sets
// both flags. Only the rollback is freed here; callers release the item's complex fields first.
void TMemData::DeleteItem(PItemHeader item) {
    if (item->Prev)
        item->Prev->Next = item->Next;
    else
        firstItem_ = item->Next;
    if (item->Next)
        item->Next->Prev = item->Prev;
    else
        lastItem_ = item->Prev;
    if (currentItem_ == item) currentItem_ = item->Next ? item->Next : item->Prev;
    if (!firstItem_) {
        currentItem_ = nullptr;
        bof_ = eof_ = true;
    }
    FreeRollback(item);
    blockManager_.FreeItem(item);
}

// Mode 2 renumbers the whole list and recounts; 0 follows an insert and 1 a delete, both
// renumbering from item toward the nearer end.
void TMemData::ReorderItems(PItemHeader item, int mode) {
    PItemHeader start = nullptr;
    bool forward = true;
    if (mode == 2) {
        start = firstItem_;
        if (!start) {
            recordCount_ = 0;
            recordNoOffset_ = 0;
            return;
        }
    } else {
        // A delete that emptied the list passes no item; the count was already lowered by the
        // caller.
        if (!item) return;
        int reference;
        if (item->Next)
            reference = item->Next->RecordNo;
        else if (item->Prev)
            reference = item->Prev->RecordNo;
        else {
            // A lone item is numbered 1 and the offset is cleared.
            item->RecordNo = 1;
            recordNoOffset_ = 0;
            return;
        }
        // Walk the shorter side: the far side keeps its numbers and shifts by the offset.
        forward = (recordCount_ + recordNoOffset_) / 2 < reference;
        start = item;
    }

    if (forward) {
        int number = 1;
        PItemHeader before = start->Prev;
        while (before && OmitRecord(before)) before = before->Prev;
        // With no visible item before start, numbering starts at 1 and the offset is cleared.
        if (before)
            number = before->RecordNo + 1;
        else
            recordNoOffset_ = 0;
        for (PItemHeader p = start; p; p = p->Next)
            if (!OmitRecord(p)) p->RecordNo = number++;
        // Only a full pass knows the visible count: the last number given, minus one for the
        // post-increment.
        if (mode == 2) recordCount_ = number - 1;
    } else {
        int number;
        PItemHeader after = start->Next;
        while (after && OmitRecord(after)) after = after->Next;
        // When a visible item follows, numbers count down from just below it and the offset moves
        // by one. Otherwise start is the last visible item and takes recordCount_.
        if (after) {
            number = after->RecordNo - 1;
            recordNoOffset_ += mode == 0 ? 1 : -1;
        } else {
            number = recordCount_;
            recordNoOffset_ = 0;
        }
        for (PItemHeader p = start; p; p = p->Prev)
            if (!OmitRecord(p)) p->RecordNo = number--;
    }
}

// Navigation

int TMemData::GetRecordNo() { return currentItem_ ? VisibleNo(currentItem_) : 0; }

void TMemData::SetRecordNo(int recordNo) {
    // An empty list and numbers of 0 or below are ignored.
    if (!firstItem_ || recordNo <= 0) return;
    // Hidden items keep stale numbers: only visible ones are compared, and a walk
    // stops once it has passed the number.
    auto walk = [this, recordNo](PItemHeader p, bool forward) -> PItemHeader {
        while (p) {
            if (!OmitRecord(p)) {
                const int number = VisibleNo(p);
                if (number == recordNo) return p;
                if (forward ? number > recordNo : number < recordNo) return nullptr;
            }
            if (forward) {
                if (!p->Next) {
                    // A fetch may drop the records already read (a unidirectional set):
                    // then the walk goes on with the first that arrived.
                    const uint32_t serial = p->Serial;
                    if (!Fetch()) return nullptr;
                    // If the fetch freed p, its serial no longer matches and the walk restarts
                    // from the first item.
                    p = blockManager_.ItemAlive(p, serial) ? p->Next : firstItem_;
                } else {
                    p = p->Next;
                }
            } else {
                p = p->Prev;
            }
        }
        return nullptr;
    };
    PItemHeader current = currentItem_ ? currentItem_ : firstItem_;
    const int fromLast = std::abs(VisibleNo(lastItem_) - recordNo);
    const int fromCurrent = std::abs(VisibleNo(current) - recordNo);
    PItemHeader start;
    bool forward;
    // Example: with the last at 100 and current at 40, target 3 starts from the first item, while
    // target 45 is 5 from current and walks forward from there.
    if (recordNo < fromLast && recordNo < fromCurrent) {
        start = firstItem_;
        forward = true;
    } else {
        start = fromLast < fromCurrent ? lastItem_ : current;
        forward = recordNo > VisibleNo(start);
    }
    PItemHeader found = walk(start, forward);
    // A failed walk, through stale numbers or starting past the target, is retried once forward
    // from the first item.
    if (!found) found = walk(firstItem_, true);
    // A number that is not found leaves the position unchanged.
    if (!found) return;
    currentItem_ = found;
    bof_ = eof_ = false;
}

void TMemData::SetToBegin() {
    currentItem_ = nullptr;
    bof_ = true;
    // On an empty list both flags are set, since there is nothing to step to.
    eof_ = firstItem_ == nullptr;
}

void TMemData::SetToEnd() {
    currentItem_ = nullptr;
    eof_ = true;
    bof_ = firstItem_ == nullptr;
}

void TMemData::GetRecord(void* dest) {
    // If the current item became hidden, for example after a filter change, the position moves on
    // to the next visible record.
    if (Eof() || Bof() || !currentItem_) return;
    if (OmitRecord(currentItem_))
        GetNextRecord(dest);
    else
        CopyOut(currentItem_, dest);
}

void TMemData::GetNextRecord(void* dest) {
    if (Eof()) return;
    PItemHeader item;
    if (Bof()) {
        bof_ = false;
        item = firstItem_;
    } else {
        // A null current with neither flag set starts from the first item.
        item = currentItem_ ? currentItem_->Next : firstItem_;
    }
    while (item && OmitRecord(item)) item = item->Next;
    // Running off the end clears current and sets eof; bof stays false.
    if (!item) {
        currentItem_ = nullptr;
        eof_ = true;
        return;
    }
    currentItem_ = item;
    bof_ = eof_ = false;
    CopyOut(item, dest);
}

void TMemData::GetPriorRecord(void* dest) {
    if (Bof()) return;
    PItemHeader item;
    if (Eof()) {
        eof_ = false;
        item = lastItem_;
    } else {
        item = currentItem_ ? currentItem_->Prev : lastItem_;
    }
    while (item && OmitRecord(item)) item = item->Prev;
    if (!item) {
        currentItem_ = nullptr;
        bof_ = true;
        return;
    }
    currentItem_ = item;
    bof_ = eof_ = false;
    CopyOut(item, dest);
}

void TMemData::GetOldRecord(void* dest) {
    if (Eof() || Bof() || !currentItem_) return;
    // A modified item gives its rollback copy; inserted, deleted and unmodified items give their
    // own data.
    CopyOut(currentItem_->Rollback ? currentItem_->Rollback : currentItem_, dest);
}

void TMemData::PutRecord(const void* source) {
    Check(currentItem_ != nullptr, UnitMemData, "No current record");
    // Overwrites the current item's data without touching its status, the change list or the
    // handlers.
    blockManager_.PutRecord(currentItem_, source);
}

// Changes

void TMemData::AddChange(PItemHeader item) { changes_.push_back(TChange{item, nextChangeId_++}); }

// Linear search; answers end() when the item has no change.
TMemData::TChangeList::iterator TMemData::FindChange(PItemHeader item) {
    for (auto it = changes_.begin(); it != changes_.end(); ++it)
        if (it->Item == item) return it;
    return changes_.end();
}

// end() is a no-op. While ApplyUpdates runs, erasing the change in progress is flagged so its
// result is not written, and erasing the next one advances applyNext_ so the walk does not resume
// at an erased entry.
void TMemData::EraseChange(TChangeList::iterator change) {
    if (change == changes_.end()) return;
    if (applying_) {
        if (change->Id == applyingChange_) applyingChangeErased_ = true;
        if (change == applyNext_) ++applyNext_;
    }
    changes_.erase(change);
}

void TMemData::AppendRecord(const void* source) {
    // SetToEnd sets eof, so InsertItem links the new item after the last.
    SetToEnd();
    InsertRecord(source);
}

void TMemData::InsertRecord(const void* source) {
    // A failed insert unlinks and frees its item.
    const TOperation operation(*this);
    const PItemHeader savedCurrent = currentItem_;
    const bool savedBof = bof_, savedEof = eof_;
    PItemHeader item = blockManager_.AllocItem();
    // The item is linked and current before DoInsertRecord runs; its data is written only after
    // the handler or cached bookkeeping succeeds.
    InsertItem(item);
    try {
        if (cachedUpdates_) {
            AddChange(item);
            item->Status = usInserted;
            item->Result = urNone;
        } else {
            DoInsertRecord();
        }
    } catch (...) {
        EraseChange(FindChange(item));
        DeleteItem(item);
        currentItem_ = savedCurrent;
        bof_ = savedBof;
        eof_ = savedEof;
        throw;
    }
    // The count is raised before ReorderItems, which reads it to choose the walk direction.
    blockManager_.PutRecord(item, source);
    ++recordCount_;
    ReorderItems(item, 0);
}

void TMemData::UpdateRecord(const void* source) {
    Check(currentItem_ != nullptr, UnitMemData, "No current record");
    const TOperation operation(*this);
    PItemHeader item = currentItem_;
    if (cachedUpdates_) {
        // Only an unmodified record gets a new change entry; one already changed keeps its first.
        if (item->Status == usUnmodified) AddChange(item);
        // A record inserted but not yet applied stays Inserted and later goes out as an insert
        // carrying the new data. Others become Modified, and only the first edit saves a rollback,
        // so the rollback holds the values before any edit.
        if (!(item->Status == usInserted && item->Result != urApplied)) {
            item->Status = usModified;
            if (!item->Rollback) {
                PItemHeader rollback = blockManager_.AllocItem();
                blockManager_.CopyData(item, rollback);
                item->Rollback = rollback;
                CopyRollbackBlobs(rollback);
            }
        }
        // Resetting the result makes an already applied change be applied again.
        item->Result = urNone;
    } else {
        // The handler runs before the data is written, so a throwing handler leaves the item as it
        // was.
        DoUpdateRecord();
    }
    blockManager_.PutRecord(item, source);
}

void TMemData::DeleteRecord() {
    Check(currentItem_ != nullptr, UnitMemData, "No current record");
    // The record is unlinked and freed after the delete.
    const TOperation operation(*this);
    // The next records are fetched first so that one follows the deleted record, unless
    // fetching would free the record being deleted.
    if (currentItem_ == lastItem_ && FetchKeepsRecords()) Fetch();
    PItemHeader item = currentItem_;
    // Renumbering starts from a neighbour when the item itself is freed.
    PItemHeader renumberFrom = item;
    bool removed = false;
    const auto removeItem = [&] {
        removed = true;
        // The neighbour is chosen before DeleteItem frees the item.
        renumberFrom = item->Next ? item->Next : item->Prev;
        FreeRecordObjects(item);
        DeleteItem(item);
    };
    if (!cachedUpdates_) {
        // A throwing handler leaves the item linked and the count unchanged.
        DoDeleteRecord();
        removeItem();
    } else {
        // Unmodified records gain a change and Modified ones get their original values back, both
        // staying as Deleted. An unapplied-looking Inserted record is dropped outright, and an
        // already Deleted one returns before the count changes.
        switch (item->Status) {
            case usUnmodified:
                AddChange(item);
                break;
            case usModified:
                RestoreRollback(item);
                break;
            case usInserted:
                EraseChange(FindChange(item));
                removeItem();
                break;
            default:
                return;  // already deleted
        }
        if (!removed) {
            item->Status = usDeleted;
            item->Result = urNone;
        }
    }
    --recordCount_;
    // Mode 1 renumbers from the neighbour, or from the item itself when it stays marked Deleted.
    ReorderItems(renumberFrom, 1);
}

void TMemData::ApplyUpdates() {
    if (!cachedUpdates_) return;
    // A change whose failure a handler skips leaves the walk to go on with the next.
    const TOperation operation(*this);
    const PItemHeader savedCurrent = currentItem_;
    const uint32_t savedSerial = savedCurrent ? savedCurrent->Serial : 0;
    TRecordBuffer ownNew, ownOld;
    void* newBuf = newCacheRecBuf_;
    void* oldBuf = oldCacheRecBuf_;
    // Caller buffers set through SetCacheRecBuf are used when given, otherwise local buffers sized
    // by AllocRecBuf.
    if (!newBuf) newBuf = (ownNew = AllocRecBuf()).data();
    if (!oldBuf) oldBuf = (ownOld = AllocRecBuf()).data();
    // The apply handler finds the two versions of the change where the store keeps them.
    void* const givenNew = newCacheRecBuf_;
    void* const givenOld = oldCacheRecBuf_;
    newCacheRecBuf_ = newBuf;
    oldCacheRecBuf_ = oldBuf;
    platform::TScopeExit restoreBuffers([&] {
        newCacheRecBuf_ = givenNew;
        oldCacheRecBuf_ = givenOld;
    });

    applying_ = true;
    try {
        auto it = changes_.begin();
        while (it != changes_.end()) {
            PItemHeader item = it->Item;
            // Applied changes are skipped, so a second call resumes with what failed or was
            // skipped.
            if (item->Result == urApplied) {
                ++it;
                continue;
            }
            currentItem_ = item;
            bof_ = eof_ = false;
            applyingChange_ = it->Id;
            applyingChangeErased_ = false;
            applyNext_ = std::next(it);
            // Starts as urFail, so a handler that sets nothing records a failure.
            TUpdateAction action = urFail;
            switch (item->Status) {
                case usModified:
                    blockManager_.GetRecord(item, newBuf);
                    // The old version is the rollback when there is one; an inserted or deleted
                    // item gives the same data twice.
                    blockManager_.GetRecord(item->Rollback ? item->Rollback : item, oldBuf);
                    DoApplyRecord(ukModify, action);
                    // The new buffer is written back so changes the handler made to it reach the
                    // item.
                    if (!applyingChangeErased_) blockManager_.PutRecord(item, newBuf);
                    break;
                case usInserted:
                    blockManager_.GetRecord(item, newBuf);
                    blockManager_.GetRecord(item, oldBuf);
                    DoApplyRecord(ukInsert, action);
                    if (!applyingChangeErased_) blockManager_.PutRecord(item, newBuf);
                    break;
                case usDeleted:
                    blockManager_.GetRecord(item, newBuf);
                    blockManager_.GetRecord(item, oldBuf);
                    DoApplyRecord(ukDelete, action);
                    break;
                default:
                    AssertionFailed(UnitMemData, "Invalid update status");
            }
            if (applyingChangeErased_) {
                it = applyNext_;
                continue;
            }
            item->Result = action;
            // urRetry keeps the iterator and applies the same change again; any other action moves
            // on.
            if (action != urRetry) it = applyNext_;
        }
    } catch (...) {
        // On a throw the current item stays at the failing change and the buffers are restored by
        // the scope guard.
        applying_ = false;
        throw;
    }
    applying_ = false;
    // The old current item comes back only if it is still alive with its serial; bof_ and eof_
    // keep the values the walk set.
    if (!savedCurrent || blockManager_.ItemAlive(savedCurrent, savedSerial)) currentItem_ = savedCurrent;
}

bool TMemData::UpdatesPending() {
    for (const TChange& change : changes_)
        if (change.Item->Result != urApplied) return true;
    return false;
}

void TMemData::CommitUpdates() {
    // Unapplied changes are applied first; changes that still fail stay on the list with their
    // status.
    if (UpdatesPending()) ApplyUpdates();
    for (auto it = changes_.begin(); it != changes_.end();) {
        PItemHeader item = it->Item;
        if (item->Result != urApplied) {
            ++it;
            continue;
        }
        it = changes_.erase(it);
        FreeRollback(item);
        // Applied deletes are freed; applied inserts and edits become unmodified with no result.
        if (item->Status == usDeleted) {
            FreeRecordObjects(item);
            DeleteItem(item);
        } else {
            item->Status = usUnmodified;
            item->Result = urNone;
        }
    }
}

// A Modified item gets its rollback back, and an Inserted one is freed. A Deleted one only has its
// status reset and so can be shown again.
void TMemData::RevertItem(PItemHeader item) {
    switch (item->Status) {
        case usModified:
            RestoreRollback(item);
            break;
        case usInserted:
            FreeRecordObjects(item);
            DeleteItem(item);
            return;
        default:
            break;
    }
    item->Status = usUnmodified;
    item->Result = urNone;
}

void TMemData::CancelUpdates() {
    while (!changes_.empty()) {
        PItemHeader item = changes_.front().Item;
        // The change is erased before RevertItem, which frees an inserted item the change points
        // at.
        EraseChange(changes_.begin());
        RevertItem(item);
    }
    // Inserts removed and deletes restored change the visible set, so the whole list is
    // renumbered.
    ReorderItems(nullptr, 2);
}

void TMemData::RevertRecord() {
    // Only the current record is reverted; a record with no change is left as it is.
    if (!currentItem_) return;
    auto change = FindChange(currentItem_);
    if (change == changes_.end()) return;
    PItemHeader item = currentItem_;
    EraseChange(change);
    RevertItem(item);
    // A reverted insert or delete changes what is visible: renumber so that
    // RecordCount and the record numbers stay right.
    ReorderItems(nullptr, 2);
}

void TMemData::RestoreUpdates() {
    if (!cachedUpdates_) return;
    // Marks every change unapplied so the next ApplyUpdates sends them all again; statuses and
    // rollbacks stay.
    for (TChange& change : changes_) change.Item->Result = urNone;
}

TUpdateStatus TMemData::GetUpdateStatus() {
    return currentItem_ ? static_cast<TUpdateStatus>(currentItem_->Status) : usUnmodified;
}

TUpdateResult TMemData::GetUpdateResult() {
    return currentItem_ ? static_cast<TUpdateResult>(currentItem_->Result) : urNone;
}

void TMemData::SetFilterItemTypes(TItemTypes types) {
    filterItemTypes_ = types;
    FilterUpdated();
}

void TMemData::FilterUpdated() {
    ReorderItems(nullptr, 2);
    // eof is set when nothing is visible; bof is left as it was.
    eof_ = recordCount_ == 0;
}

// Bookmarks

void TMemData::BookmarkOf(PItemHeader item, TBookmark& bookmark) const {
    bookmark.Generation = generation_;
    bookmark.Item = item;
    bookmark.ItemSerial = item ? item->Serial : 0;
    // A null item gives serial 0 and RecordNo -1, which BookmarkValid refuses unless an item is
    // named.
    bookmark.RecordNo = item ? VisibleNo(item) : -1;
}

void TMemData::GetBookmark(TBookmark& bookmark) { BookmarkOf(currentItem_, bookmark); }

void TMemData::GetTestedBookmark(TBookmark& bookmark) {
    // Inside a filter test this names the item being tested, which OmitRecord sets.
    BookmarkOf(testedItem_ ? testedItem_ : currentItem_, bookmark);
}

void TMemData::SetToBookmark(const TBookmark& bookmark) {
    // With the same generation only the named item, still alive with its serial, is taken; a freed
    // item leaves the position unchanged and there is no fallback to the number.
    if (bookmark.Generation == generation_) {
        // Only the item the bookmark named, never another record that took its place.
        if (blockManager_.ItemAlive(bookmark.Item, bookmark.ItemSerial)) {
            currentItem_ = static_cast<PItemHeader>(bookmark.Item);
            bof_ = eof_ = false;
        }
        return;
    }
    // From an older generation, such as one before the store was reloaded, the record number is
    // used instead.
    if (bookmark.RecordNo != -1) SetRecordNo(bookmark.RecordNo);
}

bool TMemData::BookmarkValid(const TBookmark* bookmark) {
    // Aliveness is not checked here; only a null bookmark, or one with neither a number nor an
    // item, is refused.
    return bookmark && !(bookmark->RecordNo == -1 && bookmark->Item == nullptr);
}

int TMemData::CompareBookmarks(const TBookmark* a, const TBookmark* b) {
    // The same item and serial in one generation compare equal; every other case goes to the base
    // comparison.
    if (a && b && a->Generation == b->Generation && a->Item == b->Item && a->ItemSerial == b->ItemSerial) return 0;
    return TData::CompareBookmarks(a, b);
}

}  // namespace oracle
