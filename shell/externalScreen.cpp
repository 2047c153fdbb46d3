/*
 * Runs a second window on a screen chosen by settings and presents a display's frames in it. A
 * settings change is copied into atomics on the application thread and followed by an SDL event;
 * the main thread takes that event, works out the placement from the current screens, and then
 * moves, rebuilds or hides the window. Frames arrive as events too. When the main window loses the
 * focus, the application thread is asked whether something is presented, and unless it is, a timer
 * leads to the fade. Open must come before any placement takes effect, and Close ends them.
 */
#include "externalScreen.h"

// With two screens and the main window on screen 0, monitor 1 gives 1, 2 gives 0, 3 gives 1 and 4
// gives -1. So a setting from 2 up can pick the main screen itself, while 1 never does and finds
// nothing on a single screen.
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
    // A screen of 1920 x 1080 at 1920, 0 gives a window of 1900 x 1060 at 1930, 10. The size
    // shrinks by 20 because both sides are inset.
    if (!fullScreen)
        placement.rect = {placement.rect.x + 10, placement.rect.y + 10, placement.rect.w - 20, placement.rect.h - 20};
    return placement;
}

#include "log.h"
#include "view/application.h"

#include <cstdint>

std::vector<ClsScreenRect> SdlScreens()
{
    std::vector<ClsScreenRect> screens;
    // On failure SDL returns a negative count, so the loop does not run and the empty list leads
    // to no window.
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_Rect bounds {};
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            screens.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
    }
    return screens;
}

// The three values are loaded one by one and may mix old and new while a copy is under way. That
// does not last: the request that follows the copy places the window again.
ClsExternalDisplay::Settings ClsExternalDisplay::GetSettings() const
{
    return {m_shouldShow.load(), m_monitor.load(), m_fullScreen.load()};
}

void ClsExternalDisplay::CopySettings()
{
    ClsMutexLock lock(m_lock);
    // Without a view the settings last copied stay in force.
    if (m_pView.IsNull())
        return;
    m_shouldShow.store(m_pView->m_shouldShow);
    m_monitor.store(m_pView->m_monitor);
    m_fullScreen.store(m_pView->m_fullScreen);
}

void ClsExternalDisplay::RequestPlacement()
{
    // The copy must come before the event, or the main thread could place the window from the old
    // settings. The event carries no values, so requests that pile up all read the latest ones.
    CopySettings();
    SDL_Event event {};
    event.type = m_placeEvent;
    SDL_PushEvent(&event);
}

// Destroys in the reverse order of creation, since a renderer takes its textures with it. Each
// pointer is cleared as it is used, so a repeated call does nothing.
void ClsExternalWindow::Hide()
{
    if (m_texture != nullptr)
        SDL_DestroyTexture(std::exchange(m_texture, nullptr));
    if (m_renderer != nullptr)
        SDL_DestroyRenderer(std::exchange(m_renderer, nullptr));
    if (m_window != nullptr)
        SDL_DestroyWindow(std::exchange(m_window, nullptr));
    m_texture_w = m_texture_h = 0;
}

bool ClsExternalWindow::Apply(const ClsExternalPlacement& placement)
{
    // A change between borderless and titled goes through a new window; the branch below then
    // finds none and makes it.
    if (!placement.show || (m_window != nullptr && m_borderless != placement.borderless))
        Hide();
    if (!placement.show)
        return true;
    const ClsScreenRect& r = placement.rect;
    if (m_window == nullptr) {
        const Uint32 style = placement.borderless ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
        m_window = SDL_CreateWindow("Velmora", r.x, r.y, r.w, r.h, style | SDL_WINDOW_SHOWN);
        if (m_window != nullptr)
            m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        // This one test covers both failures, as the renderer stays null when the window could not
        // be made. The error is logged before Hide, whose SDL calls could replace it.
        if (m_renderer == nullptr) {
            Trace("Error: no external window: %s\n", SDL_GetError());
            Hide();
            return false;
        }
        m_borderless = placement.borderless;
    } else {
        SDL_SetWindowPosition(m_window, r.x, r.y);
        SDL_SetWindowSize(m_window, r.w, r.h);
    }
    // On the main window's own screen, staying on top would cover the main window.
    SDL_SetWindowAlwaysOnTop(m_window, placement.onMainScreen ? SDL_FALSE : SDL_TRUE);
    return true;
}

bool ClsExternalWindow::ShowFrame(ClsDisplaySDL& display)
{
    if (m_renderer == nullptr)
        return false;
    display.Show(m_renderer, m_texture, m_texture_w, m_texture_h);
    // Still no texture after Show means there is no frame to present, so nothing is counted.
    if (m_texture == nullptr)
        return false;
    SDL_RenderPresent(m_renderer);
    ++m_frames;
    return true;
}

// SDL hands out three consecutive event types and returns the first. The members are initialised
// in the order of their declaration, so m_frameEvent must stay declared before those that use it.
ClsExternalScreen::ClsExternalScreen()
    : m_frameEvent(SDL_RegisterEvents(3)), m_placeEvent(m_frameEvent + 1), m_fadeEvent(m_frameEvent + 2),
      m_display(m_frameEvent, m_placeEvent)
{
}

ClsExternalScreen::~ClsExternalScreen()
{
    Close();
    ClsDisplay::ForgetAfterModal(this);
    ClsMessageTarget::Free();
}

bool ClsExternalScreen::Open(ClsPointer<ClsDisplayView> view, SDL_Window* mainWindow)
{
    m_mainWindow = mainWindow;
    if (!m_display.Init(view))
        return false;
    m_display.CopySettings();
    // PlaceWindow returns at once unless this is set, so it has to come first.
    m_open = true;
    PlaceWindow();
    return true;
}

