// The display: coalesced input messages, list building on the application thread and the render loop.
// The render thread keeps the last list in m_next after drawing it, so an animation repaints only the dirty
// area its items reported; it then sleeps until the earliest item wants its next frame, or until woken.
#include "view/display.h"

#include "log.h"
#include "view/application.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

std::atomic<bool> ClsDisplay::s_modal {false};

namespace {
// Application thread only: an Invalidate running further up the stack repeats instead of nesting.
bool s_building = false;
bool s_rebuild = false;
// The displays with a size or shown state waiting for the dialog to close, and the messages kept for after
// it; s_modal is cleared under the lock.
std::mutex s_waiting_lock;
std::vector<ClsDisplay*> s_waiting;
struct KeptMessage {
    ClsMessageTarget* target;
    int id;
    bool operator==(const KeptMessage&) const = default;
};
std::vector<KeptMessage> s_kept;
// How long one wait for the application loop's queue lasts before the poster looks again whether a dialog
// has opened meanwhile and holds the queue, in ms.
constexpr int s_post_slice_ms = 20;

enum class ePost { ePosted, eModal, eFailed };

// Posts without waiting out a dialog: the queue's lock is awaited in slices, and between them the poster
// gives up (eModal) once a dialog is open, keeping the message in s_kept when keep is set. A dialog can open
// while a poster waits, when the handler that holds the queue is the one that starts it.
ePost PostOutsideDialog(ClsMessageTarget* target, int id, void* data, bool keep)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s_waiting_lock);
            if (ClsDisplay::IsModal()) {
                const KeptMessage message {target, id};
                if (keep && std::find(s_kept.begin(), s_kept.end(), message) == s_kept.end())
                    s_kept.push_back(message);
                return ePost::eModal;
            }
        }
        ClsApplication* application = ClsApplication::GetSingleton();
        if (application == nullptr)
            return ePost::eFailed;
        if (application->m_messageLoop.AddMessage(target, id, data, false, s_post_slice_ms))
            return ePost::ePosted;
    }
}
}  // namespace

void ClsDisplay::StopModal()
{
    std::lock_guard<std::mutex> lock(s_waiting_lock);
    s_modal = false;
    for (ClsDisplay* display : s_waiting)
        display->PostWaiting();
    s_waiting.clear();
    if (ClsApplication* application = ClsApplication::GetSingleton())
        for (const KeptMessage& message : s_kept)
            application->m_messageLoop.AddMessage(message.target, message.id, nullptr, false, 0);
    s_kept.clear();
}

bool ClsDisplay::PostUnlessModal(ClsMessageTarget* target, int id, void* data)
{
    return PostOutsideDialog(target, id, data, false) == ePost::ePosted;
}

bool ClsDisplay::PostAfterModal(ClsMessageTarget* target, int id)
{
    return PostOutsideDialog(target, id, nullptr, true) != ePost::eFailed;
}

void ClsDisplay::ForgetAfterModal(ClsMessageTarget* target)
{
    std::lock_guard<std::mutex> lock(s_waiting_lock);
    std::erase_if(s_kept, [target](const KeptMessage& message) { return message.target == target; });
}

bool ClsDisplay::WaitForDialog()
{
    std::lock_guard<std::mutex> lock(s_waiting_lock);
    if (!s_modal)
        return false;
    if (std::find(s_waiting.begin(), s_waiting.end(), this) == s_waiting.end())
        s_waiting.push_back(this);
    return true;
}

void ClsDisplay::PostWaiting()
{
    bool size = false;
    int show = -1;
    {
        ClsMutexLock lock(m_lock);
        size = std::exchange(m_size_waits, false);
        show = std::exchange(m_show_waits, -1);
        if (size && std::exchange(m_sizing, true))
            size = false;
    }
    // Straight to the loop: Post would take s_waiting_lock, which StopModal holds.
    ClsApplication* application = ClsApplication::GetSingleton();
    if (size && (application == nullptr
                 || !application->m_messageLoop.AddMessage(this, eDisplayResize, nullptr, false, 0))) {
        ClsMutexLock lock(m_lock);
        m_sizing = false;
    }
    if (show >= 0 && application != nullptr)
        application->m_messageLoop.AddMessage(this, eDisplayShow, show != 0 ? this : nullptr, false, 0);
}

