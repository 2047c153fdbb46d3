// The development server end to end: the generated sample content (every track read by ogginfo), a
// walk over the main server's requests through curl with the CA the server made, the change exchange
// between two installations of one account, and the fault switches of its control file.
#include "childProcess.h"
#include "devServer.h"
#include "http.h"
#include "jsonParser.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Reply {
    int exit = 0;        // curl's exit status (18: body cut short, 52: no reply)
    int status = 0;
    std::string body;
    std::string cookie;  // the SESSIONID a reply set
};

ClsJson Parse(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << text;
    return json;
}

std::string Text(const ClsJson& json) { return static_cast<const char*>(json.GetString(false)); }

std::vector<std::string> Lines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DevServerTest : public ::testing::Test {
protected:
    DevServerTest()
        : faults(data.Path() / "faults"),
          server({VELMORA_DEVSERVER, "--data", data.Path().string(), "--content", VELMORA_SAMPLES_DIR, "--port", "0",
                  "--content-port", "0", "--faults", faults.string(), "--password", "hymns-2026"})
    {
        std::string line;
        EXPECT_TRUE(server.ReadLine(line, 60000)) << "the server did not start";
        std::ifstream ports(data.Path() / "ports");
        ports >> mainPort >> contentPort;
        EXPECT_GT(mainPort, 0);
    }

    // curl's words for a JSON body, the only kind the server takes for a request that changes something.
    static std::vector<std::string> JsonBody(const std::string& body)
    {
        return {"-H", "Content-Type: application/json", "--data", body};
    }

    // curl to the main server (or the content host over TLS or plain HTTP) with the server's CA only.
    Reply Curl(const std::string& method, const std::string& path, const std::string& cookie = "",
               const std::vector<std::string>& extra = {}, const std::string& host = "main")
    {
        const fs::path body = data.Path() / "reply";
        const fs::path head = data.Path() / "head";
        fs::remove(body);
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "20", "--cacert",
                                         (data.Path() / "ca.pem").string(), "-X", method, "-o", body.string(), "-D",
                                         head.string(), "-w", "%{http_code}"};
        if (!cookie.empty())
            argv.insert(argv.end(), {"-H", "Cookie: SESSIONID=" + cookie});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string origin = host == "plain" ? "http://127.0.0.1:" + std::to_string(contentPort)
                                   : host == "content" ? "https://localhost:" + std::to_string(contentPort)
                                                       : "https://localhost:" + std::to_string(mainPort);
        argv.push_back(origin + path);
        Reply reply;
        std::string output;
        reply.exit = RunProgram(argv, &output);
        reply.status = atoi(output.c_str());
        reply.body = ReadFileText(body.string());
        const std::string headers = ReadFileText(head.string());
        const size_t at = headers.find("SESSIONID=");
        if (at != std::string::npos)
            reply.cookie = headers.substr(at + 10, headers.find(';', at) - at - 10);
        return reply;
    }

    std::string SignIn(const char* client = "0")
    {
        Reply reply = Curl("POST", "/sessions/", "",
                           {"-H", "email: demo@velmora.test", "-H", "password: hymns-2026", "-H", std::string("client: ") + client});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.cookie;
    }

    void SetFaults(const std::string& lines)
    {
        const fs::path temporary = faults.string() + ".tmp";
        std::ofstream(temporary) << lines;
        fs::rename(temporary, faults);
    }

    TempFolder data;
    fs::path faults;
    ChildProcess server;
    int mainPort = 0;
    int contentPort = 0;
};

