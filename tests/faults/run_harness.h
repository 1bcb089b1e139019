// For the tests that run the whole program in-process many times: its
// standard output captured per run (with the offset reached at each system
// call), and folder trees copied together with their extended attributes.
#pragma once

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main/driver.h"
#include "platform/fault_system.h"

namespace fault_testing {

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

inline void CopyXattrs(const std::string& from, const std::string& to) {
    ssize_t size = llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    ssize_t listed = llistxattr(from.c_str(), names.data(), names.size());
    std::vector<char> value(65536);
    for (ssize_t at = 0; at < listed; at += ssize_t(strlen(&names[size_t(at)])) + 1) {
        const char* name = &names[size_t(at)];
        ssize_t read = lgetxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0)
            lsetxattr(to.c_str(), name, value.data(), size_t(read), 0);
    }
}

// Replaces the content of folder `to` with a copy of folder `from`: files,
// folders and links, each with its extended attributes, made in the same
// order every time so that the folders yield their names alike.
inline void RestoreTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(to)) fs::remove_all(entry);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_symlink()) {
            fs::copy_symlink(entry.path(), target);
            continue;
        }
        if (entry.is_directory()) {
            fs::create_directory(target);
        } else {
            fs::copy_file(entry.path(), target);
        }
        CopyXattrs(entry.path(), target);
    }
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

// The names in `folder`, "." and ".." left out.
inline std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace fault_testing
