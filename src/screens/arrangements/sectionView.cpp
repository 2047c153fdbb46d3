// One slot's screen and its lyric editor (see sectionView.h).
#include "sectionView.h"

#include "arrangement.h"
#include "chordUtilities.h"
#include "database.h"
#include "numeric.h"
#include "settingsRows.h"
#include "viewHandles.h"
#include "widgets/messageView.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

enum : unsigned long { eNameSection = 0, eLyricsSection = 1, eVocalsSection = 2, eResetSection = 3 };

const char* const s_slotFailure = "Failed to update Arrangement Section.";
const char* const s_arrangementGone = "This arrangement was deleted on another computer.";
const char* const s_slotGone = "This section was removed from the arrangement on another computer.";

// The song the slot's section belongs to, or null.
const ClsSong* SongOf(const ClsArrangementSection& slot)
{
    if (!slot.m_pSection.IsNull() && slot.m_pSection->song.Get() != nullptr)
        return slot.m_pSection->song.Get();
    const ClsArrangement* arrangement = slot.m_pArrangement.Get();
    return arrangement != nullptr && !arrangement->m_pSong.IsNull() ? arrangement->m_pSong.GetData() : nullptr;
}

// The states that can play the slot's section, by id.
ClsMap<long long, ClsPointer<ClsState>> StatesOf(const ClsArrangementSection& slot)
{
    ClsMap<long long, ClsPointer<ClsState>> states;
    if (!slot.m_pSection.IsNull())
        slot.m_pSection->getStates(states);
    return states;
}

// Where the state's own pages begin: the time a first typed page without a time of its own gets.
double FirstOwnStart(const ClsState& state)
{
    const auto* own = state.pages.GetHead();
    return own != nullptr ? own->m_value->offset : 0.0;
}

// The stored text of the state's pages in this slot: its own pages for the state, each after its start
// time, or else the state's default pages; "\n\n" between pages. The first page of all goes without its
// time when the page rule gives it that time anyway, which is how pages typed without times come back.
ClsString StateText(const ClsArrangementSection& slot, const ClsState& state)
{
    ClsString text;
    bool overridden = false;
    const auto* first = slot.m_overridden_pages.GetHead();
    for (const auto* node = first; node != nullptr; node = node->m_next) {
        const ClsPage& page = *node->m_value;
        if (page.idState != state.m_id)
            continue;
        if (overridden)
            text += "\n\n";
        if (node != first || page.offset != FirstOwnStart(state))
            text += "(" + StartTimeText(page.offset) + ")\n";
        text += page.lyrics;
        overridden = true;
    }
    if (overridden)
        return text;
    state.pages.ForEach([&](ClsPage& page) {
        if (!text.IsEmpty())
            text += "\n\n";
        text += page.lyrics;
        return true;
    });
    return text;
}

// Where a typed page without a start time of its own starts: at the song's page of the same place when
// the page count is the song's, otherwise after the lines before it in proportion to the state's length,
// counted from the song's first page. Without any lines there is no proportion: the first page's time.
double DefaultStart(const ClsState& state, unsigned long pieces, unsigned long k, unsigned long linesBefore,
                    unsigned long total)
{
    const auto* own = state.pages.GetHead();
    if (state.pages.GetCount() == pieces) {
        for (unsigned long i = 0; own != nullptr && i < k; ++i)
            own = own->m_next;
        return own != nullptr ? own->m_value->offset : 0.0;
    }
    const double first = FirstOwnStart(state);
    if (total == 0)
        return first;
    return static_cast<double>(linesBefore) * state.duration / static_cast<double>(total) + first;
}

// The arrangement's texts were built from the pages the slot had.
void ForgetLyrics(const ClsArrangementSection& slot)
{
    if (ClsArrangement* arrangement = slot.m_pArrangement.Get())
        arrangement->m_all_lyrics.RemoveAll();
}

// The pages in the order a load gives them, by start time: the player shows the last begun page of the
// list, and pages typed out of time order would otherwise show differently until the next start.
void SortAsLoaded(ClsPageList& pages)
{
    std::vector<ClsPointer<ClsPage>> sorted;
    for (auto* node = pages.GetHead(); node != nullptr; node = node->m_next)
        sorted.push_back(node->m_value);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClsPointer<ClsPage>& a, const ClsPointer<ClsPage>& b) {
        return a->offset < b->offset || (a->offset == b->offset && a->m_id < b->m_id);
    });
    pages.RemoveAll();
    for (const ClsPointer<ClsPage>& page : sorted)
        pages.AddTail(page);
}

