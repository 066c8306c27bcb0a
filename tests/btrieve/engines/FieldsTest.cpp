// Btrieve field types: the logical type of each Btrieve type, reading and writing values
// in their byte formats, and the settings that tolerate or refuse bad values.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "btrieve/engines/BtrieveEngineError.h"
#include "btrieve/engines/BtrieveFields.h"
#include "btrieve/engines/ConversionFunctions.h"
#include "platform/DateTime.h"
#include "tests/support/X87Precision.h"

using namespace btrieve;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test starts and ends with default settings and no conversion library, so a tolerance switch
// or a library loaded by one test never carries into the next.
class FieldsTest : public ::testing::Test {
protected:
    // Tests change the process-wide settings in place through BtrieveSettings(), so the defaults
    // are put back before each one.
    void SetUp() override {
        BtrieveSettings() = TBtrieveSettings{};
        // Freeing the conversion functions here keeps the tests that expect conversions to fail
        // from seeing a library an earlier test loaded.
        FreeConversionFunctions();
    }
    void TearDown() override {
        BtrieveSettings() = TBtrieveSettings{};
        // Restores the default DLL search path, undoing the folder that the conversion-library
        // test adds.
        SetDllDirectoryA(nullptr);
        FreeConversionFunctions();
    }

    // Reads a field as a double, with the field length taken from the byte count. The value starts
    // at -999, so a read that leaves it untouched shows up in a comparison. Callers who pass a
    // pointer also get the blank flag.
    static double ReadDouble(uint8_t type, const Bytes& bytes, int16_t decimals, bool* blank = nullptr) {
        double v = -999;
        bool b = false;
        ReadBtrieveField(type, static_cast<uint16_t>(bytes.size()), decimals, b, &v, bytes.data());
        if (blank) *blank = b;
        return v;
    }
    // The buffer is filled with 0xAA first, so any byte the writer skips stays 0xAA and makes the
    // comparison with the expected bytes fail.
    static Bytes WriteDouble(uint8_t type, size_t length, int16_t decimals, double v) {
        Bytes field(length, 0xAA);
        WriteBtrieveField(type, static_cast<uint16_t>(length), decimals, field.data(), &v);
        return field;
    }
    // The day count of a date, in the same form the date fields read and write, so expected values
    // need not be written as raw numbers.
    static int32_t DayOf(int y, int m, int d) {
        return platform::DateTimeToTimeStamp(platform::EncodeDate(y, m, d)).Date;
    }
};

// The conversions that compute, under either precision a host may keep the x87 unit at.
class FieldArithmetic : public FieldsTest, public testing::WithParamInterface<testsupport::X87Precision> {
    // The member is built when the fixture is constructed, before SetUp and the test body. The x87
    // precision therefore holds for the whole test and, as a scoped guard, is reset when the
    // fixture is destroyed.
    testsupport::ScopedX87Precision precision_{GetParam()};
};
// Every FieldArithmetic test runs once for each precision in kX87Precisions, and each run is named
// by its printed parameter.
INSTANTIATE_TEST_SUITE_P(X87, FieldArithmetic, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

// One row serves both directions: bytes is the input to a read and the expected output of a write
// of the same value.
struct NumberCase {
    uint8_t type;
    // The number of digits after the decimal point, passed as the decimals argument of read and
    // write.
    int16_t decimals;
    Bytes bytes;
    double value;
};

// Reads are compared within 1e-9, but writes must reproduce every byte, so each row is a round
// trip in both directions at the row's field length.
TEST_P(FieldArithmetic, NumberFormatsReadAndWrite) {
    const NumberCase cases[] = {
        {TypeDecimal, 2, {0x12, 0x34, 0x5D}, -123.45},
        {TypeDecimal, 2, {0x01, 0x25, 0x0F}, 12.5},
        {TypeMoney, 0, {0x00, 0x12, 0x5F}, 1.25},
        {TypeNumeric, 2, {'0', '0', '0', '1', '2', 'J'}, -1.21},
        {TypeNumeric, 0, {'0', '0', '1', '}'}, -10},
        {TypeNumeric, 1, {'0', '1', '2', 'C'}, 12.3},
        {TypeNumeric, 0, {'0', '0', '2', '0'}, 20},
        {TypeBFloat, 0, {0x00, 0x00, 0x00, 0x81}, 1.0},
        {TypeBFloat, 0, {0x00, 0x00, 0x80, 0x80}, -0.5},
        {TypeBFloat, 0, {0, 0, 0, 0, 0, 0, 0x20, 0x83}, 5.0},
        {TypeNumericSts, 1, {'0', '2', '5', '-'}, -2.5},
        {TypeNumericSts, 0, {'0', '4', '2', '+'}, 42},
        {TypeNumericSa, 0, {'1', '2', 'q'}, -121},
        {TypeCurrency, 0, {0x98, 0x3A, 0, 0, 0, 0, 0, 0}, 1.5},
        {TypeFloat, 0, {0x00, 0x00, 0x20, 0x40}, 2.5},
        {TypeFloat, 0, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -2.5},
        {TypeFloat, 0, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40}, 5.0},
        {exttype::DecimalFloat, 0, {0x41, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x12}, 12.5},
        {exttype::DecimalFloat, 0, {0xBF, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}, -0.25},
        {exttype::Real48, 0, {0x81, 0, 0, 0, 0, 0}, 1.0},
        {exttype::Real48, 0, {0x82, 0, 0, 0, 0, 0x80}, -2.0},
    };
    // The type is streamed into the failure message because several rows share a value.
    for (const auto& c : cases) {
        EXPECT_NEAR(ReadDouble(c.type, c.bytes, c.decimals), c.value, 1e-9) << int(c.type);
        EXPECT_EQ(WriteDouble(c.type, c.bytes.size(), c.decimals, c.value), c.bytes) << int(c.type) << " " << c.value;
    }
}

