// For the tests that run the whole program in-process many times: its
// standard output captured per run, with the offset reached at each system
// call.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main/driver.h"
#include "platform/fault_system.h"

namespace quendal::testkit {

// Sends standard output into one scratch file, reused from run to run, so
// that thousands of runs cost no more than one file.
class StdoutCapture {
public:
    StdoutCapture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quendal-stdout-XXXXXX").string();
        file_ = mkstemp(pattern.data());
        if (file_ >= 0)
            unlink(pattern.c_str());
    }
    ~StdoutCapture() {
        if (file_ >= 0)
            close(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    void Begin() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0)
            std::abort();
        dup2(file_, STDOUT_FILENO);
    }

    // The bytes written so far in this run.
    static long Offset() {
        fflush(stdout);
        return long(lseek(STDOUT_FILENO, 0, SEEK_CUR));
    }

    std::string End() {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::string text(size_t(lseek(file_, 0, SEEK_END)), '\0');
        if (pread(file_, text.data(), text.size(), 0) != ssize_t(text.size()))
            text.clear();
        return text;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

struct RunResult {
    int code = 0;
    std::string output;
    std::vector<long> offsets;  // output bytes before each logged call, in log order
};

typedef std::function<void(platform::Call, const std::string&)> CallHook;

// Runs the program with `arguments` on `system`, which keeps its plan and
// gets a hook that runs `hook` and then notes the output offset at each call.
inline RunResult RunWith(platform::FaultSystem& system, StdoutCapture& capture,
                         std::vector<std::string> arguments, CallHook hook = nullptr) {
    RunResult result;
    system.OnCall([&result, hook](platform::Call call, const std::string& subject) {
        if (hook)
            hook(call, subject);
        result.offsets.push_back(StdoutCapture::Offset());
    });
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    platform::ScopedSystem installed(system);
    capture.Begin();
    result.code = RunQuendal(int(arguments.size()), argv.data());
    result.output = capture.End();
    return result;
}

// The local day `offset` days from today, formatted with `format`. Noon
// keeps a change of daylight saving time from moving the day.
inline std::string DayFromToday(int offset, const char* format) {
    time_t now = time(nullptr);
    struct tm day = *localtime(&now);
    day.tm_mday += offset;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    time_t then = mktime(&day);
    char text[64];
    size_t length = strftime(text, sizeof text, format, localtime(&then));
    return std::string(text, length);
}

}  // namespace quendal::testkit