// The slot of the arrangement with the id, or null.
ClsPointer<ClsArrangementSection> SlotOf(const ClsArrangement& arrangement, long long id)
{
    for (auto* node = arrangement.m_sections.GetHead(); node != nullptr; node = node->m_next)
        if (!node->m_value.IsNull() && node->m_value->m_id == id)
            return node->m_value;
    return ClsPointer<ClsArrangementSection>();
}

} // namespace

ClsString StartTimeText(double seconds)
{
    ClsString text;
    text.Format("%.3f", seconds);
    // Trailing zeros go, down to one decimal.
    const char* digits = text;
    const long point = text.Find(".", false);
    unsigned long length = text.Length();
    while (point >= 0 && length > static_cast<unsigned long>(point) + 2 && digits[length - 1] == '0')
        --length;
    return text.Left(length);
}

std::vector<ClsSectionView::TypedPage> TypedPages(const ClsString& edited, const ClsState& state)
{
    ClsList<ClsString> pieces;
    chordsToCodes(edited).Split("\n\n", pieces);
    std::vector<ClsSectionView::TypedPage> typed;
    std::vector<unsigned long> typedLines;
    unsigned long total = 0;
    for (auto* node = pieces.GetHead(); node != nullptr; node = node->m_next) {
        ClsSectionView::TypedPage piece;
        getOffsetAndLyrics(node->m_value, piece.lyrics, piece.given, piece.offset);
        // Nothing starts before its state does.
        piece.offset = std::max(piece.offset, 0.0);
        total += piece.lyrics.Count("\n");
        typedLines.push_back(node->m_value.Count("\n"));
        typed.push_back(piece);
    }
    unsigned long linesBefore = 0;
    for (unsigned long k = 0; k < typed.size(); ++k) {
        if (!typed[k].given)
            typed[k].offset = DefaultStart(state, typed.size(), k, linesBefore, total);
        linesBefore += typedLines[k];
    }
    return typed;
}

void getOffsetAndLyrics(const ClsString& page, ClsString& lyrics, bool& hasOffset, double& offset)
{
    hasOffset = false;
    offset = 0.0;
    lyrics = page;
    const long end = page.Find("\n", false);
    if (end < 0)
        return;
    const ClsString first = page.Left(static_cast<unsigned long>(end));
    double value = 0.0;
    // "(nan)" or "(inf)" reads as a number but names no time: a page can neither be stored nor reached there.
    if (ClsSscanf(first, "(%lf)", &value) != 1 || !std::isfinite(value))
        return;
    hasOffset = true;
    offset = value;
    lyrics = page.Mid(static_cast<unsigned long>(end) + 1);
}

// ---- the lyric editor ----

ClsLyricEditView::~ClsLyricEditView() { RemoveChild(MemberHandle<ClsView>(m_edit)); }

bool ClsLyricEditView::Init(const ClsString& text)
{
    m_given = text;
    ClsTableView::Init();
    m_edit.Init();
    m_edit.SetMultiline(true);
    m_edit.SetText(text);
    AddChild(MemberHandle<ClsView>(m_edit));
    return true;
}

bool ClsLyricEditView::OnResize(int width, int height)
{
    const int title = GetTitleHeight();
    m_edit.SetPosition(0, title);
    m_edit.SetSize(width, height - title);
    return ClsTableView::OnResize(width, height);
}

bool ClsLyricEditView::Free()
{
    RemoveChild(MemberHandle<ClsView>(m_edit));
    m_edit.Free();
    return ClsTableView::Free();
}

// ---- the slot's screen ----

bool ClsSectionView::Init(ClsPointer<ClsArrangementSection> slot, ClsPointer<ClsChange> change)
{
    m_pArrangementSection = slot;
    m_pChange = change;
    SetTitle(slot->m_pSection.IsNull() ? ClsString() : slot->m_pSection->name);
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsSectionView::ReloadAll()
{
    RemoveAllRows();
    ClsArrangementSection& slot = *m_pArrangementSection;
    const ClsString sectionName = slot.m_pSection.IsNull() ? ClsString() : slot.m_pSection->name;

    settingsRows::AddHeaderText(*this, "");
    ClsPointer<ClsTableEditRowView> name(new ClsTableEditRowView);
    name->SetText("Name");
    name->SetHintText(sectionName);
    name->SetEditText(slot.name);
    AddRow(name);

    AddSection();
    settingsRows::AddHeaderText(*this, "Lyrics");
    const bool chords = settingsRows::Read<long>("showChordsInternal", 0) != 0;
    const ClsSong* song = SongOf(slot);
    const bool sharps = song != nullptr && keyToSharp(song->key);
    const ClsMap<long long, ClsPointer<ClsState>> states = StatesOf(slot);
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node)) {
        const ClsPointer<ClsState>& state = node->m_value;
        const ClsString text = StateText(slot, *state);
        if (state->duration <= 3.0 && text.IsEmpty())
            continue;
        ClsPointer<ClsLyricsRow> row(new ClsLyricsRow);
        row->m_pState = state;
        row->m_editText = codesToChords(text, sharps);
        if (chords) {
            row->SetText(row->m_editText);
        } else {
            ClsString plain = stripChords(text);
            plain.Trim(true);
            row->SetText(plain);
        }
        row->SetIcon(1);
        row->SetSelectable(true);
        AddRow(row);
    }

    AddSection();
    settingsRows::AddHeaderText(*this, "Vocals");
    settingsRows::AddToggle(*this, "Play vocals for this section", 0, 100, {{"Off", true}, {"On", true}},
                            slot.playVocals ? 1 : 0);
    settingsRows::AddFooterText(*this, "If you change the lyrics you may need to prevent the original vocals from playing.");

    AddSection();
    settingsRows::AddHeaderText(*this, "");
    ClsPointer<ClsTableButtonRowView> reset(new ClsTableButtonRowView);
    reset->SetText("Reset back to original");
    reset->SetColour(ClsView::s_main_colour);
    AddRow(reset);
    return FinishedRows();
}

