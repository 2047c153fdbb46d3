// Fuzzes what the HTTP code reads from a peer; it must never crash, leak, read out of bounds or hang. The
// input's first byte picks the reader (its two low bits; the seeds begin with "0", "1" or "2"):
//   0 (and 3): the rest as a request head, a response head and a form body for the head parser and the
//      strict line check in front of it; whatever parsed is printed again, which exercises the printer's
//      refusal of fields that would break a head (a parsed value may hold any decoded byte);
//   1: the rest follows the head of a chunked POST to a server connection over loopback: chunk-size lines,
//      extensions, chunks, trailer lines and whatever requests come after them, each answered in turn;
//   2: the rest follows the head of a chunked response that a client connection reads over loopback.
// Every run ends with the connection closed: the peer's end of stream follows the bytes.
#include "httpParser.h"
#include "socketHttp.h"
#include "startUp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void FuzzHeads(const char* data, size_t size)
{
    ClsString text(data, size);
    // The strict line check the connection runs before the parser, over the raw bytes (zeros included).
    IsHttpHeadStrict(data, size);
    ClsHttpParser parser;
    ClsHttpPrinter printer;
    ClsString error;
    ClsString printed;

    ClsHttpRequest request;
    parser.ParseRequest(text, request, error);
    printer.PrintRequest(request, printed);

    ClsHttpResponse response;
    parser.ParseResponse(text, response, error);
    printer.PrintResponse(response, printed);

    ClsList<ClsHttpParameter> parameters;
    parser.ParseParameters(text, parameters, error);

    // The checks of chunk-size and trailer lines, on the whole input as one line.
    unsigned long chunk = 0;
    ParseHttpChunkLine(data, size, chunk);
    IsHttpTrailerLineStrict(data, size);
}

// Loopback delivers at once: a few passes see a run through, and a bounded number ends one that hangs.
template <class Done>
void PollWhileNot(Done done)
{
    for (int pass = 0; pass < 400 && !done(); ++pass)
        ClsSocket::Poll(1);
}

void SendAll(int descriptor, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t count = send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<size_t>(count);
    }
}

// Reads and drops what the connection sent, so that its sends never wait.
void Drain(int descriptor)
{
    char buffer[4096];
    while (recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening server connection; each run accepts a raw client onto a connection of its own, which
// answers every request it reads.
class ServerSide : public ClsSocketHttpTarget {
public:
    ServerSide()
    {
        m_listener.SetTarget(this, nullptr);
        m_listener.SetListenAddress(INADDR_LOOPBACK);
        m_listener.Open(false, true);
        m_listener.Listen(0);
    }

    void Run(const char* data, size_t size)
    {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(m_listener.GetPort());
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            return;
        }
        const int listens = m_nListens;
        PollWhileNot([&] { return m_nListens > listens; });
        ClsSocketHttp connection;
        connection.SetTarget(this, &connection);
        connection.SetBodyLimit(1UL << 16);
        if (m_listener.Accept(connection)) {
            SendAll(client, "POST /upload HTTP/1.1\r\nHost: fuzz\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                std::string(data, size));
            shutdown(client, SHUT_WR);
            PollWhileNot([&] {
                Drain(client);
                return !connection.IsOpen();
            });
        }
        close(client);
        if (connection.IsOpen())
            connection.Close3();
    }

    void OnListen(void*, int code) override { m_nListens += code == 0 ? 1 : 0; }
    void OnReceivedRequest(void* context, bool ok, ClsHttpRequest*, unsigned char*, unsigned long, bool&) override
    {
        if (!ok)
            return;
        auto* connection = static_cast<ClsSocketHttp*>(context);
        ClsHttpResponse response;
        response.status = 200;
        response.reason = "OK";
        auto* body = static_cast<unsigned char*>(malloc(2));
        memcpy(body, "ok", 2);
        if (!connection->SendResponse(response, body, 2)) {
            free(body);
            connection->Close3();
        }
    }

private:
    ClsSocketHttp m_listener;
    int m_nListens = 0;
};

// A raw listening socket; each run connects a client connection to it, which sends a GET and reads the
// chunked response the raw side writes.
class ClientSide : public ClsSocketHttpTarget {
public:
    ClientSide()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_host = ClsString("127.0.0.1:") + ClsString(std::to_string(ntohs(address.sin_port)).c_str());
    }

    void Run(const char* data, size_t size)
    {
        ClsSocketHttp connection;
        connection.SetTarget(this, nullptr);
        connection.SetBodyLimit(1UL << 16);
        m_bConnected = false;
        m_bAnswered = false;
        if (!connection.Open(false, true) || !connection.Connect(m_host, true))
            return;
        // Loopback puts the connection into the backlog at once.
        const int server = accept(m_listener, nullptr, nullptr);
        PollWhileNot([&] { return m_bConnected || !connection.IsOpen(); });
        ClsHttpRequest request;
        request.method = "GET";
        request.path = "/";
        if (server >= 0 && m_bConnected && connection.SendRequest(request, nullptr, 0)) {
            SendAll(server, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(data, size));
            shutdown(server, SHUT_WR);
            PollWhileNot([&] {
                Drain(server);
                return m_bAnswered || !connection.IsOpen();
            });
        }
        if (server >= 0)
            close(server);
        if (connection.IsOpen())
            connection.Close3();
    }

    void OnConnect(void*, int code) override { m_bConnected = code == 0; }
    void OnReceivedResponse(void*, bool, ClsHttpResponse*, unsigned char*, unsigned long, bool&) override
    {
        m_bAnswered = true;
    }

private:
    int m_listener = -1;
    ClsString m_host;
    bool m_bConnected = false;
    bool m_bAnswered = false;
};

// Made once, before the first run, and kept for the process: the leak check looks at each run alone.
ServerSide* g_server = nullptr;
ClientSide* g_client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClsFrameworkStartUp();
    g_server = new ServerSide;
    g_client = new ClientSide;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    switch (data[0] & 3) {
    case 1:
        g_server->Run(rest, size - 1);
        break;
    case 2:
        g_client->Run(rest, size - 1);
        break;
    default:
        FuzzHeads(rest, size - 1);
        break;
    }
    return 0;
}
