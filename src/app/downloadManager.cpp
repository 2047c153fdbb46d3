// The download manager: one song at a time through arrangement, song, file list and files, then stored.
#include "downloadManager.h"

#include "change.h"
#include "coreControl.h"
#include "dataManager.h"
#include "database.h"
#include "file.h"
#include "jsonParser.h"
#include "log.h"
#include "playlist.h"
#include "recordset.h"
#include "session.h"
#include "settings.h"
#include "songLibrary.h"
#include "songSimple.h"
#include "widgets/messageView.h"

#include <algorithm>
#include <set>

ClsDownloadManager* ClsDownloadManager::s_pSingleton = nullptr;

namespace {

constexpr const char* s_error_title = "Error";

bool ReplyOk(bool ok, const ClsHttpResponse& response)
{
    return ok && response.status >= 200 && response.status <= 299;
}

// Parses a reply; false for a body that is no JSON.
bool ParseReply(const ClsString& body, ClsJson& json)
{
    ClsJsonParser parser;
    ClsString error;
    return parser.Parse(body, json, error);
}

// The first element of a reply that is an array, or the reply itself when it is one object; null otherwise.
const ClsJson* FirstRecord(const ClsJson& json)
{
    if (json.GetType() == ClsJson::eArray)
        return json.GetCount() > 0 ? &json[0UL] : nullptr;
    return json.GetType() == ClsJson::eObject ? &json : nullptr;
}

// A reply typed as a web page ("text/html", with or without parameters).
bool IsPage(const ClsHttpResponse& response)
{
    ClsString type;
    if (!response.getHeader("Content-Type", type))
        return false;
    const long end = type.Find(";", false);
    ClsString media = end >= 0 ? ClsString(static_cast<const char*>(type), end) : type;
    media.Trim(false);
    return media.Compare("text/html", true) == 0;
}

// A file on disk that counts as done: it could be a track, and it has the file list's size where the list
// gives one. Files are only ever put in place whole, so no other check is needed.
bool IsWholeTrack(const ClsString& path, long long size)
{
    if (!ClsSong::IsTrackFile(path))
        return false;
    ClsFile file;
    return size < 0 || (file.Open(path, false, false) && file.Length() == size);
}

// Is the song stored at the version of package, or not stored at all? Files on disk then belong to this
// version (or to nothing stored); after an update they may hold the old version's audio.
bool StoredVersionMatches(const ClsSong& package)
{
    ClsSongSimpleSet songs;
    ClsPointer<ClsSongSimple> stored;
    return !songs.LoadById(package.m_id, stored) || stored.IsNull() || stored->version == package.version;
}

// The song as stored, with its package; empty when it is not stored. False when it cannot be read.
bool LoadStoredSong(long long id, ClsPointer<ClsSong>& stored)
{
    ClsSongSet songs;
    ClsString where;
    where.Format("id = %lld", id);
    if (!songs.Load(ClsDataCondition(where)))
        return false;
    const auto* found = songs.Lookup(id);
    stored = found != nullptr ? found->m_value : ClsPointer<ClsSong>();
    return true;
}

std::set<std::string> AudioPathSet(const ClsSong& song)
{
    ClsList<ClsString> paths;
    song.AudioPaths(g_directoryContent, paths);
    std::set<std::string> set;
    for (auto* node = paths.GetHead(); node != nullptr; node = node->m_next)
        set.insert(static_cast<const char*>(node->m_value));
    return set;
}

} // namespace

ClsDownloadManagerTarget::ClsDownloadManagerTarget()
{
    ClsDownloadManager::GetSingleton()->AddTarget(this);
}

ClsDownloadManagerTarget::~ClsDownloadManagerTarget()
{
    if (ClsDownloadManager* manager = ClsDownloadManager::GetExisting())
        manager->RemoveTarget(this);
}

void ClsDownloadManagerTarget::OnDownloadStart(const ClsArrangement&) {}
void ClsDownloadManagerTarget::OnDownloadProgress(const ClsArrangement&, unsigned long, unsigned long) {}
void ClsDownloadManagerTarget::OnDownloadFinish(const ClsArrangement&) {}
void ClsDownloadManagerTarget::OnDownloadFailed(const ClsArrangement&) {}

