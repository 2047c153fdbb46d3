// The preview player and the file downloader it uses: a preview already in the data folder plays with no
// request; one that is not is fetched over plain HTTP from a loopback content host into the data folder
// and played; a failed fetch keeps no partial file; a fetch that ends after Stop plays nothing; a song
// directory that is not one plain name is refused; the output's failures are reported.
#include "previewPlayer.h"

#include "audioFiles.h"
#include "file.h"
#include "loopbackServer.h"
#include "playerTestSupport.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Frames in one second at the 44100 Hz used for the test tone.
constexpr unsigned long s_second = 44100;

// The loopback server's "send:" text for bytes.
std::string Escaped(const std::string& bytes)
{
    std::string text;
    char hex[8];
    // The byte must be unsigned: a negative char would be widened with its sign and print as
    // ffffffff instead of ff. Each byte becomes four characters, such as \xff, which with the
    // terminator fit the buffer.
    for (unsigned char byte : bytes) {
        snprintf(hex, sizeof hex, "\\x%02x", byte);
        text += hex;
    }
    return text;
}

// Gives each test its own data folder, null audio outputs and a one-second 440 Hz MP3. The member
// order matters: m_home takes its path from m_data, so the folder has to be constructed first and
// is destroyed after the environment is restored.
class PreviewPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteMp3(m_folder.File("tone.mp3"), SineSamples(440.0, 0.5f, s_second, 2, 44100), 2, 44100));
        std::ifstream in(m_folder.File("tone.mp3"), std::ios::binary);
        m_mp3.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(m_mp3.empty());
    }
    void TearDown() override
    {
        // The singletons outlive a test unless freed here. This runs before the fixture's members
        // are destroyed, so the player is gone before m_reports, whose address it was given.
        ClsPreviewPlayer::Free();
        ClsFileDownloader::Free();
        ClsSettings::Free();
    }

    ClsPreviewPlayer* Player()
    {
        // The target is set on every call because tests free the player midway and then continue
        // with a new one.
        ClsPreviewPlayer* player = ClsPreviewPlayer::GetSingleton();
        player->SetTarget(&m_reports, nullptr);
        return player;
    }
    std::string Local(const std::string& directory) const
    {
        // Mirrors where the player keeps a preview below XDG_DATA_HOME; the directory appears here
        // unencoded, unlike in the request.
        return (m_data.Path() / "Velmora" / "audio" / directory / "Preview.mp3").string();
    }
    // The content host answers one GET with status and body.
    std::unique_ptr<LoopbackServer> Host(const std::string& status, const std::string& body)
    {
        // The script reads up to the blank line that ends the request header, replies, then
        // closes. Content-Length counts the raw body, not its escaped text, which is four times as
        // long.
        auto server = std::make_unique<LoopbackServer>(std::vector<std::string> {
            "until:\\r\\n\\r\\n",
            "send:HTTP/1.1 " + status + "\\r\\nContent-Length: " + std::to_string(body.size()) + "\\r\\n\\r\\n" +
                Escaped(body),
            "close"});
        // The port is known only once the server exists, so the setting is written afterwards, and
        // each new host replaces the previous one.
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(server->Port())).c_str()));
        return server;
    }
    bool Plays440(ClsPreviewPlayer* player)
    {
        if (player->GetOutput() == nullptr || !player->GetOutput()->isPlaying())
            return false;
        // The tone was made with amplitude 0.5, so 0.3 leaves room for MP3 loss yet rules out
        // silence. Each call consumes 22050 frames, half of the tone, so two calls use up about
        // all of it.
        return Amplitude(PumpFrames(player->GetOutput(), s_second / 2), 440.0) > 0.3;
    }

    TestDatabase m_database;
    TempFolder m_folder;
    TempFolder m_data;
    ScopedEnvironment m_home {"XDG_DATA_HOME", m_data.Path().c_str()};
    ScopedNullOutputs m_outputs;
    RecordingReportTarget m_reports;
    std::string m_mp3;
};

TEST_F(PreviewPlayerTest, ALocalPreviewPlaysWithoutAnyRequest)
{
    ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
    // copy_file does not create missing directories, so the song's folder has to exist first.
    std::filesystem::create_directories(std::filesystem::path(Local("Morning Light")).parent_path());
    std::filesystem::copy_file(m_folder.File("tone.mp3"), Local("Morning Light"));
    ClsPreviewPlayer* player = Player();
    EXPECT_TRUE(player->Play(291, "Morning Light"));
    EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u);
    EXPECT_TRUE(Plays440(player));
    EXPECT_TRUE(player->Stop());
    EXPECT_FALSE(player->GetOutput()->isPlaying());
}

