/*
 * Implements the streams of Streams.h. TStream builds Size, the exact-count ReadBuffer and
 * WriteBuffer, and CopyFrom out of the three virtual operations each subclass fills. Memory
 * streams keep a position over a pointer and size set through SetPointer. TMemoryStream owns a
 * vector and calls SetPointer again whenever the vector may have moved. Handle streams pass reads,
 * writes and seeks to Win32, while TFileStream and TScratchFileStream keep ownership of the handle
 * in a THandleOwner and copy it into handle_ only once it is open.
 */
#include "Streams.h"

#include <algorithm>
#include <cstring>

namespace platform {

// ---- TStream ----

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot change"); }

// Seeks to the end to learn the length, then returns to where it was, so the caller's position is
// unchanged; on a handle stream each step is a system seek.
int64_t TStream::Size() {
    const int64_t here = Position();
    const int64_t size = Reposition(0, soEnd);
    Reposition(here, soBeginning);
    return size;
}

// Zero bytes is never an error; any short read, whether at the end of data or a failed call that
// answers 0, raises.
void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && StreamRead(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && StreamWrite(buffer, count) != count) throw EWriteError("Stream write error");
}

// With count 0 the source is rewound first, so a source already at its end still copies whole.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // The buffer is count+1 bytes up to 0xF001. For count 100000 the loop copies 61441 bytes, then
    // 38559.
    std::vector<char> chunk(static_cast<size_t>(std::min<int64_t>(count, 0xF000) + 1));
    while (count > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        count -= n;
    }
    return total;
}

// ---- memory streams ----

