// Log file, traces and assertions: the size cap, the opening modes and the indentation rules.
#include "log.h"
#include "childProcess.h"
#include "support.h"

#include <string>

namespace {
class LogFileTest : public ::testing::Test {
protected:
    void TearDown() override { CloseLogFile(); }
    TempFolder folder;
    std::string path = folder.File("Velmora.log");
};
} // namespace

TEST_F(LogFileTest, EmptiesFileOnceItPassesTheCap)
{
    OpenLogFile(path.c_str(), false);
    std::string chunk(100000, 'x');
    long written = static_cast<long>(ReadFileText(path).size());
    while (written <= s_log_size_cap) {
        WriteLogFile(chunk.c_str());
        written += static_cast<long>(chunk.size());
    }
    EXPECT_EQ(ReadFileText(path), "");
    WriteLogFile("next line\n");
    EXPECT_EQ(ReadFileText(path), "next line\n");
}

TEST_F(LogFileTest, OpeningWithoutAppendEmptiesTheOldLog)
{
    WriteFileText(path, "old content\n");
    OpenLogFile(path.c_str(), false);
    std::string text = ReadFileText(path);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_EQ(text.rfind("Opening LogFile : ", 0), 0u);
}

TEST_F(LogFileTest, OpeningWithAppendKeepsTheOldLogAndAddsTheOpeningLine)
{
    WriteFileText(path, "old content\n");
    OpenLogFile(path.c_str(), true);
    EXPECT_EQ(ReadFileText(path).rfind("old content\nOpening LogFile : ", 0), 0u);
}

TEST_F(LogFileTest, SecondOpenKeepsTheFirstStream)
{
    OpenLogFile(path.c_str(), false);
    std::string other = folder.File("other.log");
    OpenLogFile(other.c_str(), false);
    Trace("after\n");
    CloseLogFile();
    std::string text = ReadFileText(path);
    EXPECT_EQ(ReadFileText(other), "");
    size_t first = text.find("Opening LogFile");
    EXPECT_NE(text.find("Opening LogFile", first + 1), std::string::npos);
    EXPECT_NE(text.find("after\nClosing LogFile : "), std::string::npos);
}

TEST_F(LogFileTest, OpeningAndClosingLinesStayOutOfTheErrorStream)
{
    LogCapture capture;
    OpenLogFile(path.c_str(), false);
    CloseLogFile();
    EXPECT_EQ(capture.Text(), "");
}

TEST(LogTrace, IndentsOnceAtLineStartByTwoSpacesPerLevel)
{
    LogCapture capture;
    {
        TraceFunction outer("one\n");
        TraceFunction middle("two\n");
        TraceFunction inner("three\n");
        capture.Clear();
        Trace("a");
        Trace("b\n");
        Trace("c\n");
    }
    EXPECT_EQ(capture.Text(), "      ab\n      c\n");
}

TEST(LogTrace, IndentationStopsAtEightySpaces)
{
    LogCapture capture;
    std::vector<std::unique_ptr<TraceFunction>> scopes;
    for (int i = 0; i < 50; ++i)
        scopes.push_back(std::make_unique<TraceFunction>("level %d\n", i));
    capture.Clear();
    Trace("deep\n");
    EXPECT_EQ(capture.Text(), std::string(80, ' ') + "deep\n");
}

TEST(LogTrace, CutsLongTextTo1023Characters)
{
    LogCapture capture;
    std::string text(2000, 'q');
    Trace("%s", text.c_str());
    EXPECT_EQ(capture.Text(), std::string(1023, 'q'));
    Trace("\n");
}

TEST(LogTrace, PrintsRealsWithAPointWhateverTheLocale)
{
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale on this machine";
    LogCapture capture;
    Trace("%.2f\n", 2.5);
    setlocale(LC_ALL, "C");
    EXPECT_EQ(capture.Text(), "2.50\n");
}

TEST(LogAssert, WritesTheFailureLineAndReturns)
{
    LogCapture capture;
    Assert("x > 0", "f", 12);
    EXPECT_EQ(capture.Text(), "Assert Failed (x > 0) : f (12)\n");
}

TEST_F(LogFileTest, ProgramsThatTheProcessStartsDoNotInheritTheLog)
{
    OpenLogFile(path.c_str(), false);
    // ls lists its own open descriptors with their targets; an inherited log would be among them.
    std::string descriptors;
    ASSERT_EQ(RunProgram({"/bin/ls", "-l", "/proc/self/fd/"}, &descriptors), 0);
    EXPECT_NE(descriptors.find("/proc/"), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find(path), std::string::npos) << descriptors;
}