void ClsDisplayThread::OnStartLoop()
{
    if (m_pTarget != nullptr)
        m_pTarget->OnStartLoop();
}

void ClsDisplayThread::OnWork()
{
    try {
        if (m_pTarget != nullptr)
            m_pTarget->Render();
    } catch (...) {
        Trace2("Display: a render failed");
    }
}

void ClsDisplayThread::OnEndLoop()
{
    if (m_pTarget != nullptr)
        m_pTarget->OnEndLoop();
    ClsFontDrawCache::Free();
}

ClsDisplay::ClsDisplay()
{
    m_thread.SetTarget(this);
}

ClsDisplay::~ClsDisplay()
{
    {
        std::lock_guard<std::mutex> lock(s_waiting_lock);
        std::erase(s_waiting, this);
    }
    ClsMessageTarget::Free();
    m_thread.Stop();
    delete m_next;
}

bool ClsDisplay::Init(ClsPointer<ClsDisplayView> view)
{
    {
        ClsMutexLock lock(m_lock);
        m_pView = view;
        if (!m_pView.IsNull())
            m_pView->SetDisplay(this);
    }
    return m_thread.Start(0);
}

void ClsDisplay::Free()
{
    // First no handler of this display runs or is to come: they use the root view without counting it.
    ClsMessageTarget::Free();
    ClsPointer<ClsDisplayView> view;
    {
        ClsMutexLock lock(m_lock);
        if (!m_pView.IsNull())
            m_pView->SetDisplay(nullptr);
        view = std::move(m_pView);
    }
    Wake();
    m_thread.Stop();
    view.Free();
}

bool ClsDisplay::Post(int id, void* data)
{
    return PostUnlessModal(this, id, data);
}

// The application loop holds its queue lock while a handler runs, and a handler takes m_lock: so every post
// here is made after m_lock is let go, and a coalescing flag set under the lock is cleared again when the
// post fails.
bool ClsDisplay::PostCoalesced(bool ClsDisplay::*pending, int id)
{
    if (Post(id, nullptr))
        return true;
    ClsMutexLock lock(m_lock);
    this->*pending = false;
    return false;
}

bool ClsDisplay::PostData(int id, void* data)
{
    if (data != nullptr && Post(id, data))
        return true;
    operator delete(data);
    return false;
}

bool ClsDisplay::SetSize(int width, int height, int scale, bool landscape)
{
    // Kept even while a dialog holds the application thread, and posted when it closes, so the display
    // works at the window's size from then on.
    {
        ClsMutexLock lock(m_lock);
        m_width = width;
        m_height = height;
        m_scale = scale;
        m_landscape = landscape;
    }
    // A post that fails because a dialog opened while it waited leaves the size to wait for the dialog too.
    do {
        {
            ClsMutexLock lock(m_lock);
            m_size_waits = true;
        }
        if (WaitForDialog())
            return true;
        {
            ClsMutexLock lock(m_lock);
            m_size_waits = false;
            if (std::exchange(m_sizing, true))
                return true;
        }
        if (PostCoalesced(&ClsDisplay::m_sizing, eDisplayResize))
            return true;
    } while (s_modal);
    return false;
}

bool ClsDisplay::MouseDown(int x, int y, long long ms)
{
    if (s_modal)
        return false;
    {
        ClsMutexLock lock(m_lock);
        m_move_last_time = ms;
        m_move_last_x = x;
        m_move_last_y = y;
        m_move_vel_x = m_move_vel_y = 0;
    }
    return PostData(eDisplayMouseDown, new (std::nothrow) PointData {x, y});
}

