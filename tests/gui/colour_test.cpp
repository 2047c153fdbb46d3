// Colours: conversion tables, the HSB and channel views kept in step, adjustments and channel fades.
#include "colour.h"
#include "support.h"

#include <limits>
#include <thread>
#include <vector>

namespace {
// Uses the colour's implicit conversion, which yields the bytes shown now and not the target of a
// fade.
colourRGB Bytes(ClsColour const& colour) { return colour; }

// Saturation and brightness are held to 0.001, finer than one byte step of 1/255, about 0.004, so
// an error of a whole step is caught.
void ExpectHSB(ClsColour const& colour, float hue, float saturation, float brightness)
{
    float h, s, v;
    colour.getHSB(h, s, v);
    EXPECT_NEAR(h, hue, 0.01);
    EXPECT_NEAR(s, saturation, 0.001);
    EXPECT_NEAR(v, brightness, 0.001);
}
} // namespace

TEST(ColourTest, HSBToBytesTruncatesEachChannel)
{
    struct Case {
        float h, s, v;
        // Truncated, not rounded: for hue 210, saturation 0.7 and brightness 1, red is 0.3 * 255 =
        // 76.5 and gives 76, green is 0.65 * 255 = 165.75 and gives 165.
        colourRGB rgb;
    } const cases[] = {
        {210, 0.7f, 1, {76, 165, 255}},
        {0, 1, 1, {255, 0, 0}},
        {120, 1, 1, {0, 255, 0}},
        {240, 1, 0.5f, {0, 0, 127}},
        {300, 1, 1, {255, 0, 255}},
        {60, 0.5f, 1, {255, 255, 127}},
        {30, 0, 0.5f, {127, 127, 127}},
        {360, 1, 1, {255, 0, 0}},
        // A hue turned past either end is the same angle.
        {-60, 1, 1, {255, 0, 255}},
        {-30, 1, 1, {255, 0, 127}},
        {420, 1, 1, {255, 255, 0}},
    };
    // The class and the free function must agree on every row.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_EQ(Bytes(ClsColour(c.h, c.s, c.v)), c.rgb);
        unsigned char r, g, b;
        HSBtoRGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ((colourRGB {r, g, b}), c.rgb);
    }
}

