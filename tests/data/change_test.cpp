// The change log between two installations and a fake server: edits travel, the later of two
// conflicting edits wins everywhere, deletions propagate, repeats are not sent twice, an edit made
// offline survives the cutoff and is sent once, and both installations end alike over a table of
// awkward orders (lost replies, edits within one second, deletions against edits, consolidation between
// edits, records that arrive before what they need, rows logged by the schema upgrade).
#include "changeHarness.h"

#include "arrangement.h"
#include "childProcess.h"
#include "play.h"
#include "playlist.h"
#include "recordset.h"
#include "settings.h"
#include "song.h"
#include "songFixture.h"
#include "test_database.h"

namespace {

constexpr long long s_user = TwoInstallations::s_user;

ClsChange NewChange(long long table, long long id, long long kind)
{
    ClsChange change;
    change.idTable = table;
    change.idObject = id;
    change.idUser = s_user;
    change.change = kind;
    return change;
}

// A play of the current installation, stored and logged as created.
long long NewPlay(double length)
{
    ClsPlay play;
    play.idUser = s_user;
    play.idSong = TwoInstallations::s_song;
    play.datetime = ClsDateTime::GetSystemDateTime();
    play.length = length;
    EXPECT_TRUE(play.Insert());
    ClsChange change = NewChange(1, play.m_id, 1);
    EXPECT_TRUE(change.Add(play));
    return play.m_id;
}

// The stored play's length, or -1 when there is no such play.
double PlayLength(long long id)
{
    ClsPlaySet plays;
    ClsPointer<ClsPlay> play;
    return plays.LoadById(id, play) ? play->length : -1;
}

void EditPlay(long long id, double length)
{
    ClsPlaySet plays;
    ClsPointer<ClsPlay> play;
    ASSERT_TRUE(plays.LoadById(id, play));
    play->length = length;
    ASSERT_TRUE(play->Update());
    ClsChange change = NewChange(1, id, 0);
    EXPECT_TRUE(change.Add(*play));
}

void DeletePlay(long long id)
{
    ClsPlaySet plays;
    ClsPointer<ClsPlay> play;
    ASSERT_TRUE(plays.LoadById(id, play));
    ASSERT_TRUE(play->Delete());
    ClsChange change = NewChange(1, id, -1);
    EXPECT_TRUE(change.Add(*play));
}

// An editing screen on one play: it keeps its change object for as long as it is open.
class PlayEditor {
public:
    explicit PlayEditor(long long id) : m_change(NewChange(1, id, 0)) {}

