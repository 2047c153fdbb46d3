// The lyrics display: a child per piece of content, cross-faded in and out, laid out from the margins.
// The arrangement-wide lyric size is fitted on a scratch page that is never shown, so page changes cost
// only one page view and one measurement.
#include "lyricsView.h"

#include "chordUtilities.h"
#include "settings.h"
#include "view/application.h"
#include "view/platform.h"

namespace {

// Goes with a duration of 0 in the placement and sizing calls below; the fades use AnimationLinear
// with m_fade_ms instead.
constexpr AnimationType s_at_once = AnimationExponentialOut;

} // namespace

ClsLyricsView::~ClsLyricsView()
{
    // The timer delivers its ticks itself, so it is stopped before anything of this view goes.
    m_timer.Stop();
    // Qualified because this class's own Free hides the base's; the plain call after it is
    // ClsLyricsView::Free.
    ClsMessageTarget::Free();
    Free();
}

void ClsLyricsView::Init(bool external)
{
    m_external = external;
    if (external) {
        long mode = 0;
        // When the setting cannot be read, m_fade_ms keeps its initial 0 and changes happen
        // without a fade.
        if (ClsSettings::GetSingleton()->Get("smoothChanges", mode))
            setSmoothChanges(mode);
    } else {
        m_fade_ms = 0;
    }
    // The result is kept so that Free leaves the player only if this view really joined it.
    m_registered = ClsArrangementPlayer::GetSingleton()->AddDisplay(this);
}

void ClsLyricsView::setSmoothChanges(long mode)
{
    m_fade_ms = mode == 2 || (mode == 1 && !isUsingWireless()) ? s_fade_ms : 0;
}

// Hiding moves the alpha to 0 but leaves m_fading unset, so the removal tick keeps the page and
// the preview, and showing them again needs no new layout.
void ClsLyricsView::setShowLyrics(bool show)
{
    if (show == m_show_lyrics)
        return;
    m_show_lyrics = show;
    double alpha = LyricsAlpha();
    if (!m_pages.IsEmpty())
        m_pages.GetTail()->m_value->SetAlpha(alpha, m_fade_ms, AnimationLinear);
    if (!m_next_lines.IsEmpty())
        m_next_lines.GetTail()->m_value->SetAlpha(alpha, m_fade_ms, AnimationLinear);
    StartTimer();
    SetChanged(true);
}

void ClsLyricsView::setShowChords(bool show)
{
    if (show == m_show_chords)
        return;
    m_show_chords = show;
    // The fit reads m_show_chords through the scratch page, so the flag is set before it; MakePage
    // then takes the new m_lyric_size.
    FitLyricSize();
    if (!m_pages.IsEmpty()) {
        // The old page is found as the list's tail, so it is faded before the new one is appended.
        FadeOut(*m_pages.GetTail()->m_value);
        m_pages.AddTail(MakePage(m_lyrics, true));
        StartTimer();
    }
    SetChanged(true);
}

