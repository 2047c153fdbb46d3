// Files over standard I/O (see file.h).
#include "file.h"

#include "log.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <utility>
#include <system_error>

// Reads, writes, moves and checks files by path. ClsFile wraps one stdio stream: Open sets
// m_stream, the other calls do nothing or report failure while it is null, and Close or the
// destructor gives it up. ClsFilePart builds a file under a temporary name beside its target:
// Open, then Write, then Place, which closes and renames it, while Remove deletes what was not
// placed. The free functions test content against file names, find the data folder, and move or
// copy whole trees.
ClsFile::~ClsFile() { Close(); }

// With write set, "w" empties an existing file, while "a+" keeps its content and puts each write
// at the end. A stream still open is closed first; if that fails, nothing new is opened.
bool ClsFile::Open(const ClsString& path, bool write, bool append)
{
    if (!Close())
        return false;
    if (write)
        MakePath(path); // a folder it could not make shows as a failed open below
    m_stream = fopen(path, write ? (append ? "a+" : "w") : "r");
    m_write = write;
    return m_stream != nullptr;
}

bool ClsFile::Close()
{
    if (m_stream == nullptr)
        return true;
    int result = fclose(m_stream);
    // fclose ends the stream even when it reports an error, so the pointer is dropped before the
    // result is looked at.
    m_stream = nullptr;
    if (result != 0) {
        Trace("Error: Close failed %d", result);
        return false;
    }
    return true;
}

size_t ClsFile::Read(void* buffer, size_t length)
{
    return m_stream != nullptr ? fread(buffer, 1, length, m_stream) : 0;
}

size_t ClsFile::Write(const void* data, size_t length)
{
    return m_stream != nullptr ? fwrite(data, 1, length, m_stream) : 0;
}

size_t ClsFile::WriteString(const ClsString& text) { return Write(static_cast<const char*>(text), text.Length()); }

long long ClsFile::Length()
{
    if (m_stream == nullptr)
        return 0;
    // Bytes still in the stdio buffer are not in the size fstat reports, so they are written out
    // first.
    if (m_write)
        fflush(m_stream);
    struct stat status {};
    if (fstat(fileno(m_stream), &status) != 0)
        return 0;
    return status.st_size;
}

void ClsFile::Flush()
{
    if (m_stream != nullptr)
        fflush(m_stream);
}

bool ClsFile::GetPosition(long& position)
{
    if (m_stream == nullptr)
        return false;
    long at = ftell(m_stream);
    if (at < 0)
        return false;
    position = at;
    return true;
}

// True only after a read has run into the end; standing there after SetPositionEnd is not enough.
bool ClsFile::IsEof() const { return m_stream != nullptr && feof(m_stream) != 0; }

bool ClsFile::SetPositionStart() { return m_stream != nullptr && fseek(m_stream, 0, SEEK_SET) == 0; }

bool ClsFile::SetPositionEnd() { return m_stream != nullptr && fseek(m_stream, 0, SEEK_END) == 0; }

// The offset counts from the start of the file, not from the current position: two calls with 10
// leave it at 10.
bool ClsFile::MovePosition(long offset) { return m_stream != nullptr && fseek(m_stream, offset, SEEK_SET) == 0; }

bool ClsFile::SetEndOfFile() { return false; }

