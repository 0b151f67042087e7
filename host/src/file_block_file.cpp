/*
 * Serves a regular file to the filter through a table of C-style I/O routines, each of which finds
 * its C++ object again from the handle it is given. Reads go through one cached block and use
 * pread, so the object keeps its own position and the descriptor's offset plays no part. Further
 * files can be opened by relative name beside the first one; the object that opened them owns
 * them. A per-thread pointer to the newest root file serves opens that name no parent.
 */
#include "ruzur/file_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace ruzur::host {

thread_local FileBlockFile *FileBlockFile::newest_ = nullptr;

namespace {

// A name that stays inside the directory: relative, no "..", no empty or "." steps.
bool stays_inside(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    size_t start = 0;
    // The bound includes name.size() so that a trailing slash is refused: for "a/" the second step
    // starts at 2, equals the size and is empty. For "a/b" the last start is 4, past the size of
    // 3, and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view step = name.substr(start, end - start);
        if (step.empty() || step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// O_NONBLOCK: a FIFO without a writer (or a device) would hold the open in the kernel until one
// came; it is refused as not a regular file instead. Reads of a regular file never block on it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

std::unique_ptr<FileBlockFile> FileBlockFile::open(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), kOpenFlags);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    struct stat info {};
    // If fstat fails, info is still zeroed, so the error becomes EINVAL. No object owns the
    // descriptor yet, so it is closed by hand before the throw.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "not a regular file");
    }
    // Most documents open no further file: the directory is opened only when one does.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    return std::unique_ptr<FileBlockFile>(
        new FileBlockFile(fd, -1, std::move(dir), static_cast<uint64_t>(info.st_size)));
}

// Takes over both descriptors, even when it throws. With a negative dirFd no further file can be
// opened, since no directory path is kept to open later.
std::unique_ptr<FileBlockFile> FileBlockFile::adopt(int fd, int dirFd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (dirFd >= 0)
            ::close(dirFd);
        throw std::system_error(error, std::generic_category(), "not a regular file");
    }
    return std::unique_ptr<FileBlockFile>(
        new FileBlockFile(fd, dirFd, {}, static_cast<uint64_t>(info.st_size)));
}

// The handle stores this object's address, so the object must stay where it was built.
// Construction also makes it the newest file of the thread and remembers the one before it.
FileBlockFile::FileBlockFile(int fd, int dirFd, std::filesystem::path dir, uint64_t size)
    : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this}, fd_(fd),
      dirFd_(dirFd), dir_(std::move(dir)), size_(size), previous_(newest_) {
    newest_ = this;
}

int FileBlockFile::directory() {
    if (dirFd_ < 0 && !dir_.empty()) {
        dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // With the path cleared, a failed open is not repeated: later calls return the negative
        // descriptor at once.
        dir_.clear(); // tried once
    }
    return dirFd_;
}

FileBlockFile::~FileBlockFile() {
    if (newest_ == this)
        newest_ = previous_;
    ::close(fd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

FileBlockFile &FileBlockFile::from(BlockFile file) {
    static_assert(std::is_standard_layout_v<Handle>);
    // The filter holds a pointer to the routine table, the first member of Handle. Standard layout
    // makes that the address of the Handle too, so the table must stay first.
    return *reinterpret_cast<Handle *>(file)->owner;
}

int32_t FileBlockFile::close_rtn(BlockFile) {
    return 0;
} // the owner closes the file

int32_t FileBlockFile::read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
    FileBlockFile &self = from(file);
    *got = 0;
    size_t done = 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    // Each pass either copies from the cached block or refills it at the wanted offset. With bytes
    // 0 to 99 cached, position 90 and 20 wanted, it copies 10, loads a block from 100 and copies
    // 10 more. End of file gives a short count and still returns 0.
    while (done < wanted) {
        const uint64_t at = self.position_ + done;
        if (at >= self.blockStart_ && at < self.blockStart_ + self.blockLength_) {
            const size_t offset = static_cast<size_t>(at - self.blockStart_);
            const size_t n = std::min<size_t>(wanted - done, self.blockLength_ - offset);
            std::memcpy(bytes + done, self.block_.get() + offset, n);
            done += n;
            continue;
        }
        if (!self.block_)
            self.block_.reset(new uint8_t[kBlockBytes]); // not zeroed: pread fills it
        self.blockStart_ = at;
        // Emptied before the read, so that an interrupted or failed pread leaves no stale bytes
        // that a later read would take as valid.
        self.blockLength_ = 0;
        const ssize_t n = ::pread(self.fd_, self.block_.get(), kBlockBytes, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        self.blockLength_ = static_cast<size_t>(n);
    }
    self.position_ += done;
    *got = static_cast<uint32_t>(done);
    return 0;
}

// Leaves the position and the cached block alone, so it can be used between the filter's own
// reads. A short count means end of file or a read error.
size_t FileBlockFile::read_at(uint64_t offset, uint8_t *out, size_t wanted) const {
    size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(fd_, out + done, wanted - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int32_t FileBlockFile::seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
    FileBlockFile &self = from(file);
    // From the end the offset is signed: size 1000 and offset -100 give 900. For other origins it
    // is taken as unsigned, which reaches positions above 2 GiB. A target past the end is
    // accepted, and the next read gets 0 bytes.
    off_t target = 0;
    if (origin == IO_SEEK_END)
        target = static_cast<off_t>(self.size_) + offset;
    else
        target = static_cast<off_t>(static_cast<uint32_t>(offset));
    if (target < 0)
        return -1;
    self.position_ = static_cast<uint64_t>(target); // reads use pread: the offset is ours
    return 0;
}

int32_t FileBlockFile::tell_rtn(BlockFile file, uint32_t *position) {
    FileBlockFile &self = from(file);
    if (self.position_ > UINT32_MAX)
        return -1;
    *position = static_cast<uint32_t>(self.position_);
    return 0;
}

int32_t FileBlockFile::open_beside(const char *name, BlockFile *opened) {
    if (!stays_inside(name) || directory() < 0)
        return -1;
    const int fd = openat(dirFd_, name, kOpenFlags | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The new file gets its own duplicate of the directory descriptor, because each object closes
    // its own. Names opened through it start from the same directory, even if it was itself found
    // in a subdirectory.
    const int dirFd = fcntl(dirFd_, F_DUPFD_CLOEXEC, 0);
    opened_.push_back(std::unique_ptr<FileBlockFile>(
        new FileBlockFile(fd, dirFd, {}, static_cast<uint64_t>(info.st_size))));
    // The constructor has just made the opened file the newest; this puts back the value from
    // before, so plain names still resolve against the root.
    newest_ = opened_.back()->previous_; // an opened file is no root of its own
    *opened = opened_.back()->handle();
    return 0;
}

int32_t FileBlockFile::open_rtn(BlockFile *opened, int32_t kind, const void *nameOrRecord,
                                int32_t) {
    if (kind == IO_OPEN_RELATIVE) {
        const auto *record = static_cast<const RelativeOpenRecord *>(nameOrRecord);
        // A bare name is one step: no directory part may come back in through it.
        if (std::strchr(record->bareName, '/'))
            return -1;
        return from(record->parent).open_beside(record->bareName, opened);
    }
    // An open by name carries no parent handle, so the newest root file on this thread stands in
    // for it.
    if (kind == IO_OPEN_NAME && newest_)
        return newest_->open_beside(static_cast<const char *>(nameOrRecord), opened);
    return -1;
}

} // namespace ruzur::host
