/*
 * Adapts an in-memory record store (a TData, by default a TMemData) to the generic TDataSet
 * framework. Each record buffer is the store's record, then the calculated-field area, then a
 * TRecordInfo, then a bookmark. StorageOpen fixes those offsets, and it must run before the cursor
 * sizes its spare buffer. Field values go to whichever buffer StateBuffer picks for the current
 * state: the store handles stored fields and this class handles calculated slots. Cached changes
 * come back from the store through the installed handlers into ApplyRecord. Filters, locate and
 * lookup scan the store, and TBlobStream reads and writes blob fields through the store on the
 * buffer it was opened on.
 */
#include "oracle/core/MemDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "oracle/core/MemData.h"
#include "oracle/core/ObjectType.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/DecimalText.h"
#include "platform/ScopeExit.h"

namespace oracle {

using namespace platform;

// ---------------------------------------------------------------- type mappings

TFieldType FieldTypeForDataType(TDataType code) {
    // Maps a store data-type code to a framework field type; any code without a case goes to
    // AssertionFailed.
    switch (code) {
        case dtUnknown: return ftUnknown;
        case dtString: return ftString;
        case dtInteger: return ftInteger;
        case dtFloat: return ftFloat;
        case dtDateTime: return ftDateTime;
        case dtBoolean: return ftBoolean;
        case dtBlob: return ftBlob;
        case dtMemo: return ftMemo;
        case dtObject: return ftADT;
        case dtReference: return ftReference;
        case dtArray: return ftArray;
        case dtTable: return ftDataSet;
        case dtVariant: return ftVariant;
        default: AssertionFailed(UnitMemDS, "Unknown data type");
    }
}

// Several field types fold into one data type, so a round trip is not the identity: ftFixedChar
// gives dtString, which maps back to ftString. Types without a case give dtUnknown instead of
// failing.
TDataType DataTypeForFieldType(TFieldType type) {
    switch (type) {
        case ftString: case ftFixedChar: return dtString;
        case ftSmallint: case ftInteger: case ftWord: return dtInteger;
        case ftBoolean: return dtBoolean;
        case ftFloat: return dtFloat;
        case ftCurrency: return dtCurrency;
        case ftDate: case ftTime: case ftDateTime: return dtDateTime;
        case ftBlob: return dtBlob;
        case ftMemo: return dtMemo;
        case ftLargeint: return dtLargeint;
        case ftADT: return dtObject;
        case ftArray: return dtArray;
        case ftReference: return dtReference;
        case ftDataSet: return dtTable;
        case ftVariant: return dtVariant;
        default: return dtUnknown;
    }
}

// ---------------------------------------------------------------- construction

TMemDataSet::TMemDataSet(TComponent* owner) : TDataSet(owner) { CreateRecordStore(); }

// Built once, on first call, in a function-local static. CachedUpdates is registered with its
// setter, so setting it by name also reaches the store; the other two are plain fields.
const TClassInfo& TMemDataSet::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i("TMemDataSet", &TDataSet::StaticClassInfo());
        i.Property("CachedUpdates", &TMemDataSet::CachedUpdates, &TMemDataSet::SetCachedUpdates);
        i.FieldProperty("LocalUpdate", &TMemDataSet::LocalUpdate);
        i.FieldProperty("LocalConstraints", &TMemDataSet::LocalConstraints);
        return i;
    }();
    return info;
}

// Closes before it unprepares, with each step passed to CleanUpStep.
TMemDataSet::~TMemDataSet() {
    platform::CleanUpStep([this] { CloseDataSet(); });
    platform::CleanUpStep([this] { UnprepareDataSet(); });
}

void TMemDataSet::CreateRecordStore() { AttachRecordStore(std::make_unique<TMemData>()); }

// Takes ownership of the store. A null store leaves data_ null and wires nothing. Otherwise the
// store gets the current cached-updates setting and four handlers that call back into this
// dataset. Insert, delete and update go through WithModifiedKept.
void TMemDataSet::AttachRecordStore(std::unique_ptr<TData> store) {
    data_ = std::move(store);
    if (!data_) return;
    data_->SetCachedUpdates(cachedUpdates_);
    data_->InsertRecordHandler = [this] { WithModifiedKept(&TMemDataSet::ApplyInsert); };
    data_->DeleteRecordHandler = [this] { WithModifiedKept(&TMemDataSet::ApplyDelete); };
    data_->UpdateRecordHandler = [this] { WithModifiedKept(&TMemDataSet::ApplyUpdate); };
    data_->ApplyRecordHandler = [this](TUpdateKind kind, TUpdateAction& action) { ApplyRecord(kind, action); };
}

// Runs one apply method and puts the Modified flag back as it was, both on return and when the
// method throws. With LocalUpdate set it does nothing, so changes are never applied.
void TMemDataSet::WithModifiedKept(void (TMemDataSet::*apply)()) {
    if (LocalUpdate) return;
    const bool modified = Modified();
    try {
        (this->*apply)();
    } catch (...) {
        SetModified(modified);
        throw;
    }
    SetModified(modified);
}

void TMemDataSet::SetCachedUpdates(bool value) {
    // The member is kept as well as forwarded, so a store attached later gets the same setting in
    // AttachRecordStore.
    cachedUpdates_ = value;
    if (data_) data_->SetCachedUpdates(value);
}

void TMemDataSet::PostRecordChanges() {
    // dsEdit applies an update; every other state applies an insert.
    if (State() == dsEdit)
        WithModifiedKept(&TMemDataSet::ApplyUpdate);
    else
        WithModifiedKept(&TMemDataSet::ApplyInsert);
}

