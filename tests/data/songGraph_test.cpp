// Sections, states, regions, lyric pages and transitions on a real database whose tables come from their
// own schema steps: the chains the loader builds and the walk over them, the lyrics at a time, the state
// loader and its synchronisation, and the JSON the server exchanges.
#include "client.h"
#include "jsonParser.h"
#include "page.h"
#include "session.h"
#include "song.h"
#include "state.h"
#include "support.h"
#include "test_database.h"
#include "transition.h"

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {


// Tests the song graph from its rows up: states joined by transitions into chains, the sections
// those chains lead to, and the lyrics and regions each state carries. Most tests store rows with
// AddState and AddTransition, put them together with LoadSong and then walk or query the result;
// others go through Sync or JSON. UpgradeSongTables moves the five classes forward one version at
// a time and stops at the first failure, so a test can halt at an old version, add rows in the old
// form and go on.
bool UpgradeSongTables(long from, long to)
{
    for (long v = from; v < to; ++v) {
        if (!ClsSection::Upgrade(v, v + 1) || !ClsState::Upgrade(v, v + 1) || !ClsRegion::Upgrade(v, v + 1) ||
            !ClsPage::Upgrade(v, v + 1) || !ClsTransition::Upgrade(v, v + 1))
            return false;
    }
    return true;
}

ClsJson Parse(const char* text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    // A text that does not parse marks the test as failed, but the value is still returned and the
    // caller goes on with it.
    EXPECT_TRUE(parser.Parse(text, json, error)) << text;
    return json;
}

using Pages = std::vector<std::pair<double, const char*>>;

// Server mode and an old installation for one scope.
struct OldServerClient {
    OldServerClient(long build, long database)
    {
        ClsDataObjectBase::setServer(true);
        // The client and session are shared by everything that runs, so the values set here reach
        // ToJson without being passed to it.
        ClsClient::GetCurrentClient()->buildVersion = build;
        ClsClient::GetCurrentClient()->databaseVersion = database;
        ClsSession::GetCurrentSession()->idUser = 5;
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit server
    // mode or the old build number.
    ~OldServerClient()
    {
        ClsDataObjectBase::setServer(false);
        ClsClient::SetCurrentClient(0);
        ClsSession::SetCurrentSession(ClsSession());
    }
};

class SongGraphTest : public ::testing::Test {
protected:
    // Sections of the sample song.
    static constexpr long long s_verse = 10, s_chorus = 11, s_end = 12;

    SongGraphTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        db.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY,vlmID INTEGER NOT NULL,productID TEXT NOT NULL,"
               "directory TEXT NOT NULL,title TEXT NOT NULL,subtitle TEXT NOT NULL,version INTEGER NOT NULL)");
        // An id column is enough here, since these tests need the two tables only as something to
        // refer to.
        db.Run("CREATE TABLE Arrangements (id INTEGER PRIMARY KEY)");
        db.Run("CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY)");
        EXPECT_TRUE(UpgradeSongTables(0, 69));
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        db.Run("INSERT INTO Songs VALUES(1, 100, 'amazing', 'amazing', 'Amazing Grace', '', 1)");
        // The arrangement section that the pages with an owner of their own refer to by id 50.
        db.Run("INSERT INTO ArrangementSections VALUES(50)");
        // The first pair fixes the element type, and the plain braces after it take that type
        // over.
        for (auto [id, name] : {std::pair{s_verse, "Verse"}, {s_chorus, "Chorus"}, {s_end, "End"}}) {
            ClsSection section;
            section.m_id = id;
            section.idSong = 1;
            section.name = name;
            // Ids 10, 11 and 12 give the positions 0, 1 and 2.
            section.sequence = id - s_verse;
            EXPECT_TRUE(section.Insert());
        }
    }

    // Stores a state of 8 seconds with one region, whose file is named after the state, and the
    // pages in the order given. Insert writes the children along with the state, so they need no
    // state id here.
    static void AddState(long long id, const char* name, const Pages& pages = {})
    {
        ClsState state;
        state.m_id = id;
        state.idSong = 1;
        state.name = name;
        state.duration = 8.0;
        ClsPointer<ClsRegion> region(new ClsRegion);
        region->filename.Format("%s.ogg", name);
        state.regions.Add(region);
        for (auto [offset, lyrics] : pages) {
            ClsPointer<ClsPage> page(new ClsPage);
            page->offset = offset;
            page->lyrics = lyrics;
            state.pages.AddTail(page);
        }
        EXPECT_TRUE(state.Insert()) << name;
    }

    // Says that whoever leaves the state from for toSection plays state at place sequence. Several
    // transitions with the same from and toSection together form one chain.
    static void AddTransition(long long id, long long from, long long toSection, long long state, long long sequence)
    {
        ClsTransition transition;
        transition.m_id = id;
        transition.fromState = from;
        transition.toSection = toSection;
        transition.state = state;
        transition.sequence = sequence;
        EXPECT_TRUE(transition.Insert());
    }

    // The song's states and sections as the song loader puts them together.
    static void LoadSong(ClsSong& song, ClsSectionList& sections)
    {
        // The states have to be there first, because AddToChain looks up both ends of a transition
        // among them.
        ASSERT_TRUE(song.states.Load(ClsDataCondition()));
        ClsTransitionList transitions;
        // Each transition is added behind the earlier ones of its chain, so the order by sequence
        // asked for here becomes the order of play.
        ASSERT_TRUE(transitions.Load(ClsDataCondition(), "sequence"));
        transitions.ForEach([&](ClsTransition& transition) { return transition.AddToChain(song.states); });
        // Can run only when all chains are complete: a state's section follows from being the last
        // of a chain, and a chain still growing has a different last state.
        song.states.SetSectionIds();
        song.states.ForEach([&](ClsState& state) {
            state.song = &song;
            return true;
        });
        ASSERT_TRUE(sections.Load(ClsDataCondition(), "sequence"));
        sections.ForEach([&](ClsSection& section) {
            section.song = &song;
            return true;
        });
    }

    static ClsPointer<ClsSection> Section(const ClsSectionList& sections, long long id)
    {
        for (auto* node = sections.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->m_id == id)
                return node->m_value;
        }
        // An unknown id gives an empty pointer, so callers that dereference the result must ask
        // for a section that was loaded.
        return ClsPointer<ClsSection>();
    }

    // The id must be among the loaded states, as the result of Lookup is dereferenced without a
    // test. The reference points into the song's own set, so changes show there.
    static ClsState& State(const ClsSong& song, long long id) { return *song.states.Lookup(id)->m_value; }

    // A missing chain and an empty one both give an empty vector; tests that must tell them apart
    // look at the pointer itself.
    static std::vector<long long> Ids(const ClsStateChain* chain)
    {
        std::vector<long long> ids;
        for (auto* node = chain != nullptr ? chain->GetHead() : nullptr; node != nullptr; node = node->m_next)
            ids.push_back(node->m_value->m_id);
        return ids;
    }

    long long Count(const char* sql)
    {
        ClsRecordset recordset;
        // Remains -1 if no value is read, which keeps a failed query apart from a count of 0.
        long long count = -1;
        EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
        return count;
    }

    // Collects the first column of all rows in the order of the query, so a comparison with
    // several values needs an ORDER BY.
    std::vector<std::string> Column(const char* sql)
    {
        std::vector<std::string> values;
        ClsRecordset recordset;
        EXPECT_TRUE(recordset.Prepare(sql)) << sql;
        while (recordset.GetNextRow(true)) {
            ClsString value;
            recordset.GetColumn(0, value);
            values.push_back(Text(value));
        }
        return values;
    }

    TestDatabase db;
    LogCapture log;
};

} // namespace

