#include "setup/BtrieveDictionary.h"

#include <windows.h>

#include "platform/CommandLine.h"
#include "platform/FormatSettings.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/Streams.h"
#include "platform/TestPoints.h"
#include "platform/TextFile.h"
#include "setup/FileContents.h"
#include "setup/FilePaths.h"

namespace setrix {

using platform::AnsiString;

namespace {

// Resource names of the embedded files and the names they are written under, in order.
struct DictionaryFile {
    const char* Resource;
    const char* FileName;
};
constexpr DictionaryFile DictionaryFiles[] = {
    {"FIELD", "FIELD.DDF"},
    {"FILE", "FILE.DDF"},
    {"INDEX", "INDEX.DDF"},
};

AnsiString ProgramDirectory() { return IncludeTrailingBackslash(ExtractFilePath(platform::ParamStr(0))); }

}  // namespace

AnsiString DataDirectoryOfFile(const AnsiString& path) {
    const AnsiString directory = ExtractFilePath(path);
    return directory.empty() ? ProgramDirectory() : directory;
}

AnsiString DataDirectoryOf(const AnsiString& directory) {
    if (platform::Trim(directory).empty()) return ProgramDirectory();
    return IncludeTrailingBackslash(directory);
}

namespace {

// What an installation leaves beside a dictionary file's name (see the header).
constexpr const char* OwnSuffix = ".setrix-own";
constexpr const char* NoneSuffix = ".setrix-none";
constexpr const char* NewSuffix = ".setrix-new";
constexpr const char* ReadOnlySuffix = ".setrix-readonly";

bool Exists(const AnsiString& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsReadOnly(const AnsiString& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The name of an existing file as the directory spells it (the case of its letters).
AnsiString StoredName(const AnsiString& path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return ExtractFileName(path);
    FindClose(search);
    return found.cFileName;
}

// A rename that is on the disk when it returns. Replacing puts the file in the place of
// another in one step: the name holds the one file or the other at every moment. The system
// replaces no read-only file.
bool Rename(const AnsiString& from, const AnsiString& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}
bool Replace(const AnsiString& from, const AnsiString& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Deletes a file that goes with its attributes (a scratch file, a marker, an embedded file),
// a read-only one too, which the system deletes only once it is writable: product files
// copied from a CD are read-only, and so are copies of them. Not for a second link of a file
// that stays (RemoveSecondLink). False only when the file is there and stays there.
bool Remove(const AnsiString& path) {
    if (DeleteFileA(path.c_str())) return true;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    return ClearReadOnly(path) && DeleteFileA(path.c_str());
}

// Whether two names are links of one file.
bool SameFile(const AnsiString& a, const AnsiString& b) {
    BY_HANDLE_FILE_INFORMATION infoA, infoB;
    const auto info = [](const AnsiString& path, BY_HANDLE_FILE_INFORMATION& out) {
        const platform::THandleOwner file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
        return file.Valid() && GetFileInformationByHandle(file.Get(), &out);
    };
    return info(a, infoA) && info(b, infoB) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Writes the bytes as a new file and flushes them to the disk.
bool WriteFlushed(const AnsiString& path, const char* data, int64_t size) {
    try {
        platform::TFileStream file(path, platform::fmCreate);
        platform::TestPoint("dictionary.file-created");
        if (size > 0) file.WriteBuffer(data, static_cast<int32_t>(size));
        return FlushFileBuffers(file.Handle()) != 0;
    } catch (const platform::Exception&) {
        return false;
    }
}

// Takes the read-only attribute off the directory's own file, `path`, for a step the system
// refuses a read-only file. The attribute belongs to the file, not to the name: a second link
// kept aside loses it as well, and a call killed before it is back would leave no trace of
// it. So an empty `marker` says first that the own file is read-only; it goes only once the
// file is read-only again under whichever name holds it (Place, PutBack).
bool ClearReadOnlyMarked(const AnsiString& path, const AnsiString& marker) {
    if (!Exists(marker)) {
        if (!WriteFlushed(marker, nullptr, 0)) return false;
        platform::TestPoint("dictionary.read-only-marked");
    }
    if (!ClearReadOnly(path)) return false;
    platform::TestPoint("dictionary.read-only-cleared");
    return true;
}

// Gives the directory's own file a second name, `aside`, while it keeps its own: a link to
// the same file where the file system has links, else a whole copy on the disk (attributes
// included), made under `scratch` first so that `aside` never names a copy cut short.
bool KeepAside(const AnsiString& path, const AnsiString& aside, const AnsiString& scratch) {
    if (CreateHardLinkA(aside.c_str(), path.c_str(), nullptr)) return true;
    return CopyFileExA(path.c_str(), scratch.c_str(), nullptr, nullptr, nullptr, COPY_FILE_NO_BUFFERING) &&
           Rename(scratch, aside);
}

// Removes `aside`, a second link of the own file while that one still holds its name.
bool RemoveSecondLink(const AnsiString& aside, const AnsiString& marker) {
    if (IsReadOnly(aside) && !ClearReadOnlyMarked(aside, marker)) return false;
    return DeleteFileA(aside.c_str()) || !Exists(aside);
}

// Puts a dictionary name back as the directory had it before an installation, whether that
// one ended or was killed: its own file under its own name, read-only again where it was, or
// no file. False when that cannot be done now (the marker names stay for a later call).
bool PutBack(const AnsiString& directory, const DictionaryFile& file) {
    const AnsiString path = directory + file.FileName;
    const AnsiString readOnlyMarker = path + ReadOnlySuffix;
    // A scratch file that cannot go carries no dictionary name; writing one under its name
    // fails later.
    if (Exists(path + NewSuffix) && Remove(path + NewSuffix)) platform::TestPoint("dictionary.unplaced-removed");
    if (Exists(path + OwnSuffix)) {
        const AnsiString aside = directory + StoredName(path + OwnSuffix);
        const AnsiString own = aside.substr(0, aside.size() - std::char_traits<char>::length(OwnSuffix));
        // Killed before the embedded file took the name, the name still holds the own file.
        // Otherwise what it holds goes: the embedded file, or the own file itself where a
        // copy of it is kept aside.
        if (SameFile(aside, own) ? !RemoveSecondLink(aside, readOnlyMarker) : !ClearReadOnly(own) || !Replace(aside, own))
            return false;
        platform::TestPoint("dictionary.own-put-back");
    } else if (Exists(path + NoneSuffix)) {
        if (Exists(path)) {
            if (!Remove(path)) return false;
            platform::TestPoint("dictionary.embedded-removed");
        }
        if (!Remove(path + NoneSuffix)) return false;
        platform::TestPoint("dictionary.absence-unmarked");
    }
    if (Exists(readOnlyMarker)) {
        if (Exists(path)) {
            if (!MakeReadOnly(path)) return false;
            platform::TestPoint("dictionary.read-only-restored");
        }
        if (!Remove(readOnlyMarker)) return false;
        platform::TestPoint("dictionary.read-only-unmarked");
    }
    return true;
}

// Keeps the directory's own file aside (or marks that it has none), then puts the embedded
// file in its place. The own file leaves its name only by being replaced, so that the name
// never stands empty.
bool Place(const AnsiString& directory, const DictionaryFile& file) {
    AnsiString path = directory + file.FileName;
    bool readOnly = false;
    if (Exists(path)) {
        path = directory + StoredName(path);
        readOnly = IsReadOnly(path);
        if (!KeepAside(path, path + OwnSuffix, path + NewSuffix)) return false;
        platform::TestPoint("dictionary.own-set-aside");
    } else {
        if (!WriteFlushed(path + NoneSuffix, nullptr, 0)) return false;
        platform::TestPoint("dictionary.absence-marked");
    }
    try {
        const platform::TResourceStream embedded(platform::HInstance(), file.Resource);
        if (!WriteFlushed(path + NewSuffix, embedded.Memory(), embedded.DataSize())) return false;
    } catch (const platform::Exception&) {
        return false;
    }
    platform::TestPoint("dictionary.file-written");
    const AnsiString readOnlyMarker = path + ReadOnlySuffix;
    if (readOnly && !ClearReadOnlyMarked(path, readOnlyMarker)) return false;
    if (!Replace(path + NewSuffix, path)) return false;
    platform::TestPoint("dictionary.placed");
    // The own file, now under the aside name alone, is read-only again before the marker goes.
    if (readOnly) {
        if (!MakeReadOnly(path + OwnSuffix)) return false;
        platform::TestPoint("dictionary.aside-read-only");
        if (!Remove(readOnlyMarker)) return false;
        platform::TestPoint("dictionary.read-only-unmarked");
    }
    return true;
}

bool PutBackAll(const AnsiString& directory) {
    bool all = true;
    for (const DictionaryFile& file : DictionaryFiles) all = PutBack(directory, file) && all;
    return all;
}

}  // namespace

DictionaryInstallation::DictionaryInstallation(const AnsiString& directory)
    : directory_(IncludeTrailingBackslash(directory)) {
    // What a killed call left goes first: its embedded files would pass for the
    // directory's own.
    if (!PutBackAll(directory_)) return;
    for (const DictionaryFile& file : DictionaryFiles)
        if (!Place(directory_, file)) return;
    written_ = true;
}

DictionaryInstallation::~DictionaryInstallation() { PutBackAll(directory_); }

void SetEditorAlias(const AnsiString& directory) {
    platform::TRegistry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.EnterKey(AnsiString("\\SOFTWARE\\Quillon\\Btrieve\\ALIASES\\") + EditorAlias, true)) return;
    reg.PutString("Description", "Btrieve eidtor database alias");
    reg.PutString("PhysicalName", ExcludeTrailingBackslash(directory));
    platform::TestPoint("editor-alias.written");
}

void UseEditorDateTimeFormats() {
    platform::TFormatSettings& settings = platform::FormatSettings();
    settings.ShortDateFormat = "DD/MM/YYYY";
    settings.ShortTimeFormat = "HH:MM:SS";
}

}  // namespace setrix