// Decimal digits read as the nearest double, and doubles written as their products with
// the scale round in doubles, whatever precision the x87 unit keeps: in its registers six
// decimals' quotient and product were rounded twice, to 64 bits and again to 53.
TEST_P(FieldArithmetic, DecimalDigitsAreTheNearestDoubleAndRoundAsDoubles) {
    // Unlike the previous table, reads here must equal the expected double exactly.
    const NumberCase cases[] = {
        {TypeDecimal, 6, {0x00, 0x02, 0x87, 0x7F}, 0.002877},
        {TypeDecimal, 6, {0x00, 0x02, 0x87, 0x7D}, -0.002877},
        {TypeNumeric, 6, {'0', '0', '0', '2', '8', '7', 'G'}, 0.002877},
        {TypeNumericSts, 6, {'0', '0', '2', '8', '7', '7', '+'}, 0.002877},
        {TypeNumericSa, 6, {'0', '0', '2', '8', '7', 'w'}, -0.002877},
        {TypeDecimal, 2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x5F}, 123.45},
        {TypeCurrency, 0, {0x7D, 0x0B, 0, 0, 0, 0, 0, 0}, 0.2941},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDouble(c.type, c.bytes, c.decimals), c.value) << int(c.type) << " " << c.value;
        EXPECT_EQ(WriteDouble(c.type, c.bytes.size(), c.decimals, c.value), c.bytes) << int(c.type) << " " << c.value;
    }
    // 0.1263665 is a hair below the tie: 126366.49999999999 millionths in doubles.
    EXPECT_EQ(WriteDouble(TypeDecimal, 4, 6, 0.1263665), (Bytes{0x01, 0x26, 0x36, 0x6F}));
    // The same below-the-tie value in a seven-character numeric field gives the digits 126366 with
    // the positive sign, not 126367.
    EXPECT_EQ(WriteDouble(TypeNumeric, 7, 6, 0.1263665), (Bytes{'0', '1', '2', '6', '3', '6', 'F'}));
    // Seventeen digits and an exponent bring every double back.
    for (const double v : {1.0 / 3, 0.1, -2.0 / 3 * 1e-5, 123456.789, -std::acos(-1.0), 1e60 / 7, 2.0 / 3 * 1e-12}) {
        // The written field is read back and must equal the input bit for bit, for values from
        // tiny to huge and of either sign.
        const Bytes field = WriteDouble(exttype::DecimalFloat, 10, 0, v);
        // The hexfloat output shows the exact bits of a double that failed to round-trip.
        EXPECT_EQ(ReadDouble(exttype::DecimalFloat, field, 0), v) << std::hexfloat << v;
    }
}

// Past the 19 digits 64 bits hold, the digits still read as the nearest double: gathered in
// a double and scaled by a power of ten they came out a unit or two in the last place off,
// and apart under each precision.
TEST_P(FieldArithmetic, DecimalsOfMoreDigitsThanSixtyFourBitsHoldAreTheNearestDouble) {
    // Each row carries more than 19 digits, more than a 64-bit integer holds; the expected doubles
    // are the nearest ones to those digits.
    const NumberCase cases[] = {
        {TypeDecimal, 20, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x3F},
         123.45678901234567890123},
        {TypeDecimal, 25, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x3D},
         -0.0012345678901234567890123},
        {TypeDecimal, 21,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x0F},
         123456789.012345678901234567890},
        {TypeDecimal, 20, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9F}, 1000.0},
        {TypeNumeric, 21, {'9', '8', '7', '6', '5', '4', '3', '2', '1', '0', '9', '8', '7', '6', '5', '4', '3', '2',
                           '1', '0', '9', '8', '7'}, 98.765432109876543210987},
    };
    // Only reads are checked for these rows. With more digits than a double keeps, writing them
    // back could not reproduce the bytes.
    for (const auto& c : cases)
        EXPECT_EQ(ReadDouble(c.type, c.bytes, c.decimals), c.value) << int(c.type) << " " << c.decimals;
    // Written, their digits are the product with the scale as doubles hold it: in the x87
    // unit's registers, rounded twice, it came out a unit in the last place apart
    // (36133393299999998083072 and 23498997700000003129344).
    const NumberCase written[] = {
        {TypeDecimal, 20, {0x36, 0x13, 0x33, 0x93, 0x30, 0x00, 0x00, 0x00, 0x22, 0x77, 0x37, 0x6F}, 361.333933},
        {TypeDecimal, 20, {0x23, 0x49, 0x89, 0x97, 0x69, 0x99, 0x99, 0x99, 0x89, 0x35, 0x04, 0x0F}, 234.989977},
    };
    // The expected bytes keep the digits of the double product itself, trailing noise included,
    // such as ...22773 and ...8935, not a clean 361.333933 or 234.989977.
    for (const auto& c : written)
        EXPECT_EQ(WriteDouble(c.type, c.bytes.size(), c.decimals, c.value), c.bytes) << c.value;
}

