/*
 * Two containers that slide views across each other and take them out of the tree when the slide
 * has ended. The stack brings a pushed view in from the right and a popup from below; a popped
 * item moves from m_stack to m_dropping, which keeps it until it has slid out. The two-pane view
 * switches between a left and a right view through header buttons. Both start a repeating check
 * when a slide begins, and its message does the removal and stops the timer at rest.
 */
#include "widgets/stackView.h"

#include "utilities.h"
#include "view/application.h"
#include "view/focusView.h"

#include <utility>

int ClsStackView::s_size = 80;
int ClsStackView::s_gap = 4;

namespace {
constexpr int kTick = 100;  // the clean-up tick, milliseconds

// Header buttons of the two-pane view.
constexpr int kHeaderWidth = 92;
constexpr int kHeaderHeight = 32;
constexpr int kHeaderGap = 4;

template <class T>
ClsViewCallback Operation(bool (T::*op)(ClsPointer<ClsView>))
{
    // Turns a method of T into a callback of the base type. Calling it is valid only on an object
    // that really is a T, so every SetCallback here pairs GetThis() with a method of its own
    // class.
    return static_cast<ClsViewCallback>(op);
}

void StartTimer(ClsTimer& timer, ClsMessageTarget* target)
{
    if (ClsApplication* application = ClsApplication::GetSingleton())
        timer.Start(&application->m_messageLoop, target, 0, nullptr, kTick);
}
}

ClsStackView::~ClsStackView()
{
    m_timer.Stop();
    ClsMessageTarget::Free();
    // The button is a member but hangs below whichever view shows it. That view can outlive the
    // stack, so it must let go of the button before the member is destroyed.
    ClsPointer<ClsView> holder = m_title_button.GetParent();
    if (!holder.IsNull())
        holder->RemoveChild(TitleButton());
    m_stack.RemoveAll();
    m_dropping.RemoveAll();
}

ClsPointer<ClsView> ClsStackView::TitleButton()
{
    if (!m_title_button.GetThis().IsNull())
        return m_title_button.GetThis();
    ClsPointer<ClsView> handle;
    handle.Attach(&m_title_button);  // a member: never counted, owned by this view
    return handle;
}

bool ClsStackView::Init()
{
    m_title_button.Init();
    m_title_button.SetPosition(s_gap, s_gap);
    // With s_size 80 and s_gap 4 the button is 72 by 32.
    m_title_button.SetSize(s_size - 2 * s_gap, 40 - 2 * s_gap);
    m_title_button.SetCallback(GetThis(), Operation(&ClsStackView::PopView));
    return true;
}

bool ClsStackView::AddView(ClsPointer<ClsStackableView> view)
{
    return AddView(view, ClsPointer<ClsStackableView>(), false, true);
}

bool ClsStackView::PushView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent)
{
    return AddView(view, parent, false, false);
}

bool ClsStackView::PopupView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent)
{
    return AddView(view, parent, true, false);
}

bool ClsStackView::AddView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent, bool popup,
                           bool immediate)
{
    // While PopToView is unwinding, a parent told of its popped view might push another one. That
    // view would become the top and be popped by the same loop, so adding is refused until it
    // ends.
    if (m_poppingTo)
        return false;
    // A view can be on the stack only once.
    for (auto* node = m_stack.GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value.m_pView == view)
            return false;
    // A view shown again while it still slides out of an earlier pop (a screen its owner keeps and reopens)
    // is no longer on its way out: the clean-up tick would otherwise take it out of the tree while it is
    // the top one.
    for (auto* node = m_dropping.GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value.m_pView == view) {
            m_dropping.Remove(node);
            break;
        }
    const int width = Width();
    const int height = Height();
    const bool wasEmpty = m_stack.IsEmpty();
    if (!wasEmpty) {
        // A pushed view travels the full width while the covered one moves half of it: at width
        // 400 the new view goes from 400 to 0 and the old one from 0 to -200. A popup leaves the
        // covered view in place.
        ClsStackableView& covered = *m_stack.GetTail()->m_value.m_pView;
        if (immediate)
            covered.SetXPosition(-width / 2);
        else if (!popup)
            covered.SetXPosition(-width / 2, animationSpeedMedium, AnimationExponentialOut, 1.2);
        // One title button serves the whole stack, so the covered view gives it up before the new
        // view takes it.
        covered.RemoveChild(TitleButton());
    }
    if (!view.IsNull()) {
        if (wasEmpty || immediate) {
            view->SetPosition(0, 0);
        } else {
            // The first call sets the starting place outside the view, the second animates from
            // there.
            view->SetPosition(popup ? 0 : width, popup ? height : 0);
            view->SetPosition(0, 0, animationSpeedMedium, AnimationExponentialOut, 1.2);
        }
        view->SetSize(width, height);
        // The last field decides on the title button. The first view gets none, unless it is a
        // popup, as there is nothing to go back to.
        ClsStackItem item {view, parent.GetData(), popup, !wasEmpty || popup};
        m_stack.AddTail(item);
        ClsView::AddChild(view);
        if (item.m_button)
            ShowTitleButton(item);
    }
    SetChanged(true);
    StartTick();
    return true;
}

