#include "SetrixLibrary.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

std::string TempDirectory() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    return TempDirectory(base);
}

std::string TempDirectory(const std::string& parent) {
    char name[MAX_PATH];
    GetTempFileNameA(parent.c_str(), "stx", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    return std::string(name) + "\\";
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ProgramFile() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

std::string ProgramDirectory() {
    const std::string file = ProgramFile();
    return file.substr(0, file.find_last_of('\\') + 1);
}

std::string CutShortTo(const std::string& beginning, const std::string& rest, size_t added) {
    const size_t length = 16 * 65536 + beginning.size() - added;
    std::string text = beginning;
    while (text.size() < length) text += rest;
    text.resize(length);
    return text;
}

void RemoveTree(const std::string& path) {
    std::string from = path;
    while (!from.empty() && from.back() == '\\') from.pop_back();
    from.push_back('\0');
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationA(&op);
}

namespace {

// One argument of a command line as the C runtime splits it: quoted, with the backslashes
// before a quote (or before the closing quote) doubled.
std::string QuotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// The test's environment block with the variables added (replacing any of the same name).
std::string EnvironmentWith(const std::vector<std::string>& added) {
    std::string block;
    char* current = GetEnvironmentStringsA();
    for (const char* entry = current; *entry; entry += std::strlen(entry) + 1) {
        const std::string variable = entry;
        const std::string name = variable.substr(0, variable.find('=', 1) + 1);
        bool replaced = false;
        for (const std::string& a : added) replaced = replaced || _strnicmp(a.c_str(), name.c_str(), name.size()) == 0;
        if (!replaced) block.append(variable).push_back('\0');
    }
    FreeEnvironmentStringsA(current);
    for (const std::string& a : added) block.append(a).push_back('\0');
    block.push_back('\0');
    return block;
}

}  // namespace

ChildOutputPipe::ChildOutputPipe() {
    // An anonymous pipe cannot be read with a wait that the process's end may cut short: a
    // named one of a name no other pipe has, read overlapped.
    static std::atomic<unsigned> made{0};
    const std::string name =
        "\\\\.\\pipe\\setrix-test-output-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    readEnd_.Reset(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, sizeof chunk_, 0, nullptr));
    if (!readEnd_.Valid()) return;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    writeEnd_.Reset(
        CreateFileA(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    readDone_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!writeEnd_.Valid() || !readDone_.Valid()) readEnd_.Reset();
}

ChildOutputPipe::TReadEnd ChildOutputPipe::ReadUntilEnded(HANDLE process, DWORD milliseconds,
                                                           DWORD quietMilliseconds, std::string& output) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    const auto remaining = [deadline] {
        const ULONGLONG now = GetTickCount64();
        return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    };
    // The wait's bound, and what it means when it passes.
    const auto bound = [&remaining, quietMilliseconds] {
        const DWORD left = remaining();
        return quietMilliseconds < left ? std::pair{quietMilliseconds, TReadEnd::Silent}
                                        : std::pair{left, TReadEnd::TimeOut};
    };
    for (;;) {
        OVERLAPPED read{};
        read.hEvent = readDone_.Get();
        // No writer left: the process closed its output and may run on a while.
        if (!StartRead(read)) {
            const auto [wait, passed] = bound();
            return WaitForSingleObject(process, wait) == WAIT_OBJECT_0 ? TReadEnd::Ended : passed;
        }
        // A read that completed comes first, also when the process ended meanwhile.
        const HANDLE ends[] = {readDone_.Get(), process};
        const auto [wait, passed] = bound();
        const DWORD waited = WaitForMultipleObjects(2, ends, FALSE, wait);
        if (waited == WAIT_OBJECT_0) {
            TakeRead(read, output);
            continue;
        }
        // The process ended (or its time is up): every byte it wrote is in the pipe by now,
        // and the read that waits for more would wait for whoever else holds the write end.
        CancelIoEx(readEnd_.Get(), &read);
        TakeRead(read, output);
        TakeWhatRemains(output);
        return waited == WAIT_OBJECT_0 + 1 ? TReadEnd::Ended : passed;
    }
}

bool ChildOutputPipe::StartRead(OVERLAPPED& read) {
    return ReadFile(readEnd_.Get(), chunk_, sizeof chunk_, nullptr, &read) || GetLastError() == ERROR_IO_PENDING;
}

DWORD ChildOutputPipe::TakeRead(OVERLAPPED& read, std::string& output) {
    DWORD got = 0;
    // Also waits for a cancelled read to be over.
    if (!GetOverlappedResult(readEnd_.Get(), &read, &got, TRUE)) return 0;
    output.append(chunk_, got);
    return got;
}

void ChildOutputPipe::TakeWhatRemains(std::string& output) {
    DWORD held = 0;
    if (!PeekNamedPipe(readEnd_.Get(), nullptr, 0, nullptr, &held, nullptr)) return;
    // That much and no more: a program that inherited the write end may go on writing.
    for (const size_t wanted = output.size() + held; output.size() < wanted;) {
        OVERLAPPED read{};
        read.hEvent = readDone_.Get();
        if (!StartRead(read) || TakeRead(read, output) == 0) return;
    }
}

HostProcess::HostProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const std::string& program) {
    if (!output_.Valid()) return;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output_.WriteEnd();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = QuotedArgument(program);
    for (const std::string& argument : arguments) commandLine += " " + QuotedArgument(argument);
    PROCESS_INFORMATION process{};
    std::string block = environment.empty() ? std::string() : EnvironmentWith(environment);
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                       environment.empty() ? nullptr : block.data(), nullptr, &startup, &process);
    // The child's copy is the only one: the pipe's writers are the child and what it starts.
    output_.CloseWriteEnd();
    if (!started) return;
    CloseHandle(process.hThread);
    process_.Reset(process.hProcess);
}

