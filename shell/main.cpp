// Velmora's process: the start-up on the main thread (shellStartUp.h), the application object, the main
// window, the external screen and SDL's event loop, then the orderly shut-down once the close query agrees.
// Work that can wait (the song rows, the server's start-up chain) is held on the application loop until the
// main window has presented its first frame; the log notes when that was, the start-up time a user waits for.
// A launch on a data folder that another Velmora runs on, or whose lock cannot be taken, says so and ends.
#include "velmoraApplication.h"
#include "clock.h"
#include "externalScreen.h"
#include "instanceLock.h"
#include "log.h"
#include "shellStartUp.h"
#include "shellWindow.h"
#include "view/platform.h"

#include <cstdio>

int main(int, char**)
{
    const long long started = ClsClockMilliseconds();
    ClsString unlocked;
    const eShellStart start = ShellStartUp(&unlocked);
    if (start == eShellStart::eAlreadyRunning || start == eShellStart::eNotLocked) {
        // Said on screen, as a launch from the desktop has nowhere else to say it; a running one goes on.
        const bool running = start == eShellStart::eAlreadyRunning;
        const char* text = running ? s_already_running : static_cast<const char*>(unlocked);
        fprintf(stderr, "Velmora: %s\n", text);
        SDL_ShowSimpleMessageBox(running ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR, "Velmora", text, nullptr);
        return running ? 0 : 1;
    }
    // Audio is initialised here, on the main thread, before the players open their device.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "Velmora: %s\n", SDL_GetError());
        return 1;
    }
    // The first modifier query takes in the events SDL has so far; it must run on SDL's video thread.
    getShiftKey();
    auto* application = new ClsVelmoraApplication;
    application->m_messageLoop.HoldLater(true);
    application->Init();
    int result = 0;
    {
        ClsShellWindow window;
        ClsExternalScreen external;
        external.SetPresentingQuery(&ClsCoreControl::IsPresenting);
        if (window.Open("Velmora", 1024, 768, application->InternalHandle()) &&
            external.Open(application->ExternalHandle(), window.Window())) {
            SDL_Event event;
            bool presented = false;
            while (SDL_WaitEvent(&event) && (external.HandleEvent(event) || window.HandleEvent(event))) {
                if (!presented && window.FramesShown() > 0) {
                    presented = true;
                    Trace("First frame presented %lld ms after start\n", ClsClockMilliseconds() - started);
                    application->m_messageLoop.HoldLater(false);
                }
            }
        } else {
            fprintf(stderr, "Velmora: %s\n", SDL_GetError());
            result = 1;
        }
        application->Exit();
        external.Close();
        window.Close();
    }
    delete application;
    SDL_Quit();
    CloseLogFile();
    return result;
}
