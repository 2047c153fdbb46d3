// The file chooser with a stand-in zenity on the PATH: the arguments it is given (no shell between), the chosen
// path, a cancel that leaves the path alone, displays modal only while it is open, and no chooser without zenity.
#include "support.h"
#include "view/display.h"
#include "view/platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// Puts folder alone on the PATH while it lives.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder) : m_old(getenv("PATH") ? getenv("PATH") : "")
    {
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// A zenity that writes its arguments and whether the displays were modal, then answers with its script's end.
void WriteStub(const TempFolder& folder, const std::string& answer)
{
    std::string path = folder.File("zenity");
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder.File("args")
                        << "'\n" << answer << "\n";
    chmod(path.c_str(), 0755);
}

std::string Read(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

ClsList<ClsString> Extensions(std::initializer_list<const char*> names)
{
    ClsList<ClsString> list;
    for (const char* name : names)
        list.AddTail(ClsString(name));
    return list;
}

TEST(FileChooser, ChosenFileComesBackAndTheFilterListsBothCases)
{
    TempFolder folder;
    WriteStub(folder, "printf '%s\\n' '/home/user/Pictures/été; rm -rf x.jpg'");
    ScopedPath path(folder.Path().string() + ":/usr/bin:/bin");
    EXPECT_TRUE(canChooseFile());
    ClsString chosen("unchanged");
    EXPECT_TRUE(chooseFile(Extensions({"jpg", "png", "bad ext"}), chosen));
    EXPECT_STREQ(chosen, "/home/user/Pictures/été; rm -rf x.jpg");
    EXPECT_EQ(Read(folder.File("args")),
              "--file-selection\n--title=Choose a file\n--file-filter=Files | *.jpg *.JPG *.png *.PNG\n");
    EXPECT_FALSE(ClsDisplay::IsModal());
}

TEST(FileChooser, CancelLeavesThePathAlone)
{
    TempFolder folder;
    WriteStub(folder, "exit 1");
    ScopedPath path(folder.Path().string() + ":/usr/bin:/bin");
    ClsString chosen("unchanged");
    EXPECT_FALSE(chooseFile(Extensions({"ttf"}), chosen));
    EXPECT_STREQ(chosen, "unchanged");
    EXPECT_FALSE(ClsDisplay::IsModal());
}

TEST(FileChooser, NoZenityMeansNoChooser)
{
    TempFolder folder;
    ScopedPath path(folder.Path().string());
    EXPECT_FALSE(canChooseFile());
    ClsString chosen("unchanged");
    EXPECT_FALSE(chooseFile(Extensions({"jpg"}), chosen));
    EXPECT_STREQ(chosen, "unchanged");
}
}  // namespace
