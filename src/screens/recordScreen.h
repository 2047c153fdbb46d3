// What the screens that show one stored record share (the arrangement editor, the section screen, the
// playlist screen). A synchronisation stores other installations' edits and deletions while such a screen is
// open, so a screen never writes or logs the copy it loaded as it was: before every edit, and whenever the
// data manager reports changed data, it reads its record again. A changed record is taken in place (the edit
// then builds on it); a record gone from the database refuses the edit and closes the screen, with the
// screens above it, saying why, so that nothing is logged that would bring the record back elsewhere.
// While nothing has been written to the database since a screen last knew its record to be the stored one,
// the read is left out: a slider's every step would otherwise read a whole arrangement with its song.
// Application loop thread only; the reads block on the database.
#pragma once

#include "arrangement.h"
#include "playlist.h"
#include "widgets/stackView.h"

#include <vector>

enum class eStored { eSame, eChanged, eGone };

// Where the database stood when a record in memory was last known to be the stored one: the count of rows
// the connection has changed (SQLite's total_changes(), a synchronisation's merge included).
class ClsStoredMark {
public:
    // The record in memory is the stored one now: it was just read, or just written whole.
    void Set();
    // Nothing has been written since Set.
    bool Unchanged() const;

private:
    static long long Count();

    long long m_count = -1;
};

// Brings the arrangement in memory (loaded in full) in line with the stored one, in place, its slots
// referring back to it: eChanged when it took stored values, eGone when no such arrangement is stored.
// Nothing is read while mark says nothing was written; a read sets it. A database that cannot be read
// counts as eSame, so the edit goes ahead as it would have.
eStored RefreshArrangement(ClsArrangement& arrangement, ClsStoredMark& mark);
// The same for a playlist with its items.
eStored RefreshPlaylist(ClsPlaylist& playlist, ClsStoredMark& mark);

class ClsRecordScreen {
public:
    virtual ~ClsRecordScreen() = default;

    // The data manager reported changed data: the screen reads its record again and shows it, or closes
    // when it is gone.
    virtual void OnStoredChange() = 0;
    // Being closed because its record is gone: whatever the screens above it report on their way out is
    // neither stored nor logged.
    bool IsClosing() const { return m_closing; }

protected:
    // Shows message under "Error" (once, when that very message shows already), then closes screen (this
    // object), every screen above it on its stack and whatever those presented over the main window.
    void CloseGone(ClsStackableView& screen, const char* message);

private:
    bool m_closing = false;
};

// The ids of a list's records in order. A working copy (the section list and playlist items editors) keeps
// those of the list it was taken from: while the stored list still has them, the copy's reordering, removals
// and additions still apply to it.
template <class T>
std::vector<long long> IdsOf(const ClsList<ClsPointer<T>>& list)
{
    std::vector<long long> ids;
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next)
        ids.push_back(node->m_value.IsNull() ? 0 : node->m_value->m_id);
    return ids;
}

// The stack view that holds screen, also while a screen above covers it (and it has left the tree); null
// when none does.
ClsStackView* StackHolding(const ClsStackableView& screen);
// Tells each record screen stacked above owner of changed data, from the bottom up (a tab's OnDataChange).
void TellRecordScreens(const ClsStackableView& owner);
// Tells the record screens of every tab, as TellRecordScreens: an edit stored on one tab may change what
// another tab's screen shows (an arrangement deleted here takes its playlist items with it), and those
// screens follow it as they follow a synchronisation.
void TellEveryRecordScreen();