// Called by the store for each cached change. OnUpdateRecord, when set, chooses the outcome. The
// built-in apply runs only when there is no handler or the handler answers uaDefault. An
// EDatabaseError from the apply goes to OnUpdateError. Example: the handler answers uaDefault and
// ApplyUpdate succeeds, so action becomes uaApplied.
void TMemDataSet::ApplyRecord(TUpdateKind kind, TUpdateAction& action) {
    const bool modified = Modified();
    const auto frameworkKind = static_cast<platform::TUpdateKind>(kind);
    int result = uaFail;
    // The handlers and the apply statements see the record being applied (with its
    // calculated fields), not the dataset's current one; what they change in it goes
    // back to the store with the record.
    auto* storeRecord = static_cast<char*>(data_->NewCacheRecBuf());
    // Sized to the full buffer, so calculated fields computed by FillCalcFields fit behind the
    // store's part.
    std::vector<char> record(static_cast<size_t>(std::max(bufferSize_, data_->RecordSize())), 0);
    if (storeRecord) {
        std::memcpy(record.data(), storeRecord, static_cast<size_t>(data_->RecordSize()));
        FillCalcFields(record.data());
    }
    // The previous apply buffer is saved so a nested apply hands it back when it finishes.
    char* const previousApply = applyBuffer_;
    if (storeRecord) applyBuffer_ = record.data();
    // Runs on both the normal and the throwing path: it restores the apply buffer and writes the
    // possibly changed store part back into the store's record.
    const auto finish = [&] {
        applyBuffer_ = previousApply;
        if (storeRecord) std::memcpy(storeRecord, record.data(), static_cast<size_t>(data_->RecordSize()));
    };
    try {
        if (OnUpdateRecord) {
            OnUpdateRecord(*this, frameworkKind, result);
            if (result == uaAbort) Abort();
        }
        if (!OnUpdateRecord || result == uaDefault) {
            try {
                switch (kind) {
                    case ukModify: ApplyUpdate(); break;
                    case ukInsert: ApplyInsert(); break;
                    case ukDelete: ApplyDelete(); break;
                }
                result = uaApplied;
            } catch (const EDatabaseError& error) {
                // Without an error handler the database error propagates unchanged.
                if (!OnUpdateError) throw;
                // The handler starts from uaFail, so a handler that leaves the answer alone makes
                // the error propagate.
                result = uaFail;
                OnUpdateError(*this, error, frameworkKind, result);
                if (result == uaFail) throw;
                if (result == uaAbort) Abort();
            }
        }
    } catch (...) {
        finish();
        SetModified(modified);
        throw;
    }
    finish();
    SetModified(modified);
    // The action reported to the store is whatever result holds when control ends here.
    action = static_cast<TUpdateAction>(result);
}

// Another TMemDataSet receives only these three settings; any other target is handled by the base
// class.
void TMemDataSet::CopyToTarget(TPersistent& target) const {
    auto* dataSet = dynamic_cast<TMemDataSet*>(&target);
    if (!dataSet) {
        TDataSet::CopyToTarget(target);
        return;
    }
    dataSet->SetCachedUpdates(cachedUpdates_);
    dataSet->LocalConstraints = LocalConstraints;
    dataSet->LocalUpdate = LocalUpdate;
}

void TMemDataSet::ChangeBlockReadSize(int size) {
    if (size == BlockReadSize()) return;
    // The cursor position is synced before any size above 0 or below -1; sizes 0 and -1 change
    // without a sync.
    if (size > 0 || size < -1) UpdateCursorPos();
    TDataSet::ChangeBlockReadSize(size);
}

void TMemDataSet::CheckPrepared() const {
    if (!Prepared()) DatabaseError("DataSet is not prepared");
}

// Field definitions are built here only when the store does not defer them; otherwise StorageOpen
// builds them after the store opens.
void TMemDataSet::PrepareDataSet() {
    if (Prepared()) return;
    data_->Prepare();
    if (!data_->DeferredFields()) FieldDefsFromStore();
}

void TMemDataSet::UnprepareDataSet() {
    // A dataset without a store has nothing to unprepare. An active dataset is closed first, so
    // the store is never unprepared while open.
    if (!data_) return;
    if (Active()) CloseDataSet();
    data_->Unprepare();
}

// ---------------------------------------------------------------- field definitions

void TMemDataSet::FieldDefsFromStore() {
    // Rebuilds every definition from the store's descriptors. BeginUpdate and EndUpdate stay
    // paired even when building throws.
    TFieldDefs& defs = FieldDefs();
    defs.BeginUpdate();
    try {
        defs.Clear();
        const TFieldDescs& fields = data_->Fields();
        // Field number of the descriptor of one attribute or element of parent, as the
        // store made it; 0 when there is none.
        auto attributeNo = [&](const TFieldDesc* parent, const std::string& name) {
            for (int i = 0; i < fields.Count(); ++i) {
                const TFieldDesc* desc = fields.Items(i);
                if (desc->ParentField == parent && desc->Name == name) return i + 1;
            }
            return 0;
        };
        // Children read their values by field number through the store, which finds
        // them in the object of the top-level field: each child takes the number of its
        // attribute's descriptor. A child the store has no descriptor for could only
        // read another field's bytes, so it is left out.
        std::function<void(TFieldDefs&, const TFieldDesc&)> addChildren = [&](TFieldDefs& children,
                                                                             const TFieldDesc& parent) {
            // A parent without an object type gets no children.
            TObjectType* type = parent.ObjectType();
            if (!type) return;
            // Objects and tables get one child per attribute, named after it. Arrays get Size
            // elements per attribute, clamped to 0..MaxArrayItems. Example: an array of Size 3
            // looks up "[0]", "[1]" and "[2]" under the parent and names the children "0", "1" and
            // "2".
            const bool isObject = type->DataType == dtObject || type->DataType == dtTable;
            const int count = isObject ? 1 : std::clamp<int>(type->Size, 0, MaxArrayItems);
            for (int a = 0; a < type->AttributeCount(); ++a) {
                TAttribute* attribute = type->Attributes(a);
                for (int i = 0; i < count; ++i) {
                    const std::string index = std::to_string(i);
                    const int fieldNo = attributeNo(&parent, isObject ? attribute->Name : "[" + index + "]");
                    if (fieldNo == 0) continue;
                    const TFieldType childType = FieldTypeFor(attribute->DataType);
                    const std::string name = isObject ? attribute->Name : index;
                    // Only string children carry a size: the attribute's Length.
                    TFieldDef& child = children.Add(name, childType, childType == ftString ? attribute->Length : 0);
                    child.SetFieldNo(fieldNo);
                    // The recursion passes the child's own descriptor, so deeper levels are looked
                    // up under their direct parent.
                    if (childType == ftADT || childType == ftArray) addChildren(child.ChildDefs(), *fields.Items(fieldNo - 1));
                }
            }
        };
        for (int i = 0; i < fields.Count(); ++i) {
            const TFieldDesc& desc = *fields.Items(i);
            // Only top-level defs are added here. Hidden object descriptors are skipped, and so
            // are children of a visible parent, which come in through addChildren. Children of a
            // hidden object become top-level defs.
            if (desc.HiddenObject || (desc.ParentField && !desc.ParentField->HiddenObject)) continue;
            const TFieldType type = FieldTypeFor(desc.DataType);
            if (type == ftUnknown) continue;
            // Strings and GUIDs get at least size 1, so a descriptor Length of 0 gives 1. Byte
            // fields take the descriptor's Size, and every other type gets 0.
            int size = 0;
            if (type == ftString || type == ftGuid)
                size = std::max<int>(desc.Length, 1);
            else if (type == ftBytes || type == ftVarBytes)
                size = desc.Size;
            // A required column is enforced on the client only when LocalConstraints is set.
            TFieldDef& def = defs.Add(desc.Name, type, size, desc.Required && LocalConstraints);
            def.SetFieldNo(i + 1);
            // The descriptor's Length is used as the precision of integer and float defs.
            if (type == ftInteger || type == ftFloat) def.SetPrecision(desc.Length);
            if (type == ftADT || type == ftArray) addChildren(def.ChildDefs(), desc);
            TFieldAttributes attributes = def.Attributes();
            if (desc.ReadOnly) attributes |= faReadonly;
            if (desc.Hidden) attributes |= faHiddenCol;
            if (desc.Fixed) attributes |= faFixed;
            def.SetAttributes(attributes);
        }
    } catch (...) {
        defs.EndUpdate();
        throw;
    }
    defs.EndUpdate();
}