TEST_F(PreviewPlayerTest, RemotePathsFollowTheVersionAndEncodeTheDirectory)
{
    // Versions 290 and 291 pin the boundary between the two content folders. The ampersand case
    // shows that reserved characters are encoded as well as spaces.
    struct Case {
        long long version;
        const char* directory;
        const char* path;
    } cases[] = {
        {290, "Morning Light", "/contentV1/audio/Morning%20Light/Preview.mp3"},
        {291, "Morning Light", "/contentV2/audio/Morning%20Light/Preview.mp3"},
        {1, "a&b", "/contentV1/audio/a%26b/Preview.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ClsPreviewPlayer::RemotePath(c.version, c.directory), c.path) << c.version << c.directory;
}

TEST_F(PreviewPlayerTest, AFetchedPreviewIsStoredUnderItsPlainNameAndPlays)
{
    auto host = Host("200 OK", m_mp3);
    ClsPreviewPlayer* player = Player();
    player->Play(291, "Morning Light");
    EXPECT_EQ(player->GetOutput(), nullptr) << "nothing plays before the fetch has ended";
    // A download count of zero marks the end of the fetch, including its follow-up: the file and
    // the output are checked right after it with no further wait.
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
    EXPECT_NE(host->Received().find("GET /contentV2/audio/Morning%20Light/Preview.mp3 HTTP/1.1\r\n"), std::string::npos)
        << host->Received();
    EXPECT_EQ(ReadFileText(Local("Morning Light")), m_mp3);
    EXPECT_TRUE(Plays440(player));
}

TEST_F(PreviewPlayerTest, AFailedFetchKeepsNoFileAndPlaysNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    } cases[] = {
        {"not found", {"until:\\r\\n\\r\\n", "send:HTTP/1.1 404 Not Found\\r\\nContent-Length: 3\\r\\n\\r\\nno!", "close"}},
        {"cut short", {"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 100000\\r\\n\\r\\n" + Escaped(m_mp3.substr(0, 500)), "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer host(c.steps);
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(host.Port())).c_str()));
        ClsPreviewPlayer* player = Player();
        LogCapture log;
        player->Play(100, "Morning Light");
        ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
        EXPECT_FALSE(ClsFileExists(Local("Morning Light").c_str()));
        // The unfinished download would carry the ".part" suffix, so both names have to be absent.
        EXPECT_FALSE(ClsFileExists((Local("Morning Light") + ".part").c_str()));
        EXPECT_TRUE(player->GetOutput() == nullptr || !player->GetOutput()->isPlaying());
        // Frees the player so that the next case starts without an output left over from this one.
        ClsPreviewPlayer::Free();
    }
}

TEST_F(PreviewPlayerTest, WithoutAContentHostTheFetchFailsAtOnce)
{
    // No data_host is set in this test. The fetch is still counted down to zero, so a caller
    // waiting for it does not hang.
    ClsPreviewPlayer* player = Player();
    LogCapture log;
    player->Play(291, "Morning Light");
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
    EXPECT_FALSE(ClsFileExists(Local("Morning Light").c_str()));
    EXPECT_EQ(player->GetOutput(), nullptr);
}

