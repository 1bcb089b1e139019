// Raw file helpers that bypass the platform layer, to build fixtures and to
// look at what a run left behind.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quendal::testkit {

// A text as the desktop stores a string attribute: its bytes and a NUL.
inline std::string WithNul(const std::string& text) {
    return text + '\0';
}

void WriteFile(const std::string& path, const std::string& content);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

bool SetRawXattr(const std::string& path, const std::string& name, const std::string& value);
// The bytes of an extended attribute as getfattr sees them; nullopt when absent.
std::optional<std::string> RawXattr(const std::string& path, const std::string& name);
// Every extended attribute of `path`, by name, with its bytes.
std::map<std::string, std::string> RawXattrs(const std::string& path);

// Removes the typed attribute `name` (META:name, v_NextDays) of `path`: its
// value and its type record, whichever of them is there.
void RemoveTypedAttr(const std::string& path, const std::string& name);

// Replaces the content of folder `to` with a copy of folder `from`: files,
// folders and links, each with its extended attributes, made in the same
// order every time so that the folders yield their names alike.
void RestoreTree(const std::filesystem::path& from, const std::filesystem::path& to);

// The names in `folder`, "." and ".." left out.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace quendal::testkit