void ClsDisplay::Velocity(int x, int y, long long ms, float& vx, float& vy) const
{
    float new_x = m_move_vel_x, new_y = m_move_vel_y;
    if (ms > m_move_last_time) {
        float dt = float(ms - m_move_last_time);
        new_x = float(x - m_move_last_x) / dt;
        new_y = float(y - m_move_last_y) / dt;
    }
    if (m_move_vel_x != 0) {
        new_x = 0.75f * new_x + 0.25f * m_move_vel_x;
        new_y = 0.75f * new_y + 0.25f * m_move_vel_y;
    }
    vx = new_x;
    vy = new_y;
}

bool ClsDisplay::MouseMove(int x, int y, long long ms)
{
    if (s_modal)
        return false;
    {
        ClsMutexLock lock(m_lock);
        m_pointer_x = x;
        m_pointer_y = y;
        Velocity(x, y, ms, m_move_vel_x, m_move_vel_y);
        m_move_last_time = ms;
        m_move_last_x = x;
        m_move_last_y = y;
        if (std::exchange(m_pointer_moving, true))
            return true;
    }
    return PostCoalesced(&ClsDisplay::m_pointer_moving, eDisplayMouseMove);
}

bool ClsDisplay::MouseUp(int x, int y, long long ms)
{
    if (s_modal)
        return false;
    float vx = 0, vy = 0;
    {
        ClsMutexLock lock(m_lock);
        Velocity(x, y, ms, vx, vy);
        m_move_last_time = 0;
        m_move_last_x = m_move_last_y = 0;
        m_move_vel_x = m_move_vel_y = 0;
    }
    return PostData(eDisplayMouseUp, new (std::nothrow) ReleaseData {x, y, vx, vy});
}

bool ClsDisplay::Scroll(int x, int y, int delta)
{
    if (s_modal)
        return false;
    return PostData(eDisplayScroll, new (std::nothrow) ScrollData {x, y, delta});
}

bool ClsDisplay::CanClose()
{
    // The application thread is blocked in the dialog: closing now would wait on it in Exit until the dialog
    // happens to close, so the window stays open instead.
    if (s_modal)
        return false;
    ClsApplication* application = ClsApplication::GetSingleton();
    bool result = true;
    if (application != nullptr)
        application->m_messageLoop.WaitMessage(this, eDisplayCanClose, &result, false);
    return result;
}

ClsDisplayView* ClsDisplay::RootView() const
{
    ClsMutexLock lock(m_lock);
    return m_pView.GetData();
}

template <class Work>
bool ClsDisplay::Bracket(Work work)
{
    ClsDisplayView* view = RootView();
    if (view == nullptr)
        return false;
    view->Tidy();
    view->HoldChanges();
    bool result = work(*view);
    view->ReleaseChanges();
    view->Tidy();
    return result;
}

void ClsDisplay::OnMessage(int id, void* data)
{
    switch (id) {
    case eDisplayShow:
        if (ClsDisplayView* view = RootView())
            view->SetShow(data != nullptr);
        break;
    case eDisplayResize: {
        int width, height;
        bool landscape;
        {
            ClsMutexLock lock(m_lock);
            width = m_width, height = m_height, landscape = m_landscape;
            m_sizing = false;
        }
        Bracket([&](ClsDisplayView& view) {
            view.SetRotation(landscape);
            view.SetSize(width, height, 0, AnimationExponentialOut, 1.2);
            view.SetChanged(true);
            return true;
        });
        break;
    }
    case eDisplayMouseDown: {
        std::unique_ptr<PointData> point(static_cast<PointData*>(data));
        Bracket([&](ClsDisplayView& view) { return view.MouseDown(point->x, point->y); });
        break;
    }
    case eDisplayMouseMove: {
        int x, y;
        {
            ClsMutexLock lock(m_lock);
            x = m_pointer_x, y = m_pointer_y;
            m_pointer_moving = false;
        }
        ClsView::eCursor cursor = ClsView::eCursorArrow;
        Bracket([&](ClsDisplayView& view) {
            view.MouseMove(x, y);
            return view.SetCursor(x, y, cursor);
        });
        ClsMutexLock lock(m_lock);
        m_cursor = cursor;
        break;
    }
    case eDisplayMouseUp: {
        std::unique_ptr<ReleaseData> release(static_cast<ReleaseData*>(data));
        Bracket([&](ClsDisplayView& view) { return view.MouseUp(release->x, release->y, release->vx, release->vy); });
        break;
    }
    case eDisplayScroll: {
        std::unique_ptr<ScrollData> scroll(static_cast<ScrollData*>(data));
        Bracket([&](ClsDisplayView& view) { return view.Scroll(scroll->x, scroll->y, scroll->delta); });
        break;
    }
    case eDisplayCanClose: {
        ClsApplication* application = ClsApplication::GetSingleton();
        *static_cast<bool*>(data) = application == nullptr || application->canClose();
        break;
    }
    default:
        break;
    }
}

