/*
 * Table-driven checks of three pieces of the playing list: the choice of the section that sounds
 * in a given mode, the progress within a row, and the comparison and emptying of an item. The mode
 * checks build a small arrangement from plain strings, pick a slot by section name, and let
 * TranslateSection replace slot and section in place while it returns the volume. The other checks
 * pass plain numbers and need no arrangement.
 */
#include "playingListModes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

ClsPointer<ClsSection> Section(const char* name)
{
    ClsPointer<ClsSection> section(new ClsSection());
    section->name = name;
    return section;
}

// An arrangement whose slots play sections of the given names (a slot name after '|' is the slot's own)
// and whose unused song sections carry the other names.
ClsPointer<ClsArrangement> Arrangement(std::initializer_list<const char*> slots,
                                       std::initializer_list<const char*> unused)
{
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
    for (const char* text : slots) {
        // "Verse 2|Soft Verse" gives a slot named "Soft Verse" that plays section "Verse 2".
        // Without a bar, find returns npos, substr(0, npos) takes the whole text as the section
        // name, and the slot keeps its default name.
        const std::string whole(text);
        const auto bar = whole.find('|');
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
        slot->m_pSection = Section(whole.substr(0, bar).c_str());
        if (bar != std::string::npos)
            slot->name = whole.substr(bar + 1).c_str();
        arrangement->m_sections.AddTail(slot);
    }
    for (const char* name : unused)
        arrangement->m_unused_sections.AddTail(Section(name));
    return arrangement;
}

std::string Name(const ClsPointer<ClsSection>& section)
{
    // A null section becomes the text "(none)", so a mismatch shows up as a failed comparison
    // instead of a null access.
    return section.IsNull() ? std::string("(none)") : std::string(static_cast<const char*>(section->name));
}

struct TranslateCase {
    const char* what;
    playing::eMode mode;
    std::initializer_list<const char*> slots;
    std::initializer_list<const char*> unused;
    const char* chosen;        // section of the first slot of that name is the one chosen
    const char* expected;      // song section played instead
    // False where the replacement comes from the unused sections: no slot plays it, so the slot
    // must come back null.
    bool slotKept;             // the replacing section comes with a slot
    float volume;
};

TEST(PlayingListModes, TranslatesTalkAndSoft)
{
    // Soft candidates are matched by slot name but reported by section name: among "Soft Verse
    // long" (15 characters) and "Soft Verse" (10) the shorter wins, and the expected text is its
    // section, "Verse 3". "Soft Verse" and "Verse Soft" tie at 10, which is where the slot takes
    // precedence.
    const TranslateCase cases[] = {
        {"full keeps", playing::Full, {"Verse", "Soft Break Down 1"}, {}, "Verse", "Verse", true, 1.0f},
        {"talk takes the first slot", playing::Talk, {"Verse", "Soft Break Down 1", "Soft Break Down 2"}, {},
         "Verse", "Soft Break Down 1", true, 0.25f},
        {"talk falls back to an unused section", playing::Talk, {"Verse"}, {"Chorus", "Soft Break Down"},
         "Verse", "Soft Break Down", false, 0.25f},
        {"talk is case-sensitive and keeps the section at full volume", playing::Talk, {"Verse", "soft break down"},
         {}, "Verse", "Verse", true, 1.0f},
        {"soft on a soft section keeps it", playing::Soft, {"Soft Verse|Soft Verse", "Verse|Soft Verse x"}, {},
         "Soft Verse", "Soft Verse", true, 1.0f},
        {"soft takes the shortest slot name", playing::Soft, {"Verse", "Verse 2|Soft Verse long", "Verse 3|Soft Verse"},
         {}, "Verse", "Verse 3", true, 1.0f},
        {"soft: of equal lengths the slot wins over the unused section", playing::Soft, {"Verse", "Verse 2|Soft Verse"},
         {"Verse Soft"}, "Verse", "Verse 2", true, 1.0f},
        {"soft: a strictly shorter unused section wins", playing::Soft, {"Verse", "Verse 2|Soft Verse long"},
         {"Soft Verse"}, "Verse", "Soft Verse", false, 1.0f},
        {"soft without a candidate keeps", playing::Soft, {"Verse", "Chorus|Soft Chorus"}, {}, "Verse", "Verse",
         true, 1.0f},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClsPointer<ClsArrangement> arrangement = Arrangement(c.slots, c.unused);
        // The head is only a starting value; the loop replaces it with the first slot whose
        // section has the chosen name.
        ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
        for (auto* node = arrangement->m_sections.GetHead(); node != nullptr; node = node->m_next) {
            if (Name(node->m_value->m_pSection) == c.chosen) {
                slot = node->m_value;
                break;
            }
        }
        ClsPointer<ClsSection> section = slot->m_pSection;
        // The 0.25 is the talk volume. It comes back only where talk finds a break-down section;
        // the other cases expect 1.0.
        const float volume = playing::TranslateSection(c.mode, arrangement, slot, section, 0.25);
        EXPECT_EQ(Name(section), c.expected);
        EXPECT_EQ(!slot.IsNull(), c.slotKept);
        if (!slot.IsNull()) {
            EXPECT_EQ(Name(slot->m_pSection), c.expected);
        }
        EXPECT_FLOAT_EQ(volume, c.volume);
    }
}

TEST(PlayingListModes, ProgressStaysWithinTheRow)
{
    // 1500 in 1000 to 3000 is 500 / 2000 = 0.25. Times outside the row clamp to 0 or 1, and a row
    // of zero or negative length counts as complete, which avoids a division by zero.
    const struct {
        long long current, start, end;
        double fraction;
    } cases[] = {{1500, 1000, 3000, 0.25}, {500, 1000, 3000, 0.0}, {4000, 1000, 3000, 1.0},
                 {1000, 1000, 1000, 1.0}, {1000, 2000, 1000, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(playing::ProgressFraction(c.current, c.start, c.end), c.fraction)
            << c.current << " in [" << c.start << ", " << c.end << "]";
}

TEST(PlayingListModes, ItemsCompareRowAndModeAndKeepTheModeWhenEmptied)
{
    playing::Item item{2, 3, playing::Soft, 500};
    // The times differ (500 against 0) and the rows still match, so time is no part of the
    // comparison, while the mode is.
    EXPECT_TRUE(item.SameRow({2, 3, playing::Soft, 0}));
    EXPECT_FALSE(item.SameRow({2, 3, playing::Talk, 500}));
    item.Empty(playing::Talk);
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_EQ(item.m_mode, playing::Talk);
    EXPECT_EQ(item.m_time, 0);
}

}   // namespace
