/*
 * Fetches the index of one gallery folder, shows its entries as grid cells and hands the user's
 * choice to a callback. Init opens the connection, OnConnect sends the single request, and
 * OnReceivedResponse parses the answer into m_index before ReloadAll builds m_entries and the
 * cells in the same order. A selected cell is therefore found again by its position. Folder tiles
 * open another page of this class with the same target and callback, so a choice made several
 * levels down goes straight to the first opener. Own pictures and own colours fill the same four
 * public fields before Report is called.
 */
#include "backgroundChoiceView.h"

#include "arrangementPlayer.h"
#include "backgroundView.h"
#include "http.h"
#include "lyricPageView.h"
#include "log.h"
#include "settings.h"
#include "view/application.h"
#include "view/platform.h"
#include "widgets/messageView.h"
#include "widgets/stackView.h"
#include "widgets/tableRow.h"

#include <utility>

ClsBackgroundChoiceView::ClsBackgroundChoiceView() = default;

ClsBackgroundChoiceView::~ClsBackgroundChoiceView()
{
    // The delay goes first because it holds a raw pointer to this page; the connection, which also
    // has this page as its target, is closed before the message target is released.
    m_colourTimer.reset();
    m_connection.Close3();
    ClsMessageTarget::Free();
}

bool ClsBackgroundChoiceView::Init(ClsString const& folder)
{
    // Stored before connecting, because OnConnect builds the request path from it.
    m_folder = folder;
    SetTitle("Background");
    ClsString host;
    ClsSettings::GetSingleton()->Get("data_host", host);
    m_connection.SetTarget(this, nullptr);
    // The target is set before this, so the outcome of the connect reaches OnConnect. The result
    // of Init is the table's alone.
    if (m_connection.Open(false, true))
        m_connection.Connect(host, false);
    return ClsTable2DView::Init(2);
}

bool ClsBackgroundChoiceView::SetCallback(ClsPointer<ClsView> target, Callback callback)
{
    m_pTarget = target;
    m_callback = callback;
    return true;
}

void ClsBackgroundChoiceView::OnConnect(void*, int error)
{
    // One request per page: once it is sent, later connect events are ignored, including those
    // that carry an error.
    if (m_requestSent)
        return;
    if (error != 0) {
        Trace("Error: the background gallery could not be reached (%d)\n", error);
        ClsMessageView::Show("Error", "%s", s_gallery_failed);
        return;
    }
    // Set only after the error check, so a failed attempt still lets a later successful connect
    // send the request.
    m_requestSent = true;
    ClsHttpRequest request;
    request.method = "GET";
    // The folder brings its own trailing slash, so none is added before index.plist; the top level
    // gives /contentV1/visual2/index.plist.
    request.path.Format("/contentV1/visual2/%sindex.plist", static_cast<const char*>(encodeURIComponent(m_folder)));
    m_connection.SendRequest(request, nullptr, 0);
}

void ClsBackgroundChoiceView::OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char* data,
                                                 unsigned long length, bool&)
{
    // A response can be absent, so the pointer is tested before the status, and the trace then
    // prints 0.
    if (!ok || response == nullptr || response->status < 200 || response->status > 299) {
        Trace("Error: the background gallery could not be fetched (%d)\n", response != nullptr ? response->status : 0);
        ClsMessageView::Show("Error", "%s", s_gallery_failed);
        return;
    }
    ClsString error;
    // The body is built from pointer and length, so it needs no terminating zero. A failed parse
    // leaves m_index and the grid as they were.
    if (!ParseGalleryIndex(ClsString(reinterpret_cast<const char*>(data), length), m_index, error)) {
        Trace("Error: %s\n", static_cast<const char*>(error));
        ClsMessageView::Show("Error", "%s", s_gallery_failed);
        return;
    }
    ReloadAll();
}

void ClsBackgroundChoiceView::AddEntryCell(const ClsGalleryEntry& entry)
{
    auto view = ClsPointer<ClsBackgroundView>(new ClsBackgroundView);
    view->Init();
    int w = 0, h = 0;
    GalleryThumbSize(GetWidth().FinalValue(), w, h);
    view->SetSize(w, h);
    const colourRGB grey {128, 128, 128};
    switch (entry.kind) {
    case ClsGalleryEntry::Gradient:
        view->SetGradFill(entry.colourFrom, entry.colourTo);
        break;
    case ClsGalleryEntry::Picture:
    case ClsGalleryEntry::Video:
        view->SetImage(entry.pictureSmall, true);
        break;
    // Folders and action tiles both land here, since an action tile keeps the default kind Folder;
    // the name is the only thing shown.
    default:
        view->SetFolder(grey, entry.name, 12);
        break;
    }
    auto cell = ClsPointer<ClsTableGenericRowView>(new ClsTableGenericRowView);
    cell->SetSelectable(true);
    cell->SetView(view, false);
    AddCell(cell);
}

void ClsBackgroundChoiceView::ReloadAll()
{
    RemoveAllCells();
    // m_entries and the cells must be rebuilt together, with one cell per entry, because
    // OnCellSelected turns a row and column into a place in this list.
    m_entries = GalleryEntries(m_index, m_folder, canChooseFile());
    for (auto* node = m_entries.GetHead(); node != nullptr; node = node->m_next)
        AddEntryCell(node->m_value);
    FinishedCells();
}

bool ClsBackgroundChoiceView::Report()
{
    // The callback receives this page and reads the choice from it, so the four public fields must
    // be complete before Report is called.
    if (!m_pTarget || m_callback == nullptr)
        return false;
    return ((*m_pTarget).*m_callback)(GetThis());
}

