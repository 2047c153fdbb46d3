// Packing one file (checked by Python's zipfile), random file names, the S3 signatures against the
// published signature-version-2 examples, and EmailData against aiosmtpd, whose email package decodes
// what arrives.
#include "childProcess.h"
#include "loopbackServer.h"
#include "packAndMail.h"
#include "smtpServer.h"
#include "socket.h"
#include "startUp.h"
#include "support.h"
#include "testPki.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {
// The access key and secret of the published examples.
const char* const s_access_key = "AKIAIOSFODNN7EXAMPLE";
const char* const s_secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

// Text that compresses and bytes that do not, every byte value included.
std::string SampleBytes(size_t length)
{
    std::string bytes;
    for (size_t i = 0; i < length; ++i)
        bytes += i % 3 == 0 ? static_cast<char>(i * 7919 % 256) : "velmora "[i % 8];
    return bytes;
}

int Python(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<std::string> argv {"/usr/bin/python3"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, output);
}

class MailTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    void TearDown() override { EXPECT_EQ(ClsSocket::GetSSLCount(), 0) << "a TLS socket was left open"; }

    TrustTestCa m_trust;
};
} // namespace

// ---- Packing ----

TEST(CompressFile, PacksOneDeflatedEntryNamedByTheFileThatZipfileAccepts)
{
    TempFolder folder;
    std::string content = SampleBytes(300000);
    WriteFileText(folder.File("Velmora.log"), content);
    ASSERT_TRUE(compressFile(folder.File("Velmora.log").c_str(), folder.File("log.zip").c_str()));

    std::string output;
    EXPECT_EQ(Python({"-m", "zipfile", "-t", folder.File("log.zip")}, &output), 0) << output;
    output.clear();
    EXPECT_EQ(Python({"-c",
                      "import sys, zipfile\n"
                      "entries = zipfile.ZipFile(sys.argv[1]).infolist()\n"
                      "print(len(entries), entries[0].filename, entries[0].compress_type == zipfile.ZIP_DEFLATED,\n"
                      "      entries[0].file_size, entries[0].compress_size < entries[0].file_size)\n",
                      folder.File("log.zip")},
                     &output),
              0);
    EXPECT_EQ(output, "1 Velmora.log True 300000 True\n");
    std::filesystem::create_directory(folder.File("out"));
    ASSERT_EQ(Python({"-m", "zipfile", "-e", folder.File("log.zip"), folder.File("out")}), 0);
    EXPECT_EQ(ReadFileText(folder.File("out/Velmora.log")), content);
}

TEST(CompressFile, AnEmptyFilePacksAndAMissingOrUnreadableOneFails)
{
    TempFolder folder;
    WriteFileText(folder.File("empty"), "");
    EXPECT_TRUE(compressFile(folder.File("empty").c_str(), folder.File("empty.zip").c_str()));
    EXPECT_EQ(Python({"-m", "zipfile", "-t", folder.File("empty.zip")}), 0);

    LogCapture log;
    EXPECT_FALSE(compressFile(folder.File("missing").c_str(), folder.File("missing.zip").c_str()));
    EXPECT_FALSE(compressFile(folder.Path().c_str(), folder.File("folder.zip").c_str())) << "a folder reads nothing";
    EXPECT_FALSE(compressFile(folder.File("empty").c_str(), folder.File("no/such/folder/x.zip").c_str()));

    // An archive path naming the file itself (under any spelling) would truncate it before it is read.
    WriteFileText(folder.File("kept.log"), "must survive");
    EXPECT_FALSE(compressFile(folder.File("kept.log").c_str(), folder.File("kept.log").c_str()));
    EXPECT_FALSE(compressFile(folder.File("kept.log").c_str(), (folder.Path().string() + "/./kept.log").c_str()));
    EXPECT_EQ(ReadFileText(folder.File("kept.log")), "must survive");
}

// ---- Random names ----

