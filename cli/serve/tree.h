// The served directory, reached only through its directory handle: every name of a request is
// resolved one component at a time below it, never following a symbolic link, so nothing
// outside the tree can be reached, whatever the name says.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruzur::serve {

// An open descriptor, closed with the object.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// What a name resolved to: a directory or a regular file of the tree, open.
struct Node {
    Fd fd;
    Fd parent; // the directory holding it (the root's own for the root)
    struct stat info {};
    bool directory = false;
    std::vector<std::string> components; // from the root; empty for the root
};

// A name as the tree accepts it: not empty, not "." or "..", not hidden (a leading '.'), no
// '/', backslash, control character or NUL, and at most 255 bytes.
bool acceptable_name(std::string_view name);

class Tree {
  public:
    // Throws std::system_error when `root` cannot be opened as a directory.
    explicit Tree(const std::string &root);
    int root() const { return root_.get(); }
    const std::string &root_name() const { return rootName_; }

    // `path` is a decoded request path: components separated by '/', empty ones ignored.
    // Nothing when any component is unacceptable, missing, a symbolic link, or anything but
    // a directory (on the way and at the end) or a regular file (at the end).
    std::optional<Node> resolve(std::string_view path) const;

  private:
    Fd root_;
    std::string rootName_;
};

} // namespace ruzur::serve
