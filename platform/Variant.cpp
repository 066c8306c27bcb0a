/*
 * A tagged value: type_ says which field holds it, with ordinals and currency's scaled amount in
 * int_, floats and dates in float_, text in text_ and items in array_. The As conversions dispatch
 * on the tag, mostly through NumberOf, and report failures through CastError's EVariantError. A
 * copy gets its own array data, so changing a copy's items leaves the original alone.
 * VarCompareValue orders two values by their kinds, and every comparison operator reads its
 * answer.
 */
#include "Variant.h"

#include <cmath>
#include <limits>

#include "DateTime.h"
#include "Rounding.h"

namespace platform {

// Item i of the array is items[i - lowBound].
struct Variant::ArrayData {
    int lowBound = 0;
    std::vector<Variant> items;
};

Currency Currency::FromDouble(double value) {
    // Amounts keep four decimals as a whole number of ten-thousandths; a scaled 12.5 rounds to 12
    // and 13.5 to 14. A result of 2^63 or more either way cannot be held in int64_t.
    const double scaled = RoundHalfEven(ProductInDoubles(value, 10000));
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18)
        throw EVariantError("Arithmetic overflow converting to Currency");
    return FromScaled(static_cast<int64_t>(scaled));
}

Variant Variant::Null() {
    Variant v;
    v.type_ = varNull;
    return v;
}

Variant Variant::FromDateTime(TDateTime value) {
    Variant v;
    v.type_ = varDate;
    v.float_ = value;
    return v;
}

Variant Variant::Array(int lowBound, int highBound) {
    // A highBound one below lowBound makes an empty array: Array(1, 0) has no items, and Array(1,
    // -1) throws.
    if (highBound < lowBound - 1) throw EVariantError("Invalid variant array bounds");
    Variant v;
    v.type_ = varArray;
    v.array_ = std::make_shared<ArrayData>();
    v.array_->lowBound = lowBound;
    v.array_->items.resize(static_cast<size_t>(highBound - lowBound + 1));
    return v;
}

Variant Variant::ArrayOf(std::initializer_list<Variant> values) {
    return ArrayOf(std::vector<Variant>(values));
}

Variant Variant::ArrayOf(const std::vector<Variant>& values) {
    // An empty list gives Array(0, -1), an empty array with low bound 0.
    Variant v = Array(0, static_cast<int>(values.size()) - 1);
    v.array_->items = values;
    return v;
}

// The array data is copied item by item, each through this constructor, so nested arrays are
// copied whole too.
Variant::Variant(const Variant& other)
    : type_(other.type_), int_(other.int_), float_(other.float_), text_(other.text_),
      array_(other.array_ ? std::make_shared<ArrayData>(*other.array_) : nullptr) {}

// The copy is built first and then moved in, so a copy that throws leaves this value unchanged.
Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant::Variant(Variant&& other) noexcept = default;
Variant& Variant::operator=(Variant&& other) noexcept = default;
Variant::~Variant() = default;

// These are the kinds whose value is in int_, compared and converted as exact integers.
bool Variant::IsOrdinal() const {
    switch (type_) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return true;
    default: return false;
    }
}

// Currency counts as a float kind even though its amount is held scaled in int_.
bool Variant::IsFloat() const { return type_ == varSingle || type_ == varDouble || type_ == varCurrency; }

AnsiString Variant::TypeName(TVarType type) {
    switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    case varArray: return "Array";
    }
    return "Unknown";
}

// Always throws, so a conversion that calls it ends there.
void Variant::CastError(TVarType target) const {
    throw EVariantError("Could not convert variant of type (" + TypeName(type_) + ") into type (" +
                        TypeName(target) + ")");
}

// Reads the value as a double: ordinals from int_, currency from its scaled int_ (scaled 12345
// gives 1.2345), and the rest from float_.
double Variant::NumberOf() const {
    if (IsOrdinal()) return static_cast<double>(int_);
    if (type_ == varCurrency) return Currency::FromScaled(int_).ToDouble();
    return float_;  // single, double, date
}