    void Edit(double length)
    {
        ClsPlaySet plays;
        ClsPointer<ClsPlay> play;
        ASSERT_TRUE(plays.LoadById(m_change.idObject, play));
        play->length = length;
        ASSERT_TRUE(play->Update());
        EXPECT_TRUE(m_change.Add(*play));
    }
    void Delete()
    {
        ClsPlaySet plays;
        ClsPointer<ClsPlay> play;
        ASSERT_TRUE(plays.LoadById(m_change.idObject, play));
        ASSERT_TRUE(play->Delete());
        m_change.change = -1;
        EXPECT_TRUE(m_change.Add(*play));
    }

private:
    ClsChange m_change;
};

// An own arrangement of a song, stored and logged as created.
long long NewArrangement(long long idSong, const char* name)
{
    ClsArrangement arrangement;
    arrangement.idSong = idSong;
    arrangement.idUser = s_user;
    arrangement.m_user_owned = true;
    arrangement.name = name;
    EXPECT_TRUE(arrangement.Insert());
    ClsChange change = NewChange(3, arrangement.m_id, 1);
    EXPECT_TRUE(change.Add(arrangement));
    return arrangement.m_id;
}

// The user's own arrangement as stored, or null.
ClsPointer<ClsArrangement> OwnArrangement(long long id)
{
    ClsArrangementSet arrangements(false);
    arrangements.setInclude(false, true);
    ClsPointer<ClsArrangement> arrangement;
    arrangements.LoadById(id, arrangement);
    return arrangement;
}

void RenameArrangement(long long id, const char* name)
{
    ClsPointer<ClsArrangement> arrangement = OwnArrangement(id);
    ASSERT_FALSE(arrangement.IsNull());
    arrangement->name = name;
    ASSERT_TRUE(arrangement->Update());
    ClsChange change = NewChange(3, id, 0);
    EXPECT_TRUE(change.Add(*arrangement));
}

void DeleteArrangement(long long id)
{
    ClsPointer<ClsArrangement> arrangement = OwnArrangement(id);
    ASSERT_FALSE(arrangement.IsNull());
    ASSERT_TRUE(arrangement->Delete());
    ClsChange change = NewChange(3, id, -1);
    EXPECT_TRUE(change.Add(*arrangement));
}

// The sample song, stored on A only; the server holds it too and sends it with arrangements made of it.
long long SongOnlyAHolds(TwoInstallations& both)
{
    both.Use(1);
    ClsSong song;
    ReadSampleSong(song);
    EXPECT_TRUE(song.Insert());
    ClsJson json;
    EXPECT_TRUE(song.ToJson(json));
    both.m_server.m_songs[song.m_id] = json;
    return song.m_id;
}

// A new playlist that plays one arrangement, stored and logged as created.
long long NewPlaylist(long long idArrangement, const char* name)
{
    ClsPlaylist playlist;
    playlist.idUser = s_user;
    playlist.name = name;
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idArrangement = idArrangement;
    playlist.m_items.AddTail(item);
    EXPECT_TRUE(playlist.Insert());
    ClsChange change = NewChange(4, playlist.m_id, 1);
    EXPECT_TRUE(change.Add(playlist));
    return playlist.m_id;
}

// Merges a list of received changes (a JSON array) into the installation in use.
void Merge(const ClsJson& changes)
{
    ClsChangeList incoming;
    ASSERT_TRUE(incoming.FromJson(changes));
    ClsChangeList merge;
    ASSERT_TRUE(merge.Load("", ""));
    EXPECT_TRUE(merge.Sync(incoming, eSyncInsert | eSyncUpdate));
}

// Synchronises A, B, A, B and expects both installations to hold the same records.
void Converge(TwoInstallations& both)
{
    for (int installation : {1, 2, 1, 2}) {
        both.Use(installation);
        both.Synchronise();
    }
    both.Use(1);
    std::string a = both.State();
    both.Use(2);
    EXPECT_EQ(a, both.State());
}

// A play made on A and known to both installations.
long long SharedPlay(TwoInstallations& both, double length)
{
    both.Use(1);
    long long id = NewPlay(length);
    both.Synchronise();
    both.Use(2);
    both.Synchronise();
    return id;
}

// Three days on, with the change cutoff a day back here and at the server: consolidates the installation in
// use.
void ConsolidateBehindTheCutoff(TwoInstallations& both)
{
    both.Advance(3 * 86400);
    ClsDateTime cutoff = both.Now();
    cutoff.SetDate(cutoff.GetDate() + -1);
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("changeCutoff", cutoff));
    both.m_server.m_cutoff = cutoff;
    ASSERT_TRUE(ClsChange::Consolidate(false));
}

// A shared play of length 30 edited to 10 on A and a minute later to 20 on B (the later edit), with no
// synchronisation since; B is in use.
long long ConflictingEdits(TwoInstallations& both)
{
    long long id = SharedPlay(both, 30);
    both.Advance(60);
    both.Use(1);
    EditPlay(id, 10);
    both.Advance(60);
    both.Use(2);
    EditPlay(id, 20);
    return id;
}

} // namespace

TEST(ChangeSync, EditOnOneInstallationReachesTheOtherAfterTwoSynchronisations)
{
    TwoInstallations both;
    both.Use(1);
    long long id = NewPlay(30);
    EXPECT_EQ(ClsDatabase::GetClientIdFromId(id), 1);
    EXPECT_EQ(both.Synchronise().GetCount(), 1u);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE uploaded IS NOT NULL"), 1);
    both.Use(2);
    EXPECT_EQ(PlayLength(id), -1);
    both.Synchronise();
    EXPECT_EQ(PlayLength(id), 30);

    both.Advance(60);
    both.Use(1);
    EditPlay(id, 45);
    EXPECT_EQ(both.Synchronise().GetCount(), 1u);
    EXPECT_EQ(both.Synchronise().GetCount(), 0u);   // returned by the server: not sent again
    both.Use(2);
    both.Synchronise();
    EXPECT_EQ(PlayLength(id), 45);
    EXPECT_EQ(both.m_server.GetReceived(), 2u);
}

