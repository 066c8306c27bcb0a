/*
 * Exercises a record store that lays typed fields out in a flat byte buffer and reads and writes
 * them by 1-based field number. A fixture builds one nine-field store, opens it, allocates a
 * record and creates its complex fields, and each test then puts values and reads them back as
 * variants or raw bytes. Later tests cover object and array attributes that live in a separate
 * object rather than in the record, and the prepare, open, close and unprepare order, including
 * what happens when one of those steps throws.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Fixtures.h"
#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "oracle/core/ObjectType.h"
#include "platform/Variant.h"
#include "standins/host/FloatingPointEnvironment.h"
#include "tests/support/X87Precision.h"

namespace oracle {
namespace {

using platform::Variant;
using test::FieldSpec;
using test::TestStore;
using test::AddAttribute;
using test::MakeType;

// Each test gets a fresh store and record, so values put in one test never reach another.
class RecordStore : public ::testing::Test {
protected:
    RecordStore()
        : store({{"NAME", dtString, 10},
                 {"N", dtInteger},
                 {"F", dtFloat, 10, 2},
                 {"DT", dtDateTime},
                 {"B", dtBoolean},
                 {"CODE", dtString, 5},
                 {"S", dtSmallint},
                 {"BIG", dtLargeint},
                 {"MEMO", dtMemo}}) {
        // The store is opened before a record is allocated, so the record buffer is sized from the
        // final layout.
        store.Open();
        record = store.NewRecord();
        // The memo field needs its complex part created before any blob call, and the destructor
        // frees it with the same flag.
        store.CreateComplexFields(record.data(), true);
    }
    ~RecordStore() override { store.FreeComplexFields(record.data(), true); }

    // Wraps GetFieldAsVariant so assertions can read a field by number in one expression; a fresh
    // variant is returned on each call.
    Variant Get(int fieldNo) {
        Variant value;
        store.GetFieldAsVariant(fieldNo, record.data(), value);
        return value;
    }

    TestStore store;
    TRecordBuffer record;
};

TEST_F(RecordStore, LaysFieldsOutInOrderWithOneNullByteEach) {
    // Each field takes its data size plus one terminator byte for strings: NAME 10+1 gives 11, N
    // adds 4 for 15, F and DT add 8 each for 23 and 31, B adds 2 for 33, CODE 5+1 gives 39, S adds
    // 2 for 41, and BIG adds 8 for 49, where MEMO begins.
    const int offsets[] = {0, 11, 15, 23, 31, 33, 39, 41, 49};
    for (int i = 0; i < store.FieldCount(); ++i) EXPECT_EQ(store.Fields().Items(i)->Offset, offsets[i]) << i;
    // MEMO occupies a reference slot rather than inline data, so the data area ends at 49 plus
    // that slot.
    EXPECT_EQ(store.DataSize(), 49 + ReferenceSlotSize);
    // After the data come nine null-flag bytes, one per field, which is why the record is DataSize
    // plus 9.
    EXPECT_EQ(store.RecordSize(), store.DataSize() + 9);
    for (int n = 1; n <= store.FieldCount(); ++n) {
        EXPECT_TRUE(store.GetNull(n, record.data()));
        // A fresh record has every flag byte set to 1, and field n's flag sits at DataSize + n -
        // 1.
        EXPECT_EQ(record[static_cast<size_t>(store.DataSize() + n - 1)], 1);
    }
}

TEST_F(RecordStore, StringPutsStayInsideTheFieldAndKeepTheirTerminator) {
    const char longText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int32_t n = 77;
    // N is written first so that the overlong NAME put below can be seen not to spill into the
    // field that follows it.
    store.PutField(2, record.data(), &n);
    store.PutField(1, record.data(), longText);
    // The 26-letter source is cut to NAME's 10 characters, and N still reads 77.
    EXPECT_EQ(Get(1).AsString(), "ABCDEFGHIJ");
    EXPECT_EQ(Get(2).AsInteger(), 77);

    // A short source is read only up to its terminator.
    const char shortText[2] = {'Q', '\0'};
    // The source is only two bytes long, so a put that copied the full 10 characters would read
    // past its end.
    store.PutField(1, record.data(), shortText);
    EXPECT_EQ(Get(1).AsString(), "Q");
}

TEST_F(RecordStore, EmptyStringsAreNullUnlessKept) {
    // By default an empty string marks the field null instead of storing text.
    store.PutField(1, record.data(), "");
    EXPECT_TRUE(store.GetNull(1, record.data()));
    store.KeepEmptyStrings = true;
    store.PutField(1, record.data(), "");
    EXPECT_FALSE(store.GetNull(1, record.data()));
    EXPECT_EQ(Get(1).AsString(), "");
}

TEST_F(RecordStore, FixedFieldsLoseTheirPaddingWhenTrimming) {
    // Items is 0-based, so index 5 is CODE, field number 6.
    store.Fields().Items(5)->Fixed = true;
    // The first text fills all five characters of CODE and the second leaves one byte short, so
    // trimming is checked both with and without unused room.
    for (const char* stored : {"AB   ", "AB  "}) {
        store.PutField(6, record.data(), stored);
        store.TrimFixedChar = false;
        EXPECT_EQ(Get(6).AsString(), stored);
        store.TrimFixedChar = true;
        EXPECT_EQ(Get(6).AsString(), "AB") << '"' << stored << '"';
    }
}

TEST_F(RecordStore, FloatsAreRoundedToTheFieldScale) {
    const double value = 2.3456;
    store.PutField(3, record.data(), &value);
    EXPECT_DOUBLE_EQ(Get(3).AsDouble(), 2.35);
    // A scale of 0 turns the rounding off, and the full 2.3456 is kept.
    store.Fields().Items(2)->Scale = 0;
    store.PutField(3, record.data(), &value);
    EXPECT_DOUBLE_EQ(Get(3).AsDouble(), 2.3456);
}

// The stored value is the decimal rounding of the value to the scale, as its fixed-point
// text read back; a value with no more decimals than the scale keeps its bits.
TEST_F(RecordStore, FloatsStoreTheirDecimalRoundingForEveryScale) {
    // The values include signed zeros, halves, a denormal and the largest double, so rounding at
    // each scale is checked at both ends of the range.
    const double values[] = {0.0,  -0.0,   1.0,      -7.0,        4012345678901234.0, 1e300, 0.5,
                             0.1,  2.3456, -2.3455,  1.0 / 3.0,   123456.789,         1e-20, 5e-324,
                             0.125, 0.375, 9.995,    -0.0000001, 2.5e-7,             1.7976931348623157e308};
    // Index 2 is F, field number 3; each scale is applied before the whole set of values is put.
    const int scales[] = {1, 2, 3, 7, 17, 20, 127};
    for (const int scale : scales) {
        store.Fields().Items(2)->Scale = static_cast<uint16_t>(scale);
        for (const double value : values) {
            char text[400];
            std::snprintf(text, sizeof text, "%.*f", scale, value);
            // The expected value is formed the same way: print with the scale's number of
            // decimals, then parse the text back.
            const double expected = std::strtod(text, nullptr);
            store.PutField(3, record.data(), &value);
            const double stored = Get(3).AsDouble();
            // The comparison is bitwise, so a -0.0 stored as 0.0 or a result one ulp off still
            // fails.
            EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0)
                << value << " at scale " << scale << ": " << stored << ", expected " << expected;
        }
    }
}

TEST_F(RecordStore, DatesTravelAsTimeStampMilliseconds) {
    // Day 0 maps to 59926521600000 ms, and day 36526 adds 36526 × 86400000 = 3155846400000 ms.
    EXPECT_DOUBLE_EQ(DateTimeToMSecs(0.0), 59926521600000.0);
    EXPECT_DOUBLE_EQ(DateTimeToMSecs(36526.0), 63082368000000.0);
    // Adding 43200000 ms, half a day, gives back the fraction .5.
    EXPECT_DOUBLE_EQ(MSecsToDateTime(63082368000000.0 + 43200000.0), 36526.5);

    // 6 × 3600000 ms is a quarter of a day, so the stored value should be 36526.25.
    const double msecs = 63082368000000.0 + 6 * 3600000.0;  // 1 January 2000, 06:00
    store.PutField(4, record.data(), &msecs);
    double stored;
    // Bytes 23 to 30 hold DT, and the record keeps it as a day count even though the put was given
    // milliseconds.
    std::memcpy(&stored, record.data() + 23, sizeof(stored));
    EXPECT_DOUBLE_EQ(stored, 36526.25);
    EXPECT_DOUBLE_EQ(Get(4).AsDateTime(), 36526.25);
    double back = 0;
    bool isNull = true;
    // GetField converts back, so the caller sees milliseconds again.
    store.GetField(4, record.data(), &back, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_DOUBLE_EQ(back, msecs);
}

// Runs each case once for every precision listed in kX87Precisions.
class DateMilliseconds : public testsupport::UnderEachX87Precision {};
INSTANTIATE_TEST_SUITE_P(X87, DateMilliseconds, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

// A date-time's milliseconds round from the day's fraction times a day's milliseconds as
// doubles hold it: in the x87 unit's registers the product was rounded twice, to 64 bits
// and to 53 when passed on, and a hair below half a millisecond came to it and rounded up.
TEST_P(DateMilliseconds, RoundAsInDoublesUnderEitherPrecision) {
    struct Case {
        double dateTime;
        double msecs;
    };
    const Case cases[] = {
        {0x1.0ab1f2cd414efp-13, 59926521610987.0},  // 00:00:10.9875, a hair below in doubles
        {0x1.48b30f1517005p-15, 59926521603385.0},  // 00:00:03.3855
        {0x1.5f918df6a39d9p+15, 63814588756330.0},  // 15 March 2023 18:39:16.3295, the half in doubles
        {36526.25, 63082389600000.0},
        {-1.25, 59926456800000.0},                  // before 1900 the fraction counts forward
    };
    // hexfloat prints the exact bits of a failing input.
    for (const Case& c : cases) EXPECT_EQ(DateTimeToMSecs(c.dateTime), c.msecs) << std::hexfloat << c.dateTime;
}

TEST_F(RecordStore, BooleansAreStoredAsMinusOne) {
    store.PutFieldAsVariant(5, record.data(), Variant(true));
    int16_t stored;
    // B starts at offset 31 and holds a 16-bit value; true is written as all bits set.
    std::memcpy(&stored, record.data() + 31, sizeof(stored));
    EXPECT_EQ(stored, -1);
    EXPECT_TRUE(Get(5).AsBoolean());
    const int16_t other = 5;
    // A raw put stores 5 as given, and any nonzero value still reads as true.
    store.PutField(5, record.data(), &other);
    EXPECT_TRUE(Get(5).AsBoolean());
}

// Each row puts one variant into one field and either checks the text read back or expects the
// exact conversion error.
TEST_F(RecordStore, VariantPutsConvertOrRefuse) {
    struct Case {
        int fieldNo;
        Variant value;
        const char* expected;  // text of the stored value, or nullptr for "Cannot convert type"
    } cases[] = {
        {1, Variant("a much longer text than ten"), "a much lon"},
        {2, Variant(int16_t{12}), "12"},
        {2, Variant(2.6), "3"},
        {2, Variant("42"), "42"},
        {2, Variant(true), nullptr},
        {2, Variant(int64_t{1} << 40), nullptr},
        {2, Variant(1e12), nullptr},
        {3, Variant(int32_t{7}), "7"},
        {3, Variant(2.3456), "2.35"},
        {5, Variant(int32_t{1}), nullptr},
        {7, Variant(int32_t{-5}), "-5"},
        {7, Variant(int32_t{40000}), nullptr},
        {7, Variant(1.5), nullptr},
        {8, Variant(int64_t{1} << 40), "1099511627776"},
        {8, Variant(int32_t{1}), nullptr},
        {9, Variant("memo text"), "memo text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldNo);
        // Refusal is checked by exception type and exact message; a put that returns normally is
        // reported as a failure.
        if (!c.expected) {
            try {
                store.PutFieldAsVariant(c.fieldNo, record.data(), c.value);
                ADD_FAILURE() << "accepted";
            } catch (const platform::EConvertError& e) {
                EXPECT_STREQ(e.what(), "Cannot convert type");
            }
            continue;
        }
        store.PutFieldAsVariant(c.fieldNo, record.data(), c.value);
        // MEMO's text lives in its blob, so it is read there and not through the variant getter.
        if (c.fieldNo == 9)
            EXPECT_EQ(store.GetBlob(9, record.data())->AsString(), c.expected);
        else if (c.fieldNo == 3)  // the text of a float follows the user's decimal separator
            EXPECT_DOUBLE_EQ(Get(3).AsDouble(), std::strtod(c.expected, nullptr));
        else
            EXPECT_EQ(Get(c.fieldNo).AsString(), c.expected);
    }
    // A null variant clears the field rather than storing zero.
    store.PutFieldAsVariant(2, record.data(), Variant::Null());
    EXPECT_TRUE(Get(2).IsNull());
}

// A float put into an integer field rounds to the nearest, halves to the even one, whatever
// rounding the thread runs under (rounding in the current mode gave 2 for 2.7 toward zero).
TEST_F(RecordStore, FloatsPutIntoIntegersRoundToTheNearestInEveryRoundingMode) {
    const struct {
        const char* rounding;
        // Each environment pairs a control word for each unit and sets the same rounding mode in
        // both.
        host::FloatingPointEnvironment environment;  // both units round the same way
    } modes[] = {
        {"to nearest", {0x037F, 0x1F80}},
        {"toward zero", {0x0F7F, 0x7F80}},
        {"down", {0x077F, 0x3F80}},
        {"up", {0x0B7F, 0x5F80}},
    };
    const struct {
        double value;
        const char* stored;
    } cases[] = {{2.7, "3"}, {-2.7, "-3"}, {2.5, "2"}, {3.5, "4"}, {-0.5, "0"}, {2147483647.4, "2147483647"}};
    for (const auto& mode : modes)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.value << " rounding " << mode.rounding);
            const Variant value(c.value);
            // StateAfter runs the put under the given environment, so only the conversion sees the
            // changed rounding mode.
            host::StateAfter(mode.environment, [&] { store.PutFieldAsVariant(2, record.data(), value); });
            EXPECT_EQ(Get(2).AsString(), c.stored);
        }
}

TEST_F(RecordStore, FieldNumbersOutsideTheRecordAreAssertions) {
    Variant value;
    bool isNull;
    // Field numbers are 1-based, so 0, negatives and one past the count are all out of range, and
    // every accessor must assert on them.
    for (int fieldNo : {0, -1, store.FieldCount() + 1}) {
        // The destination is nullptr here because the assertion comes before anything would be
        // written.
        EXPECT_THROW(store.GetField(fieldNo, record.data(), nullptr, isNull), EAssertionFailed);
        EXPECT_THROW(store.GetNull(fieldNo, record.data()), EAssertionFailed);
        EXPECT_THROW(store.SetNull(fieldNo, record.data(), true), EAssertionFailed);
        EXPECT_THROW(store.PutField(fieldNo, record.data(), "x"), EAssertionFailed);
        EXPECT_THROW(store.GetFieldAsVariant(fieldNo, record.data(), value), EAssertionFailed);
        EXPECT_THROW(store.PutFieldAsVariant(fieldNo, record.data(), Variant(1)), EAssertionFailed);
    }
    try {
        store.GetNull(99, record.data());
    } catch (const EAssertionFailed& e) {
        // The assertion carries the name of the unit that raised it.
        EXPECT_EQ(e.Unit(), "MemData");
    }
}

TEST_F(RecordStore, BlobFieldsGoThroughTheirBlob) {
    // N is not a blob field, so asking for its blob throws.
    EXPECT_THROW(store.GetBlob(2, record.data()), platform::Exception);
    store.PutFieldAsVariant(9, record.data(), Variant("abc"));
    // Writing 5 bytes at position 0 replaces the "abc" put just before, leaving a size of 5 rather
    // than 3.
    store.WriteBlob(9, record.data(), 0, 5, "hello");
    EXPECT_FALSE(store.GetNull(9, record.data()));
    EXPECT_EQ(store.GetBlobSize(9, record.data()), 5u);
    // Writing at position 5, the current end, appends, so the blob grows to 11 bytes.
    store.WriteBlob(9, record.data(), 5, 6, " world");
    // The buffer is zeroed so the 11 bytes read back form a terminated string.
    char buffer[16] = {};
    // A count of 0 reads the whole blob here and returns the number of bytes read.
    EXPECT_EQ(store.ReadBlob(9, record.data(), 0, 0, buffer), 11u);
    EXPECT_STREQ(buffer, "hello world");
    // A blob truncated to zero length reads as a null field.
    store.TruncateBlob(9, record.data(), 0);
    EXPECT_TRUE(store.GetNull(9, record.data()));
    // Cancelling the edit brings the value from before the first change back.
    store.CancelRecord(record.data());
    EXPECT_EQ(store.GetBlob(9, record.data())->AsString(), "abc");
}

TEST(RecordStoreObjects, ArrayTypesGiveAtMostAHundredElementDescriptors) {
    TestStore store({{"PHONES", dtArray}});
    // The array type declares 250 elements, more than the store will describe.
    auto* element = MakeType("NUM_LIST", dtArray, 250);
    AddAttribute(element, "ELEMENT", dtString, 20);
    auto* address = MakeType("ADDR_T", dtObject);
    AddAttribute(address, "CITY", dtString, 10);

    TFieldDesc* phones = store.Fields().Items(0);
    phones->SetObjectType(element);
    store.InitObjectFields(element, phones);
    // One parent descriptor plus MaxArrayItems element descriptors, so the declared 250 is capped.
    ASSERT_EQ(store.FieldCount(), 1 + MaxArrayItems);
    EXPECT_EQ(store.Fields().Items(1)->Name, "[0]");
    // An element's Name is only its index, while ActualName carries the parent's name as a prefix.
    EXPECT_EQ(store.Fields().Items(1)->ActualName, "PHONES[0]");
    EXPECT_EQ(store.Fields().Items(100)->ActualName, "PHONES[99]");
    // FieldNo is 1-based and counts the parent, so the 100th element, Items(100), is field 101.
    EXPECT_EQ(store.Fields().Items(100)->FieldNo, 101);
    EXPECT_EQ(store.Fields().Items(100)->ParentField, phones);

    TFieldDesc* addr = test::AddField(store, {"ADDR", dtObject});
    store.InitObjectFields(address, addr);
    // The lower-case path still finds ADDR.CITY, and an attribute has no room in the record, so
    // its Size is 0.
    EXPECT_EQ(store.FindField("addr.city")->Size, 0);
    // Both types are released at the end because the test holds a reference to each.
    element->Release();
    address->Release();
}

// An object value keeping its attributes by path, as text.
class MapObject : public TDBObject {
public:
    // Keys are attribute paths relative to the object, such as "CITY" or "PHONES[1]".
    std::map<std::string, std::string> values;
    void GetAttributeValue(const std::string& path, void* dest, bool& isNull) override {
        auto it = values.find(path);
        isNull = it == values.end();
        // With a null destination only the null state is reported.
        if (dest && !isNull) std::strcpy(static_cast<char*>(dest), it->second.c_str());
    }
    // A null value erases the path, so a later read reports the attribute as null.
    void SetAttributeValue(const std::string& path, const void* value) override {
        if (value)
            values[path] = static_cast<const char*>(value);
        else
            values.erase(path);
    }
};

TEST(RecordStoreObjects, AttributeFieldsLiveInTheirObject) {
    TestStore store({{"PERSON", dtObject}});
    auto* phones = MakeType("PHONES_T", dtArray, 2);
    AddAttribute(phones, "ELEMENT", dtString, 10);
    auto* person = MakeType("PERSON_T", dtObject);
    AddAttribute(person, "CITY", dtString, 10);
    AddAttribute(person, "PHONES", dtArray, 0, phones);
    // The attribute fields are added before Open, so the layout includes them.
    store.InitObjectFields(person, store.Fields().Items(0));
    store.Open();

    TRecordBuffer record = store.NewRecord();
    const int cityNo = store.FindField("PERSON.CITY")->FieldNo;
    const int phoneNo = store.FindField("PERSON.PHONES[1]")->FieldNo;
    // Until an object is attached, attributes read as null and a put asserts.
    EXPECT_TRUE(store.GetNull(cityNo, record.data()));  // no object yet
    EXPECT_THROW(store.PutField(cityNo, record.data(), "Omsk"), EAssertionFailed);

    auto* value = NewShared<MapObject>();
    // The object field's slot at the start of the record holds the object pointer, which is copied
    // in directly.
    std::memcpy(record.data(), &value, sizeof(value));
    // The object field must also be marked not null before its attributes can be reached.
    store.SetNull(1, record.data(), false);
    store.PutField(cityNo, record.data(), "Omsk");
    store.PutField(phoneNo, record.data(), "123");
    EXPECT_EQ(value->values["CITY"], "Omsk");
    EXPECT_EQ(value->values["PHONES[1]"], "123");
    Variant read;
    store.GetFieldAsVariant(phoneNo, record.data(), read);
    EXPECT_EQ(read.AsString(), "123");
    // Putting nullptr removes the attribute from the object, so it reads as null again.
    store.PutField(cityNo, record.data(), nullptr);
    EXPECT_TRUE(store.GetNull(cityNo, record.data()));
    value->Release();
    person->Release();
    phones->Release();
}

// Attributes have no room in the record (Size 0): a text put through a variant is
// limited by the attribute's declared length instead.
TEST(RecordStoreObjects, VariantTextsReachAttributesUpToTheirLength) {
    TestStore store({{"PERSON", dtObject}});
    auto* person = MakeType("PERSON_T", dtObject);
    AddAttribute(person, "CITY", dtString, 6);
    store.InitObjectFields(person, store.Fields().Items(0));
    store.Open();
    TRecordBuffer record = store.NewRecord();
    auto* value = NewShared<MapObject>();
    std::memcpy(record.data(), &value, sizeof(value));
    store.SetNull(1, record.data(), false);
    const int cityNo = store.FindField("PERSON.CITY")->FieldNo;

    const struct {
        const char* put;
        const char* stored;
    } cases[] = {{"Omsk", "Omsk"}, {"Tomsk", "Tomsk"}, {"Novosibirsk", "Novosi"}};
    for (const auto& c : cases) {
        store.PutFieldAsVariant(cityNo, record.data(), Variant(std::string(c.put)));
        EXPECT_EQ(value->values["CITY"], c.stored) << c.put;
        Variant read;
        store.GetFieldAsVariant(cityNo, record.data(), read);
        EXPECT_EQ(read.AsString(), c.stored) << c.put;
    }
    value->Release();
    person->Release();
}

// Records the life-cycle calls a store receives; fails where asked.
class LifeCycleStore : public TestStore {
public:
    LifeCycleStore() : TestStore({{"N", dtInteger}}) {}
    // Close in the destructor lets a test end with the store open.
    ~LifeCycleStore() override { Close(); }
    // Each overridden step appends its name, so a test can compare the exact call order.
    std::string log;
    bool failOpen = false;
    bool failClose = false;
    bool failUnprepare = false;

protected:
    void InternalPrepare() override { log += "prepare;"; }
    void InternalUnprepare() override {
        log += "unprepare;";
        if (failUnprepare) throw platform::Exception("unprepare failed");
    }
    void InternalOpen() override {
        log += "open;";
        if (failOpen) throw platform::Exception("open failed");
    }
    void InternalClose() override {
        log += "close;";
        if (failClose) throw platform::Exception("close failed");
    }
};

TEST(RecordStoreLifeCycle, CloseUndoesOnlyWhatOpenDid) {
    LifeCycleStore store;
    store.Open();
    store.Close();
    // Open on an unprepared store prepared it, so Close also unprepares it.
    EXPECT_EQ(store.log, "prepare;open;close;unprepare;");
    EXPECT_FALSE(store.Prepared());

    store.log.clear();
    store.Prepare();
    store.Open();
    store.Close();
    // A Prepare made by the caller outlives Close, so no unprepare is logged.
    EXPECT_EQ(store.log, "prepare;open;close;");
    EXPECT_TRUE(store.Prepared());
    // Unprepared here so the KeepPrepared case starts from the same state as the first case.
    store.Unprepare();

    store.log.clear();
    // KeepPrepared keeps a preparation made by Open itself after Close.
    store.KeepPrepared = true;
    store.Open();
    store.Close();
    EXPECT_TRUE(store.Prepared());
}

// A close that fails (a lost connection) still leaves the store closed and unprepared,
// and reports the first failure.
TEST(RecordStoreLifeCycle, AFailedCloseStillClosesAndUnprepares) {
    const struct {
        bool failClose, failUnprepare;
        const char* error;
    } cases[] = {{true, false, "close failed"}, {false, true, "unprepare failed"}, {true, true, "close failed"}};
    for (const auto& c : cases) {
        LifeCycleStore store;
        store.Open();
        store.failClose = c.failClose;
        store.failUnprepare = c.failUnprepare;
        try {
            store.Close();
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_FALSE(store.Active()) << c.error;
        EXPECT_FALSE(store.Prepared()) << c.error;
        // Unprepare still runs after a failed close.
        EXPECT_EQ(store.log, "prepare;open;close;unprepare;") << c.error;
        // The flags are cleared so the overrides no longer throw when the destructor calls Close.
        store.failClose = store.failUnprepare = false;
    }
}

TEST(RecordStoreLifeCycle, AFailedOpenLeavesTheStoreClosedAndUnprepared) {
    LifeCycleStore store;
    store.failOpen = true;
    EXPECT_THROW(store.Open(), platform::Exception);
    EXPECT_FALSE(store.Active());
    EXPECT_FALSE(store.Prepared());
    // A failed open is followed by unprepare and no close, since nothing was opened.
    EXPECT_EQ(store.log, "prepare;open;unprepare;");

    store.failOpen = false;
    // An incomplete filter expression also makes Open fail, and the store still ends closed and
    // unprepared.
    store.SetFilterText("N = ");
    EXPECT_THROW(store.Open(), platform::Exception);
    EXPECT_FALSE(store.Active());
    EXPECT_FALSE(store.Prepared());
}

}  // namespace
}  // namespace oracle
