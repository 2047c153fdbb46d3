// The SDL2 main window and its display (see shellWindow.h).
#include "shellWindow.h"

#include "log.h"

#include <cmath>
#include <cstring>

void ClsDisplaySDL::Present(ClsSurface& surface, ClsRect& invalid)
{
    if (surface.Pixels() == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_front_lock);
    int width = surface.X2() - surface.X1(), height = surface.Y2() - surface.Y1();
    size_t stride = surface.Stride();
    if (m_front_width != width || m_front_height != height) {
        m_front.assign(stride * size_t(height), 0);
        m_front_width = width, m_front_height = height;
        // An area of the old size may lie outside the new buffer; the new size's first frame repaints it all.
        m_front_dirty.Clear();
    }
    ClsRect area = invalid;
    if (!area.Intersection(ClsRect(0, 0, width, height)) || area.IsEmpty())
        return;
    for (int y = area.m_y1; y < area.m_y2; ++y) {
        size_t at = size_t(y) * stride + size_t(area.m_x1) * 4;
        memcpy(&m_front[at], surface.Pixels() + at, size_t(area.Width()) * 4);
    }
    m_front_dirty.Union(area);
    SDL_Event event {};
    event.type = m_frameEvent;
    SDL_PushEvent(&event);
}

void ClsDisplaySDL::Show(SDL_Renderer* renderer, SDL_Texture*& texture, int& texture_w, int& texture_h)
{
    std::lock_guard<std::mutex> lock(m_front_lock);
    if (m_front_width <= 0 || m_front_height <= 0)
        return;
    if (texture == nullptr || texture_w != m_front_width || texture_h != m_front_height) {
        if (texture != nullptr)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, m_front_width,
                                    m_front_height);
        texture_w = texture_h = 0;
        if (texture == nullptr)
            return;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        texture_w = m_front_width, texture_h = m_front_height;
        m_front_dirty = ClsRect(0, 0, m_front_width, m_front_height);
    }
    if (!m_front_dirty.IsEmpty()) {
        SDL_Rect rect {m_front_dirty.m_x1, m_front_dirty.m_y1, m_front_dirty.Width(), m_front_dirty.Height()};
        size_t stride = size_t(m_front_width) * 4;
        SDL_UpdateTexture(texture, &rect, &m_front[size_t(rect.y) * stride + size_t(rect.x) * 4], int(stride));
        m_front_dirty.Clear();
    }
    SDL_Rect target {0, 0, texture_w, texture_h};
    SDL_RenderCopy(renderer, texture, nullptr, &target);
}

ClsShellWindow::ClsShellWindow() : m_frameEvent(SDL_RegisterEvents(1)), m_display(m_frameEvent) {}

ClsShellWindow::~ClsShellWindow()
{
    Close();
}

bool ClsShellWindow::Open(const char* title, int width, int height, ClsPointer<ClsDisplayView> view)
{
    m_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE);
    if (m_window != nullptr)
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (m_renderer == nullptr) {
        Trace("Error: no window: %s\n", SDL_GetError());
        return false;
    }
    m_display.Init(view);
    ClsKeyboardManager::GetSingleton()->AddKeyboardDisplay(&m_display);
    SDL_GetWindowSize(m_window, &width, &height);
    m_display.SetSize(width, height, 1, false);
    m_display.SetShow(true);
    SDL_StartTextInput();
    return true;
}

void ClsShellWindow::Close()
{
    m_display.Free();
    if (m_texture != nullptr)
        SDL_DestroyTexture(std::exchange(m_texture, nullptr));
    if (m_renderer != nullptr)
        SDL_DestroyRenderer(std::exchange(m_renderer, nullptr));
    if (m_window != nullptr)
        SDL_DestroyWindow(std::exchange(m_window, nullptr));
}

void ClsShellWindow::ShowFrame()
{
    if (m_renderer == nullptr)
        return;
    m_display.Show(m_renderer, m_texture, m_texture_w, m_texture_h);
    if (m_texture == nullptr)
        return;
    SDL_RenderPresent(m_renderer);
    ++m_frames;
}

bool ClsShellWindow::ReadPixels(std::vector<unsigned char>& pixels, int& width, int& height)
{
    if (m_texture == nullptr)
        return false;
    // The back buffer is undefined after a present: draw the frame again and read it before presenting.
    m_display.Show(m_renderer, m_texture, m_texture_w, m_texture_h);
    width = m_texture_w, height = m_texture_h;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    SDL_Rect rect {0, 0, width, height};
    bool read = SDL_RenderReadPixels(m_renderer, &rect, SDL_PIXELFORMAT_RGBA32, pixels.data(), width * 4) == 0;
    SDL_RenderPresent(m_renderer);
    return read;
}

bool ClsShellWindow::HandleEvent(const SDL_Event& event)
{
    if (event.type == m_frameEvent) {
        ShowFrame();
        return true;
    }
    // Pointer and window events of other windows (the external screen's) are theirs; keys and text always
    // reach the keyboard manager, whichever window had them.
    const Uint32 id = SDL_GetWindowID(m_window);
    int x = 0, y = 0;
    switch (event.type) {
    case SDL_QUIT:
        return !m_display.CanClose();
    case SDL_WINDOWEVENT:
        if (event.window.windowID != id)
            break;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            m_display.SetSize(event.window.data1, event.window.data2, 1, false);
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            ShowFrame();
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return !m_display.CanClose();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (ShellPointerEvent(event, id, x, y) && event.button.button == SDL_BUTTON_LEFT)
            m_display.MouseDown(x, y, event.button.timestamp);
        break;
    case SDL_MOUSEBUTTONUP:
        if (ShellPointerEvent(event, id, x, y) && event.button.button == SDL_BUTTON_LEFT)
            m_display.MouseUp(x, y, event.button.timestamp);
        break;
    case SDL_MOUSEMOTION:
        if (ShellPointerEvent(event, id, x, y))
            m_display.MouseMove(x, y, event.motion.timestamp);
        break;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.windowID != id)
            break;
        float delta = event.wheel.preciseY * 20;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            delta = -delta;
        SDL_GetMouseState(&x, &y);
        m_display.Scroll(x, y, int(std::trunc(delta)));
        break;
    }
    case SDL_KEYDOWN:
        ShellOnKey(event.key);
        break;
    case SDL_TEXTINPUT:
        if ((SDL_GetModState() & KMOD_CTRL) == 0)
            ClsKeyboardManager::GetSingleton()->SetString(ClsString(event.text.text));
        break;
    default:
        break;
    }
    return true;
}

