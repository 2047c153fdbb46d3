// Background loaders: one shared loader per name, pictures and videos read from "visual/" below the data
// folder or fetched from a loopback content host and saved, and names that would lead out of "visual/"
// refused before anything is read, requested or written.
#include "backgroundView.h"

#include "audioTestUnits.h"
#include "file.h"
#include "imageFiles.h"
#include "loopbackServer.h"
#include "pngFile.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"
#include "videoFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A view reduced to its notification: it counts how often the loader said that the background
// changed.
struct CountingTarget : ClsBackgroundHelperTarget {
    void OnBackgroundChange() override { changes++; }
    int changes = 0;
};

// Runs the loaders on a data folder of its own, with a loopback server in place of the content
// host where a test calls Host.
class BackgroundHelperTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The downloader and the settings are shared by the whole program, so both are dropped to
        // keep downloads and host addresses out of the next test.
        ClsFileDownloader::Free();
        ClsSettings::Free();
    }

    std::filesystem::path Visual() const { return m_data.Path() / "Velmora" / "visual"; }

    // The content host: every connection is answered with status and the bytes of file.
    std::unique_ptr<LoopbackServer> Host(std::string const& status, std::string const& file)
    {
        auto size = std::filesystem::file_size(file);
        auto server = std::make_unique<LoopbackServer>(std::vector<std::string> {
            "until:\\r\\n\\r\\n", "send:HTTP/1.1 " + status + "\\r\\nContent-Length: " + std::to_string(size) + "\\r\\n\\r\\n",
            "sendfile:" + file, "close"});
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(server->Port())).c_str()));
        return server;
    }

    // Waits until no download is outstanding. That is also so after a failed download or when none
    // was started, so callers check the outcome themselves.
    static bool Fetched()
    {
        return PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; });
    }

    TestDatabase m_database;
    TempFolder m_folder;
    TempFolder m_data;
    // Declared after m_data, whose path it needs when it is built. Members are destroyed in
    // reverse, so the variable is given up before the folder is.
    ScopedEnvironment m_home {"XDG_DATA_HOME", m_data.Path().c_str()};
};

TEST_F(BackgroundHelperTest, ThreeViewsOfOnePictureShareOneLoaderUntilTheLastLeaves)
{
    WriteSolidPng((Visual() / "Sunrise.png").string(), 200);
    CountingTarget views[3];
    ClsBackgroundHelper* loaders[3];
    for (int i = 0; i < 3; i++) {
        // Each Get and AddTarget is matched by one Release with the same name and target; the last
        // Release ends the loader.
        loaders[i] = ClsBackgroundHelper::Get("Sunrise.png", false);
        loaders[i]->AddTarget(&views[i]);
        // Only the first asked for the file: it is read once and later views find the picture ready.
        std::filesystem::remove(Visual() / "Sunrise.png");
    }
    EXPECT_EQ(loaders[1], loaders[0]);
    EXPECT_EQ(loaders[2], loaders[0]);
    EXPECT_EQ(ClsBackgroundHelper::GetCount(), 1u);
    ClsSurface& picture = loaders[0]->GetSurface();
    ASSERT_NE(picture.Pixels(), nullptr);
    EXPECT_EQ(picture.X2(), 6);
    // The first byte is the grey level the file was written with, which shows that the picture was
    // read before the file was removed.
    EXPECT_EQ(picture.Pixels()[0], 200);

    ClsBackgroundHelper::Release(loaders[0], "Sunrise.png", &views[0]);
    ClsBackgroundHelper::Release(loaders[1], "Sunrise.png", &views[1]);
    EXPECT_EQ(ClsBackgroundHelper::Find("Sunrise.png"), loaders[2]);
    // After this call the pointers in loaders may no longer be used, so the checks that follow ask
    // by name and by count.
    ClsBackgroundHelper::Release(loaders[2], "Sunrise.png", &views[2]);
    EXPECT_EQ(ClsBackgroundHelper::Find("Sunrise.png"), nullptr);
    EXPECT_EQ(ClsBackgroundHelper::GetCount(), 0u);
}

