// Decimal text to number, read as the C library's atoi reads it: leading
// white space, an optional sign, then digits up to the first other byte; no
// digits give 0. Unlike atoi a number beyond the 32-bit range saturates at
// INT32_MAX or INT32_MIN instead of being undefined. A null text gives 0.
#pragma once

#include "platform/support_defs.h"

int32 ReadDecimal(const char* text);

// `value` held to the signed 32-bit range.
constexpr int32 SaturateToInt32(int64 value) {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32(value);
}
