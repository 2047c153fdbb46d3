// ClsDownloadManager: fetches song packages. A song is asked for through one of its arrangements; the
// manager fetches the arrangement's record, the song's whole record, the list of its audio files and every
// file not yet on disk (in parallel), writes the files below "audio/<directory>/" of the content folder and
// stores the song with its default arrangement. Songs are worked off one after another, oldest first.
// Record requests go to the main server (g_host) with the session cookie; files come from the content host
// (the setting "data_host") over TLS, without a cookie. Screens follow through ClsDownloadManagerTarget.
// A file streams to disk under a temporary name beside its own as it arrives, so no file is held in memory;
// the files of a song take their own names only once every one of them arrived whole and holds audio, at
// the moment the song is stored, so a failed download or update leaves the stored song as it was. The
// server's directory and file names become paths only when each is one plain path component.
#pragma once

#include "arrangement.h"
#include "httpFileSink.h"
#include "list.h"
#include "socketHttpExchange.h"
#include "string2.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Observer of the downloads; application loop thread. Registers itself with the manager on construction
// (creating the manager) and leaves it on destruction.
class ClsDownloadManagerTarget {
public:
    ClsDownloadManagerTarget();
    virtual ~ClsDownloadManagerTarget();
    ClsDownloadManagerTarget(const ClsDownloadManagerTarget&) = delete;
    ClsDownloadManagerTarget& operator=(const ClsDownloadManagerTarget&) = delete;

    // Part of the interface; the manager does not call it.
    virtual void OnDownloadStart(const ClsArrangement& arrangement);
    // After the song's file list and after each of its files, while files are missing.
    virtual void OnDownloadProgress(const ClsArrangement& arrangement, unsigned long done, unsigned long total);
    // The song's package and files are stored.
    virtual void OnDownloadFinish(const ClsArrangement& arrangement);
    // The song was not stored; an empty arrangement when everything was cancelled.
    virtual void OnDownloadFailed(const ClsArrangement& arrangement);
};

// Application loop thread only (the thread that polls the sockets); no locks.
class ClsDownloadManager : public ClsSocketHttpExchangeTarget {
public:
    static constexpr unsigned long s_connections = 8;

    static ClsDownloadManager* GetSingleton();
    // The manager when it exists, without creating it.
    static ClsDownloadManager* GetExisting() { return s_pSingleton; }
    static void Free();
    ~ClsDownloadManager() override;

    // Queues the arrangement's song unless that song is queued or under way already (true then too). False
    // only for an empty pointer. Starts a run when nothing is under way.
    bool AddSong(const ClsPointer<ClsArrangement>& arrangement);
    // Drops the work of the arrangement's song; the next queued song starts when nothing else is under way.
    void CancelSong(const ClsPointer<ClsArrangement>& arrangement);
    // Drops all work; every target hears OnDownloadFailed with an empty arrangement.
    bool Cancel();
    bool IsDownloading(const ClsString& directory) const;
    bool GetProgress(const ClsString& directory, unsigned long& done, unsigned long& total) const;
    // The songs waiting, as the arrangements handed over, oldest first (the song under way is not among them).
    const ClsList<ClsPointer<ClsArrangement>>& GetQueue() const { return m_queue; }
    // The text of the last error shown (for the screens' and the tests' use).
    const ClsString& GetLastError() const { return m_lastError; }

    void AddTarget(ClsDownloadManagerTarget* target);
    void RemoveTarget(ClsDownloadManagerTarget* target);

