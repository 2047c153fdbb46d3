// The main window's root view, as far as it is built (see internalView.h).
#include "internalView.h"

#include "coreControl.h"
#include "draw/drawItems.h"
#include "log.h"
#include "view/platform.h"

// Serves as the main window's root view: the constructor registers it as the shared instance and
// as the default host of sheets, the handlers answer those sheets, and OnDraw paints the
// background with the application title. The lyric settings are only stored here for others to
// read back.
ClsPointer<ClsInternalView> ClsInternalView::s_pSingleton;

ClsInternalView::ClsInternalView()
{
    if (s_pSingleton.IsNull())
        s_pSingleton.Attach(this);
    if (s_pDefaultModal.IsNull())
        ClsSetHandle(s_pDefaultModal, GetThis());
}

ClsInternalView::~ClsInternalView()
{
    // Each handle is cleared only if it still names this view, so destroying a second instance
    // leaves the first one registered.
    if (s_pSingleton.GetData() == this)
        s_pSingleton.Detach();
    if (s_pDefaultModal.GetData() == this)
        s_pDefaultModal.Detach();
}

bool ClsInternalView::Init()
{
    return true;
}

bool ClsInternalView::OnFatalError(ClsPointer<ClsView>)
{
    closeApp();
    return true;
}

bool ClsInternalView::OnEmailDumpFile(ClsPointer<ClsView>)
{
    Trace("The crash dump is kept: sending it is not available yet\n");
    return true;
}

bool ClsInternalView::OnRemoveDumpFile(ClsPointer<ClsView>)
{
    MoveAside(g_directoryContent + s_crashDumpName, g_directoryContent + "velmora-(%Y-%m-%d-%H-%M-%S).dmp",
              ClsDateTime::GetLocalDateTime());
    return true;
}

bool ClsInternalView::OnCancel(ClsPointer<ClsView>)
{
    return true;
}

void ClsInternalView::SetLyricSettings(bool showChords, double brightness)
{
    m_showChords = showChords;
    m_brightness = brightness;
}

bool ClsInternalView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    ClsAnimatedValue opaque(255, 0);
    item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(w, 0), h, s_background_colour, opaque));
    // Loaded on the first draw that finds the resource folder set; until loading succeeds, each
    // draw tries again and shows the background without the title.
    if (!m_font.IsInitialized() && !g_directoryResource.IsEmpty())
        m_font.Init(g_directoryResource + s_bold_font_name, 48);
    if (m_font.IsInitialized())
        item.Add(new ClsFontDraw(m_font, g_applicationTitle, ClsAnimatedValue(w / 2 - 90, 0), h / 2 - 30,
                                 s_text_colour, opaque, 0, 0));
    return false;
}