ClsDownloadManager* ClsDownloadManager::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsDownloadManager();
    return s_pSingleton;
}

void ClsDownloadManager::Free()
{
    ClsDownloadManager* manager = s_pSingleton;
    s_pSingleton = nullptr;
    delete manager;
}

ClsDownloadManager::ClsDownloadManager() : m_exchange(s_connections) {}

ClsDownloadManager::~ClsDownloadManager()
{
    m_exchange.CancelRequests(this);
    m_targets.clear();
    m_requests.clear();
    m_progress.clear();
    m_queue.RemoveAll();
}

void ClsDownloadManager::AddTarget(ClsDownloadManagerTarget* target)
{
    m_targets.push_back(target);
}

void ClsDownloadManager::Notify(const std::function<void(ClsDownloadManagerTarget&)>& call)
{
    // A target may leave while it is told, or free another: the list is copied, and one no longer in the
    // list is passed over.
    for (ClsDownloadManagerTarget* target : std::vector<ClsDownloadManagerTarget*>(m_targets))
        if (std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end())
            call(*target);
}

void ClsDownloadManager::RemoveTarget(ClsDownloadManagerTarget* target)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
}

ClsString ClsDownloadManager::Directory(const ClsPointer<ClsArrangement>& arrangement)
{
    if (arrangement.IsNull() || arrangement->m_pSong.IsNull())
        return ClsString();
    return arrangement->m_pSong->directory;
}

void ClsDownloadManager::ShowError(const char* title, const ClsString& text)
{
    if (text.IsEmpty())
        return;
    m_lastError = text;
    ClsMessageView::ShowText(title, text);
}

bool ClsDownloadManager::IsDownloading(const ClsString& directory) const
{
    for (const auto& entry : m_requests)
        if (!entry.second.m_arrangement.IsNull() && Directory(entry.second.m_arrangement) == directory)
            return true;
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next)
        if (Directory(node->m_value) == directory)
            return true;
    return false;
}

bool ClsDownloadManager::GetProgress(const ClsString& directory, unsigned long& done, unsigned long& total) const
{
    auto found = m_progress.find(directory);
    if (found == m_progress.end())
        return false;
    done = static_cast<unsigned long>(found->second.first);
    total = static_cast<unsigned long>(found->second.second);
    return true;
}

bool ClsDownloadManager::AddSong(const ClsPointer<ClsArrangement>& arrangement)
{
    if (arrangement.IsNull())
        return false;
    if (IsDownloading(Directory(arrangement)))
        return true;
    m_queue.AddTail(arrangement);
    if (m_requests.empty())
        StartRun();
    return true;
}

void ClsDownloadManager::StartRun()
{
    ClsString error;
    if (!SessionRequest(error))
        DropQueue(error);
}

void ClsDownloadManager::MoveOn()
{
    ClsString error;
    if (!StartNext(error))
        DropQueue(error);
}

void ClsDownloadManager::DropQueue(const ClsString& text)
{
    // Nothing is under way, so nothing would ever start the songs still waiting: their rows would show a
    // download that never comes, with no way to ask again. They go, and the user may ask again later.
    m_queue.RemoveAll();
    const ClsArrangement empty;
    Notify([&](ClsDownloadManagerTarget& target) { target.OnDownloadFailed(empty); });
    ShowError(s_error_title, text);
}

void ClsDownloadManager::StopRequests()
{
    m_exchange.CancelRequests(this);
    m_requests.clear();
    m_progress.clear();
    m_staged.clear();
}

void ClsDownloadManager::CancelSong(const ClsPointer<ClsArrangement>& arrangement)
{
    if (arrangement.IsNull())
        return;
    const ClsString directory = Directory(arrangement);
    bool cancelled = false;
    for (auto entry = m_requests.begin(); entry != m_requests.end();) {
        if (!entry->second.m_arrangement.IsNull() && Directory(entry->second.m_arrangement) == directory) {
            m_exchange.CancelRequest(this, entry->first);
            entry = m_requests.erase(entry);
            cancelled = true;
        } else {
            ++entry;
        }
    }
    for (auto* node = m_queue.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        if (Directory(node->m_value) == directory)
            m_queue.Remove(node);
        node = next;
    }
    m_progress.erase(directory);
    m_staged.erase(directory);
    // The songs behind the cancelled one would otherwise wait for the next AddSong.
    if (cancelled && m_requests.empty() && !m_queue.IsEmpty())
        MoveOn();
}

bool ClsDownloadManager::Cancel()
{
    m_queue.RemoveAll();
    StopRequests();
    const ClsArrangement empty;
    Notify([&](ClsDownloadManagerTarget& target) { target.OnDownloadFailed(empty); });
    return true;
}

ClsHttpRequest ClsDownloadManager::MainRequest(const char* path) const
{
    ClsHttpRequest request;
    request.method = "GET";
    request.host = g_host;
    request.path = path;
    request.setCookie("SESSIONID", ClsSession::GetCurrentSession()->value);
    return request;
}

bool ClsDownloadManager::Request(const ClsHttpRequest& request, const Download& download)
{
    long long id = 0;
    // A request that fails at once is reported before its id is known here; the false return tells.
    m_adding = true;
    const bool added = m_exchange.AddRequest(this, request, nullptr, 0, false, id, download.m_sink.get());
    m_adding = false;
    if (added)
        m_requests[id] = download;
    return added;
}

bool ClsDownloadManager::StartNext(ClsString& error)
{
    if (m_queue.IsEmpty())
        return true;
    ClsPointer<ClsArrangement> arrangement = m_queue.RemoveHead();
    return ArrangementRequest(arrangement, error);
}

bool ClsDownloadManager::SessionRequest(ClsString& error)
{
    if (ClsSession::GetCurrentSession()->idUser == 0)
        return StartNext(error);
    Download download;
    download.m_type = eSession;
    if (!Request(MainRequest("/sessions/"), download)) {
        error = "Failed to check signed in";
        return false;
    }
    return true;
}

bool ClsDownloadManager::ArrangementRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    ClsHttpRequest request = MainRequest("/arrangements/");
    ClsString id;
    id.Format("%lld", arrangement->m_id);
    request.addParameter("id", id);
    if (!Request(request, Download {eArrangement, arrangement, ClsString(), -1, nullptr})) {
        error = "Failed to request arrangement";
        return false;
    }
    return true;
}

bool ClsDownloadManager::SongRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    ClsHttpRequest request = MainRequest("/songs/");
    ClsString id;
    id.Format("%lld", arrangement->m_pSong.IsNull() ? arrangement->idSong : arrangement->m_pSong->m_id);
    request.addParameter("id", id);
    if (!Request(request, Download {eSong, arrangement, ClsString(), -1, nullptr})) {
        error = "Failed to request song";
        return false;
    }
    return true;
}

bool ClsDownloadManager::SongFilesRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    ClsHttpRequest request = MainRequest("/songFiles");
    ClsString id;
    id.Format("%lld", arrangement->m_pSong->m_id);
    request.addParameter("id", id);
    if (!Request(request, Download {eSongFiles, arrangement, ClsString(), -1, nullptr})) {
        error = "Failed to request song files";
        return false;
    }
    return true;
}

bool ClsDownloadManager::FileRequest(const ClsPointer<ClsArrangement>& arrangement, const ClsString& url,
                                     const ClsString& filename, long long size, ClsString& error)
{
    error = "Failed to request song file";
    ClsString host;
    ClsSettings* settings = ClsSettings::GetSingleton();
    if (settings == nullptr || !settings->Get("data_host", host) || host.IsEmpty() || url.IsEmpty() ||
        url.Left(1) != "/")
        return false;
    ClsHttpRequest request;
    request.method = "GET";
    request.host = host;
    const long query = url.Find("?", false);
    request.path = query < 0 ? url : url.Left(static_cast<unsigned long>(query));
    if (query >= 0) {
        // The url's query travels as the exchange writes parameters: split into names and values.
        ClsString rest = url.Mid(static_cast<unsigned long>(query) + 1);
        while (!rest.IsEmpty()) {
            const long amp = rest.Find("&", false);
            ClsString pair = amp < 0 ? rest : rest.Left(static_cast<unsigned long>(amp));
            rest = amp < 0 ? ClsString() : rest.Mid(static_cast<unsigned long>(amp) + 1);
            const long equals = pair.Find("=", false);
            if (equals < 0)
                request.addParameter(pair, ClsString());
            else
                request.addParameter(pair.Left(static_cast<unsigned long>(equals)),
                                     pair.Mid(static_cast<unsigned long>(equals) + 1));
        }
    }
    Download download {eFile, arrangement, ClsString(), size, nullptr};
    download.m_file.Format("%s/%s", static_cast<const char*>(Directory(arrangement)),
                           static_cast<const char*>(filename));
    ClsString path;
    path.Format("%saudio/%s", static_cast<const char*>(g_directoryContent), static_cast<const char*>(download.m_file));
    download.m_sink = std::make_shared<ClsHttpFileSink>(path);
    if (!Request(request, download))
        return false;
    error = "";
    return true;
}

void ClsDownloadManager::OnReceivedResponse(long long id, bool ok, const ClsHttpResponse& response,
                                            unsigned char* body, unsigned long length, bool& freeBody)
{
    freeBody = true;
    auto found = m_requests.find(id);
    if (found == m_requests.end()) {
        if (!m_adding)
            ShowError(s_error_title, "Unknown download received");
        return;
    }
    const Download download = found->second;
    m_requests.erase(found);
    const ClsString text = download.m_type == eFile || body == nullptr
                               ? ClsString()
                               : ClsString(reinterpret_cast<const char*>(body), length);
    ClsString error;
    bool handled = false;
    switch (download.m_type) {
    case eSession:
        handled = SessionResponse(ok, response, text, error);
        break;
    case eArrangement:
        handled = ArrangementResponse(download, ok, response, text, error);
        break;
    case eSong:
        handled = SongResponse(download, ok, response, text, error);
        break;
    case eSongFiles:
        handled = SongFilesResponse(download, ok, response, text, error);
        break;
    case eFile:
        handled = FileResponse(download, ok, response, length, error);
        break;
    default:
        error = "Unknown download received";
        break;
    }
    if (!handled && download.m_type == eSession) {
        // No song has started, and with the session unchecked none would.
        StopRequests();
        DropQueue(error);
        return;
    }
    if (!handled) {
        // An unreadable file list names nothing the user can mend: that song fails, the next one runs.
        FailSong(download.m_arrangement, error, download.m_type == eSongFiles);
        return;
    }
    if (download.m_arrangement.IsNull())
        return;
    auto progress = m_progress.find(Directory(download.m_arrangement));
    if (progress == m_progress.end())
        return;
    if (progress->second.first < progress->second.second) {
        const unsigned long done = static_cast<unsigned long>(progress->second.first);
        const unsigned long total = static_cast<unsigned long>(progress->second.second);
        Notify([&](ClsDownloadManagerTarget& target) {
            target.OnDownloadProgress(*download.m_arrangement, done, total);
        });
        return;
    }
    m_progress.erase(progress);
    Complete(download.m_arrangement);
}

void ClsDownloadManager::Complete(const ClsPointer<ClsArrangement>& arrangement)
{
    // Taken out first: a failure below empties m_staged, and the files that did not take their places go
    // with their last owner.
    std::vector<std::shared_ptr<ClsHttpFileSink>> staged;
    if (auto found = m_staged.find(Directory(arrangement)); found != m_staged.end()) {
        staged = std::move(found->second);
        m_staged.erase(found);
    }
    ClsString error;
    if (!ArrangementInsert(arrangement, staged, error)) {
        FailSong(arrangement, error, true);
        return;
    }
    Notify([&](ClsDownloadManagerTarget& target) { target.OnDownloadFinish(*arrangement); });
    if (m_requests.empty())
        MoveOn();
}

void ClsDownloadManager::FailSong(const ClsPointer<ClsArrangement>& arrangement, const ClsString& text, bool moveOn)
{
    StopRequests();
    const ClsArrangement empty;
    const ClsArrangement& failed = arrangement.IsNull() ? empty : *arrangement;
    Notify([&](ClsDownloadManagerTarget& target) { target.OnDownloadFailed(failed); });
    ShowError(s_error_title, text);
    if (moveOn)
        MoveOn();
}

