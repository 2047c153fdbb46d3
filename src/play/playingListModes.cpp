/*
 * Swaps the section about to play for another one according to the mode, and turns a position into
 * a progress fraction. TranslateSection picks the search by mode; the searches rewrite the
 * caller's slot and section in place and leave both alone when nothing matches. Sections placed in
 * the arrangement are searched before its unused ones. The returned float is talkVolume after a
 * talk match, otherwise 1.0.
 */
#include "playingListModes.h"

namespace playing {
namespace {

const char* const s_talk_name = "Soft Break Down";
const char* const s_soft_name = "Soft";

bool Holds(const ClsString& name, const ClsString& part) { return name.Find(part, false) >= 0; }

float TalkOver(const ClsArrangement& arrangement, ClsPointer<ClsArrangementSection>& slot,
           ClsPointer<ClsSection>& section, double talkVolume)
{
    const ClsString talk(s_talk_name);
    for (auto* node = arrangement.m_sections.GetHead(); node != nullptr; node = node->m_next) {
        ClsPointer<ClsArrangementSection>& candidate = node->m_value;
        if (candidate.IsNull() || candidate->m_pSection.IsNull() || !Holds(candidate->m_pSection->name, talk))
            continue;
        slot = candidate;
        section = candidate->m_pSection;
        return static_cast<float>(talkVolume);
    }
    for (auto* node = arrangement.m_unused_sections.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull() || !Holds(node->m_value->name, talk))
            continue;
        // An unused section has no place in the arrangement, so the slot is nulled rather than
        // left pointing at the previous section's place.
        slot = ClsPointer<ClsArrangementSection>();
        section = node->m_value;
        return static_cast<float>(talkVolume);
    }
    return 1.0f;
}

void Soften(const ClsArrangement& arrangement, ClsPointer<ClsArrangementSection>& slot,
            ClsPointer<ClsSection>& section)
{
    const ClsString current = section.IsNull() ? ClsString() : section->name;
    const ClsString soft(s_soft_name);
    if (Holds(current, soft))
        return;
    ClsPointer<ClsArrangementSection> bestSlot;
    ClsPointer<ClsSection> bestSection;
    unsigned long bestLength = 0;
    bool found = false;
    // Accepts a name holding both texts if it is strictly shorter than the best so far, so on
    // equal lengths the earlier one stays. For "Chorus", "Chorus Soft" (11) beats "Chorus Soft
    // Long" (16). Accepting updates the best length, so the caller must store the candidate at
    // once.
    auto consider = [&](const ClsString& name) {
        if (!Holds(name, soft) || !Holds(name, current) || (found && name.Length() >= bestLength))
            return false;
        found = true;
        bestLength = name.Length();
        return true;
    };
    for (auto* node = arrangement.m_sections.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull() && consider(node->m_value->name)) {
            bestSlot = node->m_value;
            bestSection = node->m_value->m_pSection;
        }
    }
    for (auto* node = arrangement.m_unused_sections.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull() && consider(node->m_value->name)) {
            bestSlot = ClsPointer<ClsArrangementSection>();
            bestSection = node->m_value;
        }
    }
    if (!found)
        return;
    slot = bestSlot;
    section = bestSection;
}

}   // namespace

float TranslateSection(eMode mode, const ClsPointer<ClsArrangement>& arrangement,
                       ClsPointer<ClsArrangementSection>& slot, ClsPointer<ClsSection>& section,
                       double talkVolume)
{
    if (arrangement.IsNull())
        return 1.0f;
    if (mode == Talk)
        return TalkOver(*arrangement, slot, section, talkVolume);
    if (mode == Soft)
        Soften(*arrangement, slot, section);
    return 1.0f;
}

double ProgressFraction(long long current, long long start, long long end)
{
    // An empty or reversed range counts as complete, which also avoids dividing by zero.
    if (end <= start)
        return 1.0;
    const double fraction = static_cast<double>(current - start) / static_cast<double>(end - start);
    // Clamps positions outside the range: with 100 to 300, 150 gives 0.25 and 350 gives 1.25,
    // returned as 1.0.
    return fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
}

}   // namespace playing