TEST(ChangeSync, LaterOfTwoConflictingEditsWinsOnBothWhicheverSyncsFirst)
{
    for (int first : {1, 2}) {
        SCOPED_TRACE(first);
        TwoInstallations both;
        long long id = ConflictingEdits(both);
        int second = 3 - first;
        for (int installation : {first, second, first}) {
            both.Use(installation);
            both.Synchronise();
        }
        for (int installation : {1, 2}) {
            both.Use(installation);
            EXPECT_EQ(PlayLength(id), 20) << installation;
        }
    }
}

TEST(ChangeSync, DeletionPropagates)
{
    TwoInstallations both;
    long long id = SharedPlay(both, 30);
    ASSERT_EQ(PlayLength(id), 30);
    both.Advance(60);
    both.Use(1);
    DeletePlay(id);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE change = -1 AND object IS NULL"), 1);
    both.Synchronise();
    both.Use(2);
    LogCapture log;
    both.Synchronise();
    EXPECT_EQ(PlayLength(id), -1);
    EXPECT_TRUE(log.Contains(" deleted object ")) << log.Text();
}

TEST(ChangeSync, ConsecutiveRepeatsLeaveOnlyTheLastInTheOutgoingArray)
{
    TwoInstallations both;
    long long id = SharedPlay(both, 30);
    both.Use(1);
    EditPlay(id, 31);   // two screens, two change objects, the same record and kind
    both.Advance(1);
    EditPlay(id, 32);
    LogCapture log;
    ClsJson sent = both.Synchronise();
    ASSERT_EQ(sent.GetCount(), 1u);
    EXPECT_EQ(sent[0]["object"]["length"].GetReal(), 32);
    EXPECT_TRUE(log.Contains("\tIgnored outgoing change ")) << log.Text();
    both.Use(2);
    both.Synchronise();
    EXPECT_EQ(PlayLength(id), 32);
}

TEST(ChangeSync, ListJsonDropsOutgoingRepeatsAndKeepsEveryReceivedChange)
{
    ClsChangeList list;
    for (auto [changeId, object] : {std::pair{5LL, 11LL}, {6LL, 11LL}, {7LL, 12LL}}) {
        ClsPointer<ClsChange> change(new ClsChange(NewChange(3, object, 0)));
        change->m_id = changeId;
        list.AddTail(change);
    }
    LogCapture log;
    ClsJson json = list.ToJson();
    ASSERT_EQ(json.GetCount(), 2u);
    EXPECT_EQ(JsonText(json[0]["id"]), "6");
    EXPECT_EQ(JsonText(json[1]["id"]), "7");
    EXPECT_TRUE(log.Contains("\tIgnored outgoing change 5\n")) << log.Text();

    ClsJson all = CreateJsonArray();
    all.SetCount(3);
    list.ForEach([&, i = 0ul](ClsChange& change) mutable { return change.ToJson(all[i++]); });
    ClsChangeList read;
    ASSERT_TRUE(read.FromJson(all));
    EXPECT_EQ(read.GetCount(), 3u);   // each one acknowledges a row of the installation that made it
    EXPECT_FALSE(log.Contains("\tIgnored incoming change")) << log.Text();
    EXPECT_FALSE(read.FromJson(CreateJsonString("no list")));
    EXPECT_EQ(read.GetCount(), 0u);
}

TEST(ChangeSync, UnsentChangeBehindTheCutoffSurvivesConsolidateAndIsSentOnce)
{
    TwoInstallations both;
    both.Use(1);
    long long uploadedId = SharedPlay(both, 10);   // a change the server already has
    both.Use(1);
    both.Advance(60);
    long long id = NewPlay(30);   // made offline
    ASSERT_NO_FATAL_FAILURE(ConsolidateBehindTheCutoff(both));
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 1);   // the uploaded one went
    ClsString now;
    now.Format("SELECT COUNT(*) FROM Changes WHERE uploaded IS NULL AND datetime = '%s'",
               static_cast<const char*>(both.Now().GetString()));
    EXPECT_EQ(both.Count(now), 1);

    ClsJson sent = both.Synchronise();
    ASSERT_EQ(sent.GetCount(), 1u);
    EXPECT_EQ(JsonText(sent[0]["idObject"]), std::to_string(id));
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE uploaded IS NOT NULL"), 1);
    EXPECT_EQ(both.Synchronise().GetCount(), 0u);
    both.Use(2);
    both.Synchronise();
    EXPECT_EQ(PlayLength(id), 30);
    EXPECT_EQ(PlayLength(uploadedId), 10);
}

