// Stored colours: the signed 32-bit packing that settings and record columns hold.
#include "colourRGB.h"
#include "support.h"

TEST(ColourRGBTest, PacksRedGreenBlueIntoTheTopThreeBytesAsASignedNumber)
{
    struct Case {
        colourRGB rgb;
        long value;
    } const cases[] = {
        {{255, 0, 0}, -16777216},
        {{128, 0, 0}, -2147483648L},
        {{127, 255, 255}, 2147483392L},
        {{1, 2, 3}, 0x01020300L},
        {{0, 0, 255}, 65280},
        {{0, 0, 0}, 0},
        {{255, 255, 255}, -256},
    };
    for (Case const& c : cases) {
        long value = 12345;
        RGBtoLong(c.rgb, value);
        EXPECT_EQ(value, c.value);
        colourRGB back {9, 9, 9};
        longtoRGB(value, back);
        EXPECT_EQ(back, c.rgb);
    }
}

TEST(ColourRGBTest, UnpackingReadsOnlyBits8To31)
{
    colourRGB rgb;
    longtoRGB(0x010203FFL, rgb);
    EXPECT_EQ(rgb, (colourRGB {1, 2, 3}));
    // The same colour written by a store that kept the unsigned form.
    longtoRGB(4278190080L, rgb);
    EXPECT_EQ(rgb, (colourRGB {255, 0, 0}));
}
