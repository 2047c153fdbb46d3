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

// The stored text of the state's pages in this slot: its own pages for the state, each after its start
// time except the first page of all, or else the state's default pages; "\n\n" between pages.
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
        if (node != first) {
            ClsString start;
            start.Format("(%.1lf)\n", page.offset);
            text += start;
        }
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
    const double first = own != nullptr ? own->m_value->offset : 0.0;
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

} // namespace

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

bool ClsSectionView::Init(ClsPointer<ClsArrangementSection> slot)
{
    m_pArrangementSection = slot;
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
        m_editedRow = row;
}

void ClsSectionView::Reset()
{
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
    if (!ok)
        ClsMessageView::Show("Error", "%s", s_slotFailure);
    SetTitle(arrangementSectionName(m_pArrangementSection));
    ReloadAll();
    m_changed = true;
}

bool ClsSectionView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsArrangementSection& slot = *m_pArrangementSection;
    if (section == eNameSection) {
        const ClsTableEditRowView* name = settingsRows::RowAt<ClsTableEditRowView>(*this, section, row);
        if (name == nullptr)
            return true;
        slot.name = name->GetEditText();
        if (slot.Update())
            SetTitle(arrangementSectionName(m_pArrangementSection));
        else
            ClsMessageView::Show("Error", "%s", s_slotFailure);
        m_changed = true;
    } else if (section == eVocalsSection) {
        const ClsTableToggleRowView* vocals = settingsRows::RowAt<ClsTableToggleRowView>(*this, section, row);
        if (vocals == nullptr)
            return true;
        slot.playVocals = vocals->GetValue() == 1;
        if (!slot.Update())
            ClsMessageView::Show("Error", "%s", s_slotFailure);
        m_changed = true;
    }
    return true;
}

bool ClsSectionView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    ClsPointer<ClsLyricEditView> editor = popped.DynamicCast<ClsLyricEditView>();
    const ClsLyricsRow* row = settingsRows::RowAt<ClsLyricsRow>(*this, eLyricsSection, m_editedRow);
    if (editor.IsNull() || row == nullptr)
        return true;
    const ClsString edited = editor->GetText();
    if (edited != row->m_editText) {
        if (!StorePages(*row, edited))
            ClsMessageView::Show("Error", "Failed to store the edited lyrics.");
        m_changed = true;
    }
    ReloadAll();
    return true;
}

bool ClsSectionView::StorePages(const ClsLyricsRow& row, const ClsString& edited)
{
    ClsArrangementSection& slot = *m_pArrangementSection;
    const ClsState& state = *row.m_pState;
    // A slot that was never stored has no id for its pages to name: they would become the song's own.
    if (slot.m_id == 0)
        return false;
    ClsList<ClsString> pieces;
    chordsToCodes(edited).Split("\n\n", pieces);
    struct Piece {
        ClsString lyrics;
        double offset = 0.0;
        bool given = false;   // typed on its first line
    };
    std::vector<Piece> typed;
    std::vector<unsigned long> typedLines;
    unsigned long total = 0;
    for (auto* node = pieces.GetHead(); node != nullptr; node = node->m_next) {
        Piece piece;
        getOffsetAndLyrics(node->m_value, piece.lyrics, piece.given, piece.offset);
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
