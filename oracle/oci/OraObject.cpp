/*
 * Wraps Oracle client object instances, REFs, varrays and nested tables so callers can read and
 * write attributes by textual paths such as "ADDR.LINES[2].TEXT". A TOraObject either owns its
 * instance and indicator structure or borrows them from a parent. Wrappers for nested objects and
 * collections are made lazily by AttrAsObject and kept as children; they get their memory from the
 * parent through ChildChanged, and freeing the parent detaches them. LocateAttribute turns a path
 * into data and indicator addresses. SetAttribute writes through the client's set-attribute and
 * collection calls, growing collections with null elements and marking enclosing indicators not
 * null. TOraRef pins the target of a REF, and TOraArray and TOraNestTable give indexed access to
 * elements.
 */
#include "oracle/oci/OraObject.h"

#include <cmath>
#include <cstring>

#include "oracle/core/Assertion.h"
#include "oracle/core/Data.h"
#include "oracle/oci/OciCodecs.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraDataTypes.h"
#include "oracle/oci/OraLob.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

// Element conventions of the client's collection calls: OCICollGetElem answers the
// address of an element's slot (for texts the address of its OCIString*), while
// OCICollAppend and OCICollAssignElem take the element's value (for texts the OCIString*
// itself, otherwise the address of the number, date or instance).

