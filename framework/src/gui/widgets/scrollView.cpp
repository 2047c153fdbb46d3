/*
 * Shows a tall content view through a shorter window, with a thumb that fades into use only while
 * it is wanted. The offset m_scroll_y is the state the rest follows: wheel, keys, drags and flicks
 * set it first, then MoveTo animates the content to its negative and the thumb to the matching
 * fraction of its travel. During a glide the offset therefore already holds the destination. One
 * timer serves the bar, message 0 hiding it and message 1 showing it.
 */
#include "widgets/scrollView.h"

#include <algorithm>

#include "view/application.h"
#include "draw/drawItems.h"

float ClsScrollBarView::s_scroll_contrast = 0.6f;

int ClsScrollView::s_scroll_width = 18;
int ClsScrollView::s_bar_width = 12;
int ClsScrollView::s_min_bar_height = 100;
int ClsScrollView::s_bar_hot = 50;

namespace {
// Every glide of the content and the thumb: exponential out, base 1.6.
constexpr double kGlideBase = 1.6;

ClsPointer<ClsView> Member(ClsView& view)
{
    ClsPointer<ClsView> handle;
    handle.Attach(&view);  // a member: its owner is the view it sits below, so no counter
    return handle;
}
}

bool ClsScrollBarView::OnDraw(ClsViewDraw& item)
{
    ClsColour colour = ClsView::s_background_colour.contrast(s_scroll_contrast, 0);
    item.Add(new ClsRoundedRectDraw(ClsAnimatedValue(0, 0), ClsAnimatedValue(0, 0), ClsAnimatedValue(m_width.FinalValue(), 0),
                                    ClsAnimatedValue(m_height.FinalValue(), 0), colour, ClsAnimatedValue(50, 0), 5, 0));
    return true;
}

ClsScrollView::ClsScrollView()
{
    // The qualified call is needed: this class's own AddChild puts views inside m_content, while
    // the content itself must sit directly below this view.
    ClsView::AddChild(Member(m_content));
}

ClsScrollView::~ClsScrollView()
{
    // The timer has this object as its target, so it must be stopped before the members are
    // destroyed.
    m_timer.Stop();
    ClsMessageTarget::Free();
    if (m_shown)
        if (ClsKeyboardManager* manager = ClsKeyboardManager::GetSingleton())
            manager->RemoveResponder(this, false);
}

int ClsScrollView::Range() const
{
    // Content 1000 high in a view 400 high can move by 600. Content that fits gives 0, never a
    // negative number, which std::clamp in Clamp relies on for its upper limit.
    return std::max(0, m_max_y - Height());
}

int ClsScrollView::Clamp(int y) const
{
    return std::clamp(y, 0, Range());
}

// Expects m_scroll_y to hold the new offset already. With height 400, content 1000, thumb 160 and
// offset 300, the fraction is 300 / 600 = 0.5 and the thumb goes to 240 * 0.5 = 120.
void ClsScrollView::MoveTo(int ms)
{
    const double base = ms > 0 ? kGlideBase : 1.2;
    m_content.SetYPosition(-m_scroll_y, ms, AnimationExponentialOut, base);
    const int height = Height();
    const int span = m_max_y - height;
    const double fraction = span > 0 ? std::min(1.0, static_cast<double>(m_scroll_y) / span) : 0.0;
    const int thumb = static_cast<int>(m_bar.GetHeight().FinalValue());
    m_bar.SetPosition(BarX(Width()), static_cast<int>((height - thumb) * fraction), ms, AnimationExponentialOut,
                      base);
}

bool ClsScrollView::GlideTo(int target)
{
    // Clamping comes before the comparison, so a step past either end counts as no movement and
    // does not bring the bar up.
    target = Clamp(target);
    if (target == m_scroll_y)
        return false;
    m_scroll_y = target;
    MoveTo(animationSpeedMedium);
    OnBarShow();
    SetChanged(true);
    return true;
}

