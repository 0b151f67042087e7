/*
 * Serves HTTP connections with one epoll thread and a pool of workers. The loop accepts, receives
 * and frames requests, queues complete ones, and answers refusals itself; a worker runs the
 * handler and hands the connection back through `returned` and an eventfd. While a worker has a
 * connection, its descriptor is out of epoll, so the loop leaves it alone. Limits on size, time
 * and number are enforced by the loop. After stop, run joins the workers, and only then may the
 * object be destroyed.
 */
#include "connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ruzur::serve {
namespace {

// Only the line is folded to lower case, so `name` must be given in lower case. For
// "Content-Length: 5" the colon has to stand at index 14, right after the name.
bool header_is(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i])
            return false;
    }
    return true;
}

// A Content-Length of 0 announces no body; anything else (or a transfer coding) does.
bool announces_body(std::string_view line) {
    if (header_is(line, "transfer-encoding"))
        return true;
    if (!header_is(line, "content-length"))
        return false;
    // Any character other than a zero or white space counts as a body: "0" and "00" announce none,
    // "10" does, and so does a value that is no number.
    for (char c : line.substr(line.find(':') + 1))
        if (c != ' ' && c != '\t' && c != '0' && c != '\r' && c != '\n')
            return true;
    return false;
}

// A short answer of the connection loop itself, after which the connection is closed.
std::string fixed_reply(int status, std::string_view reason, std::string_view extra = {}) {
    // The length is one more than the reason because of the final newline: "URI Too Long" has 12
    // characters and gives 13. `extra` must be empty or whole header lines, each ending in CRLF.
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(reason.size() + 1) +
           "\r\nContent-Security-Policy: default-src 'none'; sandbox\r\nX-Content-Type-Options: "
           "nosniff\r\nCache-Control: no-store\r\n" +
           std::string(extra) + "Connection: close\r\n\r\n" + std::string(reason) + "\n";
}

// Leaves out the port, so connections from one host are counted together. Empty on failure or for
// another address family; those connections share one count.
std::string peer_address(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {};
    char buf[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&addr)->sin_addr, buf, sizeof buf);
    else if (addr.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_addr, buf, sizeof buf);
    return buf;
}

// Both the longest wait in epoll and the least time between two sweeps.
constexpr auto kSweep = std::chrono::milliseconds(100);
constexpr auto kDrainTime = std::chrono::seconds(1); // reading on after a refusal
constexpr size_t kDrainBytes = 1 << 20;

} // namespace

// Keeps no state: each call scans from the start, so it can be repeated as more bytes arrive.
// `length` is set only for a request whose headers are complete.
Framed frame_request(std::string_view received, const ConnectionLimits &limits) {
    Framed out;
    const size_t lineEnd = received.find('\n');
    // The limit includes the newline. With 100 bytes allowed, a newline at index 99 passes and one
    // at 100 is too long; without a newline, 100 bytes are still incomplete and 101 are too many.
    if (lineEnd == std::string_view::npos || lineEnd + 1 > limits.targetBytes) {
        if (lineEnd != std::string_view::npos || received.size() > limits.targetBytes)
            out.framing = Framing::TargetTooLong;
        return out;
    }
    const std::string_view method = received.substr(0, received.find(' '));
    out.readMethod = method == "GET" || method == "HEAD";
    bool body = false;
    for (size_t at = lineEnd + 1;;) {
        const size_t end = received.find('\n', at);
        // With no newline left and the limit reached, the next one could only lie beyond it, so
        // the answer is already certain.
        if (end == std::string_view::npos || end + 1 > limits.requestBytes) {
            if (end != std::string_view::npos || received.size() >= limits.requestBytes)
                out.framing = Framing::HeadersTooLong;
            return out;
        }
        const std::string_view line = received.substr(at, end + 1 - at);
        // A body is reported only here, at the end of the headers, so headers that are too long
        // take precedence over it.
        if (line == "\r\n") {
            out.framing = body ? Framing::HasBody : Framing::Complete;
            // Counts the blank line too; what follows belongs to the next request.
            out.length = end + 1;
            return out;
        }
        body = body || announces_body(line);
        at = end + 1;
    }
}

