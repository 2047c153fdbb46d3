// The song information page (see songInfoView.h).
#include "songInfoView.h"

#include "settings.h"
#include "songLibrary.h"

namespace {

// Shows one song as sections of text rows built from the arrangement the view holds. The two id
// forms load an arrangement and hand it to Init even when nothing was found, so a failed load
// leaves an empty page. Init stores the pointer and then calls ReloadAll, which reads from that
// member alone and can be repeated without a new load. PushFor wraps the same path for a caller
// that already sits in a stack view.
ClsPointer<ClsTableHeaderFooterView> Header(const ClsString& text)
{
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(true, false));
    if (!text.IsEmpty())
        header->SetText(text);
    return header;
}

ClsPointer<ClsTableRowView> TextRow(const ClsString& text, const ClsString& detail = ClsString())
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
    row->SetText(text);
    if (!detail.IsEmpty())
        row->SetDetailText(detail);
    return row;
}

// The first fact with a value whose name is one of names, or null.
const ClsSongFact* FirstFact(const ClsSong& song, std::initializer_list<const char*> names)
{
    // The song's order decides, not the order of names: if a "Theme" fact stands before a "Themes"
    // fact, the first is returned. The pointer leads into the song's own list and is good only
    // while that list is.
    for (auto* node = song.facts.GetHead(); node != nullptr; node = node->m_next) {
        const ClsSongFact& fact = *node->m_value;
        if (fact.value.IsEmpty())
            continue;
        for (const char* name : names) {
            if (fact.name == name)
                return &fact;
        }
    }
    return nullptr;
}

// Facts shown in the closing list: the description, themes, key and writers have their own rows.
bool IsOtherFact(const ClsSongFact& fact)
{
    if (fact.name == "Description")
        return false;
    // A match anywhere in the name counts, so "Theme" covers "Themes" as well.
    for (const char* part : {"Key", "Theme", "Writer"}) {
        if (fact.name.Find(part, false) >= 0)
            return false;
    }
    return true;
}

}  // namespace

bool ClsSongInfoView::Init(ClsPointer<ClsArrangement> arrangement)
{
    // Must be set before ReloadAll, which takes everything it shows from it.
    m_pArrangement = arrangement;
    SetTitle("Song");
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsSongInfoView::InitWithArrangement(long long idArrangement)
{
    ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(idArrangement);
    Init(arrangement);
    return !arrangement.IsNull();
}

bool ClsSongInfoView::InitWithSong(long long idSong)
{
    ClsPointer<ClsArrangement> arrangement = LoadDefaultArrangement(idSong);
    Init(arrangement);
    return !arrangement.IsNull();
}

bool ClsSongInfoView::PushFor(ClsStackableView& from, long long idArrangement)
{
    // Checked before the page is made, so a view outside a stack costs no database load.
    ClsStackView* stack = ParentStack(from);
    if (stack == nullptr || from.GetThis().IsNull())
        return false;
    ClsPointer<ClsSongInfoView> page(new ClsSongInfoView());
    page->SetThis(page);
    if (!page->InitWithArrangement(idArrangement))
        return false;
    return stack->PushView(page, from.GetThis().DynamicCast<ClsStackableView>());
}

bool ClsSongInfoView::ReloadAll()
{
    RemoveAllRows();
    if (m_pArrangement.IsNull() || m_pArrangement->m_pSong.IsNull())
        return FinishedRows();
    const ClsSong& song = *m_pArrangement->m_pSong;

    AddHeader(Header(ClsString()));
    AddRow(TextRow(song.title, song.subtitle));
    if (!song.composer.IsEmpty())
        AddRow(TextRow("Writers: " + song.composer));
    if (!song.key.IsEmpty())
        AddRow(TextRow("Key: " + song.key));

    if (const ClsSongFact* description = FirstFact(song, {"Description"})) {
        AddSection();
        AddHeader(Header(description->name));
        AddRow(TextRow(description->value));
    }
    if (const ClsSongFact* themes = FirstFact(song, {"Themes", "Theme"})) {
        AddSection();
        // A fixed title, since the fact found may be named "Theme" or "Themes".
        AddHeader(Header("Themes"));
        AddRow(TextRow(themes->value));
    }

    long chords = 0;
    ClsSettings::GetSingleton()->Get("showChordsInternal", chords);
    AddSection();
    AddHeader(Header("Lyrics"));
    AddRow(TextRow(m_pArrangement->GetLyrics(chords != 0)));

    AddSection();
    AddHeader(Header(ClsString()));
    for (auto* node = song.facts.GetHead(); node != nullptr; node = node->m_next) {
        const ClsSongFact& fact = *node->m_value;
        if (!IsOtherFact(fact))
            continue;
        // A nameless fact puts its value in the main text, where the row would otherwise be blank.
        AddRow(fact.name.IsEmpty() ? TextRow(fact.value) : TextRow(fact.name, fact.value));
    }

    AddSection();
    AddHeader(Header(ClsString()));
    return FinishedRows();
}
