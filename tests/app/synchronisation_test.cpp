// The user's synchronisation where it goes wrong in the field, against the development server with two
// installations of the account: edits the server has not received yet through a full synchronisation,
// application clocks an hour ahead or years behind the server's, a reply that never comes, the data
// folder's and database's modes, a session the server has ended, a reply record of another member, later
// edits on a skewed clock, a sign-in whose client registration fails, a future receipt time in a reply,
// and a batch that meets playback.
#include "syncFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST_F(SynchronisationTest, FullSynchronisationKeepsEditsTheServerHasNotReceivedAndTheNextEditSendsThem)
{
    TestClock clock;
    StartIn(m_first, true);
    SignInThroughTheForm();
    const long long morning = MakeArrangement("Morning Set");
    ASSERT_NE(morning, 0);
    SyncNow();
    // Renamed and a new one made, then Refresh All Data before the deferred exchange has sent them.
    Rename(morning, "Evening Set");
    ASSERT_NE(MakeArrangement("Offline Set"), 0);
    m_log.Clear();
    RefreshAll();
    EXPECT_EQ(Arrangements(), "Evening Set,Offline Set");
    // The server's copy of the renamed one, left out of the list's save, is neither stored again beside it
    // nor reported; the rename goes out with the refresh's change exchange.
    EXPECT_FALSE(Shown("Failed to save user arrangements")) << m_log.Text();
    EXPECT_NE(ServerState(User()).find(std::to_string(morning) + " Evening Set 0"), std::string::npos);

    // Renamed again while the refresh is under way, between the requests of its lists.
    m_server.SetFaults("/arrangements/ delay=400\n");
    OnApp([] { Manager()->SyncChanges(true, true); });
    ASSERT_TRUE(PumpUntil([&] { return m_server.Received("GET /arrangements/?needed=true"); }));
    Rename(morning, "Night Set");
    ASSERT_TRUE(Settle());
    m_server.SetFaults("");
    EXPECT_EQ(Arrangement(morning), "Night Set 0");

    // The next edit (key +2) goes out with the name this computer shows.
    EditArrangement(morning, [](ClsArrangement& arrangement) { arrangement.pitchChange = 2; });
    OnApp([] { Manager()->SyncChanges(false, false); });
    Tick(clock, ClsDataManager::s_sync_delay);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Arrangement(morning), "Night Set 2");
    StartIn(m_second, true);
    SignInThroughTheForm();
    EXPECT_EQ(Arrangement(morning), "Night Set 2");
    EXPECT_EQ(Arrangements(), "Night Set,Offline Set");
}

TEST_F(SynchronisationTest, ClockAnHourAheadStillReceivesTheOtherInstallationsEdits)
{
    TestClock clock;
    SignInBoth();
    const long long shared = MakeArrangement("Shared Set");
    SyncNow();
    // This computer's clock runs an hour ahead when it refreshes everything.
    clock.SetUtcSeconds(RealUtcSeconds() + 3600);
    RefreshAll();

    clock.SetUtcSeconds(RealUtcSeconds());
    StartIn(m_second, true);
    EXPECT_EQ(Arrangement(shared), "Shared Set 0");
    Rename(shared, "Renamed Elsewhere");
    ASSERT_NE(MakeArrangement("Made Elsewhere"), 0);
    SyncNow();

    clock.SetUtcSeconds(RealUtcSeconds() + 3600);
    StartIn(m_first, true);
    SyncNow();
    EXPECT_EQ(Arrangements(), "Made Elsewhere,Renamed Elsewhere");
}

TEST_F(SynchronisationTest, ClockYearsBehindTheServersCutoffLosesNoNewArrangement)
{
    TestClock clock;
    SignInBoth();
    // Offline, the clock gone back to 2019-06-01, behind the server's change cutoff of 2020-01-01; each
    // start consolidates the change log against the cutoff. Two are made, as the newest change of the
    // installation's block would stay whatever its date.
    clock.SetUtcSeconds(1559347200.0);
    StartIn(m_first, false);
    const long long made = MakeArrangement("Old Clock Set");
    ASSERT_NE(MakeArrangement("Other Old Set"), 0);
    StartIn(m_first, false);
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE uploaded IS NULL"), "2");
    StartIn(m_first, true);
    for (int sync = 0; sync < 3; sync++)
        SyncNow();
    EXPECT_EQ(Arrangements(), "Old Clock Set,Other Old Set");
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE uploaded IS NULL"), "0");

    clock.SetUtcSeconds(RealUtcSeconds());
    StartIn(m_second, true);
    EXPECT_EQ(Arrangement(made), "Old Clock Set 0");
    EXPECT_EQ(Arrangements(), "Old Clock Set,Other Old Set");
}

