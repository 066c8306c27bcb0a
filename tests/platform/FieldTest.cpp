// Field value conversions over the native buffer forms, range checks, dates in the
// storage's day-number and millisecond forms, and blob fields through blob streams.
#include <gtest/gtest.h>

#include <cstring>

#include "MemoryTable.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "tests/support/X87Precision.h"

using namespace platform;
using testing_support::Column;
using testing_support::TMemoryTable;

namespace {

// One table holding a column of every kind the callers read and write.
std::unique_ptr<TMemoryTable> AllKinds() {
    // Each column is given as name, type and an optional size: "S" holds 8 characters and "LS"
    // 1000, "BY" 4 bytes and "VB" up to 6. The single row is added empty, and the nulls test
    // expects every one of its fields to read null after opening.
    auto table = NewUnownedComponent<TMemoryTable>(std::vector<Column>{
        {"S", ftString, 8},   {"SI", ftSmallint}, {"I", ftInteger},  {"W", ftWord},       {"L", ftLargeint},
        {"F", ftFloat},       {"C", ftCurrency},  {"B", ftBoolean},  {"D", ftDate},       {"T", ftTime},
        {"DT", ftDateTime},   {"BY", ftBytes, 4}, {"VB", ftVarBytes, 6}, {"M", ftMemo},    {"BL", ftBlob},
        {"LS", ftString, 1000}});
    table->AddRow({});
    return table;
}

// Copies the global format settings on construction and then fixes the decimal, date and time
// separators and formats. The dd.mm.yyyy texts in the cases then parse the same under any host
// settings. The destructor copies the saved settings back, so a test never leaves its formats
// behind.
class FormatGuard {
public:
    FormatGuard() : saved_(FormatSettings()) {
        FormatSettings().DecimalSeparator = '.';
        FormatSettings().DateSeparator = '.';
        FormatSettings().ShortDateFormat = "dd.mm.yyyy";
        FormatSettings().TimeSeparator = ':';
        FormatSettings().LongTimeFormat = "hh:nn:ss";
    }
    ~FormatGuard() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

}  // namespace

// Runs each test of this suite once for every value in kX87Precisions, with the printed parameter
// as the test name.
class FieldArithmetic : public testsupport::UnderEachX87Precision {};
INSTANTIATE_TEST_SUITE_P(X87, FieldArithmetic, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

// Each case writes through one accessor and reads back as a string and, when asked, as an integer.
// Float reads round to the nearest whole number with halves going to even: 2.6 reads as 3, 2.5 as
// 2, -3.5 as -4 and -1234567.51 as -1234568. Text longer than a string or bytes field is cut to
// its size: "abcdefghij" becomes "abcdefgh" in "S", and five bytes become four in "BY".
TEST_P(FieldArithmetic, WrittenAsOneKindReadAsOthers) {
    FormatGuard formats;
    // Longer than the field: cut to its 1000 characters.
    const std::string longText = std::string(999, 'x') + "yz", longTextCut = std::string(999, 'x') + "y";
    struct Case {
        const char* field;
        // Any value not among the first four takes the last branch of the dispatch below.
        const char* writeAs;  // "string", "integer", "float", "boolean", "variant-date"
        const char* input;
        const char* asString;
        // Zero means the integer read is not checked for this case.
        int asInteger;
    };
    const std::vector<Case> cases = {
        {"S", "string", "abcdefghij", "abcdefgh", 0},  // cut to the field's size
        {"S", "integer", "42", "42", 42},
        {"SI", "string", "-12", "-12", -12},
        {"I", "float", "2.6", "3", 3},
        {"W", "integer", "65535", "65535", 65535},
        {"L", "string", "9000000000", "9000000000", 0},
        {"F", "string", "1.5", "1.5", 2},
        {"F", "integer", "7", "7", 7},
        {"F", "float", "2.7", "2.7", 3},
        {"F", "float", "-1234567.51", "-1234567.51", -1234568},
        {"F", "string", "2.5", "2.5", 2},  // halves round to the even number
        {"F", "string", "-3.5", "-3.5", -4},
        {"C", "float", "12.25", "12.25", 12},
        {"B", "string", "yes", "True", 1},
        {"B", "boolean", "0", "False", 0},
        {"D", "string", "01.01.2001", "01.01.2001", 0},
        {"T", "string", "12:30:15", "12:30:15", 0},
        {"DT", "variant-date", "02.01.2001", "02.01.2001", 0},
        {"BY", "string", "\x01\x02\x03\x04\x05", "\x01\x02\x03\x04", 0},
        {"VB", "string", "abc", "abc", 0},
        {"M", "string", "long text\r\nsecond line", "long text\r\nsecond line", 0},
        {"LS", "string", longText.c_str(), longTextCut.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.writeAs + " " + c.input);
        // A fresh table for each case, so no case can read a value left by an earlier one.
        auto table = AllKinds();
        table->OpenDataSet();
        table->BeginEdit();
        TField* field = table->FieldNamed(c.field);
        AnsiString how = c.writeAs;
        // The variant-date branch parses its input with StrToDate, which relies on the dd.mm.yyyy
        // format set by the guard above.
        if (how == "string") field->WriteAsString(c.input);
        else if (how == "integer") field->WriteAsInteger(std::atoi(c.input));
        else if (how == "float") field->WriteAsFloat(std::atof(c.input));
        else if (how == "boolean") field->WriteAsBoolean(std::atoi(c.input) != 0);
        else field->WriteAsVariant(Variant::FromDateTime(StrToDate(c.input)));
        // The value is read back only after the posting, so the reads see what the post stored.
        table->PostChanges();
        EXPECT_FALSE(field->IsNull());
        EXPECT_EQ(field->ReadAsString(), c.asString);
        // Skipped at zero: the "L" case's 9000000000 does not fit a 32-bit int, and the date, time
        // and bytes cases have no integer form to check.
        if (c.asInteger != 0) {
            EXPECT_EQ(field->ReadAsInteger(), c.asInteger);
        }
    }
}

// Worked numbers: 1 January 2001 is day 730486 and the next day 730487. Noon is 12 × 3600 × 1000 =
// 43200000 milliseconds. The time stamp is therefore 730487 × 86400000 + 43200000 milliseconds,
// and reading it back gives the 2 January date plus half a day.
TEST_P(FieldArithmetic, StorageFormsOfDatesTimesAndBooleans) {
    // The record buffers keep a day number (1 = 1 January of year 1), milliseconds of
    // the day, a double of time-stamp milliseconds, and -1 for true.
    auto table = AllKinds();
    table->OpenDataSet();
    table->BeginEdit();
    table->FieldNamed("D")->WriteAsDateTime(EncodeDate(2001, 1, 1));
    table->FieldNamed("T")->WriteAsDateTime(EncodeTime(12, 0, 0, 0));
    table->FieldNamed("DT")->WriteAsDateTime(EncodeDate(2001, 1, 2) + EncodeTime(12, 0, 0, 0));
    table->FieldNamed("B")->WriteAsBoolean(true);
    table->PostChanges();
    EXPECT_EQ(table->Stored(0, "D").AsInteger(), 730486);
    EXPECT_EQ(table->Stored(0, "T").AsInteger(), 43200000);
    EXPECT_DOUBLE_EQ(table->Stored(0, "DT").AsDouble(), 730487.0 * 86400000.0 + 43200000.0);
    EXPECT_EQ(table->Stored(0, "B").AsInteger(), -1);
    EXPECT_DOUBLE_EQ(table->FieldNamed("DT")->ReadAsDateTime(), EncodeDate(2001, 1, 2) + 0.5);
}

// With the empty row, every field reads null, a null variant and an empty string. Variants of
// another kind are converted into the field's own type: the text "17" makes an integer 17 and the
// int 3 a double. Writing a null variant clears the field, and text that is not a number raises
// EConvertError.
TEST(FieldConversions, NullsAndVariants) {
    auto table = AllKinds();
    table->OpenDataSet();
    for (int i = 0; i < table->Fields().Count(); ++i) {
        TField* field = table->Fields().FieldAt(i);
        SCOPED_TRACE(field->FieldName());
        EXPECT_TRUE(field->IsNull());
        EXPECT_TRUE(field->ReadAsVariant().IsNull());
        EXPECT_EQ(field->ReadAsString(), "");
    }
    table->BeginEdit();
    table->FieldNamed("I")->WriteAsVariant(Variant("17"));
    table->FieldNamed("F")->WriteAsVariant(Variant(int32_t{3}));
    table->FieldNamed("S")->WriteAsVariant(Variant(2.5));
    table->FieldNamed("B")->WriteAsVariant(Variant(true));
    EXPECT_EQ(table->FieldNamed("I")->ReadAsVariant().VarType(), varInteger);
    EXPECT_EQ(table->FieldNamed("I")->ReadAsInteger(), 17);
    EXPECT_EQ(table->FieldNamed("F")->ReadAsVariant().VarType(), varDouble);
    EXPECT_EQ(table->FieldNamed("B")->ReadAsVariant().VarType(), varBoolean);
    table->FieldNamed("I")->WriteAsVariant(Variant::Null());
    EXPECT_TRUE(table->FieldNamed("I")->IsNull());
    EXPECT_THROW(table->FieldNamed("I")->WriteAsVariant(Variant("seven")), EConvertError);
}

// Each case first writes a good value, then a bad one that must throw, and the field must still
// read the good value. The bad values: 40000 is above the smallint range, -1 is below a word,
// 3000000000 is above a 32-bit int, and 31 February has no day.
TEST(FieldConversions, ValuesOutsideTheFieldAreRefusedWithoutTouchingTheRecord) {
    struct Case {
        const char* field;
        const char* good;
        const char* bad;
    };
    for (const Case& c : {Case{"SI", "-5", "40000"}, Case{"W", "7", "-1"}, Case{"I", "1", "3000000000"},
                          Case{"I", "1", "12abc"}, Case{"B", "T", "maybe"}, Case{"D", "01.02.2001", "31.02.2001"}}) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.bad);
        // Built inside the loop, so every case parses dates as dd.mm.yyyy and restores the host's
        // settings when it ends.
        FormatGuard formats;
        auto table = AllKinds();
        table->OpenDataSet();
        table->BeginEdit();
        TField* field = table->FieldNamed(c.field);
        field->WriteAsString(c.good);
        AnsiString before = field->ReadAsString();
        EXPECT_ANY_THROW(field->WriteAsString(c.bad));
        EXPECT_EQ(field->ReadAsString(), before);
    }
}

