// The "Font" page (see fontLibraryView.h).
#include "fontLibraryView.h"

#include "arrangementPlayer.h"
#include "draw/font.h"
#include "file.h"
#include "jsonParser.h"
#include "lyricPageView.h"
#include "log.h"
#include "settings.h"
#include "view/platform.h"
#include "widgets/messageView.h"
#include "widgets/tableRow.h"

#include <cstdio>
#include <string>

const char ClsFontChoiceView::s_remote_folder[] = "/contentV2/font/";
const char ClsFontChoiceView::s_index_name[] = "index.json";
// Relative to g_directoryContent, and also the front part of a chosen font's name: "a.ttf" is
// chosen as "visual/User/a.ttf". ReloadAll compares against that form, so changing the folder
// makes stored choices match no row.
const char ClsFontChoiceView::s_local_folder[] = "visual/User/";

namespace {

// A name from the network becomes a path only as one visible file name inside the font folder.
bool IsSafeFontName(const ClsString& name)
{
    // Refuses an empty name, a leading dot (which covers "..") and both kinds of slash.
    // "My.Font.ttf" passes; "a/b.ttf" does not.
    const std::string text(name);
    return !text.empty() && text[0] != '.' && text.find_first_of("/\\") == std::string::npos;
}

// Whether FreeType takes the file as a font. A ".ttf" name says nothing of what a file holds: a web page
// saved under that name, or a proxy's error page in place of a download, would leave every lyric blank.
bool IsFontFile(const ClsString& path)
{
    // A trial load at size 16; the font object is dropped on return and only the result is kept.
    ClsFont font;
    return font.Init(path, 16);
}

void RefuseFontFile(const ClsString& name)
{
    Trace("Not a font: %s\n", static_cast<const char*>(name));
    ClsMessageView::Show("Error", "\"%s\" is not a font file that Velmora can use.", static_cast<const char*>(name));
}

// Reads in blocks until a read returns nothing. An empty file succeeds with empty text and is left
// to the parser to judge; text is untouched when the file cannot be opened.
bool ReadWhole(const ClsString& path, ClsString& text)
{
    ClsFile file;
    if (!file.Open(path, false, false))
        return false;
    std::string bytes;
    char buffer[16384];
    for (size_t n; (n = file.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    text = ClsString(bytes.data(), bytes.size());
    return true;
}

}  // namespace

// Takes both kinds of slash, whatever the platform. A path without one comes back whole; null, or
// a path ending in a slash, gives an empty name, which IsSafeFontName then refuses.
ClsString get_filename_from_path(char const* path)
{
    const std::string text(path != nullptr ? path : "");
    const size_t slash = text.find_last_of("/\\");
    return ClsString(slash == std::string::npos ? text.c_str() : text.c_str() + slash + 1);
}

ClsFontChoiceView::ClsFontChoiceView() : m_spinner(new ClsSpinnerView)
{
    // The receivers are members that point back at this page, which is why the destructor
    // withdraws their requests before they go.
    m_indexFetch.m_pPage = this;
    m_fontFetch.m_pPage = this;
}

ClsFontChoiceView::~ClsFontChoiceView()
{
    // Only while requests are out, so a page closed after the downloader went does not make a new one.
    if (m_nRequests == 0)
        return;
    ClsFileDownloader::GetSingleton()->CancelRequests(&m_indexFetch);
    ClsFileDownloader::GetSingleton()->CancelRequests(&m_fontFetch);
}

ClsString ClsFontChoiceView::LocalPath(const ClsString& name)
{
    return g_directoryContent + s_local_folder + name;
}

bool ClsFontChoiceView::ParseIndex(const ClsString& text, ClsArray<ClsFontEntry>& fonts, ClsString& error)
{
    ClsJson index;
    ClsJsonParser parser;
    if (!parser.Parse(text, index, error))
        return false;
    // Emptied only after the text has parsed, so a failed parse leaves the caller's list alone. An
    // entry with a refused file name is dropped and the rest are kept.
    fonts = ClsArray<ClsFontEntry>();
    for (unsigned long i = 0; i < index.GetCount(); i++) {
        ClsFontEntry entry;
        RetrieveJsonString(entry.name, index[i]["name"]);
        RetrieveJsonString(entry.filename, index[i]["filename"]);
        if (IsSafeFontName(entry.filename))
            fonts.Add(entry);
    }
    return true;
}

// False both for an unreadable file and for one that does not parse; in either case m_fonts keeps
// the list it had.
bool ClsFontChoiceView::LoadIndex(const ClsString& path)
{
    ClsString text, error;
    if (!ReadWhole(path, text))
        return false;
    ClsArray<ClsFontEntry> fonts;
    if (!ParseIndex(text, fonts, error)) {
        Trace("Error: %s\n", static_cast<const char*>(error));
        return false;
    }
    m_fonts = fonts;
    return true;
}

void ClsFontChoiceView::Init()
{
    SetTitle("Font");
    m_spinner->Init();
    ClsSettings::GetSingleton()->Get("font", m_font);
    if (networkAvailable()) {
        // The cached index is shown first, so the library can be used while the new one is still
        // on its way.
        if (LoadIndex(LocalPath(s_index_name)))
            ReloadAll();
        // Fetched beside the cache and moved over it only once it reads as an index.
        m_indexPending = Fetch(m_indexFetch, s_index_name, LocalPath(ClsString(s_index_name) + ".fetched"));
    }
    ClsTableView::Init();
}

bool ClsFontChoiceView::SetCallback(ClsPointer<ClsView> target, Callback callback)
{
    m_pTarget = target;
    m_callback = callback;
    return true;
}

bool ClsFontChoiceView::Fetch(ClsFileDownloaderTarget& receiver, const ClsString& name, const ClsString& localFile)
{
    ClsString host;
    ClsSettings::GetSingleton()->Get("data_host", host);
    if (!ClsFileDownloader::GetSingleton()->AddRequest(&receiver, host, false, s_remote_folder + name, localFile,
                                                       false))
        return false;
    // Counted only once the downloader has accepted the request. The two finish handlers each take
    // one off, and the destructor uses the count to tell whether there is anything to cancel.
    m_nRequests++;
    ShowSpinner();
    return true;
}

void ClsFontChoiceView::ShowSpinner()
{
    // Both kinds of request share one spinner, so it may already be in the tree and must not be
    // added twice.
    if (m_spinner->GetParent())
        return;
    m_spinner->SetSize(Width(), Height());
    AddChild(m_spinner);
}

void ClsFontChoiceView::OnIndexFinished(bool ok, const ClsString& file)
{
    m_nRequests--;
    m_indexPending = false;
    if (!IsBusy())
        RemoveChild(m_spinner);
    if (!ok)
        Trace("Error: %s\n", "the font index could not be fetched");
    else if (LoadIndex(file))
        std::rename(file, LocalPath(s_index_name));
    // Clears away a failed or unreadable download. After a successful rename nothing is left under
    // this name.
    ClsFileRemove(file);
    // With a cached index the library stays usable; without one it is empty, and the user is told why.
    if (!ok && m_fonts.GetCount() == 0)
        ClsMessageView::Show("Error", "%s", s_font_index_failed);
    // Built even when the fetch failed, so the built-in and own fonts stay reachable.
    ReloadAll();
}

void ClsFontChoiceView::OnFontFinished(bool ok, const ClsString& file)
{
    m_nRequests--;
    // If one font is tapped and then another, only the second is pending. The first one's result
    // is counted, and logged if it failed, but does not change the choice.
    const bool latest = !m_pendingFont.IsEmpty() && file == LocalPath(m_pendingFont);
    if (!ok)
        Trace("Error: %s\n", static_cast<const char*>(get_filename_from_path(file)));
    if (!latest)
        return;
    // Copied before the pending name is cleared, because the refusal message and Choose still need
    // it.
    const ClsString name = m_pendingFont;
    m_pendingFont = ClsString();
    if (!IsBusy())
        RemoveChild(m_spinner);
    if (!ok) {
        ClsMessageView::Show("Error", "%s", s_font_failed);
        return;
    }
    if (!IsFontFile(file)) {
        // If the file stayed, the next tap would find it in the folder and choose it without this
        // check.
        ClsFileRemove(file);
        RefuseFontFile(name);
        return;
    }
    Choose(s_local_folder + name);
}

// Does not write the setting itself; that is left to the callback's target. ReloadAll reads "font"
// from the store, so the mark moves to the new row only if the target has stored it by then. An
// empty name stands for the original font.
void ClsFontChoiceView::Choose(const ClsString& font)
{
    m_font = font;
    if (m_pTarget && m_callback != nullptr)
        ((*m_pTarget).*m_callback)(GetThis());
    ReloadAll();
}

void ClsFontChoiceView::AddTextRow(const ClsString& text, int icon, bool selectable)
{
    auto row = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    row->SetText(text);
    row->SetIcon(icon);
    row->SetSelectable(selectable);
    row->SetWidth(Width());
    AddRow(row);
}

// OnRowSelected goes by position: section 0 holds reset and own font, section 1 the library in the
// order of m_fonts. A change to the layout here must be made there too.
void ClsFontChoiceView::ReloadAll()
{
    ClsString current;
    ClsSettings::GetSingleton()->Get("font", current);
    RemoveAllRows();
    AddHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false)));
    // With no font stored this row carries the mark, icon 2, and cannot be selected, like the
    // chosen row in the library.
    AddTextRow("Reset to original font", current.IsEmpty() ? 2 : 0, !current.IsEmpty());
    AddTextRow("Choose own font", 1, true);
    AddSection();
    auto header = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
    header->SetText("Font Library");
    AddHeader(header);
    for (unsigned long i = 0; i < m_fonts.GetCount(); i++) {
        // An own font whose file name is not in the index matches no entry, so no library row is
        // marked.
        const bool chosen = current == s_local_folder + m_fonts[i].filename;
        AddTextRow(m_fonts[i].name, chosen ? 2 : 0, !chosen);
    }
    FinishedRows();
}

