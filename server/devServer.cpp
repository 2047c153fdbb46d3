// The development server (see devServer.h): the extra resources, the content files and the faults.
#include "devServer.h"

#include "arrangement.h"
#include "arrangementSimple.h"
#include "change.h"
#include "client.h"
#include "clock.h"
#include "playlist.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "recordset.h"
#include "restServer.h"
#include "session.h"
#include "song.h"
#include "songSimple.h"
#include "subscription.h"
#include "user.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>

namespace {

// Goes through a C string, so the copy ends at the first zero byte; code that handles bodies
// passes the length instead.
std::string Text(const ClsString& text) { return static_cast<const char*>(text); }

// Splits a resource's name off the path: for "songs", "/songs" and "/songs/" leave rest empty and
// "/songs/12" leaves "12". "/songsX" does not match, because a slash must follow the name. On
// false, rest is untouched, so Answer can try one resource after another with the same variable.
bool Below(const ClsString& path, const char* resource, ClsString& rest)
{
    const std::string own = std::string("/") + resource;
    const std::string whole = Text(path);
    if (whole == own || whole == own + "/") {
        rest = ClsString();
        return true;
    }
    if (whole.rfind(own + "/", 0) != 0)
        return false;
    rest = whole.substr(own.size() + 1).c_str();
    return true;
}

// Looks at every parameter, so a name given twice matches if either has the value; Parameter
// returns the first one.
bool HasParameter(const ClsHttpRequest& request, const char* name, const char* value)
{
    for (auto* node = request.parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == name && node->m_value.value == value)
            return true;
    }
    return false;
}

// A missing parameter and an empty one both come back as an empty string.
ClsString Parameter(const ClsHttpRequest& request, const char* name)
{
    for (auto* node = request.parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == name)
            return node->m_value.value;
    }
    return ClsString();
}

// Reads the session that the base class's Answer sets, so it is meaningful only after that call.
bool SignedIn() { return ClsSession::GetCurrentSession()->idUser != 0; }

// A relative path of plain names: no "..", no empty or hidden parts, nothing absolute.
bool SafeRelative(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return false;
    std::stringstream parts(path);
    std::string part;
    // "a//b" fails on its empty part and "a/../b" on the leading dot. A trailing slash yields no
    // empty part, so "a/" passes here and is left to the checks in ContentFile.
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part.front() == '.')
            return false;
    }
    return true;
}

// The content file that relative names, when it is a regular file inside root (symbolic links
// followed): nothing outside the folder is ever opened, and neither is a pipe or a device, whose opening
// could block this single-threaded server.
bool ContentFile(const std::string& root, const std::string& relative, std::string& file)
{
    if (!SafeRelative(relative))
        return false;
    std::error_code error;
    // The root is resolved as well, so that both paths are compared in their real form even when
    // the root is relative or reached through a link.
    const std::filesystem::path base = std::filesystem::canonical(root, error);
    if (error)
        return false;
    // canonical also fails when the file does not exist, so a missing file ends here.
    const std::filesystem::path target = std::filesystem::canonical(base / relative, error);
    if (error || !std::filesystem::is_regular_file(target, error))
        return false;
    // Compares whole path parts, not characters: with the root /srv/content, the target
    // /srv/content2/a differs at the second part and is refused. The target is inside only when
    // every part of the root was matched.
    const auto [inBase, inTarget] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (inBase != base.end())
        return false;
    file = target.string();
    return true;
}