// Value ranges from precision and scale, computed so that no limit overflows the
// field's own type: integer limits stay within 32 bits, and a precision of 0 (not
// known) sets no range at all.
void TMemDataSet::ApplyNumberRanges(TFieldDef& def) {
    if (def.DataType() != ftInteger && def.DataType() != ftFloat) return;
    TField* field = FindField(def.Name());
    const TFieldDesc* desc = data_->FindField(def.Name());
    // A def with no live field, a name the store does not know, or Length 0 gets no range.
    if (!field || !desc || desc->Length == 0) return;
    if (def.DataType() == ftInteger) {
        auto* integer = dynamic_cast<TIntegerField*>(field);
        if (!integer) return;
        // Example: Length 5 gives 99999, so the range is -99999..99999. Length 10 gives
        // 9999999999, which exceeds INT32_MAX, so the range becomes -2147483647..2147483647.
        const double limit = std::pow(10.0, desc->Length) - 1;
        const int32_t maximum = limit >= std::numeric_limits<int32_t>::max()
                                    ? std::numeric_limits<int32_t>::max()
                                    : static_cast<int32_t>(limit);
        integer->SetRange(-maximum, maximum);
        return;
    }
    auto* number = dynamic_cast<TFloatField*>(field);
    // Above 15 digits a double no longer holds every such decimal exactly, so no precision or
    // range is set. Up to 15 nines fit easily in the 64-bit counter.
    if (!number || desc->Length > 15) return;
    number->SetPrecision(desc->Length);
    // Length nines with Scale of them after the point, read as the nearest double: the
    // difference of two powers of ten, rounded in doubles or in the x87 unit's registers,
    // came out apart, and in doubles below the largest value the column holds.
    uint64_t nines = 0;
    // Example: Length 5 and Scale 2 give nines = 99999, read with exponent -2 as the double
    // nearest 999.99.
    for (int i = 0; i < desc->Length; ++i) nines = nines * 10 + 9;
    const double maximum = DecimalToDouble(nines, -desc->Scale);
    number->SetRange(-maximum, maximum);
}

// ---------------------------------------------------------------- open and close

void TMemDataSet::StorageOpen() {
    const bool wasPrepared = data_->Prepared();
    data_->Open();
    // Definitions are rebuilt when PrepareDataSet had not already built them (the store was
    // unprepared) or when the store only knows its fields once open.
    if (!wasPrepared || data_->DeferredFields()) FieldDefsFromStore();
    if (DefaultFields()) BuildDefaultFields();
    // Integer and float ranges are applied only when NumberRange is set.
    if (NumberRange)
        for (int i = 0; i < FieldDefs().Count(); ++i) ApplyNumberRanges(FieldDefs().Items(i));
    BindFields(true);
    // Object fields are named after their store object types only in object view.
    if (ObjectView()) NameObjectTypes(Fields());
    SetBookmarkSize(oracle::BookmarkSize);
    // Example of the layout: RecordSize 40 and CalcFieldsSize 10 put TRecordInfo at offset 50 and
    // the bookmark right after it. bufferSize_ is computed here, so buffers allocated before open
    // are only 1 byte.
    recordInfoOffset_ = data_->RecordSize() + CalcFieldsSize();
    bookmarkOffset_ = recordInfoOffset_ + static_cast<int>(sizeof(TRecordInfo));
    bufferSize_ = bookmarkOffset_ + oracle::BookmarkSize;
    // Filters are switched on last, once the store is open and the fields are bound.
    if (Filtered()) ActivateFilters();
}

// Recurses into the nested fields of every object field. A field number outside 1..FieldCount gets
// no type name, but its children are still visited.
void TMemDataSet::NameObjectTypes(TFields& fields) {
    for (int i = 0; i < fields.Count(); ++i) {
        auto* object = dynamic_cast<TObjectField*>(fields.FieldAt(i));
        if (!object) continue;
        const int fieldNo = object->FieldNo();
        if (fieldNo >= 1 && fieldNo <= data_->FieldCount()) {
            const TObjectType* type = data_->Fields().Items(fieldNo - 1)->ObjectType();
            if (type) object->SetObjectType(type->Name);
        }
        NameObjectTypes(object->Fields());
    }
}