TEST_F(SynchronisationTest, ReplyThatNeverComesIsGivenUpSoALaterEditReachesTheServer)
{
    TestClock clock;
    StartIn(m_first, true);
    SignInThroughTheForm();
    // From here the installation reaches the server through a proxy whose first tunnel goes silent, both
    // ways, once the exchange is under way: a connection left half-open by a change of network.
    TempFolder trigger;
    LoopbackServer proxy({"tunnel:" + trigger.File("silent"), "|", "tunnel"});
    ScopedSyncProxy through(proxy.Port());
    m_server.SetFaults("/changes/ delay=3600000\n");
    const size_t patches = Patches();
    ASSERT_NE(MakeArrangement("Before The Stall"), 0);
    OnApp([] { Manager()->SyncChanges(false, true); });
    ASSERT_TRUE(PumpUntil([&] { return Patches() == patches + 1; }));
    WriteFileText(trigger.File("silent"), "");
    m_server.SetFaults("");

    // Ten minutes later on the program's clock, an edit: it reaches the server, and so does the first.
    clock.Advance(600000);
    for (int i = 0; i < 20; i++)
        OnApp([] { ClsSocket::Poll(10); });
    const long long later = MakeArrangement("After The Stall");
    SyncNow();
    EXPECT_EQ(OnApp([] { return Manager()->Pending(); }), 0UL);
    StartIn(m_second, true);
    SignInThroughTheForm();
    EXPECT_EQ(Arrangement(later), "After The Stall 0");
    EXPECT_EQ(Arrangements(), "After The Stall,Before The Stall");
}

TEST_F(SynchronisationTest, DataFolderAndDatabaseHoldingTheSessionAreTheOwnersAlone)
{
    auto mode = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
    };
    StartIn(m_first, true);
    SignInThroughTheForm();
    const std::string folder = std::string(g_directoryData);
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(folder + s_databaseName), 0600);
    EXPECT_NE(Query("SELECT value FROM Sessions"), "");

    // A folder and database left open by an earlier version are closed at the next start.
    Stop();
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod((folder + s_databaseName).c_str(), 0644), 0);
    StartIn(m_first, true);
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(folder + s_databaseName), 0600);
    EXPECT_TRUE(SignedIn());
}

TEST_F(SynchronisationTest, SessionEndedAtTheServerSignsOutAndKeepsTheListsWhateverTheRequest)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    ASSERT_NE(MakeArrangement("Kept Set"), 0);
    ASSERT_TRUE(OnApp([] {
        ClsPlaylist playlist;
        playlist.idUser = ClsSession::GetCurrentSession()->idUser;
        playlist.name = "Kept List";
        ClsChange change;
        change.idTable = 4;
        change.idUser = playlist.idUser;
        change.change = 1;
        if (!playlist.Insert())
            return false;
        change.idObject = playlist.m_id;
        return change.Add(playlist);
    }));
    SyncNow();

    // Signed out everywhere from another computer: the next exchange, then Refresh All Data after signing
    // in again, each find the session gone.
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "Refresh All Data" : "the change exchange");
        SignOutEverywhere();
        m_log.Clear();
        if (refresh)
            RefreshAll();
        else
            SyncNow();
        EXPECT_FALSE(SignedIn());
        EXPECT_EQ(Query("SELECT count(*) FROM Sessions"), "0");
        EXPECT_EQ(Stored("session", -1L), -1L);
        EXPECT_TRUE(Shown(strLoggedOutMessage)) << m_log.Text();
        EXPECT_EQ(Arrangements(), "Kept Set");
        EXPECT_EQ(Query("SELECT group_concat(name) FROM Playlists"), "Kept List");
        SignInThroughTheForm();
        EXPECT_TRUE(SignedIn());
    }
}