// A single blank flag is reused, and each read overwrites it. The zero decimal and numeric fields
// read as a real zero, while the all-zero currency field reads as blank.
TEST_F(FieldsTest, ZeroFieldsAndBlanks) {
    bool blank = false;
    EXPECT_EQ(ReadDouble(TypeDecimal, Bytes(3, 0), 2, &blank), 0.0);
    EXPECT_FALSE(blank);
    EXPECT_EQ(ReadDouble(TypeCurrency, Bytes(8, 0), 0, &blank), 0.0);
    EXPECT_TRUE(blank);
    EXPECT_EQ(ReadDouble(TypeNumeric, Bytes(4, 0), 0, &blank), 0.0);
    EXPECT_FALSE(blank);
    // An exponent of zero is zero, whatever the other bytes hold.
    EXPECT_EQ(ReadDouble(TypeBFloat, {0x12, 0x34, 0x56, 0x00}, 0), 0.0);
}

// The settings changed here stay in force for the rest of this test, so the later reads run with
// smallIntAsByte and integersShowAsZero both on.
TEST_F(FieldsTest, IntegersBySettings) {
    auto read16 = [](const Bytes& bytes, bool& blank) {
        int16_t v = 0;
        ReadBtrieveField(TypeInteger, static_cast<uint16_t>(bytes.size()), 0, blank, &v, bytes.data());
        return v;
    };
    bool blank = false;
    // With default settings, a one-byte integer is signed, so the byte 0xFF reads as -1.
    EXPECT_EQ(read16({0xFF}, blank), -1);
    BtrieveSettings().smallIntAsByte = true;
    // With smallIntAsByte on, the same byte reads unsigned, as 255.
    EXPECT_EQ(read16({0xFF}, blank), 255);
    EXPECT_EQ(read16({0x00, 0x00}, blank), 0);
    // Two zero bytes read as blank by default. With integersShowAsZero on, the next read reports a
    // plain zero instead.
    EXPECT_TRUE(blank);
    BtrieveSettings().integersShowAsZero = true;
    read16({0x00, 0x00}, blank);
    EXPECT_FALSE(blank);
    // Under smallIntAsByte, a one-byte integer maps to an unsigned 16-bit logical type.
    EXPECT_EQ(MapBtrieveType(TypeInteger, 1).type, fldtype::UInt16);

    // 8-byte integers keep all their bytes both ways.
    const int64_t big = (int64_t(1) << 40) + 7;
    Bytes field(8, 0);
    // The value 2^40 + 7 needs bytes above the lowest four, so a truncated write or read would
    // lose the 2^40 part.
    WriteBtrieveField(TypeInteger, 8, 0, field.data(), &big);
    int64_t back = 0;
    ReadBtrieveField(TypeInteger, 8, 0, blank, &back, field.data());
    EXPECT_EQ(back, big);
    const int16_t small = -2;
    Bytes one(1, 0);
    // A one-byte auto-increment field takes the low byte of the 16-bit value, so -2 is stored as
    // 0xFE.
    WriteBtrieveField(TypeAutoIncrement, 1, 0, one.data(), &small);
    EXPECT_EQ(one[0], 0xFE);
}

