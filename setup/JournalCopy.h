// The card journal's records as the journal move sends them, copied into scratch files
// while the move holds the editor alias and read back one at a time once it has let the
// alias go: the move's memory then stays the same whatever the journal's length. The files
// hold each record's four numbers as their eight bytes and its text line after its length,
// some 40 bytes and the line each; only the current block of them is in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "setup/ScratchFileChain.h"

namespace setrix {

// One record of JOUR.SH as its row gets it.
struct JournalRecord {
    platform::TDateTime Moment;
    // The numbers go over as numbers: their text form has 15 digits, one short of a card
    // number's.
    double Card, Client, Personnel;
    platform::AnsiString Line;
};

class JournalCopy {
public:
    // An empty copy in a new scratch file of the first of the places (folders) that takes
    // one, going on in the later ones as each fills (ScratchFileChain): EFCreateError when
    // none takes a file.
    explicit JournalCopy(std::vector<std::wstring> places) : files_(std::move(places)) {}
    JournalCopy(const JournalCopy&) = delete;
    JournalCopy& operator=(const JournalCopy&) = delete;

    // Adds a record at the end; EWriteError when no place takes more.
    void Append(const JournalRecord& record);
    // Reading starts again at the first record (what Append left in memory is written
    // first); the copy takes no more records after.
    void Rewind();
    // The next record, in the order they were appended; false after the last.
    bool ReadNext(JournalRecord& record);

private:
    void Write(const void* data, size_t size);
    void Flush();
    void Read(void* data, size_t size);

    ScratchFileChain files_;
    // Appended bytes not written yet, or the block read last.
    std::string block_;
    size_t blockPosition_ = 0;
    uint32_t count_ = 0;
    uint32_t read_ = 0;
    bool reading_ = false;
};

}  // namespace setrix
