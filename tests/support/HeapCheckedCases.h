// A test's cases run each in a process of its own under Wine's heap checks, for the tests of
// work that loses its link to the server midway (the Oracle layer's and the exports'). The
// checks fill every block as it is freed and check each block handed back, so that work
// that uses a block freed under it fails where it does, or the heap shows the corruption; in
// one process the first corruption would only crash some later case.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/setup/SetrixLibrary.h"

namespace testsupport {

// Every heap of the process is whole. A block freed under some work and then written by the
// work's clean-up corrupts the heap it came from; the process would crash much later in
// some unrelated allocation.
inline void ExpectHeapsWhole() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) EXPECT_TRUE(HeapValidate(heap, 0, nullptr)) << "heap " << heap;
}

// A case's run may report its progress: each report a line of its own that begins with
// ProgressMark. A test whose case reports it often bounds its runs by the time between two
// reports (HeapCheckedCase's `quietMilliseconds`) instead of their whole time, so that a run
// that hangs anywhere ends long before the test's own time is out, with its last report named
// in the failure. Reports are left out of what a failure shows otherwise.
inline constexpr const char* ProgressMark = "[progress] ";

// Writes a progress report straight to the standard output handle, past the runtime's buffer
// (the process may end right after).
inline void ReportProgress(const std::string& report) {
    const std::string line = ProgressMark + report + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// What a failure shows of a run's output: all but its progress reports, the last of which
// is named at the end.
inline std::string ShownOfARun(const std::string& printed) {
    const size_t markLength = std::char_traits<char>::length(ProgressMark);
    std::string shown, lastReport;
    for (size_t from = 0; from < printed.size();) {
        const size_t end = printed.find('\n', from);
        const size_t next = end == std::string::npos ? printed.size() : end + 1;
        if (printed.compare(from, markLength, ProgressMark) == 0) {
            lastReport = printed.substr(from + markLength, next - from - markLength);
            while (!lastReport.empty() && (lastReport.back() == '\n' || lastReport.back() == '\r')) lastReport.pop_back();
        } else {
            shown.append(printed, from, next - from);
        }
        from = next;
    }
    if (!lastReport.empty()) shown += "(the run's last progress report: " + lastReport + ")\n";
    return shown;
}

// Whether a run of the test program for one case (by its filter) ran that case and passed
// it. Its exit code alone does not say: a run whose case skipped ends with 0 having tested
// nothing, and so does one that ended before GoogleTest's verdict.
inline ::testing::AssertionResult RanItsCaseAndPassed(DWORD exitCode, const std::string& output) {
    if (exitCode != 0)
        return ::testing::AssertionFailure() << "the case's run ended with " << exitCode << ":\n" << output;
    if (output.find("[  SKIPPED ]") != std::string::npos)
        return ::testing::AssertionFailure() << "the case skipped in its run, so it tested nothing:\n" << output;
    if (output.find("[  PASSED  ] 1 test.") == std::string::npos)
        return ::testing::AssertionFailure() << "the case's run ended with 0 without passing its test:\n" << output;
    return ::testing::AssertionSuccess();
}

// The variable that names the case a run of the test program is to run.
inline constexpr const char* HeapCheckedCaseVariable = "SETRIX_TEST_HEAP_CHECKED_CASE";

// Whether this process is the run of one case (HeapCheckedCase answers it), not the test's own.
inline bool RunsAHeapCheckedCase() { return GetEnvironmentVariableA(HeapCheckedCaseVariable, nullptr, 0) != 0; }

// Called first in a test of `count` cases. In the test's own process it runs the test
// program again once per case (named by `caseName` in the test's output), with only this
// test and under the heap checks, expects each run to run its case and pass it, and answers
// nothing: the test then returns. In such a run it answers the case to run; a fault there
// ends the process at once with its code, as in every test program (tests/support/TestMain.cpp).
// `environment`, when given, names variables ("NAME=value") a case's run gets besides (what
// a fixture must know before the case runs: the client library). `output`, when given, is
// handed what each run printed, passed or not; a run may take up to `milliseconds` (a run
// that must end sooner bounds itself), and, where `quietMilliseconds` is given, may go that
// long without a progress report (ReportProgress) or other output: past either it is killed.
inline std::optional<size_t> HeapCheckedCase(size_t count, const std::function<std::string(size_t)>& caseName,
                                             const std::function<std::vector<std::string>(size_t)>& environment = {},
                                             const std::function<void(size_t, const std::string&)>& output = {},
                                             DWORD milliseconds = 60000, DWORD quietMilliseconds = INFINITE) {
    char only[16] = {};
    if (GetEnvironmentVariableA(HeapCheckedCaseVariable, only, sizeof only) != 0) return std::stoul(only);
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = "--gtest_filter=" + std::string(test.test_suite_name()) + "." + test.name();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(caseName(i));
        std::vector<std::string> variables{std::string(HeapCheckedCaseVariable) + "=" + std::to_string(i),
                                           "WINEDEBUG=warn+heap"};
        if (environment)
            for (std::string& variable : environment(i)) variables.push_back(std::move(variable));
        HostProcess run({filter}, variables, ProgramFile());
        const std::string printed = run.Output(milliseconds, quietMilliseconds);
        if (output) output(i, printed);
        EXPECT_TRUE(RanItsCaseAndPassed(run.ExitCode(), ShownOfARun(printed)));
    }
    return std::nullopt;
}

}  // namespace testsupport
