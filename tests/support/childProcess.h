// Child processes for tests (the openssl CLI, the scripted loopback servers), started with posix_spawn and
// never through a shell, so no argument is ever interpreted twice; and forked copies of the test process for
// what only another process can show (a lock it holds, a resource limit of its own).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs a program to its end; argv[0] is its full path. Its standard output and error are collected into
// output when given, else discarded. Returns the exit status, or -1 when it could not start or was killed.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A program running beside the test, its standard output read through a pipe (standard error is inherited,
// or read through the same pipe with mergeError). Its standard input is a pipe that stays open while this
// object lives: a child that watches it for its end notices when the test process has died. The destructor
// ends it with SIGTERM and reaps it.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, bool mergeError = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of its standard output without the line feed; false when none arrives within timeoutMs
    // or the output ends.
    bool ReadLine(std::string& line, int timeoutMs);
    // SIGTERM, then waits for the end.
    void Stop();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_input = -1;
    std::string m_pending;
};

// A function run in a forked copy of the test process. The two sides exchange messages (any bytes) over a
// pair of pipes: Send on one side arrives at Receive on the other. Fork only while the test process runs no
// other thread, and one child at a time (a later copy would hold the test's ends of an earlier one's pipes). The copy ends with _exit and body's result, so no destructor, exit handler or leak check of
// the copy runs; its test macros report nothing, so body answers through messages and its result.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<int(ForkedChild&)>& body);
    // Wait, if it has not run.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool Send(const std::string& message);
    // The next message; false when none comes within timeoutMs or the other side has closed its end.
    bool Receive(std::string& message, int timeoutMs);
    // Sends command and gives back the answer (empty when none came within 60 s).
    std::string Ask(const std::string& command);
    // Test side: closes its ends (the child's Receive then fails) and waits for the child; its exit status,
    // or -1 when it could not start or was killed.
    int Wait();

private:
    bool ReadExactly(void* data, size_t size, int timeoutMs);

    pid_t m_pid = -1;
    int m_read = -1;
    int m_write = -1;
};

// Another local account for what only file modes decide, which root passes by: nobody's ids.
struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};
OtherAccount Nobody();
// Gives path (and, with recursive, everything below it) to account, as root may.
bool GiveTo(const std::string& path, const OtherAccount& account, bool recursive = false);
// In a forked child only: becomes account for good (its group, no supplementary groups). True when the
// process now runs as that account.
bool BecomeAccount(const OtherAccount& account);