TEST_F(SongGraphTest, ChainFollowsSequenceNotRowOrder)
{
    AddState(1, "S0");
    AddState(2, "A");
    AddState(3, "B");
    // The first row has place 2 and the second place 1: by row order the chain would be 2, 3, by
    // sequence it is 3, 2.
    AddTransition(1, 1, s_chorus, 2, 2);
    AddTransition(2, 1, s_chorus, 3, 1);
    ClsSong song;
    ClsSectionList sections;
    LoadSong(song, sections);

    ClsState& start = State(song, 1);
    EXPECT_EQ(Ids(start.GetNextStatesForSection(Section(sections, s_chorus))), (std::vector<long long>{3, 2}));
    EXPECT_EQ(State(song, 2).idSection, s_chorus);   // the chain's last state is in the chorus
    // B stands inside the chain and ends none, so it belongs to no section.
    EXPECT_EQ(State(song, 3).idSection, 0);
    EXPECT_FALSE(start.isEnd());
    EXPECT_TRUE(State(song, 2).isEnd());
    // No section and a section without a chain both give a null pointer, not an empty chain.
    EXPECT_EQ(start.GetNextStatesForSection(ClsPointer<ClsSection>()), nullptr);
    EXPECT_EQ(start.GetNextStatesForSection(Section(sections, s_verse)), nullptr);

    ClsTransition dangling;
    dangling.fromState = 1;
    dangling.toSection = s_verse;
    // State 99 was never loaded, so the transition is refused.
    dangling.state = 99;
    EXPECT_FALSE(dangling.AddToChain(song.states));
    // Counts target sections, not transitions: the two rows to the chorus make one entry, and the
    // refused one left no empty chain for the verse.
    EXPECT_EQ(start.transitions.GetCount(), 1u);
}

