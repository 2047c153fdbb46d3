/*
 * Runs the playing panel: transport and mode buttons, the panes for welcome, list and lyrics, and
 * the keys. User actions go to the player or to the list with its queue, and the player reports
 * back through movedToNextSection, fadeFinished, stopped and the like. Both directions end in
 * updateViews, which derives captions, callbacks and visible panes from the present state of queue
 * and player. Init must run before the panel is used, as it registers the panel as the player's
 * controller. Two timers drive the rest: one refreshes the countdown to a mode change, the other
 * removes panes that have faded out.
 */
#include "playingView.h"

#include "draw/drawItems.h"
#include "view/application.h"
#include "viewHandles.h"

#include <initializer_list>
#include <tuple>
#include <utility>

ClsPlayingView* ClsPlayingView::s_pSingleton = nullptr;

namespace {

const char* const s_icon_font = "material_icons.ttf";
constexpr int s_pane_fade_ms = animationSpeedMedium;

// The fixed appearance of a transport or mode button: icon size, glyph code, the icon's shift in x
// and y, the colour, and how much darker button and text become when disabled.
struct ButtonLook {
    int size;
    int glyph;
    int x, y;
    ClsColour colour;
    float disabledDarker;
    float disabledTextDarker;
};

// ((a >> 1) * 1.2) in single precision, truncated.
int Share(int a) { return static_cast<int>(static_cast<float>(a >> 1) * 1.2f); }

ClsArrangementPlayer* Player() { return ClsArrangementPlayer::GetSingleton(); }

// Gives "Soft in 4" while a change is pending and plain "Soft" otherwise.
ClsString Counted(const char* name, bool counting, long long n)
{
    ClsString text;
    if (counting)
        text.Format("%s in %lld", name, n);
    else
        text = name;
    return text;
}

// The arrangement as stored now, with the default arrangements and the user's; empty when it is gone.
ClsPointer<ClsArrangement> Copy(ClsPointer<ClsArrangement>& arrangement)
{
    if (arrangement.IsNull())
        return {};
    ClsArrangementSet set(false);
    set.setInclude(true, true);
    ClsString where;
    where.Format("id = %lld", arrangement->m_id);
    if (!set.Load(where))
        return {};
    const auto* node = set.Lookup(arrangement->m_id);
    return node != nullptr ? node->m_value : ClsPointer<ClsArrangement>();
}

// Fresh items: an arrangement item keeps only its (reloaded, light) arrangement; the others are copied.
ClsList<ClsPointer<ClsPlaylistItem>> Copy(ClsList<ClsPointer<ClsPlaylistItem>>& items)
{
    // Builds the id list for one query: 7 and 9 become "7" and then ",9", so the condition reads
    // "id IN (7,9)".
    ClsString ids;
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull() || node->m_value->m_pArrangement.IsNull())
            continue;
        ClsString id;
        id.Format(ids.IsEmpty() ? "%lld" : ",%lld", node->m_value->m_pArrangement->m_id);
        ids += id;
    }
    ClsArrangementSimpleSet arrangements(false);
    arrangements.setInclude(true, true);
    // Without ids the list in the condition would be empty, so nothing is loaded.
    if (!ids.IsEmpty()) {
        ClsString where;
        where.Format("id IN (%s)", static_cast<const char*>(ids));
        arrangements.Load(where);
    }
    ClsList<ClsPointer<ClsPlaylistItem>> copies;
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull())
            continue;
        ClsPointer<ClsPlaylistItem> copy(new ClsPlaylistItem());
        if (!node->m_value->m_pArrangement.IsNull()) {
            const long long id = node->m_value->m_pArrangement->m_id;
            // Set even when the lookup below finds nothing. The list loads its arrangements by
            // this id and does not use the light copy.
            copy->idArrangement = id;
            if (const auto* found = arrangements.Lookup(id))
                copy->m_pArrangement = found->m_value;
        } else {
            *copy = *node->m_value;
        }
        copies.AddTail(copy);
    }
    return copies;
}

}   // namespace

