// Velmora's process: the start-up on the main thread (shellStartUp.h), the application object, the main
// window, the external screen and SDL's event loop, then the orderly shut-down once the close query agrees.
// A launch on a data folder that another Velmora runs on says so and ends.
#include "velmoraApplication.h"
#include "externalScreen.h"
#include "instanceLock.h"
#include "log.h"
#include "shellStartUp.h"
#include "shellWindow.h"
#include "view/platform.h"

#include <cstdio>

int main(int, char**)
{
    if (ShellStartUp() == eShellStart::eAlreadyRunning) {
        // Said on screen, as a launch from the desktop has nowhere else to say it; the running one goes on.
        fprintf(stderr, "Velmora: %s\n", s_already_running);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Velmora", s_already_running, nullptr);
        return 0;
    }
    // Audio is initialised here, on the main thread, before the players open their device.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "Velmora: %s\n", SDL_GetError());
        return 1;
    }
    // The first modifier query takes in the events SDL has so far; it must run on SDL's video thread.
    getShiftKey();
    auto* application = new ClsVelmoraApplication;
    application->Init();
    int result = 0;
    {
        ClsShellWindow window;
        ClsExternalScreen external;
        external.SetPresentingQuery(&ClsCoreControl::IsPresenting);
        if (window.Open("Velmora", 1024, 768, application->InternalHandle()) &&
            external.Open(application->ExternalHandle(), window.Window())) {
            SDL_Event event;
            while (SDL_WaitEvent(&event) && (external.HandleEvent(event) || window.HandleEvent(event))) {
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
