// The queue behind the playing list: arrangements, pictures and pauses in play order, one group of rows
// each, and the items that say which row plays now, which follows, which is lined up behind it, where the
// arrangement's own order stands, which row was clicked last and which is previewed. It keeps the
// arrangement player fed one section ahead and names each row's state. The table shows what it holds.
// Application loop thread only.
#pragma once

#include <vector>

#include "arrangementPlayer.h"
#include "playingListModes.h"

// One queue entry: an arrangement, or a picture (file or colours) or pause without one.
struct ClsPlayingListEntry {
    ClsPointer<ClsArrangement> m_pArrangement;
    ClsString m_picture;
    colourRGB m_colour_from;
    colourRGB m_colour_to;
};

// One row of a queue entry's group.
struct ClsPlayingQueueRow {
    enum eKind { ArrangementRow, PictureRow, PauseRow };
    eKind m_kind = ArrangementRow;
    ClsPointer<ClsArrangement> m_pArrangement;
    ClsPointer<ClsArrangementSection> m_pArrangementSection;   // empty on an extra song-section row
    ClsPointer<ClsSection> m_pSection;
    bool m_extra = false;                                      // a song section no slot of the arrangement plays
    ClsString m_picture;
    colourRGB m_colour_from;
    colourRGB m_colour_to;
    // Refreshed by UpdateAll.
    bool m_selectable = false;
    ClsString m_label;
};

class ClsPlayingQueue {
public:
    using Item = playing::Item;
    using eMode = playing::eMode;

    // Appends and rebuilds the rows; lines up unless the player plays.
    void AddArrangement(const ClsPointer<ClsArrangement>& arrangement);
    void AddEntry(const ClsPlayingListEntry& entry);
    bool HasArrangements() const { return !m_queue.empty(); }
    // Empties the queue, clears a shown preview and the player; every item empties keeping the next mode.
    void ClearArrangements();
    // Rebuilds every group from the queue (extra song sections only with alwaysShowExtraSections).
    void ReloadAll();
    // Starts again from the first row of the next item's group and hands it to the player.
    void LineUp();
    // Refreshes each row's selectability and label.
    void UpdateAll();
    // The player moved on: the next row becomes current and the following one is handed over.
    void MoveToNextSection();
    // Steps the next row to the nearest row back or on that the player accepts.
    void MoveNextSection(bool back);
    void SetMode(eMode mode);
    // Chooses the row as next, or lined up behind a committed next; true when the player accepted it.
    bool SelectRow(Item item);
    // A click while stopped at clock time now: single clicks remember, a second within 400 ms toggles the
    // preview.
    void OnRowClicked(unsigned long long section, unsigned long long row, long long now);
    // A click on a selectable row: chosen with the next mode; false when there is no such row.
    bool OnRowSelected(unsigned long long section, unsigned long long row);

    eMode getCurrentMode() const;
    eMode getNextMode() const;
    // On the player's clock (song time): the player turns it into time still to be heard.
    long long getModeChangeTime() const;
    bool isTalkAllowed() const;
    // The next row is the lined-up one when a row is lined up behind a committed next, else the upcoming.
    bool isEndNext() const;
    bool canGoToEnd() const;
    bool GoToEnd();
    bool canResumeFromEnd() const;
    bool resumeFromEnd();

    const std::vector<std::vector<ClsPlayingQueueRow>>& Rows() const { return m_rows; }
    const ClsPlayingQueueRow* GetRow(unsigned long long section, unsigned long long row) const;
    const Item& Current() const { return m_current; }
    const Item& Upcoming() const { return m_upcoming; }
    const Item& LinedUp() const { return m_lined_up; }
    const Item& Preview() const { return m_preview; }
    bool IsRepeating() const { return m_repeat; }

    static constexpr long long s_double_click = 400;

private:
    // The player's arguments for the item's row with its mode applied; false when the row does not exist.
    struct HandOver {
        ClsPointer<ClsArrangement> arrangement;
        ClsPointer<ClsArrangementSection> slot;
        ClsPointer<ClsSection> section;
        ClsString picture;
        colourRGB from, to;
        float volume = 1.0f;
    };
    bool Translate(const Item& item, HandOver& out) const;
    // The row the operator's choices are about: the one lined up behind a committed next, else the upcoming.
    const Item& NextItem() const { return m_lined_up.IsEmpty() ? m_upcoming : m_lined_up; }
    // The item's time: when the player's lined-up section begins, on its clock.
    long long ChangeTime() const;
    bool CanFollow(const Item& item) const;
    bool HandNext(const Item& item);
    bool IsSongSection(const Item& item, const char* name) const;
    eMode ClickMode() const;
    void Preview(const Item& item);
    ClsArrangementPlayer* Player() const { return ClsArrangementPlayer::GetSingleton(); }

    std::vector<ClsPlayingListEntry> m_queue;
    std::vector<std::vector<ClsPlayingQueueRow>> m_rows;   // one group per entry
    Item m_current;
    Item m_upcoming;
    Item m_lined_up;
    Item m_position;
    Item m_remembered;
    Item m_preview;
    int m_preview_clicks = 0;
    bool m_repeat = false;
    eMode m_talk_return_mode = playing::Full;
};