// The panel built last is the singleton; the destructor clears the pointer only if it still names
// this one.
ClsPlayingView::ClsPlayingView() { s_pSingleton = this; }

ClsPlayingView::~ClsPlayingView()
{
    ClsMessageTarget::Free();
    // Both timers were started with this object as their target and must not outlive it.
    m_countdown_timer.Stop();
    m_hide_timer.Stop();
    // Taken back only if the manager accepted the panel, and through GetExisting, so that shutting
    // down does not create a manager.
    if (m_responder) {
        if (ClsKeyboardManager* manager = ClsKeyboardManager::GetExisting())
            manager->RemoveResponder(this, false);
    }
    // Only as its own controller, and without making a player anew after the application freed it.
    if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting(); player != nullptr && player->GetController() == this)
        player->SetController(nullptr);
    // These views are members and are destroyed before the base class. Each is taken out of the
    // child list first, if it is in it at all, since panes and the mode button come and go.
    for (ClsView* view : std::initializer_list<ClsView*> {&m_display_icon, &m_audio_icon, &m_stop_button, &m_play_button,
                                                          &m_talk_button, &m_soft_button, &m_full_button, &m_mode_button,
                                                          &m_welcome, &m_list, &m_lyrics}) {
        if (view->GetParent().GetData() == this)
            RemoveChild(view->GetThis());
    }
    if (s_pSingleton == this)
        s_pSingleton = nullptr;
}

void ClsPlayingView::SetHost(ClsPlayingPanelHost* host)
{
    // A plain pointer that is not owned, also handed to the list and the welcome view. Pass null
    // here before the host is destroyed.
    m_pHost = host;
    m_list.SetHost(host);
    m_welcome.SetHost(host);
}

void ClsPlayingView::Init()
{
    const ClsColour grey(219.0f, 0.182f, 0.302f);
    // The stop and play buttons have no title here because theirs depends on the state and is set
    // by UpdateTransport. The three mode buttons keep their names, to which UpdateModes adds the
    // countdown.
    struct {
        ClsButtonIconTextView* button;
        ButtonLook look;
        const char* title;
    } const buttons[] = {
        {&m_stop_button, {46, 0xE047, 0, -11, ClsColour(2.0f, 0.59f, 0.871f), 0.2f, 0.5f}, nullptr},
        {&m_play_button, {50, 0xE037, 0, -10, ClsColour(84.0f, 0.515f, 0.671f), 0.2f, 0.4f}, nullptr},
        {&m_talk_button, {32, 0xE0B7, -4, -1, grey, 0.15f, 0.75f}, "Talk"},
        {&m_soft_button, {36, 0xE04D, -2, -5, grey, 0.15f, 0.75f}, "Soft"},
        {&m_full_button, {36, 0xE050, -2, -4, grey, 0.15f, 0.75f}, "Full"},
    };
    // Every view is initialised before the code below sets icons, colours and callbacks on it.
    for (const auto& b : buttons)
        b.button->Init(s_icon_font, b.look.size);
    m_mode_button.Init();
    m_display_icon.Init(s_icon_font);
    m_audio_icon.Init(s_icon_font);
    m_welcome.Init();
    m_list.Init();
    m_lyrics.Init(false);

    const ClsColour glyph = ClsView::s_text_colour.darker(0.25f, 0);
    const ClsColour background = ClsView::s_background_colour.darker(0.05f, 0);
    const std::pair<ClsIconView*, int> icons[] = {{&m_display_icon, 0xEB97}, {&m_audio_icon, 0xE429}};
    for (const auto& [icon, code] : icons) {
        icon->SetIcon(code);
        icon->SetForeground(glyph);
        icon->SetBackground(background);
    }
    m_display_icon.SetCallback(GetThis(), static_cast<ClsViewCallback>(&ClsPlayingView::OnDisplaySettings));
    m_audio_icon.SetCallback(GetThis(), static_cast<ClsViewCallback>(&ClsPlayingView::OnAudioSettings));

    for (const auto& b : buttons) {
        b.button->SetDisabledDarker(b.look.disabledDarker);
        b.button->SetDisabledTextDarker(b.look.disabledTextDarker);
        b.button->SetColour(b.look.colour);
        b.button->SetTextColour(ClsButtonView::s_default_text_colour());
        b.button->SetIcon(b.look.glyph, b.look.x, b.look.y);
        if (b.title != nullptr)
            b.button->SetTitle(b.title);
    }
    // Full is the choice shown at first. While the queue is empty UpdateModes returns before it
    // touches the selection, so this setting stays visible.
    m_full_button.SetSelected(true);
    m_mode_button.SetColour(ClsView::s_main_colour);
    m_mode_button.SetCallback(GetThis(), static_cast<ClsViewCallback>(&ClsPlayingView::OnMode));

    // The welcome view, the list and the lyrics are missing on purpose: ShowHideView adds a pane
    // when it is first needed.
    for (ClsView* view : std::initializer_list<ClsView*> {&m_display_icon, &m_audio_icon, &m_stop_button, &m_play_button,
                                                          &m_talk_button, &m_soft_button, &m_full_button, &m_mode_button})
        AddChild(MemberHandle<ClsView>(*view));

    // Registered before the first refresh, so the player's reports reach the panel from here on.
    Player()->SetController(this);
    // 1 stands for the list and 0 for the lyrics; OnMode switches between them.
    m_show = 1;
    m_fading = false;
    updateViews();
}

