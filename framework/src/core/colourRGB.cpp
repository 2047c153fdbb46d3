// Packing of stored colours (see colourRGB.h).
#include "colourRGB.h"

#include <cstdint>

// Red takes the top byte and the lowest stays 0; red from 128 up gives a negative value: (255, 0,
// 0) becomes -16777216.
void RGBtoLong(colourRGB c, long& value)
{
    uint32_t bits = (uint32_t(c.red) << 24) | (uint32_t(c.green) << 16) | (uint32_t(c.blue) << 8);
    value = static_cast<int32_t>(bits);
}

void longtoRGB(long value, colourRGB& c)
{
    uint32_t bits = static_cast<uint32_t>(value);
    c.red = static_cast<unsigned char>(bits >> 24);
    c.green = static_cast<unsigned char>(bits >> 16);
    c.blue = static_cast<unsigned char>(bits >> 8);
}
