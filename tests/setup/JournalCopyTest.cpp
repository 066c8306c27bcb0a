// The journal move's copy of the records in a scratch file: every record comes back as it
// went in, across the blocks the copy writes and reads at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/JournalCopy.h"

namespace {

using setrix::JournalCopy;
using setrix::JournalRecord;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(JournalCopy, GivesBackEveryRecordExactlyInItsOrder) {
    // Enough records for several blocks, with lines of every length up to the column's and
    // beyond, bytes of every value, and numbers to their last bit.
    std::vector<JournalRecord> records;
    for (int i = 0; i < 6000; ++i) {
        std::string line(static_cast<size_t>(i % 130), '\0');
        for (size_t c = 0; c < line.size(); ++c) line[c] = static_cast<char>((i + c) % 256);
        records.push_back({-693593.25 + i / 7.0, 4276001234567891.0 + 2 * i, 9999999999999998.0 - i,
                           -1e-300 * i, line});
    }
    JournalCopy copy;
    for (const JournalRecord& record : records) copy.Append(record);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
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
}

TEST(JournalCopy, AnEmptyCopyHasNoRecord) {
    JournalCopy copy;
    JournalRecord record;
    EXPECT_FALSE(copy.ReadNext(record));
    copy.Rewind();
    EXPECT_FALSE(copy.ReadNext(record));
}

}  // namespace
