// Crash dump: written by a child process (the folder can be set once per process), one line per frame of the
// caller's stack without the dump writer's own frame, at most 128 lines, also from inside a signal handler.
#include "crashDump.h"
#include "support.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
std::vector<std::string> DumpLines(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    std::string text = ReadFileText(folder / "velmora.dmp");
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Writes the symbols of this function's caller's stack (from the frame returning into the caller) to path.
__attribute__((noinline)) void WriteCallerStack(const char* path)
{
    void* frames[256];
    int count = backtrace(frames, 256);
    void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    int first = 0;
    while (first < count && frames[first] != caller)
        first++;
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    backtrace_symbols_fd(frames + first, count - first, file);
    close(file);
}

// Takes the reference stack and the dump from the same function, so that they differ only in their first line.
// With a limit, files may grow to only that many bytes from the dump on (the reference is written before it).
__attribute__((noinline)) void DumpBesideReference(const char* reference, rlim_t limit = RLIM_INFINITY)
{
    WriteCallerStack(reference);
    if (limit != RLIM_INFINITY) {
        rlimit size {limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    writeCrashDump();
    asm volatile("" ::: "memory");   // keeps the call from becoming a jump
}

// Recurses depth frames deep, then dumps.
__attribute__((noinline)) int DumpAtDepth(int depth)
{
    if (depth == 0) {
        writeCrashDump();
        return 0;
    }
    int result = DumpAtDepth(depth - 1);
    asm volatile("" ::: "memory");   // keeps the call from becoming a jump
    return result + 1;
}

void DumpOnSignal(int) { writeCrashDump(); }

// A fault that arrives while a dump is being written, on the writing thread: a write past the file-size limit
// raises SIGXFSZ in the middle of the dump. Only the first one dumps.
void DumpOnFirstFileSizeSignal(int)
{
    signal(SIGXFSZ, SIG_IGN);
    writeCrashDump();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
} // namespace

TEST(CrashDump, WritesTheCallersStackWithoutItsOwnFrame)
{
    TempFolder folder;
    std::string reference = folder.File("reference.txt");
    int result = RunInChildProcess([&] {
        if (!SetCrashDumpFolder(folder.Path().c_str()))
            return 1;
        if (SetCrashDumpFolder("/tmp"))   // only the first call counts
            return 2;
        DumpBesideReference(reference.c_str());
        return 0;
    });
    ASSERT_EQ(result, 0);
    std::vector<std::string> dump = DumpLines(folder.Path());
    std::vector<std::string> expected = Lines(ReadFileText(reference));
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(dump.size(), expected.size());
    EXPECT_NE(dump[0], expected[0]);   // both return into the same function, at different calls
    EXPECT_EQ(std::vector<std::string>(dump.begin() + 1, dump.end()),
        std::vector<std::string>(expected.begin() + 1, expected.end()));
}

TEST(CrashDump, ASecondDumpWhileTheFirstIsBeingWrittenLeavesTheFirstWhole)
{
    TempFolder folder;
    std::string reference = folder.File("reference.txt");
    constexpr rlim_t limit = 400;
    int result = RunInChildProcess([&] {
        SetCrashDumpFolder(folder.Path().c_str());
        struct sigaction action {};
        action.sa_handler = DumpOnFirstFileSizeSignal;
        sigaction(SIGXFSZ, &action, nullptr);
        DumpBesideReference(reference.c_str(), limit);
        return 0;
    });
    ASSERT_EQ(result, 0);
    std::string text = ReadFileText(folder.Path() / "velmora.dmp");
    EXPECT_EQ(text.size(), limit);
    // The complete lines are the first dump's: its stack from the second frame on is the reference's.
    std::vector<std::string> dump = Lines(text);
    std::vector<std::string> expected = Lines(ReadFileText(reference));
    ASSERT_GE(dump.size(), 3u);
    ASSERT_GT(expected.size(), dump.size());
    for (size_t i = 1; i < dump.size(); i++)
        EXPECT_EQ(dump[i], expected[i]) << i;
}

TEST(CrashDump, KeepsAtMost128Frames)
{
    TempFolder folder;
    int result = RunInChildProcess([&] {
        SetCrashDumpFolder(folder.Path().c_str());
        return DumpAtDepth(200) == 200 ? 0 : 1;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(DumpLines(folder.Path()).size(), 128u);
}

TEST(CrashDump, ReplacesAnOlderDumpFromASignalHandler)
{
    TempFolder folder;
    WriteFileText(folder.Path() / "velmora.dmp", std::string(100000, 'x'));
    int result = RunInChildProcess([&] {
        SetCrashDumpFolder((folder.Path().string() + "/").c_str());
        struct sigaction action {};
        action.sa_handler = DumpOnSignal;
        sigaction(SIGUSR1, &action, nullptr);
        raise(SIGUSR1);
        return 0;
    });
    ASSERT_EQ(result, 0);
    std::vector<std::string> dump = DumpLines(folder.Path());
    ASSERT_GE(dump.size(), 3u);
    for (const std::string& line : dump)
        EXPECT_NE(line.find("[0x"), std::string::npos) << line;
    EXPECT_EQ(ReadFileText(folder.Path() / "velmora.dmp").find("xxxx"), std::string::npos);
}

TEST(CrashDump, WritesNothingWhenTheFileCannotBeCreated)
{
    TempFolder folder;
    int result = RunInChildProcess([&] {
        SetCrashDumpFolder((folder.Path() / "missing").c_str());
        writeCrashDump();
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
}