bool ClsFontChoiceView::OnResize(int width, int height)
{
    m_spinner->SetSize(width, height);
    return ClsTableView::OnResize(width, height);
}

bool ClsFontChoiceView::OnRowSelected(unsigned long section, unsigned long row)
{
    if (section == 0 && row == 0) {
        Choose(ClsString());
    } else if (section == 0 && row == 1) {
        const ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
        if (player != nullptr && player->isPlaying())
            ClsMessageView::Show("Velmora", "%s", "Please stop playback whilst chosing user fonts.");
        else
            ChooseFont();
    } else if (section == 1 && row < m_fonts.GetCount()) {
        const ClsString name = m_fonts[row].filename;
        // A font already in the folder is chosen at once. Otherwise it becomes pending, but only
        // if its request was accepted, and OnFontFinished chooses it later; offline, the tap does
        // nothing.
        if (ClsFileExists(LocalPath(name)))
            Choose(s_local_folder + name);
        else if (networkAvailable() && Fetch(m_fontFetch, name, LocalPath(name)))
            m_pendingFont = name;
    }
    return true;
}

void ClsFontChoiceView::ChooseFont()
{
    ClsString path;
    ClsList<ClsString> extensions;
    extensions.AddTail("ttf");
    if (!chooseFile(extensions, path))
        return;
    const ClsString name = get_filename_from_path(path);
    // Checked where it lies, before anything is copied, so a refused file leaves no trace in the
    // font folder.
    if (!IsFontFile(path)) {
        RefuseFontFile(name);
        return;
    }
    if (!IsSafeFontName(name) || !ClsFile::MakePath(LocalPath(name)))
        return;
    // Copied beside the old file and moved over it, so a failed copy keeps the font that was there.
    const ClsString partial = LocalPath(name) + ".part";
    // Removes what an interrupted earlier copy may have left.
    ClsFileRemove(partial);
    // If either step fails, the partial copy is removed and the current choice stays; Choose runs
    // only once the file has its final name.
    if (!ClsFileCopy(path, partial) || std::rename(partial, LocalPath(name)) != 0) {
        ClsFileRemove(partial);
        return;
    }
    Choose(s_local_folder + name);
}