void TMemDataSet::ActivateCursor(bool infoOnly) {
    TDataSet::ActivateCursor(infoOnly);
    // The spare buffer receives old values in StateBuffer's dsOldValue case; an info-only
    // activation does not allocate it.
    if (!infoOnly) spareBuffer_.assign(static_cast<size_t>(bufferSize_), 0);
}

// Frees the complex-field values of a record still being inserted (true) or edited (false) before
// the cursor goes. The flags, the spare buffer and the base deactivation are handled the same way
// on both paths.
void TMemDataSet::DeactivateCursor() {
    try {
        if (data_->HasComplexFields() && ActiveBuffer()) {
            if (inserting_)
                data_->FreeComplexFields(ActiveBuffer(), true);
            else if (editing_)
                data_->FreeComplexFields(ActiveBuffer(), false);
        }
    } catch (...) {
        // The cursor closes also when freeing a pending record's values failed.
        inserting_ = editing_ = false;
        spareBuffer_.clear();
        TDataSet::DeactivateCursor();
        throw;
    }
    inserting_ = editing_ = false;
    spareBuffer_.clear();
    TDataSet::DeactivateCursor();
}

void TMemDataSet::StorageClose() {
    // Fields are unbound before default fields are destroyed, and the store closes last.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    data_->Close();
}

void TMemDataSet::StorageLoadFieldDefs() {
    data_->InitFields();
    FieldDefsFromStore();
}

// ---------------------------------------------------------------- record buffers

char* TMemDataSet::NewRecordBuffer() {
    // calloc zeroes the buffer, so every calculated slot starts with its null flag clear. At least
    // one byte is requested, so a zero bufferSize_ still yields a buffer.
    return static_cast<char*>(std::calloc(static_cast<size_t>(std::max(bufferSize_, 1)), 1));
}

void TMemDataSet::DisposeRecordBuffer(char*& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

// Moves the store cursor first, then checks Bof and Eof. Only on success are the record info, the
// calculated fields and the bookmark filled in. The trailing bool is ignored.
TGetResult TMemDataSet::FetchRecord(char* buffer, TGetMode mode, bool) {
    switch (mode) {
        case gmCurrent: data_->GetRecord(buffer); break;
        case gmNext: data_->GetNextRecord(buffer); break;
        case gmPrior: data_->GetPriorRecord(buffer); break;
    }
    if (data_->Bof()) return grBOF;
    if (data_->Eof()) return grEOF;
    TRecordInfo& info = InfoOf(buffer);
    info.RecordNumber = data_->GetRecordNo();
    info.UpdateStatus = data_->GetUpdateStatus();
    info.BookmarkFlag = bfCurrent;
    FillCalcFields(buffer);
    TBookmark bookmark;
    data_->GetBookmark(bookmark);
    std::memcpy(buffer + bookmarkOffset_, &bookmark, sizeof(bookmark));
    return grOK;
}

void TMemDataSet::StorageInitRecord(char* buffer) {
    data_->InitRecord(buffer);
    // Complex fields of a new record are created with the flag true, the same flag used when a
    // pending insert is freed.
    if (data_->HasComplexFields()) data_->CreateComplexFields(buffer, true);
}

// Marks the buffer as a new, not yet stored record: number 0, status inserted, flag bfInserted.
// The spare buffer is reset as well, when it exists.
void TMemDataSet::ResetRecordBuffer(char* buffer) {
    TDataSet::ResetRecordBuffer(buffer);
    TRecordInfo& info = InfoOf(buffer);
    info.RecordNumber = 0;
    info.UpdateStatus = usInserted;
    info.BookmarkFlag = bfInserted;
    if (!spareBuffer_.empty()) data_->InitRecord(spareBuffer_.data());
}

// A bookmark shorter than the store's bookmark type is not read at all; the result is then the
// default-constructed value.
TBookmark TMemDataSet::DecodeBookmark(const platform::TBookmark& bookmark) {
    TBookmark decoded;
    if (bookmark.size() >= sizeof(decoded)) std::memcpy(&decoded, bookmark.data(), sizeof(decoded));
    return decoded;
}

void TMemDataSet::ReadBookmarkData(const char* buffer, platform::TBookmark& bookmark) {
    // Always copies exactly BookmarkSize bytes from the bookmark slot of the buffer.
    bookmark.assign(buffer + bookmarkOffset_, oracle::BookmarkSize);
}

void TMemDataSet::WriteBookmarkData(char* buffer, const platform::TBookmark& bookmark) {
    // A bookmark too short to hold BookmarkSize bytes zeroes the slot instead of copying part of
    // it.
    if (bookmark.size() >= static_cast<size_t>(oracle::BookmarkSize))
        std::memcpy(buffer + bookmarkOffset_, bookmark.data(), oracle::BookmarkSize);
    else
        std::memset(buffer + bookmarkOffset_, 0, oracle::BookmarkSize);
}

TBookmarkFlag TMemDataSet::ReadBookmarkFlag(const char* buffer) {
    // The const_cast only lets InfoOf be reused; nothing is written.
    return static_cast<TBookmarkFlag>(InfoOf(const_cast<char*>(buffer)).BookmarkFlag);
}

void TMemDataSet::WriteBookmarkFlag(char* buffer, TBookmarkFlag flag) {
    InfoOf(buffer).BookmarkFlag = static_cast<uint8_t>(flag);
}

void TMemDataSet::StorageToBookmark(const platform::TBookmark& bookmark) {
    data_->SetToBookmark(DecodeBookmark(bookmark));
}

void TMemDataSet::StorageToRecord(char* buffer) {
    platform::TBookmark bookmark;
    ReadBookmarkData(buffer, bookmark);
    StorageToBookmark(bookmark);
}

platform::TBookmark TMemDataSet::CurrentBookmarkString() {
    // While filtering, the record under test is not the cursor's record, so its bookmark comes
    // from the store's tested-record bookmark.
    if (State() != dsFilter) return TDataSet::CurrentBookmarkString();
    TBookmark tested;
    data_->GetTestedBookmark(tested);
    return platform::TBookmark(reinterpret_cast<const char*>(&tested), sizeof(tested));
}

bool TMemDataSet::IsBookmarkValid(const platform::TBookmark& bookmark) {
    // A bookmark too short is rejected without asking the store.
    if (bookmark.size() < static_cast<size_t>(oracle::BookmarkSize)) return false;
    const TBookmark decoded = DecodeBookmark(bookmark);
    return data_->BookmarkValid(&decoded);
}

int TMemDataSet::OrderBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) {
    const TBookmark first = DecodeBookmark(a), second = DecodeBookmark(b);
    // An empty bookmark reaches the store as nullptr, leaving the store to decide how it orders
    // against a real one.
    return data_->CompareBookmarks(a.empty() ? nullptr : &first, b.empty() ? nullptr : &second);
}

