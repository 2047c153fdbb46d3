// The view tree: frames, children and modals, change propagation, the Draw walk and input dispatch
// (see view.h for who holds whom).
#include "view/view.h"

#include "draw/drawItems.h"
#include "utilities.h"
#include "view/focusView.h"
#include "view/platform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

ClsPointer<ClsView> ClsView::s_pDefaultModal;
ClsPointer<ClsView> ClsView::s_pClickView;
ClsPointer<ClsView> ClsView::s_pDragView;
bool ClsView::s_bDrag = false;

ClsColour ClsView::s_main_colour(210.0f, 0.7f, 1.0f);
ClsColour ClsView::s_text_colour(210.0f, 0.0f, 1.0f);
ClsColour ClsView::s_background_colour(30.0f, 0.1f, 0.15f);
ClsColour ClsView::s_modal_background_colour(30.0f, 0.1f, 0.3f);
ClsString ClsView::s_font_name("regular.ttf");
ClsString ClsView::s_bold_font_name("bold.ttf");
bool ClsView::s_use_rounded_corners = true;

namespace {

// Truncation toward zero; values beyond the int range give its ends and NaN gives 0, so no cast is undefined.
int Trunc(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

void Animate(ClsAnimatedValue& value, double target, int ms, AnimationType type, double base)
{
    if (ms > 0)
        value.AddAnimation(target, ms, type, base);
    else
        value.SetCurrentValue(target);
}

ClsView* FocusedView() { return ClsFocusView::s_pFocus.GetData(); }

}  // namespace

// Marks a walk over a view's lists, so that Tidy leaves their nodes linked until the walk is over.
class ClsViewWalk {
public:
    explicit ClsViewWalk(ClsView& view) : m_view(view) { ++m_view.m_walks; }
    ~ClsViewWalk() { --m_view.m_walks; }
    ClsViewWalk(const ClsViewWalk&) = delete;
    ClsViewWalk& operator=(const ClsViewWalk&) = delete;

    // Calls visit with a counted copy of each view in list (empty entries skipped), the front-most (last)
    // first when frontFirst, until visit answers true; answers whether one did.
    template <class Visit>
    static bool Each(ClsView& owner, ClsList<ClsPointer<ClsView>>& list, bool frontFirst, Visit visit)
    {
        ClsViewWalk walk(owner);
        auto* node = frontFirst ? list.GetTail() : list.GetHead();
        while (node != nullptr) {
            if (ClsPointer<ClsView> view = node->m_value) {
                if (visit(*view))
                    return true;
            }
            // The node is still linked (no sweep during a walk); one added beside it meanwhile is walked too.
            node = frontFirst ? node->m_prev : node->m_next;
        }
        return false;
    }

private:
    ClsView& m_view;
};

// The children of a long list (a table's rows) by their vertical span, so that a frame visits the rows in
// view rather than every row. An entry spans every place the child's running motion passes, so as the
// motion goes on the span only shrinks and the index stays a superset of what shows until something moves
// a child again, which Moved reports. Entries hold list nodes, which stay linked while the index is valid.
class ClsChildIndex {
public:
    using Node = ClsList<ClsPointer<ClsView>>::Node;

    uint64_t m_layout = ~uint64_t(0);  // the parent's m_layout it was built at

    void Build(const ClsList<ClsPointer<ClsView>>& children)
    {
        m_entries.clear();
        unsigned long order = 0;
        for (auto* node = children.GetHead(); node != nullptr; node = node->m_next, ++order) {
            if (!node->m_value)
                continue;
            const ClsView& child = *node->m_value;
            const double height = std::max(child.GetHeight().MaxValue(), 0.0);
            m_entries.push_back({std::floor(child.GetY().MinValue()),
                                 std::ceil(child.GetY().MaxValue() + height), order, node});
        }
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.top < b.top; });
        m_reach.resize(m_entries.size());
        double reach = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_reach[i] = reach = std::max(reach, m_entries[i].bottom);
    }

    // The nodes whose span meets the rows top to bottom (touching top counts), in list order.
    std::vector<Node*> Find(int top, int bottom) const
    {
        auto end = std::lower_bound(m_entries.begin(), m_entries.end(), double(bottom),
                                    [](const Entry& entry, double y) { return entry.top < y; });
        size_t first = std::lower_bound(m_reach.begin(), m_reach.end(), double(top)) - m_reach.begin();
        std::vector<const Entry*> found;
        for (auto entry = m_entries.begin() + long(std::min(first, m_entries.size())); entry < end; ++entry) {
            if (entry->bottom >= top)
                found.push_back(&*entry);
        }
        std::sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
        std::vector<Node*> nodes;
        for (const Entry* entry : found)
            nodes.push_back(entry->node);
        return nodes;
    }

