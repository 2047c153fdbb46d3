// Crash handlers, each in a forked child: a fatal signal leaves one dump of the crashing stack and then ends
// the process with that same signal (never looping on the fault), a stack overflow is caught on the alternate
// stack, and a broken pipe is no crash at all.
#include "crashDump.h"
#include "crashHandler.h"
#include "startUp.h"
#include "support.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// Writes to a page that allows no access.
__attribute__((noinline)) void WriteToAGuardPage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        *static_cast<volatile int*>(page) = 1;
}

volatile bool s_deeper = true;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return (s_deeper ? Recurse(depth + 1) : 0) + frame[0];
}

// Installs the handlers into folder, then runs crash; the child's result is 128 + the signal that ended it.
int CrashInChild(const std::filesystem::path& folder, void (*crash)())
{
    return RunInChildProcess(
        [&] {
            ClsFrameworkStartUp();
            if (!SetCrashDumpFolder(folder.c_str()) || !InstallCrashHandlers())
                return 1;
            crash();
            return 0;
        },
        10);
}

int CountFrames(const std::string& dump)
{
    int frames = 0;
    for (size_t at = 0; (at = dump.find("[0x", at)) != std::string::npos; at++)
        frames++;
    return frames;
}
} // namespace

TEST(CrashHandler, AFatalSignalLeavesADumpAndEndsTheProcessWithThatSignal)
{
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
    };
    const Case cases[] = {
        {"guard page write", [] { WriteToAGuardPage(); }, SIGSEGV},
        {"abort", [] { abort(); }, SIGABRT},
        {"raised SIGFPE", [] { raise(SIGFPE); }, SIGFPE},
        {"raised SIGBUS", [] { raise(SIGBUS); }, SIGBUS},
        {"stack overflow", [] { Recurse(0); }, SIGSEGV},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        EXPECT_EQ(CrashInChild(folder.Path(), c.crash), 128 + c.signal) << c.name;
        std::string dump = ReadFileText(folder.Path() / "velmora.dmp");
        EXPECT_GE(CountFrames(dump), 3) << c.name << ":\n" << dump;
    }
}

TEST(CrashHandler, ABrokenPipeIsNoCrash)
{
    TempFolder folder;
    int result = RunInChildProcess([&] {
        ClsFrameworkStartUp();
        if (!SetCrashDumpFolder(folder.Path().c_str()) || !InstallCrashHandlers())
            return 1;
        int ends[2];
        if (pipe(ends) != 0)
            return 2;
        close(ends[0]);
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE)
            return 3;
        raise(SIGPIPE);
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "velmora.dmp"));
}
