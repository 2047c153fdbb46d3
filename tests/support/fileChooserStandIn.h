// The platform file chooser is zenity: a stand-in put first on PATH while this lives answers with one path
// at once, so no real panel ever opens under a test and waits for a user.
#pragma once

#include "audioTestUnits.h"
#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class FileChooserStandIn {
public:
    // answer: the path the chooser gives back; empty for a chooser the user cancels.
    explicit FileChooserStandIn(std::string const& answer)
    {
        const std::string program = m_bin.File("zenity");
        std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << m_bin.File("calls") << "'\n"
                               << (answer.empty() ? "exit 1\n" : "echo '" + answer + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* path = getenv("PATH");
        m_path = std::make_unique<ScopedEnvironment>(
            "PATH", (m_bin.Path().string() + ":" + (path != nullptr ? path : "")).c_str());
    }
    // How many times the chooser was opened.
    int Opened() const
    {
        const std::string calls = ReadFileText(m_bin.File("calls"));
        int lines = 0;
        for (char c : calls)
            lines += c == '\n' ? 1 : 0;
        return lines;
    }

private:
    TempFolder m_bin;
    std::unique_ptr<ScopedEnvironment> m_path;
};
