// Child processes for tests (see childProcess.h).
#include "childProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

// Runs other processes for tests in two ways: Spawn starts a separate program, and ForkedChild
// runs a function in a copy of the test process. RunProgram and ChildProcess both build on Spawn;
// the first reads the output to its end before reaping, the second keeps the pipes and hands out
// lines as they come. ForkedChild frames its messages with a length, so Receive gives back what
// one Send wrote. A value of -1 marks a closed descriptor or absent process, which lets Stop and
// Wait run again harmlessly. The account functions change file owners or the process's own
// identity.
extern char** environ;

namespace {
// Starts argv with its standard output (and, when mergeError, its standard error) on the write end of a
// new pipe, whose read end comes back in output. With input, its standard input is the read end of another
// pipe whose write end comes back there. -1 when the program could not start.
pid_t Spawn(const std::vector<std::string>& argv, bool mergeError, int& output, int* input)
{
    int pipe_ends[2];
    int input_ends[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of the started program. Only the copies that
    // adddup2 places on the standard streams lose the flag and survive.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return -1;
    if (input != nullptr && pipe2(input_ends, O_CLOEXEC) != 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
    if (mergeError)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn finds the end of the arguments by this null; the other pointers refer to strings
    // owned by argv, which outlives the call.
    args.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once the program has its own copy, this one must go: while any write end is open, reading
    // the output never reports its end.
    close(pipe_ends[1]);
    if (input_ends[0] >= 0)
        close(input_ends[0]);
    // posix_spawn returns an error number rather than setting errno.
    if (result != 0) {
        close(pipe_ends[0]);
        if (input_ends[1] >= 0)
            close(input_ends[1]);
        return -1;
    }
    output = pipe_ends[0];
    if (input != nullptr)
        *input = input_ends[1];
    return pid;
}

int Reap(pid_t pid)
{
    int status = 0;
    // A signal may interrupt the wait, so only other errors give up. A program that exits with 3
    // yields 3; one ended by SIGTERM yields -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    int pipe_read = -1;
    pid_t pid = Spawn(argv, true, pipe_read, nullptr);
    if (pid < 0)
        return -1;
    char buffer[4096];
    // Reads to the end before reaping, because a program blocked on a full pipe would never exit.
    // Without output the bytes are still read, then dropped.
    for (;;) {
        ssize_t count = read(pipe_read, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (output != nullptr)
            output->append(buffer, static_cast<size_t>(count));
    }
    close(pipe_read);
    return Reap(pid);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool mergeError)
{
    // When Spawn fails it leaves both descriptors at -1, so IsRunning and ReadLine return false.
    m_pid = Spawn(argv, mergeError, m_output, &m_input);
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    for (;;) {
        // Bytes after the line feed wait in m_pending for the next call: from "one\ntw" the caller
        // gets "one", and "tw" stays until its line feed arrives.
        size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        if (m_output < 0)
            return false;
        pollfd ready {m_output, POLLIN, 0};
        int count = poll(&ready, 1, timeoutMs);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        char buffer[1024];
        ssize_t got = read(m_output, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

void ChildProcess::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        Reap(m_pid);
        // A reaped pid may be given to another process, so it must not be signalled again.
        m_pid = -1;
    }
    for (int* fd : {&m_output, &m_input}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>& body)
{
    // down carries messages from the test to the child, up carries them back.
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0)
        return;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // Each side closes the ends it does not use. If the child kept down[1], its Receive would
        // never see the test close the pipe.
        close(down[1]);
        close(up[0]);
        m_read = down[0];
        m_write = up[1];
        _exit(body(*this));
    }
    close(down[0]);
    close(up[1]);
    m_read = up[0];
    m_write = down[1];
    // With no child to reap, Wait just closes both ends.
    if (m_pid < 0)
        Wait();
}

ForkedChild::~ForkedChild() { Wait(); }

bool ForkedChild::Send(const std::string& message)
{
    // The length goes first in the machine's own byte order, since both sides run on it: "abc"
    // travels as 4 + 3 = 7 bytes.
    const uint32_t size = static_cast<uint32_t>(message.size());
    std::string bytes(reinterpret_cast<const char*>(&size), sizeof size);
    bytes += message;
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t count = write(m_write, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

bool ForkedChild::ReadExactly(void* data, size_t size, int timeoutMs)
{
    char* into = static_cast<char*>(data);
    // A pipe may deliver a message in pieces, so this gathers them until size is reached. Size 0
    // succeeds at once, which lets an empty message through.
    for (size_t done = 0; done < size;) {
        pollfd ready {m_read, POLLIN, 0};
        const int count = poll(&ready, 1, timeoutMs);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        const ssize_t got = read(m_read, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool ForkedChild::Receive(std::string& message, int timeoutMs)
{
    uint32_t size = 0;
    if (m_read < 0 || !ReadExactly(&size, sizeof size, timeoutMs))
        return false;
    message.assign(size, '\0');
    return ReadExactly(message.data(), size, timeoutMs);
}

std::string ForkedChild::Ask(const std::string& command)
{
    std::string answer;
    // An empty answer and a failed exchange look the same to the caller.
    if (!Send(command) || !Receive(answer, 60000))
        return std::string();
    return answer;
}

int ForkedChild::Wait()
{
    // Closing comes before waiting: a child blocked in Receive then sees the end of its pipe and
    // can return, where waiting first could block both sides.
    for (int* fd : {&m_read, &m_write}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (m_pid <= 0)
        return -1;
    const int status = Reap(m_pid);
    m_pid = -1;
    return status;
}

OtherAccount Nobody()
{
    // These ids serve only when the account lookup finds no entry.
    OtherAccount account {65534, 65534};
    if (const passwd* entry = getpwnam("nobody")) {
        account.uid = entry->pw_uid;
        account.gid = entry->pw_gid;
    }
    return account;
}

bool GiveTo(const std::string& path, const OtherAccount& account, bool recursive)
{
    // lchown changes a symbolic link itself, not its target; symlink_status below likewise keeps a
    // link to a directory from being walked.
    if (lchown(path.c_str(), account.uid, account.gid) != 0)
        return false;
    if (!recursive || !std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return true;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
        if (lchown(entry.path().c_str(), account.uid, account.gid) != 0)
            return false;
    return !error;
}

bool BecomeAccount(const OtherAccount& account)
{
    if (getuid() == account.uid)
        return true;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    return setgroups(0, nullptr) == 0 && setgid(account.gid) == 0 && setuid(account.uid) == 0 &&
           getuid() == account.uid && geteuid() == account.uid;
}
