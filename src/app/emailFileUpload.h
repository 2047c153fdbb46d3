// ClsEmailFileUpload: sends one file, zipped, to the main server's "/emailFile" for the support team, as the
// signed-in session (cookie SESSIONID). The zip is made at once, beside the file; the exchange then runs
// on the application loop's socket poll (each step bounded by the socket's time-out), so the loop keeps
// drawing and answering while it lasts, and the outcome arrives through a callback. The zip is removed
// whatever the outcome. One upload at a time per object. Application thread only.
#pragma once

#include "socketHttp.h"

#include <functional>

class ClsEmailFileUpload : public ClsSocketHttpTarget {
public:
    // ok, and the first failing step's text when not ok.
    using Done = std::function<void(bool ok, const ClsString& error)>;

    // The subject every upload carries.
    static ClsString Subject();

    ClsEmailFileUpload();
    ~ClsEmailFileUpload() override;
    ClsEmailFileUpload(const ClsEmailFileUpload&) = delete;
    ClsEmailFileUpload& operator=(const ClsEmailFileUpload&) = delete;

    // Zips folder + file into folder + file + ".zip" and starts sending it; description names the file in
    // the error texts. done is called exactly once, possibly before Start returns (a step that fails at
    // once), never after the object is gone. False, calling nothing, while an upload is under way.
    bool Start(const ClsString& folder, const ClsString& file, const ClsString& description, Done done);
    bool IsBusy() const { return static_cast<bool>(m_done); }

    void OnConnect(void* context, int code) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

private:
    // Reads the zip into m_pBody; false with the error text.
    bool ReadZip(ClsString& error);
    void Send();
    // Closes the connection, removes the zip, lets go of the body and tells the caller.
    void Finish(bool ok, const ClsString& error);
    ClsString Described(const char* format) const;

    ClsSocketHttp m_socket;
    ClsString m_zipPath;
    ClsString m_zipName;
    ClsString m_description;
    unsigned char* m_pBody = nullptr;   // malloc'ed until the connection takes it
    unsigned long m_nLength = 0;
    bool m_bWaiting = false;            // a request is out and its answer is awaited
    unsigned m_nRun = 0;                // counts Start calls: a callback may begin the next upload
    Done m_done;
};
