/*
 * Runs one background thread that polls the listening socket, a wake pipe and the open
 * connections, and answers complete requests with a fixed JSON reply. Test threads steer it by
 * one-byte commands on the pipe ('r' resets idle connections, 'q' ends the loop) and by an atomic
 * flag that turns the next reply into a reset. The connection list belongs to the thread alone,
 * while the recorded requests and the reset counter are shared under the mutex.
 */
#include "keep_alive_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane::test {

namespace {

// Closing with a zero linger time sends RST instead of FIN.
void reset_and_close(int fd)
{
    linger hard { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::size_t content_length(const std::string& head)
{
    const std::string lowered = lower(head);
    // The leading line break ties the match to the start of a header line, and the 17 skipped
    // below is the length of this search text. A request without the header counts as having no
    // body.
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::stoul(head.substr(at + 17)));
}

} // namespace

KeepAliveServer::KeepAliveServer()
{
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back for url().
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(_listener, 16) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe(_wake) != 0)
        throw std::runtime_error("keep-alive server: cannot listen on 127.0.0.1");
    _port = ntohs(address.sin_port);
    // The thread starts last because run() uses the listener and the pipe from its first round.
    _thread = std::thread([this] { run(); });
}

KeepAliveServer::~KeepAliveServer()
{
    // The thread must have left its loop before the descriptors it polls are closed.
    wake('q');
    _thread.join();
    ::close(_listener);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

std::string KeepAliveServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void KeepAliveServer::wake(char command)
{
    while (::write(_wake[1], &command, 1) != 1) { }
}

void KeepAliveServer::reset_idle_connections()
{
    // The lock is held from reading the counter until the wait releases it. The thread needs the
    // same mutex to raise the counter, so its notification cannot slip in before the wait begins.
    std::unique_lock lock(_mutex);
    const unsigned before = _resets_done;
    wake('r');
    _done.wait(lock, [&] { return _resets_done != before; });
}

void KeepAliveServer::reset_after_next_request()
{
    _reset_next.store(true);
}

std::vector<KeepAliveServer::Seen> KeepAliveServer::seen() const
{
    std::lock_guard lock(_mutex);
    return _seen;
}

void KeepAliveServer::run()
{
    std::vector<Connection> connections;
    for (;;) {
        // Slot 0 is the listener, slot 1 the pipe, and connection i sits in slot i + 2. The list
        // is rebuilt each round because connections come and go.
        std::vector<pollfd> watched { { _listener, POLLIN, 0 }, { _wake[0], POLLIN, 0 } };
        for (const Connection& connection : connections)
            watched.push_back({ connection.fd, POLLIN, 0 });
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[1].revents != 0) {
            char command = 0;
            if (::read(_wake[0], &command, 1) == 1 && command == 'q')
                break;
            // An empty buffer means that no part of a request has been read and left over, so a
            // half-received request survives the reset.
            for (Connection& connection : connections)
                if (connection.buffer.empty()) {
                    reset_and_close(connection.fd);
                    connection.fd = -1;
                }
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            std::lock_guard lock(_mutex);
            // Counted only after the sockets are closed, which is what lets
            // reset_idle_connections() promise that they are gone.
            ++_resets_done;
            _done.notify_all();
            // The erase may have shifted the connections, so the remaining poll results no longer
            // match their slots and a fresh poll is needed.
            continue;
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            Connection& connection = connections[i - 2];
            if (!serve(connection)) {
                // serve() sets fd to -1 when it has already reset the socket; closing again could
                // hit a descriptor number reused elsewhere. The entry is erased only after the
                // loop, to keep i - 2 valid.
                if (connection.fd >= 0)
                    ::close(connection.fd);
                connection.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        if (watched[0].revents != 0) {
            const int fd = ::accept(_listener, nullptr, nullptr);
            if (fd >= 0)
                connections.push_back({ fd, ++_accepted, {} });
        }
    }
    for (const Connection& connection : connections)
        ::close(connection.fd);
}

bool KeepAliveServer::serve(Connection& connection)
{
    char chunk[4096];
    const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    connection.buffer.append(chunk, static_cast<std::size_t>(got));
    // One read may hold several requests or only part of one. Complete ones are answered in turn,
    // and the rest stays in the buffer until more data arrives.
    for (;;) {
        const auto head_end = connection.buffer.find("\r\n\r\n");
        if (head_end == std::string::npos)
            return true;
        const std::string head = connection.buffer.substr(0, head_end);
        // With the blank line found at 50 and a content length of 12, the request takes 50 + 4 +
        // 12 = 66 bytes.
        const std::size_t total = head_end + 4 + content_length(head);
        if (connection.buffer.size() < total)
            return true;
        Seen seen;
        const auto first_space = head.find(' ');
        const auto second_space = head.find(' ', first_space + 1);
        seen.method = head.substr(0, first_space);
        // For "POST /api/x HTTP/1.1" the spaces are at 4 and 11, so the target is the 6 characters
        // from position 5.
        seen.target = head.substr(first_space + 1, second_space - first_space - 1);
        seen.body = connection.buffer.substr(head_end + 4, total - head_end - 4);
        seen.connection = connection.number;
        connection.buffer.erase(0, total);
        {
            // Recorded before the reply goes out, so a client that has its reply already finds the
            // request in seen().
            std::lock_guard lock(_mutex);
            _seen.push_back(seen);
        }
        // The exchange clears the flag as it reads it, so one call drops one request.
        if (_reset_next.exchange(false)) {
            reset_and_close(connection.fd);
            connection.fd = -1;
            return false;
        }
        const std::string body = R"({"code":"0"})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        if (::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
            return false;
    }
}

} // namespace corvane::test