TEST(ChangeLog, AddReplacesItsUnreturnedRowUnderANewIdAndKeepsReturnedOnes)
{
    TwoInstallations both;
    both.Use(1);
    ClsPlay play;
    play.idUser = s_user;
    play.idSong = TwoInstallations::s_song;
    play.datetime = both.Now();
    play.length = 5;
    ASSERT_TRUE(play.Insert());
    ClsChange change = NewChange(1, play.m_id, 1);
    ASSERT_TRUE(change.Add(play));
    long long first = change.m_id;
    ClsString written = both.Now().GetString();
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE uploaded IS NULL AND object IS NOT NULL"), 1);

    both.Advance(60);
    EXPECT_TRUE(change.Add(play));   // unchanged: nothing written
    EXPECT_EQ(change.datetime.GetString(), written);
    play.length = 6;
    ASSERT_TRUE(play.Update());
    EXPECT_TRUE(change.Add(play));
    EXPECT_GT(change.m_id, first);   // the first row may have reached the server: not rewritten
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 1);
    EXPECT_EQ(change.datetime, both.Now());
    long long second = change.m_id;

    both.Synchronise();
    both.Advance(60);
    play.length = 7;
    ASSERT_TRUE(play.Update());
    EXPECT_TRUE(change.Add(play));   // the row has come back from the server: it stays, a new one is added
    EXPECT_GT(change.m_id, second);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 2);

    // A clock behind the server's cutoff keeps a local edit all the same.
    ClsDateTime ahead = both.Now();
    ahead.SetDate(ahead.GetDate() + 1);
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("changeCutoff", ahead));
    ClsChange late = NewChange(1, play.m_id, 0);
    EXPECT_TRUE(late.Add(play));
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 3);
    // A change from elsewhere behind the cutoff is not stored.
    ClsChange old = NewChange(1, play.m_id, 0);
    old.m_id = (2LL << 32) + 77;
    old.datetime = both.Now();
    EXPECT_TRUE(old.Insert());
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 3);

    ClsChange nobody = NewChange(1, play.m_id, 0);
    nobody.idUser = 0;
    EXPECT_TRUE(nobody.Add(play));
    LogCapture log;
    ClsChange noObject = NewChange(1, 0, 0);
    EXPECT_FALSE(noObject.Add(play));
    EXPECT_FALSE(change.Delete());
    EXPECT_TRUE(log.Contains("Assert Failed (false)")) << log.Text();
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 3);
}

TEST(ChangeLog, UpgradeKeepsTheLastSynchronisationAndCountsOldChangesAsUploaded)
{
    TestDatabase db;
    db.Run("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    db.Run("CREATE TABLE Users (id INTEGER PRIMARY KEY)");
    ASSERT_TRUE(ClsChange::Upgrade(45, 46));
    db.Run("INSERT INTO Changes VALUES(1, 3, 11, NULL, '2024-01-02 03:04:05', 1)");
    db.Run("CREATE TABLE Synchronisations (idPeer INTEGER, receivedDateTime REAL)");
    db.Run("INSERT INTO Synchronisations VALUES(0, '2024-02-03 04:05:06')");
    ASSERT_TRUE(ClsChange::Upgrade(67, 68));
    EXPECT_EQ(ClsChange::GetLastSynchronization().GetString(), ClsString("2024-02-03 04:05:06"));
    EXPECT_TRUE(ClsChange::GetCutoff().IsNull());
    EXPECT_TRUE(ClsChange::Consolidate(true));   // no cutoff: nothing moves or goes

    ClsChangeList list;
    ASSERT_TRUE(list.LoadInternal("", ""));
    ASSERT_EQ(list.GetCount(), 1u);
    const ClsChange& change = *list.GetHead()->m_value;
    EXPECT_EQ(change.uploaded, change.datetime);
    EXPECT_EQ(change.object.GetType(), ClsJson::eNull);   // its arrangement is not stored
    ClsRecordset gone;
    ASSERT_TRUE(gone.Prepare("SELECT name FROM sqlite_master WHERE name = 'Synchronisations'"));
    EXPECT_FALSE(gone.GetNextRow(true));
    ClsSettings::Free();
}

TEST(ChangeSync, FailedReplayIsTracedAndTheMergeGoesOn)
{
    TwoInstallations both;
    both.Use(1);
    long long kept = NewPlay(30);
    ClsChangeList incoming;
    auto add = [&](long long id, long long object, long long kind, long long user) {
        ClsPointer<ClsChange> change(new ClsChange(NewChange(1, object, kind)));
        change->m_id = id;
        change->idUser = user;
        change->datetime = both.Now();
        change->uploaded = both.Now();
        incoming.AddTail(change);
    };
    add((2LL << 32) + 1, 999, -1, s_user);   // a deletion of a play never stored here
    add((2LL << 32) + 2, kept, -1, 0);       // without a user: stored, never applied
    LogCapture log;
    ClsChangeList merge;
    ASSERT_TRUE(merge.Load("", ""));
    EXPECT_TRUE(merge.Sync(incoming, eSyncInsert | eSyncUpdate));
    EXPECT_TRUE(log.Contains("Warning: change 8589934593 no object 999 to delete\n")) << log.Text();
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 3);
    EXPECT_EQ(PlayLength(kept), 30);
}

