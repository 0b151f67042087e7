// The HTTP side of the viewer: cpp-httplib with our own connection handling, so that the
// limits hold whatever a client does: the bytes and the time a request may take, the
// connections waiting, and a fixed pool of threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "serve.h"
#include "viewer.h"

namespace ruzur::serve {
namespace {

using Clock = std::chrono::steady_clock;

struct Limits {
    size_t requestBytes = 16 * 1024;      // request line, headers and body of one request
    std::chrono::seconds requestTime{10}; // to receive one request, from its first byte
    std::chrono::seconds keepAlive{2};    // idle time between requests on a connection
    size_t requestsPerConnection = 100;
    std::chrono::seconds writeTime{30}; // a client that takes no bytes for this long is dropped
    size_t threads = 8;
    size_t waiting = 64; // connections accepted but not yet served
};

std::atomic<bool> g_stopping{false};
// Set while a connection is handed over beyond the waiting limit: it gets a 503 and is closed.
thread_local bool t_overloaded = false;

int poll_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (g_stopping)
            return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
        if (n > 0)
            return n;
        if (n < 0 && errno != EINTR)
            return -1;
    }
}

void address_of(int fd, bool peer, std::string &ip, int &port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (r != 0)
        return;
    char buf[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// A connection as the library reads and writes it, with a byte budget and a deadline for
// each request.
class LimitedStream final : public httplib::Stream {
  public:
    LimitedStream(int fd, const Limits &limits) : fd_(fd), limits_(limits) {}

    // Waits for the next request to begin; false when the connection is idle too long.
    bool next_request() {
        if (start_ == end_ && poll_for(fd_, POLLIN, Clock::now() + limits_.keepAlive) <= 0)
            return false;
        budget_ = limits_.requestBytes;
        deadline_ = Clock::now() + limits_.requestTime;
        return true;
    }
    // The request has been read: the response is not bound by the request's budget.
    void request_read() { budget_ = SIZE_MAX; }

    bool is_readable() const override {
        return start_ != end_ || poll_for(fd_, POLLIN, deadline_) > 0;
    }
    bool is_writable() const override {
        return poll_for(fd_, POLLOUT, Clock::now() + limits_.writeTime) > 0;
    }
    ssize_t read(char *ptr, size_t size) override {
        if (budget_ == 0)
            return -1;
        if (start_ == end_) {
            if (poll_for(fd_, POLLIN, deadline_) <= 0)
                return -1;
            ssize_t n;
            do
                n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min({size, end_ - start_, budget_});
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        if (budget_ != SIZE_MAX)
            budget_ -= n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                poll_for(fd_, POLLOUT, Clock::now() + limits_.writeTime) > 0)
                continue;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address_of(fd_, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address_of(fd_, false, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    int fd_;
    const Limits &limits_;
    char buffer_[4096];
    size_t start_ = 0, end_ = 0;
    size_t budget_ = 0;
    Clock::time_point deadline_ = Clock::now();
};

// A fixed pool of threads and a bounded queue of connections; one over the bound is answered
// 503 on the accepting thread.
class BoundedPool final : public httplib::TaskQueue {
  public:
    BoundedPool(size_t threads, size_t waiting) : waiting_(waiting) {
        for (size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() < waiting_) {
                queue_.push_back(std::move(fn));
                ready_.notify_one();
                return;
            }
        }
        t_overloaded = true;
        fn();
        t_overloaded = false;
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        for (auto &t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }
    size_t waiting_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

class GuardedServer final : public httplib::Server {
  public:
    explicit GuardedServer(const Limits &limits) : limits_(limits) {
        new_task_queue = [this] { return new BoundedPool(limits_.threads, limits_.waiting); };
    }

  private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        if (t_overloaded) {
            static constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                            "0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n";
            (void)!::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            // Headers and body go out in separate writes: without this each response waits
            // for the client's delayed acknowledgement.
            const int one = 1;
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            LimitedStream stream(sock, limits_);
            for (size_t left = limits_.requestsPerConnection;
                 left > 0 && svr_sock_ != INVALID_SOCKET && !g_stopping && stream.next_request();
                 --left) {
                bool closed = false;
                ok = process_request(stream, left == 1, closed,
                                     [&](httplib::Request &) { stream.request_read(); });
                if (!ok || closed)
                    break;
            }
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
    Limits limits_;
};

// The body of a download, written to the client in blocks as the renderer produces it.
class SinkBuffer final : public std::streambuf {
  public:
    explicit SinkBuffer(httplib::DataSink &sink) : sink_(sink) {
        setp(block_, block_ + sizeof block_);
    }
    ~SinkBuffer() override { sync(); }

  protected:
    int_type overflow(int_type c) override {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const size_t n = static_cast<size_t>(pptr() - pbase());
        setp(block_, block_ + sizeof block_);
        if (n == 0)
            return failed_ ? -1 : 0;
        if (failed_ || !sink_.write(block_, n))
            failed_ = true;
        return failed_ ? -1 : 0;
    }

  private:
    httplib::DataSink &sink_;
    char block_[64 * 1024];
    bool failed_ = false;
};

void answer(Viewer &viewer, const httplib::Request &req, httplib::Response &res) {
    Reply reply = viewer.handle(req.method, req.target);
    res.status = reply.status;
    res.set_header("Content-Security-Policy", reply.stream ? "default-src 'none'; sandbox"
                                                           : content_security_policy(reply.nonce));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
    if (!reply.allow.empty())
        res.set_header("Allow", reply.allow);
    if (!reply.disposition.empty())
        res.set_header("Content-Disposition", reply.disposition);
    if (reply.stream) {
        res.set_chunked_content_provider(
            reply.contentType, [stream = std::move(reply.stream)](size_t, httplib::DataSink &sink) {
                {
                    SinkBuffer buffer(sink);
                    std::ostream out(&buffer);
                    try {
                        stream(out);
                    } catch (const std::exception &e) {
                        std::cerr << "ruzur: " << e.what() << '\n';
                    }
                }
                sink.done();
                return true;
            });
    } else {
        res.set_content(reply.body, reply.contentType);
    }
}

bool is_loopback(const std::string &address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return address == "localhost";
}

} // namespace

int serve_main(int argc, char **argv) {
    CLI::App app{"Serve the WordStar documents below DIR to a web browser, read-only."};
    app.name("ruzur serve");
    std::string dir = ".", bind = "127.0.0.1", filter, codepage = "cp437";
    int port = 8080;
    unsigned perPage = 200;
    Limits limits;
    limits.threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 4, 32);
    app.add_option("DIR", dir, "the directory whose documents are served (default: .)");
    app.add_option("--port", port, "the TCP port (default 8080; 0 picks a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", bind, "the address to listen on (default 127.0.0.1)");
    app.add_option("--page-paragraphs", perPage, "paragraphs on a page (default 200)")
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--codepage", codepage, "code page of the documents' 8-bit characters");
    app.add_option("--filter", filter, "the filter library to load");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::cerr << "ruzur serve: " << e.what()
                  << "\nTry 'ruzur serve --help' for more information.\n";
        return 2;
    }

    ViewerOptions options;
    options.paragraphsPerPage = perPage;
    options.codepage = host::CodePage::lookup(codepage);
    if (!options.codepage) {
        std::cerr << "ruzur serve: unknown code page '" << codepage << "'\n";
        return 2;
    }
    std::unique_ptr<Tree> tree;
    try {
        tree = std::make_unique<Tree>(dir);
    } catch (const std::exception &e) {
        std::cerr << "ruzur serve: " << dir << ": " << e.what() << '\n';
        return 1;
    }
    std::unique_ptr<host::FilterModule> module;
    const auto filterPath =
        filter.empty() ? host::FilterModule::default_path() : std::filesystem::path(filter);
    try {
        module = std::make_unique<host::FilterModule>(filterPath);
        module->fonts();
    } catch (const host::FilterLoadError &e) {
        std::cerr << "ruzur serve: cannot load the filter library " << filterPath.string() << ": "
                  << e.what() << '\n';
        return 3;
    }
    Viewer viewer(module->rtns(), module->fonts(), *tree, options);

    // SIGINT and SIGTERM are taken by one thread, which stops the server; every other thread
    // has them blocked.
    // A shell may start a background job with SIGINT ignored, and an ignored signal is
    // dropped before sigwait could take it.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    GuardedServer server(limits);
    server.set_payload_max_length(limits.requestBytes);
    server.set_keep_alive_timeout(limits.keepAlive.count());
    server.set_keep_alive_max_count(limits.requestsPerConnection);
    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        answer(viewer, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    if (!is_loopback(bind))
        std::cerr << "ruzur serve: warning: listening on " << bind
                  << ", not only this machine: anyone who can reach it can read every document "
                     "below "
                  << dir << '\n';
    int bound = port;
    if (port == 0)
        bound = server.bind_to_any_port(bind);
    else if (!server.bind_to_port(bind, port))
        bound = -1;
    if (bound <= 0) {
        std::cerr << "ruzur serve: cannot listen on " << bind << " port " << port << ": "
                  << std::strerror(errno) << '\n';
        return 1;
    }
    const std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    std::cout << "ruzur: serving " << dir << " at http://" << host << ":" << bound << "/"
              << std::endl;

    std::atomic<bool> listening_ended{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        g_stopping = sig != 0;
        // stop() does nothing until the server runs, and a signal may come the moment the URL
        // is out, before listen_after_bind() has started: ask again until it has returned.
        while (!listening_ended) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    server.listen_after_bind();
    listening_ended = true;
    // The server may also have stopped on its own (its socket failed): let the waiter go.
    if (!g_stopping)
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cerr << "ruzur serve: stopped\n";
    return 0;
}

} // namespace ruzur::serve
