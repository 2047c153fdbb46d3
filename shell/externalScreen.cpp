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

#include "log.h"

std::vector<ClsScreenRect> SdlScreens()
{
    std::vector<ClsScreenRect> screens;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_Rect bounds {};
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            screens.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
    }
    return screens;
}

void ClsExternalWindow::Hide()
{
    if (m_window != nullptr)
        SDL_DestroyWindow(m_window);
    m_window = nullptr;
}

bool ClsExternalWindow::Apply(const ClsExternalPlacement& placement)
{
    if (!placement.show || (m_window != nullptr && m_borderless != placement.borderless))
        Hide();
    if (!placement.show)
        return true;
    const ClsScreenRect& r = placement.rect;
    if (m_window == nullptr) {
        Uint32 style = placement.borderless ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
        if (!placement.onMainScreen)
            style |= SDL_WINDOW_ALWAYS_ON_TOP;
        m_window = SDL_CreateWindow("Velmora", r.x, r.y, r.w, r.h, style | SDL_WINDOW_SHOWN);
        if (m_window == nullptr) {
            Trace("External window: %s\n", SDL_GetError());
            return false;
        }
        m_borderless = placement.borderless;
        return true;
    }
    SDL_SetWindowPosition(m_window, r.x, r.y);
    SDL_SetWindowSize(m_window, r.w, r.h);
    return true;
}
