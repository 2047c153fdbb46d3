// ClsFile over standard I/O in a temporary folder: the open modes, folder creation, positions,
// and the closed-file fallbacks; the whole-item operations, moves across file systems among them.
#include "file.h"
#include "support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
class ClsFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Gives a path in the temporary folder as the string type ClsFile takes; the support helpers
    // use folder.File directly.
    ClsString Path(const std::string& name) const { return folder.File(name).c_str(); }
};
} // namespace

TEST_F(ClsFileTest, WritingCreatesTheMissingFoldersAndAnEmptyFile)
{
    ClsFile file;
    // The two flags of Open are write and append: true, false empties or creates the file, true,
    // true writes at its end, and false, false only reads.
    ASSERT_TRUE(file.Open(Path("x/y/z.bin"), true, false));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "x" / "y"));
    EXPECT_EQ(file.Length(), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(std::filesystem::file_size(folder.Path() / "x" / "y" / "z.bin"), 0u);
}

TEST_F(ClsFileTest, WritingWithoutAppendEmptiesAnExistingFile)
{
    WriteFileText(folder.File("a.txt"), "old content");
    ClsFile file;
    ASSERT_TRUE(file.Open(Path("a.txt"), true, false));
    EXPECT_EQ(file.WriteString("new"), 3u);
    // The length is asked while the file is still open, so it must include the three bytes just
    // written. A result of 11 would mean that the old content had survived.
    EXPECT_EQ(file.Length(), 3);
    file.Close();
    EXPECT_EQ(ReadFileText(folder.File("a.txt")), "new");
}

TEST_F(ClsFileTest, AppendingWritesAtTheEndAndMayReadToo)
{
    WriteFileText(folder.File("a.txt"), "first,");
    ClsFile file;
    ASSERT_TRUE(file.Open(Path("a.txt"), true, true));
    // Going to the start must not affect the write: in append mode the bytes land at the end
    // regardless, giving 6 + 6 = 12 and leaving "first," intact.
    ASSERT_TRUE(file.SetPositionStart());
    EXPECT_EQ(file.WriteString("second"), 6u);
    EXPECT_EQ(file.Length(), 12);
    // Standard I/O requires a repositioning or a flush between writing and reading on one stream,
    // and the read has to start at the first byte anyway.
    ASSERT_TRUE(file.SetPositionStart());
    char text[32] = {};
    // The read asks for 32 bytes and gets 12. Running into the end this way is what sets the
    // end-of-file state checked below; the zeroed buffer terminates the text.
    EXPECT_EQ(file.Read(text, sizeof text), 12u);
    EXPECT_EQ(std::string(text), "first,second");
    EXPECT_TRUE(file.IsEof());
}

TEST_F(ClsFileTest, ReadsAndMovesThePosition)
{
    WriteFileText(folder.File("digits.txt"), "0123456789");
    ClsFile file;
    ASSERT_TRUE(file.Open(Path("digits.txt"), false, false));
    EXPECT_EQ(file.Length(), 10);
    ASSERT_TRUE(file.MovePosition(4));
    char two[2];
    EXPECT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "45");
    // Starting at -1 shows that GetPosition really stores a value: 4 from the move plus 2 bytes
    // read gives 6.
    long position = -1;
    ASSERT_TRUE(file.GetPosition(position));
    EXPECT_EQ(position, 6);
    EXPECT_FALSE(file.IsEof());
    ASSERT_TRUE(file.SetPositionEnd());
    ASSERT_TRUE(file.GetPosition(position));
    EXPECT_EQ(position, 10);
    EXPECT_EQ(file.Write("x", 1), 0u); // opened for reading
    EXPECT_FALSE(file.SetEndOfFile());
}

TEST_F(ClsFileTest, OpeningAMissingFileForReadingFailsAndStaysClosed)
{
    ClsFile file;
    EXPECT_FALSE(file.Open(Path("missing.txt"), false, false));
    EXPECT_FALSE(file.IsOpen());
    // Closing a file that is not open counts as success, so callers may close without asking
    // first.
    EXPECT_TRUE(file.Close());
}

TEST_F(ClsFileTest, AClosedFileReadsAndWritesNothing)
{
    ClsFile file;
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_EQ(file.Length(), 0);
    long position = 0;
    EXPECT_FALSE(file.GetPosition(position));
    EXPECT_FALSE(file.SetPositionStart());
    EXPECT_FALSE(file.IsEof());
    // Flush gives no result to check here; the call only has to return normally with no file open.
    file.Flush();
}

TEST_F(ClsFileTest, OpeningAgainClosesTheFirstFile)
{
    ClsFile file;
    ASSERT_TRUE(file.Open(Path("one.txt"), true, false));
    file.WriteString("one");
    ASSERT_TRUE(file.Open(Path("two.txt"), true, false));
    // The text is read through a separate handle while the ClsFile object still lives, so "one" is
    // found only if the second Open has closed the first file and written out its buffer.
    EXPECT_EQ(ReadFileText(folder.File("one.txt")), "one"); // flushed by the close
    file.WriteString("two");
}