private:
    struct Entry {
        double top;
        double bottom;
        unsigned long order;
        Node* node;
    };
    std::vector<Entry> m_entries;  // by top
    std::vector<double> m_reach;   // the largest bottom up to each entry
};

// A child's offset in its parent, after advancing its animations: the current position to the nearest point.
static void Offset(ClsView& child, int& x, int& y)
{
    child.DoAnimation();
    x = Round(child.GetX().CurrentValue());
    y = Round(child.GetY().CurrentValue());
}

ClsView::ClsView() { m_this.Attach(this); }

ClsView::~ClsView()
{
    m_hold = 1;
    LeaveParent(true);
    for (List* list : {&m_children, &m_modals}) {
        for (auto* node = list->GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value)
                node->m_value->m_pParent.Detach();
        }
        list->RemoveAll();
    }
    for (ClsPointer<ClsView>* handle : {&s_pDefaultModal, &s_pClickView, &s_pDragView}) {
        if (handle->GetData() == this)
            handle->Detach();
    }
    m_this.Detach();
}

int ClsView::scale() const { return m_pParent ? m_pParent->scale() : 1; }

bool ClsView::OnSetCursor(int, int, eCursor& cursor)
{
    cursor = eCursorArrow;
    return false;
}

void ClsView::SetThis(const ClsPointer<ClsView>& self) { ClsSetHandle(m_this, self); }

ClsPointer<ClsView> ClsView::Keep() const
{
    for (const ClsView* view = this; view != nullptr; view = view->m_pParent.GetData()) {
        if (view->m_this.GetCounter() != nullptr)
            return view->m_this;
    }
    return {};
}

bool ClsView::IsCovered() const
{
    for (const ClsView* view = this; view->m_pParent; view = view->m_pParent.GetData()) {
        const List& modals = view->m_pParent->m_modals;
        auto* node = modals.GetTail();
        while (node != nullptr && !node->m_value)
            node = node->m_prev;
        if (node != nullptr && node->m_value.GetData() != view)
            return true;
    }
    return false;
}

// ---- frame and opacity

void ClsView::SetAlpha(double alpha, int ms, AnimationType type, double base)
{
    if (alpha == m_alpha.FinalValue())
        return;
    Animate(m_alpha, alpha, ms, type, base);
}

void ClsView::Moved()
{
    if (ClsView* parent = m_pParent.GetData())
        ++parent->m_layout;
}

void ClsView::SetPosition(int x, int y, int ms, AnimationType type, double base)
{
    if (x == Trunc(m_x.FinalValue()) && y == Trunc(m_y.FinalValue()))
        return;
    Animate(m_x, x, ms, type, base);
    Animate(m_y, y, ms, type, base);
    Moved();
}

void ClsView::SetXPosition(int x, int ms, AnimationType type, double base)
{
    if (x != Trunc(m_x.FinalValue()))
        Animate(m_x, x, ms, type, base);
}

void ClsView::SetYPosition(int y, int ms, AnimationType type, double base)
{
    if (y == Trunc(m_y.FinalValue()))
        return;
    Animate(m_y, y, ms, type, base);
    Moved();
}

void ClsView::SetSize(int width, int height, int ms, AnimationType type, double base)
{
    if (width == Trunc(m_width.FinalValue()) && height == Trunc(m_height.FinalValue()))
        return;
    Animate(m_width, width, ms, type, base);
    Animate(m_height, height, ms, type, base);
    Moved();
    OnResize(width, height);
    ClsViewWalk::Each(*this, m_modals, false, [this](ClsView& modal) {
        Centre(modal);
        return false;
    });
}

