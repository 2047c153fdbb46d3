// The shell's application object, the external screen's root view and the arrangement player's host (see
// shellApplication.h).
#include "shellApplication.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "settings.h"

namespace {

// The value passed in is the default and also fixes T, so 1L reads a long and 1.0 a double. Get
// works on this local copy, and what it leaves there is the answer.
template <class T>
T Setting(const char* key, T value)
{
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

// The application's name in white, its font loaded on first draw.
class ClsLogoView : public ClsView {
public:
    static constexpr int s_size = 28;

    bool OnDraw(ClsViewDraw& item) override
    {
        // Without the folder or the font nothing is drawn this time, and the answer is still true.
        // The test runs on each draw, so a failed load is tried again on a later one.
        if (!m_font.IsInitialized()) {
            ClsString folder = FindResourceFolder();
            if (folder.IsEmpty() || !m_font.Init(folder + s_bold_font_name, s_size))
                return true;
        }
        item.Add(new ClsFontDraw(m_font, "Velmora", ClsAnimatedValue(0, 0), 0,
                                 ClsColour((unsigned char)255, (unsigned char)255, (unsigned char)255),
                                 ClsAnimatedValue(255, 0), 0, 0));
        return true;
    }
    void Free() { m_font.Free(); }

private:
    ClsDisplayFont m_font;
};

}  // namespace

void ClsExternalView::Init()
{
    setShouldShow(Setting("showExternalAlways", 1L) != 0);
    setMonitor(static_cast<int>(Setting("monitorSelection", 1L)));
    setFullScreen(Setting("monitorFullScreen", 1L) != 0);

    m_lyrics = ClsPointer<ClsLyricsView>(new ClsLyricsView);
    AddChild(m_lyrics);
    m_lyrics->SetShow(true);
    // The display starts at the size this view has now; later sizes reach it through OnResize.
    m_lyrics->SetSize(static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
    m_lyrics->Init(true);
    m_lyrics->setShowLyrics(Setting("showLyrics", 1L) != 0);
    m_lyrics->setShowChords(Setting("showChordsExternal", 0L) != 0);
    m_lyrics->setBrightness(Setting("brightnessExternal", 1.0));

    m_logo = ClsPointer<ClsView>(new ClsLogoView);
    AddChild(m_logo);
    m_logo->SetShow(true);
    // The height is one and a half times the font size, 28 * 3 / 2 = 42. OnResize reads both
    // measures back to place the logo.
    m_logo->SetSize(140, ClsLogoView::s_size * 3 / 2);
    // A resize that came before the logo existed could not place it, so it is placed here. On a
    // 1920 by 1080 screen its corner is at 1920 - 140 - 20 = 1760 and 1080 - 42 - 20 = 1018.
    OnResize(static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
}

void ClsExternalView::Free()
{
    if (!m_lyrics.IsNull())
        m_lyrics->Free();
    // The cast holds because Init stores nothing but a ClsLogoView in m_logo; another kind of view
    // there would make it undefined.
    if (!m_logo.IsNull())
        static_cast<ClsLogoView&>(*m_logo).Free();
}

void ClsExternalView::ShowLogo(bool show)
{
    // The flag changes at once while the alpha takes s_logo_fade_ms to follow, so IsLogoShown
    // tells where the fade is heading.
    m_logoShown = show;
    if (!m_logo.IsNull())
        m_logo->SetAlpha(show ? 1.0 : 0.0, s_logo_fade_ms);
}

bool ClsExternalView::OnResize(int width, int height)
{
    // Both children are tested because a resize may come before Init has made them.
    if (!m_lyrics.IsNull())
        m_lyrics->SetSize(width, height);
    if (!m_logo.IsNull())
        m_logo->SetPosition(width - static_cast<int>(m_logo->GetWidth().FinalValue()) - 20,
                            height - static_cast<int>(m_logo->GetHeight().FinalValue()) - 20);
    return true;
}

bool ClsExternalView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    // Both ends of the gradient are the same black, which gives an even background over the whole
    // view.
    ClsColour black((unsigned char)0, (unsigned char)0, (unsigned char)0);
    item.Add(new ClsGradientFillDraw(0, 0, w, h, black, black, 255));
    return true;
}

void ClsShellPlayerHost::SetShowChords(bool internal, bool external)
{
    // The list holds bare pointers and the host has no way to take one out, so a display added to
    // it must outlive these calls.
    for (auto* node = m_internal.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->setShowChords(internal);
    if (ClsLyricsView* lyrics = m_pExternal->Lyrics())
        lyrics->setShowChords(external);
}

void ClsShellPlayerHost::SetExternalShouldShow(bool show)
{
    m_pExternal->setShouldShow(show);
}

bool ClsShellPlayerHost::IsExternalShown()
{
    return m_pExternal->IsShown();
}

void ClsShellPlayerHost::ShowLogo(bool show)
{
    m_pExternal->ShowLogo(show);
}

// The host keeps a bare pointer to the external view, so m_external must stay declared ahead of
// m_host: members are built in that order.
ClsShellApplication::ClsShellApplication(ClsPointer<ClsDisplayView> internal)
    : m_internal(std::move(internal)), m_external(new ClsExternalView), m_host(&*m_external)
{
    // The interface fonts, which the views name relative to the resource folder.
    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";
    m_external->SetThis(ClsPointer<ClsView>(m_external));
}

ClsShellApplication::~ClsShellApplication() = default;

bool ClsShellApplication::OnInit()
{
    if (!ClsApplication::OnInit())
        return false;
    // The view is built before the player gets its host, so the host's calls find the lyrics
    // display and the logo in place.
    m_external->Init();
    ClsArrangementPlayer::GetSingleton()->SetHost(&m_host);
    return true;
}

bool ClsShellApplication::canClose()
{
    // A picture being shown does not hold up closing, though IsPresenting counts it.
    return !ClsArrangementPlayer::GetSingleton()->isPlaying();
}

bool ClsShellApplication::OnExit()
{
    // The host goes first, so the player no longer calls into a view that is being freed. The view
    // is freed while the player still exists, because its lyrics display has to leave it.
    ClsArrangementPlayer::GetSingleton()->SetHost(nullptr);
    m_external->Free();
    ClsArrangementPlayer::Free();
    return ClsApplication::OnExit();
}

bool ClsShellApplication::IsPresenting()
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetSingleton();
    return player->isPlaying() || player->isShowing();
}
