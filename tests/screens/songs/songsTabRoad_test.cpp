// The Songs tab's whole road against the development server (its own process, its own CA, the generated
// sample songs): signed in, the catalogue fills the list in title order (Latest by descending id); a search
// hides rows without rebuilding; Download shows the cancel button and a moving bar, then a downloaded row;
// a click queues the song in the playing panel, and Return plays it with its lyrics over the null output.
#ifdef VELMORA_DEVSERVER

#include "appFixture.h"
#include "childProcess.h"
#include "multiPlayer.h"
#include "purchaseListView.h"
#include "songRows.h"
#include "replyParser.h"
#include "session.h"
#include "songListEditView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using List = ClsPurchaseListView;

// The road's server: started before the application so that its CA is the one TLS trusts.
struct DevServer {
    DevServer()
        : faults(data.Path() / "faults"),
          process({VELMORA_DEVSERVER, "--data", data.Path().string(), "--content", VELMORA_SAMPLES_DIR, "--port", "0",
                   "--content-port", "0", "--faults", faults.string(), "--password",
                   "hymns-2026"})
    {
        std::string line;
        EXPECT_TRUE(process.ReadLine(line, 60000)) << "the server did not start";
        std::ifstream(data.Path() / "ports") >> mainPort >> contentPort;
    }

    // curl to the main server with the server's CA only; the body, and the reply's cookie in cookie.
    std::string Curl(const std::string& method, const std::string& path, const std::vector<std::string>& headers)
    {
        const fs::path body = data.Path() / "reply";
        fs::remove(body);
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "20", "--cacert",
                                         (data.Path() / "ca.pem").string(), "-X", method, "-o", body.string()};
        for (const std::string& header : headers)
            argv.insert(argv.end(), {"-H", header});
        argv.push_back("https://localhost:" + std::to_string(mainPort) + path);
        EXPECT_EQ(RunProgram(argv, nullptr), 0) << path;
        return ReadFileText(body.string());
    }

    TempFolder data;
    fs::path faults;
    ChildProcess process;
    int mainPort = 0, contentPort = 0;
};