namespace {

// The window of the press under way, 0 while none is. The one pointer of the desktop, shared by the main
// window and the external screen's.
Uint32 s_press_window = 0;

// The position of the window's top-left corner on the desktop; false when no such window is open.
bool ShellWindowOrigin(Uint32 id, int& x, int& y)
{
    SDL_Window* window = id != 0 ? SDL_GetWindowFromID(id) : nullptr;
    if (window == nullptr)
        return false;
    SDL_GetWindowPosition(window, &x, &y);
    return true;
}

// The press ends when its window has gone or a move comes without the left button held (its release went
// to no window of ours).
void ShellForgetLostPress(const SDL_Event& event)
{
    int x = 0, y = 0;
    const bool released = event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) == 0;
    if (s_press_window != 0 && (released || !ShellWindowOrigin(s_press_window, x, y)))
        s_press_window = 0;
}

} // namespace

bool ShellPointerEvent(const SDL_Event& event, Uint32 window, int& x, int& y)
{
    Uint32 reported = 0;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        reported = event.button.windowID;
        x = event.button.x, y = event.button.y;
        break;
    case SDL_MOUSEMOTION:
        reported = event.motion.windowID;
        x = event.motion.x, y = event.motion.y;
        break;
    default:
        return false;
    }
    ShellForgetLostPress(event);
    const Uint32 owner = event.type != SDL_MOUSEBUTTONDOWN && s_press_window != 0 ? s_press_window : reported;
    if (window == 0 || owner != window)
        return false;
    if (reported != owner) {
        // Reported for another window: the same place on the desktop, in the owner's points.
        int fromX = 0, fromY = 0, toX = 0, toY = 0;
        if (ShellWindowOrigin(reported, fromX, fromY))
            x += fromX, y += fromY;
        else
            SDL_GetGlobalMouseState(&x, &y);
        ShellWindowOrigin(owner, toX, toY);
        x -= toX, y -= toY;
    }
    if (event.type != SDL_MOUSEMOTION && event.button.button == SDL_BUTTON_LEFT)
        s_press_window = event.type == SDL_MOUSEBUTTONDOWN ? window : 0;
    return true;
}

bool ShellMapKey(SDL_Keycode code, eKey& key)
{
    static const struct {
        SDL_Keycode code;
        eKey key;
    } table[] = {
        {SDLK_TAB, eKeyTab},       {SDLK_RETURN, eKeyReturn},    {SDLK_KP_ENTER, eKeyReturn},
        {SDLK_BACKSPACE, eKeyDelete}, {SDLK_DELETE, eKeyForwardDelete}, {SDLK_LEFT, eKeyLeft},
        {SDLK_RIGHT, eKeyRight},   {SDLK_UP, eKeyUp},            {SDLK_DOWN, eKeyDown},
        {SDLK_END, eKeyEnd},       {SDLK_HOME, eKeyHome},        {SDLK_PAGEUP, eKeyPageUp},
        {SDLK_PAGEDOWN, eKeyPageDown}, {SDLK_ESCAPE, eKeyEscape},
    };
    for (const auto& entry : table)
        if (entry.code == code)
            return key = entry.key, true;
    return false;
}

namespace {

// Control with an edit letter: the command goes through the keyboard manager to the focused responder.
// Paste sends the clipboard's text; cut and copy put the selection the responder handed back on the
// clipboard, and an empty selection leaves the clipboard as it was. Cut and copy wait for the
// application thread.
void ShellRunShortcut(char letter, bool shift, eCommand command)
{
    ClsString clipboard;
    if (command == eCommandPaste) {
        char* text = SDL_GetClipboardText();
        if (text == nullptr)
            return;
        clipboard = text;
        SDL_free(text);
        if (clipboard.IsEmpty())
            return;
    }
    if (!ClsKeyboardManager::GetSingleton()->RunShortcut(letter, shift, clipboard))
        return;
    if ((command == eCommandCut || command == eCommandCopy) && !clipboard.IsEmpty())
        SDL_SetClipboardText(clipboard);
}

} // namespace

void ShellOnKey(const SDL_KeyboardEvent& event)
{
    bool control = (event.keysym.mod & KMOD_CTRL) != 0;
    bool shift = (event.keysym.mod & KMOD_SHIFT) != 0;
    const SDL_Keycode code = event.keysym.sym;
    eCommand command = eCommandPaste;
    if (control && code >= SDLK_a && code <= SDLK_z &&
        ClsKeyboardManager::ShortcutCommand(static_cast<char>(code), shift, command)) {
        ShellRunShortcut(static_cast<char>(code), shift, command);
        return;
    }
    eKey key;
    if (ShellMapKey(code, key))
        ClsKeyboardManager::GetSingleton()->SetKey(key, shift, control);
}
