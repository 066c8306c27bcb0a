#include "TextFile.h"

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace platform {

namespace {

THandleOwner OpenForReading(const AnsiString& path) {
    CheckFilePathLimit(path);
    THandleOwner h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        const DWORD err = GetLastError();
        throw EInOutError("Cannot open file \"" + path + "\" (error " + IntToStr(err) + ")", err);
    }
    return h;
}

[[noreturn]] void WriteFailed(const AnsiString& path, DWORD err) {
    throw EInOutError("Cannot write file \"" + path + "\" (error " + IntToStr(err) + ")", err);
}

// The directory of a path, as the file system resolves it, with its trailing backslash.
AnsiString DirectoryOf(const AnsiString& path) {
    char full[MAX_PATH];
    char* name = nullptr;
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, &name);
    if (n == 0 || n >= sizeof full || !name) WriteFailed(path, n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return AnsiString(full, name - full);
}

// The file a new one is to replace, and what it hands on to that one. Only a file the caller
// may write itself is replaced: the new file in its place belongs to the caller, whoever
// owned the old one. The system's own check decides (opening it for writing): its
// permissions, its owner's rights, a read-only attribute, another program holding it open
// and letting no one else write.
class TReplacedFile {
public:
    explicit TReplacedFile(const AnsiString& path) : path_(path), attributes_(GetFileAttributesA(path.c_str())) {
        if (attributes_ == INVALID_FILE_ATTRIBUTES) return;  // a new file: nothing to hand on
        if (attributes_ & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) WriteFailed(path, ERROR_ACCESS_DENIED);
        const THandleOwner writable(CreateFileA(path.c_str(), FILE_WRITE_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!writable.Valid()) WriteFailed(path, GetLastError());
        // Permissions that cannot be read are not kept; a file without any (a null list) has
        // none to keep.
        PSECURITY_DESCRIPTOR security = nullptr;
        if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl_,
                                  nullptr, &security) == ERROR_SUCCESS)
            security_.reset(security);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (security_ && GetSecurityDescriptorControl(security_.get(), &control, &revision))
            protected_ = (control & SE_DACL_PROTECTED) != 0;
    }

    // Gives the new file the old one's attributes and permissions, before it takes the old
    // one's name. A file that cannot get the permissions is not put in place: its text
    // would be open to more than the old file's.
    void HandOn(const AnsiString& newPath) const {
        if (attributes_ == INVALID_FILE_ATTRIBUTES) return;
        const DWORD kept = attributes_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept) SetFileAttributesA(newPath.c_str(), kept);
        if (!security_ || !dacl_) return;
        // Through the older call: Wine answers the newer ones with success and leaves the
        // file as it was.
        if (!SetFileSecurityA(newPath.c_str(),
                              DACL_SECURITY_INFORMATION |
                                  (protected_ ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
                              security_.get()))
            WriteFailed(path_, GetLastError());
    }

private:
    struct LocalFreer {
        void operator()(void* memory) const { LocalFree(memory); }
    };

    AnsiString path_;
    DWORD attributes_;
    std::unique_ptr<void, LocalFreer> security_;
    PACL dacl_ = nullptr;  // inside security_
    bool protected_ = false;
};

// A new file beside the one it is to replace; deleted again unless it took that one's place.
class TReplacement {
public:
    explicit TReplacement(AnsiString target) : target_(std::move(target)) {
        char path[MAX_PATH];
        if (!GetTempFileNameA(DirectoryOf(target_).c_str(), "stx", 0, path)) WriteFailed(target_, GetLastError());
        path_ = path;
    }
    ~TReplacement() {
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    // Writes the contents and waits until they are on the disk.
    void Write(const AnsiString& contents) {
        THandleOwner file(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) WriteFailed(target_, GetLastError());
        for (size_t done = 0; done < contents.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1 << 20));
            DWORD written = 0;
            // A short write leaves the rest to the next one, which tells why it cannot go on.
            if (!WriteFile(file.Get(), contents.data() + done, chunk, &written, nullptr))
                WriteFailed(target_, GetLastError());
            done += written;
        }
        if (!FlushFileBuffers(file.Get())) WriteFailed(target_, GetLastError());
    }

    // Puts the new file in the target's place, with what the old one hands on.
    void Commit(const TReplacedFile& old) {
        old.HandOn(path_);
        if (!MoveFileExA(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            WriteFailed(target_, GetLastError());
        path_.clear();
    }

private:
    AnsiString target_;
    AnsiString path_;
};

}  // namespace

TTextFile::TTextFile(const AnsiString& path) : file_(OpenForReading(path)), buffer_(64 * 1024) {}

bool TTextFile::Fill() {
    if (pos_ < end_) return true;
    DWORD got = 0;
    if (!ReadFile(file_.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) {
        const DWORD err = GetLastError();
        throw EInOutError("Read error (error " + IntToStr(err) + ")", err);
    }
    pos_ = 0;
    end_ = got;
    return got > 0;
}

bool TTextFile::Eof() { return !Fill(); }

bool TTextFile::ReadLine(AnsiString& line) {
    line.clear();
    if (!Fill()) return false;
    while (Fill()) {
        const char c = buffer_[pos_++];
        if (c == '\n') return true;
        if (c == '\r') {
            if (Fill() && buffer_[pos_] == '\n') ++pos_;
            return true;
        }
        line += c;
    }
    return true;
}

AnsiString ReadFileText(const AnsiString& path) {
    THandleOwner h = OpenForReading(path);
    AnsiString text;
    char chunk[64 * 1024];
    DWORD got = 0;
    while (ReadFile(h.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

bool FitsFilePathLimit(const AnsiString& path) { return path.size() < MAX_PATH; }

void CheckFilePathLimit(const AnsiString& path) {
    // The message leaves the path out: it may be a megabyte long.
    if (!FitsFilePathLimit(path))
        throw EInOutError("File name too long (" + IntToStr(static_cast<int64_t>(path.size())) + " characters)",
                          ERROR_FILENAME_EXCED_RANGE);
}

bool FileExists(const AnsiString& path) {
    if (!FitsFilePathLimit(path)) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void ReplaceFileContents(const AnsiString& path, const AnsiString& contents) {
    CheckFilePathLimit(path);
    const TReplacedFile old(path);
    TReplacement replacement(path);
    replacement.Write(contents);
    replacement.Commit(old);
}

bool DirectoryExists(const AnsiString& path) {
    if (!FitsFilePathLimit(path)) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform
