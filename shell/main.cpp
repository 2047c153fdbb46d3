// Velmora's process: start-up on the main thread (signal handlers, folders, proxy, log, application object),
// the main window, the external screen and SDL's event loop, then the orderly shut-down once the close query
// agrees.
#include "crashDump.h"
#include "crashHandler.h"
#include "draw/drawItems.h"
#include "externalScreen.h"
#include "file.h"
#include "log.h"
#include "lyricPageView.h"
#include "resourceFolder.h"
#include "shellApplication.h"
#include "shellWindow.h"
#include "startUp.h"

#include <cstdio>
#include <cstdlib>

ClsString g_directoryResource;
ClsString g_directoryData;

namespace {
// Until the application's own screens exist the window shows the application's name on its background.
class ClsShellRootView : public ClsDisplayView {
public:
    bool OnDraw(ClsViewDraw& item) override
    {
        int w = int(m_width.FinalValue()), h = int(m_height.FinalValue());
        ClsColour background((unsigned char)24, (unsigned char)28, (unsigned char)36);
        item.Add(new ClsGradientFillDraw(0, 0, w, h, background, background, 255));
        if (!m_font.IsInitialized() && !g_directoryResource.IsEmpty())
            m_font.Init(g_directoryResource + "inter-bold.ttf", 48);
        if (m_font.IsInitialized()) {
            ClsColour white((unsigned char)240, (unsigned char)240, (unsigned char)240);
            item.Add(new ClsFontDraw(m_font, "Velmora", ClsAnimatedValue(w / 2 - 90, 0), h / 2 - 30, white,
                                     ClsAnimatedValue(255, 0), 0, 0));
        }
        return true;
    }

private:
    ClsDisplayFont m_font;
};

void SetFolders()
{
    g_directoryResource = FindResourceFolder();
    g_directoryData = GetDataFolder();
    ClsFile::MakePath(g_directoryData);
    g_directoryContent = g_directoryData;
}
}  // namespace

int main(int, char**)
{
    // Ignores SIGPIPE and reads the proxy from the environment.
    ClsFrameworkStartUp();
    SetFolders();
    SetCrashDumpFolder(g_directoryData);
    InstallCrashHandlers();
    OpenLogFile(g_directoryData + "Velmora.log", false);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "Velmora: %s\n", SDL_GetError());
        return 1;
    }
    auto* application = new ClsShellApplication(ClsPointer<ClsDisplayView>(new ClsShellRootView));
    application->Init();
    int result = 0;
    {
        ClsShellWindow window;
        ClsExternalScreen external;
        external.SetPresentingQuery(&ClsShellApplication::IsPresenting);
        if (window.Open("Velmora", 1024, 768, application->Internal()) &&
            external.Open(application->External(), window.Window())) {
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