void ClsView::DoAnimation()
{
    // Only moving values read the clock: a frame's walk passes every child of a long list.
    for (ClsAnimatedValue* value : {&m_alpha, &m_x, &m_y, &m_width, &m_height}) {
        if (!value->IsFinished())
            value->DoAnimation();
    }
}

void ClsView::Centre(ClsView& modal) const
{
    int x = (Trunc(m_width.FinalValue()) - Trunc(modal.m_width.FinalValue())) / 2;
    int y = (Trunc(m_height.FinalValue()) - Trunc(modal.m_height.FinalValue())) / 2;
    modal.SetPosition(x, y, 0, AnimationExponentialOut, 1.2);
}

bool ClsView::Contains(int x, int y) const
{
    return x >= 0 && y >= 0 && x < Trunc(m_width.FinalValue()) && y < Trunc(m_height.FinalValue());
}

// ---- tree

bool ClsView::AddChild(ClsPointer<ClsView> child, ClsPointer<ClsView> before)
{
    if (!child)
        return false;
    for (const ClsView* view = this; view != nullptr; view = view->m_pParent.GetData()) {
        if (view == child.GetData())
            return false;
    }
    for (const ClsView* view = child->m_pParent.GetData(); view != nullptr; view = view->m_pParent.GetData()) {
        if (view == this)
            return false;
    }
    child->SetThis(child);
    int scale = child->scale();
    List::Node* at = before ? m_children.Find(before) : nullptr;
    if (m_children.InsertBefore(at, child) == nullptr)
        return false;
    ++m_layout;
    child->LeaveParent(false);
    ClsSetHandle(child->m_pParent, m_this);
    if (child->scale() != scale)
        child->Rescale();
    child->SetShow(m_shown);
    return true;
}

bool ClsView::RemoveChild(ClsPointer<ClsView> child)
{
    List::Node* node = child ? m_children.Find(child) : nullptr;
    if (node == nullptr)
        return false;
    // The entry's own copy keeps the view until its parent handle is cleared, whatever handle the caller gave.
    ClsPointer<ClsView> kept = node->m_value;
    kept->SetShow(false);
    node->m_value.Free();
    kept->m_pParent.Detach();
    ++m_layout;
    return true;
}

void ClsView::RemoveAllChilds()
{
    ClsViewWalk::Each(*this, m_children, false, [](ClsView& child) {
        child.SetShow(false);
        child.m_pParent.Detach();
        return false;
    });
    for (auto* node = m_children.GetHead(); node != nullptr; node = node->m_next)
        node->m_value.Free();
    ++m_layout;
    Sweep(m_children);
    SetChanged(true);
}

void ClsView::LeaveParent(bool dying)
{
    ClsView* parent = m_pParent.GetData();
    if (parent == nullptr)
        return;
    // Found by address, without copying a handle: during destruction this view's counter is gone, and the
    // parent's entry cannot hold a count then.
    for (List* list : {&parent->m_children, &parent->m_modals}) {
        for (auto* node = list->GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value.GetData() != this)
                continue;
            if (list == &parent->m_children)
                SetShow(false);
            ++parent->m_layout;
            m_pParent.Detach();
            if (dying)
                node->m_value.Detach();
            else
                node->m_value.Free();
            if (list == &parent->m_modals && !parent->HasModal())
                parent->FadeDim(0);
            return;
        }
    }
    m_pParent.Detach();
}

void ClsView::SetShow(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    OnShow(shown);
    ClsViewWalk::Each(*this, m_children, false, [shown](ClsView& child) {
        child.SetShow(shown);
        return false;
    });
}

void ClsView::SetRotation(bool landscape)
{
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    OnRotate(landscape);
    ClsViewWalk::Each(*this, m_children, false, [landscape](ClsView& child) {
        child.SetRotation(landscape);
        return false;
    });
}

void ClsView::Rescale()
{
    OnRescale();
    ClsViewWalk::Each(*this, m_children, false, [](ClsView& child) {
        child.Rescale();
        return false;
    });
}

// ---- modals

ClsPointer<ClsView> ClsView::TopModal() const
{
    for (auto* node = m_modals.GetTail(); node != nullptr; node = node->m_prev) {
        if (node->m_value)
            return node->m_value;
    }
    return {};
}

void ClsView::FadeDim(double level) { m_dim.AddAnimation(level, animationSpeedMedium, AnimationExponentialOut, 1.2); }

void ClsView::PushModal(ClsPointer<ClsView> modal)
{
    if (!modal)
        return;
    // The modal's parent becomes this view, so this view or one of its ancestors would close a loop that
    // every upward walk follows for ever.
    for (const ClsView* view = this; view != nullptr; view = view->m_pParent.GetData()) {
        if (view == modal.GetData())
            return;
    }
    if (s_pDragView) {
        m_press_x = m_press_y = 0;
        s_pDragView.Free();
        s_bDrag = false;
    }
    modal->SetThis(modal);
    if (m_modals.AddTail(modal) == nullptr)
        return;
    ClsSetHandle(modal->m_pParent, m_this);
    Centre(*modal);
    FadeDim(128);
    SetChanged(true);
}

void ClsView::PopModal()
{
    auto* node = m_modals.GetTail();
    while (node != nullptr && !node->m_value)
        node = node->m_prev;
    if (node == nullptr) {
        Assert("false", "view.cpp", __LINE__);
    } else {
        ClsPointer<ClsView> modal = node->m_value;
        node->m_value.Free();
        modal->m_pParent.Detach();
        Sweep(m_modals);
    }
    if (!HasModal())
        FadeDim(0);
    SetChanged(true);
}

bool ClsView::RemoveModal(ClsPointer<ClsView> modal)
{
    List::Node* node = modal ? m_modals.Find(modal) : nullptr;
    if (node == nullptr)
        return false;
    ClsPointer<ClsView> kept = node->m_value;
    node->m_value.Free();
    kept->m_pParent.Detach();
    if (!HasModal())
        FadeDim(0);
    return true;
}

bool ClsView::CloseModal()
{
    ClsPointer<ClsView> self = Keep();
    ClsPointer<ClsView> parent = m_pParent;
    if (!parent || !parent->RemoveModal(m_this))
        return false;
    parent->SetChanged(true);
    return true;
}

// ---- changes

void ClsView::SetChanged(bool changed)
{
    if (!changed) {
        m_changed = false;
        return;
    }
    if (m_changed)
        return;
    m_changed = true;
    if (m_hold > 0)
        return;
    PassChange();
}

void ClsView::PassChange()
{
    if (ClsPointer<ClsView> parent = m_pParent)
        parent->SetChanged(true);
    else
        OnChange();
}

void ClsView::HoldChanges() { ++m_hold; }

void ClsView::ReleaseChanges()
{
    int before = m_hold;
    m_hold = std::max(0, m_hold - 1);
    if (before > 1 || !m_changed)
        return;
    PassChange();
    Tidy();
}

void ClsView::Sweep(List& list)
{
    if (m_walks > 0)
        return;
    for (auto* node = list.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        if (!node->m_value) {
            list.Remove(node);
            ++m_layout;
        }
        node = next;
    }
}

void ClsView::Tidy()
{
    Sweep(m_children);
    Sweep(m_modals);
    for (List* list : {&m_children, &m_modals}) {
        ClsViewWalk::Each(*this, *list, false, [](ClsView& view) {
            view.Tidy();
            return false;
        });
    }
}

void ClsView::ClearClick() { s_pClickView.Free(); }

// ---- drawing

void ClsView::Draw(ClsViewDraw& item)
{
    DrawIn(item, ClsRect(0, 0, Trunc(m_width.FinalValue()), Trunc(m_height.FinalValue())));
}

void ClsView::DrawIn(ClsViewDraw& item, const ClsRect& visible)
{
    m_visible = visible;
    m_changed = false;
    OnDraw(item);
    DrawChildren(item);
    OnDraw2(item);
    float hue = 0, saturation = 0, brightness = 0;
    s_main_colour.getHSB(hue, saturation, brightness);
    m_dim.DoAnimation();
    item.Add(new ClsRectDraw(ClsAnimatedValue(0.0, 0), 0, ClsAnimatedValue(Trunc(m_width.FinalValue()), 0),
                             Trunc(m_height.FinalValue()), ClsColour(hue, 0.5f, 0.2f), m_dim));
    ClsViewWalk::Each(*this, m_modals, false, [this, &item](ClsView& modal) {
        DrawChild(item, modal);
        return false;
    });
}

