// The main window's root view (see internalView.h). Layouts: narrow (the panel only), wide with the panel
// (preview to its right, Hide at (405, 5)), wide without it (preview over everything, small Hide at (5, 5)).
#include "internalView.h"

#include "arrangement.h"
#include "arrangementView.h"
#include "change.h"
#include "coreControl.h"
#include "dataManager.h"
#include "downloadManager.h"
#include "downloadPromptView.h"
#include "draw/drawItems.h"
#include "log.h"
#include "playlist.h"
#include "settings.h"
#include "userLoginView.h"
#include "viewHandles.h"

#include <cstdlib>
#include "view/platform.h"
#include "widgets/messageView.h"

// Lays out the side panel beside a lyric preview, fades the button that hides the panel in and out
// with pointer activity, and opens the sheets and pages shown over them. Init builds the tree, but
// the preview and the button join it later, from OnResize and pointer events. Width decides the
// layout: the wide one depends on m_panelShown, which the button flips, while a narrow window
// forces the panel back. One timer drives both stages of the button's disappearance. Button
// callbacks from the question sheets return here to store settings, queue downloads or deal with a
// crash dump.
ClsPointer<ClsInternalView> ClsInternalView::s_pSingleton;

namespace {

long ShortcutsSetting()
{
    // Preset to 1, so if Get leaves it untouched the shortcuts count as wanted.
    long value = 1;
    ClsSettings::GetSingleton()->Get("showKeyboardShortcuts", value);
    return value;
}

constexpr const char* s_shortcuts =
    "Enter or Space - Start song or move to next slide\nEscape - Fade/stop song\n\n"
    "Right or Down Arrow - Move to next section or slide\nLeft or Up Arrow - Move to previous section or slide\n\n"
    "Swipe Left - Move to previous section or slide\nSwipe Right - Move to next section or slide";

}  // namespace

ClsInternalView::ClsInternalView()
{
    // Both shared handles are taken only while empty, so a second instance does not displace the
    // first. Init repeats the attempt in case they were released in between.
    if (s_pSingleton.IsNull())
        s_pSingleton.Attach(this);
    if (s_pDefaultModal.IsNull())
        ClsSetHandle(s_pDefaultModal, GetThis());
}

ClsInternalView::~ClsInternalView()
{
    // Messages and the timer stop first, so OnMessage cannot run on a view being torn down. The
    // shared handles are dropped only if they still point here, which leaves another instance's
    // registration alone.
    ClsMessageTarget::Free();
    m_timer.Stop();
    m_playing.SetHost(nullptr);
    if (s_pSingleton.GetData() == this)
        s_pSingleton.Detach();
    if (s_pDefaultModal.GetData() == this)
        s_pDefaultModal.Detach();
}

bool ClsInternalView::Init()
{
    AttachMain();
    if (s_pSingleton.IsNull())
        s_pSingleton.Attach(this);
    if (s_pDefaultModal.IsNull())
        ClsSetHandle(s_pDefaultModal, GetThis());
    m_panel.Init();
    m_pages.Init(true);
    m_data.Init();
    // The host is set before Init so that the playing page already has it while it sets itself up;
    // the destructor clears it again.
    m_playing.SetHost(this);
    m_playing.Init();
    m_lyrics.Init(false);

    AddChild(MemberHandle<ClsView>(m_panel));
    m_panel.AddView(MemberHandle<ClsStackableView>(m_pages));
    m_pages.SetLeftView(MemberHandle<ClsView>(m_data), false, "Songs", s_main_colour);
    m_pages.SetRightView(MemberHandle<ClsView>(m_playing), false, "Playing", ClsColour(0.0f, 0.0f, 0.0f));

    // The button is prepared but not added to the tree: it starts transparent and
    // handleShowHideButton adds it on the first pointer activity in the wide layout.
    m_hide.Init();
    m_hide.SetColour(s_main_colour);
    m_hide.SetTitle("Hide");
    m_hide.SetArrow(ClsButtonView::eArrowBack, false);
    m_hide.SetCallback(GetThis(), Callback(&ClsInternalView::OnShowHide));
    m_hide.SetAlpha(0);
    return true;
}

