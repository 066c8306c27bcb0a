// Bytes kept on disk in scratch files (TScratchFileStream) of several places in turn: when
// the file at work takes no more, the bytes go on in a new file of the next place, and they
// read back in their order as one run. A place is a folder; where one fills, another on
// another disk may still have room. The journal move's copy of the records (JournalCopy)
// lies in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace setrix {

class ScratchFileChain {
public:
    // The places in the order they are tried. The bytes begin in a new file of the first that
    // takes one: EFCreateError when none does.
    explicit ScratchFileChain(std::vector<std::wstring> places);
    ScratchFileChain(const ScratchFileChain&) = delete;
    ScratchFileChain& operator=(const ScratchFileChain&) = delete;

    // Adds the bytes at the end, all of them in one file. A file that takes no more keeps
    // what the earlier calls added, and the bytes go to a new file of the next place that
    // takes them; EWriteError when no place is left.
    void Append(const char* data, size_t size);
    // Reading starts again at the first byte.
    void Rewind();
    // Up to `size` bytes; the number read, 0 at the end.
    size_t Read(char* data, size_t size);

private:
    struct Segment {
        std::unique_ptr<platform::TScratchFileStream> File;
        // What the file holds of the run: a write that failed may have left a part of its
        // bytes after it.
        int64_t Size;
    };

    // A new file in the next place that takes one; false when none is left.
    bool StartSegment();

    std::vector<std::wstring> places_;
    size_t nextPlace_ = 0;
    std::vector<Segment> segments_;
    platform::AnsiString lastRefusal_;
    size_t readSegment_ = 0;
    int64_t readInSegment_ = 0;
};

}  // namespace setrix
