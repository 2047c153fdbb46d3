// The sign-in form and the user's synchronisation in a started application against the development server
// on loopback (its own CA, its request log): the request order of a sign-in, the one deferred PATCH after
// several edits, nothing sent while the player is busy or nobody is signed in, an arrangement made offline
// through a full synchronisation, two installations of one account that both edited offline, and the
// sign-in that comes before this installation has its client id; a new arrangement made on the Arrangements
// tab goes out in the deferred PATCH after its editor closes.
#include "arrangement.h"
#include "arrangementListView.h"
#include "arrangementView.h"
#include "devServerFixture.h"
#include "songLibrary.h"

#include <gtest/gtest.h>

namespace {

class UserDataTest : public DevServerTest {
protected:
    // An arrangement of the user's own made on this installation, logged for the server.
    void CreateArrangement(const char* name)
    {
        ASSERT_TRUE(OnApp([&] {
            ClsArrangement arrangement;
            arrangement.idSong = 1001;
            arrangement.idUser = ClsSession::GetCurrentSession()->idUser;
            arrangement.name = name;
            if (!arrangement.Insert())
                return false;
            ClsChange change;
            change.idTable = 3;
            change.idObject = arrangement.m_id;
            change.idUser = arrangement.idUser;
            change.change = 1;
            return change.Add(arrangement);
        }));
    }
    std::string Arrangements()
    {
        return Query("SELECT group_concat(name, ',') FROM (SELECT name FROM Arrangements WHERE idUser IS NOT NULL "
                     "AND idUser != 0 ORDER BY name)");
    }
};

TEST_F(UserDataTest, SignInThroughTheFormStoresTheSessionAndFetchesTheAccountInOrder)
{
    StartIn(m_first, true);
    const size_t before = m_server.Requests().size();
    // Signed out the store's lists follow the start-up chain, and there is no change exchange.
    const std::vector<std::string> start = m_server.Requests();
    ASSERT_GE(start.size(), 3U);
    EXPECT_EQ(start[0], "POST /clients/");
    const std::vector<std::string> storeLists = {"GET /songs/?simple=true", "GET /arrangements/?idUser=0&simple=true",
                                                 "GET /products/?purchased=true"};
    EXPECT_EQ(std::vector<std::string>(start.end() - 3, start.end()), storeLists);
    SignInThroughTheForm();

    const std::vector<std::string> lines = RequestsFrom(before);
    const std::vector<std::string> expected = {
        "POST /sessions/", "GET /users/", "GET /songs/?simple=true", "GET /arrangements/?idUser=0&simple=true",
        "GET /products/?purchased=true", "GET /transactions/", "GET /subscriptions/", "GET /sessions/",
        "GET /songs/?needed=true", "GET /arrangements/?needed=true", "GET /arrangements/?user=true",
        "GET /playlists/"};
    ASSERT_EQ(lines.size(), expected.size() + 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    // The full synchronisation's exchange asks for the server's whole log.
    EXPECT_EQ(lines.back(), "PATCH /changes/?since=");

    const std::string session = Query("SELECT id FROM Sessions");
    EXPECT_NE(session, "<none>");
    EXPECT_EQ(std::to_string(Stored("session", 0L)), session);
    EXPECT_EQ(Query("SELECT count(*) FROM Users WHERE id = 2"), "1");
    EXPECT_TRUE(OnApp([] {
        const ClsSession* session = ClsSession::GetCurrentSession();
        return session->user && session->user->m_id == 2;
    }));
    // The server's song list, kept and stored; the default arrangements linked to its songs.
    EXPECT_GE(OnApp([] { return Manager()->ServerSongs().GetCount(); }), 3UL);
    EXPECT_NE(Query("SELECT title FROM Songs WHERE id = 1001"), "<none>");
    EXPECT_TRUE(OnApp([] {
        bool linked = Manager()->GetServerDefaultArrangements().GetCount() > 0;
        Manager()->GetServerDefaultArrangements().ForEach([&](ClsArrangementSimple& arrangement) {
            linked = linked && arrangement.m_pSong && arrangement.m_pSong->m_id == arrangement.idSong;
            return true;
        });
        return linked;
    }));
    // The welcome pane's done callback took the form off the main view.
    EXPECT_FALSE(OnApp([&] {
        bool shown = false;
        for (auto* node = m_app->m_internalView.GetModals().GetHead(); node != nullptr; node = node->m_next)
            shown = shown || dynamic_cast<ClsUserLoginView*>(node->m_value.GetData()) != nullptr;
        return shown;
    }));
    EXPECT_FALSE(OnApp([] { return ClsChange::GetLastSynchronization().IsNull(); }));
}

TEST_F(UserDataTest, WrongPasswordShowsTheServersWordsAndArmsTheFormAgain)
{
    StartIn(m_first, true);
    OnApp([&] {
        m_app->m_internalView.ShowSignIn(false, ClsPointer<ClsView>(), nullptr);
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->m_email.SetText(s_email);
        form->m_password.SetText("wrong");
        form->OnButton(form->m_ok.GetThis());
    });
    ASSERT_TRUE(PumpUntil([] { return ClsMessageView::isShown(); }));
    ASSERT_TRUE(Settle());
    const std::string text = OnApp([] { return std::string(ClsMessageView::Get()->Text().Text()); });
    EXPECT_EQ(text.rfind("Login failed; '", 0), 0U) << text;
    EXPECT_NE(text.find("'.\n\nClick here for more information..."), std::string::npos) << text;
    EXPECT_EQ(Query("SELECT count(*) FROM Sessions"), "0");
    // OK works again without reopening the form; the typed address is still there.
    EXPECT_TRUE(OnApp([] {
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        return form->m_email.GetText() == s_email && !form->IsSending();
    }));
}

TEST_F(UserDataTest, CancelledSignInNeverCompletesAndUnsafeAddressIsRefused)
{
    StartIn(m_first, true);
    const size_t before = m_server.Requests().size();
    OnApp([&] {
        m_app->m_internalView.ShowSignIn(false, ClsPointer<ClsView>(), nullptr);
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->m_email.SetText(s_email);
        form->m_password.SetText(s_password);
        form->OnButton(form->m_ok.GetThis());
        form->OnButton(form->m_cancel.GetThis());
    });
    ASSERT_TRUE(Settle());
    for (int i = 0; i < 50; i++)
        OnApp([] { ClsSocket::Poll(10); });
    EXPECT_EQ(OnApp([] { return ClsSession::GetCurrentSession()->idUser; }), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM Sessions"), "0");

    OnApp([] {
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->m_email.SetText("demo@velmora.test\r\nX-Injected: 1");
        form->OnButton(form->m_ok.GetThis());
    });
    EXPECT_FALSE(OnApp([] { return ClsUserLoginView::GetSingleton()->IsSending(); }));
    EXPECT_EQ(OnApp([] { return std::string(ClsMessageView::Get()->Text().Text()); }),
              "Please enter a valid email address.");
    EXPECT_EQ(RequestsFrom(before).size(), 0U) << ::testing::PrintToString(RequestsFrom(before));
}

TEST_F(UserDataTest, RegistrationFormWhereTheStoreCannotOpenChecksItsFieldsAndShowsTheRefusal)
{
    StartIn(m_first, true);
    bool (*saved)() = ClsUserLoginView::s_storeOpens;
    ClsUserLoginView::s_storeOpens = [] { return false; };
    OnApp([&] {
        ClsSettings::GetSingleton()->Set("allowRegister", 1L);
        m_app->m_internalView.ShowSignIn(false, ClsPointer<ClsView>(), nullptr);
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        EXPECT_FALSE(form->IsRegistration());
        EXPECT_FALSE(form->m_createAccount.GetParent().IsNull());
        form->OnButton(form->m_createAccount.GetThis());
        EXPECT_TRUE(form->IsRegistration());
        EXPECT_FALSE(form->m_name.GetParent().IsNull());
        EXPECT_FALSE(form->m_passwordAgain.GetParent().IsNull());
        EXPECT_TRUE(form->m_createAccount.GetParent().IsNull());
    });
    struct Case {
        const char *name, *email, *password, *again, *message;
    } cases[] = {
        {"", "new@velmora.test", "Ps4lm-23!", "Ps4lm-23!", "Please enter name."},
        {"Ann", "", "Ps4lm-23!", "Ps4lm-23!", "Please enter email address."},
        {"Ann", "new@velmora.test", "", "", "Password cannot be blank."},
        {"Ann", "new@velmora.test", "Ps4lm-23!", "Ps4lm-24!", "Passwords do not match."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnApp([&] {
                      ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
                      form->m_name.SetText(c.name);
                      form->m_email.SetText(c.email);
                      form->m_password.SetText(c.password);
                      form->m_passwordAgain.SetText(c.again);
                      form->OnButton(form->m_ok.GetThis());
                      return std::string(ClsMessageView::Get()->Text().Text()) +
                             (form->IsSending() ? " (sending)" : "");
                  }),
                  c.message);
    }
    const size_t before = m_server.Requests().size();
    EXPECT_TRUE(OnApp([] {
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->m_password.SetText("Ps4lm-23!");
        form->m_passwordAgain.SetText("Ps4lm-23!");
        form->OnButton(form->m_ok.GetThis());
        return form->IsSending();
    }));
    ASSERT_TRUE(PumpUntil([] { return !ClsUserLoginView::GetSingleton()->IsSending(); }));
    // The server asks more of a new account than the form gives (a currency): its words are shown, without
    // the web page's link where pages do not open.
    const std::vector<std::string> expected = {"POST /users/"};
    EXPECT_EQ(RequestsFrom(before), expected);
    EXPECT_EQ(OnApp([] { return std::string(ClsMessageView::Get()->Text().Text()); }),
              "Register failed; 'Please select a currency'.");
    ClsUserLoginView::s_storeOpens = saved;
    EXPECT_EQ(OnApp([] { return ClsSession::GetCurrentSession()->idUser; }), 0);
}

TEST_F(UserDataTest, EditsGiveOnePatchAfterTheLastOneAndNothingWhileThePlayerIsBusyOrSignedOut)
{
    TestClock clock;
    StartIn(m_first, true);
    // Signed out the deferred synchronisation has nothing to exchange.
    OnApp([] { Manager()->SyncChanges(false, false); });
    Tick(clock, ClsDataManager::s_sync_delay);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), 0U);

    SignInThroughTheForm();
    const size_t patches = Patches();
    // Three edits 400 ms apart: the wait runs from the last one.
    for (int edit = 0; edit < 3; edit++) {
        clock.Advance(edit > 0 ? 400 : 0);
        OnApp([] { Manager()->SyncChanges(false, false); });
    }
    Tick(clock, ClsDataManager::s_sync_delay - 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), patches);
    const size_t before = m_server.Requests().size();
    Tick(clock, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), patches + 1);
    // A synchronisation after the full one is only the change exchange.
    EXPECT_EQ(RequestsFrom(before).size(), 1U) << ::testing::PrintToString(RequestsFrom(before));

    // Waiting while the player starts: the ticks find it busy and send nothing, and requests are dropped.
    OnApp([] { Manager()->SyncChanges(false, false); });
    ASSERT_TRUE(PlayClickSong());
    OnApp([] { Manager()->SyncChanges(true, true); });
    Tick(clock, ClsDataManager::s_sync_delay);
    Tick(clock, ClsDataManager::s_sync_delay);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), patches + 1);
    // The stop asks again, and the edits made meanwhile go 3 s later.
    ASSERT_TRUE(OnApp([] { return ClsArrangementPlayer::GetSingleton()->Stop(true); }));
    Tick(clock, ClsDataManager::s_sync_delay);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), patches + 2);
}