// The order matters when several of the player's flags hold at once: showing goes before pausing,
// and both go before playing.
ClsPlayingView::eState ClsPlayingView::State() const
{
    const ClsArrangementPlayer* player = Player();
    if (player->isShowing())
        return eState::Showing;
    if (player->isPausing())
        return eState::Pausing;
    return player->isPlaying() ? eState::Playing : eState::Stopped;
}

int ClsPlayingView::BottomInset() const { return m_pHost != nullptr ? m_pHost->BottomInset() : 0; }

bool ClsPlayingView::IsWide() const { return m_pHost != nullptr && m_pHost->CanShowLyrics(); }

// A loop set on the panel takes precedence over the application's. Null means there is neither,
// and the callers then start no timer.
ClsMessageLoop* ClsPlayingView::Loop() const
{
    if (m_pLoop != nullptr)
        return m_pLoop;
    return ClsApplication::GetSingleton() != nullptr ? &ClsApplication::GetSingleton()->m_messageLoop : nullptr;
}

bool ClsPlayingView::AddArrangement(ClsPointer<ClsArrangement>& arrangement)
{
    // Loaded before the queue is touched, so an arrangement that no longer exists returns false
    // and leaves the present queue as it was.
    ClsPointer<ClsArrangement> copy = Copy(arrangement);
    if (copy.IsNull())
        return false;
    // A stopped player gets a new queue with just this arrangement; a running one keeps its queue
    // and the arrangement is appended.
    if (!Player()->isPlaying())
        m_list.ClearArrangements();
    if (!m_list.AddArrangement(copy))
        return false;
    updateViews();
    return true;
}

bool ClsPlayingView::AddPlaylistItems(ClsList<ClsPointer<ClsPlaylistItem>>& items)
{
    ClsList<ClsPointer<ClsPlaylistItem>> copies = Copy(items);
    if (!Player()->isPlaying())
        m_list.ClearArrangements();
    if (!m_list.AddPlaylistItems(copies))
        return false;
    updateViews();
    return true;
}

// ---- refresh