// Both bounds are accepted: 99 and -999.99 are written, while 100 and 1000 are refused.
TEST(FieldConversions, RangeOfANumericFieldIsCheckedOnWrite) {
    auto table = AllKinds();
    table->OpenDataSet();
    auto* integer = static_cast<TIntegerField*>(table->FieldNamed("I"));
    auto* real = static_cast<TFloatField*>(table->FieldNamed("F"));
    integer->SetRange(-99, 99);
    real->SetRange(-999.99, 999.99);
    table->BeginEdit();
    integer->WriteAsInteger(99);
    EXPECT_THROW(integer->WriteAsInteger(100), EDatabaseError);
    real->WriteAsFloat(-999.99);
    EXPECT_THROW(real->WriteAsFloat(1000), EDatabaseError);
    // The refused writes left the values written just before them.
    EXPECT_EQ(integer->ReadAsInteger(), 99);
    EXPECT_DOUBLE_EQ(real->ReadAsFloat(), -999.99);
    integer->SetRange(0, 0);  // no range at all
    integer->WriteAsInteger(123456);
    EXPECT_EQ(integer->ReadAsInteger(), 123456);
}

// Writing or reading through an accessor the field's type does not have raises EDatabaseError, not
// a conversion error.
TEST(FieldConversions, FieldsOfTheWrongKindRefuseForeignAccess) {
    auto table = AllKinds();
    table->OpenDataSet();
    table->BeginEdit();
    EXPECT_THROW(table->FieldNamed("D")->WriteAsInteger(3), EDatabaseError);
    EXPECT_THROW(table->FieldNamed("M")->ReadAsDateTime(), EDatabaseError);
    EXPECT_THROW(table->FieldNamed("B")->WriteAsDateTime(1.0), EDatabaseError);
}

