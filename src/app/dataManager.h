// ClsDataManager: the application's one client of the main server's REST interface. Callers append
// request records to one first-in first-out queue; the manager sends them one at a time over one kept-alive
// TLS connection, hands each reply to the handler its exact path names, and tells the registered
// ClsDataManagerTarget observers when local data may have changed. Everything runs on the application loop
// thread (socket callbacks through the poll tick, timer ticks and callers alike), so nothing here locks.
#pragma once

#include "arrangementSimple.h"
#include "date.h"
#include "downloadManager.h"
#include "list.h"
#include "messageLoop.h"
#include "session.h"
#include "socketHttp.h"
#include "songSimple.h"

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
    // The signed-in user changed (a sign-in or sign-out); comes before that change's OnDataChange.
    virtual void OnUserChange() {}
    // The signed-in user is about to change: the session is still the one the open screens' edits were made
    // under, so they can still read, store and log them.
    virtual void OnUserLeaving() {}
};

// A download-manager target too: a finished download changed local data, so its own targets (the screens
// that follow only the data manager among them) hear OnDataChange.
class ClsDataManager : public ClsSocketHttpTarget, public ClsDownloadManagerTarget, public ClsMessageTarget {
public:
    // How long an edit waits for more edits before they are synchronised, and how often a busy player
    // puts the synchronisation off again.
    static constexpr int s_sync_delay = 3000;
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
        // The change exchange of a full synchronisation, asked since the server's time at its first reply.
        // Every change exchange has its since and body made again as it is sent.
        bool m_bFullSync = false;
    };

    // The manager, made on first use (no connection is opened). Application loop thread.
    static ClsDataManager* GetSingleton();
    // The manager, or null when none exists.
    static ClsDataManager* GetExisting() { return s_pSingleton; }
    // Destroys the manager: targets are dropped without being called, the queue emptied, the socket released.
    static void Free();

    // Queues the common-data chain (GetCommonData). While the application loop holds work that can wait
    // (ClsMessageLoop::HoldLater: the main window has not shown its first frame yet), nothing is sent until
    // the loop lets that work run, so the start-up's connection and its notifications come after the first
    // frame. True.
    bool Init();
    // Empties the queue, closes the connection and tells every target. True.
    bool Cancel();
    // The start-up chain: client record, session check, the server's settings and the catalogue tables;
    // then the user data when the network is available. True.
    bool GetCommonData();
    // Queues the session check when a session exists; opens nothing. True.
    bool CheckStillLoggedIn();
    // The user's data: account, the server's song list and default arrangements, purchases; signed in, the
    // synchronisation follows. Signed out only the catalogue of the store is fetched. True.
    bool GetUserData();
    // The daily session check, on a full synchronisation the user's needed songs and arrangements, own
    // arrangements and playlists, then the PATCH of the change log. Nothing while nobody is signed in:
    // there is no log of anyone's to exchange. True.
    bool SyncUserData(bool now);
    // A synchronisation asked for by an edit (neither flag: deferred s_sync_delay ms, a later edit
    // restarting the wait), a row action (now) or Refresh All Data (all: full). Dropped while the
    // arrangement player plays, pauses or shows, and (when not deferred) without a network. False when it
    // was dropped, so a screen waiting for the data manager's notification knows none will come.
    // A batch already under way when the player starts is held after the reply in flight (the connection
    // closed, the rest kept) and goes on with the synchronisation that follows the player's stop.
    bool SyncChanges(bool all, bool now);
    // After a sign-in or sign-out: targets hear of the new user and rebuild, the next synchronisation is
    // full, the data is fetched.
    bool OnChangeUser();
    // Signs out here (a sign-out, a session the server ended): the targets hear OnUserLeaving while the
    // session is still current, then its row, the current session and the setting "session" go.
    void EndSession();
    // A local edit: every target rebuilds. True.
    bool OnChangeSong();
    // The server's default arrangements as last received, loaded from the database when none came yet.
    ClsArrangementSimpleSet& GetServerDefaultArrangements();
    const ClsSongSimpleSet& ServerSongs() const { return m_songs; }

    // What became of a session a sign-in returned.
    enum class eSignIn { eStored, eHeld, eFailed };
    // Stores the session of a sign-in and makes it current (the setting "session" names it), then
    // OnChangeUser. The server's ids (the session's, its user's) lie outside any installation's block, and
    // before this installation has its client id the id scheme cannot tell them from its own: the session
    // is then held, the client registration queued, and the sign-in completes when the client id is set.
    // A batch that ends without the id (the registration refused, the connection lost) drops the held
    // session; either way the targets hear OnDataChange, and the session is current or not.
    eSignIn SignIn(const ClsSession& session);
    bool IsSignInHeld() const { return !m_pHeldSession.IsNull(); }
    // The held sign-in is given up (its form was cancelled).
    void ForgetHeldSignIn() { m_pHeldSession = ClsPointer<ClsSession>(); }

    // The deferred synchronisation is due when the clock has passed this time (0: none waits).
    long long SyncDue() const { return m_nSyncDue; }
    // Songs the user's own arrangements and playlist items play that are not downloaded, each counted once.
    static unsigned long CountMissingSongs();

    // Appends a copy of request at the tail; Send opens the connection when it is closed (not while the
    // start-up's sending is held, see Init).
    void Queue(const Request& request);
    void Send();
    bool IsSendingHeld() const { return m_bSendHeld; }
    unsigned long Pending() const { return m_requests.GetCount(); }

    void OnConnect(void* context, int code) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

    // Shows the failure of one request: "Failed to update %s\n\nError; %s" for POST and PUT, else
    // "Failed to retrieve %s\n\nError; %s", with at most the first 100 bytes of the answer.
    void HandleResponseError(const Request& request, const ClsHttpResponse* response, const unsigned char* body,
                             unsigned long length);

    // A song's package was stored: every target hears OnDataChange.
    void OnDownloadFinish(const ClsArrangement& arrangement) override;

    // eSyncTick, the deferred-synchronisation tick: synchronises once the wait is over and the player is
    // idle. eSendHeld: the start-up's held requests are sent.
    enum eMessage { eSyncTick = 0, eSendHeld = 1 };
    void OnMessage(int id, void* data) override;

    // Tells every target OnDataChange (see NothingChanged).
    void NotifyDataChange();
    // For targets, during OnDataChange: true when nothing reached local data since the previous notification
    // (no reply came from the server, no download finished and no change was announced through OnChangeUser
    // or OnChangeSong), as when a connection failed or a batch was cancelled, so a screen may keep what it
    // shows. False otherwise, also outside a notification.
    bool NothingChanged() const { return m_bNothingChanged; }
    void NotifyDataRequest();

