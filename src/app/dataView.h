// ClsDataView: the "Songs" page of the main window's side panel, a tab bar of four library tabs (Songs,
// Arrangements, Playlists, Settings), each showing its screen inside a navigation stack of its own so every
// tab keeps its drill-down history. Songs holds the catalogue list and Settings the settings root; until their
// screens land, Arrangements and Playlists hold an empty screen as their root (the one place to put them is
// Init). Application thread only.
#pragma once

#include "purchaseListView.h"
#include "settingsView.h"
#include "widgets/stackView.h"
#include "widgets/tabView.h"

class ClsDataView : public ClsView {
public:
    ClsDataView() = default;
    ~ClsDataView() override = default;

    // Builds the four tabs and selects Songs. Once. True.
    bool Init();
    void ShowSongs() { m_tabs.SelectTab(0); }
    void ShowArrangements() { m_tabs.SelectTab(1); }
    void ShowSettings() { m_tabs.SelectTab(3); }
    bool Free() { return true; }

    const ClsTabView& Tabs() const { return m_tabs; }
    ClsPurchaseListView& Songs() { return m_songs; }

    bool OnDraw(ClsViewDraw&) override { return false; }
    bool OnResize(int width, int height) override;

private:
    ClsTabView m_tabs;
    ClsPurchaseListView m_songs;
    // Placeholders for the playlists and arrangements screens.
    ClsStackableView m_playlists;
    ClsStackableView m_arrangements;

public:
    ClsSettingsView m_settings;
};