TEST_F(FieldsTest, TextFormats) {
    // The output buffer is filled with '#' and is 8 bytes longer than the field, which leaves the
    // reader room for its terminator. A blank read returns an empty string without looking at the
    // buffer.
    auto readText = [](uint8_t type, const Bytes& bytes, bool& blank) {
        std::vector<char> value(bytes.size() + 8, '#');
        ReadBtrieveField(type, static_cast<uint16_t>(bytes.size()), 0, blank, value.data(), bytes.data());
        return blank ? std::string() : std::string(value.data());
    };
    auto writeText = [](uint8_t type, size_t length, const char* text) {
        Bytes field(length, 0xAA);
        WriteBtrieveField(type, static_cast<uint16_t>(length), 0, field.data(), text);
        return field;
    };
    bool blank = false;
    // By default, a string field is padded to its full length with spaces, and the trailing spaces
    // are dropped on reading.
    EXPECT_EQ(writeText(TypeString, 5, "AB"), (Bytes{'A', 'B', ' ', ' ', ' '}));
    EXPECT_EQ(readText(TypeString, {'A', 'B', ' ', ' ', ' '}, blank), "AB");
    // The text ends at a NUL; control characters trail off like blanks, letters above 127 stay.
    EXPECT_EQ(readText(TypeString, {'A', ' ', 0, 'C', ' '}, blank), "A");
    EXPECT_EQ(readText(TypeString, {'A', 0xC0, '\t', ' ', '\r'}, blank), "A\xC0");
    EXPECT_EQ(readText(TypeString, {'A', 'B', 'C', 'D', 'E'}, blank), "ABCDE");
    // Text longer than the field is cut to the field length without an error, unlike numbers,
    // which are refused.
    EXPECT_EQ(writeText(TypeString, 3, "ABCDE"), (Bytes{'A', 'B', 'C'}));
    BtrieveSettings().stringPaddedSpaces = false;
    // With stringPaddedSpaces off, the padding is NUL bytes, and a field of only NULs then reads
    // as blank.
    EXPECT_EQ(writeText(TypeString, 5, "AB"), (Bytes{'A', 'B', 0, 0, 0}));
    readText(TypeString, Bytes(5, 0), blank);
    EXPECT_TRUE(blank);

    // A zstring keeps one byte for its NUL, so a 4-byte field holds three characters. Reading an
    // unterminated one also stops after length - 1 characters.
    EXPECT_EQ(writeText(TypeZString, 4, "ABCDE"), (Bytes{'A', 'B', 'C', 0}));
    EXPECT_EQ(readText(TypeZString, {'A', 'B', 'C', 'D'}, blank), "ABC");
    // An lstring's first byte holds the character count, so a 4-byte field holds at most three
    // characters.
    EXPECT_EQ(writeText(TypeLString, 4, "ABCDE"), (Bytes{3, 'A', 'B', 'C'}));
    EXPECT_EQ(readText(TypeLString, {2, 'A', 'B', 'Z'}, blank), "AB");
    // A length byte beyond the field reads only the field.
    EXPECT_EQ(readText(TypeLString, {200, 'A', 'B', 'C'}, blank), "ABC");
    // A NUL inside an lstring still ends the text, and trailing spaces within the counted length
    // are kept, unlike in a string field.
    EXPECT_EQ(readText(TypeLString, {3, 'A', 0, 'B'}, blank), "A");
    EXPECT_EQ(readText(TypeLString, {3, 'A', 'B', ' '}, blank), "AB ");
    // Writing a note field is refused with an engine error.
    EXPECT_THROW(writeText(TypeNote, 4, "x"), EBtrieveEngineError);
}