// Two plays arrive, the second under a user this installation does not hold, which its table refuses:
// the merge fails with nothing of the batch stored, and the installation's next write and next merge are
// committed (they are there after the database is opened again).
TEST(ChangeSync, MergeWhoseStoreFailsPartwayKeepsNothingOfItAndTheNextOnesCommit)
{
    TwoInstallations both;
    both.Use(1);
    const long long first = NewPlay(10);
    both.Advance(1);
    const long long second = NewPlay(20);
    ClsChangeList outgoing;
    ASSERT_TRUE(outgoing.Load("", ""));
    const ClsJson sent = outgoing.ToJson();
    ASSERT_EQ(sent.GetCount(), 2u);
    ClsJson broken = sent;
    broken[1]["idUser"] = ParseJson("999");

    both.Use(2);
    const long long before = both.Count("SELECT COUNT(*) FROM Changes");
    ClsChangeList incoming;
    ASSERT_TRUE(incoming.FromJson(broken));
    ClsChangeList failing;
    ASSERT_TRUE(failing.Load("", ""));
    EXPECT_FALSE(failing.Sync(incoming, eSyncInsert | eSyncUpdate));
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), before);
    EXPECT_EQ(PlayLength(first), -1);

    const long long own = NewPlay(30);
    Merge(sent);
    both.Use(1);
    both.Use(2);
    EXPECT_EQ(PlayLength(own), 30);
    EXPECT_EQ(PlayLength(first), 10);
    EXPECT_EQ(PlayLength(second), 20);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), before + 3);
}

