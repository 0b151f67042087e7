/*
 * Appended bytes go to a file descriptor opened on the first append, or to a string when opening
 * fails, so one fill never mixes the two. Copying out rewinds the file, hands its blocks to a
 * callback and then resets the state, so the spool can be filled again. The stream overload only
 * wraps the callback one.
 */
#include "spool.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ruzur::host::render {
namespace {

#ifndef __EMSCRIPTEN__
// An unnamed file, gone when closed (or when the process ends); -1 when none can be made.
int unnamed_file() {
    const char *env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
#ifdef O_TMPFILE
    if (const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0)
        return fd;
#endif
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/ruzur-spool-XXXXXX";
    // mkstemp replaces the X's in place, so the name must be writable and unlink then sees the
    // real one.
    const int fd = ::mkstemp(name.data());
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}
#endif

} // namespace

Spool::~Spool() {
#ifndef __EMSCRIPTEN__
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

void Spool::append(std::string_view bytes) {
    size_ += bytes.size();
#ifndef __EMSCRIPTEN__
    // One attempt per fill: after a failure fd_ stays -1 and later appends go straight to memory_,
    // keeping the order.
    if (!triedFile_) {
        triedFile_ = true;
        fd_ = unnamed_file();
    }
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot write a spool file");
        // write may take fewer bytes than asked; the rest goes in the next round.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (fd_ >= 0)
        return;
#endif
    memory_ += bytes;
}

void Spool::copy_to(std::ostream &out) {
    copy_to([&out](std::string_view bytes) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}

void Spool::copy_to(const std::function<void(std::string_view)> &write) {
#ifndef __EMSCRIPTEN__
    if (fd_ >= 0) {
        // Appending left the file offset at the end.
        if (::lseek(fd_, 0, SEEK_SET) < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read a spool file");
        constexpr size_t kBlock = 1 << 20;
        const auto block = std::make_unique<char[]>(kBlock);
        for (uint64_t left = size_; left > 0;) {
            const ssize_t n = ::read(fd_, block.get(), kBlock);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 means the file ended before size_ bytes came back; errno is not set
            // then, hence EIO.
            if (n <= 0)
                throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                        "cannot read a spool file");
            write({block.get(), static_cast<size_t>(n)});
            // Capped so the unsigned count cannot wrap: 1,500,000 bytes with full reads leave
            // 451,424, then 0.
            left -= static_cast<uint64_t>(n) < left ? static_cast<uint64_t>(n) : left;
        }
        ::close(fd_);
        fd_ = -1;
        // Lets the next append open a new file.
        triedFile_ = false;
    }
#endif
    if (!memory_.empty())
        write(memory_);
    memory_.clear();
    size_ = 0;
}

} // namespace ruzur::host::render
