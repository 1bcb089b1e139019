// Four-byte integers least significant byte first, as message values and
// flattenings hold them whatever the machine's byte order. On a little-endian
// machine each is one copy of four bytes, since messages read lengths on
// every lookup.
#pragma once

#include <bit>
#include <cstring>

#include "platform/support_defs.h"

inline void PutUint32(char* out, uint32 value) {
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(out, &value, sizeof value);
    } else {
        for (int i = 0; i < 4; i++) out[i] = char(uint8(value >> (8 * i)));
    }
}

inline uint32 GetUint32(const char* in) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32 value;
        memcpy(&value, in, sizeof value);
        return value;
    } else {
        uint32 value = 0;
        for (int i = 0; i < 4; i++) value |= uint32(uint8(in[i])) << (8 * i);
        return value;
    }
}
