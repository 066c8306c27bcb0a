/*
 * Keeps journal records in `files_` by serializing each into an in-memory block that is handed on
 * at about 64 KiB; Rewind hands on the rest and switches to reading for good, after which ReadNext
 * decodes records in the same field order. A record is Moment, Card, Client and Personnel as raw
 * bytes, a 32-bit line length, then the line.
 */
#include "setup/JournalCopy.h"

#include <algorithm>
#include <cstring>

namespace setrix {

namespace {

// Bytes written or read at a time.
constexpr size_t BlockSize = 64 * 1024;

}  // namespace

void JournalCopy::Append(const JournalRecord& record) {
    if (reading_) throw platform::EWriteError("The journal copy is being read");
    // The field order here must match ReadNext exactly, as the reader sizes the line by this
    // count.
    const uint32_t length = static_cast<uint32_t>(record.Line.size());
    Write(&record.Moment, sizeof record.Moment);
    Write(&record.Card, sizeof record.Card);
    Write(&record.Client, sizeof record.Client);
    Write(&record.Personnel, sizeof record.Personnel);
    Write(&length, sizeof length);
    Write(record.Line.data(), length);
    ++count_;
    // The check follows a whole record, so blocks can exceed BlockSize and split records; Read
    // refills mid-field.
    if (block_.size() >= BlockSize) Flush();
}

void JournalCopy::Rewind() {
    // A second Rewind skips the flush, since `block_` then holds data read back, not unwritten
    // records.
    if (!reading_) Flush();
    reading_ = true;
    files_.Rewind();
    block_.clear();
    blockPosition_ = 0;
    read_ = 0;
}

bool JournalCopy::ReadNext(JournalRecord& record) {
    // Reading stops at the count of appended records, not at the end of the stored bytes.
    if (!reading_ || read_ == count_) return false;
    uint32_t length = 0;
    Read(&record.Moment, sizeof record.Moment);
    Read(&record.Card, sizeof record.Card);
    Read(&record.Client, sizeof record.Client);
    Read(&record.Personnel, sizeof record.Personnel);
    Read(&length, sizeof length);
    record.Line.resize(length);
    Read(record.Line.data(), length);
    ++read_;
    return true;
}

void JournalCopy::Write(const void* data, size_t size) { block_.append(static_cast<const char*>(data), size); }

void JournalCopy::Flush() {
    if (!block_.empty()) files_.Append(block_.data(), block_.size());
    block_.clear();
}

void JournalCopy::Read(void* data, size_t size) {
    char* to = static_cast<char*>(data);
    while (size > 0) {
        if (blockPosition_ == block_.size()) {
            block_.resize(BlockSize);
            block_.resize(files_.Read(block_.data(), BlockSize));
            blockPosition_ = 0;
            // Running out of stored bytes inside a record throws.
            if (block_.empty()) throw platform::EReadError("Stream read error");
        }
        const size_t part = std::min(size, block_.size() - blockPosition_);
        std::memcpy(to, block_.data() + blockPosition_, part);
        blockPosition_ += part;
        to += part;
        size -= part;
    }
}

}  // namespace setrix
