// The dictionary files a Btrieve export installs in a data directory for the time of the
// call: whether the call ends, fails or is killed at any point of its work, once a later
// call has run the directory holds exactly the files it held before (names, sizes, bytes,
// attributes), with or without a dictionary of its own, read-only or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "ProductFiles.h"
#include "SetrixLibrary.h"
#include "platform/TestPoints.h"
#include "tests/support/ImportPatch.h"

namespace {

using TextOf2 = const char*(const char*, int);

struct OwnFile {
    std::string bytes;
    DWORD attributes;
};

// Dictionary files a directory holds of its own, by the name the directory spells.
using OwnFiles = std::map<std::string, OwnFile>;

constexpr DWORD Writable = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD ReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD HiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// A first call killed at `point`, whose files a later call puts back while being killed
// itself at each of its points; that one reaches at least `leastPoints` of them.
struct KilledCall {
    const char* point;
    int leastPoints;
};

struct OwnCase {
    const char* label;
    OwnFiles files;
    std::vector<KilledCall> killedCalls;
};
void PrintTo(const OwnCase& c, std::ostream* out) { *out << c.label; }

// Each file is either the directory's own (set aside and put back) or missing (marked
// absent and its embedded file removed); an own file may be empty, spelt in lower case, or
// read-only as product files copied from a CD are (hidden and system as well).
const OwnCase OwnCases[] = {
    // Killed with all three embedded files in place: each file's own one is put back over
    // its embedded one, or its embedded one removed and its absence put back.
    {"NoDictionaryOfItsOwn", {}, {{"editor-alias.written", 7}}},
    {"TwoFilesOfItsOwn",
     {{"FIELD.DDF", {std::string(5000, 'f'), Writable}}, {"file.ddf", {"", Writable}}},
     // ... and killed with the first own file kept aside under a second link.
     {{"editor-alias.written", 7}, {"dictionary.own-set-aside", 3}}},
    // A read-only own file gives up the attribute under both its names for the embedded
    // file to replace it; killed with it kept aside under a second link, once made writable
    // (its read-only attribute marked), and once the embedded file replaced it.
    {"TwoReadOnlyFilesOfItsOwn",
     {{"FIELD.DDF", {std::string(5000, 'f'), ReadOnly}}, {"file.ddf", {"", ReadOnly | HiddenSystem}}},
     {{"editor-alias.written", 7},
      {"dictionary.own-set-aside", 7},
      {"dictionary.read-only-cleared", 5},
      {"dictionary.placed", 5}}},
};

std::string LowerCase(std::string text) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The library's embedded file of that resource name.
std::string EmbeddedFile(const char* resource) {
    const HMODULE setrix = GetModuleHandleA("setrix.dll");
    const HRSRC found = FindResourceA(setrix, resource, MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) return {};
    return std::string(static_cast<const char*>(LockResource(LoadResource(setrix, found))), SizeofResource(setrix, found));
}

void WriteFileWithAttributes(const std::string& path, const std::string& bytes, DWORD attributes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteFileBytes(path, bytes);
    SetFileAttributesA(path.c_str(), attributes);
}

// A file system without links, as FAT drives are.
BOOL WINAPI NoLinks(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// What the name kept aside for an own file held when an embedded file took the own file's
// name, by that name in lower case.
std::map<std::string, std::string> asideWhenReplaced;

// Called after each move and each deletion of a file that the library makes, while a test
// watches them: the directory as a call killed right after that step would leave it.
std::function<void(const std::string& step)> afterFileStep;

// Moves as Windows moves, where Wine does not: no file replaces a read-only one. Notes what
// was kept aside whenever an embedded file takes its name, and shows each move to a test
// watching them.
BOOL WINAPI MoveFileAsWindows(LPCSTR from, LPCSTR to, DWORD flags) {
    const DWORD target = GetFileAttributesA(to);
    if ((flags & MOVEFILE_REPLACE_EXISTING) && target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string source = from, name = to;
    const std::string scratch = ".setrix-new";
    if (source.size() > scratch.size() && source.compare(source.size() - scratch.size(), scratch.size(), scratch) == 0 &&
        GetFileAttributesA((name + ".setrix-own").c_str()) != INVALID_FILE_ATTRIBUTES)
        asideWhenReplaced[LowerCase(name.substr(name.rfind('\\') + 1))] = ReadFileBytes(name + ".setrix-own");
    const BOOL moved = MoveFileExA(from, to, flags);
    if (afterFileStep) afterFileStep(std::string("moving ") + from + " to " + to);
    return moved;
}

// Opens as Windows opens, where Wine run by the superuser does not: no file that is
// read-only is opened for writing or written over, and none that is hidden or system is
// written over unless the caller gives it those attributes again.
HANDLE WINAPI CreateFileAsWindows(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    const DWORD existing = GetFileAttributesA(path);
    if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
        const bool overwrites = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        const bool writes = overwrites || (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA));
        const DWORD hiddenSystem = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if ((writes && (existing & FILE_ATTRIBUTE_READONLY)) || (overwrites && (flags & hiddenSystem) != hiddenSystem)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

// The library's moves and openings of files answered as Windows answers them (above).
class FilesAsWindows {
public:
    bool Applied() const { return moves_.Applied() && opens_.Applied(); }

private:
    testsupport::ImportPatch moves_{"setrix.dll", "MoveFileExA", reinterpret_cast<const void*>(&MoveFileAsWindows)};
    testsupport::ImportPatch opens_{"setrix.dll", "CreateFileA", reinterpret_cast<const void*>(&CreateFileAsWindows)};
};

BOOL WINAPI DeleteFileWatched(LPCSTR path) {
    const BOOL deleted = DeleteFileA(path);
    if (afterFileStep) afterFileStep(std::string("deleting ") + path);
    return deleted;
}

class DictionaryInstallation : public ::testing::Test {
protected:
    // Between a killed call and the next one the product's own programs may read the
    // directory: each dictionary name holds the directory's own file or a whole embedded
    // one, never one cut short.
    void ExpectWholeDictionaryFiles(const OwnCase& c, const std::string& when) {
        for (const char* resource : {"FIELD", "FILE", "INDEX"}) {
            const std::string name = std::string(resource) + ".DDF";
            const auto own = std::find_if(c.files.begin(), c.files.end(), [&](const auto& file) {
                return _stricmp(file.first.c_str(), name.c_str()) == 0;
            });
            if (GetFileAttributesA((dataDir + name).c_str()) == INVALID_FILE_ATTRIBUTES) {
                // A name the directory had no file under may stand empty; its own file's may not.
                EXPECT_TRUE(own == c.files.end()) << c.label << ", " << when << ": no " << name;
                continue;
            }
            const std::string bytes = ReadFileBytes(dataDir + name);
            const std::string embedded = EmbeddedFile(resource);
            ASSERT_FALSE(embedded.empty()) << resource;
            if (bytes == embedded) continue;
            EXPECT_TRUE(own != c.files.end() && bytes == own->second.bytes)
                << c.label << ", " << when << ": " << name << " holds " << bytes.size() << " bytes";
        }
    }

    void TearDown() override { RemoveTree(dataDir); }

    // A fresh data directory: the product's data files and the case's own dictionary.
    void Prepare(const OwnFiles& own) {
        RemoveTree(dataDir);
        CreateDirectoryA(dataDir.c_str(), nullptr);
        productfiles::Write(dataDir);
        for (const auto& [name, file] : own) WriteFileWithAttributes(dataDir + name, file.bytes, file.attributes);
    }

    // What the directory holds, a line per file: its size, a digest of its bytes and its
    // attributes (a folder by its name only), so that two that differ show where.
    using Snapshot = std::map<std::string, std::string>;
    Snapshot Take() const {
        const auto attributes = productfiles::Attributes(dataDir);
        Snapshot files;
        for (const auto& [name, bytes] : productfiles::Contents(dataDir)) {
            char line[96];
            std::snprintf(line, sizeof line, "%zu bytes, digest %016llx, attributes %#lx", bytes.size(),
                          static_cast<unsigned long long>(std::hash<std::string>{}(bytes)), attributes.at(name));
            files[name] = line;
        }
        return files;
    }
    void ExpectAsBefore(const Snapshot& before, const std::string& when) { EXPECT_EQ(Take(), before) << when; }

    // ReadBTI in a host process that is ended at the given point (a number counts the
    // points the process reaches; a name picks the first of that name). True when it was
    // ended there; false when the call ran to its end, answering the field's value.
    bool ReadKilledAt(const std::string& point, TestPointEvents* events = nullptr) {
        std::vector<std::string> environment{"SETRIX_TEST_KILL_AT=" + point};
        if (events) environment.push_back(events->Environment());
        HostProcess host({"ReadBTI", settings, "0"}, environment);
        const std::string output = host.Output();
        if (host.ExitCode() == platform::TestPointKillCode) return true;
        EXPECT_EQ(output, "12") << "point " << point;
        return false;
    }

    // Kills ReadBTI at each of its points in turn, each time on a fresh directory: once a
    // later call ran, the directory must hold what it held before. After a first call
    // killed at `killedBefore` (when given), only the points up to where the killed call's
    // files are all put back. Answers the number of points.
    int KillAtEachPoint(const OwnCase& c, const std::string& killedBefore = "") {
        for (int point = 1; point < 100; ++point) {
            Prepare(c.files);
            const Snapshot before = Take();
            if (!killedBefore.empty() && !ReadKilledAt(killedBefore)) {
                ADD_FAILURE() << "no point " << killedBefore;
                return 0;
            }
            // The installation's first steps come after the put-back.
            TestPointEvents events;
            const std::vector<HANDLE> installing{events.Reached("dictionary.own-set-aside"),
                                                 events.Reached("dictionary.absence-marked")};
            if (!ReadKilledAt(std::to_string(point), &events)) {
                ExpectAsBefore(before, std::string(c.label) + ", not killed");
                return point - 1;
            }
            const std::string when = std::string(c.label) + ", killed at point " + std::to_string(point);
            ExpectWholeDictionaryFiles(c, when);
            EXPECT_STREQ(readBti(settings.c_str(), 0), "12") << when;
            ExpectAsBefore(before, when);
            if (HasFailure()) return point;
            if (!killedBefore.empty() && WaitForMultipleObjects(2, installing.data(), FALSE, 0) != WAIT_TIMEOUT)
                return point;
        }
        ADD_FAILURE() << "the call never ended";
        return 0;
    }

    SetrixLibrary dll;
    std::string dataDir = TempDirectory();
    std::string settings = dataDir + "TRFIL008.DAT";
    SetrixExport<TextOf2> readBti = dll.Fn<TextOf2>("ReadBTI");
};

// Each case of own files is a test of its own: each starts dozens of host processes, slow
// under emulation.
class DictionaryInstallationKilled : public DictionaryInstallation, public testing::WithParamInterface<OwnCase> {};
INSTANTIATE_TEST_SUITE_P(Own, DictionaryInstallationKilled, testing::ValuesIn(OwnCases),
                         [](const testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.label); });

TEST_P(DictionaryInstallationKilled, ACallKilledAtAnyPointLeavesTheDirectoryAsItWasOnceAnotherCallRan) {
    // The lock, the three files kept aside or marked absent, written and placed, the
    // alias, and the three put back.
    EXPECT_GE(KillAtEachPoint(GetParam()), 19);
}

TEST_P(DictionaryInstallationKilled, TheCallPuttingBackAKilledCallsFilesCanBeKilledAsWell) {
    for (const KilledCall& killed : GetParam().killedCalls) {
        // The lock, the put-back's own steps and the first step after.
        EXPECT_GE(KillAtEachPoint(GetParam(), killed.point), killed.leastPoints) << killed.point;
        if (HasFailure()) return;
    }
}

// Where the file system has no links the own files are kept aside as whole copies; a
// read-only own file, which Windows lets no other file replace, gives its name to the
// embedded one all the same. Each is whole aside when the embedded file takes its name, and
// back as it was afterwards, read-only again where it was.
TEST_F(DictionaryInstallation, OwnFilesAreKeptAsideWholeWithOrWithoutLinksAndWhenReadOnly) {
    for (const OwnCase& c : OwnCases) {
        if (c.files.empty()) continue;
        for (const bool links : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (links ? ", links" : ", no links"));
            Prepare(c.files);
            const Snapshot before = Take();
            std::optional<testsupport::ImportPatch> noLinks;
            if (!links) {
                noLinks.emplace("setrix.dll", "CreateHardLinkA", reinterpret_cast<const void*>(&NoLinks));
                ASSERT_TRUE(noLinks->Applied());
            }
            const FilesAsWindows asWindows;
            ASSERT_TRUE(asWindows.Applied());
            asideWhenReplaced.clear();

            EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
            for (const auto& [name, file] : c.files) {
                ASSERT_EQ(asideWhenReplaced.count(LowerCase(name)), 1u) << name;
                EXPECT_EQ(asideWhenReplaced[LowerCase(name)], file.bytes) << name;
            }
            ExpectAsBefore(before, "after the call");
        }
    }
}

// What a killed call, of this build or an earlier one, may leave beside a read-only own
// FIELD.DDF (or none): scratch files of each kind, read-only themselves (a whole copy of a
// read-only file is), hidden and system too. A later call deals with them as far as Windows
// lets it (no file replaces a read-only one, none is written over or deleted), answers, and
// leaves the directory as it was before the killed call.
TEST_F(DictionaryInstallation, ScratchFilesLeftReadOnlyAreDealtWith) {
    const std::string own(5000, 'f');
    const std::string embedded = EmbeddedFile("FIELD");
    ASSERT_FALSE(embedded.empty());
    const DWORD scratch = ReadOnly | HiddenSystem;
    struct Case {
        const char* label;
        bool ownFile;
        std::function<void(const std::string& field)> leave;
    };
    const Case cases[] = {
        {"a copy aside cut short", true,
         [&](const std::string& field) { WriteFileWithAttributes(field + ".setrix-new", own.substr(0, 1000), scratch); }},
        {"an embedded file not yet placed", false,
         [&](const std::string& field) {
             WriteFileWithAttributes(field + ".setrix-none", "", scratch);
             WriteFileWithAttributes(field + ".setrix-new", embedded.substr(0, 1000), scratch);
         }},
        {"the absence marked, the embedded file placed", false,
         [&](const std::string& field) {
             WriteFileWithAttributes(field + ".setrix-none", "", scratch);
             WriteFileWithAttributes(field, embedded, scratch);
         }},
        {"a whole copy aside, the own file in place", true,
         [&](const std::string& field) { WriteFileWithAttributes(field + ".setrix-own", own, ReadOnly); }},
        {"a whole copy aside, the embedded file placed", true,
         [&](const std::string& field) {
             WriteFileWithAttributes(field + ".setrix-own", own, ReadOnly);
             WriteFileWithAttributes(field, embedded, Writable);
         }},
        // An earlier build killed before the embedded file took the name left the own
        // file's second link read-only, as the file is.
        {"a read-only second link", true,
         [&](const std::string& field) { ASSERT_TRUE(CreateHardLinkA((field + ".setrix-own").c_str(), field.c_str(), nullptr)); }},
        {"a second link made writable, marked read-only", true,
         [&](const std::string& field) {
             ASSERT_TRUE(CreateHardLinkA((field + ".setrix-own").c_str(), field.c_str(), nullptr));
             ASSERT_TRUE(SetFileAttributesA(field.c_str(), Writable));
             WriteFileWithAttributes(field + ".setrix-readonly", "", scratch);
         }},
        {"the embedded file placed, the own file aside writable, marked read-only", true,
         [&](const std::string& field) {
             ASSERT_TRUE(MoveFileExA(field.c_str(), (field + ".setrix-own").c_str(), 0));
             ASSERT_TRUE(SetFileAttributesA((field + ".setrix-own").c_str(), Writable));
             WriteFileWithAttributes(field, embedded, Writable);
             WriteFileWithAttributes(field + ".setrix-readonly", "", scratch);
         }},
    };
    const FilesAsWindows asWindows;
    ASSERT_TRUE(asWindows.Applied());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OwnFiles files;
        if (c.ownFile) files["FIELD.DDF"] = {own, ReadOnly};
        Prepare(files);
        const Snapshot before = Take();
        c.leave(dataDir + "FIELD.DDF");
        if (HasFatalFailure()) return;
        EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
        ExpectAsBefore(before, "after the first call");
        EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
        ExpectAsBefore(before, "after the second call");
    }
}

// The kills above land at the library's named points only, and a step that leaves a name
// empty may lie between two of them. Here the directory is looked at after every single
// move and deletion of the library's, as a call killed right then would leave it: each name
// the directory has a file under holds its own file or the whole embedded one, through the
// installation and the putting back, of a killed call's files too, with or without links,
// read-only or not.
TEST_F(DictionaryInstallation, AfterEveryMoveOrDeletionEachOwnNameHoldsAWholeFile) {
    const FilesAsWindows asWindows;
    const testsupport::ImportPatch deletions("setrix.dll", "DeleteFileA", reinterpret_cast<const void*>(&DeleteFileWatched));
    ASSERT_TRUE(asWindows.Applied());
    ASSERT_TRUE(deletions.Applied());
    for (const OwnCase& c : OwnCases) {
        if (c.files.empty()) continue;
        for (const bool links : {true, false}) {
            for (const bool afterAKilledCall : {false, true}) {
                SCOPED_TRACE(std::string(c.label) + (links ? ", links" : ", no links") +
                             (afterAKilledCall ? ", after a killed call" : ""));
                Prepare(c.files);
                const Snapshot before = Take();
                // Killed with the embedded files in place: the call below puts the own ones back first.
                if (afterAKilledCall) {
                    ASSERT_TRUE(ReadKilledAt("editor-alias.written"));
                }
                std::optional<testsupport::ImportPatch> noLinks;
                if (!links) {
                    noLinks.emplace("setrix.dll", "CreateHardLinkA", reinterpret_cast<const void*>(&NoLinks));
                    ASSERT_TRUE(noLinks->Applied());
                }
                int steps = 0;
                afterFileStep = [&](const std::string& step) {
                    ++steps;
                    ExpectWholeDictionaryFiles(c, "after " + step);
                };
                EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
                afterFileStep = nullptr;
                EXPECT_GT(steps, 0);
                ExpectAsBefore(before, "after the call");
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(DictionaryInstallation, AFileThatCannotBeWrittenLeavesTheDirectoryAsItWas) {
    for (const OwnCase& c : OwnCases) {
        SCOPED_TRACE(c.label);
        Prepare(c.files);
        // The last embedded file cannot be written: a folder holds its scratch name.
        ASSERT_TRUE(CreateDirectoryA((dataDir + "INDEX.DDF.setrix-new").c_str(), nullptr));
        const Snapshot before = Take();
        EXPECT_STREQ(readBti(settings.c_str(), 0), "");
        ExpectAsBefore(before, "after the failed call");
        RemoveDirectoryA((dataDir + "INDEX.DDF.setrix-new").c_str());
        EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
    }
}

}  // namespace