// A request's text for the log: a control byte (a line break would forge a line) and "%" itself are
// percent-encoded, so each request stays one line that says what arrived.
std::string LogText(const ClsString& text)
{
    static const char s_hex[] = "0123456789ABCDEF";
    std::string escaped;
    // The length is passed so that a zero byte is logged too, as %00. The bytes are unsigned
    // because a negative value would break the shift and the table index.
    for (unsigned char c : std::string(static_cast<const char*>(text), text.Length())) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            // The high four bits give the first digit and the low four the second: a line feed,
            // 0x0A, becomes "%0A". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text
            // readable.
            escaped += '%';
            escaped += s_hex[c >> 4];
            escaped += s_hex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

const char* ContentType(const std::string& path)
{
    static const std::pair<const char*, const char*> s_types[] = {
        {".ogg", "audio/ogg"},   {".mp3", "audio/mpeg"}, {".json", "application/json"}, {".ttf", "font/ttf"},
        {".plist", "application/x-plist"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".webm", "video/webm"},
    };
    for (const auto& [ending, type] : s_types) {
        // The length is tested first, since the subtraction would wrap around for a path shorter
        // than the ending. The comparison is case-sensitive, so ".OGG" gets the general type.
        if (path.size() >= strlen(ending) && path.compare(path.size() - strlen(ending), std::string::npos, ending) == 0)
            return type;
    }
    return "application/octet-stream";
}

// The browser pages of the main host that the application opens; the demo only needs them to exist.
bool IsPage(const std::string& path)
{
    static const char* const s_pages[] = {"/register", "/account", "/support", "/reportProblem",
                                           "/feedback", "/plays",   "/store"};
    for (const char* page : s_pages) {
        if (path == page)
            return true;
    }
    return false;
}

// Builds a new set for each request from the given arguments and lets HandleRestRequest work on
// it. routed carries the path left after the resource's name, with the original method and
// parameters.
template <class Set, class... Arguments>
void Serve(const ClsHttpRequest& routed, const ClsString& body, ClsHttpResponse& response, ClsString& responseBody,
           Arguments... arguments)
{
    Set set(arguments...);
    HandleRestRequest(set, routed, body, response, responseBody);
}

} // namespace

// Reads a path followed by words: "/songs status=503 delay=200" sets status to 503 and delayMs to
// 200. A single unknown or out-of-range word rejects the line; fault may then be partly filled,
// and ReloadFaults drops it.
bool ParseDevFault(const std::string& line, DevFault& fault)
{
    std::istringstream words(line);
    if (!(words >> fault.path) || fault.path.front() != '/')
        return false;
    std::string word;
    while (words >> word) {
        // Without "=", find gives npos, so name is the whole word and value stays empty. "close="
        // therefore reads the same as "close".
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
        char* end = nullptr;
        const long number = strtol(value.c_str(), &end, 10);
        // The whole value must be a number: "12x" leaves end on the x. The empty check is needed
        // because strtol also stops at the terminator for an empty string.
        const bool numeric = !value.empty() && *end == '\0' && number >= 0;
        if (name == "close" && value.empty())
            fault.close = true;
        else if (name == "empty" && value.empty())
            fault.emptySessions = true;
        else if (name == "page" && value.empty())
            fault.page = true;
        else if (name == "blank" && value.empty())
            fault.blank = true;
        else if (name == "status" && numeric && number >= 100 && number <= 599)
            fault.status = static_cast<int>(number);
        else if (name == "delay" && numeric)
            fault.delayMs = number;
        else if (name == "cut" && numeric)
            fault.cutTo = number;
        else
            return false;
    }
    return true;
}

ClsDevServer::~ClsDevServer() = default;

// Parses the file only when its modification time differs from the last one seen, so it is cheap
// to call often.
void ClsDevServer::ReloadFaults(const std::string& file)
{
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(file, error);
    // -2 stands for a file whose time cannot be read. Removing the file thus counts as one change,
    // after which nothing is read and the fault list becomes empty.
    const long long now = error ? -2 : static_cast<long long>(stamp.time_since_epoch().count());
    if (now == m_faultStamp)
        return;
    m_faultStamp = now;
    std::vector<DevFault> faults;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        DevFault fault;
        if (line.empty() || line.front() == '#')
            continue;
        if (ParseDevFault(line, fault))
            faults.push_back(fault);
        else
            fprintf(stderr, "velmora-devserver: ignored fault line: %s\n", line.c_str());
    }
    // The list is replaced as a whole, so faults removed from the file stop applying. Pointers
    // from FaultFor do not survive this.
    m_faults = std::move(faults);
}

// The path must match exactly, without parameters, and the first matching line wins. The pointer
// leads into m_faults, so it must not be kept across ReloadFaults.
const DevFault* ClsDevServer::FaultFor(const ClsString& path) const
{
    for (const DevFault& fault : m_faults) {
        if (fault.path == Text(path))
            return &fault;
    }
    return nullptr;
}