bool ClsDownloadManager::SessionResponse(bool ok, const ClsHttpResponse& response, const ClsString& body,
                                         ClsString& error)
{
    if (!ReplyOk(ok, response)) {
        error = "Failed to download session data";
        return false;
    }
    ClsJson json;
    if (!ParseReply(body, json)) {
        error = "Failed to parse session data";
        return false;
    }
    if (FirstRecord(json) == nullptr) {
        SignedOut();
        return true;
    }
    MoveOn();
    return true;
}

void ClsDownloadManager::SignedOut()
{
    ShowError("Login", "You have been logged out. Please log in again.");
    ClsDataManager::GetSingleton()->EndSession();
    Cancel();
    // Every list rebuilds for nobody signed in, and the store's data is fetched again.
    ClsDataManager::GetSingleton()->OnChangeUser();
}

bool ClsDownloadManager::ArrangementResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                                             const ClsString& body, ClsString& error)
{
    if (!ReplyOk(ok, response)) {
        error = "Failed to download arrangement data";
        return false;
    }
    ClsJson json;
    if (!ParseReply(body, json)) {
        error = "Failed to parse arrangement data";
        return false;
    }
    const ClsJson* record = FirstRecord(json);
    if (record == nullptr) {
        error = "Failed to find arrangement data";
        return false;
    }
    // The reply is read into a copy first, so a reply the record refuses leaves the caller's object alone.
    ClsArrangement incoming(*download.m_arrangement);
    if (!incoming.FromJson(*record)) {
        error = "Failed to apply arrangement data";
        return false;
    }
    // The song object stays the one handed in: the duplicate and cancel tests know the song by its
    // directory, and the song reply fills it.
    ClsPointer<ClsSong> song = download.m_arrangement->m_pSong;
    *download.m_arrangement = incoming;
    if (!song.IsNull())
        download.m_arrangement->m_pSong = song;
    if (download.m_arrangement->m_pSong.IsNull()) {
        error = "Failed to apply arrangement data";
        return false;
    }
    return SongRequest(download.m_arrangement, error);
}

bool ClsDownloadManager::SongResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                                      const ClsString& body, ClsString& error)
{
    if (!ReplyOk(ok, response)) {
        error = "Failed to download song data";
        return false;
    }
    ClsJson json;
    if (!ParseReply(body, json)) {
        error = "Failed to parse song data";
        return false;
    }
    const ClsJson* record = FirstRecord(json);
    if (record == nullptr) {
        error = "Failed to find song data";
        return false;
    }
    ClsSong incoming;
    if (!incoming.FromJson(*record) || !IsPlainPathComponent(incoming.directory) ||
        incoming.directory != Directory(download.m_arrangement)) {
        error = "Failed to apply song data";
        return false;
    }
    *download.m_arrangement->m_pSong = incoming;
    return SongFilesRequest(download.m_arrangement, error);
}

bool ClsDownloadManager::SongFilesResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                                           const ClsString& body, ClsString& error)
{
    if (!ReplyOk(ok, response)) {
        error = "Failed to receive file URL";
        return false;
    }
    ClsJson json;
    if (!ParseReply(body, json) || (json.GetType() != ClsJson::eArray && json.GetType() != ClsJson::eNull)) {
        error = "Failed to read the song's file list";
        return false;
    }
    const ClsString directory = Directory(download.m_arrangement);
    // Every name is checked before anything is asked for, so a refused list fetches nothing.
    for (unsigned long i = 0; i < json.GetCount(); i++) {
        const ClsString filename = json[i]["filename"].GetString(false);
        ClsString path;
        if (json[i].GetType() != ClsJson::eObject ||
            !ClsSong::AudioPath(g_directoryContent, directory, filename, path)) {
            error.Format("Refused the song file name \"%s\"", static_cast<const char*>(filename));
            return false;
        }
    }
    // An update may change a track under the same name: only files of the version being stored count.
    const bool sameVersion = StoredVersionMatches(*download.m_arrangement->m_pSong);
    unsigned long long done = 0;
    for (unsigned long i = 0; i < json.GetCount(); i++) {
        const ClsJson& entry = json[i];
        const ClsString filename = entry["filename"].GetString(false);
        const long long size = entry["size"].GetType() == ClsJson::eNull ? -1 : entry["size"].GetInteger();
        ClsString path;
        ClsSong::AudioPath(g_directoryContent, directory, filename, path);
        if (sameVersion && IsWholeTrack(path, size)) {
            done++;
            continue;
        }
        if (!FileRequest(download.m_arrangement, entry["url"].GetString(false), filename, size, error))
            return false;
    }
    m_progress[directory] = {done, json.GetCount()};
    return true;
}

