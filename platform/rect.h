// BRect: a rectangle of four 32-bit floats, in this order.
#pragma once

struct BRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
static_assert(sizeof(BRect) == 16, "a rectangle attribute is 16 bytes");
