// Reading a screen's record again and closing a screen whose record is gone (see recordScreen.h).
#include "recordScreen.h"

#include "internalView.h"
#include "recordset.h"
#include "songLibrary.h"
#include "widgets/messageView.h"

#include <algorithm>
#include <vector>

namespace {

// Brings a screen's record in line with its stored copy, and closes screens whose record is gone.
// Both Refresh functions go through RefreshRecord, which skips the read while the count in
// ClsStoredMark stands still and otherwise copies stored values into the same object. The rest
// walks the navigation stacks: StackHolding finds where a screen is, TellRecordScreens passes a
// change to the screens above one, and CloseGone pops a screen with those above it. CloseGone sets
// m_closing before it pops, so screens on their way out are not told of changes.
bool Holds(const ClsStackView* stack, const ClsView& view)
{
    if (stack == nullptr)
        return false;
    for (auto* node = stack->GetStack().GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value.m_pView.GetData() == &view)
            return true;
    return false;
}

// Brings record (an id of set's records) in line with the stored one, in place: eChanged when it took
// stored values, eGone when none is stored, eSame otherwise or when the database could not be read.
// Adopt runs after the stored values were copied in.
template <class T, class Set, class Adopt>
eStored RefreshRecord(T& record, ClsStoredMark& mark, Set& set, Adopt adopt)
{
    // A record with id 0 has no stored row yet and must not be reported as gone.
    if (record.m_id == 0 || mark.Unchanged())
        return eStored::eSame;
    ClsString where;
    where.Format("id = %lld", record.m_id);
    if (!set.Load(ClsDataCondition(where)))
        return eStored::eSame;
    const auto* found = set.Lookup(record.m_id);
    if (found == nullptr || found->m_value.IsNull())
        return eStored::eGone;
    // A failed load or a missing record returns before this, so the old mark stays and the next
    // call reads again.
    mark.Set();
    if (!(*found->m_value != record))
        return eStored::eSame;
    // Copied into the existing object, because the tab and the items editor may hold pointers to
    // the same one.
    record = *found->m_value;
    adopt();
    return eStored::eChanged;
}

}  // namespace

// The count covers every table, so an unrelated write also causes a read: with the mark at 40 and
// the count at 41, the record is loaded, found equal, and the mark moves to 41. A failure gives
// -1.
long long ClsStoredMark::Count()
{
    ClsRecordset recordset;
    long long count = -1;
    if (!recordset.PrepareKept("SELECT total_changes()") || !recordset.GetNextRow(true) || !recordset.GetColumn(0, count))
        return -1;
    return count;
}

void ClsStoredMark::Set() { m_count = Count(); }

// Without the first test, two failed counts would compare as -1 == -1 and pass for an unchanged
// database.
bool ClsStoredMark::Unchanged() const { return m_count >= 0 && Count() == m_count; }

eStored RefreshArrangement(ClsArrangement& arrangement, ClsStoredMark& mark)
{
    ClsArrangementSet set(false);
    set.setInclude(true, true);
    return RefreshRecord(arrangement, mark, set, [&] {
        // The slots came with the loaded copy, which goes now.
        arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
            slot.m_pArrangement = &arrangement;
            return true;
        });
    });
}

eStored RefreshPlaylist(ClsPlaylist& playlist, ClsStoredMark& mark)
{
    ClsPlaylistSet set;
    return RefreshRecord(playlist, mark, set, [] {});
}

// The parent is accepted only if its stack really lists the screen; otherwise the main panel and
// then the tabs are searched. A tab that is not a stack casts to null, for which Holds answers
// false.
ClsStackView* StackHolding(const ClsStackableView& screen)
{
    ClsStackView* parent = ParentStack(screen);
    if (Holds(parent, screen))
        return parent;
    ClsInternalView* main = ClsInternalView::s_pSingleton.GetData();
    if (main == nullptr)
        return nullptr;
    if (Holds(&main->m_panel, screen))
        return &main->m_panel;
    const ClsArray<ClsTabView::ClsTab>& tabs = main->m_data.Tabs().GetTabs();
    for (unsigned long i = 0; i < tabs.GetCount(); i++) {
        auto* stack = dynamic_cast<ClsStackView*>(tabs[i].m_pView.GetData());
        if (Holds(stack, screen))
            return stack;
    }
    return nullptr;
}

