// ClsDataView: the "Songs" page of the main window's side panel, a tab bar of four library tabs (Songs,
// Arrangements, Playlists, Settings), each showing its screen inside a navigation stack of its own so every
// tab keeps its drill-down history. Songs holds the catalogue list, Arrangements the user's arrangements,
// Playlists the playlist list and Settings the settings root. When the signed-in user changes (a sign-out,
// a sign-in, a session the server ended), every page opened over the Arrangements and Playlists lists, and
// everything presented over the panel, is closed: they show the previous user's arrangements and playlists.
// They close before the session goes, as Back closes them, so that what they hold is stored and logged while
// the user's records can still be read.
// Application thread only.
#pragma once

#include "arrangementListView.h"
#include "dataManager.h"
#include "playlistListView.h"
#include "purchaseListView.h"
#include "settingsView.h"
#include "widgets/stackView.h"
#include "widgets/tabView.h"

class ClsDataView : public ClsView, public ClsDataManagerTarget {
public:
    ClsDataView() = default;
    ~ClsDataView() override = default;

    // Builds the four tabs and selects Songs. Once. True.
    bool Init();
    void ShowSongs() { m_tabs.SelectTab(0); }
    void ShowArrangements() { m_tabs.SelectTab(1); }
    void ShowPlaylists() { m_tabs.SelectTab(2); }
    void ShowSettings() { m_tabs.SelectTab(3); }
    bool Free() { return true; }

    const ClsTabView& Tabs() const { return m_tabs; }
    ClsPurchaseListView& Songs() { return m_songs; }
    ClsArrangementListView& Arrangements() { return m_arrangements; }
    ClsPlaylistListView& Playlists() { return m_playlists; }

    bool OnDraw(ClsViewDraw&) override { return false; }
    bool OnResize(int width, int height) override;
    // Closes the leaving user's pages.
    void OnUserLeaving() override { ClosePages(); }
    // Closes the previous user's pages (any opened since).
    void OnUserChange() override { ClosePages(); }
    // The tabs' screens rebuild themselves.
    void OnDataChange() override {}

private:
    void ClosePages();

    ClsTabView m_tabs;
    ClsPurchaseListView m_songs;
    ClsPlaylistListView m_playlists;
    ClsArrangementListView m_arrangements;

public:
    ClsSettingsView m_settings;
};