TEST_F(SongGraphTest, WalkRepeatsASelfLoopAndSectionsKnowTheirStates)
{
    AddState(1, "S0");
    AddState(2, "A", {{0.0, "Amazing grace"}, {6.0, "how sweet the sound"}});
    AddState(3, "B");
    AddState(4, "C", {{0.0, "That saved a wretch"}});
    AddState(5, "E", {{0.0, "Amen"}, {4.0, "Amen again"}});
    // From S0 the chorus is reached through B and then A, so A is the one that ends the chain and
    // has the onward transitions.
    AddTransition(1, 1, s_chorus, 3, 1);
    AddTransition(2, 1, s_chorus, 2, 2);
    AddTransition(3, 2, s_chorus, 2, 1);   // A repeats the chorus by itself
    AddTransition(4, 2, s_end, 4, 1);
    AddTransition(5, 2, s_end, 5, 2);
    ClsSong song;
    ClsSectionList sections;
    LoadSong(song, sections);
    ClsPointer<ClsSection> chorus = Section(sections, s_chorus);
    ClsPointer<ClsSection> end = Section(sections, s_end);

    // Chorus, chorus, chorus, end.
    std::vector<long long> played;
    ClsState* current = &State(song, 1);
    // Traced: S0 gives 3, 2; A at the tail gives 2 twice through its own loop; then A's chain to
    // the end gives 4, 5.
    for (const ClsPointer<ClsSection>& next : {chorus, chorus, chorus, end}) {
        const ClsStateChain* chain = current->GetNextStatesForSection(next);
        ASSERT_NE(chain, nullptr);
        ASSERT_FALSE(chain->IsEmpty());
        for (long long id : Ids(chain))
            played.push_back(id);
        // Only the last state of a chain decides what can follow, so the walk goes on from the
        // tail. The song keeps the state alive behind the plain pointer.
        current = chain->GetTail()->m_value.GetData();
    }
    EXPECT_EQ(played, (std::vector<long long>{3, 2, 2, 2, 4, 5}));
    EXPECT_TRUE(current->isEnd());
    EXPECT_EQ(current->GetNextStatesForSection(chorus), nullptr);
    EXPECT_EQ(State(song, 2).idSection, s_chorus);
    EXPECT_EQ(State(song, 5).idSection, s_end);

    // The chorus is A, and C that A plays on its way to the end; B leads into it from elsewhere.
    ClsMap<long long, ClsPointer<ClsState>> states;
    chorus->getStates(states);
    std::set<long long> ids;
    for (auto* node = states.GetFirst(); node != nullptr; states.GetNext(node))
        ids.insert(node->m_key);
    EXPECT_EQ(ids, (std::set<long long>{2, 4}));
    ClsMap<long long, ClsPointer<ClsState>> none;
    // The map already holds an entry to show that getStates adds to what it is given: the verse
    // has no states, and the entry is still there afterwards.
    none.Insert(1, song.states.Lookup(1)->m_value);
    Section(sections, s_verse)->getStates(none);
    EXPECT_EQ(none.GetCount(), 1u);

    EXPECT_EQ(Text(chorus->bestLyrics()), "Amazing grace");
    // C comes before E on the way to the end, but the words are E's, because E is the chain's last
    // state and so the one in that section. Of its two pages the first is used.
    EXPECT_EQ(Text(end->bestLyrics()), "Amen");
    EXPECT_EQ(Text(end->lyrics(0)), "Amen");
    EXPECT_EQ(Text(end->lyrics(1)), "");   // one state ends the section, however many pages it has
    EXPECT_EQ(Text(Section(sections, s_verse)->bestLyrics()), "");
}

