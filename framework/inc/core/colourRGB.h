// The stored form of a colour: three bytes, and their packing into the signed 32-bit integer that
// settings and record columns hold (red in the top byte, the low byte unused), so a red of 128 or
// more reads back from the database as a negative number.
#pragma once

struct colourRGB {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;

    bool operator==(colourRGB const&) const = default;
};

// value := red × 2^24 + green × 2^16 + blue × 2^8 as a signed 32-bit number, widened to long
// (pure red gives -16777216). Any thread; pure.
void RGBtoLong(colourRGB c, long& value);
// The reverse: red, green and blue from bits 24-31, 16-23 and 8-15 of value. Any thread; pure.
void longtoRGB(long value, colourRGB& c);
