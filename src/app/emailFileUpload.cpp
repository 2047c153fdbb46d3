// The zipped file upload to the main server (see emailFileUpload.h).
#include "emailFileUpload.h"

#include "coreControl.h"
#include "file.h"
#include "packAndMail.h"
#include "session.h"

#include <cstdlib>
#include <utility>

ClsString ClsEmailFileUpload::Subject()
{
    return "Application Diagnostics 3.6.1 (378)";
}

ClsEmailFileUpload::ClsEmailFileUpload()
{
    m_socket.SetTarget(this, nullptr);
}

ClsEmailFileUpload::~ClsEmailFileUpload()
{
    m_socket.SetTarget(nullptr, nullptr);
    m_socket.Close3();
    free(m_pBody);
    if (!m_zipPath.IsEmpty())
        ClsFileRemove(m_zipPath);
}

ClsString ClsEmailFileUpload::Described(const char* format) const
{
    ClsString text;
    text.Format(format, static_cast<const char*>(m_description));
    return text;
}

bool ClsEmailFileUpload::Start(const ClsString& folder, const ClsString& file, const ClsString& description,
                               Done done)
{
    if (IsBusy())
        return false;
    m_done = std::move(done);
    m_nRun++;
    m_description = description;
    m_zipName = file + ".zip";
    if (!compressFile(folder + file, folder + m_zipName)) {
        Finish(false, "Could not compress application diagnostics file");
        return true;
    }
    m_zipPath = folder + m_zipName;
    ClsString error;
    if (!ReadZip(error)) {
        Finish(false, error);
        return true;
    }
    if (!m_socket.Open(true, true)) {
        Finish(false, "Could not open connection to Velmora server");
        return true;
    }
    // A connect that fails at once has reported through OnConnect already, which finished this upload (and
    // its callback may have started another).
    const unsigned run = m_nRun;
    if (!m_socket.Connect(g_host, true) && run == m_nRun && IsBusy() && !m_socket.IsConnected())
        Finish(false, "Could not connect to Velmora server");
    return true;
}

bool ClsEmailFileUpload::ReadZip(ClsString& error)
{
    ClsFile zip;
    if (!zip.Open(m_zipPath, false, false)) {
        error = Described("Could not open compressed %s");
        return false;
    }
    const long long length = zip.Length();
    m_nLength = length > 0 ? static_cast<unsigned long>(length) : 0;
    m_pBody = static_cast<unsigned char*>(malloc(m_nLength > 0 ? m_nLength : 1));
    if (m_pBody == nullptr || length <= 0 || zip.Read(m_pBody, m_nLength) != m_nLength) {
        error = Described("Could not read compressed %s");
        return false;
    }
    return true;
}

void ClsEmailFileUpload::OnConnect(void*, int code)
{
    if (!IsBusy() || m_bWaiting)
        return;
    if (code != 0) {
        Finish(false, "Could not connect to Velmora server");
        return;
    }
    Send();
}

void ClsEmailFileUpload::Send()
{
    ClsHttpRequest request;
    request.method = "POST";
    request.host = g_host;
    request.path = "/emailFile";
    request.setCookie("SESSIONID", ClsSession::GetCurrentSession()->value);
    request.addParameter("filename", m_zipName);
    request.addParameter("subject", Subject());
    request.addParameter("contentType", "application/zip");
    request.setHeader("Content-Type", "application/zip");
    // The whole exchange may end inside SendRequest (the answer can arrive in the same poll pass), and its
    // callback may start the next upload: the body is handed over first, and nothing here runs after that.
    unsigned char* body = std::exchange(m_pBody, nullptr);
    const unsigned run = m_nRun;
    m_bWaiting = true;
    if (!m_socket.SendRequest(request, body, m_nLength)) {
        free(body);
        Finish(false, Described("Could not send %s"));
        return;
    }
    if (run == m_nRun && m_bWaiting)
        m_socket.ReceiveResponse(nullptr, nullptr, nullptr);
}

void ClsEmailFileUpload::OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char*,
                                            unsigned long, bool&)
{
    if (!IsBusy())
        return;
    if (!ok || response == nullptr) {
        Finish(false, "Could not recieve server response");
        return;
    }
    if (response->status < 200 || response->status > 299) {
        Finish(false, response->reason);
        return;
    }
    Finish(true, ClsString());
}

void ClsEmailFileUpload::OnClose(void*, int)
{
    // A connection that ends before an answer came.
    if (IsBusy())
        Finish(false, m_bWaiting ? "Could not recieve server response" : "Could not connect to Velmora server");
}

void ClsEmailFileUpload::Finish(bool ok, const ClsString& error)
{
    m_bWaiting = false;
    m_socket.Close3();
    free(m_pBody);
    m_pBody = nullptr;
    if (!m_zipPath.IsEmpty())
        ClsFileRemove(m_zipPath);
    m_zipPath = ClsString();
    // Cleared before the call, so the caller may start the next upload from inside it.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(ok, error);
}
