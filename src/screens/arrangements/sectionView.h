// ClsSectionView: one slot of a user's arrangement: its name, the lyric pages it shows for each state that
// can play it, whether the recorded vocals play, and a reset to the song's own. A lyric row opens
// ClsLyricEditView; the edited text comes back as pages ("\n\n" between pages, an optional first line
// "(seconds)" giving a page's start) stored as the slot's own pages for that state, which the player then
// shows instead of the song's. The editor always edits the text with its chords, in brackets, even while
// the chords are hidden on the rows, so that saving edited words never drops the chords they carried.
// Every edit is written at once; a write that fails is reported. Application loop thread only; the edits
// block on the database.
#pragma once

#include "arrangementSection.h"
#include "widgets/controlRows.h"
#include "widgets/editView.h"
#include "widgets/tableView.h"

// The pages of one state as one text row.
class ClsLyricsRow : public ClsTableTextRowView {
public:
    ClsPointer<ClsState> m_pState;
    // The text the lyric editor gets: the pages with their chords and start times, whatever the row shows.
    ClsString m_editText;
};

// A multi-line editor filling the screen below its title.
class ClsLyricEditView : public ClsTableView {
public:
    // Takes the member editor off the view before it goes.
    ~ClsLyricEditView() override;

    bool Init(const ClsString& text);
    ClsString GetText() const { return m_edit.GetText(); }
    ClsEditView& Edit() { return m_edit; }
    bool OnResize(int width, int height) override;
    bool Free();

private:
    ClsEditView m_edit;
};

class ClsSectionView : public ClsTableView {
public:
    bool Init(ClsPointer<ClsArrangementSection> slot);
    bool ReloadAll();
    // Something was edited (even when a write of it failed): the arrangement is to be logged.
    bool Changed() const { return m_changed; }

    bool OnRowSelected(unsigned long section, unsigned long row) override;
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    // The lyric editor closed: its text is stored as pages. True.
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;

    ClsPointer<ClsArrangementSection> m_pArrangementSection;
    unsigned long m_editedRow = 0;
    bool m_changed = false;

private:
    void OpenEditor(unsigned long row);
    void Reset();
    // The edited text of the row's state as the slot's pages; false when a write failed (the slot's pages
    // are then read back as stored).
    bool StorePages(const ClsLyricsRow& row, const ClsString& edited);
};

// Splits a typed page into its start time and its lyrics: a page whose first line reads as "(%lf)" starts
// at that number (the line is dropped); any other page is all lyrics, without start time (offset 0).
void getOffsetAndLyrics(const ClsString& page, ClsString& lyrics, bool& hasOffset, double& offset);
