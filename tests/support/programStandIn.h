// Stand-ins for the programs the platform functions start: zenity (the file chooser) and xdg-open (the web
// browser). Each is put first on PATH while it lives, notes every call and answers at once, so no real panel
// or browser ever opens under a test and waits for a user.
#pragma once

#include "audioTestUnits.h"
#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class ProgramStandIn {
public:
    // program: the name looked up on PATH; ending: the script's lines after it has noted the call.
    ProgramStandIn(std::string const& program, std::string const& ending)
    {
        const std::string path = m_bin.File(program);
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << m_bin.File("calls") << "'\n"
                            << ending;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        const char* old = getenv("PATH");
        m_path = std::make_unique<ScopedEnvironment>(
            "PATH", (m_bin.Path().string() + ":" + (old != nullptr ? old : "")).c_str());
    }
    // The arguments of every call so far, one call a line.
    std::string Calls() const { return ReadFileText(m_bin.File("calls")); }
    // How many times the program was started.
    int Opened() const
    {
        int lines = 0;
        for (char c : Calls())
            lines += c == '\n' ? 1 : 0;
        return lines;
    }

private:
    TempFolder m_bin;
    std::unique_ptr<ScopedEnvironment> m_path;
};

// The file chooser answering with one path (empty: the user cancels).
class FileChooserStandIn : public ProgramStandIn {
public:
    explicit FileChooserStandIn(std::string const& answer)
        : ProgramStandIn("zenity", answer.empty() ? "exit 1\n" : "echo '" + answer + "'\n")
    {
    }
};

// The browser opener, which always succeeds.
class BrowserStandIn : public ProgramStandIn {
public:
    BrowserStandIn() : ProgramStandIn("xdg-open", "exit 0\n") {}
};
