// ClsHttpFileSink: a response body written to disk as it arrives, into a temporary file beside the file it
// is meant for, so that no body is ever held whole in memory and no file is ever partly written. The
// owner looks at the finished body (its length, its first bytes) and only then puts it in place.
#pragma once

#include "file.h"
#include "socketHttp.h"

// Used on the connection's thread; its calls block on the disk.
class ClsHttpFileSink : public ClsHttpBodySink {
public:
    static constexpr unsigned long s_start_size = 16;

    explicit ClsHttpFileSink(const ClsString& path) : m_path(path) {}

    // Starts a new, empty temporary file (one of an earlier try is removed).
    bool OnBodyStart(const ClsHttpResponse& response) override;
    bool OnBodyData(const unsigned char* data, unsigned long length) override;

    // The destination given at construction.
    const ClsString& Path() const { return m_path; }
    // The body's first bytes as they came (up to s_start_size), to tell what it holds.
    const unsigned char* Start() const { return m_start; }
    unsigned long StartLength() const { return m_nStart; }
    // The disk refused the body (its temporary file could not be made or written).
    bool WriteFailed() const { return m_bWriteFailed; }
    // Bytes written for the body so far.
    unsigned long long Length() const { return m_file.Length(); }
    // Closes the temporary file; false when the body was not written whole.
    bool Finish() { return m_file.Close(); }
    // Closes it and renames it onto the destination; false, leaving the destination as it was, when that
    // fails.
    bool Place() { return m_file.Place(); }
    // Removes the temporary file (the destructor does too, unless it was placed).
    void Discard() { m_file.Remove(); }

private:
    ClsString m_path;
    ClsFilePart m_file;
    unsigned char m_start[s_start_size] = {};
    unsigned long m_nStart = 0;
    bool m_bWriteFailed = false;
};