void ClsPlayingView::updateViews()
{
    const bool queued = m_list.Queue().HasArrangements();
    // The mode button, if it is on the panel, marks the place in the child order: panes are
    // inserted before it. On a wide window it is absent and panes are simply added.
    ClsView* before = m_mode_button.GetParent().GetData() == this ? &m_mode_button : nullptr;
    if (queued) {
        // Asked for only once the queue has something to play, and again at later refreshes until
        // the manager accepts. The panel then stays registered until it is destroyed.
        if (!m_responder)
            m_responder = ClsKeyboardManager::GetSingleton()->AddResponder(this, false);
        ShowHideView(m_welcome, false, before);
        ShowHideView(m_lyrics, m_show == 0, before);
        ShowHideView(m_list, m_show == 1, before);
    } else {
        ShowHideView(m_welcome, true, before);
        ShowHideView(m_list, false, before);
        ShowHideView(m_lyrics, false, before);
    }
    // These three read the queue and the player afresh, so callers must finish their change before
    // they call updateViews.
    UpdateTransport();
    UpdateModes();
    UpdateModeCaption();
}

// Sets caption, icon and callback of the two transport buttons together. OnStop and OnPlay repeat
// the conditions tested here, so a change to one side needs the same change on the other, or a
// button does something other than it says.
void ClsPlayingView::UpdateTransport()
{
    const auto callback = [&](ClsButtonIconTextView& button, bool (ClsPlayingView::*operation)(ClsPointer<ClsView>)) {
        button.SetCallback(GetThis(), static_cast<ClsViewCallback>(operation));
    };
    const auto none = [&](ClsButtonIconTextView& button) { button.SetCallback(GetThis(), nullptr); };
    // With nothing queued both buttons lose their callbacks, and their position and size stay as
    // OnResize left them.
    if (!m_list.Queue().HasArrangements()) {
        m_stop_button.SetIconSize(46);
        m_stop_button.SetIcon(0xE047, 0, -11);
        m_stop_button.SetTitle("Stop");
        none(m_stop_button);
        m_play_button.SetTitle("Start");
        none(m_play_button);
        return;
    }

    const int w = Width();
    const int h = Height();
    // The two buttons share w - 100 with a gap of 8. For w = 400, x0 is 50, f is 146 * 1.2 = 175
    // and r is 292 - 175 = 117, so 175 + 8 + 117 fills the 300.
    const int x0 = (w >> 1) - ((w - 100) >> 1);
    const int y = h - 102 - BottomInset();
    const int f = Share(w - 108);
    const int r = (w - 108) - f;
    const eState state = State();
    // The wider share goes to the likelier action: Start while stopped, the stop button otherwise.
    // The change of state is animated.
    const int left = state == eState::Stopped ? r : f;
    const int right = state == eState::Stopped ? f : r;
    m_stop_button.SetPosition(x0, y, animationSpeedMedium);
    m_stop_button.SetSize(left, 44, animationSpeedMedium);
    m_play_button.SetPosition(x0 + left + 8, y, animationSpeedMedium);
    m_play_button.SetSize(right, 44, animationSpeedMedium);

    switch (state) {
    case eState::Playing: {
        m_stop_button.SetIconSize(46);
        m_stop_button.SetIcon(0xE047, 0, -11);
        // During Talk, or with Talk coming next, the button does not offer the end of the song but
        // stops or fades.
        const bool talking = m_list.Queue().getCurrentMode() == playing::Talk || m_list.Queue().getNextMode() == playing::Talk;
        if (!m_list.Queue().isEndNext() && m_list.Queue().canGoToEnd() && !talking) {
            m_stop_button.SetTitle("End Song");
        } else {
            // The caption follows the player's fade rate: -2 and below reads "Stop Quickly", -1
            // reads "Stop", and 0 or more reads "Fade".
            const int rate = Player()->getFadeRate();
            m_stop_button.SetTitle(rate <= -2 ? "Stop Quickly" : rate == -1 ? "Stop" : "Fade");
        }
        callback(m_stop_button, &ClsPlayingView::OnStop);
        // During a fade-out the button offers a way back: OnPlay then fades up again.
        if (m_fading) {
            m_play_button.SetTitle("Play");
            callback(m_play_button, &ClsPlayingView::OnPlay);
        } else if (m_list.Queue().isEndNext() && m_list.Queue().canResumeFromEnd()) {
            m_play_button.SetTitle("Resume");
            callback(m_play_button, &ClsPlayingView::OnPlay);
        } else {
            // OnPlay would do nothing in this case, so the button gets no callback.
            m_play_button.SetTitle("Playing");
            none(m_play_button);
        }
        break;
    }
    // Both states share their callbacks and differ only in the icon's offset and the play button's
    // caption.
    case eState::Showing:
    case eState::Pausing:
        m_stop_button.SetIconSize(46);
        m_stop_button.SetIcon(0xE047, 0, state == eState::Showing ? -11 : 0);
        m_stop_button.SetTitle("Stop");
        callback(m_stop_button, &ClsPlayingView::OnStop);
        m_play_button.SetTitle(state == eState::Showing ? "Next" : "Resume");
        callback(m_play_button, &ClsPlayingView::OnPlay);
        break;
    // While stopped the left button changes its role: it empties the queue through OnClear.
    case eState::Stopped:
        m_stop_button.SetIconSize(42);
        m_stop_button.SetIcon(0xE5CD, 2, -8);
        m_stop_button.SetTitle("Clear");
        callback(m_stop_button, &ClsPlayingView::OnClear);
        m_play_button.SetTitle("Start");
        callback(m_play_button, &ClsPlayingView::OnPlay);
        break;
    }
}