bool HostProcess::Running() const {
    return process_.Valid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

std::string HostProcess::Output(DWORD milliseconds, DWORD quietMilliseconds) {
    if (!process_.Valid()) return "<not started>";
    // Read while the process runs: the pipe holds a few kilobytes, and a process that prints
    // more (a test program's failures) waits for a reader until it is killed.
    std::string output;
    const ChildOutputPipe::TReadEnd end = output_.ReadUntilEnded(process_.Get(), milliseconds, quietMilliseconds, output);
    if (end == ChildOutputPipe::TReadEnd::Ended) return output;
    Kill();
    const std::string bound = end == ChildOutputPipe::TReadEnd::Silent
                                  ? "printed nothing for " + std::to_string(quietMilliseconds) + " ms"
                                  : "still running after " + std::to_string(milliseconds) + " ms";
    return output + "\n<" + bound + ": killed>\n";
}

DWORD HostProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_.Valid()) GetExitCodeProcess(process_.Get(), &code);
    return code;
}

void HostProcess::Kill() {
    if (!Running()) return;
    TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), INFINITE);
}

TestPointEvents::TestPointEvents() {
    static int made = 0;
    prefix_ = "setrix-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
}

platform::THandleOwner& TestPointEvents::Event(const std::string& name) {
    platform::THandleOwner& event = events_[name];
    if (!event.Valid()) event.Reset(CreateEventA(nullptr, TRUE, FALSE, (prefix_ + "." + name).c_str()));
    return event;
}

HANDLE TestPointEvents::Reached(const std::string& point) { return Event(point).Get(); }
void TestPointEvents::Hold(const std::string& point) {
    // The point's own event too: a test may look for it only once the process holds there.
    Event(point);
    Event(point + ".go");
}
void TestPointEvents::Release(const std::string& point) { SetEvent(Event(point + ".go").Get()); }

int FirstSignalled(const std::vector<HANDLE>& handles) {
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 60000);
    return waited < WAIT_OBJECT_0 + handles.size() ? static_cast<int>(waited - WAIT_OBJECT_0) : -1;
}