TEST_F(SongGraphTest, LyricsAtATime)
{
    // The pages are given out of order on purpose, since the lookup by time depends on their
    // offsets.
    AddState(1, "Verse 1", {{30.0, "three"}, {0.0, "one"}, {12.5, "two"}});
    AddState(2, "Silent");
    // This page belongs to arrangement section 50 and starts at 5; if it were loaded with the
    // default pages, the row for 5.0 below would show its text instead of "one".
    db.Run("INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(900, 1, 50, 'mine', 5)");
    ClsStateSet states;
    ASSERT_TRUE(states.Load("id IN (1, 2)"));
    const ClsState& verse = *states.Lookup(1)->m_value;
    const ClsState& silent = *states.Lookup(2)->m_value;

    struct Row {
        double t;
        const char* shown;
    };
    // A page shows from its own offset, included, until the next one starts: 12.49 is still "one",
    // 12.5 is "two". Before the first page there is nothing, and after the last it stays, even
    // past the state's 8 seconds. NAN compares false with every offset and so shows nothing.
    const Row rows[] = {{-1.0, ""},       {0.0, "one"},     {5.0, "one"},      {12.49, "one"},
                        {12.5, "two"},    {29.99, "two"},   {30.0, "three"},   {1e9, "three"},
                        {NAN, ""},        {INFINITY, "three"}, {-INFINITY, ""}};
    for (const Row& row : rows) {
        EXPECT_EQ(Text(verse.lyrics(row.t)), row.shown) << row.t;
        EXPECT_EQ(Text(silent.lyrics(row.t)), "") << row.t;
    }
    EXPECT_EQ(verse.pages.GetCount(), 3u);   // the arrangement's own page is not a default page

    // Of two pages with one offset the later in the list is shown.
    ClsState twice;
    for (auto [offset, lyrics] : Pages{{0.0, "a"}, {10.0, "b"}, {10.0, "c"}}) {
        ClsPointer<ClsPage> page(new ClsPage);
        page->offset = offset;
        page->lyrics = lyrics;
        twice.pages.AddTail(page);
    }
    // At 10.0 both b and c have started and c, the later, wins; at 9.99 only a has.
    EXPECT_EQ(Text(twice.lyrics(10.0)), "c");
    EXPECT_EQ(Text(twice.lyrics(9.99)), "a");
}

