// HostProcess (tests/setup/SetrixLibrary.h): what a process printed, whole, once it ended,
// also while a program it started holds its output open. The process is this test program
// again, in a role its environment names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/setup/SetrixLibrary.h"

namespace {

const char* const kRoleVariable = "SETRIX_TEST_OUTPUT_ROLE";
constexpr DWORD kExitCode = 7;

// More than a pipe holds, so that it is read while the process runs.
std::string Printed() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of what the process printed\n";
    return text;
}

// The process's part: first, when asked, starts a program that inherits its output and holds
// it open (a waiting child of the setup tests) and names it; then prints and ends.
[[noreturn]] void PrintAndEnd(bool startHolder) {
    // Its bytes as written, without the C runtime's line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    if (startHolder) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        const std::string holderProgram = ProgramDirectory() + "setrix-wait-child.exe";
        std::string commandLine = "\"" + holderProgram + "\" 120000";
        PROCESS_INFORMATION holder{};
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &holder)) {
            std::printf("holder %lu\n", holder.dwProcessId);
            CloseHandle(holder.hThread);
            CloseHandle(holder.hProcess);
        }
    }
    std::fputs(Printed().c_str(), stdout);
    std::fputs("end\n", stdout);
    std::fflush(stdout);
    ExitProcess(kExitCode);
}

// Ends the holder the output names: it holds the test's own standard error too, which the
// test's run waits on.
void EndHolderNamedIn(const std::string& output) {
    const size_t named = output.find("holder ");
    if (named == std::string::npos) return;
    const platform::THandleOwner holder(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::strtoul(output.c_str() + named + 7, nullptr, 10)));
    if (!holder.Valid()) return;
    TerminateProcess(holder.Get(), 0);
    WaitForSingleObject(holder.Get(), INFINITE);
}

TEST(HostProcess, AnswersAllTheProcessPrintedOnceItEnded) {
    if (const char* role = std::getenv(kRoleVariable)) PrintAndEnd(std::strcmp(role, "holding") == 0);
    const struct {
        const char* label;
        const char* role;
        bool holder;
    } cases[] = {
        {"alone", "alone", false},
        {"a program it started holding its output open", "holding", true},
    };
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = "--gtest_filter=" + std::string(test.test_suite_name()) + "." + test.name();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HostProcess process({filter}, {std::string(kRoleVariable) + "=" + c.role}, ProgramFile());
        const std::string output = process.Output();
        EndHolderNamedIn(output);
        EXPECT_EQ(output.find("holder ") != std::string::npos, c.holder) << output.substr(0, 400);
        EXPECT_EQ(process.ExitCode(), kExitCode);
        const std::string ending = Printed() + "end\n";
        ASSERT_GE(output.size(), ending.size());
        EXPECT_TRUE(output.compare(output.size() - ending.size(), ending.size(), ending) == 0)
            << "the output ends with: " << output.substr(output.size() - std::min<size_t>(output.size(), 200));
    }
}

}  // namespace
