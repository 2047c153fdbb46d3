// The external window's screen and rectangle from the monitor setting over a list of screens.
#include "externalScreen.h"

#include <gtest/gtest.h>

namespace {

const std::vector<ClsScreenRect> s_screens = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}, {3200, 0, 800, 600}};

TEST(ExternalScreen, MonitorSettingPicksTheScreen)
{
    const struct {
        int monitor, mainScreen, expected;
    } cases[] = {
        {0, 0, -1},  // none
        {1, 0, 1},   // first screen that is not the main one
        {1, 1, 0},
        {2, 0, 0},   // n >= 2: screen n - 2, even the main one
        {3, 0, 1},
        {4, 0, 2},
        {5, 0, -1},  // no such screen
        {-1, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExternalScreenIndex(c.monitor, s_screens, c.mainScreen), c.expected) << c.monitor;
    EXPECT_EQ(ExternalScreenIndex(1, {{0, 0, 1280, 1024}}, 0), -1);  // one screen: nowhere to go
}

TEST(ExternalScreen, FullScreenCoversTheScreenAndWindowedIsInset)
{
    ClsExternalPlacement full = PlaceExternalWindow(true, 1, true, s_screens, 0);
    EXPECT_TRUE(full.show);
    EXPECT_TRUE(full.borderless);
    EXPECT_FALSE(full.onMainScreen);
    EXPECT_EQ(full.rect, (ClsScreenRect{1280, 0, 1920, 1080}));

    ClsExternalPlacement windowed = PlaceExternalWindow(true, 2, false, s_screens, 0);
    EXPECT_FALSE(windowed.borderless);
    EXPECT_TRUE(windowed.onMainScreen);
    EXPECT_EQ(windowed.rect, (ClsScreenRect{10, 10, 1260, 1004}));

    EXPECT_FALSE(PlaceExternalWindow(false, 1, true, s_screens, 0).show);
    EXPECT_FALSE(PlaceExternalWindow(true, 0, true, s_screens, 0).show);
}

}  // namespace