TEST(ColourTest, BytesToHSB)
{
    struct Case {
        // Bytes have already lost their fractions, so {76, 165, 255} comes back as hue 210.17 and
        // saturation 179 / 255 = 0.702, not as the 210 and 0.7 it was made from.
        colourRGB rgb;
        float h, s, v;
    } const cases[] = {
        {{255, 0, 0}, 0, 1, 1},
        {{0, 255, 0}, 120, 1, 1},
        {{0, 0, 255}, 240, 1, 1},
        {{255, 0, 128}, 329.88f, 1, 1},  // negative sector result, lifted by 360
        {{76, 165, 255}, 210.17f, 0.702f, 1},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (Case const& c : cases)
        ExpectHSB(ClsColour(c.rgb), c.h, c.s, c.v);
}

TEST(ColourTest, GreyKeepsTheStoredHue)
{
    // A grey has no hue of its own; with nothing stored before, it reads 0.
    ClsColour grey(colourRGB {128, 128, 128});
    ExpectHSB(grey, 0, 0, 128 / 255.0f);

    ClsColour colour(200.0f, 0.5f, 0.5f);
    // Equal channels drop the saturation to 0 but leave the hue at 200, so a colour that passes
    // through grey does not forget its hue.
    colour.setRGB(128, 128, 128, 0);
    ExpectHSB(colour, 200, 0, 128 / 255.0f);
}

TEST(ColourTest, HSLConvertsBothWays)
{
    ClsColour colour;
    // No DoAnimation is needed before the bytes are read: a default-constructed colour shows its
    // first value at once, whereas one that already has a colour waits for the next advance after
    // setRGB.
    colour.setHSL(210, 1, 0.5f, 0);
    EXPECT_EQ(Bytes(colour), (colourRGB {0, 127, 255}));
    // Lightness 0.5 at full saturation is the pure colour, which in HSB has brightness 1.
    ExpectHSB(colour, 210, 1, 1);
    float h, s, l;
    colour.getHSL(h, s, l);
    EXPECT_NEAR(h, 210, 1e-4);
    EXPECT_NEAR(s, 1, 1e-6);
    EXPECT_NEAR(l, 0.5, 1e-6);

    unsigned char r, g, b;
    HSLtoRGB(210, 1, 0.5f, r, g, b);
    EXPECT_EQ((colourRGB {r, g, b}), (colourRGB {0, 127, 255}));

    // Black and white have no saturation in either model.
    HSBtoHSL(0, 0.5f, 0, h, s, l);
    // At lightness 0 or 1 the usual saturation formula divides 0 by 0. The exact comparison also
    // fails on a NaN.
    EXPECT_EQ(s, 0);
    HSBtoHSL(0, 0, 1, h, s, l);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(s, 0);
    HSLtoHSB(0, 1, 0, h, s, l);
    // The saturation of 1 that went in means nothing at lightness 0 and must not be carried over.
    EXPECT_EQ(s, 0);
}

TEST(ColourTest, AdjustmentsClampBrightnessAndLeaveTheOriginalAlone)
{
    ClsColour dark(0.0f, 0.0f, 0.1f);
    ExpectHSB(dark.darker(0.2f, 0), 0, 0, 0);
    ExpectHSB(dark.lighter(0.95f, 0), 0, 0, 1);
    // Contrast moves away from the nearer end: 0.1 is raised by 0.2 to 0.3, while 0.5 is lowered
    // by 0.2, also to 0.3.
    ExpectHSB(dark.contrast(0.2f, 0), 0, 0, 0.3f);
    ExpectHSB(ClsColour(0.0f, 0.0f, 0.5f).contrast(0.2f, 0), 0, 0, 0.3f);
    ExpectHSB(dark, 0, 0, 0.1f);

    ClsColour red(0.0f, 1.0f, 1.0f);
    ExpectHSB(red.hueAngle(120, 0), 120, 1, 1);
    // A hue of -60 is the same angle as 300, so the bytes are those of magenta even though the
    // stored hue stays negative.
    EXPECT_EQ(Bytes(red.hueAngle(-60, 0)), (colourRGB {255, 0, 255}));
    ExpectHSB(red.hueAngle(-60, 0), -60, 1, 1);  // the remainder keeps its sign
    ExpectHSB(red.hueAngle(400, 0), 40, 1, 1);

    // The make and move forms change the colour itself: brightness 1 falls to 0.5, and 127.5 is
    // cut to 127.
    red.makeDarker(0.5f, 0);
    EXPECT_EQ(Bytes(red), (colourRGB {127, 0, 0}));
    // Works on the already darkened red: hue 0 turns to 240 and brightness stays 0.5, which gives
    // blue at 127.
    red.moveHueAngle(240, 0);
    EXPECT_EQ(Bytes(red), (colourRGB {0, 0, 127}));
}

TEST(ColourTest, SetRGBWithoutDurationShowsFromTheNextAdvance)
{
    ClsColour colour(colourRGB {1, 2, 3});
    colour.setRGB(10, 20, 30, 0);
    EXPECT_EQ(Bytes(colour), (colourRGB {1, 2, 3}));
    ExpectHSB(colour, 210, 2.0f / 3, 30 / 255.0f);  // HSB follows the targets at once
    // The return value tells whether the advance changed anything: true as the new bytes take
    // effect, false on the next call with nothing left to do.
    EXPECT_TRUE(colour.DoAnimation());
    EXPECT_EQ(Bytes(colour), (colourRGB {10, 20, 30}));
    EXPECT_FALSE(colour.DoAnimation());
}

TEST(ColourTest, ChannelsFadeToTheNewColourOverTheDuration)
{
    TestClock clock;
    ClsColour colour(colourRGB {0, 0, 0});
    colour.setHSB(0, 1, 1, 400);
    EXPECT_EQ(Bytes(colour), (colourRGB {0, 0, 0}));
    // Taken in the middle of the fade, the copy carries the fade with it and finishes on its own,
    // without having been advanced in between.
    ClsColour copy = colour;
    clock.Advance(100);
    colour.DoAnimation();
    // A quarter of the 400 ms has passed; 0.4064 * 255 = 103.6 is cut to 103.
    EXPECT_EQ(Bytes(colour), (colourRGB {103, 0, 0}));  // 0.4064 of the way, eased out
    // Brings the time to exactly 400 ms, where the channel must stand on its target.
    clock.Advance(300);
    EXPECT_TRUE(colour.DoAnimation());
    EXPECT_EQ(Bytes(colour), (colourRGB {255, 0, 0}));
    EXPECT_TRUE(copy.DoAnimation());
    EXPECT_EQ(Bytes(copy), (colourRGB {255, 0, 0}));

    ClsColour blue;
    blue.setColour(ClsColour(240.0f, 1.0f, 1.0f), 0);
    unsigned char r, g, b;
    blue.getRGB(r, g, b);
    EXPECT_EQ((colourRGB {r, g, b}), (colourRGB {0, 0, 255}));
}

TEST(ColourTest, EqualityAndTheSetFlag)
{
    ClsColour unset;
    EXPECT_FALSE(unset.isSet());
    EXPECT_EQ(Bytes(unset), (colourRGB {0, 0, 0}));
    ClsColour black(colourRGB {0, 0, 0});
    EXPECT_TRUE(black.isSet());
    // Equality compares the colours, not whether one was ever set.
    EXPECT_EQ(unset, black);
    EXPECT_TRUE(ClsColour(0.0f, 0.0f, 0.0f).isSet());

    ClsColour fading = black;
    fading.setRGB(0, 0, 9, 400);
    EXPECT_NE(fading, black);  // same bytes now, another target
}

TEST(ColourTest, BlendScalesAByteByAnAlpha)
{
    EXPECT_EQ(blend(255, 200), 200);
    EXPECT_EQ(blend(0, 200), 0);
    // 127 * 200 / 255 is 99.6 and gives 100, so this is not cut off as the HSB conversion's
    // channels are.
    EXPECT_EQ(blend(127, 200), 100);
    EXPECT_EQ(blend(255, 255), 255);
}

TEST(ColourTest, EveryColourSurvivesTheTripThroughHSBAndHSL)
{
    // Each thread takes every fourth red level: all 16,777,216 colours, both trips, in a fraction of the time.
    constexpr int s_threads = 4;
    // Each thread writes only its own element and the results are read after the joins, so no lock
    // is needed.
    struct Changes {
        long hsb = 0, hsl = 0;
        colourRGB firstHsb, firstHsl;
    } changes[s_threads];
    std::vector<std::thread> threads;
    for (int t = 0; t < s_threads; t++) {
        threads.emplace_back([t, &changes] {
            Changes& found = changes[t];
            // Thread t takes the levels t, t + 4, t + 8 and so on, 64 each, so no level is left
            // out or done twice.
            for (int r = t; r < 256; r += s_threads) {
                for (int g = 0; g < 256; g++) {
                    for (int b = 0; b < 256; b++) {
                        const colourRGB original {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                                  static_cast<unsigned char>(b)};
                        // A grey has no hue, so h starts with a defined value.
                        float h = 0, s, v, hl, sl, l;
                        RGBtoHSB(original.red, original.green, original.blue, h, s, v);
                        colourRGB back;
                        // Since channels are truncated, a float error that lands just below a
                        // whole number costs a full step: 164.9999 would come back as 164. That is
                        // why every colour is tried and not a sample.
                        HSBtoRGB(h, s, v, back.red, back.green, back.blue);
                        // The count rises only for a changed colour, and the old value 0 marks the
                        // first one, which is kept for the message.
                        if (back != original && found.hsb++ == 0)
                            found.firstHsb = original;
                        // The second trip starts from the HSB values, not from the bytes, so a
                        // fault in RGBtoHSB shows in both counts.
                        HSBtoHSL(h, s, v, hl, sl, l);
                        HSLtoRGB(hl, sl, l, back.red, back.green, back.blue);
                        if (back != original && found.hsl++ == 0)
                            found.firstHsl = original;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Changes& found : changes) {
        // The unary plus turns the bytes into ints; otherwise they would be printed as characters.
        EXPECT_EQ(found.hsb, 0) << "through HSB, first (" << +found.firstHsb.red << "," << +found.firstHsb.green
                                << "," << +found.firstHsb.blue << ")";
        EXPECT_EQ(found.hsl, 0) << "through HSL, first (" << +found.firstHsl.red << "," << +found.firstHsl.green
                                << "," << +found.firstHsl.blue << ")";
    }
}

TEST(ColourTest, CopiesAndUntouchedVisitsKeepTheColour)
{
    const ClsColour original(colourRGB {58, 254, 78});
    ClsColour copy;
    copy.setColour(original, 0);
    // Equality takes the fade targets into account, as EqualityAndTheSetFlag shows, so the copy
    // must match in those too.
    EXPECT_TRUE(copy == original);
    EXPECT_EQ(Bytes(original.lighter(0, 0)), Bytes(original));
    // A picker shows the colour's HSL and hands it back untouched, visit after visit.
    ClsColour visited = original;
    for (int visit = 0; visit < 100; visit++) {
        float h, s, l;
        visited.getHSL(h, s, l);
        visited.setHSL(h, s, l, 0);
    }
    EXPECT_EQ(Bytes(visited), Bytes(original));
}

TEST(ColourTest, ValuesThatAreNotNumbersGiveBlackWithAnAssertion)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b, c;
    } const cases[] = {
        {nan, 1, 1}, {0, nan, 1}, {0, 1, nan}, {inf, 1, 1}, {-inf, 0, 0.5f}, {0, inf, 1}, {0, 1, -inf}, {0, 0, inf},
        {120, 1e30f, 1e30f},   // finite, but chroma and lift overflow
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // Made anew for each case, so the line count below covers only that case's three
        // conversions.
        LogCapture capture;
        // Starts away from black, so the check proves that the functions wrote their outputs and
        // did not just return.
        colourRGB hsb {1, 2, 3}, hsl {1, 2, 3};
        HSBtoRGB(c.a, c.b, c.c, hsb.red, hsb.green, hsb.blue);
        HSLtoRGB(c.a, c.b, c.c, hsl.red, hsl.green, hsl.blue);
        EXPECT_EQ(hsb, colourRGB {});
        EXPECT_EQ(hsl, colourRGB {});
        EXPECT_EQ(Bytes(ClsColour(c.a, c.b, c.c)), colourRGB {});
        // One line each from HSBtoRGB, HSLtoRGB and the ClsColour conversion. The assertion logs
        // and execution goes on, so the caller still gets a defined colour.
        EXPECT_EQ(capture.Lines().size(), 3u) << capture.Text();
        EXPECT_TRUE(capture.Contains("Assert Failed (")) << capture.Text();
    }
}