TEST_F(SongGraphTest, LoadedLyricsHaveOneLineFeedPerLineEnd)
{
    AddState(1, "Verse 1");
    ClsPage page;
    page.idState = 1;
    // Holds the different line ends: CR LF, a lone CR, the Unicode line separator U+2028 in UTF-8,
    // and LF followed by CR LF. The last two count as two line ends, so an empty line must survive
    // between them.
    page.lyrics = "Amazing grace\r\nhow sweet\rthe sound\xE2\x80\xA8that saved\n\r\nend";
    ASSERT_TRUE(page.Insert());
    const char* const loaded = "Amazing grace\nhow sweet\nthe sound\nthat saved\n\nend";

    // Set and list are separate loaders, so both are checked for the same text.
    ClsPageSet set;
    ASSERT_TRUE(set.Load("idState = 1"));
    EXPECT_EQ(Text(set.Lookup(page.m_id)->m_value->lyrics), loaded);
    ClsPageList list;
    ASSERT_TRUE(list.Load("idState = 1", "offset"));
    EXPECT_EQ(Text(list.GetHead()->m_value->lyrics), loaded);
    // The row keeps the text exactly as inserted; line ends are unified on loading only.
    EXPECT_EQ(Column("SELECT lyrics FROM Pages"), (std::vector<std::string>{Text(page.lyrics)}));
    // A default page has NULL for its arrangement section, read back as 0.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL"), 1);
    EXPECT_EQ(set.Lookup(page.m_id)->m_value->idArrangementSection, 0);
}

TEST_F(SongGraphTest, StateSetSyncStoresTemporaryIdsInAbsoluteOrderWithChildren)
{
    ClsStateSet incoming;
    // Negative ids are temporary ones. They are added out of order, so the expected 1, 2, 3 can
    // come only from sorting by absolute value: -1, -2, -3.
    for (long long id : {-3, -1, -2}) {
        ClsPointer<ClsState> state(new ClsState);
        state->m_id = id;
        state->idSong = 1;
        state->name.Format("state %lld", -id);
        ClsPointer<ClsRegion> region(new ClsRegion);
        region->type = ClsRegion::eVocals;
        region->filename.Format("vocals%lld.ogg", -id);
        region->offset = -0.5;   // starts before its state
        state->regions.Add(region);
        ClsPointer<ClsPage> page(new ClsPage);
        page->lyrics.Format("page %lld", -id);
        state->pages.AddTail(page);
        incoming.Add(state);
    }
    ClsStateSet stored;
    // Nothing is stored yet, so each incoming state counts as new and is inserted with its region
    // and page.
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    EXPECT_EQ(Column("SELECT name FROM States ORDER BY id"),
              (std::vector<std::string>{"state 1", "state 2", "state 3"}));
    // The children are found through the state's name, because the temporary id is replaced when
    // the state is stored. A wrong link would show as another state's file.
    EXPECT_EQ(Column("SELECT Regions.filename FROM Regions JOIN States ON States.id = Regions.idState "
                     "WHERE States.name = 'state 2'"),
              (std::vector<std::string>{"vocals2.ogg"}));
    EXPECT_EQ(Column("SELECT Pages.lyrics FROM Pages JOIN States ON States.id = Pages.idState ORDER BY States.id"),
              (std::vector<std::string>{"page 1", "page 2", "page 3"}));

    // A changed region and a new page of a stored state.
    ClsStateSet mine, theirs;
    // Two separate loads give separate objects, so a change in theirs leaves mine as the stored
    // side of the comparison.
    ASSERT_TRUE(mine.Load(ClsDataCondition()));
    ASSERT_TRUE(theirs.Load(ClsDataCondition()));
    ClsState& changed = *theirs.GetFirst()->m_value;
    // GetFirst opens an iteration that is not run to its end here, so it has to be closed before
    // Sync goes through the same set.
    theirs.EndIteration();
    changed.regions.GetFirst()->m_value->offset = 1.25;
    changed.regions.EndIteration();
    ClsPointer<ClsPage> extra(new ClsPage);
    extra->idState = changed.m_id;
    extra->offset = 20.0;
    extra->lyrics = "later";
    changed.pages.AddTail(extra);
    ASSERT_TRUE(mine.Sync(theirs, eSyncAll));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Regions WHERE offset = 1.25"), 1);
    // The three pages of the first Sync and the new one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages"), 4);
    ClsStateSet reloaded;
    ASSERT_TRUE(reloaded.Load(ClsDataCondition()));
    EXPECT_FALSE(*reloaded.Lookup(changed.m_id)->m_value != changed);

    // Deleting a state takes all its pages, also one an arrangement put in place of a default page.
    ClsString override;
    override.Format("INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(900, %lld, 50, 'x', 0)",
                    changed.m_id);
    // Written after reloaded was filled and left out of default pages anyway, so the set in memory
    // does not know this page; the deletion has to find it in the database.
    db.Run(override);
    ClsStateSet nothing;
    // An empty incoming set with eSyncDelete means that all stored states are surplus.
    ASSERT_TRUE(reloaded.Sync(nothing, eSyncDelete));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM States"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Regions"), 0);
}

