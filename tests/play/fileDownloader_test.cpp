// The file downloader against a plain loopback content host: a job without a local file gets the body back
// as text and writes nothing; a failed status hands back no body.
#include "fileDownloader.h"
#include "loopbackServer.h"

#include <gtest/gtest.h>

#include <string>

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
        bool ok;
        std::string text;
    } cases[] = {
        {"200 OK", true, "{\"fonts\":[\"A.ttf\"]}"},
        {"404 Not Found", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string body = "{\"fonts\":[\"A.ttf\"]}";
        LoopbackServer host({"until:\\r\\n\\r\\n",
                             "send:HTTP/1.1 " + std::string(c.status) + "\\r\\nContent-Length: " +
                                 std::to_string(body.size()) + "\\r\\n\\r\\n" + body,
                             "close"});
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

} // namespace
