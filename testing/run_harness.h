// For the tests that run the whole program in-process many times: its
// standard output and error captured per run, with the output's offset
// reached at each system call.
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

// Sends one stream into a scratch file of its own, reused from run to run,
// so that thousands of runs cost no more than one file.
class StreamCapture {
public:
    explicit StreamCapture(int stream) : stream_(stream) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quendal-stream-XXXXXX").string();
        file_ = mkstemp(pattern.data());
        if (file_ >= 0)
            unlink(pattern.c_str());
    }
    ~StreamCapture() {
        if (file_ >= 0)
            close(file_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    void Begin() {
        fflush(stdout);
        fflush(stderr);
        saved_ = dup(stream_);
        if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0)
            std::abort();
        dup2(file_, stream_);
    }

    std::string End() {
        fflush(stdout);
        fflush(stderr);
        dup2(saved_, stream_);
        close(saved_);
        std::string text(size_t(lseek(file_, 0, SEEK_END)), '\0');
        if (pread(file_, text.data(), text.size(), 0) != ssize_t(text.size()))
            text.clear();
        return text;
    }

private:
    int stream_;
    int file_ = -1;
    int saved_ = -1;
};

// Standard output and standard error of the runs.
class StdoutCapture {
public:
    void Begin() {
        output_.Begin();
        errors_.Begin();
    }

    // The bytes written to standard output so far in this run.
    static long Offset() {
        fflush(stdout);
        return long(lseek(STDOUT_FILENO, 0, SEEK_CUR));
    }

    // The run's standard output; its standard error goes into `errors`.
    std::string End(std::string* errors) {
        *errors = errors_.End();
        return output_.End();
    }

private:
    StreamCapture output_{STDOUT_FILENO};
    StreamCapture errors_{STDERR_FILENO};
};

struct RunResult {
    int code = 0;
    std::string output;
    std::string errors;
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
    result.code = static_cast<int>(RunQuendal(int(arguments.size()), argv.data()));
    result.output = capture.End(&result.errors);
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
