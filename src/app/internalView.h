// The main window's root view as far as the application object needs it today: the host of every sheet
// (ClsView::s_pDefaultModal), the callbacks of the start-up sheets, and the main-window lyric settings that
// the playing panel and the lyric preview will take. The side panel, the tab bar and the preview are not
// built yet; until then the window shows the application's name on the background colour.
// Application thread only.
#pragma once

#include "draw/font.h"
#include "view/display.h"

class ClsInternalView : public ClsDisplayView {
public:
    // The one instance (an uncounted handle), empty until it exists.
    static ClsPointer<ClsInternalView> s_pSingleton;

    // Becomes s_pSingleton and the sheets' host, each when not set yet.
    ClsInternalView();
    ~ClsInternalView() override;

    // Called once by the application object's start-up. True.
    bool Init();

    // Sheet callbacks. OnFatalError ends the application (closeApp). OnEmailDumpFile: the upload of the crash
    // dump is not built yet, so the dump stays and is offered again at the next start. OnRemoveDumpFile
    // moves "velmora.dmp" aside under a name dated with the local time. OnCancel does nothing.
    bool OnFatalError(ClsPointer<ClsView> sender);
    bool OnEmailDumpFile(ClsPointer<ClsView> sender);
    bool OnRemoveDumpFile(ClsPointer<ClsView> sender);
    bool OnCancel(ClsPointer<ClsView> sender);

    // The main window's lyric settings ("showChordsInternal", "brightnessInternal").
    void SetLyricSettings(bool showChords, double brightness);
    bool ShowChords() const { return m_showChords; }
    double Brightness() const { return m_brightness; }

    bool OnDraw(ClsViewDraw& item) override;

private:
    ClsDisplayFont m_font;
    bool m_showChords = false;
    double m_brightness = 1.0;
};