// An inactive store counts as 0 records.
int TMemDataSet::CountRecords() { return data_->Active() ? data_->GetRecordCount() : 0; }

int TMemDataSet::CurrentRecordNumber() {
    char* buffer = StateBuffer();
    // Reads the number FetchRecord stored in the state buffer; it gives 0 for new records and when
    // there is no buffer.
    return buffer ? InfoOf(buffer).RecordNumber : 0;
}

void TMemDataSet::MoveToRecordNumber(int recordNumber) {
    // The store cursor jumps to the number, then Resync(0) reloads the buffers around it between
    // the scroll events.
    WhileBrowsing([&] {
        CheckBrowseMode();
        FireBeforeScroll();
        data_->SetRecordNo(recordNumber);
        Resync(0);
        FireAfterScroll();
    });
}

platform::TUpdateStatus TMemDataSet::RecordUpdateStatus() {
    // Without cached updates, or with no records, every record reports unmodified.
    if (!cachedUpdates_ || IsEmpty()) return platform::usUnmodified;
    char* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return buffer ? static_cast<platform::TUpdateStatus>(InfoOf(buffer).UpdateStatus) : platform::usUnmodified;
}

// ---------------------------------------------------------------- field data

char* TMemDataSet::StateBuffer() {
    switch (State()) {
        case dsBrowse:
        case dsBlockRead:
            if (applyBuffer_) return applyBuffer_;
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            return ActiveBuffer();
        case dsCalcFields:
            return lookupBuffer_ ? lookupBuffer_ : CalcBuffer();
        case dsFilter:
            return filterBuffer_;
        case dsOldValue:
            if (spareBuffer_.empty()) return nullptr;
            // While a cached change is being applied, the store's old version of that change is
            // copied in. Otherwise the cursor is synced and the old record is read from the store.
            if (applyBuffer_ && data_->OldCacheRecBuf()) {
                // The store keeps the old version of the change it applies.
                std::memcpy(spareBuffer_.data(), data_->OldCacheRecBuf(), static_cast<size_t>(data_->RecordSize()));
                return spareBuffer_.data();
            }
            UpdateCursorPos();
            data_->GetOldRecord(spareBuffer_.data());
            return spareBuffer_.data();
        default:
            return nullptr;
    }
}

bool TMemDataSet::ReadFieldData(TField* field, void* dest) {
    char* buffer = StateBuffer();
    if (!buffer) return false;
    // Stored fields (FieldNo above 0) are read through the store. Calculated fields use a slot
    // after the store record: one flag byte, then the value.
    if (field->FieldNo() > 0) {
        bool isNull = true;
        data_->GetField(field->FieldNo(), buffer, dest, isNull);
        return !isNull;
    }
    const TDataSetState state = State();
    // Calculated slots are read only in these four states; in any other state the field reads as
    // null.
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields) return false;
    const char* slot = buffer + data_->RecordSize() + field->Offset();
    if (!slot[0]) return false;
    // A null dest only tests whether the value is present.
    if (dest) std::memcpy(dest, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
}

bool TMemDataSet::ReadFieldDataByNumber(int fieldNo, void* dest) {
    char* buffer = StateBuffer();
    if (!buffer) return false;
    bool isNull = true;
    data_->GetField(fieldNo, buffer, dest, isNull);
    return !isNull;
}