TEST(StateOrderTest, ComparesAbsoluteIdsAcrossTheWholeRange)
{
    // Ids arrive from clients: the most negative one has no negation in long long.
    struct Row {
        long long a, b;
        int expected;
    };
    // The absolute value of LLONG_MIN is one more than LLONG_MAX, hence 1, while that of LLONG_MIN
    // + 1 equals LLONG_MAX, hence 0. Ids that differ only in sign, such as -2 and 2, also compare
    // as equal.
    const Row rows[] = {{-3, 2, 1}, {2, -3, -1}, {-2, 2, 0}, {LLONG_MIN, LLONG_MAX, 1}, {LLONG_MAX, LLONG_MIN, -1},
                        {LLONG_MIN, LLONG_MIN, 0}, {LLONG_MIN + 1, LLONG_MAX, 0}};
    for (const Row& row : rows) {
        ClsPointer<ClsState> a(new ClsState), b(new ClsState);
        a->m_id = row.a;
        b->m_id = row.b;
        EXPECT_EQ(CompareStates(a, b), row.expected) << row.a << " against " << row.b;
    }
}

TEST_F(SongGraphTest, OrphanedRegionsAndPagesAreDroppedWithATrace)
{
    AddState(1, "Verse 1", {{0.0, "words"}});
    // State 99 does not exist, so the two rows can be inserted only while foreign keys are not
    // enforced.
    db.Run("PRAGMA foreign_keys = OFF");
    db.Run("INSERT INTO Regions(id, idState, type, filename, offset) VALUES(77, 99, 1, 'lost.ogg', 0)");
    db.Run("INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(78, 99, NULL, 'lost', 0)");
    db.Run("PRAGMA foreign_keys = ON");
    ClsStateSet states;
    // An orphan is no reason for the load to fail: it is logged with its id and left out.
    EXPECT_TRUE(states.Load(ClsDataCondition()));
    EXPECT_TRUE(log.Contains("Error: Orphaned region 77\n"));
    EXPECT_TRUE(log.Contains("Error: Orphaned page 78\n"));
    EXPECT_EQ(states.GetCount(), 1u);
    // The one region is the one AddState made; the lost region was not attached to the state that
    // happened to be loaded.
    EXPECT_EQ(states.Lookup(1)->m_value->regions.GetCount(), 1u);
}

