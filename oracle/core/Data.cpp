/*
 * Provides the base in-memory record store: field descriptions, a packed record layout, field
 * access, blobs, bookmarks and filtering. InitFields gives each field an offset in a data area and
 * puts one null-indicator byte per field after that area, so a field's null byte is at dataSize_
 * plus its index. Blob fields keep a TBlob pointer in their slot; attribute fields, those with a
 * ParentField, have no slot and are read and written through the top-level object. Open prepares
 * on demand and remembers that it did, so Close or a failed Open unprepares only what Open
 * prepared. Date fields are stored as date-time values and exchanged as milliseconds.
 */
#include "oracle/core/Data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "oracle/core/FilterExpression.h"
#include "oracle/core/ObjectType.h"
#include "platform/DateTime.h"
#include "platform/DecimalText.h"
#include "platform/SysUtils.h"

namespace oracle {

namespace {

// 24 × 60 × 60 × 1000 = 86,400,000 milliseconds per day.
constexpr double MSecsPerDay = 86400000.0;
// Days from 1 January of year 1 (day 1) to 30 December 1899.
constexpr double DateDelta = 693594.0;

// The pointer goes through memcpy because the record slot is a byte buffer that may not be aligned
// for a pointer.
template <class T>
T* LoadPointer(const uint8_t* slot) {
    T* value = nullptr;
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

template <class T>
void StorePointer(uint8_t* slot, T* value) {
    std::memcpy(slot, &value, sizeof(value));
}

}  // namespace

double DateTimeToMSecs(double dateTime) {
    // The runtime's time stamp, whose milliseconds round alike under any precision of the x87 unit.
    return platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(dateTime));
}

// Noon on 30 December 1899 is 693594 × MSecsPerDay + 43,200,000 ms: date = 693594, time =
// 43,200,000 and the result is 0.5. One day earlier gives days = −1; the time is then subtracted,
// giving −1.5.
double MSecsToDateTime(double msecs) {
    const double date = std::floor(msecs / MSecsPerDay);
    const double time = msecs - date * MSecsPerDay;
    const double days = date - DateDelta;
    return days < 0 ? days - time / MSecsPerDay : days + time / MSecsPerDay;
}

TData::TData() = default;

TData::~TData() = default;

// Field numbers are 1-based; fieldNo 1 is item 0.
TFieldDesc& TData::FieldAt(int fieldNo) const {
    Check(fieldNo >= 1 && fieldNo <= FieldCount(), UnitMemData, "Invalid field number");
    return *fields_.Items(fieldNo - 1);
}

// Life cycle

void TData::Prepare() {
    // prepared_ is set before InitFields, so a failure there rolls back through InternalUnprepare
    // and the store stays unprepared.
    if (prepared_) return;
    InternalPrepare();
    prepared_ = true;
    if (deferredFields_) return;
    try {
        InitFields();
    } catch (...) {
        prepared_ = false;
        InternalUnprepare();
        throw;
    }
}

void TData::Unprepare() {
    if (!prepared_) return;
    // The fields and the statement go: a background run over them stops first (a stop refused
    // leaves the store as it is).
    StopBackgroundWork();
    prepared_ = false;
    // Automatically built field descriptions are dropped here; fields set up by hand survive an
    // unprepare.
    if (AutoInitFields) fields_.ClearItems();
    InternalUnprepare();
}

void TData::InitFields() {
    // The layout is never rebuilt while open, since open records depend on the offsets.
    if (active_) return;
    if (AutoInitFields) {
        fields_.ClearItems();
        InternalInitFields();
    }
    dataSize_ = 0;
    // Fields of sizes 4, 8 and 2 get offsets 0, 4 and 12, so dataSize_ is 14 and recordSize_ is
    // the indicator size plus 14. Attribute fields have Size 0 and take no space.
    for (int i = 0; i < fields_.Count(); ++i) {
        TFieldDesc* field = fields_.Items(i);
        field->Offset = dataSize_;
        dataSize_ += field->Size;
    }
    recordSize_ = GetIndicatorSize() + dataSize_;
}

void TData::Open() {
    if (active_) return;
    InitData();
    // autoPrepared_ tells Close and the failure path below whether this Open did the prepare.
    autoPrepared_ = !prepared_;
    try {
        if (!prepared_) Prepare();
        // The filter is parsed before opening, so a bad filter text fails the Open with nothing
        // opened.
        ParseFilterText(filterText_);
        InternalOpen();
        active_ = true;
    } catch (...) {
        FreeData();
        FreeFilterExpression();
        if (autoPrepared_) Unprepare();
        throw;
    }
}

void TData::Close() {
    // The store ends closed (and unprepared when opening prepared it) even when the
    // back end fails to close; the first failure is the one reported.
    const auto finish = [this] {
        FreeData();
        active_ = false;
        FreeFilterExpression();
        // Only a prepare done by Open is undone, and only when KeepPrepared is off.
        if (autoPrepared_) {
            autoPrepared_ = false;
            if (!KeepPrepared) Unprepare();
        }
    };
    try {
        if (active_) InternalClose();
    } catch (const EStopRefused&) {
        // The background work goes on over the store: nothing of it is freed.
        throw;
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}

// Reopen is a full Close followed by Open, so it may unprepare and prepare again.
void TData::Reopen() {
    Close();
    Open();
}

// Empty state: both bof_ and eof_ are set and there are no records.
void TData::InitData() {
    bof_ = true;
    eof_ = true;
    recordCount_ = 0;
    recordNoOffset_ = 0;
}

void TData::SetCachedUpdates(bool value) {
    if (value == cachedUpdates_) return;
    // Turning cached updates off first cancels any pending updates.
    if (!value) CancelUpdates();
    cachedUpdates_ = value;
    if (value) SetFilterItemTypes(DefaultCachedItemTypes);
}

void TData::DoInsertRecord() {
    if (InsertRecordHandler) InsertRecordHandler();
}

void TData::DoDeleteRecord() {
    if (DeleteRecordHandler) DeleteRecordHandler();
}

void TData::DoUpdateRecord() {
    if (UpdateRecordHandler) UpdateRecordHandler();
}

void TData::DoApplyRecord(TUpdateKind kind, TUpdateAction& action) {
    if (ApplyRecordHandler) ApplyRecordHandler(kind, action);
}

// Only keeps the two buffers for later use; the store neither owns nor copies them.
void TData::SetCacheRecBuf(void* newBuf, void* oldBuf) {
    newCacheRecBuf_ = newBuf;
    oldCacheRecBuf_ = oldBuf;
}

// Attribute fields

std::string TData::AttributePath(const TFieldDesc& field) const {
    // A field C under object field B under top field A gives "B.C": the top field is left out,
    // because it holds the object itself. An array parent adds no dot, so element "[2]" under
    // array L gives "L[2]".
    std::string path = field.Name;
    for (const TFieldDesc* parent = field.ParentField; parent && parent->ParentField;
         parent = parent->ParentField)
        path = parent->Name + (parent->DataType == dtArray ? "" : ".") + path;
    return path;
}

// Walks up to the field with no parent, whose slot holds the object pointer.
TDBObject* TData::TopObject(const TFieldDesc& field, const void* record) const {
    const TFieldDesc* top = &field;
    while (top->ParentField) top = top->ParentField;
    return LoadPointer<TDBObject>(FieldData(record, *top));
}

// Field values

bool TData::GetNull(int fieldNo, const void* record) {
    const TFieldDesc& field = FieldAt(fieldNo);
    // An attribute counts as null when the record holds no object.
    if (field.ParentField) {
        TDBObject* object = TopObject(field, record);
        bool isNull = true;
        if (object) object->GetAttributeValue(AttributePath(field), nullptr, isNull);
        return isNull;
    }
    // An indicator byte of 1 means null; any other value means not null.
    return static_cast<const uint8_t*>(record)[dataSize_ + fieldNo - 1] == 1;
}

void TData::SetNull(int fieldNo, void* record, bool isNull) {
    const TFieldDesc& field = FieldAt(fieldNo);
    // For attribute fields only setting null has an effect; they are marked not null by writing a
    // value.
    if (field.ParentField) {
        if (isNull) {
            if (TDBObject* object = TopObject(field, record)) object->SetAttributeValue(AttributePath(field), nullptr);
        }
        return;
    }
    static_cast<uint8_t*>(record)[dataSize_ + fieldNo - 1] = isNull ? 1 : 0;
    // A blob field set to null also has its blob emptied, if the slot holds one.
    if (isNull && GetBlobTypes().Contains(field.DataType))
        if (TBlob* blob = LoadPointer<TBlob>(FieldData(record, field))) blob->Clear();
}

void TData::GetField(int fieldNo, const void* record, void* dest, bool& isNull) {
    const TFieldDesc& field = FieldAt(fieldNo);
    isNull = GetNull(fieldNo, record);
    if (!dest) return;
    // A null field copies nothing, except for complex types, whose slot, the blob pointer, is
    // still copied.
    if (isNull && !GetComplexTypes().Contains(field.DataType)) return;
    if (field.ParentField) {
        if (TDBObject* object = TopObject(field, record)) object->GetAttributeValue(AttributePath(field), dest, isNull);
        return;
    }
    const uint8_t* source = FieldData(record, field);
    switch (field.DataType) {
        case dtDateTime:
            GetDateFromBuf(source, dest, 0);
            break;
        case dtVariant:
            throw platform::EConvertError("Cannot convert type");
        default:
            std::memcpy(dest, source, field.Size);
    }
    // A fixed CHAR value "AB  " is cut to "AB". The scan stops at the terminator, the field Length
    // or the field Size, whichever comes first.
    if (field.DataType == dtString && field.Fixed && TrimFixedChar && !isNull) {
        // Trailing blanks of a fixed-width column are padding; start at the text's real end.
        char* text = static_cast<char*>(dest);
        size_t end = 0;
        while (end < field.Length && end < field.Size && text[end] != '\0') ++end;
        while (end > 0 && text[end - 1] == ' ') text[--end] = '\0';
    }
}

namespace {

// The binary digits after the point of a finite value: its decimal expansion has exactly as
// many digits after the point.
int FractionalBinaryDigits(double value) {
    // Example: for 0.375, frexp gives 0.75 with exponent −1; the mantissa 3 × 2^51 has 51 trailing
    // zeros, so 53 + 1 − 51 = 3, matching the three decimals of 0.375. For 1.0 the result is 0.
    if (value == 0) return 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));   // the 53 bits, exactly
    int trailingZeros = 0;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++trailingZeros;
    }
    return std::max(0, 53 - exponent - trailingZeros);
}

}  // namespace