int32_t TCustomMemoryStream::StreamRead(void* buffer, int32_t count) {
    // Reads at or past the end, or at a negative position, answer 0 rather than failing.
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    const int64_t n = std::min<int64_t>(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TCustomMemoryStream::StreamWrite(const void*, int32_t) {
    throw EStreamError("Can't write to a read-only memory stream");
}

// Nothing is clamped here; StreamRead treats any out-of-range position as end of data.
int64_t TCustomMemoryStream::Reposition(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = size_ + offset; break;
    }
    return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& target) {
    if (size_ > 0) target.WriteBuffer(memory_, static_cast<int32_t>(size_));
}

// fmCreate makes or empties the file, which closes when the local stream leaves scope after the
// save.
void TCustomMemoryStream::SaveToFile(const AnsiString& path) {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

// A write past the end grows the vector, and resize zero-fills any gap: with size 4, position 6
// and 3 bytes, the data grows to 9 with bytes 4–5 zero. Growth may move the buffer, so SetPointer
// re-points the base's reader.
int32_t TMemoryStream::StreamWrite(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const int64_t end = position_ + count;
    if (end > static_cast<int64_t>(data_.size())) {
        data_.resize(static_cast<size_t>(end));
        SetPointer(data_.data(), end);
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

// A shrink pulls the position back to the new end so it never lies past the data; growing leaves
// it.
void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    data_.resize(static_cast<size_t>(size));
    SetPointer(data_.data(), size);
    if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    SetPointer(nullptr, 0);
    position_ = 0;
}

// Reads from the source's start whatever its position, sizing the buffer first so one ReadBuffer
// fills it; a short source raises EReadError.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    SetSize(size);
    position_ = 0;
    if (size > 0) source.ReadBuffer(data_.data(), static_cast<int32_t>(size));
}

void TMemoryStream::LoadFromFile(const AnsiString& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// ---- handle and file streams ----

int32_t THandleStream::StreamRead(void* buffer, int32_t count) {
    DWORD read = 0;
    // A failed system call reads as 0 bytes, which ReadBuffer turns into EReadError.
    if (count <= 0 || !ReadFile(handle_, buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
    return static_cast<int32_t>(read);
}

int32_t THandleStream::StreamWrite(const void* buffer, int32_t count) {
    DWORD written = 0;
    if (count <= 0 || !WriteFile(handle_, buffer, static_cast<DWORD>(count), &written, nullptr)) return 0;
    return static_cast<int32_t>(written);
}

int64_t THandleStream::Reposition(int64_t offset, TSeekOrigin origin) {
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    const DWORD method = origin == soBeginning ? FILE_BEGIN : origin == soCurrent ? FILE_CURRENT : FILE_END;
    // A failed seek answers -1 rather than raising, so Size can answer -1.
    if (!SetFilePointerEx(handle_, distance, &result, method)) return -1;
    return result.QuadPart;
}

// SetEndOfFile cuts or extends at the file pointer, so the pointer moves to size first. It returns
// to the old position only if that still lies inside the file; otherwise it stays at the new end.
void THandleStream::SetSize(int64_t size) {
    const int64_t here = Position();
    Reposition(size, soBeginning);
    if (!SetEndOfFile(handle_)) throw EStreamError("Stream size cannot change: " + SysErrorMessage(GetLastError()));
    if (here < size) Reposition(here, soBeginning);
}

namespace {

HANDLE OpenFileHandle(const AnsiString& path, uint16_t mode) {
    // An over-long path fails with the system's name-too-long code, so the constructor reports it
    // like any other open failure.
    if (!FitsFilePathLimit(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    if (mode == fmCreate)
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    static const DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    static const DWORD kShare[5] = {FILE_SHARE_READ | FILE_SHARE_WRITE, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE};
    // The low two bits pick the access entry, and bits 4–7 pick the share entry. For fmOpenRead |
    // fmShareDenyWrite, access is 0 (read) and share is 2 (FILE_SHARE_READ); fmShareCompat and
    // fmShareDenyNone both share read and write.
    const unsigned access = mode & 0x3;
    const unsigned share = (mode & 0xF0) >> 4;
    if (access > 2 || share > 4) return INVALID_HANDLE_VALUE;
    return CreateFileA(path.c_str(), kAccess[access], kShare[share], nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

// The base starts with an invalid handle because file_ is initialised after it.
TFileStream::TFileStream(const AnsiString& path, uint16_t mode)
    : THandleStream(INVALID_HANDLE_VALUE), file_(OpenFileHandle(path, mode)), path_(path) {
    if (!file_.Valid()) {
        const AnsiString reason = SysErrorMessage(GetLastError());
        if (mode == fmCreate) throw EFCreateError("Cannot create file " + path + ". " + reason);
        throw EFOpenError("Cannot open file " + path + ". " + reason);
    }
    handle_ = file_.Get();
}

std::wstring TemporaryFolder() {
    // The first call answers the length needed including the null, the second the length written
    // without it; a second result not below size means the path changed between calls.
    const DWORD size = GetTempPathW(0, nullptr);
    if (size == 0) return std::wstring();
    std::wstring folder(size, L'\0');
    const DWORD length = GetTempPathW(size, folder.data());
    if (length == 0 || length >= size) return std::wstring();
    folder.resize(length);
    return folder;
}

TScratchFileStream::TScratchFileStream(const std::wstring& folder) : THandleStream(INVALID_HANDLE_VALUE) {
    // An empty name would put the file in the current folder, which nobody chose.
    if (folder.empty()) throw EFCreateError("Cannot create file in no folder");
    const std::wstring base = folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L'\\';
    // The names are tried from a number of this moment on until one is free: made new (not
    // taken over from another program) and never shared.
    const UINT start = GetTickCount() ^ GetCurrentProcessId();
    // Starting at "exists" lets the loop run once. It goes on only while names are taken, and any
    // other error stops it. The 0x10000 tries cover each four-digit name once, wrapping through
    // the mask: a start of 0xFFFE tries FFFE, FFFF, 0000, and so on.
    DWORD error = ERROR_FILE_EXISTS;
    for (UINT attempt = 0; attempt < 0x10000 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
         ++attempt) {
        const AnsiString unique = IntToHex((start + attempt) & 0xFFFF, 4);
        const std::wstring path = base + L"setrix-scratch-" + std::wstring(unique.begin(), unique.end()) + L".tmp";
        file_.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file_.Valid()) {
            handle_ = file_.Get();
            path_ = path;
            return;
        }
        error = GetLastError();
    }
    // The reason given is the error of the last attempt.
    throw EFCreateError("Cannot create file in " + WideToAnsi(base) + ". " + SysErrorMessage(error));
}

// ---- resources ----

TResourceStream::TResourceStream(HMODULE module, const AnsiString& name, LPCSTR type) {
    // Each step runs only if the one before gave something, so any missing step ends in
    // EResNotFound.
    HRSRC info = FindResourceA(module, name.c_str(), type);
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw EResNotFound("Resource " + name + " not found");
    // Resource memory lives as long as the module; nothing to free.
    SetPointer(static_cast<const char*>(data), SizeofResource(module, info));
}

int32_t TResourceStream::StreamWrite(const void*, int32_t) {
    throw EStreamError("Can't write to a read-only resource stream");
}

AnsiString SysErrorMessage(DWORD code) {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    // Trailing line breaks, spaces and periods are trimmed because callers append the text after
    // their own ". ". An unknown code (n is 0) gives an empty string.
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' || buffer[n - 1] == '.'))
        --n;
    return AnsiString(buffer, n);
}

}  // namespace platform
