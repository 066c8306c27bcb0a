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

// Called first in a test of `count` cases. In the test's own process it runs the test
// program again once per case (named by `caseName` in the test's output), with only this
// test and under the heap checks, expects each run to run its case and pass it, and answers
// nothing: the test then returns. In such a run it answers the case to run; a fault there
// ends the process at once with its code, as in every test program (tests/support/TestMain.cpp).
// `environment`, when given, names variables ("NAME=value") a case's run gets besides (what
// a fixture must know before the case runs: the client library). `output`, when given, is
// handed what each run printed, passed or not; a run may take up to `milliseconds` (a run
// that must end sooner bounds itself).
inline std::optional<size_t> HeapCheckedCase(size_t count, const std::function<std::string(size_t)>& caseName,
                                             const std::function<std::vector<std::string>(size_t)>& environment = {},
                                             const std::function<void(size_t, const std::string&)>& output = {},
                                             DWORD milliseconds = 60000) {
    const char* const caseVariable = "SETRIX_TEST_HEAP_CHECKED_CASE";
    char only[16] = {};
    if (GetEnvironmentVariableA(caseVariable, only, sizeof only) != 0) return std::stoul(only);
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = "--gtest_filter=" + std::string(test.test_suite_name()) + "." + test.name();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(caseName(i));
        std::vector<std::string> variables{std::string(caseVariable) + "=" + std::to_string(i), "WINEDEBUG=warn+heap"};
        if (environment)
            for (std::string& variable : environment(i)) variables.push_back(std::move(variable));
        HostProcess run({filter}, variables, ProgramFile());
        const std::string printed = run.Output(milliseconds);
        if (output) output(i, printed);
        EXPECT_TRUE(RanItsCaseAndPassed(run.ExitCode(), printed));
    }
    return std::nullopt;
}

}  // namespace testsupport
