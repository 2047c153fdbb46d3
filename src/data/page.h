// Lyric pages (ClsPage, table Pages): the words shown from a time offset into one state. A page without
// an arrangement section is one of the song's default pages; a page naming an arrangement section stands
// in for the default page of its state in that one slot of that one arrangement. Lyrics hold their chords
// in the code form of chordUtilities.h. Both loaders turn every line end into a single "\n".
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsPage : public ClsDataObject<ClsPage> {
public:
    // Line ends as the lyric views expect them: a CR LF pair, a lone CR and U+2028 each become "\n".
    static ClsString NormaliseLineEnds(const ClsString& lyrics);
    static bool Upgrade(long from, long to);

    long long idState = 0;
    long long idArrangementSection = 0;   // 0 (NULL in the table) for a default page
    ClsString lyrics;
    double offset = 0.0;                  // seconds from the start of the state

    static const ClsDataTable<ClsPage> s_table;
};

// Pages by id.
class ClsPageSet : public ClsDataObjectSet<ClsPage> {
public:
    bool Load(const ClsDataCondition& where) override;
};

// Pages in the order of the order clause (a state's default pages by ascending offset).
class ClsPageList : public ClsDataObjectList<ClsPage> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};