TEST_F(UserDataTest, ArrangementMadeOfflineSurvivesTheFullSynchronisationAndReachesTheServer)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    Stop();
    StartIn(m_first, false);
    CreateArrangement("Offline Set");
    CreateArrangement("Second Set");
    // Two arrangements of one song that is not on the computer: one song to download.
    EXPECT_EQ(OnApp([] { return ClsDataManager::CountMissingSongs(); }), 1UL);
    Stop();
    StartIn(m_first, true);
    // Refresh All Data: the user's arrangements come before the offline one has been sent.
    OnApp([] { Manager()->SyncChanges(true, true); });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Arrangements(), "Offline Set,Second Set");
    // The server returned both creations with its receipt time.
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE idTable = 3 AND uploaded IS NOT NULL"), "2");
}

TEST_F(UserDataTest, FailedFullSynchronisationKeepsTheNextOneFull)
{
    StartIn(m_first, true);
    m_server.SetFaults("/playlists/ status=500\n");
    SignInThroughTheForm();
    EXPECT_NE(m_log.Text().find("Failed to retrieve playlists"), std::string::npos);
    EXPECT_EQ(Patches(), 0U);
    EXPECT_TRUE(OnApp([] { return ClsChange::GetLastSynchronization().IsNull(); }));

    m_server.SetFaults("");
    const size_t before = m_server.Requests().size();
    OnApp([] { Manager()->SyncChanges(false, true); });
    ASSERT_TRUE(Settle());
    const std::vector<std::string> lines = RequestsFrom(before);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /playlists/"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(Patches(), 1U);
    EXPECT_FALSE(OnApp([] { return ClsChange::GetLastSynchronization().IsNull(); }));
}

