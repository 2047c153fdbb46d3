// What the playlist screen and the playlist items editor share about one playlist item: its kind, new items
// (a pause, or a picture from the background chooser) and the row that shows an item. An item plays an
// arrangement when it names one; without one it is a pause when it has no background and both colours are
// black, and a picture (a gradient, picture or video) otherwise.
// Application loop thread only.
#pragma once

#include "backgroundChoiceView.h"
#include "backgroundView.h"
#include "playlist.h"
#include "widgets/tableRow.h"

enum class ePlaylistItemKind { eArrangement, ePause, ePicture };

// Said when an edit finds its playlist deleted (on another computer: a synchronisation took it away).
inline constexpr const char* s_playlist_gone = "This playlist was deleted on another computer.";

ePlaylistItemKind KindOf(const ClsPlaylistItem& item);

// A pause of the playlist at position sequence.
ClsPointer<ClsPlaylistItem> NewPlaylistItem(long long idPlaylist, long sequence);
// An item showing the chooser's choice at position sequence (a pause when the choice is empty and black).
ClsPointer<ClsPlaylistItem> NewPictureItem(long long idPlaylist, long sequence, const ClsBackgroundChoiceView& chooser);

// The grey of songs that are not on this computer.
const ClsColour& NotDownloadedColour();

// The picture of an item, sized for its row.
ClsPointer<ClsBackgroundView> MakeItemPicture(const ClsPlaylistItem& item);

// The row showing item: TextRow (a ClsTableTextRowView) for an arrangement, with the song's title and the
// arrangement's name (or the song's subtitle), grey while the song is not downloaded, "(Unavailable)" when the
// arrangement is not on this computer, "Pause" for a pause; PictureRow (a ClsTableGenericRowView) holding the
// picture of a picture item.
template <class TextRow, class PictureRow>
ClsPointer<ClsTableRowView> MakeItemRow(const ClsPlaylistItem& item)
{
    if (KindOf(item) == ePlaylistItemKind::ePicture) {
        ClsPointer<PictureRow> row(new PictureRow());
        row->SetView(MakeItemPicture(item), false);
        return row;
    }
    ClsPointer<TextRow> row(new TextRow());
    if (KindOf(item) == ePlaylistItemKind::ePause) {
        row->SetText("Pause");
    } else if (item.m_pArrangement.IsNull() || item.m_pArrangement->m_pSong.IsNull()) {
        row->SetText("(Unavailable)");
    } else {
        const ClsSongSimple& song = *item.m_pArrangement->m_pSong;
        row->SetText(song.title);
        row->SetDetailText(item.m_pArrangement->name.IsEmpty() ? song.subtitle : item.m_pArrangement->name);
        if (!song.downloaded)
            row->SetTextColour(NotDownloadedColour());
    }
    return row;
}

class ClsStackView;
class ClsSongListView;
class ClsSongListViewTarget;
// The main window's navigation stack, over which choosers and list editors are presented; null before the
// main window exists.
ClsStackView* MainWindowStack();
// Presents chooser (of the user's arrangements, or of the downloaded songs) over the main window for
// owner, whose target hears the choice.
void PresentSongChooser(ClsStackableView& owner, ClsSongListViewTarget* target, const ClsPointer<ClsSongListView>& chooser,
                        bool arrangements);
// Pushes the background chooser onto owner's stack; callback (on owner) hears the choice.
void PushPictureChooser(ClsStackableView& owner, ClsViewCallback callback);
