// Basic types, status codes and attribute type codes of the platform layer.
//
// Status codes: B_OK is 0 and every error is negative. An error is the
// negated errno of the failing system call, so status_text() can give the C
// library's text for it; B_ENTRY_NOT_FOUND stands for both a missing file
// (ENOENT) and a missing attribute (ENODATA).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef uint32 type_code;

enum : status_t {
    B_OK = 0,
    B_ERROR = -EIO,
    B_NO_MEMORY = -ENOMEM,
    B_BAD_VALUE = -EINVAL,
    B_NO_INIT = -EBADF,
    B_BAD_DATA = -EBADMSG,
    B_ENTRY_NOT_FOUND = -ENOENT,
    B_NAME_NOT_FOUND = -ENOENT,
    B_FILE_EXISTS = -EEXIST,
    B_BAD_INDEX = -ERANGE,
    B_BAD_TYPE = -EPROTOTYPE,
    B_NOT_SUPPORTED = -ENOTSUP,
    B_LINK_LIMIT = -ELOOP,
    B_NOT_A_DIRECTORY = -ENOTDIR,
    B_PERMISSION_DENIED = -EACCES,
    B_NOT_ALLOWED = -EPERM,
    B_READ_ONLY_DEVICE = -EROFS,
    B_IS_A_DIRECTORY = -EISDIR,
    B_FILE_TOO_LARGE = -EFBIG,
};

// Four-character codes, as the platform spells them.
constexpr type_code FourCC(char a, char b, char c, char d) {
    return (type_code(uint8(a)) << 24) | (type_code(uint8(b)) << 16) | (type_code(uint8(c)) << 8) |
           type_code(uint8(d));
}

enum : type_code {
    B_STRING_TYPE = FourCC('C', 'S', 'T', 'R'),
    B_INT32_TYPE = FourCC('L', 'O', 'N', 'G'),
    B_BOOL_TYPE = FourCC('B', 'O', 'O', 'L'),
    B_RECT_TYPE = FourCC('R', 'E', 'C', 'T'),
    B_MESSAGE_TYPE = FourCC('M', 'S', 'G', 'G'),
    B_RAW_TYPE = FourCC('R', 'A', 'W', 'T'),
};

enum alignment { B_ALIGN_LEFT = 0, B_ALIGN_RIGHT = 1, B_ALIGN_CENTER = 2 };

// The C library's text for a status code: what the error lines print.
const char* status_text(status_t status);