eStored ClsSectionView::Refresh()
{
    if (IsClosing())
        return eStored::eGone;
    ClsArrangement* arrangement = m_pArrangementSection->m_pArrangement.Get();
    // A slot shown without its stored arrangement has nothing to read again.
    if (arrangement == nullptr || m_pArrangementSection->m_id == 0)
        return eStored::eSame;
    if (RefreshArrangement(*arrangement, m_stored) == eStored::eGone) {
        CloseGone(*this, s_arrangementGone);
        return eStored::eGone;
    }
    // The arrangement editor below may have read it again already: the slot held here is then an old one.
    ClsPointer<ClsArrangementSection> stored = SlotOf(*arrangement, m_pArrangementSection->m_id);
    if (stored.IsNull()) {
        CloseGone(*this, s_slotGone);
        return eStored::eGone;
    }
    if (stored.GetData() == m_pArrangementSection.GetData())
        return eStored::eSame;
    m_pArrangementSection = stored;
    SetTitle(arrangementSectionName(m_pArrangementSection));
    return eStored::eChanged;
}

void ClsSectionView::OnStoredChange()
{
    if (Refresh() == eStored::eChanged)
        ReloadAll();
}

bool ClsSectionView::OnRowSelected(unsigned long section, unsigned long row)
{
    if (section == eLyricsSection)
        OpenEditor(row);
    else if (section == eResetSection)
        Reset();
    return true;
}

void ClsSectionView::OpenEditor(unsigned long row)
{
    const ClsLyricsRow* lyrics = settingsRows::RowAt<ClsLyricsRow>(*this, eLyricsSection, row);
    if (lyrics == nullptr)
        return;
    ClsPointer<ClsLyricEditView> editor(new ClsLyricEditView);
    editor->SetTitle(m_title.Text());
    editor->Init(lyrics->m_editText);
    if (settingsRows::Push(*this, editor))
        m_editedState = lyrics->m_pState->m_id;
}

void ClsSectionView::Reset()
{
    if (Refresh() == eStored::eGone)
        return;
    ClsArrangementSection& slot = *m_pArrangementSection;
    slot.name = ClsString();
    bool ok = true;
    const ClsMap<long long, ClsPointer<ClsState>> states = StatesOf(slot);
    for (auto* node = slot.m_overridden_pages.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        // A page whose row could not be deleted stays, so that the screen shows what is stored.
        if (states.Lookup(node->m_value->idState) != nullptr) {
            if (node->m_value->Delete())
                slot.m_overridden_pages.Remove(node);
            else
                ok = false;
        }
        node = next;
    }
    ForgetLyrics(slot);
    slot.playVocals = true;
    ok = slot.Update() && ok;
    if (ok)
        Log();
    else
        ClsMessageView::Show("Error", "%s", s_slotFailure);
    SetTitle(arrangementSectionName(m_pArrangementSection));
    ReloadAll();
    m_changed = true;
}

bool ClsSectionView::OnRowChanged(unsigned long section, unsigned long row)
{
    const ClsTableEditRowView* name =
        section == eNameSection ? settingsRows::RowAt<ClsTableEditRowView>(*this, section, row) : nullptr;
    const ClsTableToggleRowView* vocals =
        section == eVocalsSection ? settingsRows::RowAt<ClsTableToggleRowView>(*this, section, row) : nullptr;
    if (name == nullptr && vocals == nullptr)
        return true;
    // Read before the rows may be rebuilt from the slot as stored now.
    const ClsString text = name != nullptr ? name->GetEditText() : ClsString();
    const bool playVocals = vocals != nullptr && vocals->GetValue() == 1;
    const eStored state = Refresh();
    if (state == eStored::eGone)
        return true;
    ClsArrangementSection& slot = *m_pArrangementSection;
    if (name != nullptr)
        slot.name = text;
    else
        slot.playVocals = playVocals;
    if (slot.Update()) {
        Log();
        SetTitle(arrangementSectionName(m_pArrangementSection));
    } else {
        ClsMessageView::Show("Error", "%s", s_slotFailure);
    }
    m_changed = true;
    if (state == eStored::eChanged)
        ReloadAll();
    return true;
}