TEST_P(FieldArithmetic, DatesTimesAndStamps) {
    bool blank = false;
    int32_t day = -1;
    // The bytes give day 3, month 2, and then the year in two bytes, which matches DayOf(2001, 2,
    // 3).
    ReadBtrieveField(TypeDate, 4, 0, blank, &day, Bytes{3, 2, 0xD1, 0x07}.data());
    EXPECT_EQ(day, DayOf(2001, 2, 3));
    // An all-zero date reads as blank.
    ReadBtrieveField(TypeDate, 4, 0, blank, &day, Bytes(4, 0).data());
    EXPECT_TRUE(blank);
    ReadBtrieveField(TypeDate, 4, 0, blank, &day, Bytes{1, 13, 0xD1, 0x07}.data());  // month 13
    // An impossible month yields day 0 without an exception, while 31 February throws unless
    // readTolerant is set.
    EXPECT_EQ(day, 0);
    const Bytes february31{31, 2, 0xD1, 0x07};
    EXPECT_THROW(ReadBtrieveField(TypeDate, 4, 0, blank, &day, february31.data()), EBtrieveEngineError);
    BtrieveSettings().readTolerant = true;
    day = -1;
    ReadBtrieveField(TypeDate, 4, 0, blank, &day, february31.data());
    EXPECT_EQ(day, 0);

    Bytes date(4, 0);
    const int32_t when = DayOf(1999, 12, 31);
    WriteBtrieveField(TypeDate, 4, 0, date.data(), &when);
    EXPECT_EQ(date, (Bytes{31, 12, 0xCF, 0x07}));
    const int32_t refused = 0;
    // Day 0 cannot be written as a date unless writeTolerant is set, in which case the field
    // becomes all zeros.
    EXPECT_THROW(WriteBtrieveField(TypeDate, 4, 0, date.data(), &refused), EBtrieveEngineError);
    BtrieveSettings().writeTolerant = true;
    WriteBtrieveField(TypeDate, 4, 0, date.data(), &refused);
    EXPECT_EQ(date, Bytes(4, 0));

    // 13:14:15.160 gives 47655160 ms. It is stored lowest unit first: 16 hundredths, 15 seconds,
    // 14 minutes, 13 hours. Because 160 ms is a whole number of hundredths, the value reads back
    // exactly.
    const int32_t msecs = ((13 * 60 + 14) * 60 + 15) * 1000 + 160;
    Bytes time(4, 0);
    WriteBtrieveField(TypeTime, 4, 0, time.data(), &msecs);
    EXPECT_EQ(time, (Bytes{16, 15, 14, 13}));
    int32_t back = 0;
    ReadBtrieveField(TypeTime, 4, 0, blank, &back, time.data());
    EXPECT_EQ(back, msecs);

    // Time stamps: local time in, the same local time out, for a winter and a summer date.
    for (const int32_t d : {DayOf(2001, 1, 15), DayOf(2001, 7, 15)}) {
        // 86400000 is the number of milliseconds in a day, so the stamp is 10:00:01.234 on day d,
        // once for a winter date and once for a summer date.
        const double stamp = d * 86400000.0 + 3600000.0 * 10 + 1234;
        Bytes field(8, 0);
        WriteBtrieveField(TypeTimestamp, 8, 0, field.data(), &stamp);
        double read = 0;
        ReadBtrieveField(TypeTimestamp, 8, 0, blank, &read, field.data());
        EXPECT_EQ(read, stamp);
        EXPECT_FALSE(blank);
        Bytes real(8, 0);
        // The DateTimeFloat extended type must round-trip the same stamp as the timestamp type.
        WriteBtrieveField(exttype::DateTimeFloat, 8, 0, real.data(), &stamp);
        ReadBtrieveField(exttype::DateTimeFloat, 8, 0, blank, &read, real.data());
        EXPECT_EQ(read, stamp);
    }
    double zero = -1;
    // An all-zero timestamp reads as blank and sets the value to 0.
    ReadBtrieveField(TypeTimestamp, 8, 0, blank, &zero, Bytes(8, 0).data());
    EXPECT_TRUE(blank);
    EXPECT_EQ(zero, 0.0);
}

// A stamp's milliseconds times 10,000 pass the whole numbers a double holds: every
// millisecond of a few seconds on days from 1601 to 9999 comes back as it was written.
TEST_P(FieldArithmetic, StampsOfEveryMillisecondComeBackAsWritten) {
    bool blank = false;
    // The four days cover the range from 1601 to 9999, so large day counts are checked as well as
    // small ones.
    for (const int32_t d : {DayOf(1601, 1, 2), DayOf(2001, 1, 15), DayOf(2001, 7, 15), DayOf(9999, 12, 30)}) {
        int wrong = 0;
        double first = 0;
        // The loop covers 3000 consecutive milliseconds from 10:00 (36000000 ms). It counts
        // mismatches and keeps the first failing stamp for the message.
        for (int ms = 0; ms < 3000; ++ms) {
            const double stamp = d * 86400000.0 + 36000000.0 + ms;
            Bytes field(8, 0);
            WriteBtrieveField(TypeTimestamp, 8, 0, field.data(), &stamp);
            double read = 0;
            ReadBtrieveField(TypeTimestamp, 8, 0, blank, &read, field.data());
            if (read != stamp && wrong++ == 0) first = stamp;
        }
        // std::fixed prints the failing stamp in full, not in exponent form.
        EXPECT_EQ(wrong, 0) << "day " << d << ", first at " << std::fixed << first;
    }
}

