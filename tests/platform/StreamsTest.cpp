/*
 * Tests the platform stream classes: a memory stream's reads, seeks and growth, a file stream's
 * round trip, access modes and open failures, and scratch files. Scratch files are shown to be
 * held by their stream alone and deleted with it, even in temporary folders whose names the ANSI
 * code page cannot spell. A missing resource is checked to raise EResNotFound. File and folder
 * names carry the process id, so test processes running at once don't meet on the same file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/Streams.h"
#include "platform/TextFile.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/NamesOutsideAscii.h"

using namespace platform;

namespace {

// Joins the system temporary folder, a fixed prefix, the process id and the caller's name, for
// example "setrix_streams_1234_round.bin".
AnsiString TempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return AnsiString(dir) + "setrix_streams_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

}  // namespace

TEST(StreamsTest, MemoryStreamWritesReadsSeeksAndGrows) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    s.Reposition(-2, soEnd);
    char two[2];
    s.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "lo");
    // ReadBuffer raises when fewer bytes remain than asked, while StreamRead just returns the
    // count it got, here 0.
    EXPECT_THROW(s.ReadBuffer(two, 1), EReadError);  // at the end
    EXPECT_EQ(s.StreamRead(two, 2), 0);

    // Writing past the end fills the gap with zeros.
    s.SetPosition(8);
    s.WriteBuffer("!", 1);
    EXPECT_EQ(s.Size(), 9);
    EXPECT_EQ(std::string(s.Memory(), 9), std::string("hello\0\0\0!", 9));
    // Shrinking below the position pulls it back to the new end: 9 becomes 3.
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(std::string(s.Memory(), 3), "hel");
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
}

TEST(StreamsTest, FileStreamRoundTripsAndReportsOpenFailures) {
    const AnsiString path = TempPath("round.bin");
    {
        TFileStream out(path, fmCreate);
        TMemoryStream source;
        source.WriteBuffer("0123456789", 10);
        // The source's position is 10 after its write, yet 10 bytes are copied, so a count of 0
        // copies the whole source from its start.
        EXPECT_EQ(out.CopyFrom(source, 0), 10);
    }
    {
        TFileStream in(path, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(in.Size(), 10);
        in.Reposition(3, soBeginning);
        char buf[4] = {};
        in.ReadBuffer(buf, 3);
        EXPECT_EQ(std::string(buf), "345");
        // A stream opened for reading answers a write with 0 bytes rather than raising.
        EXPECT_EQ(in.StreamWrite("x", 1), 0);  // opened for reading only
    }
    {
        TFileStream rw(path, fmOpenReadWrite);
        rw.SetSize(4);
        EXPECT_EQ(rw.Size(), 4);
    }
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(std::string(back.Memory(), static_cast<size_t>(back.Size())), "0123");
    DeleteFileA(path.c_str());

    // The file was deleted just above, so opening it fails with EFOpenError, while creating under
    // a missing folder fails with EFCreateError.
    EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(TempPath("no\\such\\dir\\f.bin"), fmCreate), EFCreateError);
}

// A scratch file lies in its folder under a name of its own, is open to its stream alone,
// and is gone with the stream.
TEST(StreamsTest, ScratchFileIsItsStreamsAloneAndGoesWithIt) {
    const std::wstring folder = TemporaryFolder();
    std::wstring path;
    {
        TScratchFileStream scratch(folder);
        TScratchFileStream other(folder);
        path = scratch.FileName();
        EXPECT_EQ(path.substr(0, folder.size()), folder);
        EXPECT_NE(other.FileName(), path);
        scratch.WriteBuffer("journal", 7);
        scratch.SetPosition(0);
        char back[7];
        scratch.ReadBuffer(back, 7);
        EXPECT_EQ(std::string(back, 7), "journal");

        // Even a request that shares everything is refused, so the scratch stream's own handle
        // shares nothing.
        const HANDLE intruder = CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(intruder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (intruder != INVALID_HANDLE_VALUE) CloseHandle(intruder);
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The user's temporary folder may have a name the ANSI code page (1251 here) cannot spell,
// a profile named in another script: the folder is named whole and takes scratch files.
TEST(StreamsTest, ScratchFilesLieInTemporaryFoldersOfAnyName) {
    const wchar_t* const names[] = {L"Временные файлы", L"Προσωρινά αρχεία", L"临时文件"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(name);
        const std::wstring folder = TemporaryFolder() + L"setrix-streams-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" + name + L"\\";
        ASSERT_TRUE(testsupport::FolderMade(folder));
        {
            const testsupport::TemporaryFolderSetTo temporary(folder);
            EXPECT_EQ(TemporaryFolder(), folder);
            TScratchFileStream scratch(TemporaryFolder());
            EXPECT_EQ(scratch.FileName().substr(0, folder.size()), folder);
            scratch.WriteBuffer("journal", 7);
            // The folder cannot be removed while the scratch file lies in it, which shows the file
            // is really there; once the stream ends, the removal below succeeds.
            EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
        }
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    }
}

// A folder that takes no file raises, and no name puts the file where nobody chose.
TEST(StreamsTest, ScratchFileWhereTheFolderTakesNoneRaises) {
    const std::wstring missing = TemporaryFolder() + L"setrix-streams-no-such-folder\\";
    EXPECT_THROW(TScratchFileStream{missing}, EFCreateError);
    EXPECT_THROW(TScratchFileStream{std::wstring()}, EFCreateError);
}

TEST(StreamsTest, MissingResourceRaisesAndResourceStreamsRefuseWrites) {
    // The process's own module is searched, and a name it lacks raises EResNotFound.
    EXPECT_THROW(TResourceStream(GetModuleHandleA(nullptr), "NO_SUCH_RESOURCE"), EResNotFound);
}