// Repeated at each refresh with a filled queue, because whether Talk is allowed is the queue's
// answer at that moment. A null callback withholds the button.
void ClsPlayingView::SetModeCallbacks()
{
    m_talk_button.SetCallback(GetThis(), m_list.Queue().isTalkAllowed()
                                             ? static_cast<ClsViewCallback>(&ClsPlayingView::OnTalk)
                                             : nullptr);
    m_soft_button.SetCallback(GetThis(), static_cast<ClsViewCallback>(&ClsPlayingView::OnSoft));
    m_full_button.SetCallback(GetThis(), static_cast<ClsViewCallback>(&ClsPlayingView::OnFull));
}

void ClsPlayingView::UpdateModes()
{
    // An empty queue has no mode to change, so the buttons lose their callbacks and a running
    // countdown ends.
    if (!m_list.Queue().HasArrangements()) {
        for (ClsButtonIconTextView* button : {&m_talk_button, &m_soft_button, &m_full_button})
            button->SetCallback(GetThis(), nullptr);
        StopCountdown();
        return;
    }
    SetModeCallbacks();
    const playing::eMode next = m_list.Queue().getNextMode();
    const playing::eMode current = m_list.Queue().getCurrentMode();
    const bool playingNow = Player()->isPlaying();
    // Whole seconds still to be heard before the change, plus one: the change time is on the song clock,
    // so the player scales what is left of it by the tempo.
    const long long n =
        Player()->timeToHear(static_cast<unsigned long long>(m_list.Queue().getModeChangeTime())) / 1000 + 1;
    // With 3400 ms left to hear, n is 3400 / 1000 + 1 = 4, which reads "Soft in 4"; in the last
    // second it reads 1, not 0.
    bool counting = false;
    const std::tuple<ClsButtonIconTextView*, playing::eMode, const char*> modes[] = {
        {&m_talk_button, playing::Talk, "Talk"}, {&m_soft_button, playing::Soft, "Soft"}, {&m_full_button, playing::Full, "Full"}};
    for (const auto& [button, mode, name] : modes) {
        const bool selected = next == mode;
        // Only the chosen mode counts, and only while playing and not yet in force. Once the
        // change has happened current equals mode, nothing counts, and the timer is stopped below.
        const bool counts = selected && playingNow && current != mode;
        counting = counting || counts;
        button->SetSelected(selected);
        button->SetTitle(Counted(name, counts, n));
    }
    if (counting)
        StartCountdown();
    else
        StopCountdown();
}

// The caption names what a press leads to, not what is on show: the list offers the lyrics, and
// the lyrics offer the sections.
void ClsPlayingView::UpdateModeCaption()
{
    if (m_show == 1)
        m_mode_button.SetTitle(IsWide() ? "Both" : "Lyrics");
    else
        m_mode_button.SetTitle("Sections");
}

