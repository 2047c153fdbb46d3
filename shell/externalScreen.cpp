#include "externalScreen.h"

int ExternalScreenIndex(int monitor, const std::vector<ClsScreenRect>& screens, int mainScreen)
{
    const int count = static_cast<int>(screens.size());
    if (monitor >= 2)
        return monitor - 2 < count ? monitor - 2 : -1;
    if (monitor == 1) {
        for (int i = 0; i < count; i++) {
            if (i != mainScreen)
                return i;
        }
    }
    return -1;
}

ClsExternalPlacement PlaceExternalWindow(bool shouldShow, int monitor, bool fullScreen,
                                         const std::vector<ClsScreenRect>& screens, int mainScreen)
{
    ClsExternalPlacement placement;
    const int index = shouldShow ? ExternalScreenIndex(monitor, screens, mainScreen) : -1;
    if (index < 0)
        return placement;
    placement.show = true;
    placement.rect = screens[static_cast<std::vector<ClsScreenRect>::size_type>(index)];
    placement.borderless = fullScreen;
    placement.onMainScreen = index == mainScreen;
    if (!fullScreen)
        placement.rect = {placement.rect.x + 10, placement.rect.y + 10, placement.rect.w - 20, placement.rect.h - 20};
    return placement;
}
