/*
 * Keeps one run of bytes across scratch files in the given places in turn. Append writes into the
 * last segment and, when a write fails, starts a new segment in the next place. Rewind and Read
 * then walk the segments in order, each only up to the size it recorded.
 */
#include "setup/ScratchFileChain.h"

#include <algorithm>
#include <utility>

namespace setrix {

ScratchFileChain::ScratchFileChain(std::vector<std::wstring> places) : places_(std::move(places)) {
    if (!StartSegment()) throw platform::EFCreateError(lastRefusal_);
}

bool ScratchFileChain::StartSegment() {
    // nextPlace_ only grows, so a place that refused a file or filled is never tried again; the
    // last refusal's message is what the constructor's exception carries.
    while (nextPlace_ < places_.size()) {
        try {
            segments_.push_back({std::make_unique<platform::TScratchFileStream>(places_[nextPlace_++]), 0});
            return true;
        } catch (const platform::EFCreateError& refusal) {
            lastRefusal_ = refusal.Message();
        }
    }
    return false;
}

void ScratchFileChain::Append(const char* data, size_t size) {
    for (;;) {
        Segment& last = segments_.back();
        try {
            last.File->WriteBuffer(data, static_cast<int32_t>(size));
            // Size grows only after the whole write succeeded, so a partly written buffer is never
            // counted.
            last.Size += static_cast<int64_t>(size);
            return;
        } catch (const platform::EWriteError&) {
            // The part of the bytes the file took gives its room back; reading stops before it
            // all the same.
            try {
                last.File->SetSize(last.Size);
            } catch (const platform::EStreamError&) {
            }
            // The EWriteError goes on when no place is left; otherwise the loop writes the whole
            // buffer again into the new last segment.
            if (!StartSegment()) throw;
        }
    }
}

void ScratchFileChain::Rewind() {
    readSegment_ = 0;
    readInSegment_ = 0;
    if (!segments_.empty()) segments_.front().File->SetPosition(0);
}

size_t ScratchFileChain::Read(char* data, size_t size) {
    while (readSegment_ < segments_.size()) {
        Segment& segment = segments_[readSegment_];
        const int64_t left = segment.Size - readInSegment_;
        if (left > 0) {
            // One call reads from one segment only, so it may return fewer bytes than asked before
            // the end.
            const int32_t got = segment.File->StreamRead(data, static_cast<int32_t>(std::min<int64_t>(size, left)));
            if (got <= 0) throw platform::EReadError("Stream read error");
            readInSegment_ += got;
            return static_cast<size_t>(got);
        }
        readInSegment_ = 0;
        // Each later file is set to its start as reading reaches it, since writing left its
        // position at its end.
        if (++readSegment_ < segments_.size()) segments_[readSegment_].File->SetPosition(0);
    }
    return 0;
}

}  // namespace setrix