// Takes a request through logging, fault lookup and answering, then sends the answer or puts it in
// m_held for SendDue.
void ClsDevServer::OnReceivedRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                                     unsigned long length, bool&)
{
    auto* connection = static_cast<ClsConnection*>(context);
    if (!ok || request == nullptr)
        return;
    // Logged before any fault applies, so requests that are then closed or failed on purpose
    // appear too. A line reads like "GET /songs?simple=true".
    if (!m_requestLog.empty()) {
        std::string line = LogText(request->method) + " " + LogText(request->path);
        const char* separator = "?";
        for (auto* node = request->parameters.GetHead(); node != nullptr; node = node->m_next, separator = "&")
            line += separator + LogText(node->m_value.name) + "=" + LogText(node->m_value.value);
        std::ofstream(m_requestLog, std::ios::app) << line << "\n";
    }
    const DevFault* fault = FaultFor(request->path);
    if (fault != nullptr && fault->close) {
        connection->Close3();
        return;
    }
    Held held;
    held.connection = connection;
    ClsString responseBody;
    // One substitute at most is used, in this order: status, empty list, page, blank. These skip
    // Answer, so the request has no effect on stored data. A fault with only delay or cut still
    // gets the real answer.
    if (fault != nullptr && fault->status != 0) {
        ClsRest::ErrorAnswer(held.response, responseBody, fault->status, fault->status == 401 ? "Unauthorized" : "Fault");
    } else if (fault != nullptr && fault->emptySessions) {
        ClsRest::JsonAnswer(held.response, responseBody, "[]");
    } else if (fault != nullptr && (fault->page || fault->blank)) {
        held.response.status = 200;
        held.response.reason = "OK";
        held.response.setHeader("Content-Type", fault->page ? "text/html; charset=utf-8" : "application/octet-stream");
        if (fault->page)
            responseBody = "<!DOCTYPE html><html><head><title>503 Service Unavailable</title></head><body><h1>Service "
                           "Unavailable</h1></body></html>";
    } else {
        Answer(*request, ClsString(reinterpret_cast<const char*>(body), length), held.response, responseBody);
    }
    // Copied by length, because content files may contain zero bytes.
    held.body.assign(static_cast<const char*>(responseBody), responseBody.Length());
    // A negative cutTo means the body goes out whole.
    held.cutTo = fault != nullptr ? fault->cutTo : -1;
    // The answer is already worked out; only its sending waits. Holding it instead of sleeping
    // lets the single thread serve other requests meanwhile.
    if (fault != nullptr && fault->delayMs > 0) {
        held.due = ClsClockMilliseconds() + fault->delayMs;
        m_held.push_back(std::move(held));
        return;
    }
    Send(connection, held.response, held.body, held.cutTo);
}

// Sends the held answers whose time has come. It has to be called regularly, since nothing else
// sends what is in m_held.
void ClsDevServer::SendDue()
{
    const long long now = ClsClockMilliseconds();
    for (size_t i = 0; i < m_held.size();) {
        if (m_held[i].due > now) {
            ++i;
            continue;
        }
        Held held = std::move(m_held[i]);
        // The entry leaves the list before Send, which may close the connection, while OnClose
        // erases from the same list. i stays put because the next entry has moved into this place.
        m_held.erase(m_held.begin() + static_cast<long>(i));
        Send(held.connection, held.response, held.body, held.cutTo);
    }
}

void ClsDevServer::OnClose(void* context, int code)
{
    // Held answers keep a bare pointer to their connection, so they are dropped before the base
    // class handles the close; otherwise SendDue would later use a connection that is gone.
    std::erase_if(m_held, [&](const Held& held) { return held.connection == context; });
    ClsRestListener::OnClose(context, code);
}

// Sends body through a malloc'd copy that the connection takes over when SendResponse succeeds. On
// failure the copy is still owned here, so it is freed and the connection closed.
void ClsDevServer::Send(ClsConnection* connection, ClsHttpResponse& response, const std::string& body, long cutTo)
{
    // The extra byte keeps the size above zero: malloc(0) may return null, which would make an
    // empty body look like a failed allocation.
    auto* bytes = static_cast<unsigned char*>(malloc(body.size() + 1));
    if (bytes != nullptr)
        memcpy(bytes, body.data(), body.size());
    // Set up before SendResponse, so that the connection knows of the cut when the first sent
    // report arrives. SendResponse still gets the full size: with cut=100 and a body of 5000
    // bytes, the client receives 100 and then the end. A cut at or beyond the body's length
    // changes nothing.
    if (cutTo >= 0 && static_cast<unsigned long>(cutTo) < body.size())
        static_cast<ClsDevConnection*>(connection)->CutNextReply(body.substr(0, static_cast<size_t>(cutTo)));
    if (bytes == nullptr || !connection->SendResponse(response, bytes, body.size())) {
        free(bytes);
        connection->Close3();
    }
}

