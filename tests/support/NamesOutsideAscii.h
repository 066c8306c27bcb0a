// Folders named outside ASCII, for tests of such paths (a user's temporary folder named in
// another script). Wine spells names on the Linux side in the character set of its locale
// (LC_ALL, set by scripts/wine-env to ru_RU.UTF-8); where the machine lacks that locale
// (scripts/setup makes it), it falls back to ASCII and refuses every other letter, without a
// word. A test of such a path then shows nothing about the code: it says why instead.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

namespace testsupport {

// Makes the folder (a new one); fails saying why where the machine cannot name it.
inline ::testing::AssertionResult FolderMade(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return ::testing::AssertionSuccess();
    const DWORD error = GetLastError();
    const bool outsideAscii = std::any_of(path.begin(), path.end(), [](wchar_t c) { return c > 0x7F; });
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "cannot make the folder " << ::testing::PrintToString(path) << " (error " << error << ")";
    if (outsideAscii)
        failure << ": where the machine lacks the ru_RU.UTF-8 locale, which scripts/setup makes (locale -a lists it "
                   "as ru_RU.utf8), Wine cannot name a file or folder outside ASCII";
    return failure;
}

}  // namespace testsupport