// The validate handler runs before the change handler, and the change handler already reads the
// new value, here "change 5". A validate handler that throws stops the write, so the field keeps
// 5.
TEST(FieldEvents, ValidateAndChangeSurroundAWrite) {
    auto table = AllKinds();
    table->OpenDataSet();
    std::vector<AnsiString> events;
    TField* field = table->FieldNamed("I");
    field->OnValidate = [&](TField&) { events.push_back("validate"); };
    field->OnChange = [&](TField& f) { events.push_back("change " + f.ReadAsString()); };
    table->BeginEdit();
    field->WriteAsInteger(5);
    EXPECT_EQ(events, (std::vector<AnsiString>{"validate", "change 5"}));
    field->OnValidate = [](TField&) { throw EDatabaseError("refused"); };
    EXPECT_THROW(field->WriteAsInteger(6), EDatabaseError);
    EXPECT_EQ(field->ReadAsInteger(), 5);
    // The change handler captures the events vector by reference. Events is declared after the
    // table and is destroyed first, so the handlers are cleared while the vector still exists.
    field->OnValidate = nullptr;
    field->OnChange = nullptr;
}

// A blob can be written only inside an edit. A post keeps the value and a cancel returns to the
// posted one: "first" is 5 bytes, so BlobSize is 5.
TEST(BlobFields, WrittenThroughStreamsKeptByPostDroppedByCancel) {
    auto table = AllKinds();
    table->OpenDataSet();
    auto* memo = static_cast<TBlobField*>(table->FieldNamed("M"));
    EXPECT_TRUE(memo->IsBlob());
    EXPECT_THROW(memo->WriteAsString("outside an edit"), EDatabaseError);
    table->BeginEdit();
    memo->WriteAsString("first");
    EXPECT_TRUE(table->Modified());
    table->PostChanges();
    EXPECT_EQ(table->Stored(0, "M").AsString(), "first");
    EXPECT_EQ(memo->BlobSize(), 5);

    table->BeginEdit();
    memo->WriteAsString("second");
    EXPECT_EQ(memo->ReadAsString(), "second");
    table->CancelChanges();
    EXPECT_EQ(memo->ReadAsString(), "first");

    table->BeginEdit();
    TMemoryStream source;
    source.WriteBuffer("streamed", 8);
    // WriteBuffer leaves the position after the 8 bytes, so it is moved back to the start before
    // the stream is loaded into the field.
    source.SetPosition(0);
    static_cast<TBlobField*>(table->FieldNamed("BL"))->LoadFromStream(source);
    table->PostChanges();
    TMemoryStream target;
    static_cast<TBlobField*>(table->FieldNamed("BL"))->SaveToStream(target);
    // The first 8 bytes of the target's memory are compared with the text that was streamed in.
    EXPECT_EQ(AnsiString(static_cast<const TCustomMemoryStream&>(target).Memory(), 8), "streamed");
}

