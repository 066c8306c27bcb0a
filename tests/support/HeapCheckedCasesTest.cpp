// The heap-checked cases (HeapCheckedCases.h): a test passes only where each case's own run
// ran the case and passed it.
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

}  // namespace