bool ClsSectionView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    ClsPointer<ClsLyricEditView> editor = popped.DynamicCast<ClsLyricEditView>();
    if (editor.IsNull() || IsClosing())
        return true;
    // Compared with what the editor was given: the row may show pages a synchronisation stored meanwhile.
    const ClsString edited = editor->GetText();
    if (edited == editor->GivenText())
        return true;
    // The slot as stored now, with the state the text was typed for, however the rows moved meanwhile.
    const eStored stored = Refresh();
    if (stored == eStored::eGone)
        return true;
    const ClsMap<long long, ClsPointer<ClsState>> states = StatesOf(*m_pArrangementSection);
    const auto* found = states.Lookup(m_editedState);
    if (found == nullptr) {
        ClsMessageView::Show("Error", "The edited lyrics were not stored: this part of the section was removed on "
                             "another computer.");
        ReloadAll();
        return true;
    }
    const ClsPointer<ClsState> state = found->m_value;
    const std::vector<TypedPage> typed = TypedPages(edited, *state);
    for (const TypedPage& page : typed) {
        // A page that starts once its state has ended would never show.
        if (!page.given || state->duration <= 0.0 || page.offset < state->duration)
            continue;
        ClsString message;
        message.Format("A page cannot start at %s seconds: this part of the section ends at %s seconds.",
                       static_cast<const char*>(StartTimeText(page.offset)),
                       static_cast<const char*>(StartTimeText(state->duration)));
        // The editor comes back with the text, unless every page of the stack is being closed.
        if (!settingsRows::Push(*this, editor))
            message += " The edited lyrics were not stored.";
        ClsMessageView::ShowText("Error", message);
        if (stored == eStored::eChanged)
            ReloadAll();
        return true;
    }
    if (StorePages(*state, typed))
        Log();
    else
        ClsMessageView::Show("Error", "Failed to store the edited lyrics.");
    m_changed = true;
    ReloadAll();
    return true;
}

void ClsSectionView::Log()
{
    // Stored but not logged, the edit would never reach the server.
    ClsArrangement* arrangement = m_pArrangementSection->m_pArrangement.Get();
    if (!m_pChange.IsNull() && arrangement != nullptr && !m_pChange->Add(*arrangement))
        ClsMessageView::Show("Error", "%s", s_slotFailure);
    m_stored.Set();
}

bool ClsSectionView::StorePages(const ClsState& state, const std::vector<TypedPage>& typed)
{
    ClsArrangementSection& slot = *m_pArrangementSection;
    // A slot that was never stored has no id for its pages to name: they would become the song's own.
    if (slot.m_id == 0)
        return false;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    ForgetLyrics(slot);
    bool ok = true;
    unsigned long k = 0;
    for (auto* node = slot.m_overridden_pages.GetHead(); ok && (node != nullptr || k < typed.size());) {
        if (node != nullptr && node->m_value->idState != state.m_id) {
            node = node->m_next;
        } else if (node != nullptr && k < typed.size()) {
            ClsPage& page = *node->m_value;
            page.lyrics = typed[k].lyrics;
            page.offset = typed[k].offset;
            ok = page.Update();
            node = node->m_next;
            ++k;
        } else if (k < typed.size()) {
            ClsPointer<ClsPage> page(new ClsPage);
            page->idArrangementSection = slot.m_id;
            page->idState = state.m_id;
            page->lyrics = typed[k].lyrics;
            page->offset = typed[k].offset;
            ok = page->Insert() && slot.m_overridden_pages.AddTail(page) != nullptr;
            ++k;
        } else {
            auto* next = node->m_next;
            ok = node->m_value->Delete();
            slot.m_overridden_pages.Remove(node);
            node = next;
        }
    }
    if (ClsDataEndTransaction(ok)) {
        SortAsLoaded(slot.m_overridden_pages);
        return true;
    }
    // Nothing of the edit was kept: the pages in memory become the stored ones again.
    ClsString where;
    where.Format("idArrangementSection = %lld", slot.m_id);
    ClsPageList stored;
    if (stored.Load(where, "offset"))
        slot.m_overridden_pages = stored;
    return false;
}