// Makes each folder that a slash follows: "a/b/c.txt" makes "a" and "a/b" and leaves the last part
// alone.
bool ClsFile::MakePath(const ClsString& path, unsigned mode)
{
    unsigned long length = path.Length();
    const char* text = path;
    // Starting at 1 skips a leading slash, which would give an empty folder name.
    for (unsigned long end = 1; end < length; ++end) {
        if (text[end] != '/')
            continue;
        ClsString folder(text, end);
        if (mkdir(folder, static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Follows links, so a link whose target is gone counts as missing; ItemExists looks at the link
// itself.
bool ClsFileExists(const ClsString& path)
{
    struct stat status;
    return stat(path, &status) == 0;
}

bool ClsFileRemove(const ClsString& path) { return unlink(path) == 0; }

namespace {

// Creates a new temporary file in folder whose name is short whatever the final name's length (a name near
// the file system's limit has no room for a suffix); the name goes into partial. -1 when none can be made.
int CreateTemporary(const std::string& folder, ClsString& partial)
{
    // Shared by all threads, so two parts opened at once get different names; the process id keeps
    // processes apart.
    static std::atomic<unsigned> s_counter {0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial.Format("%s.velmora-%ld-%u.part", folder.c_str(), static_cast<long>(getpid()), s_counter++);
        // O_EXCL makes open fail with EEXIST instead of taking over a file that is already there;
        // the loop then tries the next number.
        const int fd = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// write may take fewer bytes than asked, so the rest is offered again until none is left.
bool WriteAll(int fd, const void* data, unsigned long length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<unsigned long>(written);
    }
    return true;
}

} // namespace

bool ClsFileWriteWhole(const ClsString& path, const void* data, unsigned long length)
{
    ClsFilePart part;
    return part.Open(path) && part.Write(data, length) && part.Place();
}

ClsFilePart::~ClsFilePart() { Remove(); }

bool ClsFilePart::Open(const ClsString& path)
{
    // An earlier part that was not placed is given up here, or its descriptor and temporary file
    // would be left behind.
    Remove();
    m_path = path;
    m_failed = false;
    m_length = 0;
    const std::string whole = static_cast<const char*>(path);
    const size_t slash = whole.rfind('/');
    // Keeps the slash: "a/b.txt" gives "a/", and "b.txt" gives an empty folder, the current one.
    // Sharing the target's folder lets Place rename without crossing file systems.
    const std::string folder = slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
    m_fd = ClsFile::MakePath(path) ? CreateTemporary(folder, m_partial) : -1;
    if (m_fd >= 0)
        return true;
    Trace("Failed to write %s: %s\n", static_cast<const char*>(path), strerror(errno));
    m_partial.Free();
    return false;
}

// After one failed write all later ones are refused, so a file with a gap is never placed.
bool ClsFilePart::Write(const void* data, unsigned long length)
{
    if (m_fd < 0 || m_failed)
        return false;
    if (!WriteAll(m_fd, data, length)) {
        Trace("Failed to write %s: %s\n", static_cast<const char*>(m_path), strerror(errno));
        m_failed = true;
        return false;
    }
    m_length += length;
    return true;
}

bool ClsFilePart::Close()
{
    // m_fd is cleared before the result is known, so Remove cannot close the same number a second
    // time.
    if (m_fd >= 0 && close(std::exchange(m_fd, -1)) != 0) {
        Trace("Failed to write %s: %s\n", static_cast<const char*>(m_path), strerror(errno));
        m_failed = true;
    }
    // Also false without a temporary file, as before Open or after Place.
    return !m_failed && !m_partial.IsEmpty();
}

bool ClsFilePart::Place()
{
    // rename replaces what was there in one step: a reader sees the old file or the whole new one.
    if (!Close() || rename(m_partial, m_path) != 0) {
        Trace("Failed to write %s: %s\n", static_cast<const char*>(m_path), strerror(errno));
        return false;
    }
    // The temporary name is gone after the rename; forgetting it leaves Remove nothing to delete.
    // After a failed rename it is kept, so Remove still cleans up.
    m_partial.Free();
    return true;
}

void ClsFilePart::Remove()
{
    if (m_fd >= 0)
        close(std::exchange(m_fd, -1));
    if (!m_partial.IsEmpty())
        unlink(m_partial);
    m_partial.Free();
}

namespace {

// The size is passed in because a signature may hold zero bytes, where strlen would stop short.
bool StartsWith(const unsigned char* start, unsigned long length, const char* signature, unsigned long size)
{
    return length >= size && memcmp(start, signature, size) == 0;
}

bool EndsWithIgnoringCase(const ClsString& name, const char* ending)
{
    const unsigned long size = strlen(ending);
    return name.Length() >= size && strcasecmp(static_cast<const char*>(name) + name.Length() - size, ending) == 0;
}

} // namespace

// FF FB passes: in FB the top three bits are set, the version bits are 18 and the layer bits 02.
// FF F1 fails, as its layer bits are 0.
bool ClsIsAudioContent(const unsigned char* start, unsigned long length)
{
    if (StartsWith(start, length, "OggS", 4) || StartsWith(start, length, "ID3", 3))
        return true;
    // An MPEG audio frame: eleven set sync bits, then a version other than the reserved one and a layer.
    return length >= 2 && start[0] == 0xFF && (start[1] & 0xE0) == 0xE0 && (start[1] & 0x18) != 0x08 &&
           (start[1] & 0x06) != 0;
}

// A name with none of these endings fits any content; content shorter than the expected signature
// does not fit.
bool ClsContentFitsName(const ClsString& name, const unsigned char* start, unsigned long length)
{
    if (EndsWithIgnoringCase(name, ".ogg") || EndsWithIgnoringCase(name, ".mp3"))
        return ClsIsAudioContent(start, length);
    if (EndsWithIgnoringCase(name, ".jpg") || EndsWithIgnoringCase(name, ".jpeg"))
        return StartsWith(start, length, "\xFF\xD8\xFF", 3);
    if (EndsWithIgnoringCase(name, ".png"))
        return StartsWith(start, length, "\x89PNG\r\n\x1A\n", 8);
    if (EndsWithIgnoringCase(name, ".tif") || EndsWithIgnoringCase(name, ".tiff"))
        return StartsWith(start, length, "II*\0", 4) || StartsWith(start, length, "MM\0*", 4);
    if (EndsWithIgnoringCase(name, ".webm"))
        return StartsWith(start, length, "\x1A\x45\xDF\xA3", 4);
    return true;
}

ClsString GetDataFolder()
{
    ClsString folder;
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        folder = data;
    } else {
        // A HOME that is unset or not absolute would put the folder at the root or below the current
        // folder; the account's own home folder is meant.
        const char* home = getenv("HOME");
        passwd entry;
        passwd* account = nullptr;
        // home may end up pointing into this buffer, so it has to be used before the block ends.
        char buffer[4096];
        if ((home == nullptr || home[0] != '/') &&
            getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &account) == 0 && account != nullptr)
            home = account->pw_dir;
        folder = home != nullptr ? home : "";
        folder += "/.local/share";
    }
    if (folder.IsEmpty() || static_cast<const char*>(folder)[folder.Length() - 1] != '/')
        folder += "/";
    folder += "Velmora/";
    return folder;
}

bool IsPlainPathComponent(const ClsString& name)
{
    return !name.IsEmpty() && name != "." && name != ".." && strchr(name, '/') == nullptr;
}

namespace {
// The item at path itself, a link not followed; false when nothing is there.
bool ItemExists(const ClsString& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(static_cast<const char*>(path), error));
}
} // namespace

bool ClsFileMove(const ClsString& from, const ClsString& to)
{
    if (from.IsEmpty() || to.IsEmpty())
        return false;
    // Refuses an existing destination atomically, where plain rename would replace it.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the no-replace flag gets the check and the rename as two steps.
    if (errno == EINVAL && !ItemExists(to) && rename(from, to) == 0)
        return true;
    // Only a move between file systems goes on to copy and delete.
    if (errno != EXDEV)
        return false;
    if (!ClsFileCopy(from, to))
        return false;
    std::error_code error;
    std::filesystem::remove_all(static_cast<const char*>(from), error);
    // If the source cannot be removed in full, the result is false although the copy stays in
    // place.
    return !error;
}

bool ClsFileCopy(const ClsString& from, const ClsString& to)
{
    if (from.IsEmpty() || to.IsEmpty() || ItemExists(to) || !ClsFileExists(from))
        return false;
    std::error_code error;
    std::filesystem::copy(static_cast<const char*>(from), static_cast<const char*>(to),
        std::filesystem::copy_options::recursive, error);
    if (!error)
        return true;
    std::error_code ignored;
    // The check above found nothing at the destination, so what is removed here is the unfinished
    // copy.
    std::filesystem::remove_all(static_cast<const char*>(to), ignored);
    return false;
}