TEST_F(BackgroundHelperTest, AMissingPictureIsFetchedWithItsFoldersKeptSavedAndShownToEveryView)
{
    auto host = Host("200 OK", WriteSolidPng(m_folder.File("served.png"), 120));
    // The name has a folder and a blank. In the request the blank becomes %20 and the slash stays;
    // on disk both are kept, and the folder has to be created.
    ClsString name = "Nature/Morning Sky.png";
    CountingTarget first;
    CountingTarget second;
    ClsBackgroundHelper* loader = ClsBackgroundHelper::Get(name, false);
    loader->AddTarget(&first);
    // The second view asks while the download is still running and joins the same loader. Both
    // must then be told once when the file arrives.
    ClsBackgroundHelper::Get(name, false)->AddTarget(&second);
    EXPECT_EQ(loader->GetSurface().Pixels(), nullptr) << "black until the file has arrived";
    ASSERT_TRUE(Fetched());
    EXPECT_NE(host->Received().find("GET /contentV1/visual2/Nature/Morning%20Sky.png HTTP/1.1\r\n"), std::string::npos)
        << host->Received();
    EXPECT_EQ(ReadFileText(Visual() / "Nature" / "Morning Sky.png"), ReadFileText(m_folder.File("served.png")));
    EXPECT_EQ(first.changes, 1);
    EXPECT_EQ(second.changes, 1);
    ASSERT_NE(loader->GetSurface().Pixels(), nullptr);
    EXPECT_EQ(loader->GetSurface().Pixels()[0], 120);
    ClsBackgroundHelper::Release(loader, name, &first);
    ClsBackgroundHelper::Release(loader, name, &second);
}

TEST_F(BackgroundHelperTest, AnUnreadableFileIsReplacedByAFreshDownload)
{
    std::filesystem::create_directories(Visual());
    // Text under a picture name: the file exists but can't be read as a PNG, which has to lead to
    // a download and not to a black view for good.
    std::ofstream(Visual() / "Broken.png") << "half a picture";
    auto host = Host("200 OK", WriteSolidPng(m_folder.File("served.png"), 77));
    CountingTarget view;
    ClsBackgroundHelper* loader = ClsBackgroundHelper::Get("Broken.png", false);
    loader->AddTarget(&view);
    ASSERT_TRUE(Fetched());
    EXPECT_EQ(view.changes, 1);
    ASSERT_NE(loader->GetSurface().Pixels(), nullptr);
    // 77 is the level of the served picture, so what is shown comes from the download.
    EXPECT_EQ(loader->GetSurface().Pixels()[0], 77);
    ClsBackgroundHelper::Release(loader, "Broken.png", &view);
}

TEST_F(BackgroundHelperTest, AFailedFetchLeavesTheViewsBlackAndIsNotRepeated)
{
    // The body is a good picture, so the status alone must keep it from being saved and shown.
    auto host = Host("404 Not Found", WriteSolidPng(m_folder.File("served.png"), 77));
    CountingTarget view;
    ClsBackgroundHelper* loader = ClsBackgroundHelper::Get("Gone.png", false);
    loader->AddTarget(&view);
    ASSERT_TRUE(Fetched());
    EXPECT_EQ(view.changes, 0);
    EXPECT_EQ(loader->GetSurface().Pixels(), nullptr);
    EXPECT_FALSE(ClsFileExists((Visual() / "Gone.png").c_str()));
    // Asks the same loader again for the missing picture. It returns false, and the count below
    // shows that no second download was queued.
    EXPECT_FALSE(loader->SetImage("Gone.png", true)) << "a loader fetches once in its life";
    EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u);
    ClsBackgroundHelper::Release(loader, "Gone.png", &view);
}

TEST_F(BackgroundHelperTest, NamesAreReadByTheirExactEnding)
{
    // Upper-case endings are no picture names: they are fetched (a JPEG and a WebM, as their names say) and
    // then still not shown.
    const std::string jpeg = m_folder.File("served.jpg");
    const std::string webm = m_folder.File("served.webm");
    // One luma value of 90 for each of the 8 × 8 = 64 pixels.
    ASSERT_TRUE(WriteGreyJpeg(jpeg, 8, 8, std::vector<unsigned char>(64, 90)));
    ASSERT_TRUE(EncodeGreyFrames(webm, "vp8", 25, 64, 48, {100}, false));
    // Both served files are valid and of the kind their name suggests, so the ending alone can be
    // why nothing is shown. A new server is made for each name, which also sets its port as the
    // host.
    for (auto [name, served] : {std::pair<char const*, std::string> {"Upper.JPG", jpeg}, {"Other.WEBM", webm}}) {
        auto host = Host("200 OK", served);
        CountingTarget view;
        ClsBackgroundHelper* loader = ClsBackgroundHelper::Get(name, false);
        loader->AddTarget(&view);
        ASSERT_TRUE(Fetched());
        EXPECT_TRUE(ClsFileExists((Visual() / name).c_str())) << name;
        EXPECT_EQ(view.changes, 0) << name;
        EXPECT_EQ(loader->GetSurface().Pixels(), nullptr) << name;
        ClsBackgroundHelper::Release(loader, name, &view);
    }
}