void ClsStackView::ShowTitleButton(const ClsStackItem& item)
{
    m_title_button.SetTitle(item.m_popup ? "Done" : "Back");
    m_title_button.SetArrow(item.m_popup ? ClsButtonView::eArrowNone : ClsButtonView::eArrowBack, false);
    // The button becomes a child of the item's view, so it slides along with it.
    item.m_pView->AddChild(TitleButton());
}

bool ClsStackView::PopView(ClsPointer<ClsView> /*sender*/)
{
    ClsStackItem popped;
    // The bottom view is never popped. With one view left the call only settles that view, shows
    // it again and clears the focus, and no parent is told.
    if (m_stack.GetCount() >= 2) {
        popped = m_stack.RemoveTail();
        ClsStackableView& view = *popped.m_pView;
        view.SetPosition(popped.m_popup ? 0 : Width(), popped.m_popup ? Height() : 0, animationSpeedMedium,
                         AnimationExponentialOut, 1.2);
        view.RemoveChild(TitleButton());
        // The list holds the popped view while it slides out; OnMessage takes it out of the tree
        // afterwards.
        m_dropping.AddTail(popped);
    }
    if (!m_stack.IsEmpty()) {
        const ClsStackItem& top = m_stack.GetTail()->m_value;
        top.m_pView->SetPosition(0, 0, animationSpeedMedium, AnimationExponentialOut, 1.2);
        // Below the popped view, so that one slides off above it; a top still in the tree stays where it is.
        ClsView::AddChild(top.m_pView, popped.m_pView);
        if (top.m_button)
            ShowTitleButton(top);
    }
    ClsFocusView::ClearFocus();
    // The parent is told last, when the stack already has its new top, because it may itself pop
    // further or push another view from this call.
    if (popped.m_pParent != nullptr)
        popped.m_pParent->OnPopView(popped.m_pView);
    SetChanged(true);
    StartTick();
    return true;
}

bool ClsStackView::PopToView(ClsPointer<ClsView> view)
{
    // A parent told of its popped view may itself pop to a view below (a screen closing with its record).
    const bool outer = !std::exchange(m_poppingTo, true);
    // Ends with view on top, or with the bottom view when view is not on the stack. With four
    // views and the second as target it pops twice. The tail is read anew on each round, as a
    // parent's OnPopView may have popped more views in between.
    while (m_stack.GetCount() > 1 && m_stack.GetTail()->m_value.m_pView.GetData() != view.GetData())
        PopView(ClsPointer<ClsView>());
    // Only the outermost call clears the flag; a nested one would otherwise allow pushes while the
    // outer loop still runs.
    if (outer)
        m_poppingTo = false;
    return true;
}

// Empties the stack at once, without slides and without calling OnPopView. A timer still running
// finds both lists empty on its next message and stops itself.
void ClsStackView::Free()
{
    for (ClsList<ClsStackItem>* list : {&m_stack, &m_dropping}) {
        for (auto* node = list->GetHead(); node != nullptr; node = node->m_next) {
            node->m_value.m_pView->RemoveChild(TitleButton());
            ClsView::RemoveChild(node->m_value.m_pView);
        }
        list->RemoveAll();
    }
    SetChanged(true);
}

void ClsStackView::StartTick()
{
    StartTimer(m_timer, this);
}

bool ClsStackView::SlideEnded(ClsView& view, bool popup)
{
    // The animation is brought up to date before it is asked whether it has finished, so the
    // answer does not depend on the view having been drawn. A popup travels vertically, the others
    // horizontally.
    view.DoAnimation();
    return popup ? view.GetY().IsFinished() : view.GetX().IsFinished();
}

bool ClsStackView::OnMouseDown(int x, int y)
{
    if (m_stack.IsEmpty())
        return false;
    // Where view shows now, in this view's points.
    auto under = [x, y](ClsView& view, int& left, int& top) {
        view.DoAnimation();
        left = Round(view.GetX().CurrentValue());
        top = Round(view.GetY().CurrentValue());
        // The right and bottom edges are exclusive: a view at left 120 and 400 wide takes x from
        // 120 to 519.
        return x >= left && y >= top && x < left + static_cast<int>(view.GetWidth().FinalValue()) &&
               y < top + static_cast<int>(view.GetHeight().FinalValue());
    };
    int left = 0;
    int top = 0;
    // A popped screen slides out above the new top one.
    for (auto* node = m_dropping.GetHead(); node != nullptr; node = node->m_next) {
        // A press on a view that is sliding out is swallowed, so it reaches neither that view nor
        // the one below it.
        ClsStackableView& leaving = *node->m_value.m_pView;
        if (leaving.GetParent().GetData() == this && under(leaving, left, top))
            return true;
    }
    // Counted while it handles the press, which may pop it.
    ClsPointer<ClsStackableView> shown = m_stack.GetTail()->m_value.m_pView;
    // The press is passed on in the shown view's own coordinates: x = 150 on a view now at 120
    // arrives as 30.
    if (shown->GetParent().GetData() == this && under(*shown, left, top))
        shown->MouseDown(x - left, y - top);
    return true;
}