// The connections, the counts per address and the epoll set are used by the thread in run() alone
// and need no lock. The mutex guards `queue`, `returned` and `workersStop`, which the workers
// share.
struct ConnectionLoop::State {
    struct Connection {
        int fd;
        std::string address;
        std::string received;
        Clock::time_point firstByte{}; // of the request being received
        Clock::time_point idleSince = Clock::now();
        Clock::time_point drainUntil{};
        size_t drained = 0;
        size_t served = 0;
        bool busy = false;     // a worker has it
        bool draining = false; // refused: read and dropped until the client is done or late
    };
    struct Returned {
        int fd;
        size_t consumed;
        bool keepOpen;
    };

    int listenFd;
    ConnectionLimits limits;
    RequestHandler handler;
    int epollFd = -1;
    int wakeFd = -1;
    bool acceptPaused = false;
    std::unordered_map<int, Connection> connections;
    std::map<std::string, size_t> perAddress;

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Request> queue;
    std::vector<Returned> returned;
    bool workersStop = false;
    std::vector<std::thread> workers;

    // Called by workers and by stop(). Several wakes may merge into one event, which is enough
    // because take_back empties the whole list.
    void wake() {
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Erases the entry, so a reference to the connection is dangling afterwards and callers must
    // return or move on at once.
    void close_connection(int fd) {
        auto found = connections.find(fd);
        if (found == connections.end())
            return;
        // A busy connection was taken out of epoll when it was queued.
        if (!found->second.busy)
            epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        auto count = perAddress.find(found->second.address);
        // Addresses without connections are dropped, so the map does not grow with every client
        // ever seen.
        if (count != perAddress.end() && --count->second == 0)
            perAddress.erase(count);
        ::close(fd);
        connections.erase(found);
    }

    // Answers on the loop's own thread and reads on for a while, so that the client, still
    // sending, gets the answer rather than a reset; nothing it sends is parsed again.
    void refuse(Connection &c, const std::string &reply) {
        (void)!::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(c.fd, SHUT_WR);
        c.received.clear();
        c.draining = true;
        // From here on receive only counts and drops what arrives, and sweep closes the connection
        // once this time has passed.
        c.drainUntil = Clock::now() + kDrainTime;
    }

    // Accepts until accept4 fails; this relies on the listening socket being non-blocking.
    void accept_all() {
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
                    // Out of descriptors: the waiting connection stays queued; listen again
                    // at the next sweep rather than spin on it.
                    epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    acceptPaused = true;
                }
                return; // EAGAIN, or a connection gone before it was taken
            }
            std::string address = peer_address(fd);
            if (connections.size() >= limits.connections ||
                perAddress[address] >= limits.perAddress) {
                // Looking up the count has created an entry of 0 for a new address; it is removed
                // because the connection is not kept.
                if (perAddress[address] == 0)
                    perAddress.erase(address);
                const std::string busy =
                    fixed_reply(503, "Service Unavailable", "Retry-After: 1\r\n");
                (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                continue;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++perAddress[address];
            Connection &c = connections[fd];
            c.fd = fd;
            c.address = std::move(address);
            epoll_event ev{};
            // Level-triggered: bytes left in the socket are reported again by the next wait, which
            // receive relies on when it stops early.
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
        }
    }

