/*
 * Filters a cursor's records by an optional client callback and an optional expression tree. The
 * tree is kept as a copied byte buffer. Its header gives the total size at offset 2, the node
 * area's start at offset 6 and the literal area's start at offset 8. Evaluate runs the callback
 * first, then interprets the tree from node 0, reading fields of the current record through the
 * cursor. Any read outside the buffer, or nesting too deep, throws TBadTree; Evaluate catches it,
 * and the record fails. TBaseTable keeps the list of filters and a summary flag, filtersActive_,
 * that RecordPassesFilters checks before walking the list.
 */
#include "btrieve/base/FilterListItem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "btrieve/base/BaseUtils.h"
#include "platform/DateTime.h"
#include "platform/DecimalText.h"

namespace btrieve {

namespace {

// Thrown inside the evaluation for a tree that points outside itself.
struct TBadTree {};

// Limits the recursion depth; a node whose operand points back at itself or an ancestor ends here
// instead of overflowing the stack.
constexpr int kMaxDepth = 256;
constexpr uint16_t kTextConstant = 15;

// Marks the value operators produce, holding their truth in value[0].
bool IsBoolean(const TFilterListItem::TNodeValue& value) { return value.tag1 == 7 && value.tag2 == 29; }

void SetBoolean(TFilterListItem::TNodeValue& value, bool truth) {
    value = {};
    value.tag1 = 7;
    value.tag2 = 29;
    value.value[0] = truth ? 1 : 0;
}

AnsiString Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

bool IsNumberType(uint16_t type) {
    switch (type) {
    case fldtype::Bool: case fldtype::Int16: case fldtype::Int32: case fldtype::Float: case fldtype::UInt16:
    case fldtype::UInt32: case fldtype::Timestamp:
        return true;
    default:
        return false;
    }
}

bool IsTextType(uint16_t type) { return type == fldtype::ZString || type == kTextConstant; }

// Gives the numeric reading of a number-typed value. Int16 and UInt16 read 1, 2 or 4 bytes by the
// value's size. Other types have no numeric reading.
std::optional<double> NumberOf(const TFilterListItem::TNodeValue& v) {
    switch (v.type) {
    case fldtype::Bool: return LoadUnaligned<uint16_t>(v.value) != 0 ? 1.0 : 0.0;
    case fldtype::Int16:
        return v.size == 1 ? LoadUnaligned<int8_t>(v.value) : v.size == 4 ? LoadUnaligned<int32_t>(v.value) : LoadUnaligned<int16_t>(v.value);
    case fldtype::UInt16:
        return v.size == 1 ? LoadUnaligned<uint8_t>(v.value) : v.size == 4 ? LoadUnaligned<uint32_t>(v.value) : LoadUnaligned<uint16_t>(v.value);
    case fldtype::Int32: return LoadUnaligned<int32_t>(v.value);
    case fldtype::UInt32: return LoadUnaligned<uint32_t>(v.value);
    case fldtype::Float: return LoadUnaligned<double>(v.value);
    case fldtype::Timestamp: return static_cast<double>(LoadUnaligned<int64_t>(v.value));
    default: return std::nullopt;
    }
}

// The number a whole text spells out ("7", " -12.5 "), none for other texts.
std::optional<double> NumberInText(const TFilterListItem::TNodeValue& v) {
    // Only a text that parses whole after trimming counts: " -12.5 " gives -12.5, while "12
    // apples" gives none.
    const AnsiString text = platform::Trim(FieldText(reinterpret_cast<const char*>(v.value), v.size));
    if (text.empty()) return std::nullopt;
    double number;
    if (!platform::ReadDecimal(text, number)) return std::nullopt;
    return number;
}

}  // namespace

TFilterListItem::TFilterListItem(TBaseTable* cursor, TFilterCallback callback, const uint8_t* expression,
                                 bool canAbort, uint16_t priority, intptr_t clientData)
    : TBapiListItem(cursor, &CheckParam(cursor)->Filters()),
      cursor_(cursor),
      clientData_(clientData),
      priority_(priority),
      canAbort_(canAbort),
      callback_(callback) {
    if (expression) {
        // The size is the tree's own length, read from the header. It must cover the 10-byte
        // header, whose words at 6 and 8 are always read. A null expression leaves the buffer
        // empty, so only the callback filters.
        const uint16_t size = LoadUnaligned<uint16_t>(expression + 2);
        // A tree shorter than its own header cannot be read.
        if (size < 10) RaiseEngineError(rc::InvalidParam);
        expression_.assign(expression, expression + size);
    }
}

uint16_t TFilterListItem::Word(size_t at) const {
    // Guards every header read, so a tree shorter than its offsets throws instead of reading past
    // the copy.
    if (at + 2 > expression_.size()) throw TBadTree{};
    return LoadUnaligned<uint16_t>(expression_.data() + at);
}

const uint8_t* TFilterListItem::NodeAt(uint32_t offset, size_t bytes) const {
    // Node offsets are relative to the node area, and literal offsets to the literal area. The
    // whole requested span must lie inside the buffer.
    const size_t start = static_cast<size_t>(Word(6)) + offset;
    if (start + bytes > expression_.size()) throw TBadTree{};
    return expression_.data() + start;
}

const uint8_t* TFilterListItem::LiteralAt(uint32_t offset, size_t bytes) const {
    const size_t start = static_cast<size_t>(Word(8)) + offset;
    if (start + bytes > expression_.size()) throw TBadTree{};
    return expression_.data() + start;
}

AnsiString TFilterListItem::LiteralText(uint32_t offset) const {
    const uint8_t* start = LiteralAt(offset, 0);
    // A literal runs to its zero byte within the rest of the buffer; a literal with no terminator
    // makes the tree bad.
    const size_t room = expression_.data() + expression_.size() - start;
    const void* end = std::memchr(start, '\0', room);
    if (!end) throw TBadTree{};
    return AnsiString(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(end) - start);
}

bool TFilterListItem::Evaluate(uint8_t* record) {
    if (!active_) return false;
    currentRecord_ = record;
    bool result = true;
    // The callback is called with the client data, the record and 0; any nonzero answer passes. A
    // failing callback means the tree is never evaluated.
    if (callback_) result = callback_(clientData_, record, 0) != 0;
    if (result && !expression_.empty()) {
        try {
            // A node answers whether it could be evaluated; operators leave their
            // truth in the value, so that "not" and the logic nodes can use it.
            TNodeValue value;
            // A node that cannot be evaluated fails the record. A non-boolean result, such as a
            // bare field, passes whatever its contents.
            result = EvalNode(0, value, 0) && (!IsBoolean(value) || value.value[0] != 0);
        } catch (...) {
            result = false;
        }
    }
    return result;
}

bool TFilterListItem::EvalNode(uint32_t offset, TNodeValue& value, int depth) {
    // Every node starts from a zeroed value, so a failed or Continue node leaves all zero bytes,
    // which the logic nodes read as false.
    value = {};
    if (depth > kMaxDepth) throw TBadTree{};
    const uint8_t* head = NodeAt(offset, 8);
    const uint32_t nodeClass = LoadUnaligned<uint32_t>(head);
    const uint32_t op = LoadUnaligned<uint32_t>(head + 4);
    switch (nodeClass) {
    case exprnode::Constant: {
        // A constant node is 14 bytes: type at 8, size at 10 and the literal's offset at 12.
        const uint8_t* node = NodeAt(offset, 14);
        const uint16_t type = LoadUnaligned<uint16_t>(node + 8), size = LoadUnaligned<uint16_t>(node + 10);
        if (size > sizeof value.value) return false;
        value.tag1 = 7;
        value.type = type;
        value.size = size;
        std::memcpy(value.value, LiteralAt(LoadUnaligned<uint16_t>(node + 12), size), size);
        return true;
    }
    case exprnode::Field: {
        const uint8_t* node = NodeAt(offset, 12);
        const AnsiString name = LiteralText(LoadUnaligned<uint16_t>(node + 10));
        if (name.empty()) return false;
        const int number = cursor_->FieldCache().FieldNumber(name);
        // A name that is not a field of the cursor is taken as a text constant, with its double
        // quotes removed: "ABC" in quotes becomes ABC.
        if (number == 0) {
            const AnsiString text = RemoveChar(name, '"');
            value.type = kTextConstant;
            value.size = static_cast<uint16_t>(text.size());
            std::memcpy(value.value, text.data(), text.size());
            return true;
        }
        TFieldCacheItem& item = cursor_->FieldCache().Item(number);
        // Values longer than the node's value area cannot be compared here.
        if (item.LocalSize() > sizeof value.value || item.Desc().length > sizeof value.value) return false;
        // The value read is the logical one, compared with constants of logical types; the
        // local type is the engine's own (a Btrieve type), which no constant has.
        value.type = item.Desc().fieldType;
        // The size is the logical length from the field's description, which CompareValues uses
        // when the comparison gives no length.
        value.size = item.Desc().length;
        try {
            bool blank = false;
            cursor_->GetFieldValue(item, currentRecord_, blank, value.value);
        } catch (const EQuillonEngineError&) {
            return false;
        }
        return true;
    }
    case exprnode::Unary: {
        const uint8_t* node = NodeAt(offset, 10);
        TNodeValue operand;
        if (!EvalNode(LoadUnaligned<uint16_t>(node + 8), operand, depth + 1)) return false;
        bool truth;
        switch (op) {
        case exprnode::IsBlank: truth = IsZeroBuf(operand.value, operand.size); break;
        case exprnode::NotBlank: truth = !IsZeroBuf(operand.value, operand.size); break;
        // Not reads only the operand's first byte, which is where SetBoolean keeps a truth.
        case exprnode::Not: truth = operand.value[0] == 0; break;
        default: return false;
        }
        SetBoolean(value, truth);
        return true;
    }
    case exprnode::Binary:
    case exprnode::Compare: {
        const bool isCompare = nodeClass == exprnode::Compare;
        const uint8_t* node = NodeAt(offset, isCompare ? 16 : 12);
        // A compare node is 16 bytes, with the case flag at 8, the compared length at 10 and
        // operands at 12 and 14. A binary node is 12 bytes, with operands at 8 and 10.
        const uint32_t first = LoadUnaligned<uint16_t>(node + (isCompare ? 12 : 8));
        const uint32_t second = LoadUnaligned<uint16_t>(node + (isCompare ? 14 : 10));
        if (!isCompare && (op == exprnode::And || op == exprnode::Or)) {
            TNodeValue a, b;
            // And and Or evaluate the second operand only when the first does not decide. Their
            // operands' return values are not consulted; the first value byte alone decides.
            EvalNode(first, a, depth + 1);
            bool truth;
            if (a.value[0] != 0) {
                if (op == exprnode::And) {
                    EvalNode(second, b, depth + 1);
                    truth = b.value[0] != 0;
                } else {
                    truth = true;
                }
            } else if (op == exprnode::And) {
                truth = false;
            } else {
                EvalNode(second, b, depth + 1);
                truth = b.value[0] != 0;
            }
            SetBoolean(value, truth);
            return true;
        }
        TNodeValue a, b;
        if (!EvalNode(first, a, depth + 1) || !EvalNode(second, b, depth + 1)) return false;
        // A binary node reaching here compares like a compare node, with case kept and the full
        // length.
        const bool caseInsensitive = isCompare && LoadUnaligned<uint16_t>(node + 8) != 0;
        const uint16_t partial = isCompare ? LoadUnaligned<uint16_t>(node + 10) : 0;
        const int c = CompareValues(a, b, partial, caseInsensitive);
        bool truth;
        switch (op) {
        case exprnode::Equal: truth = c == 0; break;
        case exprnode::NotEqual: truth = c != 0; break;
        case exprnode::Greater: truth = c > 0; break;
        case exprnode::Less: truth = c < 0; break;
        case exprnode::GreaterOrEqual: truth = c >= 0; break;
        case exprnode::LessOrEqual: truth = c <= 0; break;
        default: return false;
        }
        SetBoolean(value, truth);
        return true;
    }
    case exprnode::Continue:
        // Evaluates to whether the word at 8 is nonzero, leaving the value zeroed.
        return LoadUnaligned<uint16_t>(NodeAt(offset, 10) + 8) != 0;
    default:
        return false;
    }
}

int TFilterListItem::CompareValues(const TNodeValue& a, const TNodeValue& b, uint16_t length,
                                   bool caseInsensitive) {
    // A nonzero compared length wins, otherwise a's size applies, both capped at the value area.
    uint16_t size = length ? length : a.size;
    if (size > sizeof a.value) size = sizeof a.value;
    // Same-typed values go to the cursor's own comparison, with b's bytes passed before a's.
    if (a.type == b.type) return cursor_->CompareFieldValues(a.type, nullptr, b.value, a.value, caseInsensitive, size);
    // A number against a text that spells a number: by value, as the user means it.
    std::optional<double> x, y;
    if (IsNumberType(a.type) && IsTextType(b.type)) {
        x = NumberOf(a);
        y = NumberInText(b);
    } else if (IsTextType(a.type) && IsNumberType(b.type)) {
        x = NumberInText(a);
        y = NumberOf(b);
    }
    // Applies to a number against a text that parses: an Int32 7 equals the text " 7.0 ".
    if (x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
    // Every other pair is compared as text. Numbers are zero-padded to fixed width, so Int32 5
    // becomes "0000000005", and types with no text form compare as empty.
    const int c = ValueToText(a).compare(ValueToText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

AnsiString TFilterListItem::ValueToText(const TNodeValue& v) {
    const char* text = reinterpret_cast<const char*>(v.value);
    AnsiString out;
    switch (v.type) {
    case fldtype::ZString:
    case kTextConstant: out = FieldText(text, sizeof v.value); break;
    case fldtype::Date: out = platform::DateToStr(LoadUnaligned<double>(v.value)); break;
    case fldtype::Time: out = platform::TimeToStr(LoadUnaligned<double>(v.value)); break;
    case fldtype::Bool: out = LoadUnaligned<uint16_t>(v.value) != 0 ? "1" : "0"; break;
    // Reads Int16 unsigned: 42 prints as "00042".
    case fldtype::Int16: out = Printf("%5.5d", static_cast<int>(LoadUnaligned<uint16_t>(v.value))); break;
    case fldtype::Int32: out = Printf("%10.10d", LoadUnaligned<int32_t>(v.value)); break;
    case fldtype::Float: out = platform::FixedText(LoadUnaligned<double>(v.value), 6); break;
    case fldtype::Bytes: out.assign(text, std::min<size_t>(v.size, sizeof v.value)); break;
    default: break;
    }
    // Text is cut to kShortStringMax before comparing, so longer texts differ only within that
    // prefix.
    if (out.size() > kShortStringMax) out.resize(kShortStringMax);
    return out;
}

// ---- The cursor's filter list ----

void TBaseTable::UpdateFilterFlag() {
    bool any = false;
    // The flag is true when at least one filter is active.
    for (auto* item : filters_) any = any || static_cast<TFilterListItem*>(item)->Active();
    filtersActive_ = any;
}

void TBaseTable::AddFilter(intptr_t clientData, uint16_t priority, bool canAbort, const uint8_t* expression,
                           TFilterCallback callback, TFilterListItem*& filter) {
    // Whether the new filter counts as active is left to the item, and the flag is recomputed from
    // it.
    filter = MakeHandle<TFilterListItem>(this, callback, expression, canAbort, priority, clientData);
    UpdateFilterFlag();
}

void TBaseTable::DropFilter(TFilterListItem* filter) {
    if (!filter) {
        // A null filter frees the whole list; a filter not in the list is ignored without an
        // error.
        filters_.FreeAll();
        UpdateFilterFlag();
        return;
    }
    if (filters_.IndexOf(filter) < 0) return;
    FreeHandle(filter);
    UpdateFilterFlag();
}

void TBaseTable::ActivateFilter(TFilterListItem* filter) {
    if (!filter) {
        for (auto* item : filters_) static_cast<TFilterListItem*>(item)->SetActive(true);
    } else {
        if (filters_.IndexOf(filter) < 0) RaiseEngineError(rc::NoSuchFilter);
        filter->SetActive(true);
    }
    // Activating makes at least one filter active, so the flag is set without a scan.
    filtersActive_ = true;
}

void TBaseTable::DeactivateFilter(TFilterListItem* filter) {
    if (!filter) {
        for (auto* item : filters_) static_cast<TFilterListItem*>(item)->SetActive(false);
        // Deactivating all clears the flag at once; a single filter needs a rescan only if it was
        // active.
        filtersActive_ = false;
        return;
    }
    if (filters_.IndexOf(filter) < 0) RaiseEngineError(rc::NoSuchFilter);
    if (filter->Active()) {
        filter->SetActive(false);
        UpdateFilterFlag();
    }
}

void TBaseTable::GetFilterInfo(TFilterListItem* filter, TFilterInfo& info) {
    info = TFilterInfo{};
    int position = 0;
    if (filter) {
        position = filters_.IndexOf(filter);
        if (position < 0) RaiseEngineError(rc::NoSuchFilter);
    } else {
        // A null filter means the first in the list, at position 0; an empty list leaves info
        // zeroed.
        filter = static_cast<TFilterListItem*>(filters_.Get(0));
        if (!filter) return;
    }
    info.position = static_cast<uint16_t>(position);
    info.filter = filter;
    info.clientData = filter->ClientData();
    info.priority = filter->Priority();
    // Flags are reported as -1 for true and 0 for false.
    info.canAbort = filter->CanAbort() ? -1 : 0;
    info.callback = filter->Callback();
    info.expression = filter->Expression();
    info.active = filter->Active() ? -1 : 0;
}

bool TBaseTable::RecordPassesFilters(uint8_t* record) {
    // With no active filter, every record passes without walking the list.
    if (!filtersActive_) return true;
    for (auto* item : filters_) {
        auto* filter = static_cast<TFilterListItem*>(item);
        // Filters run in list order, and the first active filter that rejects the record stops the
        // walk.
        if (filter->Active() && !filter->Evaluate(record)) return false;
    }
    return true;
}

}  // namespace btrieve