void ClsView::DrawChildren(ClsViewDraw& item)
{
    // Below this many children a walk over all of them costs less than keeping the index.
    constexpr unsigned long kIndexed = 64;
    if (m_children.GetCount() < kIndexed) {
        m_index.reset();
        ClsViewWalk::Each(*this, m_children, false, [this, &item](ClsView& child) {
            DrawChild(item, child);
            return false;
        });
        return;
    }
    if (!m_index)
        m_index = std::make_unique<ClsChildIndex>();
    if (m_index->m_layout != m_layout) {
        m_index->Build(m_children);
        m_index->m_layout = m_layout;
    }
    ClsViewWalk walk(*this);
    for (ClsChildIndex::Node* node : m_index->Find(m_visible.m_y1, m_visible.m_y2)) {
        if (ClsPointer<ClsView> child = node->m_value)
            DrawChild(item, *child);
    }
}

void ClsView::DrawChild(ClsViewDraw& item, ClsView& child)
{
    child.DoAnimation();
    if (child.m_alpha.CurrentValue() <= 0 && child.m_alpha.FinalValue() <= 0)
        return;
    // The child's own points that some place of its way from the current to the final frame puts inside
    // this view's visible area; its container clips it to its largest size on that way.
    // A child whose far edge touches the area's near edge counts, as one of no size does.
    auto span = [](const ClsAnimatedValue& position, const ClsAnimatedValue& size, int low, int high, int& from,
                   int& to) {
        int now = Round(position.CurrentValue());
        int end = Round(position.FinalValue());
        int extent = std::max(Trunc(size.CurrentValue()), Trunc(size.FinalValue()));
        from = std::max(0, low - std::max(now, end));
        to = std::max(from, std::min(extent, high - std::min(now, end)));
        return std::max(now, end) + extent >= low && std::min(now, end) < high;
    };
    ClsRect area;
    if (!span(child.m_x, child.m_width, m_visible.m_x1, m_visible.m_x2, area.m_x1, area.m_x2)
        || !span(child.m_y, child.m_height, m_visible.m_y1, m_visible.m_y2, area.m_y1, area.m_y2))
        return;
    auto container = std::make_unique<ClsViewDraw>(child.m_alpha, child.m_x, child.m_y, child.m_width, child.m_height);
    child.DrawIn(*container, area);
    item.Add(container.release());
}

// ---- input

void ClsView::Record(int x, int y)
{
    if (!s_pDragView && IsDraggable(x, y)) {
        s_pDragView = m_this;
        m_press_x = x;
        m_press_y = y;
    }
    if (!s_pClickView && IsClickable(x, y)) {
        s_pClickView = m_this;
        m_press_x = x;
        m_press_y = y;
    }
}

bool ClsView::MouseDown(int x, int y)
{
    bool root = !m_pParent;
    if (root) {
        // A press starts with no candidate left over from one whose release never reached it.
        s_bDrag = false;
        s_pClickView.Free();
        s_pDragView.Free();
    }
    bool taken = false;
    // A view fading out, or faded out and not yet taken from the tree, is on its way out of sight: a press
    // goes to what shows beneath it.
    if (Contains(x, y) && m_alpha.FinalValue() > 0) {
        auto offer = [x, y](ClsView& view) {
            int dx = 0, dy = 0;
            Offset(view, dx, dy);
            return view.MouseDown(x - dx, y - dy);
        };
        if (ClsPointer<ClsView> modal = TopModal())
            taken = offer(*modal);
        else
            taken = OnMouseDown(x, y) || ClsViewWalk::Each(*this, m_children, true, offer);
        if (!taken)
            Record(x, y);
    }
    if (!root)
        return taken;
    ClsView* noted = s_pClickView && s_pClickView.GetData() != FocusedView() ? FocusedView() : nullptr;
    if (s_pClickView && (!s_pDragView || s_pDragView == s_pClickView))
        taken = ClickAtPress(x, y);
    if (noted != nullptr && noted == FocusedView())
        ClsFocusView::ClearFocus();
    return taken;
}