TEST(ChangeLog, ServerSendsAnArrangementCreationWithItsSong)
{
    SongTestDatabase db(true);
    db.Run("ALTER TABLE Changes ADD object TEXT NULL");
    db.Run("ALTER TABLE Changes ADD uploaded REAL NULL");
    db.Run("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    ClsSong song;
    ReadSampleSong(song);
    ASSERT_TRUE(song.Insert());
    ClsString sql;
    sql.Format("INSERT INTO Changes VALUES(1, 3, 55, NULL, '2026-01-02 03:04:05', 1, '{\"id\":55,\"idSong\":%lld}', "
               "'2026-01-02 03:04:06')",
               song.m_id);
    db.Run(sql);
    ClsDataObjectBase::setServer(true);
    ClsChangeList list;
    bool loaded = list.LoadInternal("", "");
    ClsDataObjectBase::setServer(false);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(list.GetCount(), 1u);
    const ClsJson& object = list.GetHead()->m_value->object;
    EXPECT_EQ(object["song"].GetType(), ClsJson::eObject);
    EXPECT_EQ(JsonText(object["song"]["id"]), std::to_string(song.m_id));
    ClsSettings::Free();
}

// Each scenario starts from a play of length 30 that both installations hold, then both synchronise
// until nothing is left to send: they must hold the same records, the play as expected (-1: deleted).
struct Scenario {
    const char* name;
    void (*run)(TwoInstallations& both, long long id);
    double expected;
};

const Scenario s_scenarios[] = {
    {"an edit resent through the same screen after a lost reply",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         PlayEditor editor(id);
         editor.Edit(45);
         both.Synchronise(true);
         both.Advance(60);
         editor.Edit(60);
     },
     60},
    {"a deletion through the same screen after a lost reply",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         PlayEditor editor(id);
         editor.Edit(45);
         both.Synchronise(true);
         both.Advance(60);
         editor.Delete();
     },
     -1},
    {"an own edit returned just before the other's edit of the same play",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         PlayEditor editor(id);
         editor.Edit(10);
         both.Advance(60);
         both.Use(2);
         EditPlay(id, 20);
         both.Synchronise();
         both.Use(1);
         both.Synchronise();
         both.Advance(60);
         editor.Edit(50);
     },
     50},
    {"edits of both within one second",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         EditPlay(id, 10);
         both.Use(2);
         EditPlay(id, 20);   // the same second: the higher id (installation 2's block) runs last
     },
     20},
    {"an edit built on the other's edit dated the same second",
     [](TwoInstallations& both, long long id) {
         // B's clock two seconds ahead (within the slack no offset corrects): its edit bears the second
         // in which A, having received it, edits too. A's block is the lower, yet A's edit is the later.
         both.Use(2);
         both.Advance(2);
         EditPlay(id, 20);
         both.Advance(-2);
         both.Synchronise();
         both.Use(1);
         both.Synchronise();
         ASSERT_EQ(PlayLength(id), 20);
         EditPlay(id, 50);
     },
     50},
    {"a deletion, then a later edit elsewhere",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         DeletePlay(id);
         both.Advance(60);
         both.Use(2);
         EditPlay(id, 20);
     },
     20},
    {"an edit, then a later deletion elsewhere",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         EditPlay(id, 10);
         both.Advance(60);
         both.Use(2);
         DeletePlay(id);
     },
     -1},
    {"consolidation between two edits of one screen",
     [](TwoInstallations& both, long long id) {
         both.Use(1);
         PlayEditor editor(id);
         editor.Edit(45);
         NewPlay(5);   // a later row of the block: the edit's row is not the newest one kept
         both.Synchronise();
         both.Use(2);
         both.Synchronise();
         both.Use(1);
         ASSERT_NO_FATAL_FAILURE(ConsolidateBehindTheCutoff(both));
         ASSERT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 1);   // the edit's row went
         editor.Edit(60);
     },
     60},
    {"plays created on both within one second",
     [](TwoInstallations& both, long long) {
         both.Use(1);
         NewPlay(11);
         both.Use(2);
         NewPlay(22);
     },
     30},
};

TEST(ChangeSync, BothInstallationsEndAlikeOverEveryScenario)
{
    for (const Scenario& scenario : s_scenarios) {
        SCOPED_TRACE(scenario.name);
        TwoInstallations both;
        long long id = SharedPlay(both, 30);
        both.Advance(60);
        scenario.run(both, id);
        Converge(both);
        for (int installation : {1, 2}) {
            both.Use(installation);
            EXPECT_EQ(PlayLength(id), scenario.expected) << installation;
        }
    }
}

TEST(ChangeSync, OwnEditInAReplyBesideTheOthersIsAcknowledged)
{
    TwoInstallations both;
    long long id = ConflictingEdits(both);
    both.Synchronise();
    both.Use(1);
    both.Synchronise();   // the reply: A's edit, then B's edit of the same play
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE uploaded IS NULL"), 0);
    EXPECT_EQ(PlayLength(id), 20);
}

TEST(ChangeSync, ArrangementAndItsPlaylistMadeWithinASecondBothArrive)
{
    TwoInstallations both;
    both.Use(1);
    long long arrangement = NewArrangement(TwoInstallations::s_song, "Sunday");
    long long playlist = NewPlaylist(arrangement, "Morning service");
    Converge(both);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Arrangements WHERE idUser IS NOT NULL"), 1);
    ClsString items;
    items.Format("SELECT COUNT(*) FROM PlaylistItems WHERE idPlaylist = %lld AND idArrangement = %lld", playlist,
                 arrangement);
    EXPECT_EQ(both.Count(items), 1);
}

