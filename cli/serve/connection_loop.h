// The viewer's connections, held by one thread that waits on all of them at once: a request
// reaches a worker thread only when it has arrived whole, and a connection waiting between
// requests holds no worker. Slow clients, idle ones and oversized requests cost a descriptor
// each, within limits per address and in all, and never the threads that answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ruzur::serve {

using Clock = std::chrono::steady_clock;

struct ConnectionLimits {
    size_t requestBytes = 16 * 1024;      // request line and headers of one request
    size_t targetBytes = 8 * 1024;        // the request line alone
    std::chrono::seconds requestTime{10}; // to receive one request, from its first byte
    std::chrono::seconds keepAlive{5};    // idle time between requests on a connection
    size_t requestsPerConnection = 100;
    size_t threads = 8;
    size_t waiting = 64;       // whole requests waiting for a thread
    size_t connections = 1024; // open at once
    size_t perAddress = 128;   // open at once from one client address
};

// How the bytes received so far on a connection stand.
enum class Framing {
    Incomplete,     // the headers have not ended yet
    Complete,       // one request, `length` bytes, ends with its empty line
    TargetTooLong,  // the request line is longer than the limit: 414
    HeadersTooLong, // no end of headers within the limit: 431
    HasBody,        // a body is announced: the viewer takes none
};
struct Framed {
    Framing framing = Framing::Incomplete;
    size_t length = 0;
    bool readMethod = false; // GET or HEAD
};
// Lines end with LF; the headers end with a line that is CR LF alone, as the HTTP parser
// reads them.
Framed frame_request(std::string_view received, const ConnectionLimits &limits);

// One request for a worker: the connection's descriptor and the request's bytes, exactly.
struct Request {
    int fd;
    std::string bytes;
    bool last; // the connection's last request: the reply says so and closes it
};
// Answers one request; true when the connection stays open for the next.
using RequestHandler = std::function<bool(const Request &)>;

class ConnectionLoop {
  public:
    // `listenFd` is a listening socket; the loop makes it non-blocking and does not close it.
    ConnectionLoop(int listenFd, const ConnectionLimits &limits, RequestHandler handler);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop &) = delete;
    ConnectionLoop &operator=(const ConnectionLoop &) = delete;

    // Serves until stop(); the workers finish the requests they have.
    void run();
    // From any thread.
    void stop();
    bool stopping() const { return stopping_; }
    const std::atomic<bool> &stopping_flag() const { return stopping_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<bool> stopping_{false};
};

} // namespace ruzur::serve