// The application polls its sockets on its own loop; the test looks at the outcome now and then, for at
// most 30 s.
template <class F>
bool WaitUntil(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SongsTabRoadTest : public AppTest {
protected:
    SongsTabRoadTest() : m_trust("SSL_CERT_FILE", (m_server.data.Path() / "ca.pem").string().c_str()) {}

    List& Tab() { return m_app->m_internalView.m_data.Songs(); }

    // Starts the application with its Songs tab 400 x 800, signed in and the catalogue brought in.
    void StartSignedIn()
    {
        ASSERT_TRUE(Start());
        OnApp([&] {
            Tab().SetSize(400, 800);
            return true;
        });
        SignInAndFetchCatalogue();
    }

    // Signs in as the data manager's sign-in does (the session stored and current) and brings in the
    // catalogue's light songs and default arrangements as its user-data chain does.
    void SignInAndFetchCatalogue()
    {
        const std::string session = m_server.Curl("POST", "/sessions/",
                                                  {"email: demo@velmora.test", "password: hymns-2026", "client: 0"});
        ClsSessionSet sessions;
        ASSERT_TRUE(ClsReply::Parse<ClsSession>(sessions, nullptr, session.c_str())) << session;
        ASSERT_FALSE(sessions.IsEmpty());
        const ClsSession signedIn = *sessions.GetFirst()->m_value;
        sessions.EndIteration();
        const std::string cookie = "Cookie: SESSIONID=" + std::string(signedIn.value);
        const std::string songs = m_server.Curl("GET", "/songs/?simple=true", {cookie});
        const std::string arrangements = m_server.Curl("GET", "/arrangements/?idUser=0&simple=true", {cookie});

        ASSERT_TRUE(OnApp([&] {
            g_host.Format("localhost:%d", m_server.mainPort);
            ClsString dataHost;
            dataHost.Format("localhost:%d", m_server.contentPort);
            ClsSettings::GetSingleton()->Set("data_host", dataHost);
            // An installation with its own id block, as after its first contact with the server.
            ClsDatabase::GetSingleton()->SetClientId(5);
            ClsSessionSet stored;
            ClsSessionSet parsed;
            parsed.Insert(signedIn.m_id, ClsPointer<ClsSession>(new ClsSession(signedIn)));
            if (!stored.Load(ClsDataCondition()) || !ClsReply::Save(stored, parsed, eSyncInsert))
                return false;
            ClsSettings::GetSingleton()->Set("session", static_cast<long>(signedIn.m_id));
            ClsSession::SetCurrentSession(signedIn);

            ClsSongSimpleSet serverSongs;
            ClsArrangementSimpleSet serverDefaults(false);
            if (!ClsReply::Parse<ClsSongSimple>(serverSongs, nullptr, songs.c_str()) ||
                !ClsReply::Parse<ClsArrangementSimple>(serverDefaults, nullptr, arrangements.c_str()))
                return false;
            ClsSongSimpleSet localSongs;
            ClsArrangementSimpleSet localDefaults(false);
            localDefaults.setInclude(true, false);
            if (!localSongs.Load(ClsDataCondition()) || !ClsReply::Save(localSongs, serverSongs, eSyncInsert) ||
                !localDefaults.Load(ClsDataCondition()) ||
                !ClsReply::Save(localDefaults, serverDefaults, eSyncInsert))
                return false;
            ClsArrangementSimpleSet& known = ClsDataManager::GetSingleton()->GetServerDefaultArrangements();
            known.RemoveAll();
            for (auto* node = serverDefaults.GetFirst(); node != nullptr; serverDefaults.GetNext(node)) {
                const auto* song = serverSongs.Lookup(node->m_value->idSong);
                node->m_value->m_pSong = song != nullptr ? song->m_value : ClsPointer<ClsSongSimple>();
                known.Insert(node->m_key, node->m_value);
            }
            ClsDataManager::GetSingleton()->OnChangeSong();
            return true;
        }));
    }

    // The shown song rows' texts.
    std::vector<std::string> Shown()
    {
        return OnApp([&] {
            std::vector<std::string> texts;
            const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
            if (Tab().GetRows(2, rows))
                for (unsigned long i = 0; i < rows->GetCount(); i++)
                    if (!(*rows)[i]->GetParent().IsNull())
                        texts.push_back(std::string(static_cast<ClsTableTextRowView&>(*(*rows)[i]).GetText()));
            return texts;
        });
    }

    // Application thread: the song row whose text begins with title.
    ClsPurchaseRowView* Row(const char* title) { return SongRowTitled(Tab(), title); }

    void Toggle(int tag, unsigned long value)
    {
        OnApp([&] {
            const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
            Tab().GetRows(1, rows);
            for (unsigned long i = 0; i < rows->GetCount(); i++)
                if ((*rows)[i]->m_tag == tag) {
                    static_cast<ClsTableToggleRowView&>(*(*rows)[i]).SetValue(value);
                    Tab().OnRowChanged(1, i);
                }
            return true;
        });
    }

    DevServer m_server;
    ScopedEnvironment m_trust;
};

TEST_F(SongsTabRoadTest, SignedInListSearchDownloadAndPlay)
{
    // One file of Amazing Grace arrives late, so the bar is seen between two files.
    WriteFileText(m_server.faults, "/contentV2/audio/AmazingGrace/outro_main.ogg delay=1500\n");
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());

    const std::vector<std::string> titles = {"Amazing Grace (Traditional hymn)",
                                             "Be Thou My Vision (Ancient Irish hymn)",
                                             "Holy, Holy, Holy (Trinity hymn)"};
    EXPECT_EQ(Shown(), titles);
    Toggle(List::eModeRow, List::eLatest);
    EXPECT_EQ(Shown(), std::vector<std::string>(titles.rbegin(), titles.rend()));
    Toggle(List::eModeRow, List::eAll);

    // Search: the same rows, two of them hidden.
    OnApp([&] {
        const ClsTableRowView* first = Row("Amazing");
        ClsEditView& edit = Tab().SearchRow()->Edit();
        edit.OnString("holy");
        edit.OnMessage(0, nullptr);
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_EQ(Row("Amazing"), first);
        return true;
    });
    EXPECT_EQ(Shown(), (std::vector<std::string> {"Holy, Holy, Holy (Trinity hymn)"}));
    OnApp([&] {
        Tab().SearchRow()->SetEditText("");
        Tab().OnRowChanged(1, Tab().SearchRow()->m_row);
        Tab().OnMessage(List::eRefilter, nullptr);
        return true;
    });
    ASSERT_EQ(Shown(), titles);

    // Download: the cancel button and the bar, then a downloaded row.
    OnApp([&] {
        ClsPurchaseRowView* row = Row("Amazing");
        EXPECT_EQ(row->ButtonIcon(), List::download_icon);
        Tab().OnDownload(row->Button().GetThis());
        row = Row("Amazing");
        EXPECT_EQ(row->ButtonIcon(), List::stop_icon);
        EXPECT_EQ(Tab().DownloadRow("AmazingGrace").GetData(), row);
        return true;
    });
    double between = 0;
    EXPECT_TRUE(WaitUntil([&] {
        return OnApp([&] {
            ClsPointer<ClsPurchaseRowView> row = Tab().DownloadRow("AmazingGrace");
            const double target = row ? row->GetProgress().FinalValue() : 0;
            // The bar glides towards the end of the next file: a share of its full length (the row's
            // width, or 100 before the row has one), never all or nothing.
            const double full = row ? row->GetWidth().FinalValue() : 0;
            if (target > 0 && target != full && target != 100)
                between = target;
            return between > 0;
        });
    })) << "no bar between two files: " << OnApp([] { return std::string(ClsDownloadManager::GetSingleton()->GetLastError()); });
    EXPECT_TRUE(WaitUntil([&] {
        return OnApp([&] {
            ClsPurchaseRowView* row = Row("Amazing");
            return row != nullptr && row->ButtonIcon() == List::info_icon;
        });
    })) << ClsDownloadManager::GetSingleton()->GetLastError().operator const char*();

    // The click queues it in Playing, and Return plays it with its lyrics.
    OnApp([&] {
        ClsPurchaseRowView* row = Row("Amazing");
        EXPECT_TRUE(row->IsSelectable());
        EXPECT_EQ(row->Button2Icon(), List::preview_icon);
        m_app->m_internalView.m_pages.ShowLeft({});
        Tab().OnRowSelected(2, row->m_row);
        EXPECT_TRUE(m_app->m_internalView.m_pages.IsRightShown());
        EXPECT_TRUE(m_app->m_internalView.m_playing.List().Queue().HasArrangements());
        return m_app->m_internalView.m_playing.OnKey(eKeyReturn, false, false);
    });
    std::string line;
    for (int tick = 0; tick < 100 && line.empty(); ++tick) {
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        PumpPaced(player->GetOutput(), 4410, [&](unsigned long block) { return player->isPrefetched(block); });
        line = OnApp([&] {
            ClsArrangementPlayer::GetSingleton()->OnMessage(0, nullptr);
            const auto& pages = m_app->m_internalView.m_playing.Lyrics().Pages();
            for (auto* page = pages.GetHead(); page != nullptr; page = page->m_next)
                for (auto* text = page->m_value->Lines().GetHead(); text != nullptr; text = text->m_next)
                    if (!text->m_value.text.IsEmpty())
                        return std::string(text->m_value.text);
            return std::string();
        });
    }
    EXPECT_TRUE(OnApp([] { return ClsArrangementPlayer::GetSingleton()->isPlaying(); }));
    EXPECT_NE(line.find("grace"), std::string::npos) << line;
}

