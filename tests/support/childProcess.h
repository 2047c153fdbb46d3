// Child processes for tests (the openssl CLI, the scripted loopback servers), started with posix_spawn and
// never through a shell, so no argument is ever interpreted twice.
#pragma once

#include <sys/types.h>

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
