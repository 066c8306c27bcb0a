// The dictionary files a Btrieve export installs in a data directory for the time of the
// call: whether the call ends, fails or is killed at any point of its work, once a later
// call has run the directory holds exactly the files it held before (names, sizes, bytes),
// with or without a dictionary of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "ProductFiles.h"
#include "SetrixLibrary.h"
#include "platform/TestPoints.h"
#include "tests/support/ImportPatch.h"

namespace {

using TextOf2 = const char*(const char*, int);

// Dictionary files a directory holds of its own, by the name the directory spells.
using OwnFiles = std::map<std::string, std::string>;

struct OwnCase {
    const char* label;
    OwnFiles files;
};

// Each file is either the directory's own (set aside and put back) or missing (marked
// absent and its embedded file removed); an own file may be empty or spelt in lower case.
const OwnCase OwnCases[] = {
    {"no dictionary of its own", {}},
    {"two files of its own", {{"FIELD.DDF", std::string(5000, 'f')}, {"file.ddf", ""}}},
};

std::string LowerCase(std::string text) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// A file system without links, as FAT drives are.
BOOL WINAPI NoLinks(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// What the name kept aside for an own file held when an embedded file took the own file's
// name, by that name in lower case.
std::map<std::string, std::string> asideWhenReplaced;

// Moves as Windows moves, where Wine does not: no file replaces a read-only one. Notes what
// was kept aside whenever an embedded file takes its name.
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
    return MoveFileExA(from, to, flags);
}

// Called after each move and each deletion of a file that the library makes, while a test
// watches them: the directory as a call killed right after that step would leave it.
std::function<void(const std::string& step)> afterFileStep;

BOOL WINAPI MoveFileWatched(LPCSTR from, LPCSTR to, DWORD flags) {
    const BOOL moved = MoveFileExA(from, to, flags);
    if (afterFileStep) afterFileStep(std::string("moving ") + from + " to " + to);
    return moved;
}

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
        const HMODULE setrix = GetModuleHandleA("setrix.dll");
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
            const HRSRC found = FindResourceA(setrix, resource, MAKEINTRESOURCEA(10));  // RT_RCDATA
            ASSERT_NE(found, nullptr) << resource;
            const std::string embedded(static_cast<const char*>(LockResource(LoadResource(setrix, found))),
                                       SizeofResource(setrix, found));
            if (bytes == embedded) continue;
            EXPECT_TRUE(own != c.files.end() && bytes == own->second)
                << c.label << ", " << when << ": " << name << " holds " << bytes.size() << " bytes";
        }
    }


    void TearDown() override { RemoveTree(dataDir); }

    // A fresh data directory: the product's data files and the case's own dictionary.
    void Prepare(const OwnFiles& own) {
        RemoveTree(dataDir);
        CreateDirectoryA(dataDir.c_str(), nullptr);
        productfiles::Write(dataDir);
        for (const auto& [name, bytes] : own) WriteFileBytes(dataDir + name, bytes);
    }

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
            const auto before = productfiles::Contents(dataDir);
            if (!killedBefore.empty() && !ReadKilledAt(killedBefore)) {
                ADD_FAILURE() << "no point " << killedBefore;
                return 0;
            }
            // The installation's first steps come after the put-back.
            TestPointEvents events;
            const std::vector<HANDLE> installing{events.Reached("dictionary.own-set-aside"),
                                                 events.Reached("dictionary.absence-marked")};
            if (!ReadKilledAt(std::to_string(point), &events)) {
                EXPECT_EQ(productfiles::Contents(dataDir), before) << c.label << ", not killed";
                return point - 1;
            }
            ExpectWholeDictionaryFiles(c, "killed at point " + std::to_string(point));
            EXPECT_STREQ(readBti(settings.c_str(), 0), "12") << c.label << ", killed at point " << point;
            EXPECT_EQ(productfiles::Contents(dataDir), before) << c.label << ", killed at point " << point;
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

TEST_F(DictionaryInstallation, ACallKilledAtAnyPointLeavesTheDirectoryAsItWasOnceAnotherCallRan) {
    for (const OwnCase& c : OwnCases) {
        // The lock, the three files kept aside or marked absent, written and placed, the
        // alias, and the three put back.
        EXPECT_GE(KillAtEachPoint(c), 19) << c.label;
        if (HasFailure()) return;
    }
}