private:
    friend class ClsDataManagerTarget;

    ClsDataManager();
    ~ClsDataManager() override;

    // Calls every registered target in order, passing over those gone meanwhile.
    void Notify(void (ClsDataManagerTarget::*call)());
    // Opens and connects the socket to the main server, or reports the connection failed.
    void Reconnect();
    void ConnectionFailed();
    // Sends the head on the open connection; a send that cannot start reports that request and goes on.
    void SendHead();
    // After a reply: the next request on the same connection, or close and tell the targets; while the
    // player is busy the rest of the batch is held.
    void EndOfReply(long long started);
    // The queue is done (emptied, failed, cancelled or held): a sign-in still held for the client
    // registration has failed, and every target hears OnDataChange.
    void EndOfBatch();
    void CloseConnection();

    void Dispatch(const Request& request, const ClsHttpResponse& response, const ClsString& body);
    void OnClientReply(const ClsHttpResponse& response, const ClsString& body);
    void OnMissingClient();
    void OnSessionsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnLoggedOut();
    void OnSettingsReply(const ClsString& body);
    void OnCatalogueReply(const Request& request, const ClsHttpResponse& response, const ClsString& body);
    // Queues the POST (fresh) or PUT (new build or schema) of this installation's client record when due.
    void QueueClientRecord();
    bool StoreSession(const ClsSession& session);

    void OnUsersReply(const ClsHttpResponse& response, const ClsString& body);
    void OnServerSongsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnDefaultArrangementsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnNeededSongsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnNeededArrangementsReply(const ClsHttpResponse& response, const ClsString& body);
    void OnChangesReply(const Request& request, const ClsHttpResponse& response, const ClsString& body);
    // After every change exchange: the downloads of the songs the user's lists need.
    void OfferDownloads();
    // Seam: the missing-songs prompt is a screen of its own, shown here once it exists.
    void PromptDownloads(unsigned long count);
    // The change log since last as the PATCH of the exchange; false when it cannot be loaded.
    bool QueueChanges(Request& request, const ClsDateTime& last);
    // Fills path and body of the change exchange: the body holds the log's changes since sent, the path
    // asks for the server's since asked; false when the log cannot be loaded.
    static bool MakeChanges(Request& request, const ClsDateTime& sent, const ClsDateTime& asked);
    // The change exchange at the head made again as it is sent: since the last synchronisation, or for a
    // full synchronisation the changes since the server's time at its first reply, asking for the server's
    // whole log.
    void MakeChangesToSend(Request& request);
    // The user's own arrangements or playlists (table, ClsChange::s_table_...) of a full synchronisation,
    // saved with flags 7 except the records that have changes the server has not returned yet: those stay as they are
    // here, and refetch is set so the list comes once more after the change exchange has sent them.
    template <class T, class Collection>
    void SaveOwnList(Collection stored, Collection parsed, long long table, const ClsHttpResponse& response,
                     const ClsString& body, const char* failure, bool& refetch);
    // A reply's answer to a session the server no longer knows: the sign-out forced by the server.
    bool IsSessionRefused(const Request& request, unsigned status) const;
    static bool PlayerBusy();

    static ClsDataManager* s_pSingleton;

    ClsSocketHttp m_socket;
    ClsList<Request> m_requests;
    ClsList<ClsDataManagerTarget*> m_targets;
    int m_nReconnects = 0;             // connections lost in a row before the head was answered
    bool m_bSubscribablesRetried = false;
    ClsTimer m_timer;
    long long m_nSyncDue = 0;
    ClsDate m_checked;                 // the UTC day of the last daily session check
    ClsSongSimpleSet m_songs {false};
    ClsArrangementSimpleSet m_defaultArrangements {false};
    // The server's clock as the Date of its last reply gave it (null until one came): the times of the
    // change exchange are all the server's, never this computer's clock.
    ClsDateTime m_serverTime;
    // A full synchronisation under way: its change exchange asks for the changes since the server's time
    // at its first reply (m_fullSyncSince), and that becomes the last synchronisation only when all its
    // lists were saved.
    bool m_bFullSync = false;
    ClsDateTime m_fullSyncSince;
    bool m_bFullSyncFailed = false;
    bool m_bRefetchArrangements = false;
    bool m_bRefetchPlaylists = false;
    ClsPointer<ClsSession> m_pHeldSession;
    bool m_bSendHeld = false;
    // A reply arrived or a change was announced since the last notification.
    bool m_bDataChanged = false;
    bool m_bNothingChanged = false;
};

// What the sign-out forced by the server tells the user.
extern const char* const strLoggedOutMessage;