// Backgrounds still fading out are changed too, so old and new match while both are visible; later
// ones take m_brightness when they are made.
void ClsLyricsView::setBrightness(double brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    for (auto* node = m_backgrounds.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->SetBrightness(brightness);
}

// Keeps the texts for later fits, since margins, size, font and chord changes measure them again.
// A page already shown keeps its size here; the stored one is used when a page is next made or
// laid out.
void ClsLyricsView::setLyricsSize(ClsList<ClsString> const& texts)
{
    m_texts = texts;
    FitLyricSize();
}

// Going from "A" to "B" fades A's page out and appends one for B; going from "A" to empty text
// only fades. The comparison at the top keeps a repeated text from starting a new fade.
void ClsLyricsView::lyricsChanged(ClsString const& text)
{
    if (text == m_lyrics)
        return;
    if (!m_lyrics.IsEmpty() && !m_pages.IsEmpty())
        FadeOut(*m_pages.GetTail()->m_value);
    m_lyrics = text;
    if (!text.IsEmpty())
        m_pages.AddTail(MakePage(text, false));
    StartTimer();
    SetChanged(true);
}

void ClsLyricsView::nextLyricsChanged(ClsString const& text)
{
    if (text == m_next_lyrics)
        return;
    if (!m_next_lyrics.IsEmpty() && !m_next_lines.IsEmpty())
        FadeOut(*m_next_lines.GetTail()->m_value);
    m_next_lyrics = text;
    if (!text.IsEmpty()) {
        ClsPointer<ClsNextLyricViewEx> line = MakeSmallText(text, true);
        // MakeSmallText neither places the view nor adds it as a child, so both follow here before
        // it goes into the list that the tick walks.
        PlaceNextLine(*line, Layout());
        FadeIn(ClsPointer<ClsView>(line), LyricsAlpha());
        m_next_lines.AddTail(line);
    }
    StartTimer();
    SetChanged(true);
}

void ClsLyricsView::ccliChanged(ClsString const& text)
{
    if (text == m_licence)
        return;
    if (!m_licence.IsEmpty() && !m_licence_texts.IsEmpty())
        FadeOut(*m_licence_texts.GetTail()->m_value);
    m_licence = text;
    if (!text.IsEmpty()) {
        ClsPointer<ClsNextLyricViewEx> block = MakeSmallText(text, false);
        PlaceLicence(*block, Layout());
        // Credits are not hidden with the lyrics: they fade in to full opacity.
        FadeIn(ClsPointer<ClsView>(block), 1.0);
        m_licence_texts.AddTail(block);
    }
    StartTimer();
    // Without a fade nothing else would ask for a new frame, and the new credits would stay unseen.
    SetChanged(true);
}

void ClsLyricsView::backgroundChanged(ClsString const& name, colourRGB& from, colourRGB& to)
{
    // Stays null for the first background, which then has no sibling to be put beneath.
    ClsPointer<ClsBackgroundViewEx> previous;
    if (!m_backgrounds.IsEmpty()) {
        previous = m_backgrounds.GetTail()->m_value;
        previous->SetAlpha(0, m_fade_ms, AnimationLinear);
        previous->m_fading = true;
    }
    ClsPointer<ClsBackgroundViewEx> background(new ClsBackgroundViewEx);
    background->Init();
    Geometry g = Layout();
    background->SetPosition(0, 0, 0, s_at_once);
    background->SetSize(g.w, g.h, 0, s_at_once);
    if (name.IsEmpty())
        background->SetGradFill(from, to);
    else
        background->SetImageOrVideo(name, false);
    background->SetBrightness(m_brightness);
    // Beneath the previous background, so the old one fades away over the new one.
    AddChild(ClsPointer<ClsView>(background), ClsPointer<ClsView>(previous));
    m_backgrounds.AddTail(background);
    SetChanged(true);
    StartTimer();
}

// Colour and alignment can be set on the existing page as they are, while a new font or text size
// alters the measured widths and so needs a fresh fit and layout.
void ClsLyricsView::foregroundChanged(colourRGB& colour, ClsString const& font, long align, float textSize)
{
    ClsPointer<ClsLyricViewEx> page = m_pages.IsEmpty() ? ClsPointer<ClsLyricViewEx>() : m_pages.GetTail()->m_value;
    ClsColour newColour(colour);
    if (newColour != m_colour || align != m_align) {
        m_colour = newColour;
        m_align = align;
        if (!page.IsNull()) {
            page->setColour(m_colour);
            page->setAlign(m_align);
        }
        SetChanged(true);
    }
    if (font != m_font || double(textSize) != m_text_size) {
        // The check opens the font file, so it is skipped when only the text size changed.
        if (font != m_font)
            m_page_font = UsableLyricFont(font);
        m_font = font;
        m_text_size = double(textSize);
        if (!page.IsNull()) {
            FitLyricSize();
            page->HoldChanges();
            // The order matters: setFont binds the fonts at their base sizes again, setLyricsSize
            // brings back the fitted size, and setLyrics measures the text with it.
            page->setFont(m_page_font);
            page->setLyricsSize(m_lyric_size);
            page->setLyrics(m_lyrics, true);
            page->ReleaseChanges();
        }
        SetChanged(true);
    }
}

// The margins are fractions of the view's width or height. A change runs the whole resize path at
// the unchanged size, because pages, previews, credits and font sizes all derive from them.
void ClsLyricsView::marginsChanged(float left, float right, float top, float bottom)
{
    if (left == m_margins[0] && right == m_margins[1] && top == m_margins[2] && bottom == m_margins[3])
        return;
    m_margins[0] = left;
    m_margins[1] = right;
    m_margins[2] = top;
    m_margins[3] = bottom;
    OnResize(int(m_width.FinalValue()), int(m_height.FinalValue()));
}

void ClsLyricsView::keyChanged(ClsString const& key, int pitchChange, int capo)
{
    // The chords are drawn at pitch change less capo, so they are spelled as the signature of that key has
    // them, not as the song's own key spells the shifted note.
    bool sharp = transposedKeyToSharp(key, pitchChange - capo);
    // The spelling is compared as well, since a new key can change it while pitch change and capo
    // stay the same.
    if (pitchChange == m_pitch_change && capo == m_capo && sharp == m_sharp)
        return;
    m_pitch_change = pitchChange;
    m_capo = capo;
    m_sharp = sharp;
    if (!m_pages.IsEmpty())
        m_pages.GetTail()->m_value->setKey(ShownKey(), m_sharp);
    SetChanged(true);
}

ClsLyricsView::Geometry ClsLyricsView::Layout() const
{
    // Final values, so that during a running size animation the children are laid out for where it
    // ends.
    return Layout(int(m_width.FinalValue()), int(m_height.FinalValue()));
}

// Each margin is truncated to whole pixels before it is subtracted. At 1920 x 1080 with margins of
// 0.01, L is 19, T and B are 10, cW is 1882 and cH is 1060.
ClsLyricsView::Geometry ClsLyricsView::Layout(int width, int height) const
{
    Geometry g;
    g.w = width;
    g.h = height;
    g.L = int(float(g.w) * m_margins[0]);
    int R = int(float(g.w) * m_margins[1]);
    g.T = int(float(g.h) * m_margins[2]);
    g.B = int(float(g.h) * m_margins[3]);
    g.cW = g.w - (g.L + R);
    g.cH = g.h - (g.T + g.B);
    return g;
}

// All three come from the content width, not the height: cW 1882 gives an inset of 376, a size of
// 47 and a height of 70. They must be set before pages are fitted or placed, because both subtract
// m_next_height.
void ClsLyricsView::SetNextMetrics(Geometry const& g)
{
    m_next_inset = g.cW / 5;
    m_next_size = g.cW / 40;
    m_next_height = int(m_next_size * 1.5);
}

bool ClsLyricsView::OnResize(int width, int height)
{
    Geometry g = Layout(width, height);
    SetNextMetrics(g);
    // Backgrounds cover the whole view and ignore the margins.
    for (auto* node = m_backgrounds.GetHead(); node != nullptr; node = node->m_next) {
        node->m_value->SetPosition(0, 0, 0, s_at_once);
        node->m_value->SetSize(g.w, g.h, 0, s_at_once);
    }
    // Takes its geometry from the view's own final size, not from the arguments, and must run
    // before the loop below hands m_lyric_size to the pages.
    FitLyricSize();
    for (auto* node = m_pages.GetHead(); node != nullptr; node = node->m_next) {
        PlacePage(*node->m_value, g);
        node->m_value->setLyricsSize(m_lyric_size);
        node->m_value->setLyrics(m_lyrics, true);
    }
    for (auto* node = m_next_lines.GetHead(); node != nullptr; node = node->m_next) {
        PlaceNextLine(*node->m_value, g);
        node->m_value->SetLyricsSize(m_next_size);
    }
    for (auto* node = m_licence_texts.GetHead(); node != nullptr; node = node->m_next) {
        PlaceLicence(*node->m_value, g);
        node->m_value->SetLyricsSize(m_next_size);
    }
    SetChanged(true);
    return true;
}

bool ClsLyricsView::OnSetCursor(int, int, ClsView::eCursor& cursor)
{
    cursor = m_external ? ClsView::eCursorLyrics : ClsView::eCursorArrow;
    return true;
}

// Finds the size for the whole arrangement by giving a temporary page the same area, font, chords
// and key as a real one and reading back the size it settles on. Chords and key are set first
// because the measurement depends on them.
void ClsLyricsView::FitLyricSize()
{
    Geometry g = Layout();
    ClsLyricViewEx scratch;
    scratch.Init(m_page_font);
    scratch.SetSize(g.cW, g.cH - m_next_height, 0, s_at_once);
    scratch.setChords(m_show_chords);
    scratch.setKey(ShownKey(), m_sharp);
    scratch.setLyricsSize(m_texts, float(m_text_size));
    scratch.getLyricsSize(m_lyric_size);
    scratch.Free();
}

ClsPointer<ClsLyricViewEx> ClsLyricsView::MakePage(ClsString const& text, bool fitted)
{
    ClsPointer<ClsLyricViewEx> page(new ClsLyricViewEx);
    page->Init(m_page_font);
    // Placed before it is sized, because fitting works against the view's area.
    PlacePage(*page, Layout());
    page->setFont(m_page_font);
    page->setColour(m_colour);
    page->setAlign(m_align);
    page->setChords(m_show_chords);
    page->setKey(ShownKey(), m_sharp);
    // A caller that has just run FitLyricSize passes fitted, and its result is used even if it is
    // 0. Otherwise a stored 0 means no fit yet, so this page does the fit and stores it for later
    // pages.
    if (m_lyric_size != 0 || fitted) {
        page->setLyricsSize(m_lyric_size);
    } else {
        page->setLyricsSize(m_texts, float(m_text_size));
        page->getLyricsSize(m_lyric_size);
    }
    // May shrink this page further; m_lyric_size was read before, so one long page does not make
    // the later ones smaller.
    page->setLyrics(text, true);
    FadeIn(ClsPointer<ClsView>(page), LyricsAlpha());
    return page;
}

void ClsLyricsView::PlacePage(ClsLyricViewEx& page, Geometry const& g)
{
    page.SetPosition(g.L, g.T, 0, s_at_once);
    page.SetSize(g.cW, g.cH - m_next_height, 0, s_at_once);
}

void ClsLyricsView::PlaceNextLine(ClsNextLyricViewEx& line, Geometry const& g)
{
    line.SetPosition(g.L + m_next_inset, g.h - g.B - m_next_height, 0, s_at_once);
    line.SetSize(g.cW - m_next_inset, m_next_height, 0, s_at_once);
}

// Four preview lines high and four insets wide, measured up from the bottom margin, so it overlaps
// the preview's strip and the lower part of the page area.
void ClsLyricsView::PlaceLicence(ClsNextLyricViewEx& text, Geometry const& g)
{
    text.SetPosition(g.L, g.h - g.B - 4 * m_next_height, 0, s_at_once);
    text.SetSize(4 * m_next_inset, 4 * m_next_height, 0, s_at_once);
}

ClsPointer<ClsNextLyricViewEx> ClsLyricsView::MakeSmallText(ClsString const& text, bool singleLine)
{
    ClsPointer<ClsNextLyricViewEx> view(new ClsNextLyricViewEx);
    view->Init(singleLine, m_page_font, m_next_size);
    view->SetLyrics(text);
    view->SetColour(m_colour);
    return view;
}

// The alpha is set to 0 and its fade begun before the child is added, so it does not enter the
// view at full opacity. With lyrics hidden the target is 0 too, and the child stays present but
// unseen.
void ClsLyricsView::FadeIn(ClsPointer<ClsView> child, double alpha)
{
    child->SetAlpha(0);
    child->SetAlpha(alpha, m_fade_ms, AnimationLinear);
    AddChild(child);
}

void ClsLyricsView::FadeOut(ClsView& child)
{
    child.SetAlpha(0, m_fade_ms, AnimationLinear);
    // The flag is declared separately in each derived class and not in ClsView, hence the casts.
    // Backgrounds do not pass through here; backgroundChanged fades them itself.
    if (auto* page = dynamic_cast<ClsLyricViewEx*>(&child))
        page->m_fading = true;
    else if (auto* text = dynamic_cast<ClsNextLyricViewEx*>(&child))
        text->m_fading = true;
}

void ClsLyricsView::StartTimer()
{
    if (m_ticking)
        return;
    // Set even when no loop is found: the owner then calls OnMessage, which clears it once nothing
    // moves.
    m_ticking = true;
    ClsMessageLoop* loop = m_pLoop;
    if (loop == nullptr && ClsApplication::GetSingleton() != nullptr)
        loop = &ClsApplication::GetSingleton()->m_messageLoop;
    if (loop != nullptr)
        m_timer.Start(loop, this, 0, nullptr, s_tick_ms);
}

template <class T>
bool ClsLyricsView::RemoveFaded(ClsList<ClsPointer<T>>& list)
{
    bool done = true;
    for (auto* node = list.GetHead(); node != nullptr;) {
        // Read before the node may be removed from the list.
        auto* next = node->m_next;
        ClsPointer<T> child = node->m_value;
        child->DoAnimation();
        if (!child->GetAlpha().IsFinished()) {
            SetChanged(true);
            // Any child still moving keeps the timer alive, including one fading in; a finished
            // child without the flag simply stays.
            done = false;
        } else if (child->m_fading) {
            RemoveChild(ClsPointer<ClsView>(child));
            list.Remove(node);
            SetChanged(true);
        }
        node = next;
    }
    return done;
}

void ClsLyricsView::OnMessage(int, void*)
{
    bool done = true;
    for (auto* node = m_backgrounds.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        ClsPointer<ClsBackgroundViewEx> child = node->m_value;
        child->DoAnimation();
        if (!child->GetAlpha().IsFinished()) {
            SetChanged(true);
            done = false;
        } else if (child->GetAlpha().FinalValue() == 0) {
            // A background goes once its alpha has reached 0, whatever faded it.
            RemoveChild(ClsPointer<ClsView>(child));
            m_backgrounds.Remove(node);
            SetChanged(true);
        }
        node = next;
    }
    // The call stands left of && so that it runs even when done is already false; the other way
    // round, a moving background would hold up the removal of pages and texts.
    done = RemoveFaded(m_pages) && done;
    done = RemoveFaded(m_next_lines) && done;
    done = RemoveFaded(m_licence_texts) && done;
    if (done) {
        m_timer.Stop();
        // Cleared along with the stop, or the next StartTimer would return early and faded
        // children would stay.
        m_ticking = false;
    }
}

void ClsLyricsView::Free()
{
    if (m_registered) {
        // A player freed before this view has no list to leave, and must not be made anew.
        if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
            player->RemoveDisplay(this);
        // Lets Free run again from the destructor after an owner's call without leaving the player
        // twice.
        m_registered = false;
    }
    for (auto* node = m_backgrounds.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->Free();
    for (auto* node = m_pages.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->Free();
    for (auto* node = m_next_lines.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->Free();
    for (auto* node = m_licence_texts.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->Free();
}