// The content host answers one track of Amazing Grace with its error page ("200 OK", text/html): the
// download fails, nothing is stored and the row offers the download again. Once the host is well, the next
// download completes, and Edit Songs, open all the while and told only by the data manager, lists the song.
TEST_F(SongsTabRoadTest, AnErrorPageForATrackFailsTheDownloadAndEditSongsSeesTheFinishedOne)
{
    WriteFileText(m_server.faults, "/contentV2/audio/AmazingGrace/outro_main.ogg page\n");
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    ClsPointer<ClsSongListEditView> edit = OnApp([] {
        ClsPointer<ClsSongListEditView> screen(new ClsSongListEditView());
        screen->SetThis(screen);
        screen->Init();
        return screen;
    });
    auto listed = [&] {
        return OnApp([&] {
            std::vector<std::string> texts;
            for (unsigned long i = 0; i < edit->GetRowCount(0); i++) {
                ClsPointer<ClsTableRowView> row;
                edit->GetRow(0, i, row);
                texts.push_back(std::string(static_cast<ClsTableTextRowView&>(*row).GetText()));
            }
            return texts;
        });
    };
    auto download = [&] {
        OnApp([&] {
            Tab().OnDownload(Row("Amazing")->Button().GetThis());
            return true;
        });
        return WaitUntil([&] {
            return !OnApp([] { return ClsDownloadManager::GetSingleton()->IsDownloading("AmazingGrace"); });
        });
    };
    const std::string track = std::string(g_directoryContent) + "audio/AmazingGrace/outro_main.ogg";

    ASSERT_TRUE(download());
    EXPECT_EQ(OnApp([] { return std::string(ClsDownloadManager::GetSingleton()->GetLastError()); }),
              "Failed to download receive song file");
    EXPECT_FALSE(fs::exists(track));
    EXPECT_EQ(OnApp([&] { return Row("Amazing")->ButtonIcon(); }), List::download_icon);
    EXPECT_EQ(listed(), std::vector<std::string> {});

    WriteFileText(m_server.faults, "");
    ASSERT_TRUE(download());
    EXPECT_EQ(OnApp([&] { return Row("Amazing")->ButtonIcon(); }), List::info_icon);
    EXPECT_NE(ReadFileText(track).rfind("OggS", 0), std::string::npos);
    EXPECT_EQ(listed(), std::vector<std::string> {"Amazing Grace"});
    OnApp([&] {
        edit.Free();
        return true;
    });
}

}  // namespace

#endif