TEST_F(SongGraphTest, StateJsonCarriesRegionsAndPages)
{
    ClsState fresh;
    EXPECT_EQ(fresh.levelAcoustic, 1.0);
    EXPECT_EQ(ClsRegion().type, ClsRegion::eMain);

    const char* const text =
        "{\"id\":5,\"idSong\":1,\"name\":\"Chorus 1\",\"duration\":12.5,\"levelAcoustic\":0.5,"
        "\"regions\":[{\"id\":8,\"idState\":5,\"type\":2,\"filename\":\"ac.ogg\",\"offset\":-1.5}],"
        "\"pages\":[{\"id\":9,\"idState\":5,\"idArrangementSection\":null,\"lyrics\":\"[%B]Grace\",\"offset\":0.0},"
        "{\"id\":10,\"idState\":5,\"idArrangementSection\":null,\"lyrics\":\"more\",\"offset\":6.0}]}";
    ClsState state;
    ASSERT_TRUE(state.FromJson(Parse(text)));
    EXPECT_EQ(state.m_id, 5);
    EXPECT_EQ(state.levelAcoustic, 0.5);
    ASSERT_EQ(state.regions.GetCount(), 1u);
    EXPECT_EQ(state.regions.Lookup(8)->m_value->offset, -1.5);
    ASSERT_EQ(state.pages.GetCount(), 2u);

    ClsJson json;
    ASSERT_TRUE(state.ToJson(json));
    ClsState again;
    // What ToJson wrote must read back as an equal state, with its regions and pages.
    ASSERT_TRUE(again.FromJson(json));
    EXPECT_FALSE(again != state);
    EXPECT_EQ(json["pages"].GetCount(), 2u);

    // A malformed region empties the regions; the rest still reads.
    ClsState partial;
    // The 7 is no object, so the well-formed region before it is given up too, yet FromJson
    // succeeds and the page after it is kept.
    ASSERT_TRUE(partial.FromJson(Parse("{\"id\":6,\"regions\":[{\"id\":1},7],\"pages\":[{\"id\":2,\"lyrics\":\"x\"}]}")));
    EXPECT_EQ(partial.regions.GetCount(), 0u);
    EXPECT_EQ(partial.pages.GetCount(), 1u);
}

TEST_F(SongGraphTest, ServerAnswersOldInstallationsInTheirForms)
{
    ClsState state;
    // Read before the old client is set up, so only the writing below depends on its version.
    ASSERT_TRUE(state.FromJson(Parse(
        "{\"id\":5,\"regions\":[{\"id\":8,\"filename\":\"a.ogg\"}],"
        "\"pages\":[{\"id\":9,\"idState\":5,\"lyrics\":\"one\",\"offset\":1.0},{\"id\":10,\"lyrics\":\"two\"}]}")));
    OldServerClient old(134, 37);
    ClsJson json;
    ASSERT_TRUE(state.ToJson(json));
    // This client gets the regions under the name "tracks", and "regions" is absent, which reads
    // as null.
    EXPECT_EQ(json["tracks"].GetCount(), 1u);
    EXPECT_EQ(json["regions"].GetType(), ClsJson::eNull);
    ASSERT_EQ(json["pages"].GetCount(), 1u);
    // The client gets a single page: the texts are joined with a line feed, and id and offset are
    // those of the first page in the list, 9 and 1.0.
    EXPECT_EQ(Text(json["pages"][0]["lyrics"].GetString(false)), "one\ntwo");
    EXPECT_EQ(json["pages"][0]["id"].GetInteger(), 9);
    EXPECT_EQ(json["pages"][0]["offset"].GetReal(), 1.0);
}

TEST_F(SongGraphTest, TransitionJsonForms)
{
    ClsTransition compact, object, untouched;
    // The order is id, fromState, toSection, state, sequence, as the comparison with the object
    // form shows.
    ASSERT_TRUE(compact.FromJson(Parse("[7, 3, 12, 4, 1]")));
    ASSERT_TRUE(object.FromJson(Parse("{\"id\":7,\"fromState\":3,\"toSection\":12,\"state\":4,\"sequence\":1}")));
    EXPECT_FALSE(compact != object);
    EXPECT_EQ(compact.fromState, 3);
    EXPECT_EQ(compact.toSection, 12);
    EXPECT_EQ(compact.state, 4);
    EXPECT_EQ(compact.sequence, 1);
    // Set beforehand so that a partial read would show: a string or an array of three is accepted
    // without an error but changes no field.
    untouched.state = 4;
    EXPECT_TRUE(untouched.FromJson(Parse("\"7,3,12,4,1\"")));
    EXPECT_TRUE(untouched.FromJson(Parse("[7, 3, 12]")));
    EXPECT_EQ(untouched.m_id, 0);
    EXPECT_EQ(untouched.state, 4);

    ClsJson json;
    // A sequence of 0 is a real position and must be written as 0, where an id of 0 would become
    // null.
    compact.sequence = 0;
    ASSERT_TRUE(compact.ToJson(json));
    EXPECT_EQ(Text(json.GetString(false)), "[7,3,12,4,0]");
    // The build number alone switches to the object form. It is set back right after writing, as
    // the client is shared with later tests.
    ClsClient::GetCurrentClient()->buildVersion = 221;
    ASSERT_TRUE(compact.ToJson(json));
    ClsClient::SetCurrentClient(0);
    EXPECT_EQ(json.GetType(), ClsJson::eObject);
    EXPECT_EQ(json["sequence"].GetType(), ClsJson::eInteger);
    EXPECT_EQ(json["state"].GetInteger(), 4);

    // A section's position is a number, 0 included; its song id is an id.
    ClsSection first;
    ASSERT_TRUE(first.ToJson(json));
    EXPECT_EQ(json["sequence"].GetType(), ClsJson::eInteger);
    EXPECT_EQ(json["idSong"].GetType(), ClsJson::eNull);
}

