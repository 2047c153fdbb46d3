// The file downloader against a plain loopback content host: a job without a local file gets the body back
// as text and writes nothing; a failed status or a body without a stated length hands back no body; seven
// jobs for one host share five kept-alive connections; a body that cannot be written, or that is not what
// the file's name says, fails its job.
#include "fileDownloader.h"
#include "imageFiles.h"
#include "loopbackServer.h"
#include "pngFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Result : ClsFileDownloaderTarget {
    void OnFileFinished(bool ok, ClsString& file) override
    {
        finished = true;
        success = ok;
        text = static_cast<const char*>(file);
    }
    bool finished = false;
    bool success = false;
    std::string text;
};

TEST(FileDownloaderTest, AJobWithoutALocalFileGetsTheBodyAsText)
{
    struct Case {
        const char* status;
        bool stated;          // the reply gives its length; without it the body runs to the close
        bool ok;
        std::string text;
    } cases[] = {
        {"200 OK", true, true, "{\"fonts\":[\"A.ttf\"]}"},
        {"404 Not Found", true, false, ""},
        {"200 OK", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.stated ? "" : " without a length"));
        const std::string body = "{\"fonts\":[\"A.ttf\"]}";
        const std::string length = c.stated ? "\\r\\nContent-Length: " + std::to_string(body.size()) : "";
        LoopbackServer host({"until:\\r\\n\\r\\n",
                             "send:HTTP/1.1 " + std::string(c.status) + length + "\\r\\n\\r\\n" + body, "close"});
        Result result;
        ClsString name;
        name.Format("127.0.0.1:%d", host.Port());
        ASSERT_TRUE(ClsFileDownloader::GetSingleton()->AddRequest(&result, name, false, "/contentV2/font/index.json",
                                                                  ClsString(), false));
        ASSERT_TRUE(PollUntil([&] { return result.finished; }));
        EXPECT_EQ(result.success, c.ok);
        EXPECT_EQ(result.text, c.text);
        EXPECT_NE(host.Received().find("GET /contentV2/font/index.json HTTP/1.1\r\n"), std::string::npos);
    }
    ClsFileDownloader::Free();
}

// Five connections open for the first five jobs; the last two go out on connections whose replies let
// them stay open, and once nothing waits every connection closes. Each body lands in its own file.
TEST(FileDownloaderTest, SevenJobsForOneHostReuseAtMostFiveConnections)
{
    TempFolder folder;
    LoopbackServer host({"serve"});
    ClsString name;
    name.Format("127.0.0.1:%d", host.Port());
    Result results[7];
    for (int i = 0; i < 7; i++) {
        const std::string path = "/contentV2/audio/Song" + std::to_string(i) + "/Preview.mp3";
        ASSERT_TRUE(ClsFileDownloader::GetSingleton()->AddRequest(&results[i], name, false, path.c_str(),
                                                                  folder.File("song" + std::to_string(i)).c_str(),
                                                                  false));
    }
    EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetOpenConnections(), 5u);
    ASSERT_TRUE(PollUntil([&] {
        return std::all_of(std::begin(results), std::end(results), [](const Result& r) { return r.finished; });
    }));
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i].success);
        EXPECT_EQ(results[i].text, folder.File("song" + std::to_string(i)));
        // The serving script answers each request with its own target.
        EXPECT_EQ(ReadFileText(folder.File("song" + std::to_string(i))),
                  "/contentV2/audio/Song" + std::to_string(i) + "/Preview.mp3");
        EXPECT_FALSE(std::filesystem::exists(folder.File("song" + std::to_string(i)) + ".part"));
    }
    EXPECT_EQ(host.RequestLines().size(), 7u);
    EXPECT_EQ(host.Accepted(), 5);
    EXPECT_EQ(ClsFileDownloader::GetSingleton()->GetCount(), 0u);
    EXPECT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetOpenConnections() == 0; }));
    ClsFileDownloader::Free();
}

// A kept-alive connection the host closes once the next request is on it has not answered that request:
// the job goes again on a new connection instead of failing.
TEST(FileDownloaderTest, AJobOnAKeptConnectionTheHostClosedGoesAgainOnANewOne)
{
    TempFolder folder;
    const std::string head = "until:\\r\\n\\r\\n";
    std::vector<std::string> steps = {head, "send:HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nfirst", head,
                                      "close"};
    // Four more connections that never answer keep the sixth job to the first connection.
    for (int i = 0; i < 4; i++)
        steps.insert(steps.end(), {"|", head, "stall"});
    steps.insert(steps.end(), {"|", "serve"});
    LoopbackServer host(steps);
    ClsString name;
    name.Format("127.0.0.1:%d", host.Port());
    Result results[6];
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(ClsFileDownloader::GetSingleton()->AddRequest(&results[i], name, false,
                                                                  ("/file" + std::to_string(i)).c_str(),
                                                                  folder.File("file" + std::to_string(i)).c_str(),
                                                                  false));
    ASSERT_TRUE(PollUntil([&] { return results[0].finished && results[5].finished; }));
    EXPECT_TRUE(results[0].success);
    EXPECT_TRUE(results[5].success);
    EXPECT_EQ(ReadFileText(folder.File("file5")), "/file5");
    EXPECT_EQ(host.Accepted(), 6) << ::testing::PrintToString(host.RequestLines());
    ClsFileDownloader::Free();
}