TEST_F(ClsFileTest, MakePathCreatesEveryFolderUpToTheLastSlash)
{
    // What follows the last slash is taken as a file name and not created. "d/e/" ends in a slash,
    // so there both parts become folders.
    EXPECT_TRUE(ClsFile::MakePath(Path("a/b/c.txt")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "a" / "b"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a" / "b" / "c.txt"));
    EXPECT_TRUE(ClsFile::MakePath(Path("d/e/")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "d" / "e"));
    EXPECT_TRUE(ClsFile::MakePath(Path("a/b/again.txt"))); // existing folders are no failure

    // A plain file stands where a folder is needed. MakePath must report that, and Open, which
    // creates missing folders when writing, must fail with it.
    WriteFileText(folder.File("plain"), "a file, not a folder");
    EXPECT_FALSE(ClsFile::MakePath(Path("plain/inner/x.txt")));
    ClsFile file;
    EXPECT_FALSE(file.Open(Path("plain/inner/x.txt"), true, false));
}

TEST_F(ClsFileTest, AFailingCloseIsTracedAndFailsTheNextOpen)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    LogCapture capture;
    ClsFile file;
    ASSERT_TRUE(file.Open("/dev/full", true, false));
    // On Linux, writes to /dev/full fail with "no space left". Four bytes fit in the buffer, so
    // the error appears only when the close writes them out.
    file.WriteString("lost"); // buffered until the close, which then fails
    // Open closes the old file first and gives up when that fails. It must do so before touching
    // the new path, so next.txt is never created, and the object ends up closed although the close
    // reported an error.
    EXPECT_FALSE(file.Open(Path("next.txt"), true, false));
    EXPECT_EQ(capture.Text(), "Error: Close failed -1");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "next.txt"));
}

TEST_F(ClsFileTest, ExistsSeesFilesAndFoldersAndRemoveDeletesFiles)
{
    WriteFileText(folder.File("track.ogg"), "OggS");
    EXPECT_TRUE(ClsFileExists(Path("track.ogg")));
    EXPECT_TRUE(ClsFileExists(folder.Path().string().c_str()));
    EXPECT_FALSE(ClsFileExists(Path("missing.ogg")));

    EXPECT_TRUE(ClsFileRemove(Path("track.ogg")));
    EXPECT_FALSE(ClsFileExists(Path("track.ogg")));
    EXPECT_FALSE(ClsFileRemove(Path("track.ogg")));
    // The folder is empty by now, and the C library's remove() deletes empty folders on POSIX
    // systems, so ClsFileRemove has to make the distinction itself.
    EXPECT_FALSE(ClsFileRemove(folder.Path().string().c_str()));   // a folder is not a file
}

namespace {
// Sets or unsets an environment variable while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned. m_had keeps an unset variable apart from an empty one, so
        // the destructor can restore either state.
        const char* old = getenv(name);
        m_had = old != nullptr;
        m_old = old != nullptr ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};
} // namespace

TEST(DataFolderTest, LiesBelowXdgDataHomeOrTheDefault)
{
    ScopedEnvironment home("HOME", "/home/anna");
    struct Case {
        const char* xdg;
        const char* expected;
    };
    // The result always ends in one slash, whether or not the variable does. An unset, empty or
    // relative XDG_DATA_HOME falls back to the folder below HOME.
    const Case cases[] = {
        {"/srv/data", "/srv/data/Velmora/"},
        {"/srv/data/", "/srv/data/Velmora/"},
        {nullptr, "/home/anna/.local/share/Velmora/"},
        {"", "/home/anna/.local/share/Velmora/"},
        {"relative/path", "/home/anna/.local/share/Velmora/"},   // only an absolute path counts
    };
    for (const Case& c : cases) {
        // Built inside the loop, so the previous value is restored before the next row sets its
        // own.
        ScopedEnvironment xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_STREQ(static_cast<const char*>(GetDataFolder()), c.expected) << (c.xdg != nullptr ? c.xdg : "unset");
    }

    // Without a usable HOME the account's home folder is taken, never the root or the current folder.
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // getpwuid returns static storage that a later call may overwrite, so the folder is copied
    // into a string before GetDataFolder runs.
    std::string fallback = std::string(account->pw_dir) + "/.local/share/Velmora/";
    ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile here.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        ScopedEnvironment noHome("HOME", value);
        EXPECT_EQ(std::string(GetDataFolder()), fallback) << (value != nullptr ? value : "unset");
    }
}

