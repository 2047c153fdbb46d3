// Where the external-screen window goes: the screen its monitor setting picks and the window's rectangle
// and style there. Pure arithmetic over the screen list, so it is the same for every windowing layer.
#pragma once

#include <vector>

struct ClsScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ClsScreenRect&) const = default;
};

// The index into screens of the external screen, or -1: monitor 0 picks none, 1 the first screen that is
// not mainScreen, n >= 2 screen n - 2 (none when there is no such screen).
int ExternalScreenIndex(int monitor, const std::vector<ClsScreenRect>& screens, int mainScreen);

struct ClsExternalPlacement {
    bool show = false;        // false: no external window
    ClsScreenRect rect;       // the window's rectangle
    bool borderless = false;  // full screen; otherwise titled and resizable
    bool onMainScreen = false;  // shares the main window's screen: normal level rather than above everything
};

// The placement for the external view's settings: full screen covers the screen, windowed is inset by 10
// points on every side.
ClsExternalPlacement PlaceExternalWindow(bool shouldShow, int monitor, bool fullScreen,
                                         const std::vector<ClsScreenRect>& screens, int mainScreen);

#include <SDL.h>

// The SDL screens in SDL's order, each display's bounds.
std::vector<ClsScreenRect> SdlScreens();

// The external-screen window itself. Main thread only; SDL's video must be initialised.
class ClsExternalWindow {
public:
    ClsExternalWindow() = default;
    ~ClsExternalWindow() { Hide(); }
    ClsExternalWindow(const ClsExternalWindow&) = delete;
    ClsExternalWindow& operator=(const ClsExternalWindow&) = delete;

    // Shows the window where placement says: an existing window of the same style is moved and sized, one
    // of the other style is destroyed and made anew, always on top of other windows. A placement that
    // does not show destroys the window. False with SDL's error logged when a window cannot be made.
    bool Apply(const ClsExternalPlacement& placement);
    void Hide();
    SDL_Window* Window() const { return m_window; }

private:
    SDL_Window* m_window = nullptr;
    bool m_borderless = false;
};
