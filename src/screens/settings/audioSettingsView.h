// The audio pages: ClsAudioSettingsView ("Audio Settings": which tracks are heard, the vocals' level, the
// application's volume and the Talk mode's relative volume) and ClsAudioAdvancedSettingsView (the pitch and
// tempo engine, double buffering, the fade time of track switches). Rows are built from the settings store;
// every change is stored at once and, where the player can take it now, handed to the multi-track player.
// The main track and the acoustic guitars are never both off: switching one off switches the other on.
// Application thread only.
#pragma once

#include "dataManager.h"
#include "widgets/controlRows.h"
#include "widgets/tableView.h"

class ClsAudioSettingsView : public ClsTableView, public ClsDataManagerTarget {
public:
    enum { eTrackMain = 0, eTrackAcoustic = 1, eVocals = 2, eMainVolume = 3, eTalkVolume = 4, eAdvanced = 5 };

    ClsAudioSettingsView() = default;
    ~ClsAudioSettingsView() override = default;

    void Init();
    void ReloadAll();

    // The Advanced Settings row opens the advanced page. True.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    void OnDataChange() override { ReloadAll(); }

    // The talk volume's label: the value in per cent.
    static ClsString TalkLabel(double value);

private:
    // Stores and applies one of the two track switches; switching it off turns the other one on.
    void SwitchTrack(bool main, long value);

    ClsPointer<ClsTableToggleRowView> m_trackMain;
    ClsPointer<ClsTableToggleRowView> m_trackAcoustic;
};

class ClsAudioAdvancedSettingsView : public ClsTableView {
public:
    enum { eFadeTime = 0, eAlgorithm = 1, eDoubleBuffer = 2 };

    void Init();
    void ReloadAll();

    bool OnRowSelected(unsigned long, unsigned long) override { return true; }
    bool OnRowChanged(unsigned long section, unsigned long row) override;

    // The fade slider's label.
    static ClsString FadeLabel(double seconds);
};