void ClsPlayingView::StartCountdown()
{
    // UpdateModes calls this at every refresh, including those the timer itself causes. Without
    // the guard each tick would start the timer again.
    if (m_counting)
        return;
    m_counting = true;
    if (ClsMessageLoop* loop = Loop())
        m_countdown_timer.Start(loop, this, 1, nullptr, s_countdown_ms);
}

void ClsPlayingView::StopCountdown()
{
    if (!m_counting)
        return;
    m_counting = false;
    m_countdown_timer.Stop();
}

// ---- panes

void ClsPlayingView::ShowHideView(ClsView& view, bool show, ClsView* before)
{
    // A pane still fading out keeps its parent, so it is not added twice and just turns back
    // towards 1. Testing the final alpha instead of the current one keeps repeated refreshes from
    // restarting a fade under way.
    if (show) {
        if (view.GetParent().IsNull())
            AddChild(MemberHandle<ClsView>(view), before != nullptr ? before->GetThis() : ClsPointer<ClsView>());
        view.DoAnimation();
        if (view.GetAlpha().FinalValue() != 1)
            view.SetAlpha(1, s_pane_fade_ms);
        return;
    }
    // Already off the panel, so there is nothing to fade.
    if (view.GetParent().IsNull())
        return;
    view.DoAnimation();
    if (view.GetAlpha().FinalValue() != 0)
        view.SetAlpha(0, s_pane_fade_ms);
    // The pane remains a child while it fades; HideTick removes it once its alpha is 0. One timer
    // serves all panes, and m_hiding tells that it is running.
    if (!m_hiding) {
        m_hiding = true;
        if (ClsMessageLoop* loop = Loop())
            m_hide_timer.Start(loop, this, 0, nullptr, s_hide_ms);
    }
}

// Runs on the hide timer until the alphas of all four views have come to rest, those fading in
// included. Then the timer stops and Tidy is called.
void ClsPlayingView::HideTick()
{
    bool finished = true;
    for (ClsView* view : std::initializer_list<ClsView*> {&m_welcome, &m_list, &m_lyrics, &m_mode_button}) {
        view->DoAnimation();
        // The parent test leaves alone views that are at 0 but not on the panel.
        if (view->GetAlpha().CurrentValue() == 0 && view->GetParent().GetData() == this)
            RemoveChild(view->GetThis());
        finished = finished && view->GetAlpha().IsFinished();
    }
    if (!finished)
        return;
    m_hiding = false;
    m_hide_timer.Stop();
    Tidy();
}

void ClsPlayingView::OnMessage(int id, void*)
{
    // The ids are those passed when the timers are started: 1 for the countdown, 0 for hiding.
    if (id == 1)
        updateViews();
    else if (id == 0)
        HideTick();
}

// ---- layout and drawing

