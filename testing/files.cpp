/*
 * Writes and reads files, attributes and whole folders through plain system and standard library
 * calls. The attribute calls are the l variants, which act on a link itself and not on what it
 * points at. RestoreTree empties its target, walks the source and hands each copied file or folder
 * to CopyXattrs, which gets names and values from RawXattrs, and that reads each value through
 * RawXattr.
 */
#include "testing/files.h"

#include <sys/xattr.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace quendal::testkit {

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool SetRawXattr(const std::string& path, const std::string& name, const std::string& value) {
    return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

std::optional<std::string> RawXattr(const std::string& path, const std::string& name) {
    // Linux caps an attribute's value at 64 KiB, so 65536 bytes hold the largest one.
    char buffer[65536];
    ssize_t size = lgetxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return std::string(buffer, size_t(size));
}

std::map<std::string, std::string> RawXattrs(const std::string& path) {
    std::map<std::string, std::string> all;
    ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0)
        return all;
    std::vector<char> names(static_cast<size_t>(size));
    ssize_t listed = llistxattr(path.c_str(), names.data(), names.size());
    // The names lie end to end, each closed by a NUL: "user.a" and "user.bc" fill 15 bytes, and
    // `at` goes 0, 7, 15. A failed second listing gives -1, and the loop takes no step.
    for (ssize_t at = 0; at < listed; at += ssize_t(strlen(&names[size_t(at)])) + 1) {
        const char* name = &names[size_t(at)];
        if (std::optional<std::string> value = RawXattr(path, name))
            all.emplace(name, std::move(*value));
    }
    return all;
}

void RemoveTypedAttr(const std::string& path, const std::string& name) {
    for (const std::string& xattr : {"user." + name, "user.quendal.type." + name})
        static_cast<void>(lremovexattr(path.c_str(), xattr.c_str()));
}

namespace {

void CopyXattrs(const std::string& from, const std::string& to) {
    for (const auto& [name, value] : RawXattrs(from))
        lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0);
}

}  // namespace

void RestoreTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(to)) fs::remove_all(entry);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(entry.path(), from);
        // is_directory and copy_file follow a link, so links have to be sorted out before either
        // is reached.
        if (entry.is_symlink()) {
            fs::copy_symlink(entry.path(), target);
            continue;
        }
        if (entry.is_directory()) {
            // The walk gives a folder before what it holds, so the parent is there for each later
            // copy.
            fs::create_directory(target);
        } else {
            fs::copy_file(entry.path(), target);
        }
        CopyXattrs(entry.path(), target);
    }
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace quendal::testkit