bool ClsBackgroundChoiceView::Push(ClsPointer<ClsStackableView> page)
{
    auto* stack = dynamic_cast<ClsStackView*>(&*GetParent());
    if (stack == nullptr)
        return false;
    return stack->PushView(page, GetThis().DynamicCast<ClsStackableView>());
}

bool ClsBackgroundChoiceView::OnCellSelected(unsigned long row, unsigned long column)
{
    // GalleryEntries puts an action tile first only under these same conditions; in other folders
    // the first cell is an ordinary entry and falls through to the lookup below.
    if (row == 0 && column == 0 && canChooseFile()) {
        if (m_folder.IsEmpty()) {
            if (ClsArrangementPlayer::GetSingleton()->isPlaying())
                return ClsMessageView::Show("Velmora", "Please stop playback whilst chosing user pictures.");
            return ChoosePicture();
        }
        if (m_folder == g_galleryGradientFolder) {
            auto page = ClsPointer<ClsBackgroundColourView>(new ClsBackgroundColourView);
            page->Init();
            // The cast turns a member of this class into a ClsView member pointer, which is valid
            // only because the target passed with it is an object of this class.
            page->SetCallback(GetThis(), static_cast<Callback>(&ClsBackgroundChoiceView::OnBackgroundColourChange));
            return Push(page);
        }
    }
    // With two columns, row 1 column 0 is the third entry. The blank place after an odd number of
    // entries gives null and so false.
    const ClsGalleryEntry* entry = GalleryEntryAt(m_entries, GetColumns(), row, column);
    return entry != nullptr && Choose(*entry);
}

bool ClsBackgroundChoiceView::Choose(const ClsGalleryEntry& entry)
{
    // Each choice overwrites all four fields: a gradient blanks both names and a picture or video
    // resets both colours, so nothing of an earlier choice remains.
    switch (entry.kind) {
    case ClsGalleryEntry::Gradient:
        m_background = "";
        m_backgroundSmall = "";
        m_colourFrom = entry.colourFrom;
        m_colourTo = entry.colourTo;
        return Report();
    case ClsGalleryEntry::Picture:
    case ClsGalleryEntry::Video:
        m_background = entry.picture;
        m_backgroundSmall = entry.pictureSmall;
        m_colourFrom = colourRGB();
        m_colourTo = colourRGB();
        return Report();
    default:
        break;
    }
    if (entry.name == g_galleryOwnPictures)
        return ChoosePicture();
    auto page = ClsPointer<ClsBackgroundChoiceView>(new ClsBackgroundChoiceView);
    // Paths grow by one name and a slash per level: "" and "Nature" give "Nature/", then "Forest"
    // gives "Nature/Forest/".
    page->Init(m_folder + entry.name + "/");
    page->SetCallback(m_pTarget, m_callback);
    Push(page);
    // Opening a folder is not yet a choice, so the selection reports false.
    return false;
}

bool ClsBackgroundChoiceView::ChoosePicture()
{
    ClsList<ClsString> extensions;
    for (const char* e : {"jpg", "jpeg", "png", "tiff", "webm"})
        extensions.AddTail(e);
    ClsString path;
    if (!chooseFile(extensions, path))
        return false;
    // AddUserFile decides by the path's ending whatever the chooser offered, so "Photo.Jpg" is
    // refused here. It writes the two names itself.
    switch (AddUserFile(g_directoryContent, path, scale(), m_background, m_backgroundSmall)) {
    case UserFileResult::Unsupported:
        ClsMessageView::Show("Error", "Only JPG, PNG, TIFF or WEBM files are supported.");
        return false;
    case UserFileResult::Unreadable:
        ClsMessageView::Show("Error", "Failed to load picture");
        return false;
    case UserFileResult::CopyFailed:
        return false;
    case UserFileResult::Added:
        break;
    }
    m_colourFrom = colourRGB();
    m_colourTo = colourRGB();
    return Report();
}

bool ClsBackgroundChoiceView::OnBackgroundColourChange(ClsPointer<ClsView> page)
{
    // The colours are kept rather than the page: the page holds this one as its callback target, and a
    // change still pending when both are let go (the window closing) would otherwise keep both alive, with
    // the delay's timer posting to a loop that is gone.
    auto* colours = dynamic_cast<ClsBackgroundColourView*>(&*page);
    if (colours == nullptr)
        return true;
    // Each change overwrites the pending pair, so only the last colours of a burst are reported.
    m_pendingFrom = colours->GetColourFrom();
    m_pendingTo = colours->GetColourTo();
    m_colourPending = true;
    ClsApplication* application = ClsApplication::GetSingleton();
    if (application == nullptr)
        return true;
    // Created on the first change and reused, so later changes restart the same countdown instead
    // of adding another.
    if (!m_colourTimer)
        m_colourTimer = std::make_unique<ClsColourChangeDelay>(&application->m_messageLoop, &ColourSettled, this);
    m_colourTimer->Change();
    return true;
}

// The delay takes a plain function and a context; the context is the page that created it in
// OnBackgroundColourChange.
void ClsBackgroundChoiceView::ColourSettled(void* context)
{
    auto* self = static_cast<ClsBackgroundChoiceView*>(context);
    self->OnMessage(0, nullptr);
}

void ClsBackgroundChoiceView::OnMessage(int id, void*)
{
    // The exchange reads and clears the flag in one step, so a second message without a new change
    // reports nothing.
    if (id != 0 || !std::exchange(m_colourPending, false))
        return;
    // The public fields change only now, together with the report; until the delay ends they keep
    // the previous choice.
    m_background = "";
    m_backgroundSmall = "";
    m_colourFrom = m_pendingFrom;
    m_colourTo = m_pendingTo;
    Report();
}