    void OnReceivedResponse(long long id, bool ok, const ClsHttpResponse& response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;

    // Stores a finished package: the files that arrived (staged beside their places) take their names and,
    // in one transaction, the song (downloaded) and its default arrangement are stored, either by
    // synchronising the stored ones or, when that fails or another default arrangement of the song is
    // stored, by rebuilding the song's default arrangements. The user's own arrangements of the song stay,
    // less their slots of sections the package no longer has (an edit logged for the server). Afterwards
    // the files of the stored version that the new one no longer names are removed. A stored song whose
    // files are about to be replaced is marked not downloaded first, so that whatever stops the storing
    // leaves it to be downloaded again rather than playing tracks of two versions; a new version of a song
    // in play or in the playing list is refused, as its tracks are still needed. False, with error, when the song was not stored.
    bool ArrangementInsert(const ClsPointer<ClsArrangement>& arrangement,
                           const std::vector<std::shared_ptr<ClsHttpFileSink>>& staged, ClsString& error);

private:
    enum eType { eSession = 0, eArrangement = 1, eSong = 2, eSongFiles = 3, eFile = 4 };

    struct Download {
        int m_type = eSession;
        ClsPointer<ClsArrangement> m_arrangement;
        ClsString m_file;              // eFile: the song's directory, "/" and the file name
        long long m_size = -1;         // eFile: the size the file list gives, -1 when it gives none
        std::shared_ptr<ClsHttpFileSink> m_sink;   // eFile: where the body goes as it arrives
    };

    ClsDownloadManager();

    bool SessionRequest(ClsString& error);
    bool ArrangementRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool SongRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool SongFilesRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);
    bool FileRequest(const ClsPointer<ClsArrangement>& arrangement, const ClsString& url, const ClsString& filename,
                     long long size, ClsString& error);

    bool SessionResponse(bool ok, const ClsHttpResponse& response, const ClsString& body, ClsString& error);
    bool ArrangementResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                             const ClsString& body, ClsString& error);
    bool SongResponse(const Download& download, bool ok, const ClsHttpResponse& response, const ClsString& body,
                      ClsString& error);
    bool SongFilesResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                           const ClsString& body, ClsString& error);
    bool FileResponse(const Download& download, bool ok, const ClsHttpResponse& response, unsigned long length,
                      ClsString& error);

    // Deletes the slots of every arrangement of the stored song that play a section song drops, and the
    // slots' own pages of states it drops; edited receives the signed-in user's arrangements among them.
    static bool DropGoneSlots(const ClsSong& song, ClsList<long long>& edited, ClsString& error);
    // Logs the edit of each arrangement of edited for synchronisation.
    static bool LogEdited(const ClsList<long long>& edited, ClsString& error);
    // The stored song and its one default arrangement follow the downloaded ones, in a savepoint; false,
    // with nothing changed, when they cannot.
    static bool StoreInPlace(const ClsPointer<ClsArrangement>& arrangement);
    // The song's default arrangements replaced by the downloaded one, playlist items moved over.
    static bool Rebuild(const ClsPointer<ClsArrangement>& arrangement, ClsString& error);

    // Queues one GET; its id goes into m_requests with download.
    bool Request(const ClsHttpRequest& request, const Download& download);
    ClsHttpRequest MainRequest(const char* path) const;
    // Takes the head of the queue and asks for its arrangement; false (error set) when that fails to queue.
    bool StartNext(ClsString& error);
    // A run starts: with the session check when signed in, otherwise with the oldest song. When its first
    // request cannot be queued (no network), DropQueue.
    void StartRun();
    // The oldest waiting song starts; when it cannot, DropQueue.
    void MoveOn();
    // The songs waiting are dropped, every target hears OnDownloadFailed (empty arrangement) and text is
    // shown: with nothing under way no song would ever start.
    void DropQueue(const ClsString& text);
    // Every request is cancelled and forgotten with the progress entries and the staged files.
    void StopRequests();
    // The song of arrangement failed: every request is cancelled, the targets told and text shown. With
    // moveOn the next queued song starts.
    void FailSong(const ClsPointer<ClsArrangement>& arrangement, const ClsString& text, bool moveOn);
    // The song's last file is in: store it and go on with the next song.
    void Complete(const ClsPointer<ClsArrangement>& arrangement);
    void SignedOut();
    // Calls every registered target in order, passing over those gone meanwhile.
    void Notify(const std::function<void(ClsDownloadManagerTarget&)>& call);
    void ShowError(const char* title, const ClsString& text);
    static ClsString Directory(const ClsPointer<ClsArrangement>& arrangement);

    ClsSocketHttpExchange m_exchange;
    ClsList<ClsPointer<ClsArrangement>> m_queue;
    std::map<long long, Download> m_requests;
    std::map<ClsString, std::pair<unsigned long long, unsigned long long>> m_progress;
    // Per song directory: the files that arrived whole, waiting beside their places for the song's store.
    std::map<ClsString, std::vector<std::shared_ptr<ClsHttpFileSink>>> m_staged;
    std::vector<ClsDownloadManagerTarget*> m_targets;
    ClsString m_lastError;
    bool m_adding = false;     // a request is being handed to the exchange

    static ClsDownloadManager* s_pSingleton;
};