void TData::RoundToScale(double& value, const TFieldDesc& field) const {
    // A scale of 0 or less, an infinity or a NaN leaves the value as it is.
    if (field.Scale <= 0 || !std::isfinite(value)) return;
    // A value with no more decimals than the scale reads back as itself: the text round
    // trip (costly for a NUMBER column without a scale, whose Scale is 127) is spared.
    if (FractionalBinaryDigits(value) <= field.Scale) return;
    // Otherwise the value is written as text with Scale decimals and read back, so 0.375 at scale
    // 2 is stored as its two-decimal form.
    platform::ReadDecimal(platform::FixedText(value, field.Scale), value);
}

void TData::PutField(int fieldNo, void* record, const void* value) {
    const TFieldDesc& field = FieldAt(fieldNo);
    // A null value pointer stores null.
    if (!value) {
        SetNull(fieldNo, record, true);
        return;
    }
    if (field.ParentField) {
        TDBObject* object = TopObject(field, record);
        Check(object != nullptr, UnitMemData, "Object field holds no object");
        object->SetAttributeValue(AttributePath(field), value);
        return;
    }
    // An empty string is stored as null unless KeepEmptyStrings is set.
    if (field.DataType == dtString && !KeepEmptyStrings && *static_cast<const char*>(value) == '\0') {
        SetNull(fieldNo, record, true);
        return;
    }
    uint8_t* dest = FieldData(record, field);
    switch (field.DataType) {
        case dtString: {
            // Never read past the source's terminator, always store one.
            if (field.Size == 0) break;
            const auto* text = static_cast<const char*>(value);
            size_t length = 0;
            while (length + 1 < field.Size && text[length] != '\0') ++length;
            std::memcpy(dest, text, length);
            std::memset(dest + length, 0, field.Size - length);
            break;
        }
        case dtFloat: {
            double number;
            std::memcpy(&number, value, sizeof(number));
            // Float values are rounded to the field's scale before they are stored.
            RoundToScale(number, field);
            std::memcpy(dest, &number, sizeof(number));
            break;
        }
        case dtDateTime:
            PutDateToBuf(dest, value, 0);
            break;
        case dtVariant:
            throw platform::EConvertError("Cannot convert type");
        default:
            std::memcpy(dest, value, field.Size);
    }
    // Every path that reaches here stores a value, so the field is marked not null.
    SetNull(fieldNo, record, false);
}

