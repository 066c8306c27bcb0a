// The C runtime's locale of the test process set, for a test, to one with a decimal comma,
// as any module of a host's process may set it: the runtime (msvcrt) and its locale are
// shared by every module of the process, setrix.dll and the client libraries included.
// Put back as it was after the test.
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace testsupport {

class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        std::setlocale(LC_ALL, "Russian_Russia.1251");
    }
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    // Whether the runtime now reads and writes numbers with a comma: else the test shows
    // nothing.
    static bool InEffect() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

private:
    std::string saved_;
};

}  // namespace testsupport
