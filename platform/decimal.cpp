#include "platform/decimal.h"

#include <cctype>

int32 ReadDecimal(const char* text) {
    if (text == nullptr)
        return 0;
    while (isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    // The magnitude is gathered in 64 bits and capped just past the 32-bit
    // range, so no digit count can overflow it.
    constexpr int64 kCap = int64(INT32_MAX) + 1;
    int64 magnitude = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > kCap)
            magnitude = kCap;
    }
    if (negative)
        return int32(-magnitude);
    return magnitude >= kCap ? INT32_MAX : int32(magnitude);
}