// The host answers "200 OK" with an error page or with nothing: nothing plays and nothing is kept as the
// song's preview (also when it was kept before), so the next Play, once the host is well, plays it.
TEST_F(PreviewPlayerTest, AReplyThatIsNoPreviewIsNotKept)
{
    struct Case {
        const char* name;
        std::string body;
        bool keptBefore;   // the reply was kept by an earlier version of the program
    } cases[] = {
        {"an error page", "<html><body><h1>503 Service Unavailable</h1></body></html>", false},
        {"an empty body", "", false},
        {"an error page kept before", "<html><body><h1>503 Service Unavailable</h1></body></html>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsPreviewPlayer* player = Player();
        if (c.keptBefore) {
            std::filesystem::create_directories(std::filesystem::path(Local("Morning Light")).parent_path());
            WriteFileText(Local("Morning Light"), c.body);
        } else {
            // This host lives only in this block and answers a single GET; the good reply further
            // down needs a host of its own.
            auto host = Host("200 OK", c.body);
            player->Play(291, "Morning Light");
            ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
            EXPECT_FALSE(ClsFileExists(Local("Morning Light").c_str()));
            EXPECT_TRUE(player->GetOutput() == nullptr || !player->GetOutput()->isPlaying());
        }
        auto host = Host("200 OK", m_mp3);
        player->Play(291, "Morning Light");
        ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
        // Exactly one request shows that the bad reply was not taken for a local preview, and that
        // the good one was fetched once.
        EXPECT_EQ(host->RequestLines().size(), 1u);
        EXPECT_TRUE(Plays440(player));
        ClsPreviewPlayer::Free();
        // The good preview is now stored; left in place, it would be played locally in the next
        // case and no request would be made.
        std::filesystem::remove(Local("Morning Light"));
    }
}

TEST_F(PreviewPlayerTest, AFetchThatEndsAfterStopOrAnotherPlayIsNotPlayed)
{
    auto host = Host("200 OK", m_mp3);
    ClsPreviewPlayer* player = Player();
    player->Play(291, "Morning Light");
    // Stop comes before the polling, so the fetch ends when its song is no longer wanted. It is
    // not cancelled: the file still arrives.
    player->Stop();
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
    EXPECT_EQ(player->GetOutput(), nullptr);
    EXPECT_EQ(ReadFileText(Local("Morning Light")), m_mp3) << "the fetched file is kept for later";

    // A fetch for a song the user has moved on from is not played either.
    auto second = Host("200 OK", m_mp3);
    // "Evening" has no local file and starts a fetch, while "Morning Light" was stored by the
    // first half of this test and overtakes it.
    player->Play(291, "Evening");
    ASSERT_TRUE(player->Play(291, "Morning Light"));   // local now: plays at once
    EXPECT_TRUE(Plays440(player));
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
    EXPECT_TRUE(Plays440(player)) << "still the song asked for last";
}

TEST_F(PreviewPlayerTest, ADirectoryThatIsNoPlainNameIsRefused)
{
    ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
    ClsPreviewPlayer* player = Player();
    for (const char* directory : {"../../escape", "a/b", "..", ""}) {
        LogCapture log;
        // Play returns true even for a refused directory, so the result cannot tell a refusal; the
        // log entry and the unchanged download count do.
        EXPECT_TRUE(player->Play(291, directory));
        EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u) << directory;
        EXPECT_TRUE(log.Contains("Preview refused")) << directory;
    }
}

TEST_F(PreviewPlayerTest, OutputFailuresAreReported)
{
    std::filesystem::create_directories(std::filesystem::path(Local("Morning Light")).parent_path());
    std::filesystem::copy_file(m_folder.File("tone.mp3"), Local("Morning Light"));
    // Reports for the lost device travel through this loop. It is local to the test and gone
    // before TearDown, so no player may still hold it by then: the first player is freed below and
    // the second gets a null loop.
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    ClsPreviewPlayer* player = Player();
    player->SetTarget(&m_reports, &loop);
    player->Play(291, "Morning Light");
    ASSERT_TRUE(Plays440(player));
    // The cast holds only while the fixture's null outputs are in force, which is why this step
    // precedes the factory reset.
    static_cast<ClsAudioPlayerUnitNull*>(player->GetOutput())->LoseDevice();
    ASSERT_TRUE(WaitUntil([&] { return !m_reports.Messages().empty(); }));
    EXPECT_EQ(m_reports.Messages()[0], std::string("Audio Output: ") + s_audio_output_lost);
    ClsPreviewPlayer::Free();

    // Without the factory the player opens a real SDL output, and the unknown driver name makes
    // that fail.
    ClsAudioPlayerUnit::SetFactory(nullptr);
    ScopedEnvironment driver("SDL_AUDIODRIVER", "nosuchdriver");
    LogCapture log;
    player = Player();
    player->SetTarget(&m_reports, nullptr);
    player->Play(291, "Morning Light");
    // With no loop the report is there as soon as Play returns. The target still holds the earlier
    // message, hence two in total.
    ASSERT_EQ(m_reports.Messages().size(), 2u);
    EXPECT_EQ(m_reports.Messages()[1], std::string("Audio Output: ") + s_audio_output_failed);
}

} // namespace