// Format 0 converts the stored date-time to milliseconds; any other format copies the eight bytes
// unchanged.
void TData::GetDateFromBuf(const void* source, void* dest, int format) {
    double value;
    std::memcpy(&value, source, sizeof(value));
    if (format == 0) value = DateTimeToMSecs(value);
    std::memcpy(dest, &value, sizeof(value));
}

// The inverse of GetDateFromBuf: with format 0, milliseconds become a date-time.
void TData::PutDateToBuf(void* dest, const void* source, int format) {
    double value;
    std::memcpy(&value, source, sizeof(value));
    if (format == 0) value = MSecsToDateTime(value);
    std::memcpy(dest, &value, sizeof(value));
}

TDataTypeSet TData::GetBlobTypes() const { return {dtBlob, dtMemo}; }

// Complex types are exactly the blob types here.
TDataTypeSet TData::GetComplexTypes() const { return GetBlobTypes(); }

bool TData::HasFieldOfTypes(TDataTypeSet types) const {
    for (int i = 0; i < fields_.Count(); ++i)
        if (types.Contains(fields_.Items(i)->DataType)) return true;
    return false;
}

// Records

void TData::ForEachBlobSlot(void* record, const std::function<TBlob*(TBlob*)>& change) {
    const TDataTypeSet blobTypes = GetBlobTypes();
    for (int i = 0; i < fields_.Count(); ++i) {
        const TFieldDesc& field = *fields_.Items(i);
        if (field.ParentField || !blobTypes.Contains(field.DataType)) continue;
        uint8_t* slot = FieldData(record, field);
        StorePointer(slot, change(LoadPointer<TBlob>(slot)));
    }
}