void TellRecordScreens(const ClsStackableView& owner)
{
    ClsStackView* stack = StackHolding(owner);
    if (stack == nullptr)
        return;
    // Copied first, because a screen told of the change may pop views and alter the list being
    // walked; the counted pointers keep the views alive meanwhile.
    std::vector<ClsPointer<ClsStackableView>> above;
    bool found = false;
    for (auto* node = stack->GetStack().GetHead(); node != nullptr; node = node->m_next) {
        // Tested before found is updated, so the owner itself is left out.
        if (found)
            above.push_back(node->m_value.m_pView);
        found |= node->m_value.m_pView.GetData() == &owner;
    }
    // A screen below may close those above it: each is told only while it is still stacked.
    for (const ClsPointer<ClsStackableView>& view : above) {
        auto* screen = dynamic_cast<ClsRecordScreen*>(view.GetData());
        if (screen != nullptr && !screen->IsClosing() && Holds(stack, *view))
            screen->OnStoredChange();
    }
}

// Starts from the bottom view of each tab's stack, so the views above it are told and the bottom
// one is not.
void TellEveryRecordScreen()
{
    ClsInternalView* main = ClsInternalView::s_pSingleton.GetData();
    if (main == nullptr)
        return;
    const ClsArray<ClsTabView::ClsTab>& tabs = main->m_data.Tabs().GetTabs();
    for (unsigned long i = 0; i < tabs.GetCount(); i++) {
        const auto* stack = dynamic_cast<const ClsStackView*>(tabs[i].m_pView.GetData());
        if (stack != nullptr && stack->GetStack().GetHead() != nullptr)
            TellRecordScreens(*stack->GetStack().GetHead()->m_value.m_pView);
    }
}

void ClsRecordScreen::CloseGone(ClsStackableView& screen, const char* message)
{
    m_closing = true;
    ClsMessageView::Show("Error", "%s", message);
    ClsStackView* stack = StackHolding(screen);
    if (stack == nullptr)
        return;
    ClsPointer<ClsStackableView> below;
    std::vector<ClsStackableView*> leaving;
    // The walk runs from the bottom up. For a tab, a playlist and a picture chooser, closing the
    // playlist makes the tab the view below and the other two the leaving ones.
    for (auto* node = stack->GetStack().GetHead(); node != nullptr; node = node->m_next) {
        ClsStackableView* view = node->m_value.m_pView.GetData();
        if (view == &screen || !leaving.empty())
            leaving.push_back(view);
        else
            below = node->m_value.m_pView;
    }
    // A screen at the bottom of its stack has nothing to return to and stays there, marked as
    // closing.
    if (below.IsNull())
        return;
    for (ClsStackableView* view : leaving)
        if (auto* record = dynamic_cast<ClsRecordScreen*>(view))
            record->m_closing = true;
    // What the leaving screens presented over the main window goes first, with whatever covers it.
    ClsStackView* main = MainStack();
    if (main != nullptr && main != stack) {
        ClsPointer<ClsStackableView> kept;
        for (auto* node = main->GetStack().GetHead(); node != nullptr; node = node->m_next) {
            if (std::find(leaving.begin(), leaving.end(), node->m_value.m_pParent) != leaving.end()) {
                // Popping to the view beneath the first one a leaving screen presented removes
                // that one and everything above it.
                if (!kept.IsNull())
                    main->PopToView(kept);
                break;
            }
            kept = node->m_value.m_pView;
        }
    }
    // Last, because the leaving list holds plain pointers and this pop may release the screens
    // they point to.
    stack->PopToView(below);
}