TEST_F(SynchronisationTest, ReplyRecordOfAnotherMemberNeverReplacesTheUsersOwn)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    const long long own = MakeArrangement("Own Set");
    SyncNow();
    // Another member signed in here before: their account and arrangement are stored on this computer.
    ASSERT_TRUE(OnApp([] {
        ClsUser other;
        other.m_id = 77;
        other.name = "Other Member";
        other.email = "other@velmora.test";
        return other.Insert() &&
               ClsDataExecute({"INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                               "capoPosition, pitchChange, tempoChange) VALUES (770001, 1001, 77, 'Their Set', '', 0, "
                               "0, 0, 0, 0)"});
    }));
    // A reply to the user's arrangements carries that member's record under the user's arrangement's id.
    const std::string record = "[{\"id\":" + std::to_string(own) + ",\"idSong\":1001,\"idUser\":77,\"name\":"
                               "\"Their Set\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,"
                               "\"capoPosition\":0,\"pitchChange\":0,\"tempoChange\":0,\"sections\":[]}]";
    m_server.SetReply("/arrangements/", record);
    RefreshAll();
    m_server.SetFaults("");
    EXPECT_EQ(Arrangements(), "Own Set,Their Set");
    EXPECT_EQ(Arrangement(own), "Own Set 0");
    EXPECT_EQ(Query("SELECT idUser FROM Arrangements WHERE id = " + std::to_string(own)),
              std::to_string(OnApp([] { return ClsSession::GetCurrentSession()->idUser; })));
}

TEST_F(SynchronisationTest, LaterEditOnAnAccurateClockWinsOverAnEarlierOneOnAClockAnHourAhead)
{
    TestClock clock;
    SignInBoth();
    const long long shared = MakeArrangement("Shared Set");
    SyncNow();
    StartIn(m_second, true);
    ASSERT_EQ(Arrangement(shared), "Shared Set 0");

    // The first computer, whose clock runs an hour ahead, renames it first; the second renames it later.
    // Neither has sent its rename when the other makes its own.
    auto use = [&](TempFolder& folder) {
        clock.SetUtcSeconds(RealUtcSeconds() + (&folder == &m_first ? 3600 : 0));
        StartIn(folder, true);
    };
    use(m_first);
    Rename(shared, "Earlier Name");
    use(m_second);
    Rename(shared, "Later Name");
    for (TempFolder* folder : {&m_first, &m_second, &m_first}) {
        use(*folder);
        SyncNow();
    }
    EXPECT_EQ(Arrangement(shared), "Later Name 0");
    use(m_second);
    EXPECT_EQ(Arrangement(shared), "Later Name 0");
}

