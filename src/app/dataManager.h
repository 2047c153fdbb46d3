// ClsDataManager: the application's one client of the main server's REST interface. Callers append
// request records to one first-in first-out queue; the manager sends them one at a time over one kept-alive
// TLS connection, hands each reply to the handler its exact path names, and tells the registered
// ClsDataManagerTarget observers when local data may have changed. Everything runs on the application loop
// thread (socket callbacks through the poll tick, timer ticks and callers alike), so nothing here locks.
#pragma once

#include "arrangementSimple.h"
#include "list.h"
#include "socketHttp.h"

class ClsDataManagerTarget {
public:
    // Registers with the manager, creating it on first use; targets hear in registration order.
    ClsDataManagerTarget();
    // Unregisters when the manager still exists; never creates it.
    virtual ~ClsDataManagerTarget();
    ClsDataManagerTarget(const ClsDataManagerTarget&) = delete;
    ClsDataManagerTarget& operator=(const ClsDataManagerTarget&) = delete;

    // A batch of server requests has started.
    virtual void OnDataRequest() {}
    // Local data may have changed: the last reply of a batch, a failure, a cancel, a sign-in or sign-out.
    virtual void OnDataChange() = 0;
};

class ClsDataManager : public ClsSocketHttpTarget {
public:
    // The build number this installation registers with the server.
    static constexpr long s_build_version = 378;
    // Connections in a row that end before the head request is answered, after which it is given up.
    static constexpr int s_reconnects_max = 3;
    // What the failure messages show of a server's answer.
    static constexpr unsigned long s_error_text_max = 100;

    // One queued request. The queue holds copies; the body stays with the record and every send hands the
    // connection a copy of its own, so a request sent again after a reconnect still has its bytes.
    struct Request {
        ClsString m_name;           // what is fetched, for failure messages; empty for the client upload
        ClsHttpRequest m_request;   // method, host, path with its query, the SESSIONID cookie where set
        ClsString m_body;           // compact JSON for PUT, POST and PATCH; empty for GET
    };

    // The manager, made on first use (no connection is opened). Application loop thread.
    static ClsDataManager* GetSingleton();
    // The manager, or null when none exists.
    static ClsDataManager* GetExisting() { return s_pSingleton; }
    // Destroys the manager: targets are dropped without being called, the queue emptied, the socket released.
    static void Free();

    // Queues the common-data chain (GetCommonData). True.
    bool Init();
    // Empties the queue, closes the connection and tells every target. True.
    bool Cancel();
    // The start-up chain: client record, session check, the server's settings and the catalogue tables;
    // then the user data when the network is available. True.
    bool GetCommonData();
    // Queues the session check when a session exists; opens nothing. True.
    bool CheckStillLoggedIn();
    // Opens the connection for what is queued. True.
    bool GetUserData();

    // Appends a copy of request at the tail; Send opens the connection when it is closed.
    void Queue(const Request& request);
    void Send();
    unsigned long Pending() const { return m_requests.GetCount(); }

    void OnConnect(void* context, int code) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

    // Shows the failure of one request: "Failed to update %s\n\nError; %s" for POST and PUT, else
    // "Failed to retrieve %s\n\nError; %s", with at most the first 100 bytes of the answer.
    void HandleResponseError(const Request& request, const ClsHttpResponse* response, const unsigned char* body,
                             unsigned long length);

    void NotifyDataChange();
    void NotifyDataRequest();
    // A local edit of songs: every target rebuilds. True.
    bool OnChangeSong();
    // The catalogue's default arrangements as the server listed them, each with its light song; while
    // none are known, the database's default arrangements.
    ClsArrangementSimpleSet& GetServerDefaultArrangements();

private:
    friend class ClsDataManagerTarget;

    ClsDataManager();
    ~ClsDataManager() override;

    // Opens and connects the socket to the main server, or reports the connection failed.
    void Reconnect();
    void ConnectionFailed();
    // Sends the head on the open connection; a send that cannot start reports that request and goes on.
    void SendHead();
    // After a reply: the next request on the same connection, or close and tell the targets.
    void EndOfReply(long long started);
    void CloseConnection();

    void Dispatch(const Request& request, const ClsHttpResponse& response, const ClsString& body);
    void OnClientReply(const ClsHttpResponse& response, const ClsString& body);
    void OnMissingClient();
    void OnSessionsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnLoggedOut();
    void OnSettingsReply(const ClsString& body);
    void OnCatalogueReply(const Request& request, const ClsHttpResponse& response, const ClsString& body);

    static ClsDataManager* s_pSingleton;

    ClsSocketHttp m_socket;
    ClsList<Request> m_requests;
    ClsList<ClsDataManagerTarget*> m_targets;
    int m_nReconnects = 0;             // connections lost in a row before the head was answered
    bool m_bSubscribablesRetried = false;
    ClsArrangementSimpleSet m_defaultArrangements {false};
};

// What the sign-out forced by the server tells the user.
extern const char* const strLoggedOutMessage;