bool ClsInternalView::OnDraw(ClsViewDraw& item)
{
    item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(FinalWidth(), 0), FinalHeight(),
                             s_background_colour, ClsAnimatedValue(255, 0)));
    return false;
}

// Uses the same strict comparison as OnResize, so a window exactly s_wide_above wide counts as
// narrow in both.
bool ClsInternalView::canShowLyrics() const
{
    return FinalWidth() > s_wide_above;
}

bool ClsInternalView::OnResize(int width, int height)
{
    if (width > s_wide_above) {
        // The button is passed as the place for the preview only while it is in the tree itself;
        // otherwise a null handle is given.
        if (m_lyrics.GetParent().IsNull())
            AddChild(MemberHandle<ClsView>(m_lyrics), m_hide.GetParent().IsNull() ? ClsPointer<ClsView>()
                                                                                 : MemberHandle<ClsView>(m_hide));
        // The panel is sized even while hidden, because OnShowHide adds it back without setting
        // its size.
        m_panel.SetPosition(0, 0);
        m_panel.SetSize(s_panel_width, height);
        PlaceWide(width, height);
        return true;
    }
    RemoveChild(MemberHandle<ClsView>(m_lyrics));
    RemoveChild(MemberHandle<ClsView>(m_hide));
    // A panel hidden in the wide layout comes back here: without it a narrow window would show nothing.
    if (m_panel.GetParent().IsNull())
        AddChild(MemberHandle<ClsView>(m_panel));
    // The button's look is reset along with the flag, since OnShowHide may have left it with an
    // empty title and a forward arrow. Widening the window later then starts with the panel
    // visible and a matching button.
    m_panelShown = true;
    m_hide.SetSize(80, 30);
    m_hide.SetTitle("Hide");
    m_hide.SetArrow(ClsButtonView::eArrowBack, false);
    m_panel.SetPosition(0, 0);
    m_panel.SetSize(width, height);
    return true;
}

// Places the preview and the button for the current m_panelShown; the panel itself is left to the
// callers. With a 400 wide panel in a 1000 wide window, the preview starts at 400 and is 600 wide;
// with the panel hidden it starts at 0 and takes all 1000.
void ClsInternalView::PlaceWide(int width, int height)
{
    if (m_panelShown) {
        m_lyrics.SetPosition(s_panel_width, 0);
        m_lyrics.SetSize(width - s_panel_width, height);
        m_hide.SetPosition(s_panel_width + 5, 5);
        m_hide.SetSize(80, 30);
    } else {
        m_lyrics.SetPosition(0, 0);
        m_lyrics.SetSize(width, height);
        m_hide.SetPosition(5, 5);
        m_hide.SetSize(30, 30);
    }
}

bool ClsInternalView::OnShowHide(ClsPointer<ClsView>)
{
    // Flipped first, because everything below, PlaceWide included, works from the new state.
    m_panelShown = !m_panelShown;
    if (m_panelShown) {
        AddChild(MemberHandle<ClsView>(m_panel), MemberHandle<ClsView>(m_lyrics));
        m_hide.SetTitle("Hide");
        m_hide.SetArrow(ClsButtonView::eArrowBack, false);
    } else {
        RemoveChild(MemberHandle<ClsView>(m_panel));
        m_hide.SetTitle("");
        m_hide.SetArrow(ClsButtonView::eArrowForward, true);
    }
    PlaceWide(FinalWidth(), FinalHeight());
    SetChanged(true);
    // Offered only when the panel has just been hidden, on a device with a keyboard, and while the
    // setting is not 0.
    if (!m_panelShown && hasKeyboard() && ShortcutsSetting() != 0)
        showKeyboardShortcuts();
    return true;
}