int64_t Variant::AsInt64() const {
    switch (type_) {
    case varEmpty: return 0;
    case varSingle:
    case varDouble:
    case varDate:
    case varCurrency: {
        // Floats round half to even, as the runtime's rounding does.
        const double r = RoundHalfEven(NumberOf());
        // For example, 2.5 becomes 2 and 3.5 becomes 4; a result of 2^63 or more either way, or
        // NaN, is refused as a cast error.
        if (!(std::fabs(r) < 9.2233720368547758e18)) CastError(varInt64);
        return static_cast<int64_t>(r);
    }
    case varString: {
        int64_t i;
        // Text is tried as an integer first, so a large value such as "9007199254740993", which a
        // double would round, stays exact; only after that is it read as a float and rounded half
        // to even.
        if (TryStrToInt64(text_, i)) return i;
        double d;
        if (TryStrToFloat(text_, d) && std::fabs(d) < 9.2233720368547758e18)
            return static_cast<int64_t>(RoundHalfEven(d));
        CastError(varInt64);
    }
    default:
        if (IsOrdinal()) return int_;
        CastError(varInt64);
    }
}

// Text, Null and arrays report any failure, out of range included, as a failed cast to Integer;
// the other kinds report out of range as an overflow.
int32_t Variant::AsInteger() const {
    if (type_ == varString || type_ == varNull || type_ == varArray) {
        try {
            const int64_t v = AsInt64();
            if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
                return static_cast<int32_t>(v);
        } catch (const EVariantError&) {
        }
        CastError(varInteger);
    }
    // For example, a long word of 4294967295 comes back as -1.
    const int64_t v = AsInt64();
    // A long word keeps its bit pattern; other values must fit.
    if (type_ == varLongWord) return static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EVariantError("Overflow while converting variant of type (" + TypeName(type_) + ") into type (Integer)");
    return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
    // Empty reads as 0, text is accepted when TryStrToFloat accepts it, and Null or an array is
    // refused.
    switch (type_) {
    case varEmpty: return 0;
    case varString: {
        double d;
        if (TryStrToFloat(text_, d)) return d;
        CastError(varDouble);
    }
    case varNull:
    case varArray: CastError(varDouble);
    default: return NumberOf();
    }
}

// Currency returns its scaled amount exactly; every other kind goes through a double, and any
// error there, including overflow in FromDouble, becomes a failed cast to Currency.
Currency Variant::AsCurrency() const {
    if (type_ == varCurrency) return Currency::FromScaled(int_);
    try {
        return Currency::FromDouble(AsDouble());
    } catch (const EVariantError&) {
        CastError(varCurrency);
    }
}

bool Variant::AsBoolean() const {
    switch (type_) {
    case varEmpty: return false;
    case varString: {
        // The texts "True" and "False" (compared by AnsiSameText) are tried first; other text is
        // true when it reads as a nonzero number, so "0.0" is false and "2" is true.
        if (AnsiSameText(text_, "True")) return true;
        if (AnsiSameText(text_, "False")) return false;
        double d;
        if (TryStrToFloat(text_, d)) return d != 0;
        CastError(varBoolean);
    }
    case varNull:
    case varArray: CastError(varBoolean);
    default: return NumberOf() != 0;
    }
}

TDateTime Variant::AsDateTime() const {
    // Empty gives 0, text must pass TryStrToDateTime, and a number becomes the date-time of the
    // same value, so integer 2 gives 2.0.
    switch (type_) {
    case varEmpty: return 0;
    case varString: {
        TDateTime d;
        if (TryStrToDateTime(text_, d)) return d;
        CastError(varDate);
    }
    case varNull:
    case varArray: CastError(varDate);
    default: return NumberOf();
    }
}

namespace {

// Exact text of a currency amount: no trailing zeros among its four decimals.
AnsiString CurrencyText(Currency value) {
    const int64_t scaled = value.Scaled();
    // The magnitude is negated as unsigned, so the most negative amount has one too. Scaled -12300
    // gives whole part 1 and fraction "23", which makes "-1.23" with the current decimal
    // separator; scaled 50000 gives "5".
    const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    AnsiString out;
    if (scaled < 0) out += '-';
    out += std::to_string(magnitude / 10000);
    // Adding 10000 and then dropping the first digit pads the fraction to four digits, so 5
    // becomes "0005".
    AnsiString fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += FormatSettings().DecimalSeparator + fraction;
    return out;
}

}  // namespace

AnsiString Variant::AsString() const {
    switch (type_) {
    case varEmpty: return AnsiString();
    case varString: return text_;
    case varBoolean: return int_ ? "True" : "False";
    case varDate: return DateTimeToStr(float_);
    // A Single is shown with 7 significant digits, and a Double by FloatToStr.
    case varSingle: return FloatToStrF(float_, TFloatFormat::ffGeneral, 7, 0);
    case varDouble: return FloatToStr(float_);
    case varCurrency: return CurrencyText(Currency::FromScaled(int_));
    // Null and arrays have no text; VarToStr gives Null an empty one instead.
    case varNull:
    case varArray: CastError(varString);
    default: return IntToStr(int_);
    }
}