// The body arrives whole, but it cannot be put in place: the job fails rather than reporting a file that is
// not there, and no temporary file stays behind.
TEST(FileDownloaderTest, AFileThatCannotBeWrittenFailsTheJobAndLeavesNoFile)
{
    struct Case {
        const char* name;
        bool folder;   // a folder stands where the file goes; otherwise the file size limit is below the body
    } cases[] = {{"a folder in the file's place", true}, {"a file size limit below the body", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string target = folder.File("Preview.mp3");
        if (c.folder)
            std::filesystem::create_directories(target + "/inside");
        LoopbackServer host({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 5000\\r\\n\\r\\n",
                             "sendn:5000", "close"});
        ClsString name;
        name.Format("127.0.0.1:%d", host.Port());
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Beyond the limit a write fails with EFBIG instead of ending the process.
        auto* action = signal(SIGXFSZ, SIG_IGN);
        if (!c.folder) {
            rlimit limit = saved;
            limit.rlim_cur = 1000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        Result result;
        ASSERT_TRUE(ClsFileDownloader::GetSingleton()->AddRequest(&result, name, false,
                                                                  "/contentV2/audio/A/Preview.mp3", target.c_str(),
                                                                  false));
        const bool finished = PollUntil([&] { return result.finished; });
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, action);
        ASSERT_TRUE(finished);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(std::filesystem::is_directory(target), c.folder);
        EXPECT_EQ(std::filesystem::exists(target), c.folder);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        ClsFileDownloader::Free();
    }
}

// A host answering "200 OK" with a page or an error text where a picture or a video belongs: the job fails
// and nothing is stored. Real pictures, and files of a type not told by its name, are stored as they came.
TEST(FileDownloaderTest, AReplyThatIsNotWhatTheFileNameSaysFailsTheJob)
{
    TempFolder folder;
    ASSERT_TRUE(WritePng(folder.File("served.png"), 2, 2, std::vector<unsigned char>(16, 200)));
    ASSERT_TRUE(WriteGreyJpeg(folder.File("served.jpg"), 8, 8, std::vector<unsigned char>(64, 90)));
    const std::string png = ReadFileText(folder.File("served.png"));
    const std::string jpeg = ReadFileText(folder.File("served.jpg"));
    const std::string json = "{\"error\":{\"code\":404,\"message\":\"Not Found\"}}";
    const std::string text = "Service temporarily unavailable";
    struct Case {
        const char* file;
        std::string body;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"Sunrise.png", png, true},   {"Sunrise.PNG", json, false}, {"Hills.jpg", jpeg, true},
        {"Hills.jpeg", text, false},  {"Hills.jpg", png, false},    {"River.webm", json, false},
        {"River.webm", "\x1A\x45\xDF\xA3\x01\x00\x00\x00", true}, {"Preview.mp3", text, false},
        {"Font.ttf", text, true},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + " " + c.body.substr(0, 12));
        std::string escaped;
        for (unsigned char byte : c.body) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        }
        LoopbackServer host({"until:\\r\\n\\r\\n",
                             "send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(c.body.size()) +
                                 "\\r\\n\\r\\n" + escaped,
                             "close"});
        ClsString name;
        name.Format("127.0.0.1:%d", host.Port());
        const std::string target = folder.File(std::to_string(i) + "/" + c.file);
        Result result;
        ASSERT_TRUE(ClsFileDownloader::GetSingleton()->AddRequest(&result, name, false, "/visual/file",
                                                                  target.c_str(), false));
        ASSERT_TRUE(PollUntil([&] { return result.finished; }));
        EXPECT_EQ(result.success, c.ok);
        EXPECT_EQ(std::filesystem::exists(target), c.ok);
        if (c.ok) {
            EXPECT_EQ(ReadFileText(target), c.body);
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder.File(std::to_string(i))))
            EXPECT_EQ(entry.path().filename(), c.file) << entry.path();
    }
    ClsFileDownloader::Free();
}

} // namespace