// Runs in a process of its own whose time zone is central European time, which changes to
// daylight-saving time on the last Sunday of March at 02:00 and back on the last Sunday of
// October at 03:00 (CTest sets TZ for it). The stored value is UTC, whichever side of a
// change the local time lies on.
TEST_F(FieldsTest, DISABLED_StampsInADaylightSavingZone) {
    // The zone's Bias is in minutes, with UTC = local + Bias, so -60 means one hour ahead of UTC.
    // The DaylightBias of -60 adds another hour in summer.
    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    // The assertion's message names the TZ value the test needs, for a run made without it.
    ASSERT_EQ(zone.Bias, -60) << "run with TZ=CET-1CEST,M3.5.0,M10.5.0/3";
    ASSERT_EQ(zone.DaylightBias, -60);
    // Each case pairs a local time in 2001 with the UTC time that must be stored for it.
    struct Case {
        int day, month, hour, minute;           // local time, 2001
        int utcDay, utcMonth, utcHour, utcMinute;
    };
    // 25 March and 28 October 2001 are the last Sundays of those months. The case just before the
    // change back, at 01:30 summer time, lands on the previous day in UTC.
    const Case cases[] = {
        {15, 1, 10, 0, 15, 1, 9, 0},       // winter
        {15, 7, 10, 0, 15, 7, 8, 0},       // summer
        {25, 3, 1, 30, 25, 3, 0, 30},      // just before the change to summer time
        {25, 3, 3, 30, 25, 3, 1, 30},      // just after it
        {28, 10, 1, 30, 27, 10, 23, 30},   // before the change back
        {28, 10, 3, 30, 28, 10, 2, 30},    // after it
    };
    // Builds a millisecond stamp from a day count and a time of day, in the same form the field
    // writer takes.
    auto stampOf = [](int32_t day, int hour, int minute) { return day * 86400000.0 + (hour * 60 + minute) * 60000.0; };
    for (const Case& c : cases) {
        // Names the local date and time of the case in any failure inside the loop.
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + " " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        const double local = stampOf(DayOf(2001, c.month, c.day), c.hour, c.minute);
        Bytes field(8, 0);
        WriteBtrieveField(TypeTimestamp, 8, 0, field.data(), &local);
        int64_t stored = 0;
        std::memcpy(&stored, field.data(), 8);
        // 100-nanosecond units since the start of 1 January of year 1, UTC.
        const double utc = stampOf(DayOf(2001, c.utcMonth, c.utcDay) - 1, c.utcHour, c.utcMinute);
        // A factor of 10000 converts milliseconds to 100-nanosecond units.
        EXPECT_EQ(stored, static_cast<int64_t>(utc) * 10000);
        double read = 0;
        bool blank = true;
        ReadBtrieveField(TypeTimestamp, 8, 0, blank, &read, field.data());
        // Reading converts back, so the caller gets the local time it wrote, whichever side of a
        // change it lies on.
        EXPECT_EQ(read, local);
    }
}

// Values too large for their field throw, with no cut digits. 1234 needs four digits where a
// 2-byte decimal holds fewer, and 12.5 at two decimals is the digits 1250, four characters in a
// 3-byte numeric field. 1e300 is beyond the BFloat range.
TEST_P(FieldArithmetic, ValuesThatDoNotFitAreRefusedNotCut) {
    EXPECT_THROW(WriteDouble(TypeDecimal, 2, 0, 1234), EBtrieveEngineError);
    EXPECT_THROW(WriteDouble(TypeNumeric, 3, 2, 12.5), EBtrieveEngineError);
    EXPECT_THROW(WriteDouble(TypeBFloat, 4, 0, 1e300), EBtrieveEngineError);
    BtrieveSettings().writeTolerant = true;
    // writeTolerant only stops the exception; what it writes is not checked here.
    EXPECT_NO_THROW(WriteDouble(TypeDecimal, 2, 0, 1234));
}

// The float written is rounded to seven significant digits and also to seven decimals. For
// example, 0.000012345678 keeps only 0.0000123, and -0.000000049 becomes zero.
TEST_P(FieldArithmetic, FourByteFloatsKeepSevenDigitsAndAtMostSevenDecimals) {
    struct Case {
        double written;
        float stored;
    };
    const Case cases[] = {
        {1.23456789, 1.234568f},
        {-2.5, -2.5f},
        {123456789.0, 123456800.0f},
        {0.1234567891, 0.1234568f},
        {0.000012345678, 0.0000123f},
        {-0.000000049, 0.0f},
        {0.00000005, 0.0000001f},
    };
    for (const Case& c : cases) {
        const Bytes field = WriteDouble(TypeFloat, 4, 0, c.written);
        float stored = -1;
        // memcpy reads the stored float bit for bit, not through another conversion.
        std::memcpy(&stored, field.data(), 4);
        EXPECT_EQ(stored, c.stored) << c.written;
    }
    EXPECT_THROW(WriteDouble(TypeFloat, 4, 0, 1e300), EBtrieveEngineError);
    BtrieveSettings().writeTolerant = true;
    // A value out of float range is refused, and under writeTolerant the field is written as
    // zeros.
    EXPECT_EQ(WriteDouble(TypeFloat, 4, 0, 1e300), Bytes(4, 0));
}