// The timer goes first so that it starts no further fade, and the display is stopped before its
// window is destroyed. Placement events still queued find m_open false and do nothing.
void ClsExternalScreen::Close()
{
    if (m_fadeTimer != 0)
        SDL_RemoveTimer(std::exchange(m_fadeTimer, 0));
    // No presenting query may arrive after this returns.
    ClsMessageTarget::Free();
    m_display.Free();
    m_window.Hide();
    m_open = false;
}

void ClsExternalScreen::PlaceWindow()
{
    if (!m_open)
        return;
    ++m_placements;
    std::vector<ClsScreenRect> screens = SdlScreens();
    m_display.SetNumberOfMonitors(static_cast<int>(screens.size()));
    const ClsExternalDisplay::Settings settings = m_display.GetSettings();
    const int mainScreen = m_mainWindow != nullptr ? SDL_GetWindowDisplayIndex(m_mainWindow) : 0;
    const ClsExternalPlacement placement =
        PlaceExternalWindow(settings.shouldShow, settings.monitor, settings.fullScreen, screens, mainScreen);
    if (!placement.show || !m_window.Apply(placement)) {
        m_window.Hide();
        m_display.SetShow(false);
        return;
    }
    int width = 0, height = 0;
    // The size is read back because the window manager may grant another than the one asked for.
    // The display gets it before being shown.
    SDL_GetWindowSize(m_window.Window(), &width, &height);
    m_display.SetSize(width, height, 1, false);
    m_display.SetShow(true);
    m_window.ShowFrame(m_display);
}

bool ClsExternalScreen::HandleEvent(const SDL_Event& event)
{
    if (event.type == m_frameEvent) {
        m_window.ShowFrame(m_display);
        return true;
    }
    if (event.type == m_placeEvent) {
        PlaceWindow();
        return true;
    }
    if (event.type == m_fadeEvent) {
        // Code 0 asks for the wait to begin and code 1 reports that it is over. A focus already
        // regained or a timer already running makes a further request do nothing.
        if (event.user.code == 0 && !m_mainFocused && m_fadeTimer == 0) {
            // The wait before fading runs on SDL's timer thread, which only pushes the event back.
            m_fadeTimer = SDL_AddTimer(s_fade_delay_ms, [](Uint32, void* param) -> Uint32 {
                // The callback gets only the event type, packed into its pointer argument, so it
                // touches no member from the timer thread. Returning 0 keeps the timer from
                // repeating.
                SDL_Event fade {};
                fade.type = static_cast<Uint32>(reinterpret_cast<uintptr_t>(param));
                fade.user.code = 1;
                SDL_PushEvent(&fade);
                return 0;
            }, reinterpret_cast<void*>(static_cast<uintptr_t>(m_fadeEvent)));
        } else if (event.user.code == 1) {
            m_fadeTimer = 0;
            // Without a compositor the window cannot be translucent; the call then fails and the window stays.
            if (!m_mainFocused && m_window.Window() != nullptr)
                SDL_SetWindowOpacity(m_window.Window(), 0.0f);
        }
        return true;
    }
    switch (event.type) {
    case SDL_DISPLAYEVENT:
        PlaceWindow();
        return true;
    case SDL_WINDOWEVENT:
        if (m_mainWindow != nullptr && event.window.windowID == SDL_GetWindowID(m_mainWindow)) {
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                OnMainFocus(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            return false;
        }
        if (!OwnsWindowEvent(event.window.windowID))
            return false;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            m_display.SetSize(event.window.data1, event.window.data2, 1, false);
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            m_window.ShowFrame(m_display);
        // Closing the window is left to the monitor setting: the window follows it, not the window manager.
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: {
        int x = 0, y = 0;
        if (!ShellPointerEvent(event, m_window.WindowId(), x, y))
            return false;
        if (event.type == SDL_MOUSEMOTION)
            m_display.MouseMove(x, y, event.motion.timestamp);
        else if (event.button.button == SDL_BUTTON_LEFT && event.type == SDL_MOUSEBUTTONDOWN)
            m_display.MouseDown(x, y, event.button.timestamp);
        else if (event.button.button == SDL_BUTTON_LEFT)
            m_display.MouseUp(x, y, event.button.timestamp);
        return true;
    }
    default:
        return false;
    }
}

// Without a window only the flag is kept. Regaining the focus cancels a pending fade and restores
// full opacity, which also undoes a finished one.
void ClsExternalScreen::OnMainFocus(bool gained)
{
    m_mainFocused = gained;
    if (m_window.Window() == nullptr)
        return;
    if (gained) {
        if (m_fadeTimer != 0)
            SDL_RemoveTimer(std::exchange(m_fadeTimer, 0));
        SDL_SetWindowOpacity(m_window.Window(), 1.0f);
        return;
    }
    // Whether something is presented is the application thread's to answer; the answer comes back as an event.
    // The file chooser takes the focus as it opens, while it holds the application thread: the question then
    // waits for it to close rather than holding up this thread's events.
    ClsDisplay::PostAfterModal(this, 0);
}

// This only pushes an event: the focus flag and the timer belong to the main thread, which checks
// them when it handles code 0. With no query set, the fade goes ahead.
void ClsExternalScreen::OnMessage(int, void*)
{
    if (m_presenting && m_presenting())
        return;
    SDL_Event event {};
    event.type = m_fadeEvent;
    event.user.code = 0;
    SDL_PushEvent(&event);
}
