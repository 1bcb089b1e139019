// Four-byte integers least significant byte first, as message values and
// flattenings hold them whatever the machine's byte order.
#pragma once

#include "platform/support_defs.h"

inline void PutUint32(char* out, uint32 value) {
    for (int i = 0; i < 4; i++) out[i] = char(uint8(value >> (8 * i)));
}

inline uint32 GetUint32(const char* in) {
    uint32 value = 0;
    for (int i = 0; i < 4; i++) value |= uint32(uint8(in[i])) << (8 * i);
    return value;
}