TEST_F(UserDataTest, TwoInstallationsOfOneAccountConvergeAfterBothEditedOffline)
{
    for (TempFolder* folder : {&m_first, &m_second}) {
        StartIn(*folder, true);
        SignInThroughTheForm();
    }
    for (auto [folder, name] : {std::pair {&m_first, "From First"}, std::pair {&m_second, "From Second"}}) {
        StartIn(*folder, false);
        CreateArrangement(name);
    }
    for (TempFolder* folder : {&m_first, &m_second, &m_first}) {
        StartIn(*folder, true);
        EXPECT_NE(Arrangements().find(folder == &m_first ? "From First" : "From Second"), std::string::npos);
    }
    EXPECT_EQ(Arrangements(), "From First,From Second");
    StartIn(m_second, true);
    EXPECT_EQ(Arrangements(), "From First,From Second");
}

TEST_F(UserDataTest, SignInBeforeTheClientIdIsHeldUntilTheRegistrationAnswers)
{
    // Offline at start: the start-up chain, client registration first, stays queued and this installation
    // has no id block yet when the form signs in.
    StartIn(m_first, false);
    ASSERT_EQ(OnApp([] { return ClsDatabase::GetSingleton()->GetClientId(); }), 0);
    m_network.Set(true);
    SignInThroughTheForm();
    const std::vector<std::string> lines = m_server.Requests();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0], "POST /sessions/");
    EXPECT_EQ(lines[1], "POST /clients/");
    const auto users = std::find(lines.begin(), lines.end(), "GET /users/");
    ASSERT_NE(users, lines.end());
    EXPECT_EQ(*(users - 1), "GET /plans/");
    EXPECT_NE(OnApp([] { return ClsDatabase::GetSingleton()->GetClientId(); }), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM Users WHERE id = 2"), "1");
    EXPECT_EQ(std::to_string(Stored("session", 0L)), Query("SELECT id FROM Sessions"));
    EXPECT_EQ(m_log.Text().find("ClsMessageView::Show(\"Failed"), std::string::npos) << m_log.Text();
}

