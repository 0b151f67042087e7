// The HTTP side of the viewer: cpp-httplib with our own connection handling, so that the
// limits hold whatever a client does: the bytes and the time a request may take, the
// connections waiting, and a fixed pool of threads.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "connection_loop.h"
#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "serve.h"
#include "viewer.h"

namespace ruzur::serve {
namespace {

using Clock = std::chrono::steady_clock;

// How long a reply may take: after the first seconds it must keep going out at this rate on
// average, or the client is dropped.
constexpr size_t kMinReplyRate = 32 * 1024;             // bytes a second
constexpr std::chrono::seconds kReplyGrace{10};         // before the rate counts
constexpr std::chrono::milliseconds kDownloadWait{250}; // for a free download slot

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

// One request as the library reads it (exactly the bytes the connection loop framed, then
// the end) and its reply as the library writes it, bounded in time by the reply's rate.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(const Request &request, const std::atomic<bool> &stopping)
        : fd_(request.fd), request_(request.bytes), stopping_(stopping) {}

    bool failed() const { return failed_; }

    bool is_readable() const override { return read_ < request_.size(); }
    bool is_writable() const override { return !failed_ && wait_writable(); }
    ssize_t read(char *ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - read_);
        std::memcpy(ptr, request_.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (failed_)
            return -1;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                sent_ += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable())
                continue;
            failed_ = true;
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
    // The client must have taken kMinReplyRate a second since the grace ran out.
    bool wait_writable() const {
        const auto deadline =
            start_ + kReplyGrace + std::chrono::milliseconds(sent_ * 1000 / kMinReplyRate);
        for (;;) {
            if (stopping_)
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
            if (n > 0)
                return (p.revents & (POLLERR | POLLHUP)) == 0;
            if (n < 0 && errno != EINTR)
                return false;
        }
    }

    int fd_;
    const std::string &request_;
    const std::atomic<bool> &stopping_;
    size_t read_ = 0;
    size_t sent_ = 0;
    Clock::time_point start_ = Clock::now();
    bool failed_ = false;
};

// The library's parser and reply writer, without its own connection handling. The writer
// stops a body when the library's socket is gone, so it is told ours while we serve.
class RequestServer final : public httplib::Server {
  public:
    using httplib::Server::process_request;
    void serving(int fd) { svr_sock_ = fd; }
};

// Downloads are converted while they are sent, so a slow client holds its thread: they may
// take at most half the threads, whatever the clients do.
class DownloadSlots {
  public:
    explicit DownloadSlots(size_t slots) : free_(slots) {}
    // A slot, given back when the last copy of the handle goes; null when none came free in
    // time.
    std::shared_ptr<void> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, wait, [&] { return free_ > 0; }))
            return nullptr;
        --free_;
        return std::shared_ptr<void>(this, [](void *self) {
            auto *slots = static_cast<DownloadSlots *>(self);
            {
                std::lock_guard lock(slots->mutex_);
                ++slots->free_;
            }
            slots->freed_.notify_one();
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t free_;
};

// The body of a download, written to the client in blocks as the renderer produces it.
class SinkBuffer final : public std::streambuf {
  public:
    // `gone` is set when a write fails: the client has gone or is too slow.
    SinkBuffer(httplib::DataSink &sink, std::atomic<bool> &gone) : sink_(sink), gone_(gone) {
        setp(block_, block_ + sizeof block_);
    }
    bool failed() const { return failed_; }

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
        if (failed_ || !sink_.write(block_, n)) {
            failed_ = true;
            gone_ = true;
        }
        return failed_ ? -1 : 0;
    }

  private:
    httplib::DataSink &sink_;
    std::atomic<bool> &gone_;
    char block_[64 * 1024];
    bool failed_ = false;
};

void answer(Viewer &viewer, DownloadSlots &downloads, const httplib::Request &req,
            httplib::Response &res) {
    Reply reply = viewer.handle(req.method, req.target);
    std::shared_ptr<void> slot;
    if (reply.stream && !(slot = downloads.take(kDownloadWait)))
        reply = viewer.busy();
    res.status = reply.status;
    res.set_header("Content-Security-Policy", reply.stream ? "default-src 'none'; sandbox"
                                                           : content_security_policy(reply.nonce));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
    if (!reply.allow.empty())
        res.set_header("Allow", reply.allow);
    if (!reply.retryAfter.empty())
        res.set_header("Retry-After", reply.retryAfter);
    if (!reply.disposition.empty())
        res.set_header("Content-Disposition", reply.disposition);
    if (reply.stream) {
        res.set_chunked_content_provider(reply.contentType,
                                         [stream = std::move(reply.stream), gone = reply.cancel,
                                          slot = std::move(slot)](size_t, httplib::DataSink &sink) {
                                             // A body cut short never gets the chunked end: the
                                             // client sees it incomplete.
                                             SinkBuffer buffer(sink, *gone);
                                             std::ostream out(&buffer);
                                             try {
                                                 stream(out);
                                             } catch (const std::exception &e) {
                                                 std::cerr << "ruzur: " << e.what() << '\n';
                                                 return false;
                                             }
                                             if (*gone || buffer.pubsync() != 0 || buffer.failed())
                                                 return false;
                                             sink.done();
                                             return true;
                                         });
    } else {
        res.set_content(reply.body, reply.contentType);
    }
}