void TData::ForEachBlob(void* record, const std::function<void(TBlob*)>& action) {
    ForEachBlobSlot(record, [&action](TBlob* blob) {
        if (blob) action(blob);
        return blob;
    });
}

void TData::CreateComplexFields(void* record, bool withBlobs) {
    // Each blob slot gets a fresh blob; without withBlobs the record is left alone.
    if (withBlobs) ForEachBlobSlot(record, [](TBlob*) { return NewShared<TBlob>(); });
}

void TData::FreeComplexFields(void* record, bool withBlobs) {
    if (!withBlobs) return;
    // Each blob is released and its slot set to null, so no pointer to a released blob stays in
    // the record.
    ForEachBlobSlot(record, [](TBlob* blob) -> TBlob* {
        ReleaseObject(blob);
        return nullptr;
    });
}

void TData::CopyComplexFields(const void*, void*, bool withBlobs) {
    // This base accepts only copies without blobs.
    Check(!withBlobs, UnitMemData, "Blob values cannot be copied");
}

void TData::CancelRecord(void* record) {
    FreeComplexFields(record, false);
    // Pending blob changes are rolled back on every blob in the record.
    if (HasBlobFields()) ForEachBlob(record, [](TBlob* blob) { blob->Cancel(); });
}

void TData::InitRecord(void* record) {
    // Zero-filled in every case, so that a new record never carries stale bytes.
    std::memset(record, 0, static_cast<size_t>(recordSize_));
    // Only top-level fields get a null byte; attribute fields have none.
    for (int n = 1; n <= FieldCount(); ++n)
        if (!fields_.Items(n - 1)->ParentField) SetNull(n, record, true);
}

void TData::EditRecord(void* record) {
    // The current record is read into a scratch buffer, the complex-field hooks run between the
    // two buffers, and the scratch copy is stored through PutRecord.
    TRecordBuffer scratch = AllocRecBuf();
    GetRecord(scratch.data());
    CreateComplexFields(scratch.data(), false);
    CopyComplexFields(record, scratch.data(), false);
    PutRecord(scratch.data());
}

void TData::PostRecord(void* record) {
    // The record's blobs are committed after the update.
    const TOperation operation(*this);
    TRecordBuffer scratch = AllocRecBuf();
    GetRecord(scratch.data());
    UpdateRecord(record);
    // Blobs are committed only after UpdateRecord returns, so a failing update leaves them
    // uncommitted.
    if (HasBlobFields()) ForEachBlob(record, [](TBlob* blob) { blob->Commit(); });
    // The scratch copy's complex fields are freed without touching blobs.
    FreeComplexFields(scratch.data(), false);
}

