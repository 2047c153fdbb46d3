// The display pages: ClsDisplaySettingsView ("Display Settings": the default background and text colour,
// the main window's chords, brightness and extra sections, the external screen's lyrics, monitor and
// window type, the CCLI number) and ClsDisplayAdvancedSettingsView (the external screen's chords, smooth
// changes, brightness, overscan zoom and when it shows). Neither keeps a value of its own: rows are built
// from the settings store, and every change is written back at once and applied at once to the lyric views
// and the external screen of the application object. Application thread only.
#pragma once

#include "dataManager.h"
#include "widgets/tableView.h"

class ClsDisplaySettingsView : public ClsTableView, public ClsDataManagerTarget {
public:
    // Row tags.
    enum {
        eBackground = 0,
        eText = 1,
        eShowChords = 2,
        eBrightness = 3,
        eExtraSections = 4,
        eShowLyrics = 5,
        eAdvanced = 6,
        eMonitor = 7,
        eFullScreen = 8,
        eCcli = 9
    };
    static constexpr int s_swatch_width = 47;
    static constexpr int s_swatch_height = 30;

    ClsDisplaySettingsView() = default;
    ~ClsDisplaySettingsView() override = default;

    // Title, rows, then the table's own set-up. Once per page; the playing panel's page calls ReloadAll
    // before each showing instead.
    void Init();
    void ReloadAll();

    // Opens the page behind Background, Text or Advanced Settings. True.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // Stores and applies a toggle, slider or edit row. True; a row that is not there is ignored.
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    // The background gallery's choice: stored, sent to every lyric display, shown in the swatch. True.
    bool OnBackgroundChange(ClsPointer<ClsView> sender);
    // The text style page's report after each of its changes: the lyric displays and the swatch follow. True.
    bool OnForegroundChange(ClsPointer<ClsView> sender);
    void OnDataChange() override { ReloadAll(); }

private:
    // Seam: the text style page is not built yet; the Text row opens it here once it exists.
    void ShowTextStyle();
};

class ClsDisplayAdvancedSettingsView : public ClsTableView {
public:
    enum { eShowChords = 0, eSmoothChanges = 1, eBrightness = 2, eZoom = 3, eShowScreen = 4 };

    void Init();
    void ReloadAll();

    bool OnRowSelected(unsigned long, unsigned long) override { return true; }
    bool OnRowChanged(unsigned long section, unsigned long row) override;
};