    // Reads until the socket is empty, the client has closed or there is enough to judge. Where
    // the connection is closed, `c` no longer exists, hence the immediate returns.
    void receive(Connection &c) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                close_connection(c.fd);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (c.draining) {
                c.drained += static_cast<size_t>(n);
                // A refused client may send up to 1 MiB more before it is cut off, even if its
                // time is not up.
                if (c.drained > kDrainBytes) {
                    close_connection(c.fd);
                    return;
                }
                continue;
            }
            // Set for the first byte only, so a client that trickles its request in cannot push
            // the deadline back.
            if (c.received.empty())
                c.firstByte = Clock::now();
            c.received.append(buffer, static_cast<size_t>(n));
            if (c.received.size() > limits.requestBytes)
                break; // enough to tell: the rest waits in the socket
        }
        if (!c.draining)
            look_for_request(c);
    }

    // Queues at most one request. Called after new bytes arrive and again when a worker gives the
    // connection back.
    void look_for_request(Connection &c) {
        if (c.received.empty())
            return;
        const Framed framed = frame_request(c.received, limits);
        switch (framed.framing) {
        case Framing::Incomplete:
            return;
        case Framing::TargetTooLong:
            refuse(c, fixed_reply(414, "URI Too Long"));
            return;
        case Framing::HeadersTooLong:
            refuse(c, fixed_reply(431, "Request Header Fields Too Large"));
            return;
        case Framing::HasBody:
            // A GET or HEAD with a body gets 413, any other method with one gets 405. Without a
            // body, other methods count as complete and reach the handler.
            refuse(c, framed.readMethod
                          ? fixed_reply(413, "Content Too Large")
                          : fixed_reply(405, "Method Not Allowed", "Allow: GET, HEAD\r\n"));
            return;
        case Framing::Complete:
            break;
        }
        {
            std::lock_guard lock(mutex);
            // Only requests no worker has taken yet count towards this limit.
            if (queue.size() >= limits.waiting) {
                refuse(c, fixed_reply(503, "Service Unavailable", "Retry-After: 1\r\n"));
                return;
            }
            // The worker gets its own copy, while `received` keeps the bytes until take_back
            // erases them. With 100 requests allowed, the one queued after 99 were served is
            // marked as the last.
            queue.push_back({c.fd, c.received.substr(0, framed.length),
                             c.served + 1 >= limits.requestsPerConnection});
        }
        // A worker may already have the request, but its result waits for take_back on this same
        // thread, so `busy` is set in time.
        epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        c.busy = true;
        ready.notify_one();
    }

    void take_back() {
        std::vector<Returned> back;
        {
            std::lock_guard lock(mutex);
            // Swapped out so that workers wait for the lock only briefly.
            back.swap(returned);
        }
        for (const Returned &r : back) {
            auto found = connections.find(r.fd);
            if (found == connections.end())
                continue;
            Connection &c = found->second;
            c.busy = false;
            if (!r.keepOpen) {
                ::shutdown(c.fd, SHUT_RDWR);
                close_connection(c.fd);
                continue;
            }
            // Removes the answered request alone; bytes of a following one stay in the buffer.
            c.received.erase(0, r.consumed);
            ++c.served;
            c.idleSince = Clock::now();
            c.firstByte = c.idleSince; // a request already waiting is timed from here
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = c.fd;
            epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev);
            // A request already in the buffer causes no new epoll event, so it has to be looked
            // for here.
            look_for_request(c);
        }
    }

    // Three deadlines apply: the drain time after a refusal, requestTime from a request's first
    // byte, and keepAlive while nothing has been received. A connection held by a worker has none
    // here.
    void sweep() {
        const auto now = Clock::now();
        // Closing erases from the map being walked, so descriptors are collected first. Refusing
        // changes only the entry and can happen within the loop.
        std::vector<int> late;
        for (auto &[fd, c] : connections) {
            if (c.busy)
                continue;
            if (c.draining) {
                if (now > c.drainUntil)
                    late.push_back(fd);
            } else if (!c.received.empty()) {
                if (now - c.firstByte > limits.requestTime)
                    refuse(c, fixed_reply(408, "Request Timeout"));
            } else if (now - c.idleSince > limits.keepAlive) {
                late.push_back(fd);
            }
        }
        for (int fd : late)
            close_connection(fd);
        // Accepting was paused for want of resources; if they are still short, accept_all pauses
        // it again.
        if (acceptPaused) {
            acceptPaused = false;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd;
            epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
        }
    }

    void work() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return workersStop || !queue.empty(); });
                // The wait ends with an empty queue only when the workers are to stop.
                if (queue.empty())
                    return;
                request = std::move(queue.front());
                queue.pop_front();
            }
            bool keepOpen = false;
            // The handler runs without the lock, on several threads at once. An exception leaving
            // a thread would end the process, so it closes this one connection instead.
            try {
                keepOpen = handler(request) && !request.last;
            } catch (...) {
                keepOpen = false;
            }
            {
                std::lock_guard lock(mutex);
                // Done for every request, whatever the handler did, or the connection would stay
                // busy for good.
                returned.push_back({request.fd, request.bytes.size(), keepOpen});
            }
            wake();
        }
    }
};