// For each storage type, the default field has the expected class name, reports the same data type
// back, and has the listed data size. The memo, blob and object kinds report a size of 0.
TEST(FieldDefaults, EveryStorageTypeGetsItsFieldClass) {
    struct Case {
        TFieldType type;
        const char* className;
        int dataSize;
    };
    for (const Case& c : {Case{ftString, "TStringField", 21}, Case{ftFixedChar, "TStringField", 21},
                          Case{ftSmallint, "TSmallintField", 2}, Case{ftWord, "TWordField", 2},
                          Case{ftInteger, "TIntegerField", 4}, Case{ftAutoInc, "TAutoIncField", 4},
                          Case{ftLargeint, "TLargeintField", 8}, Case{ftBoolean, "TBooleanField", 2},
                          Case{ftFloat, "TFloatField", 8}, Case{ftCurrency, "TCurrencyField", 8},
                          Case{ftBCD, "TBCDField", 8}, Case{ftDate, "TDateField", 4}, Case{ftTime, "TTimeField", 4},
                          Case{ftDateTime, "TDateTimeField", 8}, Case{ftBytes, "TBytesField", 16},
                          Case{ftVarBytes, "TVarBytesField", 18}, Case{ftMemo, "TMemoField", 0},
                          Case{ftGraphic, "TGraphicField", 0}, Case{ftOraBlob, "TBlobField", 0},
                          Case{ftADT, "TADTField", 0}, Case{ftReference, "TReferenceField", static_cast<int>(sizeof(void*))}}) {
        std::unique_ptr<TField> field = DefaultFieldForType(c.type);
        ASSERT_TRUE(field) << c.className;
        EXPECT_EQ(field->ClassName(), c.className);
        EXPECT_EQ(field->DataType(), c.type);
        EXPECT_EQ(field->DataSize(), c.dataSize) << c.className;  // a reference holds a pointer
    }
    // A type with no field class gives an empty pointer.
    EXPECT_FALSE(DefaultFieldForType(ftUnknown));
}

// The classes are registered before one is looked up by name. The created field is owned by the
// table, and its name is set through the property by name, with non-ASCII characters kept as
// given.
TEST(FieldDefaults, FieldClassesAreKnownToFormDescriptions) {
    RegisterFieldClasses();
    const TClassInfo& info = GetComponentClass("TFloatField");
    auto owner = NewUnownedComponent<TMemoryTable>();
    TComponent* made = info.CreateOwned(*owner);
    made->SetPropertyValue("FieldName", Variant("ID эмитента"));
    EXPECT_EQ(static_cast<TField*>(made)->FieldName(), "ID эмитента");
    EXPECT_EQ(static_cast<TField*>(made)->DataType(), ftFloat);
}
