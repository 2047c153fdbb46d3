// What the network benchmarks share: the far end of one loopback connection, listening on a port of its own
// and serving the first connection on a thread of its own, so the benchmark's reader runs alone on its thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

class LoopbackPeer {
public:
    // Listens on a free loopback port and hands the first connection to serve on the peer's thread; the
    // connection is closed once serve returns.
    explicit LoopbackPeer(std::function<void(int connection)> serve)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 1);
        m_thread = std::thread([this, serve = std::move(serve)] {
            int connection = accept(m_listener, nullptr, nullptr);
            serve(connection);
            close(connection);
        });
    }
    // Waits for the connection to be served.
    ~LoopbackPeer()
    {
        m_thread.join();
        close(m_listener);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};