TEST(ChangeSync, PlaylistReceivedBeforeItsArrangementIsReplayedWhenTheArrangementArrives)
{
    TwoInstallations both;
    both.Use(1);
    long long arrangement = NewArrangement(TwoInstallations::s_song, "Sunday");
    long long playlist = NewPlaylist(arrangement, "Morning service");
    ClsChangeList outgoing;
    ASSERT_TRUE(outgoing.Load("", ""));
    ClsJson sent = outgoing.ToJson();
    ASSERT_EQ(sent.GetCount(), 2u);
    ClsJson first = CreateJsonArray();   // the playlist alone
    first.SetCount(1);
    first[0] = sent[1];
    ASSERT_EQ(JsonText(first[0]["idObject"]), std::to_string(playlist));
    both.Use(2);
    LogCapture log;
    Merge(first);
    EXPECT_TRUE(log.Contains(" failed to insert object ")) << log.Text();
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 0);
    Merge(sent);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 1);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM PlaylistItems"), 1);
    Merge(CreateJsonArray());   // nothing waits any more
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 1);
}

// The merge that holds a change back saves that it did with what it stored: a process killed as it notes
// the held change keeps neither, so the same reply, received again, is stored and the change applied once
// its arrangement arrives. Kept apart, the stored change was taken as known and never applied.
TEST(ChangeSync, MergeKilledAsItNotesAHeldChangeKeepsNothingOfIt)
{
    TwoInstallations both;
    both.Use(1);
    long long arrangement = NewArrangement(TwoInstallations::s_song, "Sunday");
    NewPlaylist(arrangement, "Morning service");
    ClsChangeList outgoing;
    ASSERT_TRUE(outgoing.Load("", ""));
    const ClsJson sent = outgoing.ToJson();
    ASSERT_EQ(sent.GetCount(), 2u);
    ClsJson first = CreateJsonArray();   // the playlist alone
    first.SetCount(1);
    first[0] = sent[1];
    const std::string firstText = JsonText(first);
    ForkedChild merge([&](ForkedChild&) {
        both.Use(2);
        KillOnWriteInto("Settings");
        Merge(ParseJson(firstText));
        return 2;
    });
    EXPECT_EQ(merge.Wait(), -1) << "the held change was never noted";
    both.Use(2);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes WHERE idTable = 4"), 0);
    Merge(sent);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 1);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM PlaylistItems"), 1);
}

TEST(ChangeSync, ArrangementOfASongTheOtherDoesNotHoldArrivesWithItsSong)
{
    TwoInstallations both;
    long long song = SongOnlyAHolds(both);
    long long arrangement = NewArrangement(song, "Bright");
    both.Synchronise();
    both.Use(2);
    both.Synchronise();
    ClsPointer<ClsArrangement> received = OwnArrangement(arrangement);
    ASSERT_FALSE(received.IsNull());
    ASSERT_FALSE(received->m_pSong.IsNull());
    EXPECT_STREQ(received->m_pSong->title, "Morning Light");
    ClsSong sample;
    ReadSampleSong(sample);
    EXPECT_EQ(received->m_pSong->states.GetCount(), sample.states.GetCount());
}

// Only the creation carries the song, so the rename alone could not be stored on B: B must start from
// the creation even though both changes come in one reply.
TEST(ChangeSync, ArrangementCreatedThenRenamedInOneReplyEndsRenamedWithItsSong)
{
    TwoInstallations both;
    long long song = SongOnlyAHolds(both);
    long long arrangement = NewArrangement(song, "Bright");
    both.Advance(60);
    RenameArrangement(arrangement, "Evening");
    EXPECT_EQ(both.Synchronise().GetCount(), 2u);
    both.Use(2);
    both.Synchronise();
    ClsPointer<ClsArrangement> received = OwnArrangement(arrangement);
    ASSERT_FALSE(received.IsNull());
    EXPECT_STREQ(received->name, "Evening");
    ASSERT_FALSE(received->m_pSong.IsNull());
    EXPECT_STREQ(received->m_pSong->title, "Morning Light");
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Settings WHERE key = 'changeRetry' AND value <> ''"), 0);
}