bool ClsPlayingView::OnResize(int w, int h)
{
    const int b = BottomInset();
    const int m = h - s_bottom_height - b;
    const int y = m + 10;
    const int f = Share(w - 106);
    // A wide window needs no switch between panes, so the mode button goes. If the lyrics were on
    // show the panel returns to the list, as there would be no button left to get back with.
    if (IsWide()) {
        if (m_mode_button.GetParent().GetData() == this)
            RemoveChild(m_mode_button.GetThis());
        if (m_show == 0) {
            m_show = 1;
            updateViews();
        }
    } else if (m_mode_button.GetParent().IsNull()) {
        AddChild(MemberHandle<ClsView>(m_mode_button));
    }
    // The same split by state as in UpdateTransport, but without animation. For w = 400, f is 147
    // * 1.2 = 176: running, stop is 176 wide and play starts at 234 with 118; stopped, stop is 118
    // wide and play starts at 176.
    if (IsRunning()) {
        m_stop_button.SetPosition(50, y);
        m_stop_button.SetSize(f, 44);
        m_play_button.SetPosition(f + 58, y);
        m_play_button.SetSize(w - f - 106, 44);
    } else {
        m_stop_button.SetPosition(50, y);
        m_stop_button.SetSize(w - f - 106, 44);
        m_play_button.SetPosition(w - f - 48, y);
        m_play_button.SetSize(f, 44);
    }
    // Three equal buttons around the middle. For w = 400, o is 364 / 3 = 121, which puts Talk at
    // 200 - 60 - 121 - 8 = 11, Soft at 140 and Full at 268.
    const int o = (w - 36) / 3;
    const int ym = m + 62;
    m_talk_button.SetPosition((w >> 1) - (o >> 1) - o - 8, ym);
    m_soft_button.SetPosition((w >> 1) - (o >> 1), ym);
    m_full_button.SetPosition((w >> 1) + (o >> 1) + 8, ym);
    for (ClsButtonIconTextView* button : {&m_talk_button, &m_soft_button, &m_full_button})
        button->SetSize(o, 40);
    m_mode_button.SetPosition(w - 84, 4);
    m_mode_button.SetSize(80, 32);
    m_display_icon.SetPosition(10, m + 16);
    m_display_icon.SetSize(32, 32);
    m_audio_icon.SetPosition(w - 40, m + 17);
    m_audio_icon.SetSize(30, 30);
    m_welcome.SetPosition(0, s_top_height);
    m_welcome.SetSize(w, m - s_top_height);
    // The list starts at the very top, where the mode button lies too, while the welcome view and
    // the lyrics begin below the top band.
    m_list.SetPosition(0, 0);
    m_list.SetSize(w, m);
    m_lyrics.SetPosition(0, s_top_height);
    m_lyrics.SetSize(w, m - s_top_height);
    // The caption for the list depends on the width, which may just have changed; the one for the
    // lyrics does not.
    if (m_show == 1)
        UpdateModeCaption();
    return true;
}

bool ClsPlayingView::OnDraw(ClsViewDraw& item)
{
    const int w = Width();
    const int h = Height();
    const ClsColour band = ClsView::s_background_colour.darker(0.05f, 0);
    // The bottom band begins above the inset and runs to the lower edge, so it covers the inset as
    // well.
    const int bottom = h - s_bottom_height - BottomInset();
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), s_top_height, band, Fixed(255)));
    item.Add(new ClsRectDraw(Fixed(0), bottom, Fixed(w), h - bottom, band, Fixed(255)));
    return true;
}

// ---- actions

bool ClsPlayingView::OnPlay(ClsPointer<ClsView>)
{
    // Serves the button, the space bar and Return. The keys arrive whatever the button shows, so a
    // press with nothing to start, fade up or resume has to end harmlessly in the last branch.
    ClsArrangementPlayer* player = Player();
    if (!player->isPlaying()) {
        player->Start();
        // The player did not start, so nothing has changed that would need a refresh.
        if (!player->isPlaying())
            return true;
    } else if (m_fading) {
        // m_fading stays set until the player reports through fadeFinished, so the caption remains
        // "Play" while the volume rises.
        player->Fade(true);
    } else if (m_list.Queue().isEndNext() && m_list.Queue().canResumeFromEnd()) {
        m_list.resumeFromEnd();
    } else {
        return true;
    }
    updateViews();
    return true;
}

bool ClsPlayingView::OnStop(ClsPointer<ClsView>)
{
    const bool talking = m_list.Queue().getCurrentMode() == playing::Talk || m_list.Queue().getNextMode() == playing::Talk;
    // GoToEnd comes last in the condition because it acts: it is called only when the other tests
    // pass. If the queue declines, the code goes on to fade or stop.
    if (!m_list.Queue().isEndNext() && !talking && m_list.GoToEnd()) {
        updateViews();
        return true;
    }
    ClsArrangementPlayer* player = Player();
    switch (State()) {
    case eState::Playing:
        // When the player does not take the fade, it is stopped at once. Only an accepted fade
        // sets m_fading, which turns the play button into a way back.
        if (player->Fade(false))
            m_fading = true;
        else
            player->Stop(true);
        break;
    case eState::Showing:
    case eState::Pausing:
        player->Stop(true);
        break;
    // Escape can arrive here while nothing runs; there is nothing to stop or refresh.
    case eState::Stopped:
        return false;
    }
    updateViews();
    return true;
}

