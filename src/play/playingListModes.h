// Volume modes of the playing list and the pieces of its queue logic that need no table: the items that
// point at rows, the section a mode plays instead of the chosen one, and the fraction the progress bar of
// the playing row shows.
// Application loop thread only.
#pragma once

#include "arrangement.h"
#include "arrangementSection.h"
#include "pointer.h"
#include "state.h"

namespace playing {

// The volume mode of a queued section: the section itself, the song's talk-over section at the talk
// volume, or a softer version of the section.
enum eMode { Full = 0, Talk = 1, Soft = 2 };

// One position in the playing list; section and row both all-ones mean "none" (an emptied item keeps its
// mode).
struct Item {
    static constexpr unsigned long long s_none = ~0ULL;

    unsigned long long m_section = s_none;
    unsigned long long m_row = s_none;
    eMode m_mode = Full;
    long long m_time = 0;   // the player's section end on its clock (song time) when the row was lined up

    bool IsEmpty() const { return m_section == s_none && m_row == s_none; }
    void Empty(eMode mode) { *this = Item(); m_mode = mode; }
    // Same row played the same way; the time does not take part.
    bool SameRow(const Item& other) const
    {
        return m_section == other.m_section && m_row == other.m_row && m_mode == other.m_mode;
    }
};

// Replaces slot and section by what the mode plays instead and returns the section volume to set:
// Talk takes the first slot, else the first unused song section, whose name holds "Soft Break Down", at
// talkVolume (1.0 and nothing replaced when there is none); Soft takes the shortest-named slot, else
// unused section, whose name holds both "Soft" and the current section's name (nothing when that name
// holds "Soft" already); Full changes nothing. A replacing unused section empties the slot.
float TranslateSection(eMode mode, const ClsPointer<ClsArrangement>& arrangement,
                       ClsPointer<ClsArrangementSection>& slot, ClsPointer<ClsSection>& section,
                       double talkVolume);

// How far the playing section has come, within [0, 1] even when the player reports an end that is not
// after the start or a clock outside the section.
double ProgressFraction(long long current, long long start, long long end);

}   // namespace playing
