// The development server: the REST listener in server mode with the resources the application asks for
// beyond the listener's own (clients, users, the catalogue, songs and arrangements, purchases, playlists,
// the change exchange, song files and the diagnostics upload) and the content host's static files from a
// folder. One process serves both: the main server over TLS, the content host over TLS and plain HTTP.
// Faults per path (a status, a delay, closing without a reply, a body cut short) let tests break one
// request at a time. Everything runs on the thread that polls the sockets.
#pragma once

#include "restListener.h"

#include <string>
#include <vector>

// What happens to the requests whose path (without the query) equals path.
struct DevFault {
    std::string path;
    int status = 0;          // answer this status with its reason as the body (0: the real answer)
    bool close = false;      // close the connection without a reply
    long delayMs = 0;        // hold the reply this long
    long cutTo = -1;         // send only this many bytes of the body, then close (-1: all)
    bool emptySessions = false;   // GET "/sessions/" answers "[]" (signed out)
    bool page = false;       // "200 OK" with an HTML error page, as a proxy in front of a host may send
    bool blank = false;      // "200 OK" with an empty body
};

// Parses one fault line: "<path> [status=N] [close] [delay=MS] [cut=BYTES] [empty] [page] [blank]". False
// when a word is unknown or a number does not parse.
bool ParseDevFault(const std::string& line, DevFault& fault);

class ClsDevServer : public ClsRestListener {
public:
    // content: the folder the content paths and song files are served from; uploads: the folder uploaded
    // files are kept in.
    ClsDevServer(std::string content, std::string uploads) : m_content(std::move(content)), m_uploads(std::move(uploads)) {}
    ~ClsDevServer() override;

    void SetFaults(std::vector<DevFault> faults) { m_faults = std::move(faults); }
    // Appends "METHOD PATH" of every request received to file, one a line, with control bytes and "%"
    // percent-encoded so that no path adds a line of its own (empty: no log).
    void SetRequestLog(std::string file) { m_requestLog = std::move(file); }
    // Rereads the fault lines of file when it changed since the last call (a missing file: no faults).
    void ReloadFaults(const std::string& file);
    // Sends the held replies that are due. Call on the polling thread between polls.
    void SendDue();

    void Answer(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                ClsString& responseBody) override;
    void OnReceivedRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                           unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

private:
    // A connection that can end its next reply early, for the cut-short fault.
    class ClsDevConnection : public ClsConnection {
    public:
        // Listens on the loopback address only: the development server is never reachable from outside.
        explicit ClsDevConnection(const ClsRestListener& owner);
        // The head goes out, then only part (the start of the body), then the connection closes.
        void CutNextReply(const std::string& part) { m_cutPart = part; m_cutting = true; }

    protected:
        void OnSentData(bool ok, unsigned long length, unsigned char* buffer) override;

    private:
        std::string m_cutPart;
        bool m_cutting = false;
        bool m_headSent = false;
    };

    struct Held {
        ClsConnection* connection = nullptr;
        long long due = 0;
        ClsHttpResponse response;
        std::string body;
        long cutTo = -1;
    };

    ClsConnection* MakeConnection() override { return new ClsDevConnection(*this); }
    const DevFault* FaultFor(const ClsString& path) const;
    void Send(ClsConnection* connection, ClsHttpResponse& response, const std::string& body, long cutTo);

    bool AnswerContent(const ClsHttpRequest& request, ClsHttpResponse& response, ClsString& responseBody) const;
    void AnswerChanges(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                       ClsString& responseBody) const;
    void AnswerSongFiles(const ClsHttpRequest& request, ClsHttpResponse& response, ClsString& responseBody) const;
    void AnswerEmailFile(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                         ClsString& responseBody);

    std::string m_content;
    std::vector<DevFault> m_faults;
    std::vector<Held> m_held;
    long long m_faultStamp = -1;
    std::string m_uploads;
    int m_uploadCount = 0;
    std::string m_requestLog;
};