void TMemDataSet::StoreFieldData(TField* field, const void* value) {
    const TDataSetState state = State();
    // The record of a cached change being applied takes values back from the server.
    const bool applying = applyBuffer_ && (state == dsBrowse || state == dsBlockRead);
    if (!applying && state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
        state != dsFilter && state != dsNewValue && state != dsInternalCalc)
        DatabaseError("Dataset not in edit or insert mode");
    char* buffer = StateBuffer();
    if (!buffer) DatabaseError("Dataset not in edit or insert mode");
    if (field->FieldNo() <= 0) {
        char* slot = buffer + data_->RecordSize() + field->Offset();
        // A null value clears the slot's flag and leaves its old bytes as they were.
        slot[0] = value ? 1 : 0;
        if (value) std::memcpy(slot + 1, value, static_cast<size_t>(field->DataSize()));
    } else {
        // In calculated-field mode only calculated slots may be written; a stored field raises.
        if (state == dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
        // Read-only fields may still be set in SetKey and Filter states.
        if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
            DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        field->Validate(value);
        // Internal calculated fields are validated but not written to the store.
        if (field->FieldKind() != fkInternalCalc) data_->PutField(field->FieldNo(), buffer, value);
    }
    // No change event is sent while applying, or in calc, filter or new-value states.
    if (!applying && state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TMemDataSet::OpenBlobStream(TField* field, TBlobStreamMode mode) {
    return std::make_unique<TBlobStream>(field, mode);
}

// ---------------------------------------------------------------- editing

void TMemDataSet::StorageEdit() {
    // editing_ tells DeactivateCursor which complex values of the active buffer to free.
    editing_ = true;
    data_->EditRecord(ActiveBuffer());
}

void TMemDataSet::StoragePost() {
    // The base post runs first, then the store gets the buffer: dsEdit posts over the existing
    // record, any other state inserts.
    TDataSet::StoragePost();
    if (State() == dsEdit)
        data_->PostRecord(ActiveBuffer());
    else
        data_->InsertRecord(ActiveBuffer());
    inserting_ = editing_ = false;
}

void TMemDataSet::StorageCancel() {
    const bool wasInserting = inserting_;
    inserting_ = editing_ = false;
    // Only an edit is cancelled in the store; an insert was never added to it.
    if (!wasInserting) data_->CancelRecord(ActiveBuffer());
}

void TMemDataSet::CancelChanges() {
    // Complex values of a pending insert are freed before the base class cancels and drops the
    // buffer.
    if (inserting_ && data_->HasComplexFields() && ActiveBuffer())
        data_->FreeComplexFields(ActiveBuffer(), true);
    TDataSet::CancelChanges();
}

void TMemDataSet::StorageAddRecord(char* buffer, bool append) {
    if (append)
        data_->AppendRecord(buffer);
    else
        data_->InsertRecord(buffer);
}

void TMemDataSet::FireOnNewRecord() {
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* field = Fields().FieldAt(i);
        // Default expressions are written as text before the base event runs, so a user
        // OnNewRecord can still overwrite them.
        if (!field->DefaultExpression().empty()) field->WriteAsString(field->DefaultExpression());
    }
    TDataSet::FireOnNewRecord();
}

// ---------------------------------------------------------------- filters

bool TMemDataSet::RecordFilter(const void* record) {
    // Runs the user filter handler on the record under test in dsFilter state, with filterBuffer_
    // pointing at that record. A std::exception from the handler is reported, and the record is
    // then accepted or rejected as accept was last set.
    const TDataSetState previous = SetTempState(dsFilter);
    filterBuffer_ = static_cast<char*>(const_cast<void*>(record));
    bool accept = true;
    try {
        if (OnFilterRecord()) OnFilterRecord()(*this, accept);
    } catch (const std::exception& error) {
        StorageHandleError(error);
    }
    RestoreState(previous);
    return accept;
}

void TMemDataSet::StorageHandleError(const std::exception& error) { ApplicationHandleException(this, error); }

void TMemDataSet::ActivateFilters() {
    // Rebuilds the store's filter from scratch: the handler only when one is set, and the text
    // only when it is not blank.
    DeactivateFilters();
    if (OnFilterRecord()) data_->FilterFunc = [this](const void* record) { return RecordFilter(record); };
    if (!Trim(Filter()).empty()) data_->SetFilterText(Filter());
}

void TMemDataSet::DeactivateFilters() {
    data_->FilterFunc = nullptr;
    data_->SetFilterText("");
}

void TMemDataSet::RefreshFiltered() {
    // The store re-evaluates its filter, the buffers are reloaded and the cursor goes to the first
    // record.
    data_->FilterUpdated();
    Resync(0);
    MoveToFirst();
}

void TMemDataSet::SetFiltered(bool value) {
    if (Active()) {
        // Pending edits are checked before the comparison below, so this happens even when the
        // value does not change.
        CheckBrowseMode();
        UpdateCursorPos();
    }
    if (value == Filtered()) return;
    if (value)
        ActivateFilters();
    else
        DeactivateFilters();
    // The new Filtered value is stored only after the store's filter has been changed.
    StoreFiltered(value);
    if (Active()) RefreshFiltered();
}

void TMemDataSet::SetFilter(const AnsiString& text) {
    if (text == Filter()) return;
    if (Active() && Filtered()) CheckBrowseMode();
    // A text that does not parse raises here and leaves the filter in force as it was.
    data_->SetFilterText(Filtered() && !Trim(text).empty() ? text : "");
    StoreFilterText(text);
    if (Active() && Filtered()) RefreshFiltered();
}

void TMemDataSet::SetFilterOptions(TFilterOptions options) {
    if (options == FilterOptions()) return;
    if (Active() && Filtered()) CheckBrowseMode();
    // The two options are passed to the store as separate flags before the options are stored.
    data_->FilterCaseInsensitive = (options & foCaseInsensitive) != 0;
    data_->FilterNoPartialCompare = (options & foNoPartialCompare) != 0;
    StoreFilterOptions(options);
    if (Active() && Filtered()) RefreshFiltered();
}

void TMemDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active() && Filtered()) CheckBrowseMode();
    StoreOnFilterRecord(std::move(handler));
    // The filter function is installed only while filtering is on and a handler exists.
    if (Filtered() && OnFilterRecord())
        data_->FilterFunc = [this](const void* record) { return RecordFilter(record); };
    else
        data_->FilterFunc = nullptr;
    if (Active() && Filtered()) RefreshFiltered();
}

// ---------------------------------------------------------------- blob stream

