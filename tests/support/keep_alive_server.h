#pragma once
// A small HTTP/1.1 server on 127.0.0.1, apart from the fake exchange, that keeps connections alive and can end
// them the hard way: a reset (RST, SO_LINGER 0) of every idle connection, or of the connection of the next
// request right after reading it.  Every request gets {"code":"0"} unless it is dropped.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

class KeepAliveServer {
public:
    KeepAliveServer();
    ~KeepAliveServer();
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    std::string url(const std::string& path) const;

    // Resets every connection that waits for a request; returns once they are gone.
    void reset_idle_connections();
    // The next request is read, recorded and answered with a reset instead of a reply.
    void reset_after_next_request();

    struct Seen {
        std::string method, target, body;
        int connection = 0; // 1 for the first connection accepted, 2 for the next, ...
    };
    std::vector<Seen> seen() const;
    int connections_accepted() const { return _accepted.load(); }

private:
    struct Connection {
        int fd = -1;
        int number = 0;
        std::string buffer;
    };

    void run();
    // Reads what arrived; false when the connection is gone.
    bool serve(Connection& connection);
    void wake(char command);

    int _listener = -1;
    int _port = 0;
    int _wake[2] = { -1, -1 };
    std::thread _thread;
    std::atomic<int> _accepted { 0 };
    std::atomic<bool> _reset_next { false };

    mutable std::mutex _mutex;
    std::condition_variable _done;
    unsigned _resets_done = 0;
    std::vector<Seen> _seen;
};

} // namespace corvane::test