void ClsInternalView::handleShowHideButton(int x, int)
{
    // Movement over a visible panel does not call up the button: with a panel 400 wide, x = 399 is
    // ignored and x = 400 counts. With the panel hidden, any x counts.
    if (FinalWidth() <= s_wide_above || (m_panelShown && x < s_panel_width))
        return;
    if (m_hide.GetParent().IsNull())
        AddChild(MemberHandle<ClsView>(m_hide));
    if (m_hide.GetAlpha().CurrentValue() < 1.0) {
        m_hide.SetAlpha(1.0, 400, AnimationExponentialInOut, 1.2);
        SetChanged(true);
    }
    // Restarting at stage 0 on each movement counts the delay from the latest one, and also
    // cancels a removal already scheduled as stage 1.
    RestartTimer(0);
}

// Replaces any pending timer, so at most one stage is waiting. The view's own loop is preferred,
// then the application's; with neither, no timer starts and the button stays visible.
void ClsInternalView::RestartTimer(int id)
{
    m_timer.Stop();
    ClsMessageLoop* loop = m_pLoop;
    if (loop == nullptr && ClsApplication::GetSingleton() != nullptr)
        loop = &ClsApplication::GetSingleton()->m_messageLoop;
    if (loop != nullptr)
        m_timer.Start(loop, this, id, nullptr, s_hide_fade_ms);
}

void ClsInternalView::OnMessage(int id, void*)
{
    // Stage 0 fades the button out and schedules stage 1, which takes it out of the tree. Removing
    // it at once would cut the fade short.
    if (id == 0) {
        m_hide.SetAlpha(0, 400, AnimationExponentialInOut, 1.2);
        SetChanged(true);
        RestartTimer(1);
        return;
    }
    RemoveChild(MemberHandle<ClsView>(m_hide));
    m_timer.Stop();
    SetChanged(true);
}

bool ClsInternalView::OnMouseDown(int x, int y)
{
    // Without a pointer no movement comes before the press, so the press itself has to bring up
    // the button.
    if (!hasPointer())
        handleShowHideButton(x, y);
    m_pressed = true;
    m_pressX = x;
    m_pressY = y;
    m_swiped = false;
    ClsDisplayView::OnMouseDown(x, y);
    return false;
}

bool ClsInternalView::OnMouseMove(int x, int y)
{
    handleShowHideButton(x, y);
    // A swipe needs enough horizontal travel while the vertical offset is still below the same
    // distance. m_swiped then blocks further moves until the next press, so one long drag moves a
    // single section.
    if (m_pressed && !m_swiped && std::abs(x - m_pressX) >= s_swipe_distance &&
        std::abs(y - m_pressY) < s_swipe_distance) {
        m_playing.List().MoveNextSection(x <= m_pressX);
        m_swiped = true;
    }
    return false;
}

bool ClsInternalView::OnMouseUp(int, int)
{
    m_pressed = false;
    return false;
}

void ClsInternalView::showKeyboardShortcuts()
{
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle("Shortcuts");
    sheet->SetMessage(s_shortcuts);
    sheet->SetWidth(450);
    sheet->SetAlignment(-1);
    sheet->AddButton("OK", GetThis(), Callback(&ClsInternalView::OnShortcutsOK), true);
    // Left out once the setting is 0, when there is nothing more to switch off.
    if (ShortcutsSetting() != 0)
        sheet->AddButton("Don't Show Again", GetThis(), Callback(&ClsInternalView::OnShortcutsDontShow), false);
    sheet->Show();
}

bool ClsInternalView::OnShortcutsOK(ClsPointer<ClsView>)
{
    return true;
}

bool ClsInternalView::OnShortcutsDontShow(ClsPointer<ClsView>)
{
    ClsSettings::GetSingleton()->Set("showKeyboardShortcuts", 0L);
    return true;
}