TEST_F(BackgroundHelperTest, AVideoIsOpenedLocallyOrFetchedAndThenOpened)
{
    std::string clip = m_folder.File("clip.webm");
    // Five frames at 25 per second, which gives the period of 1000 / 25 = 40 ms checked at the
    // end.
    ASSERT_TRUE(EncodeGreyFrames(clip, "vp8", 25, 64, 48, std::vector<int>(5, 100), false));
    std::filesystem::create_directories(Visual() / "Videos");
    std::filesystem::copy_file(clip, Visual() / "Videos" / "Local.webm");
    CountingTarget local;
    ClsBackgroundHelper* loader = ClsBackgroundHelper::Get("Videos/Local.webm", true);
    loader->AddTarget(&local);
    EXPECT_TRUE(loader->IsVideo());
    EXPECT_TRUE(loader->GetDecoder().IsInit());
    // Nothing is queued, so the decoder was opened from the file on disk.
    EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u);
    ClsBackgroundHelper::Release(loader, "Videos/Local.webm", &local);

    auto host = Host("200 OK", clip);
    CountingTarget remote;
    loader = ClsBackgroundHelper::Get("Videos/Remote.webm", true);
    loader->AddTarget(&remote);
    // The download has only been started, so there is no file to decode yet.
    EXPECT_FALSE(loader->GetDecoder().IsInit());
    ASSERT_TRUE(Fetched());
    EXPECT_EQ(remote.changes, 1);
    EXPECT_TRUE(loader->GetDecoder().IsInit());
    EXPECT_EQ(loader->GetDecoder().GetPeriod(), 40);
    ClsBackgroundHelper::Release(loader, "Videos/Remote.webm", &remote);
}

TEST_F(BackgroundHelperTest, NamesLeadingOutOfTheVisualFolderAreRefusedAndNothingIsWritten)
{
    // The host would answer with a good picture, so an empty list of requests means that the names
    // were refused and not that a fetch failed.
    auto host = Host("200 OK", WriteSolidPng(m_folder.File("served.png"), 90));
    std::filesystem::create_directories(Visual());
    // A link inside "visual/" to a folder outside it.
    std::filesystem::create_directories(m_data.Path() / "outside");
    std::filesystem::create_directory_symlink(m_data.Path() / "outside", Visual() / "link");
    // "Nature/../../up.png" starts with a harmless folder and still climbs out. "link/inside.png"
    // contains no ".." at all and is found out only by following the link. ".." and the empty name
    // stand for no file.
    char const* names[] = {"../escape.png",       "../../.config/autostart/x.webm", "Nature/../../up.png",
                           "/tmp/absolute.png",   "back\\slash.png",                 "..",
                           "",                    "link/inside.png"};
    for (char const* name : names) {
        // Each name is tried as a picture and as a video, so that neither way of loading skips the
        // check.
        for (bool video : {false, true}) {
            LogCapture log;
            CountingTarget view;
            ClsBackgroundHelper* loader = ClsBackgroundHelper::Get(name, video);
            loader->AddTarget(&view);
            // Checked directly after AddTarget: the refusal comes before a download is queued, not
            // when one ends.
            EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u) << name;
            EXPECT_TRUE(log.Contains("Background refused")) << name;
            // A refused name still yields a loader, which has to be released like any other.
            ClsBackgroundHelper::Release(loader, name, &view);
        }
    }
    ASSERT_TRUE(Fetched());
    EXPECT_EQ(host->Received(), "") << "nothing was requested";
    EXPECT_TRUE(std::filesystem::is_empty(m_data.Path() / "outside"));
    EXPECT_FALSE(std::filesystem::exists(m_data.Path() / "Velmora" / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(m_data.Path() / "escape.png"));
    std::vector<std::string> left;
    // Lists all that is left in the data folder. The iterator names the link but doesn't enter it,
    // as it follows no directory links by default, so the folder outside is checked separately
    // above.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_data.Path()))
        left.push_back(entry.path().lexically_relative(m_data.Path()).string());
    // The order of directory entries is unspecified, so they are sorted. Upper case sorts before
    // lower case, which puts "outside" last; the four entries are the ones the test made itself.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"Velmora", "Velmora/visual", "Velmora/visual/link", "outside"}));
}

TEST_F(BackgroundHelperTest, RemotePathsKeepTheFolderSeparators)
{
    // The parts between the slashes are encoded and the slashes kept. "?" has to become %3F, or
    // the rest of the name would be read as a query; "&" becomes %26.
    struct {
        char const* name;
        char const* path;
    } cases[] = {
        {"Sunrise.jpg", "/contentV1/visual2/Sunrise.jpg"},
        {"Nature/Morning Sky.png", "/contentV1/visual2/Nature/Morning%20Sky.png"},
        {"a&b/c?d.webm", "/contentV1/visual2/a%26b/c%3Fd.webm"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(ClsBackgroundHelper::RemotePath(c.name), c.path) << c.name;
}

}  // namespace