bool ClsPlayingView::OnClear(ClsPointer<ClsView>)
{
    // Checked here as well as in the caption, so a queue in use is not emptied while the player
    // runs.
    if (IsRunning() || !m_list.ClearArrangements())
        return false;
    updateViews();
    return true;
}

bool ClsPlayingView::ChooseMode(playing::eMode mode)
{
    // Choosing the mode that is already next leaves a pending change and its countdown as they
    // are.
    if (m_list.Queue().getNextMode() == mode)
        return true;
    m_list.SetMode(mode);
    updateViews();
    return true;
}

bool ClsPlayingView::OnTalk(ClsPointer<ClsView>)
{
    return ChooseMode(playing::Talk);
}

bool ClsPlayingView::OnSoft(ClsPointer<ClsView>)
{
    return ChooseMode(playing::Soft);
}

bool ClsPlayingView::OnFull(ClsPointer<ClsView>)
{
    return ChooseMode(playing::Full);
}

bool ClsPlayingView::OnMode(ClsPointer<ClsView>)
{
    m_show = m_show == 0 ? 1 : 0;
    updateViews();
    return true;
}

bool ClsPlayingView::OnDisplaySettings(ClsPointer<ClsView>)
{
    if (m_pHost != nullptr)
        m_pHost->ShowDisplaySettings();
    return true;
}

bool ClsPlayingView::OnAudioSettings(ClsPointer<ClsView>)
{
    if (m_pHost != nullptr)
        m_pHost->ShowAudioSettings();
    return true;
}

// ---- keys

bool ClsPlayingView::OnString(const ClsString& text)
{
    // Takes a single space and nothing else; other text is left for others to handle.
    if (text != " ")
        return false;
    OnPlay({});
    return true;
}

bool ClsPlayingView::OnKey(eKey key, bool, bool)
{
    switch (key) {
    // Swallowed without any effect.
    case eKeyTab:
        return true;
    case eKeyReturn:
        OnPlay({});
        return true;
    case eKeyLeft:
    case eKeyUp:
        // Left and Up step backwards, Right and Down forwards. The queue moves first, then the
        // buttons follow, since whether the end comes next may have changed.
        m_list.MoveNextSection(true);
        updateViews();
        return true;
    case eKeyRight:
    case eKeyDown:
        m_list.MoveNextSection(false);
        updateViews();
        return true;
    case eKeyEscape:
        // The result is ignored, so Escape counts as handled even when nothing was running.
        OnStop({});
        return true;
    default:
        return false;
    }
}

bool ClsPlayingView::OnCommand(eCommand, ClsString&) { return false; }

// ---- the player's reports

// Always refreshed: whether End Song applies depends on the section that now plays, not only on whether
// End is next, and the left button acts by the same test its caption shows.
void ClsPlayingView::movedToNextSection()
{
    // The queue has to advance first, because updateViews reads the current section and modes from
    // it.
    m_list.MoveToNextSection();
    updateViews();
    SetChanged(true);
}

void ClsPlayingView::fadeFinished(bool reachedFullVolume)
{
    // Cleared whichever way the fade went. The refresh is made only at full volume, where the play
    // button must leave its "Play" caption; after a fade-out the buttons are refreshed when the
    // player reports that it stopped.
    m_fading = false;
    if (reachedFullVolume)
        updateViews();
}

void ClsPlayingView::playerChanged() { updateViews(); }

void ClsPlayingView::stopped()
{
    // Lines the queue up for the next start and clears the progress bars before the buttons are
    // set for the stopped state.
    m_list.LineUp();
    updateViews();
}

void ClsPlayingView::paused() { updateViews(); }
