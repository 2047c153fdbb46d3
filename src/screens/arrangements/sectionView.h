// ClsSectionView: one slot of a user's arrangement: its name, the lyric pages it shows for each state that
// can play it, whether the recorded vocals play, and a reset to the song's own. A lyric row opens
// ClsLyricEditView; the edited text comes back as pages ("\n\n" between pages, an optional first line
// "(seconds)" giving a page's start) stored as the slot's own pages for that state, which the player then
// shows instead of the song's. The editor always edits the text with its chords, in brackets, even while
// the chords are hidden on the rows, so that saving edited words never drops the chords they carried.
// Start times are shown as they were stored (to the millisecond), the first page's too when it is not the
// time a page without one would get, so that editing the words never moves a page the user timed.
// Every edit is written at once and logged with its write through the arrangement's change record, so no
// stored edit waits for the screen to close before it can be sent; a write that fails is reported. Before
// each edit the slot is read again (recordScreen.h): a slot or arrangement deleted elsewhere closes the
// screen instead. The lyric editor's text goes to the state it was opened for, wherever its row is by then.
// Application loop thread only; the edits block on the database.
#pragma once

#include "arrangementSection.h"
#include "change.h"
#include "recordScreen.h"
#include "widgets/controlRows.h"
#include "widgets/editView.h"
#include "widgets/tableView.h"

#include <vector>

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
    // The text the editor was opened with.
    const ClsString& GivenText() const { return m_given; }
    ClsEditView& Edit() { return m_edit; }
    bool OnResize(int width, int height) override;
    bool Free();

private:
    ClsEditView m_edit;
    ClsString m_given;
};

class ClsSectionView : public ClsTableView, public ClsRecordScreen {
public:
    // change logs the arrangement after each write (null logs nothing).
    bool Init(ClsPointer<ClsArrangementSection> slot, ClsPointer<ClsChange> change = ClsPointer<ClsChange>());
    bool ReloadAll();
    // Something was edited (even when a write of it failed).
    bool Changed() const { return m_changed; }

    bool OnRowSelected(unsigned long section, unsigned long row) override;
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    // The lyric editor closed: its text is stored as pages of the state it was opened for. A page typed to
    // start when its state has ended is refused with a message and the editor opens again with the text
    // (unless its stack is closing every page, when the message says the text was not stored); a state no
    // longer played by the slot refuses the text, saying so. True.
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    // The rows follow the slot as stored now; the screen closes when it is gone.
    void OnStoredChange() override;

    ClsPointer<ClsArrangementSection> m_pArrangementSection;
    // The state whose pages the open lyric editor holds.
    long long m_editedState = 0;
    bool m_changed = false;

    // One typed page: its lyrics (chord codes) and start time, typed or given by the page rule.
    struct TypedPage {
        ClsString lyrics;
        double offset = 0.0;
        bool given = false;   // typed on its first line
    };

private:
    // The slot's arrangement read again before an edit: on eChanged the screen holds the stored slot, on
    // eGone it has closed.
    eStored Refresh();
    void OpenEditor(unsigned long row);
    void Reset();
    // The pages of state as the slot's pages; false when a write failed (the slot's pages are then read
    // back as stored).
    bool StorePages(const ClsState& state, const std::vector<TypedPage>& typed);
    // After a write: the arrangement as stored now is logged (a failure is shown), and known to be stored.
    void Log();

    ClsPointer<ClsChange> m_pChange;
    ClsStoredMark m_stored;
};

// The typed text of a state's pages ("\n\n" between pages) as pages with start times: a typed time is
// kept (a negative one starts the page at 0), any other follows the page rule from the state's own pages.
std::vector<ClsSectionView::TypedPage> TypedPages(const ClsString& edited, const ClsState& state);
// A start time as the lyric editor shows it: to the millisecond, with at least one decimal ("7.25", "5.0").
ClsString StartTimeText(double seconds);

// Splits a typed page into its start time and its lyrics: a page whose first line reads as "(%lf)" starts
// at that number (the line is dropped); any other page is all lyrics, without start time (offset 0).
void getOffsetAndLyrics(const ClsString& page, ClsString& lyrics, bool& hasOffset, double& offset);