TBlobStream::TBlobStream(TField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TMemDataSet*>(field->DataSet())), mode_(mode), fieldNo_(field->FieldNo()) {
    // The stream is bound to the state buffer of the moment it is opened. Without a buffer it
    // stays closed, and reads and writes do nothing. Write modes need a modifiable field and edit
    // or insert state, unless the field is already modified.
    Check(dataSet_ != nullptr, UnitMemDS, "Blob field of another dataset");
    buffer_ = dataSet_->StateBuffer();
    if (!buffer_) return;
    if (dataSet_->State() == dsFilter) DatabaseErrorFmt("Cannot access field '%s' in a filter", field->DisplayName());
    if (!field->Modified() && mode != bmRead) {
        if (field->ReadOnly() || !field->FieldIsModifiable())
            DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert)
            DatabaseError("Dataset not in edit or insert mode");
    }
    opened_ = true;
    // bmWrite starts by cutting the blob at position 0, which empties it.
    if (mode == bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
    // Only a stream that was opened and written marks its field modified.
    if (opened_ && modified_) field_->SetModified(true);
    if (!modified_) return;
    // A destructor must not throw: a failing change notice (OnChange, calculated fields)
    // is reported as the dataset reports its handlers' failures; the written value stays.
    try {
        dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (const std::exception& error) {
        dataSet_->StorageHandleError(error);
    } catch (...) {
        dataSet_->StorageHandleError(Exception("Field change notification failed"));
    }
}

int32_t TBlobStream::StreamRead(void* buffer, int32_t count) {
    // Reads never go past the blob's current size. Example: size 10, position 8 and count 5 read
    // at most what the store returns, here 2 bytes.
    if (!opened_ || count <= 0) return 0;
    const uint32_t size = dataSet_->Data()->GetBlobSize(fieldNo_, buffer_);
    if (position_ >= size) return 0;
    const uint32_t read = dataSet_->Data()->ReadBlob(fieldNo_, buffer_, static_cast<uint32_t>(position_),
                                                     static_cast<uint32_t>(count), buffer);
    position_ += read;
    return static_cast<int32_t>(read);
}

int32_t TBlobStream::StreamWrite(const void* buffer, int32_t count) {
    if (!opened_ || count <= 0) return 0;
    // The position moves by the full count requested, and the stream counts as modified.
    dataSet_->Data()->WriteBlob(fieldNo_, buffer_, static_cast<uint32_t>(position_), static_cast<uint32_t>(count),
                                buffer);
    position_ += count;
    modified_ = true;
    return count;
}

int64_t TBlobStream::Reposition(int64_t offset, TSeekOrigin origin) {
    // Example: soCurrent with offset -10 from position 4 gives -6, which is clamped to 0.
    int64_t target = offset;
    if (origin == soCurrent)
        target = position_ + offset;
    else if (origin == soEnd)
        target = (opened_ ? dataSet_->Data()->GetBlobSize(fieldNo_, buffer_) : 0) + offset;
    // Positions before the start or beyond what a blob can address are cut to the limits.
    position_ = std::clamp<int64_t>(target, 0, std::numeric_limits<uint32_t>::max());
    return position_;
}

void TBlobStream::Truncate() {
    // Cuts the blob at the current position, so any bytes after it are dropped.
    if (!opened_) return;
    dataSet_->Data()->TruncateBlob(fieldNo_, buffer_, static_cast<uint32_t>(position_));
    modified_ = true;
}

}  // namespace oracle

namespace oracle {

using namespace platform;

namespace {

// Splits on ';', trims each part and drops empty parts. Example: "A; B;;C;" gives A, B and C, and
// "" gives an empty list.
std::vector<std::string> SplitFieldNames(const std::string& names) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t end = names.find(';', start);
        const std::string name = Trim(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!name.empty()) list.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return list;
}

// One key of a record search, already in the form the comparison needs.
struct TSearchKey {
    // Kind picks which one of the value members holds the key.
    enum TKind { kNull, kText, kInteger, kFloat, kDate } Kind = kNull;
    int FieldNo = 0;
    const TFieldDesc* Field = nullptr;
    std::string Text;
    int32_t Integer = 0;
    double Float = 0;
    std::vector<uint8_t> Date;  // in the store's form
    double DateValue = 0;       // as the store's field access reads it
};

}  // namespace

bool TMemDataSet::LocateRecord(const AnsiString& keyFields, const Variant& keyValues, int options, bool keepPosition,
                               TRecordBuffer& found) {
    // Values pair with names by position from the array's low bound. Names beyond the array, or
    // beyond the first name for a single value, search for null.
    const std::vector<std::string> names = SplitFieldNames(keyFields);
    std::vector<TSearchKey> keys;
    for (size_t i = 0; i < names.size(); ++i) {
        TSearchKey key;
        key.Field = data_->FieldByName(names[i]);
        key.FieldNo = key.Field->FieldNo;
        Variant value;
        if (keyValues.IsArray()) {
            const int index = keyValues.LowBound() + static_cast<int>(i);
            value = index <= keyValues.HighBound() ? keyValues[index] : Variant::Null();
        } else {
            value = i == 0 ? keyValues : Variant::Null();
        }
        if (value.IsClear()) {
            key.Kind = TSearchKey::kNull;
        } else if (value.IsString()) {
            key.Kind = TSearchKey::kText;
            key.Text = value.AsString();
        } else {
            switch (key.Field->DataType) {
                case dtInteger:
                    key.Kind = TSearchKey::kInteger;
                    key.Integer = value.AsInteger();
                    break;
                case dtFloat:
                    key.Kind = TSearchKey::kFloat;
                    key.Float = value.AsDouble();
                    break;
                case dtDateTime: {
                    key.Kind = TSearchKey::kDate;
                    // The buffer is at least the size of a double, even when the field is smaller.
                    key.Date.assign(std::max<size_t>(key.Field->Size, sizeof(double)), 0);
                    const double dateTime = value.AsDateTime();
                    data_->PutDateToBuf(key.Date.data(), &dateTime, 1);
                    // The key as the store's field access gives values: the date in the
                    // store's own precision, as a date-time in milliseconds.
                    data_->GetDateFromBuf(key.Date.data(), &key.DateValue, 0);
                    break;
                }
                default:
                    // A non-string key on a field of any other type cannot be compared.
                    throw EConvertError("Cannot convert type");
            }
        }
        keys.push_back(std::move(key));
    }

    const bool caseInsensitive = (options & lfCaseInsensitive) != 0;
    const bool partial = (options & lfPartialKey) != 0;
    const bool nearest = (options & lfNearest) != 0;
    // Renders a field as text for text keys. Dates are cut to the whole day before formatting, and
    // blob types read the whole blob.
    auto fieldText = [this](const TSearchKey& key, const void* record) -> std::string {
        switch (key.Field->DataType) {
            case dtString: {
                Variant value;
                data_->GetFieldAsVariant(key.FieldNo, record, value);
                return value.AsString();
            }
            case dtInteger: {
                Variant value;
                data_->GetFieldAsVariant(key.FieldNo, record, value);
                return IntToStr(value.AsInteger());
            }
            case dtFloat: {
                Variant value;
                data_->GetFieldAsVariant(key.FieldNo, record, value);
                return FloatToStr(value.AsDouble());
            }
            case dtDateTime: {
                Variant value;
                data_->GetFieldAsVariant(key.FieldNo, record, value);
                return DateToStr(std::trunc(value.AsDateTime()));
            }
            default:
                if (data_->GetBlobTypes().Contains(key.Field->DataType)) {
                    TBlob* blob = data_->GetBlob(key.FieldNo, record);
                    return blob ? blob->AsString() : std::string();
                }
                throw EConvertError("Cannot convert type");
        }
    };
    auto matches = [&](const TSearchKey& key, const void* record) {
        const bool isNull = data_->GetNull(key.FieldNo, record);
        // A null key matches only null fields, and a non-null key never matches a null field.
        if (key.Kind == TSearchKey::kNull) return isNull;
        if (isNull) return false;
        switch (key.Kind) {
            case TSearchKey::kText: {
                std::string text = fieldText(key, record);
                // Example: with a partial key "Sm", the field "Smith" is cut to "Sm" and matches.
                if (partial) text = text.substr(0, key.Text.size());
                const int order = caseInsensitive ? AnsiCompareText(key.Text, text) : AnsiCompareStr(key.Text, text);
                // With lfNearest a text key also matches any field that sorts after it; numbers
                // match any field value at or above the key. Dates always need an exact match.
                return order == 0 || (nearest && order < 0);
            }
            case TSearchKey::kInteger: {
                int32_t value = 0;
                bool null = false;
                data_->GetField(key.FieldNo, record, &value, null);
                return value == key.Integer || (nearest && value >= key.Integer);
            }
            case TSearchKey::kFloat: {
                double value = 0;
                bool null = false;
                data_->GetField(key.FieldNo, record, &value, null);
                return value == key.Float || (nearest && value >= key.Float);
            }
            case TSearchKey::kDate: {
                // Read through the store: an attribute's value lives in its object, not at
                // an offset of the record.
                double value = 0;
                bool null = false;
                data_->GetField(key.FieldNo, record, &value, null);
                return value == key.DateValue;
            }
            default:
                return false;
        }
    };

    TBookmark saved;
    data_->GetBookmark(saved);
    // Without lfContinue or lfBackward the scan restarts at the beginning; otherwise it goes on
    // from where the store cursor is.
    if (!(options & (lfContinue | lfBackward))) data_->SetToBegin();
    found = data_->AllocRecBuf();
    bool isFound = false;
    while (true) {
        if (options & lfBackward)
            data_->GetPriorRecord(found.data());
        else
            data_->GetNextRecord(found.data());
        // The scan stops when either edge is reached, on the first record where every key matches.
        if (data_->Bof() || data_->Eof()) break;
        bool all = true;
        for (const TSearchKey& key : keys)
            if (!matches(key, found.data())) {
                all = false;
                break;
            }
        if (all) {
            isFound = true;
            break;
        }
    }
    // The cursor goes back to its saved place unless a match was found and keepPosition is false.
    if (keepPosition || !isFound) data_->SetToBookmark(saved);
    return isFound;
}