void TData::InitObjectFields(TObjectType* objectType, TFieldDesc* parentField) {
    if (!objectType) return;
    const bool isObject = objectType->DataType == dtObject || objectType->DataType == dtTable;
    // Objects and tables give one field per attribute; arrays give Size element fields, clamped to
    // the range 0 to MaxArrayItems.
    const int count = isObject ? 1 : std::clamp<int>(objectType->Size, 0, MaxArrayItems);
    const std::string parentName = parentField ? parentField->ActualName : std::string();
    for (int a = 0; a < objectType->AttributeCount(); ++a) {
        TAttribute* attribute = objectType->Attributes(a);
        for (int i = 0; i < count; ++i) {
            auto desc = std::make_unique<TFieldDesc>();
            desc->ParentField = parentField;
            if (isObject) {
                desc->Name = attribute->Name;
                desc->ActualName = parentName + "." + desc->Name;
            } else {
                // Elements 0 to 2 of an array field with the actual name "L" become "L[0]", "L[1]"
                // and "L[2]".
                desc->Name = "[" + std::to_string(i) + "]";
                desc->ActualName = parentName + desc->Name;
            }
            desc->DataType = attribute->DataType;
            desc->Length = attribute->Length;
            desc->Size = 0;
            // The number is taken before the add, so it equals the field's 1-based position.
            desc->FieldNo = static_cast<uint16_t>(FieldCount() + 1);
            desc->SetObjectType(attribute->ObjectType());
            TFieldDesc* added = fields_.Add(std::move(desc));
            // Nested objects and arrays add their own fields right after their parent, depth
            // first.
            if (added->DataType == dtObject || added->DataType == dtArray)
                InitObjectFields(attribute->ObjectType(), added);
        }
    }
}

// Positions

void TData::SetToBegin() {
    bof_ = true;
    eof_ = false;
}

void TData::SetToEnd() {
    eof_ = true;
    bof_ = false;
}

// A bookmark is just the record number; −1 marks an unset bookmark.
void TData::GetBookmark(TBookmark& bookmark) { bookmark.RecordNo = GetRecordNo(); }

void TData::SetToBookmark(const TBookmark& bookmark) {
    if (bookmark.RecordNo != -1) SetRecordNo(bookmark.RecordNo);
}

bool TData::BookmarkValid(const TBookmark* bookmark) { return bookmark && bookmark->RecordNo != -1; }

// A null bookmark sorts after any set one, and two nulls are equal.
int TData::CompareBookmarks(const TBookmark* a, const TBookmark* b) {
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    if (a->RecordNo < b->RecordNo) return -1;
    return a->RecordNo == b->RecordNo ? 0 : 1;
}

// Blobs

TBlob* TData::GetBlob(int fieldNo, const void* record) {
    const TFieldDesc& field = FieldAt(fieldNo);
    // A non-blob field raises an exception instead of reading its bytes as a pointer.
    if (!GetBlobTypes().Contains(field.DataType)) throw platform::Exception("Field is not BLOB");
    return LoadPointer<TBlob>(FieldData(record, field));
}

uint32_t TData::ReadBlob(int fieldNo, const void* record, uint32_t position, uint32_t count, void* dest) {
    TBlob* blob = GetBlob(fieldNo, record);
    // A slot with no blob reads as zero bytes.
    return blob ? blob->Read(position, count, dest) : 0;
}

void TData::WriteBlob(int fieldNo, void* record, uint32_t position, uint32_t count, const void* source) {
    TBlob* blob = GetBlob(fieldNo, record);
    Check(blob != nullptr, UnitMemData, "Blob field holds no value");
    // Writing marks the blob cached and the field not null.
    blob->SetCached(true);
    blob->Write(position, count, source);
    SetNull(fieldNo, record, false);
}

void TData::TruncateBlob(int fieldNo, void* record, uint32_t size) {
    TBlob* blob = GetBlob(fieldNo, record);
    Check(blob != nullptr, UnitMemData, "Blob field holds no value");
    blob->SetCached(true);
    blob->Truncate(size);
    // Truncating to zero bytes also marks the field null.
    if (size == 0) SetNull(fieldNo, record, true);
}

uint32_t TData::GetBlobSize(int fieldNo, const void* record) {
    TBlob* blob = GetBlob(fieldNo, record);
    return blob ? blob->GetSize() : 0;
}

// Filter

bool TData::HasFilter() const { return static_cast<bool>(FilterFunc) || filterExpression_ != nullptr; }

bool TData::FilterAccepts(const void* record) {
    filterRecBuf_ = record;
    // Both the filter function and the filter expression must accept the record; filterRecBuf_
    // points the expression at the record under test.
    if (FilterFunc && !FilterFunc(record)) return false;
    if (filterExpression_ && !filterExpression_->Eval(*this)) return false;
    return true;
}

void TData::FreeFilterExpression() { filterExpression_.reset(); }

void TData::ParseFilterText(const std::string& text) {
    // The new tree replaces the old one only once it parsed.
    filterExpression_ = TFilterExpression::Parse(*this, text);
}

// An inactive store only keeps the text; Open parses it. The text is stored only after a
// successful parse, so a bad text leaves the old one in place.
void TData::SetFilterText(const std::string& text) {
    if (text == filterText_) return;
    if (active_) ParseFilterText(text);
    filterText_ = text;
}

}  // namespace oracle