// The conversion library is not loaded here, so these types still map to logical types, but
// reading them throws.
TEST_F(FieldsTest, OtherProductsFormatsNeedTheConversionLibrary) {
    const Bytes field{1, 2, 3, 4};
    bool blank = false;
    int32_t day = -1;
    for (uint8_t type : {exttype::MagicDate, exttype::CTime, exttype::YYYYMMDD}) {
        EXPECT_EQ(MapBtrieveType(type, 4).type, fldtype::Date);
        EXPECT_THROW(ReadBtrieveField(type, 4, 0, blank, &day, field.data()), EBtrieveEngineError);
    }
    for (uint8_t type : {exttype::TasProTime, exttype::MagicTime}) EXPECT_EQ(MapBtrieveType(type, 4).type, fldtype::Time);
    try {
        ReadBtrieveField(exttype::MagicDate, 4, 0, blank, &day, field.data());
    } catch (const EBtrieveEngineError& e) {
        // The native text of the error raised for a format that has no conversion.
        EXPECT_EQ(e.GetNativeText(), "Btrieve Error 2999.");
    }
    BtrieveSettings().readTolerant = true;
    BtrieveSettings().writeTolerant = true;
    // With both tolerance settings on, a failed read yields day 0 and a failed write raises
    // nothing. An all-zero field still reads as blank.
    ReadBtrieveField(exttype::MagicDate, 4, 0, blank, &day, field.data());
    EXPECT_EQ(day, 0);
    Bytes out(4, 0);
    const int32_t when = DayOf(2001, 2, 3);
    EXPECT_NO_THROW(WriteBtrieveField(exttype::MagicDate, 4, 0, out.data(), &when));
    ReadBtrieveField(exttype::MagicDate, 4, 0, blank, &day, Bytes(4, 0).data());
    EXPECT_TRUE(blank);
}

TEST_F(FieldsTest, OtherProductsFormatsThroughTheConversionLibrary) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    // The library is looked for in a conversion-library folder beside the test executable, which
    // is added to the DLL search path. TearDown then resets that path.
    folder = folder.substr(0, folder.rfind('\\')) + "\\conversion-library";
    SetDllDirectoryA(folder.c_str());
    ASSERT_TRUE(GetConversionFunctions().Loaded());
    // An empty list of missing entries means every entry was found in the library.
    EXPECT_EQ(GetConversionFunctions().MissingEntries(), "");
    bool blank = false;
    int32_t day = 0;
    ReadBtrieveField(exttype::YYYYMMDD, 8, 0, blank, &day, reinterpret_cast<const uint8_t*>("20010203"));
    EXPECT_EQ(day, DayOf(2001, 2, 3));
    const int32_t newYear = DayOf(1999, 12, 31);
    Bytes text(8, 0);
    WriteBtrieveField(exttype::YYYYMMDD, 8, 0, text.data(), &newYear);
    EXPECT_EQ(std::string(text.begin(), text.end()), "19991231");
    // Six digits: the terminator the entry writes stays out of the record.
    Bytes shortText(8, '#');
    const int32_t inFebruary = DayOf(2001, 2, 3);
    WriteBtrieveField(exttype::YYMMDD, 6, 0, shortText.data(), &inFebruary);
    EXPECT_EQ(std::string(shortText.begin(), shortText.end()), "010203##");
    // Day counts go with the day base of their type.
    const int32_t five = 5;
    // The same day count of 5 means 5 January 2001 for MagicDate2 but cannot be read as a
    // MagicDate.
    ReadBtrieveField(exttype::MagicDate2, 4, 0, blank, &day, reinterpret_cast<const uint8_t*>(&five));
    EXPECT_EQ(day, DayOf(2001, 1, 5));
    EXPECT_THROW(ReadBtrieveField(exttype::MagicDate, 4, 0, blank, &day, reinterpret_cast<const uint8_t*>(&five)),
                 EBtrieveEngineError);
    // A MagicTime value counts hundredths of a second: 4500 reads as 45000 ms and writes back as
    // 4500.
    const uint32_t hundredths = 4500;
    int32_t msecs = 0;
    ReadBtrieveField(exttype::MagicTime, 4, 0, blank, &msecs, reinterpret_cast<const uint8_t*>(&hundredths));
    EXPECT_EQ(msecs, 45000);
    uint32_t back = 0;
    WriteBtrieveField(exttype::MagicTime, 4, 0, reinterpret_cast<uint8_t*>(&back), &msecs);
    EXPECT_EQ(back, hundredths);
    // The Currency extended type stores an integer count of ten-thousandths: 15000 reads as 1.5,
    // and 2.25 writes as 22500.
    const int64_t units = 15000;
    EXPECT_EQ(ReadDouble(exttype::Currency, Bytes(reinterpret_cast<const uint8_t*>(&units),
                                                  reinterpret_cast<const uint8_t*>(&units) + 8), 0), 1.5);
    const Bytes written = WriteDouble(exttype::Currency, 8, 0, 2.25);
    int64_t stored = 0;
    std::memcpy(&stored, written.data(), 8);
    EXPECT_EQ(stored, 22500);
    // An entry that fails ends as a failed conversion.
    EXPECT_THROW(WriteDouble(exttype::TasProNum, 6, 2, 1.0), EBtrieveEngineError);
}

// The expected logical type, unit count and subtype for a Btrieve type at a given field length.
struct TypeCase {
    uint8_t type;
    uint16_t length;
    uint16_t logical;
    int16_t units;
    uint16_t subType;
};

