#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/support_defs.h"

const char* status_text(status_t status) {
    // Statuses are negated errno values; anything else is not one of ours and
    // must not reach strerror negated (INT32_MIN cannot be negated at all).
    if (status <= 0 && status != INT32_MIN)
        return std::strerror(-status);
    static char unknown[48];
    std::snprintf(unknown, sizeof unknown, "Unknown status %ld", long(status));
    return unknown;
}