bool ClsStackView::OnResize(int width, int height)
{
    // Views still sliding out are resized too, as they remain visible until their slide ends.
    for (ClsList<ClsStackItem>* list : {&m_stack, &m_dropping})
        for (auto* node = list->GetHead(); node != nullptr; node = node->m_next)
            node->m_value.m_pView->SetSize(width, height);
    return true;
}

void ClsStackView::OnMessage(int /*id*/, void* /*data*/)
{
    bool sliding = false;
    bool removed = false;
    if (m_stack.GetCount() >= 2) {
        const ClsStackItem& top = m_stack.GetTail()->m_value;
        // Once the top view has arrived it covers the ones below, so they leave the tree but stay
        // on the stack. PopView adds the next one back when it is needed.
        if (SlideEnded(*top.m_pView, top.m_popup)) {
            for (auto* node = m_stack.GetHead(); node != m_stack.GetTail(); node = node->m_next)
                removed |= ClsView::RemoveChild(node->m_value.m_pView);
        } else {
            sliding = true;
        }
    }
    for (auto* node = m_dropping.GetHead(); node != nullptr;) {
        // The successor is fetched first because Remove takes the current node out of the list.
        auto* next = node->m_next;
        if (SlideEnded(*node->m_value.m_pView, node->m_value.m_popup)) {
            ClsView::RemoveChild(node->m_value.m_pView);
            m_dropping.Remove(node);
            removed = true;
        } else {
            sliding = true;
        }
        node = next;
    }
    if (!sliding)
        m_timer.Stop();
    if (removed)
        Tidy();
}

ClsLeftRightView::~ClsLeftRightView()
{
    m_timer.Stop();
    Free();
}

// Must run before SetLeftView and SetRightView, which pass over a missing button and use
// m_right_shown to decide which view goes into the tree.
bool ClsLeftRightView::Init(bool right_shown)
{
    m_right_shown = right_shown;
    for (ClsLeftRightPane* pane : {&m_left, &m_right}) {
        pane->m_pButton = ClsPointer<ClsButtonView>(new ClsButtonView);
        pane->m_pButton->Init();
        pane->m_pButton->SetSize(kHeaderWidth, kHeaderHeight);
    }
    m_left.m_pButton->SetPosition(kHeaderGap, kHeaderGap);
    // At width 400 this is 400 - 92 - 4 = 304.
    m_right.m_pButton->SetPosition(Width() - kHeaderWidth - kHeaderGap, kHeaderGap);
    return true;
}

void ClsLeftRightView::SetLeftView(ClsPointer<ClsView> view, bool flag, const ClsString& title,
                                   const ClsColour& colour)
{
    m_left.m_pView = view;
    m_left.m_flag = flag;
    if (!m_left.m_pButton.IsNull()) {
        m_left.m_pButton->SetTitle(title);
        m_left.m_pButton->SetColour(colour);
        m_left.m_pButton->SetArrow(ClsButtonView::eArrowBack, false);
        // A pane's button leads to that pane, so it is the one visible while the other pane is
        // shown.
        m_left.m_pButton->SetCallback(GetThis(), Operation(&ClsLeftRightView::ShowLeft));
    }
    if (view.IsNull())
        return;
    // A pane that is not shown waits outside the tree at the place its slide will start from;
    // ShowLeft adds it later.
    if (m_right_shown) {
        view->SetPosition(-Width() / 2, 0);
        return;
    }
    AddChild(view);
    view->SetPosition(0, 0);
    // Added after the view so that it lies above it. The left pane's own button is made
    // transparent, ready to fade in when ShowRight needs it.
    if (!m_right.m_pButton.IsNull())
        AddChild(m_right.m_pButton);
    if (!m_left.m_pButton.IsNull())
        m_left.m_pButton->SetAlpha(0);
    SetChanged(true);
}

