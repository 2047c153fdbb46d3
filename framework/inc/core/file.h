// ClsFile: the owner of one standard I/O stream for reading or writing a file as a whole, and
// MakePath, which creates the folders of a path; beside it the file-manager functions and the
// application's data folder, below which every file the program keeps lives. Failures are return
// values (false, short counts); nothing is kept as error text. A file object is used by one thread at a
// time; its calls block on the file system.
#pragma once

#include "string2.h"

#include <cstddef>
#include <cstdio>

class ClsFile {
public:
    ClsFile() = default;
    ~ClsFile();
    ClsFile(const ClsFile&) = delete;
    ClsFile& operator=(const ClsFile&) = delete;

    // Closes an open file first (false when that fails). For writing creates the missing folders of path
    // and opens with "a+" when append is set (writes go to the end; the file may be read too), else "w"
    // (a new, empty file); for reading opens with "r". True when the stream was opened.
    bool Open(const ClsString& path, bool write, bool append);
    // True without a stream; a failing close is traced as "Error: Close failed %d". The stream is
    // forgotten either way.
    bool Close();
    bool IsOpen() const { return m_stream != nullptr; }
    // The open stream, for libraries that read or write through standard I/O themselves; null when closed.
    FILE* Stream() const { return m_stream; }

    size_t Read(void* buffer, size_t length);        // bytes read; 0 without a stream
    size_t Write(const void* data, size_t length);   // bytes written; 0 without a stream
    size_t WriteString(const ClsString& text);       // the text's bytes, no terminator or line feed
    // Size of the open file in the file system, after handing it what was written; 0 without a stream.
    long long Length();
    void Flush();

    bool GetPosition(long& position);  // false when the position cannot be told
    bool IsEof() const;                // a read reached the end of the file
    bool SetPositionStart();
    bool SetPositionEnd();
    bool MovePosition(long offset);    // offset bytes from the start
    bool SetEndOfFile();               // not offered: does nothing and returns false

    // Creates every folder named in path up to its last "/" (permissions mode less the creation mask);
    // existing folders are no failure and keep theirs. A path ending in "/" creates all its folders. Any
    // thread.
    static bool MakePath(const ClsString& path, unsigned mode = 0777);

private:
    FILE* m_stream = nullptr;
    bool m_write = false;
};

// True when a file or folder exists at path (a relative path counts from the current folder). Any thread.
bool ClsFileExists(const ClsString& path);
// Removes the file at path; false when that fails. Any thread.
bool ClsFileRemove(const ClsString& path);
// The application's data folder with a trailing "/": "Velmora/" below $XDG_DATA_HOME, or below
// ~/.local/share when that is unset, empty or not absolute (the account's home folder when $HOME is unset
// or not absolute). Only names it; creates nothing. Any thread.
ClsString GetDataFolder();
// Is name usable as one component of a path below a folder: not empty, not "." or "..", no "/"? Names
// that come from outside (a server reply) become paths only when this holds, so they cannot lead out
// of the folder they are meant for. Any thread.
bool IsPlainPathComponent(const ClsString& name);
// Writes length bytes to path through a new temporary file in the same folder (a short hidden name ending
// in ".part", so a path whose name is as long as the file system allows still has room) that takes the
// name path only once every byte is written, so a file at path is never partly written; missing folders
// are created. On failure the temporary file is removed and whatever was at path stays. Any
// thread; blocks on the file system.
bool ClsFileWriteWhole(const ClsString& path, const void* data, unsigned long length);

// A file written piece by piece, as its bytes arrive, under a temporary name beside its destination (named
// as ClsFileWriteWhole names it), that takes the destination's name only on Place: until then whatever is
// at the destination stays, and a file there is never partly written. One that is never placed leaves
// nothing: the destructor removes the temporary file. Used by one thread at a time; blocks on the disk.
class ClsFilePart {
public:
    ClsFilePart() = default;
    ~ClsFilePart();
    ClsFilePart(const ClsFilePart&) = delete;
    ClsFilePart& operator=(const ClsFilePart&) = delete;

    // Starts a new, empty temporary file for path (folders created); one started before is removed first.
    bool Open(const ClsString& path);
    // Appends length bytes; false when they could not all be written (as for every later call then).
    bool Write(const void* data, unsigned long length);
    // Closes the temporary file; false when a write or the close failed.
    bool Close();
    // Closes it and renames it onto the destination in one step; false, the destination untouched, when
    // that fails (the temporary file stays until Remove or the destructor).
    bool Place();
    // Removes the temporary file, placed or not yet.
    void Remove();
    const ClsString& Destination() const { return m_path; }
    // Bytes written so far.
    unsigned long long Length() const { return m_length; }

private:
    ClsString m_path;
    ClsString m_partial;   // the temporary file, empty once placed or removed
    int m_fd = -1;
    bool m_failed = false;
    unsigned long long m_length = 0;
};

// Could bytes, the start of a file, be audio: Ogg, or MP3 (an ID3 tag or an MPEG audio frame header)?
bool ClsIsAudioContent(const unsigned char* start, unsigned long length);
// Could bytes, the start of a file, be of the type the file's name gives by its ending (any case): ".ogg"
// and ".mp3" audio as above, ".jpg" and ".jpeg" JPEG, ".png" PNG, ".tif" and ".tiff" TIFF, ".webm" WebM?
// A name of another type passes. A host, or a proxy in front of it, may answer "200 OK" with a page or an
// error text of its own where a file belongs: such a reply is told from the file by its first bytes.
bool ClsContentFitsName(const ClsString& name, const unsigned char* start, unsigned long length);
// Move and copy never replace an item that exists at the destination: they answer false instead, so no
// file is lost to a clashing name. Any thread; both block on the file system.
// Renames from to to. Across file systems it copies the item and removes the original, leaving the original
// in place (and no partial copy) when the copy fails.
bool ClsFileMove(const ClsString& from, const ClsString& to);
// Copies the file, or the folder with everything in it, to a new item at to; a failed copy leaves nothing
// at to.
bool ClsFileCopy(const ClsString& from, const ClsString& to);
