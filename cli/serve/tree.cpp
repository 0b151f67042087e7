/*
 * Opens one directory and resolves slash-separated paths below it to open descriptors. The
 * constructor opens the root once; resolve starts from duplicates of that descriptor and opens
 * each name relative to the directory reached before it. Each name must pass acceptable_name
 * first, and a failure at any step gives nullopt, with the descriptors opened so far closed by
 * their Fd owners.
 */
#include "tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ruzur::serve {

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool acceptable_name(std::string_view name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden names, so no step can climb.
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

Tree::Tree(const std::string &root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    root_ = Fd(fd);
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(root, ignored);
    rootName_ = absolute.filename().string();
    // The root directory "/" has no filename, so its whole path serves as the name.
    if (rootName_.empty())
        rootName_ = absolute.string();
}

std::optional<Node> Tree::resolve(std::string_view path) const {
    Node node;
    // O_NOFOLLOW refuses a link at every step; O_NONBLOCK keeps a FIFO from blocking the open,
    // and the type check after it refuses it along with devices and sockets.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // Duplicates, because the node closes what it owns and root_ must stay open.
    node.fd = Fd(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    node.parent = Fd(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    if (!node.fd || !node.parent)
        return std::nullopt;
    node.directory = true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view step = path.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing slashes add no step: "/a//b/" opens a, then b.
        if (step.empty())
            continue;
        if (!node.directory || !acceptable_name(step))
            return std::nullopt;
        std::string name(step);
        const int fd = openat(node.fd.get(), name.c_str(), kFlags);
        if (fd < 0)
            return std::nullopt;
        Fd next(fd);
        struct stat info {};
        if (fstat(fd, &info) != 0)
            return std::nullopt;
        if (S_ISDIR(info.st_mode)) {
            node.directory = true;
        } else if (S_ISREG(info.st_mode)) {
            node.directory = false;
            // Reads of a regular file block as usual.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        } else {
            return std::nullopt;
        }
        // The directory just searched becomes the parent before next takes its place; the
        // assignment closes the former parent.
        node.parent = std::move(node.fd);
        node.fd = std::move(next);
        node.info = info;
        node.components.push_back(std::move(name));
    }
    // With no steps taken, the node is the root, whose info the loop never filled.
    if (node.components.empty() && fstat(node.fd.get(), &node.info) != 0)
        return std::nullopt;
    return node;
}

} // namespace ruzur::serve