bool ClsInternalView::OnChangeAudioToFast(ClsPointer<ClsView>)
{
    ClsSettings::GetSingleton()->Set("pitchChoice", -1L);
    return true;
}

bool ClsInternalView::OnChangeAudioIgnore(ClsPointer<ClsView>)
{
    ClsSettings::GetSingleton()->Set("changeAudioIgnore", 1L);
    return true;
}

void ClsInternalView::ShowPlayerMessage(const ClsString& title, const ClsString& message)
{
    ClsMessageView::ShowText(title, message);
}

// Yes changes pitchChoice, No changes nothing, and the third button stores changeAudioIgnore. That
// flag is not read here, so the sheet appears whenever this is called.
void ClsInternalView::AskAudioProblem(const ClsString& title, const ClsString& message)
{
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle(title);
    sheet->SetMessage(message);
    sheet->AddButton("Yes", GetThis(), Callback(&ClsInternalView::OnChangeAudioToFast), true);
    sheet->AddButton("No", GetThis(), Callback(&ClsInternalView::OnCancel), false);
    sheet->AddButton("Don't ask again", GetThis(), Callback(&ClsInternalView::OnChangeAudioIgnore), false);
    sheet->Show();
}

void ClsInternalView::PromptDownloads(long count)
{
    ClsDownloadSongsView::Show(count);
}

// Works in three passes: collect the song ids, load the default arrangements of those songs, then
// queue each one. A failed load of the user's arrangements or playlists just adds no ids, but a
// failed load of the defaults queues nothing.
bool ClsInternalView::OnDownloadSongs(ClsPointer<ClsView>)
{
    // The songs that are stored but not downloaded, as the user's own arrangements and playlist items
    // reach them; a song may be named more than once.
    ClsList<long long> songs;
    // Duplicates can stay, since an SQL IN list matches a row once however often its id is
    // repeated. Entries without an arrangement or song are skipped.
    auto note = [&](const auto& arrangement) {
        if (!arrangement.IsNull() && !arrangement->m_pSong.IsNull() && !arrangement->m_pSong->downloaded)
            songs.AddTail(arrangement->idSong);
    };
    ClsArrangementSet own(false);
    own.setInclude(false, true);
    if (own.Load(ClsDataCondition()))
        for (auto* node = own.GetFirst(); node != nullptr; own.GetNext(node))
            note(node->m_value);
    ClsPlaylistSet playlists;
    if (playlists.Load(ClsDataCondition()))
        for (auto* node = playlists.GetFirst(); node != nullptr; playlists.GetNext(node))
            for (auto* item = node->m_value->m_items.GetHead(); item != nullptr; item = item->m_next)
                note(item->m_value->m_pArrangement);
    // Leaving here also avoids building a condition with an empty IN list.
    if (songs.IsEmpty())
        return true;

    // A song is downloaded through its default arrangement, whichever arrangement needed it; the ids are
    // our own integers, so the list is program text.
    ClsString where = "idSong IN (";
    for (auto* node = songs.GetHead(); node != nullptr; node = node->m_next) {
        ClsString id;
        // The first id goes in without a comma: 12 and 7 give "idSong IN (12,7)".
        id.Format(node == songs.GetHead() ? "%lld" : ",%lld", node->m_value);
        where += id;
    }
    where += ")";
    ClsArrangementSet defaults(false);
    defaults.setInclude(true, false);
    if (!defaults.Load(ClsDataCondition(where)))
        return true;
    for (auto* node = defaults.GetFirst(); node != nullptr; defaults.GetNext(node))
        ClsDownloadManager::GetSingleton()->AddSong(node->m_value);
    // Announced once, after the whole batch is queued, not per song.
    ClsDataManager::GetSingleton()->OnChangeSong();
    return true;
}

bool ClsInternalView::OnFatalError(ClsPointer<ClsView>)
{
    closeApp();
    return true;
}

