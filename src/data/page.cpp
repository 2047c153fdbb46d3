// Lyric pages: storage, the line-end rule of the loaders and the Pages schema steps (see page.h).
#include "page.h"

#include <string>

// Stores the lyric pages shown over a state and brings their table through its schema steps. Both
// loaders run through QueryPages, which selects the columns of s_table, rewrites the line ends of
// each row and hands the page to a callback that adds it to the set or appends it to the list. The
// upgrade moves lyrics that once sat in States into pages of their own, then places those pages in
// time.
const ClsDataTable<ClsPage> ClsPage::s_table("Pages", {
    {"idState", &ClsPage::idState},
    {"idArrangementSection", &ClsPage::idArrangementSection, eFieldNullable},
    {"lyrics", &ClsPage::lyrics},
    {"offset", &ClsPage::offset},
});

namespace {

// The rows of a page query with their line ends normalised.
template <class Add>
bool QueryPages(const ClsDataCondition& where, const ClsString& order, Add add)
{
    return ClsDataRecords::Query<ClsPage>(ClsDataSelect(ClsPage::s_table.GetSelect(), where, order), where, 0,
                                          [&](const ClsPointer<ClsPage>& page) {
                                              // This happens before add(), so neither collection
                                              // ever receives raw line ends. Only the object
                                              // changes; the stored row keeps its old ends until
                                              // the page is saved.
                                              page->lyrics = ClsPage::NormaliseLineEnds(page->lyrics);
                                              add(page);
                                          });
}

// Gives each state whose old lyrics column is not empty one page with those lyrics at offset 0.
bool MovePageLyricsOutOfStates(ClsPointer<long long>& idCounter)
{
    // The states are collected first and the inner block closes the reading recordset, so no
    // SELECT is still open on the connection while the inserts run.
    ClsList<std::pair<long long, ClsString>> states;
    {
        ClsRecordset recordset;
        if (!recordset.Prepare("SELECT id, lyrics FROM States WHERE lyrics <> ''"))
            return false;
        while (recordset.GetNextRow(true)) {
            std::pair<long long, ClsString> state;
            recordset.GetColumn(0, state.first);
            recordset.GetColumn(1, state.second);
            states.AddTail(state);
        }
        // The loop ends the same way after the last row and on a read error. Without this test a
        // failed read would pass as a short result, and the remaining states would lose their
        // lyrics unnoticed.
        if (recordset.GetLastErrorCode() != 0)
            return false;
    }
    for (auto* node = states.GetHead(); node != nullptr; node = node->m_next) {
        // The new id comes from the class's own counter, which Upgrade passes in by reference.
        // Offset 0 is provisional: Upgrade corrects it once all the rows exist.
        long long id = 0;
        ClsRecordset recordset;
        if (!ClsDatabase::GetSingleton()->GenerateId("Pages", id, idCounter) ||
            !recordset.Prepare("INSERT INTO Pages(id, idState, idArrangement, lyrics, offset) VALUES(?, ?, NULL, ?, 0)") ||
            !recordset.Bind(0, id) || !recordset.Bind(1, node->m_value.first) || !recordset.Bind(2, node->m_value.second) ||
            !recordset.Execute(true))
            return false;
    }
    return true;
}

} // namespace

// Walks the bytes up to the terminator, so "a\r\nb\rc" becomes "a\nb\nc" and "\r\n\r\n" becomes
// two "\n". A plain "\n" is copied as it is.
ClsString ClsPage::NormaliseLineEnds(const ClsString& lyrics)
{
    std::string out;
    for (const char* p = lyrics; *p != 0; ++p) {
        if (*p == '\r') {
            out += '\n';
            // For a CR at the very end p[1] is the terminator, so looking ahead stays inside the
            // string.
            if (p[1] == '\n')
                ++p;
        } else if (strncmp(p, "\xE2\x80\xA8", 3) == 0) {   // U+2028 LINE SEPARATOR
            out += '\n';
            // Two steps here and one from the loop pass over the three bytes of U+2028.
            p += 2;
        } else {
            out += *p;
        }
    }
    return ClsString(out.data(), out.size());
}

bool ClsPageSet::Load(const ClsDataCondition& where)
{
    return QueryPages(where, ClsString(), [&](const ClsPointer<ClsPage>& page) { Add(page); });
}

bool ClsPageList::Load(const ClsDataCondition& where, const ClsString& order)
{
    return QueryPages(where, order, [&](const ClsPointer<ClsPage>& page) { AddTail(page); });
}

bool ClsPage::Upgrade(long from, long to)
{
    // Only single version steps do work; a wider one such as 5 to 7 changes nothing and still
    // returns true.
    if (to != from + 1)
        return true;
    switch (from) {
    case 5:
        // A page starts where its state's vocals track starts.
        return ClsDataExecute({"CREATE TABLE Pages (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,idArrangement "
                               "INTEGER NULL,lyrics TEXT NOT NULL,offset REAL NOT NULL,FOREIGN KEY(idState) "
                               "REFERENCES States(id),FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))"}) &&
               MovePageLyricsOutOfStates(s_idCounter) &&
               ClsDataExecute({"UPDATE pages SET offset = (SELECT offset FROM tracks WHERE idState = pages.idState "
                               "AND type = 3) WHERE EXISTS(SELECT offset FROM tracks WHERE idState = pages.idState "
                               "AND type = 3)"});
    case 9:
        // Rows already in the table get NULL in the new column and so count as default pages.
        // Pages tied to a whole arrangement are dropped, not converted.
        return ClsDataExecute({"ALTER TABLE Pages ADD idArrangementSection INTEGER NULL REFERENCES "
                               "ArrangementSections(id)",
                               "DELETE FROM Pages WHERE idArrangement IS NOT NULL"});
    default:
        return true;
    }
}