bool TMemDataSet::LocateByValues(const AnsiString& keyFields, const Variant& keyValues, TLocateOptions options) {
    bool found = false;
    WhileBrowsing([&] {
        CheckBrowseMode();
        FireBeforeScroll();
        TRecordBuffer record;
        // Only the case and partial options are passed on, so nearest, continue and backward never
        // apply here.
        found = LocateRecord(keyFields, keyValues, options & (lfCaseInsensitive | lfPartialKey), false, record);
        if (found) {
            // On a match the store cursor is left on it, and Resync brings the dataset's buffers
            // to that record.
            Resync(rmExact);
            FireAfterScroll();
        } else {
            CursorPosChanged();
        }
    });
    return found;
}

Variant TMemDataSet::LookupValues(const AnsiString& keyFields, const Variant& keyValues,
                                  const AnsiString& resultFields) {
    CheckBrowseMode();
    TRecordBuffer record;
    // keepPosition is true, so the store cursor ends where it started whether or not a record is
    // found.
    if (!LocateRecord(keyFields, keyValues, 0, true, record)) {
        CursorPosChanged();
        return Variant::Null();
    }
    CursorPosChanged();
    // The result is what the fields show for the record found, calculated fields
    // included: the record gets a calculated-field area and is read in that state.
    std::vector<char> buffer(static_cast<size_t>(std::max(bufferSize_, data_->RecordSize())), 0);
    std::memcpy(buffer.data(), record.data(), static_cast<size_t>(data_->RecordSize()));
    FillCalcFields(buffer.data());
    const std::vector<std::string> names = SplitFieldNames(resultFields);
    std::vector<Variant> values;
    // lookupBuffer_ makes StateBuffer return this buffer in the calc state, so each field reads
    // the found record.
    const TDataSetState previous = SetTempState(dsCalcFields);
    lookupBuffer_ = buffer.data();
    try {
        for (const std::string& name : names) values.push_back(FieldNamed(name)->Value());
    } catch (...) {
        lookupBuffer_ = nullptr;
        RestoreState(previous);
        throw;
    }
    lookupBuffer_ = nullptr;
    RestoreState(previous);
    // One result name gives its value alone; any other count gives an array of the values in name
    // order.
    if (values.size() == 1) return values.front();
    return Variant::ArrayOf(values);
}

// Moves one record from the current place, or from the start or end when restart is set, through
// the store's filter. Found is read from the store's Bof and Eof.
bool TMemDataSet::SearchRecord(bool restart, bool goForward) {
    bool found = false;
    WhileBrowsing([&] {
        CheckBrowseMode();
        FireBeforeScroll();
        SetFound(false);
        UpdateCursorPos();
        CursorPosChanged();
        // Unfiltered datasets search with their filter all the same, for this search only.
        const bool temporary = !Filtered();
        // Filters switched on just for the search are switched off again on both the normal and
        // the throwing path.
        if (temporary) ActivateFilters();
        try {
            if (restart) {
                if (goForward)
                    data_->SetToBegin();
                else
                    data_->SetToEnd();
            }
            if (goForward)
                data_->GetNextRecord(nullptr);
            else
                data_->GetPriorRecord(nullptr);
            found = !data_->Bof() && !data_->Eof();
        } catch (...) {
            if (temporary) DeactivateFilters();
            throw;
        }
        if (temporary) DeactivateFilters();
        if (found) {
            // Only a successful search resyncs around the record, sets Found and fires the
            // after-scroll event.
            Resync(rmExact | rmCenter);
            SetFound(true);
            FireAfterScroll();
        }
    });
    return found;
}

}  // namespace oracle