TEST(RandomFile, GivesEightLowerCaseLettersThatNameNothingYet)
{
    TempFolder folder;
    std::string base = folder.Path().string() + "/";
    for (int i = 0; i < 50; ++i) {
        ClsString name;
        ASSERT_TRUE(RandomFile(base.c_str(), ".dmp", name));
        std::string text = static_cast<const char*>(name);
        ASSERT_EQ(text.size(), 8u);
        EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(base + text + ".dmp")) << text;
        WriteFileText(base + text + ".dmp", "taken");   // every later name must avoid it
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 50);
}

// ---- Signing ----

TEST(SecureUrl, HeaderSignaturesMatchThePublishedExamples)
{
    struct Case {
        const char* verb;
        const char* md5;
        const char* type;
        const char* date;
        const char* amz;
        const char* bucket;
        const char* key;
        const char* header;
    } cases[] = {
        {"GET", "", "", "Tue, 27 Mar 2007 19:36:42 +0000", "", "johnsmith", "/photos/puppy.jpg",
         "AWS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
        {"PUT", "", "image/jpeg", "Tue, 27 Mar 2007 21:15:45 +0000", "", "johnsmith", "/photos/puppy.jpg",
         "AWS AKIAIOSFODNN7EXAMPLE:MyyxeRY7whkBe+bq8fHCL/2kKUg="},
        {"PUT", "4gJE4saaMU4BqNR0kLY+lw==", "application/x-download", "Tue, 27 Mar 2007 21:06:08 +0000",
         "x-amz-acl:public-read\nx-amz-meta-checksumalgorithm:crc32\nx-amz-meta-filechecksum:0x02661779\n"
         "x-amz-meta-reviewedby:joe@johnsmith.net,jane@johnsmith.net\n",
         "static.johnsmith.net", "/db-backup.dat.gz", "AWS AKIAIOSFODNN7EXAMPLE:ilyl83RwaSoYIEdixDQcA4OnAnc="},
    };
    for (const Case& test : cases) {
        EXPECT_STREQ(secureURL2(s_access_key, s_secret, test.verb, test.md5, test.type, test.date, test.amz,
                                test.bucket, test.key),
                     test.header);
    }
}

TEST(SecureUrl, QueryStringSignatureExpiresAnHourFromTheClockAndMatchesThePublishedExample)
{
    TestClock clock;
    clock.SetUtcSeconds(1175139620.0 - 3600 + 0.75);   // the fraction of a second does not count
    EXPECT_STREQ(secureURL(s_access_key, s_secret, "johnsmith", "photos/puppy.jpg"),
                 "/photos/puppy.jpg?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1175139620"
                 "&Signature=NpgCjnDzrM%2BWFzoENXmpNDUsSn8%3D");
}

// ---- Mail ----

TEST_F(MailTest, DeliversTheAttachmentWithItsSubjectAndFileNameIntact)
{
    SmtpServer server(SmtpServer::eMode::eTls, "mailer", "p@ss word");
    struct Case {
        const char* subject;
        const char* filename;
        size_t size;
    } cases[] = {
        {"Velmora diagnostics 3.6.1 (378)", "velmora-(2026-12-17).dmp", 1000},
        {"Grüße – ein Bericht über die Stimmen, lang genug für mehrere kodierte Wörter ✓", "Bericht für Chor.zip",
         100000},
        {"=?UTF-8?B?bm90IGVuY29kZWQ=?= plain", "a \"quoted\" \\ name.txt", 2},
        {"", "empty", 0},
    };
    int n = 0;
    for (const Case& test : cases) {
        std::string bytes = SampleBytes(test.size);
        ASSERT_TRUE(EmailData(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), test.subject,
                              "application/octet-stream", test.filename, "localhost", "mailer", "p@ss word",
                              "app@example.org", "<support@example.org>", server.Port()))
            << test.subject;
        ++n;
        EXPECT_EQ(server.Message(n, "attachment"), bytes) << test.subject;
        EXPECT_EQ(server.Message(n, "subject"), test.subject);
        EXPECT_EQ(server.Message(n, "filename"), test.filename);
        EXPECT_EQ(server.Message(n, "type"), "application/octet-stream");
        EXPECT_EQ(server.Message(n, "login"), "mailer");
        EXPECT_EQ(server.Message(n, "from"), "app@example.org");
        EXPECT_EQ(server.Message(n, "to"), "support@example.org");
        std::string eml = server.Message(n, "eml");
        for (size_t at = eml.find('\n'); at != std::string::npos; at = eml.find('\n', at + 1))
            ASSERT_EQ(eml[at - 1], '\r') << "a bare line feed at " << at;
        for (size_t start = 0, end; (end = eml.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, 998u) << "a line longer than SMTP allows";
    }
}

TEST_F(MailTest, RefusesLineBreaksAndAnythingButPlainAddressesBeforeConnecting)
{
    SmtpServer server(SmtpServer::eMode::eTls, "mailer", "secret");
    struct Case {
        const char* subject;
        const char* type;
        const char* filename;
        const char* from;
        const char* to;
    } cases[] = {
        {"a\r\nBcc: x@example.org", "text/plain", "f", "a@example.org", "b@example.org"},
        {"a\nb", "text/plain", "f", "a@example.org", "b@example.org"},
        {"s", "text/plain", "f\r.txt", "a@example.org", "b@example.org"},
        {"s", "text/plain\r\nX: y", "f", "a@example.org", "b@example.org"},
        {"s", "", "f", "a@example.org", "b@example.org"},
        {"s", "text/plain", "f", "a@example.org\r\nRCPT TO:<x@example.org>", "b@example.org"},
        {"s", "text/plain", "f", "a@example.org", "b@example.org\n"},
        {"s", "text/plain", "f", "A <a@example.org>", "b@example.org"},
        {"s", "text/plain", "f", "a@example.org", "b@example.org, c@example.org"},
        {"s", "text/plain", "f", "a@example.org", "b"},
        {"s", "text/plain", "f", "", "b@example.org"},
        {"s", "text/plain", "f", "a@b@example.org", "b@example.org"},
        {"s", "text/plain", "f", "ä@example.org", "b@example.org"},
    };
    unsigned char data[] = {1, 2, 3};
    for (const Case& test : cases) {
        EXPECT_FALSE(EmailData(data, sizeof data, test.subject, test.type, test.filename, "localhost", "mailer",
                               "secret", test.from, test.to, server.Port()))
            << test.subject << " " << test.type << " " << test.filename << " " << test.from << " " << test.to;
    }
    EXPECT_EQ(server.Message(1, "eml"), "") << "nothing was delivered";
}

TEST_F(MailTest, AWrongPasswordSendsNothing)
{
    SmtpServer server(SmtpServer::eMode::eTls, "mailer", "secret");
    unsigned char data[] = {1, 2, 3};
    EXPECT_FALSE(EmailData(data, sizeof data, "s", "text/plain", "f", "localhost", "mailer", "wrong",
                           "a@example.org", "b@example.org", server.Port()));
    EXPECT_EQ(server.Message(1, "eml"), "");
}

TEST_F(MailTest, ASilentServerCannotHoldEmailData)
{
    LoopbackServer server({"send:220 localhost ready\\r\\n", "stall"}, &TestPki::Get().Localhost());
    TestClock clock;
    std::atomic<bool> done {false};
    std::thread advance([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            clock.Advance(61000);
        }
    });
    unsigned char data[] = {1, 2, 3};
    bool sent = EmailData(data, sizeof data, "s", "text/plain", "f", "localhost", "mailer", "secret",
                          "a@example.org", "b@example.org", server.Port());
    done = true;
    advance.join();
    EXPECT_FALSE(sent);
}
