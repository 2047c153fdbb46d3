// The Arrangements tab (see arrangementListView.h). Section 0 holds the two action rows, section 1 one row
// per arrangement, row i standing for m_arrangements[i].
#include "arrangementListView.h"

#include "arrangement.h"
#include "arrangementView.h"
#include "change.h"
#include "internalView.h"
#include "recordScreen.h"
#include "session.h"
#include "songLibrary.h"
#include "view/platform.h"
#include "viewHandles.h"
#include "widgets/messageView.h"

namespace {

// Fills the tab from the database and turns row selections into a new copy, a synchronisation or
// an open editor. ReloadAll builds the rows and m_arrangements in step, and OnRowSelected relies
// on that to turn a row index into a record. A ClsChange made by NewChange goes into each editor
// opened here, and when the editor closes OnPopView asks it whether the list must be rebuilt.
// Synchronise puts up the spinner and OnDataChange takes it down, so the two work as a pair.
ClsPointer<ClsTableTextRowView> ActionRow(const char* text)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->SetText(text);
    row->SetSelectable(true);
    return row;
}

}  // namespace

ClsArrangementListView::~ClsArrangementListView()
{
    // Members are destroyed before the base classes, so a handle left among the children would
    // refer to a spinner that no longer exists.
    if (IsSpinnerShown())
        RemoveChild(MemberHandle<ClsView>(m_spinner));
}

bool ClsArrangementListView::Init()
{
    EnsureHandle(*this);
    SetTitle("Arrangements");
    ReloadAll();
    // The chooser reports its choice to this view, which arrives in OnSongClicked.
    m_chooser.m_pTarget = this;
    m_spinner.Init();
    ClsTableView::Init();
    return true;
}

bool ClsArrangementListView::ReloadAll()
{
    RemoveAllRows();
    // Cleared along with the rows, since an old entry left in front would shift each row to the
    // wrong arrangement.
    m_arrangements.RemoveAll();
    ClsArrangementSimpleList list;
    list.SetInclude(false, true);
    list.Load(ClsDataCondition(), ClsDataCondition(), "Songs.title");

    AddSection();
    AddRow(ActionRow("Create New Arrangement..."));
    AddRow(ActionRow("Synchronize with cloud"));

    AddSection();
    AddHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false)));
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next) {
        const ClsPointer<ClsArrangementSimple>& arrangement = node->m_value;
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        // An arrangement without a song still gets its row, with an empty title, so that no index
        // is skipped.
        row->SetText(arrangement->m_pSong.IsNull() ? ClsString() : arrangement->m_pSong->title);
        row->SetDetailText(arrangement->name);
        row->SetIcon(1);
        row->SetSelectable(true);
        AddRow(row);
        // One entry per row, in the same order: row 3 of section 1 is m_arrangements[3].
        m_arrangements.Add(arrangement);
    }
    AddFooter(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(false, false)));
    FinishedRows();
    // Kept above the rebuilt rows.
    if (IsSpinnerShown()) {
        RemoveChild(MemberHandle<ClsView>(m_spinner));
        AddChild(MemberHandle<ClsView>(m_spinner));
    }
    return true;
}

bool ClsArrangementListView::OnRowSelected(unsigned long section, unsigned long row)
{
    if (section != 0) {
        // With two arrangements, rows 0 and 1 pass and row 2 is refused.
        if (row >= m_arrangements.GetCount())
            return false;
        // The list holds only the simple records, so the full arrangement is read by its id at the
        // moment it is opened.
        ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(m_arrangements[row]->m_id);
        if (arrangement.IsNull()) {
            ClsMessageView::Show("Error", "This arrangement could not be read from the database.");
            return true;
        }
        OpenEditor(arrangement, NewChange(*arrangement, 0));
        return true;
    }
    if (row == 0) {
        ClsStackView* stack = MainStack();
        if (stack == nullptr)
            return false;
        m_chooser.Init(false);
        stack->PopupView(MemberHandle<ClsStackableView>(m_chooser), GetThis().DynamicCast<ClsStackableView>());
        return true;
    }
    Synchronise();
    return true;
}