TEST(SampleContent, EveryTrackPassesOgginfoAndEverySongHasItsFiles)
{
    const fs::path root = VELMORA_SAMPLES_DIR;
    int tracks = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "contentV2" / "audio")) {
        if (entry.path().extension() != ".ogg")
            continue;
        std::string output;
        EXPECT_EQ(RunProgram({"/usr/bin/ogginfo", entry.path().string()}, &output), 0) << output;
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << entry.path() << output;
        ++tracks;
    }
    EXPECT_GE(tracks, 3 * 15);

    ClsJson catalogue = Parse(ReadFileText((root / "catalogue.json").string()));
    ASSERT_GE(catalogue["songs"].GetCount(), 3u);
    for (unsigned long i = 0; i < catalogue["songs"].GetCount(); ++i) {
        const ClsJson& song = catalogue["songs"][i];
        const std::string directory = Text(song["directory"]);
        const std::string mp3 = ReadFileText((root / "contentV1" / "audio" / directory / "Preview.mp3").string());
        ASSERT_GT(mp3.size(), 10000u) << directory;
        EXPECT_TRUE(mp3.rfind("ID3", 0) == 0 || static_cast<unsigned char>(mp3[0]) == 0xFF) << directory;
        std::set<std::string> states;
        for (unsigned long s = 0; s < song["states"].GetCount(); ++s) {
            states.insert(Text(song["states"][s]["name"]));
            for (unsigned long r = 0; r < song["states"][s]["regions"].GetCount(); ++r)
                EXPECT_TRUE(fs::exists(root / "contentV2" / "audio" / directory / Text(song["states"][s]["regions"][r]["filename"])));
        }
        for (const char* name : {"Intro", "Verse 3", "Soft Verse 3", "Soft Break Down", "Outro"})
            EXPECT_TRUE(states.count(name)) << directory << " lacks " << name;
    }
    EXPECT_TRUE(fs::exists(root / "contentV2" / "font" / "index.json"));
    EXPECT_TRUE(fs::exists(root / "contentV1" / "visual2" / "Motion" / "light.webm"));
}

struct Step {
    const char* method;
    const char* path;
    bool cookie;
    int status;
    const char* expected;   // a piece of the body
};

