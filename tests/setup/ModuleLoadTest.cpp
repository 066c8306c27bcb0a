// Loading and freeing setrix.dll in processes of their own. The library starts inside the
// loader lock: nothing there may wait for another thread or process, and a host that only
// loads the library must get it back at once however many others do the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "SetrixLibrary.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/TestPointFault.h"

namespace {

// A started child process with its handles.
class Child {
public:
    explicit Child(const std::string& arguments) {
        std::string line = "\"" + ProgramDirectory() + "setrix-load-child.exe\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
            startError_ = GetLastError();
            info_ = PROCESS_INFORMATION{};
        }
    }
    ~Child() {
        if (!info_.hProcess) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 96);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return info_.hProcess != nullptr; }
    DWORD StartError() const { return startError_; }
    HANDLE Process() const { return info_.hProcess; }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
    DWORD startError_ = 0;
};

// A child that loads the library. A process the system could not create never reached the
// library: under heavy load Wine once failed such a start (seen once in thousands); it is
// started once more, and said so, rather than taken for a load that failed.
std::unique_ptr<Child> StartLoader(const std::string& arguments, int number) {
    auto child = std::make_unique<Child>(arguments);
    if (!child->Started()) {
        std::fprintf(stderr, "process %d could not be created (error %lu); starting it once more\n", number,
                     static_cast<unsigned long>(child->StartError()));
        child = std::make_unique<Child>(arguments);
    }
    return child;
}

// The watchdog: a load that does not come back within this time hangs. It is far beyond
// what a loaded machine needs for a start of a process (well under a second here), and it
// only turns a hang into a failure.
constexpr DWORD kHangMilliseconds = 60000;

}  // namespace

TEST(ModuleLoadTest, LoadingReachesNeitherTheDesktopNorTheDisplay) {
    Child probe("probe");
    ASSERT_TRUE(probe.Started());
    ASSERT_EQ(WaitForSingleObject(probe.Process(), kHangMilliseconds), WAIT_OBJECT_0) << "the load hangs";
    EXPECT_EQ(probe.ExitCode(), 0u) << "1: the library does not load; 2: its load reached the display";
}

// Processes start, load the library twice (freeing it in between), and end, eight at a
// time, until 200 have done so: 25 in each case, so that a case stays short on a busy
// machine. The parameter is the number of the case's first process.
constexpr int kProcessesPerCase = 25;

class ManyProcesses : public testing::TestWithParam<int> {};

TEST_P(ManyProcesses, LoadAndFreeTheLibraryAtOnce) {
    constexpr size_t kAtOnce = 8;
    const int first = GetParam(), end = first + kProcessesPerCase;
    std::deque<std::unique_ptr<Child>> running;
    int started = first, finished = first;
    while (finished < end) {
        while (started < end && running.size() < kAtOnce) {
            running.push_back(StartLoader("cycle 2", started));
            ASSERT_TRUE(running.back()->Started())
                << "process " << started << " could not be created: error " << running.back()->StartError();
            ++started;
        }
        std::vector<HANDLE> handles;
        for (const auto& child : running) handles.push_back(child->Process());
        const DWORD signalled = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                                       kHangMilliseconds);
        ASSERT_LT(signalled, WAIT_OBJECT_0 + handles.size())
            << "no load came back; " << finished - first << " of the case's " << kProcessesPerCase
            << " processes had finished";
        const size_t index = signalled - WAIT_OBJECT_0;
        EXPECT_EQ(running[index]->ExitCode(), 0u) << "process " << finished;
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(index));
        ++finished;
    }
}

INSTANTIATE_TEST_SUITE_P(ModuleLoadTest, ManyProcesses, testing::Range(0, 200, kProcessesPerCase),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Processes" + std::to_string(info.param) + "To" +
                                    std::to_string(info.param + kProcessesPerCase - 1);
                         });

// A program that loads and frees the library, as the helper does, ends with the code of a
// fault in the unload: the system's loader catches it, and the helper ended with 0.
TEST(ModuleLoadTest, AFaultInTheUnloadEndsTheProgramWithTheFaultsCode) {
    const testsupport::EnvironmentValue faultAtTheUnload("SETRIX_TEST_FAULT_AT", "setrix.unloaded");
    Child child("cycle 1");
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(WaitForSingleObject(child.Process(), kHangMilliseconds), WAIT_OBJECT_0) << "the unload hangs";
    EXPECT_TRUE(testsupport::EndedWithTheTestPointFault(child.ExitCode()));
}
