// Requests to a REST listener over loopback (see listenerClient.h).
#include "listenerClient.h"

#include "childProcess.h"
#include "socket.h"
#include "testPki.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Runs argv to its end on a thread of its own while this thread serves the listener; its output.
std::string RunBesideLoop(const std::vector<std::string>& argv)
{
    std::string output;
    // The client thread sets this flag while the loop reads it, hence the atomic. output needs no
    // lock because it is read only after join().
    std::atomic<bool> done {false};
    std::thread client([&] {
        RunProgram(argv, &output);
        done = true;
    });
    // Past 30 s the polling stops but join() still waits, so the program must end by itself: curl
    // has --max-time 20, the Python client a 5 s socket timeout.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end)
        ClsSocket::Poll(10);
    client.join();
    return output;
}

// The head of the final answer: interim answers (100 Continue) come before it.
size_t FinalHead(const std::string& answer)
{
    size_t head = 0;
    // For "HTTP/1.1 100 Continue" and its blank line, 21 + 4 characters, head moves to 25. An
    // interim head without its end stops the loop.
    while (answer.compare(head, 12, "HTTP/1.1 100") == 0) {
        size_t end = answer.find("\r\n\r\n", head);
        if (end == std::string::npos)
            break;
        head = end + 4;
    }
    return head;
}

// Arguments are port, CA file and the bytes in hex. Whatever arrived before a timeout or reset is
// still printed.
const char* const s_raw_client = R"(
import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[2])
connection = context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5),
                                 server_hostname="localhost")
connection.sendall(bytes.fromhex(sys.argv[3]))
received = b""
try:
    while True:
        data = connection.recv(65536)
        if not data:
            break
        received += data
except (OSError, ssl.SSLError):
    pass
sys.stdout.buffer.write(received)
)";

} // namespace

std::string CurlListener(int port, const char* method, const std::string& path, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-i", "--noproxy", "*", "--max-time", "20",
                                     "--cacert", TestPki::Get().CaFile(), "-X", method};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("https://localhost:" + std::to_string(port) + path);
    return RunBesideLoop(argv);
}

std::string RawToListener(int port, const std::string& bytes)
{
    // Hex carries NUL bytes, which a program argument cannot hold; byte 13 becomes "0d". The
    // unsigned char keeps the index from going negative.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return RunBesideLoop({"/usr/bin/python3", "-c", s_raw_client, std::to_string(port), TestPki::Get().CaFile(), hex});
}

int AnswerStatus(const std::string& answer)
{
    size_t head = FinalHead(answer);
    // An answer without a status line, such as an empty one, gives 0.
    return answer.compare(head, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + head + 9) : 0;
}

std::string AnswerHeader(const std::string& answer, const std::string& name)
{
    size_t head = FinalHead(answer);
    size_t end = answer.find("\r\n\r\n", head);
    // The leading line break keeps the name from matching the tail of a longer one, and the check
    // against end rejects a match in the body.
    std::string field = "\r\n" + name + ": ";
    size_t at = answer.find(field, head);
    if (at == std::string::npos || at > end)
        return "-";
    at += field.size();
    return answer.substr(at, answer.find("\r\n", at) - at);
}

std::string AnswerBody(const std::string& answer)
{
    size_t end = answer.find("\r\n\r\n", FinalHead(answer));
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