TEST_F(DevServerTest, EveryRequestOfTheApplicationGetsItsReply)
{
    Reply client = Curl("POST", "/clients/", "",
                        JsonBody("{\"id\":0,\"name\":\"MacOS Computer\",\"buildVersion\":378,\"databaseVersion\":69}"));
    ASSERT_EQ(client.status, 200) << client.body;
    const std::string idClient = Text(Parse(client.body)["id"]);
    const std::string cookie = SignIn(idClient.c_str());
    ASSERT_EQ(cookie.size(), 20u);

    const std::string clientPath = "/clients/" + idClient;
    const Step steps[] = {
        {"GET", "/sessions/", true, 200, "\"idUser\":2"},
        {"GET", clientPath.c_str(), true, 200, "MacOS Computer"},
        {"GET", "/clients/77", true, 401, "Unauthorized"},
        {"GET", "/settings/", true, 200, "\"data_host\":\"localhost:"},
        {"GET", "/currencies/", true, 200, "US Dollar"},
        {"GET", "/countries/", true, 200, "United States"},
        {"GET", "/subscribables/", true, 200, "["},
        {"GET", "/priceBands/", true, 200, "Collection"},
        {"GET", "/plans/", true, 200, "["},
        {"GET", "/users/", true, 200, "demo@velmora.test"},
        {"GET", "/songs/?simple=true", true, 200, "Amazing Grace"},
        {"GET", "/songs/?simple=true", false, 200, "Be Thou My Vision"},
        {"GET", "/arrangements/?idUser=0&simple=true", true, 200, "Sunday Service"},
        {"GET", "/products/?purchased=true", true, 200, "Classic Hymns"},
        {"GET", "/transactions/", true, 200, "demo-purchase-1"},
        {"GET", "/subscriptions/", true, 200, "["},
        {"GET", "/songs/?needed=true", true, 200, "["},
        {"GET", "/arrangements/?needed=true", true, 200, "["},
        {"GET", "/arrangements/?user=true", true, 200, "["},
        {"GET", "/playlists/", true, 200, "["},
        {"GET", "/songs/?id=1003", true, 200, "Holy, Holy, Holy"},
        {"GET", "/songFiles?id=1001", true, 200, "\"url\":\"\\/contentV2\\/audio\\/AmazingGrace\\/verse3_vocals.ogg\""},
        {"GET", "/songFiles?id=1001", false, 401, "Unauthorized"},
        {"PATCH", "/changes/?since=", false, 200, "[]"},
        {"GET", "/support", false, 200, "placeholder"},
        {"GET", "/nothing/", true, 404, "Not Found"},
    };
    for (const Step& step : steps) {
        Reply reply = Curl(step.method, step.path, step.cookie ? cookie : "");
        EXPECT_EQ(reply.exit, 0) << step.path;
        EXPECT_EQ(reply.status, step.status) << step.path << ": " << reply.body.substr(0, 200);
        EXPECT_NE(reply.body.find(step.expected), std::string::npos) << step.path << ": " << reply.body.substr(0, 300);
    }

    // The whole package of a song, and one default arrangement of it by id.
    ClsJson song = Parse(Curl("GET", "/songs/?id=1001", cookie).body)[0];
    EXPECT_GE(song["states"].GetCount(), 7u);
    EXPECT_GE(song["transitions"].GetCount(), 10u);
    ClsJson arrangements = Parse(Curl("GET", "/arrangements/?idUser=0&simple=true", cookie).body);
    ASSERT_GE(arrangements.GetCount(), 3u);
    const std::string idArrangement = Text(arrangements[0]["id"]);
    Reply one = Curl("GET", "/arrangements/?id=" + idArrangement, cookie);
    EXPECT_EQ(Text(Parse(one.body)[0]["id"]), idArrangement) << one.body.substr(0, 300);

    // Track files over TLS from the content host, the preview, the font and the gallery over plain HTTP from
    // the same port: the host and port the server publishes as "data_host".
    EXPECT_EQ(Text(Parse(Curl("GET", "/settings/", cookie).body)["data_host"]), "localhost:" + std::to_string(contentPort));
    Reply track = Curl("GET", "/contentV2/audio/AmazingGrace/verse3_main.ogg", "", {}, "content");
    EXPECT_EQ(track.status, 200);
    EXPECT_EQ(track.body.rfind("OggS", 0), 0u);
    EXPECT_EQ(Curl("GET", "/contentV1/audio/AmazingGrace/Preview.mp3", "", {}, "plain").status, 200);
    EXPECT_NE(Curl("GET", "/contentV2/font/index.json", "", {}, "plain").body.find("DejaVuSans.ttf"), std::string::npos);
    EXPECT_EQ(Curl("GET", "/contentV2/font/DejaVuSans.ttf", "", {}, "plain").status, 200);
    EXPECT_NE(Curl("GET", "/contentV1/visual2/index.plist", "", {}, "plain").body.find("Motion/light.webm"), std::string::npos);
    EXPECT_EQ(Curl("GET", "/contentV1/visual2/Sunrise/dawn.jpg", "", {}, "plain").status, 200);
    EXPECT_EQ(Curl("GET", "/contentV1/visual2/Motion/light.webm", "", {}, "plain").status, 200);
    EXPECT_EQ(Curl("GET", "/contentV1/../catalogue.json", "", {"--path-as-is"}, "plain").status, 404);

    // The diagnostics upload is kept; signing out ends the session.
    Reply upload = Curl("POST", "/emailFile?filename=diagnostics.zip&subject=Crash&contentType=application%2Fzip", cookie,
                        {"-H", "Content-Type: application/zip", "--data-binary", "PK\x03\x04 zip bytes"});
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(ReadFileText((data.Path() / "uploads" / "1_diagnostics.zip").string()), "PK\x03\x04 zip bytes");
    const std::string idSession = Text(Parse(Curl("GET", "/sessions/", cookie).body)[0]["id"]);
    // The server made the session in its own id block, which is never the one an installation is handed.
    EXPECT_NE(std::stoll(idSession) >> 32, std::stoll(idClient)) << idSession;
    EXPECT_EQ(Curl("DELETE", "/sessions/" + idSession, cookie, {"-H", "Connection: close"}).status, 200);
    EXPECT_EQ(Curl("GET", "/sessions/", cookie).body, "[]");
}