TEST(DataFolderTest, OnlyPlainNamesArePathComponents)
{
    // Dots are refused only when the whole name is "." or "..", so "a..b.ogg" and ".hidden" pass.
    // A slash is refused wherever it stands.
    for (const char* name : {"MorningLight", "verse_main.ogg", "a..b.ogg", ".hidden", "Café Song"})
        EXPECT_TRUE(IsPlainPathComponent(name)) << name;
    for (const char* name : {"", ".", "..", "../x", "a/b.ogg", "/etc", "x/", "/"})
        EXPECT_FALSE(IsPlainPathComponent(name)) << name;
}

TEST_F(ClsFileTest, MoveAndCopyNeverReplaceAnExistingItem)
{
    WriteFileText(folder.File("a.db"), "first");
    WriteFileText(folder.File("b.db"), "second");
    // A plain POSIX rename would silently replace b.db, so the move must refuse an existing target
    // itself. The contents of both files are compared to show that neither call changed anything.
    EXPECT_FALSE(ClsFileMove(Path("a.db"), Path("b.db")));
    EXPECT_FALSE(ClsFileCopy(Path("a.db"), Path("b.db")));
    EXPECT_EQ(ReadFileText(folder.File("a.db")), "first");
    EXPECT_EQ(ReadFileText(folder.File("b.db")), "second");
    EXPECT_FALSE(ClsFileMove(Path("missing"), Path("c.db")));
    EXPECT_FALSE(ClsFileCopy(Path("missing"), Path("c.db")));
    // A failed move or copy must not leave an empty target behind.
    EXPECT_FALSE(ClsFileExists(Path("c.db")));

    EXPECT_TRUE(ClsFileMove(Path("a.db"), Path("client_2026.db")));
    EXPECT_FALSE(ClsFileExists(Path("a.db")));
    EXPECT_EQ(ReadFileText(folder.File("client_2026.db")), "first");
}

TEST_F(ClsFileTest, CopyTakesFilesAndWholeFolders)
{
    std::filesystem::create_directories(folder.Path() / "pictures" / "inner");
    WriteFileText(folder.File("pictures/one.jpg"), "one");
    WriteFileText(folder.File("pictures/inner/two.jpg"), "two");
    EXPECT_TRUE(ClsFileCopy(Path("pictures/one.jpg"), Path("copy.jpg")));
    EXPECT_EQ(ReadFileText(folder.File("copy.jpg")), "one");
    // Copying a folder takes its subfolders along, and the source must still be complete
    // afterwards.
    EXPECT_TRUE(ClsFileCopy(Path("pictures"), Path("backup")));
    EXPECT_EQ(ReadFileText(folder.File("backup/inner/two.jpg")), "two");
    EXPECT_EQ(ReadFileText(folder.File("pictures/inner/two.jpg")), "two");
}

TEST_F(ClsFileTest, MoveAcrossFileSystemsCopiesAndRemovesTheOriginal)
{
    // /dev/shm is a memory file system of its own, so a rename from the temporary folder fails with EXDEV.
    char other_template[] = "/dev/shm/velmora-move-XXXXXX";
    ASSERT_NE(mkdtemp(other_template), nullptr);
    std::filesystem::path other = other_template;
    struct stat here {}, there {};
    ASSERT_EQ(stat(folder.Path().c_str(), &here), 0);
    ASSERT_EQ(stat(other.c_str(), &there), 0);
    // The test depends on two different devices: on a single file system a rename would succeed
    // and the copy-and-remove path would never run.
    ASSERT_NE(here.st_dev, there.st_dev);

    WriteFileText(folder.File("client.db"), "rows");
    std::filesystem::create_directories(folder.Path() / "audio" / "song");
    WriteFileText(folder.File("audio/song/main.ogg"), "tones");
    EXPECT_TRUE(ClsFileMove(Path("client.db"), (other / "client.db").c_str()));
    EXPECT_TRUE(ClsFileMove(Path("audio"), (other / "audio").c_str()));
    EXPECT_FALSE(ClsFileExists(Path("client.db")));
    EXPECT_FALSE(ClsFileExists(Path("audio")));
    EXPECT_EQ(ReadFileText(other / "client.db"), "rows");
    EXPECT_EQ(ReadFileText(other / "audio/song/main.ogg"), "tones");

    WriteFileText(folder.File("client.db"), "newer rows");
    // An existing target is refused across file systems too. The original must then stay, since
    // removing it without a completed copy would lose the newer rows.
    EXPECT_FALSE(ClsFileMove(Path("client.db"), (other / "client.db").c_str()));
    EXPECT_EQ(ReadFileText(folder.File("client.db")), "newer rows");
    EXPECT_EQ(ReadFileText(other / "client.db"), "rows");
    // This folder was made by mkdtemp and not by the TempFolder of the fixture, so the test
    // removes it itself.
    std::filesystem::remove_all(other);
}