bool ClsDownloadManager::FileResponse(const Download& download, bool ok, const ClsHttpResponse& response,
                                      unsigned long length, ClsString& error)
{
    if (!ok) {
        // The disk refusing the body is no matter of the network: the user is told.
        if (download.m_sink->WriteFailed())
            error.Format("Failed to write song file %s", static_cast<const char*>(download.m_file));
        return false;
    }
    if (!ReplyOk(ok, response)) {
        error = "Failed to download receive song file";
        return false;
    }
    // A body counts as whole only against a length someone stated: the reply's own framing (which the
    // connection holds it to) and the file list's size. A connection that merely ended proves nothing.
    if ((download.m_size >= 0 && static_cast<unsigned long long>(download.m_size) != length) ||
        (!response.HasFramedBody() && download.m_size < 0)) {
        error = "Failed to download receive song file";
        return false;
    }
    // A host, or a proxy in front of it, may answer "200 OK" with a page or an error text of its own:
    // that is no track.
    const ClsHttpFileSink& sink = *download.m_sink;
    if (IsPage(response) || !ClsSong::IsTrackContent(sink.Start(), sink.StartLength())) {
        Trace("Song file %s: the reply is no track\n", static_cast<const char*>(download.m_file));
        error = "Failed to download receive song file";
        return false;
    }
    if (!download.m_sink->Finish()) {
        error.Format("Failed to write song file %s", static_cast<const char*>(download.m_file));
        return false;
    }
    m_staged[Directory(download.m_arrangement)].push_back(download.m_sink);
    auto progress = m_progress.find(Directory(download.m_arrangement));
    if (progress != m_progress.end())
        progress->second.first++;
    return true;
}

bool ClsDownloadManager::ArrangementInsert(const ClsPointer<ClsArrangement>& arrangement,
                                           const std::vector<std::shared_ptr<ClsHttpFileSink>>& staged,
                                           ClsString& error)
{
    ClsPointer<ClsSong> song = arrangement->m_pSong;
    ClsPointer<ClsSong> stored;
    if (!LoadStoredSong(song->m_id, stored)) {
        error = "Failed to load song";
        return false;
    }
    // A play reads the tracks of its version as it goes, and the playing list holds the version it was
    // given: a new version's tracks must not take their places under either.
    const bool update = !stored.IsNull() && stored->version != song->version;
    if (update && (IsSongInPlay(song->m_id) || IsSongInPlayingList(song->m_id))) {
        error = "Please stop playback and take this song out of the playing list before updating it.";
        return false;
    }
    std::set<std::string> arrived;
    for (const auto& file : staged)
        arrived.insert(static_cast<const char*>(file->Path()));
    ClsList<ClsString> paths;
    bool complete = song->AudioPaths(g_directoryContent, paths);
    for (auto* node = paths.GetHead(); complete && node != nullptr; node = node->m_next)
        complete = arrived.count(static_cast<const char*>(node->m_value)) != 0 || ClsFileExists(node->m_value);
    if (!complete) {
        error = "Some song files are missing";
        return false;
    }
    if (!staged.empty() && !stored.IsNull() && stored->downloaded) {
        stored->downloaded = false;
        if (!stored->Update()) {
            error = "Failed to update song";
            return false;
        }
    }
    for (const auto& file : staged) {
        if (!file->Place()) {
            error.Format("Failed to write song file %s", static_cast<const char*>(file->Path()));
            return false;
        }
    }
    song->downloaded = true;
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction()) {
        error = "Failed to start transaction";
        return false;
    }
    ClsList<long long> edited;
    if (!DropGoneSlots(*song, edited, error) || !(StoreInPlace(arrangement) || Rebuild(arrangement, error)) ||
        !LogEdited(edited, error)) {
        database->Rollback();
        return false;
    }
    if (!database->Commit()) {
        error = "Failed to store the song";
        return false;
    }
    if (!stored.IsNull()) {
        const std::set<std::string> named = AudioPathSet(*song);
        for (const std::string& old : AudioPathSet(*stored))
            if (named.count(old) == 0 && ClsFileExists(old.c_str()) && !ClsFileRemove(old.c_str()))
                Trace("The song file %s, no longer used, could not be removed\n", old.c_str());
    }
    return true;
}