TEST_F(DevServerTest, TwoInstallationsExchangeTheirEditsThroughTheChangeLog)
{
    // Each installation registers and signs in with its client id, whose block its ids come from: the
    // first the server hands out is 2 (8589934592 = 2 << 32), the second 3.
    for (const char* name : {"Study", "Sanctuary"}) {
        Reply client = Curl("POST", "/clients/", "", JsonBody(std::string("{\"id\":0,\"name\":\"") + name + "\"}"));
        ASSERT_EQ(client.status, 200) << client.body;
    }
    const std::string first = SignIn("2");
    const std::string second = SignIn("3");
    ASSERT_NE(first, second);
    // The first installation makes a playlist; the second hears of it and renames it; the first hears
    // of the rename with its own creation already behind its since.
    const std::string created =
        "[{\"id\":8589934593,\"idTable\":4,\"idObject\":8589934600,\"idUser\":2,\"datetime\":\"2026-03-01T09:00:00Z\","
        "\"change\":1,\"object\":{\"id\":8589934600,\"idUser\":2,\"name\":\"Easter Sunday\",\"items\":[]},\"uploaded\":null}]";
    ClsJson answer = Parse(Curl("PATCH", "/changes/?since=", first, JsonBody(created)).body);
    ASSERT_EQ(answer.GetCount(), 1u);
    EXPECT_EQ(Text(answer[0]["id"]), "8589934593");
    const std::string since = Text(answer[0]["uploaded"]);
    EXPECT_FALSE(since.empty());

    ClsJson heard = Parse(Curl("PATCH", "/changes/?since=", second, JsonBody("[]")).body);
    ASSERT_EQ(heard.GetCount(), 1u);
    EXPECT_EQ(Text(heard[0]["object"]["name"]), "Easter Sunday");
    const std::string renamed =
        "[{\"id\":12884901889,\"idTable\":4,\"idObject\":8589934600,\"idUser\":2,\"datetime\":\"2026-03-01T10:00:00Z\","
        "\"change\":0,\"object\":{\"id\":8589934600,\"idUser\":2,\"name\":\"Easter Morning\",\"items\":[]},\"uploaded\":null}]";
    EXPECT_EQ(Parse(Curl("PATCH", "/changes/?since=", second, JsonBody(renamed)).body).GetCount(), 2u);

    // "since" is the application's "YYYY-MM-DD HH:MM:SS", percent-encoded.
    std::string stamp = since.substr(0, 10) + "%20" + since.substr(11, 8);
    // The rename may carry the same receipt second as the creation: that second is answered again.
    ClsJson later = Parse(Curl("PATCH", "/changes/?since=" + stamp, first, JsonBody("[]")).body);
    ASSERT_GE(later.GetCount(), 1u) << Text(later);
    EXPECT_EQ(Text(later[later.GetCount() - 1]["id"]), "12884901889");
    EXPECT_NE(Curl("GET", "/playlists/", first).body.find("Easter Morning"), std::string::npos);

    // A change naming another user is logged as the sender's own, and writes nothing into the other
    // user's records.
    const std::string foreign =
        "[{\"id\":8589934594,\"idTable\":4,\"idObject\":8589934601,\"idUser\":3,\"datetime\":\"2026-03-02T09:00:00Z\","
        "\"change\":1,\"object\":{\"id\":8589934601,\"idUser\":3,\"name\":\"Not Mine\",\"items\":[]},\"uploaded\":null}]";
    ClsJson logged = Parse(Curl("PATCH", "/changes/?since=", first, JsonBody(foreign)).body);
    ASSERT_EQ(logged.GetCount(), 3u);
    EXPECT_EQ(Text(logged[2]["idUser"]), "2");
    EXPECT_EQ(Curl("GET", "/playlists/", first).body.find("Not Mine"), std::string::npos);
}