TEST(SongUpgradeTest, StateLyricsBecomePagesAtTheVocalsStart)
{
    TestDatabase db;
    db.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY,vlmID INTEGER NOT NULL,productID TEXT NOT NULL,"
           "directory TEXT NOT NULL,title TEXT NOT NULL,subtitle TEXT NOT NULL,version INTEGER NOT NULL)");
    db.Run("CREATE TABLE Arrangements (id INTEGER PRIMARY KEY)");
    db.Run("CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY)");
    // Stops at version 5, where States still has its lyrics column and the files are in Tracks, so
    // that old rows can be inserted.
    ASSERT_TRUE(UpgradeSongTables(0, 5));
    db.Run("INSERT INTO Songs VALUES(1, 100, 'amazing', 'amazing', 'Amazing Grace', '', 1)");
    db.Run("INSERT INTO States VALUES(1, 1, 'Verse 1', 'Amazing grace', 10.0)");
    // A state without words, which must end up with no page instead of an empty one.
    db.Run("INSERT INTO States VALUES(2, 1, 'Intro', '', 4.0)");
    db.Run("INSERT INTO Tracks VALUES(1, 1, 1, 'main.ogg', 0.0)");
    db.Run("INSERT INTO Tracks VALUES(2, 1, 3, 'vocals.ogg', 1.5)");
    // Continues over the rows just added; the remaining steps have to convert them, not only
    // create tables.
    ASSERT_TRUE(UpgradeSongTables(5, 69));

    ClsStateSet states;
    ASSERT_TRUE(states.Load(ClsDataCondition()));
    const ClsState& verse = *states.Lookup(1)->m_value;
    // The column did not exist at version 5, so the old row takes the default level.
    EXPECT_EQ(verse.levelAcoustic, 1.0);
    EXPECT_EQ(verse.regions.GetCount(), 2u);
    ASSERT_EQ(verse.pages.GetCount(), 1u);
    EXPECT_STREQ(verse.pages.GetHead()->m_value->lyrics, "Amazing grace");
    // The page starts at 1.5 like vocals.ogg, not at 0.0 like main.ogg, so the words appear with
    // the singing.
    EXPECT_EQ(verse.pages.GetHead()->m_value->offset, 1.5);
    EXPECT_TRUE(states.Lookup(2)->m_value->pages.IsEmpty());

    ClsRecordset recordset;
    // Lists the columns in table order, which shows that lyrics is gone and levelAcoustic stands
    // last.
    ASSERT_TRUE(recordset.Prepare("SELECT group_concat(name, ',') FROM pragma_table_info('States')"));
    ASSERT_TRUE(recordset.GetNextRow(true));
    ClsString columns;
    recordset.GetColumn(0, columns);
    EXPECT_STREQ(columns, "id,idSong,name,duration,levelAcoustic");
    ASSERT_TRUE(recordset.Prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Tracks'"));
    ASSERT_TRUE(recordset.GetNextRow(true));
    // Starts at -1 so that the 0 expected below can only come from the query.
    long long tracks = -1;
    recordset.GetColumn(0, tracks);
    EXPECT_EQ(tracks, 0);
}