bool ClsDisplay::Invalidate()
{
    if (s_modal)
        return false;
    int width, height;
    ClsDisplayView* view;
    {
        ClsMutexLock lock(m_lock);
        width = m_width, height = m_height, view = m_pView.GetData();
    }
    if (width <= 0 || height <= 0 || view == nullptr)
        return true;
    s_rebuild = true;
    if (s_building)
        return true;
    s_building = true;
    do {
        s_rebuild = false;
        std::unique_ptr<ClsViewDraw> root = ClsViewDraw::Root(width, height);
        view->Draw(*root);
        {
            ClsMutexLock lock(m_lock);
            delete m_next;
            m_next = root.release();
            m_invalid = ClsRect(0, 0, width, height);
        }
        Wake();
    } while (s_rebuild);
    s_building = false;
    return true;
}

void ClsDisplay::Wake()
{
    m_frame.Signal(1);
    m_thread.Signal();
}

void ClsDisplay::WaitForFrame(int ms)
{
    m_frame.WaitTime(ms);
}

void ClsDisplay::OnPreRender(ClsSurface& surface, ClsRect& /*invalid*/)
{
    unsigned char* pixels;
    int x1, y1, x2, y2, scale;
    unsigned long stride;
    surface.Get(pixels, x1, y1, x2, y2, scale, stride);
    int width = (x2 - x1) * scale;
    int height = (y2 - y1) * scale;
    uint64_t count = uint64_t(width) * uint64_t(height);
    if (count != m_pixelsCount) {
        // A surface's own memory: a frame of a screen's size lies on huge pages, which every full-frame
        // fill and copy walks faster.
        m_pixels.Free();
        m_pixelsCount = 0;
        if (count > 0 && m_pixels.Alloc(width, height, 1, 0))
            m_pixelsCount = count;
    }
    if (m_pixels.Pixels() != nullptr)
        surface.Set(m_pixels.Pixels(), x1, y1, x2, y2, scale, (unsigned long)width * 4);
}

void ClsDisplay::Render()
{
    ClsDraw* list;
    ClsRect invalid;
    ClsSurface surface;
    bool hasView;
    {
        ClsMutexLock lock(m_lock);
        list = std::exchange(m_next, nullptr);
        invalid = m_invalid;
        surface.Set(nullptr, 0, 0, m_width, m_height, m_scale, (unsigned long)m_width * m_scale * 4);
        hasView = !m_pView.IsNull();
    }
    if (list == nullptr)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    list->Size(x, y, w, h);
    if (w != surface.X2() - surface.X1() || h != surface.Y2() - surface.Y1()) {
        delete list;
        return;
    }
    OnPreRender(surface, invalid);
    int next_ms = 0;
    ClsRect dirty;
    if (hasView && surface.Pixels() != nullptr)
        list->Draw(surface, 255, invalid, dirty, next_ms);
    Present(surface, invalid);
    {
        ClsMutexLock lock(m_lock);
        if (m_next != nullptr) {
            delete list;
            next_ms = -1;
        } else {
            m_next = list;
            m_invalid = dirty;
            // Items that ask for a frame as soon as possible are paced, not rendered flat out.
            if (next_ms != 0)
                next_ms = std::max(next_ms, s_frame_ms);
        }
    }
    if (next_ms > 0)
        WaitForFrame(next_ms);
    if (next_ms != 0)
        m_thread.Signal();
}