TEST_F(DictionaryInstallation, TheCallPuttingBackAKilledCallsFilesCanBeKilledAsWell) {
    // The first call is killed with all three embedded files in place.
    for (const OwnCase& c : OwnCases) {
        // The lock, each file's own one put back over its embedded one, or its embedded
        // one removed and its absence put back, and the first step after.
        EXPECT_GE(KillAtEachPoint(c, "editor-alias.written"), 7) << c.label;
        if (HasFailure()) return;
    }
}

// Where the file system has no links the own files are kept aside as whole copies; a
// read-only own file, which Windows lets no other file replace, gives its name to the
// embedded one all the same. Each is whole aside when the embedded file takes its name, and
// back as it was afterwards, read-only again.
TEST_F(DictionaryInstallation, OwnFilesAreKeptAsideWholeWithOrWithoutLinksAndWhenReadOnly) {
    const OwnCase& c = OwnCases[1];
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "links" : "no links");
        Prepare(c.files);
        const std::string readOnly = dataDir + "FIELD.DDF";
        ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
        const auto before = productfiles::Contents(dataDir);
        std::optional<testsupport::ImportPatch> noLinks;
        if (!links) {
            noLinks.emplace("setrix.dll", "CreateHardLinkA", reinterpret_cast<const void*>(&NoLinks));
            ASSERT_TRUE(noLinks->Applied());
        }
        const testsupport::ImportPatch asWindows("setrix.dll", "MoveFileExA", reinterpret_cast<const void*>(&MoveFileAsWindows));
        ASSERT_TRUE(asWindows.Applied());
        asideWhenReplaced.clear();

        EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
        for (const auto& [name, bytes] : c.files) {
            ASSERT_EQ(asideWhenReplaced.count(LowerCase(name)), 1u) << name;
            EXPECT_EQ(asideWhenReplaced[LowerCase(name)], bytes) << name;
        }
        EXPECT_EQ(productfiles::Contents(dataDir), before);
        EXPECT_EQ(GetFileAttributesA(readOnly.c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
        SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// The kills above land at the library's named points only, and a step that leaves a name
// empty may lie between two of them. Here the directory is looked at after every single
// move and deletion of the library's, as a call killed right then would leave it: each name
// the directory has a file under holds its own file or the whole embedded one, through the
// installation and the putting back, of a killed call's files too, with or without links.
TEST_F(DictionaryInstallation, AfterEveryMoveOrDeletionEachOwnNameHoldsAWholeFile) {
    const OwnCase& c = OwnCases[1];
    const testsupport::ImportPatch moves("setrix.dll", "MoveFileExA", reinterpret_cast<const void*>(&MoveFileWatched));
    const testsupport::ImportPatch deletions("setrix.dll", "DeleteFileA", reinterpret_cast<const void*>(&DeleteFileWatched));
    ASSERT_TRUE(moves.Applied());
    ASSERT_TRUE(deletions.Applied());
    for (const bool links : {true, false}) {
        for (const bool afterAKilledCall : {false, true}) {
            SCOPED_TRACE(std::string(links ? "links" : "no links") + (afterAKilledCall ? ", after a killed call" : ""));
            Prepare(c.files);
            const auto before = productfiles::Contents(dataDir);
            // Killed with the embedded files in place: the call below puts the own ones back first.
            if (afterAKilledCall) ASSERT_TRUE(ReadKilledAt("editor-alias.written"));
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
            EXPECT_EQ(productfiles::Contents(dataDir), before);
            if (HasFailure()) return;
        }
    }
}

TEST_F(DictionaryInstallation, AFileThatCannotBeWrittenLeavesTheDirectoryAsItWas) {
    for (const OwnCase& c : OwnCases) {
        SCOPED_TRACE(c.label);
        Prepare(c.files);
        // The last embedded file cannot be written: a folder holds its scratch name.
        ASSERT_TRUE(CreateDirectoryA((dataDir + "INDEX.DDF.setrix-new").c_str(), nullptr));
        const auto before = productfiles::Contents(dataDir);
        EXPECT_STREQ(readBti(settings.c_str(), 0), "");
        EXPECT_EQ(productfiles::Contents(dataDir), before);
        RemoveDirectoryA((dataDir + "INDEX.DDF.setrix-new").c_str());
        EXPECT_STREQ(readBti(settings.c_str(), 0), "12");
    }
}

}  // namespace