namespace {

// The ids as a list for "IN (...)"; "0", which is no record's id, for none.
ClsString IdList(const ClsList<long long>& ids)
{
    const ClsString list = ClsDataRecords::IdList(ids);
    return list.IsEmpty() ? ClsString("0") : list;
}

bool ReadIds(const ClsString& sql, ClsList<long long>& ids)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(sql))
        return false;
    while (recordset.GetNextRow(true)) {
        long long id = 0;
        recordset.GetColumn(0, id);
        ids.AddTail(id);
    }
    return recordset.GetLastErrorCode() == 0;
}

} // namespace

bool ClsDownloadManager::DropGoneSlots(const ClsSong& song, ClsList<long long>& edited, ClsString& error)
{
    // A slot of a section the new package drops, or a slot's own page of a state it drops, would hold the
    // old section or state in place: the slot or page goes, in every arrangement of the song. The rest of
    // each arrangement stays as it is.
    ClsList<long long> sections;
    ClsList<long long> states;
    song.sections.ForEach([&](const ClsSection& section) { return sections.AddTail(section.m_id) != nullptr; });
    for (const auto* node = song.states.GetFirst(); node != nullptr; song.states.GetNext(node))
        states.AddTail(node->m_key);
    ClsString slots;
    slots.Format("SELECT id FROM ArrangementSections WHERE idArrangement IN (SELECT id FROM Arrangements WHERE "
                 "idSong = %lld) AND idSection IN (SELECT id FROM Sections WHERE idSong = %lld AND id NOT IN (%s))",
                 song.m_id, song.m_id, static_cast<const char*>(IdList(sections)));
    ClsString pages;
    pages.Format("SELECT id FROM Pages WHERE idArrangementSection IN (SELECT id FROM ArrangementSections WHERE "
                 "idArrangement IN (SELECT id FROM Arrangements WHERE idSong = %lld)) AND (idArrangementSection IN "
                 "(%s) OR idState IN (SELECT id FROM States WHERE idSong = %lld AND id NOT IN (%s)))",
                 song.m_id, static_cast<const char*>(slots), song.m_id, static_cast<const char*>(IdList(states)));
    // The signed-in user's arrangements that lose something: their edit is logged once the song is stored.
    ClsString mine;
    mine.Format("SELECT DISTINCT idArrangement FROM ArrangementSections WHERE idArrangement IN (SELECT id FROM "
                "Arrangements WHERE idUser = %lld) AND (id IN (%s) OR id IN (SELECT idArrangementSection FROM Pages "
                "WHERE id IN (%s)))",
                ClsSession::GetCurrentSession()->idUser, static_cast<const char*>(slots),
                static_cast<const char*>(pages));
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!ReadIds(mine, edited) || !database->ExecuteSQL("DELETE FROM Pages WHERE id IN (" + pages + ")") ||
        !database->ExecuteSQL("DELETE FROM ArrangementSections WHERE id IN (" + slots + ")")) {
        error = "Failed to update song";
        Trace("%s: %s\n", static_cast<const char*>(error), static_cast<const char*>(database->GetLastError()));
        return false;
    }
    return true;
}

bool ClsDownloadManager::LogEdited(const ClsList<long long>& edited, ClsString& error)
{
    if (edited.IsEmpty())
        return true;
    // Read again with the new package, so the log carries the arrangement as it is now stored.
    ClsArrangementSet arrangements(false);
    arrangements.setInclude(false, true);
    ClsString where;
    where.Format("id IN (%s)", static_cast<const char*>(IdList(edited)));
    bool logged = arrangements.Load(ClsDataCondition(where));
    ClsDataRecords::ForEach<ClsArrangement>(arrangements, [&](ClsArrangement& record) {
        ClsChange change;
        change.idTable = ClsChange::s_table_arrangements;
        change.idObject = record.m_id;
        change.idUser = record.idUser;
        change.change = 0;
        logged = logged && change.Add(record);
        return logged;
    });
    if (!logged)
        error = "Failed to update song";
    return logged;
}