// Deleting an arrangement takes it out of every playlist; making it again does not put it back. The
// other installation must see both changes at once, not a mere update that keeps the playlist's item.
TEST(ChangeSync, ArrangementDeletedAndMadeAgainTravelsAsBothChanges)
{
    TwoInstallations both;
    both.Use(1);
    long long arrangement = NewArrangement(TwoInstallations::s_song, "Sunday");
    NewPlaylist(arrangement, "Morning service");
    Converge(both);
    ASSERT_EQ(both.Count("SELECT COUNT(*) FROM PlaylistItems"), 1);

    both.Advance(60);
    both.Use(1);
    DeleteArrangement(arrangement);
    both.Advance(1);
    ClsArrangement again;
    again.m_id = arrangement;
    again.idSong = TwoInstallations::s_song;
    again.idUser = s_user;
    again.m_user_owned = true;
    again.name = "Sunday";
    ASSERT_TRUE(again.Insert());
    ClsChange created = NewChange(3, arrangement, 1);
    ASSERT_TRUE(created.Add(again));
    both.Synchronise();
    std::string a = both.State();
    EXPECT_EQ(a.find("item "), std::string::npos) << a;
    both.Use(2);
    both.Synchronise();   // one synchronisation each
    EXPECT_EQ(both.State(), a);
    both.Use(1);
    EXPECT_EQ(both.Synchronise().GetCount(), 0u);   // nothing held back for later
}

// A play before and after a playlist whose arrangement never came: the playlist's row can be written,
// its item cannot, and the plays must land all the same.
TEST(ChangeSync, ReceivedChangeThatFailsHalfwayLeavesNoRowsAndTheOthersApply)
{
    TwoInstallations both;
    both.Use(1);
    long long before = NewPlay(10);
    both.Advance(1);
    long long playlist = NewPlaylist(NewArrangement(TwoInstallations::s_song, "Sunday"), "Morning service");
    both.Advance(1);
    long long after = NewPlay(20);
    ClsChangeList outgoing;
    ASSERT_TRUE(outgoing.Load("", ""));
    ClsJson sent = outgoing.ToJson();
    ClsJson withoutArrangement = CreateJsonArray();
    for (unsigned long i = 0; i < sent.GetCount(); ++i) {
        if (JsonText(sent[i]["idTable"]) == "3")
            continue;
        withoutArrangement.SetCount(withoutArrangement.GetCount() + 1);
        withoutArrangement[withoutArrangement.GetCount() - 1] = sent[i];
    }
    ASSERT_EQ(withoutArrangement.GetCount(), 3u);

    both.Use(2);
    LogCapture log;
    Merge(withoutArrangement);
    ClsString failed;
    failed.Format(" failed to insert object %lld\n", playlist);
    EXPECT_TRUE(log.Contains(static_cast<const char*>(failed))) << log.Text();
    EXPECT_EQ(PlayLength(before), 10);
    EXPECT_EQ(PlayLength(after), 20);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 0);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM PlaylistItems"), 0);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Changes"), 3);
}

TEST(ChangeSync, RowsLoggedByTheUpgradeTakeIdsOfTheirInstallationsBlock)
{
    // Both installations were at version 49 with an own arrangement and playlist, and at start-up the
    // database knows its client id only from the installation's registration.
    TwoInstallations both([](int installation) {
        ClsString sql;
        for (const char* format : {"INSERT INTO Clients(id, name) VALUES(%d, 'this computer')",
                                   "INSERT INTO Arrangements(id, idSong, idUser, name, background, colourFrom, "
                                   "colourTo, capoPosition, pitchChange) VALUES((%d << 32) + 5, 9, 3, 'Own', '', 0, "
                                   "0, 0, 0)",
                                   "INSERT INTO Playlists(id, idUser, name) VALUES((%d << 32) + 6, 3, 'Own')"}) {
            sql.Format(format, installation);
            ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL(sql)) << static_cast<const char*>(sql);
        }
        ASSERT_TRUE(ClsDatabase::GetSingleton()->SetClientId(0));
    });
    for (int installation : {1, 2}) {
        both.Use(installation);
        ClsString own;
        own.Format("SELECT COUNT(*) FROM Changes WHERE id > (%d << 32) AND id < (%d << 32)", installation,
                   installation + 1);
        EXPECT_EQ(both.Count(own), 2) << installation;
    }
    Converge(both);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Arrangements WHERE idUser = 3"), 2);
    EXPECT_EQ(both.Count("SELECT COUNT(*) FROM Playlists"), 2);
    EXPECT_EQ(both.m_server.GetCount(), 4u);
}