// Length changes the result. A string up to 255 bytes is a zstring, and at 256 it becomes a memo
// blob. An lstring or a long note loses one unit to its length or terminator byte. A 3-byte
// integer and type 100 map to Unknown.
TEST_F(FieldsTest, LogicalTypeOfEachBtrieveType) {
    const TypeCase cases[] = {
        {TypeString, 255, fldtype::ZString, 255, 0},    {TypeString, 256, fldtype::Blob, 255, fldsubtype::Memo},
        {TypeInteger, 1, fldtype::Int16, 2, 0},         {TypeInteger, 8, fldtype::Int64, 8, 0},
        {TypeInteger, 3, fldtype::Unknown, 3, 0},       {TypeDecimal, 5, fldtype::Float, 5, 0},
        {TypeMoney, 6, fldtype::Float, 6, fldsubtype::Money},
        {TypeLogical, 1, fldtype::Bool, 4, 0},          {TypeLString, 11, fldtype::ZString, 10, 0},
        {TypeZString, 1, fldtype::Bytes, 1, 0},         {TypeZString, 256, fldtype::ZString, 255, 0},
        {TypeZString, 257, fldtype::Blob, 256, fldsubtype::Memo},
        {TypeNote, 1, fldtype::Bytes, 1, 0},            {TypeNote, 100, fldtype::Blob, 99, fldsubtype::Memo},
        {TypeUnsignedBinary, 1, fldtype::UInt16, 2, 0}, {TypeUnsignedBinary, 6, fldtype::Bytes, 6, 0},
        {TypeUnsignedBinary, 8, fldtype::UInt64, 8, 0}, {TypeAutoIncrement, 4, fldtype::Int32, 4, fldsubtype::AutoInc},
        {TypeCurrency, 8, fldtype::Float, 8, fldsubtype::Money},
        {TypeTimestamp, 8, fldtype::Timestamp, 8, 0},   {exttype::Currency, 8, fldtype::Float, 8, fldsubtype::Money},
        {exttype::Real48, 6, fldtype::Float, 6, 0},     {100, 4, fldtype::Unknown, 4, 0},
    };
    for (const auto& c : cases) {
        const TLogicalType t = MapBtrieveType(c.type, c.length);
        EXPECT_EQ(t.type, c.logical) << int(c.type) << "/" << c.length;
        EXPECT_EQ(t.units, c.units) << int(c.type) << "/" << c.length;
        EXPECT_EQ(t.subType, c.subType) << int(c.type) << "/" << c.length;
    }
}

TEST_F(FieldsTest, DictionaryRecordsBecomeDescriptors) {
    // Builds a 32-byte dictionary record: a 20-character space-padded name at offset 4, the type
    // at 24, the field offset at 25, the size at 27 and the decimals at 29.
    auto record = [](const char* name, uint8_t type, uint16_t offset, uint16_t size, uint8_t dec) {
        Bytes r(32, 0);
        std::memset(r.data() + 4, ' ', 20);
        std::memcpy(r.data() + 4, name, std::strlen(name));
        r[24] = type;
        std::memcpy(r.data() + 25, &offset, 2);
        std::memcpy(r.data() + 27, &size, 2);
        r[29] = dec;
        return r;
    };
    // The second argument becomes fieldNumber. A 300-byte string becomes a memo blob with 299
    // units.
    const TEngineFieldDesc memo = DictFieldToDesc(record("Notes", TypeString, 10, 300, 0).data(), 3);
    EXPECT_EQ(memo.fieldNumber, 3);
    EXPECT_STREQ(memo.name, "Notes");
    EXPECT_EQ(memo.fieldType, fldtype::Blob);
    EXPECT_EQ(memo.subType, fldsubtype::Memo);
    EXPECT_EQ(memo.units1, 299);
    EXPECT_EQ(memo.offset, 10);
    EXPECT_EQ(memo.length, 300);
    // The same 300-byte string under the names Pic111 and Raw222 gets the Graphic and Binary
    // subtypes, and the graphic has 0 units.
    const TEngineFieldDesc graphic = DictFieldToDesc(record("Pic111", TypeString, 0, 300, 0).data(), 1);
    EXPECT_EQ(graphic.subType, fldsubtype::Graphic);
    EXPECT_EQ(graphic.units1, 0);
    EXPECT_EQ(DictFieldToDesc(record("Raw222", TypeString, 0, 300, 0).data(), 1).subType, fldsubtype::Binary);
    // A 6-byte decimal with 2 decimals becomes a float with 2 in units2. The test also expects
    // valCheck 2 and rights 3.
    const TEngineFieldDesc amount = DictFieldToDesc(record("Amount", TypeDecimal, 4, 6, 2).data(), 2);
    EXPECT_EQ(amount.fieldType, fldtype::Float);
    EXPECT_EQ(amount.units2, 2);
    EXPECT_EQ(amount.valCheck, 2);
    EXPECT_EQ(amount.rights, 3);
}

}  // namespace