// The application sends a new account's password percent-encoded in the registration's JSON and again in
// the sign-in's header: the server hashes what it received both times, so the header is taken as sent.
TEST_F(DevServerTest, APasswordWithSpecialCharactersSignsInAfterRegistering)
{
    const std::string encoded = static_cast<const char*>(encodeURIComponent("p@ss word!%+;"));
    Reply registered = Curl("POST", "/users/", "",
                            JsonBody("{\"id\":0,\"email\":\"carol@example.org\",\"password\":\"" + encoded +
                                     "\",\"name\":\"Carol\",\"idCountry\":1,\"idCurrency\":1}"));
    ASSERT_EQ(registered.status, 200) << registered.body;
    const struct {
        std::string password;
        int status;
    } cases[] = {{encoded, 200}, {"p@ss word!%+;", 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Reply reply = Curl("POST", "/sessions/", "",
                           {"-H", "email: carol@example.org", "-H", "password: " + c.password, "-H", "client: 0"});
        EXPECT_EQ(reply.status, c.status) << reply.body;
    }
}

TEST_F(DevServerTest, FaultSwitchesBreakOnlyTheirPaths)
{
    const std::string cookie = SignIn();
    SetFaults("# one fault a line\n/settings/ status=500\n/currencies/ close\n/countries/ cut=5\n/sessions/ empty\n"
              "/users/ delay=300\n");
    // The server rereads the file between polls; wait for the first fault to show.
    Reply settings;
    for (int i = 0; i < 200 && settings.status != 500; ++i)
        settings = Curl("GET", "/settings/", cookie);
    EXPECT_EQ(settings.status, 500);
    EXPECT_EQ(Curl("GET", "/currencies/", cookie).exit, 52);   // empty reply
    Reply cut = Curl("GET", "/countries/", cookie);
    EXPECT_EQ(cut.exit, 18);                                    // transfer closed with data outstanding
    EXPECT_EQ(cut.body.size(), 5u);
    EXPECT_EQ(Curl("GET", "/sessions/", cookie).body, "[]");
    Reply late = Curl("GET", "/users/", cookie);
    EXPECT_EQ(late.status, 200);
    EXPECT_NE(late.body.find("demo@velmora.test"), std::string::npos);
    EXPECT_EQ(Curl("GET", "/plans/", cookie).status, 200);      // no fault of its own

    SetFaults("");
    Reply healed;
    for (int i = 0; i < 200 && healed.status != 200; ++i)
        healed = Curl("GET", "/settings/", cookie);
    EXPECT_EQ(healed.status, 200);
    EXPECT_EQ(Curl("GET", "/currencies/", cookie).status, 200);
}

// One request is one line of the log, whatever its decoded path holds: a line break cannot add a request
// that nobody sent.
TEST_F(DevServerTest, TheRequestLogHasOneLinePerRequestWithControlBytesEscaped)
{
    const fs::path log = data.Path() / "requests.log";
    const size_t before = fs::exists(log) ? Lines(log).size() : 0;
    Curl("GET", "/songs/%0aDELETE%20/sessions/%09x?q=%0d%25");
    const std::vector<std::string> lines = Lines(log);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "GET /songs/%0ADELETE /sessions/%09x?q=%0D%25");
}

