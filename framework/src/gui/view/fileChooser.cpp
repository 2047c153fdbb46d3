// The file chooser on Linux: zenity's file selection, started with posix_spawnp (no shell) and read from a
// pipe. The dialog is a process of its own, so the calling application thread simply waits for it while
// the shell's main thread goes on pumping the windows' events.
#include "view/display.h"
#include "view/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace {
const char s_program[] = "zenity";

// "Files | *.jpg *.JPG *.png *.PNG": GTK's patterns match case-sensitively, so both cases are listed. An
// extension that could break the filter's syntax is left out.
std::string Filter(const ClsList<ClsString>& extensions)
{
    std::string filter = "Files |";
    for (auto* node = extensions.GetHead(); node != nullptr; node = node->m_next) {
        std::string extension(node->m_value);
        if (extension.empty() || extension.find_first_of("| \t\r\n*?[]/") != std::string::npos)
            continue;
        std::string lower = extension, upper = extension;
        for (char& c : lower)
            c = char(tolower((unsigned char)c));
        for (char& c : upper)
            c = char(toupper((unsigned char)c));
        filter += " *." + lower;
        if (upper != lower)
            filter += " *." + upper;
    }
    return filter;
}

// Runs argv with stdout on a pipe; true with the output when the program exited with 0.
bool RunForOutput(std::vector<char*>& argv, std::string& output)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

bool canChooseFile()
{
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + s_program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool chooseFile(ClsList<ClsString> extensions, ClsString& path)
{
    ClsDisplay::DoModal();
    std::string program = s_program, selection = "--file-selection", title = "--title=Choose a file";
    std::string filter = "--file-filter=" + Filter(extensions);
    std::vector<char*> argv = {program.data(), selection.data(), title.data(), filter.data(), nullptr};
    std::string output;
    bool chosen = RunForOutput(argv, output);
    ClsDisplay::StopModal();
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (!chosen || output.empty())
        return false;
    path = ClsString(output.c_str());
    return true;
}
