// ClsMainView: the main window's root view as the application control sees it. The screens' root view is
// its one implementation, made by whoever makes the application object; the start-up, the data manager and
// the song library reach the main window through it and never include a screen. It hosts the players'
// reports, and its handlers are the callbacks of the application-wide sheets. Application thread only.
#pragma once

#include "playerReport.h"
#include "view/display.h"
#include "widgets/stackView.h"

class ClsMainView : public ClsDisplayView, public ClsPlayerReportTarget {
public:
    // The first main view made (an uncounted handle), empty while none exists.
    static ClsPointer<ClsMainView> s_pMain;

    ClsMainView() { AttachMain(); }
    ~ClsMainView() override;

    // Builds the window's content; called once by the start-up. True.
    virtual bool Init() = 0;
    // The main window's lyric settings ("showChordsInternal", "brightnessInternal").
    virtual void SetLyricSettings(bool showChords, double brightness) = 0;
    virtual bool ShowChords() const = 0;
    virtual double Brightness() const = 0;

    // Sheet callbacks: the fatal-error sheet's "Quit", the crash-dump question's "Yes" and "No", and the
    // download of the songs the user's lists need but that are missing.
    virtual bool OnFatalError(ClsPointer<ClsView> sender) = 0;
    virtual bool OnEmailDumpFile(ClsPointer<ClsView> sender) = 0;
    virtual bool OnRemoveDumpFile(ClsPointer<ClsView> sender) = 0;
    virtual bool OnDownloadSongs(ClsPointer<ClsView> sender) = 0;
    // Asks whether the count missing songs should be downloaded.
    virtual void PromptDownloads(long count) = 0;

    // The side panel's stack, over which sheets and choosers pop up.
    virtual ClsStackView& Panel() = 0;
    // Slides the panel to the playing page.
    virtual void ShowPlaying() = 0;

protected:
    // Becomes s_pMain when none is set.
    void AttachMain();
};
