// An environment variable of the test process set while the object lives and put back
// after, for the test and for the libraries it loaded, which read the same environment.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "platform/SysUtils.h"

namespace testsupport {

class EnvironmentValue {
public:
    // An empty value removes the variable while the object lives. The wide form keeps whole
    // a value the ANSI code page cannot spell (a folder named in another script).
    EnvironmentValue(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
        had_ = size > 0;
        if (had_) {
            saved_.resize(size);
            saved_.resize(GetEnvironmentVariableW(name_.c_str(), saved_.data(), size));
        }
        SetEnvironmentVariableW(name_.c_str(), value.empty() ? nullptr : value.c_str());
    }
    EnvironmentValue(const char* name, const std::string& value)
        : EnvironmentValue(platform::AnsiToWide(name), platform::AnsiToWide(value)) {}
    ~EnvironmentValue() { SetEnvironmentVariableW(name_.c_str(), had_ ? saved_.c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    std::wstring name_;
    bool had_ = false;
    std::wstring saved_;
};

// The process's temporary folder (TMP and TEMP name it) while the object lives.
class TemporaryFolderSetTo {
public:
    explicit TemporaryFolderSetTo(const std::wstring& folder) : tmp_(L"TMP", folder), temp_(L"TEMP", folder) {}

private:
    EnvironmentValue tmp_;
    EnvironmentValue temp_;
};

}  // namespace testsupport