int Variant::LowBound() const {
    if (!array_) throw EVariantError("Variant is not an array");
    return array_->lowBound;
}

// An empty array has a HighBound of lowBound - 1.
int Variant::HighBound() const {
    if (!array_) throw EVariantError("Variant is not an array");
    return array_->lowBound + static_cast<int>(array_->items.size()) - 1;
}

const Variant& Variant::operator[](int index) const {
    if (!array_) throw EVariantError("Variant is not an array");
    if (index < array_->lowBound || index > HighBound()) throw EVariantError("Variant array index out of bounds");
    return array_->items[static_cast<size_t>(index - array_->lowBound)];
}

// Shares the const form's checks; the reference is to an item of this value's own array data.
Variant& Variant::operator[](int index) {
    return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

// Keeps the low bound and the items below the new size; any added items are default-constructed
// Variants.
void Variant::Redim(int highBound) {
    if (!array_) throw EVariantError("Variant is not an array");
    if (highBound < array_->lowBound - 1) throw EVariantError("Invalid variant array bounds");
    array_->items.resize(static_cast<size_t>(highBound - array_->lowBound + 1));
}

// ---- comparison ----

namespace {

TVariantRelationship Order(double a, double b) {
    if (a == b) return TVariantRelationship::vrEqual;
    return a < b ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan;
}

TVariantRelationship Order(int64_t a, int64_t b) {
    if (a == b) return TVariantRelationship::vrEqual;
    return a < b ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan;
}

bool IsWholeNumber(const Variant& v) { return v.IsOrdinal(); }

}  // namespace

// The rules apply in order. When either side IsClear, the two are equal only if both are. Arrays
// are equal only with the same bounds and equal items, and are never less or greater. Two texts
// compare by AnsiCompareStr, and two ordinals exactly as int64_t. A Boolean against text or a
// float counts true as -1 and false as 0, so True is less than the text "False". A date on either
// side reads both as dates. The rest compare as doubles, which throws when a text is no number.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    if (a.IsClear() || b.IsClear())
        return a.IsClear() && b.IsClear() ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
    if (a.IsArray() || b.IsArray()) {
        if (!a.IsArray() || !b.IsArray() || a.LowBound() != b.LowBound() || a.HighBound() != b.HighBound())
            return TVariantRelationship::vrNotEqual;
        for (int i = a.LowBound(); i <= a.HighBound(); ++i)
            if (VarCompareValue(a[i], b[i]) != TVariantRelationship::vrEqual) return TVariantRelationship::vrNotEqual;
        return TVariantRelationship::vrEqual;
    }
    if (a.IsString() && b.IsString()) {
        const int r = AnsiCompareStr(a.AsString(), b.AsString());
        return r == 0 ? TVariantRelationship::vrEqual
                      : (r < 0 ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan);
    }
    if (IsWholeNumber(a) && IsWholeNumber(b)) return Order(a.AsInt64(), b.AsInt64());
    if (a.VarType() == varBoolean || b.VarType() == varBoolean)
        return Order(int64_t(a.AsBoolean() ? -1 : 0), int64_t(b.AsBoolean() ? -1 : 0));
    // A text meets a number or date: read it as the other side's kind.
    if (a.VarType() == varDate || b.VarType() == varDate) return Order(a.AsDateTime(), b.AsDateTime());
    return Order(a.AsDouble(), b.AsDouble());
}

// An answer of vrNotEqual makes <, >, <= and >= all false, as for arrays, or for an IsClear side
// against a value.
bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == TVariantRelationship::vrEqual; }
bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
bool operator<(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == TVariantRelationship::vrLessThan; }
bool operator>(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == TVariantRelationship::vrGreaterThan; }
bool operator<=(const Variant& a, const Variant& b) {
    const TVariantRelationship r = VarCompareValue(a, b);
    return r == TVariantRelationship::vrLessThan || r == TVariantRelationship::vrEqual;
}
bool operator>=(const Variant& a, const Variant& b) {
    const TVariantRelationship r = VarCompareValue(a, b);
    return r == TVariantRelationship::vrGreaterThan || r == TVariantRelationship::vrEqual;
}

AnsiString VarToStr(const Variant& v) { return v.IsNull() ? AnsiString() : v.AsString(); }

}  // namespace platform