void ClsScrollView::StartTimer(int id)
{
    ClsApplication* application = ClsApplication::GetSingleton();
    if (application != nullptr)
        m_timer.Start(&application->m_messageLoop, this, id, nullptr, animationSpeedSlow);
}

void ClsScrollView::Resize()
{
    m_content.SetSize(m_max_x, m_max_y);
    OnResize(Width(), Height());
    OnBarHide();
}

void ClsScrollView::SetScrollY(int y)
{
    m_scroll_y = Clamp(y);
    MoveTo(animationSpeedMedium);
    SetChanged(true);
}

void ClsScrollView::SetScrollX(int x)
{
    // The inner max keeps the upper limit at 0 when the content is narrower than the view.
    m_scroll_x = std::clamp(x, 0, std::max(0, m_max_x - Width()));
    m_content.SetXPosition(-m_scroll_x);
    SetChanged(true);
}

void ClsScrollView::AddChild(ClsPointer<ClsView> child)
{
    m_content.AddChild(child);
    SetChanged(true);
}

void ClsScrollView::RemoveChild(ClsPointer<ClsView> child)
{
    m_content.RemoveChild(child);
    SetChanged(true);
}

void ClsScrollView::RemoveAllChilds()
{
    m_content.RemoveAllChilds();
    SetChanged(true);
}

void ClsScrollView::OnBarShow()
{
    // The flag is set even when the content fits and no bar is added. Every call also restarts the
    // hide delay, except while the pointer is over the bar strip: then the bar stays until
    // OnMouseMove or OnCool sees it leave.
    if (!m_bar_shown) {
        m_bar_shown = true;
        if (m_max_y > Height()) {
            ClsView::AddChild(Member(m_bar));
            SetChanged(true);
        }
    }
    m_timer.Stop();
    if (!m_bar_hot)
        StartTimer(0);
}

void ClsScrollView::OnBarHide()
{
    if (m_bar_shown) {
        m_bar_shown = false;
        ClsView::RemoveChild(m_bar.GetThis());
        SetChanged(true);
    }
    m_timer.Stop();
}

bool ClsScrollView::OnResize(int width, int height)
{
    // Only the content's range limits the offset: pointer scrolling switched off (a row dragged by its
    // handle) keeps the list where the user left it.
    m_scroll_y = std::clamp(m_scroll_y, 0, std::max(0, m_max_y - height));
    m_content.SetYPosition(-m_scroll_y);
    const double ratio = m_max_y > 0 ? std::min(1.0, static_cast<double>(height) / m_max_y) : 1.0;
    // Height 400 and content 1000 give a thumb of 160. Content of 8000 would give 20, which is
    // raised to s_min_bar_height so that it can still be grabbed.
    const int thumb = std::max(s_min_bar_height, static_cast<int>(height * ratio));
    m_bar.SetSize(s_bar_width, thumb);
    // The thumb travels over the scroll range, as everywhere else, so an offset at the end puts it at the
    // bottom.
    const int span = m_max_y - height;
    const double fraction = span > 0 ? std::min(1.0, static_cast<double>(m_scroll_y) / span) : 0.0;
    m_bar.SetPosition(BarX(width), static_cast<int>((height - thumb) * fraction));
    SetChanged(true);
    return true;
}

bool ClsScrollView::IsDraggable(int x, int /*y*/)
{
    if (!m_allow_scroll || m_max_y <= Height())
        return false;
    // A press during a glide stops the content where it shows. The offset held the destination, so
    // without reading the current position back the drag would start from a place the user has not
    // reached.
    if (!m_content.GetY().IsFinished()) {
        m_scroll_y = -static_cast<int>(m_content.GetY().CurrentValue());
        MoveTo(0);
        ClsView::ClearClick();
    }
    if (x > Width() - s_bar_hot) {
        OnBarShow();
    } else {
        m_drag_start_x = m_scroll_x;
        m_drag_start_y = m_scroll_y;
    }
    SetChanged(true);
    return true;
}