bool ClsDisplay::SetShow(bool show)
{
    // Kept while a dialog holds the application thread, as sizes are: a window placed meanwhile is shown or
    // hidden once the dialog closes.
    {
        ClsMutexLock lock(m_lock);
        if (m_pView.IsNull())
            return false;
    }
    do {
        {
            ClsMutexLock lock(m_lock);
            m_show_waits = show ? 1 : 0;
        }
        if (WaitForDialog())
            return true;
        {
            ClsMutexLock lock(m_lock);
            m_show_waits = -1;
        }
        if (Post(eDisplayShow, show ? this : nullptr))
            return true;
    } while (s_modal);
    return false;
}

bool ClsDisplay::shouldShow()
{
    if (s_modal)
        return false;
    ClsMutexLock lock(m_lock);
    return !m_pView.IsNull() && m_pView->m_shouldShow && m_pView->m_monitor != 0;
}

int ClsDisplay::getMonitor()
{
    if (s_modal)
        return 0;
    ClsMutexLock lock(m_lock);
    return m_pView.IsNull() ? 0 : m_pView->m_monitor;
}

bool ClsDisplay::isFullScreen()
{
    if (s_modal)
        return false;
    ClsMutexLock lock(m_lock);
    return !m_pView.IsNull() && m_pView->m_fullScreen;
}

int ClsDisplay::Scale()
{
    if (s_modal)
        return 1;
    ClsMutexLock lock(m_lock);
    return m_scale;
}

void ClsDisplay::GetSafeArea(int& top, int& bottom, int& left, int& right) const
{
    top = m_safe_area.top, bottom = m_safe_area.bottom, left = m_safe_area.left, right = m_safe_area.right;
}

void ClsDisplay::SetSafeArea(int top, int bottom, int left, int right)
{
    m_safe_area = SafeArea {top, bottom, left, right};
}

bool ClsDisplay::SetCursor(int /*x*/, int /*y*/, ClsView::eCursor& cursor)
{
    if (s_modal)
        return false;
    ClsMutexLock lock(m_lock);
    cursor = ClsView::eCursor(m_cursor);
    return true;
}

void ClsDisplay::Rerender()
{
    Wake();
}

void ClsDisplay::Pause()
{
    Wake();
    m_thread.Stop();
}

void ClsDisplay::Resume()
{
    m_thread.Start(0);
    m_thread.Signal();
}

int ClsDisplayView::scale() const
{
    if (m_pDisplay == nullptr)
        return 1;
    if (m_cached_scale == 0)
        m_cached_scale = m_pDisplay->Scale();
    return m_cached_scale != 0 ? m_cached_scale : 1;
}

bool ClsDisplayView::OnChange()
{
    return m_pDisplay != nullptr && m_pDisplay->Invalidate();
}

bool ClsDisplayView::OnShow(bool shown)
{
    if (m_pDisplay == nullptr)
        return true;
    m_pDisplay->OnShowView(shown);
    if (shown)
        m_pDisplay->Invalidate();
    return true;
}

void ClsDisplayView::ShowKeyboard(bool show)
{
    if (m_pDisplay != nullptr)
        m_pDisplay->OnShowKeyboard(show);
}

void ClsDisplayView::setShouldShow(bool show)
{
    if (std::exchange(m_shouldShow, show) != show && m_pDisplay != nullptr)
        m_pDisplay->OnShouldShow();
}

void ClsDisplayView::setMonitor(int monitor)
{
    if (std::exchange(m_monitor, monitor) != monitor && m_pDisplay != nullptr)
        m_pDisplay->OnSetMonitor();
}

void ClsDisplayView::setFullScreen(bool fullScreen)
{
    if (std::exchange(m_fullScreen, fullScreen) != fullScreen && m_pDisplay != nullptr)
        m_pDisplay->OnSetFullScreen();
}