bool ClsInternalView::OnEmailDumpFile(ClsPointer<ClsView>)
{
    // The result arrives through the callback, after this method may have returned. Success moves
    // the dump aside just as declining does. On failure, Yes leaves the file where it is for
    // another attempt and No moves it aside.
    m_dumpUpload.Start(g_directoryContent, s_crashDumpName, "Crash Report 3.6.1 (378)",
                       [this](bool ok, const ClsString& error) {
                           if (ok) {
                               OnRemoveDumpFile({});
                               return;
                           }
                           Trace("Sending the crash dump failed: %s\n", static_cast<const char*>(error));
                           ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
                           sheet->SetTitle("Diagnostics");
                           sheet->SetMessage("Velmora failed to send information to Velmora.\n\nDo you want to "
                                             "retry again next time?");
                           sheet->AddButton("Yes", GetThis(), Callback(&ClsInternalView::OnCancel), true);
                           sheet->AddButton("No", GetThis(), Callback(&ClsInternalView::OnRemoveDumpFile), false);
                           sheet->Show();
                       });
    return true;
}

bool ClsInternalView::OnRemoveDumpFile(ClsPointer<ClsView>)
{
    // The dump is renamed, not deleted; the local time in the new name, down to the second, keeps
    // successive dumps apart.
    MoveAside(g_directoryContent + s_crashDumpName, g_directoryContent + "velmora-(%Y-%m-%d-%H-%M-%S).dmp",
              ClsDateTime::GetLocalDateTime());
    return true;
}

// Does nothing on purpose: it serves sheet buttons whose answer is to leave things as they are.
bool ClsInternalView::OnCancel(ClsPointer<ClsView>)
{
    return true;
}

void ClsInternalView::SetLyricSettings(bool showChords, double brightness)
{
    m_showChords = showChords;
    m_brightness = brightness;
    // The preview and the playing page have separate lyric views, so both are set to keep them
    // alike.
    for (ClsLyricsView* lyrics : {&m_lyrics, &m_playing.Lyrics()}) {
        lyrics->setShowChords(showChords);
        lyrics->setBrightness(brightness);
    }
}

// The settings pages are members reused between openings: the first opening runs Init, later ones
// only ReloadAll to refresh the content. The flag is passed by reference so that each page
// remembers its own state.
template <class Page>
void ClsInternalView::PresentSettings(Page& page, bool& initialised)
{
    if (!initialised)
        page.Init();
    else
        page.ReloadAll();
    initialised = true;
    m_panel.PopupView(MemberHandle<ClsStackableView>(page), MemberHandle<ClsStackableView>(m_pages));
}

void ClsInternalView::ShowDisplaySettings()
{
    PresentSettings(m_displaySettings, m_displaySettingsInitialised);
}

void ClsInternalView::ShowAudioSettings()
{
    PresentSettings(m_audioSettings, m_audioSettingsInitialised);
}

// The sign-in form is a single shared object, so it is initialised again for each use. The same
// callback is given for both of its outcomes.
void ClsInternalView::ShowSignIn(bool registration, const ClsPointer<ClsView>& target, ClsViewCallback done)
{
    ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
    form->Init(registration);
    form->SetCallback(target, done, done);
    PushModal(form->GetThis());
}

void ClsInternalView::ShowArrangement(ClsPointer<ClsArrangement> arrangement)
{
    if (arrangement.IsNull())
        return;
    ClsPointer<ClsArrangementView> editor(new ClsArrangementView);
    // The editor needs its own handle before Init runs. Unlike the settings pages it is created
    // anew for each call, with a fresh change record.
    editor->SetThis(editor);
    editor->Init(arrangement, ClsPointer<ClsChange>(new ClsChange), true);
    m_panel.PopupView(editor.DynamicCast<ClsStackableView>(), MemberHandle<ClsStackableView>(m_pages));
}