ClsDevServer::ClsDevConnection::ClsDevConnection(const ClsRestListener& owner) : ClsConnection(owner)
{
    SetListenAddress(INADDR_LOOPBACK);
}

// Sent reports drive the cut: while m_cutting is set they are handled here instead of by the base
// class, which would carry on with the full body.
void ClsDevServer::ClsDevConnection::OnSentData(bool ok, unsigned long length, unsigned char* buffer)
{
    if (!m_cutting) {
        ClsConnection::OnSentData(ok, length, buffer);
        return;
    }
    // The first report is the head: the start of the body goes out instead of all of it. The second is
    // that start: the connection ends there, and closing frees the body the response owned.
    if (!m_headSent && ok && !m_cutPart.empty()) {
        m_headSent = true;
        // The bytes are sent straight from m_cutPart, so it has to stay unchanged until the next
        // report.
        if (SendData(reinterpret_cast<unsigned char*>(m_cutPart.data()), m_cutPart.size()))
            return;
    }
    // Reached after the second report, but also when the head failed, when cut=0 left nothing to
    // send, or when SendData refused. The flags are cleared before closing, so later reports go to
    // the base class.
    m_cutting = false;
    m_headSent = false;
    Close3();
}

// Tries the content files first, then the resources of the base class, then the ones added here.
// HandleRestRequest or one of the Answer methods fills response and responseBody.
void ClsDevServer::Answer(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                          ClsString& responseBody)
{
    const std::string path = Text(request.path);
    // Content files are served before the session is set, so they need no sign-in.
    if (request.method == "GET" && AnswerContent(request, response, responseBody))
        return;
    ClsRestListener::Answer(request, body, response, responseBody);   // sets the current session
    // A 404 with exactly this body is taken to mean that the base class has no such resource. Any
    // other answer, including a 404 with different text, is final.
    if (response.status != 404 || responseBody != "Not Found")
        return;
    // Starts afresh so that no header or text of the base class's 404 gets into the answer below.
    response = ClsHttpResponse();
    responseBody = ClsString();
    // Only the copy's path is shortened; request.path stays whole for the tests that follow.
    ClsHttpRequest routed(request);
    if (Below(request.path, "clients", routed.path)) {
        long long id = 0;
        ClsClientSet clients;
        ClsPointer<ClsClient> stored;
        // An installation whose client record is gone must register again: the application hears 401.
        if (request.method == "GET" && ClsRest::ReadId(routed.path, id) && !clients.LoadById(id, stored))
            ClsRest::ErrorAnswer(response, responseBody, 401, "Unauthorized");
        else
            HandleRestRequest(clients, routed, body, response, responseBody);
    } else if (Below(request.path, "users", routed.path)) {
        Serve<ClsUserSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "songs", routed.path)) {
        // "simple=true" selects another set for the same resource; the rest of the handling is the
        // same.
        if (HasParameter(request, "simple", "true"))
            Serve<ClsSongSimpleSet>(routed, body, response, responseBody);
        else
            Serve<ClsSongSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "arrangements", routed.path)) {
        if (HasParameter(request, "simple", "true"))
            Serve<ClsArrangementSimpleSet>(routed, body, response, responseBody, false);
        else
            Serve<ClsArrangementSet>(routed, body, response, responseBody, false);
    } else if (Below(request.path, "products", routed.path)) {
        Serve<ClsProductSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "transactions", routed.path)) {
        Serve<ClsTransactionSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "subscriptions", routed.path)) {
        Serve<ClsSubscriptionSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "subscribables", routed.path)) {
        Serve<ClsSubscribableSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "plans", routed.path)) {
        Serve<ClsPlanSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "priceBands", routed.path)) {
        Serve<ClsPriceBandSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "playlists", routed.path)) {
        Serve<ClsPlaylistSet>(routed, body, response, responseBody);
    } else if (Below(request.path, "changes", routed.path)) {
        // Gets the original request, because it needs the parameters and method but no path below
        // the resource.
        AnswerChanges(request, body, response, responseBody);
    } else if (path == "/songFiles") {
        AnswerSongFiles(request, response, responseBody);
    } else if (path == "/emailFile") {
        AnswerEmailFile(request, body, response, responseBody);
    } else if (IsPage(path)) {
        response.status = 200;
        response.reason = "OK";
        response.setHeader("Content-Type", "text/html; charset=utf-8");
        responseBody = "<html><body><h1>Velmora development server</h1><p>This page is a placeholder.</p></body></html>";
    } else {
        ClsRest::ErrorAnswer(response, responseBody, 404, "Not Found");
    }
}

