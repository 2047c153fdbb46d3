// The SDL2 main window: a window, its renderer and a streaming texture, and the display whose frames it shows.
// SDL's window, renderer and clipboard calls are made on the thread that runs SDL's video (the main thread)
// only; the display's render thread copies each repainted area into a front buffer and pushes a frame event,
// on which the main thread uploads that area and presents.
#pragma once

#include "view/display.h"
#include "view/keyboardManager.h"

#include <SDL.h>

#include <mutex>
#include <vector>

// Render thread (Present) and main thread (Show) meet only in the front buffer, under its lock.
class ClsDisplaySDL : public ClsDisplay {
public:
    explicit ClsDisplaySDL(Uint32 frameEvent) : m_frameEvent(frameEvent) {}
    ~ClsDisplaySDL() override { Free(); }

    // Render thread: copies the invalid area into the front buffer and pushes a frame event.
    void Present(ClsSurface& surface, ClsRect& invalid) override;
    // Main thread: uploads what changed since the last frame into texture (recreated at a new size) and
    // copies it to the renderer; the caller presents.
    void Show(SDL_Renderer* renderer, SDL_Texture*& texture, int& texture_w, int& texture_h);

private:
    Uint32 m_frameEvent;
    std::mutex m_front_lock;
    std::vector<unsigned char> m_front;
    int m_front_width = 0, m_front_height = 0;
    ClsRect m_front_dirty;
};

// The main window. Main thread only; SDL's video must be initialised.
class ClsShellWindow {
public:
    ClsShellWindow();
    ~ClsShellWindow();
    ClsShellWindow(const ClsShellWindow&) = delete;
    ClsShellWindow& operator=(const ClsShellWindow&) = delete;

    // Opens a resizable window of the given size showing view, starts the display's render thread and
    // sends the first size. The application object must run. False with SDL's error logged on failure.
    bool Open(const char* title, int width, int height, ClsPointer<ClsDisplayView> view);
    // Handles one SDL event; false once the window has agreed to close (the close query answered yes).
    bool HandleEvent(const SDL_Event& event);
    // Frees the display (stopping its render thread) and destroys the window.
    void Close();

    // The pixels the window shows now, bytes red, green, blue, alpha; width × height × 4. False before the
    // first frame.
    bool ReadPixels(std::vector<unsigned char>& pixels, int& width, int& height);
    int FramesShown() const { return m_frames; }
    SDL_Window* Window() const { return m_window; }
    ClsDisplaySDL& Display() { return m_display; }

private:
    void ShowFrame();

    Uint32 m_frameEvent;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_texture_w = 0, m_texture_h = 0;
    int m_frames = 0;
    ClsDisplaySDL m_display;
};

// A press of the left button belongs to the window it began in until its release. SDL captures the pointer
// for the window that has the keyboard focus, which need not be the one pressed (the external screen's
// window takes the focus as it opens on a desktop without a window manager), and then reports the drag's
// moves and release for that window, in its points. Main thread only.
// Whether the button or motion event belongs to the window with id window, with its point in that window's
// points in x and y. A left press or release that belongs to window starts or ends the press. Every other
// event, and a window id of 0, answers false.
bool ShellPointerEvent(const SDL_Event& event, Uint32 window, int& x, int& y);

// The SDL key that maps to a key of the keyboard manager; false for every other key.
bool ShellMapKey(SDL_Keycode code, eKey& key);
// Main thread: a key press. Ctrl with X, C, V, Z, Y or A runs cut, copy, paste, undo, redo or select all
// (Ctrl+Shift+Z redo, as on this desktop)
// through the keyboard manager and the desktop's clipboard (cut and copy block until the application
// thread has answered); the mapped keys go to the keyboard manager with Shift and Ctrl; other keys
// arrive as text input events.
void ShellOnKey(const SDL_KeyboardEvent& event);