TEST_F(UserDataTest, NewArrangementFromTheTabReachesTheServerInAPatchThreeSecondsAfterItsEditorCloses)
{
    TestClock clock;
    StartIn(m_first, true);
    SignInThroughTheForm();
    ClsArrangementListView& tab = m_app->m_internalView.m_data.Arrangements();
    // "Synchronize with cloud": the spinner covers the tab until the exchange has ended.
    EXPECT_TRUE(OnApp([&] {
        tab.OnRowSelected(0, 1);
        return tab.IsSpinnerShown();
    }));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(OnApp([&] { return tab.IsSpinnerShown(); }));

    // The song's default arrangement as the chooser hands it over.
    const long long chosen = std::stoll(Query("SELECT id FROM Arrangements WHERE idSong = 1001 AND idUser IS NULL"));
    const long long created = OnApp([&] {
        ClsArrangementSimpleSet defaults(false);
        defaults.setInclude(true, false);
        ClsPointer<ClsArrangementSimple> light;
        EXPECT_TRUE(defaults.LoadById(chosen, light));
        tab.OnSongClicked(light);
        auto* editor = dynamic_cast<ClsArrangementView*>(
            ParentStack(tab)->GetStack().GetTail()->m_value.m_pView.GetData());
        return editor != nullptr ? editor->Arrangement()->m_id : 0LL;
    });
    ASSERT_NE(created, 0);
    const size_t patches = Patches();
    const std::string uploaded =
        "SELECT count(*) FROM Changes WHERE idTable = 3 AND uploaded IS NOT NULL AND idObject = " + std::to_string(created);
    OnApp([&] { return ParentStack(tab)->PopView(ClsPointer<ClsView>()); });
    ASSERT_NO_FATAL_FAILURE(ExpectOnePatchWhenTheSyncIsDue(clock, patches));
    EXPECT_EQ(Query(uploaded), "1") << "the server returned the creation";
}

} // namespace
