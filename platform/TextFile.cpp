#include "TextFile.h"

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Who may do what with a file: its list of permissions and whether the list is shielded from
// the entries its folder hands on, as the system answers them for a path.
class TFilePermissions {
public:
    explicit TFilePermissions(const AnsiString& path) {
        PSECURITY_DESCRIPTOR security = nullptr;
        PACL dacl = nullptr;
        if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &security) != ERROR_SUCCESS)
            return;
        security_.reset(security);
        dacl_ = dacl;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (GetSecurityDescriptorControl(security_.get(), &control, &revision))
            protected_ = (control & SE_DACL_PROTECTED) != 0;
    }

    // Whether there is a list to hand on: permissions that cannot be read are not kept, and a
    // file without a list (a null one) lets everyone in, more than any list a new file gets.
    bool HasList() const { return dacl_ != nullptr; }

    // Whether a file with these permissions already holds what one with the other's would
    // hand on: shielded alike, with the same entries of its own in the same order. The
    // entries an unshielded list inherited from its folder are not its own: a new file in the
    // folder inherits what the folder hands on now, and setting the list again would give it
    // no other (the system recomputes inherited entries from the folder). They differ from
    // file to file even in one folder, since an entry the folder hands on to the creator of
    // each file names that file's creator.
    bool SameAs(const TFilePermissions& other) const {
        if (!HasList() || !other.HasList() || protected_ != other.protected_) return false;
        const auto entries = OwnEntries();
        return entries && entries == other.OwnEntries();
    }

    // Gives the file at the path these permissions; false, with the system's error, when refused.
    bool ApplyTo(const AnsiString& path) const {
        // Through the older call: Wine answers the newer ones with success and leaves the
        // file as it was.
        return SetFileSecurityA(path.c_str(),
                                DACL_SECURITY_INFORMATION |
                                    (protected_ ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION),
                                security_.get()) != FALSE;
    }

private:
    // The list's entries that are the file's own, as their bytes: all of a shielded list's,
    // those of an unshielded one not marked as inherited from the folder; none when the list
    // cannot be read.
    std::optional<std::vector<std::string>> OwnEntries() const {
        std::vector<std::string> entries;
        for (DWORD i = 0; i < dacl_->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(dacl_, i, &entry)) return std::nullopt;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            if (protected_ || !(header->AceFlags & INHERITED_ACE))
                entries.emplace_back(static_cast<const char*>(entry), header->AceSize);
        }
        return entries;
    }

    struct LocalFreer {
        void operator()(void* memory) const { LocalFree(memory); }
    };

    std::unique_ptr<void, LocalFreer> security_;
    PACL dacl_ = nullptr;  // inside security_
    bool protected_ = false;
};

// The file a new one is to replace, and what it hands on to that one. Only a file the caller
// may write itself is replaced: the new file in its place belongs to the caller, whoever
// owned the old one. The system's own check decides (opening it for writing): its
// permissions, its owner's rights, a read-only attribute, another program holding it open
// and letting no one else write.
class TReplacedFile {
public:
    explicit TReplacedFile(const AnsiString& path)
        : path_(path), attributes_(GetFileAttributesA(path.c_str())), permissions_(path) {
        if (attributes_ == INVALID_FILE_ATTRIBUTES) return;  // a new file: nothing to hand on
        if (attributes_ & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) WriteFailed(path, ERROR_ACCESS_DENIED);
        const THandleOwner writable(CreateFileA(path.c_str(), FILE_WRITE_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!writable.Valid()) WriteFailed(path, GetLastError());
    }

    // Gives the new file the old one's attributes and permissions, before it takes the old
    // one's name. A file that cannot get the permissions is not put in place: its text
    // would be open to more than the old file's.
    void HandOn(const AnsiString& newPath) const {
        if (attributes_ == INVALID_FILE_ATTRIBUTES) return;
        const DWORD kept = attributes_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept) SetFileAttributesA(newPath.c_str(), kept);
        if (!permissions_.HasList()) return;
        // The new file, made in the same folder, mostly has them already: where the old one's
        // list holds only entries inherited from the folder, unshielded, the new one inherits
        // what the folder hands on, whoever those entries name (the folder's entry for the
        // creator of each file names another account where another account wrote the old
        // file). They are not set again, since a caller who may write files may still be
        // refused setting permissions (on a network share that lets it change files only).
        // That the new file has the old one's own entries and shield is seen, not assumed:
        // where it has not, they are set or the file is refused.
        if (TFilePermissions(newPath).SameAs(permissions_)) return;
        if (!permissions_.ApplyTo(newPath)) WriteFailed(path_, GetLastError());
    }

private:
    AnsiString path_;
    DWORD attributes_;
    TFilePermissions permissions_;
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