// The files that hold secrets (the database with session values and password hashes, the cipher's key,
// the demo account's password, the TLS key) are the owner's alone.
TEST_F(DevServerTest, SecretsAreReadableByTheOwnerOnly)
{
    for (const char* name : {"server.db", "aes.key", "account.txt", "server.key"}) {
        const fs::path file = data.Path() / name;
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
}

// A content path that leaves the content folder (by ".." or through a symbolic link) gets 404, and
// nothing outside the folder is opened: a named pipe there would block the server until a writer came.
TEST(DevServerContent, APathLeavingTheContentFolderGets404AndOpensNothing)
{
    TempFolder root;
    const fs::path content = root.Path() / "content";
    fs::create_directories(content / "contentV1");
    fs::copy_file(fs::path(VELMORA_SAMPLES_DIR) / "catalogue.json", content / "catalogue.json");
    WriteFileText(content / "contentV1" / "hymn.txt", "inside");
    WriteFileText(root.Path() / "secret.txt", "outside");
    fs::create_symlink("../../secret.txt", content / "contentV1" / "link.txt");
    const fs::path pipe = root.Path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    ChildProcess server({VELMORA_DEVSERVER, "--data", (root.Path() / "data").string(), "--content", content.string(),
                         "--port", "0", "--content-port", "0", "--password", "hymns-2026"});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 60000)) << "the server did not start";
    int ports[2] = {0, 0};
    std::ifstream(root.Path() / "data" / "ports") >> ports[0] >> ports[1];
    // Plain HTTP on the content port, as previews and the gallery are fetched.
    const std::string origin = "http://127.0.0.1:" + std::to_string(ports[1]);
    auto status = [&](const std::string& path) {
        std::string output;
        RunProgram({"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10", "--path-as-is", "-o", "/dev/null",
                    "-w", "%{http_code}", origin + path},
                   &output);
        return output;
    };
    // Opening the pipe for writing waits for a reader: the server, or the test itself once done.
    std::atomic<bool> done {false};
    std::atomic<bool> openedByServer {false};
    struct PipeWriter {
        PipeWriter(const fs::path& path, std::atomic<bool>& done, std::atomic<bool>& opened)
            : m_path(path), m_done(done), m_thread([this, &opened] {
                  const int descriptor = open(m_path.c_str(), O_WRONLY);
                  opened = !m_done;
                  if (descriptor >= 0)
                      close(descriptor);
              })
        {
        }
        ~PipeWriter()
        {
            m_done = true;
            const int reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
            m_thread.join();
            if (reader >= 0)
                close(reader);
        }
        fs::path m_path;
        std::atomic<bool>& m_done;
        std::thread m_thread;
    };
    {
        PipeWriter writer(pipe, done, openedByServer);
        EXPECT_EQ(status("/contentV1/hymn.txt"), "200");
        EXPECT_EQ(status("/contentV1/..%2f..%2fpipe"), "404");
        EXPECT_EQ(status("/contentV1/../../secret.txt"), "404");
        EXPECT_EQ(status("/contentV1/link.txt"), "404");
        EXPECT_EQ(status("/contentV1/hymn.txt"), "200") << "the server still answers";
    }
    EXPECT_FALSE(openedByServer) << "the server opened the pipe outside the content folder";
}

TEST(DevFaultLines, ParseEveryWordAndRefuseTheRest)
{
    DevFault fault;
    ASSERT_TRUE(ParseDevFault("/songs/ status=503 delay=250 cut=7 close empty page blank body=reply.json", fault));
    EXPECT_EQ(fault.path, "/songs/");
    EXPECT_EQ(fault.status, 503);
    EXPECT_EQ(fault.delayMs, 250);
    EXPECT_EQ(fault.cutTo, 7);
    EXPECT_TRUE(fault.close && fault.emptySessions && fault.page && fault.blank);
    EXPECT_EQ(fault.body, "reply.json");
    for (const char* bad : {"songs/ close", "/songs/ status=99", "/songs/ status=abc", "/songs/ delay=-1",
                            "/songs/ cut=", "/songs/ loud", "/songs/ close=1", "/songs/ page=1", "/songs/ body=../x.json",
                            "/songs/ body=a/b.json", "/songs/ body=", ""}) {
        DevFault refused;
        EXPECT_FALSE(ParseDevFault(bad, refused)) << bad;
    }
}

} // namespace