TEST_F(SynchronisationTest, SignInWhoseClientRegistrationFailsStaysOpenAndSignsInOnTheNextTry)
{
    // Offline at start, so the installation has no client id when the form signs in.
    StartIn(m_first, false);
    m_network.Set(true);
    m_server.SetFaults("/clients/ status=500\n");
    SubmitTheSignInForm();
    ASSERT_TRUE(PumpUntil([&] { return m_server.Received("POST /clients/"); }));
    ASSERT_TRUE(Settle());
    auto formShown = [&] {
        return OnApp([&] {
            for (auto* node = m_app->m_internalView.GetModals().GetHead(); node != nullptr; node = node->m_next)
                if (dynamic_cast<ClsUserLoginView*>(node->m_value.GetData()) != nullptr)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(SignedIn());
    EXPECT_FALSE(OnApp([] { return Manager()->IsSignInHeld(); }));
    EXPECT_TRUE(Shown("Failed to update")) << m_log.Text();

    m_server.SetFaults("");
    // The user reads the message, closes it and presses Login again.
    OnApp([] {
        ClsMessageView::Get()->OnOK(ClsPointer<ClsView>());
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->m_password.SetText(s_password);
        form->OnButton(form->m_ok.GetThis());
    });
    ASSERT_TRUE(PumpUntil([] { return ClsSession::GetCurrentSession()->idUser != 0; }));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(formShown());
    // Kept across a restart.
    StartIn(m_first, true);
    EXPECT_TRUE(SignedIn());
}

TEST_F(SynchronisationTest, ReceiptTimeBeyondTheServersClockNeverBecomesTheLastSynchronisation)
{
    SignInBoth();
    // A change the server holds with a receipt in 2099, as a server whose clock jumped once would.
    ServerSql("INSERT INTO Changes (id, idTable, idObject, idUser, datetime, change, object, uploaded) VALUES "
              "(4294967295000, 1, 4294967295000, 2, '2026-01-01 00:00:00', -1, NULL, '2099-12-31 00:00:00')");
    SyncNow();
    EXPECT_LT(OnApp([] { return std::string(ClsChange::GetLastSynchronization().GetString()); }), "2090");

    StartIn(m_second, true);
    const long long made = MakeArrangement("Made After");
    SyncNow();
    StartIn(m_first, true);
    SyncNow();
    EXPECT_EQ(Arrangement(made), "Made After 0");
}

TEST_F(SynchronisationTest, BatchUnderWayWhenPlaybackStartsWaitsUntilThePlayerStops)
{
    TestClock clock;
    StartIn(m_first, true);
    SignInThroughTheForm();
    m_server.SetFaults("/songs/ delay=400\n");
    const size_t before = m_server.Requests().size();
    OnApp([] { Manager()->SyncChanges(true, true); });
    ASSERT_TRUE(PumpUntil([&] { return RequestsFrom(before).size() >= 2; }));
    ASSERT_TRUE(PlayClickSong());
    // The reply in flight is taken; nothing more goes while the song plays.
    const std::vector<std::string> atPlay = RequestsFrom(before);
    for (int i = 0; i < 100; i++)
        OnApp([] { ClsSocket::Poll(10); });
    m_server.SetFaults("");
    EXPECT_EQ(RequestsFrom(before), atPlay);
    EXPECT_GT(OnApp([] { return Manager()->Pending(); }), 0UL);

    ASSERT_TRUE(OnApp([] { return ClsArrangementPlayer::GetSingleton()->Stop(true); }));
    Tick(clock, ClsDataManager::s_sync_delay);
    ASSERT_TRUE(Settle());
    const std::vector<std::string> lines = RequestsFrom(before);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /playlists/"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back().rfind("PATCH /changes/", 0), 0U) << ::testing::PrintToString(lines);
}


TEST_F(SynchronisationTest, PlaylistEditMeetsTheDeletionOfOneOfItsArrangementsInEitherOrder)
{
    TestClock clock;
    SignInBoth();
    // Either the deletion reaches the server before the rename or after it.
    for (const bool deletionFirst : {false, true}) {
        SCOPED_TRACE(deletionFirst ? "deletion sent first" : "rename sent first");
        StartIn(m_first, true);
        const long long gone = MakeArrangement("Gone Set");
        const long long kept = MakeArrangement("Kept Set");
        const long long list = MakePlaylist("Sunday", {gone, kept});
        SyncNow();
        StartIn(m_second, true);
        DeleteRecord(ClsChange::s_table_arrangements, gone);
        if (deletionFirst)
            SyncNow();
        StartIn(m_first, true);
        EditPlaylist(list, [](ClsPlaylist& playlist) { playlist.name = "Sunday Renamed"; });
        for (TempFolder* folder : {&m_first, &m_second, &m_first}) {
            StartIn(*folder, true);
            SyncNow();
        }
        EXPECT_EQ(Query("SELECT name || ': ' || (SELECT group_concat(idArrangement) FROM PlaylistItems WHERE "
                        "idPlaylist = " + std::to_string(list) + ") FROM Playlists WHERE id = " + std::to_string(list)),
                  "Sunday Renamed: " + std::to_string(kept));
        const std::string expected = State();
        ExpectEverySide({&m_second, &m_first}, expected);
        // Nothing is left to retry.
        EXPECT_STREQ(static_cast<const char*>(Stored("changeRetry", ClsString())), "");
        DeleteRecord(ClsChange::s_table_playlists, list);
        DeleteRecord(ClsChange::s_table_arrangements, kept);
        SyncNow();
        StartIn(m_second, true);
        SyncNow();
    }
}

TEST_F(SynchronisationTest, DeletionOverriddenByALaterEditKeepsThePlaylistEntryMadeAfterIt)
{
    TestClock clock;
    SignInBoth();
    const long long shared = MakeArrangement("Shared Set");
    SyncNow();
    StartIn(m_second, true);
    // Deleted here offline; later the second computer gives it a new key and puts it in a new playlist.
    StartIn(m_first, false);
    DeleteRecord(ClsChange::s_table_arrangements, shared);
    clock.Advance(2000);
    StartIn(m_second, true);
    EditArrangement(shared, [](ClsArrangement& arrangement) { arrangement.pitchChange = 2; });
    const long long list = MakePlaylist("Evening", {shared});
    SyncNow();
    // The deletion reaches the server last: the later edit keeps the arrangement, and the entry stays.
    StartIn(m_first, true);
    SyncNow();
    const std::string expected =
        std::to_string(shared) + " Shared Set 2 || " + std::to_string(list) + " Evening: " + std::to_string(shared);
    EXPECT_EQ(State(), expected);
    ExpectEverySide({&m_second}, expected);
}

TEST_F(SynchronisationTest, IdOfADeletedArrangementOrPlaylistIsNeverHandedOutAgain)
{
    TestClock clock;
    SignInBoth();
    const long long old = MakeArrangement("Old Set");
    const long long oldList = MakePlaylist("Old List", {});
    SyncNow();
    StartIn(m_second, true);
    // A new run deletes the newest of each and makes another.
    StartIn(m_first, true);
    DeleteRecord(ClsChange::s_table_arrangements, old);
    DeleteRecord(ClsChange::s_table_playlists, oldList);
    const long long made = MakeArrangement("New Set");
    const long long madeList = MakePlaylist("New List", {});
    EXPECT_NE(made, old);
    EXPECT_NE(madeList, oldList);
    SyncNow();
    // The second computer, which still holds the old ones, renames them offline and sends that later.
    StartIn(m_second, false);
    Rename(old, "Old Set Renamed");
    EditPlaylist(oldList, [](ClsPlaylist& playlist) { playlist.name = "Old List Renamed"; });
    clock.Advance(2000);
    for (TempFolder* folder : {&m_second, &m_first, &m_second}) {
        StartIn(*folder, true);
        SyncNow();
    }
    const std::string expected = State();
    EXPECT_NE(expected.find(std::to_string(made) + " New Set 0"), std::string::npos) << expected;
    EXPECT_NE(expected.find(std::to_string(madeList) + " New List: "), std::string::npos) << expected;
    ExpectEverySide({&m_first}, expected);
}

TEST_F(SynchronisationTest, SixDeletionsElsewhereReachARefreshAndEveryLaterStartWithoutAnError)
{
    TestClock clock;
    SignInBoth();
    std::vector<long long> arrangements;
    std::vector<long long> playlists;
    for (const char* name : {"One", "Two", "Three", "Four", "Five", "Six", "Seven"}) {
        arrangements.push_back(MakeArrangement(name));
        playlists.push_back(MakePlaylist(name, {}));
    }
    SyncNow();
    StartIn(m_second, true);
    for (size_t i = 0; i < 6; i++) {
        DeleteRecord(ClsChange::s_table_arrangements, arrangements[i]);
        DeleteRecord(ClsChange::s_table_playlists, playlists[i]);
    }
    SyncNow();
    const std::string expected = State();
    ASSERT_EQ(expected, std::to_string(arrangements[6]) + " Seven 0 || " + std::to_string(playlists[6]) + " Seven: ");

    // The first computer starts offline and, back online, its first synchronisation is Refresh All Data.
    StartIn(m_first, false);
    m_network.Set(true);
    m_log.Clear();
    RefreshAll();
    EXPECT_EQ(State(), expected);
    StartIn(m_first, true);
    SyncNow();
    EXPECT_EQ(State(), expected);
    EXPECT_FALSE(Shown("Failed to save")) << m_log.Text();
}

TEST_F(SynchronisationTest, RefreshWhoseLastListReplyIsLostStillEndsWithTheLaterRenameFromElsewhere)
{
    TestClock clock;
    SignInBoth();
    const long long shared = MakeArrangement("Shared Set");
    SyncNow();
    StartIn(m_second, true);
    // Renamed here offline first; renamed later on the second computer, which sends it.
    StartIn(m_first, false);
    Rename(shared, "Earlier Name");
    clock.Advance(2000);
    StartIn(m_second, true);
    Rename(shared, "Later Name");
    SyncNow();

    // Back online, Refresh All Data: the lists' fetch that follows its change exchange answers 500.
    StartIn(m_first, false);
    m_network.Set(true);
    m_server.SetFaults("/changes/ delay=300\n");
    const size_t patches = Patches();
    OnApp([] { Manager()->SyncChanges(true, true); });
    ASSERT_TRUE(PumpUntil([&] { return Patches() > patches; }));
    m_server.SetFaults("/arrangements/ status=500\n");
    ASSERT_TRUE(Settle());
    m_server.SetFaults("");
    SyncNow();
    EXPECT_EQ(Arrangement(shared), "Later Name 0");
    StartIn(m_first, true);
    SyncNow();
    EXPECT_EQ(Arrangement(shared), "Later Name 0");
}

TEST_F(SynchronisationTest, OlderOfflineEditSentAfterARefreshElsewhereNeverRevertsWhatTheRefreshBrought)
{
    TestClock clock;
    SignInBoth();
    const long long shared = MakeArrangement("Shared Set");
    SyncNow();
    StartIn(m_second, true);
    // The second computer renames it offline; the first renames it later and sends that.
    StartIn(m_second, false);
    Rename(shared, "Older Name");
    clock.Advance(2000);
    StartIn(m_first, true);
    Rename(shared, "Newer Name");
    SyncNow();
    // A third computer signs in and takes everything in full; then the second sends its older rename.
    StartIn(m_third, true);
    SignInThroughTheForm();
    ASSERT_EQ(Arrangement(shared), "Newer Name 0");
    StartIn(m_second, true);
    SyncNow();
    StartIn(m_third, true);
    SyncNow();
    EXPECT_EQ(Arrangement(shared), "Newer Name 0");
    ExpectEverySide({&m_first, &m_second}, State());
}

} // namespace