bool ClsScrollView::OnDrag(int x, int y, int dx, int dy)
{
    const int height = Height();
    // x - dx is the column of the press, so a drag begun in the bar strip remains a bar drag when
    // the pointer strays out. With width 300, a press at 260 moved to 200 has dx = -60 and still
    // counts as 260 > 250.
    if (x - dx > Width() - s_bar_hot) {
        m_bar_dragging = true;
        const int p = std::clamp(y, 0, height);
        const double fraction = height > 0 ? std::min(1.0, static_cast<double>(p) / height) : 1.0;
        // The pointer's place in the view, not its movement, picks the offset: y = 100 of 400 with
        // 600 to scroll gives 150.
        m_scroll_y = static_cast<int>((m_max_y - height) * fraction);
    } else {
        m_bar_dragging = false;
        // dy counts from the press, so it is taken from the offset saved in IsDraggable and not
        // from the moving one.
        m_scroll_y = Clamp(m_drag_start_y - dy);
    }
    MoveTo(animationSpeedMedium);
    OnBarShow();
    SetChanged(true);
    return true;
}

bool ClsScrollView::OnRelease(int x, int /*y*/, float /*vx*/, float vy)
{
    if (m_bar_dragging) {
        if (x < Width() - s_bar_hot)
            StartTimer(0);
        return true;
    }
    // An upward flick has a negative vy and so adds to the offset. The cast keeps the ratio of the
    // two speeds from being an integer division.
    const int distance =
        static_cast<int>(vy * -500 * (static_cast<double>(animationSpeedMedium) / animationSpeedSlow));
    m_scroll_y = Clamp(m_scroll_y + distance);
    MoveTo(animationSpeedSlow);
    SetChanged(true);
    return true;
}

bool ClsScrollView::OnScroll(int delta)
{
    GlideTo(m_scroll_y - delta);
    return true;
}

bool ClsScrollView::OnKey(eKey key, bool /*shift*/, bool /*control*/)
{
    int target = m_scroll_y;
    bool handled = true;
    switch (key) {
    case eKeyUp: target -= 40; break;
    case eKeyDown: target += 40; break;
    case eKeyPageUp: target -= Height(); break;
    case eKeyPageDown: target += Height(); break;
    case eKeyHome: target = 0; break;
    // This lies past the last valid offset on purpose; GlideTo clamps it to the range.
    case eKeyEnd: target = m_max_y; break;
    default: handled = false; break;
    }
    GlideTo(target);
    return handled;
}

bool ClsScrollView::OnMouseMove(int x, int /*y*/)
{
    if (!m_allow_scroll)
        return false;
    const bool inBar = x > Width() - s_bar_hot;
    // Entering the strip cancels a pending hide and, if the bar is hidden, shows it after a delay.
    // Leaving before that delay ends stops the timer, so merely crossing the strip shows nothing.
    if (inBar && !m_bar_hot) {
        m_timer.Stop();
        m_bar_hot = true;
        if (!m_bar_shown)
            StartTimer(1);
    } else if (!inBar && m_bar_hot) {
        m_timer.Stop();
        if (m_bar_shown)
            StartTimer(0);
        m_bar_hot = false;
    }
    return false;
}

bool ClsScrollView::OnCool()
{
    m_timer.Stop();
    if (m_bar_shown)
        StartTimer(0);
    m_bar_hot = false;
    return true;
}

bool ClsScrollView::OnShow(bool shown)
{
    if (ClsKeyboardManager* manager = ClsKeyboardManager::GetSingleton()) {
        if (shown)
            manager->AddResponder(this, false);
        else
            manager->RemoveResponder(this, false);
    }
    return true;
}

void ClsScrollView::OnMessage(int id, void* /*data*/)
{
    if (id == 0)
        OnBarHide();
    else if (id == 1)
        OnBarShow();
}
