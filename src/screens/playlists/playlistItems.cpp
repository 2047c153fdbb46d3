// Playlist items as the playlist screens show and make them (see playlistItems.h).
#include "playlistItems.h"

#include "internalView.h"
#include "songLibrary.h"
#include "songListView.h"

namespace {

// Derives an item's kind from its fields, builds new items and their pictures, and opens the two
// choosers. No kind is stored, so whatever fills an item's arrangement, background or colours also
// decides how it is shown. The song chooser goes onto the main window's stack, the picture chooser
// onto the owner's own.
constexpr int s_picture_width = 100;
constexpr int s_picture_height = 64;

}  // namespace

// The arrangement is tested first, so an item that names one counts as an arrangement whatever its
// background. An empty background with colours 0 and 255 is a picture, since one colour other than
// 0 is enough.
ePlaylistItemKind KindOf(const ClsPlaylistItem& item)
{
    if (item.idArrangement != 0)
        return ePlaylistItemKind::eArrangement;
    if (item.background.IsEmpty() && item.colourFrom == 0 && item.colourTo == 0)
        return ePlaylistItemKind::ePause;
    return ePlaylistItemKind::ePicture;
}

// Sets the playlist and the place; the caller adds an arrangement or a background to make it more
// than a pause.
ClsPointer<ClsPlaylistItem> NewPlaylistItem(long long idPlaylist, long sequence)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
    item->idPlaylist = idPlaylist;
    item->sequence = sequence;
    return item;
}

ClsPointer<ClsPlaylistItem> NewPictureItem(long long idPlaylist, long sequence, const ClsBackgroundChoiceView& chooser)
{
    ClsPointer<ClsPlaylistItem> item = NewPlaylistItem(idPlaylist, sequence);
    item->background = chooser.m_background;
    RGBtoLong(chooser.m_colourFrom, item->colourFrom);
    RGBtoLong(chooser.m_colourTo, item->colourTo);
    return item;
}

const ClsColour& NotDownloadedColour()
{
    static const ClsColour grey(static_cast<unsigned char>(128), static_cast<unsigned char>(128),
                                static_cast<unsigned char>(128));
    return grey;
}

ClsPointer<ClsBackgroundView> MakeItemPicture(const ClsPlaylistItem& item)
{
    ClsPointer<ClsBackgroundView> picture(new ClsBackgroundView());
    picture->SetThis(picture);
    picture->Init();
    picture->SetSize(s_picture_width, s_picture_height);
    // The colours matter only without a background; they are unpacked from the form in which
    // NewPictureItem stored them.
    if (item.background.IsEmpty()) {
        colourRGB from;
        colourRGB to;
        longtoRGB(item.colourFrom, from);
        longtoRGB(item.colourTo, to);
        picture->SetGradFill(from, to);
    } else {
        picture->SetImageOrVideo(item.background, false);
    }
    return picture;
}

// The pointer leads into the main view and does not keep it alive, so fetch it anew for each use.
ClsStackView* MainWindowStack()
{
    return ClsInternalView::s_pSingleton.IsNull() ? nullptr : &ClsInternalView::s_pSingleton->m_panel;
}

void PresentSongChooser(ClsStackableView& owner, ClsSongListViewTarget* target, const ClsPointer<ClsSongListView>& chooser,
                        bool arrangements)
{
    ClsStackView* stack = MainWindowStack();
    if (stack == nullptr || chooser.IsNull())
        return;
    chooser->m_pTarget = target;
    // Run at every opening, so one chooser can serve songs and arrangements in turn.
    chooser->Init(arrangements);
    stack->PopupView(chooser, owner.GetThis().DynamicCast<ClsStackableView>());
}

void PushPictureChooser(ClsStackableView& owner, ClsViewCallback callback)
{
    // An owner that is on no stack gets no chooser, and the callback is not registered.
    ClsStackView* stack = ParentStack(owner);
    if (stack == nullptr)
        return;
    ClsPointer<ClsBackgroundChoiceView> page(new ClsBackgroundChoiceView());
    page->Init(ClsString());
    page->SetCallback(owner.GetThis(), callback);
    stack->PushView(page, owner.GetThis().DynamicCast<ClsStackableView>());
}