// True means the path belongs to the content folders and has been answered, even if with 404.
// False leaves the response untouched for Answer to go on with.
bool ClsDevServer::AnswerContent(const ClsHttpRequest& request, ClsHttpResponse& response, ClsString& responseBody) const
{
    const std::string path = Text(request.path);
    if (path.rfind("/contentV1/", 0) != 0 && path.rfind("/contentV2/", 0) != 0)
        return false;
    std::string file;
    std::ifstream in;
    // The leading slash is dropped because ContentFile refuses absolute paths:
    // "/contentV2/audio/a.ogg" is looked up as "contentV2/audio/a.ogg" under m_content. A refused
    // path and a missing file give the same 404.
    if (ContentFile(m_content, path.substr(1), file))
        in.open(file, std::ios::binary);
    if (!in.is_open()) {
        ClsRest::ErrorAnswer(response, responseBody, 404, "Not Found");
        return true;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    responseBody = ClsString(bytes.data(), static_cast<long>(bytes.size()));
    response.status = 200;
    response.reason = "OK";
    response.setHeader("Content-Type", ContentType(path));
    return true;
}

// One exchange in both directions: stores the changes the client sends, then answers with those it
// has yet to see. Each failure returns at once with its own status.
void ClsDevServer::AnswerChanges(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                 ClsString& responseBody) const
{
    if (request.method != "PATCH") {
        ClsRest::ErrorAnswer(response, responseBody, 405, "Method Not Allowed");
        return;
    }
    // Without a sign-in the answer is a successful empty list rather than 401, and nothing from
    // the body is stored.
    if (!SignedIn()) {
        ClsRest::JsonAnswer(response, responseBody, "[]");
        return;
    }
    ClsJson json;
    ClsChangeList incoming;
    // A JSON null is accepted as "nothing to upload", so a client can ask for changes without
    // sending its own.
    if (!ClsRest::ParseBody(body, json) ||
        (json.GetType() != ClsJson::eNull && !incoming.FromJson(json))) {
        ClsRest::ErrorAnswer(response, responseBody, 400, "Bad Request");
        return;
    }
    // A change is stored as the signed-in user's whatever user the body names, so no one writes into
    // another account's records.
    const long long user = ClsSession::GetCurrentSession()->idUser;
    incoming.ForEach([&](ClsChange& change) {
        change.idUser = user;
        return true;
    });
    ClsChangeList stored;
    ClsDataCondition unused;
    // The filter stays in stored itself, from where GetLatest reads since back; the condition
    // filled here is not used.
    stored.ProcessFilterParameters(request.parameters, unused);
    // Receipt times have whole seconds: a change another installation sent in the same second as the
    // newest one this installation saw would never be answered with "later than since". The second of
    // since is answered again; the client rewrites a change it holds already.
    const ClsDateTime since = stored.GetLatest();
    // Times count in days, so 1/86400 is one second: since 12:00:05 becomes 12:00:04, and a change
    // received at 12:00:05 is included. Without a since, no lower limit is set.
    if (!since.IsNull())
        stored.SetSince(ClsDateTime(since.GetInternal() - 1.0 / 86400.0));
    // An upload under ids that are not the sender's to use is refused whole.
    if (!incoming.IsEmpty() && !stored.Sync(incoming, eSyncInsert | eSyncUpdate)) {
        // Sync reports its reason only as text, so this word is what separates a refusal (403)
        // from a storage failure (500).
        const bool refused = stored.m_error == "Forbidden";
        ClsRest::ErrorAnswer(response, responseBody, refused ? 403 : 500,
                             refused ? "Forbidden" : "Internal Server Error");
        return;
    }
    // Every change of the user received after since, the ones just stored among them.
    if (!stored.Load(ClsDataCondition(), ClsString())) {
        ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
        return;
    }
    // Already the right answer for an empty list, which is therefore not printed.
    ClsString text("[]");
    if (!stored.IsEmpty() && !ClsRest::Print(stored.ToJson(), text)) {
        ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
        return;
    }
    ClsRest::JsonAnswer(response, responseBody, text);
}

// Lists the audio files of one song as pairs of url and filename, in filename order.
void ClsDevServer::AnswerSongFiles(const ClsHttpRequest& request, ClsHttpResponse& response,
                                   ClsString& responseBody) const
{
    long long id = 0;
    if (!SignedIn()) {
        ClsRest::ErrorAnswer(response, responseBody, 401, "Unauthorized");
        return;
    }
    if (!ClsRest::ReadId(Parameter(request, "id"), id)) {
        ClsRest::ErrorAnswer(response, responseBody, 400, "Bad Request");
        return;
    }
    ClsRecordset recordset;
    // Several regions can play the same file; DISTINCT lists it once.
    if (!recordset.Prepare("SELECT DISTINCT Songs.directory, Regions.filename FROM Regions JOIN States ON "
                           "Regions.idState = States.id JOIN Songs ON States.idSong = Songs.id WHERE Songs.id = ? "
                           "ORDER BY Regions.filename") ||
        !recordset.Bind(0, id)) {
        ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
        return;
    }
    ClsJson files = CreateJsonArray();
    while (recordset.GetNextRow(true)) {
        ClsString directory;
        ClsString filename;
        recordset.GetColumn(0, directory);
        recordset.GetColumn(1, filename);
        ClsJson file;
        // A path on this server, in the form AnswerContent serves: directory "abc" and filename
        // "a.ogg" give "/contentV2/audio/abc/a.ogg".
        file["url"] = ClsJson(ClsString("/contentV2/audio/") + directory + "/" + filename);
        file["filename"] = ClsJson(filename);
        // Grows the array by one and fills the new last place: with two files present, the count
        // becomes 3 and index 2 is written.
        files.SetCount(files.GetCount() + 1);
        files[files.GetCount() - 1] = file;
    }
    // An unknown song and a song without regions look the same here, and both answer 404.
    if (files.GetCount() == 0) {
        ClsRest::ErrorAnswer(response, responseBody, 404, "Not Found");
        return;
    }
    ClsString text;
    ClsRest::Print(files, text);
    ClsRest::JsonAnswer(response, responseBody, text);
}

void ClsDevServer::AnswerEmailFile(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                   ClsString& responseBody)
{
    // The method is checked first, so a GET without a sign-in hears 405, not 401.
    if (request.method != "POST" || !SignedIn()) {
        ClsRest::ErrorAnswer(response, responseBody, request.method != "POST" ? 405 : 401,
                             request.method != "POST" ? "Method Not Allowed" : "Unauthorized");
        return;
    }
    // The file name is the sender's: only its safe characters survive, behind a number of our own.
    std::string name;
    for (char c : Text(Parameter(request, "filename"))) {
        // Slashes are dropped, so the name cannot leave the upload folder: "../a b.txt" becomes
        // "..ab.txt". The cast is needed because isalnum is undefined for negative values.
        if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
            name += c;
    }
    std::error_code error;
    std::filesystem::create_directories(m_uploads, error);
    // The counter goes up with each upload, so two files sent under one name in the same run do
    // not overwrite each other. A name with nothing left becomes "upload", as in "3_upload".
    const std::string file = m_uploads + "/" + std::to_string(++m_uploadCount) + "_" + (name.empty() ? "upload" : name);
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(body), body.Length());
    out.close();
    // Tested after close, so that a folder that could not be made, a failed open, a short write
    // and a failed flush all end here.
    if (!out) {
        ClsRest::ErrorAnswer(response, responseBody, 500, "Could not store the file");
        return;
    }
    // The subject goes into a file of its own beside the upload, and only once the upload is
    // stored.
    std::ofstream(file + ".subject") << Text(Parameter(request, "subject")) << "\n";
    response.status = 200;
    response.reason = "OK";
}
