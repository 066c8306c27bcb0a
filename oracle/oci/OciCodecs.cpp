/*
 * Builds the text forms of Oracle ROWIDs from raw bytes and converts the 7-byte Oracle DATE to and
 * from the runtime's date-time and milliseconds. Each ROWID layout is read with the byte-order
 * helpers, and RowIdText then picks the extended base-64 form or the restricted dotted-hex form.
 * Decoding a DATE goes through OraDateStamp, which rejects impossible parts. Encoding splits a
 * date-time into its parts and stores each with its offset.
 */
#include "oracle/oci/OciCodecs.h"

#include <cmath>
#include <cstdio>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace oracle {

namespace {

uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little32 assembles the value from single bytes, so swapping it gives the big-endian reading on
// any host.
uint32_t Big32(const uint8_t* p) { return Swap32(Little32(p)); }
uint16_t Big16(const uint8_t* p) { return Swap16(Little16(p)); }

std::string RestrictedText(uint32_t file, uint32_t block, uint32_t row) {
    char text[32];
    // The order is block.row.file in hex, padded but not cut: block 0x1A, row 2, file 5 gives
    // "0000001A.0002.0005".
    std::snprintf(text, sizeof text, "%08lX.%04lX.%04lX", static_cast<unsigned long>(block),
                  static_cast<unsigned long>(row), static_cast<unsigned long>(file));
    return text;
}

}  // namespace

std::string IntToSym(uint32_t value, int width) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each 6-bit group is prepended, so the most significant digit ends up first: 65 = 1*64+1
    // gives "BB". A value of 0 leaves the text empty, and padding alone fills it.
    for (; value != 0; value >>= 6) text.insert(text.begin(), digits[value & 63]);
    // Text longer than width is kept whole, not truncated.
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), 'A');
    return text;
}

std::string RowIdText(uint32_t object, uint32_t file, uint32_t block, uint32_t row) {
    if (object == 0) return RestrictedText(file, block, row);
    // The widths 6, 3, 6 and 3 give 18 characters whenever each number fits.
    return IntToSym(object, 6) + IntToSym(file, 3) + IntToSym(block, 6) + IntToSym(row, 3);
}

// The numbers are read as stored; block and row numbers with a zero low byte are genuine.
std::string RowId7ToText(const uint8_t* bytes) {
    // The object is at bytes 0-3, the file at 4-5 and the block at 7-10; byte 6 is not read.
    const uint32_t object = Little32(bytes), file = Little16(bytes + 4), block = Little32(bytes + 7);
    const uint32_t row = Little32(bytes + 11);
    if (object == 0) return RestrictedText(file, block, row & 0xFFFF);
    return RowIdText(object, file, block, row & 0xFFFFFF);
}

std::string RowId80ToText(const uint8_t* bytes) {
    return RowIdText(Little32(bytes), Little16(bytes + 4), Little32(bytes + 8), Little16(bytes + 12));
}

std::string RowId81ToText(const uint8_t* bytes) {
    if (bytes == nullptr) return {};
    // The bytes are big-endian and byte 0 is skipped.
    return RowIdText(Big32(bytes + 1), Big16(bytes + 5), Big32(bytes + 7), Big16(bytes + 11));
}

platform::TTimeStamp OraDateStamp(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1) throw platform::EConvertError("Date before year 1: " + std::to_string(year));
    platform::EncodeTime(hour, minute, second, 0);  // refuses an impossible time
    platform::TTimeStamp stamp;
    stamp.Date = static_cast<int32_t>(platform::EncodeDate(year, month, day)) + platform::DateDelta;
    // The time is kept in milliseconds: 13:05:09 gives 47109 s, which is 47109000.
    stamp.Time = ((hour * 60 + minute) * 60 + second) * 1000;
    return stamp;
}

namespace {

platform::TTimeStamp StampOfOraDate(const uint8_t* date) {
    // Bytes 119,187,3,15,14,31,1 give year 1987, month 3, day 15, 13:30:00.
    return OraDateStamp((date[0] - 100) * 100 + date[1] - 100, date[2], date[3], date[4] - 1, date[5] - 1,
                        date[6] - 1);
}

}  // namespace

platform::TDateTime OraDateToDateTime(const uint8_t* date) {
    return platform::TimeStampToDateTime(StampOfOraDate(date));
}

double OraDateToMSecs(const uint8_t* date) {
    // Straight from the parts: whole seconds need no fraction of a day rounded back.
    return platform::TimeStampToMSecs(StampOfOraDate(date));
}

void DateTimeToOraDate(uint8_t* date, platform::TDateTime value) {
    int year, month, day, hour, minute, second, msec;
    platform::DecodeDate(value, year, month, day);
    platform::DecodeTime(value, hour, minute, second, msec);
    date[0] = static_cast<uint8_t>(year / 100 + 100);
    date[1] = static_cast<uint8_t>(year % 100 + 100);
    date[2] = static_cast<uint8_t>(month);
    date[3] = static_cast<uint8_t>(day);
    date[4] = static_cast<uint8_t>(hour + 1);
    date[5] = static_cast<uint8_t>(minute + 1);
    date[6] = static_cast<uint8_t>(second + 1);
}

void MSecsToOraDate(uint8_t* date, double msecs) {
    // Rounding first lets 999.6 ms become 1000 and carry into the next second instead of being cut
    // off.
    DateTimeToOraDate(date, platform::TimeStampToDateTime(platform::MSecsToTimeStamp(std::round(msecs))));
}

uint16_t Swap16(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

uint32_t Swap32(uint32_t value) {
    // 0x11223344 becomes 0x44332211.
    return value << 24 | (value & 0xFF00) << 8 | (value >> 8 & 0xFF00) | value >> 24;
}

}  // namespace oracle