bool is_loopback(const sockaddr *addr) {
    if (addr->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(addr)->sin_addr.s_addr) >> 24) == 127;
    if (addr->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr);
    return false;
}

std::string numeric_host(const sockaddr *addr, socklen_t len) {
    char host[NI_MAXHOST] = "";
    getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    return host;
}

// A listening socket of our own: without SO_REUSEPORT, so that a second viewer on a port in
// use fails instead of sharing it. SO_REUSEADDR only lets a restart reuse a port whose old
// connections are still closing.
struct Listener {
    Fd fd;
    std::string host; // as it is written in a URL
    int port = 0;
};

Listener listen_on(const addrinfo &address) {
    Listener out;
    out.fd =
        Fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    if (!out.fd)
        return out;
    const int one = 1;
    setsockopt(out.fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(out.fd.get(), address.ai_addr, address.ai_addrlen) != 0 ||
        ::listen(out.fd.get(), SOMAXCONN) != 0) {
        const int error = errno;
        out.fd = Fd();
        errno = error;
        return out;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(out.fd.get(), reinterpret_cast<sockaddr *>(&bound), &len);
    const std::string host = numeric_host(reinterpret_cast<sockaddr *>(&bound), len);
    out.host = bound.ss_family == AF_INET6 ? "[" + host + "]" : host;
    out.port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    return out;
}

} // namespace

int serve_main(int argc, char **argv) {
    CLI::App app{"Serve the WordStar documents below DIR to a web browser, read-only."};
    app.name("ruzur serve");
    std::string dir = ".", bind = "127.0.0.1", filter, codepage = "cp437";
    int port = 8080;
    unsigned perPage = 200;
    ConnectionLimits limits;
    limits.threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 8, 32);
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

    if (bind.empty()) {
        std::cerr << "ruzur serve: --bind needs an address (127.0.0.1 for this machine only)\n";
        return 2;
    }
    // As many connections as descriptors allow, within the loop's own bound.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur != RLIM_INFINITY)
            limits.connections = std::min<size_t>(limits.connections,
                                                  files.rlim_cur > 128 ? files.rlim_cur - 96 : 32);
    }
    // The address first, so that the warning comes before anything listens.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(bind.c_str(), service.c_str(), &hints, &found)) {
        std::cerr << "ruzur serve: cannot listen on '" << bind << "': " << gai_strerror(error)
                  << '\n';
        return 1;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    if (!is_loopback(found->ai_addr))
        std::cerr << "ruzur serve: warning: listening on "
                  << numeric_host(found->ai_addr, found->ai_addrlen)
                  << ", not only this machine: anyone who can reach it can read every document "
                     "below "
                  << dir << '\n';
    Listener listener = listen_on(*found);
    if (!listener.fd) {
        const int error = errno;
        std::cerr << "ruzur serve: cannot listen on " << bind << " port " << port << ": "
                  << std::strerror(error)
                  << (error == EADDRINUSE ? " (another server is listening there)" : "") << '\n';
        return 1;
    }

    DownloadSlots downloads(std::max<size_t>(1, limits.threads / 2));
    RequestServer server;
    // What the replies' Keep-Alive header says; the connection loop holds to it.
    server.set_keep_alive_max_count(limits.requestsPerConnection);
    server.set_keep_alive_timeout(limits.keepAlive.count());
    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        answer(viewer, downloads, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    std::unique_ptr<ConnectionLoop> loop;
    loop = std::make_unique<ConnectionLoop>(listener.fd.get(), limits, [&](const Request &request) {
        RequestStream stream(request, loop->stopping_flag());
        bool parsed = false, closed = false;
        const bool ok =
            server.process_request(stream, request.last, closed, [&](httplib::Request &req) {
                parsed = true;
                // Replies are whole: a range would make the library cut (or multiply)
                // them in memory.
                req.ranges.clear();
            });
        // A request the parser refused leaves the connection: nothing after it is read.
        return ok && parsed && !closed && !stream.failed();
    });

    std::cout << "ruzur: serving " << dir << " at http://" << listener.host << ":" << listener.port
              << "/" << std::endl;

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        loop->stop();
    });
    server.serving(listener.fd.get());
    loop->run();
    server.serving(INVALID_SOCKET);
    // The loop may also have ended on its own: let the waiter go.
    if (!loop->stopping())
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cerr << "ruzur serve: stopped\n";
    return 0;
}

} // namespace ruzur::serve