void ClsArrangementListView::Synchronise()
{
    // A dropped request (the player is busy, the network is down) brings no notification to end a spinner,
    // and signed out there is nothing to exchange: the spinner shows only for a synchronisation under way.
    const bool started = ClsDataManager::GetSingleton()->SyncChanges(false, true);
    // A request dropped while the network is up passes without a message.
    if (!started && !networkAvailable())
        ClsMessageView::Show("Network offline", "Please connect to internet and try again.");
    if (!started || ClsSession::GetCurrentSession()->idUser == 0)
        return;
    // A second request during a running synchronisation must not add the spinner twice.
    if (!IsSpinnerShown())
        AddChild(MemberHandle<ClsView>(m_spinner));
    SetChanged(true);
}

// Takes the id and user from the arrangement as they are at the call. For one not yet inserted the
// id is not known, so OnSongClicked sets idObject again after the insertion.
ClsPointer<ClsChange> ClsArrangementListView::NewChange(const ClsArrangement& arrangement, long long kind)
{
    ClsPointer<ClsChange> change(new ClsChange);
    change->change = kind;
    change->idTable = ClsChange::s_table_arrangements;
    change->idObject = arrangement.m_id;
    change->idUser = arrangement.idUser;
    return change;
}

void ClsArrangementListView::OpenEditor(ClsPointer<ClsArrangement> arrangement, const ClsPointer<ClsChange>& change)
{
    ClsPointer<ClsArrangementView> editor(new ClsArrangementView);
    editor->SetThis(editor);
    editor->Init(arrangement, change, false);
    if (ClsStackView* stack = ParentStack(*this))
        stack->PushView(editor.DynamicCast<ClsStackableView>(), GetThis().DynamicCast<ClsStackableView>());
}

bool ClsArrangementListView::OnSongClicked(ClsPointer<ClsArrangementSimple> chosen)
{
    if (!chosen.IsNull()) {
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement);
        // Set before NewChange, which copies the user into the change record.
        arrangement->idUser = ClsSession::GetCurrentSession()->idUser;
        ClsPointer<ClsArrangement> source = LoadFullArrangement(chosen->m_id);
        ClsPointer<ClsChange> change = NewChange(*arrangement, 1);
        // The copy is logged with its rows: a creation that is not logged never reaches the server.
        if (!source.IsNull() && change->SaveAndAdd(*arrangement, [&] {
                if (!arrangement->InsertCopy(*source))
                    return false;
                // The copy has its id only after InsertCopy, and the change must name it before it
                // is logged.
                change->idObject = arrangement->m_id;
                return true;
            }))
            OpenEditor(arrangement, change);
        else
            ClsMessageView::Show("Error", "Failed to insert arrangement.");
    }
    // The chooser closes on each path, also after a failure or without a choice. It lies on the
    // main stack, while the editor was pushed onto this tab's own.
    if (ClsStackView* stack = MainStack())
        stack->PopView(ClsPointer<ClsView>());
    return true;
}

bool ClsArrangementListView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    // Other views that return here, such as the chooser, fail the cast and need no rebuild.
    auto* editor = dynamic_cast<ClsArrangementView*>(popped.GetData());
    if (editor == nullptr || !editor->hasDataChanged())
        return true;
    ReloadAll();
    // A deleted arrangement takes its playlist items with it: an open playlist follows.
    TellEveryRecordScreen();
    ClsDataManager::GetSingleton()->SyncChanges(false, false);
    return true;
}

void ClsArrangementListView::OnDataChange()
{
    // The notification ends the wait even when nothing changed, so this comes before the early
    // return.
    if (IsSpinnerShown())
        RemoveChild(MemberHandle<ClsView>(m_spinner));
    if (ClsDataManager::GetSingleton()->NothingChanged())
        return;
    ReloadAll();
    // An open editor and section screen follow the arrangement as a synchronisation may have stored it.
    TellRecordScreens(*this);
}

bool ClsArrangementListView::OnResize(int width, int height)
{
    // Sized even while it is off the view, so that it fits when Synchronise next adds it.
    m_spinner.SetSize(width, height, 0, AnimationExponentialOut, 1.2);
    return ClsTableView::OnResize(width, height);
}
