// What the player and the editors ask of an arrangement's slots: whether they play through on the song's
// section graph, the editor's insert, move, replace and delete (each rule judged by walking the edited
// copy), and the lyric texts (see arrangement.h).
#include "arrangement.h"

#include "chordUtilities.h"

namespace {

using SlotList = ClsList<ClsPointer<ClsArrangementSection>>;

// The node at index, or null past the end.
SlotList::Node* NodeAt(const SlotList& list, unsigned long index)
{
    SlotList::Node* node = list.GetHead();
    for (unsigned long i = 0; node != nullptr && i < index; ++i)
        node = node->m_next;
    return node;
}

// The edits by index, shared by the rules (on a copy) and the editor (on the slots themselves).
void InsertAt(SlotList& list, const ClsPointer<ClsArrangementSection>& slot, unsigned long position)
{
    list.InsertBefore(NodeAt(list, position), slot);
}

// Unlinks the slot at position into slot; false when position is past the end.
bool TakeAt(SlotList& list, unsigned long position, ClsPointer<ClsArrangementSection>& slot)
{
    SlotList::Node* node = NodeAt(list, position);
    if (node == nullptr)
        return false;
    slot = node->m_value;
    list.Remove(node);
    return true;
}

// False when from is past the end.
bool MoveAt(SlotList& list, unsigned long from, unsigned long to)
{
    ClsPointer<ClsArrangementSection> slot;
    if (!TakeAt(list, from, slot))
        return false;
    InsertAt(list, slot, to);
    return true;
}

// False when from is past the end, or (with the slot at from already gone) when to is past the end of
// the shortened list.
bool ReplaceAt(SlotList& list, unsigned long from, unsigned long to)
{
    ClsPointer<ClsArrangementSection> slot;
    if (!TakeAt(list, from, slot))
        return false;
    SlotList::Node* target = NodeAt(list, to);
    if (target == nullptr)
        return false;
    target->m_value = slot;
    return true;
}

bool DeleteAt(SlotList& list, unsigned long position) { return list.Remove(NodeAt(list, position)); }

// Removes every "\n\n" until none is left.
void CollapseBlankLines(ClsString& text)
{
    while (text.Find("\n\n", false) >= 0)
        text.Replace("\n\n", "\n");
}

// One page's lines for the plain lyrics: chords shown or removed, each line trimmed, no blank lines.
void AddPageText(const ClsString& lyrics, bool chords, bool sharps, ClsString& text)
{
    ClsString page = chords ? codesToChords(lyrics, sharps) : stripChords(lyrics);
    page.Trim(true);
    CollapseBlankLines(page);
    if (!page.IsEmpty() && page != "\n")
        text += page + "\n";
}

} // namespace

bool ClsArrangement::isValid(const ClsList<ClsPointer<ClsArrangementSection>>& list)
{
    if (m_pSong.IsNull())
        return false;
    ClsPointer<ClsState> state = m_pSong->StartState();
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull() || state.IsNull())
            return false;
        const ClsStateChain* chain = state->GetNextStatesForSection(node->m_value->m_pSection);
        if (chain == nullptr || chain->IsEmpty())
            return false;
        state = chain->GetTail()->m_value;
    }
    return !state.IsNull() && state->isEnd();
}

bool ClsArrangement::canInsertSection(ClsPointer<ClsArrangementSection> slot, unsigned long position)
{
    SlotList edited = m_sections;
    InsertAt(edited, slot, position);
    return isValid(edited);
}

bool ClsArrangement::canMoveSectionAtPosition(unsigned long position) const
{
    (void)position;
    return true;
}

bool ClsArrangement::canMoveSectionFromPosition(unsigned long from, unsigned long to)
{
    SlotList edited = m_sections;
    return MoveAt(edited, from, to) && isValid(edited);
}

bool ClsArrangement::canReplaceSectionFromPosition(unsigned long from, unsigned long to)
{
    SlotList edited = m_sections;
    return ReplaceAt(edited, from, to) && isValid(edited);
}

bool ClsArrangement::canDeleteSectionFromPosition(unsigned long position)
{
    SlotList edited = m_sections;
    return DeleteAt(edited, position) && isValid(edited);
}

void ClsArrangement::insertSection(ClsPointer<ClsArrangementSection> slot, unsigned long position)
{
    InsertAt(m_sections, slot, position);
    m_all_lyrics.RemoveAll();
}

void ClsArrangement::moveSectionFromPosition(unsigned long from, unsigned long to)
{
    MoveAt(m_sections, from, to);
    m_all_lyrics.RemoveAll();
}

void ClsArrangement::replaceSectionFromPosition(unsigned long from, unsigned long to)
{
    ReplaceAt(m_sections, from, to);
    m_all_lyrics.RemoveAll();
}

void ClsArrangement::deleteSectionFromPosition(unsigned long position)
{
    DeleteAt(m_sections, position);
    m_all_lyrics.RemoveAll();
}

ClsList<ClsString>& ClsArrangement::GetAllLyrics()
{
    if (!m_all_lyrics.IsEmpty())
        return m_all_lyrics;
    m_sections.ForEach([&](ClsArrangementSection& slot) {
        if (slot.m_pSection.IsNull())
            return true;
        ClsMap<long long, ClsPointer<ClsState>> states;
        slot.m_pSection->getStates(states);
        for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node)) {
            long long idState = node->m_key;
            bool overridden = false;
            slot.m_overridden_pages.ForEach([&](ClsPage& page) {
                if (page.idState == idState) {
                    m_all_lyrics.AddTail(page.lyrics);
                    overridden = true;
                }
                return true;
            });
            if (!overridden) {
                node->m_value->pages.ForEach([&](ClsPage& page) { return m_all_lyrics.AddTail(page.lyrics) != nullptr; });
            }
        }
        return true;
    });
    return m_all_lyrics;
}

ClsString ClsArrangement::GetLyrics(bool chords) const
{
    ClsString result;
    if (m_pSong.IsNull())
        return result;
    bool sharps = keyToSharp(m_pSong->key);
    ClsPointer<ClsState> state = m_pSong->StartState();
    m_sections.ForEach([&](ClsArrangementSection& slot) {
        const ClsStateChain* chain = state.IsNull() ? nullptr : state->GetNextStatesForSection(slot.m_pSection);
        if (chain != nullptr && !chain->IsEmpty())
            state = chain->GetTail()->m_value;
        else
            Trace("Get lyrics failed: %s %s\n", static_cast<const char*>(m_pSong->title),
                  state.IsNull() ? "" : static_cast<const char*>(state->name));
        if (state.IsNull())
            return true;

        ClsString text;
        bool overridden = false;
        slot.m_overridden_pages.ForEach([&](ClsPage& page) {
            if (page.idState == state->m_id) {
                overridden = true;
                AddPageText(page.lyrics, chords, sharps, text);
            }
            return true;
        });
        if (!overridden) {
            state->pages.ForEach([&](ClsPage& page) {
                AddPageText(page.lyrics, chords, sharps, text);
                return true;
            });
        }
        CollapseBlankLines(text);
        if (!text.IsEmpty() && text != "\n") {
            ClsString name = slot.m_pSection.IsNull() ? ClsString() : slot.m_pSection->name;
            result += "(" + name + ")\n" + text + "\n";
        }
        return true;
    });
    return result;
}
