// The heap-checked cases (HeapCheckedCases.h): a test passes only where each case's own run
// ran the case and passed it, and a run that reports its progress and then hangs is killed
// once it has been silent for the bound, its failure naming its last report.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/HeapCheckedCases.h"

namespace {

TEST(HeapCheckedCases, ATestPassesOnlyWhereTheCaseRanAndPassedInItsRun) {
    const struct {
        const char* run;
        std::function<void()> body;
        bool testPasses;
    } cases[] = {
        {"a case that passes", [] {}, true},
        {"a case that skips", [] { GTEST_SKIP() << "as a case whose premise fails"; }, false},
        {"a case that fails", [] { ADD_FAILURE() << "as a case that finds a fault"; }, false},
        {"a case whose run ends with 0 before GoogleTest's verdict",
         [] {
             std::fflush(stdout);
             ExitProcess(0);
         },
         false},
    };
    ::testing::TestPartResultArray failures;
    std::optional<size_t> only;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        only = testsupport::HeapCheckedCase(std::size(cases), [&](size_t i) { return cases[i].run; });
    }
    if (only) {
        cases[*only].body();
        return;
    }
    for (const auto& c : cases) {
        bool failed = false;
        for (int i = 0; i < failures.size(); ++i)
            failed = failed || std::string(failures.GetTestPartResult(i).message()).find(c.run) != std::string::npos;
        EXPECT_EQ(!failed, c.testPasses) << c.run;
    }
}

// A run bounded by the time between its progress reports: one that reports and passes
// passes, its reports left out of what the test shows; one that reports and then waits for
// good is killed once silent for the bound, and its failure names its last report. The bound
// is far above a run's start under a busy Wine; the hanging case costs the test that long.
TEST(HeapCheckedCases, ARunSilentForItsBoundIsKilledAndItsLastProgressReportNamed) {
    constexpr DWORD quietBound = 15000;
    const struct {
        const char* run;
        std::function<void()> body;
    } cases[] = {
        {"a case that reports its progress and passes",
         [] {
             testsupport::ReportProgress("the passing case's first step");
             testsupport::ReportProgress("the passing case's second step");
         }},
        {"a case that reports its progress and then hangs",
         [] {
             testsupport::ReportProgress("the hanging case's first step");
             testsupport::ReportProgress("the hanging case's second step");
             const platform::THandleOwner never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
             WaitForSingleObject(never.Get(), INFINITE);
         }},
    };
    ::testing::TestPartResultArray failures;
    std::optional<size_t> only;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        only = testsupport::HeapCheckedCase(
            std::size(cases), [&](size_t i) { return cases[i].run; }, {}, {}, INFINITE, quietBound);
    }
    if (only) {
        cases[*only].body();
        return;
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find(cases[1].run), std::string::npos) << message;
    EXPECT_NE(message.find("<printed nothing for " + std::to_string(quietBound) + " ms: killed>"), std::string::npos)
        << message;
    EXPECT_NE(message.find("(the run's last progress report: the hanging case's second step)"), std::string::npos)
        << message;
    EXPECT_EQ(message.find(testsupport::ProgressMark), std::string::npos) << message;
}

}  // namespace
