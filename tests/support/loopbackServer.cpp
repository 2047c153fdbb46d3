// Scripted loopback server (see loopbackServer.h).
#include "loopbackServer.h"

#include "socket.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace {

// A text with the script's escapes for the bytes that would end a route's line or field.
std::string Escaped(const std::string& text)
{
    // The backslash is escaped too, so a backslash followed by the letter n in the text stays
    // distinct from an escaped line feed.
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += c;
    }
    return escaped;
}

// The requests of the log: each head with its Content-Length body.
std::vector<std::pair<std::string, std::string>> SplitRequests(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> requests;
    size_t at = 0;
    while (at < log.size()) {
        // A head ends at its blank line; one still arriving is left out.
        size_t end = log.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        std::string head = log.substr(at, end + 4 - at);
        size_t length = 0;
        std::string lower = head;
        // Lowering the case keeps every offset, so a position found in lower also holds in head.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t field = lower.find("\r\ncontent-length:");
        // 17 is the length of the searched text: 2 for the line break, 14 for the name and 1 for
        // the colon. strtoul skips the space after it.
        if (field != std::string::npos)
            length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
        // A body still arriving comes back shortened; at then lies past the log's end and the loop
        // stops.
        requests.emplace_back(head, log.substr(end + 4, length));
        at = end + 4 + length;
    }
    return requests;
}

} // namespace

LoopbackServer::LoopbackServer(const std::vector<std::string>& steps, const TestCertificate* tls)
{
    Start(steps, tls);
}

LoopbackServer::LoopbackServer(const TestCertificate* tls, const std::vector<LoopbackRoute>& routes)
{
    const std::string file = m_folder.File("routes");
    {
        // The inner block closes the stream, so the routes are fully written before the server
        // starts.
        std::ofstream out(file, std::ios::binary);
        for (const LoopbackRoute& route : routes)
            out << route.request << '\t' << route.status << '\t' << route.times << '\t' << route.type << '\t'
                << route.delayMs << '\t' << Escaped(route.body) << '\n';
    }
    Start({"route:" + file}, tls);
}

int LoopbackServer::Accepted() const
{
    return std::atoi(ReadFileText(m_folder.File("accepted")).c_str());
}

std::vector<std::string> LoopbackServer::RequestLines() const
{
    std::vector<std::string> lines;
    for (const auto& request : SplitRequests(Received()))
        lines.push_back(request.first.substr(0, request.first.find("\r\n")));
    return lines;
}

std::string LoopbackServer::RequestBody(size_t n) const
{
    const auto requests = SplitRequests(Received());
    return n < requests.size() ? requests[n].second : std::string();
}

void LoopbackServer::Start(const std::vector<std::string>& steps, const TestCertificate* tls)
{
    std::vector<std::string> argv {"/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/support/loopback_server.py",
                                   "--log", m_folder.File("received"), "--accepted", m_folder.File("accepted")};
    if (tls != nullptr)
        argv.insert(argv.end(), {"--tls", tls->certificate, tls->key});
    argv.insert(argv.end(), steps.begin(), steps.end());
    // m_process is declared after m_folder and so destroyed first: the server has ended before the
    // folder with its logs goes.
    m_process = std::make_unique<ChildProcess>(argv);
    std::string line;
    // The script reports its port on its first line: "PORT 45123" gives 45123 from the sixth
    // character on. Without such a line within 10 s, m_port stays 0 and the expectation below
    // fails.
    if (m_process->ReadLine(line, 10000) && line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
    EXPECT_GT(m_port, 0) << "the loopback server did not start";
}

bool PollUntil(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // done is asked before the first pass, so a condition that already holds returns without
    // polling. The steady clock keeps the limit independent of changes to the system time.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ClsSocket::Poll(10);
    }
    return true;
}
