// BMimeType: one file per type in the layer's own database folder, the
// type's data in attributes of that file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/storage.h"
#include "platform/system.h"

namespace {

constexpr char kAttrInfoName[] = "META:attr_info";

// Empty when there is no database to be had, the environment unreadable included.
std::string DatabaseFolder() {
    BPath data;
    return find_directory(B_USER_DATA_DIRECTORY, &data) != B_OK
               ? std::string()
               : std::string(data.Path()) + "/quendal/mime";
}

// The type names a file of its own inside the database folder and nothing
// else: "~" stands for "/" in file names, and "." or ".." would leave it.
bool IsSafeTypeName(const char* type) {
    if (type == nullptr || type[0] == '\0' || type[0] == '/')
        return false;
    if (std::strchr(type, '~') != nullptr || std::strstr(type, "..") != nullptr)
        return false;
    const char* slash = std::strchr(type, '/');
    if (slash != nullptr && std::strchr(slash + 1, '/') != nullptr)
        return false;
    return std::strcmp(type, ".") != 0;
}

std::string TypeFilePath(const std::string& type) {
    std::string name = type;
    for (char& c : name) {
        if (c == '/')
            c = '~';
    }
    return DatabaseFolder() + "/" + name;
}

}  // namespace

status_t BMimeType::SetTo(const char* type) {
    bool safe = IsSafeTypeName(type);
    type_ = safe ? type : "";
    status_ = safe ? B_OK : B_BAD_VALUE;
    return status_;
}

bool BMimeType::IsInstalled() const {
    if (status_ != B_OK || DatabaseFolder().empty())
        return false;
    auto info = quendal::platform::CurrentSystem().Stat(TypeFilePath(type_).c_str());
    return info.Ok() && info.Value().kind == quendal::platform::FileKind::kFile;
}

status_t BMimeType::Install() {
    QUENDAL_TRY(status_);
    std::string folder = DatabaseFolder();
    if (folder.empty())
        return B_ENTRY_NOT_FOUND;
    QUENDAL_TRY(create_directory(folder.c_str(), 0755));
    BFile file(TypeFilePath(type_).c_str(), B_WRITE_ONLY | B_CREATE_FILE);
    return file.InitCheck();
}

status_t BMimeType::GetAttrInfo(BMessage* info) const {
    if (info == nullptr)
        return B_BAD_VALUE;
    QUENDAL_TRY(status_);
    if (DatabaseFolder().empty())
        return B_ENTRY_NOT_FOUND;
    BNode node(TypeFilePath(type_).c_str());
    attr_info stored;
    QUENDAL_TRY(node.GetAttrInfo(kAttrInfoName, &stored));
    // Never empty: Unflatten takes a null buffer for a caller's mistake, and
    // an empty attribute is a damaged one.
    std::vector<char> flat(std::max<size_t>(size_t(stored.size), 1));
    ssize_t read = node.ReadAttr(kAttrInfoName, B_MESSAGE_TYPE, 0, flat.data(), flat.size());
    if (read < 0)
        return status_t(read);
    return info->Unflatten(flat.data(), read);
}

status_t BMimeType::SetAttrInfo(const BMessage* info) {
    if (info == nullptr)
        return B_BAD_VALUE;
    QUENDAL_TRY(status_);
    if (!IsInstalled()) {
        QUENDAL_TRY(Install());
    }
    ssize_t size = info->FlattenedSize();
    if (size < 0)
        return status_t(size);
    std::vector<char> flat(static_cast<size_t>(size));
    QUENDAL_TRY(info->Flatten(flat.data(), size));
    BNode node(TypeFilePath(type_).c_str());
    ssize_t written = node.WriteAttr(kAttrInfoName, B_MESSAGE_TYPE, 0, flat.data(), flat.size());
    return written < 0 ? status_t(written) : B_OK;
}