bool ClsDownloadManager::StoreInPlace(const ClsPointer<ClsArrangement>& arrangement)
{
    // Only while the downloaded arrangement is the song's one default arrangement (or none is stored yet)
    // can the stored ones simply follow; another one must give way, which the rebuild does.
    ClsArrangementSet stored(false);
    stored.setInclude(true, false);
    ClsString where;
    where.Format("idSong = %lld", arrangement->m_pSong->m_id);
    if (!stored.Load(ClsDataCondition(where)) || stored.GetCount() > 1 ||
        (stored.GetCount() == 1 && stored.Lookup(arrangement->m_id) == nullptr))
        return false;
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginSavepoint())
        return false;
    ClsSongSet songs;
    ClsString songWhere;
    songWhere.Format("id = %lld", arrangement->m_pSong->m_id);
    ClsSongSet downloadedSongs;
    downloadedSongs.Add(arrangement->m_pSong);
    ClsArrangementSet downloaded(false);
    downloaded.Add(arrangement);
    const bool followed = songs.Load(ClsDataCondition(songWhere)) && songs.Sync(downloadedSongs, 7) &&
                          stored.Sync(downloaded, 7);
    return database->EndSavepoint(followed);
}

bool ClsDownloadManager::Rebuild(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    // The song's other default arrangements go, the playlist items that played them play the downloaded
    // one instead. The user's own arrangements of the song are theirs and stay.
    ClsPointer<ClsSong> song = arrangement->m_pSong;
    ClsDatabase* database = ClsDatabase::GetSingleton();
    auto fail = [&](const char* text) {
        error = text;
        Trace("%s: %s %s\n", text, static_cast<const char*>(song->m_error),
              static_cast<const char*>(database->GetLastError()));
        return false;
    };
    ClsArrangementSet defaults(false);
    defaults.setInclude(true, false);
    ClsString where;
    where.Format("idSong = %lld", song->m_id);
    if (!defaults.Load(ClsDataCondition(where)))
        return fail("Failed to load existing arrangements");
    ClsList<long long> ids;
    ClsDataRecords::ForEach<ClsArrangement>(defaults, [&](ClsArrangement& record) {
        return record.m_id == arrangement->m_id || ids.AddTail(record.m_id) != nullptr;
    });
    ClsPlaylistItemList items;
    if (!ids.IsEmpty()) {
        ClsString itemWhere;
        itemWhere.Format("idArrangement IN (%s)", static_cast<const char*>(IdList(ids)));
        if (!items.Load(ClsDataCondition(itemWhere), ClsString()))
            return fail("Failed to load existing playlist items");
    }
    ClsPlaylistItemList copies;
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        ClsPointer<ClsPlaylistItem> copy(new ClsPlaylistItem(*node->m_value));
        copy->m_id = 0;
        copy->idArrangement = arrangement->m_id;
        copies.AddTail(copy);
    }
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next)
        if (!node->m_value->Delete())
            return fail("Failed to delete existing playlist items");
    bool deleted = true;
    ClsDataRecords::ForEach<ClsArrangement>(defaults, [&](ClsArrangement& record) {
        if (record.m_id != arrangement->m_id)
            deleted = record.Delete();
        return deleted;
    });
    if (!deleted)
        return fail("Failed to delete existing arrangements");
    ClsSongSet songs;
    ClsString songWhere;
    songWhere.Format("id = %lld", song->m_id);
    ClsSongSet downloadedSongs;
    downloadedSongs.Add(song);
    if (!songs.Load(ClsDataCondition(songWhere)))
        return fail("Failed to load song");
    if (!songs.Sync(downloadedSongs, 7))
        return fail("Failed to update song");
    ClsArrangementSet stored(false);
    stored.setInclude(true, false);
    ClsString own;
    own.Format("id = %lld", arrangement->m_id);
    ClsArrangementSet downloaded(false);
    downloaded.Add(arrangement);
    if (!stored.Load(ClsDataCondition(own)) || !stored.Sync(downloaded, 3))
        return fail("Failed to insert default arrangement");
    for (auto* node = copies.GetHead(); node != nullptr; node = node->m_next)
        if (!node->m_value->Insert())
            return fail("Failed to insert new playlist items");
    return true;
}