bool ClsView::ClickAtPress(int x, int y)
{
    ClsPointer<ClsView> candidate = s_pClickView;
    std::vector<ClsPointer<ClsView>> kept;
    for (ClsView* view = candidate.GetData(); view != nullptr && view != this; view = view->m_pParent.GetData()) {
        x -= Trunc(view->m_x.CurrentValue());
        y -= Trunc(view->m_y.CurrentValue());
        if (ClsView* parent = view->m_pParent.GetData())
            kept.push_back(parent->m_this);
    }
    s_pClickView.Free();
    return candidate->OnClick(x, y);
}

bool ClsView::MouseMove(int x, int y)
{
    if (s_pDragView.GetData() == this) {
        int dx = x - m_press_x;
        int dy = y - m_press_y;
        if (std::abs(dx) > 5 || std::abs(dy) > 5 || !s_pClickView) {
            s_bDrag = true;
            OnDrag(x, y, dx, dy);
            s_pClickView.Free();
        }
        return false;
    }
    if (!s_pDragView) {
        if (Contains(x, y)) {
            if (hasPointer() && !m_hot) {
                m_hot = true;
                OnHot();
            }
            if (OnMouseMove(x, y))
                return true;
        } else {
            if (!m_hot)
                return false;
            m_hot = false;
            OnCool();
        }
    }
    auto offer = [x, y](ClsView& view) {
        int dx = 0, dy = 0;
        Offset(view, dx, dy);
        return view.MouseMove(x - dx, y - dy);
    };
    if (ClsPointer<ClsView> modal = TopModal())
        return offer(*modal);
    return ClsViewWalk::Each(*this, m_children, true, offer);
}

bool ClsView::MouseUp(int x, int y, float vx, float vy)
{
    bool root = !m_pParent;
    if (root && !s_bDrag && s_pClickView && s_pClickView.GetData() != FocusedView())
        ClsFocusView::ClearFocus();
    bool result = false;
    bool done = false;
    if (s_pDragView.GetData() == this) {
        m_press_x = m_press_y = 0;
        OnRelease(x, y, vx, vy);
        s_pDragView.Free();
    } else if (s_pClickView.GetData() == this) {
        result = Contains(x, y) && OnClick(x, y);
        s_pClickView.Free();
        done = result;
    }
    if (!done) {
        auto offer = [x, y, vx, vy](ClsView& view) {
            int dx = 0, dy = 0;
            Offset(view, dx, dy);
            return view.MouseUp(x - dx, y - dy, vx, vy);
        };
        if (ClsPointer<ClsView> modal = TopModal())
            result = offer(*modal);
        else
            result = OnMouseUp(x, y) || ClsViewWalk::Each(*this, m_children, true, offer);
    }
    if (root) {
        // The press is over even when a view in front took the release before the candidate heard it.
        s_bDrag = false;
        s_pClickView.Free();
        s_pDragView.Free();
    }
    return result;
}

bool ClsView::Scroll(int x, int y, int delta)
{
    if (!Contains(x, y))
        return false;
    auto offer = [x, y, delta](ClsView& view) {
        int dx = 0, dy = 0;
        Offset(view, dx, dy);
        return view.Scroll(x - dx, y - dy, delta);
    };
    if (ClsPointer<ClsView> modal = TopModal())
        return offer(*modal);
    return OnScroll(delta) || ClsViewWalk::Each(*this, m_children, true, offer);
}

bool ClsView::SetCursor(int x, int y, eCursor& cursor)
{
    if (!Contains(x, y))
        return false;
    if (ClsPointer<ClsView> modal = TopModal()) {
        int dx = 0, dy = 0;
        Offset(*modal, dx, dy);
        if (modal->SetCursor(x - dx, y - dy, cursor))
            return true;
    }
    if (OnSetCursor(x, y, cursor))
        return true;
    bool answered = false;
    ClsViewWalk::Each(*this, m_children, true, [x, y, &cursor, &answered](ClsView& child) {
        int dx = 0, dy = 0;
        Offset(child, dx, dy);
        if (!child.Contains(x - dx, y - dy))
            return false;
        answered = child.SetCursor(x - dx, y - dy, cursor);
        return child.GetAlpha().CurrentValue() == 1.0;
    });
    return answered;
}
