// Variant access to the values of a TData record: the conversions between the
// stored forms and the runtime's variants.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "oracle/core/Data.h"
#include "oracle/core/ObjectType.h"
#include "platform/Rounding.h"

namespace oracle {

using platform::Variant;

namespace {

// Every refused conversion in this file ends here with the runtime's conversion error: a wrong
// variant type, a number out of the field's range, or a field type with no variant form.
[[noreturn]] void CannotConvert() { throw platform::EConvertError("Cannot convert type"); }

// The variant types an integer field takes as they are; single, double and currency are rounded
// and strings parsed in PutFieldAsVariant, and any other type answers false.
bool IsIntegerType(platform::TVarType type) {
    switch (type) {
        case platform::varSmallint:
        case platform::varInteger:
        case platform::varShortInt:
        case platform::varByte:
        case platform::varWord:
        case platform::varLongWord:
        case platform::varInt64:
            return true;
        default:
            return false;
    }
}

// An integral value of a variant, refused when it does not fit the field.
int64_t RangeChecked(int64_t value, int64_t low, int64_t high) {
    // Both bounds are inclusive: for a smallint field 32767 passes and 32768 throws.
    if (value < low || value > high) CannotConvert();
    return value;
}

// Halves to even, in whatever rounding mode the thread runs (nearbyint follows the mode:
// 2.7 gave 2 under round toward zero).
int64_t RoundedToInteger(double value) {
    // The limits are the int32 range widened by one half, so -2147483648.5 passes and rounds to
    // the even -2147483648, while 2147483647.6, NaN and the infinities throw before any rounding.
    if (!std::isfinite(value) || value < -2147483648.5 || value > 2147483647.5) CannotConvert();
    return static_cast<int64_t>(platform::RoundHalfEven(value));
}

}  // namespace

// Null is tested twice: first through GetNull, then through the flag GetField reports. Either one
// yields a null variant without the buffer being read.
void TData::GetFieldAsVariant(int fieldNo, const void* record, Variant& value) {
    const TFieldDesc& field = FieldAt(fieldNo);
    if (GetNull(fieldNo, record)) {
        value = Variant::Null();
        return;
    }
    // The scratch buffer is the largest of the field's record size, its length plus a terminator,
    // and 16 bytes; e.g. Size 4 with Length 0 gives 16, which covers the 8-byte doubles and int64
    // read below.
    std::vector<uint8_t> buffer(std::max<size_t>({field.Size, size_t{field.Length} + 1, 16}), 0);
    bool isNull = false;
    GetField(fieldNo, record, buffer.data(), isNull);
    if (isNull) {
        value = Variant::Null();
        return;
    }
    // Copies the buffer's leading bytes into a value of the sample's type, so no unaligned or
    // type-punned read is made; the sample only picks the type.
    auto read = [&buffer](auto sample) {
        std::memcpy(&sample, buffer.data(), sizeof(sample));
        return sample;
    };
    switch (field.DataType) {
        case dtString:
            // The text ends at its first zero byte; the zero-filled buffer supplies one when
            // GetField writes none.
            value = Variant(std::string(reinterpret_cast<const char*>(buffer.data())));
            break;
        case dtSmallint:
            value = Variant(read(int16_t{}));
            break;
        case dtInteger:
            value = Variant(read(int32_t{}));
            break;
        case dtFloat:
        case dtCurrency:
            value = Variant(read(double{}));
            break;
        case dtDateTime:
            // GetField gives a date-time as milliseconds, which is turned into the platform's
            // date-time before it is wrapped.
            value = Variant::FromDateTime(MSecsToDateTime(read(double{})));
            break;
        case dtWord:
            value = Variant(read(uint16_t{}));
            break;
        case dtBoolean:
            // Any nonzero 16-bit value reads as true; PutFieldAsVariant writes -1 for true.
            value = Variant(read(int16_t{}) != 0);
            break;
        case dtLargeint:
            value = Variant(read(int64_t{}));
            break;
        // Blob, memo and any other types have no variant form here.
        default:
            CannotConvert();
    }
}

void TData::StoreNative(int fieldNo, void* record, const void* value) {
    const TFieldDesc& field = FieldAt(fieldNo);
    if (field.ParentField) {
        TDBObject* object = TopObject(field, record);
        Check(object != nullptr, UnitMemData, "Object field holds no object");
        object->SetAttributeValue(AttributePath(field), value);
        return;
    }
    std::memcpy(FieldData(record, field), value, field.Size);
    SetNull(fieldNo, record, false);
}

// A cleared variant stores null for every field type without any type check. Each other path ends
// in StoreNative, PutDateToBuf or a blob write, or throws.
void TData::PutFieldAsVariant(int fieldNo, void* record, const Variant& value) {
    const TFieldDesc& field = FieldAt(fieldNo);
    if (value.IsClear()) {
        SetNull(fieldNo, record, true);
        return;
    }
    const platform::TVarType type = value.VarType();
    switch (field.DataType) {
        case dtString: {
            // At most Size - 1 characters, always terminated; an attribute has no room
            // in the record (Size 0) and holds up to its declared length.
            const size_t room = field.ParentField ? size_t{field.Length} + 1 : size_t{field.Size};
            // The max with 1 keeps size() - 1 from wrapping to a huge count when room is 0. For
            // example Size 11 and "Hello, world!" store "Hello, wor" and a zero.
            std::vector<char> text(std::max<size_t>(room, 1), '\0');
            const std::string source = value.AsString();
            std::memcpy(text.data(), source.data(), std::min(source.size(), text.size() - 1));
            StoreNative(fieldNo, record, text.data());
            return;
        }
        case dtSmallint:
        case dtWord: {
            // Only 8-, 16- and 32-bit integer variants are taken; an int64 or floating variant
            // throws even when its value would fit. Both types are stored as 16 bits, so smallint
            // -1 has the same bits as word 65535.
            if (type != platform::varSmallint && type != platform::varInteger && type != platform::varByte &&
                type != platform::varWord && type != platform::varShortInt)
                CannotConvert();
            const int64_t number = field.DataType == dtSmallint ? RangeChecked(value.AsInt64(), -32768, 32767)
                                                                : RangeChecked(value.AsInt64(), 0, 65535);
            const uint16_t stored = static_cast<uint16_t>(number);
            StoreNative(fieldNo, record, &stored);
            return;
        }
        // Integral variants are taken as they are, floating ones are rounded half to even, and
        // strings are parsed as 64-bit. All then face the int32 check, so 3000000000 throws.
        case dtInteger: {
            int64_t number;
            if (IsIntegerType(type))
                number = value.AsInt64();
            else if (type == platform::varSingle || type == platform::varDouble || type == platform::varCurrency)
                number = RoundedToInteger(value.AsDouble());
            else if (type == platform::varString)
                number = platform::StrToInt64(value.AsString());
            else
                CannotConvert();
            const int32_t stored = static_cast<int32_t>(RangeChecked(number, INT32_MIN, INT32_MAX));
            StoreNative(fieldNo, record, &stored);
            return;
        }
        // Smallint, integer and byte variants convert exactly and skip scale rounding; floating
        // and string variants go through AsDouble and RoundToScale. Int64, word, longword and
        // shortint variants throw.
        case dtFloat:
        case dtCurrency: {
            double number;
            if (type == platform::varSmallint || type == platform::varInteger || type == platform::varByte)
                number = static_cast<double>(value.AsInteger());
            else if (type == platform::varSingle || type == platform::varDouble || type == platform::varCurrency ||
                     type == platform::varString) {
                number = value.AsDouble();
                RoundToScale(number, field);
            } else
                CannotConvert();
            StoreNative(fieldNo, record, &number);
            return;
        }
        // The variant type is not checked; AsDateTime converts it. The null state is cleared by
        // hand on the top-level path, which does not pass through StoreNative.
        case dtDateTime: {
            const double dateTime = value.AsDateTime();
            if (field.ParentField) {
                const double msecs = DateTimeToMSecs(dateTime);
                StoreNative(fieldNo, record, &msecs);
            } else {
                PutDateToBuf(FieldData(record, field), &dateTime, 1);
                SetNull(fieldNo, record, false);
            }
            return;
        }
        case dtBoolean: {
            if (type != platform::varBoolean) CannotConvert();
            // True is stored as -1 and false as 0; only a boolean variant is taken.
            const int16_t stored = value.AsBoolean() ? -1 : 0;
            StoreNative(fieldNo, record, &stored);
            return;
        }
        case dtLargeint: {
            // Only a 64-bit integer variant is taken; a 32-bit integer variant throws.
            if (type != platform::varInt64) CannotConvert();
            const int64_t stored = value.AsInt64();
            StoreNative(fieldNo, record, &stored);
            return;
        }
        case dtBlob:
        case dtMemo: {
            // Only a top-level blob or memo field is written; for a field with a parent field,
            // blob stays null and the check throws.
            TBlob* blob = field.ParentField ? nullptr : GetBlob(fieldNo, record);
            Check(blob != nullptr, UnitMemData, "Blob field holds no value");
            blob->SetAsString(value.AsString());
            SetNull(fieldNo, record, false);
            return;
        }
        default:
            CannotConvert();
    }
}

}  // namespace oracle
