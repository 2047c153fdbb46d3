// The plays report (see playsView.h).
#include "playsView.h"

#include "play.h"
#include "songSimple.h"
#include "widgets/tableRow.h"

#include <unordered_set>

void ClsPlaysView::Init()
{
    SetTitle("Plays");
    ReloadAll();
    ClsTableView::Init();
}

void ClsPlaysView::ReloadAll()
{
    RemoveAllRows();
    ClsPlayList plays;
    // The grouping below compares a play only with the one before it, so it relies on this order:
    // unsorted plays would give the same day several sections.
    plays.Load(ClsDataCondition("length > 30.0"), "datetime DESC");
    ClsSongSimpleSet songs(false);
    songs.Load(ClsDataCondition());
    ClsDate day;
    std::unordered_set<long long> listed;
    plays.ForEach([&](ClsPlay& play) {
        const auto* node = songs.Lookup(play.idSong);
        // This comes before the day check, so a day with only unknown songs gets no header.
        if (node == nullptr)
            return true;
        const ClsSongSimple& song = *node->m_value;
        // Plays are stored in UTC; the report is of the days the church sang on, by its own calendar.
        const ClsDate played = play.datetime.ToLocal().GetDate();
        // In a zone two hours ahead of UTC, a play stored at 23:30 on the 4th falls under the 5th.
        if (played != day) {
            day = played;
            listed.clear();
            if (GetSectionCount() > 0)
                AddSection();
            auto header = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
            header->SetText(day.Format("%A %x"));
            AddHeader(header);
        }
        // A song played three times in a day gives one row, from its latest play. The set is
        // emptied at each new day.
        if (!listed.insert(song.m_id).second)
            return true;
        ClsString text;
        text.Format("Title: %s %s\nComposer: %s\nArtist: Velmora\nCCLI#: %s", static_cast<const char*>(song.title),
                    static_cast<const char*>(song.subtitle), static_cast<const char*>(song.composer),
                    static_cast<const char*>(song.ccli));
        auto row = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
        row->SetText(text);
        // The row takes the page's width, so the page needs its size before Init.
        row->SetWidth(Width());
        AddRow(row);
        return true;
    });
    FinishedRows();
}