namespace oracle {

namespace {

// Both handles are fetched from the loaded client on every call, so nothing here caches them
// across a reload of the client.
OCIEnv* Environment() { return OciClient().Environment; }
OCIError* ErrorHandle() { return OciClient().ErrorHandle; }

// One exception serves every malformed path: an unknown name, a missing "]", a non-numeric or
// negative index, or parts under a scalar.
[[noreturn]] void InvalidAttributeName() { throw platform::Exception("Invalid attribute name"); }

// Instance memory is addressed through byte offsets, so values are copied out byte-wise rather
// than dereferenced; this keeps reads independent of the alignment and declared type of the memory
// at that address.
template <class T>
T ReadSlot(const void* slot) {
    T value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

OCIInd ReadIndicator(const void* at) { return ReadSlot<OCIInd>(at); }
void WriteIndicator(void* at, OCIInd value) { std::memcpy(at, &value, sizeof value); }

// Offsets come from a TAttribute's DataOffset or IndicatorOffset, measured from the start of the
// instance or of its indicator structure.
char* AddBytes(void* base, int32_t offset) { return static_cast<char*>(base) + offset; }

// A missing attribute maps to dtUnknown, so CheckKind rejects it with its conversion message
// instead of dereferencing null.
TDataType DataTypeOf(const TAttribute* attribute) { return attribute ? attribute->DataType : dtUnknown; }

// Passes when the attribute's type is any of the listed kinds and throws EConvertError otherwise,
// so getters and setters fail before touching client memory.
void CheckKind(const TAttribute* attribute, std::initializer_list<TDataType> kinds, const char* message) {
    for (TDataType kind : kinds)
        if (DataTypeOf(attribute) == kind) return;
    throw platform::EConvertError(message);
}

// OCIDate has no fraction of a second, so the result always falls on a whole second.
platform::TDateTime OCIDateToDateTime(const OCIDate& date) {
    return platform::TimeStampToDateTime(
        OraDateStamp(date.year, date.month, date.day, date.hour, date.minute, date.second));
}

// Milliseconds are decoded and then dropped: 12:30:45.900 is stored with second 45. Fields the
// date does not set stay zero because of the value-initialisation.
OCIDate DateTimeToOCIDate(platform::TDateTime value) {
    int year, month, day, hour, minute, second, msec;
    platform::DecodeDate(value, year, month, day);
    platform::DecodeTime(value, hour, minute, second, msec);
    OCIDate date{};
    date.year = static_cast<sb2>(year);
    date.month = static_cast<ub1>(month);
    date.day = static_cast<ub1>(day);
    date.hour = static_cast<ub1>(hour);
    date.minute = static_cast<ub1>(minute);
    date.second = static_cast<ub1>(second);
    return date;
}

// Converts through the client as a signed 4-byte integer; a failed conversion surfaces through
// CheckStatus.
OCINumber NumberFromInt(int32_t value) {
    OCINumber number{};
    CheckStatus(Oci.OCINumberFromInt(ErrorHandle(), &value, sizeof value, OCI_NUMBER_SIGNED, &number));
    return number;
}

OCINumber NumberFromReal(double value) {
    OCINumber number{};
    CheckStatus(Oci.OCINumberFromReal(ErrorHandle(), &value, sizeof value, &number));
    return number;
}

// The address must point at an OCINumber, such as an attribute slot or collection element; it
// fails through CheckStatus when the client rejects the conversion.
int32_t NumberToInt(const void* number) {
    int32_t value = 0;
    CheckStatus(Oci.OCINumberToInt(ErrorHandle(), static_cast<const OCINumber*>(number), sizeof value,
                                   OCI_NUMBER_SIGNED, &value));
    return value;
}

double NumberToReal(const void* number) {
    double value = 0;
    CheckStatus(Oci.OCINumberToReal(ErrorHandle(), static_cast<const OCINumber*>(number), sizeof value, &value));
    return value;
}

// The text of a string slot, at most length characters (0: no limit).
std::string SlotText(const void* slot, uint16_t length) {
    // The slot holds an OCIString pointer, not the characters. A null pointer or a null text
    // pointer gives an empty string rather than an error.
    auto* string = ReadSlot<OCIString*>(slot);
    if (!string) return {};
    const char* text = reinterpret_cast<const char*>(Oci.OCIStringPtr(Environment(), string));
    if (!text) return {};
    // strnlen stops at the first NUL or at length: with length 10 the text "ABCDEFGHIJKLMN" comes
    // back as "ABCDEFGHIJ".
    return std::string(text, length ? strnlen(text, length) : std::strlen(text));
}

// A client string holding a text, freed with the holder.
class TOciText {
public:
    // string_ starts null, so the resize makes the client allocate a string with room for the text
    // and its terminator before the text is assigned into it.
    explicit TOciText(const std::string& text) {
        CheckStatus(Oci.OCIStringResize(Environment(), ErrorHandle(), static_cast<ub4>(text.size() + 1), &string_));
        CheckStatus(Oci.OCIStringAssignText(Environment(), ErrorHandle(),
                                            reinterpret_cast<const OraText*>(text.data()),
                                            static_cast<ub4>(text.size()), &string_));
    }
    // Resizing to zero hands the string back to the client, so the string lives exactly as long as
    // the holder.
    ~TOciText() {
        if (string_) Oci.OCIStringResize(Environment(), ErrorHandle(), 0, &string_);
    }
    // Copies are deleted because two holders would free the same client string twice.
    TOciText(const TOciText&) = delete;
    TOciText& operator=(const TOciText&) = delete;
    // The pointer is only borrowed: it is valid while the holder lives, which is why the setters
    // keep the holder in scope across the client call.
    OCIString* get() const { return string_; }

private:
    OCIString* string_ = nullptr;
};

// The path split at its first "[": names before it, the index, and what follows the "]".
struct TIndexStep {
    std::string prefix;
    // Never negative once SplitAtIndex returns, because it rejects negative indexes.
    int32_t index = 0;
    std::string rest;
};

// bracket is the position of the "[". For "A.B[3].C" with bracket 3 the result is prefix "A.B",
// index 3 and rest "C". Dots before the bracket are trimmed, so "A.[2]" gives prefix "A", and
// spaces inside the brackets are allowed, as in "[ 2 ]".
TIndexStep SplitAtIndex(const std::string& path, size_t bracket) {
    TIndexStep step;
    step.prefix = path.substr(0, bracket);
    while (!step.prefix.empty() && step.prefix.back() == '.') step.prefix.pop_back();
    const size_t close = path.find(']', bracket);
    if (close == std::string::npos) InvalidAttributeName();
    // Non-numeric text such as "[x]" and negative numbers such as "[-1]" are both rejected as
    // invalid names.
    if (!platform::TryStrToInt(platform::Trim(path.substr(bracket + 1, close - bracket - 1)), step.index) ||
        step.index < 0)
        InvalidAttributeName();
    step.rest = path.substr(close + 1);
    if (!step.rest.empty() && step.rest[0] == '.') step.rest.erase(0, 1);
    return step;
}

// Splits at every dot and trims each part: " A . B " gives {"A", "B"}. An empty path gives one
// empty name, and "A..B" gives an empty middle name that matches no attribute.
std::vector<std::string> SplitNames(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        names.push_back(platform::Trim(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return names;
}

}  // namespace

// --- TOraObject --------------------------------------------------------------------------

TOraObject::TOraObject(TOraType* type) { SetObjectType(type); }

// FreeObject may throw through CheckStatus before it reaches its own ReleaseChildren, so children
// are released again here regardless of whether the free succeeded.
TOraObject::~TOraObject() {
    try {
        FreeObject();
    } catch (...) {
        // The client may be gone already; the instance goes with it.
    }
    ReleaseChildren();
    type_ = nullptr;
}

// Re-setting the same type keeps the current instance. Any other type frees it first, so an
// instance made for the old type descriptor never outlives that type.
void TOraObject::SetObjectType(TOraType* type) {
    if (type == type_) return;
    FreeObject();
    TDBObject::SetObjectType(type);
    type_ = type;
}

// The new instance is always borrowed: ownsInstance_ is false afterwards in both branches. The
// indicator is left as it was, so callers set it next, as both ChildChanged methods do.
void TOraObject::SetInstance(void* instance) {
    if (instance == instance_) return;
    if (ownsInstance_) FreeObject();
    instance_ = instance;
}

// Takes ownership of an instance the client produced, so FreeObject will release it; a null
// instance is ignored. The indicator structure is fetched from the client for the new instance.
void TOraObject::TakeFetchedInstance(void* instance) {
    if (instance == instance_ || instance == nullptr) return;
    FreeObject();
    instance_ = instance;
    ownsInstance_ = true;
    CheckStatus(Oci.OCIObjectGetInd(Environment(), ErrorHandle(), instance_, &indicator_));
}

// TOraArray and TOraNestTable narrow this check to their own kinds of type.
void TOraObject::CheckType() const {
    if (!type_) throw platform::Exception("Type of object must be defined");
}

// Without an indicator the object counts as null, and any indicator value other than zero counts
// as null.
bool TOraObject::IsNull() { return !indicator_ || ReadIndicator(indicator_) != 0; }

// Only the top-level indicator is written, and nothing happens when there is no indicator, for
// example before allocation.
void TOraObject::SetNull(bool value) {
    if (indicator_) WriteIndicator(indicator_, value ? IndNull : IndNotNull);
}

// An allocated object returns at once. Otherwise AutoCreate allocates it, raise throws, and with
// neither the object silently stays without an instance.
void TOraObject::CheckAllocated(bool raise) {
    if (instance_) return;
    if (AutoCreate)
        AllocObject();
    else if (raise)
        throw platform::Exception("Object is not allocated");
}

// A child with an owner never creates its own instance: the owner hands it a slot through
// ChildChanged, allocating itself first, so allocation climbs the chain of owners. A free-standing
// object gets a new session-lasting instance of its object or collection type and owns it.
void TOraObject::AllocObject() {
    CheckType();
    if (!svcCtx_) throw platform::Exception("OCISvcCtx is not defined");
    if (owner_) {
        owner_->ChildChanged(this);
    } else if (!instance_) {
        const ub2 typeCode = type_->DataType == dtObject ? OCI_TYPECODE_OBJECT : OCI_TYPECODE_NAMEDCOLLECTION;
        CheckStatus(Oci.OCIObjectNew(Environment(), ErrorHandle(), svcCtx_, typeCode, type_->TypeDescriptor(), nullptr,
                                     OCI_DURATION_SESSION, 1, &instance_));
        ownsInstance_ = true;
    }
    // The indicator is fetched only once, so an indicator already set by an owner is kept.
    if (instance_ && !indicator_) CheckStatus(Oci.OCIObjectGetInd(Environment(), ErrorHandle(), instance_, &indicator_));
}

// Only an owned instance is freed; a borrowed one, such as a slot of a parent or a pinned object,
// is just forgotten. Children point into this instance, so they are released as well.
void TOraObject::FreeObject() {
    if (ownsInstance_ && instance_)
        CheckStatus(Oci.OCIObjectFree(Environment(), ErrorHandle(), instance_, OCI_OBJECTFREE_FORCE));
    instance_ = nullptr;
    indicator_ = nullptr;
    ownsInstance_ = false;
    ReleaseChildren();
}

void TOraObject::ReleaseChildren() {
    // A child someone else still holds must not reach into the freed instance.
    for (TSharedObject* child : children_) {
        // Only object wrappers are detached; LOB children are only released. A detached child
        // keeps an instance it owns, but loses one it borrowed from this object.
        if (auto* object = dynamic_cast<TOraObject*>(child)) {
            object->owner_ = nullptr;
            if (!object->ownsInstance_) {
                object->instance_ = nullptr;
                object->indicator_ = nullptr;
            }
        }
        ReleaseObject(child);
    }
    children_.clear();
}

// Out-of-range indexes, negative ones included, give null rather than throwing.
TSharedObject* TOraObject::Child(int index) const {
    return index >= 0 && static_cast<size_t>(index) < children_.size() ? children_[static_cast<size_t>(index)] : nullptr;
}

// The list grows with null entries as needed: index 4 on an empty list gives five entries, four of
// them null.
void TOraObject::SetChild(int index, TSharedObject* child) {
    if (children_.size() <= static_cast<size_t>(index)) children_.resize(static_cast<size_t>(index) + 1, nullptr);
    children_[static_cast<size_t>(index)] = child;
}

// The child's ownerIndex_ is its attribute's AttributeNo minus one. An embedded object lives
// inside this instance, so the slot address itself becomes its instance; a collection slot holds a
// pointer to the collection. Both are borrowed through SetInstance.
void TOraObject::ChildChanged(TOraObject* child) {
    CheckAllocated(true);
    TAttribute* attribute = type_->Attributes(child->ownerIndex_);
    char* slot = AddBytes(instance_, attribute->DataOffset);
    // The child's indicator is the sub-structure at the attribute's indicator offset, or null when
    // this object has no indicator structure.
    char* indicator = indicator_ ? AddBytes(indicator_, attribute->IndicatorOffset) : nullptr;
    if (attribute->DataType == dtObject)
        child->SetInstance(slot);
    else
        child->SetInstance(ReadSlot<void*>(slot));  // collections are held by pointer
    child->indicator_ = indicator;
}

// Creates a new session-lasting REF for the caller, who must free it, as Refresh does. When the
// client cannot produce a REF for this instance, the new REF is freed before the failure is
// reported, so nothing leaks.
OCIRef* TOraObject::GetObjectRef() {
    CheckAllocated(true);
    void* ref = nullptr;
    CheckStatus(Oci.OCIObjectNew(Environment(), ErrorHandle(), svcCtx_, OCI_TYPECODE_REF, nullptr, nullptr,
                                 OCI_DURATION_SESSION, 1, &ref));
    const sword status = Oci.OCIObjectGetObjectRef(Environment(), ErrorHandle(), instance_, static_cast<OCIRef*>(ref));
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
        Oci.OCIObjectFree(Environment(), ErrorHandle(), ref, OCI_OBJECTFREE_FORCE);
        CheckStatus(status);
    }
    return static_cast<OCIRef*>(ref);
}

// Pinning with OCI_PIN_LATEST asks the client to load the current server copy of this object. The
// pinned address is discarded, and the temporary REF is freed before the status is checked, so a
// failed pin does not leak it.
void TOraObject::Refresh() {
    CheckAllocated(true);
    OCIRef* ref = GetObjectRef();
    void* pinned = nullptr;
    const sword status = Oci.OCIObjectPin(Environment(), ErrorHandle(), ref, nullptr, OCI_PIN_LATEST,
                                          OCI_DURATION_SESSION, OCI_LOCK_NONE, &pinned);
    Oci.OCIObjectFree(Environment(), ErrorHandle(), ref, OCI_OBJECTFREE_FORCE);
    CheckStatus(status);
}

// Both sides are allocated first, which may create either one through AutoCreate. The copy uses
// this object's type descriptor for source and target alike.
void TOraObject::AssignObject(TOraObject* source) {
    CheckAllocated(true);
    source->CheckAllocated(true);
    CheckStatus(Oci.OCIObjectCopy(Environment(), ErrorHandle(), svcCtx_, source->instance_, source->indicator_,
                                  instance_, indicator_, type_->TypeDescriptor(), OCI_DURATION_SESSION, 0));
}

// Needs an instance, which CheckAllocated may create or refuse before the client is called.
void TOraObject::Flush() {
    CheckAllocated(true);
    CheckStatus(Oci.OCIObjectFlush(Environment(), ErrorHandle(), instance_));
}

void TOraObject::MarkDelete() {
    CheckAllocated(true);
    CheckStatus(Oci.OCIObjectMarkDelete(Environment(), ErrorHandle(), instance_));
}

// Parts of a null object or collection are null whatever their own indicators say.
TOraObject::TAttributeLocation TOraObject::GetAttribute(const std::string& path) {
    TAttributeLocation location = LocateAttribute(path);
    // When this object has no indicator structure, nothing is overridden and LocateAttribute's
    // answer stands.
    if (indicator_ && ReadIndicator(indicator_) != IndNotNull) location.Indicator = IndNull;
    return location;
}

// Walks the path one step at a time, carrying the data address, the indicator address and the
// current type. A named step adds the attribute's offsets; a "[n]" step fetches a collection
// element. For "ADDR.LINES[2].TEXT", ADDR moves into the embedded object, LINES dereferences to
// the collection, [2] fetches element 2, and TEXT yields the text slot with no indicator structure
// of its own.
TOraObject::TAttributeLocation TOraObject::LocateAttribute(const std::string& path) {
    CheckAllocated(true);
    TAttributeLocation location;
    // Names are upper-cased here and then compared exactly with the stored attribute names.
    std::string rest = platform::AnsiUpperCase(path);
    char* value = static_cast<char*>(instance_);
    char* indicators = static_cast<char*>(indicator_);
    TOraType* type = type_;
    bool more = true;
    while (more) {
        // Leading spaces are skipped so " [2]" is still seen as an index step.
        rest = platform::TrimLeft(rest);
        if (!rest.empty() && rest[0] == '[') {
            const TIndexStep step = SplitAtIndex(rest, 0);
            // Collection types keep their element description as attribute 0, so a type without
            // attributes cannot be indexed.
            if (!type || type->AttributeCount() == 0) InvalidAttributeName();
            TAttribute* element = type->Attributes(0);
            location.Attribute = element;
            boolean exists = 0;
            void* item = nullptr;
            void* itemIndicator = nullptr;
            // At this point value must be a collection: the instance itself for a collection
            // wrapper, or the pointer read from a collection slot in an earlier step.
            CheckStatus(Oci.OCICollGetElem(Environment(), ErrorHandle(), reinterpret_cast<OCIColl*>(value), step.index,
                                           &exists, &item, &itemIndicator));
            // A missing element, for example an index past the end, reads as null and has no
            // addresses, so callers see a null Value.
            if (!exists) {
                location.Indicator = IndNull;
                location.Value = nullptr;
                location.IndicatorStruct = nullptr;
                return location;
            }
            value = static_cast<char*>(item);
            indicators = static_cast<char*>(itemIndicator);
            // An element without an indicator counts as not null here, whereas a named attribute
            // without one counts as null.
            location.Indicator = indicators ? ReadIndicator(indicators) : IndNotNull;
            rest = step.rest;
            more = !rest.empty();
            if (more) {
                // Further steps are only possible when the element is an object type; otherwise
                // the path is invalid.
                type = dynamic_cast<TOraType*>(element->ObjectType());
                if (!type) InvalidAttributeName();
            }
            continue;
        }
        const size_t dot = rest.find('.');
        const size_t bracket = rest.find('[');
        // The step ends at whichever comes first, "." or "[". A dot is consumed, but a "[" is kept
        // so the next pass takes the index branch: "LINES[2]" leaves "[2]".
        const size_t end = std::min(dot, bracket);
        const std::string name = platform::Trim(rest.substr(0, end));
        if (end == std::string::npos)
            rest.clear();
        else
            rest = rest.substr(end == dot ? end + 1 : end);
        more = end != std::string::npos;
        if (!type) InvalidAttributeName();
        TAttribute* attribute = nullptr;
        for (int i = 0; i < type->AttributeCount() && !attribute; ++i)
            if (type->Attributes(i)->Name == name) attribute = type->Attributes(i);
        if (!attribute) InvalidAttributeName();
        location.Attribute = attribute;
        value += attribute->DataOffset;
        // Without an indicator structure the attribute reads as null.
        location.Indicator = indicators ? ReadIndicator(indicators + attribute->IndicatorOffset) : IndNull;
        const bool composite = attribute->DataType == dtObject || attribute->DataType == dtArray ||
                               attribute->DataType == dtTable;
        if (more && !composite) InvalidAttributeName();  // only objects and collections have parts
        // Only objects and collections have their own indicator sub-structure; a scalar's
        // indicator stays in the enclosing one, so the pointer is not moved for it.
        if (composite && indicators) indicators += attribute->IndicatorOffset;
        if (attribute->ObjectType()) {
            type = dynamic_cast<TOraType*>(attribute->ObjectType());
            // Embedded objects are stored inline, but collection slots hold a pointer, which is
            // followed so later index steps work on the collection itself.
            if (attribute->DataType == dtArray || attribute->DataType == dtTable) value = ReadSlot<char*>(value);
        }
        if (!more) {
            // The indicator of a scalar attribute lives in the enclosing structure.
            location.Value = value;
            location.IndicatorStruct =
                attribute->DataType == dtObject || attribute->DataType == dtArray || attribute->DataType == dtTable
                    ? indicators
                    : nullptr;
            return location;
        }
    }
    // Reached only when an index step ends the path, so the location describes that element and
    // its indicator structure.
    location.Value = value;
    location.IndicatorStruct = indicators;
    return location;
}

// Appends one element whose indicator is null; the value only has to be of the element's shape. A
// string gets an empty temporary, which the holder frees after the append; numbers and dates get
// zeroed values; an object gets a zero-filled buffer of its DataSize. The status is returned
// unchecked, so callers decide how to handle failure.
oci::sword TOraObject::AppendNullElement(OCIColl* collection, TOraType* collectionType) {
    TAttribute* element = collectionType->Attributes(0);
    OCIInd nullIndicator = IndNull;
    switch (element->DataType) {
    case dtString: {
        TOciText empty("");
        return Oci.OCICollAppend(Environment(), ErrorHandle(), empty.get(), &nullIndicator, collection);
    }
    case dtInteger:
    case dtFloat: {
        OCINumber zero{};
        return Oci.OCICollAppend(Environment(), ErrorHandle(), &zero, &nullIndicator, collection);
    }
    case dtDateTime: {
        OCIDate zero{};
        return Oci.OCICollAppend(Environment(), ErrorHandle(), &zero, &nullIndicator, collection);
    }
    case dtObject: {
        auto* elementType = static_cast<TOraType*>(element->ObjectType());
        std::vector<char> zero(elementType->DataSize, 0);
        // One null indicator for each entry of the element type's indicator structure marks the
        // object and every attribute null.
        std::vector<OCIInd> indicators(elementType->IndicatorSize / sizeof(OCIInd), IndNull);
        return Oci.OCICollAppend(Environment(), ErrorHandle(), zero.data(), indicators.data(), collection);
    }
    default:
        AssertionFailed(UnitOraObjects, "Unknown data type");
    }
}

// Appends null elements until the size exceeds index. With size 2 and index 4, elements 2, 3 and 4
// are appended, giving size 5; an index already inside the collection appends nothing.
void TOraObject::GrowCollection(OCIColl* collection, TOraType* collectionType, int32_t index) {
    sb4 size = 0;
    CheckStatus(Oci.OCICollSize(Environment(), ErrorHandle(), collection, &size));
    for (; size <= index; ++size) CheckStatus(AppendNullElement(collection, collectionType));
}

// Paths without "[" go to the client's set-attribute call with the names split at dots. Indexed
// paths are resolved up to the first "[", the collection is grown to hold the index, and then
// either the whole element or a field of an object element is written. Writing a not-null value
// also marks the containing objects and collections not null.
void TOraObject::SetAttribute(const std::string& path, const void* value, OCIInd indicator) {
    CheckAllocated(true);
    const std::string upper = platform::AnsiUpperCase(path);
    const size_t bracket = upper.find('[');
    if (bracket == std::string::npos) {
        // texts points into the strings held by names, so names must outlive the client call
        // below.
        const std::vector<std::string> names = SplitNames(upper);
        std::vector<const OraText*> texts;
        std::vector<ub4> lengths;
        for (const auto& name : names) {
            texts.push_back(reinterpret_cast<const OraText*>(name.c_str()));
            lengths.push_back(static_cast<ub4>(name.size()));
        }
        GetAttribute(upper);  // the path must name an attribute
        // A null value together with IndNull makes the attribute null.
        CheckStatus(Oci.OCIObjectSetAttr(Environment(), ErrorHandle(), instance_, indicator_, type_->TypeDescriptor(),
                                         texts.data(), lengths.data(), static_cast<ub4>(names.size()), nullptr, 0,
                                         indicator, nullptr, value));
        if (indicator == IndNotNull) {
            // Every enclosing object holds a value now, this one too, or the client drops the
            // one written.
            if (indicator_) WriteIndicator(indicator_, IndNotNull);
            // For "A.B.C" the prefixes "A" and "A.B" are located and their indicator structures
            // marked not null; the top level was marked first, so GetAttribute does not report
            // them null.
            std::string prefix;
            for (size_t i = 0; i + 1 < names.size(); ++i) {
                prefix += (i ? "." : "") + names[i];
                TAttributeLocation enclosing = GetAttribute(prefix);
                if (enclosing.IndicatorStruct) WriteIndicator(enclosing.IndicatorStruct, IndNotNull);
            }
        }
        return;
    }

    // Only the first "[" is split off: "LINES[2].TEXT" gives prefix "LINES", index 2 and rest
    // "TEXT".
    const TIndexStep step = SplitAtIndex(upper, bracket);
    OCIColl* collection = nullptr;
    TOraType* collectionType = nullptr;
    void* collectionIndicator = nullptr;
    // A path that starts with "[" indexes this object itself, which must then be a collection.
    if (step.prefix.empty()) {
        collection = static_cast<OCIColl*>(instance_);
        collectionType = type_;
        collectionIndicator = indicator_;
    } else {
        TAttributeLocation location = GetAttribute(step.prefix);
        if (DataTypeOf(location.Attribute) != dtArray && DataTypeOf(location.Attribute) != dtTable)
            InvalidAttributeName();
        // For a collection attribute, LocateAttribute already followed the slot's pointer, so
        // Value is the collection.
        collection = static_cast<OCIColl*>(location.Value);
        collectionType = dynamic_cast<TOraType*>(location.Attribute->ObjectType());
        collectionIndicator = location.IndicatorStruct;
    }
    if (!collection || !collectionType || collectionType->AttributeCount() == 0) InvalidAttributeName();
    // After growing, the index always exists in a varray; the existence check below still guards
    // against a missing element.
    GrowCollection(collection, collectionType, step.index);
    boolean exists = 0;
    void* element = nullptr;
    void* elementIndicator = nullptr;
    CheckStatus(Oci.OCICollGetElem(Environment(), ErrorHandle(), collection, step.index, &exists, &element,
                                   &elementIndicator));
    if (!exists) InvalidAttributeName();
    TAttribute* elementAttribute = collectionType->Attributes(0);
    if (step.rest.empty()) {
        const void* assigned = value;
        if (!assigned)  // null: the element keeps its value under a null indicator
            assigned = elementAttribute->DataType == dtString ? ReadSlot<void*>(element) : element;
        OCIInd elementNull = indicator;
        // For a null write, the element's current content is assigned back under the null
        // indicator; for strings that is the OCIString pointer read from the slot, following the
        // collection conventions noted above.
        CheckStatus(Oci.OCICollAssignElem(Environment(), ErrorHandle(), step.index, assigned, &elementNull, collection));
    } else {
        // Only one index per path is supported here, so "A[1].B[2]" is rejected.
        if (step.rest.find('[') != std::string::npos) InvalidAttributeName();
        auto* elementType = dynamic_cast<TOraType*>(elementAttribute->ObjectType());
        // Field paths after an index need an object element; "NUMS[1].X" on a number collection is
        // invalid.
        if (!elementType || elementAttribute->DataType != dtObject) InvalidAttributeName();
        const std::vector<std::string> names = SplitNames(step.rest);
        std::vector<const OraText*> texts;
        std::vector<ub4> lengths;
        for (const auto& name : names) {
            texts.push_back(reinterpret_cast<const OraText*>(name.c_str()));
            lengths.push_back(static_cast<ub4>(name.size()));
        }
        CheckStatus(Oci.OCIObjectSetAttr(Environment(), ErrorHandle(), element, elementIndicator,
                                         elementType->TypeDescriptor(), texts.data(), lengths.data(),
                                         static_cast<ub4>(names.size()), nullptr, 0, indicator, nullptr, value));
        if (indicator == IndNotNull && elementIndicator) WriteIndicator(elementIndicator, IndNotNull);
    }
    // The collection's own indicator is marked too, so a collection that was null does not hide
    // the value just written.
    if (indicator == IndNotNull && collectionIndicator) WriteIndicator(collectionIndicator, IndNotNull);
}

// Also true when the whole object is null, because GetAttribute overrides the indicator in that
// case.
bool TOraObject::AttrIsNull(const std::string& path) { return GetAttribute(path).Indicator != IndNotNull; }

// For an indexed path, the element keeps its stored value and only its indicator becomes null.
void TOraObject::SetAttrNull(const std::string& path) { SetAttribute(path, nullptr, IndNull); }

// Float attributes are accepted and converted through the client. Null or missing values return 0,
// so only AttrIsNull tells 0 and null apart.
int32_t TOraObject::AttrAsInteger(const std::string& path) {
    const TAttributeLocation location = GetAttribute(path);
    CheckKind(location.Attribute, {dtInteger, dtFloat}, "Cannot convert type to OCINumber");
    if (location.Indicator != IndNotNull || !location.Value) return 0;
    return NumberToInt(location.Value);
}

// The kind is checked before converting, so a wrong attribute type fails without touching the
// instance.
void TOraObject::SetAttrAsInteger(const std::string& path, int32_t value) {
    CheckKind(GetAttribute(path).Attribute, {dtInteger, dtFloat}, "Cannot convert type to OCINumber");
    const OCINumber number = NumberFromInt(value);
    SetAttribute(path, &number, IndNotNull);
}

double TOraObject::AttrAsFloat(const std::string& path) {
    const TAttributeLocation location = GetAttribute(path);
    CheckKind(location.Attribute, {dtInteger, dtFloat}, "Cannot convert type to OCINumber");
    if (location.Indicator != IndNotNull || !location.Value) return 0;
    return NumberToReal(location.Value);
}

void TOraObject::SetAttrAsFloat(const std::string& path, double value) {
    CheckKind(GetAttribute(path).Attribute, {dtInteger, dtFloat}, "Cannot convert type to OCINumber");
    const OCINumber number = NumberFromReal(value);
    SetAttribute(path, &number, IndNotNull);
}

// A null or missing date returns 0 rather than throwing.
platform::TDateTime TOraObject::AttrAsDateTime(const std::string& path) {
    const TAttributeLocation location = GetAttribute(path);
    CheckKind(location.Attribute, {dtDateTime}, "Cannot convert type to OCIDate");
    if (location.Indicator != IndNotNull || !location.Value) return 0;
    return OCIDateToDateTime(ReadSlot<OCIDate>(location.Value));
}

void TOraObject::SetAttrAsDateTime(const std::string& path, platform::TDateTime value) {
    CheckKind(GetAttribute(path).Attribute, {dtDateTime}, "Cannot convert type to OCIDate");
    const OCIDate date = DateTimeToOCIDate(value);
    SetAttribute(path, &date, IndNotNull);
}

// The text is cut to the attribute's declared Length when that is non-zero.
std::string TOraObject::AttrAsString(const std::string& path) {
    const TAttributeLocation location = GetAttribute(path);
    CheckKind(location.Attribute, {dtString}, "Cannot convert type to OCIString");
    if (location.Indicator != IndNotNull || !location.Value) return {};
    return SlotText(location.Value, location.Attribute->Length);
}

void TOraObject::SetAttrAsString(const std::string& path, const std::string& value) {
    CheckKind(GetAttribute(path).Attribute, {dtString}, "Cannot convert type to OCIString");
    // The holder keeps the client string alive until SetAttribute has handed it to the client.
    TOciText text(value);
    SetAttribute(path, text.get(), IndNotNull);
}

// Layout of dest by type: strings as NUL-terminated characters, integers as 4 bytes, floats as a
// double, dates as a double of milliseconds, and objects and LOBs as a pointer to the child
// wrapper. For null scalars dest is left untouched; complex types still get their wrapper, which
// reports its own nullness.
void TOraObject::GetAttributeValue(const std::string& path, void* dest, bool& isNull) {
    const TAttributeLocation location = GetAttribute(path);
    isNull = location.Indicator != IndNotNull || !location.Value;
    const TDataType type = DataTypeOf(location.Attribute);
    const bool complex = type == dtObject || type == dtReference || type == dtArray || type == dtTable ||
                         type == dtOraBlob || type == dtOraClob;
    if (!dest || (isNull && !complex)) return;
    switch (type) {
    case dtString: {
        const std::string text = SlotText(location.Value, location.Attribute->Length);
        std::memcpy(dest, text.c_str(), text.size() + 1);
        break;
    }
    case dtInteger: {
        const int32_t value = NumberToInt(location.Value);
        std::memcpy(dest, &value, sizeof value);
        break;
    }
    case dtFloat: {
        const double value = NumberToReal(location.Value);
        std::memcpy(dest, &value, sizeof value);
        break;
    }
    case dtDateTime: {
        const double value = DateTimeToMSecs(OCIDateToDateTime(ReadSlot<OCIDate>(location.Value)));
        std::memcpy(dest, &value, sizeof value);
        break;
    }
    case dtObject:
    case dtReference:
    case dtArray:
    case dtTable: {
        // Goes through AttrAsObject, which rejects dotted paths, so a nested complex attribute
        // throws here.
        TOraObject* child = AttrAsObject(path);
        std::memcpy(dest, &child, sizeof child);
        break;
    }
    case dtOraBlob:
    case dtOraClob: {
        TOraLob* child = AttrAsLob(path);
        std::memcpy(dest, &child, sizeof child);
        break;
    }
    default:
        AssertionFailed(UnitOraObjects, "Unknown data type");
    }
}

// value uses the same layouts as GetAttributeValue, and null sets the attribute null. Dates are
// rounded to whole milliseconds first; complex types are not accepted and throw.
void TOraObject::SetAttributeValue(const std::string& path, const void* value) {
    if (!value) {
        SetAttrNull(path);
        return;
    }
    switch (DataTypeOf(GetAttribute(path).Attribute)) {
    case dtString: SetAttrAsString(path, static_cast<const char*>(value)); break;
    case dtInteger: SetAttrAsInteger(path, ReadSlot<int32_t>(value)); break;
    case dtFloat: SetAttrAsFloat(path, ReadSlot<double>(value)); break;
    case dtDateTime: SetAttrAsDateTime(path, MSecsToDateTime(std::round(ReadSlot<double>(value)))); break;
    default: throw platform::Exception("Unknown data type");
    }
}

// Only single names are supported. A wrapper is cached per attribute number, so repeated calls
// return the same child. A REF child borrows the REF stored in this instance's slot and pins its
// target when the REF is set; other children are linked to this object as their owner.
TOraObject* TOraObject::AttrAsObject(const std::string& name) {
    if (name.find('.') != std::string::npos) throw platform::Exception("Comlex attribute is not supported");
    CheckAllocated(true);
    const TAttributeLocation location = GetAttribute(name);
    TAttribute* attribute = location.Attribute;
    CheckKind(attribute, {dtObject, dtReference, dtArray, dtTable}, "Cannot convert type to Object");
    const int index = attribute->AttributeNo - 1;
    if (auto* existing = dynamic_cast<TOraObject*>(Child(index))) return existing;
    auto* type = dynamic_cast<TOraType*>(attribute->ObjectType());
    TOraObject* child = NewOraObject(attribute->DataType, type);
    child->svcCtx_ = svcCtx_;
    SetChild(index, child);
    if (auto* ref = dynamic_cast<TOraRef*>(child)) {
        ref->SetRef(ReadSlot<OCIRef*>(AddBytes(instance_, attribute->DataOffset)));
        // A target that can no longer be pinned sets pinFailed_ instead of throwing, so the child
        // reads as null.
        if (!ref->RefIsNull()) ref->Refresh();
    } else {
        child->owner_ = this;
        child->ownerIndex_ = index;
        // With AutoCreate set, this runs AllocObject, which goes through ChildChanged; otherwise
        // the child stays without an instance and nothing is raised.
        child->CheckAllocated(false);  // takes its instance from this one
    }
    return child;
}

// The LOB wrapper is cached per attribute number and takes the locator stored in the slot. Its
// content is read only when the attribute is not null.
TOraLob* TOraObject::AttrAsLob(const std::string& name) {
    if (name.find('.') != std::string::npos) throw platform::Exception("Comlex attribute is not supported");
    CheckAllocated(true);
    const TAttributeLocation location = GetAttribute(name);
    TAttribute* attribute = location.Attribute;
    CheckKind(attribute, {dtOraBlob, dtOraClob}, "Cannot convert type to Lob");
    const int index = attribute->AttributeNo - 1;
    if (auto* existing = dynamic_cast<TOraLob*>(Child(index))) return existing;
    auto* lob = NewShared<TOraLob>(svcCtx_);
    SetChild(index, lob);
    lob->SetLocator(ReadSlot<OCILobLocator*>(location.Value));
    if (location.Indicator == IndNotNull) lob->ReadLob();
    return lob;
}

// --- TOraRef -----------------------------------------------------------------------------

bool TOraRef::RefIsNull() const { return !ref_ || Oci.OCIRefIsNull(Environment(), ref_) != 0; }

// A missing REF, a null REF, or a target whose pin failed all count as null.
bool TOraRef::IsNull() { return !ref_ || RefIsNull() || pinFailed_; }

// Setting a REF not null has no meaning without a target, so false is ignored.
void TOraRef::SetNull(bool value) {
    if (value) ClearRef();
}

// Runs before the base destructor, so the REF is released before the pinned instance is forgotten.
TOraRef::~TOraRef() {
    try {
        ReleaseRef();
    } catch (...) {
        // The client may be gone already; the REF goes with it.
    }
}

// Frees only a REF this wrapper created or took over. ref_ is left as it is; callers reset or
// replace it.
void TOraRef::ReleaseRef() {
    if (ownsRef_ && ref_) Oci.OCIObjectFree(Environment(), ErrorHandle(), ref_, OCI_OBJECTFREE_FORCE);
    ownsRef_ = false;
}

// The object pinned for the old REF is not the new one's.
void TOraRef::ClearRef() {
    FreeObject();
    // A borrowed REF, such as one in a parent's slot, is cleared in place so the parent's
    // attribute reads as a null REF; an owned REF is freed instead.
    if (ref_ && !ownsRef_) Oci.OCIRefClear(Environment(), ref_);
    ReleaseRef();
    ref_ = nullptr;
    pinFailed_ = false;
}

// The new REF is borrowed: ReleaseRef leaves ownsRef_ false. pinFailed_ is reset so the new target
// gets a fresh pin attempt.
void TOraRef::SetRef(OCIRef* ref) {
    if (ref == ref_) return;
    FreeObject();
    ReleaseRef();
    ref_ = ref;
    pinFailed_ = false;
}

// Like SetRef, but this wrapper then owns a non-null REF and frees it later.
void TOraRef::TakeFetchedRef(OCIRef* ref) {
    if (ref == ref_) return;
    SetRef(ref);
    ownsRef_ = ref != nullptr;
}

// Creates an empty owned REF only when there is none; an existing one, borrowed or owned, is kept.
void TOraRef::AllocRef() {
    if (ref_) return;
    if (!svcCtx_) throw platform::Exception("OCISvcCtx is not defined");
    void* ref = nullptr;
    CheckStatus(Oci.OCIObjectNew(Environment(), ErrorHandle(), svcCtx_, OCI_TYPECODE_REF, nullptr, nullptr,
                                 OCI_DURATION_SESSION, 1, &ref));
    ref_ = static_cast<OCIRef*>(ref);
    ownsRef_ = true;
    pinFailed_ = false;
}

// A REF cannot create its target; it can only pin it. When the pin fails, Refresh leaves instance_
// null and this throws.
void TOraRef::AllocObject() {
    CheckType();
    Refresh();
    if (!instance_) throw platform::Exception("Object is not allocated");
}

void TOraRef::Refresh() {
    // A previous pin must have been dropped first, which SetRef, ClearRef and AssignObject do
    // through FreeObject.
    Check(instance_ == nullptr, UnitOraObjects);
    if (RefIsNull()) throw platform::Exception("OCIRef is not assigned");
    void* pinned = nullptr;
    const sword status = Oci.OCIObjectPin(Environment(), ErrorHandle(), ref_, nullptr, OCI_PIN_LATEST,
                                          OCI_DURATION_SESSION, OCI_LOCK_NONE, &pinned);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
        // A deleted target is no error: the REF then reads as null.
        pinFailed_ = true;
        return;
    }
    // The pinned object belongs to the client's cache, so it is borrowed and FreeObject will not
    // free it.
    instance_ = pinned;
    ownsInstance_ = false;
    if (!indicator_) CheckStatus(Oci.OCIObjectGetInd(Environment(), ErrorHandle(), instance_, &indicator_));
}

// A non-REF source copies object contents through the base class, and a null source REF clears
// this one. With a borrowed REF, the assignment writes into the parent's slot, so the parent's
// attribute changes as well.
void TOraRef::AssignObject(TOraObject* source) {
    auto* ref = dynamic_cast<TOraRef*>(source);
    if (!ref) {
        TOraObject::AssignObject(source);
        return;
    }
    if (ref->RefIsNull()) {
        ClearRef();
        return;
    }
    // The object pinned for the old REF is not the new one's; without a REF of its own the
    // client makes one, which this REF then frees.
    FreeObject();
    const bool allocates = ref_ == nullptr;
    CheckStatus(Oci.OCIRefAssign(Environment(), ErrorHandle(), ref->ref_, &ref_));
    if (allocates) ownsRef_ = ref_ != nullptr;
    pinFailed_ = false;
}

// --- TOraArray ---------------------------------------------------------------------------

void TOraArray::CheckType() const {
    // Varray and nested table types both pass here; TOraNestTable narrows the check to tables.
    TOraObject::CheckType();
    if (type_->DataType != dtArray && type_->DataType != dtTable)
        throw platform::Exception("Type of object must be Array");
}

// May allocate through AutoCreate; without an instance it throws.
OCIColl* TOraArray::Collection() {
    CheckAllocated(true);
    return static_cast<OCIColl*>(instance_);
}

// Answers 0 without an instance instead of allocating one.
int32_t TOraArray::Size() {
    if (!instance_) return 0;
    sb4 size = 0;
    CheckStatus(Oci.OCICollSize(Environment(), ErrorHandle(), static_cast<OCIColl*>(instance_), &size));
    return size;
}

// The child's owner index is an element index. The collection is grown to hold it, and the
// element's address and indicator are handed to the child as borrowed memory. When the element is
// missing, the child is left unchanged.
void TOraArray::ChildChanged(TOraObject* child) {
    OCIColl* collection = Collection();
    GrowCollection(collection, type_, child->OwnerIndex());
    void* element = nullptr;
    OCIInd* indicator = nullptr;
    if (GetElement(child->OwnerIndex(), element, indicator)) {
        child->SetInstance(element);
        child->SetIndicator(indicator);
    }
}

// Only another collection wrapper is accepted; its whole contents are copied into this collection.
void TOraArray::AssignObject(TOraObject* source) {
    auto* array = dynamic_cast<TOraArray*>(source);
    if (!array) throw platform::EConvertError("Cannot convert type to Object");
    CheckStatus(Oci.OCICollAssign(Environment(), ErrorHandle(), array->Collection(), Collection()));
}

// The outputs are always written, but false is returned for a missing element, such as one past
// the end or a deleted nested-table entry.
bool TOraArray::GetElement(int32_t index, void*& element, OCIInd*& indicator) {
    boolean exists = 0;
    void* item = nullptr;
    void* itemIndicator = nullptr;
    CheckStatus(Oci.OCICollGetElem(Environment(), ErrorHandle(), Collection(), index, &exists, &item, &itemIndicator));
    element = item;
    indicator = static_cast<OCIInd*>(itemIndicator);
    return exists != 0 && item;
}

// Grows the collection so that index exists, then assigns. Because the collection now holds a
// value, its own indicator is marked not null.
void TOraArray::AssignElement(int32_t index, const void* element, const void* indicator) {
    OCIColl* collection = Collection();
    GrowCollection(collection, type_, index);
    CheckStatus(Oci.OCICollAssignElem(Environment(), ErrorHandle(), index, element, indicator, collection));
    if (indicator_) WriteIndicator(indicator_, IndNotNull);
}

TDataType TOraArray::ElementType() {
    CheckType();
    return type_->AttributeCount() > 0 ? type_->Attributes(0)->DataType : dtUnknown;
}

// Integer and float elements are interchangeable in both directions, so ElementAsFloat works on a
// collection whose elements are integers.
void TOraArray::CheckElementType(TDataType expected, const char* message) {
    const TDataType type = ElementType();
    if (type != expected && !(expected == dtFloat && type == dtInteger) && !(expected == dtInteger && type == dtFloat))
        throw platform::EConvertError(message);
}

// True only for an element that exists and is not null; an element without an indicator counts as
// not null.
bool TOraArray::ElementValue(int32_t index, void*& element) {
    OCIInd* indicator = nullptr;
    return GetElement(index, element, indicator) && !(indicator && ReadIndicator(indicator) != IndNotNull);
}

bool TOraArray::ElementExists(int32_t index) {
    void* element = nullptr;
    OCIInd* indicator = nullptr;
    return GetElement(index, element, indicator);
}

// A missing element answers false, so "not null" does not imply that the element exists;
// ElementExists answers that.
bool TOraArray::ElementIsNull(int32_t index) {
    void* element = nullptr;
    OCIInd* indicator = nullptr;
    if (!GetElement(index, element, indicator)) return false;
    return indicator && ReadIndicator(indicator) != IndNotNull;
}

// Grows first, so setting index 5 null on a two-element collection appends elements 2 to 5. The
// element keeps its stored value, and for strings the OCIString pointer from the slot is passed.
void TOraArray::SetElementNull(int32_t index) {
    OCIColl* collection = Collection();
    GrowCollection(collection, type_, index);
    void* element = nullptr;
    OCIInd* indicator = nullptr;
    if (!GetElement(index, element, indicator)) return;
    OCIInd nullIndicator = IndNull;
    const void* value = ElementType() == dtString ? ReadSlot<void*>(element) : element;
    CheckStatus(Oci.OCICollAssignElem(Environment(), ErrorHandle(), index, value, &nullIndicator, collection));
}

// Null or missing elements return 0, like AttrAsInteger.
int32_t TOraArray::ElementAsInteger(int32_t index) {
    CheckElementType(dtInteger, "Cannot convert type to Integer");
    void* element = nullptr;
    if (!ElementValue(index, element)) return 0;
    return NumberToInt(element);
}

void TOraArray::SetElementAsInteger(int32_t index, int32_t value) {
    CheckElementType(dtInteger, "Cannot convert type to Integer");
    const OCINumber number = NumberFromInt(value);
    const OCIInd present = IndNotNull;
    AssignElement(index, &number, &present);
}

double TOraArray::ElementAsFloat(int32_t index) {
    CheckElementType(dtFloat, "Cannot convert type to Float");
    void* element = nullptr;
    if (!ElementValue(index, element)) return 0;
    return NumberToReal(element);
}

void TOraArray::SetElementAsFloat(int32_t index, double value) {
    CheckElementType(dtFloat, "Cannot convert type to Float");
    const OCINumber number = NumberFromReal(value);
    const OCIInd present = IndNotNull;
    AssignElement(index, &number, &present);
}

platform::TDateTime TOraArray::ElementAsDateTime(int32_t index) {
    CheckElementType(dtDateTime, "Cannot convert type to Date");
    void* element = nullptr;
    if (!ElementValue(index, element)) return 0;
    return OCIDateToDateTime(ReadSlot<OCIDate>(element));
}

void TOraArray::SetElementAsDateTime(int32_t index, platform::TDateTime value) {
    CheckElementType(dtDateTime, "Cannot convert type to Date");
    const OCIDate date = DateTimeToOCIDate(value);
    const OCIInd present = IndNotNull;
    AssignElement(index, &date, &present);
}

std::string TOraArray::ElementAsString(int32_t index) {
    CheckElementType(dtString, "Cannot convert type to String");
    void* element = nullptr;
    if (!ElementValue(index, element)) return {};
    // The text is limited by the element attribute's declared Length.
    return SlotText(element, type_->Attributes(0)->Length);
}

void TOraArray::SetElementAsString(int32_t index, const std::string& value) {
    CheckElementType(dtString, "Cannot convert type to String");
    TOciText text(value);
    const OCIInd present = IndNotNull;
    AssignElement(index, text.get(), &present);
}

// The object's instance and indicator structure are copied into the element. The source must be
// allocated, which AutoCreate may do.
void TOraArray::SetElementObject(int32_t index, TOraObject* value) {
    CheckElementType(dtObject, "Cannot convert type to Object");
    value->CheckAllocated(true);
    AssignElement(index, value->Instance(), value->Indicator());
}

// Answers the new element's index: on a three-element collection the element lands at 3 and 3 is
// returned.
int32_t TOraArray::AppendElement() {
    OCIColl* collection = Collection();
    CheckStatus(AppendNullElement(collection, type_));
    return Size() - 1;
}

// Only grows: SetSize(5) on two elements appends three null ones, while a smaller or non-positive
// count changes nothing.
void TOraArray::SetSize(int32_t count) {
    if (count > 0) GrowCollection(Collection(), type_, count - 1);
}

// --- TOraNestTable -----------------------------------------------------------------------

void TOraNestTable::CheckType() const {
    TOraArray::CheckType();
    if (type_->DataType != dtTable) throw platform::Exception("Type of object must be Table");
}

// Uses the table-specific size call, which does not count deleted elements.
int32_t TOraNestTable::Size() {
    if (!instance_) return 0;
    sb4 size = 0;
    CheckStatus(Oci.OCITableSize(Environment(), ErrorHandle(), static_cast<OCITable*>(instance_), &size));
    return size;
}

// Deleting leaves a gap: later lookups at that index find no element.
void TOraNestTable::DeleteElement(int32_t index) {
    CheckStatus(Oci.OCITableDelete(Environment(), ErrorHandle(), index, Collection()));
}

// Chooses the wrapper class from the data type; object types and any other type get a plain
// TOraObject.
TOraObject* NewOraObject(TDataType dataType, TOraType* type) {
    switch (dataType) {
    case dtReference: return NewShared<TOraRef>(type);
    case dtArray: return NewShared<TOraArray>(type);
    case dtTable: return NewShared<TOraNestTable>(type);
    default: return NewShared<TOraObject>(type);
    }
}

}  // namespace oracle