ConnectionLoop::ConnectionLoop(int listenFd, const ConnectionLimits &limits, RequestHandler handler)
    : state_(std::make_unique<State>()) {
    state_->listenFd = listenFd;
    state_->limits = limits;
    state_->handler = std::move(handler);
    // Without this, accept_all would block in accept4 once no connection is waiting.
    fcntl(listenFd, F_SETFL, fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    state_->epollFd = epoll_create1(EPOLL_CLOEXEC);
    state_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Closes connections still open, busy ones included, so run must have returned and joined its
// workers. The listening socket is not closed here.
ConnectionLoop::~ConnectionLoop() {
    for (auto &[fd, c] : state_->connections)
        ::close(fd);
    if (state_->epollFd >= 0)
        ::close(state_->epollFd);
    if (state_->wakeFd >= 0)
        ::close(state_->wakeFd);
}

// Sets the flag first, then wakes the loop, which would otherwise notice only when its wait ends.
void ConnectionLoop::stop() {
    stopping_ = true;
    if (state_->wakeFd >= 0)
        state_->wake();
}

void ConnectionLoop::run() {
    State &s = *state_;
    for (size_t i = 0; i < s.limits.threads; ++i)
        s.workers.emplace_back([&s] { s.work(); });
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = s.listenFd;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.listenFd, &ev);
    ev.data.fd = s.wakeFd;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.wakeFd, &ev);

    auto lastSweep = Clock::now();
    epoll_event events[64];
    while (!stopping_) {
        // The timeout lets sweep run without traffic. An interrupted wait gives -1 and handles no
        // events.
        const int n = epoll_wait(s.epollFd, events, 64, static_cast<int>(kSweep.count()));
        for (int i = 0; i < n && !stopping_; ++i) {
            const int fd = events[i].data.fd;
            if (fd == s.listenFd) {
                s.accept_all();
            } else if (fd == s.wakeFd) {
                // Resets the counter before the list is taken: a worker that finishes in between
                // raises a new event, whereas reading afterwards could swallow its signal.
                uint64_t count;
                (void)!::read(s.wakeFd, &count, sizeof count);
                s.take_back();
            } else if (auto found = s.connections.find(fd);
                       found != s.connections.end() && !found->second.busy) {
                // Looked up rather than assumed, because an earlier event of the same batch may
                // have closed this connection or handed it to a worker.
                s.receive(found->second);
            }
        }
        // Checked after every batch of events too, so steady traffic cannot hold off the
        // deadlines.
        if (Clock::now() - lastSweep >= kSweep) {
            s.sweep();
            lastSweep = Clock::now();
        }
    }
    epoll_ctl(s.epollFd, EPOLL_CTL_DEL, s.listenFd, nullptr);
    {
        // Set under the mutex so that a worker between its check and its wait cannot miss the
        // notification.
        std::lock_guard lock(s.mutex);
        s.workersStop = true;
        s.queue.clear(); // not begun: closed with the rest
    }
    s.ready.notify_all();
    // Waits for handlers still running; after this no other thread uses the connections, which the
    // destructor closes.
    for (std::thread &t : s.workers)
        t.join();
    s.workers.clear();
}

} // namespace ruzur::serve
