// The journal move's copy of the records in scratch files: every record comes back as it
// went in, across the blocks the copy writes and reads at a time and across the places it
// goes on in as each fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProductFiles.h"
#include "SetrixLibrary.h"
#include "platform/SysUtils.h"
#include "setup/JournalCopy.h"

namespace {

using platform::AnsiToWide;
using setrix::JournalCopy;
using setrix::JournalRecord;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records for at least that many bytes of the copy (each takes its four numbers, the line's
// length and the line), with lines of every length up to the column's and beyond, bytes of
// every value, and numbers to their last bit.
std::vector<JournalRecord> Records(size_t bytes) {
    std::vector<JournalRecord> records;
    for (int i = 0; bytes > 0; ++i) {
        std::string line(static_cast<size_t>(i % 130), '\0');
        for (size_t c = 0; c < line.size(); ++c) line[c] = static_cast<char>((i + c) % 256);
        records.push_back({-693593.25 + i / 7.0, 4276001234567891.0 + 2 * i, 9999999999999998.0 - i,
                           -1e-300 * i, line});
        bytes -= std::min(bytes, 4 * sizeof(double) + sizeof(uint32_t) + line.size());
    }
    return records;
}

void Append(JournalCopy& copy, const std::vector<JournalRecord>& records) {
    for (const JournalRecord& record : records) copy.Append(record);
}

void ExpectGivesBack(JournalCopy& copy, const std::vector<JournalRecord>& records) {
    copy.Rewind();
    JournalRecord back;
    for (const JournalRecord& record : records) {
        ASSERT_TRUE(copy.ReadNext(back));
        ASSERT_TRUE(SameBits(back.Moment, record.Moment));
        ASSERT_TRUE(SameBits(back.Card, record.Card));
        ASSERT_TRUE(SameBits(back.Client, record.Client));
        ASSERT_TRUE(SameBits(back.Personnel, record.Personnel));
        ASSERT_EQ(back.Line, record.Line);
    }
    EXPECT_FALSE(copy.ReadNext(back));
}

// The sizes of the folder's files.
std::vector<uint64_t> FileSizes(const std::string& folder) {
    std::vector<uint64_t> sizes;
    productfiles::ForEachEntry(folder, [&](const WIN32_FIND_DATAA& found) {
        sizes.push_back(uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
    });
    return sizes;
}

TEST(JournalCopy, GivesBackEveryRecordExactlyInItsOrder) {
    // Enough records for several blocks.
    const std::vector<JournalRecord> records = Records(600 * 1024);
    JournalCopy copy({platform::TemporaryFolder()});
    Append(copy, records);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        ExpectGivesBack(copy, records);
    }
}

TEST(JournalCopy, AnEmptyCopyHasNoRecord) {
    JournalCopy copy({platform::TemporaryFolder()});
    JournalRecord record;
    EXPECT_FALSE(copy.ReadNext(record));
    copy.Rewind();
    EXPECT_FALSE(copy.ReadNext(record));
}

// The copy begins in the first of its places that takes a file: a missing folder, or none
// named, is passed over. Where none takes one, there is no copy.
TEST(JournalCopy, BeginsInTheFirstPlaceThatTakesAFile) {
    const std::string root = TempDirectory();
    const std::wstring missing = AnsiToWide(root) + L"no such folder\\";
    const std::string place = TempDirectory(root);
    {
        JournalCopy copy({missing, std::wstring(), AnsiToWide(place)});
        const std::vector<JournalRecord> records = Records(100 * 1024);
        Append(copy, records);
        EXPECT_EQ(FileSizes(place).size(), 1u);
        ExpectGivesBack(copy, records);
    }
    EXPECT_TRUE(FileSizes(place).empty());
    EXPECT_THROW(JournalCopy({missing, std::wstring()}), platform::EFCreateError);
    EXPECT_THROW(JournalCopy({}), platform::EFCreateError);
    RemoveTree(root);
}

// Run by CTest with every file the process writes limited to SETRIX_FILE_SIZE_LIMIT bytes
// (tests/support/file-size-limit.sh): each place fills at that size, as places on one full
// disk do. A copy larger than one file may grow goes on in the next place and reads back
// whole in its order; where no place takes the rest, the copy takes no more. No file stays
// in any place once the copy is gone.
TEST(JournalCopy, DISABLED_GoesOnInTheNextPlaceAsEachFills) {
    const char* limitText = std::getenv("SETRIX_FILE_SIZE_LIMIT");
    ASSERT_NE(limitText, nullptr) << "run through file-size-limit.sh";
    const size_t limit = std::stoul(limitText);
    const std::string root = TempDirectory();
    const std::string places[] = {TempDirectory(root), TempDirectory(root), TempDirectory(root)};
    {
        JournalCopy copy({AnsiToWide(places[0]), AnsiToWide(places[1]), AnsiToWide(places[2])});
        const std::vector<JournalRecord> records = Records(limit + limit / 2);
        Append(copy, records);
        ExpectGivesBack(copy, records);
        const std::vector<uint64_t> first = FileSizes(places[0]);
        ASSERT_EQ(first.size(), 1u);
        // The part of the write that filled it was given back.
        EXPECT_LT(first[0], limit);
        EXPECT_EQ(FileSizes(places[1]).size(), 1u);
        EXPECT_TRUE(FileSizes(places[2]).empty());
    }
    for (const std::string& place : places) EXPECT_TRUE(FileSizes(place).empty()) << place;
    {
        JournalCopy copy({AnsiToWide(places[0]), AnsiToWide(places[1])});
        EXPECT_THROW(Append(copy, Records(2 * limit + limit / 2)), platform::EWriteError);
    }
    for (const std::string& place : places) EXPECT_TRUE(FileSizes(place).empty()) << place;
    RemoveTree(root);
}

}  // namespace