void ClsLeftRightView::SetRightView(ClsPointer<ClsView> view, bool flag, const ClsString& title,
                                    const ClsColour& colour)
{
    m_right.m_pView = view;
    m_right.m_flag = flag;
    if (!m_right.m_pButton.IsNull()) {
        m_right.m_pButton->SetTitle(title);
        m_right.m_pButton->SetColour(colour);
        m_right.m_pButton->SetArrow(ClsButtonView::eArrowForward, true);
        m_right.m_pButton->SetCallback(GetThis(), Operation(&ClsLeftRightView::ShowRight));
    }
    if (view.IsNull())
        return;
    // The right pane waits a full width away, whereas the left one waits only half a width to its
    // side.
    if (!m_right_shown) {
        view->SetPosition(Width(), 0);
        return;
    }
    AddChild(view);
    view->SetPosition(0, 0);
    if (!m_left.m_pButton.IsNull())
        AddChild(m_left.m_pButton);
    if (!m_right.m_pButton.IsNull())
        m_right.m_pButton->SetAlpha(0);
    SetChanged(true);
}

bool ClsLeftRightView::ShowRight(ClsPointer<ClsView> /*sender*/)
{
    // Asking for the pane already shown, or switching while either view is missing, changes
    // nothing and still counts as handled.
    if (m_right_shown || m_left.m_pView.IsNull() || m_right.m_pView.IsNull())
        return true;
    AddChild(m_right.m_pView);
    if (!m_right.m_pButton.IsNull())
        m_right.m_pButton->SetAlpha(0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    if (!m_left.m_pButton.IsNull()) {
        AddChild(m_left.m_pButton);
        m_left.m_pButton->SetAlpha(1, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    }
    m_left.m_pView->SetPosition(-Width() / 2, 0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    m_right.m_pView->SetPosition(0, 0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    // OnMessage picks the pane to remove from this flag, so it has to name the new state before
    // the tick starts.
    m_right_shown = true;
    SetChanged(true);
    StartTick();
    return true;
}

bool ClsLeftRightView::ShowLeft(ClsPointer<ClsView> /*sender*/)
{
    if (!m_right_shown || m_left.m_pView.IsNull() || m_right.m_pView.IsNull())
        return true;
    // The left view goes below the right one, which then slides off above it and uncovers it.
    AddChild(m_left.m_pView, m_right.m_pView);
    if (!m_left.m_pButton.IsNull())
        m_left.m_pButton->SetAlpha(0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    if (!m_right.m_pButton.IsNull()) {
        AddChild(m_right.m_pButton);
        m_right.m_pButton->SetAlpha(1, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    }
    m_left.m_pView->SetPosition(0, 0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    m_right.m_pView->SetPosition(Width(), 0, animationSpeedMedium, AnimationExponentialInOut, 1.2);
    m_right_shown = false;
    SetChanged(true);
    StartTick();
    return true;
}

// Drops only the two buttons; the pane views stay where they are. The other methods test the
// buttons for null and keep working without them.
void ClsLeftRightView::Free()
{
    for (ClsLeftRightPane* pane : {&m_left, &m_right}) {
        if (!pane->m_pButton.IsNull())
            RemoveChild(pane->m_pButton);
        pane->m_pButton = ClsPointer<ClsButtonView>();
    }
}

void ClsLeftRightView::StartTick()
{
    StartTimer(m_timer, this);
}

bool ClsLeftRightView::OnResize(int width, int height)
{
    for (ClsLeftRightPane* pane : {&m_left, &m_right})
        if (!pane->m_pView.IsNull())
            pane->m_pView->SetSize(width, height);
    if (!m_right.m_pButton.IsNull())
        m_right.m_pButton->SetPosition(width - kHeaderWidth - kHeaderGap, kHeaderGap);
    // Both panes are put straight at their resting places for the new width. The left button needs
    // no move, since its distance is measured from the left edge.
    if (!m_left.m_pView.IsNull())
        m_left.m_pView->SetPosition(m_right_shown ? -width / 2 : 0, 0);
    if (!m_right.m_pView.IsNull())
        m_right.m_pView->SetPosition(m_right_shown ? 0 : width, 0);
    return true;
}

void ClsLeftRightView::OnMessage(int /*id*/, void* /*data*/)
{
    ClsPointer<ClsView> hidden = m_right_shown ? m_left.m_pView : m_right.m_pView;
    if (hidden.IsNull())
        return;
    // Only the pane going out of sight is watched. Until its slide has ended the timer keeps
    // running and nothing is removed.
    hidden->DoAnimation();
    if (!hidden->GetX().IsFinished())
        return;
    RemoveChild(hidden);
    // The button that has faded out belongs to the pane now shown, so it leaves the tree together
    // with the hidden view.
    ClsPointer<ClsButtonView> button = m_right_shown ? m_right.m_pButton : m_left.m_pButton;
    if (!button.IsNull())
        RemoveChild(button);
    m_timer.Stop();
    Tidy();
    // The covered pane still shows wherever the shown pane leaves its background undrawn (the playing
    // page's bottom strip) until the window is drawn again.
    SetChanged(true);
}
